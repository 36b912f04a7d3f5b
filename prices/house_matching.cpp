/*
 * Decides which auction house of the price server each faction's newest scan belongs to, and
 * records the outcome as a faction-wide match or an unsure note. The entry function checks its
 * input, loads the document and hands the scans one by one to Pass::examine. That compares a scan
 * with the houses' current tables and, if no house results, with their prices at the scan's hour,
 * within a daily request budget. The house list, the tables and the budget are shared by the scans
 * of one pass. Edits go through Pass::change, which applies them at once and keeps them so that
 * save can replay them on a newly loaded document.
 */
#include "prices/house_matching.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "prices/fingerprints.h"
#include "prices/house_matches.h"
#include "prices/match_decisions.h"
#include "prices/price_checks.h"
#include "prices/price_config.h"

namespace qv {

namespace {

// One change the pass made to the house match document. The pass works on
// the document it read at its start; at its end it reads the document again
// and makes only its own changes to that, so that what the user chose, let go
// of or looked at meanwhile is kept.
using Change = std::function<void(HouseMatches&)>;

// The count survives when the day is already right. On replay this keeps requests that were
// recorded for today in the meantime.
void reset_budget_day(HouseMatches& m, double day) {
  if (m.hour_asked_day != day) {
    m.hour_asked_day = day;
    m.hour_asked_count = 0;
  }
}

// A new faction-wide match replaces the old one, removes the faction's
// automatic realm matches (moving `viewing` off them) and its unsure notes.
void put_match(HouseMatches& m, const HouseMatch& match) {
  const std::string wide_key = house_match_key(match.region, "", match.faction);
  // examine has already checked for a manual match, but on replay the document may hold one the
  // user chose during the pass.
  if (const HouseMatch* old = m.find(match.region, "", match.faction); old && old->manual) return;
  bool overwritten = false;
  std::vector<HouseMatch> kept;
  for (auto& h : m.matches) {
    if (h.region == match.region && h.faction == match.faction) {
      if (h.realm_key.empty()) {
        // The new match takes the place of the first old one, and further faction-wide duplicates
        // are dropped.
        if (!overwritten) kept.push_back(match);
        overwritten = true;
        continue;
      }
      if (!h.manual) {
        // Without this, viewing would name an entry that is no longer in the list. Manual realm
        // matches skip this branch and are kept below.
        if (m.viewing == house_match_key(h.region, h.realm_key, h.faction)) m.viewing = wide_key;
        continue;
      }
    }
    kept.push_back(std::move(h));
  }
  if (!overwritten) kept.push_back(match);
  m.matches = std::move(kept);
  // erase returns the next iterator, so the loop steps forward by itself only when a note stays.
  for (auto it = m.unsure.begin(); it != m.unsure.end();) {
    std::string region, realm_key, faction;
    if (split_house_match_key(it->first, &region, &realm_key, &faction) && region == match.region &&
        faction == match.faction)
      it = m.unsure.erase(it);
    else
      ++it;
  }
}

// Sorting puts manual matches first, then newer before older, so the oldest automatic match goes
// first when there are 201. The document order is left alone while the list is within the limit.
void keep_newest(HouseMatches& m) {
  if (m.matches.size() <= kMaxHouseMatches) return;
  std::stable_sort(m.matches.begin(), m.matches.end(), [](const HouseMatch& a, const HouseMatch& b) {
    if (a.manual != b.manual) return a.manual;
    return a.at > b.at;
  });
  m.matches.resize(kMaxHouseMatches);
}

// The references must outlive the pass. run_house_matching fills this struct by position, so a new
// or moved field has to be matched there.
struct Pass {
  const IFileSystem& fs;
  const KivStore& store;
  std::string region;
  std::vector<std::string> realm_keys;
  const MatchHouseList& house_list;
  int ruleset;
  double now;
  const MatchHouseTable& house_table;
  const MatchHourTables& hour_table;

  HouseMatchingResult result;
  HouseMatches doc;
  std::vector<Change> changes;
  // Set apart from changes, because an edit such as resetting a budget count of 0 is not worth a
  // save by itself.
  bool changed = false;
  bool list_fetched = false;
  std::vector<MatchHouse> houses;
  // Holds empty results as well, so a house without an answer is not asked again in this pass. Map
  // nodes do not move, so pointers to tables stay valid while more are added.
  std::map<std::string, std::optional<PriceHouseTable>> tables;

  // Applied to doc at once so that later scans see it. The function runs again in save on another
  // document, so it must capture values and not references or pointers into doc.
  void change(Change c) {
    c(doc);
    changes.push_back(std::move(c));
  }

  // The flag is set before the call, so an empty list counts as fetched and is not asked for
  // again.
  const std::vector<MatchHouse>& list() {
    if (!list_fetched) {
      list_fetched = true;
      if (house_list) houses = house_list();
    }
    return houses;
  }

  std::vector<MatchHouse> candidates_of(const HouseFingerprint& s) {
    std::vector<MatchHouse> out;
    for (const auto& h : list()) {
      if (h.faction != s.faction || h.id == "commodities" || !price_house_id_valid(h.id) || h.listings == 0 ||
          now - h.updated > kMatchMaxDataAge)
        continue;
      // Ruleset 0 and a house without listed rulesets both switch this filter off.
      if (ruleset != 0 && !h.rulesets.empty() &&
          std::find(h.rulesets.begin(), h.rulesets.end(), ruleset) == h.rulesets.end())
        continue;
      out.push_back(h);
    }
    // Ordering by id makes the cut to kMatchMaxCandidates independent of the order the list came
    // in.
    std::stable_sort(out.begin(), out.end(), [](const MatchHouse& a, const MatchHouse& b) { return a.id < b.id; });
    if (out.size() > kMatchMaxCandidates) out.resize(kMatchMaxCandidates);
    return out;
  }

  // With data from 100 and 150 and a scan at 140 the distances are 40 and 10, so the gap is 10. An
  // empty list gives 0, which callers tell apart by checking for it first.
  static double gap_of(const std::vector<MatchHouse>& candidates, double time) {
    double gap = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const double d = std::fabs(candidates[i].updated - time);
      if (i == 0 || d < gap) gap = d;
    }
    return gap;
  }

  // A realm or faction-wide match of this faction for the player's realms.
  bool has_match_for(const std::string& faction) const {
    for (const auto& h : doc.matches) {
      if (h.region != region || h.faction != faction) continue;
      if (h.realm_key.empty()) return true;
      if (std::find(realm_keys.begin(), realm_keys.end(), h.realm_key) != realm_keys.end()) return true;
    }
    return false;
  }

  const std::optional<PriceHouseTable>& table_of(const MatchHouse& h) {
    auto it = tables.find(h.id);
    if (it != tables.end()) return it->second;
    ++result.tables_asked;
    std::optional<PriceHouseTable> t;
    if (house_table) t = house_table(h);
    return tables.emplace(h.id, std::move(t)).first->second;
  }

  void examine(const HouseFingerprint& s) {
    // The empty realm key makes this pass's notes and matches faction-wide. A scan is skipped when
    // that match is manual, comes from this scan or a newer one, or was decided less than
    // kMatchRecheckAge ago.
    const std::string key = house_match_key(region, "", s.faction);
    // 1. Skip rule.
    if (const HouseMatch* m = doc.find(region, "", s.faction);
        m && (m->manual || m->scan >= s.time || now - m->at < kMatchRecheckAge))
      return;
    // 2. Can the scan be compared at its hour?
    const bool can_hour = static_cast<bool>(hour_table) && s.full && s.items.size() >= kMatchMinPartOfItems;
    // 3. What an earlier pass found.
    const auto entry_it = doc.unsure.find(key);
    const bool has_entry = entry_it != doc.unsure.end();
    const UnsureMatch entry = has_entry ? entry_it->second : UnsureMatch{};
    bool decide = false;
    bool hour = false;
    double hour_at = 0;
    // A newer scan starts over: the old note's hour comparison says nothing about it.
    if (!has_entry || entry.scan < s.time) {
      decide = true;
    } else {
      hour = entry.hour;
      hour_at = entry.hour_at;
      // A finished hour comparison counts as open again after one budget day while the faction has
      // no match. A time too far in the future also counts as open, so a clock that was set back
      // does not block the retry.
      if (hour && can_hour && now - s.time <= kMatchHistoryAge && !has_match_for(s.faction))
        hour = hour_at <= now + kMatchFutureSlack && now - hour_at < kMatchBudgetDay;
      if (entry.gap > 0) {
        const auto c = candidates_of(s);
        // The tables are judged again once the houses' data lies closer to the scan than the noted
        // gap by more than the margin. With a noted gap of 5000 and data now 1000 away, that needs
        // 1000 plus the margin to be below 5000.
        const double f = c.empty() ? kMatchGapMargin : gap_of(c, s.time) + kMatchGapMargin;
        decide = f < entry.gap;
      }
      if (!decide && !(can_hour && !hour)) return;
    }
    // 4. The candidates.
    const std::vector<MatchHouse> candidates = candidates_of(s);
    // 5.-6. The tables, with the items several houses show alike set aside.
    MatchDecision decision;
    // Starts as unsure so that the hour comparison can run by itself when decide is false.
    decision.outcome = MatchOutcome::unsure;
    // w loses the shared items, while s keeps the full scan for the size checks and the messages.
    HouseFingerprint w = s;
    std::vector<const PriceHouseTable*> kept;
    if (s.full && s.items.size() >= kMatchMinTableItems) {
      for (const auto& c : candidates) {
        // The table's own time is checked again, as it need not be the one the house list gave.
        const auto& t = table_of(c);
        if (t && !t->items.empty() && now - t->updated <= kMatchMaxDataAge) kept.push_back(&*t);
      }
      w.items = drop_shared_items(s.items, kept);
    }
    if (decide) {
      // 8.-10. Likeness, then part of a house at the tables' time.
      if (w.items.size() < s.items.size())
        result.lines.push_back("faction " + s.faction + ": " + std::to_string(s.items.size() - w.items.size()) +
                               " items that look the same in several houses were set aside.");
      std::vector<MatchCandidate> scored;
      for (const auto* t : kept) scored.push_back({t->id, score_fingerprint(w, *t)});
      decision = decide_match(w, scored);
      result.lines.push_back(decision.text);
      // The part-of comparison uses current tables, so it needs at least one table, and each of
      // them close enough to the scan in time.
      bool near = !kept.empty();
      for (const auto* t : kept)
        if (std::fabs(t->updated - s.time) > kMatchPartOfWindow) near = false;
      if (decision.outcome == MatchOutcome::unsure && s.full && near && w.items.size() >= kMatchMinPartOfItems) {
        std::vector<MatchCandidate> parts;
        for (const auto* t : kept) parts.push_back({t->id, score_part_of(w, *t)});
        // The first flag says whether each candidate had a usable table. A result without a match
        // is reported but does not replace the earlier decision.
        MatchDecision d = decide_part_of(w, parts, kept.size() == candidates.size(), false);
        result.lines.push_back(d.text);
        if (d.outcome == MatchOutcome::matched) decision = d;
      }
    }
    // 11. At the scan's hour.
    if (decision.outcome != MatchOutcome::matched && can_hour && !hour)
      compare_at_hour(s, w, candidates, decision, hour, hour_at);
    // 12. No house: the unsure note.
    if (decision.outcome != MatchOutcome::matched) {
      ++result.unmatched;
      // No note is written here, so the scan is judged again on the next pass, when there may be
      // houses to compare.
      if (decision.outcome == MatchOutcome::no_houses && decide) return;
      // A gap of 0 switches off the retry by data age in step 3; a quick browse and a scan without
      // candidates get it.
      double gap = s.full && !candidates.empty() ? gap_of(candidates, s.time) : 0;
      // When the hour alone was compared, the gap of the last real decision stays. Storing the
      // present one would move the mark that fresh data has to beat.
      if (has_entry && entry.scan >= s.time && !decide) gap = entry.gap;
      const UnsureMatch now_entry{s.time, gap, hour, hour_at};
      // An unchanged note is not written, which spares a save.
      if (has_entry && entry.scan == s.time && entry.gap == gap && entry.hour == hour && entry.hour_at == hour_at)
        return;
      change([key, now_entry](HouseMatches& m) { m.unsure[key] = now_entry; });
      changed = true;
      return;
    }
    // 13. A house.
    ++result.matched;
    HouseMatch match;
    match.region = region;
    match.realm = s.realm;
    match.faction = s.faction;
    match.house = decision.house;
    match.score = decision.best;
    match.second = decision.second;
    match.at = std::floor(now);
    match.scan = s.time;
    // The note is erased first because put_match returns early when it meets a manual match.
    change([key, match](HouseMatches& m) {
      m.unsure.erase(key);
      put_match(m, match);
    });
    changed = true;
  }

  // Updates the caller's decision and note fields. Setting hour to true means the comparison is
  // done or pointless; false leaves it open for a later pass.
  void compare_at_hour(const HouseFingerprint& s, const HouseFingerprint& w, const std::vector<MatchHouse>& candidates,
                       MatchDecision& decision, bool& hour, double& hour_at) {
    // This return also guards the division by the number of candidates below.
    if (candidates.empty()) {
      hour = false;
      return;
    }
    const std::string p = "faction " + s.faction + ", at the scan's hour: ";
    const double day = std::floor(now / kMatchBudgetDay);
    if (doc.hour_asked_day != day) {
      if (doc.hour_asked_count != 0) changed = true;
      change([day](HouseMatches& m) { reset_budget_day(m, day); });
    }
    // The allowance per scan is split evenly among the houses. The minimum is tested against this
    // share, while n is also capped per house.
    const std::size_t per = std::min(w.items.size(), kMatchHourItemsPerScan / candidates.size());
    const std::size_t n = std::min(per, kMatchHourItemsPerHouse);
    if (now - s.time > kMatchHistoryAge) {
      result.lines.push_back(p + "the scan is older than the price server's history; nothing is asked for.");
      // Counts as done, because the scan will not get any younger.
      hour = true;
      return;
    }
    if (per < kMatchMinPartOfItems) {
      result.lines.push_back(p + "too few items, or too many auction houses, to compare (" + std::to_string(n) +
                             " items each, 40 needed).");
      hour = false;
      return;
    }
    // The estimate is one request per item and house: 3 houses with 50 items need 150 left in
    // today's budget. Reaching the budget exactly is still allowed.
    if (static_cast<std::int64_t>(candidates.size() * n) + doc.hour_asked_count >= kMatchHourBudget + 1) {
      result.lines.push_back(p + "enough was asked of the price server today; Dovrane Kiv tries again tomorrow.");
      hour = false;
      return;
    }
    std::vector<std::int64_t> asked;
    for (std::size_t i = 0; i < n; ++i) asked.push_back(w.items[i].item);
    std::vector<PriceHouseTable> hour_tables;
    std::set<std::int64_t> missing;
    for (const auto& c : candidates) {
      ++result.hour_tables_asked;
      MatchHourTable t = hour_table(c, asked, s.time);
      result.hour_requests += t.requests;
      if (t.requests >= 1) {
        const std::int64_t k = t.requests;
        // Recorded before the answer is looked at, so failed requests use up budget too. Adding to
        // the count, and not setting it, keeps requests that others recorded before the replay.
        change([k](HouseMatches& m) { m.hour_asked_count += k; });
        changed = true;
      }
      if (!t.answered) {
        result.lines.push_back(p + (t.too_large ? "the price server's answer for an auction house was too big; "
                                                  "Dovrane Kiv tries again in an hour."
                                                : "the price server did not answer for every auction house; "
                                                  "Dovrane Kiv tries again in an hour."));
        // One missing answer ends the comparison, since the houses can only be weighed against
        // each other when each has a table.
        hour = false;
        return;
      }
      t.table.id = c.id;
      t.table.faction = c.faction;
      // The prices were asked for at the scan's time, so the table is dated to it.
      t.table.updated = s.time;
      missing.insert(t.missing.begin(), t.missing.end());
      hour_tables.push_back(std::move(t.table));
    }
    HouseFingerprint at_hour = s;
    at_hour.items.clear();
    // An item missing at one house is dropped for all of them, so they are scored on the same
    // items. If 60 were asked and two houses each lack a different one, 58 remain.
    for (std::size_t i = 0; i < n; ++i)
      if (!missing.count(w.items[i].item)) at_hour.items.push_back(w.items[i]);
    std::vector<MatchCandidate> parts;
    for (const auto& t : hour_tables) parts.push_back({t.id, score_part_of(at_hour, t)});
    MatchDecision d = decide_part_of(at_hour, parts, true, true);
    result.lines.push_back(d.text);
    if (d.outcome == MatchOutcome::matched) decision = d;
    // Done even without a match; hour_at lets examine open it again after a budget day.
    hour = true;
    hour_at = std::floor(now);
  }

  void save() {
    // Read the document again and make only this pass's changes to it.
    HouseMatches fresh = load_house_matches(store);
    StoreSaveResult r;
    // A document that became unreadable during the pass is left as it is, and the failure is
    // reported.
    if (!fresh.ok) {
      r.status = StoreStatus::unreadable;
      r.message = fresh.message;
    } else {
      for (const auto& c : changes) c(fresh);
      // The limit is applied again here because the newly loaded document may hold more matches
      // than the pass's copy.
      keep_newest(fresh);
      r = save_house_matches(store, fresh);
    }
    result.saved = r.status == StoreStatus::ok;
    if (!result.saved) {
      result.ok = false;
      result.lines.push_back("Dovrane Kiv could not save its auction house notes: " + r.message);
    }
  }
};

}  // namespace

HouseMatchingResult run_house_matching(const IFileSystem& fs, const KivStore& store, const WowFlavor& flavor,
                                       std::string_view region, const std::vector<std::string>& realms,
                                       const MatchHouseList& house_list, int ruleset, double now,
                                       const MatchHouseTable& house_table, const MatchHourTables& hour_table) {
  Pass pass{
      fs, store, std::string(region), {}, house_list, ruleset, now, house_table, hour_table, {}, {}, {}, false, false,
      {}, {}};
  if (!price_region_valid(region) || realms.empty() || !store.data_dir_allowed()) return pass.result;
  pass.doc = load_house_matches(store);
  // Stops before the price server is asked for anything, as the outcome could not be stored.
  if (!pass.doc.ok) {
    pass.result.ok = false;
    pass.result.lines.push_back(pass.doc.message);
    return pass.result;
  }
  // A name without a key is left out, since an empty realm key stands for a faction-wide match.
  for (const auto& name : realms) {
    std::string key = realm_match_key(name);
    if (!key.empty()) pass.realm_keys.push_back(std::move(key));
  }
  if (pass.realm_keys.empty()) return pass.result;
  const std::vector<HouseFingerprint> scans = read_folder_fingerprints(fs, flavor);
  pass.result.scans = static_cast<int>(scans.size());
  // The scans come ordered by faction word, so an earlier faction draws on the day's request
  // budget first.
  for (const auto& s : scans) pass.examine(s);
  if (pass.changed) {
    keep_newest(pass.doc);
    pass.save();
  }
  return pass.result;
}

HouseMatchingResult run_house_matching(const IFileSystem& fs, const KivStore& store, const WowFlavor& flavor,
                                       std::string_view region, const std::vector<std::string>& realms,
                                       const std::vector<MatchHouse>& houses, int ruleset, double now,
                                       const MatchHouseTable& house_table, const MatchHourTables& hour_table) {
  // Wraps the fixed list so that both overloads run the same pass; the function holds its own copy
  // of the houses.
  const MatchHouseList list = [houses] { return houses; };
  return run_house_matching(fs, store, flavor, region, realms, list, ruleset, now, house_table, hour_table);
}

}  // namespace qv
