/*
 * Supplies the widgets, style sheet and short texts that the auction views are put together from.
 * FlexTable spreads the width left by its other columns over chosen ones and fits them again when
 * the table, its rows or its header change. TitleRow places a title, middle parts and a closing
 * part on one line, or on two when their smallest widths don't fit; measuring and placing share
 * the same helpers, so the height it reports matches the layout it makes. The builders set object
 * names that the style sheet selects on, so a name and its rule have to change together. The
 * remaining functions turn times, ids and ledger rows into what is shown.
 */
#include "market/page/auction_widgets.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "market/page/elided_label.h"
#include "market/page/item_delegates.h"
#include "market/page/market_model.h"
#include "theme/table_accessible.h"
#include "theme/theme.h"

namespace kivui::auc {

const QString kDot = QString::fromUtf8(" \u00B7 ");

// ---- HeatFrame --------------------------------------------------------------

HeatFrame::~HeatFrame() = default;

// Without a layout, QWidget answers -1 for both sides, which the limits turn into a usable size.
// The height is at least 86.
QSize HeatFrame::minimumSizeHint() const {
  QSize s = QWidget::minimumSizeHint();
  s.setWidth(std::max(s.width(), 0));
  s.setHeight(std::max(s.height(), 86));
  return s;
}

// The wish is raised to the minimum, so the two hints can't contradict each other.
QSize HeatFrame::sizeHint() const {
  const QSize own = QFrame::sizeHint();
  const QSize least = minimumSizeHint();
  return {std::max(own.width(), least.width()), std::max(own.height(), least.height())};
}

// ---- ResizeSplitter -----------------------------------------------------------

ResizeSplitter::ResizeSplitter(Qt::Orientation orientation, std::function<void()> callback, QWidget* parent)
    : QSplitter(orientation, parent), on_resize_(std::move(callback)) {}

ResizeSplitter::~ResizeSplitter() = default;

// The base class goes first, so the panes already have their new sizes when the callback runs.
void ResizeSplitter::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  if (on_resize_) on_resize_();
}

// ---- FlexTable ------------------------------------------------------------------

FlexTable::FlexTable(QWidget* parent) : QTableView(parent) {}

FlexTable::~FlexTable() = default;

void FlexTable::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);  // past QTableView's, which tells every move as the focus
  tell_current_item(*this, current);
}

void FlexTable::setModel(QAbstractItemModel* m) {
  QTableView::setModel(m);
  if (!m) return;
  // A zero timer puts the fit off until the header has dealt with the same signal and its
  // content-sized columns have new widths. Because the table is the timer's context, the call is
  // dropped if the table is destroyed first.
  auto later = [this] { QTimer::singleShot(0, this, [this] { fit(); }); };
  connect(m, &QAbstractItemModel::modelReset, this, later);
  connect(m, &QAbstractItemModel::layoutChanged, this, later);
  connect(m, &QAbstractItemModel::rowsInserted, this, later);
  connect(m, &QAbstractItemModel::rowsRemoved, this, later);
}

// The model has to be set before this call, since the header needs a section for each column
// named. If the number of weights differs from the number of columns, each column gets weight 1,
// which is how an empty list asks for equal shares.
void FlexTable::set_flex_columns(std::vector<FlexColumn> columns, std::vector<int> w) {
  flex_columns_ = std::move(columns);
  weights_ = std::move(w);
  if (weights_.size() != flex_columns_.size()) weights_.assign(flex_columns_.size(), 1);
  QHeaderView* h = horizontalHeader();
  // Fixed mode leaves the width to fit: neither the user's drag nor the content can change it.
  for (const FlexColumn& c : flex_columns_) h->setSectionResizeMode(c.column, QHeaderView::Fixed);
  // Connects once, however often the columns are set, so that a resize doesn't start several fits.
  if (!header_hooked_) {
    header_hooked_ = true;
    connect(h, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
      // fit resizes sections itself and so triggers this signal; without the test it would be
      // started again from within. Changes to a flex column are ignored below, as only the other
      // columns alter the room to share.
      if (fitting_ || flex_columns_.empty()) return;
      for (const FlexColumn& c : flex_columns_)
        if (c.column == logical) return;
      fit();
    });
  }
  fit();
}

void FlexTable::fit() {
  // The flag also stops a second fit that starts while one is running, for example from a resize
  // event.
  if (flex_columns_.empty() || !model() || fitting_) return;
  fitting_ = true;
  QHeaderView* h = horizontalHeader();
  auto is_flex = [this](int col) {
    return std::any_of(flex_columns_.begin(), flex_columns_.end(),
                       [col](const FlexColumn& c) { return c.column == col; });
  };
  long long used = 0;
  const int columns = model()->columnCount();
  for (int c = 0; c < columns; ++c) {
    // Hidden sections take no room, and flex columns are counted by their base width instead of
    // their present one.
    if (is_flex(c) || h->isSectionHidden(c)) continue;
    used += h->sectionSize(c);
  }
  long long base_total = 0;
  for (const FlexColumn& c : flex_columns_) base_total += c.base;
  long long weight_total = 0;
  for (int w : weights_)
    if (w > 0) weight_total += w;
  // What is left after the other columns and the bases. In a table that is too narrow this is held
  // at 0, so the flex columns keep their base and the table scrolls.
  const long long free = std::max<long long>(0, viewport()->width() - used - base_total);
  long long given = 0;
  for (std::size_t i = 0; i < flex_columns_.size(); ++i) {
    const FlexColumn& c = flex_columns_[i];
    long long share = 0;
    if (weight_total > 0) {
      const int w = i < weights_.size() ? weights_[i] : 0;
      // The last column takes the remainder, because the divisions round down: 100 pixels over
      // three equal weights give 33, 33 and 34. If its weight is 0 it keeps its base, and the odd
      // pixels stay unused.
      if (i + 1 == flex_columns_.size() && w > 0) {
        share = free - given;
      } else {
        share = static_cast<std::uint32_t>(std::max(w, 0)) * static_cast<std::uint32_t>(free) /
                static_cast<std::uint32_t>(weight_total);
      }
      given += share;
    }
    const int width = static_cast<int>(std::min<long long>(c.base + share, 1 << 24));
    // Skips widths that are already right, which saves needless signals and layout work when fit
    // is called often.
    if (h->sectionSize(c.column) != width) h->resizeSection(c.column, width);
  }
  fitting_ = false;
}

void FlexTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  fit();
}

// Fits again on showing, since widths may have changed while the table was hidden.
void FlexTable::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fit();
}

// ---- WidthWatcher ---------------------------------------------------------------

WidthWatcher::WidthWatcher(std::function<void(int)> callback, QObject* parent)
    : QObject(parent), on_width_(std::move(callback)) {}

WidthWatcher::~WidthWatcher() = default;

// Works once the caller has installed this object as an event filter. The callback gets the new
// width before the watched object handles the event, which then goes on to it as usual.
bool WidthWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && on_width_) on_width_(static_cast<QResizeEvent*>(event)->size().width());
  return QObject::eventFilter(watched, event);
}

// ---- TitleRow ---------------------------------------------------------------

// The shown parts, split as the row places them.
struct TitleRow::Parts {
  // These pointers are borrowed from items_. first is null when nothing is shown, last is null
  // with fewer than two shown parts, and middle is filled from three on. So a middle that isn't
  // empty guarantees both ends, which the code below relies on.
  QLayoutItem* first = nullptr;
  std::vector<QLayoutItem*> middle;
  QLayoutItem* last = nullptr;
};

namespace {

// The width of parts side by side at their smallest (or wished) widths.
int run_width(const std::vector<QLayoutItem*>& run, int gap, bool smallest) {
  // Gaps lie only between parts: widths of 80, 60 and 40 with a gap of 8 give 180 + 16 = 196. An
  // empty run gives 0.
  int width = 0;
  for (const QLayoutItem* item : run) width += smallest ? item->minimumSize().width() : item->sizeHint().width();
  return width + gap * std::max(0, static_cast<int>(run.size()) - 1);
}

// The height of a line holding these parts: the tallest one's wish.
int line_height(const std::vector<QLayoutItem*>& run) {
  int height = 0;
  for (const QLayoutItem* item : run)
    height = std::max({height, item->sizeHint().height(), item->minimumSize().height()});
  return height;
}

// Gives each part of the run its width in `room`: its wish where the room
// holds every wish, else between its smallest and its wish in proportion.
std::vector<int> run_widths(const std::vector<QLayoutItem*>& run, int gap, int room) {
  // Take two parts of 40 to 100 and 60 to 80 with a gap of 10: least is 110 and wish is 190. A
  // room of 150 is halfway, so both become 70, and 70 + 10 + 70 fills the room.
  const int least = run_width(run, gap, true);
  const int wish = run_width(run, gap, false);
  std::vector<int> widths;
  for (const QLayoutItem* item : run) {
    const int lo = item->minimumSize().width();
    // A wish below the minimum counts as the minimum, so growing can't make a part smaller.
    const int hi = std::max(lo, item->sizeHint().width());
    // The second test also keeps the division below from dividing by zero. In a room smaller than
    // least, the parts stay at their smallest and the run is wider than the room.
    if (room >= wish || wish <= least)
      widths.push_back(room >= wish ? hi : lo);
    else
      widths.push_back(lo +
                       static_cast<int>(static_cast<long long>(hi - lo) * std::max(0, room - least) / (wish - least)));
  }
  return widths;
}

// Places the run on the line, its last part at right (the line's right edge).
void place_right(const std::vector<QLayoutItem*>& run, int gap, int left, int right, int top, int height) {
  const std::vector<int> widths = run_widths(run, gap, right - left);
  int total = gap * std::max(0, static_cast<int>(run.size()) - 1);
  for (int w : widths) total += w;
  // A run too wide for the line starts at left and sticks out on the right, so it doesn't cover
  // what stands before it. The right edge is exclusive: callers pass left plus width, not
  // QRect::right(), which is one less.
  int x = std::max(left, right - total);
  for (std::size_t i = 0; i < run.size(); ++i) {
    run[i]->setGeometry(QRect(x, top, widths[i], height));
    x += widths[i] + gap;
  }
}

}  // namespace

TitleRow::TitleRow() = default;

// The layout owns its items. Deleting a widget's item leaves the widget itself to its parent.
TitleRow::~TitleRow() {
  for (QLayoutItem* item : items_) delete item;
}

void TitleRow::addItem(QLayoutItem* item) {
  items_.push_back(item);
  // Drops the layout's stored sizes, so the parent asks for the hints again.
  invalidate();
}

int TitleRow::count() const { return static_cast<int>(items_.size()); }

// Must answer null past the end, because Qt walks a layout's items until it gets null.
QLayoutItem* TitleRow::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership passes to the caller, and the destructor no longer deletes the item.
QLayoutItem* TitleRow::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

// spacing() can be negative when none has been set, which here means no gap.
int TitleRow::gap() const { return std::max(0, spacing()); }

// Roles follow the order of adding among the parts that are shown, and hidden widgets count as
// empty. Hiding the last part therefore moves its role to the one before it.
TitleRow::Parts TitleRow::parts() const {
  std::vector<QLayoutItem*> shown;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) shown.push_back(item);
  Parts p;
  if (shown.empty()) return p;
  p.first = shown.front();
  if (shown.size() == 1) return p;
  p.last = shown.back();
  p.middle.assign(shown.begin() + 1, shown.end() - 1);
  return p;
}

// Takes the outer width, margins included. Smallest widths decide, so parts shrink first and the
// row breaks only when shrinking isn't enough. With no middle there is nothing to move to a second
// line.
bool TitleRow::one_line_at(int width) const {
  const Parts p = parts();
  if (p.middle.empty()) return true;
  const QMargins m = contentsMargins();
  std::vector<QLayoutItem*> all{p.first};
  all.insert(all.end(), p.middle.begin(), p.middle.end());
  all.push_back(p.last);
  return width - m.left() - m.right() >= run_width(all, gap(), true);
}

QSize TitleRow::sizeHint() const {
  const Parts p = parts();
  const QMargins m = contentsMargins();
  std::vector<QLayoutItem*> all;
  if (p.first != nullptr) all.push_back(p.first);
  all.insert(all.end(), p.middle.begin(), p.middle.end());
  if (p.last != nullptr) all.push_back(p.last);
  return {run_width(all, gap(), false) + m.left() + m.right(), line_height(all) + m.top() + m.bottom()};
}

// Since the row can break, the wider of its two lines sets the minimum. With a title of 80, an
// action of 60, a middle of 120 and a gap of 8 this is 148, where a single line would need 276.
// The height is taken at that width, so it usually covers two lines.
QSize TitleRow::minimumSize() const {
  const Parts p = parts();
  const QMargins m = contentsMargins();
  std::vector<QLayoutItem*> head;
  if (p.first != nullptr) head.push_back(p.first);
  if (p.last != nullptr) head.push_back(p.last);
  const int width = std::max(run_width(head, gap(), true), run_width(p.middle, gap(), true)) + m.left() + m.right();
  return {width, heightForWidth(width)};
}

Qt::Orientations TitleRow::expandingDirections() const { return Qt::Horizontal; }

// Makes Qt ask heightForWidth, without which the parent would leave no room for a second line.
bool TitleRow::hasHeightForWidth() const { return true; }

int TitleRow::heightForWidth(int width) const {
  const Parts p = parts();
  const QMargins m = contentsMargins();
  std::vector<QLayoutItem*> head;
  if (p.first != nullptr) head.push_back(p.first);
  if (p.last != nullptr) head.push_back(p.last);
  int height = std::max(line_height(head), line_height(p.middle));
  // Two lines are only chosen when there is a middle, so the gap lies between two real lines.
  // setGeometry uses the same sum.
  if (!one_line_at(width)) height = line_height(head) + gap() + line_height(p.middle);
  return height + m.top() + m.bottom();
}

void TitleRow::setGeometry(const QRect& rect) {
  // Has to come first: it stores the rectangle that contentsRect reads below.
  QLayout::setGeometry(rect);
  const Parts p = parts();
  if (p.first == nullptr) return;
  const QRect r = contentsRect();
  std::vector<QLayoutItem*> head{p.first};
  if (p.last != nullptr) head.push_back(p.last);
  const int head_height = line_height(head);
  const int first_width = std::min(p.first->sizeHint().width(), r.width());
  if (one_line_at(rect.width())) {
    const int height = std::max(head_height, line_height(p.middle));
    std::vector<QLayoutItem*> rest = p.middle;
    if (p.last != nullptr) rest.push_back(p.last);
    // The title gets what the others leave at their smallest, up to its own wish and not below its
    // minimum. With 400 of room, a gap of 8, others of 150 and a wish of 200, it has 242 on offer
    // and takes 200; the others then share 192. The inner max keeps the upper bound at or above
    // the lower one, as std::clamp demands.
    const int title = std::clamp(r.width() - gap() - run_width(rest, gap(), true), p.first->minimumSize().width(),
                                 std::max(p.first->minimumSize().width(), first_width));
    p.first->setGeometry(QRect(r.left(), r.top(), title, height));
    // Starts after the width the title really took, so room it didn't need goes to the other
    // parts.
    place_right(rest, gap(), r.left() + title + gap(), r.left() + r.width(), r.top(), height);
    return;
  }
  // Two lines: the action beside the title, the parts between under them.
  const int title = std::max(p.first->minimumSize().width(),
                             std::min(first_width, r.width() - gap() - p.last->minimumSize().width()));
  p.first->setGeometry(QRect(r.left(), r.top(), title, head_height));
  // The last part can't be null here: the row only breaks with a middle, and that takes three
  // shown parts.
  place_right({p.last}, gap(), r.left() + title + gap(), r.left() + r.width(), r.top(), head_height);
  // The middle parts get the whole width of the second line and end at its right edge.
  place_right(p.middle, gap(), r.left(), r.left() + r.width(), r.top() + head_height + gap(), line_height(p.middle));
}

// ---- Style sheet and builders ------------------------------------------------------

const char kAuctionTemplate[] =
    "\n"
    "QWidget#auctionsPage, QWidget#aucView, QWidget#aucScrollBody { background: @window@; }\n"
    "QWidget#aucCardBody { background: @cardFill@; }\n"
    "QLabel#aucTitle { @font.head@ font-size: @px.title@px; color: @heading@; }\n"
    "QLabel#aucAge { color: @inkSoft@; font-size: @px.note@px; }\n"
    "QLabel#aucYourHouse { color: @heading@; @font.label@ font-size: @px.text@px; }\n"
    "QLabel#aucYourHouseNone { color: @highlight@; @font.label@ font-size: @px.text@px; }\n"
    "QLabel#aucStatus { color: @highlight@; font-size: @px.note@px; }\n"
    "QLabel#aucFooter { color: @inkSoft@; font-size: @px.small@px; }\n"
    "QLabel#aucCaption { color: @inkSoft@; @font.label@ font-size: @px.small@px; }\n"
    "QLabel#aucSection { @font.head@ font-size: 15px; color: @heading@; }\n"
    "QLabel#aucNote { color: @inkSoft@; font-size: @px.note@px; }\n"
    "QLabel#aucValue { color: @text@; @font.semi@ font-size: 20px; }\n"
    "QLabel#aucValueUp { color: @up@; @font.semi@ font-size: 20px; }\n"
    "QLabel#aucValueDown { color: @down@; @font.semi@ font-size: 20px; }\n"
    "QLabel#aucStat { color: @text@; @font.semi@ font-size: @px.note@px; }\n"
    "QLabel#aucStatUp { color: @up@; @font.semi@ font-size: @px.note@px; }\n"
    "QLabel#aucStatDown { color: @down@; @font.semi@ font-size: @px.note@px; }\n"
    "QLabel#aucStatName { color: @inkSoft@; font-size: @px.note@px; }\n"
    "QLabel#aucItemName { color: @text@; @font.semi@ font-size: 18px; }\n"
    "QLabel#aucPrice { color: @text@; @font.semi@ font-size: 26px; }\n"
    "QLabel#aucBadgeLive { background: @liveFill@; color: @up@; border: @line@px solid @liveLine@; "
    "border-radius: @r.pill@px; padding: 2px @sp.m@px; @font.semi@ font-size: @px.small@px; }\n"
    "QLabel#aucBadgeApi { background: @apiFill@; color: @accentSteel@; border: @line@px solid @apiLine@; "
    "border-radius: @r.pill@px; padding: 2px @sp.m@px; @font.semi@ font-size: @px.small@px; }\n"
    "QLabel#aucAlert { background: @button@; border: @line@px solid @hairline@; border-radius: @r.card@px; "
    "padding: @sp.m@px @pad@px; color: @text@; }\n"
    "QLabel#aucTile { border-radius: @r.control@px; color: @text@; @font.label@ font-size: 15px; }\n"
    "\n"
    "QFrame#aucCard { background: @cardFill@; border: @line@px solid @hairline@; border-radius: @r.card@px; }\n"
    "QFrame#aucEditor { background: @button@; border: @line@px solid @slotLine@; border-radius: @r.card@px; }\n"
    "QFrame#aucHeat { border: @line@px solid @hairline@; border-radius: @r.card@px; }\n"
    "QFrame#aucHeat QLabel#heatName { @font.semi@ font-size: 14px; color: @text@; }\n"
    "QFrame#aucHeat QLabel#heatChange { @font.semi@ font-size: 18px; color: @text@; }\n"
    "QFrame#aucHeat QLabel#heatSub { font-size: @px.small@px; color: @text@; }\n"
    "\n"
    "QPushButton#aucTab { background: @buttonDown@; color: @inkSoft@; border: @line@px solid @hairline@; "
    "border-radius: @r.control@px; padding: @sp.s@px @sp.l@px; }\n"
    "QPushButton#aucTab:hover { background: @tabFillHover@; color: @text@; border: @line@px solid @slotLine@; }\n"
    "QPushButton#aucTab:checked { background: @button@; color: @heading@; border: @line@px solid @goldDark@; "
    "border-bottom: 2px solid @accent@; }\n"
    "QPushButton#aucSeg { background: @button@; color: @inkSoft@; border: @line@px solid @hairline@; "
    "border-radius: @r.control@px; padding: @sp.xs@px 9px; font-size: @px.note@px; }\n"
    "QPushButton#aucSeg:hover { background: @buttonHover@; color: @text@; border: @line@px solid @goldDark@; }\n"
    "QPushButton#aucSeg:checked { background: @buttonHover@; color: @heading@; border: @line@px solid @gold@; }\n"
    // Keyboard focus on a tab or a chip: the accent border, as on every
    // button (their own borders would hide the window's rule).
    "QPushButton#aucTab:focus, QPushButton#aucSeg:focus { border: @line@px solid @accent@; }\n"
    "\n"
    "QSplitter::handle { background: @window@; }\n";

QLabel* plain_label(const QString& text, const char* name) {
  auto* l = new QLabel(text);
  // Plain text keeps names and notes that contain "<" or "&" from being read as markup.
  l->setTextFormat(Qt::PlainText);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

ElidedLabel* elided(const QString& text, const char* name) {
  auto* l = new ElidedLabel;
  l->setObjectName(QString::fromLatin1(name));
  l->set_full_text(text);
  return l;
}

// The frame takes over the layout, so the caller must not delete it or set it on another widget.
// The frame has no parent until it is added to one.
QFrame* card(QBoxLayout* layout, int left, int top, int right, int bottom, int spacing) {
  auto* f = new QFrame;
  f->setObjectName(QStringLiteral("aucCard"));
  f->setLayout(layout);
  layout->setContentsMargins(left, top, right, bottom);
  layout->setSpacing(spacing);
  return f;
}

// The returned labels belong to the frame. They are handed back so the caller can fill them in
// later; until then the value shows the missing-value text and the note is empty.
std::pair<QLabel*, ElidedLabel*> add_kpi(QLayout* row, const QString& caption) {
  auto* box = new QVBoxLayout;
  QFrame* frame = card(box, 14, 10, 14, 10, 2);
  box->addWidget(elided(caption, "aucCaption"));
  QLabel* value = plain_label(kNoValue, "aucValue");
  box->addWidget(value);
  ElidedLabel* note = elided(QString(), "aucNote");
  note->set_wrapping(true);
  box->addWidget(note);
  row->addWidget(frame);
  return {value, note};
}

QWidget* view_body(const char* name, QBoxLayout* layout) {
  auto* w = new QWidget;
  w->setObjectName(QString::fromLatin1(name));
  w->setLayout(layout);
  return w;
}

const char* const kCategories[9] = {"Herbs",           "Ore & Bars", "Consumables", "Enchants", "Trade Goods",
                                    "Equipment (BoE)", "Recipes",    "Containers",  "Other"};

QString page_style_sheet() {
  // The shared control rules go first, because Qt lets the later of two equally specific rules
  // win, and so the auction rules can override them. fill is given both templates in one text.
  return kivui::theme::fill(QString::fromUtf8(kivui::kControlsTemplate) + QString::fromUtf8(kAuctionTemplate));
}

QLabel* section_label(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(QStringLiteral("aucSection"));
  label->setTextFormat(Qt::PlainText);
  // Only titles with digits go through heading_html as rich text. The 15 matches the pixel size of
  // aucSection in the style sheet, so both kinds of title look equally large.
  if (kivui::theme::has_digit(text)) {
    label->setTextFormat(Qt::RichText);
    label->setText(kivui::theme::heading_html(text, 15));
  }
  return label;
}

QPushButton* segment_button(const QString& text) {
  auto* b = new QPushButton(text);
  b->setObjectName(QStringLiteral("aucSeg"));
  // Checkable but not exclusive: a caller that wants one choice at a time has to group the
  // buttons.
  b->setCheckable(true);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

FlexTable* make_flex_table(QAbstractItemModel* model, bool sortable) {
  auto* t = new FlexTable;
  // The model is set before the rest, so the header has sections when sorting is switched on.
  t->setModel(model);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setAlternatingRowColors(true);
  t->setShowGrid(false);
  t->setWordWrap(false);
  t->setTextElideMode(Qt::ElideRight);
  t->setCornerButtonEnabled(false);
  t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  t->verticalHeader()->hide();
  t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  t->verticalHeader()->setDefaultSectionSize(30);
  QHeaderView* h = t->horizontalHeader();
  h->setHighlightSections(false);
  // Content widths are measured from a limited number of rows, which keeps sizing quick in long
  // tables.
  h->setResizeContentsPrecision(40);
  h->setMinimumSectionSize(48);
  // Applies to the whole header, so it has to run before set_flex_columns or setup_market_list
  // make single columns fixed.
  h->setSectionResizeMode(QHeaderView::ResizeToContents);
  t->setSortingEnabled(sortable);
  h->setSectionsClickable(sortable);
  // Must follow setSortingEnabled, which turns the sort arrow on along with sorting.
  h->setSortIndicatorShown(false);
  return t;
}

void setup_market_list(FlexTable* table, MarketModel* model, int item_width) {
  const int trend = model->column_of(MarketCol::Trend);
  // A negative number means that the model doesn't have the column, so its setup is skipped.
  if (trend >= 0) {
    table->horizontalHeader()->setSectionResizeMode(trend, QHeaderView::Fixed);
    table->horizontalHeader()->resizeSection(trend, 96);
    // A view doesn't own its delegates, so the table is made the parent and deletes them.
    table->setItemDelegateForColumn(trend, new SparkDelegate(table));
  }
  const int item = model->column_of(MarketCol::Item);
  if (item >= 0) {
    table->setItemDelegateForColumn(item, new ItemDelegate(table));
    // Item is the only flex column. The empty weights become a single 1, so it takes all the free
    // width on top of item_width.
    table->set_flex_columns({{item, item_width}}, {});
  }
}

void set_style_name(QWidget* widget, const char* name) {
  // Repolishing makes Qt match the style rules again, so it is skipped when the name stays the
  // same.
  if (!widget || widget->objectName() == QLatin1String(name)) return;
  widget->setObjectName(QString::fromLatin1(name));
  // A new object name alone doesn't restyle a widget that is already polished. Changing aucValue
  // to aucValueUp, for instance, shows its colour only after these two calls.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

// ---- Texts ----------------------------------------------------------------------

QString when_text(double moment, double now) {
  // Whole seconds; out-of-range moments are held to the last representable day.
  auto local = [](double t) {
    // A moment that isn't finite reads as the epoch. The limits are applied before the cast, which
    // is undefined for a double out of range.
    const double clamped = std::isfinite(t) ? std::clamp(t, -62135596800.0, 253402300799.0) : 0.0;
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(clamped)).toLocalTime();
  };
  const QDateTime m = local(moment);
  const QDateTime n = local(now);
  // The C locale keeps month names and AM/PM in English, whatever the user's settings.
  const QLocale c = QLocale::c();
  const QString time = c.toString(m.time(), QStringLiteral("h:mm AP"));
  // Compares local calendar days, not 24 hours: at 12:10 AM, a moment at 11:50 PM the evening
  // before already gets its date.
  if (m.date() == n.date()) return time;
  return c.toString(m.date(), QStringLiteral("MMM d")) + ", " + time;
}

QString data_age_text(double updated, double next_refresh, double now) {
  // The negated test also catches NaN, so a missing or broken time isn't shown as a date.
  if (!(updated > 0)) return QStringLiteral("No Blizzard data yet");
  QString text = "Blizzard data from " + when_text(updated, now);
  if (next_refresh > 0) text += ", next refresh ~" + when_text(next_refresh, now);
  return text;
}

void add_house_header(QComboBox* box, const QString& text) {
  if (!box) return;
  // The empty data marks an entry that stands for no house.
  box->addItem(text, QString());
  if (auto* m = qobject_cast<QStandardItemModel*>(box->model())) {
    // The entry just added is the last one. Disabling it keeps it from being picked; a box with
    // another kind of model keeps it enabled.
    if (QStandardItem* item = m->item(box->count() - 1)) item->setEnabled(false);
  }
}

QString deal_text(double percent, bool valid) {
  if (!valid) return kNoValue;
  return deal_text(percent);
}

// Adds a tile's own colours and border; corner radius and font come from the aucTile rule in the
// page's style sheet.
QString tile_css(const QColor& background, const QColor& border) {
  return "QLabel#aucTile { background: " + kivui::theme::css(background) + "; border: 1px solid " +
         kivui::theme::css(border) + "; }";
}

QString quality_name(int quality) {
  static const char* const names[] = {"Poor", "Common", "Uncommon", "Rare", "Epic", "Legendary"};
  // Values out of range are held to the ends: -1 reads "Poor" and 9 reads "Legendary".
  return QString::fromLatin1(names[std::clamp(quality, 0, 5)]);
}

// The pointer leads into the snapshot's own list, so it must not be kept after that list is gone
// or changed. Null means that the houses aren't there or the id is unknown.
const qv::V2HouseInfo* find_house(const kiv::AuctionSnapshot& s, const std::string& id) {
  if (!s.houses) return nullptr;
  for (const qv::V2HouseInfo& h : s.houses->houses)
    if (h.id == id) return &h;
  return nullptr;
}

// 0 stands for no item, both for an invalid index and for a model that has no value under
// ItemIdRole.
long long item_id_of(const QModelIndex& index) {
  if (!index.isValid() || !index.model()) return 0;
  return index.data(ItemIdRole).toLongLong();
}

// Keeps the order of the items. A name in the ledger wins over the snapshot's, so rows can be
// named without a snapshot.
std::vector<PnlRow> pnl_rows(const kiv::AuctionSnapshot* snapshot, const std::vector<qv::PortfolioItem>& items) {
  std::vector<PnlRow> rows;
  rows.reserve(items.size());
  for (const qv::PortfolioItem& item : items) {
    PnlRow row;
    row.item = item;
    if (!item.name.empty()) {
      row.name = QString::fromStdString(item.name);
    } else if (snapshot && item.item_id > 0) {
      row.name = QString::fromStdString(snapshot->item_name(item.item_id));
    } else {
      // Reached without a snapshot or with an id of 0 or less, and gives a text such as "Item 12".
      row.name = "Item " + QString::number(item.item_id);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kivui::auc
