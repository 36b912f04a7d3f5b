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
  explicit GoldChart(QWidget* parent = nullptr) : QWidget(parent) {}
  ~GoldChart() override;

  std::vector<qv::GoldPoint> points;  // drawn in this order; times only as a linear axis

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kivui::mus
