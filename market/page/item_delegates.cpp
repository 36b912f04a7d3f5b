/*
 * Paints two kinds of table cell by hand: an item with its picture or letter tile and its name,
 * and a series of numbers as a small line. Both first let the style draw an empty cell through
 * paint_empty_cell() and then paint on top, so the cell's background still comes from the style.
 * The item cell reads the shared icon cache at each paint, and that read is also what asks for a
 * missing picture.
 */
#include "market/page/item_delegates.h"

#include <QApplication>
#include <QBrush>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "market/page/icon_cache.h"
#include "market/page/market_model.h"
#include "theme/theme.h"

namespace kivui::auc {

namespace theme = kivui::theme;

QColor quality_color(int quality) {
  switch (quality) {
    case 0: return QColor(158, 158, 158);
    case 2: return QColor(31, 255, 0);
    case 3: return QColor(0, 112, 222);
    case 4: return QColor(163, 54, 237);
    case 5: return QColor(255, 128, 0);
    default: return QColor(255, 255, 255);
  }
}

// Moves each channel 18 percent of the way from the card fill to the quality colour and rounds to
// the nearest whole: from 100 towards 200 gives 118, from 200 towards 100 gives 182.
QColor quality_tint(int quality) {
  const QColor q = quality_color(quality);
  const QColor c = theme::kCardFill;
  auto mix = [](int a, int b) { return static_cast<int>(std::floor(a + (b - a) * 0.18 + 0.5)); };
  return QColor(mix(c.red(), q.red()), mix(c.green(), q.green()), mix(c.blue(), q.blue()));
}

// Letters beyond the basic plane are two surrogates here, neither of which counts as a letter, so
// they are passed over.
QString tile_letter(const QString& name) {
  for (const QChar ch : name) {
    const char16_t u = ch.unicode();
    const bool ascii_alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    if (ascii_alnum || (u >= 0x80 && (ch.isLetter() || ch.isNumber()))) return QString(ch).toUpper();
  }
  return QString::fromUtf8("\u00B7");
}

ItemDelegate::~ItemDelegate() = default;

DrawnCellDelegate::~DrawnCellDelegate() = default;

void DrawnCellDelegate::paint_empty_cell(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  // initStyleOption is protected in the base; the delegate calls its own.
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  opt.text.clear();
  opt.icon = QIcon();
  const QWidget* w = opt.widget;
  (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
}

void ItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  paint_empty_cell(painter, option, index);

  const QString text = index.data(Qt::DisplayRole).toString();
  const int quality = index.data(QualityRole).toInt();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  const QRect r = option.rect;
  const int L = r.left(), R = r.right(), T = r.top(), B = r.bottom(), H = r.height();
  // At a row height of 30, s is 28 and the tile 22 wide: it spans L + 8 to L + 30, and the name
  // starts at L + 38.
  const int s = std::min(H, 28);
  const int side = s - 6;
  const QRectF tile(L + 8, (T + B) / 2 - side / 2 + 0.5, side, side);

  QPixmap picture;
  if (IconCache* cache = item_icons()) picture = cache->icon(index.data(ItemIdRole).toLongLong());
  const QColor edge = quality_color(quality);
  if (picture.isNull()) {
    painter->setPen(QPen(edge, 1, Qt::SolidLine));
    painter->setBrush(quality_tint(quality));
    painter->drawRoundedRect(tile, 6, 6, Qt::AbsoluteSize);
    painter->setFont(theme::font(theme::Role::Label, 12));
    painter->setPen(theme::kText);
    painter->drawText(tile, Qt::AlignCenter, tile_letter(text));
  } else {
    QPainterPath clip;
    clip.addRoundedRect(tile, 6, 6, Qt::AbsoluteSize);
    // The inner save and restore confine the clip to the picture; the outline drawn next is
    // centred on the clip's edge and would lose its outer half.
    painter->save();
    painter->setClipPath(clip);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawPixmap(tile, picture, QRectF(picture.rect()));
    painter->restore();
    painter->setPen(QPen(edge, 1, Qt::SolidLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(tile, 6, 6, Qt::AbsoluteSize);
  }

  painter->setFont(option.font);
  const QVariant fg = index.data(Qt::ForegroundRole);
  QColor ink = theme::kText;
  if (fg.isValid() && fg.canConvert<QBrush>()) ink = fg.value<QBrush>().color();
  painter->setPen(ink);
  const QRect text_rect(QPoint(L + s + 10, T), QPoint(R - 8, B));
  const QString shown = QFontMetrics(option.font).elidedText(text, Qt::ElideRight, std::max(0, text_rect.width()));
  painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
  painter->restore();
}

QSize ItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The tile and gaps take 46 of the 50 pixels at this height, 38 before the name and 8 after it,
  // which leaves 4 spare against early cutting.
  return QSize(QFontMetrics(option.font).horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 50, 30);
}

SparkDelegate::~SparkDelegate() = default;

void SparkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  paint_empty_cell(painter, option, index);

  const QVariant v = index.data(SparkRole);
  QList<double> values;
  if (v.typeId() == QMetaType::QVariantList) {
    for (const QVariant& x : v.toList()) values.push_back(x.toDouble());
  }
  // Also keeps the division by n - 1 below from being one by zero.
  if (values.size() < 2) return;
  // Comparisons with NaN are false, so a later NaN leaves the range alone; a NaN in front stays in
  // both bounds and puts all points in the middle.
  double lo = values.front(), hi = values.front();
  for (double x : values) {
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  const QRect r = option.rect;
  const int L = r.left(), R = r.right(), T = r.top(), B = r.bottom();
  if (R - L < 29 || B - T < 17) return;
  const qsizetype n = values.size();
  const double y0 = T + 6;
  // y grows downwards: with T = 0 and B = 29 the highest value lies at 6 and the lowest at 6 + 18
  // = 24.
  const double m = (B - T) - 11;
  QPainterPath path;
  QPointF last;
  for (qsizetype i = 0; i < n; ++i) {
    const double x = L + 8 + static_cast<double>(R - L - 17) * static_cast<double>(i) / static_cast<double>(n - 1);
    double y = y0 + m / 2;
    if (hi > lo) y = y0 + m - (values[i] - lo) * m / (hi - lo);
    if (!std::isfinite(y)) y = y0 + m / 2;  // a value that is not a number sits in the middle
    last = QPointF(x, y);
    if (i == 0)
      path.moveTo(last);
    else
      path.lineTo(last);
  }
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  const double first = values.front(), end = values.back();
  // Just the two ends decide the colour: 5, 9, 6 counts as up although its last step falls.
  const QColor colour = end > first ? theme::kUp : end < first ? theme::kDown : theme::kInkSoft;
  painter->setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(path);
  painter->setPen(Qt::NoPen);
  painter->setBrush(colour);
  painter->drawEllipse(QRectF(last.x() - 2.2, last.y() - 2.2, 4.4, 4.4));
  painter->restore();
}

QSize SparkDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(120, 30); }

}  // namespace kivui::auc
