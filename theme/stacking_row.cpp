/*
 * Lays parts out in a row and turns the row into a column when the given width is below what the
 * visible parts need side by side. The choice is made anew in each setGeometry, while minimumSize
 * reports just the widest part, so that a parent may narrow the row far enough for it to stack.
 */
#include "theme/stacking_row.h"

#include <QWidget>

#include <algorithm>

namespace kivui {

StackingRow::StackingRow() : QBoxLayout(LeftToRight) {}

StackingRow::~StackingRow() = default;

namespace {

bool shown(QLayoutItem* item) { return item != nullptr && !item->isEmpty(); }

}  // namespace

int StackingRow::side_by_side_width() const {
  int width = 0;
  int parts = 0;
  for (int i = 0; i < count(); ++i) {
    QLayoutItem* part = itemAt(i);
    if (!shown(part)) continue;
    width += part->minimumSize().width();
    ++parts;
  }
  const QMargins m = contentsMargins();
  // Three parts of 100, 80 and 60 with spacing 6 and side margins of 9 need 240 + 12 + 18 = 270.
  return width + std::max(0, parts - 1) * std::max(0, spacing()) + m.left() + m.right();
}

QSize StackingRow::minimumSize() const {
  int widest = 0;
  for (int i = 0; i < count(); ++i) {
    if (QLayoutItem* part = itemAt(i); shown(part)) widest = std::max(widest, part->minimumSize().width());
  }
  const QMargins m = contentsMargins();
  return {widest + m.left() + m.right(), QBoxLayout::minimumSize().height()};
}

void StackingRow::setGeometry(const QRect& rect) {
  const Direction want = rect.width() < side_by_side_width() ? TopToBottom : LeftToRight;
  // Changing the direction lays the row out afresh; the page around it
  // takes the new height on its next layout pass.
  if (want != direction()) setDirection(want);
  QBoxLayout::setGeometry(rect);
}

}  // namespace kivui
