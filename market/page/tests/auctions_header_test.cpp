// The Auctions page header: the claim and automatic buttons, house claims,
// the text accessors and key figures, and the age and time texts whatever the
// user's locale.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLocale>
#include <QMenu>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "auction_table_support.h"
#include "auctions_page_support.h"
#include "market/page/auction_widgets.h"
#include "market/page/auctions_page.h"

namespace {

using kivui::auc::AuctionsPage;
using kivui::auc::data_age_text;
using kivui::auc::when_text;

// 2023-11-14 22:13:20 UTC.
constexpr double kNow = 1700000000;

// Records the arguments of each page callback in call order. choose_house keeps the pair of house
// id and realm.
struct Calls {
  std::vector<std::pair<std::string, std::string>> choose_house;
  std::vector<std::string> release_house;
  std::vector<std::string> view_house;
  std::vector<std::string> choose_my_house;
};

// The callbacks write into calls through a captured this, so the page must be gone before the
// fixture is. Each page starts without a snapshot.
struct HeaderTest : ::testing::Test {
  void SetUp() override { tabletest::ensure_widgets_app(); }
  std::unique_ptr<AuctionsPage> page() {
    AuctionsPage::Callbacks cb;
    cb.choose_house = [this](std::string h, std::string r) { calls.choose_house.emplace_back(h, r); };
    cb.release_house = [this](std::string k) { calls.release_house.push_back(k); };
    cb.view_house = [this](std::string h) { calls.view_house.push_back(h); };
    cb.choose_my_house = [this](std::string k) { calls.choose_my_house.push_back(k); };
    return std::make_unique<AuctionsPage>(std::move(cb));
  }
  Calls calls;
};

// A plain snapshot of one shown house, with neither a claim nor a release to offer. It is returned
// non-const so that a test can change it before handing it over; the claim test builds a new one
// for each step instead of altering one the page was already given.
std::shared_ptr<kiv::AuctionSnapshot> snap() {
  auto s = std::make_shared<kiv::AuctionSnapshot>();
  s->now = kNow;
  s->region = "eu";
  s->house_id = "1-horde";
  return s;
}

TEST_F(HeaderTest, ClaimsAndBackToAutomatic) {
  auto p = page();
  EXPECT_FALSE(p->claim_visible());
  EXPECT_FALSE(p->automatic_visible());
  // Both calls must do nothing without a snapshot. The empty checks on choose_house and
  // release_house further down cover them as well.
  p->claim_for(0);
  p->back_to_automatic();

  // Looking at another house with two realms: the claim button shows.
  auto s = snap();
  s->viewing_other = true;
  s->realms = {"Storm Reach", "Thornwall"};
  p->set_snapshot(s);
  EXPECT_TRUE(p->claim_visible());
  EXPECT_FALSE(p->automatic_visible());
  EXPECT_EQ(p->claim_realms(), (QStringList{"Storm Reach", "Thornwall"}));
  // Two realms make 0 and 1 the valid indexes; -1 and 2 lie just outside and must not reach the
  // callback.
  p->claim_for(-1);
  p->claim_for(2);
  EXPECT_TRUE(calls.choose_house.empty());
  p->claim_for(1);
  ASSERT_EQ(calls.choose_house.size(), 1u);
  EXPECT_EQ(calls.choose_house[0], (std::pair<std::string, std::string>{"1-horde", "Thornwall"}));
  pagetest::claim_menu(*p)->actions()[0]->trigger();  // the menu entry itself
  ASSERT_EQ(calls.choose_house.size(), 2u);
  EXPECT_EQ(calls.choose_house[1], (std::pair<std::string, std::string>{"1-horde", "Storm Reach"}));
  // Leaves one recorded claim, the count that the last check of this test relies on.
  calls.choose_house.pop_back();

  // No realms: one disabled entry without data.
  s = snap();
  s->viewing_other = true;
  p->set_snapshot(s);
  EXPECT_EQ(p->claim_realms(), (QStringList{QString()}));

  // An own house the matcher found is not released; one set by hand is.
  s = snap();
  s->match_key = "eu|stormreach|Horde";
  p->set_snapshot(s);
  EXPECT_FALSE(p->claim_visible());
  EXPECT_FALSE(p->automatic_visible());
  p->back_to_automatic();
  EXPECT_TRUE(calls.release_house.empty());
  s = snap();
  s->match_key = "eu|stormreach|Horde";
  s->match_manual = true;
  p->set_snapshot(s);
  EXPECT_TRUE(p->automatic_visible());
  p->back_to_automatic();
  // The release hands back the match key unchanged, not the id of the shown house.
  EXPECT_EQ(calls.release_house, (std::vector<std::string>{"eu|stormreach|Horde"}));

  // No shown house: nothing to claim.
  s = snap();
  s->house_id.clear();
  s->viewing_other = true;
  s->realms = {"Storm Reach"};
  p->set_snapshot(s);
  EXPECT_FALSE(p->claim_visible());
  // Index 0 is a valid realm here, so it is the empty house id alone that stops the claim.
  p->claim_for(0);
  EXPECT_EQ(calls.choose_house.size(), 1u);
}

// Entries of the house box carry their meaning in the item data. Only the full prefix "mine:" at
// the very start marks an own house; "mine" without the colon, or the prefix further in, is passed
// on whole as a house to view.
TEST_F(HeaderTest, OnlyAKeyStartingWithMineNamesAnOwnHouse) {
  auto p = page();
  p->set_snapshot(snap());
  for (const char* data : {"mine", "min", "xmine:eu|a|Horde", "2-horde"}) {
    pagetest::house_box(*p)->addItem(data, QString::fromUtf8(data));
    // Qt emits activated only when the user picks an entry, so adding one is not enough and the
    // signal is emitted by hand.
    emit pagetest::house_box(*p)->activated(pagetest::house_box(*p)->count() - 1);
  }
  EXPECT_EQ(calls.view_house, (std::vector<std::string>{"mine", "min", "xmine:eu|a|Horde", "2-horde"}));
  pagetest::house_box(*p)->addItem("own", QStringLiteral("mine:eu|a|Horde"));
  emit pagetest::house_box(*p)->activated(pagetest::house_box(*p)->count() - 1);
  // The prefix is cut off before the call: "mine:eu|a|Horde" arrives as "eu|a|Horde".
  EXPECT_EQ(calls.choose_my_house, (std::vector<std::string>{"eu|a|Horde"}));
}

TEST_F(HeaderTest, TextAccessorsAndKeyFigures) {
  auto p = page();
  EXPECT_EQ(p->age_text(), "No Blizzard data yet");
  EXPECT_EQ(p->kpi_text("Items"), "");  // keys are case-sensitive
  EXPECT_EQ(p->kpi_text("nothing"), "");
  const QString dash = QString::fromUtf8("\u2013");
  // A known key without a value gives a dash, while an unknown key gives an empty string.
  for (const char* key :
       {"items", "listedValue", "turnover", "breadth", "revenue", "spend", "realized", "sellThrough", "avgSale"})
    EXPECT_EQ(p->kpi_text(key), dash) << key;
  EXPECT_EQ(p->heat_names().size(), 9);
  EXPECT_EQ(p->heat_names().front(), "Herbs");
  // A hidden hint still has its place in the list.
  EXPECT_EQ(p->movers_hints(), (QStringList{QString(), QString()}));
  EXPECT_TRUE(p->alert_texts().isEmpty());
  EXPECT_EQ(p->badge_text(), "Blizzard API");
  EXPECT_FALSE(p->footer_text().isEmpty());

  auto s = snap();
  s->has_summary = true;
  qv::V2Summary sum;
  sum.id = "1-horde";
  sum.updated = kNow - 3600;
  s->summaries.push_back(sum);
  s->item_count = 1234;
  s->listing_count = 5678;
  s->answer.next = kNow + 1800;
  qv::WatchAlert alert;
  alert.item = qv::WatchItem{2770, "1-horde", 10000, 0, "", true};
  alert.text = "Copper Ore is at 1g";
  s->alerts.push_back(alert);
  p->set_snapshot(s);
  // The summary holds no items, so this figure comes from item_count, grouped with an English
  // comma.
  EXPECT_EQ(p->kpi_text("items"), "1,234");
  EXPECT_EQ(p->movers_hints().size(), 2);
  // Now is 22:13 UTC: the data is 3600 s old, which gives 9:13 PM, and the next refresh is 1800 s
  // ahead, which gives 10:43 PM.
  EXPECT_EQ(p->age_text(), "Blizzard data from 9:13 PM, next refresh ~10:43 PM");
  ASSERT_EQ(p->alert_texts().size(), 1);
  EXPECT_TRUE(p->alert_texts()[0].endsWith("Copper Ore is at 1g"));
}

// The default locale and LANG belong to the whole process and must be put back, or later tests
// would run in German. The checks are EXPECT, not ASSERT, so that a failure still reaches the
// restoring lines.
TEST(HeaderTexts, AgeAndTimeStayEnglishWhateverTheLocale) {
  tabletest::ensure_widgets_app();
  const QLocale before;
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string lang = std::getenv("LANG") ? std::getenv("LANG") : "";
  setenv("LANG", "de_DE.UTF-8", 1);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // Under TZ=UTC: now is 2023-11-14 22:13:20.
  EXPECT_EQ(when_text(kNow - 60, kNow), "10:12 PM");
  EXPECT_EQ(when_text(kNow + 3600, kNow), "11:13 PM");           // later the same day
  EXPECT_EQ(when_text(kNow + 7200, kNow), "Nov 15, 12:13 AM");   // the next day
  EXPECT_EQ(when_text(kNow - 86400, kNow), "Nov 13, 10:13 PM");  // the day before carries the date
  // The calendar day decides, not the distance: 22 hours back is still Nov 14 and shows no date,
  // while 2 hours ahead is already Nov 15 and does.
  EXPECT_EQ(when_text(kNow - 22 * 3600, kNow), "12:13 AM");      // the same day, early
  EXPECT_EQ(when_text(kNow + 0.9, kNow), "10:13 PM");            // fractions are cut
  // Without a data time the next refresh is left out too, even when it is known.
  EXPECT_EQ(data_age_text(0, kNow + 60, kNow), "No Blizzard data yet");
  EXPECT_EQ(data_age_text(-5, 0, kNow), "No Blizzard data yet");
  EXPECT_EQ(data_age_text(kNow - 600, 0, kNow), "Blizzard data from 10:03 PM");
  // 40 days before Nov 14 is Oct 5. The two times are formatted separately, so only the older one
  // carries a date.
  EXPECT_EQ(data_age_text(kNow - 86400 * 40, kNow + 1800, kNow),
            "Blizzard data from Oct 5, 10:13 PM, next refresh ~10:43 PM");
  QLocale::setDefault(before);
  // An unset and an empty LANG look the same here, and both end up unset.
  if (lang.empty())
    unsetenv("LANG");
  else
    setenv("LANG", lang.c_str(), 1);
}

}  // namespace
