/*
 * Shows the roster as a list with filters and sorting, and below it either the selected
 * character's tabs or a search answer. refresh reads the saved files through runner_, and apply
 * swaps in the new data and refills the choices, totals, list and search. From the list, control
 * passes to show_selected and then fill_tab. The selection is kept in current_key_ as a character
 * key, not a row, so it survives sorting and reloading. While code fills the widgets, updating_
 * mutes their handlers.
 */
#include "roster/page/muster_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <optional>

#include "roster/muster_texts.h"
#include "roster/page/gold_chart.h"
#include "theme/drawn_accessible.h"
#include "theme/page_helpers.h"
#include "theme/table_accessible.h"
#include "theme/theme.h"

namespace kivui::mus {

// The names between @ signs are filled in by theme::fill. The selectors rely on the object names
// set in the build functions, so renaming a widget there silently drops its style. This text is
// appended after kControlsTemplate, and with equal specificity the later rule wins.
const char kMusterTemplate[] =
    "\n"
    "QWidget#musterPage, QWidget#musBody { background: @window@; }\n"
    "QLabel#pageTitle { @font.head@ font-size: @px.title@px; color: @heading@; }\n"
    "QLabel#pageLead { color: @inkSoft@; }\n"
    "QLabel#musStatus { color: @highlight@; font-size: @px.note@px; }\n"
    "QLabel#musTotals { color: @text@; @font.semi@ }\n"
    "QLabel#musTotalLines { color: @inkSoft@; font-size: @px.note@px; }\n"
    "QLabel#musName { @font.semi@ font-size: @px.heading@px; color: @heading@; }\n"
    "QLabel#musInfo { color: @inkSoft@; }\n"
    "QLabel#musFresh, QLabel#musFoundNote { color: @highlight@; font-size: @px.note@px; }\n"
    "QLabel#musEmpty, QLabel#musNothing { background: @cardFill@; border: @line@px solid @hairline@; border-radius: "
    "@r.card@px; padding: @pad@px; color: @text@; }\n"
    "QLabel#musFoundHead { @font.semi@ font-size: @px.heading@px; color: @heading@; }\n"
    "\n"
    "QPushButton#musTab { background: @buttonDown@; color: @inkSoft@; border: @line@px solid @hairline@; "
    "border-radius: @r.control@px; padding: @sp.s@px @sp.m@px; }\n"
    "QPushButton#musTab:hover { background: @tabFillHover@; color: @text@; border: @line@px solid @slotLine@; }\n"
    "QPushButton#musTab:checked { background: @button@; color: @heading@; border: @line@px solid @goldDark@; "
    "border-bottom: 2px solid @accent@; }\n"
    "\n"
    "QSplitter::handle { background: @window@; }\n";

namespace {

// The search's width; in a page narrower than kNarrowPage it takes
// kNarrowSearch so the boxes beside it keep their whole texts.
constexpr int kSearchWidth = 330;
// Compared with the page's width in resizeEvent, which switches the search box between its two
// minimum widths.
constexpr int kNarrowPage = 720;
constexpr int kNarrowSearch = 240;

// Cells carry two private values: the character's position in MusterData::characters, and the
// share for the progress bar. They start above Qt::UserRole, the role under which the filter boxes
// keep their values.
constexpr int kIndexRole = Qt::UserRole + 1;
constexpr int kShareRole = Qt::UserRole + 2;
const char kReading[] = "Reading the saved files...";
// The text that marks a value not saved yet. list_cell compares the whole cell text with it, so
// row texts have to use exactly these bytes to be drawn soft.
const char kDash[] = "\xe2\x80\x94";

// A list cell that sorts by its number where the column holds one.
class SortItem : public QTableWidgetItem {
 public:
  explicit SortItem(const QString& text) : QTableWidgetItem(text, 0) {}
  // Only this constructor makes a cell numeric, so a column sorts by number when its cells are
  // built with a value.
  SortItem(const QString& text, double value) : QTableWidgetItem(text, 0), sort_value_(value), numeric_(true) {}
  ~SortItem() override = default;

  // QTableWidget calls this when it sorts. Numbers are compared only if both cells have one; by
  // text, "10" would come before "9". A value not saved is -1 and so sorts below a real 0. The
  // rest compare by shown text, ignoring case.
  bool operator<(const QTableWidgetItem& other) const override {
    const auto* o = dynamic_cast<const SortItem*>(&other);
    if (o != nullptr && numeric_ && o->numeric_) return sort_value_ < o->sort_value_;
    return QString::compare(data(Qt::DisplayRole).toString(), other.data(Qt::DisplayRole).toString(),
                            Qt::CaseInsensitive) < 0;
  }

 private:
  double sort_value_ = 0;
  bool numeric_ = false;
};

// Draws the cell, then a thin progress bar along its bottom for a share of 0 or more.
class ShareDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  ~ShareDelegate() override = default;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant v = index.data(kShareRole);
    // Cells without the role and cells with a negative share get no bar, which is how fill_tab
    // keeps it to a single cell per row.
    if (!v.isValid()) return;
    const double share = v.toDouble();
    if (share < 0) return;
    const QRect& r = option.rect;
    // The bar keeps seven pixels clear on either side and is three pixels high. In a cell 100
    // pixels wide starting at 0 it runs from 7 to 92, a track of 86 pixels. At 14 pixels or less,
    // right falls before left and nothing is drawn.
    const int left = r.left() + 7;
    const int right = r.left() + std::max(r.width(), 14) - 8;
    const int bottom = r.top() + r.height() - 1;
    if (right < left) return;
    painter->fillRect(QRect(QPoint(left, bottom - 4), QPoint(right, bottom - 2)), theme::kSlotBottom);
    const int track = right - left + 1;
    // Shares above 1 fill the track and no more. The added 0.5 rounds to the nearest pixel, so a
    // small share can come out as 0 and leave just the empty track.
    const int n = static_cast<int>(track * std::min(share, 1.0) + 0.5);
    if (n > 0) painter->fillRect(QRect(left, bottom - 4, n, 3), theme::kAccentDark);
  }
};

QLabel* label(const QString& text, const char* name, bool wrap) {
  auto* l = new QLabel(text);
  // Character, realm and item names come from saved files; as plain text, a "<" in them is shown
  // and not read as markup.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

// Built-in sorting stays off here. With it on, a row could move as soon as its sort cell was set,
// and the remaining cells would land in another row; fill_list sorts once after all cells are in
// place.
QTableWidget* table(int columns, const char* name) {
  auto* t = new TableWidget(0, columns);
  t->setObjectName(QString::fromLatin1(name));
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setAlternatingRowColors(true);
  t->setShowGrid(false);
  t->setWordWrap(false);
  t->verticalHeader()->hide();
  t->verticalHeader()->setDefaultSectionSize(26);
  t->horizontalHeader()->setHighlightSections(false);
  t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return t;
}

// One column of the character list: its title, the row's text it shows,
// the number it sorts by (by its text, case folded, where it has none) and
// the colour of its text (the table's own where it has none). A cell that
// shows the dash of a value not saved yet is drawn soft and says so in its
// tooltip, whatever its column. Adding a column is one row here.
struct ListColumn {
  const char* title;
  std::string kiv::MusterRow::*text;
  std::optional<double> (*sort_value)(const kiv::MusterRow&);
  std::optional<QColor> (*colour)(const kiv::MusterRow&);
};

// Named null pointers, so the column table below reads in words. list_cell tests for null before
// calling.
constexpr std::optional<double> (*kByText)(const kiv::MusterRow&) = nullptr;
constexpr std::optional<QColor> (*kTextColour)(const kiv::MusterRow&) = nullptr;

// The order here is the order on screen, and a position in this array is also what sort_column_
// holds.
const ListColumn kListColumns[] = {
    {"Name", &kiv::MusterRow::name, kByText, kTextColour},
    {"Realm", &kiv::MusterRow::realm, kByText, kTextColour},
    {"Game", &kiv::MusterRow::game, kByText, kTextColour},
    {"Class", &kiv::MusterRow::class_text, kByText,
     [](const kiv::MusterRow& r) {
       // Without a class token no colour is returned, so a dash in this column keeps the soft
       // colour list_cell gave it.
       return r.class_file.empty() ? std::optional<QColor>() : std::optional<QColor>(class_colour(r.class_file));
     }},
    {"Level", &kiv::MusterRow::level_text,
     [](const kiv::MusterRow& r) { return std::optional<double>(static_cast<double>(r.level)); }, kTextColour},
    {"Faction", &kiv::MusterRow::faction, kByText, kTextColour},
    {"Gold", &kiv::MusterRow::gold_text,
     [](const kiv::MusterRow& r) { return std::optional<double>(static_cast<double>(r.copper)); }, kTextColour},
    {"Played", &kiv::MusterRow::played_text, [](const kiv::MusterRow& r) { return std::optional<double>(r.played); },
     kTextColour},
    {"Last seen", &kiv::MusterRow::seen_text, [](const kiv::MusterRow& r) { return std::optional<double>(r.seen); },
     kTextColour},
};
constexpr int kListColumnCount = static_cast<int>(std::size(kListColumns));

QStringList list_titles() {
  QStringList titles;
  for (const ListColumn& column : kListColumns) titles << QString::fromLatin1(column.title);
  return titles;
}

// The list's cell of one column for a row.
SortItem* list_cell(const ListColumn& column, const kiv::MusterRow& r) {
  const QString text = text_of(r.*column.text);
  // Whether the column has a sort function decides the kind of cell: without one, SortItem
  // compares by text.
  const std::optional<double> value = column.sort_value ? column.sort_value(r) : std::nullopt;
  auto* cell = value ? new SortItem(text, *value) : new SortItem(text);
  // The character's position is stored with the cell, because after sorting or filtering the row
  // number no longer says which character it is.
  cell->setData(kIndexRole, QVariant::fromValue<qulonglong>(r.index));
  if (text == QString::fromUtf8(kDash)) {
    cell->setForeground(theme::kInkSoft);
    cell->setToolTip(QStringLiteral("Not saved yet"));
  }
  // Set after the dash's colour, so a column's own colour wins where both apply.
  if (const std::optional<QColor> colour = column.colour ? column.colour(r) : std::nullopt)
    cell->setForeground(*colour);
  return cell;
}

// The row's character index as a cell holds it; the size of the roster when none.
std::size_t index_of(const QTableWidgetItem* item, std::size_t size) {
  if (item == nullptr) return size;
  bool ok = false;
  const qulonglong v = item->data(kIndexRole).toULongLong(&ok);
  return ok && v < size ? static_cast<std::size_t>(v) : size;
}

// Every column of the list as wide as its widest text or title, with the
// cell's padding and frame as the view draws them (at least 20 pixels).
// Shaping text is the costly part, so per column only the sixteen
// longest texts (by characters) are measured; in these columns of names,
// numbers and fixed words the widest text is among them.
void fit_list_columns(QTableWidget* t) {
  constexpr std::size_t kMeasured = 16;
  const QFontMetrics titles(t->horizontalHeader()->font());
  for (int c = 0; c < t->columnCount(); ++c) {
    const QTableWidgetItem* head = t->horizontalHeaderItem(c);
    // The title gets a tenth more than its measured width plus 20 pixels: 100 pixels become 130.
    // An empty list therefore still has readable headings.
    int width = (head ? titles.horizontalAdvance(head->text()) * 11 / 10 : 0) + 20;
    std::vector<std::pair<qsizetype, int>> longest;  // (characters, row)
    for (int r = 0; r < t->rowCount(); ++r)
      if (const QTableWidgetItem* item = t->item(r, c)) longest.emplace_back(item->text().size(), r);
    const std::size_t n = std::min(kMeasured, longest.size());
    // Only the first n entries need to be in order, so a partial sort is enough; n is smaller than
    // sixteen when the list has fewer cells.
    std::partial_sort(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(n), longest.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    // Each measured cell as the view's style draws it, padding and frame
    // included (its own measure: texts of one length in characters differ
    // in the rounding of their widths).
    for (std::size_t i = 0; i < n; ++i)
      width = std::max(width, t->sizeHintForIndex(t->model()->index(longest[i].second, c)).width());
    t->horizontalHeader()->resizeSection(c, width);
  }
}

// Refills a box and keeps the choice by its value, since positions shift when a realm appears or
// goes. If the value is gone, the first entry is chosen. Clearing and choosing both emit change
// signals, so callers set updating_ first.
void fill_box(QComboBox* box, const std::vector<kiv::MusterChoice>& choices) {
  // Has to be read before clear(), which discards the current entry and its data.
  const QString kept = box->currentData(Qt::UserRole).toString();
  box->clear();
  for (const kiv::MusterChoice& c : choices) box->addItem(text_of(c.text), text_of(c.value));
  int chosen = 0;
  for (int i = 0; i < box->count(); ++i)
    if (box->itemData(i, Qt::UserRole).toString() == kept) {
      chosen = i;
      break;
    }
  if (box->count() > 0) box->setCurrentIndex(chosen);
}

// Picks the entry whose value is empty, the one that filters nothing, or the first entry if there
// is none.
void choose_every(QComboBox* box) {
  int chosen = 0;
  for (int i = 0; i < box->count(); ++i)
    if (box->itemData(i, Qt::UserRole).toString().isEmpty()) {
      chosen = i;
      break;
    }
  if (box->count() > 0) box->setCurrentIndex(chosen);
}

}  // namespace

// Identifies a character across reloads, where its position may change. The 0x01 bytes keep the
// parts apart: without them realm "ab" with name "c" would equal realm "a" with name "bc". Game
// and account are included so that namesakes stay distinct.
std::string character_key(const qv::CharacterRecord& r) {
  std::string key = r.flavor_dir;
  key += '\x01';
  key += r.account;
  key += '\x01';
  key += r.realm;
  key += '\x01';
  key += r.name;
  return key;
}

// Matches the token exactly, capitals included, and falls back to the ordinary text colour. The
// fractions are scaled and rounded, so 0.78 becomes 198.9 + 0.5, cut to 199.
QColor class_colour(const std::string& class_file) {
  struct Entry {
    const char* token;
    double r, g, b;
  };
  static const Entry kColours[] = {
      {"WARRIOR", 0.78, 0.61, 0.43}, {"PALADIN", 0.96, 0.55, 0.73},     {"HUNTER", 0.67, 0.83, 0.45},
      {"ROGUE", 1.0, 0.96, 0.41},    {"PRIEST", 1.0, 1.0, 1.0},         {"SHAMAN", 0.0, 0.44, 0.87},
      {"MAGE", 0.25, 0.78, 0.92},    {"WARLOCK", 0.53, 0.53, 0.93},     {"DRUID", 1.0, 0.49, 0.04},
      {"MONK", 0.0, 1.0, 0.6},       {"DEMONHUNTER", 0.64, 0.19, 0.79}, {"DEATHKNIGHT", 0.77, 0.12, 0.23},
      {"EVOKER", 0.2, 0.58, 0.5}};
  for (const Entry& e : kColours)
    if (class_file == e.token)
      return QColor(static_cast<int>(e.r * 255 + 0.5), static_cast<int>(e.g * 255 + 0.5),
                    static_cast<int>(e.b * 255 + 0.5));
  return theme::kText;
}

QColor quality_colour(int quality) {
  switch (quality) {
    case 0: return QColor(0x9e, 0x9e, 0x9e);
    case 2: return QColor(0x1f, 0xff, 0x00);
    case 3: return QColor(0x00, 0x70, 0xde);
    case 4: return QColor(0xa3, 0x36, 0xed);
    // Quality 1 and unknown negative values yield an invalid colour, which fill_tab takes as "keep
    // the table's own". Everything from 5 up shares one colour.
    default: return quality >= 5 ? QColor(0xff, 0x80, 0x00) : QColor();
  }
}

MusterPage::MusterPage(kiv::ICore& core, Options options, QWidget* parent)
    : QWidget(parent),
      core_(core),
      options_(std::move(options)),
      data_(std::make_shared<const kiv::MusterData>()),
      runner_([this](std::function<void()> fn) {
        // Queues the function for the thread that owns the page, so widgets are touched only
        // there. With the page as context object, Qt drops calls still waiting when the page is
        // destroyed.
        QMetaObject::invokeMethod(
            this, [fn = std::move(fn)]() { fn(); }, Qt::QueuedConnection);
      }) {
  setObjectName(QStringLiteral("musterPage"));
  setStyleSheet(theme::fill(QString::fromUtf8(kControlsTemplate) + QString::fromUtf8(kMusterTemplate)));

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(14, 20, 14, 20);
  page->setSpacing(8);

  build_head(page);
  page->addWidget(label(text_of(kiv::muster_lead() + " " + kiv::muster_new_details_note()), "pageLead", true));

  // The filters stand in a row of their own, shown only once there are
  // characters to filter: before that the boxes would be empty and unnamed.
  page->addWidget(build_filter_row());

  totals_label_ = label(QString(), "musTotals", true);
  total_lines_label_ = label(QString(), "musTotalLines", true);
  page->addWidget(totals_label_);
  page->addWidget(total_lines_label_);

  build_body(page);

  // The page opens on the "nothing" view with its reading text; apply switches to the list once
  // there are characters.
  body_stack_->setCurrentIndex(1);
  filter_row_->hide();
  totals_label_->hide();
  total_lines_label_->hide();

  // Connected last, because the handlers and the connections use widgets that the build functions
  // above create.
  connect_controls();

  if (options_.auto_refresh) {
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("musRefreshTimer"));
    timer_->setInterval(60000);
    // A hidden page skips the tick, since showEvent refreshes it anyway. The unforced refresh
    // reloads only when the fingerprint has changed, so a tick with unchanged files leaves the
    // list and its scroll position alone.
    connect(timer_, &QTimer::timeout, this, [this] {
      if (isVisible()) refresh(false);
    });
    timer_->start();
  }
}

// The title row: the page name, the status and the refresh button.
void MusterPage::build_head(QVBoxLayout* page) {
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  head->addWidget(label(QStringLiteral("Muster"), "pageTitle", false));
  head->addStretch(1);
  status_label_ = label(QString(), "musStatus", false);
  set_line_text(*status_label_, QString());
  head->addWidget(status_label_);
  refresh_button_ = new QPushButton(QStringLiteral("Refresh"));
  refresh_button_->setObjectName(QStringLiteral("quiet"));
  head->addWidget(refresh_button_);
  page->addLayout(head);
}

// The filters: game, realm and faction boxes and the search.
QWidget* MusterPage::build_filter_row() {
  // The widget is built here but shown and hidden by apply.
  filter_row_ = new QWidget;
  filter_row_->setObjectName(QStringLiteral("musFilters"));
  auto* filters = new QHBoxLayout(filter_row_);
  filters->setContentsMargins(0, 0, 0, 0);
  filters->setSpacing(8);
  game_box_ = new QComboBox;
  game_box_->setObjectName(QStringLiteral("musGame"));
  game_box_->setAccessibleName(QStringLiteral("Game"));
  realm_box_ = new QComboBox;
  realm_box_->setObjectName(QStringLiteral("musRealm"));
  realm_box_->setAccessibleName(QStringLiteral("Realm"));
  faction_box_ = new QComboBox;
  faction_box_->setObjectName(QStringLiteral("musFaction"));
  faction_box_->setAccessibleName(QStringLiteral("Faction"));
  for (QComboBox* box : {game_box_, realm_box_, faction_box_}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filters->addWidget(box);
  }
  filters->addStretch(1);
  search_edit_ = new QLineEdit;
  search_edit_->setObjectName(QStringLiteral("musSearch"));
  search_edit_->setPlaceholderText(text_of(kiv::muster_search_hint()));
  search_edit_->setAccessibleName(text_of(kiv::muster_search_hint()));
  search_edit_->setClearButtonEnabled(true);
  // Just the starting width; resizeEvent lowers it in a narrow page.
  search_edit_->setMinimumWidth(kSearchWidth);
  filters->addWidget(search_edit_);
  return filter_row_;
}

// The body: the list over the side views (a character, a search answer),
// or the "nothing" view.
void MusterPage::build_body(QVBoxLayout* page) {
  // The order in which pages are added fixes the numbers used elsewhere: in body_stack_ 0 is the
  // list and 1 the "nothing" view; in side_stack_ 0 is the character and 1 the search answer.
  body_stack_ = new QStackedWidget;
  body_stack_->setObjectName(QStringLiteral("musBodyStack"));
  page->addWidget(body_stack_, 1);
  auto* split = new QSplitter(Qt::Vertical);
  split->setObjectName(QStringLiteral("musBody"));
  split->setChildrenCollapsible(false);
  split->setHandleWidth(8);
  body_stack_->addWidget(split);

  list_table_ = table(kListColumnCount, "musList");
  list_table_->setAccessibleName(QStringLiteral("Characters"));
  list_table_->setMinimumHeight(112);
  list_table_->setHorizontalHeaderLabels(list_titles());
  // Sized to the contents by fit_list_columns after every fill: measuring the
  // texts directly is far cheaper than the header's own content sizing, which
  // asks the style for every cell of every row.
  list_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  list_table_->horizontalHeader()->setStretchLastSection(true);
  // The header's own indicator is off because fill_list writes an arrow into the title of the
  // sorted column.
  list_table_->horizontalHeader()->setSortIndicatorShown(false);
  list_table_->horizontalHeader()->setSectionsClickable(true);
  split->addWidget(list_table_);
  side_stack_ = new QStackedWidget;
  side_stack_->setObjectName(QStringLiteral("musSideStack"));
  split->addWidget(side_stack_);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);

  side_stack_->addWidget(build_character_view());
  side_stack_->addWidget(build_answer_view());

  // The "nothing" view.
  auto* nothing = new QWidget;
  nothing->setObjectName(QStringLiteral("musBody"));
  auto* nv = new QVBoxLayout(nothing);
  nv->setContentsMargins(0, 0, 0, 0);
  nothing_label_ = label(QString::fromUtf8(kReading), "musNothing", true);
  nv->addWidget(nothing_label_);
  nv->addStretch(1);
  body_stack_->addWidget(nothing);
}

// The character view: name, tabs and the tab's table or empty note.
QWidget* MusterPage::build_character_view() {
  auto* character = new QWidget;
  character->setObjectName(QStringLiteral("musBody"));
  auto* cv = new QVBoxLayout(character);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(6);
  name_label_ = label(QString(), "musName", false);
  info_label_ = label(QString(), "musInfo", true);
  cv->addWidget(name_label_);
  cv->addWidget(info_label_);
  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(6);
  tab_group_ = new QButtonGroup(this);
  tab_group_->setObjectName(QStringLiteral("musTabs"));
  tab_group_->setExclusive(true);
  // A button's id is its place in this array and also the index into detail_.sections, so this
  // order must match the sections muster_detail returns. Adding a tab also means raising the loop
  // limit and the range check in show_tab.
  const char* const kTabTexts[9] = {"Bags",         "Bank",       "Gear",        "Gold", "Professions",
                                    "Other skills", "Reputation", "Played time", "Mail"};
  for (int i = 0; i < 9; ++i) {
    auto* b = new QPushButton;
    b->setObjectName(QStringLiteral("musTab"));
    describe_as_tab(*b, QString::fromLatin1(kTabTexts[i]));
    tab_group_->addButton(b, i);
    tabs->addWidget(b);
  }
  tab_group_->button(0)->setChecked(true);
  tabs->addStretch(1);
  cv->addLayout(tabs);
  fresh_label_ = label(QString(), "musFresh", true);
  cv->addWidget(fresh_label_);
  // Page 0 holds the table with the chart, page 1 the note for an empty section; fill_tab picks
  // one by these numbers.
  tab_stack_ = new QStackedWidget;
  tab_stack_->setObjectName(QStringLiteral("musTabStack"));
  cv->addWidget(tab_stack_, 1);

  auto* table_page = new QWidget;
  table_page->setObjectName(QStringLiteral("musBody"));
  auto* tp = new QHBoxLayout(table_page);
  tp->setContentsMargins(0, 0, 0, 0);
  tp->setSpacing(8);
  // Starts without columns, because fill_tab sets number and titles anew for each section.
  tab_table_ = table(0, "musTable");
  tab_table_->setAccessibleName(tab_group_->button(0)->text());
  // The view does not take ownership of a delegate, so the table is made its parent and deletes
  // it.
  tab_table_->setItemDelegate(new ShareDelegate(tab_table_));
  tab_table_->setMinimumHeight(84);
  tp->addWidget(tab_table_, 1);
  gold_chart_ = new GoldChart;
  gold_chart_->setObjectName(QStringLiteral("musGoldChart"));
  gold_chart_->setMinimumSize(200, 84);
  gold_chart_->setFixedWidth(260);
  tp->addWidget(gold_chart_);
  tab_stack_->addWidget(table_page);
  auto* empty_page = new QWidget;
  empty_page->setObjectName(QStringLiteral("musBody"));
  auto* ep = new QVBoxLayout(empty_page);
  ep->setContentsMargins(0, 0, 0, 0);
  empty_label_ = label(QString(), "musEmpty", true);
  ep->addWidget(empty_label_);
  ep->addStretch(1);
  tab_stack_->addWidget(empty_page);
  return character;
}

// The search answer.
QWidget* MusterPage::build_answer_view() {
  auto* answer = new QWidget;
  answer->setObjectName(QStringLiteral("musBody"));
  auto* av = new QVBoxLayout(answer);
  av->setContentsMargins(0, 0, 0, 0);
  av->setSpacing(6);
  auto* answer_head = new QHBoxLayout;
  found_head_ = label(QString(), "musFoundHead", true);
  answer_head->addWidget(found_head_, 1);
  back_button_ = new QPushButton(QStringLiteral("Back to the character"));
  back_button_->setObjectName(QStringLiteral("quiet"));
  answer_head->addWidget(back_button_, 0, Qt::AlignTop);
  av->addLayout(answer_head);
  found_note_ = label(QString(), "musFoundNote", true);
  av->addWidget(found_note_);
  found_table_ = table(7, "musFound");
  found_table_->setAccessibleName(QStringLiteral("Search answer"));
  found_table_->setMinimumHeight(84);
  // Seven titles in the same order as the texts array in run_search; the two must change together.
  found_table_->setHorizontalHeaderLabels({"Character", "Game", "Bags", "Bank", "Worn", "Mail", "Total"});
  found_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  found_table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  av->addWidget(found_table_, 1);
  return answer;
}

void MusterPage::connect_controls() {
  connect(refresh_button_, &QPushButton::clicked, this, [this] { refresh(true); });
  for (QComboBox* box : {game_box_, realm_box_, faction_box_})
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
      // Skipped while code sets the boxes; otherwise filling three boxes would rebuild the list
      // several times from half-updated choices.
      if (!updating_) fill_list();
    });
  connect(list_table_, &QTableWidget::itemSelectionChanged, this, [this] {
    // fill_list clears and sets the selection itself. Without this test its first step would
    // overwrite current_key_ and lose the character it is about to select again.
    if (updating_) return;
    current_key_ = selected_key();
    show_selected();
  });
  connect(list_table_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { header_clicked(column); });
  // idClicked fires for real clicks and not for setChecked, so show_tab can check a button without
  // calling itself.
  connect(tab_group_, &QButtonGroup::idClicked, this, [this](int id) { show_tab(id); });
  connect(search_edit_, &QLineEdit::textChanged, this, [this] { run_search(); });
  // Clearing the text emits textChanged, and run_search answers an empty text by returning to the
  // character view.
  connect(back_button_, &QPushButton::clicked, this, [this] { search_edit_->clear(); });
  connect(found_table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { found_double_clicked(row); });
}

MusterPage::~MusterPage() = default;

void MusterPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh(false);
}

void MusterPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // In a narrow page (large text on a small screen) the search gives way
  // before the game, realm and faction boxes beside it would cut their texts.
  const int want = event->size().width() < kNarrowPage ? kNarrowSearch : kSearchWidth;
  // Resize events can arrive before the search box exists. Setting the width only when it differs
  // avoids needless layout passes while the window is dragged.
  if (search_edit_ != nullptr && search_edit_->minimumWidth() != want) search_edit_->setMinimumWidth(want);
}

// The clock can be supplied through the options, which makes relative times such as "3 days ago"
// repeatable; otherwise the system time is used.
double MusterPage::now() const { return options_.clock ? options_.clock() : static_cast<double>(std::time(nullptr)); }

// Starts one load at a time. A request made during a load is remembered, and several of them
// collapse into a single follow-up. If one of them was forced the follow-up is forced too, so a
// click on Refresh is not lost behind a timer tick.
void MusterPage::refresh(bool force) {
  if (!isEnabled()) return;
  if (runner_.busy()) {
    pending_ = true;
    pending_forced_ = pending_forced_ || force;
    return;
  }
  struct Result {
    bool unchanged = false;
    std::string fingerprint;
    std::shared_ptr<const kiv::MusterData> data;
  };
  // The work step writes this and the finishing step reads it. Both hold a share, so it lives as
  // long as either needs it. The work step captures copies and not the page, so it touches no
  // widget or member.
  auto result = std::make_shared<Result>();
  std::vector<qv::WowFlavor> folders = kiv::muster_folders(core_.overview());
  qv::IFileSystem* fs = core_.env().fs;
  std::string old = fingerprint_;
  // The first load must not be skipped, even if the fingerprint happens to equal the initial
  // fingerprint_.
  const bool must_load = force || !loaded_;
  set_line_text(*status_label_, QString::fromUtf8(kReading));
  const bool started = runner_.start(
      [result, folders = std::move(folders), fs, old = std::move(old), must_load] {
        if (fs == nullptr) {
          result->data = std::make_shared<const kiv::MusterData>();
          return;
        }
        result->fingerprint = kiv::muster_fingerprint(*fs, folders);
        // An equal fingerprint ends the work before the costlier load and leaves data empty, so
        // the finishing step keeps what is on screen.
        if (!must_load && result->fingerprint == old) {
          result->unchanged = true;
          return;
        }
        result->data = std::make_shared<const kiv::MusterData>(kiv::load_muster(*fs, folders));
      },
      [this, result] {
        // Cleared before apply, which may put the note about unreadable files into the same label.
        set_line_text(*status_label_, QString());
        if (!result->unchanged && result->data) {
          fingerprint_ = result->fingerprint;
          apply(result->data);
        }
        if (pending_) {
          // The flag is copied and both are reset before the call, because refresh may set them
          // again.
          const bool forced = pending_forced_;
          pending_ = false;
          pending_forced_ = false;
          refresh(forced);
        }
      });
  // If the runner refused the work no finishing step will follow, and the reading text would stay
  // for good.
  if (!started) set_line_text(*status_label_, QString());
}

void MusterPage::apply(std::shared_ptr<const kiv::MusterData> new_data) {
  data_ = new_data ? std::move(new_data) : std::make_shared<const kiv::MusterData>();
  loaded_ = true;
  set_line_text(*status_label_, text_of(kiv::muster_skipped_note(data_->problems.size())));
  if (data_->characters.empty()) {
    // A folder count above zero means the game is there but has no characters; zero means it was
    // not found.
    nothing_label_->setText(
        text_of(data_->folder_count != 0 ? kiv::muster_empty_no_characters() : kiv::muster_empty_no_game()));
    body_stack_->setCurrentIndex(1);
    totals_label_->hide();
    total_lines_label_->hide();
    filter_row_->hide();
    return;
  }
  filter_row_->show();
  body_stack_->setCurrentIndex(0);
  // The boxes come before the list because filter() reads them. The search runs again last, since
  // the rows in found_ hold positions that belong to the previous roster.
  fill_choices();
  fill_totals();
  fill_list();
  run_search();
}

void MusterPage::fill_choices() {
  updating_ = true;
  fill_box(game_box_, kiv::muster_game_choices(*data_));
  fill_box(realm_box_, kiv::muster_realm_choices(*data_));
  fill_box(faction_box_, kiv::muster_faction_choices(*data_));
  updating_ = false;
}

void MusterPage::fill_totals() {
  const kiv::MusterTotals totals = kiv::muster_totals(*data_);
  totals_label_->setText(text_of(totals.headline));
  totals_label_->setVisible(!totals.headline.empty());
  QStringList lines;
  // Non-breaking spaces hold each total together, so the label can wrap only at the ordinary
  // spaces that join one total to the next.
  for (const kiv::MusterTotalLine& line : totals.lines) lines << text_of(line.text).replace(QChar(' '), QChar(0x00A0));
  total_lines_label_->setText(lines.join(QStringLiteral("    ")));
  total_lines_label_->setVisible(!lines.isEmpty());
}

kiv::MusterFilter MusterPage::filter() const {
  kiv::MusterFilter f;
  f.game = game_box_->currentData(Qt::UserRole).toString().toStdString();
  f.realm = realm_box_->currentData(Qt::UserRole).toString().toStdString();
  f.faction = faction_box_->currentData(Qt::UserRole).toString().toStdString();
  return f;
}

std::string MusterPage::selected_key() const {
  const QList<QTableWidgetItem*> items = list_table_->selectedItems();
  if (items.isEmpty()) return std::string();
  // Reads the position stored in the row's first cell, as the visible row number follows the sort
  // and not the roster.
  const std::size_t index = index_of(list_table_->item(items.first()->row(), 0), data_->characters.size());
  return index < data_->characters.size() ? character_key(data_->characters[index]) : std::string();
}

// Rebuilds the list from the filters, the sort and the clock, then restores the selection. If the
// current character is filtered out, the first row is selected and becomes the current one. With
// no rows the key becomes empty, and show_selected displays the "no match" text.
void MusterPage::fill_list() {
  updating_ = true;
  const std::vector<kiv::MusterRow> rows = kiv::muster_rows(*data_, filter(), now());
  list_table_->clearContents();
  list_table_->setRowCount(static_cast<int>(rows.size()));
  bool kept = false;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const kiv::MusterRow& r = rows[static_cast<std::size_t>(i)];
    for (int c = 0; c < kListColumnCount; ++c) list_table_->setItem(i, c, list_cell(kListColumns[c], r));
    if (r.index < data_->characters.size() && character_key(data_->characters[r.index]) == current_key_) kept = true;
  }
  // Before the first header click no column may be set, and the rows keep the order muster_rows
  // gave them.
  if (sort_column_ >= 0 && sort_column_ < list_table_->columnCount())
    list_table_->sortItems(sort_column_, sort_descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
  // Built from the plain titles each time, so arrows do not pile up on a heading. This must
  // precede fit_list_columns, which measures the title with its arrow.
  QStringList titles = list_titles();
  if (sort_column_ >= 0 && sort_column_ < titles.size())
    titles[sort_column_] += QString::fromUtf8(sort_descending_ ? " \xe2\x96\xbc" : " \xe2\x96\xb2");
  list_table_->setHorizontalHeaderLabels(titles);
  fit_list_columns(list_table_);
  list_table_->clearSelection();
  if (list_table_->rowCount() > 0) {
    int target = 0;
    // Searched after sorting, because the rows have moved since they were filled.
    if (kept)
      for (int i = 0; i < list_table_->rowCount(); ++i) {
        const std::size_t index = index_of(list_table_->item(i, 0), data_->characters.size());
        if (index < data_->characters.size() && character_key(data_->characters[index]) == current_key_) {
          target = i;
          break;
        }
      }
    list_table_->selectRow(target);
  }
  updating_ = false;
  // The selection handler was muted above, so its two steps are done here by hand, once.
  current_key_ = selected_key();
  show_selected();
}

void MusterPage::header_clicked(int column) {
  // Clicking Gold, Gold, then Name sorts ascending, descending, then ascending: only a repeated
  // click on one column turns the order round.
  sort_descending_ = column == sort_column_ ? !sort_descending_ : false;
  sort_column_ = column;
  fill_list();
}

void MusterPage::run_search() {
  const QString text = search_edit_->text();
  if (text.trimmed().isEmpty()) {
    // Blank text drops the old answer and brings back the character view.
    found_ = kiv::MusterSearch();
    side_stack_->setCurrentIndex(0);
    return;
  }
  found_ = kiv::muster_search(*data_, text.toStdString());
  QString head = text_of(found_.headline);
  // With a single match the headline already names the item, so names are listed from two on.
  if (found_.items.size() >= 2) {
    QStringList names;
    for (const auto& n : found_.items) names << text_of(n);
    head += QStringLiteral(": ") + names.join(QStringLiteral(", "));
  }
  found_head_->setText(head);
  found_note_->setText(text_of(found_.note));
  found_note_->setVisible(!found_.note.empty());
  found_table_->clearContents();
  found_table_->setRowCount(static_cast<int>(found_.rows.size()));
  for (int i = 0; i < static_cast<int>(found_.rows.size()); ++i) {
    const kiv::MusterSearchRow& r = found_.rows[static_cast<std::size_t>(i)];
    // Places that hold none stay blank, which makes the places that do easier to spot; the total
    // is written in full.
    auto count = [](long long n) { return n >= 1 ? text_of(kiv::muster_amount_text(n)) : QString(); };
    const QString texts[7] = {text_of(r.label),
                              text_of(r.game),
                              count(r.in_bags),
                              count(r.in_bank),
                              count(r.equipped),
                              count(r.in_mail),
                              text_of(kiv::muster_amount_text(r.total))};
    for (int c = 0; c < 7; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      // found_double_clicked uses this position to get from the row to the character.
      item->setData(kIndexRole, QVariant::fromValue<qulonglong>(r.index));
      if (c == 0 && !r.class_file.empty()) item->setForeground(class_colour(r.class_file));
      found_table_->setItem(i, c, item);
    }
  }
  found_table_->setVisible(!found_.rows.empty());
  side_stack_->setCurrentIndex(1);
}

void MusterPage::found_double_clicked(int row) {
  const QTableWidgetItem* cell = found_table_->item(row, 0);
  if (cell == nullptr) return;
  const std::size_t index = index_of(cell, data_->characters.size());
  if (index >= data_->characters.size()) return;
  // The order matters. The key is set first so that fill_list finds the character, the filters are
  // opened so that it is in the list, and clearing the search at the end brings up the character
  // view. Setting the key after fill_list would be too late, as that method replaces it with
  // whatever it selected.
  current_key_ = character_key(data_->characters[index]);
  // Muted so that three box changes lead to the one fill_list call below.
  updating_ = true;
  for (QComboBox* box : {game_box_, realm_box_, faction_box_}) choose_every(box);
  updating_ = false;
  fill_list();
  search_edit_->clear();
}

void MusterPage::show_selected() {
  std::size_t position = data_->characters.size();
  for (std::size_t i = 0; i < data_->characters.size(); ++i)
    if (character_key(data_->characters[i]) == current_key_) position = i;
  // False when the list is empty or the key matches no character of the current roster. The detail
  // is then reset, so nothing of the previous character remains.
  const bool shown = !current_key_.empty() && position < data_->characters.size();
  detail_ = shown ? kiv::muster_detail(*data_, position, now()) : kiv::MusterDetail();
  name_label_->setText(text_of(detail_.title));
  name_label_->setVisible(shown);
  // An empty style sheet hands the name back to the page's heading colour; otherwise the last
  // class colour would stick.
  name_label_->setStyleSheet(shown && !detail_.class_file.empty()
                                 ? QStringLiteral("color: ") + theme::css(class_colour(detail_.class_file)) + ";"
                                 : QString());
  if (shown) {
    std::string info = detail_.subtitle;
    if (!detail_.last_seen.empty()) info += (info.empty() ? "" : ". ") + detail_.last_seen;
    info_label_->setText(text_of(info));
  } else {
    // The info label stays visible without a character and carries the hint to loosen the filters,
    // while tabs and table are hidden.
    info_label_->setText(text_of(kiv::muster_empty_filtered()));
  }
  for (QAbstractButton* b : tab_group_->buttons()) b->setVisible(shown);
  fresh_label_->setVisible(shown);
  tab_stack_->setVisible(shown);
  if (shown) fill_tab();
}

void MusterPage::fill_tab() {
  // A character with fewer sections than there are tabs leaves the view as it was instead of
  // reading past the end.
  if (current_tab_ < 0 || static_cast<std::size_t>(current_tab_) >= detail_.sections.size()) return;
  const kiv::MusterSection& s = detail_.sections[static_cast<std::size_t>(current_tab_)];
  std::string fresh = s.fresh;
  // The time of saving and the summary share one label, which is hidden if both are empty.
  if (!s.summary.empty()) fresh += (fresh.empty() ? "" : " ") + s.summary;
  fresh_label_->setText(text_of(fresh));
  fresh_label_->setVisible(!fresh.empty());
  if (s.rows.empty()) {
    empty_label_->setText(text_of(s.empty));
    tab_stack_->setCurrentIndex(1);
    return;
  }
  tab_stack_->setCurrentIndex(0);
  // clear() also removes the old headings, which must not carry over because sections differ in
  // their columns.
  tab_table_->clear();
  tab_table_->setColumnCount(static_cast<int>(s.columns.size()));
  QStringList titles;
  for (const auto& c : s.columns) titles << text_of(c);
  tab_table_->setHorizontalHeaderLabels(titles);
  tab_table_->setRowCount(static_cast<int>(s.rows.size()));
  // In the gear section the item's name is in the second column. This column gets the quality
  // colour and takes the spare width.
  const int name_column = s.key == "gear" ? 1 : 0;
  for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) {
    const kiv::MusterDetailRow& row = s.rows[static_cast<std::size_t>(i)];
    // Limits a row to the columns there are, so surplus cells are ignored.
    const int cells = std::min(static_cast<int>(row.cells.size()), tab_table_->columnCount());
    for (int j = 0; j < cells; ++j) {
      auto* item = new QTableWidgetItem(text_of(row.cells[static_cast<std::size_t>(j)]));
      // The bar goes under the row's last cell; -1 tells ShareDelegate to draw none under the
      // others.
      item->setData(kShareRole, j == static_cast<int>(row.cells.size()) - 1 ? row.share : -1.0);
      if (row.item_id >= 1 && j == name_column && row.quality >= 0) {
        const QColor colour = quality_colour(row.quality);
        if (colour.isValid()) item->setForeground(colour);
      }
      tab_table_->setItem(i, j, item);
    }
  }
  QHeaderView* header = tab_table_->horizontalHeader();
  // Done after the column count is set, because a resize mode can be given only to a column that
  // exists.
  for (int c = 0; c < tab_table_->columnCount(); ++c)
    header->setSectionResizeMode(c, c == name_column ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
  gold_chart_->set_points(s.points);
  // The same limit of two points as in GoldChart::paintEvent, so sections without a history give
  // the chart's width to the table.
  gold_chart_->setVisible(s.points.size() >= 2);
}

void MusterPage::show_tab(int tab) {
  if (tab < 0 || tab > 8) return;
  current_tab_ = tab;
  if (QAbstractButton* b = tab_group_->button(tab)) {
    // Has no effect after a click, but keeps the buttons in step when the tab is changed from
    // code.
    b->setChecked(true);
    // The table is named after the tab that shows it.
    tab_table_->setAccessibleName(b->text());
  }
  // Without a shown character there are no sections yet. The tab is still remembered, and
  // show_selected fills it when a character is chosen.
  if (!detail_.sections.empty()) fill_tab();
}

}  // namespace kivui::mus
