// The market cache: the price server's version-2 answers kept on disk in the
// data folder's "price-v2" folder, one file per answer (a "DK2" header line
// with the fetch time, the data times and the entity tag, then the answer's
// normalised text), and the getters that hand out the kept copy and ask the
// server again only when it is missing or stale.
//
// The object holds no state and no lock: two instances on two threads may
// share the folder, since every file is replaced whole by a rename and a file
// that vanishes under a reader only counts as no kept copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "core/price_fetcher.h"
#include "market/market_records.h"
#include "prices/price_config.h"

namespace qv {

enum class MarketFileKind : int { Houses = 0, Catalog = 1, Summary = 2, History = 3 };

struct MarketFileName {
  MarketFileKind kind = MarketFileKind::Houses;
  std::string house;      // empty for houses and catalog
  std::int64_t item = 0;  // 0 unless history
};

// The kind and key of a cache file name, or none when the name is not one.
std::optional<MarketFileName> parse_market_file_name(std::string_view name);

struct MarketHeader {
  double fetched = 0;
  double newest = 0;
  double oldest = 0;
  std::string etag;
  std::size_t length = 0;  // the header line with its line feed: where the body begins
};

// Reads the header line "DK2 FETCHED NEWEST OLDEST[ ETAG]" at the start of
// text (at most 400 bytes before its line feed); none when it breaks a rule.
std::optional<MarketHeader> parse_market_header(std::string_view text);

// What a market getter hands back.
template <class Record>
struct MarketResult {
  std::optional<Record> record;  // purged to 30 days
  bool asked = false;            // the server was asked during the call
  bool not_modified = false;     // it answered 304 and the kept copy was confirmed
  bool from_cache = false;       // record is the kept copy
  int status = 0;                // the answer's status; 0 when not asked or no answer came
  bool too_large = false;        // the answer was stopped for its size (also once unpacked)
  double fetched = 0;            // when the record was received or last confirmed
  std::string message;           // empty, or one text for the user
};

class AuctionMarket {
 public:
  // One kept answer.
  struct Kept {
    std::string etag;  // empty when none (or one that is not a valid tag) came
    std::string body;  // the normalised text of the record
    double fetched = 0;
    double newest = 0;
    double oldest = 0;
  };

  struct PurgeCounts {
    std::uint32_t removed = 0;
    std::uint32_t trimmed = 0;
    std::uint32_t kept = 0;
  };

  // fs and store are not owned; a null store disables the cache.
  // purge_after_write: every save_file is followed by purge.
  AuctionMarket(bool purge_after_write, const IFileSystem& fs, const KivStore* store)
      : purge_after_write_(purge_after_write), fs_(fs), store_(store) {}

  // Whether the cache may be used: a store was given and its data folder is
  // allowed.
  bool allowed() const;
  // join_path(data folder, "price-v2").
  std::string cache_dir() const;
  static std::string houses_file(std::string_view region);
  static std::string catalog_file(std::string_view region);
  static std::string summary_file(std::string_view region, std::string_view house);
  static std::string history_file(std::string_view region, std::string_view house, std::int64_t item);

  // Every name is a bare cache file name; anything else is left alone, and
  // nothing is touched when the data folder is not allowed.
  std::optional<Kept> load_file(std::string_view name) const;  // drops an unreadable file
  void drop_file(std::string_view name) const;
  bool write_file(std::string_view name, const Kept& kept) const;
  bool save_file(std::string_view name, const Kept& kept, double now) const;
  // Removes files with nothing younger than 30 days, trims the others' old
  // data away, and keeps at most 2,000 item histories (the most recently
  // fetched).
  PurgeCounts purge(double now) const;
  bool trim_file(std::string_view name, double now) const;

  // The getters: the kept copy, and at most one request when it is missing
  // or at least max_age seconds old (a null fetcher never asks).
  MarketResult<V2Houses> houses(const PriceConfigRead& config, std::string_view region, IPriceFetcher* fetcher,
                                double now, double max_age) const;
  MarketResult<V2Summary> summary(const PriceConfigRead& config, std::string_view region, std::string_view house,
                                  IPriceFetcher* fetcher, double now, double max_age) const;
  MarketResult<V2ItemHistory> history(const PriceConfigRead& config, std::string_view region, std::string_view house,
                                      std::int64_t item, IPriceFetcher* fetcher, double now, double max_age) const;
  MarketResult<V2Catalog> catalog(const PriceConfigRead& config, std::string_view region, IPriceFetcher* fetcher,
                                  double now, double max_age) const;

 private:
  std::string path_of(std::string_view name) const;

  bool purge_after_write_;
  const IFileSystem& fs_;
  const KivStore* store_;
};

// The newest and oldest data times of a purged record, as kept in the header.
void market_data_times(const V2Houses& r, double& newest, double& oldest);
void market_data_times(const V2Summary& r, double& newest, double& oldest);
void market_data_times(const V2ItemHistory& r, double& newest, double& oldest);
void market_data_times(const V2Catalog& r, double& newest, double& oldest);

// The header line of a kept copy, without its line feed.
std::string market_header_line(const AuctionMarket::Kept& kept);

}  // namespace qv
