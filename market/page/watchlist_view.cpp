// The Auctions page's "Watchlist & Alerts" view: its construction, its fill
// from the snapshot, and the editor (resolving a typed item, the form for a
// new or an existing entry, adding, replacing and removing entries).
#include "market/page/watchlist_view.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCompleter>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>

#include <optional>
#include <string>

#include "market/money_text.h"
#include "market/page/auction_models.h"
#include "market/page/auction_widgets.h"
#include "market/page/item_delegates.h"
#include "market/page/item_resolve.h"
#include "market/page/market_model.h"
#include "theme/page_helpers.h"

namespace kivui::auc {

namespace {

// Shows the watched items in a table beside the triggered alerts and a note on the price sources,
// and lets the user edit the list. A snapshot supplies the list, names, quotes and alerts; items_
// is the working copy that edits change, and fill() redraws the view from both. open_editor()
// stores the row being edited in editor_row_, and add_watch() later reads it to decide between
// replacing and appending. A successful add or removal updates items_, hands the whole list to the
// save callback and then calls fill().
constexpr std::size_t kWatchMax = 500;

const char kNoHouse[] = "There is no auction house to watch yet.";
const char kNoItem[] = "Pick an item from the list, or type its item number.";
const char kBadPrice[] = "Write a price like 45s, 1g 20s or 2g.";
const char kNoTarget[] = "Give a buy target, a sell target, or both.";
const char kNotKept[] = "That entry cannot be kept. Check the prices and the note.";
// The limit is spelled out in this text, so it has to change together with kWatchMax.
const char kFull[] = "The watchlist is full (500 items). Remove one first.";

// The view passed to the parser points into the local byte array, which therefore has to stay
// alive until the call returns. An empty optional means the text could not be read as a price,
// which add_watch() reports as kBadPrice.
std::optional<std::int64_t> money(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return kiv::parse_money(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// A target below 1 copper counts as not set, so its field is left blank instead of showing a zero
// price.
QString target_text(long long copper) { return copper >= 1 ? text_of(qv::copper_text(copper)) : QString(); }

}  // namespace

// The order matters: build_editor() and build_side() create the widgets that connect_controls()
// and fill() use without null checks, so those two run last. With no snapshot and no items yet,
// the first fill() disables Edit and Remove and shows the hint for an empty list.
WatchlistView::WatchlistView(Callbacks callbacks, QWidget* parent) : QWidget(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("aucView"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);

  auto* left_box = new QVBoxLayout;
  QFrame* left = card(left_box, 12, 10, 12, 12, 8);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  line->addWidget(section_label(QStringLiteral("Watchlist")));
  line->addStretch();
  add_button_ = new QPushButton(QStringLiteral("Add Item"));
  edit_button_ = new QPushButton(QStringLiteral("Edit"));
  edit_button_->setObjectName(QStringLiteral("aucQuiet"));
  remove_button_ = new QPushButton(QStringLiteral("Remove"));
  remove_button_->setObjectName(QStringLiteral("aucQuiet"));
  line->addWidget(add_button_);
  line->addWidget(edit_button_);
  line->addWidget(remove_button_);
  left_box->addLayout(line);
  watch_model_ = new WatchModel(this);
  watch_model_->setObjectName(QStringLiteral("aucWatchModel"));
  watch_table_ = make_flex_table(watch_model_, false);
  watch_table_->setAccessibleName(QStringLiteral("Watchlist"));
  // Notes stay in the model's rows but take no table column; they are read and changed in the
  // editor.
  watch_table_->setColumnHidden(static_cast<int>(WatchCol::Note), true);
  // The table does not take ownership of a column delegate, so the delegate gets the table as its
  // parent to be deleted with it.
  watch_table_->setItemDelegateForColumn(0, new ItemDelegate(watch_table_));
  watch_table_->set_flex_columns({{0, 120}}, {});
  left_box->addWidget(watch_table_, 1);

  build_editor();
  left_box->addWidget(editor_);
  layout->addWidget(left, 5);

  QVBoxLayout* right = build_side();
  layout->addLayout(right, 2);
  // In a narrow view the alerts and the live-scan note go under the list,
  // each card at a height it can be read at, rather than beside it squeezed.
  left->setMinimumWidth(380);
  installEventFilter(new WidthWatcher(
      [this, layout, left](int width) {
        const bool stacked = width < kSideBySideWidth;
        const auto want = stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        // Runs on width changes, so it leaves early unless the direction really flips. One pixel
        // under kSideBySideWidth stacks the cards with minimum heights of 360 and 220; at
        // kSideBySideWidth itself they return to a row and both minimums drop to 0.
        if (layout->direction() == want) return;
        layout->setDirection(want);
        left->setMinimumHeight(stacked ? 360 : 0);
        alerts_card_->setMinimumHeight(stacked ? 220 : 0);
      },
      this));

  connect_controls();
  fill();
}

// The editor under the list: item, buy and sell prices, note, alerts.
void WatchlistView::build_editor() {
  editor_ = new QFrame;
  editor_->setObjectName(QStringLiteral("aucEditor"));
  // Stays hidden until open_editor() shows it.
  editor_->hide();
  // Row 0 holds the captions, row 1 the fields and row 2 the actions across all four columns. The
  // buddy loop below relies on a caption and its field sharing a column.
  auto* grid = new QGridLayout(editor_);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(6);
  const int stretches[] = {3, 2, 2, 3};
  const char* const captions[] = {"ITEM", "BUY AT OR BELOW", "SELL AT OR ABOVE", "NOTE"};
  for (int c = 0; c < 4; ++c) {
    grid->setColumnStretch(c, stretches[c]);
    grid->addWidget(plain_label(QString::fromLatin1(captions[c]), "aucCaption"), 0, c);
  }
  editor_item_ = new QLineEdit;
  editor_item_->setObjectName(QStringLiteral("aucWatchItem"));
  editor_item_->setPlaceholderText(QStringLiteral("Item name or number"));
  editor_buy_ = new QLineEdit;
  editor_buy_->setObjectName(QStringLiteral("aucWatchBuy"));
  editor_buy_->setPlaceholderText(QStringLiteral("e.g. 45s or 1g 20s"));
  editor_sell_ = new QLineEdit;
  editor_sell_->setObjectName(QStringLiteral("aucWatchSell"));
  editor_sell_->setPlaceholderText(QStringLiteral("e.g. 2g"));
  editor_note_ = new QLineEdit;
  editor_note_->setObjectName(QStringLiteral("aucWatchNote"));
  editor_note_->setPlaceholderText(QStringLiteral("Optional"));
  // The field counts UTF-16 units, while add_watch() stores the note as UTF-8, so 200 accented
  // letters can become 400 bytes. watch_item_valid() still has the last word on the stored entry.
  editor_note_->setMaxLength(200);
  grid->addWidget(editor_item_, 1, 0);
  grid->addWidget(editor_buy_, 1, 1);
  grid->addWidget(editor_sell_, 1, 2);
  grid->addWidget(editor_note_, 1, 3);
  // Each caption names the field under it, for assistive tools.
  for (int c = 0; c < 4; ++c)
    if (auto* caption = qobject_cast<QLabel*>(grid->itemAtPosition(0, c)->widget()))
      caption->setBuddy(grid->itemAtPosition(1, c)->widget());
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  editor_alerts_ = new QCheckBox(QStringLiteral("Alerts on"));
  editor_alerts_->setObjectName(QStringLiteral("aucWatchAlerts"));
  editor_alerts_->setChecked(true);
  editor_status_ = plain_label(QString(), "aucStatus");
  editor_status_->setWordWrap(true);
  editor_save_ = new QPushButton(QStringLiteral("Save"));
  editor_cancel_ = new QPushButton(QStringLiteral("Cancel"));
  editor_cancel_->setObjectName(QStringLiteral("aucQuiet"));
  actions->addWidget(editor_alerts_);
  actions->addWidget(editor_status_, 1);
  actions->addWidget(editor_save_);
  actions->addWidget(editor_cancel_);
  grid->addLayout(actions, 2, 0, 1, 4);
}

// The side: triggered alerts and the live-scan note.
QVBoxLayout* WatchlistView::build_side() {
  // Created without a parent; the constructor adds it to the main layout, which then owns it.
  auto* right = new QVBoxLayout;
  right->setSpacing(10);
  auto* alerts_box = new QVBoxLayout;
  QFrame* alerts_card = card(alerts_box, 12, 10, 12, 12, 8);
  alerts_card_ = alerts_card;
  alerts_box->addWidget(section_label(QStringLiteral("Triggered Alerts")));
  auto* alerts_scroll = new QScrollArea;
  alerts_scroll->setObjectName(QStringLiteral("aucAlertsScroll"));
  alerts_scroll->setWidgetResizable(true);
  alerts_scroll->setFrameShape(QFrame::NoFrame);
  alerts_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* alerts_body = new QWidget;
  alerts_body->setObjectName(QStringLiteral("aucCardBody"));
  alerts_layout_ = new QVBoxLayout(alerts_body);
  alerts_layout_->setContentsMargins(0, 0, 4, 0);
  alerts_layout_->setSpacing(8);
  // This stretch stays the last entry of the layout and pushes the alerts to the top. fill()
  // inserts its labels by index in front of it.
  alerts_layout_->addStretch();
  alerts_scroll->setWidget(alerts_body);
  alerts_box->addWidget(alerts_scroll, 1);
  right->addWidget(alerts_card, 1);

  auto* blend_box = new QVBoxLayout;
  QFrame* blend_card = card(blend_box, 12, 10, 12, 12, 8);
  auto* blend_line = new QHBoxLayout;
  blend_line->addWidget(section_label(QStringLiteral("Live-Scan Blending")));
  blend_line->addStretch();
  live_badge_ = plain_label(QStringLiteral("Blizzard API"), "aucBadgeApi");
  blend_line->addWidget(live_badge_);
  blend_box->addLayout(blend_line);
  live_note_ = plain_label(QString(), "aucNote");
  live_note_->setWordWrap(true);
  blend_box->addWidget(live_note_);
  right->addWidget(blend_card);
  return right;
}

// Row numbers from the table are used directly as indexes into items_, which relies on fill()
// building one row per item in the same order. Any change that sorts or filters the table has to
// map the rows back first.
void WatchlistView::connect_controls() {
  connect(add_button_, &QPushButton::clicked, this, [this] { open_editor(-1); });
  // The button is enabled whenever the list has entries, even with no current row, so the index is
  // checked here. Remove does the same.
  connect(edit_button_, &QPushButton::clicked, this, [this] {
    const QModelIndex current = watch_table_->currentIndex();
    if (current.isValid()) open_editor(current.row());
  });
  connect(remove_button_, &QPushButton::clicked, this, [this] {
    const QModelIndex current = watch_table_->currentIndex();
    if (current.isValid()) remove_watch(current.row());
  });
  connect(editor_save_, &QPushButton::clicked, this, [this] { save_editor(); });
  // Cancelling only hides the form. Nothing has been written to items_ yet, and the next
  // open_editor() overwrites the fields and editor_row_.
  connect(editor_cancel_, &QPushButton::clicked, this, [this] { editor_->hide(); });
  connect(watch_table_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { open_editor(index.row()); });
}

WatchlistView::~WatchlistView() = default;

// Replaces the working list with the snapshot's own, so local edits that the snapshot does not
// contain are dropped from the view. A null snapshot empties the list.
void WatchlistView::set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap) {
  snapshot_ = std::move(snap);
  items_ = snapshot_ ? snapshot_->watchlist : std::vector<qv::WatchItem>{};
  fill();
}

// Swaps only the list; names, quotes and alerts still come from the snapshot already held.
void WatchlistView::set_items(std::vector<qv::WatchItem> items) {
  items_ = std::move(items);
  fill();
}

// Rebuilds the table, alert labels, badge and source note from scratch, so it can be called after
// any change to items_ or snapshot_. It must cope with a null snapshot: rows then read like "Item
// 123" and carry no quote or alert marks.
void WatchlistView::fill() {
  const kiv::AuctionSnapshot* s = snapshot_.get();
  std::vector<WatchRow> rows;
  rows.reserve(items_.size());
  for (const qv::WatchItem& w : items_) {
    WatchRow row;
    row.item = w;
    row.name = s ? text_of(s->item_name(w.item_id)) : "Item " + QString::number(w.item_id);
    const qv::V2HouseInfo* h = s ? find_house(*s, w.house_id) : nullptr;
    // Drops the common suffix to keep the column short, so "Stormwind Auction House" becomes
    // "Stormwind". An unknown or nameless house falls back to its id.
    row.house = h && !h->name.empty() ? text_of(h->name).remove(QStringLiteral(" Auction House")) : text_of(w.house_id);
    if (s) {
      // The snapshot can quote its own house directly. For another house the quote is built from
      // that house's summary, and without one the row keeps its default quote.
      if (w.house_id == s->house_id) {
        row.quote = s->quote(w.item_id);
      } else {
        const qv::V2Summary* summary = nullptr;
        for (const qv::V2Summary& sum : s->summaries)
          if (sum.id == w.house_id) summary = &sum;
        if (summary)
          row.quote = qv::blend_quote(w.item_id, summary->find(w.item_id), summary->updated, nullptr, s->now);
      }
      // Alerts are matched by item and house, not by row, so two entries for the same pair are
      // both marked. Both flags can be set on one row when its buy and sell alerts are present.
      for (const qv::WatchAlert& a : s->alerts) {
        if (a.item.item_id != w.item_id || a.item.house_id != w.house_id) continue;
        if (a.kind != 0)
          row.sell_alert = true;
        else
          row.buy_alert = true;
      }
    }
    rows.push_back(std::move(row));
  }
  watch_model_->set_rows(std::move(rows));
  edit_button_->setEnabled(!items_.empty());
  remove_button_->setEnabled(!items_.empty());

  // Deletes the old labels at once, then clears the list so no dangling pointers remain. The
  // trailing stretch is not in alert_labels_ and survives.
  for (QWidget* w : alert_labels_) {
    alerts_layout_->removeWidget(w);
    delete w;
  }
  alert_labels_.clear();
  auto add_label = [this](QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The count before the push is the insert position: the first label goes to 0, the second to
    // 1, and the stretch moves down behind them.
    alerts_layout_->insertWidget(static_cast<int>(alert_labels_.size()), label);
    alert_labels_.push_back(label);
  };
  // These come from the snapshot and not from items_, so adding or removing an entry does not
  // change the cards until a new snapshot arrives.
  if (s && !s->alerts.empty()) {
    for (const qv::WatchAlert& a : s->alerts) {
      auto* label = new QLabel;
      label->setObjectName(QStringLiteral("aucAlert"));
      label->setTextFormat(Qt::PlainText);
      label->setText((a.kind != 0 ? QString::fromUtf8("\u25B2 Sell target reached")
                                  : QString::fromUtf8("\u25BC Buy target reached")) +
                     "\n" + text_of(a.text));
      add_label(label);
    }
  } else {
    auto* label = new QLabel;
    // The different object name keeps this hint out of alert_texts(), which collects only labels
    // named aucAlert.
    label->setObjectName(QStringLiteral("aucNote"));
    label->setTextFormat(Qt::PlainText);
    label->setText(items_.empty()
                       ? QStringLiteral("Add an item and a target price. An alert shows here when the lowest listed "
                                        "price reaches it.")
                       : QStringLiteral("No alerts right now. An alert shows here when a lowest listed price reaches "
                                        "one of your targets."));
    add_label(label);
  }

  const qv::V2Summary* api = s && s->has_summary && !s->summaries.empty() ? &s->summaries.front() : nullptr;
  // The scan must be strictly newer: with the summary updated at 1000, a scan at 1000 keeps the
  // API badge and one at 1001 switches to live.
  const bool live = api && s->scan && s->scan->time > api->updated;
  live_badge_->setText(live ? QStringLiteral("Live In-Game Scan") : QStringLiteral("Blizzard API"));
  set_style_name(live_badge_, live ? "aucBadgeLive" : "aucBadgeApi");

  QString note = QStringLiteral("Blizzard API");
  note += api ? ": " + WatchModel::age_words(s->now - api->updated) + ", refreshed about once an hour."
              : QStringLiteral(": no data yet.");
  note += "\n" + QStringLiteral("Live In-Game Scan");
  // Ages are measured against the snapshot's own time, not the clock, so they stand still until
  // another snapshot is set.
  if (s && s->scan) {
    note += ": " + WatchModel::age_words(s->now - s->scan->time) + ", " +
            count_text(static_cast<std::int64_t>(s->scan->items.size())) +
            " items from your own scan at the auction house.";
  } else {
    note += QStringLiteral(": none yet. Scan at the auction house in the game and it shows here at once.");
  }
  note += QStringLiteral("\nEach price uses whichever of the two is newer for that item.");
  live_note_->setText(note);
}

QString WatchlistView::editor_message() const { return editor_status_->text(); }

QStringList WatchlistView::alert_texts() const {
  QStringList out;
  for (const QWidget* w : alert_labels_)
    if (const auto* label = qobject_cast<const QLabel*>(w); label && label->objectName() == QLatin1String("aucAlert"))
      out << label->text();
  return out;
}

QString WatchlistView::badge_text() const { return live_badge_->text(); }

QString WatchlistView::badge_style() const { return live_badge_->objectName(); }

QString WatchlistView::source_note() const { return live_note_->text(); }

// ---- Editor ----------------------------------------------------------------------

long long WatchlistView::resolve_item(const QString& text) const {
  // The qualified name is required: inside the class, the member of the same name hides the free
  // function. A result of 0 means no item was found.
  return kivui::auc::resolve_item(snapshot_.get(), text);
}

// Any row outside the list opens a blank form for a new entry. With three items, rows 0 to 2 edit
// and both -1 and 3 add.
void WatchlistView::open_editor(int row) {
  if (!editor_ || !editor_item_ || !editor_buy_ || !editor_sell_ || !editor_note_ || !editor_alerts_) return;
  if (row < 0 || row >= static_cast<int>(items_.size())) {
    editor_row_ = -1;
    // Prefills the item selected elsewhere when the callback is set and returns a nonzero id. The
    // name comes from the snapshot, so without one the field starts empty.
    const long long selected = callbacks_.selected_item ? callbacks_.selected_item() : 0;
    editor_item_->setText(selected != 0 && snapshot_ ? text_of(snapshot_->item_name(selected)) : QString());
    editor_buy_->clear();
    editor_sell_->clear();
    editor_note_->clear();
    editor_alerts_->setChecked(true);
  } else {
    editor_row_ = row;
    const qv::WatchItem& w = items_[static_cast<std::size_t>(row)];
    // The item is kept as text only, and saving resolves that text again; without a snapshot the
    // plain number is shown.
    editor_item_->setText(snapshot_ ? text_of(snapshot_->item_name(w.item_id)) : QString::number(w.item_id));
    editor_buy_->setText(target_text(w.target_buy));
    editor_sell_->setText(target_text(w.target_sell));
    editor_note_->setText(text_of(w.note));
    editor_alerts_->setChecked(w.enabled);
  }

  // A fresh completer over the names of the shown house's items; the line
  // edit deletes the last one (its child), so no stale names are offered.
  editor_item_->setCompleter(nullptr);
  if (snapshot_ && snapshot_->catalog) {
    QStringList names;
    if (snapshot_->has_summary && !snapshot_->summaries.empty()) {
      for (const qv::V2SummaryItem& r : snapshot_->summaries.front().items)
        if (const qv::V2CatalogItem* c = snapshot_->catalog->find(r.item_id)) names << text_of(c->name);
    }
    auto* completer = new QCompleter(names, editor_item_);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches anywhere in the name, so typing "cloth" also offers "Runecloth".
    completer->setFilterMode(Qt::MatchContains);
    editor_item_->setCompleter(completer);
  }

  // Clears the message of an earlier refused save.
  if (editor_status_) editor_status_->clear();
  editor_->show();
  editor_item_->setFocus();
}

void WatchlistView::save_editor() {
  if (!editor_item_ || !editor_buy_ || !editor_sell_ || !editor_note_ || !editor_alerts_) return;
  // The form closes only on success; after a refusal it stays open with the typed text and the
  // reason.
  if (add_watch(editor_item_->text(), editor_buy_->text(), editor_sell_->text(), editor_note_->text(),
                editor_alerts_->isChecked()) &&
      editor_)
    editor_->hide();
}

// Checks everything before touching items_, so a refusal leaves the list unchanged and unsaved.
// The first failed check decides the message.
bool WatchlistView::add_watch(const QString& item, const QString& buy, const QString& sell, const QString& note,
                              bool enabled) {
  auto refuse = [this](const char* message) {
    if (editor_status_) editor_status_->setText(QString::fromUtf8(message));
    return false;
  };
  if (!snapshot_ || snapshot_->house_id.empty()) return refuse(kNoHouse);
  const long long id = resolve_item(item);
  if (id == 0) return refuse(kNoItem);
  const std::optional<std::int64_t> buy_copper = money(buy);
  const std::optional<std::int64_t> sell_copper = money(sell);
  if (!buy_copper || !sell_copper) return refuse(kBadPrice);
  // One target is enough: a buy price of 4500 with a sell price of 0 passes, while 0 and 0 is
  // refused.
  if (*buy_copper == 0 && *sell_copper == 0) return refuse(kNoTarget);

  qv::WatchItem entry;
  entry.item_id = id;
  entry.house_id = snapshot_->house_id;
  entry.target_buy = *buy_copper;
  entry.target_sell = *sell_copper;
  entry.note = note.trimmed().toStdString();
  entry.enabled = enabled;
  if (!qv::watch_item_valid(entry)) return refuse(kNotKept);

  // Where the entry goes: the row being edited while it still exists; for a
  // new entry the (last) entry of the same item at the same house; else the
  // end of the list, which is refused once it holds 500 entries.
  int target = -1;
  if (editor_row_ >= 0) {
    // If the list shrank below the edited row meanwhile, target stays -1 and the entry is appended
    // instead.
    if (editor_row_ < static_cast<int>(items_.size())) target = editor_row_;
  } else {
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
      const qv::WatchItem& w = items_[static_cast<std::size_t>(i)];
      if (w.item_id == entry.item_id && w.house_id == entry.house_id) {
        target = i;
        break;
      }
    }
  }
  // The limit applies to appending only: a list of 499 can grow to 500, and a full list still
  // accepts replacements.
  if (target < 0 && items_.size() >= kWatchMax) return refuse(kFull);
  if (target >= 0)
    items_[static_cast<std::size_t>(target)] = std::move(entry);
  else
    items_.push_back(std::move(entry));

  // Without this reset, the next direct call to add_watch() would overwrite the row just edited.
  editor_row_ = -1;
  if (editor_status_) editor_status_->clear();
  if (callbacks_.save_watchlist) callbacks_.save_watchlist(items_);
  fill();
  return true;
}

bool WatchlistView::remove_watch(int row) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return false;
  // Erasing shifts later entries up: with row 3 in the editor, removing row 1 moves that entry to
  // row 2. The steps below therefore forget the edited row and close the form, discarding unsaved
  // text.
  items_.erase(items_.begin() + row);
  editor_row_ = -1;
  if (editor_) editor_->hide();
  if (callbacks_.save_watchlist) callbacks_.save_watchlist(items_);
  fill();
  return true;
}

}  // namespace kivui::auc
