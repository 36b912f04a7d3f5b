// What assistive tools are told of a table, read through the program's own
// table interface (what the bridge to the bus reads): rows, cells and
// headers as Qt tells them, with the current cell focused, and its moves
// told, only while the table has the keyboard focus.
#include "theme/table_accessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"
#include "theme_test_app.h"

namespace {

// A window with a line to type in and a table of three rows under two
// column titles, shown and active.
struct TableWindow {
  bool themed = (themetest::themed_app(), true);  // the application first
  QWidget window;
  QLineEdit* line = new QLineEdit;
  kivui::TableWidget* table = new kivui::TableWidget(3, 2);

  TableWindow() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(line);
    layout->addWidget(table);
    table->setAccessibleName(QStringLiteral("Characters"));
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Gold")});
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    line->setFocus();
    kivtest::wait_until([this] { return line->hasFocus(); });
  }
  QAccessibleInterface* at() const { return QAccessible::queryAccessibleInterface(table); }
  QAccessibleInterface* cell(int row, int column) const {
    return at()->child(kivui::item_child_index(*table, table->model()->index(row, column)));
  }
};

TEST(TableAccessible, TellsRowsCellsAndHeadersAsQtDoes) {
  TableWindow w;
  QAccessibleInterface* table = w.at();
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->tableInterface(), nullptr);
  EXPECT_EQ(table->role(), QAccessible::Table);
  EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("Characters"));
  // The corner, two column headers, then each row's header and two cells.
  EXPECT_EQ(table->childCount(), 4 * 3);
  EXPECT_EQ(table->tableInterface()->rowCount(), 3);
  EXPECT_EQ(table->tableInterface()->columnCount(), 2);
  EXPECT_EQ(table->tableInterface()->columnDescription(1), QStringLiteral("Gold"));
  EXPECT_EQ(table->child(0)->role(), QAccessible::Pane);
  QAccessibleInterface* gold = table->child(2);
  ASSERT_NE(gold, nullptr);
  EXPECT_EQ(gold->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(gold->text(QAccessible::Name), QStringLiteral("Gold"));
  EXPECT_FALSE(gold->state().invisible);
  // The hidden row headers are not shown.
  EXPECT_EQ(table->child(3)->role(), QAccessible::RowHeader);
  EXPECT_TRUE(table->child(3)->state().invisible);

  QAccessibleInterface* cell = w.cell(1, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->role(), QAccessible::Cell);
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("r1c1"));
  EXPECT_EQ(cell->parent(), table);
  EXPECT_EQ(table->indexOfChild(cell), 2 * 3 + 2);
  EXPECT_EQ(table->tableInterface()->cellAt(1, 1), cell);
  ASSERT_NE(cell->tableCellInterface(), nullptr);
  EXPECT_EQ(cell->tableCellInterface()->rowIndex(), 1);
  EXPECT_EQ(cell->tableCellInterface()->columnIndex(), 1);
  ASSERT_EQ(cell->tableCellInterface()->columnHeaderCells().size(), 1);
  EXPECT_EQ(cell->tableCellInterface()->columnHeaderCells().first(), gold);
  EXPECT_TRUE(cell->state().selectable);
  EXPECT_TRUE(cell->state().focusable);
  EXPECT_FALSE(cell->state().invisible);
  // The same part each time it is asked for.
  EXPECT_EQ(w.cell(1, 1), cell);

  w.table->selectRow(1);
  EXPECT_TRUE(cell->state().selected);
  EXPECT_TRUE(cell->tableCellInterface()->isSelected());
  EXPECT_EQ(table->tableInterface()->selectedRows(), QList<int>{1});
  EXPECT_FALSE(w.cell(0, 1)->state().selected);
}

// The current cell: not focused while the keyboard is on the line, focused
// once the table has it. (Whether its moves are told as the focus is heard on
// the real bus: offscreen, Qt tells assistive tools nothing.)
TEST(TableAccessible, TheCurrentCellHasTheFocusOnlyWithItsTable) {
  TableWindow w;
  w.table->selectRow(2);
  ASSERT_EQ(w.table->currentRow(), 2);
  const int first_column = w.table->currentColumn();
  for (int c = 0; c < 2; ++c) EXPECT_FALSE(w.cell(2, c)->state().focused) << c;
  EXPECT_TRUE(w.cell(2, first_column)->state().selected);
  EXPECT_FALSE(w.at()->state().focused);

  w.table->setFocus();
  ASSERT_TRUE(kivtest::wait_until([&w] { return w.table->hasFocus(); }));
  EXPECT_TRUE(w.at()->state().focused);
  EXPECT_TRUE(w.cell(2, first_column)->state().focused);
  w.table->selectRow(0);
  EXPECT_TRUE(w.cell(0, first_column)->state().focused);
  EXPECT_FALSE(w.cell(2, first_column)->state().focused);

  w.line->setFocus();
  ASSERT_TRUE(kivtest::wait_until([&w] { return w.line->hasFocus(); }));
  EXPECT_FALSE(w.cell(0, first_column)->state().focused);
  EXPECT_FALSE(w.at()->state().focused);
}

// Rows removed and added: a cell's part follows its cell; a removed cell's
// part is no longer the table's.
TEST(TableAccessible, PartsFollowTheirCellsWhenRowsComeAndGo) {
  TableWindow w;
  QAccessibleInterface* last = w.cell(2, 1);
  ASSERT_NE(last, nullptr);
  QAccessibleInterface* first = w.cell(0, 1);
  const QAccessible::Id first_id = QAccessible::uniqueId(first);
  w.table->removeRow(0);
  EXPECT_EQ(w.at()->childCount(), 3 * 3);
  EXPECT_EQ(w.cell(1, 1), last);
  EXPECT_EQ(last->text(QAccessible::Name), QStringLiteral("r2c1"));
  EXPECT_EQ(w.at()->indexOfChild(last), 2 * 3 + 2);
  EXPECT_EQ(QAccessible::accessibleInterface(first_id), nullptr);
  w.table->insertRow(0);
  w.table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("new")));
  EXPECT_EQ(w.cell(2, 1), last);
  EXPECT_EQ(w.cell(0, 1)->text(QAccessible::Name), QStringLiteral("new"));
  w.table->clear();
  w.table->setRowCount(0);
  EXPECT_EQ(w.at()->childCount(), 1 * 3);
  EXPECT_EQ(w.at()->tableInterface()->cellAt(0, 0), nullptr);
}

}  // namespace

namespace {

// A list: its items, no headers, its current item focused only with it; a
// drop-down box's list keeps Qt's own interface, which its box describes.
TEST(TableAccessible, AListTellsItsItemsAndTheFocusOnlyWithIt) {
  themetest::themed_app();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* line = new QLineEdit;
  auto* list = new kivui::ListWidget;
  auto* box = new QComboBox;
  box->addItems({QStringLiteral("One"), QStringLiteral("Two")});
  layout->addWidget(line);
  layout->addWidget(list);
  layout->addWidget(box);
  list->addItems({QStringLiteral("Your game"), QStringLiteral("Muster")});
  list->setAccessibleName(QStringLiteral("Pages"));
  window.show();
  QApplication::setActiveWindow(&window);
  line->setFocus();
  ASSERT_TRUE(kivtest::wait_until([line] { return line->hasFocus(); }));
  list->setCurrentRow(1);
  QAccessibleInterface* at = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->role(), QAccessible::List);
  EXPECT_EQ(at->childCount(), 2);
  QAccessibleInterface* muster = at->child(kivui::item_child_index(*list, list->model()->index(1, 0)));
  ASSERT_NE(muster, nullptr);
  EXPECT_EQ(muster->role(), QAccessible::ListItem);
  EXPECT_EQ(muster->text(QAccessible::Name), QStringLiteral("Muster"));
  EXPECT_TRUE(muster->state().selected);
  EXPECT_FALSE(muster->state().focused);
  list->setFocus();
  ASSERT_TRUE(kivtest::wait_until([list] { return list->hasFocus(); }));
  EXPECT_TRUE(muster->state().focused);
  EXPECT_FALSE(at->child(0)->state().focused);

  QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(box->view());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->parent()->object(), box);
}

}  // namespace
