// The Auctions page under test: a page whose callbacks record every call,
// and builders of hand-made snapshots.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "auction_table_support.h"
#include "market/auction_desk.h"
#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/auctions_page.h"
#include "market/page/elided_label.h"
#include "market/page/market_model.h"
#include "market/page/overview_view.h"
#include "market/page/terminal_view.h"
#include "market/page/watchlist_view.h"
#include "testsupport/qt/find_part.h"

namespace pagetest {

// Supplies the page tests with a callback set that writes the page's requests into a shared log,
// builders that fill snapshots with known numbers, and finders that fetch the page's child widgets
// and models. A test makes a Calls, passes it to recording(), builds the page from the result,
// feeds it share(base_snapshot()) and then reads widgets or the log back. The finders go through
// kivtest lookups by type, object name or button text, so renaming a widget in the page breaks
// them here. Snapshot times are offsets from the fixed kNow, which lets tests write expected ages
// and clock texts as literals.
constexpr double kNow = 1700000000;  // Tue Nov 14 2023 22:13:20 UTC

// The page's header widgets, by the object names the page gives them.
inline QComboBox* region_box(const kivui::auc::AuctionsPage& p) { return kivtest::part<QComboBox>(p, "aucRegion"); }
inline QComboBox* house_box(const kivui::auc::AuctionsPage& p) { return kivtest::part<QComboBox>(p, "aucHouse"); }
inline QPushButton* refresh_button(const kivui::auc::AuctionsPage& p) {
  return kivtest::part<QPushButton>(p, "aucRefresh");
}
inline QPushButton* claim_button(const kivui::auc::AuctionsPage& p) {
  return kivtest::part<QPushButton>(p, "aucClaim");
}
inline QMenu* claim_menu(const kivui::auc::AuctionsPage& p) { return kivtest::part<QMenu>(p, "aucClaimMenu"); }
inline QPushButton* automatic_button(const kivui::auc::AuctionsPage& p) {
  return kivtest::part<QPushButton>(p, "aucAutomatic");
}
inline QLabel* age_label(const kivui::auc::AuctionsPage& p) { return kivtest::part<QLabel>(p, "aucAge"); }
inline QLabel* footer_label(const kivui::auc::AuctionsPage& p) { return kivtest::part<QLabel>(p, "aucFooter"); }
// Button ids run parallel to the pages of view_stack: a test clicks button 4 and then expects
// stack index 4.
inline QButtonGroup* view_tabs(const kivui::auc::AuctionsPage& p) {
  return kivtest::part<QButtonGroup>(p, "aucViewTabs");
}
inline QStackedWidget* view_stack(const kivui::auc::AuctionsPage& p) {
  return kivtest::part<QStackedWidget>(p, "aucViews");
}

// What the page asked of its controller.
struct Calls {
  // Running totals by callback name. Tests often clear args between steps but leave this alone, so
  // the two can differ: after two region picks with a clear in between, count says 2 while args
  // holds one entry.
  std::map<std::string, int> count;
  std::vector<std::string> args;  // "name arg..." per call, in order
  // Full filter of each export_csv call, in call order, because args can hold text alone.
  std::vector<qv::PortfolioFilter> filters;
  std::vector<std::vector<qv::WatchItem>> saved;

  // An empty argument is logged as the bare name, so a callback given an empty string looks the
  // same in args as one that takes no argument. With a value the entry reads like "choose_region
  // kr".
  void add(const std::string& name, const std::string& arg = {}) {
    ++count[name];
    args.push_back(arg.empty() ? name : name + " " + arg);
  }
  int of(const std::string& name) const {
    // Looks the name up with find, since operator[] would insert an entry and could not be used in
    // a const method. A callback that has not run counts as 0.
    auto it = count.find(name);
    return it == count.end() ? 0 : it->second;
  }
};

// Each lambda holds its own shared_ptr to the log, so the log outlives the test's pointer for as
// long as the page keeps its callbacks.
inline kivui::auc::AuctionsPage::Callbacks recording(std::shared_ptr<Calls> calls) {
  kivui::auc::AuctionsPage::Callbacks cb;
  cb.refresh = [calls] { calls->add("refresh"); };
  cb.choose_region = [calls](std::string r) { calls->add("choose_region", r); };
  cb.view_house = [calls](std::string h) { calls->add("view_house", h); };
  cb.choose_my_house = [calls](std::string k) { calls->add("choose_my_house", k); };
  // Two arguments share one log entry, split by a bar: house h1 and realm "Tom & Jerry" give
  // "choose_house h1|Tom & Jerry".
  cb.choose_house = [calls](std::string h, std::string r) { calls->add("choose_house", h + "|" + r); };
  cb.release_house = [calls](std::string k) { calls->add("release_house", k); };
  cb.want_history = [calls](long long id) { calls->add("want_history", std::to_string(id)); };
  cb.save_watchlist = [calls](std::vector<qv::WatchItem> items) {
    calls->add("save_watchlist");
    // The list itself goes into saved, one element per call, while args records just that the call
    // happened and in what order.
    calls->saved.push_back(std::move(items));
  };
  cb.want_portfolio = [calls] { calls->add("want_portfolio"); };
  cb.export_csv = [calls](qv::PortfolioFilter f) {
    calls->add("export_csv");
    calls->filters.push_back(std::move(f));
  };
  return cb;
}

// The item count matters to the house picker: once one house has items, houses with 0 drop out
// unless shown. The default of 10 keeps a house listed; pass 0 to test that rule.
inline qv::V2HouseInfo house(const std::string& id, const std::string& name, const std::string& faction,
                             long long items = 10) {
  qv::V2HouseInfo h;
  h.id = id;
  h.name = name;
  h.faction = faction;
  h.item_count = items;
  return h;
}

// Derives the prices from lowest by fixed offsets. For 1500 that gives market 1510, a middle range
// of 1500 to 1520, averages 1550 and 1560, and a 30-day span of 1495 to 1590. The change is in
// basis points, so 250 means +2.5%.
inline qv::V2SummaryItem summary_row(long long id, long long lowest, long long change_24h_bps = 0) {
  qv::V2SummaryItem r;
  r.item_id = id;
  r.lowest = lowest;
  r.market = lowest + 10;
  r.mid_low = lowest;
  r.mid_high = lowest + 20;
  r.supply = 40;
  r.listings = 8;
  r.change_24h_bps = change_24h_bps;
  r.avg_14d = lowest + 50;
  r.avg_30d = lowest + 60;
  r.low_30d = lowest - 5;
  r.high_30d = lowest + 90;
  r.turnover_24h = 12;
  return r;
}

inline qv::ScreenerRow screener_row(long long id, const std::string& name, long long lowest = 100) {
  return tabletest::row(id, name, lowest);
}

// A snapshot of house "h1" in "eu" with two houses, three items (ids 101,
// 102, 103) and their screener rows; totals and 24h change ready.
inline kiv::AuctionSnapshot base_snapshot() {
  kiv::AuctionSnapshot s;
  // set_snapshot takes no separate time, so this field is the clock that ages and dates on the
  // page are measured against.
  s.now = kNow;
  s.region = "eu";
  s.house_id = "h1";
  qv::V2Houses hs;
  hs.region = "eu";
  hs.updated = kNow - 600;
  hs.houses = {house("h1", "Silvermoon Auction House", "Alliance"), house("h2", "Kazzak", "Horde")};
  s.houses = hs;
  // The same three ids appear in the catalog, the summary and the screener. The catalog turns an
  // id into a name, so an id missing from it shows as "Item 999".
  qv::V2Catalog cat;
  cat.items = {{101, "Copper Ore", "Trade Goods", "Metal & Stone", 1, 0},
               {102, "Copper Bar", "Trade Goods", "Metal & Stone", 2, 0},
               {103, "Peacebloom", "Herbs", "", 1, 0}};
  s.catalog = cat;
  qv::V2Summary sum;
  sum.region = "eu";
  sum.id = "h1";
  sum.updated = kNow - 900;
  // Changes of +2.5%, -3% and 0 match the counts of one rising, one falling and one flat item set
  // below.
  sum.items = {summary_row(101, 1500, 250), summary_row(102, 4200, -300), summary_row(103, 800)};
  s.summaries = {sum};
  s.has_summary = true;
  s.change_24h_ready = true;
  s.change_7d_ready = true;
  s.item_count = 3;
  // These totals are written by hand but agree with three summary rows: 3 x 8 listings is 24, 3 x
  // 40 units is 120 and 3 x 12 turnover is 36. Change them together with summary_row.
  s.listing_count = 24;
  s.unit_count = 120;
  s.listed_value = 5000000;
  s.turnover_units = 36;
  s.rising = 1;
  s.falling = 1;
  s.flat = 1;
  s.screener = {screener_row(101, "Copper Ore", 1500), screener_row(102, "Copper Bar", 4200),
                screener_row(103, "Peacebloom", 800)};
  // Set by position, so the order must follow the initializer above. These are the categories the
  // screener's filter box works on, and they differ from the catalog's "Trade Goods".
  s.screener[0].category = "Ore & Bars";
  s.screener[1].category = "Ore & Bars";
  s.screener[2].category = "Herbs";
  return s;
}

// Takes the snapshot by value, so a test can pass its own, change it afterwards and share it again
// without touching what the page already holds.
inline std::shared_ptr<const kiv::AuctionSnapshot> share(kiv::AuctionSnapshot s) {
  return std::make_shared<const kiv::AuctionSnapshot>(std::move(s));
}

// The screener view's parts, by object name.
template <class T>
T* screener_part(const QWidget& page, const char* name) {
  return kivtest::part<T>(page, QString::fromLatin1(name));
}
inline QLineEdit* screener_search(const QWidget& page) { return screener_part<QLineEdit>(page, "aucScreenerSearch"); }
inline QComboBox* category_box(const QWidget& page) { return screener_part<QComboBox>(page, "aucScreenerCategory"); }
inline QComboBox* preset_box(const QWidget& page) { return screener_part<QComboBox>(page, "aucScreenerPreset"); }

// The portfolio view's parts, by object name or text.
inline QButtonGroup* pnl_windows(const QWidget& page) { return kivtest::part<QButtonGroup>(page, "aucPnlWindows"); }
inline QComboBox* pnl_character(const QWidget& page) { return kivtest::part<QComboBox>(page, "aucPnlCharacter"); }
inline QPushButton* export_button(const QWidget& page) { return kivtest::button_with_text(page, "Export CSV"); }
inline kivui::auc::PnlModel* winners(const QWidget& page) {
  return kivtest::part<kivui::auc::PnlModel>(page, "aucWinners");
}
inline kivui::auc::PnlModel* losers(const QWidget& page) {
  return kivtest::part<kivui::auc::PnlModel>(page, "aucLosers");
}

// The watchlist view and its parts, by type, object name or text.
inline kivui::auc::WatchlistView* watchlist(const QWidget& page) {
  return kivtest::part<kivui::auc::WatchlistView>(page);
}
inline kivui::auc::WatchModel* watch_model(const QWidget& page) {
  return kivtest::part<kivui::auc::WatchModel>(page, "aucWatchModel");
}
inline QPushButton* edit_button(const QWidget& page) { return kivtest::button_with_text(page, "Edit"); }
inline QPushButton* remove_button(const QWidget& page) { return kivtest::button_with_text(page, "Remove"); }
inline QFrame* watch_editor(const QWidget& page) { return kivtest::part<QFrame>(page, "aucEditor"); }
// The layout of the triggered-alerts card, and the labels in it, top to bottom.
inline QLayout* alerts_layout(const QWidget& page) {
  // The labels sit in the layout of the scroll area's inner widget, not in a layout of the scroll
  // area itself.
  return kivtest::part<QScrollArea>(page, "aucAlertsScroll")->widget()->layout();
}
// Layout entries without a widget, such as stretches, are skipped. A widget that is not a QLabel
// would come back as a null pointer. The labels still belong to the page, and tests fetch the list
// again after a new snapshot.
inline std::vector<QLabel*> alert_labels(const QWidget& page) {
  std::vector<QLabel*> out;
  QLayout* layout = alerts_layout(page);
  for (int i = 0; i < layout->count(); ++i)
    if (QWidget* w = layout->itemAt(i)->widget()) out.push_back(qobject_cast<QLabel*>(w));
  return out;
}

// The market overview and its mover models, by type and object name; the
// table that shows a model.
inline kivui::auc::OverviewView* overview(const QWidget& page) { return kivtest::part<kivui::auc::OverviewView>(page); }
inline kivui::auc::MarketModel* risers(const QWidget& page) {
  return kivtest::part<kivui::auc::MarketModel>(page, "aucRisersModel");
}
inline kivui::auc::MarketModel* fallers(const QWidget& page) {
  return kivtest::part<kivui::auc::MarketModel>(page, "aucFallersModel");
}
// Compares with the model set directly on the view, so a table behind a proxy is found by the
// proxy and not by its source model. Throwing makes a missing table fail with a clear message
// instead of a null pointer crash.
inline QAbstractItemView* table_of(const QWidget& page, const QAbstractItemModel* model) {
  for (QAbstractItemView* v : page.findChildren<QAbstractItemView*>())
    if (v->model() == model) return v;
  throw std::logic_error("no table shows that model");
}

// The item terminal and its parts, by type, object name or text.
inline kivui::auc::TerminalView* terminal(const QWidget& page) { return kivtest::part<kivui::auc::TerminalView>(page); }
inline kivui::auc::FlexTable* item_list(const QWidget& page) {
  return kivtest::part<kivui::auc::FlexTable>(page, "aucItemList");
}
inline kivui::auc::ElidedLabel* item_name(const QWidget& page) {
  return kivtest::part<kivui::auc::ElidedLabel>(page, "aucItemName");
}
inline QLabel* price_label(const QWidget& page) { return kivtest::part<QLabel>(page, "aucPrice"); }
inline QLabel* item_tile(const QWidget& page) { return kivtest::part<QLabel>(page, "aucTile"); }
inline QButtonGroup* chart_ranges(const QWidget& page) { return kivtest::part<QButtonGroup>(page, "aucChartRanges"); }

}  // namespace pagetest
