/*
 * Draws the price history of one item: a price area with candles, lines and averages over a volume
 * area with supply and turnover bars, plus legends, time ticks and a crosshair with a tooltip. The
 * setters for history, range and overlays store their input and run rebuild(), which cuts the
 * history down to the visible rows and derives averages, bars and the vertical scale. Painting and
 * the crosshair then read those derived members, so they are valid only after a rebuild. The chart
 * without its crosshair is kept in an image, and mouse moves change just the crosshair fraction
 * and repaint the regions it left and entered.
 */
#include "market/page/price_chart.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include "market/money_text.h"
#include "theme/drawn_accessible.h"
#include "theme/page_helpers.h"
#include "theme/theme.h"

namespace kivui::auc {

namespace theme = kivui::theme;

namespace {

// Seconds in a day; a daily bar is taken to cover the time from its own stamp up to, but not
// including, the stamp plus this.
constexpr double kDay = 86400;

// Layout and painting must measure with this same font: the legend row count, the tooltip width
// and the region to repaint are worked out from it outside a paint, and the painter is given it
// inside one.
QFont chart_font(const QWidget& w) {
  QFont f = w.font();
  f.setPixelSize(theme::text_px(11));
  return f;
}

double text_width(const QFontMetricsF& fm, const QString& s) { return fm.horizontalAdvance(s); }

// The time is floored, not truncated, so a fractional second never moves a time before the epoch
// forward to the next second.
QString local_text(double t, const char* format) {
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(t))).toString(QString::fromLatin1(format));
}

// Daily bars are labelled through this and not through local_text, because their stamps are shown
// as UTC days; in a zone behind UTC, the local date of a UTC midnight would be the day before.
QString utc_text(double t, const char* format) {
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(t)), Qt::UTC)
      .toString(QString::fromLatin1(format));
}

}  // namespace

// Qt hands the spans of a large translucent fill to its thread pool, a
// hand-off that costs more than the fill and, on a busy machine, waits for a
// free thread; a band of a few rows is filled on this thread. A clip leaves
// the coverage of every pixel inside it as it was, so the bands together
// give the same picture as one fill.
void paint_in_bands(QPainter& p, const QRectF& shape, const std::function<void()>& paint) {
  // Rows per band. A shape 124 rows high that starts on a whole pixel gives a box of 128 rows with
  // its margins, so paint runs 11 times, the last time for 8 rows. The callback must therefore
  // draw the same thing on every call.
  constexpr int kBandRows = 12;
  const QRect box = shape.adjusted(-2, -2, 2, 2).toAlignedRect();
  // A clip the caller already set is narrowed, not replaced; otherwise the bands would paint
  // outside the area the caller allowed.
  const Qt::ClipOperation op = p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip;
  for (int y = box.top(); y <= box.bottom(); y += kBandRows) {
    p.save();
    p.setClipRect(QRect(box.left(), y, box.width(), std::min(kBandRows, box.bottom() + 1 - y)), op);
    paint();
    p.restore();
  }
}

// Round axis values inside the range, spaced by 1, 2, 5 or 10 times a power of ten. For 12 to 47
// with n = 4 the raw step is 8.75, which rounds up to 10, giving 20, 30 and 40. Since the step is
// rounded up, n is a target and not an exact count. An empty or non-finite range, or n below 1,
// gives no ticks.
QList<double> nice_ticks(double low, double high, int n) {
  QList<double> out;
  if (!std::isfinite(low) || !std::isfinite(high) || !(high > low) || n < 1) return out;
  const double raw = (high - low) / n;
  const double m = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / m;
  const double step = m * (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10);
  if (!(step > 0) || !std::isfinite(step)) return out;
  // The small tolerance keeps a last tick that repeated addition has pushed slightly past the
  // upper end, and the size limit ends the loop even when the step is too small to change v.
  for (double v = step * std::ceil(low / step); v <= high + step * 1e-9 && out.size() < 64; v += step) out.push_back(v);
  return out;
}

void paint_card_frame(QPainter& p, const QRectF& rect) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(theme::kHairline, 1));
  p.setBrush(theme::kCardFill);
  // The half-pixel inset centres the one-pixel border on whole pixels, so it stays inside the
  // rectangle and is not spread over two pixel rows.
  p.drawRoundedRect(QRectF(rect.x() + 0.5, rect.y() + 0.5, rect.width() - 1, rect.height() - 1), 8, 8,
                    Qt::AbsoluteSize);
  p.restore();
}

void paint_series(QPainter& p, const QList<QPointF>& points, const QColor& color, Qt::PenStyle style, double width) {
  if (points.isEmpty()) return;
  p.save();
  // A path with a single point has no segment to stroke, so a lone point is drawn as a dot;
  // otherwise a series with one value would be invisible.
  if (points.size() == 1) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(points.front(), 2.5, 2.5);
  } else {
    QPainterPath path(points.front());
    for (qsizetype i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    QPen pen(color, width, style, Qt::SquareCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }
  p.restore();
}

double paint_legend_item(QPainter& p, const QColor& color, const QString& name, Qt::PenStyle style, bool candle,
                         double x, double y, double right) {
  const QFontMetricsF fm(p.font());
  const double tw = text_width(fm, name);
  // The sample takes the first 18 pixels, the name follows, and 14 pixels separate it from the
  // next item. legend_rows(), paint_price_legend() and paint_volume_legend() add up the same 32
  // pixels, so a change here must be made there too.
  const double next = x + tw + 18 + 14;
  // An item that does not fit is left out and x comes back unchanged, so a shorter one after it
  // may still take the space. With x = 12 and a name 40 wide the next x is 84; if right is 80,
  // nothing is drawn and 12 is returned.
  if (next > right) return x;
  p.save();
  if (candle) {
    p.setPen(QPen(color, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(x + 3, y - 5, 7, 10));
  } else {
    p.setPen(QPen(color, 2, style));
    p.drawLine(QPointF(x, y), QPointF(x + 13, y));
  }
  p.restore();
  p.setPen(theme::kChartText);
  p.drawText(QRectF(x + 18, y - 8, tw + 2, 16), Qt::AlignLeft | Qt::AlignVCenter, name);
  return next;
}

namespace {

// What the chart shows, for assistive tools: its empty text, else the last
// market price (or closing price by day) and how many points it draws.
QString price_chart_value(bool has_history, const std::vector<qv::V2HourlyPoint>& hourly,
                          const std::vector<qv::V2DailyBar>& daily) {
  if (hourly.empty() && daily.empty())
    return has_history ? QStringLiteral("No prices in this range yet.")
                       : QStringLiteral("Pick an item to see its price history.");
  // Hourly rows win over daily bars when both are present, as they do in the crosshair. The last
  // element is the last visible row in the order the history holds them.
  if (!hourly.empty())
    return QStringLiteral("Market price %1 at the last of %2 hours shown.")
        .arg(QString::fromStdString(qv::copper_text(hourly.back().market)))
        .arg(hourly.size());
  return QStringLiteral("Closing price %1 on the last of %2 days shown.")
      .arg(QString::fromStdString(qv::copper_text(daily.back().close)))
      .arg(daily.size());
}

}  // namespace

PriceChart::PriceChart(QWidget* parent) : QWidget(parent) {
  describe_drawn_widget(*this, QAccessible::Chart, QStringLiteral("Price history"));
  set_drawn_value(*this, QStringLiteral("Pick an item to see its price history."));
  // Without mouse tracking, Qt sends move events only while a button is held, and the crosshair
  // would not follow a plain hover.
  setAttribute(Qt::WA_MouseTracking);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

PriceChart::~PriceChart() = default;

void PriceChart::set_history(std::shared_ptr<const qv::V2ItemHistory> h, double now_seconds) {
  history_ = std::move(h);
  now_ = now_seconds;
  // The rebuild has to come before the accessible value, which is made from the filtered rows and
  // would otherwise describe the previous history.
  rebuild();
  set_drawn_value(*this, price_chart_value(history_ != nullptr, hourly_, daily_));
}

void PriceChart::set_range(kiv::ChartRange r) {
  range_ = r;
  rebuild();
  set_drawn_value(*this, price_chart_value(history_ != nullptr, hourly_, daily_));
}

// Switching an overlay needs a full rebuild and not just a repaint, because the vertical scale is
// fitted to the overlays that are shown.
void PriceChart::set_overlays(bool candles, bool market, bool lowest, bool sma, bool ema) {
  show_candles_ = candles;
  show_market_ = market;
  show_lowest_ = lowest;
  show_sma_ = sma;
  show_ema_ = ema;
  rebuild();
  set_drawn_value(*this, price_chart_value(history_ != nullptr, hourly_, daily_));
}

// Places the crosshair without the mouse. A negative fraction hides it, and values above 1 stop at
// the right edge. NaN compares false with 0, so it passes the first test and is then sent to the
// right edge.
void PriceChart::set_crosshair_fraction(double fraction) {
  if (fraction < 0)
    move_crosshair(-1);
  else if (std::isnan(fraction))
    move_crosshair(1);
  else
    move_crosshair(std::min(fraction, 1.0));
}

// These two ranges take averages and volume bars from the daily rows; the others take them from
// the hourly rows.
bool PriceChart::daily_range() const { return range_ == kiv::ChartRange::TwoWeeks || range_ == kiv::ChartRange::Month; }

void PriceChart::rebuild() {
  hourly_.clear();
  daily_.clear();
  sma_points_.clear();
  ema_points_.clear();
  bars_.clear();
  y_min_ = y_max_ = supply_peak_ = turnover_peak_ = 0;
  const double span = kiv::chart_range_seconds(range_);
  // A window is set even without a history, so the members never keep the bounds of the item shown
  // before.
  std::tie(window_start_, window_end_) = kiv::chart_window(0, now_, span);
  if (!history_) {
    update();
    return;
  }
  const auto& h = *history_;
  double latest = 0;
  for (const auto& r : h.hourly) latest = std::max(latest, r.time);
  // Daily bars decide the latest time only when no hourly row has a positive one. The end of the
  // day is used, since a bar covers the whole day after its stamp.
  if (!(latest > 0))
    for (const auto& d : h.daily) latest = std::max(latest, d.time + kDay);
  std::tie(window_start_, window_end_) = kiv::chart_window(latest, now_, span);
  // Rows more than 30 days before now are dropped, even when the window, which also depends on the
  // latest data, reaches further back.
  const double cut = now_ - 2592000;
  for (const auto& r : h.hourly)
    if (window_start_ <= r.time && r.time <= window_end_ && r.time >= cut) hourly_.push_back(r);
  // A day is kept when part of it overlaps the window, so the first and last bars may stick out.
  // Code that draws them clamps their start and end to the window.
  for (const auto& d : h.daily)
    if (d.time + kDay > window_start_ && d.time <= window_end_ && d.time + kDay > cut) daily_.push_back(d);

  const bool by_day = daily_range();
  const auto series = by_day ? qv::daily_close_series(h) : qv::hourly_market_series(h);
  const std::size_t n = by_day ? 7 : 24;
  // The averages are computed over the whole series and filtered afterwards, so the first visible
  // point already includes values from before the window. Filtering first would make the average
  // start afresh at the left edge.
  auto keep = [&](std::vector<qv::SeriesPoint> pts, std::vector<qv::SeriesPoint>& into) {
    for (auto pt : pts) {
      // A daily average is based on closing prices, so its point sits at the end of its day. The
      // current day may end after the window, and the clamp keeps its point from being filtered
      // out.
      if (by_day) pt.time = std::min(pt.time + kDay, window_end_);
      if (window_start_ <= pt.time && pt.time <= window_end_ && pt.time >= cut) into.push_back(pt);
    }
  };
  keep(qv::sma(series, n), sma_points_);
  keep(qv::ema(series, n), ema_points_);

  if (by_day) {
    for (const auto& d : daily_)
      bars_.push_back({std::max(d.time, window_start_), std::min(d.time + kDay, window_end_),
                       static_cast<double>(d.supply), static_cast<double>(d.turnover)});
  } else {
    for (const auto& r : hourly_)
      bars_.push_back({std::max(r.time - 1800, window_start_), std::min(r.time + 1800, window_end_),
                       static_cast<double>(r.supply), static_cast<double>(r.turnover)});
  }
  for (const auto& b : bars_) {
    supply_peak_ = std::max(supply_peak_, b.supply);
    turnover_peak_ = std::max(turnover_peak_, b.turnover);
  }

  // Fits the vertical scale to the shown overlays. The flag marks whether a value has been seen,
  // because the zeros set at the start would otherwise count as a minimum. Prices below 1 are left
  // out, as they would drag the scale to the bottom.
  bool any = false;
  auto take = [&](double v) {
    if (!any) {
      y_min_ = y_max_ = v;
      any = true;
    } else {
      y_min_ = std::min(y_min_, v);
      y_max_ = std::max(y_max_, v);
    }
  };
  for (const auto& r : hourly_) {
    if (show_market_ && r.market >= 1) take(static_cast<double>(r.market));
    if (show_lowest_ && r.lowest >= 1) take(static_cast<double>(r.lowest));
  }
  if (show_candles_)
    for (const auto& d : daily_) {
      if (d.low >= 1) take(static_cast<double>(d.low));
      if (d.high >= 1) take(static_cast<double>(d.high));
    }
  if (show_sma_)
    for (const auto& pt : sma_points_)
      if (pt.value > 0) take(pt.value);
  if (show_ema_)
    for (const auto& pt : ema_points_)
      if (pt.value > 0) take(pt.value);
  // When the shown overlays give no value, for instance with every overlay off, the market prices
  // still set a meaningful scale for the grid and crosshair.
  if (!any)
    for (const auto& r : hourly_)
      if (r.market >= 1) take(static_cast<double>(r.market));
  if (any) {
    // Prices from 100 to 200 get a margin of 8 and a scale of 92 to 208. A flat price of 1000 gets
    // 5 percent instead, 950 to 1050, because a scale of zero height would give no ticks. The
    // lower end does not go below 0.
    const double pad = y_max_ > y_min_ ? (y_max_ - y_min_) * 0.08 : std::max(y_max_ * 0.05, 1.0);
    y_min_ = std::max(y_min_ - pad, 0.0);
    y_max_ = y_max_ + pad;
  } else {
    y_min_ = 0;
    y_max_ = 1;
  }
  update();
}

// Names the averaging length that rebuild() uses, 7 daily or 24 hourly points, so the two must be
// changed together.
QString PriceChart::average_name() const { return daily_range() ? QStringLiteral("7d") : QStringLiteral("24h"); }

// An overlay is listed only when it is switched on and has rows in view. The result also decides
// the height of the legend, and through that where both areas lie.
QList<LegendEntry> PriceChart::price_legend() const {
  QList<LegendEntry> out;
  if (show_candles_ && !daily_.empty()) out.push_back({theme::kUp, QStringLiteral("Daily OHLC"), Qt::SolidLine, true});
  if (show_market_ && !hourly_.empty())
    out.push_back({theme::kChartMarket, QStringLiteral("Market"), Qt::SolidLine, false});
  if (show_lowest_ && !hourly_.empty())
    out.push_back({theme::kChartLowest, QStringLiteral("Lowest"), Qt::DashLine, false});
  if (show_sma_ && !sma_points_.empty())
    out.push_back({theme::kChartSma, QStringLiteral("SMA ") + average_name(), Qt::SolidLine, false});
  if (show_ema_ && !ema_points_.empty())
    out.push_back({theme::kChartEma, QStringLiteral("EMA ") + average_name(), Qt::DotLine, false});
  return out;
}

QStringList PriceChart::legend_names() const {
  QStringList out;
  for (const auto& e : price_legend()) out << e.name;
  return out;
}

// Measures with the widget's chart font and not a painter's, because areas() needs the row count
// during mouse moves too. There are at most two rows, however long the names are.
int PriceChart::legend_rows() const {
  const QFontMetricsF fm(chart_font(*this));
  double sum = 0;
  for (const auto& e : price_legend()) sum += text_width(fm, e.name) + 18 + 14;
  const double pw = std::max(width() - 12.0 - 66.0, 10.0);
  return sum > pw ? 2 : 1;
}

// The price area and the volume area, 70 to 30. At a height of 300 with one legend row, the top is
// 28 and 224 pixels are shared: 156 for prices, a gap of 24 for the volume legend, and 68 for
// volume ending at 276, which leaves 24 for the time labels. The 66 pixels on the right hold the
// price labels. The minimum sizes keep both areas positive in a tiny widget.
std::pair<QRectF, QRectF> PriceChart::areas() const {
  const int r = legend_rows();
  const double top = 28 + 16 * (r - 1);
  const double pw = std::max(width() - 12.0 - 66.0, 10.0);
  const double d = std::max(height() - top - 24 - 24, 20.0);
  const double pa = std::floor(d * 0.7);
  return {QRectF(12, top, pw, pa), QRectF(12, top + pa + 24, pw, d - pa)};
}

// Maps a time to a pixel without clamping, so a time outside the window lands outside the area. A
// window of no length maps to the middle and avoids dividing by zero.
double PriceChart::x_of(double time, const QRectF& area) const {
  const double span = window_end_ - window_start_;
  if (span > 0) return area.x() + (time - window_start_) / span * area.width();
  return area.x() + area.width() / 2;
}

// Pixel rows grow downwards, so the highest price gets the smallest y; a caller looking for the
// top of a candle must pass the larger price.
double PriceChart::y_of(double v, const QRectF& area) const {
  if (y_max_ > y_min_) return area.y() + area.height() - (v - y_min_) / (y_max_ - y_min_) * area.height();
  return area.y() + area.height() / 2;
}

// Gives -1 for an empty list. Of two rows equally far away the earlier one in the list wins,
// because only a strictly smaller distance replaces the best.
int nearest_hourly_row(const std::vector<qv::V2HourlyPoint>& hourly, double time) {
  int best = -1;
  double best_d = 0;
  for (int i = 0; i < static_cast<int>(hourly.size()); ++i) {
    const double d = std::abs(hourly[i].time - time);
    if (best < 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

int nearest_daily_row(const std::vector<qv::V2DailyBar>& daily, bool with_hourly, double time) {
  if (daily.empty()) return -1;
  // The day that contains the time comes first, whatever the distances are.
  for (int i = 0; i < static_cast<int>(daily.size()); ++i)
    if (daily[i].time <= time && time < daily[i].time + kDay) return i;
  // With hourly rows present, the day only adds detail to an hour, so a missing day stays missing
  // and the tooltip does not show another day's prices beside that hour.
  if (with_hourly) return -1;
  int best = -1;
  double best_d = 0;
  for (int i = 0; i < static_cast<int>(daily.size()); ++i) {
    // Distance is measured to the middle of the day. With days starting at 0 and 259200 and a time
    // of 100000, which neither contains, the distances are 56800 and 202400, so the first is
    // chosen.
    const double d = std::abs(daily[i].time + 43200 - time);
    if (best < 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

int PriceChart::nearest_hourly(double time) const { return nearest_hourly_row(hourly_, time); }

int PriceChart::nearest_daily(double time) const { return nearest_daily_row(daily_, !hourly_.empty(), time); }

// The tooltip's text, snapped to a row and not interpolated. No lines means there is no crosshair
// to draw, and crosshair_shape() relies on that before it indexes the daily rows.
QStringList PriceChart::crosshair_lines() const {
  QStringList out;
  if (crosshair_ < 0) return out;
  double t = window_start_ + crosshair_ * (window_end_ - window_start_);
  if (!hourly_.empty()) {
    const auto& r = hourly_[static_cast<std::size_t>(nearest_hourly(t))];
    // From here on the time is that of the chosen hour, so the daily lines below belong to the day
    // of that hour and not to the day under the mouse.
    t = r.time;
    out << local_text(r.time, "MMM d, h:mm AP");
    out << QStringLiteral("Market ") + text_of(qv::copper_text(r.market));
    out << QStringLiteral("Lowest ") + text_of(qv::copper_text(r.lowest));
    out << QStringLiteral("Listed Supply ") + text_of(kiv::grouped(r.supply));
    out << QStringLiteral("Est. Turnover ") + text_of(kiv::grouped(r.turnover));
  }
  const int d = nearest_daily(t);
  if (hourly_.empty()) {
    if (d < 0) return out;
    out << utc_text(daily_[static_cast<std::size_t>(d)].time, "MMM d") + QStringLiteral(" (UTC day)");
  }
  if (d >= 0) {
    const auto& row = daily_[static_cast<std::size_t>(d)];
    out << QStringLiteral("Day open ") + text_of(qv::copper_text(row.open)) + QStringLiteral(", close ") +
               text_of(qv::copper_text(row.close));
    out << QStringLiteral("Day high ") + text_of(qv::copper_text(row.high)) + QStringLiteral(", low ") +
               text_of(qv::copper_text(row.low));
    if (hourly_.empty()) {
      out << QStringLiteral("Listed Supply ") + text_of(kiv::grouped(row.supply)) + QStringLiteral(" (day average)");
      out << QStringLiteral("Est. Turnover ") + text_of(kiv::grouped(row.turnover));
    }
  }
  return out;
}

void PriceChart::mouseMoveEvent(QMouseEvent* event) {
  const auto [P, V] = areas();
  const QPointF pos = event->position();
  // The test spans both areas and the gap between them, so the crosshair does not flicker when the
  // mouse crosses from prices to volume.
  if (P.x() <= pos.x() && pos.x() <= P.x() + P.width() && P.y() <= pos.y() && pos.y() <= V.y() + V.height())
    move_crosshair((pos.x() - 12) / P.width());
  else
    move_crosshair(-1);
}

void PriceChart::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  move_crosshair(-1);
}

void PriceChart::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const double W = width();
  const double H = height();
  if (hourly_.empty() && daily_.empty()) {
    // No crosshair is on screen after this paint, so the next move must not count an old one as
    // covered.
    painted_crosshair_ = QRegion();
    paint_card_frame(p, QRectF(0, 0, W, H));
    p.setFont(chart_font(*this));
    p.setPen(theme::kChartText);
    p.drawText(QRectF(16, 8, W - 32, H - 16), Qt::AlignCenter | Qt::TextWordWrap,
               history_ ? QStringLiteral("No prices in this range yet.")
                        : QStringLiteral("Pick an item to see its price history."));
    return;
  }
  // The cached frame covers every pixel but the card's corners, so the card
  // is painted first only where a corner is to be painted again.
  const bool cached = cache_ready(p);
  // The corners of the cached image are never copied, so they need the frame again, but only when
  // the repainted region touches them.
  if (!cached || event->region().intersects(cache_corners())) paint_card_frame(p, QRectF(0, 0, W, H));
  p.setFont(chart_font(*this));
  if (cached)
    paint_cache(p, event->region());
  else
    paint_chart(p);
  // Drawn last, over the chart and never into the cache. The region returned is what the next move
  // has to erase.
  painted_crosshair_ = paint_crosshair(p);
}

// What the cached frame depends on, compared as a whole by cache_ready(). A new member that
// changes what paint_chart() draws must be added here, or the old picture stays on screen.
PriceChart::PaintInputs PriceChart::paint_inputs(double pixel_ratio) const {
  return {size(),    pixel_ratio,   chart_font(*this), range_, show_candles_, show_market_, show_lowest_,   show_sma_,
          show_ema_, window_start_, window_end_,       y_min_, y_max_,        supply_peak_, turnover_peak_, hourly_,
          daily_,    sma_points_,   ema_points_,       bars_};
}

// The chart without its crosshair changes only with the inputs above, so it
// is painted once into an image and copied while the crosshair moves. The
// copy is exact: the image is used only where every pixel came out opaque
// (a copy there equals painting there), and the card's rounded corners,
// where only the card frame is drawn, are painted anew each time.
bool PriceChart::cache_ready(QPainter& p) {
  const double ratio = p.device() ? p.device()->devicePixelRatio() : 1.0;
  // At a fractional pixel ratio the image would not match the widget's pixels one to one. A widget
  // no larger than two corners each way has no middle part to copy.
  if (ratio != std::floor(ratio) || ratio < 1 || width() <= 2 * kCacheCorner || height() <= 2 * kCacheCorner)
    return false;
  // Only where the image lands on whole pixels, unscaled.
  const QTransform& at = p.worldTransform();
  if (at.type() > QTransform::TxTranslate || at.dx() != std::floor(at.dx()) || at.dy() != std::floor(at.dy()))
    return false;
  PaintInputs inputs = paint_inputs(ratio);
  if (!cache_inputs_ || !(*cache_inputs_ == inputs)) {
    cache_inputs_ = std::make_unique<PaintInputs>(std::move(inputs));
    // The image is sized in device pixels: a widget of 400 by 300 at ratio 2 gives 800 by 600.
    // With the ratio set on it, the painting code keeps using widget coordinates.
    cache_ = QImage(size() * static_cast<int>(ratio), QImage::Format_ARGB32_Premultiplied);
    cache_.setDevicePixelRatio(ratio);
    cache_.fill(Qt::transparent);
    // Taken while the cache is still blank, this copy has the same size and ratio; it gets its own
    // pixels and then receives the card frame alone, as the reference for the corners.
    QImage frame = cache_;
    frame.detach();
    {
      // Both painters live in this inner block so that they have finished before the pixels are
      // read below.
      QPainter q(&cache_);
      paint_card_frame(q, QRectF(0, 0, width(), height()));
      q.setFont(chart_font(*this));
      paint_chart(q);
      QPainter f(&frame);
      paint_card_frame(f, QRectF(0, 0, width(), height()));
    }
    // The result is kept along with the inputs, so a frame that cannot be used is not built again
    // on each paint; paintEvent() then paints the chart directly.
    cache_usable_ = cache_opaque_but_corners(frame, static_cast<int>(kCacheCorner * ratio));
  }
  return cache_usable_;
}

// The four squares in widget coordinates, the complement of the cross-shaped area that
// paint_cache() copies. Both must use the same corner size, or pixels would be left unpainted.
QRegion PriceChart::cache_corners() const {
  const int w = width(), h = height(), c = kCacheCorner;
  QRegion out(0, 0, c, c);
  out += QRegion(w - c, 0, c, c);
  out += QRegion(0, h - c, c, c);
  out += QRegion(w - c, h - c, c, c);
  return out;
}

// One copy per rectangle of what is repainted: under a clip of one
// rectangle the image is copied row by row, where a clip of many rectangles
// would blend it span by span (and hand large batches of spans to other
// threads).
void PriceChart::paint_cache(QPainter& p, const QRegion& region) const {
  const int w = width(), h = height(), c = kCacheCorner;
  // Full-width rows between the corners, then the full-height columns between them; together they
  // form the widget without its corner squares.
  QRegion inside(0, c, w, h - 2 * c);
  inside += QRegion(c, 0, w - 2 * c, h);
  for (const QRect& r : region& inside) {
    p.save();
    p.setClipRect(r);
    p.drawImage(QPointF(0, 0), cache_);
    p.restore();
  }
}

// Whether every pixel of the cache is opaque outside the four corner squares
// and the corner squares hold the card frame alone.
bool PriceChart::cache_opaque_but_corners(const QImage& frame, int corner) const {
  const int w = cache_.width(), h = cache_.height();
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(cache_.constScanLine(y));
    const auto* alone = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
    const bool edge_row = y < corner || y >= h - corner;
    for (int x = 0; x < w; ++x) {
      const bool in_corner = edge_row && (x < corner || x >= w - corner);
      // A corner pixel must equal the frame-only image, since it is repainted with the frame
      // alone. If a label reached into a corner, the copy would lose it, so the cache is then
      // refused.
      if (in_corner ? line[x] != alone[x] : qAlpha(line[x]) != 255) return false;
    }
  }
  return true;
}

// Later steps cover earlier ones: the grid lies under the frames, bars and prices. Antialiasing is
// off for the straight lines and is turned on just inside the price area, whose save and restore
// undo it again.
void PriceChart::paint_chart(QPainter& p) const {
  const QFontMetricsF fm(p.font());
  const auto [P, V] = areas();
  p.setRenderHint(QPainter::Antialiasing, false);
  paint_price_grid(p, P);
  paint_time_ticks(p, fm, P, V);
  // Frames.
  p.setPen(QPen(theme::kChartAxis, 1));
  p.setBrush(Qt::NoBrush);
  for (const QRectF& r : {P, V}) p.drawRect(QRectF(r.x() + 0.5, r.y() + 0.5, r.width() - 1, r.height() - 1));

  paint_volume_bars(p, V);
  paint_price_area(p, P);
  paint_price_legend(p, fm, P);
  paint_volume_legend(p, fm, P, V);
}

// Price grid and labels.
void PriceChart::paint_price_grid(QPainter& p, const QRectF& P) const {
  // About one step per 46 pixels, but at least 2: a price area 156 high asks for 3.
  const int k = std::max(static_cast<int>(P.height() / 46), 2);
  QString last;
  for (double v : nice_ticks(y_min_, y_max_, k)) {
    const double y = std::round(y_of(v, P)) + 0.5;
    p.setPen(QPen(theme::kChartGrid, 1));
    p.drawLine(QPointF(P.x(), y), QPointF(P.x() + P.width(), y));
    const QString label = text_of(kiv::money_short(v));
    // Close ticks can shorten to the same text; the line is still drawn, but the repeated label is
    // left out.
    if (label == last) continue;
    last = label;
    p.setPen(theme::kChartText);
    p.drawText(QRectF(P.x() + P.width() + 6, y - 8, 58, 16), Qt::AlignLeft | Qt::AlignVCenter, label);
  }
}

// Time ticks: the step that fits the width, on whole hours or days of local
// time, the grid lines through both areas and labels that do not overlap.
void PriceChart::paint_time_ticks(QPainter& p, const QFontMetricsF& fm, const QRectF& P, const QRectF& V) const {
  if (window_end_ <= window_start_) return;
  // The number of steps that fit at 86 pixels each. A width of 400 allows 4, so a window of 24
  // hours takes the 6-hour step, the first with no more than 4 steps. If none of the listed steps
  // fits, the step stays at ten days.
  const double budget = std::max(std::floor(P.width() / 86), 2.0);
  const double span = window_end_ - window_start_;
  double step = 864000;
  for (double s : {3600.0, 7200.0, 10800.0, 21600.0, 43200.0, 86400.0, 172800.0, 432000.0, 604800.0})
    if (span / s <= budget) {
      step = s;
      break;
    }
  const QDate base_date = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(window_start_))).date();
  // Counting starts at local midnight of the window's first day, which may lie before the window;
  // ticks before the start are skipped below.
  const QDateTime base(base_date, QTime(0, 0));
  std::vector<TimeTick> ticks;
  if (step < kDay) {
    const double b = static_cast<double>(base.toSecsSinceEpoch());
    for (int i = 0; i < 100000; ++i) {
      const double t = b + i * step;
      if (t > window_end_) break;
      if (t < window_start_) continue;
      const QDateTime local = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t));
      ticks.push_back({t, local.time().hour() == 0 ? local.toString(QStringLiteral("MMM d"))
                                                   : local.toString(QStringLiteral("h AP"))});
    }
  } else {
    const int d = static_cast<int>(step / kDay);
    for (int i = 0; i < 64; i += d) {
      // Each midnight is made from its date and not by adding seconds, so the ticks stay on local
      // midnight across a clock change, when a day is not 24 hours long.
      const QDateTime at(base_date.addDays(i), QTime(0, 0));
      const double t = static_cast<double>(at.toSecsSinceEpoch());
      if (t > window_end_) break;
      if (t < window_start_) continue;
      ticks.push_back({t, at.toString(QStringLiteral("MMM d"))});
    }
  }
  bool first = true;
  double last_end = 0;
  for (const auto& tick : ticks) {
    const double x = std::round(x_of(tick.time, P)) + 0.5;
    p.setPen(QPen(theme::kChartGrid, 1));
    p.drawLine(QPointF(x, P.y()), QPointF(x, P.y() + P.height()));
    p.drawLine(QPointF(x, V.y()), QPointF(x, V.y() + V.height()));
    const double w = text_width(fm, tick.label) + 4;
    // The label is centred on its line but pushed back inside the area at either end, with the
    // left edge winning when both cannot hold.
    double left = std::max(std::min(x - w / 2, P.x() + P.width() - w), P.x());
    // A label needs 8 pixels of space after the last one drawn. Skipping it leaves last_end alone,
    // so the next label is measured against the one that is visible.
    if (!first && left < last_end + 8) continue;
    first = false;
    last_end = left + w;
    p.setPen(theme::kChartText);
    p.drawText(QRectF(left, V.y() + V.height() + 4, w, 16), Qt::AlignCenter, tick.label);
  }
}

// Volume bars.
void PriceChart::paint_volume_bars(QPainter& p, const QRectF& V) const {
  p.save();
  p.setClipRect(V);
  p.setPen(Qt::NoPen);
  // Supply and turnover are each scaled to their own peak, so their heights cannot be compared. In
  // an area 68 high the largest supply bar is 64 and the largest turnover bar 38.4. Turnover is
  // narrower, shorter and drawn second, so it stays visible in front of supply.
  for (const auto& b : bars_) {
    const double x0 = x_of(b.start, V);
    const double x1 = x_of(b.end, V);
    const double bw = std::max((x1 - x0) * 0.82, 1.0);
    const double c = (x0 + x1) / 2;
    if (supply_peak_ > 0 && b.supply > 0) {
      p.setBrush(theme::kChartSupply);
      const double s = b.supply / supply_peak_ * (V.height() - 4);
      p.drawRect(QRectF(c - bw / 2, V.y() + V.height() - s, bw, s));
    }
    if (turnover_peak_ > 0 && b.turnover > 0) {
      p.setBrush(theme::kChartTurnover);
      const double tw = std::max(bw * 0.4, 1.0);
      const double u = b.turnover / turnover_peak_ * (V.height() - 4) * 0.6;
      p.drawRect(QRectF(c - tw / 2, V.y() + V.height() - u, tw, u));
    }
  }
  p.restore();
}

// Price area: candles, then the hourly lines and the averages.
void PriceChart::paint_price_area(QPainter& p, const QRectF& P) const {
  p.save();
  p.setClipRect(P);
  p.setRenderHint(QPainter::Antialiasing, true);
  paint_candles(p, P);
  auto line_of = [&](auto value) {
    QList<QPointF> pts;
    for (const auto& r : hourly_) {
      const auto v = value(r);
      // Rows with a price below 1 are skipped, and the line then joins the neighbours on both
      // sides directly.
      if (v >= 1) pts << QPointF(x_of(r.time, P), y_of(static_cast<double>(v), P));
    }
    return pts;
  };
  if (show_lowest_)
    paint_series(p, line_of([](const qv::V2HourlyPoint& r) { return r.lowest; }), theme::kChartLowest, Qt::DashLine,
                 1.2);
  if (show_market_)
    paint_series(p, line_of([](const qv::V2HourlyPoint& r) { return r.market; }), theme::kChartMarket, Qt::SolidLine,
                 1.8);
  auto avg_line = [&](const std::vector<qv::SeriesPoint>& pts) {
    QList<QPointF> out;
    for (const auto& pt : pts) out << QPointF(x_of(pt.time, P), y_of(pt.value, P));
    return out;
  };
  if (show_sma_) paint_series(p, avg_line(sma_points_), theme::kChartSma, Qt::SolidLine, 1.4);
  if (show_ema_) paint_series(p, avg_line(ema_points_), theme::kChartEma, Qt::DotLine, 1.4);
  p.restore();
}

// The daily candles (faded under hourly lines outside the daily ranges).
void PriceChart::paint_candles(QPainter& p, const QRectF& P) const {
  if (!show_candles_) return;
  const bool faded = !hourly_.empty() && !daily_range();
  for (const auto& d : daily_) {
    if (d.high < 1 || d.low < 1) continue;
    const double s = std::max(d.time, window_start_);
    const double e = std::min(d.time + kDay, window_end_);
    const double c = x_of((s + e) / 2, P);
    // Width follows the part of the day inside the window, kept between 3 and 26 pixels. Fourteen
    // full days across 400 pixels give about 28.6 each, so a candle is 16 wide.
    const double bw = std::clamp((x_of(e, P) - x_of(s, P)) * 0.56, 3.0, 26.0);
    const bool falling = d.close < d.open;
    QColor col = falling ? theme::kDown : theme::kUp;
    if (faded) col.setAlpha(150);
    p.setPen(QPen(col, 1.2));
    const double top = y_of(static_cast<double>(std::max(d.open, d.close)), P);
    const double bottom = y_of(static_cast<double>(std::min(d.open, d.close)), P);
    p.drawLine(QPointF(c, y_of(static_cast<double>(d.high), P)), QPointF(c, top));
    p.drawLine(QPointF(c, bottom), QPointF(c, y_of(static_cast<double>(d.low), P)));
    // Falling days are filled with their colour and the others with the card's colour, so they
    // look hollow. The body is at least 1.5 high, which keeps a day that closed at its opening
    // price visible.
    p.setBrush(falling ? col : theme::kCardFill);
    p.drawRect(QRectF(c - bw / 2, top, bw, std::max(bottom - top, 1.5)));
  }
}

// Price legend, on a second row when the first is full and there is one.
void PriceChart::paint_price_legend(QPainter& p, const QFontMetricsF& fm, const QRectF& P) const {
  const int rows = legend_rows();
  double x = P.x();
  // Both layouts start the first row at y = 15: 28 - 13 with one row, 44 - 13 - 16 with two.
  double y = P.y() - 13 - 16 * (rows - 1);
  const double right = P.x() + P.width();
  bool second_used = false;
  for (const auto& e : price_legend()) {
    // The legend wraps once at most. On the second row paint_legend_item() drops what does not
    // fit, so names never run over the price labels.
    if (x + text_width(fm, e.name) + 18 + 14 > right && rows == 2 && !second_used) {
      x = P.x();
      y += 16;
      second_used = true;
    }
    x = paint_legend_item(p, e.color, e.name, e.style, e.candle, x, y, right);
  }
}

// Volume legend, without the peaks when they do not fit.
void PriceChart::paint_volume_legend(QPainter& p, const QFontMetricsF& fm, const QRectF& P, const QRectF& V) const {
  QString supply = QStringLiteral("Listed Supply (peak ") +
                   text_of(kiv::grouped(static_cast<std::int64_t>(supply_peak_))) + QStringLiteral(")");
  QString turnover = QStringLiteral("Est. Turnover (peak ") +
                     text_of(kiv::grouped(static_cast<std::int64_t>(turnover_peak_))) + QStringLiteral(")");
  const double right = P.x() + P.width();
  // Each 32 is the sample and spacing of one item. Both peaks go together, so the legend never
  // shows a peak for just one of the two.
  if (V.x() + text_width(fm, supply) + 32 + text_width(fm, turnover) + 32 > right) {
    supply = QStringLiteral("Listed Supply");
    turnover = QStringLiteral("Est. Turnover");
  }
  const double y = V.y() - 11;
  const double x = paint_legend_item(p, theme::kChartSupply, supply, Qt::SolidLine, false, V.x(), y, right);
  paint_legend_item(p, theme::kChartTurnover, turnover, Qt::SolidLine, false, x, y, right);
}

// The geometry shared by painting and by working out what to repaint; keeping it in one place
// makes the two agree. Nothing is returned when the crosshair is hidden or has no lines.
std::optional<PriceChart::CrosshairShape> PriceChart::crosshair_shape(const QFontMetricsF& fm) const {
  if (crosshair_ < 0) return std::nullopt;
  CrosshairShape s;
  std::tie(s.P, s.V) = areas();
  s.lines = crosshair_lines();
  if (s.lines.isEmpty()) return std::nullopt;
  const double t = window_start_ + crosshair_ * (window_end_ - window_start_);
  double position = 0;
  if (!hourly_.empty()) {
    const auto& r = hourly_[static_cast<std::size_t>(nearest_hourly(t))];
    position = r.time;
    s.price = static_cast<double>(r.market);
  } else {
    // The index cannot be -1 here: without hourly rows, empty lines would already have returned
    // above, and with daily rows present a nearest day is always found.
    const auto& d = daily_[static_cast<std::size_t>(nearest_daily(t))];
    position = d.time + 43200;
    s.price = static_cast<double>(d.close);
  }
  const QRectF& P = s.P;
  s.x = std::round(std::clamp(x_of(position, P), P.x(), P.x() + P.width())) + 0.5;
  // Without a positive price y is not set, so y and the price tag may be used only behind the same
  // test.
  if (s.price > 0) s.y = std::round(std::clamp(y_of(s.price, P), P.y(), P.y() + P.height())) + 0.5;
  for (const auto& l : s.lines) s.widest = std::max(s.widest, text_width(fm, l));
  const double bw = s.widest + 20;
  double left = s.x + 12;
  // The tooltip flips to the left when it would pass the right edge. With the area ending at 412,
  // x = 300.5 and a box 140 wide, it would end at 452.5, so it starts at 148.5 instead. In a very
  // narrow chart the left limit below wins and the box may pass the right edge.
  if (s.x + 12 + bw > P.x() + P.width()) left = s.x - 12 - bw;
  left = std::max(left, P.x() + 2);
  s.tip = QRectF(left, P.y() + 8, bw, 16.0 * s.lines.size() + 12);
  return s;
}

// The painter must already have the chart font, because crosshair_region() measures with that
// font; a different one would give a tooltip of another width than the region that is repainted.
QRegion PriceChart::paint_crosshair(QPainter& p) const {
  const QFontMetricsF fm(p.font());
  const std::optional<CrosshairShape> s = crosshair_shape(fm);
  if (!s) return QRegion();
  const QRectF &P = s->P, &V = s->V;
  const double X = s->x;
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(theme::kChartCrosshair, 1, Qt::DashLine));
  p.drawLine(QPointF(X, P.y()), QPointF(X, P.y() + P.height()));
  p.drawLine(QPointF(X, V.y()), QPointF(X, V.y() + V.height()));
  if (s->price > 0) {
    const double Y = s->y;
    p.drawLine(QPointF(P.x(), Y), QPointF(P.x() + P.width(), Y));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kAccent);
    const QRectF tag = price_tag(*s);
    p.drawRoundedRect(tag, 4, 4);
    p.setPen(theme::kOnAccent);
    p.drawText(tag, Qt::AlignCenter, fm.elidedText(text_of(kiv::money_short(s->price)), Qt::ElideRight, 58));
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(theme::kSlotLine, 1));
  p.setBrush(theme::kChartTipFill);
  paint_in_bands(p, s->tip, [&] { p.drawRoundedRect(s->tip, 8, 8); });
  for (qsizetype i = 0; i < s->lines.size(); ++i) {
    p.setPen(i == 0 ? theme::kText : theme::kChartText);
    p.drawText(QRectF(s->tip.x() + 10, P.y() + 14 + 16.0 * i, s->widest + 2, 16), Qt::AlignLeft | Qt::AlignVCenter,
               s->lines[i]);
  }
  return region_of(*s);
}

// The tag sits in the right margin beside the horizontal line, over the price labels. It lies
// outside the price area, so region_of() has to add it separately.
QRectF PriceChart::price_tag(const CrosshairShape& s) { return QRectF(s.P.x() + s.P.width() + 2, s.y - 9, 62, 18); }

// Each part with a margin for antialiased edges and glyphs that reach a
// little past their boxes.
QRegion PriceChart::crosshair_region() const {
  const std::optional<CrosshairShape> s = crosshair_shape(QFontMetricsF(chart_font(*this)));
  return s ? region_of(*s) : QRegion();
}

// Must cover everything paint_crosshair() draws. A part added there but not here would leave
// traces behind when the crosshair moves.
QRegion PriceChart::region_of(const CrosshairShape& s) const {
  auto box = [](const QRectF& r) { return r.adjusted(-3, -3, 3, 3).toAlignedRect(); };
  QRegion out;
  out += box(QRectF(s.x - 0.5, s.P.y(), 1, s.P.height()));
  out += box(QRectF(s.x - 0.5, s.V.y(), 1, s.V.height()));
  if (s.price > 0) {
    out += box(QRectF(s.P.x(), s.y - 0.5, s.P.width(), 1));
    out += box(price_tag(s));
  }
  out += box(s.tip);
  return out & rect();
}

// What the crosshair covered is what the last paint drew of it (moves that
// came before that paint are in the same pending update), so its texts are
// not made again for it.
void PriceChart::move_crosshair(double fraction) {
  const QRegion before = painted_crosshair_;
  // Set between the two regions: the one before comes from the last paint, while the one after is
  // computed from the new position.
  crosshair_ = fraction;
  const QRegion after = crosshair_region();
  // While the chart paints from its cached frame, only what the crosshair
  // covered and now covers is painted again.
  if (cache_usable_)
    update(before + after);
  else
    update();
}

}  // namespace kivui::auc
