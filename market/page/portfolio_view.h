// The Auctions page's "Portfolio P&L" view: the window and character
// choosers, the five key figures of the player's own auction ledger, the
// daily chart and the winners and losers. It shows the portfolio handed to
// it and asks nothing itself; the export leaves through its callback.
// UI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "market/auction_desk.h"
#include "market/portfolio.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

namespace kivui::auc {

class ElidedLabel;
class PnlChart;
class PnlModel;

class PortfolioView : public QWidget {
 public:
  struct Callbacks {
    // "Export CSV" with the window and character shown; may be empty.
    std::function<void(qv::PortfolioFilter)> export_csv;
    // The message of a portfolio that loaded with a problem, for the page's status line.
    std::function<void(const QString&)> status;
  };

  explicit PortfolioView(Callbacks callbacks, QWidget* parent = nullptr);
  ~PortfolioView() override;
  PortfolioView(const PortfolioView&) = delete;
  PortfolioView& operator=(const PortfolioView&) = delete;

  // A new portfolio (may be null) and the time it was made for: the
  // character chooser keeps its choice by name; refills.
  void set_portfolio(std::shared_ptr<const kiv::PortfolioData> data, double now);
  // The snapshot whose catalog names the items the ledger does not name.
  void set_snapshot(std::shared_ptr<const kiv::AuctionSnapshot> snap);
  void set_window(qv::PnlWindow w);
  // The window and character shown.
  qv::PortfolioFilter filter() const;
  void fill();

  const std::shared_ptr<const kiv::PortfolioData>& portfolio() const { return portfolio_; }
  // A key figure or its note by key ("revenue", "spend", "realized",
  // "sellThrough", "avgSale", each also with "Note"); empty for others.
  QString kpi_text(const QString& key) const;
  // The style name of the realized figure ("aucValue", "aucValueUp", "aucValueDown").
  QString realized_style() const;

 private:
  Callbacks callbacks_;
  std::shared_ptr<const kiv::PortfolioData> portfolio_;
  std::shared_ptr<const kiv::AuctionSnapshot> snapshot_;
  double portfolio_time_ = 0;

  QButtonGroup* window_group_ = nullptr;
  QComboBox* character_box_ = nullptr;
  QPushButton* export_button_ = nullptr;
  QLabel* revenue_value_ = nullptr;
  ElidedLabel* revenue_note_ = nullptr;
  QLabel* spend_value_ = nullptr;
  ElidedLabel* spend_note_ = nullptr;
  QLabel* realized_value_ = nullptr;
  ElidedLabel* realized_note_ = nullptr;
  QLabel* sell_through_value_ = nullptr;
  ElidedLabel* sell_through_note_ = nullptr;
  QLabel* average_sale_value_ = nullptr;
  ElidedLabel* average_sale_note_ = nullptr;
  PnlChart* pnl_chart_ = nullptr;
  PnlModel* winners_model_ = nullptr;
  PnlModel* losers_model_ = nullptr;
};

}  // namespace kivui::auc
