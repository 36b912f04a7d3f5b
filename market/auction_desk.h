// The auction desk: the core of the Auctions page. It owns the program's
// store as the auction features see it, the market cache and the player's
// auction ledger, builds one constant snapshot per sync (which house the
// player looks at, the kept or fresh price data, the analyses the page
// shows), and runs the page's other operations: item histories, house,
// region and watchlist changes, the portfolio import and the CSV export.
//
// The desk is not thread-safe: the auction page controller runs every
// operation on its one job runner, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/flavor.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "core/price_fetcher.h"
#include "market/auction_ledger.h"
#include "market/auction_market.h"
#include "market/craft_margin.h"
#include "market/local_scans.h"
#include "market/market_records.h"
#include "market/portfolio.h"
#include "market/price_series.h"
#include "market/screener.h"
#include "market/watchlist.h"
#include "prices/house_matches.h"
#include "prices/price_config.h"

#include "market/auction_inputs.h"

namespace kiv {

// What the refresh cadence reads of a sync.
struct SyncAnswer {
  bool ok = false;            // the houses list was asked for and answered 304, or 200 with a readable list
  bool not_modified = false;  // answered 304 and the kept copy was confirmed
  double last = 0;            // the data time; 0 when none
  double next = 0;            // when the server publishes new data; 0 when not said
};

// One of the player's matched auction houses in the region.
struct HouseChoice {
  std::string key;    // region|realm key|faction
  std::string realm;  // the realm as shown
  std::string faction;
  std::string house_id;
  std::string label;  // the picker text
  bool manual = false;
  double score = 0;
  double when = 0;  // chosen (manual) or scanned (automatic)
};

// Everything the auction pages show after one sync; never changed once built.
struct AuctionSnapshot {
  double now = 0;
  qv::PriceConfigRead prices;
  std::string region;
  std::string house_id;
  bool house_manual = false;
  std::vector<HouseChoice> choices;  // newest first
  bool house_guessed = false;
  std::string guess_faction;
  std::string match_key;
  std::string match_realm;
  bool match_manual = false;
  bool viewing_other = false;
  std::vector<std::string> realms;
  std::optional<qv::V2Houses> houses;
  std::optional<qv::V2Catalog> catalog;
  std::vector<qv::V2Summary> summaries;  // the shown house's first when has_summary
  bool has_summary = false;
  double history_start = 0;
  bool houses_asked = false;
  SyncAnswer answer;
  std::string status;
  int item_count = 0;
  std::int64_t listing_count = 0;
  std::int64_t unit_count = 0;
  std::int64_t turnover_units = 0;
  double listed_value = 0;
  int rising = 0;
  int falling = 0;
  int flat = 0;
  bool change_24h_ready = false;
  bool change_7d_ready = false;
  std::vector<qv::CategoryHeat> heat;
  std::vector<qv::ScreenerRow> screener;
  std::vector<qv::ScreenerRow> risers;
  std::vector<qv::ScreenerRow> fallers;
  std::vector<qv::CraftMargin> crafts;
  bool watch_ok = true;
  std::vector<qv::WatchItem> watchlist;
  std::vector<qv::WatchAlert> alerts;
  std::optional<qv::LocalScan> scan;

  // The shown summary's data time, else the houses list's, else 0.
  double updated() const;
  // answer.next when above 0, else updated() + 3600 when there is data, else 0.
  double next_refresh() const;
  // The catalog's name, else "Item " and the id.
  std::string item_name(long long item_id) const;
  // The shown house's price blended with the player's scan.
  qv::BlendedQuote quote(long long item_id) const;
};

struct ItemHistory {
  long long item_id = 0;
  std::string house;
  std::optional<qv::V2ItemHistory> history;
  std::string message;
};

struct PortfolioData {
  bool ok = true;
  std::string message;
  std::vector<qv::LedgerCharacter> characters;
  int files_read = 0;
  int rows_added = 0;
};

struct ExportOutcome {
  bool ok = false;
  std::string path;
  std::int64_t rows = 0;
  std::string message;
};

inline constexpr std::string_view kNoHistoryYet = "No price history for this item yet.";
inline constexpr std::string_view kLedgerUnreadable =
    "Dovrane Kiv's auction ledger could not be read. It was left as it is.";
inline constexpr std::string_view kExportNoPath = "No file was chosen. Nothing was written.";
inline constexpr std::string_view kExportInGame =
    "Dovrane Kiv never writes an export inside a game folder. Choose another place.";
inline constexpr std::string_view kExportFailed = "The file could not be written. Nothing was changed.";
inline constexpr std::string_view kNotARegion = "not a region Dovrane Kiv knows";

class AuctionDesk {
 public:
  // No I/O: the store, market cache and ledger are only set up.
  AuctionDesk(const qv::IFileSystem& fs, std::string store_dir);
  AuctionDesk(const AuctionDesk&) = delete;
  AuctionDesk& operator=(const AuctionDesk&) = delete;

  // The program's store, the market cache and the ledger the desk works on.
  qv::KivStore& store() { return store_; }
  const qv::KivStore& store() const { return store_; }
  qv::AuctionMarket& market() { return market_; }
  const qv::AuctionMarket& market() const { return market_; }
  qv::AuctionLedger& ledger() { return ledger_; }
  // The current time in whole seconds, for a manual house choice made without
  // a time; the system clock unless a test sets another.
  void set_clock(std::function<double()> clock) { clock_ = std::move(clock); }

  // One refresh; the fetcher is used only when force is true.
  AuctionSnapshot sync(const AuctionInputs& inputs, qv::IPriceFetcher* fetcher, double now, bool force);
  qv::AuctionMarket::PurgeCounts purge(double now);

  ItemHistory history(std::string_view region, std::string_view house, long long item, qv::IPriceFetcher* fetcher,
                      double now, double newer_than);
  qv::StoreSaveResult view_house(std::string_view house);
  qv::StoreSaveResult release_house(std::string_view key);
  qv::StoreSaveResult choose_my_house(std::string_view value);
  qv::StoreSaveResult choose_house(std::string_view house, std::string_view region, std::string_view realm, double now);
  qv::StoreSaveResult choose_region(std::string_view region);
  qv::StoreSaveResult save_watchlist(const std::vector<qv::WatchItem>& items);
  PortfolioData portfolio(const AuctionInputs& inputs);
  ExportOutcome export_csv(const std::vector<qv::LedgerCharacter>& characters, const qv::PortfolioFilter& filter,
                           double now, std::string_view path, const AuctionInputs& inputs);

 private:
  // The configured region when valid, else the first valid one a game
  // version reports (not Classic Era), else "us".
  std::string pick_region(const std::string& configured, const AuctionInputs& inputs) const;
  // The house being viewed, else the automatic choice (the characters'
  // faction order, then the busiest house): the snapshot's shown house.
  void choose_shown_house(AuctionSnapshot& snap, const qv::HouseMatches& matches,
                          const std::vector<std::string>& realm_keys, const AuctionInputs& inputs, double now);
  // Summaries of the shown house and the five busiest others.
  void load_summaries(AuctionSnapshot& snap, qv::IPriceFetcher* use, double now);
  void analyse(AuctionSnapshot& snap, const AuctionInputs& inputs, qv::IPriceFetcher* fetcher);

  const qv::IFileSystem& fs_;
  qv::KivStore store_;
  qv::AuctionMarket market_;
  qv::AuctionLedger ledger_;
  std::function<double()> clock_;
};

// The movers among screener rows (at least 2 listings, a 24-hour change):
// at most 8 risers, greatest change first, and 8 fallers, steepest first.
void pick_movers(const std::vector<qv::ScreenerRow>& screener, std::vector<qv::ScreenerRow>& risers,
                 std::vector<qv::ScreenerRow>& fallers);

// Whether an export path lies in a game folder (by name, or under the root of
// one of the given game version folders).
bool export_path_in_game(std::string_view path, const std::vector<qv::WowFlavor>& flavors);
// The CSV records of a text: line ends "\r\n" outside quoted cells.
std::int64_t csv_record_count(std::string_view text);

}  // namespace kiv
