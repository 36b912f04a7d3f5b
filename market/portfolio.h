// Profit and loss of the player's own auctions: totals for a time window,
// one line per item with its realized profit (costs from first-in-first-out
// lots or average pools shared by the selected characters), the best and
// worst items, and one record per UTC day. Pure: no state, no files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "roster/ledger_types.h"

namespace qv {

enum class PnlWindow : int { Last7Days = 0, Last30Days = 1, Last90Days = 2, AllTime = 3 };
// 1 average; every other value first-in-first-out.
enum class CostBasis : int { Fifo = 0, Average = 1 };

// Selects characters: each non-empty text must equal the character's field.
struct PortfolioFilter {
  PnlWindow window = PnlWindow::Last30Days;
  std::string flavor;
  std::string account;
  std::string realm;
  std::string character;
};

struct PortfolioItem {
  std::int64_t item_id = 0;
  std::string name;
  std::int64_t units_sold = 0;
  std::int64_t revenue = 0;
  std::int64_t cost = 0;
  std::int64_t uncosted_units = 0;
  std::int64_t deposits_lost = 0;
  std::int64_t units_bought = 0;
  std::int64_t spent = 0;
  std::int64_t realized = 0;

  bool operator==(const PortfolioItem&) const = default;
};

struct DailyPnl {
  double day = 0;  // first second of the UTC day
  std::int64_t revenue = 0;
  std::int64_t spent = 0;
  std::int64_t realized = 0;
  std::int64_t cumulative = 0;

  bool operator==(const DailyPnl&) const = default;
};

struct PortfolioResult {
  std::int32_t sales = 0;
  std::int32_t purchases = 0;
  std::int32_t unsold = 0;
  std::int32_t expired = 0;
  std::int32_t cancelled = 0;
  std::int32_t awaiting_mail = 0;
  std::int64_t gross = 0;
  std::int64_t revenue = 0;
  std::int64_t cut = 0;
  std::int64_t awaiting_value = 0;
  std::int64_t spent = 0;
  std::int64_t deposits_lost = 0;
  std::int64_t cost = 0;
  std::int64_t realized = 0;
  double sell_through = 0;
  std::int64_t average_sale = 0;
  std::vector<PortfolioItem> winners;
  std::vector<PortfolioItem> losers;
  std::vector<PortfolioItem> items;
  std::int32_t listings = 0;
  std::int64_t listed_value = 0;
  std::vector<DailyPnl> daily;
};

// now - 7, 30 or 90 days; 0 for all time (and every other value).
double pnl_window_start(PnlWindow window, double now);
// Whether the filter selects the character.
bool portfolio_selects(const PortfolioFilter& filter, const LedgerCharacter& character);
// The grouping key of a row's item: "i<id>", "h<key>", "n<lower-case name>" or "".
std::string portfolio_item_key(const LedgerRow& row);

// Sums saturate at the 64-bit limits, so no ledger can overflow them.
std::int64_t add_saturating(std::int64_t a, std::int64_t b);
std::int64_t sub_saturating(std::int64_t a, std::int64_t b);

PortfolioResult compute_portfolio(const std::vector<LedgerCharacter>& characters, const PortfolioFilter& filter,
                                  double now, CostBasis basis, std::size_t limit);

}  // namespace qv
