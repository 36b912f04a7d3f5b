/*
 * Builds the data behind the auction pages and carries out their stored choices. sync reads the
 * settings, the houses list and the catalog, picks the house to show, loads summaries and hands
 * the snapshot to analyse for the figures; each step reads what earlier ones put into the
 * snapshot, so their order matters. The fetcher reaches market_ only from a forced sync or from
 * history. The remaining operations save a choice in store_, import the ledger or write it out as
 * CSV, and leave existing snapshots as they are.
 */
#include "market/auction_desk.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <utility>

#include "core/saved_vars.h"
#include "core/value.h"
#include "market/craft_recipes.h"
#include "market/ledger_csv.h"
#include "market/money_text.h"
#include "prices/house_matches.h"
#include "prices/price_checks.h"

namespace kiv {

namespace {

// The starting value of clock_, which choose_house falls back on when its caller passes no
// positive time.
double system_seconds() {
  using namespace std::chrono;
  return std::floor(duration<double>(system_clock::now().time_since_epoch()).count());
}

constexpr std::size_t kMaxSummaries = 6;
// Applies to risers and fallers separately, so pick_movers gives up to 16 rows in all.
constexpr std::size_t kMaxMovers = 8;

}  // namespace

// ---- the snapshot -------------------------------------------------------

double AuctionSnapshot::updated() const {
  // has_summary is tested as well because the list can hold summaries of other houses only;
  // front() is the shown house only when the flag is set.
  if (has_summary && !summaries.empty()) return summaries.front().updated;
  if (houses) return houses->updated;
  return 0;
}

double AuctionSnapshot::next_refresh() const {
  // The server's own time wins. Without it, data updated at 7200 gives 10800, and no data at all
  // gives 0.
  if (answer.next > 0) return answer.next;
  const double t = updated();
  return t > 0 ? t + 3600 : 0;
}

std::string AuctionSnapshot::item_name(long long item_id) const {
  if (catalog) {
    // A catalog entry with an empty name falls through to the number, such as "Item 42".
    if (const qv::V2CatalogItem* e = catalog->find(item_id); e && !e->name.empty()) return e->name;
  }
  return "Item " + std::to_string(item_id);
}

// Joins the shown house's summary row with the row of the in-game scan. Either side may be missing
// and is then passed as null, with a time of 0 when there is no summary.
qv::BlendedQuote AuctionSnapshot::quote(long long item_id) const {
  const qv::V2SummaryItem* row = nullptr;
  double time = 0;
  if (has_summary && !summaries.empty()) {
    row = summaries.front().find(item_id);
    time = summaries.front().updated;
  }
  const qv::LocalScanItem* scan_row = nullptr;
  if (scan) {
    auto it = scan->items.find(item_id);
    if (it != scan->items.end()) scan_row = &it->second;
  }
  return qv::blend_quote(item_id, row, time, scan_row, now);
}

// ---- the desk -----------------------------------------------------------

AuctionDesk::AuctionDesk(const qv::IFileSystem& fs, std::string store_dir)
    : fs_(fs),
      store_(&fs, std::move(store_dir)),
      market_(true, fs, &store_),
      ledger_{&store_, 20000},
      clock_(system_seconds) {}

// A valid setting wins, then the first folder other than Classic Era whose game region is valid.
// With only a Classic Era folder and no valid setting the answer is "us".
std::string AuctionDesk::pick_region(const std::string& configured, const AuctionInputs& inputs) const {
  if (qv::price_region_valid(configured)) return configured;
  for (const qv::WowFlavor& f : inputs.flavors) {
    if (f.flavor == qv::Flavor::ClassicEra) continue;
    std::string r = qv::game_region(fs_, f);
    if (qv::price_region_valid(r)) return r;
  }
  return "us";
}

namespace {

// The matched houses of the snapshot's region (of the characters' realms when
// any are known), newest first.
std::vector<HouseChoice> house_choices(const qv::HouseMatches& matches, const std::string& region,
                                       const std::set<std::string>& key_set) {
  std::vector<HouseChoice> choices;
  for (const qv::HouseMatch& m : matches.matches) {
    if (m.region != region) continue;
    // A match without a realm key passes for every character, and with no known realms nothing is
    // filtered out.
    if (!m.realm_key.empty() && !key_set.empty() && !key_set.count(m.realm_key)) continue;
    HouseChoice c;
    c.key = qv::house_match_key(m.region, m.realm_key, m.faction);
    c.realm = m.realm;
    c.faction = m.faction;
    c.house_id = m.house;
    c.label = qv::house_match_label(m);
    c.manual = m.manual;
    c.score = m.score;
    // A choice made by hand is dated by when it was made, a found one by its scan, so that both
    // kinds sort on one time line below.
    c.when = m.manual ? m.at : m.scan;
    choices.push_back(std::move(c));
  }
  std::stable_sort(choices.begin(), choices.end(), [](const HouseChoice& a, const HouseChoice& b) {
    if (a.when != b.when) return a.when > b.when;
    return a.label < b.label;
  });
  return choices;
}

// The sync answer's times, and what to tell the player when there is nothing
// to show.
void finish_answer(AuctionSnapshot& snap) {
  if (snap.has_summary) {
    snap.answer.last = snap.summaries.front().updated;
  } else if (snap.houses) {
    snap.answer.last = snap.houses->updated;
  }
  // A summary without a refresh time of its own falls back on the houses list, so last and next
  // can come from different records.
  if (snap.has_summary && snap.summaries.front().next_refresh > 0) {
    snap.answer.next = snap.summaries.front().next_refresh;
  } else if (snap.houses && snap.houses->next_refresh > 0) {
    snap.answer.next = snap.houses->next_refresh;
  }
  // A message already set by the houses request or by load_summaries is kept; these texts only
  // fill an empty one.
  if (snap.status.empty() && !snap.has_summary) {
    if (snap.houses) {
      snap.status = snap.house_id.empty() ? "Open the auction house in game once so Dovrane can find yours"
                                          : "No prices for this auction house yet.";
    } else {
      snap.status = "No market data yet. Dovrane Kiv asks the price server once an hour; Refresh asks now.";
    }
  }
}

}  // namespace

// Tries four sources in turn: a viewed "other:" house, the viewed match, a match for the
// characters' factions, and the busiest house of a faction. If none gives a house, house_id stays
// empty and load_summaries then does nothing.
void AuctionDesk::choose_shown_house(AuctionSnapshot& snap, const qv::HouseMatches& matches,
                                     const std::vector<std::string>& realm_keys, const AuctionInputs& inputs,
                                     double now) {
  const std::string& region = snap.region;
  // The house being viewed.
  const bool have_houses = snap.houses && !snap.houses->houses.empty();
  // Without a houses list every id counts as listed, so a matched house can still be shown when
  // the list could not be had.
  auto listed = [&](const std::string& id) { return !have_houses || snap.houses->find(id) != nullptr; };
  auto choice_by_key = [&](std::string_view key) -> const HouseChoice* {
    const HouseChoice* found = nullptr;
    for (const HouseChoice& c : snap.choices) {
      if (c.key == key && listed(c.house_id)) found = &c;
    }
    return found;
  };
  const std::string& viewed = matches.viewing;
  std::string other;
  const HouseChoice* choice = nullptr;
  if (viewed.rfind("other:", 0) == 0) {
    // "other:12" gives the id "12". Unlike a match, such a house must be found in the houses list;
    // otherwise the choice goes on below as if it were not being viewed.
    std::string id = viewed.substr(6);
    if (!id.empty() && have_houses && snap.houses->find(id)) other = std::move(id);
  }
  if (other.empty()) choice = choice_by_key(viewed);

  // Automatic choice: the characters' faction order, then the busiest house.
  const qv::V2HouseInfo* busiest = nullptr;
  std::string busiest_faction;
  int busiest_count = 0;
  // When matches.ok is false no house is guessed, and the snapshot may end up without one.
  if (other.empty() && !choice && matches.ok) {
    std::vector<qv::CharacterFaction> characters;
    for (const qv::LedgerCharacter& c : ledger_.roster(inputs.flavors)) {
      if (c.flavor == "_forever_") characters.push_back({c.faction, c.seen});
    }
    const int ruleset = snap.prices.ok ? snap.prices.ruleset : 0;
    const std::vector<std::string> order = qv::faction_order(characters);
    for (const std::string& faction : order) {
      const qv::HouseMatch* m = qv::house_for_faction(matches, region, faction, realm_keys);
      if (!m) continue;
      // Going back through choice_by_key means the match must also have passed the filters of
      // house_choices and be listed; if not, the next faction is tried.
      choice = choice_by_key(qv::house_match_key(m->region, m->realm_key, m->faction));
      if (choice) break;
    }
    // Reached only when no faction had a usable match. The factions are tried in the same order,
    // and the first one with a house ends the search.
    if (!order.empty() && !choice && have_houses) {
      for (const std::string& faction : order) {
        int count = 0;
        if (const qv::V2HouseInfo* h = qv::v2_busiest_of_faction(*snap.houses, faction, ruleset, now, &count)) {
          busiest = h;
          busiest_faction = faction;
          busiest_count = count;
          break;
        }
      }
    }
  }

  // The shown house.
  if (!other.empty()) {
    snap.house_id = other;
    snap.viewing_other = true;
  } else if (choice) {
    snap.house_id = choice->house_id;
    snap.match_key = choice->key;
    snap.match_realm = choice->realm;
    snap.house_manual = snap.match_manual = choice->manual;
  } else if (busiest && !busiest->id.empty()) {
    snap.house_id = busiest->id;
    snap.guess_faction = busiest_faction;
    // A count of 1 leaves the flag false, as there was nothing to guess between; guess_faction is
    // set either way.
    snap.house_guessed = busiest_count > 1;
  }
}

void AuctionDesk::load_summaries(AuctionSnapshot& snap, qv::IPriceFetcher* use, double now) {
  const bool have_houses = snap.houses && !snap.houses->houses.empty();
  if (!have_houses || snap.house_id.empty()) return;
  std::vector<const qv::V2HouseInfo*> order;
  // Null when the chosen id is not in the list; then only other houses are loaded and has_summary
  // stays false. The pointers here lead into snap.houses, which must not change until the loop is
  // done.
  const qv::V2HouseInfo* shown = snap.houses->find(snap.house_id);
  for (const qv::V2HouseInfo& h : snap.houses->houses) {
    if (&h != shown) order.push_back(&h);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const qv::V2HouseInfo* a, const qv::V2HouseInfo* b) { return qv::v2_busier(*a, *b); });
  // Put in front before the cut to six, so the shown house is kept however quiet it is.
  if (shown) order.insert(order.begin(), shown);
  if (order.size() > kMaxSummaries) order.resize(kMaxSummaries);
  for (const qv::V2HouseInfo* h : order) {
    const bool is_shown = h == shown;
    // The first look passes no fetcher. The record found is then compared with the time in the
    // houses list, so a house whose summary has not moved on costs no request: a record of 5000
    // against a listed 8600 is stale, one of 8600 is not.
    std::optional<qv::V2Summary> record = market_.summary(snap.prices, snap.region, h->id, nullptr, now, 3600).record;
    const bool stale = !record || record->updated < h->summary_updated;
    if (use && stale) {
      auto fresh = market_.summary(snap.prices, snap.region, h->id, use, now, 0);
      if (is_shown && snap.status.empty()) snap.status = fresh.message;
      // When the request brings no record, the older one stays in use, if there is one.
      if (fresh.record) record = std::move(fresh.record);
    }
    if (!record) continue;
    if (is_shown) {
      // The front place is what updated(), quote(), finish_answer and analyse rely on when
      // has_summary is set.
      snap.summaries.insert(snap.summaries.begin(), std::move(*record));
      snap.has_summary = true;
    } else {
      snap.summaries.push_back(std::move(*record));
    }
  }
}

AuctionSnapshot AuctionDesk::sync(const AuctionInputs& inputs, qv::IPriceFetcher* fetcher, double now, bool force) {
  // An unforced sync runs the same steps with a null fetcher, and so works from what market_ has
  // kept.
  qv::IPriceFetcher* use = force ? fetcher : nullptr;
  AuctionSnapshot snap;

  // 1. Settings and region.
  snap.now = now;
  snap.prices = qv::load_price_config(store_);
  // Chosen once: the second reading of the settings below does not change the snapshot's region.
  snap.region = pick_region(snap.prices.region, inputs);
  const std::string region = snap.region;

  // 2. Houses list, revalidated on every forced sync.
  {
    auto r = market_.houses(snap.prices, region, use, now, 0);
    snap.houses_asked = r.asked;
    snap.answer.not_modified = r.not_modified;
    // A record out of the cache does not count as an answer, even beside a status of 200.
    // AuctionCadence plans by this flag: false means a plain hour's wait.
    snap.answer.ok = r.asked && (r.not_modified || (r.status == 200 && r.record && !r.from_cache));
    snap.status = r.message;
    snap.houses = std::move(r.record);
  }

  // 3. Catalog.
  snap.catalog = market_.catalog(snap.prices, region, use, now, 3600).record;
  snap.realms = inputs.realms;

  // 4. An old single-house choice is forgotten; the settings are read again.
  qv::forget_legacy_house(store_);
  snap.prices = qv::load_price_config(store_);

  // 5. Matched houses of this region.
  const qv::HouseMatches matches = qv::load_house_matches(store_);
  // Realms that give the same key count once, and those without a key are dropped. An empty set
  // turns off the realm filter in house_choices.
  std::set<std::string> key_set;
  for (const std::string& realm : inputs.realms) {
    std::string k = qv::realm_match_key(realm);
    if (!k.empty()) key_set.insert(std::move(k));
  }
  const std::vector<std::string> realm_keys(key_set.begin(), key_set.end());
  snap.choices = house_choices(matches, region, key_set);

  // 6.-8. The house being viewed, else the automatic choice: the shown house.
  choose_shown_house(snap, matches, realm_keys, inputs, now);

  // 9. Summaries of the shown house and the five busiest others.
  load_summaries(snap, use, now);

  // 10.-11. The sync answer, and what to tell the player when there is nothing to show.
  finish_answer(snap);

  analyse(snap, inputs, use);
  return snap;
}

// Needs the summaries, house_id and region to be final: shown and catalog point into the snapshot,
// so neither snap.summaries nor snap.catalog may be changed from here on.
void AuctionDesk::analyse(AuctionSnapshot& snap, const AuctionInputs& inputs, qv::IPriceFetcher* use) {
  const qv::V2Summary* shown = snap.has_summary ? &snap.summaries.front() : nullptr;
  const qv::V2Catalog* catalog = snap.catalog ? &*snap.catalog : nullptr;

  // 12. The newest in-game scan of the shown house's faction.
  if (shown) {
    std::vector<qv::LocalScan> scans;
    for (const qv::WowFlavor& f : inputs.flavors) {
      if (f.flavor == qv::Flavor::ClassicEra) continue;
      for (const qv::SavedVarsFile& file : qv::list_saved_vars(fs_, f)) {
        // Only account-wide files under the present name are read; character files and old-name
        // files are passed over.
        if (file.kind != qv::SavedVarsKind::Account || file.old_name) continue;
        std::vector<qv::LocalScan> more = qv::read_local_scans(fs_, file);
        for (qv::LocalScan& s : more) scans.push_back(std::move(s));
      }
    }
    // Copied into the snapshot because the scans themselves end with this block.
    if (const qv::LocalScan* newest = qv::newest_local_scan(scans, shown->faction)) snap.scan = *newest;
  }

  // 13. The watchlist.
  {
    qv::WatchlistRead w = qv::load_watchlist(store_);
    snap.watch_ok = w.ok;
    snap.watchlist = std::move(w.items);
  }

  // 14. The history of the item with the most listings tells how far back the
  // data reaches.
  if (shown && !shown->items.empty()) {
    // Among rows with equally many listings the first one stays the pick.
    const qv::V2SummaryItem* pick = &shown->items.front();
    for (const qv::V2SummaryItem& row : shown->items) {
      if (row.listings > pick->listings) pick = &row;
    }
    auto h = market_.history(snap.prices, snap.region, snap.house_id, pick->item_id, use, snap.now, 3600);
    // The first hourly point is taken as the start of the data, which relies on the points running
    // from oldest to newest.
    if (h.record && !h.record->hourly.empty()) snap.history_start = h.record->hourly.front().time;
  }

  // 15. Analyses of the shown house.
  if (shown) {
    const qv::V2Summary& s = *shown;
    if (snap.history_start > 0) {
      const double span = s.updated - snap.history_start;
      // Both limits are half an hour short of the full span, 86400 - 1800 and 604800 - 1800
      // seconds, so a history that starts slightly late still counts as a whole day or week.
      snap.change_24h_ready = span >= 84600;
      snap.change_7d_ready = span >= 603000;
    } else {
      // With no history to measure, one row with a change other than zero is enough to show that
      // the period is covered.
      for (const qv::V2SummaryItem& row : s.items) {
        if (row.change_24h_bps != 0) snap.change_24h_ready = true;
        if (row.change_7d_bps != 0) snap.change_7d_ready = true;
      }
    }
    snap.heat = qv::category_heatmap(s, catalog);
    std::vector<const qv::V2Summary*> all;
    all.reserve(snap.summaries.size());
    for (const qv::V2Summary& x : snap.summaries) all.push_back(&x);
    snap.screener = qv::run_screener(s, catalog, all, qv::ScreenerFilter{}, qv::ScreenerSort::listed_value, true, 0);

    snap.item_count = static_cast<int>(s.items.size());
    for (const qv::V2SummaryItem& row : s.items) {
      snap.listing_count += row.listings;
      snap.unit_count += row.supply;
      snap.turnover_units += row.turnover_24h;
      // Multiplied as doubles, so a high price times a large supply cannot overflow an integer.
      snap.listed_value += static_cast<double>(row.market) * static_cast<double>(row.supply);
      if (row.change_24h_bps > 0)
        ++snap.rising;
      else if (row.change_24h_bps < 0)
        ++snap.falling;
      else
        ++snap.flat;
    }

    // Picks from the screener's rows, so it has to come after run_screener.
    pick_movers(snap.screener, snap.risers, snap.fallers);

    qv::CraftOptions options;
    options.cut_rate = qv::ah_cut_rate(s.faction);
    options.use_market = false;
    snap.crafts = qv::craft_margins(qv::starter_recipes(), s, options);
  } else {
    // The heat map is built even with no house to show, from a summary without items.
    qv::V2Summary empty;
    empty.window_days = 30;
    snap.heat = qv::category_heatmap(empty, nullptr);
  }

  // 16. Alerts over every summary read; the scan applies to the shown house.
  {
    // Gathered anew, outside the branch above, because summaries of other houses can raise alerts
    // when the shown house has none.
    std::vector<const qv::V2Summary*> all;
    for (const qv::V2Summary& x : snap.summaries) all.push_back(&x);
    snap.alerts = qv::evaluate_watchlist(snap.watchlist, all, snap.scan ? &*snap.scan : nullptr, snap.house_id, catalog,
                                         snap.now);
  }

  // 17. The cache is swept.
  market_.purge(snap.now);
}

// Rows with a single listing or no change are left out. The rest are sorted from the highest
// change down, then risers are read from the front and fallers from the back: changes of 5, -2, 9
// and -7 give risers 9, 5 and fallers -7, -2. Rows with equal changes keep the screener's order
// among risers and come reversed among fallers.
void pick_movers(const std::vector<qv::ScreenerRow>& screener, std::vector<qv::ScreenerRow>& risers,
                 std::vector<qv::ScreenerRow>& fallers) {
  risers.clear();
  fallers.clear();
  std::vector<const qv::ScreenerRow*> movers;
  for (const qv::ScreenerRow& row : screener) {
    if (row.listings >= 2 && row.change_24h != 0) movers.push_back(&row);
  }
  std::stable_sort(movers.begin(), movers.end(),
                   [](const qv::ScreenerRow* a, const qv::ScreenerRow* b) { return a->change_24h > b->change_24h; });
  for (const qv::ScreenerRow* row : movers) {
    // Stopping is enough: after the first row that is not above zero, the sorted list holds no
    // more risers.
    if (risers.size() >= kMaxMovers || !(row->change_24h > 0)) break;
    risers.push_back(*row);
  }
  for (auto it = movers.rbegin(); it != movers.rend(); ++it) {
    if (fallers.size() >= kMaxMovers || !((*it)->change_24h < 0)) break;
    fallers.push_back(**it);
  }
}

qv::AuctionMarket::PurgeCounts AuctionDesk::purge(double now) { return market_.purge(now); }

// ---- the page's other operations -----------------------------------------

ItemHistory AuctionDesk::history(std::string_view region, std::string_view house, long long item,
                                 qv::IPriceFetcher* fetcher, double now, double newer_than) {
  ItemHistory out;
  out.item_id = item;
  out.house = std::string(house);
  const qv::PriceConfigRead prices = qv::load_price_config(store_);
  double age = 3600;
  // Looks at the kept copy first, without the fetcher. If it is older than newer_than, say 5000
  // against 8600, the accepted age drops from an hour to 0. Without a fetcher the check is
  // skipped, since nothing newer could be asked for.
  if (fetcher && newer_than > 0) {
    auto kept = market_.history(prices, region, house, item, nullptr, now, 3600);
    if (kept.record && kept.record->updated < newer_than) age = 0;
  }
  auto r = market_.history(prices, region, house, item, fetcher, now, age);
  out.history = std::move(r.record);
  out.message = std::move(r.message);
  // Fills in a text only when there is neither a history nor a message from market_.
  if (!out.history && out.message.empty()) out.message = std::string(kNoHistoryYet);
  return out;
}

qv::StoreSaveResult AuctionDesk::view_house(std::string_view house) { return qv::view_other_house(store_, house); }

qv::StoreSaveResult AuctionDesk::release_house(std::string_view key) { return qv::clear_manual_house(store_, key); }

qv::StoreSaveResult AuctionDesk::choose_my_house(std::string_view value) {
  return qv::set_viewing_house(store_, value);
}

// With both a region and a realm the house is saved as a choice by hand for that realm; if either
// is empty it goes into the price settings, with the ruleset already stored there.
qv::StoreSaveResult AuctionDesk::choose_house(std::string_view house, std::string_view region, std::string_view realm,
                                              double now) {
  if (!region.empty() && !realm.empty()) {
    // Written as a negation so that a time that is not a number is replaced too, along with zero
    // and negative ones.
    if (!(now > 0)) now = std::floor(clock_());
    return qv::set_manual_house(store_, region, realm, house, now);
  }
  int ruleset = 0;
  const qv::StoreLoadResult doc = store_.load("price-config");
  if (static_cast<int>(doc.status) <= 1 && doc.value.is_table()) {
    const qv::Value* v = doc.value.as_table().find("ruleset");
    if (v && v->is_number()) {
      const double d = v->as_number();
      // The range is checked before the cast, because casting a double that does not fit an int is
      // undefined. A value such as 1.5 or 0 leaves the ruleset at 0.
      if (d == std::floor(d) && d >= 1 && d <= 999999 && qv::price_ruleset_valid(static_cast<int>(d)))
        ruleset = static_cast<int>(d);
    }
  }
  return qv::save_price_house(store_, house, ruleset);
}

qv::StoreSaveResult AuctionDesk::choose_region(std::string_view region) {
  qv::StoreSaveResult out;
  if (!qv::price_region_valid(region)) {
    out.status = qv::StoreStatus::not_a_store;
    out.message = std::string(kNotARegion);
    return out;
  }
  const qv::StoreLoadResult doc = store_.load("price-config");
  // Settings that could not be loaded are reported and not written over.
  if (static_cast<int>(doc.status) >= 2) {
    out.status = doc.status;
    out.message = doc.message;
    return out;
  }
  auto table = std::make_shared<qv::Table>();
  if (doc.value.is_table()) {
    for (const qv::Table::Entry& e : doc.value.as_table().entries()) {
      // The house is dropped together with the old region, as it was chosen within that one; all
      // other settings are carried over unchanged.
      if (e.key.is_string() && (e.key.as_string() == "region" || e.key.as_string() == "house_id")) continue;
      table->set(e.key, e.value);
    }
  }
  table->set(qv::Value(std::string("region")), qv::Value(std::string(region)));
  return store_.save("price-config", qv::Value(table), static_cast<int>(doc.status) == 1);
}

qv::StoreSaveResult AuctionDesk::save_watchlist(const std::vector<qv::WatchItem>& items) {
  return qv::save_watchlist(store_, items);
}

// A folder that fails does not stop the others, and the characters are still read from the ledger.
// With several failures the last folder's message stands.
PortfolioData AuctionDesk::portfolio(const AuctionInputs& inputs) {
  PortfolioData out;
  for (const qv::WowFlavor& f : inputs.flavors) {
    const qv::LedgerImportResult r = ledger_.import_flavor(f);
    out.files_read += r.files_read;
    out.rows_added += r.sold_added + r.bought_added + r.unsold_added;
    if (!r.ok) {
      out.ok = false;
      out.message = r.message;
    }
  }
  qv::StoreStatus status = qv::StoreStatus::ok;
  out.characters = ledger_.characters(&status);
  if (static_cast<int>(status) >= 2) {
    out.ok = false;
    // An import message is kept in preference to this general one.
    if (out.message.empty()) out.message = std::string(kLedgerUnreadable);
  }
  return out;
}

namespace {

// Brings paths to one form for comparing: "C:\WTF\X" becomes "c:/wtf/x". Only the letters A to Z
// are lowered; other bytes stay as they are.
std::string normalised(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\')
      c = '/';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool export_path_in_game(std::string_view path, const std::vector<qv::WowFlavor>& flavors) {
  const std::string p = normalised(path);
  // The slashes on both sides make these whole folder names, so "/wtf-notes/" does not match
  // "/wtf/".
  for (const char* word : {"/_forever_/", "/_classic_era_/", "/_classic_/", "/_retail_/", "/wtf/", "/interface/addons/",
                           "/world of warcraft/"}) {
    if (p.find(word) != std::string::npos) return true;
  }
  for (const qv::WowFlavor& f : flavors) {
    std::string dir = normalised(f.dir);
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (dir.empty()) continue;
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) continue;
    // The parent of the version folder: "D:/Games/WoW/_forever_" gives "d:/games/wow/". The slash
    // kept at the end stops "d:/games/wow2/x.csv" from matching.
    const std::string root = dir.substr(0, slash + 1);
    // A version folder directly under "/" would give "/" here, which every absolute path starts
    // with.
    if (root.size() < 2) continue;
    if (p.compare(0, root.size(), root) == 0) return true;
  }
  return false;
}

// Counts the line ends outside quotes, so a field holding a line break does not add a record: a,
// CRLF, "b CRLF c", CRLF counts as 2. A last line without CRLF is not counted.
std::int64_t csv_record_count(std::string_view text) {
  std::int64_t ends = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;  // a doubled quote flips twice
    } else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++ends;
      ++i;
    }
  }
  return ends;
}

ExportOutcome AuctionDesk::export_csv(const std::vector<qv::LedgerCharacter>& characters,
                                      const qv::PortfolioFilter& filter, double now, std::string_view path,
                                      const AuctionInputs& inputs) {
  ExportOutcome out;
  out.path = std::string(path);
  if (path.empty()) {
    out.message = std::string(kExportNoPath);
    return out;
  }
  // Both refusals come before the text is built and written, so a refused path is never touched.
  if (export_path_in_game(path, inputs.flavors)) {
    out.message = std::string(kExportInGame);
    return out;
  }
  const std::string text = qv::export_portfolio_csv(characters, filter, now, nullptr, false);
  const std::int64_t ends = csv_record_count(text);
  // One record is set aside as not being a row: 4 line ends give 3 rows, and an empty text gives 0
  // instead of -1.
  const std::int64_t rows = ends > 0 ? ends - 1 : 0;
  // Written under a temporary name and renamed over the old file, so a failed
  // write leaves a file already at the path as it was.
  if (!qv::replace_file_durable(fs_, std::string(path), text)) {
    out.message = std::string(kExportFailed);
    return out;
  }
  out.ok = true;
  out.rows = rows;
  out.message = "Exported " + grouped(rows) + (rows == 1 ? " row" : " rows") + " of your own auction ledger.";
  return out;
}

}  // namespace kiv
