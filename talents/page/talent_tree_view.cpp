/*
 * Draws one tree of a talent plan as a grid of tiles with arrows, and turns mouse and keyboard
 * input into callbacks. It reads the plan but never changes it: clicks and keys go out through
 * on_click, and whoever edits the plan calls ranks_changed() afterwards to repaint and inform
 * screen readers. Painting, hit testing and accessibility share tile_rect(), which rests on
 * grid(), so they agree on where a tile lies. Talent id 0 stands for no talent throughout. The
 * hovered tile follows the mouse and the current tile follows the keys, and the two are tracked
 * separately.
 */
#include "talents/page/talent_tree_view.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "talents/page/talent_tree_accessible.h"
#include "theme/theme.h"

namespace kivui {

namespace {

bool is_letter(QChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c.isLetter(); }

bool is_letter_or_number(QChar c) { return (c >= '0' && c <= '9') || is_letter(c) || c.isNumber(); }

}  // namespace

// Makes up to three characters for a tile. A single word that starts with three letters gives
// those letters as written, so "Ferocity" becomes "Fer". Otherwise the first letter or digit of
// each word is taken in upper case, so "Mark of the Wild" becomes "MW".
QString talent_initials(const std::string& name) {
  const QStringList words =
      QString::fromUtf8(name.data(), static_cast<int>(name.size())).split(QChar(' '), Qt::SkipEmptyParts);
  if (words.size() == 1 && words[0].size() >= 3 && is_letter(words[0][0]) && is_letter(words[0][1]) &&
      is_letter(words[0][2]))
    return words[0].left(3);
  QString out;
  for (const QString& w : words) {
    if (out.size() >= 3) break;
    // The comparison is case-sensitive, so these small words are skipped in lower case only.
    if (w == "of" || w == "the" || w == "and" || w == "to" || w == "a") continue;
    for (QChar c : w) {
      // Leading punctuation is passed over; a word without a letter or digit adds nothing.
      if (is_letter_or_number(c)) {
        out += c.toUpper();
        break;
      }
    }
  }
  // A name that yields nothing, such as an empty one, still gets a visible mark.
  return out.isEmpty() ? QStringLiteral("?") : out;
}

TalentTreeView::TalentTreeView(QWidget* parent) : QWidget(parent) {
  // The factory must be in place before the accessible name and description are set, as those
  // changes can make Qt ask for the interface.
  describe_talent_tree(*this);
  tell_assistive_tools();
  // Without tracking, move events arrive only while a button is held and hovering would not work.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

TalentTreeView::~TalentTreeView() = default;

// The plan is not owned, so it must stay alive until another one, or null, is shown. The current
// tile is kept if the new tree has it and is cleared otherwise.
void TalentTreeView::show_tree(const kiv::TalentPlan* plan, int tree) {
  plan_ = plan;
  tree_ = tree;
  hovered_ = 0;
  const std::vector<int> order = reading_order();
  if (std::find(order.begin(), order.end(), current_) == order.end()) current_ = 0;
  // Forgetting the old ranks keeps ranks_changed() from reporting the difference between two plans
  // as a change made by the user.
  told_ranks_.clear();
  ranks_changed();
}

void TalentTreeView::ranks_changed() {
  tell_assistive_tools();
  // A rank added or taken back by the keys is read out on the tile; a rank
  // that stayed (a refusal) is not told again.
  std::map<int, int> now;
  if (tree_shown())
    for (const int talent : reading_order()) now[talent] = plan_->rank(talent);
  // Both the old and the new rank must be known. Going from 2 to 3 is told; a refused click that
  // leaves 3 at 3 is not.
  const auto was = told_ranks_.find(current_);
  const auto is = now.find(current_);
  if (current_ != 0 && was != told_ranks_.end() && is != now.end() && was->second != is->second)
    tell_ranks_changed(*this, current_);
  told_ranks_ = std::move(now);
  update();
}

void TalentTreeView::tell_assistive_tools() {
  if (!tree_shown()) {
    setAccessibleName(QStringLiteral("Talent tree"));
    setAccessibleDescription(QStringLiteral("No talents to show."));
    return;
  }
  const kiv::TalentTree& tree = plan_->talent_class()->trees[static_cast<std::size_t>(tree_)];
  const QString name = QString::fromStdString(tree.name) + QStringLiteral(" talents");
  if (accessibleName() != name) setAccessibleName(name);
  const int spent = plan_->spent(tree_);
  const QString words = spent == 1 ? QStringLiteral("1 point spent") : QStringLiteral("%1 points spent").arg(spent);
  // Told only when it changed: each telling is an event a screen reader hears.
  if (accessibleDescription() != words) setAccessibleDescription(words);
}

// The result is at least 1 because grid() divides by it. Without a class it is 7, so the size
// hints still give a usable area.
int TalentTreeView::rows() const {
  if (!plan_ || !plan_->talent_class()) return 7;
  return std::max(1, plan_->talent_class()->rows);
}

// With 7 rows this asks for 272 by 476 pixels, which makes cells of 68 by 68 in four columns.
QSize TalentTreeView::sizeHint() const { return QSize(272, 68 * rows()); }

QSize TalentTreeView::minimumSizeHint() const { return QSize(152, 38 * rows()); }

// Fits four columns and rows() rows into the widget. At 272 by 476 with 7 rows a cell is 68 by 68,
// the tile 54, both pitches 68, and left and top are 7. The pitch never exceeds the cell, so the
// grid stays inside; spare width is split on both sides, while spare height is left at the bottom.
TalentTreeView::Grid TalentTreeView::grid() const {
  Grid g;
  const int r = rows();
  const int cell_h = height() / r;
  const int cell_w = width() / 4;
  const int m = std::min(cell_h, cell_w);
  // The three ranges meet without a jump: a cell of 32 gives 24 and a cell of 62 gives 54. In
  // between, 8 pixels remain free for the gap.
  g.tile = m < 32 ? 24 : m < 62 ? m - 8 : 54;
  g.pitch_x = std::min(g.tile + 30, cell_w);
  g.pitch_y = std::min(g.tile + 24, cell_h);
  g.left = (width() - g.tile - 3 * g.pitch_x) / 2;
  g.top = std::max(0, (g.pitch_y - g.tile) / 2);
  return g;
}

// Guards each use of tree_ as an index into the class's trees; callers that index must check this
// first.
bool TalentTreeView::tree_shown() const {
  return plan_ && plan_->talent_class() && tree_ >= 0 &&
         static_cast<std::size_t>(tree_) < plan_->talent_class()->trees.size();
}

QRect TalentTreeView::tile_rect(int talent) const {
  if (!plan_ || !plan_->talent_class()) return QRect();
  const kiv::Talent* t = plan_->talent_class()->find(talent);
  // A talent of another tree gets an empty rectangle, which contains no point and so cannot be
  // hit.
  if (!t || t->tree != tree_) return QRect();
  const Grid g = grid();
  return QRect(g.left + t->col * g.pitch_x, g.top + t->row * g.pitch_y, g.tile, g.tile);
}

int TalentTreeView::talent_at(const QPoint& point) const {
  if (!tree_shown()) return 0;
  for (int id : plan_->talent_class()->trees[static_cast<std::size_t>(tree_)].talents)
    if (tile_rect(id).contains(point)) return id;
  return 0;
}

std::vector<int> TalentTreeView::reading_order() const {
  std::vector<int> out;
  if (!tree_shown()) return out;
  const kiv::TalentClass& cls = *plan_->talent_class();
  // Ids the class does not know are dropped here, so the comparison below can dereference both
  // lookups.
  for (int id : cls.trees[static_cast<std::size_t>(tree_)].talents)
    if (cls.find(id)) out.push_back(id);
  // Sorts by row, then by column. Arrow keys, Tab and the accessible child indexes all follow this
  // order.
  std::stable_sort(out.begin(), out.end(), [&cls](int a, int b) {
    const kiv::Talent* x = cls.find(a);
    const kiv::Talent* y = cls.find(b);
    return x->row != y->row ? x->row < y->row : x->col < y->col;
  });
  return out;
}

// Moves the keyboard's tile; 0 clears it and an id outside the shown tree is ignored. Without
// focus it only stores and repaints, so that a tile chosen in the background neither scrolls the
// page nor calls on_hover.
void TalentTreeView::set_current(int talent) {
  const std::vector<int> order = reading_order();
  if (talent != 0 && std::find(order.begin(), order.end(), talent) == order.end()) return;
  current_ = talent;
  update();
  if (talent == 0 || !hasFocus()) return;
  // While focus is arriving the event is held back, because focusInEvent() sends it later itself.
  if (!entering_) tell_tile_focused(*this, talent);
  // Keep the tile in sight when the page scrolls, and tell the page which
  // talent the keys now act on, as hovering does for the mouse.
  const QRect tile = tile_rect(talent);
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(w);
    // Only a scroll area whose content holds this view can bring the tile into sight; others on
    // the way up are passed over.
    if (area == nullptr || area->widget() == nullptr || !area->widget()->isAncestorOf(this)) continue;
    const QPoint centre = mapTo(area->widget(), tile.center());
    // The margins are half a tile plus 8 pixels, so the whole tile and its focus ring become
    // visible and not just its centre. A tile of 54 gives 35.
    area->ensureVisible(centre.x(), centre.y(), tile.width() / 2 + 8, tile.height() / 2 + 8);
    break;
  }
  if (on_hover) on_hover(talent);
}

// rows_down is 1 for down and -1 for up. Returns 0 when no tile lies that way.
int TalentTreeView::tile_beside(int talent, int rows_down) const {
  if (!tree_shown()) return 0;
  const kiv::TalentClass& cls = *plan_->talent_class();
  const kiv::Talent* from = cls.find(talent);
  if (!from) return 0;
  // The nearest row in that direction that holds a tile, then the tile of
  // that row nearest in column (the left one on a tie).
  int best = 0, best_row = 0, best_gap = 0;
  for (int id : reading_order()) {
    const kiv::Talent* t = cls.find(id);
    // The sign makes the wanted direction positive: going up from row 4, row 3 gives 1 and row 1
    // gives 3, so row 3 wins. Empty rows are skipped simply because no tile reports them.
    const int down = (t->row - from->row) * rows_down;
    if (down <= 0) continue;
    const int gap = std::abs(t->col - from->col);
    // The strict comparison keeps the first of two equal gaps, and reading order visits the left
    // one first.
    if (best == 0 || down < best_row || (down == best_row && gap < best_gap)) {
      best = id;
      best_row = down;
      best_gap = gap;
    }
  }
  return best;
}

void TalentTreeView::keyPressEvent(QKeyEvent* event) {
  const std::vector<int> order = reading_order();
  // Shortcuts with Ctrl, Alt or Meta belong to the window, so they go to the base class. Shift is
  // let through.
  if (order.empty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    QWidget::keyPressEvent(event);
    return;
  }
  const auto at = std::find(order.begin(), order.end(), current_);
  const int index = at == order.end() ? -1 : static_cast<int>(at - order.begin());
  const int last = static_cast<int>(order.size()) - 1;
  switch (event->key()) {
    // Left and Right walk the reading order, so they pass from the end of one row to the start of
    // the next and stop at the first and last tile. With no current tile, both go to the first.
    case Qt::Key_Left: set_current(order[static_cast<std::size_t>(std::max(0, index - 1))]); break;
    case Qt::Key_Right: set_current(order[static_cast<std::size_t>(index < 0 ? 0 : std::min(last, index + 1))]); break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const int beside = index < 0 ? order.front() : tile_beside(current_, event->key() == Qt::Key_Down ? 1 : -1);
      // At the top or bottom edge there is no tile beside and the current one stays, yet the key
      // still counts as handled.
      if (beside != 0) set_current(beside);
      break;
    }
    case Qt::Key_Home: set_current(order.front()); break;
    case Qt::Key_End: set_current(order.back()); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
      // With no tile chosen yet, the first press only selects one, so no point is spent on a
      // talent the user was not told about.
      if (index < 0) {
        set_current(order.front());
        break;
      }
      const bool remove = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
      if (on_click) on_click(current_, remove);
      break;
    }
    // Returns before accept(), so that keys the tree does not use can travel on to the parent.
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void TalentTreeView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  const std::vector<int> order = reading_order();
  if (order.empty()) return;
  // Tab comes in at the first tile, Shift+Tab at the last; any other way in
  // keeps the tile the keys acted on before.
  entering_ = true;
  // A view without a current tile starts at the first one whatever the reason, Shift+Tab included.
  if (event->reason() == Qt::TabFocusReason || current_ == 0)
    set_current(order.front());
  else if (event->reason() == Qt::BacktabFocusReason)
    set_current(order.back());
  else
    set_current(current_);
  entering_ = false;
  // Qt tells of the tree's own focus after this; the tile is told after it,
  // so a screen reader ends on the talent the keys act on.
  QTimer::singleShot(0, this, [this] { tell_tile_focused(*this, current_); });
}

void TalentTreeView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
  // The hover callback is cleared only if the mouse is not over a tile; otherwise that tile's
  // information stays.
  if (hovered_ == 0 && on_hover) on_hover(0);
}

bool TalentTreeView::focusNextPrevChild(bool next) {
  // Tab walks the tiles before it leaves the tree.
  const std::vector<int> order = reading_order();
  const auto at = std::find(order.begin(), order.end(), current_);
  if (hasFocus() && at != order.end()) {
    // Returning true tells Qt that the Tab press is used up. The focus stays on this widget and no
    // focus event follows, so set_current() does the telling itself.
    if (next && at + 1 != order.end()) {
      set_current(*(at + 1));
      return true;
    }
    if (!next && at != order.begin()) {
      set_current(*(at - 1));
      return true;
    }
  }
  // Reached at either end, without focus or without a current tile; the base class then moves on
  // to another widget.
  return QWidget::focusNextPrevChild(next);
}

void TalentTreeView::mousePressEvent(QMouseEvent* event) {
  const int talent = talent_at(event->position().toPoint());
  // Set before the callback, so that a rank change made by this click is compared for the clicked
  // tile. The left button adds and the right removes; other buttons only choose the tile.
  if (talent != 0) current_ = talent;
  if (talent != 0 && on_click) {
    if (event->button() == Qt::LeftButton)
      on_click(talent, false);
    else if (event->button() == Qt::RightButton)
      on_click(talent, true);
  }
  event->accept();
}

void TalentTreeView::mouseMoveEvent(QMouseEvent* event) {
  const int talent = talent_at(event->position().toPoint());
  // Moves within one tile stop here, so on_hover is called once per change and not for each pixel.
  if (talent == hovered_) return;
  hovered_ = talent;
  update();
  if (on_hover) on_hover(talent);
}

void TalentTreeView::leaveEvent(QEvent*) {
  // If the mouse was last over a gap, on_hover(0) has already been called.
  if (hovered_ == 0) return;
  hovered_ = 0;
  update();
  if (on_hover) on_hover(0);
}

// The right button takes points back, so the menu request ends here instead of reaching a parent.
void TalentTreeView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void TalentTreeView::paintEvent(QPaintEvent*) {
  if (!tree_shown()) return;
  const kiv::TalentClass& cls = *plan_->talent_class();
  const std::vector<int>& ids = cls.trees[static_cast<std::size_t>(tree_)].talents;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Grid g = grid();

  // Arrows first, so the tiles cover their ends.
  for (int id : ids) {
    const kiv::Talent* t = cls.find(id);
    if (!t) continue;
    for (const kiv::TalentArrow& a : t->arrows) {
      const kiv::Talent* req = cls.find(a.talent);
      // An arrow from another tree has no tile here to start from.
      if (!req || req->tree != tree_) continue;
      // The arrow turns gold once the required talent has at least the rank the arrow asks for.
      const QColor colour = plan_->rank(a.talent) >= a.rank ? theme::kGold : theme::kSlotLine;
      const QRectF from(tile_rect(a.talent)), to(tile_rect(id));
      const QPointF s(from.x() + from.width() * 0.5, from.y() + from.height() * 0.5);
      const QPointF e_centre(to.x() + to.width() * 0.5, to.y() + to.height() * 0.5);
      const QPointF delta = e_centre - s;
      const double d = std::hypot(delta.x(), delta.y());
      // Centres that coincide give no direction, and the division below needs a length above zero.
      if (d < 1) continue;
      const QPointF u = delta / d;
      // Half the tile divided by the larger component is the distance from the centre to the
      // square's edge in that direction. For a tile of 54 it is 27 straight down, where q is 1,
      // and about 38 on a diagonal, where q is about 0.71.
      const double q = std::max(std::abs(u.x()), std::abs(u.y()));
      const QPointF start = s + u * (from.width() / 2 / q);
      const QPointF end = e_centre - u * (to.width() / 2 / q);
      QPen pen(colour, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // The line stops 5 pixels before the tip. Its square cap adds 1 more, which still lies under
      // the 7 pixel head, so the point stays sharp.
      p.drawLine(start, end - u * 5);
      const QPointF n(-u.y(), u.x());
      QPainterPath head;
      head.moveTo(end);
      head.lineTo(end - u * 7 + n * 4);
      head.lineTo(end - u * 7 - n * 4);
      head.closeSubpath();
      p.fillPath(head, colour);
    }
  }

  // Tiles.
  const int label_px = g.tile < 30 ? 10 : std::min(g.tile / 3, 15);
  // Both font sizes follow the tile within limits: a tile of 54 gives 15 for the initials and 12
  // for the ranks, a tile of 30 gives 10 and 9.
  const int badge_px = g.tile < 36 ? 9 : std::min(g.tile / 4, 12);
  const QFont label_font = theme::font(theme::Role::Label, label_px);
  const QFont badge_font = theme::font(theme::Role::Semi, badge_px);
  for (int id : ids) {
    const kiv::Talent* t = cls.find(id);
    if (!t) continue;
    const QRect r = tile_rect(id);
    // The half pixel inset centres a border of width 1 on whole pixels, so antialiasing does not
    // blur its straight sides.
    const QRectF box(r.x() + 0.5, r.y() + 0.5, r.width() - 1, r.height() - 1);
    const int rank = plan_->rank(id);
    const bool can_take = rank < t->max_rank && plan_->can_add(id).code == kiv::TalentVerdictCode::Allowed;
    QColor fill, border, initials, badge;
    int width = 1;
    bool locked = false;
    // The order of these cases matters: ranks already taken are tested before can_take, so a
    // talent with points keeps its gold border even when no further rank is allowed.
    if (rank >= t->max_rank) {
      fill = theme::kButton, border = theme::kGoldBright, initials = theme::kHeading, badge = theme::kGoldBright;
      width = 2;
    } else if (rank >= 1) {
      fill = theme::kButton, border = theme::kGold, initials = theme::kHeading, badge = theme::kHeading;
      width = 2;
    } else if (can_take) {
      fill = theme::kButton, border = theme::kAccentDark, initials = theme::kText, badge = theme::kInkSoft;
    } else {
      fill = theme::kButtonDown, border = theme::kHairline, initials = theme::kDim, badge = theme::kDim;
      locked = true;
    }
    // A locked tile does not light up under the mouse, though on_hover is still called for it.
    if (id == hovered_ && !locked) fill = theme::kButtonHover;
    p.setPen(QPen(border, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(fill);
    p.drawRoundedRect(box, 6, 6, Qt::AbsoluteSize);
    if (id == current_ && hasFocus()) {
      // The keyboard's tile: a ring in the accent colour just outside it.
      p.setPen(QPen(theme::kAccent, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 8, 8, Qt::AbsoluteSize);
    }
    p.setFont(label_font);
    p.setPen(initials);
    // The initials are centred in the upper part and the ranks in the lower, with heights as
    // shares of the box so that both scale with the tile.
    p.drawText(QRectF(box.x(), box.y() + 2, box.width(), box.height() * 0.58), Qt::AlignCenter,
               talent_initials(t->name));
    p.setFont(badge_font);
    p.setPen(badge);
    p.drawText(QRectF(box.x(), box.y() + box.height() * 0.56, box.width(), box.height() * 0.4), Qt::AlignCenter,
               QStringLiteral("%1/%2").arg(rank).arg(t->max_rank));
  }
}

}  // namespace kivui
