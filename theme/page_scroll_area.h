// A page's scroll area that gives its page the whole view, or where the view
// is too small, the least size the page needs at the view's width. UI thread
// only.
#pragma once

#include "theme/theme.h"

namespace kivui::theme {

// A resizable scroll area gives a page whose texts wrap the height it would
// like at the view's width, so its lists and tables grow past the view and
// the page scrolls even where it fits. This one keeps the page in the view
// while the page fits there (with its wrapped texts whole), and otherwise
// makes it just as tall (and wide) as it needs, so that it scrolls to the
// rest.
class LeastPageScrollArea : public FocusScrollArea {
 public:
  LeastPageScrollArea();
  ~LeastPageScrollArea() override;

  // Puts the page in the area (the area owns it) and keeps it fitted.
  void set_page(QWidget* page);

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit();
  bool fitting_ = false;
};

// The least height the page needs at that width: its layout's least height
// for the width when its texts wrap, else its least size.
int least_height(const QWidget& page, int width);

}  // namespace kivui::theme
