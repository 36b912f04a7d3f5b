/*
 * Builds the price file the game addon reads, writes it and reads it back. Tables pass through a
 * maker that settles, for each wanted realm and faction, which house applies: first the houses
 * that name the realm, then known matches, then guesses or the only candidate. One function
 * renders the data lines for both the file text and the data sum, so the two describe the same
 * content. Writing takes the plans writer lock unless everything is already in place, and success
 * is reported as written only after the file has been compared with the text.
 */
#include "prices/prices_file.h"

#include <algorithm>
#include <cstdio>

#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "install/plans_lock.h"
#include "plans/plan_file.h"
#include "plans/prices_text.h"
#include "plans/send_words.h"
#include "prices/price_config.h"
#include "reports/tickets_file.h"

namespace qv {

namespace {

// 32 MiB; a larger file is treated as absent instead of being parsed.
constexpr std::size_t kPricesReadLimit = 33554432;

void append_whole(std::string& out, std::int64_t n) { out += std::to_string(n); }

// The data lines: region to the houses block.
void append_data(std::string& out, const PricesFile& pf) {
  // These lines feed the data sum as well as the file, so a change in spacing or order alters the
  // sum even when the prices are the same.
  append_prices_source_lines(out, pf.region);
  if (!pf.commodities.empty()) {
    out += "\tcommodities = ";
    append_lua_quoted(out, pf.commodities);
    out += ",\n";
  }
  if (pf.realms.empty()) {
    out += "\trealms = {},\n";
  } else {
    out += "\trealms = {\n";
    for (const auto& [realm, factions] : pf.realms) {
      out += "\t\t[";
      append_lua_quoted(out, realm);
      out += "] = {";
      bool first = true;
      for (const auto& [faction, house] : factions) {
        out += first ? " " : ", ";
        first = false;
        // The faction is written as a bare Lua key, unlike the quoted realm, so it must be a plain
        // word such as Horde.
        out += faction;
        out += " = ";
        append_lua_quoted(out, house);
      }
      out += " },\n";
    }
    out += "\t},\n";
  }
  // This block is left out when there are no guesses, whereas realms and houses are written as
  // empty tables.
  if (!pf.guessed.empty()) {
    out += "\tguessed = {\n";
    for (const auto& [realm, factions] : pf.guessed) {
      out += "\t\t[";
      append_lua_quoted(out, realm);
      out += "] = {";
      bool first = true;
      for (const auto& faction : factions) {
        out += first ? " " : ", ";
        first = false;
        out += faction;
        out += " = true";
      }
      out += " },\n";
    }
    out += "\t},\n";
  }
  if (pf.houses.empty()) {
    out += "\thouses = {},\n";
    return;
  }
  out += "\thouses = {\n";
  char num[64];
  for (const auto& h : pf.houses) {
    out += "\t\t[";
    append_lua_quoted(out, h.id);
    out += "] = { faction = ";
    append_lua_quoted(out, h.faction);
    out += ", updated = ";
    // Prints the time as a whole number without an exponent.
    std::snprintf(num, sizeof num, "%.0f", h.updated);
    out += num;
    out += ", items = {\n";
    for (const auto& row : h.items) {
      out += "\t\t\t[";
      append_whole(out, row[0]);
      out += "] = { ";
      append_whole(out, row[1]);
      out += ", ";
      append_whole(out, row[2]);
      out += ", ";
      append_whole(out, row[3]);
      out += " },\n";
    }
    out += "\t\t} },\n";
  }
  out += "\t},\n";
}

std::string data_text(const PricesFile& pf) {
  std::string out;
  std::size_t rows = 0;
  for (const auto& h : pf.houses) rows += h.items.size();
  // Only an estimate to avoid regrowing: 1000 rows reserve 2048 + 48000 = 50048 bytes. A longer
  // text still fits.
  out.reserve(2048 + rows * 48);
  append_data(out, pf);
  return out;
}

}  // namespace

namespace {

// The price file being made from the kept tables, step by step.
struct FileMaker {
  PricesFile pf;
  double now = 0;
  std::map<std::string, std::string> wanted;  // match key -> the first name given for it
  // Keeps a house that serves several realms from being put into pf.houses more than once.
  std::set<std::string> added_ids;
  // Fresh tables that name no realms. The pointers lead into the caller's vector, so the maker
  // must not outlive it or see it changed.
  std::vector<const PriceHouseTable*> unlisted;
  std::map<std::string, int> unlisted_count;
  // Set once a fresh house table names any realm, wanted or not; from then on no faction-wide
  // default is made.
  bool listed = false;

  void add(const PriceHouseTable& t) {
    if (added_ids.insert(t.id).second) pf.houses.push_back(t);
  }
  // A table exactly at the age limit is still fresh, and so is one whose time lies ahead of now.
  bool fresh(const PriceHouseTable& t) const { return now - t.updated <= kPriceMaxAge; }

  // The realm name for a wanted key: the last name already in realms with
  // that key, else the name the characters gave.
  std::string realm_name_for(const std::string& key) const {
    // If a table lists "Storm-Reach" and a character gave "StormReach", both have the key
    // "stormreach" and the listed spelling is used, so a realm does not get two entries. The empty
    // name is skipped because it holds the defaults. The key must be in wanted, since at throws
    // otherwise.
    std::string found;
    bool any = false;
    for (const auto& entry : pf.realms) {
      if (!entry.first.empty() && realm_match_key(entry.first) == key) {
        found = entry.first;
        any = true;
      }
    }
    return any ? found : wanted.at(key);
  }

  const PriceHouseTable* find_unlisted(const std::string& id, const std::string& faction) const {
    for (const auto* u : unlisted)
      if (u->id == id && u->faction == faction) return u;
    return nullptr;
  }

  bool set_default(const std::string& faction, const std::string& house, bool guess) {
    // Defaults sit under the empty realm name. The first house set for a faction stays, so a
    // default from the matches is not replaced by a later guess. The result tells the caller
    // whether the table is now in use and must be added.
    if (listed) return false;
    auto all = pf.realms.find("");
    if (all != pf.realms.end() && all->second.count(faction)) return false;
    pf.realms[""][faction] = house;
    if (guess) pf.guessed[""].insert(faction);
    return true;
  }

  // Wanted realms: match key -> the first name given for it.
  void want(const std::vector<std::string>& realms) {
    for (const auto& name : realms) {
      std::string key = realm_match_key(name);
      if (key.empty()) continue;
      // emplace leaves an existing key alone, which keeps the first spelling.
      wanted.emplace(std::move(key), name);
    }
  }

  // The fresh tables: commodities, the houses that list a wanted realm, and
  // aside the houses that list none.
  void take_tables(const std::vector<PriceHouseTable>& tables) {
    for (const auto& t : tables) {
      // Stale tables are dropped before anything else, so they count neither as listed nor as
      // candidates for a guess.
      if (!fresh(t)) continue;
      if (t.id == "commodities") {
        add(t);
        pf.commodities = "commodities";
        continue;
      }
      if (t.realms.empty()) {
        unlisted.push_back(&t);
        ++unlisted_count[t.faction];
        continue;
      }
      listed = true;
      bool any = false;
      for (const auto& name : t.realms) {
        if (wanted.count(realm_match_key(name))) {
          // The realm is stored under the table's own spelling, and a later table for the same
          // realm and faction replaces the earlier id.
          pf.realms[name][t.faction] = t.id;
          any = true;
        }
      }
      if (any) add(t);
    }
  }

  // Matches per realm, then faction-wide matches.
  void take_matches(const RealmHouses& matches) {
    for (const auto& [key, first_name] : wanted) {
      auto m = matches.find(key);
      if (m == matches.end()) continue;
      for (const auto& [faction, house] : m->second) {
        // A match counts only if its house is among the fresh tables without realms and has the
        // same faction; otherwise the realm is left for the next step. One that counts replaces
        // what a listing set.
        const PriceHouseTable* u = find_unlisted(house, faction);
        if (!u) continue;
        pf.realms[realm_name_for(key)][faction] = house;
        add(*u);
      }
    }
    // Without wanted realms the faction-wide matches are not used at all.
    if (!wanted.empty()) {
      auto m = matches.find("");
      if (m != matches.end()) {
        for (const auto& [faction, house] : m->second)
          for (const auto* u : unlisted)
            if (u->id == house && u->faction == faction && set_default(faction, u->id, false)) add(*u);
      }
    }
  }

  // The guesses, fixed to the unlisted tables at hand.
  std::map<std::string, std::string> fix_guesses(const std::map<std::string, std::string>& guesses) const {
    std::map<std::string, std::string> fixed;
    for (const auto& [faction, house] : guesses) {
      if (unlisted.empty()) continue;
      if (find_unlisted(house, faction)) {
        fixed[faction] = house;
        continue;
      }
      // The guessed house is not at hand, so the faction's table with the most items stands in for
      // it. Equal sizes go to the smaller id as text: "12-horde" comes before "7-horde".
      const PriceHouseTable* busiest = nullptr;
      for (const auto* u : unlisted) {
        if (u->faction != faction) continue;
        if (!busiest || u->items.size() > busiest->items.size() ||
            (u->items.size() == busiest->items.size() && u->id < busiest->id))
          busiest = u;
      }
      if (busiest) fixed[faction] = busiest->id;
    }
    return fixed;
  }

  // The unlisted tables for the realms still without one: a fixed guess, or
  // the only table of its faction.
  void take_unlisted(const std::map<std::string, std::string>& fixed) {
    for (const auto* u : unlisted) {
      bool used;
      bool as_guess;
      auto g = fixed.find(u->faction);
      // With a guess for the faction only that house is used, and marked as guessed. Without one a
      // table is used only if it is the single candidate, so two Horde tables and no guess give no
      // Horde house.
      if (g != fixed.end()) {
        used = u->id == g->second;
        as_guess = true;
      } else {
        used = unlisted_count[u->faction] == 1;
        as_guess = false;
      }
      if (!used) continue;
      bool any = false;
      for (const auto& entry : wanted) {
        const std::string name = realm_name_for(entry.first);
        auto& factions = pf.realms[name];
        // Whatever a listing or a match settled stays; this step only fills gaps.
        if (factions.count(u->faction)) continue;
        factions[u->faction] = u->id;
        any = true;
        if (as_guess) pf.guessed[name].insert(u->faction);
      }
      if (set_default(u->faction, u->id, as_guess)) any = true;
      // A table that filled no gap and became no default is left out of the file.
      if (any) add(*u);
    }
  }
};

}  // namespace

PricesFile make_prices_file(std::string_view region, const std::vector<PriceHouseTable>& tables,
                            const std::vector<std::string>& realms, double now,
                            const std::map<std::string, std::string>& guesses, const RealmHouses& matches) {
  FileMaker m;
  m.pf.region = std::string(region);
  m.now = now;
  // The order matters: tables are tested against the wanted keys, matches and guesses look among
  // the unlisted tables found there, and guesses come last so that they cannot take the place of a
  // match.
  m.want(realms);
  m.take_tables(tables);
  m.take_matches(matches);
  m.take_unlisted(m.fix_guesses(guesses));
  // Sorting by id makes the houses block independent of the order in which the tables arrived.
  std::sort(m.pf.houses.begin(), m.pf.houses.end(),
            [](const PriceHouseTable& a, const PriceHouseTable& b) { return a.id < b.id; });
  // The move is needed because pf is a member; returning it plainly would copy every table.
  return std::move(m.pf);
}

std::string prices_file_text(const PricesFile& file, std::string_view stamp) {
  std::string out = data_text(file);
  out.insert(0, prices_file_head(stamp));
  out += "}\n";
  return out;
}

// The stamp is not part of the sum, so a new stamp alone does not look like new data.
std::string prices_data_sum(const PricesFile& file) { return plan_sum(data_text(file)); }

PriceFileWrite write_prices_file(const IFileSystem& fs, const WowFlavor& flavor, const std::string& text) {
  PriceFileWrite r;
  if (flavor.flavor != Flavor::Forever) {
    r.status = PlanSendStatus::NotAGameFolder;
    r.message = "prices are written for WoW Forever only";
    return r;
  }
  // Quick check: everything already in place, nothing written.
  const std::string tail = std::string("/") + flavor_dir_name(Flavor::Forever);
  // The quick check runs without the lock and only when the path ends in the game folder's own
  // name. The size test comes first because the subtraction would wrap around for a shorter path.
  if (flavor.dir.size() >= tail.size() && flavor.dir.compare(flavor.dir.size() - tail.size(), tail.size(), tail) == 0) {
    const std::string folder = join_path(flavor.dir, "Interface/AddOns", "DovraneSuite_Plans");
    const std::string prices = join_path(folder, "Prices.lua");
    // The other two addon files and the toc files must be there too; if one is missing, the full
    // way below prepares the folder even though the prices are right.
    if (file_has_text(fs, folder, "Prices.lua", text) && fs.is_file(join_path(folder, "Plans.lua")) &&
        fs.is_file(join_path(folder, "Tickets.lua"))) {
      if (plans_tocs_in_place(fs, folder)) {
        r.message = "already up to date";
        r.path = prices;
        return r;
      }
    }
  }
  // Held until the function returns, so preparing, replacing and reading back all happen under it.
  const PlansWriterLock lock(flavor);
  r.recovered = lock.recovered();
  if (lock.refused()) {
    r.status = PlanSendStatus::NotWritten;
    r.message = lock.refusal();
    return r;
  }
  std::string folder;
  std::string error;
  const int prepared = prepare_plans_addon_folder(fs, flavor, true, true, &folder, &error, nullptr, {}, &r.swept);
  if (prepared != 0) {
    // The number is cast straight to the status type, so the codes of the preparing function must
    // agree with PlanSendStatus.
    r.status = static_cast<PlanSendStatus>(prepared);
    r.message = error;
    return r;
  }
  r.path = join_path(folder, "Prices.lua");
  // Compared again under the lock, because the quick check may have failed over another file or
  // another writer may have finished meanwhile.
  if (file_has_text(fs, folder, "Prices.lua", text)) {
    r.message = "already up to date";
    return r;
  }
  ReplaceFailure failed = ReplaceFailure::None;
  if (!replace_file_durable(fs, r.path, text, &failed)) {
    // Here the new file is already in place, unlike the failure below, so the two need different
    // messages.
    if (failed == ReplaceFailure::NotConfirmed) {
      r.status = PlanSendStatus::NotConfirmed;
      r.message =
          "the price file is in place but the disk did not confirm it; a power cut may bring back what was there";
      return r;
    }
    r.status = PlanSendStatus::NotWritten;
    r.message = "the price file could not be written; what was there is untouched";
    return r;
  }
  std::string back;
  if (!fs.read(r.path, back) || back != text) {
    r.status = PlanSendStatus::NotReadBack;
    r.message = "the price file is in place but did not read back the same";
    return r;
  }
  r.message = "written";
  // Set only after the read-back matched; the "already up to date" returns leave it false.
  r.written = true;
  if (suite_not_installed(fs, flavor)) r.suite_missing = kiv::file_suite_missing_words(flavor.flavor, "price");
  return r;
}

std::optional<Value> read_prices_file(const IFileSystem& fs, const WowFlavor& flavor) {
  const std::string path = join_path(join_path(flavor.dir, "Interface/AddOns"), "DovraneSuite_Plans", "Prices.lua");
  if (!fs.is_file(path)) return {};
  std::string text;
  if (!fs.read_limited(path, text, kPricesReadLimit) || text.size() > kPricesReadLimit) return {};
  const ParseLimits limits;  // 2,000,000 values, 1 MiB strings, 1,000,000 entries
  ParseOutcome parsed = parse_saved_variables(text, limits);
  if (!parsed.file) return {};
  const auto& as = parsed.file->assignments;
  // Exactly one assignment with this name and a table value is accepted; an additional variable
  // makes the whole file count as absent.
  if (as.size() != 1 || as[0].name != "DovraneSuiteKivPrices" || !as[0].value.is_table()) return {};
  return as[0].value;
}

}  // namespace qv
