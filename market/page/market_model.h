// The table model of the auction market rows (screener, movers, item list),
// the sorting proxy that keeps rows without a value at the bottom and marks
// the sorted column, and the screener's search, category and preset filter.
// The roles and the missing-value text are shared by every auction table.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "market/screener.h"

namespace kivui::auc {

enum class MarketCol : int {
  Item = 0,
  Category = 1,
  Lowest = 2,
  Market = 3,
  Supply = 4,
  Deal = 5,
  Change24h = 6,
  Change7d = 7,
  Volatility = 8,
  Turnover = 9,
  VendorFlip = 10,
  HouseGap = 11,
  Trend = 12,
};

enum class Preset : int {
  Everything = 0,
  Deals = 1,
  Gaps = 2,
  VendorFlips = 3,
  Momentum = 4,
  Volatile = 5,
  Turnover = 6
};

inline constexpr int SortRole = Qt::UserRole + 1;     // 257
inline constexpr int ItemIdRole = Qt::UserRole + 2;   // 258
inline constexpr int QualityRole = Qt::UserRole + 3;  // 259
inline constexpr int SparkRole = Qt::UserRole + 4;    // 260

// "–": the text of a cell without a value.
extern const QString kNoValue;

// Shared texts of the auction tables.
// "▲ +1.2%", "▼ -0.1%" or "0.0%" (magnitudes below 0.05 count as 0).
QString change_text(double percent);
// "12.3% under", "3.0% over" or "at average".
QString deal_text(double percent);
// "▲ +" money, "▼ -" money, or the money text of 0.
QString signed_money_text(std::int64_t copper);
QString money_text(std::int64_t copper);
QString count_text(std::int64_t n);
// Text made safe for a tool tip: a text that looks like markup is escaped.
QString plain_tip(const QString& text);

class MarketModel : public QAbstractTableModel {
 public:
  MarketModel(std::vector<MarketCol> columns, QObject* parent = nullptr);
  ~MarketModel() override;

  static std::vector<MarketCol> screener_columns();
  static std::vector<MarketCol> movers_columns();
  static std::vector<MarketCol> list_columns();
  static QString title(MarketCol col);
  static QString name_of(const qv::ScreenerRow& row);

  void set_rows(std::vector<qv::ScreenerRow> rows);
  std::optional<qv::ScreenerRow> row_at(int row) const;
  const qv::ScreenerRow* row_ptr(int row) const;
  int row_of_item(long long item_id) const;
  MarketCol kind(int column) const;
  int column_of(MarketCol col) const;
  void set_history(bool has_24h, bool has_7d);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<MarketCol> columns_;
  std::vector<qv::ScreenerRow> rows_;
  std::vector<QString> names_;       // name_of per row
  std::vector<QString> sort_names_;  // lower-case names, made once per set_rows
  bool has_24h_ = true;
  bool has_7d_ = true;
};

class SortProxy : public QSortFilterProxyModel {
 public:
  explicit SortProxy(QObject* parent = nullptr);
  ~SortProxy() override;

  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

class MarketProxy : public SortProxy {
 public:
  explicit MarketProxy(QObject* parent = nullptr);
  ~MarketProxy() override;

  void set_search(const QString& text);
  void set_category(const QString& text);
  void set_preset(Preset preset);
  static MarketCol preset_column(Preset preset);
  static QString preset_title(Preset preset);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QString search_;
  QString category_;
  Preset preset_ = Preset::Everything;
};

}  // namespace kivui::auc
