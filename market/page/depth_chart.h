// The listing depth of one item as a staircase over price.
#pragma once

#include <QWidget>

#include <vector>

#include "market/market_records.h"

namespace kivui::auc {

class DepthChart : public QWidget {
 public:
  explicit DepthChart(QWidget* parent = nullptr);
  ~DepthChart() override;
  QSize sizeHint() const override { return {280, 170}; }
  QSize minimumSizeHint() const override { return {200, 120}; }

  void set_depth(std::vector<qv::V2DepthTier> list);
  // The tiers drawn, cheapest first.
  const std::vector<qv::V2DepthTier>& tiers() const { return tiers_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<qv::V2DepthTier> tiers_;
};

}  // namespace kivui::auc
