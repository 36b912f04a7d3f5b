// The Auctions page's layout widgets: the flexible table, the heat-map
// cell, the splitter that reports resizes and the width watcher.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "auction_table_support.h"
#include "market/page/auction_widgets.h"

namespace {

using kivui::auc::FlexTable;

class FlexTableTest : public ::testing::Test {
 protected:
  ~FlexTableTest() override { owned.reset(); }

 protected:
  void SetUp() override {
    tabletest::ensure_widgets_app();
    owned = std::make_unique<FlexTable>();
    model.setColumnCount(4);
    model.setRowCount(3);
    table().setModel(&model);
    table().setFrameShape(QFrame::NoFrame);
    table().verticalHeader()->hide();
    table().setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table().setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView* h = table().horizontalHeader();
    h->setMinimumSectionSize(10);
    for (int c = 0; c < 4; ++c) h->setSectionResizeMode(c, QHeaderView::Fixed);
  }
  void widths(std::initializer_list<std::pair<int, int>> list) {
    for (auto [c, w] : list) table().horizontalHeader()->resizeSection(c, w);
  }
  void viewport(int w) {
    table().resize(w, 200);
    table().show();
    QApplication::processEvents();
    ASSERT_EQ(table().viewport()->width(), w);
  }
  int width(int c) const { return table().horizontalHeader()->sectionSize(c); }

  QStandardItemModel model;
  std::unique_ptr<FlexTable> owned;
  FlexTable& table() const { return *owned; }
};

TEST_F(FlexTableTest, OneFlexibleColumnTakesWhatTheOthersLeave) {
  widths({{1, 200}, {2, 100}, {3, 50}});
  viewport(600);
  table().set_flex_columns({{0, 150}}, {});
  EXPECT_EQ(table().weights(), std::vector<int>{1});
  EXPECT_EQ(width(0), 250);
  viewport(450);
  EXPECT_EQ(width(0), 150);  // no room left: the base width, never less
  viewport(800);
  EXPECT_EQ(width(0), 450);
}

TEST_F(FlexTableTest, WeightsShareTheSpareWidthAndTheLastTakesTheRest) {
  widths({{1, 100}, {3, 100}});
  viewport(400);
  table().set_flex_columns({{0, 50}, {2, 50}}, {1, 2});
  EXPECT_EQ(width(0), 50 + 33);
  EXPECT_EQ(width(2), 50 + 67);
  // No positive weight: every flexible column at its base.
  table().set_flex_columns({{0, 50}, {2, 60}}, {0, -3});
  EXPECT_EQ(width(0), 50);
  EXPECT_EQ(width(2), 60);
  // Weights of another length become all 1.
  table().set_flex_columns({{0, 50}, {2, 50}}, {5});
  EXPECT_EQ(table().weights(), (std::vector<int>{1, 1}));
  EXPECT_EQ(width(0) + width(2), 200);
}

TEST_F(FlexTableTest, HiddenColumnsAreNotUsedWidth) {
  widths({{1, 200}, {2, 100}, {3, 50}});
  table().setColumnHidden(3, true);
  viewport(600);
  table().set_flex_columns({{0, 150}}, {});
  EXPECT_EQ(width(0), 300);
  // A hidden flexible column is never counted as used either.
  table().setColumnHidden(3, false);
  table().setColumnHidden(0, true);
  table().set_flex_columns({{0, 100}, {2, 100}}, {1, 1});
  // used 250 (columns 1 and 3), bases 200: 150 spare, shared 75 and 75.
  EXPECT_EQ(width(2), 175);
}

TEST_F(FlexTableTest, OtherColumnsRefitAndFlexibleOnesDoNot) {
  widths({{1, 200}, {2, 100}, {3, 50}});
  viewport(600);
  table().set_flex_columns({{0, 150}}, {});
  ASSERT_EQ(width(0), 250);
  table().horizontalHeader()->resizeSection(1, 150);
  EXPECT_EQ(width(0), 300);
  table().horizontalHeader()->resizeSection(0, 400);
  EXPECT_EQ(width(0), 400);  // a hand resize of the flexible column stays
}

TEST_F(FlexTableTest, RowChangesRefitOnTheNextTurnOfTheLoop) {
  widths({{1, 200}, {2, 100}, {3, 50}});
  viewport(600);
  table().set_flex_columns({{0, 150}}, {});
  table().horizontalHeader()->resizeSection(0, 400);
  model.insertRow(0);
  EXPECT_EQ(width(0), 400);
  QApplication::processEvents();
  EXPECT_EQ(width(0), 250);
  table().horizontalHeader()->resizeSection(0, 400);
  model.removeRow(0);
  EXPECT_EQ(width(0), 400);
  QApplication::processEvents();
  EXPECT_EQ(width(0), 250);
}

TEST(HeatFrameTest, NeverShorterThan86) {
  tabletest::ensure_widgets_app();
  kivui::auc::HeatFrame small;
  auto* l = new QVBoxLayout(&small);
  l->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel("x");
  label->setFixedHeight(40);
  l->addWidget(label);
  EXPECT_EQ(small.minimumSizeHint().height(), 86);
  EXPECT_EQ(small.sizeHint().height(), 86);

  kivui::auc::HeatFrame tall;
  auto* l2 = new QVBoxLayout(&tall);
  l2->setContentsMargins(0, 0, 0, 0);
  auto* big = new QLabel("y");
  big->setFixedHeight(120);
  l2->addWidget(big);
  EXPECT_EQ(tall.minimumSizeHint().height(), 120);
  EXPECT_EQ(tall.sizeHint().height(), 120);
}

TEST(WidthWatcherTest, ReportsEveryResizeAndLetsItThrough) {
  tabletest::ensure_widgets_app();
  std::vector<int> seen;
  QWidget w;
  auto* watcher = new kivui::auc::WidthWatcher([&seen](int width) { seen.push_back(width); }, &w);
  w.installEventFilter(watcher);
  QResizeEvent e1(QSize(300, 10), QSize(200, 10));
  QResizeEvent e2(QSize(300, 20), QSize(300, 10));
  QApplication::sendEvent(&w, &e1);
  QApplication::sendEvent(&w, &e2);
  EXPECT_EQ(seen, (std::vector<int>{300, 300}));
  EXPECT_FALSE(watcher->eventFilter(&w, &e1));
  w.show();
  w.resize(123, 40);
  EXPECT_EQ(seen.back(), 123);
}

TEST(ResizeSplitterTest, CallsBackAfterEachResize) {
  tabletest::ensure_widgets_app();
  int called = 0;
  kivui::auc::ResizeSplitter s(Qt::Horizontal, [&called] { ++called; });
  s.addWidget(new QWidget);
  s.resize(300, 100);
  s.show();
  QApplication::processEvents();
  const int after_show = called;
  EXPECT_GE(after_show, 1);
  s.resize(400, 100);
  EXPECT_EQ(called, after_show + 1);
}

}  // namespace
