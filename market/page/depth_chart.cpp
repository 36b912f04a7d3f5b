/*
 * Draws the number of units listed up to each price as a filled staircase, with counts on the left
 * and the lowest and highest price underneath. New tiers replace the old ones, update the text for
 * assistive tools and request a repaint; all positions are worked out again in each paint. The
 * tiers must arrive sorted by rising price with counts that do not fall, because the first and
 * last ones set the scales and nothing is sorted here.
 */
#include "market/page/depth_chart.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "market/money_text.h"
#include "market/page/price_chart.h"
#include "theme/drawn_accessible.h"
#include "theme/theme.h"

namespace kivui::auc {

namespace theme = kivui::theme;

DepthChart::DepthChart(QWidget* parent) : QWidget(parent) {
  describe_drawn_widget(*this, QAccessible::Chart, QStringLiteral("Market depth"));
  set_drawn_value(*this, QStringLiteral("No listings to show the depth of."));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

DepthChart::~DepthChart() = default;

void DepthChart::set_depth(std::vector<qv::V2DepthTier> list) {
  tiers_ = std::move(list);
  // For assistive tools: the price steps, from the lowest to the highest.
  set_drawn_value(*this, tiers_.empty() ? QStringLiteral("No listings to show the depth of.")
                                        : QStringLiteral("%1 price steps from %2 to %3.")
                                              .arg(tiers_.size())
                                              .arg(QString::fromStdString(qv::copper_text(tiers_.front().price)))
                                              .arg(QString::fromStdString(qv::copper_text(tiers_.back().price))));
  update();
}

void DepthChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double W = width();
  const double H = height();
  paint_card_frame(p, QRectF(0, 0, W, H));
  QFont f = font();
  f.setPixelSize(theme::text_px(11));
  p.setFont(f);
  const QFontMetricsF fm(f);
  // This return also protects the front and back calls below, which are undefined on an empty
  // list.
  if (tiers_.empty()) {
    p.setPen(theme::kChartText);
    p.drawText(QRectF(16, 8, W - 32, H - 16), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("No listings to show the depth of."));
    return;
  }
  // The margins are 46 left, 14 right, 12 above and 24 below; a 300 by 200 widget leaves 240 by
  // 164 with the baseline at 176. The floor of 10 keeps the scales positive in a tiny widget.
  const double DW = std::max(W - 46 - 14, 10.0);
  const double DH = std::max(H - 12 - 24, 10.0);
  const double yb = 12 + DH;
  const double lowest = static_cast<double>(tiers_.front().price);
  const double highest = static_cast<double>(tiers_.back().price);
  // The extra 8% gives the last step a visible width: prices 100 to 200 span 108, so 200 lands at
  // about 268 of 286. A single price would span 0 and divide by it, so a tenth of the price, at
  // least 1, is used.
  const double span = lowest < highest ? (highest - lowest) * 1.08 : std::max(lowest * 0.1, 1.0);
  auto x = [&](double price) { return 46 + (price - lowest) / span * DW; };
  const double M = std::max(static_cast<double>(tiers_.back().count), 1.0);
  // The highest step stays 6 pixels below the top of the plot.
  auto h = [&](double n) { return yb - n / M * (DH - 6); };
  p.setRenderHint(QPainter::Antialiasing, false);

  for (double v : nice_ticks(0, M, 3)) {
    // Rounding and adding a half puts the line on a pixel centre, so it stays crisp.
    const double y = std::round(h(v)) + 0.5;
    p.setPen(QPen(theme::kChartGrid, 1));
    p.drawLine(QPointF(46, y), QPointF(46 + DW, y));
    p.setPen(theme::kChartText);
    const QString label = fm.elidedText(QString::fromStdString(kiv::grouped(static_cast<std::int64_t>(std::trunc(v)))),
                                        Qt::ElideRight, 40);
    p.drawText(QRectF(2, y - 8, 40, 16), Qt::AlignRight | Qt::AlignVCenter, label);
  }

  // Each tier rises at its own price and runs level to the next one's, the last to the right edge.
  // With 5 units at 100 and 12 at 120, the line is at 5 from 100 to 120 and at 12 after that.
  QPainterPath stairs(QPointF(46, yb));
  for (std::size_t i = 0; i < tiers_.size(); ++i) {
    const double y = h(static_cast<double>(tiers_[i].count));
    stairs.lineTo(x(static_cast<double>(tiers_[i].price)), y);
    stairs.lineTo(i + 1 < tiers_.size() ? x(static_cast<double>(tiers_[i + 1].price)) : 46 + DW, y);
  }
  // Only this copy is closed along the baseline; the stroke uses the open path, so no outline
  // appears on the right or bottom edge.
  QPainterPath area = stairs;
  area.lineTo(46 + DW, yb);
  area.closeSubpath();
  p.setRenderHint(QPainter::Antialiasing, true);
  QColor fill = theme::kAccent;
  fill.setAlpha(48);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPath(area);
  p.setPen(QPen(theme::kAccent, 1.8));
  p.setBrush(Qt::NoBrush);
  p.drawPath(stairs);

  p.setPen(QPen(theme::kChartAxis, 1));
  p.drawLine(QPointF(46, yb + 0.5), QPointF(46 + DW, yb + 0.5));

  p.setPen(theme::kChartText);
  p.drawText(QRectF(46, yb + 4, DW / 2, 16), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(QString::fromStdString(qv::copper_text(tiers_.front().price)), Qt::ElideRight, DW / 2 - 4));
  // With one price the right label would only repeat the left one.
  if (lowest < highest)
    p.drawText(QRectF(46 + DW / 2, yb + 4, DW / 2, 16), Qt::AlignRight | Qt::AlignVCenter,
               fm.elidedText(QString::fromStdString(qv::copper_text(tiers_.back().price)), Qt::ElideLeft, DW / 2 - 4));
}

}  // namespace kivui::auc
