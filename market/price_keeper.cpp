/*
 * Brings the auction house prices up to date in one pass and writes them to the game's price file.
 * PriceKeeper::run works out realms, region and stored state, then hands the work to a Run, whose
 * fields carry results from step to step. Asking the server matches houses to realms first,
 * because those matches decide which tables are then chosen. When nothing is asked, the file is
 * still made from the kept copies. The price state is saved last, since both the asking and the
 * file writing change it.
 */
#include "market/price_keeper.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "market/auction_market.h"
#include "market/market_records.h"
#include "plans/prices_text.h"
#include "prices/fingerprints.h"
#include "prices/house_matches.h"
#include "prices/house_matching.h"
#include "prices/house_tables.h"
#include "prices/price_checks.h"
#include "prices/price_state.h"
#include "prices/prices_file.h"
#include "roster/saved_roster.h"

namespace qv {

namespace {

// Seconds. It is both the shortest wait between two unforced passes and the age handed to the
// market when it is asked for its list of houses.
constexpr double kHourly = 3600;
// A last try further ahead of now than this counts as due, so a clock that was set back cannot
// hold up the next pass for long.
constexpr double kClockSlack = 60;
// 30 days (30 * 86400 seconds). The notes to the player write "30 days" out, so they must change
// with it.
constexpr double kMaxAge = 2592000;
// The note in choose_and_download writes this number out as 24; change both together.
constexpr std::size_t kMaxChosen = 24;
constexpr std::size_t kListMaxBytes = 1048576;
constexpr std::size_t kTableMaxBytes = 16777216;
const char* const kFactions[] = {"Alliance", "Horde", "Neutral"};

const char kCopyNote[] =
    "Dovrane Kiv could not keep a copy of one auction house's prices; they are used this time only.";

// Everything one call works with.
struct Run {
  Run(const IFileSystem& fs_, const KivStore& store_, const IClock& clock_, const WowFlavor& flavor_,
      const PriceConfigRead& config_, IPriceFetcher* fetcher_, double now_)
      : fs(fs_), store(store_), clock(clock_), flavor(flavor_), config(config_), fetcher(fetcher_), now(now_) {}

  // Borrowed from the caller of PriceKeeper::run; a Run must not outlive that call. The fetcher
  // may be null, and then nothing is downloaded.
  const IFileSystem& fs;
  const KivStore& store;
  const IClock& clock;
  const WowFlavor& flavor;
  const PriceConfigRead& config;
  IPriceFetcher* fetcher;
  double now;

  PricePass pass;
  std::map<std::string, std::string> realm_table;  // realm key -> name
  std::vector<std::string> realm_keys;             // in ascending order
  std::string region;
  int ruleset = 0;
  std::vector<std::string> roster;  // faction words of the characters
  PriceState state;
  // House id to table. Downloads made during the matching land here too, so choose_and_download
  // finds them and does not fetch them twice.
  KeptTables kept;
  std::set<std::string> matched_houses;
  // Factions whose stored matches already account for as many realms as the player has; their
  // unmatched houses are no longer candidates.
  std::set<std::string> covered;
  // Faction to the one house id assumed for it while no match is known.
  std::map<std::string, std::string> guesses;
  std::set<std::string> selected;
  std::set<std::string> tried;
  std::string copies;  // the kept copies' folder
  // Turns false when a downloaded table could not be stored; the list's etag is then not
  // remembered.
  bool all_kept = true;
  int too_large = 0;  // of pass.failed: tables larger than kTableMaxBytes

  // An unknown faction word passes, and so does everything while no character's faction is known:
  // the filter drops a house only on positive knowledge.
  bool wanted(const std::string& faction) const {
    if (faction != "Alliance" && faction != "Horde" && faction != "Neutral") return true;
    if (roster.empty()) return true;
    return std::find(roster.begin(), roster.end(), faction) != roster.end();
  }

  // Rebuilds both sets from the stored matches. A match without a realm key stands for all realms:
  // with 3 realms, two Horde realm matches count 2 and leave Horde open, while one realm-less
  // match counts 3 and covers it. If the matches cannot be read, both sets stay empty.
  void compute_matched() {
    matched_houses.clear();
    covered.clear();
    const HouseMatches m = load_house_matches(store);
    if (!m.ok) return;
    std::map<std::string, std::size_t> counts;
    for (const auto& h : m.matches) {
      if (h.region != region) continue;
      if (!h.realm_key.empty() && !realm_table.count(h.realm_key)) continue;
      matched_houses.insert(h.house);
      counts[h.faction] += h.realm_key.empty() ? realm_table.size() : 1;
    }
    // Without realms the test below would be 0 >= 0 and would cover every faction.
    if (realm_table.empty()) return;
    for (const char* f : kFactions)
      if (counts[f] >= realm_table.size()) covered.insert(f);
  }

  // With a null fetcher this works only from what the market has stored. A count below 2 gets no
  // guess, because a faction's single candidate is taken without one.
  void make_guesses(IPriceFetcher* with) {
    AuctionMarket market(true, fs, &store);
    const MarketResult<V2Houses> list = market.houses(config, region, with, now, kHourly);
    if (!list.record) return;
    for (const char* f : kFactions) {
      int count = 0;
      const V2HouseInfo* busiest = v2_busiest_of_faction(*list.record, f, ruleset, now, &count);
      if (busiest && count >= 2 && wanted(f)) guesses[f] = busiest->id;
    }
  }

  // A downloaded table, or nothing; the copy is kept when it can be.
  std::optional<PriceHouseTable> download(const std::string& id, bool make_folder) {
    const auto address = price_house_url(config.endpoint, region, id);
    if (!address || !fetcher) return std::nullopt;
    const FetchResult answer = fetcher->get_conditional(*address, kTableMaxBytes, std::string());
    // Counted apart so the player gets a fitting note. Callers also add each empty result to
    // pass.failed, so too_large stays a part of that number.
    if (answer.too_large || (answer.status == 200 && answer.body.size() > kTableMaxBytes)) {
      ++too_large;
      return std::nullopt;
    }
    if (answer.status != 200) return std::nullopt;
    std::optional<PriceHouseTable> t = house_from_answer(answer.body, id);
    if (!t || now - t->updated > kMaxAge) return std::nullopt;
    // The house matching downloads before choose_and_download has made the folder, so that path
    // asks for it here.
    if (make_folder && !fs.is_dir(copies)) fs.make_dirs(copies);
    // A copy that cannot be stored is no failed download: the table is still returned and used in
    // this pass.
    if (!keep_copy(fs, copies, region, id, answer.body)) {
      pass.notes.push_back(kCopyNote);
      all_kept = false;
    }
    return t;
  }

  // The three callbacks of the house matching.
  std::vector<MatchHouse> list_houses() {
    AuctionMarket market(true, fs, &store);
    const MarketResult<V2Houses> list = market.houses(config, region, fetcher, now, kHourly);
    std::vector<MatchHouse> out;
    if (!list.record) return out;
    for (const auto& h : list.record->houses) {
      // Houses that name their realms, and the commodities house, need no matching and are left
      // out.
      if (!h.realms.empty() || h.id == "commodities") continue;
      out.push_back(MatchHouse{h.id, h.faction, h.updated, h.listing_count, h.rulesets});
    }
    return out;
  }

  std::optional<PriceHouseTable> house_table(const MatchHouse& h) {
    tried.insert(h.id);
    auto it = kept.find(h.id);
    // A kept copy at least as new as the list says is used without a request. After a failed
    // download the older copy still serves, though the failure is counted.
    if (it != kept.end() && it->second.updated >= h.updated) return it->second;
    if (std::optional<PriceHouseTable> t = download(h.id, true)) {
      kept[h.id] = *t;
      ++pass.downloaded;
      return t;
    }
    ++pass.failed;
    it = kept.find(h.id);
    if (it != kept.end()) return it->second;
    return std::nullopt;
  }

  // Looks up each item's price in the hour of a scan. An early return leaves answered false, which
  // tells an interrupted round from one that went through all items.
  MatchHourTable hour_table(AuctionMarket& market, const MatchHouse& h, const std::vector<std::int64_t>& items,
                            double scan_time) {
    MatchHourTable out;
    for (std::int64_t item : items) {
      // First only the stored history, at nearly any age. The server is asked when there is none,
      // when it ends before the scan, or when it lacks the scan's hour and is at least a day old.
      // A record saved an hour after the scan without that point is thus not asked for again until
      // 86400 seconds have passed.
      MarketResult<V2ItemHistory> hist = market.history(config, region, h.id, item, nullptr, now, 1e12);
      const bool ask = !hist.record || hist.record->updated < scan_time ||
                       (!hourly_point_near(hist.record->hourly, scan_time) && now - hist.record->updated >= 86400);
      if (ask) {
        hist = market.history(config, region, h.id, item, fetcher, now, 0);
        if (hist.asked) ++out.requests;
        out.too_large = hist.too_large;
        // These answers would likely meet the next item as well, so the round stops. A 404
        // concerns one item only and is skipped without being listed as missing.
        if (hist.too_large || !hist.asked || hist.status == 0 || hist.status == 429 || hist.status >= 500) return out;
        if (hist.status == 404) continue;
      }
      const V2HourlyPoint* p = hist.record ? hourly_point_near(hist.record->hourly, scan_time) : nullptr;
      if (!p) {
        out.missing.push_back(item);
        continue;
      }
      // A point with no supply or no price adds no row, yet the item is not missing either.
      if (p->supply > 0 && p->lowest > 0) out.table.items.push_back({item, p->lowest, p->lowest, p->supply});
    }
    out.answered = true;
    return out;
  }

  // The order of the tests matters: a match wins over roster, guess and ruleset; a guess shuts out
  // the faction's other houses; only then does the ruleset decide, and a house that lists no
  // rulesets passes.
  bool faction_candidate(const PriceHouseInfo& h) const {
    if (!h.realms.empty() || h.id == "commodities" || now - h.updated > kMaxAge) return false;
    if (matched_houses.count(h.id)) return true;
    if (!wanted(h.faction) || covered.count(h.faction)) return false;
    auto g = guesses.find(h.faction);
    if (g != guesses.end()) return h.id == g->second;
    if (ruleset != 0 && !h.rulesets.empty())
      return std::find(h.rulesets.begin(), h.rulesets.end(), ruleset) != h.rulesets.end();
    return true;
  }

  // Matched houses are left out, so a count of 2 or more means the faction's house is still
  // undecided.
  std::map<std::string, int> candidate_counts(const std::vector<PriceHouseInfo>& list) const {
    std::map<std::string, int> counts;
    for (const auto& h : list)
      if (!matched_houses.count(h.id) && faction_candidate(h)) ++counts[h.faction];
    return counts;
  }

  // Chooses the houses of the list and downloads what is not kept yet.
  void choose_and_download(const std::vector<PriceHouseInfo>& list, const std::string& answer_etag,
                           const std::string& address) {
    std::map<std::string, int> counts = candidate_counts(list);
    bool several_counts = false;
    for (const auto& [f, n] : counts)
      if (n >= 2) several_counts = true;
    // Guesses narrow the candidates, so the counts are taken again. Three open Horde houses count
    // 3; with one of them guessed, only that one is left, the count is 1 and it is taken below.
    if (config.ok && guesses.empty() && several_counts) {
      make_guesses(fetcher);
      counts = candidate_counts(list);
    }
    std::vector<const PriceHouseInfo*> chosen;
    bool several = false;
    for (const auto& h : list) {
      bool taken = h.id == "commodities";
      for (const auto& name : h.realms)
        if (realm_table.count(realm_match_key(name))) taken = true;
      if (faction_candidate(h)) {
        if (matched_houses.count(h.id) || counts[h.faction] < 2)
          taken = true;
        else
          several = true;
      }
      // The age is tested here too, because commodities and houses named by realm do not go
      // through faction_candidate.
      if (taken && now - h.updated <= kMaxAge) chosen.push_back(&h);
    }
    if (several)
      pass.notes.push_back(
          "Several WoW Forever auction houses were found, and none is matched to your realm yet. Open "
          "the auction house in the game once so Dovrane Kiv can find yours.");
    // Sorting by id makes the cut at kMaxChosen independent of the order in which the server lists
    // the houses.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const PriceHouseInfo* a, const PriceHouseInfo* b) { return a->id < b->id; });
    if (chosen.size() > kMaxChosen) {
      chosen.resize(kMaxChosen);
      pass.notes.push_back("More auction houses matched than Dovrane Kiv keeps; only the first 24 were taken.");
    }
    if (!fs.is_dir(copies)) fs.make_dirs(copies);
    for (const auto* h : chosen) {
      // Selected before the download, so that after a failure an older kept copy still reaches the
      // price file and is not taken for unselected.
      selected.insert(h->id);
      auto it = kept.find(h->id);
      if (it != kept.end() && it->second.updated >= h->updated) continue;
      if (std::optional<PriceHouseTable> t = download(h->id, false)) {
        kept[h->id] = std::move(*t);
        ++pass.downloaded;
      } else {
        ++pass.failed;
      }
    }
    // A table over the size cap did come; it is only more than is taken.
    if (too_large >= 1)
      pass.notes.push_back(std::to_string(too_large) +
                           (too_large == 1 ? " auction house's price table is" : " auction houses' price tables are") +
                           " larger than Dovrane Kiv accepts (" + std::to_string(kTableMaxBytes / 1048576) +
                           (too_large == 1 ? " MiB), so it was not taken;" : " MiB), so they were not taken;") +
                           " the last good prices are kept (at most 30 days).");
    // With 3 failures of which 1 was too large, this note speaks of 2.
    if (const int other = pass.failed - too_large; other >= 1)
      pass.notes.push_back(std::to_string(other) + (other == 1 ? " auction house" : " auction houses") +
                           " could not be downloaded; the last good prices are kept (at most 30 days).");
    // The etag is remembered only when every selected table is kept and stored. Otherwise the next
    // pass could get "not modified", skip choose_and_download and never fetch what is absent now.
    state.etags = Table();
    bool every_kept = true;
    for (const auto& id : selected)
      if (!kept.count(id)) every_kept = false;
    if (pass.failed == 0 && all_kept && every_kept && price_etag_valid(answer_etag))
      state.etags.set(address, answer_etag);
  }

  // 13. Asking: the house matching, then the list of houses and the
  // tables it names. True when the list was read (or is unchanged).
  bool ask_server(const std::optional<std::string>& address, const std::string& tag, const std::string& selection) {
    bool list_read = false;
    // Set before any request, so a pass that fails also waits out the hour.
    state.last_try = std::floor(now);
    state.entry.set("lastTry", std::floor(now));
    pass.asked = true;
    AuctionMarket hour_market(false, fs, &store);
    const MatchHouseList list_cb = [this] { return list_houses(); };
    const MatchHouseTable table_cb = [this](const MatchHouse& h) { return house_table(h); };
    const MatchHourTables hour_cb = [this, &hour_market](const MatchHouse& h, const std::vector<std::int64_t>& items,
                                                         double t) { return hour_table(hour_market, h, items, t); };
    const HouseMatchingResult m =
        run_house_matching(fs, store, flavor, region, pass.realms, list_cb, ruleset, now, table_cb, hour_cb);
    pass.scans = m.scans;
    pass.matched = m.matched;
    pass.unmatched = m.unmatched;
    pass.hour_requests = m.hour_requests;
    pass.notes.insert(pass.notes.end(), m.lines.begin(), m.lines.end());
    if (m.hour_requests >= 1) hour_market.purge(now);
    // Read again, so that matches stored by the matching just above count in this pass.
    compute_matched();
    // A 304 brings no list, only the ids of last time. It is therefore asked for only if the
    // selection is the same and each of those ids still has a kept copy.
    bool conditional = !tag.empty() && state.sel == selection;
    for (const auto& id : state.ids)
      if (!kept.count(id)) conditional = false;
    FetchResult answer;
    if (address) {
      answer = fetcher->get_conditional(*address, kListMaxBytes, conditional ? tag : std::string());
      pass.conditional = conditional;
    }
    std::optional<std::vector<PriceHouseInfo>> list;
    if (answer.status == 200 && answer.body.size() <= kListMaxBytes) list = houses_from_answer(answer.body);
    if (address && conditional && answer.status == 304) {
      pass.not_modified = true;
      pass.reached = true;
      selected.insert(state.ids.begin(), state.ids.end());
      selected.insert(matched_houses.begin(), matched_houses.end());
      list_read = true;
    } else if (!list) {
      pass.notes.push_back(
          answer.too_large ? "The price server's list of auction houses was too big; Dovrane Kiv tries again in an "
                             "hour."
          : answer.status != 0
              ? "The price server's list of auction houses was not usable; Dovrane Kiv tries again in an "
                "hour."
              : "The price server did not answer; Dovrane Kiv tries again in an hour.");
    } else {
      pass.reached = true;
      choose_and_download(*list, answer.etag, *address);
      list_read = true;
      // Written only after a list was read; selection and ids must belong together for the
      // conditional request.
      state.entry.set("sel", selection);
      Table ids;
      double n = 1;
      for (const auto& id : selected) ids.set(n++, id);  // a std::set is in byte order
      state.entry.set("ids", table_value(std::move(ids)));
    }
    pass.last_try = std::floor(now);
    // Without a list, selected does not show which houses are needed, so no copy is dropped.
    if (list_read && store.data_dir_allowed())
      pass.dropped_unused +=
          drop_unneeded_copies(fs, store, region, kept, selected, tried, state, flavor.dir, realm_keys);
    return list_read;
  }

  // 14. Tables for the file.
  std::vector<PriceHouseTable> tables_for_file(bool list_read) const {
    std::vector<PriceHouseTable> tables;
    for (const auto& [id, t] : kept) {
      // Only a list that was read can rule a house out; otherwise all kept tables go on to the
      // faction test.
      if (list_read && !selected.count(id)) continue;
      if (id == "commodities" || !t.realms.empty() || wanted(t.faction) || matched_houses.count(id))
        tables.push_back(t);
    }
    return tables;
  }

  // 16. The houses the matches name.
  RealmHouses matched_realm_houses() const {
    // Realm key to faction to house id. The empty key holds houses matched for a whole faction; it
    // cannot clash with a realm, since run drops empty keys.
    RealmHouses realm_houses;
    const HouseMatches matches = load_house_matches(store);
    if (matches.ok) {
      for (const char* f : kFactions) {
        for (const auto& key : realm_keys)
          if (const HouseMatch* m = house_for_realm(matches, region, key, f)) realm_houses[key][f] = m->house;
        if (const HouseMatch* m = house_for_faction(matches, region, f, realm_keys)) realm_houses[""][f] = m->house;
      }
    }
    return realm_houses;
  }

  // 17. The price file: its counts into the pass, then the file itself.
  void write_price_file(const PricesFile& pf) {
    // A realm's entry counts as a match unless it is also under guessed: with Alliance matched and
    // Horde guessed, the realm adds 1 to each count.
    for (const auto& [realm, factions] : pf.realms) {
      if (realm.empty()) continue;
      auto g = pf.guessed.find(realm);
      for (const auto& entry : factions)
        if (g == pf.guessed.end() || !g->second.count(entry.first)) ++pass.realm_matches;
    }
    for (const auto& [realm, factions] : pf.guessed)
      if (!realm.empty()) pass.realm_guesses += static_cast<int>(factions.size());
    pass.houses = static_cast<int>(pf.houses.size());
    for (const auto& h : pf.houses) pass.newest = std::max(pass.newest, h.updated);
    const std::string sum = prices_data_sum(pf);
    const std::string path = join_path(join_path(flavor.dir, "Interface/AddOns"), "DovraneSuite_Plans", "Prices.lua");
    // An empty result replaces a file that exists, but does not create one.
    if (!pf.houses.empty() || fs.is_file(path)) {
      std::string text;
      if (pf.houses.empty()) {
        state.stamp.clear();
        state.sum.clear();
        text = prices_default_text();
      } else {
        // The stamp moves only when the data's sum changes, so unchanged prices keep their old
        // stamp.
        if (state.stamp.empty() || state.sum != sum) state.stamp = clock.now();
        state.sum = sum;
        text = prices_file_text(pf, state.stamp);
      }
      const PriceFileWrite w = write_prices_file(fs, flavor, text);
      if (w.status == PlanSendStatus::NotConfirmed) {
        pass.files_failed = 1;
        pass.notes.push_back("The price file for the game was written, but the disk did not confirm it (" + w.message +
                             ").");
      } else if (w.status == PlanSendStatus::NotWritten || w.status == PlanSendStatus::NotReadBack) {
        pass.files_failed = 1;
        pass.notes.push_back("The price file for the game could not be written (" + w.message +
                             "); Dovrane Kiv tries again later.");
      } else if (w.status == PlanSendStatus::Sent && w.written) {
        pass.files_written = 1;
        if (!w.suite_missing.empty()) pass.notes.push_back(w.suite_missing);
      }
    }
  }
};

}  // namespace

// Only a wrong game version or an unreadable price state ends the pass early. Other problems are
// reported while the file and state are still written. Force overrides the hourly wait alone, not
// the settings, a null fetcher or a barred data folder.
PricePass PriceKeeper::run(const WowFlavor& flavor, const std::vector<std::string>& realms,
                           const PriceConfigRead& config, IPriceFetcher* fetcher, double now, bool force) const {
  Run r(fs_, store_, clock_, flavor, config, fetcher, now);
  PricePass& p = r.pass;
  // 1. Game version.
  if (flavor.flavor != Flavor::Forever) {
    p.problem = "Blizzard serves no Classic Era auction data; Classic Era keeps Dovrane Suite's own auction scans.";
    return p;
  }
  // 2. Realms.
  for (const auto& name : realms) {
    std::string key = realm_match_key(name);
    if (key.empty() || name.size() > 64) continue;
    // The first spelling of a realm wins; later names with the same key are dropped.
    r.realm_table.emplace(std::move(key), name);
  }
  for (const auto& [key, name] : r.realm_table) {
    r.realm_keys.push_back(key);
    p.realms.push_back(name);
  }
  // 3. Region.
  r.region = config.ok && !config.region.empty() ? config.region : game_region(fs_, flavor);
  if (r.region.empty()) r.region = "us";
  p.region = r.region;
  // 4. Price state.
  const StoreLoadResult loaded = store_.load("price-state");
  // Stopping here also keeps the save at the end from replacing notes that could not be read.
  if (static_cast<int>(loaded.status) >= 2) {
    p.ok = false;
    p.problem = "Dovrane Kiv's own price notes could not be read, so nothing was downloaded or changed.";
    return p;
  }
  r.state = read_price_state(loaded, flavor.dir);
  // 5.-7. Ruleset, factions, selection.
  r.ruleset = config.ok ? config.ruleset : 0;
  r.roster = roster_factions(read_saved_roster(fs_, flavor), "");
  const std::string selection = price_selection_key(r.region, r.ruleset, r.realm_keys, r.roster);
  // 8. Kept tables.
  r.copies = kept_copies_folder(store_);
  r.kept = load_kept_tables(fs_, store_, r.region, now, &p.dropped_old);
  // 9. Address and tag.
  std::optional<std::string> address;
  if (config.ok) address = price_houses_url(config.endpoint, r.region);
  const std::string tag = address ? price_state_etag(r.state.etags, *address) : std::string();
  // 10.-11. Due, and whether to ask.
  const double last = r.state.last_try;
  // With a last try at 10000, a pass is due from 13600 on. A last try 61 seconds ahead of now is
  // due at once, one 60 seconds ahead is not.
  const bool due = force || last <= 0 || now - last >= kHourly || last > now + kClockSlack;
  bool ask = false;
  if (!config.ok) {
    p.problem = config.message;
  } else if (!config.enabled) {
    p.problem = "Downloading prices is switched off in Dovrane Kiv's price settings.";
  } else {
    ask = fetcher != nullptr && store_.data_dir_allowed() && due;
    if (r.realm_table.empty())
      p.problem = "No WoW Forever character was found yet, so Dovrane Kiv does not know which realm's prices to get.";
  }
  // 12. Older house choices, and the matched houses.
  forget_legacy_house(store_);
  // ask_server does this again, but a pass that does not ask needs the matched houses for
  // tables_for_file.
  r.compute_matched();
  // 13. Asking.
  bool list_read = false;
  if (ask && !r.realm_table.empty()) {
    list_read = r.ask_server(address, tag, selection);
  } else {
    p.last_try = r.state.last_try;
  }
  // 14. Tables for the file.
  const std::vector<PriceHouseTable> tables = r.tables_for_file(list_read);
  // 15. Guesses from the kept version-2 list.
  if (config.ok && r.guesses.empty() && !r.realm_table.empty()) r.make_guesses(nullptr);
  // 16. The houses the matches name.
  const RealmHouses realm_houses = r.matched_realm_houses();
  // 17. The price file.
  const PricesFile pf = make_prices_file(r.region, tables, p.realms, now, r.guesses, realm_houses);
  // Must come before the save, because it sets the stamp and sum kept in the state.
  r.write_price_file(pf);
  // 18. The price state.
  const StoreSaveResult saved = save_price_state(store_, r.state, flavor.dir, r.region);
  // The price file is already written by now; ok turns false only for the lost notes.
  if (saved.status != StoreStatus::ok) {
    p.ok = false;
    p.notes.push_back("Dovrane Kiv could not save its price notes: " + saved.message);
  }
  return p;
}

}  // namespace qv
