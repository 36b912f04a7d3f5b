// The scroll area that keeps a page in its view while it fits and gives it
// its least size when it does not, with a page whose text wraps.
#include "theme/page_scroll_area.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QVBoxLayout>

#include "theme_test_app.h"

namespace {

struct PageInArea {
  QApplication& app = themetest::app();
  kivui::theme::LeastPageScrollArea area;
  QWidget* page = new QWidget;
  QLabel* text = new QLabel(QStringLiteral("A few words that wrap."));
  QListWidget* list = new QListWidget;

  PageInArea() {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    text->setWordWrap(true);
    layout->addWidget(text);
    list->setMinimumHeight(100);
    layout->addWidget(list, 1);
    area.set_page(page);
    area.show();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  void resize(int width, int height) {
    area.resize(width, height);
    settle();
  }
};

TEST(LeastPageScrollArea, FillsTheViewWhileThePageFitsElseScrollsToItsLeastHeight) {
  PageInArea t;
  // The list would like about 190 pixels; the page fits in 400 with it.
  t.resize(300, 400);
  EXPECT_EQ(t.page->size(), t.area.viewport()->size());
  EXPECT_EQ(t.area.verticalScrollBar()->maximum(), 0);
  // Too short: the page is as tall as it needs (the list at its least, the
  // text whole), not as tall as it would like, and scrolls downwards only.
  t.resize(300, 120);
  EXPECT_EQ(t.list->height(), 100);
  EXPECT_GE(t.text->height(), t.text->heightForWidth(t.text->width()));
  EXPECT_GT(t.area.verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(t.area.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(t.page->width(), t.area.viewport()->width());
  // A longer text needs more lines: the page grows with it.
  const int before = t.page->height();
  t.text->setText(QString(QStringLiteral("Many more words that wrap over several lines. ")).repeated(6));
  t.settle();
  EXPECT_GT(t.page->height(), before);
  EXPECT_EQ(t.list->height(), 100);
  EXPECT_GE(t.text->height(), t.text->heightForWidth(t.text->width()));
  // Room again: back to the whole view.
  t.resize(300, 900);
  EXPECT_EQ(t.page->size(), t.area.viewport()->size());
}

}  // namespace
