// A row of parts that stands them one under another when the width it is
// given does not hold them side by side, so that a page in a narrow window
// scrolls downwards rather than sideways. UI thread only.
#pragma once

#include <QBoxLayout>

namespace kivui {

// Side by side (left to right) while the room holds every part at its
// smallest width with the spacing between them, else top to bottom. It asks
// for no more width than its widest part, so a page that scrolls can narrow
// it and never needs a sideways scroll bar for it.
class StackingRow : public QBoxLayout {
 public:
  StackingRow();
  ~StackingRow() override;

  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

  // The least width that holds the parts side by side, margins included.
  int side_by_side_width() const;
  bool stacked() const { return direction() == TopToBottom; }
};

}  // namespace kivui
