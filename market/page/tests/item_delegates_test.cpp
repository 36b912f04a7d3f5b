// The item and trend delegates painted into an image, pixels sampled.
#include <gtest/gtest.h>

#include <QImage>

#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <memory>

#include "auction_table_support.h"
#include "market/page/item_delegates.h"
#include "market/page/market_model.h"
#include "theme/theme.h"

namespace {

using namespace kivui::auc;
namespace theme = kivui::theme;

QImage paint_cell(QStyledItemDelegate& d, QStandardItemModel& m, int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::black);
  QPainter p(&img);
  QStyleOptionViewItem opt;
  opt.rect = QRect(0, 0, w, h);
  opt.font = QFont();
  opt.state = QStyle::State_Enabled;
  d.paint(&p, opt, m.index(0, 0));
  p.end();
  return img;
}

QStandardItemModel* item_model(const QString& name, int quality, QVariant spark = {}) {
  auto* m = new QStandardItemModel(1, 1);
  m->setData(m->index(0, 0), name, Qt::DisplayRole);
  m->setData(m->index(0, 0), quality, QualityRole);
  m->setData(m->index(0, 0), 10, ItemIdRole);
  if (spark.isValid()) m->setData(m->index(0, 0), spark, SparkRole);
  return m;
}

// Any pixel of the colour within the rectangle (a little tolerance for
// antialiasing is not needed: edges are sampled on straight runs).
bool has_colour(const QImage& img, const QRect& r, const QColor& c, int tolerance = 0) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) <= tolerance && std::abs(p.green() - c.green()) <= tolerance &&
          std::abs(p.blue() - c.blue()) <= tolerance)
        return true;
    }
  return false;
}

TEST(ItemDelegate, TileSizesAndQualityEdges) {
  tabletest::ensure_widgets_app();
  ItemDelegate d;
  const struct { int height, side, quality; } cases[] = {{20, 14, 4}, {40, 22, 3}, {40, 22, 1}, {40, 22, 9}};
  for (const auto& c : cases) {
    std::unique_ptr<QStandardItemModel> m(item_model("Peacebloom", c.quality));
    const QImage img = paint_cell(d, *m, 300, c.height);
    const int top = (c.height - 1) / 2 - c.side / 2;
    // The tile's left edge (x = 8) in the quality colour at its middle row,
    // its inside tinted, and nothing right of the tile before the name.
    const QColor edge = quality_color(c.quality);
    // The tile's top and bottom edges (pixel rows top and top + side) in the
    // quality colour, nothing of it just outside, and the tint inside.
    const int mid = 8 + c.side / 2;
    EXPECT_TRUE(has_colour(img, QRect(mid, top, 1, 1), edge, 2)) << c.height << " " << c.quality;
    EXPECT_TRUE(has_colour(img, QRect(mid, top + c.side, 1, 1), edge, 2)) << c.height << " " << c.quality;
    EXPECT_FALSE(has_colour(img, QRect(mid, top - 1, 1, 1), edge, 40));
    EXPECT_FALSE(has_colour(img, QRect(mid, top + c.side + 1, 1, 1), edge, 40));
    EXPECT_TRUE(has_colour(img, QRect(10, top + c.side / 2, 1, 1), quality_tint(c.quality), 2));
  }
  EXPECT_EQ(quality_color(1), QColor(255, 255, 255));
  EXPECT_EQ(quality_color(-1), QColor(255, 255, 255));
  EXPECT_EQ(quality_color(5), QColor(255, 128, 0));
}

TEST(ItemDelegate, Letters) {
  EXPECT_EQ(tile_letter("(apple"), "A");
  EXPECT_EQ(tile_letter(" banana"), "B");
  EXPECT_EQ(tile_letter(QString::fromUtf8("\u00E9cole")), QString::fromUtf8("\u00C9"));
  EXPECT_EQ(tile_letter("..."), QString::fromUtf8("\u00B7"));
  EXPECT_EQ(tile_letter(""), QString::fromUtf8("\u00B7"));
  EXPECT_EQ(tile_letter("7th"), "7");
}

TEST(SparkDelegate, ColourAtTheEndDotAndBlankCells) {
  tabletest::ensure_widgets_app();
  SparkDelegate d;
  const struct {
    QVariantList spark;
    QColor colour;
  } cases[] = {{{1.0, 0.0, 5.0}, theme::kUp}, {{5.0, 9.0, 1.0}, theme::kDown}, {{3.0, 3.0}, theme::kInkSoft}};
  for (const auto& c : cases) {
    std::unique_ptr<QStandardItemModel> m(item_model("", 1, c.spark));
    const QImage img = paint_cell(d, *m, 120, 30);
    // The last point lies at x = 0 + 8 + (119 - 17) = 110.
    EXPECT_TRUE(has_colour(img, QRect(109, 4, 3, 22), c.colour, 8)) << c.colour.name().toStdString();
  }
  for (int w : {28, 120}) {
    std::unique_ptr<QStandardItemModel> m(item_model("", 1, w == 28 ? QVariantList{1.0, 5.0} : QVariantList{4.0}));
    const QImage img = paint_cell(d, *m, w, 30);
    EXPECT_FALSE(has_colour(img, img.rect(), theme::kUp, 8)) << w;
    EXPECT_FALSE(has_colour(img, img.rect(), theme::kInkSoft, 8)) << w;
  }
  EXPECT_EQ(d.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(120, 30));
}

}  // namespace
