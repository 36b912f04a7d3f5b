// The contrast ratio and the palette's pairs.
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kt = kivui::theme;

namespace {

// Checks the contrast ratio itself, then every pair of colours the theme lists, so that a palette
// change cannot drop a pair below its minimum unnoticed. The later tests find pairs by position in
// contrast_pairs, so adding or moving one means changing the count, indexes and row numbers here.
TEST(ThemeContrast, RatioBounds) {
  EXPECT_DOUBLE_EQ(kt::contrast(kt::kGold, kt::kGold), 1.0);
  // The largest ratio there is: (1 + 0.05) / (0 + 0.05) = 21.
  EXPECT_DOUBLE_EQ(kt::contrast(QColor(0, 0, 0), QColor(255, 255, 255)), 21.0);
  EXPECT_DOUBLE_EQ(kt::contrast(kt::kText, kt::kWindow), kt::contrast(kt::kWindow, kt::kText));
  EXPECT_NEAR(kt::contrast(kt::kText, kt::kWindow), 13.35, 0.01);
}

TEST(ThemeContrast, EveryPairReachesItsMinimum) {
  const auto pairs = kt::contrast_pairs();
  ASSERT_EQ(pairs.size(), 79u);
  std::set<std::string> seen;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& p = pairs[i];
    SCOPED_TRACE("pair " + std::to_string(i + 1) + ": " + p.what);
    EXPECT_TRUE(seen.insert(p.what).second) << "described twice";
    EXPECT_TRUE(p.minimum == 4.5 || p.minimum == 3.0);
    // The ratio needs solid colours, so a see-through one must be listed already mixed with what
    // lies behind it.
    EXPECT_EQ(p.foreground.alpha(), 255);
    EXPECT_EQ(p.background.alpha(), 255);
    EXPECT_GE(kt::contrast(p.foreground, p.background), p.minimum);
  }
  // The two closest calls of the table.
  EXPECT_NEAR(kt::contrast(pairs[57].foreground, pairs[57].background), 3.12, 0.01);
  // Index 58 is row 59; it clears its minimum of 3.0 by just 0.03.
  EXPECT_NEAR(kt::contrast(pairs[58].foreground, pairs[58].background), 3.03, 0.01);
}

TEST(ThemeContrast, MixedBackgroundsOfTheTable) {
  const auto pairs = kt::contrast_pairs();
  struct Case {
    size_t row;  // 1-based, as the table counts
    bool fore;
    const char* hex;
  };
  const Case cases[] = {
      {33, false, "#385e4c"}, {34, false, "#683838"}, {35, false, "#182528"}, {36, false, "#221e24"},
      {37, false, "#203331"}, {38, false, "#1f2d3a"}, {45, false, "#2a2f36"}, {46, false, "#3b4147"},
      {47, false, "#134119"}, {48, false, "#0d2741"}, {49, false, "#2a1d44"}, {50, false, "#3b2a19"},
      {65, true, "#8e764b"},
  };
  for (const Case& c : cases) {
    // Row 33 is index 32. A row past the end makes at() throw, which fails the test instead of
    // reading outside the list.
    const auto& p = pairs.at(c.row - 1);
    EXPECT_EQ((c.fore ? p.foreground : p.background).name(), QString(c.hex)) << "row " << c.row;
  }
  EXPECT_STREQ(pairs.front().what, "body text on a page");
  EXPECT_STREQ(pairs.at(66).what, "picked tab's accent bar");
  // The focus marks come last, each in the accent colours.
  for (std::size_t i = 67; i < pairs.size(); ++i) {
    // Indexes 67 to 78, the last 12 of the 79 pairs.
    EXPECT_TRUE(pairs[i].foreground == kt::kAccent || pairs[i].foreground == kt::kAccentDark) << pairs[i].what;
    EXPECT_EQ(pairs[i].minimum, 3.0) << pairs[i].what;
  }
}

}  // namespace
