// The auction ledger as CSV text for a spreadsheet: one line per sold, bought
// and unsold row of the selected characters in a window, optionally one per
// current listing. Cells that a spreadsheet would take for a formula get an
// apostrophe in front. Pure: builds the text only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "market/portfolio.h"
#include "roster/ledger_types.h"

namespace qv {

inline constexpr std::string_view kLedgerCsvHeader =
    "date,character,realm,faction,type,item_id,item_name,qty,unit_copper,total_copper,counterparty";

// One cell: with guard, an apostrophe before a leading TAB, LF, CR, "+", "-",
// "=" or "@"; quoted (quotes doubled) when it holds a comma, quote, CR or LF.
std::string csv_field(std::string_view text, bool guard);
// "1970-01-01T00:00:00Z"; negative, infinite and NaN times count as 0.
std::string iso_utc(double seconds);

std::string export_portfolio_csv(const std::vector<LedgerCharacter>& characters, const PortfolioFilter& filter,
                                 double now, const std::map<std::int64_t, std::string>* item_names,
                                 bool include_listed);

}  // namespace qv
