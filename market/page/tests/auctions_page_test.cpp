// The Auctions page's construction, header reactions, view controls and
// the fills of its header, overview, watchlist and portfolio.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>

#include "auctions_page_support.h"
#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/elided_label.h"
#include "market/page/market_model.h"
#include "market/page/price_chart.h"
#include "theme/theme.h"

namespace {

using kivui::auc::AuctionsPage;
using namespace pagetest;

// Drives one real AuctionsPage per test and checks both what it shows and what it asks of its
// controller. SetUp makes the application object, then the call log, then the page with callbacks
// that write to that log. Tests push data in with set_snapshot or set_portfolio, act as the user
// by clicking buttons or emitting a combo box's activated signal, and compare widget texts and log
// entries with literals. Many change one local snapshot step by step and share it again, which
// also proves that the page replaces what it showed before. Clearing calls->args between steps
// leaves just the calls of the next step, while the counts in the log keep adding up.
class AuctionsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs a QApplication before the first QWidget is constructed, so this has to come before
    // the page.
    tabletest::ensure_widgets_app();
    calls = std::make_shared<Calls>();
    page = std::make_unique<AuctionsPage>(recording(calls));
  }

  // Returns the rows as the user sees them, including headings and placeholder texts that stand
  // for no house.
  QStringList house_texts() const {
    QStringList out;
    for (int i = 0; i < house_box(*page)->count(); ++i) out << house_box(*page)->itemText(i);
    return out;
  }
  bool house_enabled(int i) const {
    // Single entries can be disabled through the box's QStandardItemModel, which is how headings
    // are shown but cannot be picked.
    auto* m = qobject_cast<QStandardItemModel*>(house_box(*page)->model());
    return m->item(i)->isEnabled();
  }
  // Picks a house as a user would. Setting the current index from code does not emit activated, so
  // the signal is emitted by hand with the row found through its data.
  void activate_house(const QString& data) {
    const int i = house_box(*page)->findData(data);
    // ASSERT leaves this helper but not the calling test, so the test goes on without the pick and
    // the message names the entry that was missing.
    ASSERT_GE(i, 0) << data.toStdString();
    emit house_box(*page)->activated(i);
  }

  std::shared_ptr<Calls> calls;
  std::unique_ptr<AuctionsPage> page;
};

// Checks the page straight after construction, with no snapshot and no portfolio set.
TEST_F(AuctionsPageTest, StartsOnTheOverviewWithNoDataTexts) {
  EXPECT_EQ(page->objectName(), "auctionsPage");
  EXPECT_EQ(view_stack(*page)->currentIndex(), 0);
  EXPECT_EQ(page->view(), AuctionsPage::View::Overview);
  EXPECT_TRUE(view_tabs(*page)->button(0)->isChecked());
  // isHidden tells whether the widget itself was hidden. The page is not shown in this test, so
  // isVisible would be false even for buttons that are meant to appear.
  EXPECT_TRUE(claim_button(*page)->isHidden());
  EXPECT_TRUE(automatic_button(*page)->isHidden());
  EXPECT_EQ(age_label(*page)->text(), "No Blizzard data yet");
  EXPECT_EQ(page->status_text(), "Looking at what Dovrane Kiv already holds...");
  EXPECT_EQ(house_texts(), QStringList{"No auction houses yet"});
  EXPECT_FALSE(house_box(*page)->isEnabled());
  EXPECT_EQ(page->kpi_text("items"), kivui::auc::kNoValue);
  EXPECT_EQ(page->kpi_text("itemsNote"), "No auction house data yet");
  EXPECT_EQ(page->kpi_text("breadth"), kivui::auc::kNoValue);
  EXPECT_EQ(overview(*page)->heat_tiles().size(), 9u);
  // The tile names are in place before data arrives, so tile order is fixed: tile 1 is "Ore &
  // Bars" here and in the heat map test.
  EXPECT_EQ(overview(*page)->heat_tiles()[1].name->full_text(), "Ore & Bars");
  EXPECT_EQ(overview(*page)->heat_tiles()[0].sub[0]->full_text(), "Nothing listed");
  EXPECT_EQ(terminal(*page)->stat_rows().size(), 21u);
  EXPECT_EQ(terminal(*page)->stat_rows()[20].name, "Near Lowest");
  EXPECT_EQ(watchlist(*page)->badge_text(), "Blizzard API");
  // Compares just the beginning, which leaves the rest of the note free to change.
  EXPECT_TRUE(watchlist(*page)->source_note().startsWith("Blizzard API: no data yet.\nLive In-Game Scan: none yet."));
  ASSERT_EQ(alert_labels(*page).size(), 1u);
  EXPECT_EQ(alert_labels(*page)[0]->text(),
            "Add an item and a target price. An alert shows here when the lowest listed price reaches it.");
  EXPECT_FALSE(edit_button(*page)->isEnabled());
  EXPECT_FALSE(export_button(*page)->isEnabled());
  EXPECT_EQ(page->realized_style(), "aucValue");
  EXPECT_TRUE(watch_editor(*page)->isHidden());
  EXPECT_EQ(region_box(*page)->itemText(3), "TW");
  EXPECT_EQ(region_box(*page)->itemData(3).toString(), "tw");
  // Qt reads a single & in a button text as a shortcut marker, so the caption doubles it to draw
  // one.
  EXPECT_EQ(view_tabs(*page)->button(3)->text(), "Watchlist && Alerts");
  // An unescaped & would make the next character an Alt shortcut and vanish from the caption. An
  // empty mnemonic proves that this has not happened.
  EXPECT_TRUE(QKeySequence::mnemonic(view_tabs(*page)->button(4)->text()).isEmpty());
  // Button ids stand for choices: in later tests id 2 selects the 90-day window here, and id 3
  // selects the month in the chart ranges.
  EXPECT_EQ(pnl_windows(*page)->checkedId(), 1);
  EXPECT_EQ(chart_ranges(*page)->checkedId(), 1);
  EXPECT_EQ(item_list(*page)->objectName(), "aucItemList");
  EXPECT_EQ(refresh_button(*page)->objectName(), "aucRefresh");
  EXPECT_EQ(claim_button(*page)->menu(), claim_menu(*page));
  EXPECT_EQ(footer_label(*page)->objectName(), "aucFooter");
  EXPECT_FALSE(footer_label(*page)->text().isEmpty());
  for (QPushButton* b : page->findChildren<QPushButton*>(QStringLiteral("aucTab")))
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
  // Setting up the default tab, boxes and ranges must not reach the controller, so the log is
  // still empty.
  EXPECT_EQ(calls->args.size(), 0u);
}

TEST_F(AuctionsPageTest, StyleSheetHasEveryTokenFilledIn) {
  const QString sheet = kivui::auc::page_style_sheet();
  // Tokens in the template are marked with @, so one left in the result means a token that was not
  // replaced.
  EXPECT_FALSE(sheet.contains('@'));
  EXPECT_EQ(page->styleSheet(), sheet);
  // The first selector names the page's object name. If the two differed, the rules under it would
  // not apply to the page.
  EXPECT_TRUE(QString::fromLatin1(kivui::auc::kAuctionTemplate).startsWith("\nQWidget#auctionsPage"));
  EXPECT_TRUE(
      sheet.contains("QLabel#aucAge { color: " + kivui::theme::css(kivui::theme::kInkSoft) + "; font-size: 12px; }"));
  // Blank lines between rule blocks are checked as well, so joining the parts of the sheet without
  // them would fail here.
  EXPECT_TRUE(sheet.contains("\n\nQFrame#aucCard {"));
  EXPECT_TRUE(sheet.contains("\n\nQPushButton#aucTab {"));
  EXPECT_TRUE(
      sheet.endsWith("\n\nQSplitter::handle { background: " + kivui::theme::css(kivui::theme::kWindow) + "; }\n"));
}

TEST_F(AuctionsPageTest, RegionPickCallsOnlyForAnotherRegion) {
  emit region_box(*page)->activated(1);  // no snapshot: always calls
  page->set_snapshot(share(base_snapshot()));
  // Clears the entries but not the counts, which is why choose_region still adds up to 2 at the
  // end, with the pick made before the snapshot.
  calls->args.clear();
  // Qt emits activated even when the user picks the entry that is already current, so the page has
  // to compare with the snapshot's region itself.
  emit region_box(*page)->activated(region_box(*page)->findData("eu"));
  EXPECT_TRUE(calls->args.empty());
  emit region_box(*page)->activated(region_box(*page)->findData("kr"));
  EXPECT_EQ(calls->args, std::vector<std::string>{"choose_region kr"});
  EXPECT_EQ(calls->of("choose_region"), 2);
}

// Own houses carry "mine:" plus their key as item data, other houses the plain house id. The
// prefix decides which callback runs and is cut off before the key is passed on.
TEST_F(AuctionsPageTest, HousePickRules) {
  kiv::AuctionSnapshot s = base_snapshot();
  s.match_key = "eu|silvermoon|Alliance";
  // The first choice has the key in match_key, so it is the player's present house and picking it
  // again asks for nothing. The second has another key and leads to choose_my_house.
  s.choices = {{"eu|silvermoon|Alliance", "Silvermoon", "Alliance", "h1", "Silvermoon (Alliance)", true, 0, 0},
               {"eu|kazzak|Horde", "Kazzak", "Horde", "h2", "Kazzak (Horde)", false, 0, 0}};
  page->set_snapshot(share(s));
  calls->args.clear();
  // A heading entry carries no data and calls nothing.
  emit house_box(*page)->activated(0);
  activate_house("mine:eu|silvermoon|Alliance");
  EXPECT_TRUE(calls->args.empty());
  activate_house("mine:eu|kazzak|Horde");
  activate_house("h1");  // shown automatically: still asked
  EXPECT_EQ(calls->args, (std::vector<std::string>{"choose_my_house eu|kazzak|Horde", "view_house h1"}));

  // With the house chosen by hand, picking the shown h1 changes nothing and is dropped, while h2
  // is still requested. Before, h1 was shown automatically, so picking it counted as a choice.
  s.house_manual = true;
  page->set_snapshot(share(s));
  calls->args.clear();
  activate_house("h1");
  activate_house("h2");
  EXPECT_EQ(calls->args, std::vector<std::string>{"view_house h2"});
}

TEST_F(AuctionsPageTest, PortfolioTabAsksOnceAndExportGetsTheShownFilter) {
  // Goes to the portfolio tab, away and back. The page remembers that it asked, so the second
  // visit makes no new request.
  view_tabs(*page)->button(4)->click();
  view_tabs(*page)->button(0)->click();
  view_tabs(*page)->button(4)->click();
  EXPECT_EQ(calls->of("want_portfolio"), 1);
  EXPECT_EQ(view_stack(*page)->currentIndex(), 4);

  kiv::PortfolioData data;
  data.characters.resize(2);
  // Arden has a realm and is listed as "Arden (Silvermoon)". Bryn has none, so the game flavor
  // stands in: "_classic_era_" becomes "Classic Era".
  data.characters[0] = {"_forever_", "ACC", "Silvermoon", "Arden", "", 0, {}, {}, {}, {}};
  data.characters[1] = {"_classic_era_", "ACC", "", "Bryn", "", 0, {}, {}, {}, {}};
  page->set_portfolio(std::make_shared<const kiv::PortfolioData>(data), kNow);
  EXPECT_EQ(pnl_character(*page)->itemText(1), "Arden (Silvermoon)");
  EXPECT_EQ(pnl_character(*page)->itemText(2), "Bryn (Classic Era)");
  // Characters start at index 1, after a leading entry, so this selects Arden. The export must
  // then carry Arden's realm, account and flavor as well as the name.
  pnl_character(*page)->setCurrentIndex(1);
  pnl_windows(*page)->button(2)->click();
  export_button(*page)->click();
  // click() does nothing on a disabled button, so an export button left off would show up here
  // before the filter checks.
  ASSERT_EQ(export_button(*page)->isEnabled(), true);
  ASSERT_EQ(calls->filters.size(), 1u);
  EXPECT_EQ(calls->filters[0].window, qv::PnlWindow::Last90Days);
  EXPECT_EQ(calls->filters[0].realm, "Silvermoon");
  EXPECT_EQ(calls->filters[0].character, "Arden");
  EXPECT_EQ(calls->filters[0].account, "ACC");
  EXPECT_EQ(calls->filters[0].flavor, "_forever_");
  // Receiving the portfolio and changing its filters must not trigger another request.
  EXPECT_EQ(calls->of("want_portfolio"), 1);
}

// With no callback set, the page must test for an empty one before calling it. Its own state still
// moves on: the portfolio counts as asked for and item 5 becomes selected.
TEST_F(AuctionsPageTest, EmptyCallbacksDoNothing) {
  AuctionsPage bare{AuctionsPage::Callbacks{}};
  refresh_button(bare)->click();
  view_tabs(bare)->button(4)->click();
  emit region_box(bare)->activated(2);
  // Without a portfolio the button is off and a click would be ignored. Enabling it by hand makes
  // the click reach the handler.
  export_button(bare)->setEnabled(true);
  export_button(bare)->click();
  bare.item_picked(5, true);
  EXPECT_TRUE(bare.portfolio_asked());
  EXPECT_EQ(bare.selected_item(), 5);
}

TEST_F(AuctionsPageTest, ChartControlsReachTheChartAndStackWhenNarrow) {
  chart_ranges(*page)->button(3)->click();
  EXPECT_EQ(kivtest::part<kivui::auc::PriceChart>(*page)->range(), kiv::ChartRange::Month);
  // SMA and Candles are toggles that start switched on, so one click turns each off. EMA is not
  // touched and must stay on.
  kivtest::button_with_text(*page, "SMA")->click();
  kivtest::button_with_text(*page, "Candles")->click();
  EXPECT_FALSE(kivtest::part<kivui::auc::PriceChart>(*page)->show_sma());
  EXPECT_FALSE(kivtest::part<kivui::auc::PriceChart>(*page)->show_candles());
  EXPECT_TRUE(kivtest::part<kivui::auc::PriceChart>(*page)->show_ema());

  page->resize(1280, 800);
  // The terminal has to be the current view before the page is shown, because a stacked widget
  // keeps its other pages hidden and Qt delays resize events for hidden widgets.
  page->show_view(AuctionsPage::View::Terminal);
  page->show();
  // Lets pending layout work finish first, so it does not undo the sizes set by hand below.
  QApplication::processEvents();
  // Resizing the pane directly, rather than the window, gives exact widths. The controls stack at
  // 500 and 529 and sit in a row at 700, so the switch lies above 529 and at or below 700. Going
  // back to 529 shows that it works in both directions.
  terminal(*page)->widget(1)->resize(500, 400);
  EXPECT_EQ(terminal(*page)->chart_controls_direction(), QBoxLayout::TopToBottom);
  terminal(*page)->widget(1)->resize(700, 400);
  EXPECT_EQ(terminal(*page)->chart_controls_direction(), QBoxLayout::LeftToRight);
  terminal(*page)->widget(1)->resize(529, 400);
  EXPECT_EQ(terminal(*page)->chart_controls_direction(), QBoxLayout::TopToBottom);
}

TEST_F(AuctionsPageTest, ScreenerCountsAndPresetsResortAfterAUserSort) {
  kiv::AuctionSnapshot s = base_snapshot();
  // Item 101 has the best deal at 30, then 103 at 12 and 102 at 5, so a descending sort by deal
  // must start with 101.
  s.screener[0].deal_14d = 30;
  s.screener[1].deal_14d = 5;
  s.screener[2].deal_14d = 12;
  page->set_snapshot(share(s));
  EXPECT_EQ(page->screener_count_text(), "3 items");
  // Matches "Copper Bar" regardless of case. Two rows have the category "Ore & Bars", so a count
  // of 1 also shows that the search looks at names and not at categories.
  screener_search(*page)->setText("bar");
  EXPECT_EQ(page->screener_count_text(), "1 of 3 items");
  screener_search(*page)->setText("");
  category_box(*page)->setCurrentIndex(category_box(*page)->findData("Herbs"));
  EXPECT_EQ(page->screener_count_text(), "1 of 3 items");
  // Index 0 takes the category filter off again. Otherwise Peacebloom would be the one row left
  // for the sort check.
  category_box(*page)->setCurrentIndex(0);

  auto* header = screener_part<kivui::auc::FlexTable>(*page, "aucScreenerTable")->horizontalHeader();
  // Stands for a user's click on a column header. Sorted by name, "Copper Bar" (102) comes first,
  // so the later check for 101 proves that the preset replaced this order.
  screener_part<kivui::auc::FlexTable>(*page, "aucScreenerTable")
      ->sortByColumn(
          screener_part<kivui::auc::MarketModel>(*page, "aucScreenerModel")->column_of(kivui::auc::MarketCol::Item),
          Qt::AscendingOrder);
  preset_box(*page)->setCurrentIndex(preset_box(*page)->findData(static_cast<int>(kivui::auc::Preset::Deals)));
  // Column positions are looked up in the model, so the test holds when columns are moved.
  const int deal = screener_part<kivui::auc::MarketModel>(*page, "aucScreenerModel")
                       ->column_of(kivui::auc::MarketProxy::preset_column(kivui::auc::Preset::Deals));
  EXPECT_EQ(header->sortIndicatorSection(), deal);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(kivui::auc::item_id_of(screener_part<kivui::auc::MarketProxy>(*page, "aucScreenerProxy")->index(0, 0)),
            101);
}

TEST_F(AuctionsPageTest, HousePickerListingRuleAndHeadings) {
  kiv::AuctionSnapshot s = base_snapshot();
  // With no house shown, the box starts with a "Pick an auction house" entry and selects it.
  s.house_id.clear();
  // No house has items, so all three are listed. "Silvermoon Alliance" already contains its
  // faction, ignoring case, and gets no suffix. The second has no name and shows its id, and
  // "Kazzak" becomes "Kazzak (Horde)".
  s.houses->houses = {house("h1", "Silvermoon Alliance", "alliance", 0), house("h2", "", "Horde", 0),
                      house("h3", "Kazzak", "Horde", 0)};
  s.choices = {{"k1", "Silvermoon", "Alliance", "h1", "Silvermoon & Co <b>", false, 0, 0}};
  page->set_snapshot(share(s));
  EXPECT_EQ(house_texts(), (QStringList{"Pick an auction house", "Your houses", "Silvermoon & Co <b>", "Other houses",
                                        "Silvermoon Alliance", "h2 (Horde)", "Kazzak (Horde)"}));
  EXPECT_TRUE(house_enabled(0));
  // Rows 1 and 3 are the headings "Your houses" and "Other houses", which must not be selectable.
  EXPECT_FALSE(house_enabled(1));
  EXPECT_FALSE(house_enabled(3));
  EXPECT_EQ(house_box(*page)->currentIndex(), 0);
  EXPECT_TRUE(house_box(*page)->isEnabled());

  // As soon as one house has items, only those and the shown house stay.
  s.house_id = "h3";
  s.choices.clear();
  // Now h2 has items and stays, h3 stays because it is shown, and h1 drops out with 0. With no own
  // houses left, the headings go too.
  s.houses->houses[1].item_count = 4;
  page->set_snapshot(share(s));
  EXPECT_EQ(house_texts(), (QStringList{"h2 (Horde)", "Kazzak (Horde)"}));
  EXPECT_EQ(house_box(*page)->currentText(), "Kazzak (Horde)");

  s.houses->houses.clear();
  page->set_snapshot(share(s));
  EXPECT_EQ(house_texts(), QStringList{"No auction houses yet"});
  EXPECT_FALSE(house_box(*page)->isEnabled());
  // Absent house data must look the same as an empty list. The region box still follows the
  // snapshot, so it changes to KR.
  s.houses.reset();
  s.region = "kr";
  page->set_snapshot(share(s));
  EXPECT_EQ(house_texts(), QStringList{"No auction houses yet"});
  EXPECT_EQ(region_box(*page)->currentText(), "KR");
}

// Runs through the order in which the house line picks its text: a matched own house, a guess, a
// faction, another house's name, its bare id, and last the hint to open the auction house.
TEST_F(AuctionsPageTest, HouseLabelCases) {
  struct Case {
    std::string match_key, house_id, guess_faction, status;
    bool guessed;
    const char* name;
    QString text;
    QString status_shown;
  };
  // Serves as the expected hint and, in one case, as the incoming status. When the status equals
  // the hint already on the page, the status line stays empty so that the sentence is not shown
  // twice.
  const QString open = "Open the auction house in game once so Dovrane can find yours";
  const std::vector<Case> cases = {
      {"k2", "h1", "", "Synced.", false, "aucYourHouse", "Your auction house: Second", "Synced."},
      {"", "h1", "Horde", "", true, "aucYourHouseNone",
       QString::fromUtf8("Best guess \u2014 open the auction house once to confirm your house"), ""},
      {"", "h1", "Horde", "", false, "aucYourHouse", "Your auction house: Horde", ""},
      {"", "h1", "", "", false, "aucYourHouse", "Other auction house: Silvermoon Auction House", ""},
      {"", "h9", "", "", false, "aucYourHouse", "Other auction house: h9", ""},
      {"", "", "", open.toStdString(), false, "aucYourHouseNone", open, ""},
      {"", "", "", "Other words.", false, "aucYourHouseNone", open, "Other words."},
  };
  for (const Case& c : cases) {
    // Each case starts from a new snapshot but uses the same page, so a text left over from the
    // case before would be caught.
    kiv::AuctionSnapshot s = base_snapshot();
    s.match_key = c.match_key;
    s.house_id = c.house_id;
    s.guess_faction = c.guess_faction;
    s.house_guessed = c.guessed;
    s.status = c.status;
    // Both choices have the key "k2", and the first case expects "Second": with duplicate keys the
    // later one supplies the name.
    s.choices = {{"k2", "", "", "h1", "First", false, 0, 0}, {"k2", "", "", "h1", "Second", false, 0, 0}};
    page->set_snapshot(share(s));
    EXPECT_EQ(page->your_house_style(), c.name) << c.text.toStdString();
    EXPECT_EQ(page->your_house_text(), c.text);
    EXPECT_EQ(page->status_text(), c.status_shown) << c.text.toStdString();
  }
}

TEST_F(AuctionsPageTest, ClaimMenuAndBackToAutomatic) {
  kiv::AuctionSnapshot s = base_snapshot();
  s.viewing_other = true;
  // Realm names with & and tags check that the menu shows them literally and that the callback
  // gets them unchanged.
  s.realms = {"Tom & Jerry", "<b>Stormrage</b>"};
  s.match_key = "eu|x|Alliance";
  s.match_manual = true;
  page->set_snapshot(share(s));
  calls->args.clear();
  EXPECT_FALSE(claim_button(*page)->isHidden());
  EXPECT_FALSE(automatic_button(*page)->isHidden());
  const QList<QAction*> actions = claim_menu(*page)->actions();
  ASSERT_EQ(actions.size(), 2);
  // The action text doubles & so the menu draws one. Its data keeps the plain realm name, as the
  // next check shows.
  EXPECT_EQ(actions[0]->text(), "Alliance - Tom && Jerry");
  EXPECT_EQ(actions[0]->data().toString(), "Tom & Jerry");
  EXPECT_EQ(actions[1]->text(), "Alliance - <b>Stormrage</b>");
  actions[1]->trigger();
  // Index 0 is the first realm. With two realms, 2 and -1 are out of range and must be ignored, so
  // the log ends up with two claims and one release.
  page->claim_for(0);
  page->claim_for(2);
  page->claim_for(-1);
  automatic_button(*page)->click();
  EXPECT_EQ(calls->args, (std::vector<std::string>{"choose_house h1|<b>Stormrage</b>", "choose_house h1|Tom & Jerry",
                                                   "release_house eu|x|Alliance"}));

  // No realms: one disabled entry. A matched (not manual) house cannot go back.
  s.realms.clear();
  s.match_manual = false;
  page->set_snapshot(share(s));
  ASSERT_EQ(claim_menu(*page)->actions().size(), 1);
  EXPECT_EQ(claim_menu(*page)->actions()[0]->text(), "No WoW Forever character found yet");
  EXPECT_FALSE(claim_menu(*page)->actions()[0]->isEnabled());
  EXPECT_TRUE(automatic_button(*page)->isHidden());
  // Calls both methods directly, although their controls are off. The menu's one entry is just a
  // note, so claim_for(0) has no realm to claim, and without a manual match there is nothing to
  // release.
  calls->args.clear();
  page->back_to_automatic();
  page->claim_for(0);
  EXPECT_TRUE(calls->args.empty());
  s.viewing_other = false;
  page->set_snapshot(share(s));
  EXPECT_TRUE(claim_button(*page)->isHidden());
}

TEST_F(AuctionsPageTest, AgeTexts) {
  // kNow is Nov 14 2023, 10:13 PM UTC.
  EXPECT_EQ(kivui::auc::when_text(kNow - 3600, kNow), "9:13 PM");
  // The date is added when the calendar day differs, not after some number of hours: the time two
  // hours ahead falls past midnight and also gets one.
  EXPECT_EQ(kivui::auc::when_text(kNow - 86400, kNow), "Nov 13, 10:13 PM");
  EXPECT_EQ(kivui::auc::when_text(kNow + 7200, kNow), "Nov 15, 12:13 AM");
  // A data time of 0 means no data, whatever the refresh time says. In the next line a refresh
  // time of 0 just drops the second half of the sentence.
  EXPECT_EQ(kivui::auc::data_age_text(0, kNow, kNow), "No Blizzard data yet");
  EXPECT_EQ(kivui::auc::data_age_text(kNow - 600, 0, kNow), "Blizzard data from 10:03 PM");
  EXPECT_EQ(kivui::auc::data_age_text(kNow - 600, kNow + 1200, kNow),
            "Blizzard data from 10:03 PM, next refresh ~10:33 PM");
  page->set_snapshot(share(base_snapshot()));
  // The age comes from the shown house's summary, 15 minutes before 10:13 PM, and not from the
  // house list, which is 10 minutes old. The snapshot sets no refresh time, and the text gives one
  // hour after the data.
  EXPECT_EQ(age_label(*page)->text(), "Blizzard data from 9:58 PM, next refresh ~10:58 PM");
}

TEST_F(AuctionsPageTest, OverviewKpisHeatAndMovers) {
  kiv::AuctionSnapshot s = base_snapshot();
  // Nine entries for nine tiles. The six left at their defaults must read "Nothing listed".
  s.heat.resize(9);
  // The checks below show the order: name, item count, then the 24h change of 6.0 and the 7d
  // change of 1.5, the ids of the best and weakest item, and the changes of those two.
  s.heat[0] = {"Herbs", 1, 250000, 25, 6.0, 1.5, 103, 0, 4.0, 0};
  s.heat[1] = {"Ore & Bars", 2, 500000, 50, 3.0, 0, 0, 102, 0, -2.5};
  s.heat[2] = {"Consumables", 5, 100, 0, 0, 0, 0, 0, 0, 0};
  // The mover tables show these lists as given. Item 102 falls by 3% in the summary, yet the
  // fallers table stays empty because the fallers list is.
  s.risers = {screener_row(101, "Copper Ore")};
  page->set_snapshot(share(s));
  EXPECT_EQ(page->kpi_text("items"), "3");
  EXPECT_EQ(page->kpi_text("itemsNote"), "24 auctions");
  EXPECT_EQ(page->kpi_text("listedValueNote"), "120 units listed");
  EXPECT_EQ(page->kpi_text("turnover"), "36");
  EXPECT_EQ(page->kpi_text("turnoverNote"), "Units. An estimate, not trades.");
  EXPECT_EQ(page->kpi_text("breadth"), QString::fromUtf8("\u25B2 1   \u25BC 1"));
  EXPECT_EQ(page->kpi_text("breadthNote"), "1 unchanged");
  EXPECT_EQ(overview(*page)->heat_tiles()[0].frame->styleSheet(), "QFrame#aucHeat { background: #385e4c; }");
  const QColor fill = kivui::theme::kCardFill;
  const QColor up = kivui::theme::kUp;
  // Blends one color channel and rounds to the nearest whole number. From 20 to 120 at 0.24 that
  // is 20 + 24 + 0.5, cut to 44.
  auto ch = [](int a, int b, double t) { return static_cast<int>(a + t * (b - a) + 0.5); };
  // A change of 3% moves the tile 0.24 of the way from the card color to the color for rising
  // prices.
  const QColor at3(ch(fill.red(), up.red(), 0.24), ch(fill.green(), up.green(), 0.24),
                   ch(fill.blue(), up.blue(), 0.24));
  EXPECT_EQ(overview(*page)->heat_tiles()[1].frame->styleSheet(),
            "QFrame#aucHeat { background: " + kivui::theme::css(at3) + "; }");
  // No change leaves the plain card color.
  EXPECT_EQ(overview(*page)->heat_tiles()[2].frame->styleSheet(),
            "QFrame#aucHeat { background: " + kivui::theme::css(fill) + "; }");
  EXPECT_EQ(overview(*page)->heat_tiles()[0].change->text(), QString::fromUtf8("\u25B2 +6.0%"));
  EXPECT_EQ(overview(*page)->heat_tiles()[0].sub[0]->full_text(), QString::fromUtf8("7d \u25B2 +1.5% \u00B7 1 item"));
  // A change of zero has neither arrow nor sign, and the item count takes its plural.
  EXPECT_EQ(overview(*page)->heat_tiles()[1].sub[0]->full_text(), QString::fromUtf8("7d 0.0% \u00B7 2 items"));
  EXPECT_EQ(overview(*page)->heat_tiles()[0].sub[2]->full_text(), QString::fromUtf8("Top: Peacebloom \u25B2 +4.0%"));
  // This tile has no best item (id 0), so the weakest is named instead. The tile with neither says
  // that there are no movers.
  EXPECT_EQ(overview(*page)->heat_tiles()[1].sub[2]->full_text(),
            QString::fromUtf8("Weakest: Copper Bar \u25BC -2.5%"));
  EXPECT_EQ(overview(*page)->heat_tiles()[2].sub[2]->full_text(), "No movers in 24h");
  EXPECT_EQ(overview(*page)->heat_tiles()[3].sub[0]->full_text(), "Nothing listed");
  EXPECT_EQ(risers(*page)->rowCount(), 1);
  EXPECT_EQ(fallers(*page)->rowCount(), 0);
  for (auto* note : overview(*page)->mover_notes()) EXPECT_TRUE(note->isHidden());

  // Totals, but the 24h numbers are still building.
  s.change_24h_ready = false;
  s.change_7d_ready = false;
  // History began at 9:13 PM, so a full day is reached on Nov 15 at 9:13 PM, which is the time the
  // notes must give.
  s.history_start = kNow - 3600;
  page->set_snapshot(share(s));
  const QString ready = "24h numbers by about Nov 15, 9:13 PM";
  EXPECT_EQ(page->kpi_text("turnover"), kivui::auc::kNoValue);
  EXPECT_EQ(page->kpi_text("turnoverNote"), "Building history");
  EXPECT_EQ(page->kpi_text("breadth"), "Building history");
  EXPECT_EQ(page->kpi_text("breadthNote"), ready);
  EXPECT_EQ(overview(*page)->heat_tiles()[0].change->text(), kivui::auc::kNoValue);
  // Without 24h numbers the page cannot tell that nothing moved, so the tile says that history is
  // building instead of "No movers in 24h".
  EXPECT_EQ(overview(*page)->heat_tiles()[2].sub[2]->full_text(), "Building history");
  for (auto* note : overview(*page)->mover_notes()) {
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->full_text(), "Building history. " + ready + ".");
  }

  // No totals.
  s.has_summary = false;
  page->set_snapshot(share(s));
  EXPECT_EQ(page->kpi_text("items"), kivui::auc::kNoValue);
  EXPECT_EQ(page->kpi_text("breadthNote"), "");
  // With no totals at all, the tile returns to its standard note, although the 24h numbers are
  // still not ready. Missing totals come before the history message.
  EXPECT_EQ(page->kpi_text("turnoverNote"), "Units. An estimate, not trades.");
}

TEST_F(AuctionsPageTest, WatchlistAlertsAndLiveScanCard) {
  kiv::AuctionSnapshot s = base_snapshot();
  // One item per situation: a buy target of 1000 below the lowest price of 1500, a sell target of
  // 5000 at another house, and a house for which there is no data.
  s.watchlist = {{101, "h1", 1000, 0, "", true}, {102, "h2", 0, 5000, "note", true}, {103, "h9", 10, 0, "", true}};
  qv::V2Summary other;
  other.id = "h2";
  other.updated = kNow - 7200;
  // Item 102 costs 4200 at h1 but 6000 here. The sell target of 5000 is reached just at h2, so the
  // row must take its quote from the watched house and not from the shown one.
  other.items = {summary_row(102, 6000)};
  s.summaries.push_back(other);
  qv::WatchAlert a;
  a.item = s.watchlist[1];
  // Kind 1 gives the heading "Sell target reached" with an up arrow. The card shows the alerts it
  // is handed, with their text unchanged.
  a.kind = 1;
  a.text = "Copper Bar at 6,000 <b>";
  s.alerts = {a};
  qv::LocalScan scan;
  scan.time = kNow - 120;
  scan.items[101] = {};
  scan.items[102] = {};
  s.scan = scan;
  page->set_snapshot(share(s));

  ASSERT_EQ(watch_model(*page)->rowCount(), 3);
  // Rows are copied, so the checks do not depend on pointers into the model.
  const auto r0 = *watch_model(*page)->row_at(0);
  const auto r1 = *watch_model(*page)->row_at(1);
  const auto r2 = *watch_model(*page)->row_at(2);
  EXPECT_EQ(r0.name, "Copper Ore");
  // The house name is shortened: the snapshot says "Silvermoon Auction House". An unknown house
  // such as h9 keeps its id, and its price of 0 stands for no quote.
  EXPECT_EQ(r0.house, "Silvermoon");
  EXPECT_EQ(r1.house, "Kazzak");
  EXPECT_EQ(r1.quote.api_lowest, 6000);
  EXPECT_TRUE(r1.sell_alert);
  EXPECT_FALSE(r1.buy_alert);
  EXPECT_EQ(r2.house, "h9");
  EXPECT_EQ(r2.quote.price, 0);
  EXPECT_TRUE(edit_button(*page)->isEnabled());
  ASSERT_EQ(alert_labels(*page).size(), 1u);
  auto* label = alert_labels(*page)[0];
  EXPECT_EQ(label->objectName(), "aucAlert");
  // Plain text makes the label show "<b>" as typed, where Qt's automatic format could read it as
  // markup.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), QString::fromUtf8("\u25B2 Sell target reached\nCopper Bar at 6,000 <b>"));
  EXPECT_EQ(alerts_layout(*page)->indexOf(label), 0);
  EXPECT_EQ(watchlist(*page)->badge_text(), "Live In-Game Scan");
  EXPECT_EQ(watchlist(*page)->badge_style(), "aucBadgeLive");
  EXPECT_EQ(watchlist(*page)->source_note(),
            "Blizzard API: 15 min old, refreshed about once an hour.\nLive In-Game Scan: 2 min old, 2 items from "
            "your own scan at the auction house.\nEach price uses whichever of the two is newer for that item.");

  s.alerts.clear();
  // Without a scan the badge goes back to its other style. With items but no alerts, the card's
  // text differs from the one for an empty list.
  s.scan.reset();
  page->set_snapshot(share(s));
  ASSERT_EQ(alert_labels(*page).size(), 1u);
  EXPECT_EQ(alert_labels(*page)[0]->text(),
            "No alerts right now. An alert shows here when a lowest listed price reaches one of your targets.");
  EXPECT_EQ(watchlist(*page)->badge_style(), "aucBadgeApi");

  // Emptying the list leaves the first-use note and disables Edit and Remove.
  s.watchlist.clear();
  page->set_snapshot(share(s));
  EXPECT_FALSE(edit_button(*page)->isEnabled());
  EXPECT_FALSE(remove_button(*page)->isEnabled());
  EXPECT_EQ(alert_labels(*page)[0]->text(),
            "Add an item and a target price. An alert shows here when the lowest listed price reaches it.");
  // Edit and Remove do nothing without a current row.
  edit_button(*page)->setEnabled(true);
  edit_button(*page)->click();
  EXPECT_TRUE(watch_editor(*page)->isHidden());
}

TEST_F(AuctionsPageTest, ManyWatchItemsAndNamesThatLookLikeMarkup) {
  kiv::AuctionSnapshot s = base_snapshot();
  // Ids 1000 to 1499 are not in the catalog and the house is unknown, so names fall back to "Item
  // 1000" and the house column shows the raw id.
  for (int i = 0; i < 500; ++i) s.watchlist.push_back({1000 + i, "h<b>&", 10, 0, "", true});
  page->set_snapshot(share(s));
  EXPECT_EQ(watch_model(*page)->rowCount(), 500);
  EXPECT_EQ(watch_model(*page)->row_at(499)->house, "h<b>&");
  EXPECT_EQ(watch_model(*page)->row_at(0)->name, "Item 1000");
}

// Builds a one-unit sale with 5% taken off the price in whole-number arithmetic: 2000 gives 1900
// received. An id of 0 leaves the row with its name alone.
qv::LedgerRow sale(const std::string& name, long long id, long long price, double when) {
  qv::LedgerRow r;
  r.kind = qv::LedgerKind::Sold;
  r.item_id = id;
  r.item_name = name;
  r.quantity = 1;
  r.price = price;
  r.received = price * 95 / 100;
  r.time = when;
  return r;
}

TEST_F(AuctionsPageTest, PortfolioTiles) {
  page->set_snapshot(share(base_snapshot()));
  kiv::PortfolioData data;
  data.characters.resize(1);
  data.characters[0].flavor = "_forever_";
  data.characters[0].account = "ACC";
  data.characters[0].character = "Arden";
  // The row has no name, so "Copper Ore" in the winners table must come from the snapshot's
  // catalog by id 101.
  data.characters[0].sold = {sale("", 101, 2000, kNow - 3600)};
  // A failed read can still bring rows. The tiles show them, and the message goes to the status
  // line.
  data.ok = false;
  data.message = "The ledger could not be read.";
  page->set_portfolio(std::make_shared<const kiv::PortfolioData>(data), kNow);
  // The portfolio tab was not opened in this test, so receiving data is enough to count as asked.
  EXPECT_TRUE(page->portfolio_asked());
  EXPECT_TRUE(export_button(*page)->isEnabled());
  EXPECT_TRUE(page->kpi_text("revenueNote").startsWith("1 sale"));
  EXPECT_EQ(page->kpi_text("revenueNote"), "1 sale, after the cut");
  EXPECT_EQ(page->kpi_text("spendNote"), "0 purchases");
  // There is no purchase to set against the sale, so the result is a gain and gets the rising
  // style and arrow.
  EXPECT_EQ(page->realized_style(), "aucValueUp");
  EXPECT_TRUE(page->kpi_text("realized").startsWith(QString::fromUtf8("\u25B2 +")));
  EXPECT_EQ(page->kpi_text("sellThrough"), "100%");
  EXPECT_EQ(page->kpi_text("sellThroughNote"), "1 sold, 0 not sold");
  EXPECT_EQ(page->kpi_text("avgSaleNote"), "Per auction, before the cut");
  EXPECT_EQ(page->status_text(), "The ledger could not be read.");
  ASSERT_EQ(winners(*page)->rowCount(), 1);
  EXPECT_EQ(winners(*page)->row_at(0)->name, "Copper Ore");
  EXPECT_EQ(losers(*page)->rowCount(), 0);

  // The 7-day window leaves the sale out when it is older.
  data.characters[0].sold = {sale("Old Thing", 0, 2000, kNow - 20 * 86400)};
  data.ok = true;
  page->set_portfolio(std::make_shared<const kiv::PortfolioData>(data), kNow);
  page->set_pnl_window(qv::PnlWindow::Last7Days);
  // No sold or unsold auction falls in the window, so there is nothing to divide by and the tiles
  // show no value rather than 0%. The realized style goes back to neutral.
  EXPECT_EQ(page->kpi_text("sellThrough"), kivui::auc::kNoValue);
  EXPECT_EQ(page->kpi_text("avgSale"), kivui::auc::kNoValue);
  EXPECT_EQ(page->realized_style(), "aucValue");
  // A window value out of range falls back to the choice with id 3, and the 20-day-old sale
  // appears again.
  page->set_pnl_window(static_cast<qv::PnlWindow>(9));
  EXPECT_EQ(pnl_windows(*page)->checkedId(), 3);
  EXPECT_EQ(winners(*page)->row_at(0)->name, "Old Thing");

  // No characters: export off.
  page->set_portfolio(std::make_shared<const kiv::PortfolioData>(), kNow);
  EXPECT_FALSE(export_button(*page)->isEnabled());
  // A null portfolio must be accepted too and clears the tiles.
  page->set_portfolio(nullptr, kNow);
  EXPECT_EQ(page->kpi_text("revenue"), kivui::auc::kNoValue);
}

// Names come from the row itself first, then from the catalog by id, and last from "Item" plus the
// id. Rows keep the order of the items passed in.
TEST_F(AuctionsPageTest, PnlRowNames) {
  std::vector<qv::PortfolioItem> items(3);
  items[0].name = "Own Name";
  items[0].item_id = 101;
  items[1].item_id = 101;
  items[2].item_id = 999;
  // No snapshot has been set yet, so there is no catalog to search and item 101 gets its fallback
  // name. The same call after set_snapshot finds "Copper Ore".
  auto rows = kivui::auc::pnl_rows(page->snapshot().get(), items);
  EXPECT_EQ(rows[0].name, "Own Name");
  EXPECT_EQ(rows[1].name, "Item 101");
  page->set_snapshot(share(base_snapshot()));
  rows = kivui::auc::pnl_rows(page->snapshot().get(), items);
  EXPECT_EQ(rows[1].name, "Copper Ore");
  EXPECT_EQ(rows[2].name, "Item 999");
  // Each row also carries its source item, here compared as a whole.
  EXPECT_EQ(rows[2].item, items[2]);
}

}  // namespace
