// Tables as assistive tools (screen readers) read them. Qt 6.4's own table
// interface marks a view's current cell focused, and QTableView tells
// assistive tools of every move of that cell as a move of the focus, both
// also while the keyboard is on another control: a screen reader then reads
// a row of a list nobody is in (Muster's first character on opening the
// page, or on each move of its Faction box). The program's own interface
// tells the same rows, cells and headers, with the current cell focused only
// while its view has the keyboard focus, and a table view of the program
// tells a move of its current cell only then. UI thread only.
#pragma once

#include <QTableWidget>

class QModelIndex;
class QTableView;

namespace kivui {

// Makes every table view known to assistive tools through the program's
// own interface. theme::apply calls it; call it before anything asks Qt
// about a table.
void describe_tables();

// Tells assistive tools that the view's current cell is now `current`: as
// a move of the focus while the view has the keyboard focus, not at all
// otherwise. A table view calls it from its currentChanged in place of
// QTableView's own telling.
void tell_current_cell(QTableView& view, const QModelIndex& current);

// The position of the cell among the children of the view's accessible
// interface (the corner first, the column headers, then each row's header
// and cells), as Qt numbers them; -1 for an index of no cell.
int table_child_index(const QTableView& view, const QModelIndex& index);

// A table widget that tells a move of its current cell only while it has the
// keyboard focus.
class TableWidget : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;
  ~TableWidget() override;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

}  // namespace kivui
