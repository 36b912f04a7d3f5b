// The row that stands its parts one under another when narrow: inside a real
// scroll area, as the pages use it, resized both ways.
#include "theme/stacking_row.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>

#include <array>
#include <memory>

#include "theme_test_app.h"

namespace {

struct RowInArea {
  QApplication& app = themetest::app();
  std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
  kivui::StackingRow* row = new kivui::StackingRow;
  std::array<QFrame*, 3> parts{};

  RowInArea() {
    auto* page = new QWidget;
    page->setLayout(row);
    row->setContentsMargins(5, 0, 5, 0);
    row->setSpacing(10);
    for (QFrame*& part : parts) {
      part = new QFrame;
      part->setMinimumSize(200, 50);
      row->addWidget(part);
    }
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(page);
    area->resize(700, 400);
    area->show();
  }

  // Resizes the area and lets the layouts settle.
  void resize(int width) {
    area->resize(width, 400);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  bool side_by_side() const {
    return parts[0]->y() == parts[1]->y() && parts[1]->y() == parts[2]->y() && parts[0]->x() < parts[1]->x() &&
           parts[1]->x() < parts[2]->x();
  }
  bool one_under_another() const {
    return parts[0]->x() == parts[1]->x() && parts[1]->x() == parts[2]->x() && parts[0]->y() < parts[1]->y() &&
           parts[1]->y() < parts[2]->y();
  }
  bool scrolls_sideways() const { return area->horizontalScrollBar()->maximum() > 0; }
};

// Side by side from the parts' smallest widths with the spacing and margins
// (3 x 200 + 2 x 10 + 10 = 630), one under another below that and back again,
// never wider than the area while the widest part fits.
TEST(StackingRow, StacksWhenNarrowAndComesBack) {
  RowInArea t;
  struct Step {
    int width;
    bool stacked;
  };
  for (const Step step : {Step{700, false}, Step{629, true}, Step{400, true}, Step{630, false}, Step{900, false}}) {
    t.resize(step.width);
    EXPECT_EQ(t.row->stacked(), step.stacked) << step.width;
    EXPECT_EQ(t.one_under_another(), step.stacked) << step.width;
    EXPECT_EQ(t.side_by_side(), !step.stacked) << step.width;
    EXPECT_FALSE(t.scrolls_sideways()) << step.width;
    // Stacked parts take the whole width; the page scrolls downwards to them.
    if (step.stacked) {
      EXPECT_EQ(t.parts[0]->width(), t.area->viewport()->width() - 10) << step.width;
      EXPECT_GE(t.area->widget()->height(), 3 * 50 + 2 * 10) << step.width;
    }
  }
  // Narrower than its widest part the row asks for that part's width.
  t.resize(150);
  EXPECT_TRUE(t.one_under_another());
  EXPECT_EQ(t.area->widget()->width(), 210);
  EXPECT_TRUE(t.scrolls_sideways());
}

// A hidden part takes no room: two parts fit side by side from 420.
TEST(StackingRow, HiddenPartsTakeNoRoom) {
  RowInArea t;
  t.parts[2]->hide();
  EXPECT_EQ(t.row->side_by_side_width(), 420);
  t.resize(450);
  EXPECT_FALSE(t.row->stacked());
  EXPECT_EQ(t.parts[0]->y(), t.parts[1]->y());
  t.parts[2]->show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(t.row->stacked());
}

}  // namespace
