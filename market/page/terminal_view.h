// The Auctions page's "Item Terminal" view: the item list on the left, the
// selected item's header, price chart and note in the middle, its
// statistics and price depth on the right. It holds the selected item and
// the history loaded for it, and asks for a history through its callback
// whenever another item is selected. UI thread only.
#pragma once

#include <QBoxLayout>
#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "market/auction_desk.h"
#include "market/money_text.h"
#include "market/page/auction_widgets.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kivui::auc {

class DepthChart;
class ElidedLabel;
class MarketModel;
class MarketProxy;
class PriceChart;

class TerminalView : public ResizeSplitter {
 public:
  // One line of the item statistics.
  struct StatRow {
    QString name;
    QLabel* value = nullptr;
  };

  // want_history is called with an item whose history the view does not hold.
  explicit TerminalView(std::function<void(long long item)> want_history, QWidget* parent = nullptr);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // A new snapshot (may be null): keeps the selected item and its history
  // only while the region and the shown house stay the same; refills the list
  // and selects its first row when the selected item is not in it.
  void set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap);
  // The answer of a history load; dropped unless it is for the selected item.
  void set_history(long long item, std::shared_ptr<const qv::V2ItemHistory> h, const QString& message);
  // Whether the 24-hour and 7-day changes are known yet.
  void set_history(bool day_ready, bool week_ready);
  // Makes item the selected one (ids below 1 are ignored); asks for its
  // history when not held.
  void select(long long item);
  void set_chart_range(kiv::ChartRange r);
  void set_crosshair(double fraction);

  // Shows the selected item again; the tile alone after its icon arrived.
  void fill_item();
  void fill_item_tile();

  long long selected_item() const { return selected_item_; }
  // The history held and the item it was loaded for (0 for none).
  const std::shared_ptr<const qv::V2ItemHistory>& history() const { return history_; }
  long long history_item() const { return history_item_; }
  const std::vector<StatRow>& stat_rows() const { return stat_rows_; }
  // The widest item name of the list in its font, measured when the list
  // was last fitted (-1 before), and that font.
  int list_name_width() const { return list_name_width_; }
  const QFont& list_font() const { return list_font_; }
  const ElidedLabel& item_note() const { return *item_note_label_; }
  const QLabel& price_change() const { return *price_stat_label_; }
  const QLabel& source_badge() const { return *source_badge_; }
  const QLabel& note() const { return *note_; }
  const ElidedLabel& depth_note() const { return *depth_note_; }
  // Whether the chart's range and overlay buttons stand in one row or two.
  QBoxLayout::Direction chart_controls_direction() const { return chart_controls_->direction(); }

  // Tests only: marks the held history as loaded for another item, a state
  // the calls above never leave behind, to show that the statistics then
  // ignore it. Refills the item.
  void set_history_item_for_test(long long item);

 private:
  QFrame* build_item_list();
  QWidget* build_middle();
  QFrame* build_item_header();
  void build_chart_controls(QVBoxLayout* mid_box);
  QWidget* build_right();
  void connect_controls();

  void fill_list();
  void fit_list();
  // Side by side when the view is wide enough for its three panes, else
  // stacked: the list, the chart, then the statistics and the depth.
  void fit_orientation();
  static constexpr int kSideBySideWidth = 896;  // 226 + 370 + 280 and two handles
  static constexpr int kStackedWidth = 380;
  static constexpr int kStackedListHeight = 300;
  static constexpr int kStackedChartHeight = 440;
  void set_stat(const QString& name, const QString& value, const char* style);

  std::function<void(long long)> want_history_;
  std::shared_ptr<const kiv::AuctionSnapshot> snapshot_;
  std::shared_ptr<const qv::V2ItemHistory> history_;
  long long history_item_ = 0;
  long long selected_item_ = 0;
  int list_name_width_ = -1;
  QFont list_font_;

  QLineEdit* search_ = nullptr;
  MarketModel* model_ = nullptr;
  MarketProxy* proxy_ = nullptr;
  FlexTable* item_list_ = nullptr;
  QLabel* item_tile_ = nullptr;
  ElidedLabel* item_name_label_ = nullptr;
  ElidedLabel* item_note_label_ = nullptr;
  QLabel* price_label_ = nullptr;
  QLabel* price_stat_label_ = nullptr;
  QLabel* source_badge_ = nullptr;
  QWidget* middle_ = nullptr;
  QBoxLayout* chart_controls_ = nullptr;
  QButtonGroup* range_group_ = nullptr;
  QPushButton* candles_toggle_ = nullptr;
  QPushButton* market_toggle_ = nullptr;
  QPushButton* lowest_toggle_ = nullptr;
  QPushButton* sma_toggle_ = nullptr;
  QPushButton* ema_toggle_ = nullptr;
  PriceChart* price_chart_ = nullptr;
  QLabel* note_ = nullptr;
  std::vector<StatRow> stat_rows_;
  ElidedLabel* depth_note_ = nullptr;
  DepthChart* depth_chart_ = nullptr;
};

}  // namespace kivui::auc
