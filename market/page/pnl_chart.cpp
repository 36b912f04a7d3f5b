/*
 * Turns a list of days into a painted chart with two value scales over one day axis. set_days()
 * stores the list, updates the accessible text and asks for a repaint; paintEvent() then derives
 * everything anew from that list and the widget's size, so no geometry is kept between paints. One
 * Scale serves the daily values, another the running total, and a DayAxis places both in time. The
 * list must run oldest first, since its first and last entries set the ends of the axis and the
 * last one gives the closing total.
 */
#include "market/page/pnl_chart.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

#include "market/money_text.h"
#include "theme/drawn_accessible.h"
#include "theme/theme.h"

namespace kivui::auc {

namespace theme = kivui::theme;

namespace {
constexpr double kDay = 86400;
}

QList<TimeTick> pnl_day_ticks(double first, double last, double width) {
  QList<TimeTick> out;
  // Casting a NaN or infinite value to an integer is undefined, so such input gives no ticks.
  if (!std::isfinite(first) || !std::isfinite(last) || !std::isfinite(width)) return out;
  const auto a = static_cast<long long>(std::floor(first / kDay));
  const auto b = static_cast<long long>(std::floor(last / kDay));
  if (b < a) return out;
  // Allows one label per 70 pixels, and at least one however narrow the plot is.
  const long long f = std::max(static_cast<long long>(std::floor(width / 70)), 1LL);
  // Divides the number of days by the number of labels, rounding up. For 30 days (b - a = 29) in
  // 700 pixels, f is 10 and g is (29 + 10) / 10 = 3, so every third day gets a tick.
  const long long g = (b - a + f) / f;
  long long h = g;
  // Rounds the step up to the next familiar interval, so a g of 4 becomes 5. Above 365 no entry
  // fits and g itself stays the step.
  for (long long s : {1, 2, 3, 5, 7, 10, 14, 15, 30, 60, 90, 180, 365})
    if (s >= g) {
      h = s;
      break;
    }
  // Starts at the first day, so that day has a tick for any step; the last day has one only if the
  // step lands on it.
  for (long long d = a; d <= b; d += h) {
    const double t = static_cast<double>(d) * kDay;
    out.push_back(
        {t, QDateTime::fromSecsSinceEpoch(static_cast<qint64>(d) * 86400, Qt::UTC).toString(QStringLiteral("MMM d"))});
  }
  return out;
}

namespace {

constexpr char kNoDays[] =
    "No sales or purchases in this time yet. Your ledger fills as Dovrane Suite records your auctions in the game.";

}  // namespace

PnlChart::PnlChart(QWidget* parent) : QWidget(parent) {
  describe_drawn_widget(*this, QAccessible::Chart, QStringLiteral("Profit and loss by day"));
  set_drawn_value(*this, QString::fromUtf8(kNoDays));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

PnlChart::~PnlChart() = default;

// The repaint is only scheduled here. The accessible value is set at once, because assistive tools
// cannot read the painted chart.
void PnlChart::set_days(std::vector<qv::DailyPnl> list) {
  days_ = std::move(list);
  // For assistive tools: how many days, and where the running total ends.
  set_drawn_value(*this, days_.empty() ? QString::fromUtf8(kNoDays)
                                       : QStringLiteral("%1 days; profit so far %2 on the last day.")
                                             .arg(days_.size())
                                             .arg(QString::fromStdString(qv::copper_text(days_.back().cumulative))));
  update();
}

namespace {

// The plot's left edge; the value labels sit left of it.
constexpr double kPlotLeft = 64;

// A value axis: lo at the plot's bottom, top at its top.
struct Scale {
  double lo = 0;
  double top = 1;
  // Higher values give smaller y, as pixels count downwards. With lo 0, top 100, yb 200 and ch
  // 170, a value of 50 lands at 115. top must differ from lo, which scale_of() ensures.
  double y(double v, double yb, double ch) const { return yb - (v - lo) / (top - lo) * ch; }
};

// The day axis: the first day's start, the span to the last day's end and
// the plot's width; a lone day sits in the middle.
struct DayAxis {
  double first = 0;
  double span = 0;
  double pw = 0;
  // Adds half a day (43200 seconds) so that a point sits in the middle of its day. With ten days
  // over 600 pixels, the first day's centre is 30 pixels into the plot.
  double x(double t) const { return span > 0 ? kPlotLeft + (t + 43200 - first) / span * pw : kPlotLeft + pw / 2; }
};

// The daily values' grid lines and labels at the left, a label repeated by
// rounding shown once.
void paint_daily_ticks(QPainter& p, const QFontMetricsF& fm, const Scale& rs, double yb, double ch, double pw) {
  QString last;
  for (double v : nice_ticks(rs.lo, rs.top, std::max(static_cast<int>(ch / 40), 2))) {
    const double y = std::round(rs.y(v, yb, ch)) + 0.5;
    p.setPen(QPen(theme::kChartGrid, 1));
    p.drawLine(QPointF(kPlotLeft, y), QPointF(kPlotLeft + pw, y));
    const QString label = fm.elidedText(QString::fromStdString(kiv::money_short(v)), Qt::ElideRight, 56);
    // Only the text is skipped; the grid line above is already drawn.
    if (label == last) continue;
    last = label;
    p.setPen(theme::kChartText);
    p.drawText(QRectF(4, y - 8, 56, 16), Qt::AlignRight | Qt::AlignVCenter, label);
  }
}

// The running total's labels at the right.
void paint_running_ticks(QPainter& p, const QFontMetricsF& fm, const Scale& cs, double yb, double ch, double pw) {
  QString last;
  p.setPen(theme::kChartTurnover);
  for (double v : nice_ticks(cs.lo, cs.top, 3)) {
    const QString label = fm.elidedText(QString::fromStdString(kiv::money_short(v)), Qt::ElideRight, 62);
    if (label == last) continue;
    last = label;
    p.drawText(QRectF(kPlotLeft + pw + 6, std::round(cs.y(v, yb, ch)) + 0.5 - 8, 62, 16),
               Qt::AlignLeft | Qt::AlignVCenter, label);
  }
}

// The day labels under the plot, each kept clear of the one before it.
void paint_day_labels(QPainter& p, const QFontMetricsF& fm, const DayAxis& axis, double last_day, double yb) {
  bool first_label = true;
  double last_end = 0;
  for (const auto& tick : pnl_day_ticks(axis.first, last_day, axis.pw)) {
    const double w = fm.horizontalAdvance(tick.label) + 4;
    // Keeps the label inside the plot. The left limit is applied last, so it wins when the label
    // is wider than the plot.
    const double left = std::max(std::min(axis.x(tick.time) - w / 2, kPlotLeft + axis.pw - w), kPlotLeft);
    if (!first_label && left < last_end + 8) continue;
    first_label = false;
    last_end = left + w;
    p.setPen(theme::kChartText);
    p.drawText(QRectF(left, yb + 5, w, 16), Qt::AlignCenter, tick.label);
  }
}

}  // namespace

void PnlChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double W = width();
  const double H = height();
  paint_card_frame(p, QRectF(0, 0, W, H));
  QFont font_11 = font();
  font_11.setPixelSize(theme::text_px(11));
  p.setFont(font_11);
  const QFontMetricsF fm(font_11);
  if (days_.empty()) {
    p.setPen(theme::kChartText);
    p.drawText(QRectF(16, 8, W - 32, H - 16), Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(kNoDays));
    return;
  }
  // Leaves 70 pixels at the right for the running total's labels, 30 above for the legend and 26
  // below for the day labels. The floor of 10 keeps sizes positive in a tiny widget.
  const double PW = std::max(W - kPlotLeft - 70, 10.0);
  const double CH = std::max(H - 30 - 26, 10.0);
  const double yb = 30 + CH;

  auto scale_of = [&](auto value) {
    // Both limits start at 0, so zero is always on the scale. Values from -200 to 300 get a pad of
    // 40 and a scale from -240 to 340. If all are 0, the range becomes 0 to 1, which avoids a
    // division by zero, and the bottom gets no pad.
    double mn = 0;
    double mx = 0;
    for (const auto& d : days_) {
      mn = std::min(mn, static_cast<double>(value(d)));
      mx = std::max(mx, static_cast<double>(value(d)));
    }
    const double hi = mx > mn ? mx : mn + 1;
    const double pad = (hi - mn) * 0.08;
    return Scale{mn < 0 ? mn - pad : mn, hi + pad};
  };
  const Scale rs = scale_of([](const qv::DailyPnl& d) { return d.realized; });
  const Scale cs = scale_of([](const qv::DailyPnl& d) { return d.cumulative; });
  auto yr = [&](double v) { return rs.y(v, yb, CH); };
  auto yc = [&](double v) { return cs.y(v, yb, CH); };
  const DayAxis axis{days_.front().day, days_.back().day + kDay - days_.front().day, PW};
  auto x = [&](double t) { return axis.x(t); };
  p.setRenderHint(QPainter::Antialiasing, false);
  paint_daily_ticks(p, fm, rs, yb, CH, PW);
  paint_running_ticks(p, fm, cs, yb, CH, PW);

  // A bar takes 64% of its day's width, held between 2 and 22 pixels: 30 days over 600 pixels give
  // 20 * 0.64 = 12.8.
  const double bw = axis.span > 0 ? std::clamp(kDay / axis.span * PW * 0.64, 2.0, 22.0) : 2.0;
  const double y0 = std::round(yr(0)) + 0.5;
  p.setPen(Qt::NoPen);
  for (const auto& d : days_) {
    if (d.realized == 0) continue;
    p.setBrush(d.realized > 0 ? theme::kUp : theme::kDown);
    const double y = yr(static_cast<double>(d.realized));
    // The rectangle starts at the higher of the two ends, so it works for gains and losses alike.
    // A height of at least 1 keeps a very small result visible.
    p.drawRect(QRectF(x(d.day) - bw / 2, std::min(y0, y), bw, std::max(std::abs(y0 - y), 1.0)));
  }
  // Drawn after the bars so that they do not cover it. This is the zero of the daily scale; the
  // running total's zero can lie at another height.
  p.setPen(QPen(theme::kChartAxis, 1));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(kPlotLeft, y0), QPointF(kPlotLeft + PW, y0));

  p.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath path(QPointF(x(days_.front().day), yc(static_cast<double>(days_.front().cumulative))));
  for (std::size_t i = 1; i < days_.size(); ++i)
    path.lineTo(x(days_[i].day), yc(static_cast<double>(days_[i].cumulative)));
  p.setPen(QPen(theme::kChartTurnover, 1.8));
  p.drawPath(path);
  // A path with a single point draws no line, so a lone day gets a dot.
  if (days_.size() == 1) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kChartTurnover);
    p.drawEllipse(QPointF(x(days_.front().day), yc(static_cast<double>(days_.front().cumulative))), 3, 3);
  }
  paint_day_labels(p, fm, axis, days_.back().day, yb);

  const double next =
      paint_legend_item(p, theme::kUp, QStringLiteral("Daily Realized P&L (gain above the line, loss below)"),
                        Qt::SolidLine, true, kPlotLeft, 15, kPlotLeft + PW);
  paint_legend_item(p, theme::kChartTurnover, QStringLiteral("Running total"), Qt::SolidLine, false, next, 15,
                    kPlotLeft + PW + 60);
}

}  // namespace kivui::auc
