/*
 * Describes table and list views to screen readers through Qt's accessibility interfaces. Once
 * describe_item_views has installed the factory, Qt gets a TableAccessible for such a view, and
 * its child() makes corner, header and cell parts on demand, registers them with Qt and keeps
 * their ids by row and column. Model signals only mark those keys stale; the next child() call
 * puts them right before it looks a part up. item_child_index gives the numbers that child(),
 * indexOfChild() and the focus events must agree on. TableWidget and ListWidget report a new
 * current cell only while they have the keyboard focus.
 */
#include "theme/table_accessible.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleObject>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QWindow>

#include <utility>

namespace kivui {

namespace {

// The interfaces of a table's parts: each holds its view and reads
// everything live, so it never tells a row that is gone.
class PartAccessible : public QAccessibleInterface {
 public:
  explicit PartAccessible(QAbstractItemView* view) : view_(view) {}
  // A part has no QObject of its own, so Qt cannot find it through one: it is reached through the
  // table's child() and leads back through parent().
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ != nullptr ? view_->window()->windowHandle() : nullptr; }
  // The query gives the interface Qt already keeps for the view, if there is one, so the parts of
  // a view share one parent.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  void setText(QAccessible::Text, const QString&) override {}
  QAbstractItemView* view() const { return view_.data(); }
  // The view as a table; null for a list.
  QTableView* table_view() const { return qobject_cast<QTableView*>(view_.data()); }

 protected:
  // Becomes null when the view is destroyed, and a part may outlive its view; hence the null
  // checks before the view is used.
  QPointer<QAbstractItemView> view_;
};

// Where the row and column headers meet (Qt's corner button).
class CornerAccessible : public PartAccessible {
 public:
  using PartAccessible::PartAccessible;
  // The corner depends on no row or column, so renumber() keeps it as long as the view lives.
  bool isValid() const override { return view_ != nullptr; }
  QAccessible::Role role() const override { return QAccessible::Pane; }
  QAccessible::State state() const override { return {}; }
  QRect rect() const override { return {}; }
  QString text(QAccessible::Text) const override { return {}; }
};

// One section of the column or row header.
class HeadAccessible : public PartAccessible {
 public:
  HeadAccessible(QAbstractItemView* view, Qt::Orientation orientation, int section)
      : PartAccessible(view), orientation_(orientation), section_(section) {}
  Qt::Orientation orientation() const { return orientation_; }
  int section() const { return section_; }
  QHeaderView* header() const {
    const QTableView* table = table_view();
    if (table == nullptr) return nullptr;
    return orientation_ == Qt::Horizontal ? table->horizontalHeader() : table->verticalHeader();
  }
  // A header part stands for a section number, not for the row or column that was there when it
  // was made. The count is read live: with 5 rows section 4 is valid, and once a row is removed it
  // is not, so the next renumber() drops it.
  bool isValid() const override {
    if (view_ == nullptr || view_->model() == nullptr) return false;
    const QAbstractItemModel* m = view_->model();
    return section_ <
           (orientation_ == Qt::Horizontal ? m->columnCount(view_->rootIndex()) : m->rowCount(view_->rootIndex()));
  }
  QAccessible::Role role() const override {
    return orientation_ == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (const QHeaderView* h = header()) {
      s.invisible = !h->testAttribute(Qt::WA_WState_Visible);
      s.disabled = !h->isEnabled();
    }
    return s;
  }
  QRect rect() const override {
    const QHeaderView* h = header();
    if (h == nullptr) return {};
    const QPoint zero = h->mapToGlobal(QPoint(0, 0));
    // The section's position already allows for scrolling and is relative to the header, so the
    // header's screen origin is added: a header at x 200 with a section at 80 gives 280.
    const int at = h->sectionViewportPosition(section_);
    const int size = h->sectionSize(section_);
    return orientation_ == Qt::Horizontal ? QRect(zero.x() + at, zero.y(), size, h->height())
                                          : QRect(zero.x(), zero.y() + at, h->width(), size);
  }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    const QAbstractItemModel* m = view_->model();
    if (t == QAccessible::Name) {
      // A model can give a spoken text apart from the one it displays; the displayed one serves
      // when that is empty.
      QString s = m->headerData(section_, orientation_, Qt::AccessibleTextRole).toString();
      return s.isEmpty() ? m->headerData(section_, orientation_, Qt::DisplayRole).toString() : s;
    }
    if (t == QAccessible::Description)
      return m->headerData(section_, orientation_, Qt::AccessibleDescriptionRole).toString();
    return {};
  }

 private:
  Qt::Orientation orientation_;
  int section_;
};

// One cell of a table or item of a list: focused only while it is the
// current one of a view that has the keyboard focus.
class CellAccessible : public PartAccessible, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
 public:
  CellAccessible(QAbstractItemView* view, const QModelIndex& index) : PartAccessible(view), index_(index) {}
  // The persistent index follows its cell when rows or columns are inserted, removed or moved, and
  // becomes invalid when the cell is removed. renumber() relies on this to find the cell's new
  // key.
  const QPersistentModelIndex& index() const { return index_; }

  // The casts matter: with several base classes each interface sits at its own address inside the
  // object, so a plain this returned as void* would be read as the wrong type.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }
  // After the view is given another model, an index into the old one can still be valid, so the
  // models are compared too.
  bool isValid() const override { return view_ != nullptr && index_.isValid() && index_.model() == view_->model(); }
  QAccessible::Role role() const override {
    return table_view() != nullptr ? QAccessible::Cell : QAccessible::ListItem;
  }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) {
      const QString s = index_.data(Qt::AccessibleTextRole).toString();
      return s.isEmpty() ? index_.data(Qt::DisplayRole).toString() : s;
    }
    if (t == QAccessible::Description) return index_.data(Qt::AccessibleDescriptionRole).toString();
    return {};
  }
  QRect rect() const override {
    if (!isValid()) return {};
    QRect r = view_->visualRect(index_);
    // visualRect counts from the viewport's corner, while accessibility wants screen coordinates.
    // A null rectangle is left as it is; state() then finds that it meets nothing and calls the
    // cell invisible.
    if (!r.isNull()) r.translate(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    return r;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    // This is the whole view on the screen, headers and frame included. A cell that shows only in
    // part still meets it and is not called invisible.
    const QRect whole(view_->mapToGlobal(QPoint(0, 0)), view_->size());
    if (!whole.intersects(rect())) s.invisible = true;
    const QItemSelectionModel* selection = view_->selectionModel();
    if (selection != nullptr) {
      s.selected = selection->isSelected(index_);
      // The one difference from Qt's own: the current cell has the focus
      // only while its view has it.
      s.focused = view_->hasFocus() && selection->currentIndex() == index_;
    }
    // A cell without check data gives an invalid variant, which reads as 0 and so as not checked.
    // It counts as checkable only when the flag and the data are both there.
    const QVariant check = index_.data(Qt::CheckStateRole);
    s.checked = check.toInt() == Qt::Checked;
    const Qt::ItemFlags flags = index_.flags();
    s.checkable = (flags & Qt::ItemIsUserCheckable) && check.isValid();
    if (flags & Qt::ItemIsSelectable) {
      s.selectable = true;
      s.focusable = true;
      s.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
      s.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
    }
    return s;
  }

  // QAccessibleTableCellInterface
  bool isSelected() const override {
    return isValid() && view_->selectionModel() != nullptr && view_->selectionModel()->isSelected(index_);
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return head(Qt::Horizontal); }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return head(Qt::Vertical); }
  int columnIndex() const override { return index_.column(); }
  int rowIndex() const override { return index_.row(); }
  // A cell that spans others tells how many columns it covers; a list item, or a cell that is
  // gone, counts as one.
  int columnExtent() const override {
    return isValid() && table_view() != nullptr ? table_view()->columnSpan(index_.row(), index_.column()) : 1;
  }
  int rowExtent() const override {
    return isValid() && table_view() != nullptr ? table_view()->rowSpan(index_.row(), index_.column()) : 1;
  }
  QAccessibleInterface* table() const override { return QAccessible::queryAccessibleInterface(view_.data()); }

  // QAccessibleActionInterface: select the cell, or put the focus on it.
  QStringList actionNames() const override {
    QStringList names;
    // A cell that cannot be selected offers only the focus action.
    if (isValid() && (index_.flags() & Qt::ItemIsSelectable)) names << toggleAction();
    names << setFocusAction();
    return names;
  }
  void doAction(const QString& name) override {
    if (!isValid() || view_->selectionModel() == nullptr) return;
    if (name == setFocusAction()) {
      // The focus goes to the view first: tell_current_item stays silent for a view without it, so
      // in the other order the move to this cell could go untold.
      view_->setFocus(Qt::OtherFocusReason);
      view_->setCurrentIndex(index_);
    } else if (name == toggleAction()) {
      // In a view that selects whole rows the action must take the whole row, as a click would.
      // NoUpdate is zero, so combining it with the other flags adds nothing.
      const QItemSelectionModel::SelectionFlags rows = view_->selectionBehavior() == QAbstractItemView::SelectRows
                                                           ? QItemSelectionModel::Rows
                                                           : QItemSelectionModel::NoUpdate;
      // In single selection the old choice is cleared along with the new one being made, since a
      // plain Select would leave two items selected. In the other modes the cell joins what is
      // already selected.
      if (isSelected())
        view_->selectionModel()->select(index_, QItemSelectionModel::Deselect | rows);
      else
        view_->selectionModel()->select(
            index_, (view_->selectionMode() == QAbstractItemView::SingleSelection ? QItemSelectionModel::ClearAndSelect
                                                                                  : QItemSelectionModel::Select) |
                        rows);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QList<QAccessibleInterface*> head(Qt::Orientation orientation) const {
    if (!isValid() || table_view() == nullptr) return {};
    QAccessibleInterface* t = table();
    if (t == nullptr) return {};
    const int columns = view_->model()->columnCount(view_->rootIndex());
    // Must match the numbering of child(). With 4 columns, the cell at row 2, column 1 has its
    // column header at 1 + 1 = 2 and its row header at (1 + 2) * 5 = 15.
    const int at = orientation == Qt::Horizontal ? 1 + index_.column() : (1 + index_.row()) * (columns + 1);
    // Going through the table's child() gives the same header part that a reader finds when it
    // walks the table, not a second one for the same section.
    QAccessibleInterface* h = t->child(at);
    return h != nullptr ? QList<QAccessibleInterface*>{h} : QList<QAccessibleInterface*>{};
  }

  QPersistentModelIndex index_;
};

// The table: the corner, then the column headers, then each row's header and
// cells; a list: its items. Numbered as Qt numbers them (the views tell
// selections by these numbers). Its parts are made as they are asked for and
// kept in the accessibility cache until the model no longer has them.
class TableAccessible : public QAccessibleObject, public QAccessibleTableInterface {
 public:
  explicit TableAccessible(QAbstractItemView* view)
      : QAccessibleObject(view), headers_(qobject_cast<QTableView*>(view) != nullptr) {}
  // The connections go first, because their handlers write to this object. The parts are then
  // deleted by id, since they are registered with Qt's cache and would otherwise stay there after
  // the table's interface is gone.
  ~TableAccessible() override {
    unhook();
    for (const QAccessible::Id id : std::as_const(parts_)) QAccessible::deleteAccessibleInterface(id);
  }
  TableAccessible(const TableAccessible&) = delete;
  TableAccessible& operator=(const TableAccessible&) = delete;

  // The base class gives null once the view is destroyed, and the cast keeps it null, so callers
  // test the result before they use it.
  QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(object()); }
  const QAbstractItemModel* model() const { return view() != nullptr ? view()->model() : nullptr; }
  int model_rows() const { return model() != nullptr ? model()->rowCount(view()->rootIndex()) : 0; }
  int model_columns() const { return model() != nullptr ? model()->columnCount(view()->rootIndex()) : 0; }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return nullptr;
  }
  bool isValid() const override { return QAccessibleObject::isValid() && view() != nullptr; }
  QAccessible::Role role() const override { return headers_ ? QAccessible::Table : QAccessible::List; }
  QAccessible::State state() const override {
    QAccessible::State s;
    const QAbstractItemView* v = view();
    if (v == nullptr) return s;
    s.invisible = !v->isVisible();
    s.disabled = !v->isEnabled();
    s.focusable = v->focusPolicy() != Qt::NoFocus;
    s.focused = v->hasFocus();
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (view() == nullptr) return {};
    return t == QAccessible::Description ? view()->accessibleDescription() : view()->accessibleName();
  }
  QRect rect() const override {
    const QAbstractItemView* v = view();
    if (v == nullptr || !v->isVisible()) return {};
    return {v->mapToGlobal(QPoint(0, 0)), v->size()};
  }
  QAccessibleInterface* parent() const override {
    return view() != nullptr ? QAccessible::queryAccessibleInterface(view()->parent()) : nullptr;
  }
  int childCount() const override {
    if (model() == nullptr) return 0;
    // The headers add one row and one column: 3 rows of 4 columns make 4 * 5 = 20 children in a
    // table, while a list of 3 rows and one column has 3.
    return headers_ ? (model_rows() + 1) * (model_columns() + 1) : model_rows() * model_columns();
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QAbstractItemView* v = view();
    if (v == nullptr) return nullptr;
    // The point comes in screen coordinates, and indexAt expects them relative to the viewport.
    const QModelIndex index = v->indexAt(v->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(item_child_index(*v, index)) : nullptr;
  }
  // The reverse of child(): the part's own type tells which formula applies. With 4 columns,
  // column header 2 is child 3 and row header 1 is child 2 * 5 = 10. A part of another view gives
  // -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr || view() == nullptr || model() == nullptr) return -1;
    if (const auto* cell = dynamic_cast<const CellAccessible*>(child))
      return cell->view() == view() ? item_child_index(*view(), cell->index()) : -1;
    if (const auto* head = dynamic_cast<const HeadAccessible*>(child)) {
      if (head->view() != view()) return -1;
      return head->orientation() == Qt::Horizontal ? 1 + head->section()
                                                   : (1 + head->section()) * (model_columns() + 1);
    }
    if (const auto* corner = dynamic_cast<const CornerAccessible*>(child)) return corner->view() == view() ? 0 : -1;
    return -1;
  }
  QAccessibleInterface* child(int at) const override {
    QAbstractItemView* v = view();
    // The range check also guards the division below: a number under childCount() means that there
    // is at least one column to divide by.
    if (v == nullptr || model() == nullptr || at < 0 || at >= childCount()) return nullptr;
    follow_model();
    const int columns = model_columns() + (headers_ ? 1 : 0);
    // The header row and column come out as -1. With 4 columns a table has 5 children to a row, so
    // child 12 gives row 12 / 5 - 1 = 1 and column 12 % 5 - 1 = 1, the cell that item_child_index
    // numbers 12.
    const int row = at / columns - (headers_ ? 1 : 0);
    const int column = at % columns - (headers_ ? 1 : 0);
    Key key{row, column};
    if (QAccessibleInterface* known = kept(key)) return known;
    QAccessibleInterface* made = nullptr;
    if (row < 0 && column < 0)
      made = new CornerAccessible(v);
    else if (row < 0)
      made = new HeadAccessible(v, Qt::Horizontal, column);
    else if (column < 0)
      made = new HeadAccessible(v, Qt::Vertical, row);
    else
      made = new CellAccessible(v, model()->index(row, column, v->rootIndex()));
    // The id is kept rather than the pointer, so a part that Qt has deleted meanwhile is found as
    // null instead of through a dangling pointer.
    parts_.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
  }

  // QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (view() == nullptr || model() == nullptr) return nullptr;
    const QModelIndex index = model()->index(row, column, view()->rootIndex());
    // A row or column out of range gives an invalid index and so no cell.
    return index.isValid() ? child(item_child_index(*view(), index)) : nullptr;
  }
  QString columnDescription(int column) const override {
    return model() != nullptr ? model()->headerData(column, Qt::Horizontal).toString() : QString();
  }
  QString rowDescription(int row) const override {
    return model() != nullptr ? model()->headerData(row, Qt::Vertical).toString() : QString();
  }
  int columnCount() const override { return model_columns(); }
  int rowCount() const override { return model_rows(); }
  int selectedCellCount() const override { return static_cast<int>(selected_indexes().size()); }
  int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    for (const QModelIndex& index : selected_indexes())
      if (QAccessibleInterface* c = child(item_child_index(*view(), index))) cells << c;
    return cells;
  }
  QList<int> selectedColumns() const override {
    QList<int> columns;
    if (const QItemSelectionModel* s = selection())
      for (const QModelIndex& index : s->selectedColumns()) columns << index.column();
    return columns;
  }
  QList<int> selectedRows() const override {
    QList<int> rows;
    if (const QItemSelectionModel* s = selection())
      for (const QModelIndex& index : s->selectedRows()) rows << index.row();
    return rows;
  }
  bool isColumnSelected(int column) const override {
    const QItemSelectionModel* s = selection();
    return s != nullptr && s->isColumnSelected(column, view()->rootIndex());
  }
  bool isRowSelected(int row) const override {
    const QItemSelectionModel* s = selection();
    return s != nullptr && s->isRowSelected(row, view()->rootIndex());
  }
  bool selectRow(int row) override { return select(row, -1, true); }
  bool selectColumn(int column) override { return select(-1, column, true); }
  bool unselectRow(int row) override { return select(row, -1, false); }
  bool unselectColumn(int column) override { return select(-1, column, false); }
  // Rows or columns came or went: the parts kept for cells still in the
  // model are numbered anew; the others are dropped.
  void modelChange(QAccessibleTableModelChangeEvent*) override { renumber(); }

 private:
  using Key = std::pair<int, int>;  // (row, column); -1 for a header's side

  const QItemSelectionModel* selection() const { return view() != nullptr ? view()->selectionModel() : nullptr; }
  QModelIndexList selected_indexes() const {
    const QItemSelectionModel* s = selection();
    return s != nullptr ? s->selectedIndexes() : QModelIndexList();
  }

  // Selects or deselects a whole row or column, with -1 for the side not meant. One index in the
  // first column or first row is enough, because the Rows or Columns flag widens it. A column of a
  // model without rows has no such index, so it is refused.
  bool select(int row, int column, bool on) {
    QAbstractItemView* v = view();
    if (v == nullptr || model() == nullptr || v->selectionModel() == nullptr) return false;
    const bool rows = row >= 0;
    const QModelIndex index = model()->index(rows ? row : 0, rows ? 0 : column, v->rootIndex());
    if (!index.isValid() || v->selectionMode() == QAbstractItemView::NoSelection) return false;
    // A view that selects by columns refuses rows, and one that selects by rows refuses columns,
    // so a tool cannot make a selection that the view does not offer its user.
    if (rows && v->selectionBehavior() == QAbstractItemView::SelectColumns) return false;
    if (!rows && v->selectionBehavior() == QAbstractItemView::SelectRows) return false;
    // In single selection a row or column can be replaced by choosing another, but not deselected
    // through here.
    if (!on && v->selectionMode() == QAbstractItemView::SingleSelection) return false;
    QItemSelectionModel::SelectionFlags how = rows ? QItemSelectionModel::Rows : QItemSelectionModel::Columns;
    if (!on)
      how |= QItemSelectionModel::Deselect;
    else if (v->selectionMode() == QAbstractItemView::SingleSelection)
      how |= QItemSelectionModel::ClearAndSelect;
    else
      how |= QItemSelectionModel::Select;
    v->selectionModel()->select(index, how);
    return true;
  }

  // The part kept under the key.
  QAccessibleInterface* kept(const Key& key) const {
    // Null both for a key not asked for yet and for an id whose interface Qt no longer has;
    // child() makes a new part in either case.
    const auto it = parts_.constFind(key);
    return it != parts_.constEnd() ? QAccessible::accessibleInterface(it.value()) : nullptr;
  }

  // Rows and columns can come and go while no assistive tool listens (and
  // Qt then tells no model change): the model's own signals mark the parts
  // for numbering anew before the next part is asked for.
  void follow_model() const {
    const QAbstractItemModel* now = model();
    // The view may have been given another model since the last call. The connections move to the
    // new one, and the parts are checked at once, since cells of the old model are no longer
    // valid.
    if (now != hooked_) {
      unhook();
      hooked_ = now;
      if (now != nullptr) {
        // The handler only sets a flag, so many changes in a row cost one renumber(), which runs
        // when the model has finished changing.
        const auto stale = [this] { stale_ = true; };
        // These four signals have the same signature and fit one list; the others differ and are
        // connected one by one. No receiver object is named, so the connections must be cut by
        // unhook() before this object goes.
        for (const auto& signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                                   &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
          hooks_ << QObject::connect(now, signal, stale);
        hooks_ << QObject::connect(now, &QAbstractItemModel::rowsMoved, stale);
        hooks_ << QObject::connect(now, &QAbstractItemModel::columnsMoved, stale);
        hooks_ << QObject::connect(now, &QAbstractItemModel::modelReset, stale);
        hooks_ << QObject::connect(now, &QAbstractItemModel::layoutChanged, stale);
      }
      stale_ = true;
    }
    if (stale_) renumber();
  }
  void unhook() const {
    for (const QMetaObject::Connection& c : std::as_const(hooks_)) QObject::disconnect(c);
    hooks_.clear();
  }

  // Rebuilds the keys from where the parts are now. With a row inserted above row 1, the cell kept
  // under (1, 2) moves to (2, 2), while the row header under (1, -1) stays and reads the new row's
  // text. Parts that are invalid, or whose key is already taken, are deleted, so a pointer got
  // from child() must not be held across a model change.
  void renumber() const {
    stale_ = false;
    QHash<Key, QAccessible::Id> now;
    for (auto it = parts_.constBegin(); it != parts_.constEnd(); ++it) {
      QAccessibleInterface* part = QAccessible::accessibleInterface(it.value());
      Key key = it.key();
      if (const auto* cell = dynamic_cast<const CellAccessible*>(part); cell != nullptr && cell->isValid())
        key = {cell->index().row(), cell->index().column()};
      if (part == nullptr || !part->isValid() || now.contains(key)) {
        if (part != nullptr) QAccessible::deleteAccessibleInterface(it.value());
        continue;
      }
      now.insert(key, it.value());
    }
    parts_ = std::move(now);
  }

  // These members are mutable because child() is const, yet must record new parts and catch up
  // with the model.
  mutable QHash<Key, QAccessible::Id> parts_;
  mutable const QAbstractItemModel* hooked_ = nullptr;
  mutable QList<QMetaObject::Connection> hooks_;
  mutable bool stale_ = false;
  bool headers_;  // a table's: the corner, column and row headers
};

// Tables and lists; not a drop-down box's list, which its box describes.
QAccessibleInterface* item_view_factory(const QString&, QObject* object) {
  auto* view = qobject_cast<QAbstractItemView*>(object);
  // Null leaves the object to Qt's other factories.
  if (view == nullptr || !(qobject_cast<QTableView*>(view) || qobject_cast<QListView*>(view))) return nullptr;
  // These two classes are private to Qt, with no public type to cast to, so they are recognised by
  // name.
  if (qstrcmp(view->metaObject()->className(), "QComboBoxListView") == 0 ||
      (view->parent() != nullptr && view->parent()->inherits("QComboBoxPrivateContainer")))
    return nullptr;
  return new TableAccessible(view);
}

}  // namespace

void describe_item_views() {
  // A static local is initialised once, so later calls install nothing more.
  static const bool installed = [] {
    QAccessible::installFactory(item_view_factory);
    return true;
  }();
  (void)installed;
}

int item_child_index(const QAbstractItemView& view, const QModelIndex& index) {
  if (!index.isValid() || index.model() != view.model()) return -1;
  const int columns = view.model()->columnCount(view.rootIndex());
  // A list has no header row or column: with one column, row 3 is child 3. In a table of 4 columns
  // the first cell is child 1 * 5 + 0 + 1 = 6, after the corner, 4 column headers and the first
  // row header.
  if (qobject_cast<const QTableView*>(&view) == nullptr) return index.row() * columns + index.column();
  return (index.row() + 1) * (columns + 1) + index.column() + 1;
}

void tell_current_item(QAbstractItemView& view, const QModelIndex& current) {
  // Without the focus check, a page that changes a table's current row while the user types
  // elsewhere would have the reader told that the focus had moved there.
  if (!QAccessible::isActive() || !current.isValid() || !view.hasFocus()) return;
  QAccessibleEvent event(&view, QAccessible::Focus);
  // The event names the view and a child number, which the reader's side turns into a cell through
  // child(), so both must count alike.
  event.setChild(item_child_index(view, current));
  QAccessible::updateAccessibility(&event);
}

TableWidget::~TableWidget() = default;

void TableWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Past QTableView's own, which tells every move as the focus.
  QAbstractItemView::currentChanged(current, previous);  // NOLINT(bugprone-parent-virtual-call)
  // Told after the base class has handled the move, with the new cell already current, so state()
  // reports it as focused.
  tell_current_item(*this, current);
}

ListWidget::~ListWidget() = default;

void ListWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Past QListView's own, which tells every move as the focus.
  QAbstractItemView::currentChanged(current, previous);  // NOLINT(bugprone-parent-virtual-call)
  tell_current_item(*this, current);
}

}  // namespace kivui
