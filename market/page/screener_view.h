// The Auctions page's "Screener" view: the snapshot's items filtered by text,
// category and preset, and its second sub-page, the crafting margins. A
// double click on a row opens the item through the view's callback.
// UI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "market/auction_desk.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace kivui::auc {

class CraftModel;
class FlexTable;
class MarketModel;
class MarketProxy;
class SortProxy;

class ScreenerView : public QWidget {
 public:
  // Called with the item id of a double-clicked row (0 when it has none).
  explicit ScreenerView(std::function<void(long long item)> open_item, QWidget* parent = nullptr);
  ~ScreenerView() override;
  ScreenerView(const ScreenerView&) = delete;
  ScreenerView& operator=(const ScreenerView&) = delete;

  // Refills both tables from snap (may be null).
  void set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap);
  // Whether the 24-hour and 7-day changes are known yet.
  void set_history(bool day_ready, bool week_ready);
  // The sub-page shown: 0 the screener, 1 the crafting margins.
  void show_sub(int sub);
  int sub() const;
  // "N items", or "N of M items" while a filter hides some.
  QString count_text() const;
  // The crafting table's name lookup; holds the snapshot current now.
  std::function<std::string(std::int64_t)> craft_item_name() const;

 private:
  // The two pages of the view's stack, each named after its switch.
  QWidget* build_screener(const QString& name);
  QWidget* build_crafts(const QString& name);
  void connect_controls();
  void update_count();

  std::function<void(long long)> open_item_;
  std::shared_ptr<const kiv::AuctionSnapshot> snapshot_;
  QButtonGroup* tabs_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QLineEdit* search_ = nullptr;
  QComboBox* category_box_ = nullptr;
  QComboBox* preset_box_ = nullptr;
  QLabel* count_ = nullptr;
  MarketModel* model_ = nullptr;
  MarketProxy* proxy_ = nullptr;
  FlexTable* table_ = nullptr;
  CraftModel* craft_model_ = nullptr;
  SortProxy* craft_proxy_ = nullptr;
  FlexTable* craft_table_ = nullptr;
};

}  // namespace kivui::auc
