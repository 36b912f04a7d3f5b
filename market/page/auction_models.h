// The craft margin, watchlist and profit-and-loss tables of the Auctions page.
// They share the roles, missing-value text and texts of the market model.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "market/craft_margin.h"
#include "market/local_scans.h"
#include "market/page/market_model.h"
#include "market/portfolio.h"
#include "market/watchlist.h"

namespace kivui::auc {

enum class CraftCol : int {
  Recipe = 0,
  Profession = 1,
  ReagentCost = 2,
  SellsFor = 3,
  AhCut = 4,
  NetProfit = 5,
  MarginPct = 6,
  Turnover = 7,
  Prices = 8,
};

enum class WatchCol : int {
  Item = 0,
  House = 1,
  BuyTarget = 2,
  SellTarget = 3,
  LowestNow = 4,
  PriceFrom = 5,
  Note = 6,
  Alerts = 7,
};

enum class PnlCol : int { Item = 0, Units = 1, Revenue = 2, Cost = 3, DepositsLost = 4, Realized = 5 };

struct WatchRow {
  qv::WatchItem item;
  QString name;
  QString house;
  qv::BlendedQuote quote;
  bool buy_alert = false;
  bool sell_alert = false;
};

struct PnlRow {
  qv::PortfolioItem item;
  QString name;
};

// An item id to its name (UTF-8); may answer empty.
using NameLookup = std::function<std::string(std::int64_t)>;

class CraftModel : public QAbstractTableModel {
 public:
  explicit CraftModel(QObject* parent = nullptr);
  ~CraftModel() override;

  static QString title(CraftCol col);
  void set_rows(std::vector<qv::CraftMargin> rows, NameLookup names);
  std::optional<qv::CraftMargin> row_at(int row) const;
  QString status_of(const qv::CraftMargin& margin) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<qv::CraftMargin> rows_;
  NameLookup names_;
};

class WatchModel : public QAbstractTableModel {
 public:
  explicit WatchModel(QObject* parent = nullptr);
  ~WatchModel() override;

  static QString title(WatchCol col);
  // "No price yet", or the source and the quote's age ("just now", "N min old", ...).
  static QString source_words(const qv::BlendedQuote& quote);
  // "just now" below 90 s, else whole minutes, hours (below two days) or days and " min old", " h old", " d old".
  static QString age_words(double seconds);
  void set_rows(std::vector<WatchRow> rows);
  std::optional<WatchRow> row_at(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<WatchRow> rows_;
};

class PnlModel : public QAbstractTableModel {
 public:
  explicit PnlModel(QObject* parent = nullptr);
  ~PnlModel() override;

  static QString title(PnlCol col);
  void set_rows(std::vector<PnlRow> rows);
  std::optional<PnlRow> row_at(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<PnlRow> rows_;
};

}  // namespace kivui::auc
