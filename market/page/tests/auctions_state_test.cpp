// The Auctions page's state: snapshots, histories, portfolios, views, the
// selected item, the item terminal and the screener's fill.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>

#include "auctions_page_support.h"
#include "icon_test_support.h"
#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/depth_chart.h"
#include "market/page/elided_label.h"
#include "market/page/icon_cache.h"
#include "market/page/icon_list.h"
#include "market/page/item_delegates.h"
#include "market/page/market_model.h"
#include "market/page/price_chart.h"
#include "testsupport/net/qt_wait.h"
#include "testsupport/tempdir.h"
#include "theme/theme.h"

namespace {

using kivui::auc::AuctionsPage;
using kivui::auc::kNoValue;
using View = AuctionsPage::View;
using namespace pagetest;

// The expected prices go through the page's own formatters, so the tests below check which number
// is shown and not how a price is written.
QString money(long long c) { return kivui::auc::money_text(c); }
QString short_money(double c) { return QString::fromStdString(kiv::money_short(c)); }

// 30 days of one item at a flat 1500 copper, with three depth tiers.
std::shared_ptr<const qv::V2ItemHistory> month_history(long long item) {
  auto h = std::make_shared<qv::V2ItemHistory>();
  h->item_id = item;
  h->house = "h1";
  for (int i = 0; i < 720; ++i) h->hourly.push_back({kNow - (720 - i) * 3600.0, 1500, 1500, 40, 8, 2});
  for (int d = 0; d < 30; ++d) h->daily.push_back({kNow - (30 - d) * 86400.0, 1500, 1500, 1500, 1500, 1500, 40, 2});
  h->depth = {{1500, 10, 2}, {1600, 5, 1}, {2000, 5, 1}};
  return h;
}

// Gives each test its own page, whose callbacks write into `calls` instead of reaching a real
// owner. A test pushes state in through the page's setters, then reads the child widgets and the
// recorded requests. Because `page` is declared last it is destroyed first, while `calls` still
// exists.
class AuctionsStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is built, so this must come before
    // the page.
    tabletest::ensure_widgets_app();
    calls = std::make_shared<Calls>();
    page = std::make_unique<AuctionsPage>(recording(calls));
  }
  // Looks a row up by its label. An unknown name gives "?" and not kNoValue, so a renamed row
  // fails the comparison instead of passing for an empty one.
  QString stat(const QString& name) const {
    for (const auto& r : terminal(*page)->stat_rows())
      if (r.name == name) return r.value->text();
    return "?";
  }
  // The object name is what sets a value's style: aucStat for neutral and aucStatUp for good in
  // the rows checked here.
  QString stat_style(const QString& name) const {
    for (const auto& r : terminal(*page)->stat_rows())
      if (r.name == name) return r.value->objectName();
    return "?";
  }

  std::shared_ptr<Calls> calls;
  std::unique_ptr<AuctionsPage> page;
};

TEST_F(AuctionsStateTest, SnapshotsKeepOrDropTheSelectedItem) {
  // With nothing selected yet, a snapshot selects its first row and asks for that row's history
  // exactly once.
  page->set_snapshot(share(base_snapshot()));
  EXPECT_EQ(page->selected_item(), 101);  // the first row
  EXPECT_EQ(calls->args, std::vector<std::string>{"want_history 101"});
  EXPECT_EQ(item_list(*page)->currentIndex().row(), 0);

  page->select_item(102);
  page->set_history(102, month_history(102), QString());
  EXPECT_EQ(terminal(*page)->history_item(), 102);
  // Selecting 102 has recorded a request of its own. Clearing here lets the empty check below
  // prove that the repeated snapshot asks for nothing.
  calls->args.clear();

  // The same house keeps the item and its history.
  kiv::AuctionSnapshot same = base_snapshot();
  // Only the status text differs, so house id and region still match and this must count as an
  // update of the same house.
  same.status = "again";
  page->set_snapshot(share(same));
  EXPECT_EQ(page->selected_item(), 102);
  EXPECT_EQ(terminal(*page)->history_item(), 102);
  EXPECT_TRUE(terminal(*page)->history());
  EXPECT_TRUE(calls->args.empty());

  // Another house drops both and asks for its first row's history.
  kiv::AuctionSnapshot other = base_snapshot();
  other.house_id = "h2";
  // Item 103 comes first here, so a selection of 103 can only come from taking the new first row.
  other.screener = {screener_row(103, "Peacebloom"), screener_row(101, "Copper Ore")};
  page->set_snapshot(share(other));
  EXPECT_EQ(page->selected_item(), 103);
  EXPECT_EQ(terminal(*page)->history_item(), 0);
  EXPECT_FALSE(terminal(*page)->history());
  EXPECT_EQ(calls->args, std::vector<std::string>{"want_history 103"});

  // Another region of the same house id counts as a change too.
  other.region = "us";
  // Item 101 is listed in both snapshots. Ending on 103 therefore shows that the region change
  // itself resets the selection, not that the item went missing.
  page->select_item(101);
  calls->args.clear();
  page->set_snapshot(share(other));
  EXPECT_EQ(page->selected_item(), 103);

  // A late history for another item is dropped.
  page->set_history(101, month_history(101), QString());
  EXPECT_FALSE(terminal(*page)->history());
  EXPECT_EQ(terminal(*page)->history_item(), 0);
  EXPECT_FALSE(kivtest::part<kivui::auc::PriceChart>(*page)->history());

  // Null snapshot: a change, every view empty.
  page->set_snapshot(nullptr);
  EXPECT_EQ(page->selected_item(), 0);
  EXPECT_EQ(item_list(*page)->model()->rowCount(), 0);
  EXPECT_EQ(item_name(*page)->full_text(), "No auction house data yet");
  EXPECT_TRUE(watchlist(*page)->items().empty());
}

// The second argument of item_picked tells whether the pick should open the terminal. Ids of zero
// or below are ignored completely: no request and no change of view, even with that flag set.
TEST_F(AuctionsStateTest, PickingAHeldItemAsksNothingAndUserPicksOpenTheTerminal) {
  page->set_snapshot(share(base_snapshot()));
  // With the history of 101 already held, picking 101 again has nothing to fetch. Without this
  // line the empty check below would not test that.
  page->set_history(101, month_history(101), QString());
  calls->args.clear();
  page->item_picked(101, false);
  page->item_picked(0, true);
  page->item_picked(-4, true);
  EXPECT_TRUE(calls->args.empty());
  EXPECT_EQ(page->view(), View::Overview);
  // A valid pick has to move four things together: the view, the checked tab, the list's current
  // row (103 is the third row, index 2) and the history request.
  page->item_picked(103, true);
  EXPECT_EQ(page->view(), View::Terminal);
  EXPECT_TRUE(view_tabs(*page)->button(1)->isChecked());
  EXPECT_EQ(item_list(*page)->currentIndex().row(), 2);
  EXPECT_EQ(calls->args, std::vector<std::string>{"want_history 103"});

  // A mover click does the same.
  page->show_view(View::Overview);
  risers(*page)->set_rows({screener_row(102, "Copper Bar")});
  // The signal is emitted straight from the table that shows the risers, so the test needs no
  // visible window or mouse position.
  emit table_of(*page, risers(*page))->clicked(risers(*page)->index(0, 1));
  EXPECT_EQ(page->selected_item(), 102);
  EXPECT_EQ(page->view(), View::Terminal);
}

TEST_F(AuctionsStateTest, HistoryMessageAndTerminalNote) {
  page->set_snapshot(share(base_snapshot()));
  // A null history with a message is still an answer. The terminal records 101 as the item it
  // belongs to and shows the message as its note.
  page->set_history(101, nullptr, "No price history for this item yet.");
  EXPECT_EQ(terminal(*page)->note().text(), "No price history for this item yet.");
  EXPECT_EQ(terminal(*page)->history_item(), 101);
  // Once a history is there its standard note wins, and the message passed along with it is not
  // shown.
  page->set_history(101, month_history(101), "ignored");
  EXPECT_TRUE(terminal(*page)->note().text().startsWith("Blizzard's hourly listings"));
  // Chart and terminal must hold the same history, or the curve and the statistics beside it could
  // describe different data.
  EXPECT_EQ(kivtest::part<kivui::auc::PriceChart>(*page)->history(), terminal(*page)->history());
}

// Opening the portfolio asks for its data once. Showing it again, or clicking its tab while it is
// already open, must not repeat the request.
TEST_F(AuctionsStateTest, Views) {
  page->show_view(View::Portfolio);
  page->show_view(View::Portfolio);
  EXPECT_EQ(calls->of("want_portfolio"), 1);
  view_tabs(*page)->button(4)->click();
  EXPECT_EQ(calls->of("want_portfolio"), 1);
  EXPECT_EQ(page->view(), View::Portfolio);
  page->show_view(View::Crafting);
  EXPECT_EQ(page->view(), View::Crafting);
  // Crafting is reached through two stacks: the outer one goes to page 2 and the screener's inner
  // one to page 1. view() has to combine both to tell Crafting from Screener.
  EXPECT_EQ(view_stack(*page)->currentIndex(), 2);
  EXPECT_EQ(screener_part<QStackedWidget>(*page, "aucScreenerStack")->currentIndex(), 1);
  EXPECT_TRUE(screener_part<QButtonGroup>(*page, "aucScreenerTabs")->button(1)->isChecked());
  page->show_view(View::Screener);
  EXPECT_EQ(page->view(), View::Screener);
  page->show_view(View::Watchlist);
  EXPECT_EQ(view_stack(*page)->currentIndex(), 3);
  EXPECT_EQ(page->view(), View::Watchlist);
  // A value outside the enum falls back to Overview, and the tab bar must follow, so that the
  // checked tab and the visible page agree.
  page->show_view(static_cast<View>(7));
  EXPECT_EQ(page->view(), View::Overview);
  EXPECT_TRUE(view_tabs(*page)->button(0)->isChecked());
}

// The setters must keep their button groups in step with the stored value. Numbers outside an enum
// are cast in on purpose: a chart range of 8 and a window of 9 both end on button 3.
TEST_F(AuctionsStateTest, ChartRangeSyncingStatusAndWindows) {
  page->set_chart_range(kiv::ChartRange::TwoWeeks);
  EXPECT_EQ(chart_ranges(*page)->checkedId(), 2);
  EXPECT_EQ(kivtest::part<kivui::auc::PriceChart>(*page)->range(), kiv::ChartRange::TwoWeeks);
  page->set_chart_range(static_cast<kiv::ChartRange>(8));
  EXPECT_EQ(chart_ranges(*page)->checkedId(), 3);
  page->set_crosshair(0.5);
  EXPECT_DOUBLE_EQ(kivtest::part<kivui::auc::PriceChart>(*page)->crosshair(), 0.5);
  page->set_syncing(true);
  EXPECT_FALSE(refresh_button(*page)->isEnabled());
  EXPECT_EQ(refresh_button(*page)->text(), "Refreshing...");
  page->set_syncing(false);
  EXPECT_EQ(refresh_button(*page)->text(), "Refresh");
  page->set_status("The region could not be saved: disk full");
  EXPECT_EQ(page->status_text(), "The region could not be saved: disk full");
  page->set_pnl_window(static_cast<qv::PnlWindow>(9));
  EXPECT_EQ(pnl_windows(*page)->checkedId(), 3);
  EXPECT_EQ(page->portfolio_filter().window, qv::PnlWindow::AllTime);
  // An exclusive group refuses to uncheck its checked button, so exclusivity has to go first. With
  // no button checked the filter uses the last 30 days, which differs from the all-time fallback
  // for an unknown window value.
  pnl_windows(*page)->setExclusive(false);
  pnl_windows(*page)->button(3)->setChecked(false);
  EXPECT_EQ(page->portfolio_filter().window, qv::PnlWindow::Last30Days);
}

// Entry 0 of the box stands for all characters, so Bryn, the second character, is entry 2. A
// refill keeps the choice by its label, and an empty name in the filter means no restriction.
TEST_F(AuctionsStateTest, ChangedCharacterLabelFallsBackToAllCharacters) {
  kiv::PortfolioData data;
  data.characters.resize(2);
  data.characters[0].character = "Arden";
  data.characters[1].character = "Bryn";
  page->set_portfolio(std::make_shared<const kiv::PortfolioData>(data), kNow);
  pnl_character(*page)->setCurrentIndex(2);
  EXPECT_EQ(page->portfolio_filter().character, "Bryn");
  // The same data in a new object gives the same labels, so the choice survives the refill.
  page->set_portfolio(std::make_shared<const kiv::PortfolioData>(data), kNow);
  EXPECT_EQ(pnl_character(*page)->currentText(), "Bryn");
  // The realm is part of the label. Adding one means the old label is no longer found, and the box
  // returns to entry 0 instead of pointing at whatever now has that position.
  data.characters[1].realm = "Stormrage";
  page->set_portfolio(std::make_shared<const kiv::PortfolioData>(data), kNow);
  EXPECT_EQ(pnl_character(*page)->currentIndex(), 0);
  EXPECT_EQ(page->portfolio_filter().character, "");
  // A character index outside the list gives all characters.
  pnl_character(*page)->addItem("stray", 7);
  pnl_character(*page)->setCurrentIndex(pnl_character(*page)->count() - 1);
  EXPECT_EQ(page->portfolio_filter().character, "");
}

// Covers the two sources behind the rows. The history is flat at 1500, so values such as the +2.5%
// change or the range from 1495 to 1590 can only come from the snapshot, while the averages and
// the band come from the history.
TEST_F(AuctionsStateTest, TerminalStatisticsForAnItemWithAMonthOfHistory) {
  page->set_snapshot(share(base_snapshot()));
  page->set_history(101, month_history(101), QString());
  EXPECT_EQ(item_name(*page)->full_text(), "Copper Ore");
  EXPECT_EQ(terminal(*page)->item_note().full_text(),
            QString::fromUtf8("Trade Goods \u00B7 Metal & Stone \u00B7 Common \u00B7 Item 101"));
  EXPECT_EQ(price_label(*page)->text(), money(1500));
  EXPECT_EQ(terminal(*page)->price_change().text(), QString::fromUtf8("\u25B2 +2.5% 24h"));
  EXPECT_EQ(terminal(*page)->price_change().objectName(), "aucStatUp");
  EXPECT_FALSE(terminal(*page)->source_badge().isHidden());
  EXPECT_EQ(terminal(*page)->source_badge().objectName(), "aucBadgeApi");
  EXPECT_TRUE(terminal(*page)->source_badge().text().startsWith("Blizzard API, "));

  // Each entry is row name, text and style. For "Near Lowest" the limit is 1500 plus 10%, or 1650:
  // the tiers at 1500 and 1600 count, the one at 2000 does not, giving 15 of 20 units, or 75%. The
  // band has equal ends because a flat price has no deviation.
  const std::vector<std::tuple<QString, QString, QString>> want = {
      {"Lowest (Blizzard)", money(1500), "aucStat"},
      {"Market", money(1510), "aucStat"},
      {"Middle Half", short_money(1500) + " to " + short_money(1520), "aucStat"},
      {"Listed Supply", "40", "aucStat"},
      {"Auctions", "8", "aucStat"},
      {"Est. Turnover (24h)", "12", "aucStat"},
      {"Deal vs 14d Avg", "3.2% under", "aucStatUp"},
      {"Deal vs 30d Avg", "3.8% under", "aucStatUp"},
      {"Spread", "1.3%", "aucStat"},
      {"Change 24h", QString::fromUtf8("\u25B2 +2.5%"), "aucStatUp"},
      {"Change 7d", "0.0%", "aucStat"},
      {"Change 30d", "0.0%", "aucStat"},
      {"Volatility (30d)", "0.0%", "aucStat"},
      {"30d Range", short_money(1495) + " to " + short_money(1590), "aucStat"},
      {"SMA 24h", money(1500), "aucStat"},
      {"SMA 7d", money(1500), "aucStat"},
      {"SMA 14d", money(1500), "aucStat"},
      {"EMA 7d", money(1500), "aucStat"},
      {"EMA 14d", money(1500), "aucStat"},
      {"Band (14d)", short_money(1500) + " to " + short_money(1500), "aucStat"},
      {"Near Lowest", "15 units (75%)", "aucStat"},
  };
  // Rows are found by name, so their order on screen is not checked. The name is printed on
  // failure because one loop covers them all.
  for (const auto& [name, value, style] : want) {
    EXPECT_EQ(stat(name), value) << name.toStdString();
    EXPECT_EQ(stat_style(name), style) << name.toStdString();
  }
  EXPECT_EQ(kivtest::part<kivui::auc::DepthChart>(*page)->tiers().size(), 3u);
  EXPECT_EQ(terminal(*page)->depth_note().full_text(), "15 units within 10% of the lowest");

  // A history held for another item is not used.
  terminal(*page)->set_history_item_for_test(555);
  EXPECT_EQ(stat("SMA 24h"), kNoValue);
  EXPECT_EQ(stat("Band (14d)"), kNoValue);
  EXPECT_EQ(stat("Near Lowest"), kNoValue);
  EXPECT_EQ(terminal(*page)->depth_note().full_text(), "Units listed up to each price");

  // A falling item while the 24h numbers build.
  kiv::AuctionSnapshot s = base_snapshot();
  // Clearing the flags replaces the figures with text. The headline under the price keeps the
  // style of a falling item, while the table row turns neutral.
  s.change_24h_ready = false;
  s.change_7d_ready = false;
  page->set_snapshot(share(s));
  page->select_item(102);
  EXPECT_EQ(terminal(*page)->price_change().text(), "Building history");
  EXPECT_EQ(terminal(*page)->price_change().objectName(), "aucStatDown");
  EXPECT_EQ(stat("Change 24h"), "Building");
  EXPECT_EQ(stat_style("Change 24h"), "aucStat");
  EXPECT_EQ(stat("Change 30d"), "Building");
  EXPECT_EQ(terminal(*page)->item_note().full_text(),
            QString::fromUtf8("Trade Goods \u00B7 Metal & Stone \u00B7 Uncommon \u00B7 Item 102"));
}

// Separates three empty states: no snapshot at all, a snapshot without rows, and a selected id
// that the rows do not contain. The first has its own text, the other two read "Pick an item".
TEST_F(AuctionsStateTest, TerminalWithoutData) {
  EXPECT_EQ(price_label(*page)->text(), kNoValue);
  // Filling with no snapshot must be possible: it leaves the dash in every row, hides the source
  // badge and gives the tile plain button colours.
  terminal(*page)->fill_item();
  EXPECT_EQ(item_name(*page)->full_text(), "No auction house data yet");
  EXPECT_TRUE(terminal(*page)->source_badge().isHidden());
  for (const auto& r : terminal(*page)->stat_rows()) EXPECT_EQ(r.value->text(), kNoValue);
  EXPECT_EQ(item_tile(*page)->styleSheet(), kivui::auc::tile_css(kivui::theme::kButton, kivui::theme::kHairline));

  kiv::AuctionSnapshot s = base_snapshot();
  s.screener.clear();
  page->set_snapshot(share(s));
  EXPECT_EQ(page->selected_item(), 0);
  EXPECT_EQ(item_name(*page)->full_text(), "Pick an item");
  EXPECT_EQ(item_list(*page)->model()->rowCount(), 0);

  // No catalog at all: "Other" and the Common colours.
  s = base_snapshot();
  // Names, categories and qualities come from the catalog. Without it the name becomes "Item" plus
  // the id, the tile letter follows from that name, and quality 1 supplies the colours.
  s.catalog.reset();
  page->set_snapshot(share(s));
  EXPECT_EQ(terminal(*page)->item_note().full_text(), QString::fromUtf8("Other \u00B7 Item 101"));
  EXPECT_EQ(item_name(*page)->full_text(), "Item 101");
  EXPECT_EQ(item_tile(*page)->text(), "I");
  EXPECT_EQ(item_tile(*page)->styleSheet(),
            kivui::auc::tile_css(kivui::auc::quality_tint(1), kivui::auc::quality_color(1)));
  // A selected item missing from the summary shows "Pick an item".
  page->select_item(999);
  EXPECT_EQ(item_name(*page)->full_text(), "Pick an item");
}

TEST_F(AuctionsStateTest, QualityNamesDealTextsAndInitials) {
  kiv::AuctionSnapshot s = base_snapshot();
  // Qualities outside the known range are clamped to its ends: 7 is treated as 5, Legendary, and
  // -2 as 0, Poor. The tile letter skips leading characters that are not letters, so "[ dagger"
  // gives "D".
  s.catalog->items[0].quality = 7;
  s.catalog->items[0].name = "[ dagger";
  s.catalog->items[1].quality = -2;
  page->set_snapshot(share(s));
  EXPECT_TRUE(terminal(*page)->item_note().full_text().contains("Legendary"));
  EXPECT_EQ(item_tile(*page)->text(), "D");
  EXPECT_EQ(item_tile(*page)->styleSheet(),
            kivui::auc::tile_css(kivui::auc::quality_tint(5), kivui::auc::quality_color(5)));
  page->select_item(102);
  EXPECT_TRUE(terminal(*page)->item_note().full_text().contains("Poor"));

  // A positive number means cheaper than the average. Anything that would round to 0.0% reads "at
  // average": 0.04 does, while 0.05 rounds up to 0.1%. The flag tells whether an average exists,
  // and without one the number is ignored.
  EXPECT_EQ(kivui::auc::deal_text(0.04, true), "at average");
  EXPECT_EQ(kivui::auc::deal_text(0.05, true), "0.1% under");
  EXPECT_EQ(kivui::auc::deal_text(-12.34, true), "12.3% over");
  EXPECT_EQ(kivui::auc::deal_text(40, false), kNoValue);
}

TEST_F(AuctionsStateTest, ItemTileDrawsTheIconInARoundedQualityFrame) {
  // A red picture of item 102 and the list that names it, read from disk.
  kivtest::TempDir tmp;
  const QString folder = QString::fromStdString(tmp.sub("icons"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const long long now = QDateTime::currentSecsSinceEpoch();
  ASSERT_TRUE(kivui::auc::save_icon_list(
      folder, "us", icontest::list_answer("us", now, {{102, icontest::address("bar.png")}}), now, ""));
  QFile picture(folder + "/bar.png");
  ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
  picture.write(icontest::picture(56, 56));
  picture.close();
  // The clock is fixed to the time the list was saved with, so the list cannot age during the
  // test.
  kivui::auc::IconCache cache(folder, nullptr, [now] { return now; });
  cache.set_source(std::string("https://") + KIV_PRICE_HOST, "us", false);
  // The icon is not ready on the first call, so the Qt loop has to run until it is there. The test
  // stops here if that takes more than ten seconds.
  ASSERT_TRUE(kivtest::run_qt_until([&] { return !cache.icon(102).isNull(); }, std::chrono::seconds(10)));
  kivui::auc::set_item_icons(&cache);
  page->set_snapshot(share(base_snapshot()));
  page->select_item(102);
  // The cache is local to this test while the page belongs to the fixture and outlives it. The
  // shared pointer has to be cleared before the cache is destroyed, and the tile keeps the pixmap
  // it has already drawn.
  kivui::auc::set_item_icons(nullptr);
  EXPECT_EQ(item_tile(*page)->styleSheet(), "QLabel#aucTile { background: transparent; border: none; }");
  const QImage img = item_tile(*page)->pixmap().toImage();
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);  // the rounded corner
  // The middle of the top edge lies on the frame. Its green must be near that of quality 2, with
  // room for blending, and its red below 200 shows that the picture does not cover the frame.
  const QColor edge = img.pixelColor(img.width() / 2, 0);
  const QColor q = kivui::auc::quality_color(2);
  EXPECT_NEAR(edge.green(), q.green(), 60);
  EXPECT_LT(edge.red(), 200);
  const QColor middle = img.pixelColor(img.width() / 2, img.height() / 2);
  EXPECT_EQ(middle, QColor(Qt::red));
}

TEST_F(AuctionsStateTest, ScreenerCountsCraftNamesAndDoubleClicks) {
  kiv::AuctionSnapshot s = base_snapshot();
  // Only 101 stays listed. The craft makes 102, so its name has to be found without a screener
  // row, and the count must use the singular.
  s.screener.resize(1);
  qv::CraftMargin craft;
  craft.recipe.output_item_id = 102;
  s.crafts = {craft};
  auto shared = share(s);
  std::weak_ptr<const kiv::AuctionSnapshot> old = shared;
  // Moving the pointer in leaves the test without a strong reference. Only then can the weak one
  // show whether the page lets go of the old snapshot.
  page->set_snapshot(std::move(shared));
  EXPECT_EQ(page->screener_count_text(), "1 item");
  EXPECT_EQ(screener_part<kivui::auc::CraftModel>(*page, "aucCraftModel")->rowCount(), 1);
  EXPECT_EQ(page->craft_item_name()(102), "Copper Bar");

  emit screener_part<kivui::auc::FlexTable>(*page, "aucCraftTable")
      ->doubleClicked(screener_part<kivui::auc::SortProxy>(*page, "aucCraftProxy")->index(0, 0));
  EXPECT_EQ(page->selected_item(), 102);
  EXPECT_EQ(page->view(), View::Terminal);
  // The first double click left the terminal open. Going back makes the second check of the view
  // meaningful.
  page->show_view(View::Screener);
  emit screener_part<kivui::auc::FlexTable>(*page, "aucScreenerTable")
      ->doubleClicked(screener_part<kivui::auc::MarketProxy>(*page, "aucScreenerProxy")->index(0, 2));
  EXPECT_EQ(page->selected_item(), 101);
  EXPECT_EQ(page->view(), View::Terminal);

  kiv::AuctionSnapshot next = base_snapshot();
  next.screener.clear();
  // The first 12 of 2345 rows are named Linen, which gives the filtered count below. Searching in
  // lower case also shows that case does not matter.
  for (int i = 0; i < 2345; ++i) next.screener.push_back(screener_row(10000 + i, i < 12 ? "Linen" : "Wool"));
  page->set_snapshot(share(next));
  EXPECT_TRUE(old.expired());  // the crafting names hold the new snapshot only
  EXPECT_EQ(page->screener_count_text(), "2,345 items");
  screener_search(*page)->setText("linen");
  EXPECT_EQ(page->screener_count_text(), "12 of 2,345 items");
  // The search text is still set here, yet with no rows at all the count reads "0 items" and not
  // "0 of 0".
  page->set_snapshot(nullptr);
  EXPECT_EQ(page->screener_count_text(), "0 items");
  EXPECT_EQ(page->craft_item_name()(102), "");
}

TEST_F(AuctionsStateTest, TerminalListFitsTheWidestName) {
  page->resize(1400, 800);
  page->show_view(View::Terminal);
  // Splitter sizes mean something only once the window is shown and laid out, and the refit of the
  // list waits for the event loop. That is why events are processed after each step.
  page->show();
  QApplication::processEvents();
  kiv::AuctionSnapshot s = base_snapshot();
  s.screener.push_back(screener_row(104, "Elementium Ore Of The Rather Long Name Indeed"));
  page->set_snapshot(share(s));
  QApplication::processEvents();
  const QFontMetrics fm(item_list(*page)->font());
  const int widest = fm.horizontalAdvance("Elementium Ore Of The Rather Long Name Indeed");
  EXPECT_EQ(terminal(*page)->list_name_width(), widest);
  EXPECT_EQ(terminal(*page)->list_font(), item_list(*page)->font());
  const QList<int> sizes = terminal(*page)->sizes();
  EXPECT_GE(sizes[0], widest);
  EXPECT_GE(sizes[0], 226);

  // Resizing the item column does not refit; another column does.
  terminal(*page)->setSizes({300, sizes[1] + sizes[0] - 300, sizes[2]});
  item_list(*page)->horizontalHeader()->resizeSection(0, 90);
  QApplication::processEvents();
  EXPECT_EQ(terminal(*page)->sizes()[0], 300);
  item_list(*page)->horizontalHeader()->resizeSection(1, 120);
  EXPECT_EQ(terminal(*page)->sizes()[0], 300);  // only after the loop turns
  QApplication::processEvents();
  EXPECT_NE(terminal(*page)->sizes()[0], 300);
}

}  // namespace
