// Tables and lists as assistive tools (screen readers) read them. Qt 6.4's
// own interface for an item view marks its current item focused, and
// QTableView and QListView tell assistive tools of every move of that item
// as a move of the focus, both also while the keyboard is on another
// control: a screen reader then reads a row of a list nobody is in (Muster's
// first character on opening the page, or on each move of its Faction box).
// The program's own interface tells the same rows, cells, items and headers,
// with the current one focused only while its view has the keyboard focus,
// and the program's views tell a move of their current item only then. A
// drop-down box's list keeps Qt's interface (its box describes it). UI thread
// only.
#pragma once

#include <QListWidget>
#include <QTableWidget>

class QAbstractItemView;
class QModelIndex;

namespace kivui {

// Makes every table and list view known to assistive tools through the
// program's own interface. theme::apply calls it; call it before anything
// asks Qt about a view.
void describe_item_views();

// Tells assistive tools that the view's current item is now `current`: as
// a move of the focus while the view has the keyboard focus, not at all
// otherwise. A table or list view calls it from its currentChanged in place
// of QTableView's or QListView's own telling.
void tell_current_item(QAbstractItemView& view, const QModelIndex& current);

// The position of the item among the children of the view's accessible
// interface, as Qt numbers them: in a table the corner first, the column
// headers, then each row's header and cells; in a list its items. -1 for an
// index of no item.
int item_child_index(const QAbstractItemView& view, const QModelIndex& index);

// A table widget that tells a move of its current cell only while it has the
// keyboard focus.
class TableWidget : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;
  ~TableWidget() override;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

// A list widget that tells a move of its current item only while it has the
// keyboard focus.
class ListWidget : public QListWidget {
 public:
  using QListWidget::QListWidget;
  ~ListWidget() override;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

}  // namespace kivui
