// Money texts and chart windows.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "market/money_text.h"

namespace {

TEST(MoneyText, ParseMoney) {
  struct Case {
    std::string text;
    // The amount in copper, or nothing where the text is refused. An empty text is not refused but
    // gives 0.
    std::optional<std::int64_t> want;
  };
  // One gold is 10000 copper and one silver 100. Parts may come in any order and repeat, and they
  // add up: "5c 2s" is 205. A number without a unit counts as copper, but only when it stands
  // alone. A half copper is rounded up, so "0.005s" gives 1. The largest amount accepted is
  // 10000000000000.
  const std::vector<Case> cases = {
      {"", 0},
      {" ,\t, ", 0},
      {"45s", 4500},
      {"1g 20s", 12000},
      {"2g", 20000},
      {"12g 5s 3c", 120503},
      {"1.5g", 15000},
      {".25g", 2500},
      {"1.2345g", 12345},
      {"2.5s", 250},
      {"12 g, 30 s", 123000},
      {"1g50s", 15000},
      {"250", 250},
      {"  250  ", 250},
      {"1000000000g", 10000000000000},
      {"1000000001g", std::nullopt},
      {"10000000000001", std::nullopt},
      {"999999999999999", std::nullopt},
      {"1.5", std::nullopt},
      {"250 1g", std::nullopt},
      {"1g 250", std::nullopt},
      {"1.5c", std::nullopt},
      {"1.23456g", std::nullopt},
      {"1,000g", std::nullopt},
      {"-5g", std::nullopt},
      {"+5g", std::nullopt},
      {"g", std::nullopt},
      {"5x", std::nullopt},
      {"1.", std::nullopt},
      {"1.g", std::nullopt},
      {".", std::nullopt},
      {"1234567890123456c", std::nullopt},
      {"123456789012345c", std::nullopt},  // 15 digits are read, then the bound refuses
      {"1g 1g", 20000},
      {"5c 2s", 205},
      {"0.005s", 1},
      {"3G 2S 1C", 30201},
      {"1gs", std::nullopt},
      {"250x", std::nullopt},
      {"\xd9\xa1g", std::nullopt},  // an Arabic-Indic digit
  };
  for (const Case& c : cases) EXPECT_EQ(kiv::parse_money(c.text), c.want) << "[" << c.text << "]";
  // A very long run of separators, 1048576 of them, must be skipped without trouble, and a part
  // that follows it must still be read.
  EXPECT_EQ(kiv::parse_money(std::string(1 << 20, ',')), 0);
  EXPECT_EQ(kiv::parse_money(std::string(1 << 20, ',') + "7s"), 700);
}

TEST(MoneyText, GroupedAndExact) {
  // This value has no positive counterpart in 64 bits, so simply negating it to get the digits
  // would overflow.
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(kiv::grouped(0), "0");
  EXPECT_EQ(kiv::grouped(999), "999");
  EXPECT_EQ(kiv::grouped(1000), "1,000");
  EXPECT_EQ(kiv::grouped(1234567), "1,234,567");
  EXPECT_EQ(kiv::grouped(-1000), "-1,000");
  EXPECT_EQ(kiv::grouped(-12), "-12");
  EXPECT_EQ(kiv::grouped(lowest), "-9,223,372,036,854,775,808");
  struct Case {
    std::int64_t copper;
    std::string text;
  };
  // Parts that are zero are left out, so 10001 is "1g 1c" with no silver. The minus sign is
  // written once, at the front, and gold is not grouped by thousands.
  for (const Case& c : std::vector<Case>{{0, "0c"},
                                         {7, "7c"},
                                         {100, "1s"},
                                         {101, "1s 1c"},
                                         {10000, "1g"},
                                         {10001, "1g 1c"},
                                         {10100, "1g 1s"},
                                         {1234567, "123g 45s 67c"},
                                         {123456789, "12345g 67s 89c"},
                                         {-250, "-2s 50c"},
                                         {-10000, "-1g"},
                                         {10000000000, "1000000g"},
                                         {lowest, "-922337203685477g 58s 8c"}})
    EXPECT_EQ(qv::copper_text(c.copper), c.text) << c.copper;
}

TEST(MoneyText, Short) {
  struct Case {
    double copper;
    std::string text;
  };
  // Below one gold the text is exact. From 10000 copper it shows gold with one decimal, from
  // 1000000 without, and large sums in thousands: 123456789 copper is 12345.67 gold, so "12.3k g".
  // The form is chosen before rounding, which is why 999999 gives "100.0g" and not "100g". Amounts
  // that are not finite show as zero.
  const std::vector<Case> cases = {
      {0, "0c"},
      {0.4, "0c"},
      {-0.4, "0c"},
      {99, "99c"},
      {100, "1s"},
      {150, "1s 50c"},
      {9999, "99s 99c"},
      {10000, "1.0g"},
      {15000, "1.5g"},
      {999999, "100.0g"},
      {1000000, "100g"},
      {1234567, "123g"},
      {123456789, "12.3k g"},
      {-250, "-2s 50c"},
      {-150, "-1s 50c"},
      {std::nan(""), "0c"},
      {INFINITY, "0c"},
      {-INFINITY, "0c"},
  };
  // Written the same under a locale whose decimal mark is a comma.
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C"};
  // Copied into a string because the returned pointer may be overwritten by the next call.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* loc : locales) {
    // A locale that is not installed gives null and is skipped. "C" exists everywhere, so at least
    // one round runs.
    if (!std::setlocale(LC_ALL, loc)) continue;
    for (const Case& c : cases) EXPECT_EQ(kiv::money_short(c.copper), c.text) << c.copper << " " << loc;
  }
  // The locale belongs to the whole process and would otherwise leak into later tests.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(MoneyText, ChartWindows) {
  EXPECT_EQ(kiv::chart_range_seconds(kiv::ChartRange::Day), 86400);
  EXPECT_EQ(kiv::chart_range_seconds(kiv::ChartRange::Week), 604800);
  EXPECT_EQ(kiv::chart_range_seconds(kiv::ChartRange::TwoWeeks), 1209600);
  EXPECT_EQ(kiv::chart_range_seconds(kiv::ChartRange::Month), 2592000);
  EXPECT_STREQ(kiv::chart_range_label(kiv::ChartRange::TwoWeeks), "14d");
  // Numbers outside the enum fall back to one day.
  for (int odd : {4, -1}) {
    EXPECT_EQ(kiv::chart_range_seconds(static_cast<kiv::ChartRange>(odd)), 86400);
    EXPECT_STREQ(kiv::chart_range_label(static_cast<kiv::ChartRange>(odd)), "24h");
  }
  // Spans are held between one hour and 30 days. NaN and negative infinity give the full 30 days,
  // not the lower bound.
  EXPECT_EQ(kiv::clamp_chart_seconds(60), 3600);
  EXPECT_EQ(kiv::clamp_chart_seconds(5000000), 2592000);
  EXPECT_EQ(kiv::clamp_chart_seconds(std::nan("")), 2592000);
  EXPECT_EQ(kiv::clamp_chart_seconds(-INFINITY), 2592000);
  EXPECT_EQ(kiv::clamp_chart_seconds(7200), 7200);
  using W = std::pair<double, double>;
  // The window ends at the latest data point, or at the current time when that point is 0, in the
  // future or NaN. Its start is the end less the span: 1000000 - 86400 = 913600.
  EXPECT_EQ(kiv::chart_window(0, 1000000, 86400), W(913600, 1000000));
  EXPECT_EQ(kiv::chart_window(2000000, 1000000, 86400), W(913600, 1000000));
  EXPECT_EQ(kiv::chart_window(std::nan(""), 1000000, 86400), W(913600, 1000000));
  EXPECT_EQ(kiv::chart_window(900000, 1000000, 604800), W(295200, 900000));
  // The start never goes back more than 30 days from the current time. With data 40 days old that
  // limit lies after the end, so the window shrinks to a single point.
  const double now = 100000000, latest = now - 40 * 86400;
  EXPECT_EQ(kiv::chart_window(latest, now, 86400), W(latest, latest));
  // 30 days before this end would be 31 days ago, so the start is held at 30.
  EXPECT_EQ(kiv::chart_window(now - 86400, now, 2592000), W(now - 2592000, now - 86400));
}

}  // namespace
