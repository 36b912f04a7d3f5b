/*
 * Paints one character's gold as a line in a rounded card and describes it in words for assistive
 * tools. set_points stores the list, renews the spoken value and asks for a repaint; paintEvent
 * then scales the stored points to the widget's current size. Fewer than two points leave the card
 * blank.
 */
#include "roster/page/gold_chart.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <utility>

#include "theme/drawn_accessible.h"
#include "theme/theme.h"

namespace kivui::mus {

namespace {

// For assistive tools: how many days the line covers and where it ends.
QString gold_value(const std::vector<qv::GoldPoint>& points) {
  if (points.size() < 2) return QStringLiteral("Not enough days of gold to draw yet.");
  const std::int64_t last = points.back().copper;
  // Whole gold only: 19999 copper is read out as 1 gold.
  return QStringLiteral("%1 days; %2 gold on the last day.").arg(points.size()).arg(last / 10000);
}

}  // namespace

GoldChart::GoldChart(QWidget* parent) : QWidget(parent) {
  describe_drawn_widget(*this, QAccessible::Chart, QStringLiteral("Gold over time"));
  set_drawn_value(*this, gold_value(points_));
}

GoldChart::~GoldChart() = default;

void GoldChart::set_points(std::vector<qv::GoldPoint> list) {
  points_ = std::move(list);
  set_drawn_value(*this, gold_value(points_));
  update();
}

void GoldChart::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The half-pixel offset centres the one-pixel border on the pixel grid, so it stays sharp with
  // antialiasing.
  const QRectF frame(0.5, 0.5, width() - 1, height() - 1);
  p.setPen(QPen(theme::kHairline, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  p.setBrush(theme::kCardFill);
  p.drawRoundedRect(frame, 8, 8, Qt::AbsoluteSize);
  if (points_.size() < 2) return;

  std::int64_t least = points_[0].copper, greatest = points_[0].copper;
  for (const qv::GoldPoint& g : points_) {
    least = std::min(least, g.copper);
    greatest = std::max(greatest, g.copper);
  }
  // The floor of 1 prevents a division by zero when the first and last times are equal. Both ends
  // come from list order, so the points must run from oldest to newest to stay inside the plot.
  const double span =
      std::max(1.0, static_cast<double>(points_.back().time) - static_cast<double>(points_.front().time));
  const double left = 0.5 + 12, top = 0.5 + 12;
  const double plot_w = frame.width() - 24, plot_h = frame.height() - 24;
  const double bottom = top + plot_h;
  QPainterPath path;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const qv::GoldPoint& g = points_[i];
    const double x = left + plot_w * (static_cast<double>(g.time) - static_cast<double>(points_.front().time)) / span;
    // Y grows downwards, so amounts are subtracted from the bottom: of 100, 150 and 200 copper,
    // 150 lies halfway up. Equal amounts would divide by zero and are drawn along the middle.
    const double y = greatest > least ? bottom - plot_h * static_cast<double>(g.copper - least) /
                                                     static_cast<double>(greatest - least)
                                      : top + plot_h * 0.5;
    if (i == 0)
      path.moveTo(x, y);
    else
      path.lineTo(x, y);
  }
  p.setPen(QPen(theme::kChartGrid, 1));
  p.drawLine(QPointF(left, bottom), QPointF(left + plot_w, bottom));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(theme::kHighlight, 2));
  p.drawPath(path);
}

}  // namespace kivui::mus
