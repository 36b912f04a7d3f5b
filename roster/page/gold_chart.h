// The line chart of one character's gold over time on the Muster page's gold
// tab: a framed card and, from two points on, one line across the plot area.
// No axes or labels: the amounts stand in the table beside it.
#pragma once

#include <QWidget>

#include <vector>

#include "roster/characters.h"

class QPaintEvent;

namespace kivui::mus {

class GoldChart : public QWidget {
 public:
  explicit GoldChart(QWidget* parent = nullptr);
  ~GoldChart() override;

  // Drawn in this order; times only as a linear axis. Repaints.
  void set_points(std::vector<qv::GoldPoint> list);
  const std::vector<qv::GoldPoint>& points() const { return points_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<qv::GoldPoint> points_;
};

}  // namespace kivui::mus
