// The price chart of the Auctions page's item view: hourly market and lowest
// lines, daily candles, two moving averages, supply and turnover bars and a
// crosshair with the exact values of the nearest hour or day. Also the tick,
// card, line and legend drawing shared with the depth and profit charts.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include "market/market_records.h"
#include "market/money_text.h"
#include "market/price_series.h"

class QFontMetricsF;
class QPainter;

namespace kivui::auc {

struct VolumeBar {
  double start = 0;
  double end = 0;
  double supply = 0;
  double turnover = 0;

  bool operator==(const VolumeBar&) const = default;
};

struct LegendEntry {
  QColor color;
  QString name;
  Qt::PenStyle style = Qt::SolidLine;
  bool candle = false;
};

struct TimeTick {
  double time = 0;
  QString label;
};

// Round axis values between low and high for about n intervals (at most 64).
QList<double> nice_ticks(double low, double high, int n);
// The rounded card behind a chart.
void paint_card_frame(QPainter& p, const QRectF& rect);
// One chart line; a single point becomes a 5 px dot.
void paint_series(QPainter& p, const QList<QPointF>& points, const QColor& color, Qt::PenStyle style,
                  double width);
// One legend item; returns the x where the next item starts (x when it did not fit).
double paint_legend_item(QPainter& p, const QColor& color, const QString& name, Qt::PenStyle style, bool candle,
                         double x, double y, double right);

class PriceChart : public QWidget {
 public:
  explicit PriceChart(QWidget* parent = nullptr);
  ~PriceChart() override;
  QSize sizeHint() const override { return {640, 420}; }
  QSize minimumSizeHint() const override { return {360, 240}; }

  void set_history(std::shared_ptr<const qv::V2ItemHistory> h, double now_seconds);
  void rebuild();
  void set_range(kiv::ChartRange r);
  void set_overlays(bool candles, bool market, bool lowest, bool sma, bool ema);
  void set_crosshair_fraction(double fraction);

  QString average_name() const;
  QList<LegendEntry> price_legend() const;
  QStringList legend_names() const;
  int legend_rows() const;
  std::pair<QRectF, QRectF> areas() const;
  double x_of(double time, const QRectF& area) const;
  int nearest_hourly(double time) const;
  int nearest_daily(double time) const;
  QStringList crosshair_lines() const;

  std::shared_ptr<const qv::V2ItemHistory> history;
  double now = 0;
  kiv::ChartRange range = kiv::ChartRange::week;
  bool show_candles = true;
  bool show_market = true;
  bool show_lowest = true;
  bool show_sma = true;
  bool show_ema = true;
  double crosshair = -1;
  double window_start = 0;
  double window_end = 0;
  std::vector<qv::V2HourlyPoint> hourly;
  std::vector<qv::V2DailyBar> daily;
  std::vector<qv::SeriesPoint> sma_points;
  std::vector<qv::SeriesPoint> ema_points;
  std::vector<VolumeBar> bars;
  double y_min = 0;
  double y_max = 0;
  double supply_peak = 0;
  double turnover_peak = 0;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Everything the chart without its crosshair is painted from.
  struct PaintInputs {
    QSize size;
    double pixel_ratio = 1;
    QFont font;
    kiv::ChartRange range;
    bool show_candles, show_market, show_lowest, show_sma, show_ema;
    double window_start, window_end, y_min, y_max, supply_peak, turnover_peak;
    std::vector<qv::V2HourlyPoint> hourly;
    std::vector<qv::V2DailyBar> daily;
    std::vector<qv::SeriesPoint> sma_points;
    std::vector<qv::SeriesPoint> ema_points;
    std::vector<VolumeBar> bars;

    bool operator==(const PaintInputs&) const = default;
  };

  double y_of(double v, const QRectF& area) const;
  bool daily_range() const;
  PaintInputs paint_inputs(double pixel_ratio) const;
  bool paint_from_cache(QPainter& p);
  bool cache_opaque_but_corners(const QImage& frame, int corner) const;
  // The chart without its crosshair, in the order of its layers.
  void paint_chart(QPainter& p) const;
  void paint_price_grid(QPainter& p, const QRectF& P) const;
  void paint_time_ticks(QPainter& p, const QFontMetricsF& fm, const QRectF& P, const QRectF& V) const;
  void paint_volume_bars(QPainter& p, const QRectF& V) const;
  void paint_price_area(QPainter& p, const QRectF& P) const;
  void paint_candles(QPainter& p, const QRectF& P) const;
  void paint_price_legend(QPainter& p, const QFontMetricsF& fm, const QRectF& P) const;
  void paint_volume_legend(QPainter& p, const QFontMetricsF& fm, const QRectF& P, const QRectF& V) const;
  void paint_crosshair(QPainter& p) const;

  std::unique_ptr<PaintInputs> cache_inputs_;  // what cache_ was painted from
  QImage cache_;
  bool cache_usable_ = false;
};

}  // namespace kivui::auc
