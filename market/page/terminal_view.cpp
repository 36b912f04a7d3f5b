// The Auctions page's item terminal: its construction, the item list and
// its fitted width, and the selected item's tile, price, statistics and depth.
#include "market/page/terminal_view.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <cmath>

#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/depth_chart.h"
#include "market/page/elided_label.h"
#include "market/page/icon_cache.h"
#include "market/page/item_delegates.h"
#include "market/page/market_model.h"
#include "market/page/price_chart.h"
#include "market/price_series.h"
#include "theme/page_helpers.h"
#include "theme/theme.h"

namespace kivui::auc {

namespace {

QString short_money(double copper) { return QString::fromStdString(kiv::money_short(copper)); }

// Zero takes the neutral style, and so does NaN, for which both comparisons are false.
const char* by_sign(double v) { return v > 0 ? "aucStatUp" : v < 0 ? "aucStatDown" : "aucStat"; }

// The shown house's summary row of the item, or null when the item has no data.
const qv::V2SummaryItem* item_row(const kiv::AuctionSnapshot* s, long long item) {
  // Item 0 stands for no selection. The empty check has to come before front() is read below.
  if (!s || !s->has_summary || s->summaries.empty() || item == 0) return nullptr;
  return s->summaries.front().find(item);
}

QString average_text(const std::optional<double>& v) {
  // The finite check must precede llround, which has no defined result for NaN or infinity. A
  // finite average is rounded to a whole amount, so 1234.5 becomes 1235.
  if (!v || !std::isfinite(*v)) return kNoValue;
  return money_text(static_cast<std::int64_t>(std::llround(*v)));
}

// These texts are also the keys by which set_stat finds a row, so a name changed here must be
// changed in fill_item as well, or its row stays on the placeholder value.
const char* const kStatNames[] = {
    "Lowest (Blizzard)", "Market",          "Middle Half", "Listed Supply", "Auctions",  "Est. Turnover (24h)",
    "Deal vs 14d Avg",   "Deal vs 30d Avg", "Spread",      "Change 24h",    "Change 7d", "Change 30d",
    "Volatility (30d)",  "30d Range",       "SMA 24h",     "SMA 7d",        "SMA 14d",   "EMA 7d",
    "EMA 14d",           "Band (14d)",      "Near Lowest"};

const QString kTerminalNote = QStringLiteral(
    "Blizzard's hourly listings, kept 30 days at most. Listed Supply is what is listed and Est. Turnover is an "
    "estimate: neither is sales.");

}  // namespace

// ---- Construction ------------------------------------------------------------------

TerminalView::TerminalView(std::function<void(long long)> want_history, QWidget* parent)
    : ResizeSplitter(
          Qt::Horizontal,
          [this] {
            // Orientation first, since fit_list does nothing unless the panes are side by side.
            // Both return early until all three panes are added, so a resize during construction
            // does not reach item_list_ before it exists.
            fit_orientation();
            fit_list();
          },
          parent),
      want_history_(std::move(want_history)) {
  setObjectName(QStringLiteral("aucView"));
  setChildrenCollapsible(false);
  setHandleWidth(10);
  // Narrower than its three panes side by side, the view stacks them (see
  // fit_orientation), so it never needs a sideways scroll bar.
  setMinimumWidth(kStackedWidth);

  QFrame* left = build_item_list();
  build_middle();
  QWidget* right = build_right();

  // The order fixes the pane indexes: fit_orientation and fit_list address the list, middle and
  // right panes as 0, 1 and 2.
  addWidget(left);
  addWidget(middle_);
  addWidget(right);
  setStretchFactor(0, 0);
  // Only the middle pane takes up extra width when the view grows.
  setStretchFactor(1, 1);
  setStretchFactor(2, 0);
  setSizes({366, 550, 280});

  connect_controls();
}

// Left: the item list.
QFrame* TerminalView::build_item_list() {
  auto* left_box = new QVBoxLayout;
  QFrame* left = card(left_box, 10, 10, 10, 10, 8);
  left->setMinimumWidth(226);
  search_ = new QLineEdit;
  search_->setPlaceholderText(QStringLiteral("Find an item"));
  search_->setAccessibleName(search_->placeholderText());
  search_->setClearButtonEnabled(true);
  left_box->addWidget(search_);
  model_ = new MarketModel(MarketModel::list_columns(), this);
  proxy_ = new MarketProxy(this);
  proxy_->setSourceModel(model_);
  item_list_ = make_flex_table(proxy_, false);
  item_list_->setObjectName(QStringLiteral("aucItemList"));
  item_list_->setAccessibleName(QStringLiteral("Items"));
  setup_market_list(item_list_, model_, 110);
  left_box->addWidget(item_list_, 1);
  return left;
}

// Middle: item header, chart controls, chart, note.
QWidget* TerminalView::build_middle() {
  auto* mid_box = new QVBoxLayout;
  mid_box->setContentsMargins(0, 0, 0, 0);
  mid_box->setSpacing(8);
  middle_ = view_body("aucView", mid_box);
  middle_->setMinimumWidth(370);

  mid_box->addWidget(build_item_header());

  build_chart_controls(mid_box);

  price_chart_ = new PriceChart;
  mid_box->addWidget(price_chart_, 1);
  note_ = plain_label(kTerminalNote, "aucNote");
  note_->setWordWrap(true);
  mid_box->addWidget(note_);

  return middle_;
}

// The item header: tile, name, note, price and source.
QFrame* TerminalView::build_item_header() {
  auto* head = new QHBoxLayout;
  QFrame* head_card = card(head, 14, 10, 14, 10, 12);
  item_tile_ = plain_label(QString(), "aucTile");
  item_tile_->setFixedSize(40, 40);
  item_tile_->setAlignment(Qt::AlignCenter);
  head->addWidget(item_tile_);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  item_name_label_ = elided(QStringLiteral("Pick an item"), "aucItemName");
  item_note_label_ = elided(QString(), "aucNote");
  names->addWidget(item_name_label_);
  names->addWidget(item_note_label_);
  head->addLayout(names, 1);
  auto* prices = new QVBoxLayout;
  prices->setSpacing(1);
  auto* price_line = new QHBoxLayout;
  price_line->setSpacing(10);
  price_line->addStretch();
  price_label_ = plain_label(kNoValue, "aucPrice");
  price_stat_label_ = plain_label(QString(), "aucStat");
  price_line->addWidget(price_label_);
  price_line->addWidget(price_stat_label_);
  prices->addLayout(price_line);
  auto* badge_line = new QHBoxLayout;
  badge_line->addStretch();
  source_badge_ = plain_label(QStringLiteral("Blizzard API"), "aucBadgeApi");
  badge_line->addWidget(source_badge_);
  prices->addLayout(badge_line);
  head->addLayout(prices);
  return head_card;
}

// The chart's range buttons and overlay toggles, stacked when the middle is narrow.
void TerminalView::build_chart_controls(QVBoxLayout* mid_box) {
  chart_controls_ = new QBoxLayout(QBoxLayout::LeftToRight);
  chart_controls_->setSpacing(6);
  auto* ranges = new QHBoxLayout;
  ranges->setSpacing(6);
  range_group_ = new QButtonGroup(this);
  range_group_->setObjectName(QStringLiteral("aucChartRanges"));
  range_group_->setExclusive(true);
  // The button id is the numeric ChartRange value, which the click handler casts back.
  for (int i = 0; i < 4; ++i) {
    QPushButton* b = segment_button(QString::fromUtf8(kiv::chart_range_label(static_cast<kiv::ChartRange>(i))));
    range_group_->addButton(b, i);
    ranges->addWidget(b);
  }
  // Only marks the button: the chart is created after these controls and starts with its own
  // default range, so the two defaults have to agree.
  range_group_->button(1)->setChecked(true);
  ranges->addStretch();
  chart_controls_->addLayout(ranges, 1);
  auto* overlays = new QHBoxLayout;
  overlays->setSpacing(6);
  // Points at the member pointers, so the loop can create each button and store it in its member.
  // The order must match toggle_texts. All start checked, as the chart's own overlay flags start
  // true.
  QPushButton** toggles[] = {&candles_toggle_, &market_toggle_, &lowest_toggle_, &sma_toggle_, &ema_toggle_};
  const char* const toggle_texts[] = {"Candles", "Market", "Lowest", "SMA", "EMA"};
  for (int i = 0; i < 5; ++i) {
    *toggles[i] = segment_button(QString::fromLatin1(toggle_texts[i]));
    (*toggles[i])->setChecked(true);
    overlays->addWidget(*toggles[i]);
  }
  overlays->addStretch();
  chart_controls_->addLayout(overlays);
  mid_box->addLayout(chart_controls_);
  middle_->installEventFilter(new WidthWatcher(
      [this](int width) {
        // At a width of 529 the overlays go under the ranges; from 530 on they share one line.
        const auto want = width < 530 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (chart_controls_->direction() != want) chart_controls_->setDirection(want);
      },
      middle_));
}

// Right: statistics and depth.
QWidget* TerminalView::build_right() {
  auto* right_box = new QVBoxLayout;
  right_box->setContentsMargins(0, 0, 0, 0);
  right_box->setSpacing(8);
  QWidget* right = view_body("aucView", right_box);
  right->setMinimumWidth(280);

  auto* stats_box = new QVBoxLayout;
  QFrame* stats_card = card(stats_box, 4, 10, 4, 6, 6);
  QLabel* stats_title = section_label(QStringLiteral("Item Stats"));
  stats_title->setContentsMargins(10, 0, 0, 0);
  stats_box->addWidget(stats_title);
  auto* stats_scroll = new QScrollArea;
  stats_scroll->setWidgetResizable(true);
  stats_scroll->setFrameShape(QFrame::NoFrame);
  stats_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* stats_body = new QWidget;
  stats_body->setObjectName(QStringLiteral("aucCardBody"));
  auto* stats_grid = new QGridLayout(stats_body);
  stats_grid->setContentsMargins(10, 0, 10, 4);
  stats_grid->setHorizontalSpacing(10);
  stats_grid->setVerticalSpacing(5);
  int row = 0;
  for (const char* name : kStatNames) {
    const QString n = QString::fromLatin1(name);
    stats_grid->addWidget(plain_label(n, "aucStatName"), row, 0);
    QLabel* value = plain_label(kNoValue, "aucStat");
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stats_grid->addWidget(value, row, 1);
    // Keeps the value label with its name, so that fill_item can later write to it through
    // set_stat.
    stat_rows_.push_back({n, value});
    ++row;
  }
  stats_grid->setColumnStretch(1, 1);
  // After the loop row is one past the last statistic, 21 for the 21 names, so this empty row
  // takes the spare height and the statistics stay packed at the top.
  stats_grid->setRowStretch(row, 1);
  stats_scroll->setWidget(stats_body);
  // Every statistic in view: the card is as tall as its rows, and the page's
  // one scroll bar reaches it when the window is short.
  kivui::grow_with_contents(*stats_scroll);
  stats_box->addWidget(stats_scroll, 1);
  right_box->addWidget(stats_card, 1);

  auto* depth_box = new QVBoxLayout;
  QFrame* depth_card = card(depth_box, 12, 10, 12, 12, 4);
  depth_box->addWidget(section_label(QStringLiteral("Price Depth")));
  depth_note_ = elided(QStringLiteral("Units listed up to each price"), "aucNote");
  depth_box->addWidget(depth_note_);
  depth_chart_ = new DepthChart;
  depth_chart_->setFixedHeight(160);
  depth_box->addWidget(depth_chart_);
  right_box->addWidget(depth_card);

  return right;
}

void TerminalView::connect_controls() {
  connect(item_list_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int index, int, int) {
    // Column 0 is left out because fit_list measures the names themselves and does not read that
    // section's width. The zero timer lets the header finish its current resize first, and with
    // the view as context a pending call is dropped when the view is destroyed.
    if (index != 0) QTimer::singleShot(0, this, [this] { fit_list(); });
  });
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { proxy_->set_search(text); });
  connect(item_list_, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { select(item_id_of(index)); });
  // idClicked is not emitted by setChecked, so set_chart_range has to pass the range to the chart
  // itself.
  connect(range_group_, &QButtonGroup::idClicked, this,
          [this](int id) { price_chart_->set_range(static_cast<kiv::ChartRange>(id)); });
  for (QPushButton* t : {candles_toggle_, market_toggle_, lowest_toggle_, sma_toggle_, ema_toggle_}) {
    connect(t, &QPushButton::toggled, this, [this] {
      // The chart takes all five overlay states at once, so a single toggle sends the other four
      // unchanged.
      price_chart_->set_overlays(candles_toggle_->isChecked(), market_toggle_->isChecked(), lowest_toggle_->isChecked(),
                                 sma_toggle_->isChecked(), ema_toggle_->isChecked());
    });
  }
}

TerminalView::~TerminalView() = default;

// ---- Entry points -------------------------------------------------------------------

void TerminalView::set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap) {
  // True unless an old and a new snapshot both exist and agree in house and region; a null on
  // either side counts as a change. This has to be compared before the move below replaces the old
  // snapshot.
  const bool changed =
      !(snapshot_ && snap && snapshot_->house_id == snap->house_id && snapshot_->region == snap->region);
  snapshot_ = std::move(snap);
  if (changed) {
    // The selection and history belong to the former house. With the selection at 0, fill_list
    // picks the first row and so asks for that item's history. On a refresh of the same house both
    // are kept.
    selected_item_ = 0;
    history_.reset();
    history_item_ = 0;
    price_chart_->set_history(nullptr, snapshot_ ? snapshot_->now : 0);
  }
  fill_list();
}

void TerminalView::set_history(long long item, std::shared_ptr<const qv::V2ItemHistory> h, const QString& message) {
  // An answer can arrive after the user has moved on to another item; it is then dropped, so that
  // the chart does not show one item's history under another's name.
  if (item != selected_item_) return;
  history_ = std::move(h);
  // Recorded even when h is null, so selecting the same item again does not repeat a request that
  // was already answered with nothing.
  history_item_ = item;
  // The chart's time comes from the snapshot its data belongs with; the system clock serves only
  // when there is none.
  price_chart_->set_history(history_,
                            snapshot_ ? snapshot_->now : static_cast<double>(QDateTime::currentSecsSinceEpoch()));
  // The message replaces the standing note only when there is no history, and the next successful
  // answer puts the note back.
  note_->setText(!history_ && !message.isEmpty() ? message : kTerminalNote);
  fill_item();
}

void TerminalView::set_history(bool day_ready, bool week_ready) { model_->set_history(day_ready, week_ready); }

// The one path by which an item becomes current, used by clicks and by fill_list after new rows.
// An id below 1 is ignored, and an item that is filtered out or not listed still becomes the
// selection, only without a highlighted row.
void TerminalView::select(long long item) {
  if (item < 1) return;
  selected_item_ = item;
  const int row = model_->row_of_item(item);
  if (row >= 0) {
    const QModelIndex mapped = proxy_->mapFromSource(model_->index(row, 0));
    // Moves and scrolls the list only when another row is current, so a refresh leaves the user's
    // scroll position alone. Setting the current index does not emit clicked, so this does not
    // lead back into select.
    if (mapped.isValid() && mapped.row() != item_list_->currentIndex().row()) {
      item_list_->setCurrentIndex(mapped);
      item_list_->scrollTo(mapped);
    }
  }
  // history_item_ names the item whose history was last answered and is 0 while none is, so
  // selecting the item again before its answer arrives asks once more.
  if (item != history_item_) {
    history_.reset();
    history_item_ = 0;
    price_chart_->set_history(nullptr, snapshot_ ? snapshot_->now : 0);
    // Called after the reset above, so an answer delivered from inside this call is not wiped
    // again.
    if (want_history_) want_history_(item);
  }
  // Also runs when the item is unchanged, because the snapshot under it may be new.
  fill_item();
}

void TerminalView::set_chart_range(kiv::ChartRange r) {
  const int n = static_cast<int>(r);
  // Values 0, 1 and 2 have buttons of their own and any other value marks button 3. The chart
  // still receives r itself, not the button's id.
  const int id = n == 0 || n == 1 ? n : n == 2 ? 2 : 3;
  range_group_->button(id)->setChecked(true);
  price_chart_->set_range(r);
}

void TerminalView::set_crosshair(double fraction) { price_chart_->set_crosshair_fraction(fraction); }

void TerminalView::set_history_item_for_test(long long item) {
  // Only relabels the history already held; nothing is requested and the chart is not touched.
  history_item_ = item;
  fill_item();
}

// ---- Item list ----------------------------------------------------------------------

void TerminalView::fill_list() {
  model_->set_rows(snapshot_ ? snapshot_->screener : std::vector<qv::ScreenerRow>{});
  // A negative width makes the next fit_list measure the names of the new rows.
  list_name_width_ = -1;
  // Runs from the event loop, so only after the selection below is settled.
  QTimer::singleShot(0, this, [this] { fit_list(); });
  // Keeps the selection as long as its item is among the new rows. Calling select again puts the
  // highlight back on the item's row and fills in the new figures.
  if (selected_item_ != 0 && model_->row_of_item(selected_item_) >= 0) {
    select(selected_item_);
    return;
  }
  // This is the model's own first row, whatever the list's sorting or search shows at the top.
  // With no rows the pointer is null, and the selection is cleared instead.
  if (const qv::ScreenerRow* first = model_->row_ptr(0)) {
    selected_item_ = first->item_id;
    select(selected_item_);
  } else {
    selected_item_ = 0;
    fill_item();
  }
}

void TerminalView::fit_orientation() {
  // At exactly kSideBySideWidth the panes are still side by side.
  const Qt::Orientation want = width() < kSideBySideWidth ? Qt::Vertical : Qt::Horizontal;
  // Returning when nothing changes means the minimum heights and starting sizes below are applied
  // only on a switch, so widths the user dragged are not reset by each resize.
  if (orientation() == want || count() != 3) return;
  setOrientation(want);
  // Stacked, each pane keeps a height it can be read at and the page scrolls
  // down through them; side by side they share the view's height.
  // (The statistics pane is as tall as its cards already.)
  const int heights[3] = {kStackedListHeight, kStackedChartHeight, 0};
  for (int i = 0; i < 3; ++i) widget(i)->setMinimumHeight(want == Qt::Vertical ? heights[i] : 0);
  // While stacked, the splitter's sizes were heights, so the widths start afresh here. The resize
  // handler calls fit_list next, which adjusts them to the list.
  if (want == Qt::Horizontal) setSizes({366, 550, 280});
}

void TerminalView::fit_list() {
  // Gives the list the width that its columns and longest name need, taken first from the middle
  // pane. With sizes 366, 550 and 280 and a wanted width of 400, the result is 400, 516 and 280.
  // With 600 wanted, the list stops at 546, where the middle reaches its minimum of 370.
  if (count() != 3 || !item_list_->model() || orientation() != Qt::Horizontal) return;
  const QList<int> sizes = this->sizes();
  const int total = sizes[0] + sizes[1] + sizes[2];
  // Before the first layout, or while the list has no width, there is nothing to divide.
  if (total <= 0 || sizes[0] <= 0) return;
  // Measuring goes through every row, so the result is kept until fill_list resets it or the
  // list's font changes.
  if (list_name_width_ < 0 || item_list_->font() != list_font_) {
    list_font_ = item_list_->font();
    const QFontMetrics fm(list_font_);
    int widest = 0;
    // Counts the model's rows and not the proxy's, so the pane does not change its width while the
    // user types a search.
    const int rows = model_->rowCount();
    for (int r = 0; r < rows; ++r)
      widest = std::max(widest, fm.horizontalAdvance(model_->data(model_->index(r, 0)).toString()));
    list_name_width_ = widest;
  }
  QWidget* left_pane = widget(0);
  QWidget* middle_pane = widget(1);
  QWidget* right_pane = widget(2);
  // Room for the scroll bar is counted whether or not it is showing, so its appearance does not
  // cover part of a column.
  int want = item_list_->verticalScrollBar()->sizeHint().width();
  const QMargins pane = left_pane->contentsMargins();
  want += pane.left() + pane.right();
  if (QLayout* l = left_pane->layout()) {
    const QMargins m = l->contentsMargins();
    want += m.left() + m.right();
  }
  want += 2 * item_list_->frameWidth();
  const QHeaderView* h = item_list_->horizontalHeader();
  // Starts at 1 because column 0 is counted through the measured names; its present width would
  // only reflect the space it was given.
  for (int c = 1; c < h->count(); ++c)
    if (!h->isSectionHidden(c)) want += h->sectionSize(c);
  want += list_name_width_ + 48;

  // A right pane that the user has widened keeps that width as long as there is room.
  const int right_keep = std::max(sizes[2], right_pane->minimumWidth());
  // The most the list may take with the right pane kept and the middle at its minimum, but not
  // less than the list's own minimum.
  const int upper = std::max(left_pane->minimumWidth(), total - right_keep - middle_pane->minimumWidth());
  const int left = want < left_pane->minimumWidth() ? left_pane->minimumWidth() : std::min(want, upper);
  // Stopping here ends the chain in which setSizes resizes the table, its columns change and
  // another fit is scheduled.
  if (left == sizes[0]) return;
  // The right pane gives way only when the middle would fall below its minimum. With a total of
  // 900, a list of 226 and a right pane of 350, 900 - 226 - 370 leaves 304 for the right pane, and
  // the middle keeps 370.
  const int right =
      std::min(std::max(right_pane->minimumWidth(), total - left - middle_pane->minimumWidth()), right_keep);
  setSizes({left, total - left - right, right});
}

// ---- The selected item -------------------------------------------------------------------

void TerminalView::set_stat(const QString& name, const QString& value, const char* style) {
  // Finds the row by its exact text; a name that is not in kStatNames changes nothing.
  for (StatRow& row : stat_rows_) {
    if (row.name != name) continue;
    row.value->setText(value);
    set_style_name(row.value, style);
  }
}

// Rewrites the whole pane from the snapshot, the selection and the history, so it can be called
// after a change to any of them. The branch without a row resets each label as well, so nothing of
// the former item stays visible.
void TerminalView::fill_item() {
  fill_item_tile();
  const kiv::AuctionSnapshot* s = snapshot_.get();
  const qv::V2SummaryItem* row = item_row(s, selected_item_);
  if (!row) {
    // Tells apart the two reasons for a missing row: the summary exists but does not hold the
    // selected item, or there is no summary yet.
    const bool summary = s && s->has_summary && !s->summaries.empty();
    item_name_label_->set_full_text(summary ? QStringLiteral("Pick an item")
                                            : QStringLiteral("No auction house data yet"));
    item_note_label_->set_full_text(QString());
    price_stat_label_->setText(QString());
    price_label_->setText(kNoValue);
    source_badge_->hide();
    for (const StatRow& r : stat_rows_) {
      r.value->setText(kNoValue);
      set_style_name(r.value, "aucStat");
    }
    depth_chart_->set_depth({});
    depth_note_->set_full_text(QStringLiteral("Units listed up to each price"));
    return;
  }
  const long long item = selected_item_;
  // The catalog may be absent or may not know the item; the subtitle then begins with "Other" and
  // still ends with the item number.
  const qv::V2CatalogItem* entry = s->catalog ? s->catalog->find(item) : nullptr;
  item_name_label_->set_full_text(text_of(s->item_name(item)));
  QString subtitle;
  if (entry) {
    subtitle = text_of(std::string(qv::v2_category(entry->category)));
    // An empty subclass is skipped together with its separator, so two separators do not meet.
    if (!entry->subclass.empty()) subtitle += kDot + text_of(entry->subclass);
    subtitle += kDot + quality_name(entry->quality);
  } else {
    subtitle = QStringLiteral("Other");
  }
  subtitle += kDot + "Item " + QString::number(item);
  item_note_label_->set_full_text(subtitle);

  const qv::BlendedQuote quote = s->quote(item);
  // A quote of 0 or less counts as no quote, and the summary's lowest price stands in for it.
  price_label_->setText(money_text(quote.price > 0 ? quote.price : row->lowest));
  const double change = qv::bps_to_pct(row->change_24h_bps);
  price_stat_label_->setText(s->change_24h_ready ? change_text(change) + " 24h" : QStringLiteral("Building history"));
  set_style_name(price_stat_label_, by_sign(change));
  // Undoes the hide() of the branch without a row.
  source_badge_->show();
  source_badge_->setText(WatchModel::source_words(quote));
  set_style_name(source_badge_, quote.from_scan ? "aucBadgeLive" : "aucBadgeApi");

  // The history counts only when it was answered for this very item. Otherwise h is null, and the
  // depth and Near Lowest below show as empty although the summary figures are there.
  const qv::V2ItemHistory* h = history_ && history_item_ == item ? history_.get() : nullptr;
  const qv::ItemIndicators ind = qv::item_indicators(*row, h);
  // Only a value of 0.05 or more is highlighted: 0.05 gets the up style, while 0.04, a negative or
  // a missing value stays neutral.
  const auto deal_style = [](const std::optional<double>& d) { return d && *d >= 0.05 ? "aucStatUp" : "aucStat"; };
  set_stat("Lowest (Blizzard)", money_text(row->lowest), "aucStat");
  set_stat("Market", money_text(row->market), "aucStat");
  set_stat("Middle Half",
           short_money(static_cast<double>(row->mid_low)) + " to " + short_money(static_cast<double>(row->mid_high)),
           "aucStat");
  set_stat("Listed Supply", count_text(row->supply), "aucStat");
  set_stat("Auctions", count_text(row->listings), "aucStat");
  set_stat("Est. Turnover (24h)", count_text(row->turnover_24h), "aucStat");
  set_stat("Deal vs 14d Avg", deal_text(ind.deal_14d.value_or(0), ind.deal_14d.has_value()), deal_style(ind.deal_14d));
  set_stat("Deal vs 30d Avg", deal_text(ind.deal_30d.value_or(0), ind.deal_30d.has_value()), deal_style(ind.deal_30d));
  // The spread is a fraction and is scaled here, so 0.123 reads "12.3%". Volatility and the
  // near-lowest share below are printed without scaling, as they are percentages already.
  set_stat("Spread", ind.spread ? QString::number(*ind.spread * 100, 'f', 1) + "%" : kNoValue, "aucStat");
  if (s->change_24h_ready)
    set_stat("Change 24h", change_text(ind.change_24h), by_sign(ind.change_24h));
  else
    set_stat("Change 24h", QStringLiteral("Building"), "aucStat");
  if (s->change_7d_ready)
    set_stat("Change 7d", change_text(ind.change_7d), by_sign(ind.change_7d));
  else
    set_stat("Change 7d", QStringLiteral("Building"), "aucStat");
  // Until the 24-hour change is ready, a non-zero 30-day change is shown in the neutral style, and
  // zero is taken as not known yet and reads "Building".
  if (s->change_24h_ready)
    set_stat("Change 30d", change_text(ind.change_30d), by_sign(ind.change_30d));
  else if (ind.change_30d != 0)
    set_stat("Change 30d", change_text(ind.change_30d), "aucStat");
  else
    set_stat("Change 30d", QStringLiteral("Building"), "aucStat");
  set_stat("Volatility (30d)", QString::number(ind.volatility, 'f', 1) + "%", "aucStat");
  set_stat("30d Range",
           short_money(static_cast<double>(ind.low_30d)) + " to " + short_money(static_cast<double>(ind.high_30d)),
           "aucStat");
  set_stat("SMA 24h", average_text(ind.sma_24h), "aucStat");
  set_stat("SMA 7d", average_text(ind.sma_7d), "aucStat");
  set_stat("SMA 14d", average_text(ind.sma_14d), "aucStat");
  set_stat("EMA 7d", average_text(ind.ema_7d), "aucStat");
  set_stat("EMA 14d", average_text(ind.ema_14d), "aucStat");
  set_stat("Band (14d)", ind.band ? short_money(ind.band->lower) + " to " + short_money(ind.band->upper) : kNoValue,
           "aucStat");
  set_stat("Near Lowest",
           h ? count_text(ind.units_near_lowest) + " units (" + QString::number(ind.near_lowest_share, 'f', 0) + "%)"
             : kNoValue,
           "aucStat");

  // An empty list clears the chart, so the former item's depth does not stay while this item's
  // history is on its way.
  depth_chart_->set_depth(h ? h->depth : std::vector<qv::V2DepthTier>{});
  // The count is claimed only when there are tiers to back it; otherwise the general caption
  // stays.
  depth_note_->set_full_text(h && !h->depth.empty()
                                 ? count_text(ind.units_near_lowest) + " units within 10% of the lowest"
                                 : QStringLiteral("Units listed up to each price"));
}

void TerminalView::fill_item_tile() {
  const kiv::AuctionSnapshot* s = snapshot_.get();
  if (!item_row(s, selected_item_)) {
    item_tile_->setPixmap(QPixmap());
    item_tile_->setText(QString());
    item_tile_->setStyleSheet(tile_css(kivui::theme::kButton, kivui::theme::kHairline));
    return;
  }
  const qv::V2CatalogItem* entry = s->catalog ? s->catalog->find(selected_item_) : nullptr;
  // Limits the catalog's quality to 0 to 5 before it picks the colours, so 7 is drawn as 5. An
  // item without a catalog entry is drawn as quality 1.
  const int q = entry ? std::clamp(entry->quality, 0, 5) : 1;
  IconCache* cache = item_icons();
  // A missing cache and an icon that is not available both end in a null pixmap, and the tile then
  // shows a letter in the quality's colours.
  const QPixmap icon = cache ? cache->icon(selected_item_) : QPixmap();
  if (icon.isNull()) {
    item_tile_->setPixmap(QPixmap());
    // Set after the pixmap, because a QLabel holds one kind of content and the later call replaces
    // the earlier one.
    item_tile_->setText(tile_letter(text_of(s->item_name(selected_item_))));
    item_tile_->setStyleSheet(tile_css(quality_tint(q), quality_color(q)));
    return;
  }
  // The picture below brings its own rounded frame, so the label's background and border from the
  // letter tile have to go.
  item_tile_->setStyleSheet(QStringLiteral("QLabel#aucTile { background: transparent; border: none; }"));
  const qreal ratio = item_tile_->devicePixelRatioF();
  // The pixmap is made in device pixels: a 40 px tile at a ratio of 1.5 becomes 60 by 60. With the
  // ratio set on it, the painting below can go on using the label's own 40 px coordinates.
  QPixmap drawn(static_cast<int>(std::lround(item_tile_->width() * ratio)),
                static_cast<int>(std::lround(item_tile_->height() * ratio)));
  drawn.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined, and the corners outside the rounded clip are not painted
  // later.
  drawn.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the pixmap before the label
    // receives it.
    QPainter p(&drawn);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Inset by half a pixel so the 1 px frame falls wholly inside: for a 40 px tile its centre
    // line runs from 0.5 to 39.5 and its edges reach 0 and 40.
    const QRectF rect(0.5, 0.5, item_tile_->width() - 1.0, item_tile_->height() - 1.0);
    QPainterPath path;
    path.addRoundedRect(rect, 6, 6);
    p.setClipPath(path);
    p.drawPixmap(rect, icon, QRectF(icon.rect()));
    // The clip follows the frame's centre line, so leaving it on would cut off the outer half of
    // the pen.
    p.setClipping(false);
    p.setPen(QPen(quality_color(q), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect, 6, 6);
  }
  item_tile_->setText(QString());
  // Must follow setText, which clears a label's pixmap when it changes the content.
  item_tile_->setPixmap(drawn);
}

}  // namespace kivui::auc
