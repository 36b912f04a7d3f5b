// The Auctions page's "Market Overview" view: four key figures, the
// category heat map and the top gainers and losers of the last 24 hours.
// A click on a mover row opens the item through the view's callback.
// UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "market/auction_desk.h"

class QBoxLayout;
class QLabel;

namespace kivui::auc {

class ElidedLabel;
class FlexTable;
class HeatFrame;
class MarketModel;

class OverviewView : public QWidget {
 public:
  // One cell of the category heat map.
  struct HeatTile {
    HeatFrame* frame = nullptr;
    ElidedLabel* name = nullptr;
    QLabel* change = nullptr;
    ElidedLabel* sub[3] = {nullptr, nullptr, nullptr};
  };

  // Called with the item id of a clicked mover row (0 when it has none).
  explicit OverviewView(std::function<void(long long item)> open_item, QWidget* parent = nullptr);
  ~OverviewView() override;
  OverviewView(const OverviewView&) = delete;
  OverviewView& operator=(const OverviewView&) = delete;

  // Refills the figures, the heat map and the movers from snap (may be null).
  void set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap);

  // A key figure by key ("items", "listedValue", "turnover", "breadth", each
  // also with "Note": "itemsNote", ...); empty for a key of another view.
  std::optional<QString> kpi_text(const QString& key) const;
  const std::vector<HeatTile>& heat_tiles() const { return heat_tiles_; }
  // The notes above the two mover tables, shown while the 24h numbers build.
  const std::vector<ElidedLabel*>& mover_notes() const { return mover_notes_; }

 private:
  void add_movers_card(QBoxLayout* row, const QString& title, MarketModel*& model, FlexTable*& view);

  std::function<void(long long)> open_item_;
  QLabel* items_value_ = nullptr;
  ElidedLabel* items_note_ = nullptr;
  QLabel* supply_value_ = nullptr;
  ElidedLabel* supply_note_ = nullptr;
  QLabel* turnover_value_ = nullptr;
  ElidedLabel* turnover_note_ = nullptr;
  QLabel* breadth_value_ = nullptr;
  ElidedLabel* breadth_note_ = nullptr;
  std::vector<HeatTile> heat_tiles_;
  std::vector<ElidedLabel*> mover_notes_;
  MarketModel* risers_model_ = nullptr;
  FlexTable* risers_view_ = nullptr;
  MarketModel* fallers_model_ = nullptr;
  FlexTable* fallers_view_ = nullptr;
};

}  // namespace kivui::auc
