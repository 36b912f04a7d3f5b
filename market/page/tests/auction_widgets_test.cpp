// The Auctions page's layout widgets: the flexible table, the heat-map
// cell, the splitter that reports resizes, the width watcher and the title
// row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <array>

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

// A part of a given smallest and wished size.
class Part : public QWidget {
 public:
  Part(QSize least, QSize wish) : least_(least), wish_(wish) {}
  QSize minimumSizeHint() const override { return least_; }
  QSize sizeHint() const override { return wish_; }

 private:
  QSize least_, wish_;
};

// A title, two captions with their boxes (each box may grow by its wish) and
// an action in a title row, above a part that shows where the row ends.
struct TitleRowHost {
  // The application before the first widget.
  struct App {
    App() { tabletest::ensure_widgets_app(); }
  } app;
  QWidget host;
  kivui::auc::TitleRow* row = new kivui::auc::TitleRow;
  Part* title = new Part({100, 40}, {100, 40});
  std::array<Part*, 4> middle{new Part({40, 20}, {40, 20}), new Part({60, 20}, {80, 20}), new Part({40, 20}, {40, 20}),
                              new Part({100, 20}, {150, 20})};
  Part* action = new Part({80, 30}, {80, 30});
  QWidget* below = new QWidget;

  TitleRowHost() {
    auto* page = new QVBoxLayout(&host);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    row->setSpacing(10);
    row->addWidget(title);
    for (Part* p : middle) row->addWidget(p);
    row->addWidget(action);
    page->addLayout(row);
    page->addWidget(below, 1);
    host.show();
  }
  void resize(int width) {
    host.resize(width, 200);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
};

// One line from every part's smallest width with the spacing (470), each box
// given its wish in proportion to the room; below that the boxes and their
// captions go under the title, to the right, and the action stays beside the
// title. Nothing leaves the row or covers another part.
TEST(TitleRowTest, OneLineWhileItFitsElseTwo) {
  TitleRowHost h;
  struct Case {
    int width;
    bool one_line;
    int box1, box2;
  };
  for (const Case& c : {Case{600, true, 80, 150}, Case{505, true, 70, 125}, Case{470, true, 60, 100},
                        Case{469, false, 80, 150}, Case{305, false, 70, 125}, Case{600, true, 80, 150}}) {
    h.resize(c.width);
    const std::string what = std::to_string(c.width);
    EXPECT_EQ(h.row->one_line_at(c.width), c.one_line) << what;
    EXPECT_EQ(h.title->geometry(), QRect(0, 0, 100, 40)) << what;
    EXPECT_EQ(h.action->geometry().right(), c.width - 1) << what;
    EXPECT_EQ(h.action->y(), 0) << what;
    EXPECT_EQ(h.middle[1]->width(), c.box1) << what;
    EXPECT_EQ(h.middle[3]->width(), c.box2) << what;
    // The boxes end at the action on one line, at the row's right edge on
    // the second; the row is as tall as its lines.
    EXPECT_EQ(h.middle[3]->geometry().right() + 1, c.one_line ? h.action->x() - 10 : c.width) << what;
    for (Part* p : h.middle) EXPECT_EQ(p->y(), c.one_line ? 0 : 50) << what;
    EXPECT_EQ(h.below->y(), c.one_line ? 40 : 70) << what;
    std::vector<QWidget*> all{h.title, h.action};
    all.insert(all.end(), h.middle.begin(), h.middle.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_LE(all[i]->geometry().right(), c.width - 1) << what << " part " << i;
      for (std::size_t j = i + 1; j < all.size(); ++j)
        EXPECT_FALSE(all[i]->geometry().intersects(all[j]->geometry())) << what << " parts " << i << ", " << j;
    }
  }
  // The row asks for the wider of its two lines at its smallest, with both
  // lines' height.
  EXPECT_EQ(h.row->minimumSize(), QSize(40 + 60 + 40 + 100 + 30, 70));
  EXPECT_EQ(h.row->sizeHint(), QSize(100 + 40 + 80 + 40 + 150 + 80 + 50, 40));

  // Hidden parts take no room: without the first box and its caption the
  // row holds one line down to 470 - 120.
  h.middle[0]->hide();
  h.middle[1]->hide();
  h.resize(350);
  EXPECT_TRUE(h.row->one_line_at(350));
  EXPECT_EQ(h.below->y(), 40);
  EXPECT_EQ(h.middle[2]->x(), 110);
  EXPECT_FALSE(h.row->one_line_at(349));
}

}  // namespace
