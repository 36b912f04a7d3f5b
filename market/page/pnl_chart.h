// Realized profit and loss per day as bars about a zero line, with the
// running total as a line on its own scale.
#pragma once

#include <QList>
#include <QWidget>

#include <vector>

#include "market/page/price_chart.h"
#include "market/portfolio.h"

namespace kivui::auc {

// Day ticks (UTC "MMM d") between first and last for a plot width in pixels.
QList<TimeTick> pnl_day_ticks(double first, double last, double width);

class PnlChart : public QWidget {
 public:
  explicit PnlChart(QWidget* parent = nullptr);
  ~PnlChart() override;
  QSize sizeHint() const override { return {640, 240}; }
  QSize minimumSizeHint() const override { return {320, 150}; }

  void set_days(std::vector<qv::DailyPnl> list);
  // The days drawn, oldest first.
  const std::vector<qv::DailyPnl>& days() const { return days_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<qv::DailyPnl> days_;
};

}  // namespace kivui::auc
