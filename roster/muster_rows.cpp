/*
 * Turns the loaded roster into the character table, the choices of its three filters and the gold
 * totals. muster_rows filters first, then formats each character and sorts the result; the choice
 * functions and muster_totals look at the whole roster, whatever filter is set. Rows and totals
 * share the game rank and the realm key, so both list games and realms in the same order. Missing
 * values appear as a dash in the text and as -1 in the matching number.
 */
#include "roster/muster_rows.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "roster/muster_texts.h"

namespace kiv {

namespace {

const char kDash[] = "\xe2\x80\x94";  // the em dash of a value not saved

// Lower ranks are listed first; a folder name not known here goes after the two known games.
int game_rank(const std::string& flavor_dir) {
  if (flavor_dir == "_forever_") return 0;
  if (flavor_dir == "_classic_era_") return 1;
  return 2;
}

// An empty filter field lets everything through. Since empty is taken for that, characters without
// a realm are picked by the special value kMusterNoRealm.
bool passes(const qv::CharacterRecord& c, const MusterFilter& f) {
  if (!f.game.empty() && c.flavor_dir != f.game) return false;
  if (!f.faction.empty() && c.faction != f.faction) return false;
  if (f.realm.empty()) return true;
  if (f.realm == kMusterNoRealm) return c.realm_shown.empty();
  return c.realm_shown == f.realm;
}

std::string or_dash(std::string s) { return s.empty() ? std::string(kDash) : s; }

void join_label(std::string& label, const std::string& part) {
  if (part.empty()) return;
  if (!label.empty()) label += " \xc2\xb7 ";
  label += part;
}

}  // namespace

// Only the letters A to Z are changed; other bytes pass through, so UTF-8 names stay intact.
std::string muster_fold(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The folded name leads, so spellings differing only in case stand together, and the exact name
// after the separator keeps them distinct: "Ab" gives "ab", \x01, "Ab". The separator is lower
// than any printable character, so a short name comes before a longer one that begins with it.
std::string muster_realm_key(std::string_view realm) {
  std::string key = muster_fold(realm);
  key += '\x01';
  key.append(realm);
  return key;
}

// Without a class name the class file stands in, so "WARRIOR" becomes "Warrior".
std::string muster_class_text(const qv::CharacterRecord& record) {
  if (!record.class_name.empty()) return record.class_name;
  std::string out = muster_fold(record.class_file);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::vector<MusterRow> muster_rows(const MusterData& data, const MusterFilter& filter, double now) {
  // The sort keys are worked out once per row, so the comparison need not fold names again each
  // time.
  struct Keyed {
    MusterRow row;
    int rank;
    std::string realm_key;
    std::string folded_name;
  };
  std::vector<Keyed> keyed;
  for (std::size_t i = 0; i < data.characters.size(); ++i) {
    const qv::CharacterRecord& c = data.characters[i];
    if (!passes(c, filter)) continue;
    MusterRow r;
    // The position in data.characters, not in the table. It survives filtering and sorting and is
    // the index muster_detail expects.
    r.index = i;
    r.name = c.name;
    r.realm = c.realm_shown;
    r.game = muster_game_title(c.flavor_dir);
    r.class_text = or_dash(muster_class_text(c));
    r.class_file = c.class_file;
    r.level_text = c.level ? std::to_string(*c.level) : std::string(kDash);
    r.faction = or_dash(c.faction);
    r.gold_text = c.money ? muster_gold_text(*c.money) : std::string(kDash);
    r.played_text = c.played ? muster_duration_short(c.played->total) : std::string(kDash);
    r.seen_text = or_dash(muster_ago_text(c.last_seen, now));
    r.level = c.level ? *c.level : -1;
    r.copper = c.money ? *c.money : -1;
    r.played = c.played ? c.played->total : -1.0;
    r.seen = c.last_seen > 0 ? c.last_seen : -1.0;
    r.in_alts = c.in_alts;
    keyed.push_back({std::move(r), game_rank(c.flavor_dir), muster_realm_key(c.realm_shown), muster_fold(c.name)});
  }
  // Realms differing only in letter case are told apart by the exact text
  // (the realm key), so the order is strict and well defined.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.realm_key != b.realm_key) return a.realm_key < b.realm_key;
    // Higher levels come first, which puts an unknown level, held as -1, at the end of its realm.
    if (a.row.level != b.row.level) return a.row.level > b.row.level;
    return a.folded_name < b.folded_name;
  });
  std::vector<MusterRow> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) out.push_back(std::move(k.row));
  return out;
}

std::vector<MusterChoice> muster_game_choices(const MusterData& data) {
  std::vector<MusterChoice> out{{"", "Every game"}};
  bool forever = false, era = false;
  for (const auto& c : data.characters) {
    forever = forever || c.flavor_dir == "_forever_";
    era = era || c.flavor_dir == "_classic_era_";
  }
  if (forever) out.push_back({"_forever_", muster_game_title("_forever_")});
  if (era) out.push_back({"_classic_era_", muster_game_title("_classic_era_")});
  return out;
}

std::vector<MusterChoice> muster_realm_choices(const MusterData& data) {
  std::vector<MusterChoice> out{{"", "Every realm"}};
  // Keyed like the table's sort, so each spelling is offered once and in the same order as the
  // rows.
  std::map<std::string, std::string> realms;
  bool without = false;
  for (const auto& c : data.characters) {
    if (c.realm_shown.empty())
      without = true;
    else
      realms.emplace(muster_realm_key(c.realm_shown), c.realm_shown);
  }
  for (const auto& [key, realm] : realms) out.push_back({realm, realm});
  // Offered only beside real realm names; if no character had one, it would select the same rows
  // as "Every realm".
  if (!realms.empty() && without) out.push_back({kMusterNoRealm, "No realm name"});
  return out;
}

std::vector<MusterChoice> muster_faction_choices(const MusterData& data) {
  std::vector<MusterChoice> out{{"", "Every faction"}};
  std::set<std::string> factions;
  for (const auto& c : data.characters)
    if (!c.faction.empty()) factions.insert(c.faction);
  for (const auto& f : factions) out.push_back({f, f});
  return out;
}

MusterTotals muster_totals(const MusterData& data) {
  MusterTotals t;
  std::map<std::tuple<int, std::string, std::string>, MusterTotalLine> groups;
  int with_gold = 0;
  for (const auto& c : data.characters) {
    ++t.characters;
    if (!c.money) {
      ++t.without_gold;
      // A character without saved money is counted but joins no group, so it neither adds a line
      // nor raises a line's character count.
      continue;
    }
    ++with_gold;
    t.copper = muster_add(t.copper, *c.money);
    // The map's key order is also the order of the lines: game, realm, then faction.
    auto [it, added] = groups.try_emplace({game_rank(c.flavor_dir), muster_realm_key(c.realm_shown), c.faction});
    MusterTotalLine& line = it->second;
    if (added) {
      line.label = muster_game_title(c.flavor_dir);
      join_label(line.label, c.realm_shown);
      join_label(line.label, c.faction);
    }
    line.copper = muster_add(line.copper, *c.money);
    ++line.characters;
  }
  t.headline = muster_totals_headline(t.copper, with_gold, t.without_gold);
  for (auto& [key, line] : groups) {
    // Made only now that the sums are complete, and before the line is moved into the result.
    line.text = muster_total_line(line.label, line.copper, line.characters);
    t.lines.push_back(std::move(line));
  }
  return t;
}

}  // namespace kiv
