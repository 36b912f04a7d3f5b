/*
 * Turns region, house and item keys into cache file names, and answers those keys from disk or the
 * price server. A getter checks its arguments and fills a Row with the functions for its record
 * type; get_market then loads the kept copy, ages it against now, and makes a conditional request
 * if the copy is stale. File names are parsed back into keys before load, drop or write touches
 * the disk, so the name builders and the parser must agree. The header line repeats the data times
 * so that purge can judge a file without reading its body.
 */
#include "market/auction_market.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "market/market_answers.h"
#include "market/market_text.h"
#include "prices/price_checks.h"

namespace qv {

namespace {

constexpr std::size_t kHeaderMax = 400;
// This is 50,331,648 bytes of body plus the 400 of kHeaderMax, so raising the header limit means
// raising this sum too.
constexpr std::size_t kFileMax = 50332048;  // the largest body and the longest header
constexpr std::size_t kHistoriesKept = 2000;

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The floor comes first because "%.0f" alone rounds: 99.7 must become 99, not 100. snprintf
// returns the length it wanted to write, which for a huge double exceeds the buffer, so the
// appended length is capped at the 31 characters really there.
void append_floor(std::string& out, double t) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%.0f", std::floor(t));
  if (n > 0) out.append(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)));
}

// One kind of answer: how a getter checks, names, reads, purges and writes it.
template <class Record>
struct Row {
  // Three function pointers let one template serve four record types. The purge function returns
  // false when nothing of the record is left. The address, name and cap matter to get_market;
  // trim_file leaves them empty because renew uses just read, purge and write.
  const char* refusal;
  std::optional<std::string> address;
  std::string name;
  std::size_t cap;
  std::optional<Record> (*read)(std::string_view text, const MarketFileName& key, std::string* error);
  bool (*purge)(Record&, double);
  std::string (*write)(const Record&);
};

std::optional<V2Houses> read_houses(std::string_view t, const MarketFileName&, std::string* e) {
  return v2_houses_from_answer(t, e);
}
// The house comes from the parsed file name, not from the answer, so the reader knows which house
// the text should belong to. read_history passes the item along in the same way.
std::optional<V2Summary> read_summary(std::string_view t, const MarketFileName& k, std::string* e) {
  return v2_summary_from_answer(t, k.house, e);
}
std::optional<V2ItemHistory> read_history(std::string_view t, const MarketFileName& k, std::string* e) {
  return v2_history_from_answer(t, k.house, k.item, e);
}
std::optional<V2Catalog> read_catalog(std::string_view t, const MarketFileName&, std::string* e) {
  return v2_catalog_from_answer(t, e);
}

// The body read and purged, and its normalised text and data times; false
// when the body does not read or nothing of it is left.
template <class Record>
bool renew(const Row<Record>& row, const MarketFileName& key, std::string_view body, double now,
           std::optional<Record>& record, std::string& text, double& newest, double& oldest) {
  // Purging must come before writing and timing, so that the text and both times describe the
  // surviving data. On false, record may already hold a value and the other outputs are unset, so
  // callers must use none of them.
  record = row.read(body, key, nullptr);
  if (!record || !row.purge(*record, now)) return false;
  text = row.write(*record);
  market_data_times(*record, newest, oldest);
  return true;
}

// The same, written into a kept copy.
template <class Record>
bool renew(const Row<Record>& row, const MarketFileName& key, double now, AuctionMarket::Kept& kept) {
  std::optional<Record> record;
  std::string text;
  // The new text goes into a separate string because kept.body is still being read as a view. The
  // fetch time and entity tag stay as they were: trimming old data is not a new confirmation by
  // the server.
  if (!renew(row, key, kept.body, now, record, text, kept.newest, kept.oldest)) return false;
  kept.body = std::move(text);
  return true;
}

}  // namespace

std::optional<MarketFileName> parse_market_file_name(std::string_view name) {
  // The minimum of 6 covers two region letters, a hyphen and ".v2". It keeps name[2] in bounds and
  // stops name.size() - 6 below from wrapping round.
  if (name.size() < 6 || !ends_with(name, ".v2") || name[2] != '-' || !price_region_valid(name.substr(0, 2)))
    return std::nullopt;
  std::string_view middle = name.substr(3, name.size() - 6);
  MarketFileName out;
  // The fixed length follows from the parts: 3 for the region and hyphen, 6 for "houses" and 3 for
  // ".v2" make 12. "catalog" is one letter longer, hence 13 below.
  if (name.size() == 12 && middle == "houses") {
    out.kind = MarketFileKind::Houses;
    return out;
  }
  if (name.size() == 13 && middle == "catalog") {
    out.kind = MarketFileKind::Catalog;
    return out;
  }
  if (middle.size() >= 8 && ends_with(middle, "-summary")) {
    // The 8 is the length of "-summary". A middle part that is nothing but the suffix yields an
    // empty house, which is left to the house check to judge.
    std::string_view house = middle.substr(0, middle.size() - 8);
    if (!price_house_id_valid(house)) return std::nullopt;
    out.kind = MarketFileKind::Summary;
    out.house = std::string(house);
    return out;
  }
  // The last match is taken, so the text after it is the item even if the house part held the same
  // word. For "xx-12-history-345.v2" the middle is "12-history-345", the match is at 2, the house
  // is "12" and the digits start at 2 + 9 = 11.
  std::size_t at = middle.rfind("-history-");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view house = middle.substr(0, at);
  std::string_view digits = middle.substr(at + 9);
  // Eight digits give at most 99,999,999, so the sum below cannot overflow. For "345" it runs 3,
  // 34, 345.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::int64_t item = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    item = item * 10 + (c - '0');
  }
  if (!price_house_id_valid(house) || !v2_item_id_valid(item)) return std::nullopt;
  out.kind = MarketFileKind::History;
  out.house = std::string(house);
  out.item = item;
  return out;
}

std::optional<MarketHeader> parse_market_header(std::string_view text) {
  std::size_t lf = text.find('\n');
  // A missing line feed means the header is cut short or the text is something else; a late one is
  // refused so that a long first line is not taken for a header.
  if (lf == std::string_view::npos || lf > kHeaderMax) return std::nullopt;
  std::string_view line = text.substr(0, lf);
  if (line.size() < 4 || line.substr(0, 4) != "DK2 ") return std::nullopt;
  std::size_t pos = 4;
  std::int64_t n[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    // Each scan must leave pos just behind its number, where exactly one space is required before
    // the next. "DK2 100 90 50" and a line feed gives fetched 100, newest 90, oldest 50 and a
    // length of 14.
    if (!scan_whole_number(line, pos, n[i], false)) return std::nullopt;
    if (i < 2) {
      if (pos >= line.size() || line[pos] != ' ') return std::nullopt;
      ++pos;
    }
  }
  MarketHeader h;
  h.fetched = static_cast<double>(n[0]);
  h.newest = static_cast<double>(n[1]);
  h.oldest = static_cast<double>(n[2]);
  // The tag is optional, and a lone space after the third number counts as no tag. A tag that
  // fails the check spoils the whole header, which makes load_file drop the file.
  if (pos < line.size()) {
    if (line[pos] != ' ') return std::nullopt;
    std::string_view tag = line.substr(pos + 1);
    if (!tag.empty() && !price_etag_valid(tag)) return std::nullopt;
    h.etag = std::string(tag);
  }
  h.length = lf + 1;
  return h;
}

std::string market_header_line(const AuctionMarket::Kept& kept) {
  std::string line = "DK2 ";
  append_floor(line, kept.fetched);
  line += ' ';
  append_floor(line, kept.newest);
  line += ' ';
  append_floor(line, kept.oldest);
  // An invalid tag is left out rather than written, because parse_market_header would refuse the
  // line and the kept answer would be lost at the next load.
  if (price_etag_valid(kept.etag)) {
    line += ' ';
    line += kept.etag;
  }
  return line;
}

void market_data_times(const V2Houses& r, double& newest, double& oldest) {
  // Starting from the record's own time gives an empty house list equal newest and oldest times; a
  // house that lags behind pulls oldest back.
  newest = r.updated;
  oldest = r.updated;
  for (const V2HouseInfo& h : r.houses) oldest = std::min(oldest, h.updated);
}

void market_data_times(const V2Summary& r, double& newest, double& oldest) {
  std::size_t longest = 0;
  for (const V2SummaryItem& i : r.items) longest = std::max(longest, i.spark.size());
  newest = r.updated;
  // The longest spark is taken as one value per day ending at the update time, so 14 values reach
  // back 13 days, or 1,123,200 seconds. The test for more than one value also keeps the unsigned
  // longest - 1 from wrapping at zero.
  oldest = longest > 1 ? r.updated - static_cast<double>(longest - 1) * 86400.0 : r.updated;
}

void market_data_times(const V2ItemHistory& r, double& newest, double& oldest) {
  newest = r.updated;
  // Taking back() as the newest and front() as the oldest relies on both series running in
  // ascending time. The empty checks are needed because either call on an empty vector is
  // undefined.
  if (!r.hourly.empty()) newest = std::max(newest, r.hourly.back().time);
  if (!r.daily.empty()) newest = std::max(newest, r.daily.back().time);
  if (r.hourly.empty() && r.daily.empty()) {
    oldest = r.updated;
  } else if (r.hourly.empty()) {
    oldest = r.daily.front().time;
  } else if (r.daily.empty()) {
    oldest = r.hourly.front().time;
  } else {
    oldest = std::min(r.hourly.front().time, r.daily.front().time);
  }
}

void market_data_times(const V2Catalog& r, double& newest, double& oldest) {
  newest = r.updated;
  oldest = r.updated;
}

bool AuctionMarket::allowed() const { return store_ && store_->data_dir_allowed(); }

std::string AuctionMarket::cache_dir() const {
  // Without a store this yields a path built on an empty folder name, so callers must test
  // allowed() before using it on disk, as load_file, drop_file, write_file and purge do.
  return join_path(store_ ? store_->data_dir() : std::string(), "price-v2");
}

std::string AuctionMarket::path_of(std::string_view name) const { return join_path(cache_dir(), name); }

std::string AuctionMarket::houses_file(std::string_view region) { return std::string(region) + "-houses.v2"; }

std::string AuctionMarket::catalog_file(std::string_view region) { return std::string(region) + "-catalog.v2"; }

std::string AuctionMarket::summary_file(std::string_view region, std::string_view house) {
  return std::string(region) + "-" + std::string(house) + "-summary.v2";
}

std::string AuctionMarket::history_file(std::string_view region, std::string_view house, std::int64_t item) {
  return std::string(region) + "-" + std::string(house) + "-history-" + std::to_string(item) + ".v2";
}

std::optional<AuctionMarket::Kept> AuctionMarket::load_file(std::string_view name) const {
  if (!allowed() || !parse_market_file_name(name)) return std::nullopt;
  const std::string path = path_of(name);
  // A missing file is an ordinary cache miss and ends here, apart from the failures below, which
  // delete the file.
  if (!fs_.is_file(path)) return std::nullopt;
  std::string text;
  std::optional<MarketHeader> header;
  // A file that cannot be read, is too long or has a bad header is removed, so the next getter
  // call starts afresh instead of failing on it again.
  if (!fs_.read_limited(path, text, kFileMax) || text.size() > kFileMax || !(header = parse_market_header(text))) {
    drop_file(name);
    return std::nullopt;
  }
  Kept k;
  k.etag = std::move(header->etag);
  k.fetched = header->fetched;
  k.newest = header->newest;
  k.oldest = header->oldest;
  // The header owns its copy of the tag, so erasing the line from text does not disturb it. What
  // remains is the body, moved rather than copied because it can be large.
  text.erase(0, header->length);
  k.body = std::move(text);
  return k;
}

void AuctionMarket::drop_file(std::string_view name) const {
  if (!allowed() || !parse_market_file_name(name)) return;
  fs_.remove(path_of(name));
}

bool AuctionMarket::write_file(std::string_view name, const Kept& kept) const {
  if (!allowed() || !parse_market_file_name(name)) return false;
  const std::string dir = cache_dir();
  if (!fs_.is_dir(dir) && !fs_.make_dirs(dir)) return false;
  std::string text = market_header_line(kept);
  // Space for the header, its line feed and the body is reserved at once, so appending a large
  // body does not reallocate.
  text.reserve(text.size() + 1 + kept.body.size());
  text += '\n';
  text += kept.body;
  return replace_file_durable(fs_, path_of(name), text);
}

bool AuctionMarket::save_file(std::string_view name, const Kept& kept, double now) const {
  bool ok = write_file(name, kept);
  // The purge runs even when the write failed, and the result tells only of the write. It cannot
  // loop back here, because trim_file rewrites through write_file.
  if (purge_after_write_) purge(now);
  return ok;
}

AuctionMarket::PurgeCounts AuctionMarket::purge(double now) const {
  PurgeCounts counts;
  if (!allowed()) return counts;
  const std::string dir = cache_dir();
  if (!fs_.is_dir(dir)) return counts;
  std::optional<std::vector<std::string>> names = fs_.list(dir);
  if (!names) return counts;
  std::vector<std::pair<double, std::string>> histories;
  for (const std::string& name : *names) {
    std::optional<MarketFileName> key = parse_market_file_name(name);
    // Names that do not parse are not cache files and are left untouched in the folder.
    if (!key) continue;
    const std::string path = path_of(name);
    std::string head;
    std::optional<MarketHeader> header;
    // The head is enough to decide on removal, which spares reading up to 48 MiB per file. A file
    // whose newest data is exactly at the age limit stays, since the comparison is strict.
    if (!fs_.read_limited(path, head, kHeaderMax) || !(header = parse_market_header(head)) ||
        now - header->newest > kMarketAgeLimit) {
      if (fs_.remove(path)) ++counts.removed;
      continue;
    }
    // Here some data is still young enough but the oldest is not, so the body has to be rewritten.
    // If that fails for any reason the file is removed, so that over-age data does not stay
    // behind.
    if (now - header->oldest > kMarketAgeLimit) {
      if (!trim_file(name, now)) {
        if (fs_.remove(path)) ++counts.removed;
        continue;
      }
      ++counts.trimmed;
    }
    // A trimmed file is counted here as well, so trimmed is a part of kept and not a separate
    // group.
    ++counts.kept;
    if (key->kind == MarketFileKind::History) histories.emplace_back(header->fetched, name);
  }
  if (histories.size() > kHistoriesKept) {
    // Sorting pairs puts the earliest fetch first and settles equal times by name. With 2,003
    // histories, extra is 3 and the first three go; a failed removal leaves the counts as they
    // were.
    std::sort(histories.begin(), histories.end());
    const std::size_t extra = histories.size() - kHistoriesKept;
    for (std::size_t i = 0; i < extra; ++i) {
      if (fs_.remove(path_of(histories[i].second))) {
        ++counts.removed;
        --counts.kept;
      }
    }
  }
  return counts;
}

bool AuctionMarket::trim_file(std::string_view name, double now) const {
  std::optional<MarketFileName> key = parse_market_file_name(name);
  if (!key) return false;
  std::optional<Kept> kept = load_file(name);
  if (!kept) return false;
  bool ok = false;
  switch (key->kind) {
    case MarketFileKind::Houses:
      ok = renew(Row<V2Houses>{nullptr, {}, {}, 0, read_houses, v2_purge_houses, v2_houses_json}, *key, now, *kept);
      break;
    case MarketFileKind::Catalog:
      ok = renew(Row<V2Catalog>{nullptr, {}, {}, 0, read_catalog, v2_purge_catalog, v2_catalog_json}, *key, now, *kept);
      break;
    case MarketFileKind::Summary:
      ok = renew(Row<V2Summary>{nullptr, {}, {}, 0, read_summary, v2_purge_summary, v2_summary_json}, *key, now, *kept);
      break;
    case MarketFileKind::History:
      ok = renew(Row<V2ItemHistory>{nullptr, {}, {}, 0, read_history, v2_purge_history, v2_history_json}, *key, now,
                 *kept);
      break;
  }
  // The file is replaced only if renew left something to keep. On false the old file may still be
  // there, and purge then removes it.
  return ok && write_file(name, *kept);
}

namespace {

// One getter call, the same steps for every kind of answer.
template <class Record>
MarketResult<Record> get_market(const AuctionMarket& m, const Row<Record>& row, const PriceConfigRead& config,
                                IPriceFetcher* fetcher, double now, double max_age) {
  MarketResult<Record> result;
  const std::optional<MarketFileName> key = parse_market_file_name(row.name);

  // The kept copy.
  std::optional<AuctionMarket::Kept> kept = key ? m.load_file(row.name) : std::nullopt;
  if (kept) {
    std::optional<Record> record;
    std::string text;
    double newest = 0, oldest = 0;
    // The kept copy is purged again on each call, since data that was young enough when saved may
    // have aged out. A copy that fails is dropped and treated as missing, which makes the request
    // below unconditional.
    if (!renew(row, *key, kept->body, now, record, text, newest, oldest)) {
      m.drop_file(row.name);
      kept.reset();
    } else {
      // The file is rewritten only if the text or a data time changed, so repeated reads of a
      // fresh copy cost no write. The fetch time is kept, so trimming does not make the copy look
      // newer.
      if (text != kept->body || newest != kept->newest || oldest != kept->oldest) {
        kept->body = std::move(text);
        kept->newest = newest;
        kept->oldest = oldest;
        m.save_file(row.name, *kept, now);
      }
      // The record is set before the settings are looked at, so the kept copy is still handed out,
      // together with the message, when downloads are off. Later failures leave it in place too.
      result.record = std::move(record);
      result.from_cache = true;
      result.fetched = kept->fetched;
    }
  }

  // The settings.
  if (!config.ok)
    result.message = config.message;
  else if (!config.enabled)
    result.message = "Downloading prices is switched off in Dovrane Kiv's price settings.";

  // With max_age 3600 and a fetch at 1000, the copy is fresh at 4599 and stale at 4600. A fetch
  // time over 60 seconds ahead of now also counts as stale; otherwise a clock set back would keep
  // the copy fresh for too long.
  const bool stale = !kept || kept->fetched - now > 60 || now - kept->fetched >= max_age;
  if (!fetcher || !config.ok || !config.enabled || !row.address || !m.allowed() || !stale) return result;

  // The tag is sent only along with a copy that survived the checks above, because a 304 is of no
  // use without a body to confirm.
  const std::string etag = kept ? kept->etag : std::string();
  FetchResult answer = fetcher->get_conditional(*row.address, row.cap, etag);
  result.asked = true;
  result.status = answer.status;

  // Size is tested before anything else, since a stopped answer may be incomplete and must not
  // reach the reader.
  if (answer.status == 200 || answer.too_large) {
    if (answer.too_large || answer.body.size() > row.cap) {
      result.too_large = true;
      result.message = "The price server's answer was too big.";
      return result;
    }
    std::string error;
    std::optional<Record> fresh = row.read(answer.body, *key, &error);
    if (!fresh) {
      result.message = "The price server's answer was not usable (" + error + ").";
      return result;
    }
    if (!row.purge(*fresh, now)) {
      result.message = "The price server's answer was older than 30 days, so it was not kept.";
      return result;
    }
    AuctionMarket::Kept next;
    if (price_etag_valid(answer.etag)) next.etag = std::move(answer.etag);
    // The normalised text is stored, not the raw answer, because later calls compare their own
    // rewritten text with it and would otherwise save the file again.
    next.body = row.write(*fresh);
    next.fetched = now;
    market_data_times(*fresh, next.newest, next.oldest);
    result.message.clear();
    // A failed save costs only the kept copy: the record is still returned, and the next call has
    // to ask again.
    if (!m.save_file(row.name, next, now))
      result.message = "Dovrane Kiv could not keep a copy of the answer; it is used this time only.";
    result.record = std::move(fresh);
    result.from_cache = false;
    result.fetched = now;
    return result;
  }
  // The new fetch time starts another max_age period, and saving rewrites the header around the
  // same body. A 304 without a tagged copy has nothing to confirm and falls through to the general
  // message.
  if (answer.status == 304 && kept && !kept->etag.empty()) {
    result.not_modified = true;
    result.fetched = now;
    kept->fetched = now;
    m.save_file(row.name, *kept, now);
    return result;
  }
  // Status 0 stands for no answer at all, so there is no number to show.
  if (answer.status == 0)
    result.message = "The price server did not answer.";
  else
    result.message = "The price server answered " + std::to_string(answer.status) + ".";
  return result;
}

template <class Record>
MarketResult<Record> refused(const char* message) {
  // The default result has no record and asked is false, so a refusal touches neither the disk nor
  // the server.
  MarketResult<Record> r;
  r.message = message;
  return r;
}

}  // namespace

MarketResult<V2Houses> AuctionMarket::houses(const PriceConfigRead& config, std::string_view region,
                                             IPriceFetcher* fetcher, double now, double max_age) const {
  static const char* const kRefusal = "not a region Dovrane Kiv knows";
  // The check comes before the row is built, because the region becomes part of both the address
  // and the file name.
  if (!price_region_valid(region)) return refused<V2Houses>(kRefusal);
  Row<V2Houses> row{kRefusal,
                    v2_houses_url(config.endpoint, region),
                    houses_file(region),
                    kV2HousesMaxBytes,
                    read_houses,
                    v2_purge_houses,
                    v2_houses_json};
  return get_market(*this, row, config, fetcher, now, max_age);
}

MarketResult<V2Summary> AuctionMarket::summary(const PriceConfigRead& config, std::string_view region,
                                               std::string_view house, IPriceFetcher* fetcher, double now,
                                               double max_age) const {
  static const char* const kRefusal = "not a region or an auction house Dovrane Kiv knows";
  if (!price_region_valid(region) || !price_house_id_valid(house)) return refused<V2Summary>(kRefusal);
  Row<V2Summary> row{kRefusal,
                     v2_summary_url(config.endpoint, region, house),
                     summary_file(region, house),
                     kV2SummaryMaxBytes,
                     read_summary,
                     v2_purge_summary,
                     v2_summary_json};
  // The house is not passed separately: get_market recovers it by parsing the file name, so
  // summary_file must put it where the parser looks.
  return get_market(*this, row, config, fetcher, now, max_age);
}

MarketResult<V2ItemHistory> AuctionMarket::history(const PriceConfigRead& config, std::string_view region,
                                                   std::string_view house, std::int64_t item, IPriceFetcher* fetcher,
                                                   double now, double max_age) const {
  static const char* const kRefusal = "not a region, an auction house or an item Dovrane Kiv knows";
  // The same item check is used when a file name is parsed, so an item refused here could not be
  // loaded from the folder either.
  if (!price_region_valid(region) || !price_house_id_valid(house) || !v2_item_id_valid(item))
    return refused<V2ItemHistory>(kRefusal);
  Row<V2ItemHistory> row{kRefusal,
                         v2_history_url(config.endpoint, region, house, item),
                         history_file(region, house, item),
                         kV2HistoryMaxBytes,
                         read_history,
                         v2_purge_history,
                         v2_history_json};
  return get_market(*this, row, config, fetcher, now, max_age);
}

MarketResult<V2Catalog> AuctionMarket::catalog(const PriceConfigRead& config, std::string_view region,
                                               IPriceFetcher* fetcher, double now, double max_age) const {
  static const char* const kRefusal = "not a region Dovrane Kiv knows";
  if (!price_region_valid(region)) return refused<V2Catalog>(kRefusal);
  Row<V2Catalog> row{kRefusal,
                     v2_catalog_url(config.endpoint, region),
                     catalog_file(region),
                     kV2CatalogMaxBytes,
                     read_catalog,
                     v2_purge_catalog,
                     v2_catalog_json};
  return get_market(*this, row, config, fetcher, now, max_age);
}

}  // namespace qv
