// Helpers that keep the window's pages inside their view at the window's
// smallest size: pickers that may shrink (their text is cut with an ellipsis
// and shown whole in the tooltip), tables whose leading columns give way to
// the last one, a tree whose first column gives way to the second, and a
// check box whose text wraps. UI thread only.
#pragma once

#include <QCheckBox>
#include <QSize>
#include <QString>

#include <vector>

#include "theme/page_helpers.h"

class QAbstractItemView;
class QAbstractScrollArea;
class QModelIndex;
class QComboBox;
class QTableView;
class QTreeView;

namespace kivui {

// The picker asks for about preferred_width but may shrink to min_width;
// its tooltip always holds the whole current text (given by a helper object
// of this name, a child of the picker).
inline constexpr char kWholeTextTipName[] = "kivWholeTextTip";
void shrinkable_choice(QComboBox& choice, int min_width, int preferred_width);

// The table's columns before the last take their contents' width, but each
// at most its share of the view's width while the room is short (any room the
// last column does not need goes to them first, in order), and, when the
// table wraps its texts, never less than their longest word; the last column
// stretches over the rest. A wrapping table's texts may also break after a
// slash or an underscore, and its rows are as tall as their wrapped texts. Kept so while the
// view is resized; call refit_columns after filling.
void cap_columns(QTableView& table, const std::vector<double>& shares);
void refit_columns(QTableView& table);

// What a cell of a view that wraps its texts needs at the given width: its
// widest line (a word longer than the room runs past it) and the height of
// all its lines, with the padding and margins its delegate draws around them.
QSize wrapped_cell_size(const QAbstractItemView& view, const QModelIndex& index, int width);

// The tree's first column is `width` pixels wide, or half the view when the
// view is narrower than twice that; the last column stretches.
void cap_first_column(QTreeView& tree, int width);

// grow_with_contents (a box that shows all it holds inside a page that
// scrolls) is in theme/page_helpers.h, for the feature pages too.

// A check box whose text wraps onto more lines when it is narrower than the
// text; the indicator stays beside the first line.
class WrapCheckBox : public QCheckBox {
 public:
  explicit WrapCheckBox(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  int text_left() const;
  int line_height() const;
};

}  // namespace kivui
