// The Auctions page's construction (header, five views, footer) and its
// entry points: snapshots, histories, portfolios, views and the selection.
#include "market/page/auctions_page.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include "market/page/auction_widgets.h"
#include "market/page/elided_label.h"
#include "market/page/overview_view.h"
#include "market/page/portfolio_view.h"
#include "market/page/screener_view.h"
#include "market/page/terminal_view.h"
#include "market/page/watchlist_view.h"
#include "prices/price_config.h"
#include "theme/drawn_accessible.h"

namespace kivui::auc {

namespace {

// Builds the page's widgets, routes what the user does to callbacks_, and passes incoming data on
// to the five views. The constructor makes the rows and views first, then connects the header and
// fills it without a snapshot. After that, set_snapshot stores each new snapshot and hands it to
// the header and the views, while clicks leave through callbacks that may be unset and are tested
// before each call. Tab ids and stack pages share the numbers 0 to 4, and portfolio_asked_ keeps
// the page from asking for the portfolio twice.
const char* const kRegions[] = {"us", "eu", "kr", "tw"};

// The area takes ownership of the body, and the stack later takes the area. Because the area is
// resizable, the body follows its width instead of keeping its own size.
QScrollArea* scroll_view(QWidget* body) {
  auto* area = new QScrollArea;
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(body);
  return area;
}

}  // namespace

AuctionsPage::AuctionsPage(Callbacks cb, QWidget* parent) : QWidget(parent), callbacks_(std::move(cb)) {
  setObjectName(QStringLiteral("auctionsPage"));
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes it
  // do so.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(page_style_sheet());

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(24, 18, 24, 12);
  main->setSpacing(10);

  // Title row.
  main->addLayout(build_title_row());

  // House row.
  auto* house_row = new QHBoxLayout;
  // The row's widgets are made without a parent; adding the finished row to the main layout makes
  // them children of the page, which the destructor counts on.
  house_row->setSpacing(10);
  house_label_ = elided(QString(), "aucYourHouse");
  house_row->addWidget(house_label_, 1);
  claim_button_ = new QPushButton(QStringLiteral("Use this as my house"));
  claim_button_->setObjectName(QStringLiteral("aucClaim"));
  claim_button_->setToolTip(QStringLiteral("You are only looking at this house. Pick the realm it is yours on."));
  claim_menu_ = new QMenu(claim_button_);
  claim_menu_->setObjectName(QStringLiteral("aucClaimMenu"));
  claim_button_->setMenu(claim_menu_);
  house_row->addWidget(claim_button_);
  automatic_button_ = new QPushButton(QStringLiteral("Back to automatic"));
  automatic_button_->setObjectName(QStringLiteral("aucAutomatic"));
  automatic_button_->setToolTip(QStringLiteral("Let Dovrane Kiv find your house from your own scans again."));
  house_row->addWidget(automatic_button_);
  claim_button_->hide();
  automatic_button_->hide();
  main->addLayout(house_row);

  // Age row.
  auto* age_row = new QHBoxLayout;
  age_row->setSpacing(12);
  age_label_ = plain_label(QStringLiteral("No Blizzard data yet"), "aucAge");
  age_row->addWidget(age_label_);
  status_label_ = elided(QString(), "aucStatus");
  status_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  age_row->addWidget(status_label_, 1);
  main->addLayout(age_row);

  // Tab row.
  auto* tab_row = new QHBoxLayout;
  tab_row->setSpacing(4);
  // The group is no widget and sits in no layout, so it needs the page as its parent to be deleted
  // with it.
  view_tabs_ = new QButtonGroup(this);
  view_tabs_->setObjectName(QStringLiteral("aucViewTabs"));
  view_tabs_->setExclusive(true);
  const char* const tabs[] = {"Market Overview", "Item Terminal", "Screener", "Watchlist && Alerts", "Portfolio P&&L"};
  for (int i = 0; i < 5; ++i) {
    auto* b = new QPushButton;
    b->setObjectName(QStringLiteral("aucTab"));
    kivui::describe_as_tab(*b, QString::fromLatin1(tabs[i]));
    b->setCursor(Qt::PointingHandCursor);
    // The id is also the stack page, since tab_clicked passes it straight on. The order of the tab
    // names must therefore match the order in which build_views adds the views.
    view_tabs_->addButton(b, i);
    tab_row->addWidget(b);
  }
  tab_row->addStretch(1);
  main->addLayout(tab_row);

  main->addWidget(build_views(), 1);

  footer_label_ = plain_label(QString::fromStdString(qv::price_footer_text()), "aucFooter");
  footer_label_->setWordWrap(true);
  main->addWidget(footer_label_);

  // This comes after all widgets exist, because the fill methods use them without null checks.
  connect_header();
  // Checking a button in code does not emit idClicked, so the stack page has to be set separately.
  view_tabs_->button(0)->setChecked(true);
  view_stack_->setCurrentIndex(0);
  fill_header();
  fill_overview();
  fill_portfolio();
}

// Title row: region, auction house and refresh beside the title; where the
// page is too narrow for all of them (large fonts on a small screen), region
// and auction house go on a line of their own under the title and Refresh.
QLayout* AuctionsPage::build_title_row() {
  auto* title_row = new TitleRow;
  title_row->setContentsMargins(0, 0, 0, 0);
  title_row->setSpacing(10);
  title_row->addWidget(plain_label(QStringLiteral("Auctions"), "aucTitle"));
  QLabel* region_caption = plain_label(QStringLiteral("REGION"), "aucCaption");
  title_row->addWidget(region_caption);
  region_box_ = new QComboBox;
  region_caption->setBuddy(region_box_);
  region_box_->setObjectName(QStringLiteral("aucRegion"));
  region_box_->setMinimumWidth(72);
  // The upper-case text is only for display. The data keeps the code in lower case, such as "eu"
  // for "EU"; fill_header searches for it and region_activated sends it on.
  for (const char* code : kRegions)
    region_box_->addItem(QString::fromLatin1(code).toUpper(), QString::fromLatin1(code));
  title_row->addWidget(region_box_);
  QLabel* house_caption = plain_label(QStringLiteral("AUCTION HOUSE"), "aucCaption");
  title_row->addWidget(house_caption);
  house_box_ = new QComboBox;
  house_caption->setBuddy(house_box_);
  house_box_->setObjectName(QStringLiteral("aucHouse"));
  // As wide as its longest house where there is room; in a narrow window it
  // gives way down to this before the row takes two lines, and its tooltip
  // holds the whole name.
  house_box_->setMinimumWidth(150);
  // The house list is refilled with every snapshot, and this policy lets the box fit the new
  // contents each time, not just when first shown.
  house_box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  title_row->addWidget(house_box_);
  refresh_button_ = new QPushButton(QStringLiteral("Refresh"));
  refresh_button_->setObjectName(QStringLiteral("aucRefresh"));
  refresh_button_->setMinimumWidth(110);
  refresh_button_->setToolTip(QStringLiteral(
      "Ask the price server now. Dovrane Kiv also checks by itself once an hour, when Blizzard's data is "
      "refreshed."));
  title_row->addWidget(refresh_button_);
  return title_row;
}

// The five views, one under each tab.
QStackedWidget* AuctionsPage::build_views() {
  // The order of the addWidget calls fixes the page numbers: overview 0, terminal 1, screener 2,
  // watchlist 3, portfolio 4. The tab ids, show_view and view() all depend on them, so a new view
  // in between means changing all of these.
  view_stack_ = new QStackedWidget;
  view_stack_->setObjectName(QStringLiteral("aucViews"));
  // An item picked here or in the screener counts as the user's choice, so item_picked also brings
  // the terminal to the front.
  overview_view_ = new OverviewView([this](long long item) { item_picked(item, true); });
  view_stack_->addWidget(scroll_view(overview_view_));
  terminal_view_ = new TerminalView([this](long long item) {
    if (callbacks_.want_history) callbacks_.want_history(item);
  });
  view_stack_->addWidget(scroll_view(terminal_view_));
  screener_view_ = new ScreenerView([this](long long item) { item_picked(item, true); });
  view_stack_->addWidget(scroll_view(screener_view_));
  WatchlistView::Callbacks watchlist_callbacks;
  watchlist_callbacks.save_watchlist = [this](std::vector<qv::WatchItem> items) {
    if (callbacks_.save_watchlist) callbacks_.save_watchlist(std::move(items));
  };
  // The selection is asked for at the time of the call, so the watchlist sees the terminal's
  // current item and not the one from construction.
  watchlist_callbacks.selected_item = [this] { return selected_item(); };
  watchlist_view_ = new WatchlistView(std::move(watchlist_callbacks));
  view_stack_->addWidget(scroll_view(watchlist_view_));
  PortfolioView::Callbacks portfolio_callbacks;
  portfolio_callbacks.export_csv = [this](qv::PortfolioFilter filter) {
    if (callbacks_.export_csv) callbacks_.export_csv(std::move(filter));
  };
  // The portfolio view writes into the header's status line, which set_status and fill_header also
  // write. The last writer wins, so the next snapshot replaces this text.
  portfolio_callbacks.status = [this](const QString& text) { status_label_->set_full_text(text); };
  portfolio_view_ = new PortfolioView(std::move(portfolio_callbacks));
  view_stack_->addWidget(scroll_view(portfolio_view_));
  return view_stack_;
}

// Left to QWidget, the children would be deleted only after this class's members are gone, and
// their callbacks could then reach destroyed members.
AuctionsPage::~AuctionsPage() {
  // The widgets, models and groups go first, while the snapshot_, history,
  // portfolio and callbacks_ they may still reach are alive.
  QList<QPointer<QObject>> kids;
  // Deleting a child changes children(), hence the copied list. Deleting one child may also delete
  // another in it; its QPointer then reads null, and deleting null does nothing.
  for (QObject* c : children()) kids.append(c);
  for (const QPointer<QObject>& c : kids) delete c.data();
}

void AuctionsPage::connect_header() {
  connect(automatic_button_, &QPushButton::clicked, this, [this] { back_to_automatic(); });
  connect(view_tabs_, &QButtonGroup::idClicked, this, [this](int id) { tab_clicked(id); });
  connect(refresh_button_, &QPushButton::clicked, this, [this] {
    if (callbacks_.refresh) callbacks_.refresh();
  });
  // The activated signal comes only from a choice by the user, so entries set by fill_header never
  // come back as requests for another region or house.
  connect(region_box_, &QComboBox::activated, this, [this](int index) { region_activated(index); });
  connect(house_box_, &QComboBox::activated, this, [this](int index) { house_activated(index); });
  connect(house_box_, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { house_box_->setToolTip(text); });
}

// The portfolio is requested at the first opening of its tab only. The flag is set before the
// callback runs, so a call that leads back here cannot ask again.
void AuctionsPage::tab_clicked(int id) {
  view_stack_->setCurrentIndex(id);
  if (id == 4 && !portfolio_asked_) {
    portfolio_asked_ = true;
    if (callbacks_.want_portfolio) callbacks_.want_portfolio();
  }
}

void AuctionsPage::region_activated(int index) {
  const std::string code = region_box_->itemData(index).toString().toStdString();
  // Picking the region already shown asks for nothing. Without a snapshot there is nothing to
  // compare with, so each pick is sent.
  if (snapshot_ && snapshot_->region == code) return;
  if (callbacks_.choose_region) callbacks_.choose_region(code);
}

void AuctionsPage::house_activated(int index) {
  const QString data = house_box_->itemData(index).toString();
  // Rows that only carry a message, such as "No auction houses yet", have empty data and end here.
  if (data.isEmpty()) return;
  if (data.startsWith(QLatin1String("mine:"))) {
    // The prefix "mine:" is five characters long, so "mine:abc" gives the key "abc". The prefix is
    // written in fill_house_box and must change in both places.
    const std::string key = data.mid(5).toStdString();
    if (snapshot_ && snapshot_->match_key == key) return;
    if (callbacks_.choose_my_house) callbacks_.choose_my_house(key);
    return;
  }
  const std::string id = data.toStdString();
  // A shown house is skipped only if it was already chosen by hand. If it came up automatically,
  // picking it still goes out as a request to view it.
  if (snapshot_ && snapshot_->house_id == id && snapshot_->house_manual) return;
  if (callbacks_.view_house) callbacks_.view_house(id);
}

// ---- Entry points -------------------------------------------------------------------

void AuctionsPage::set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap) {
  // The snapshot must be stored first, as the fill methods read it from snapshot_ and take no
  // argument. All views are updated, including those not on screen, so switching tabs needs no
  // refill.
  snapshot_ = std::move(snap);
  fill_header();
  fill_overview();
  terminal_view_->set_snapshot(snapshot_);
  fill_screener();
  watchlist_view_->set_snapshot(snapshot_);
  fill_portfolio();
}

void AuctionsPage::set_history(long long item, std::shared_ptr<const qv::V2ItemHistory> h, const QString& message) {
  terminal_view_->set_history(item, std::move(h), message);
}

void AuctionsPage::set_portfolio(std::shared_ptr<const kiv::PortfolioData> data, double now) {
  // A portfolio may arrive before its tab was ever opened; setting the flag here spares a needless
  // request at the first opening.
  portfolio_asked_ = true;
  portfolio_view_->set_portfolio(std::move(data), now);
}

const std::shared_ptr<const kiv::PortfolioData>& AuctionsPage::portfolio() const {
  return portfolio_view_->portfolio();
}

QString AuctionsPage::realized_style() const { return portfolio_view_->realized_style(); }

// Nothing else in the page enables the button again, so every call with true needs a later one
// with false, also when the sync fails.
void AuctionsPage::set_syncing(bool on) {
  refresh_button_->setEnabled(!on);
  refresh_button_->setText(on ? QStringLiteral("Refreshing...") : QStringLiteral("Refresh"));
}

void AuctionsPage::set_status(const QString& text) { status_label_->set_full_text(text); }

void AuctionsPage::show_view(View v) {
  const int n = static_cast<int>(v);
  // View numbers are not stack pages: 5 is page 4, 4 is page 3, and 2 and 3 share page 2. As
  // checking the tab emits no click, the portfolio request of tab_clicked is repeated here.
  if (n == 5) {
    view_tabs_->button(4)->setChecked(true);
    view_stack_->setCurrentIndex(4);
    if (!portfolio_asked_) {
      portfolio_asked_ = true;
      if (callbacks_.want_portfolio) callbacks_.want_portfolio();
    }
    return;
  }
  if (n == 2 || n == 3) {
    // View 2 opens the screener page with its part 0, view 3 the same page with part 1.
    const int sub = n == 3 ? 1 : 0;
    screener_view_->show_sub(sub);
    view_tabs_->button(2)->setChecked(true);
    view_stack_->setCurrentIndex(2);
    return;
  }
  // View 1 gives page 1 and view 4 gives page 3; any other value lands on the overview, page 0.
  const int page = n == 1 ? 1 : n == 4 ? 3 : 0;
  view_tabs_->button(page)->setChecked(true);
  view_stack_->setCurrentIndex(page);
}

// The answer is read from the stack, not from a stored value, so it also holds after a tab click.
// Page 2 stands for two views, so there the screener's shown part decides.
AuctionsPage::View AuctionsPage::view() const {
  switch (view_stack_->currentIndex()) {
    case 1: return View::Terminal;
    case 2: return screener_view_->sub() == 1 ? View::Crafting : View::Screener;
    case 3: return View::Watchlist;
    case 4: return View::Portfolio;
    default: return View::Overview;
  }
}

void AuctionsPage::select_item(long long item) { item_picked(item, false); }

// Item numbers below 1 are dropped before anything changes. A pick by the user switches to the
// terminal before selecting, while select_item changes the selection and leaves the current tab
// alone.
void AuctionsPage::item_picked(long long item, bool from_user) {
  if (item < 1) return;
  if (from_user) {
    view_tabs_->button(1)->setChecked(true);
    view_stack_->setCurrentIndex(1);
  }
  terminal_view_->select(item);
}

// The page keeps no selection of its own; the terminal view holds it, and the watchlist reads it
// through here.
long long AuctionsPage::selected_item() const { return terminal_view_->selected_item(); }

void AuctionsPage::fill_item_tile() { terminal_view_->fill_item_tile(); }

void AuctionsPage::set_chart_range(kiv::ChartRange r) { terminal_view_->set_chart_range(r); }

void AuctionsPage::set_crosshair(double fraction) { terminal_view_->set_crosshair(fraction); }

void AuctionsPage::fill_screener() { screener_view_->set_snapshot(snapshot_); }

std::function<std::string(std::int64_t)> AuctionsPage::craft_item_name() const {
  return screener_view_->craft_item_name();
}

QString AuctionsPage::screener_count_text() const { return screener_view_->count_text(); }

void AuctionsPage::set_pnl_window(qv::PnlWindow w) { portfolio_view_->set_window(w); }

qv::PortfolioFilter AuctionsPage::portfolio_filter() const { return portfolio_view_->filter(); }

// ---- Watchlist editor ----------------------------------------------------------------

void AuctionsPage::open_editor(int row) { watchlist_view_->open_editor(row); }

// The page checks and stores nothing for the editor; the watchlist view does the work, and lists
// it wants saved leave through the save_watchlist function set in build_views.
void AuctionsPage::save_editor() { watchlist_view_->save_editor(); }

bool AuctionsPage::add_watch(const QString& item, const QString& buy, const QString& sell, const QString& note,
                             bool enabled) {
  return watchlist_view_->add_watch(item, buy, sell, note, enabled);
}

bool AuctionsPage::remove_watch(int row) { return watchlist_view_->remove_watch(row); }

QString AuctionsPage::watch_message() const { return watchlist_view_->editor_message(); }

}  // namespace kivui::auc
