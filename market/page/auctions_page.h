// The "Auctions" page: a header (region and auction house pickers, refresh,
// the player's own house, data age, status) above five views (market
// overview, item terminal, screener with crafting margins, watchlist with
// alerts, portfolio profit and loss) and a footer.
//
// The page reads no files and asks no server. It shows the last snapshot,
// item history and portfolio handed to it, and every action that needs the
// auction desk leaves it through one of its callbacks. UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "market/auction_desk.h"
#include "market/money_text.h"
#include "market/portfolio.h"
#include "market/watchlist.h"

class QButtonGroup;
class QComboBox;
class QLayout;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace kivui::auc {

class ElidedLabel;
class OverviewView;
class PortfolioView;
class ScreenerView;
class TerminalView;
class WatchlistView;

class AuctionsPage : public QWidget {
 public:
  // What the page asks of its controller. Each may be empty: the page then
  // does nothing for that action.
  struct Callbacks {
    std::function<void()> refresh;
    std::function<void(std::string region)> choose_region;
    std::function<void(std::string house_id)> view_house;
    std::function<void(std::string match_key)> choose_my_house;
    std::function<void(std::string house_id, std::string realm)> choose_house;
    std::function<void(std::string match_key)> release_house;
    std::function<void(long long item_id)> want_history;
    std::function<void(std::vector<qv::WatchItem>)> save_watchlist;
    std::function<void()> want_portfolio;
    std::function<void(qv::PortfolioFilter)> export_csv;
  };

  // The views in tab order. Crafting is the screener's second sub-page: the
  // tab buttons and the view stack still count 0 to 4.
  enum class View : int { Overview = 0, Terminal = 1, Screener = 2, Crafting = 3, Watchlist = 4, Portfolio = 5 };

  explicit AuctionsPage(Callbacks callbacks, QWidget* parent = nullptr);
  ~AuctionsPage() override;
  AuctionsPage(const AuctionsPage&) = delete;
  AuctionsPage& operator=(const AuctionsPage&) = delete;

  // ---- Entry points of the controller ------------------------------------
  // A new sync result (may be null): keeps the selected item and its history
  // only while the region and the shown house stay the same; refills all.
  void set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap);
  // The answer of a history load; dropped unless it is for the selected item.
  void set_history(long long item, std::shared_ptr<const qv::V2ItemHistory> h, const QString& message);
  // The answer of a portfolio load and the time it was made for.
  void set_portfolio(std::shared_ptr<const kiv::PortfolioData> data, double now);
  // Whether a visible sync runs ("Refreshing...").
  void set_syncing(bool on);
  void set_status(const QString& text);

  // ---- Views and selection -----------------------------------------------
  void show_view(View v);
  View view() const;
  // The same as item_picked(item, false).
  void select_item(long long item);
  // The Item Terminal's selected item (0 for none).
  long long selected_item() const;
  // Makes item the selected one (ids below 1 are ignored); from_user also
  // opens the Item Terminal. Asks for the item's history when not held.
  void item_picked(long long item, bool from_user);
  void set_chart_range(kiv::ChartRange r);
  void set_crosshair(double fraction);
  void set_pnl_window(qv::PnlWindow w);
  // The window and character the portfolio view shows.
  qv::PortfolioFilter portfolio_filter() const;
  // The last portfolio handed to the page; null before the first.
  const std::shared_ptr<const kiv::PortfolioData>& portfolio() const;
  // The style name of the portfolio's realized figure ("aucValue",
  // "aucValueUp", "aucValueDown").
  QString realized_style() const;

  // ---- Header: house claims and what it shows ----------------------------
  // Drops the own house set by hand.
  void back_to_automatic();
  // Claims the shown house for the realm of the index-th claim-menu entry.
  void claim_for(int index);
  bool claim_visible() const;
  bool automatic_visible() const;
  QStringList claim_realms() const;
  QString your_house_text() const;
  QString age_text() const;
  QString footer_text() const;
  QString badge_text() const;
  QStringList heat_names() const;
  QStringList movers_hints() const;
  // The texts of the watchlist's triggered alerts.
  QStringList alert_texts() const;
  // A key figure by key ("items", "listedValue", "turnover", "breadth",
  // "revenue", "spend", "realized", "sellThrough", "avgSale"; each also with
  // "Note": "itemsNote", "revenueNote", ...).
  QString kpi_text(const QString& key) const;

  // ---- Fills ---------------------------------------------------------------
  void fill_header();
  void fill_overview();
  // Draws the selected item's tile again (its icon arrived).
  void fill_item_tile();
  void fill_screener();
  // The crafting table's name lookup; holds the snapshot current now.
  std::function<std::string(std::int64_t)> craft_item_name() const;
  // The screener's count line: "N items", or "N of M items" while filtered.
  QString screener_count_text() const;
  void fill_portfolio();

  // ---- Watchlist editor (the Watchlist & Alerts view's) ----------------------
  // Opens the form for the entry at row, or for a new entry when out of range.
  void open_editor(int row);
  void save_editor();
  bool add_watch(const QString& item, const QString& buy, const QString& sell, const QString& note, bool enabled);
  bool remove_watch(int row);
  // The watchlist form's message: why the last add was refused; empty
  // after a success and when the form opens.
  QString watch_message() const;

  // ---- What the page holds ------------------------------------------------
  // The callbacks it was built with (for tests that play the page's part).
  const Callbacks& callbacks() const { return callbacks_; }
  // The last snapshot handed to the page; null before the first.
  const std::shared_ptr<const kiv::AuctionSnapshot>& snapshot() const { return snapshot_; }
  // Whether the portfolio was asked for or handed over once.
  bool portfolio_asked() const { return portfolio_asked_; }
  // The status line's full text and the style name of the own-house line
  // ("aucYourHouse", "aucYourHouseNone", ...).
  QString status_text() const;
  QString your_house_style() const;

 private:
  QLayout* build_title_row();
  QStackedWidget* build_views();
  void connect_header();
  void house_activated(int index);
  void region_activated(int index);
  void tab_clicked(int id);

  Callbacks callbacks_;
  std::shared_ptr<const kiv::AuctionSnapshot> snapshot_;
  bool portfolio_asked_ = false;

  QComboBox* region_box_ = nullptr;
  QComboBox* house_box_ = nullptr;
  QPushButton* refresh_button_ = nullptr;
  ElidedLabel* house_label_ = nullptr;
  QPushButton* claim_button_ = nullptr;
  QMenu* claim_menu_ = nullptr;
  QPushButton* automatic_button_ = nullptr;
  QLabel* age_label_ = nullptr;
  ElidedLabel* status_label_ = nullptr;
  QButtonGroup* view_tabs_ = nullptr;
  QStackedWidget* view_stack_ = nullptr;
  QLabel* footer_label_ = nullptr;

  OverviewView* overview_view_ = nullptr;
  TerminalView* terminal_view_ = nullptr;
  ScreenerView* screener_view_ = nullptr;
  WatchlistView* watchlist_view_ = nullptr;
  PortfolioView* portfolio_view_ = nullptr;
};

}  // namespace kivui::auc
