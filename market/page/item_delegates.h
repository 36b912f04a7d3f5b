// The item cell (icon tile, or a tinted letter tile, edged in the quality
// colour, then the name) and the 30-day trend cell (a small line with a dot
// on its last value) of the auction tables.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace kivui::auc {

// The colour of an item quality (white for 1 and unknown values).
QColor quality_color(int quality);
// The tile fill: the card fill moved 18% toward the quality colour.
QColor quality_tint(int quality);
// The first letter or digit of a name, upper-cased, or "·".
QString tile_letter(const QString& name);

// A cell the delegate draws itself over the style's empty cell (its
// selection and hover fill, no text, no icon).
class DrawnCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  ~DrawnCellDelegate() override;

 protected:
  void paint_empty_cell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

class ItemDelegate : public DrawnCellDelegate {
 public:
  using DrawnCellDelegate::DrawnCellDelegate;
  ~ItemDelegate() override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class SparkDelegate : public DrawnCellDelegate {
 public:
  using DrawnCellDelegate::DrawnCellDelegate;
  ~SparkDelegate() override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace kivui::auc
