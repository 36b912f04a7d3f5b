/*
 * Keeps one page fitted in a scroll area: when the area is resized or the page's layout asks for a
 * new pass, fit() measures the least size the page needs and gives it that or the view's room,
 * whichever is larger. Resizing the page can show or hide scroll bars and so bring another resize,
 * which fitting_ stops from starting a nested fit.
 */
#include "theme/page_scroll_area.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include <algorithm>

namespace kivui::theme {

int least_height(const QWidget& page, int width) {
  const QLayout* layout = page.layout();
  const int least = page.minimumSizeHint().height();
  if (layout == nullptr || !layout->hasHeightForWidth()) return std::max(least, page.minimumHeight());
  const QMargins m = page.contentsMargins();
  const int wrapped = layout->minimumHeightForWidth(width - m.left() - m.right()) + m.top() + m.bottom();
  return std::max(wrapped, page.minimumHeight());
}

LeastPageScrollArea::LeastPageScrollArea() {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(false);
}

LeastPageScrollArea::~LeastPageScrollArea() = default;

void LeastPageScrollArea::set_page(QWidget* page) {
  setWidget(page);
  page->installEventFilter(this);
  fit();
}

bool LeastPageScrollArea::eventFilter(QObject* watched, QEvent* event) {
  // A change of the page's contents (a text set, a part shown) changes what
  // it needs.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) fit();
  return FocusScrollArea::eventFilter(watched, event);
}

void LeastPageScrollArea::resizeEvent(QResizeEvent* event) {
  FocusScrollArea::resizeEvent(event);
  fit();
}

void LeastPageScrollArea::fit() {
  QWidget* page = widget();
  if (page == nullptr || fitting_) return;
  fitting_ = true;
  const QSize room = maximumViewportSize();
  const int least_width = std::max(page->minimumSizeHint().width(), page->minimumWidth());
  int width = std::max(room.width(), least_width);
  int height = least_height(*page, width);
  // Taller than the view: the vertical scroll bar takes its width.
  if (height > room.height()) {
    // The narrower width can wrap texts onto more lines, so the height is measured again: in a
    // view 400 wide with a bar of 15, at 385.
    width = std::max(room.width() - verticalScrollBar()->sizeHint().width(), least_width);
    height = least_height(*page, width);
  }
  // A page wider than the view brings the sideways bar, whose height comes off the room to fill.
  const int bar = width > room.width() ? horizontalScrollBar()->sizeHint().height() : 0;
  page->resize(width, std::max(height, room.height() - bar));
  fitting_ = false;
}

}  // namespace kivui::theme
