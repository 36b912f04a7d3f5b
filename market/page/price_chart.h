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
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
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
// Runs paint (which draws within `shape`, a pen's width around it included)
// once per band of a few rows, clipped to the band: the same picture as one
// call, each band's fill kept on the painting thread.
void paint_in_bands(QPainter& p, const QRectF& shape, const std::function<void()>& paint);
// One chart line; a single point becomes a 5 px dot.
void paint_series(QPainter& p, const QList<QPointF>& points, const QColor& color, Qt::PenStyle style, double width);
// One legend item; returns the x where the next item starts (x when it did not fit).
double paint_legend_item(QPainter& p, const QColor& color, const QString& name, Qt::PenStyle style, bool candle,
                         double x, double y, double right);
// The hourly row nearest to a time (-1 when there is none); the daily bar
// holding a time, else, when there are no hourly rows, the bar whose midday
// is nearest (the earlier on a tie); -1 when there is none.
int nearest_hourly_row(const std::vector<qv::V2HourlyPoint>& hourly, double time);
int nearest_daily_row(const std::vector<qv::V2DailyBar>& daily, bool with_hourly, double time);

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
  // Where the crosshair paints (its lines, price tag and tip, with a margin);
  // empty without a crosshair. While the chart paints from its cached frame
  // a move of the crosshair repaints only this before and after the move.
  QRegion crosshair_region() const;
  // The crosshair_region of the crosshair as the last paint drew it (empty
  // before the first paint): what a move of the crosshair paints over.
  const QRegion& painted_crosshair_region() const { return painted_crosshair_; }

  // What the chart shows, as set_history, set_range, set_overlays and the
  // crosshair left it, and what rebuild made of it.
  const std::shared_ptr<const qv::V2ItemHistory>& history() const { return history_; }
  double now() const { return now_; }
  kiv::ChartRange range() const { return range_; }
  bool show_candles() const { return show_candles_; }
  bool show_market() const { return show_market_; }
  bool show_lowest() const { return show_lowest_; }
  bool show_sma() const { return show_sma_; }
  bool show_ema() const { return show_ema_; }
  double crosshair() const { return crosshair_; }
  double window_start() const { return window_start_; }
  double window_end() const { return window_end_; }
  const std::vector<qv::V2HourlyPoint>& hourly() const { return hourly_; }
  const std::vector<qv::V2DailyBar>& daily() const { return daily_; }
  const std::vector<qv::SeriesPoint>& sma_points() const { return sma_points_; }
  const std::vector<qv::SeriesPoint>& ema_points() const { return ema_points_; }
  const std::vector<VolumeBar>& bars() const { return bars_; }
  double y_min() const { return y_min_; }
  double y_max() const { return y_max_; }
  double supply_peak() const { return supply_peak_; }
  double turnover_peak() const { return turnover_peak_; }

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

  // Where the crosshair stands and what it shows, as it is painted.
  struct CrosshairShape {
    QRectF P, V;        // the two areas
    QStringList lines;  // the tip's lines
    double x = 0;       // the vertical line, on a pixel's middle
    double price = 0;   // the price at the crosshair; the line and tag only above 0
    double y = 0;       // the horizontal line, when there is a price
    double widest = 0;  // the widest line of the tip
    QRectF tip;         // the tip's box
  };

  static constexpr int kCacheCorner = 10;  // covers the card's 8 px rounding and its pen

  double y_of(double v, const QRectF& area) const;
  bool daily_range() const;
  PaintInputs paint_inputs(double pixel_ratio) const;
  // Makes the cached frame when its inputs changed; true when it can be used.
  bool cache_ready(QPainter& p);
  QRegion cache_corners() const;
  void paint_cache(QPainter& p, const QRegion& region) const;
  void move_crosshair(double fraction);
  std::optional<CrosshairShape> crosshair_shape(const QFontMetricsF& fm) const;
  static QRectF price_tag(const CrosshairShape& s);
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
  // Returns the region of what it drew (see crosshair_region).
  QRegion paint_crosshair(QPainter& p) const;
  QRegion region_of(const CrosshairShape& s) const;

  std::shared_ptr<const qv::V2ItemHistory> history_;
  double now_ = 0;
  kiv::ChartRange range_ = kiv::ChartRange::Week;
  bool show_candles_ = true;
  bool show_market_ = true;
  bool show_lowest_ = true;
  bool show_sma_ = true;
  bool show_ema_ = true;
  double crosshair_ = -1;
  double window_start_ = 0;
  double window_end_ = 0;
  std::vector<qv::V2HourlyPoint> hourly_;
  std::vector<qv::V2DailyBar> daily_;
  std::vector<qv::SeriesPoint> sma_points_;
  std::vector<qv::SeriesPoint> ema_points_;
  std::vector<VolumeBar> bars_;
  double y_min_ = 0;
  double y_max_ = 0;
  double supply_peak_ = 0;
  double turnover_peak_ = 0;
  std::unique_ptr<PaintInputs> cache_inputs_;  // what cache_ was painted from
  QImage cache_;
  bool cache_usable_ = false;
  QRegion painted_crosshair_;
};

}  // namespace kivui::auc
