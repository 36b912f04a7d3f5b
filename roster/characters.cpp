/*
 * Turns two saved Lua tables into one ordered list of character records. Four passes share one
 * CharacterReading: the detailed table, the bags, the gold history and the guide's list. Their
 * order matters, because later passes fill gaps and compare times that earlier ones left in the
 * record. Small helpers test each value's kind and range before it is stored. Around this core,
 * one read_characters maps and parses a file by path, the other admits only account files and
 * stamps folder and account on the records, and read_flavor_characters gathers a whole version
 * folder.
 */
#include "roster/characters.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qv {

namespace {

constexpr std::size_t kMaxCharacters = 2000;
// This cap and the next two count list positions looked at, so entries that are dropped for bad
// values use them up as well.
constexpr std::size_t kMaxProfessions = 50;
constexpr std::size_t kMaxSkills = 500;
constexpr std::size_t kMaxReputations = 1000;
// Below 2^53, so whole numbers up to this size are exact in a double and their cast to 64 bits
// cannot overflow.
constexpr double kMaxWhole = 1e15;

// 1 to 200 bytes, none below 0x20 and none 0x7F.
bool clean_text(std::string_view s) {
  if (s.empty() || s.size() > 200) return false;
  // Read as unsigned: in a signed char a UTF-8 byte such as 0xC3 would be negative and fail as a
  // control character.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool clean_string(const Value* v) { return v && v->is_string() && clean_text(v->as_string()); }

// Accepts null and values that are no table, so lookups can be nested, as in entry(entry(suite,
// "alts"), "realms"), without a test at each step. A break anywhere in the chain comes out as
// null.
const Value* entry(const Value* table, std::string_view key) {
  return table && table->is_table() ? table->as_table().find(key) : nullptr;
}
const Value* entry(const Value* table, double key) {
  return table && table->is_table() ? table->as_table().find(key) : nullptr;
}
bool is_table(const Value* v) { return v && v->is_table(); }

std::string plain_text(const Value* v) { return v && v->is_string() ? std::string(v->as_string()) : std::string(); }

// A finite number from lo to 10^15, truncated toward zero.
std::optional<std::int64_t> number_from(const Value* v, double lo) {
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->as_number();
  // The range is tested before truncation: with lo 1, 0.5 is refused and 2.9 becomes 2. NaN needs
  // the isfinite test, because both comparisons are false for it.
  if (!std::isfinite(d) || d < lo || d > kMaxWhole) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(d));
}

// A finite number from 0 to 10^15, truncated toward zero.
std::optional<std::int64_t> whole_number(const Value* v) { return number_from(v, 0); }

// The same as a time; 0 when the rule fails.
double whole_time(const Value* v) {
  const auto n = whole_number(v);
  // With 0 for a bad time, the std::max calls on last_seen can take the result unchecked and never
  // move it back.
  return n ? static_cast<double>(*n) : 0.0;
}

// A number key that is finite, at most 10^15 in magnitude and whole.
std::optional<std::int64_t> integral_key(const Value& key) {
  if (!key.is_number()) return std::nullopt;
  const double d = key.as_number();
  // Unlike number_from, a fraction is refused: key 3.5 must not turn into 3 and collide with the
  // real entry 3. Negative keys pass, and callers set their own range.
  if (!std::isfinite(d) || std::fabs(d) > kMaxWhole || d != std::floor(d)) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// Calls f(entry) for the entries at 1, 2, ... up to cap, stopping at the
// first index without an entry.
template <typename F>
void each_index(const Value* list, std::size_t cap, F&& f) {
  if (!is_table(list)) return;
  const Table& t = list->as_table();
  for (std::size_t i = 1; i <= cap; ++i) {
    const Value* e = t.find(static_cast<double>(i));
    // A list with entries at 1, 2 and 4 yields two calls. An entry that f itself turns down does
    // not end the walk.
    if (!e) break;
    f(*e);
  }
}

// Calls f(realm, name, character table) for every realm (string key, table)
// and character (string key, table) of a realm-keyed table.
template <typename F>
void each_character(const Value* by_realm, F&& f) {
  if (!is_table(by_realm)) return;
  for (const auto& realm : by_realm->as_table().entries()) {
    // A bad realm or character entry is skipped alone; the others are still visited.
    if (!realm.key.is_string() || !realm.value.is_table()) continue;
    const std::string realm_name(realm.key.as_string());
    for (const auto& ch : realm.value.as_table().entries()) {
      if (!ch.key.is_string() || !ch.value.is_table()) continue;
      // The two names are only known to be strings here. find_or_add_character decides whether
      // they are clean text.
      f(realm_name, std::string(ch.key.as_string()), ch.value);
    }
  }
}

// The caller must have tested that gear is a table, since as_table is called without a check. The
// link is kept whole, but only if an item id above 0 can be read from it.
std::map<std::int32_t, std::string> read_gear(const Value& gear) {
  std::map<std::int32_t, std::string> out;
  for (const auto& e : gear.as_table().entries()) {
    const auto slot = integral_key(e.key);
    if (!slot || *slot < 0 || *slot > 30 || !e.value.is_string()) continue;
    if (item_id_from_link(e.value.as_string()) <= 0) continue;
    out[static_cast<std::int32_t>(*slot)] = e.value.as_string();
  }
  return out;
}

std::vector<SkillEntry> read_skills(const Value& skills) {
  std::vector<SkillEntry> out;
  each_index(&skills, kMaxSkills, [&](const Value& e) {
    const Value* n = entry(&e, "n");
    const auto r = whole_number(entry(&e, "r"));
    // Name and rank are required; the highest rank and the category fall back to 0 and empty. The
    // lookups above may run before the is_table test because entry returns null for anything else.
    if (!e.is_table() || !clean_string(n) || !r) return;
    SkillEntry s;
    s.name = n->as_string();
    s.rank = *r;
    s.max_rank = whole_number(entry(&e, "m")).value_or(0);
    const Value* c = entry(&e, "c");
    if (clean_string(c)) s.category = c->as_string();
    out.push_back(std::move(s));
  });
  return out;
}

std::vector<ReputationEntry> read_reputation(const Value& rep) {
  std::vector<ReputationEntry> out;
  each_index(&rep, kMaxReputations, [&](const Value& e) {
    const Value* n = entry(&e, "n");
    const Value* s = entry(&e, "s");
    if (!e.is_table() || !clean_string(n) || !s || !s->is_number()) return;
    const double standing = s->as_number();
    // Written as a negated range so that NaN fails too. A standing of 4.5 passes the range and is
    // stopped by the floor comparison.
    if (!(standing >= 1 && standing <= 8) || standing != std::floor(standing)) return;
    ReputationEntry r;
    r.name = n->as_string();
    r.standing = static_cast<std::int32_t>(standing);
    const auto v = whole_number(entry(&e, "v"));
    const auto mx = whole_number(entry(&e, "mx"));
    // Both numbers are kept or neither: 3000 of 6000 is stored, while 7000 of 6000 leaves both
    // unset and still keeps the name and standing.
    if (v && mx && *mx >= 1 && *v <= *mx) {
      r.value = v;
      r.max = mx;
    }
    const Value* h = entry(&e, "h");
    if (clean_string(h)) r.header = h->as_string();
    out.push_back(std::move(r));
  });
  return out;
}

// A mail item key: a string of 1 to 15 ASCII digits, or an integral number key.
std::optional<std::int64_t> mail_item_id(const Value& key) {
  // The string "007" and the number 7 both give id 7, which is why read_mail adds counts instead
  // of assigning them. Fifteen digits at most keep the product below within 64 bits.
  if (key.is_string()) {
    const std::string_view s = key.as_string();
    if (s.empty() || s.size() > 15) return std::nullopt;
    std::int64_t id = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      id = id * 10 + (c - '0');
    }
    return id;
  }
  return integral_key(key);
}

MailSummary read_mail(const Value& mail) {
  MailSummary m;
  m.visited_at = whole_time(entry(&mail, "t"));
  m.letters = whole_number(entry(&mail, "n")).value_or(0);
  // Without a usable total, the letters shown stand in: n = 12 alone gives 12 for both.
  m.letters_total = whole_number(entry(&mail, "total")).value_or(m.letters);
  m.money = whole_number(entry(&mail, "money")).value_or(0);
  const Value* items = entry(&mail, "items");
  if (is_table(items)) {
    for (const auto& e : items->as_table().entries()) {
      const auto id = mail_item_id(e.key);
      // A count below 1 drops the item, so no id is listed with nothing behind it.
      const auto count = number_from(&e.value, 1);
      if (!id || *id <= 0 || !count) continue;
      // Fewer than twenty keys can name one id (leading zeros), each at most
      // 10^15, so the sum stays far inside 64 bits.
      m.items[*id] += *count;
    }
  }
  return m;
}

// Assigns its fields outright instead of merging, so it has to run before the passes that only
// fill gaps. Texts of the wrong kind become empty and numbers become unset, which keeps an unknown
// level apart from level 0. The caller sets in_alts and last_seen.
void read_alts_entry(CharacterRecord& r, const Value& t) {
  r.faction = plain_text(entry(&t, "faction"));
  r.race = plain_text(entry(&t, "race"));
  r.race_file = plain_text(entry(&t, "raceFile"));
  r.class_name = plain_text(entry(&t, "class"));
  r.class_file = plain_text(entry(&t, "classFile"));
  r.level = whole_number(entry(&t, "level"));
  r.xp = whole_number(entry(&t, "xp"));
  r.xp_max = whole_number(entry(&t, "xpMax"));
  r.rested = whole_number(entry(&t, "rested"));
  const Value* resting = entry(&t, "resting");
  r.resting = resting && resting->is_bool() ? std::optional<bool>(resting->as_bool()) : std::nullopt;
  r.zone = plain_text(entry(&t, "zone"));
  r.subzone = plain_text(entry(&t, "sub"));
  r.hearth = plain_text(entry(&t, "hearth"));
  r.spec = plain_text(entry(&t, "spec"));
  r.ilvl = whole_number(entry(&t, "ilvl"));
  r.money = whole_number(entry(&t, "money"));
  r.saved_at = whole_time(entry(&t, "t"));
  const Value* played = entry(&t, "played");
  const auto total = whole_number(entry(played, "total"));
  r.played.reset();
  // Only a usable total makes a played record; the level time and the report time may be missing
  // and are then 0.
  if (is_table(played) && total) {
    PlayedTime p;
    p.total = static_cast<double>(*total);
    p.this_level = whole_time(entry(played, "level"));
    p.at = whole_time(entry(played, "at"));
    r.played = p;
  }
  const Value* profs = entry(&t, "profs");
  // The flag tells a saved but empty table from one that was never saved, which the lists alone
  // cannot show. The same holds for skills and reputation below.
  r.has_professions = is_table(profs);
  // When profs is null, entry passes null on and read_profession_list returns an empty list.
  r.primary_professions = read_profession_list(entry(profs, "prim"));
  r.secondary_professions = read_profession_list(entry(profs, "sec"));
  const Value* gear = entry(&t, "gear");
  r.gear = is_table(gear) ? read_gear(*gear) : std::map<std::int32_t, std::string>();
  const Value* skills = entry(&t, "skills");
  r.has_skills = is_table(skills);
  r.skills = r.has_skills ? read_skills(*skills) : std::vector<SkillEntry>();
  const Value* rep = entry(&t, "rep");
  r.has_reputation = is_table(rep);
  r.reputation = r.has_reputation ? read_reputation(*rep) : std::vector<ReputationEntry>();
  const Value* mail = entry(&t, "mail");
  r.mail = is_table(mail) ? std::optional<MailSummary>(read_mail(*mail)) : std::nullopt;
}

// Adds to a record that the detailed pass may have filled already. Faction and class are taken
// only where still empty, while bags and bank are replaced.
void read_inventory_entry(CharacterRecord& r, const Value& t) {
  r.in_inventory = true;
  if (r.faction.empty()) r.faction = plain_text(entry(&t, "faction"));
  if (r.class_name.empty()) r.class_name = plain_text(entry(&t, "class"));
  r.bags = read_bag_list(entry(&t, "bags"));
  r.bank = read_bag_list(entry(&t, "bank"));
  r.bags_saved_at = whole_time(entry(&t, "t"));
  r.bank_seen = whole_time(entry(&t, "bankSeen"));
  // The bags' gold wins only when saved strictly after the detailed entry,
  // or when the detailed entry had none.
  const auto money = whole_number(entry(&t, "money"));
  if (money && (!r.money || r.bags_saved_at > r.last_seen)) r.money = money;
  // Must stay after the gold test, which needs the detailed entry's time. With that entry saved at
  // 100, bags saved at 100 leave its gold alone and bags saved at 101 replace it; raised first,
  // last_seen could never be below bags_saved_at.
  r.last_seen = std::max(r.last_seen, r.bags_saved_at);
}

}  // namespace

std::vector<ProfessionEntry> read_profession_list(const Value* list) {
  std::vector<ProfessionEntry> out;
  each_index(list, kMaxProfessions, [&](const Value& e) {
    // Entries are positional: {"Mining", 150, 225} gives name, rank and highest rank. A missing or
    // bad number becomes 0 and the profession stays.
    const Value* name = entry(&e, 1.0);
    if (!e.is_table() || !clean_string(name)) return;
    ProfessionEntry p;
    p.name = name->as_string();
    p.rank = whole_number(entry(&e, 2.0)).value_or(0);
    p.max_rank = whole_number(entry(&e, 3.0)).value_or(0);
    out.push_back(std::move(p));
  });
  return out;
}

std::vector<Bag> read_bag_list(const Value* containers) {
  std::vector<Bag> out;
  if (!is_table(containers)) return out;
  // Room for every entry up to the most there can be (ids -100 to 100, slots
  // 1 to 1000), so that no list is copied as it grows.
  out.reserve(std::min<std::size_t>(containers->as_table().entries().size(), 201));
  for (const auto& c : containers->as_table().entries()) {
    const auto id = integral_key(c.key);
    // A container with a bad id is left out whole; a bad size or family below only resets that
    // field to 0.
    if (!id || *id < -100 || *id > 100 || !c.value.is_table()) continue;
    Bag bag;
    bag.id = *id;
    const auto size = whole_number(entry(&c.value, "size"));
    // Out of range means unknown, not clamped: 1000 is kept and 1200 becomes 0.
    bag.size = size && *size <= 1000 ? static_cast<std::int32_t>(*size) : 0;
    const auto family = whole_number(entry(&c.value, "family"));
    // The bound is 2^31, so the largest value let through still fits the 32-bit field.
    bag.family = family && *family < 2147483648LL ? static_cast<std::int32_t>(*family) : 0;
    bag.slots.reserve(std::min<std::size_t>(c.value.as_table().entries().size(), 1000));
    // Slots share this table with the "size" and "family" fields, whose string keys fail
    // integral_key and are passed over.
    for (const auto& s : c.value.as_table().entries()) {
      const auto slot = integral_key(s.key);
      if (!slot || *slot < 1 || *slot > 1000 || !s.value.is_table()) continue;
      // A slot needs an item id of at least 1. A missing or bad count becomes 1, and a bad quality
      // becomes -1, because 0 is a valid quality.
      const auto item = number_from(entry(&s.value, 1.0), 1);
      if (!item) continue;
      BagSlot b;
      b.slot = static_cast<std::int32_t>(*slot);
      b.item_id = *item;
      b.count = number_from(entry(&s.value, 2.0), 1).value_or(1);
      const auto quality = whole_number(entry(&s.value, 3.0));
      b.quality = quality && *quality <= 100 ? static_cast<std::int32_t>(*quality) : -1;
      b.link = plain_text(entry(&s.value, 4.0));
      bag.slots.push_back(std::move(b));
    }
    std::sort(bag.slots.begin(), bag.slots.end(), [](const BagSlot& a, const BagSlot& b) { return a.slot < b.slot; });
    out.push_back(std::move(bag));
  }
  std::sort(out.begin(), out.end(), [](const Bag& a, const Bag& b) { return a.id < b.id; });
  return out;
}

// The pointer refers into a std::map, so it stays good while further records are added. An empty
// realm is allowed, but the name must be clean text.
CharacterRecord* find_or_add_character(CharacterReading& reading, const std::string& realm, const std::string& name) {
  if (!clean_text(name)) return nullptr;
  if (!realm.empty() && !clean_text(realm)) return nullptr;
  auto key = std::make_pair(realm, name);
  auto it = reading.records.find(key);
  // Known characters are found before the cap is tested, so with 2000 records later passes can
  // still add to them and only new ones are turned away.
  if (it != reading.records.end()) return &it->second;
  if (reading.records.size() >= kMaxCharacters) return nullptr;
  CharacterRecord r;
  r.flavor_dir = std::string(reading.flavor_dir);
  r.account = std::string(reading.account);
  r.realm = realm;
  r.name = name;
  r.label = characters_label(name, realm);
  r.realm_shown = characters_realm_shown(name, realm);
  return &reading.records.emplace(std::move(key), std::move(r)).first->second;
}

std::string characters_realm_shown(std::string_view name, std::string_view realm) {
  const std::size_t dash = name.find('-');
  // "Ann-Oak" already carries a realm, while "-Ann" and "Ann-" do not. Only the first dash is
  // looked at, and an empty name has none, so size() - 1 is never reached for it.
  if (dash != std::string_view::npos && dash != 0 && dash != name.size() - 1) return std::string();
  if (realm.empty()) return std::string();
  bool digits = true;
  for (char c : realm) digits = digits && c >= '0' && c <= '9';
  // One character other than a digit is enough to show the realm: "4512" is hidden and "Oak 2" is
  // shown.
  if (digits) return std::string();
  return std::string(realm);
}

std::string characters_label(std::string_view name, std::string_view realm) {
  const std::string shown = characters_realm_shown(name, realm);
  std::string out(name);
  if (!shown.empty()) out.append(" (").append(shown).append(")");
  return out;
}

std::int64_t item_id_from_link(std::string_view link) {
  constexpr std::string_view kMark = "item:";
  // A mark without a usable number does not end the search: "item:0 item:25" gives 25. The next
  // search starts one byte further on, so no later mark is missed.
  for (std::size_t at = link.find(kMark); at != std::string_view::npos; at = link.find(kMark, at + 1)) {
    std::int64_t id = 0;
    std::size_t digits = 0;
    // Reading stops after fifteen digits, which keeps the id within 64 bits however long the link
    // is.
    for (std::size_t i = at + kMark.size(); i < link.size() && digits < 15; ++i, ++digits) {
      const char c = link[i];
      if (c < '0' || c > '9') break;
      id = id * 10 + (c - '0');
    }
    if (digits > 0 && id > 0) return id;
  }
  return 0;
}

std::string_view item_name_in_link(std::string_view link) {
  const std::size_t open = link.find('[');
  if (open == std::string_view::npos) return {};
  // The search starts behind the opening bracket, so a "]" earlier in the link is ignored. "[]"
  // gives an empty name, the same as no brackets at all.
  const std::size_t close = link.find(']', open + 1);
  if (close == std::string_view::npos) return {};
  return link.substr(open + 1, close - open - 1);
}

std::string item_name_from_link(std::string_view link) { return std::string(item_name_in_link(link)); }

std::vector<CharacterRecord> characters_from_saved(const Value* suite, const Value* guide, std::string_view flavor_dir,
                                                   std::string_view account) {
  // Shared by all passes. It holds the folder and account as views, and each new record makes its
  // own copies of them.
  CharacterReading reading{{}, flavor_dir, account};
  if (is_table(suite)) {
    // 1. The detailed table.
    each_character(entry(entry(suite, "alts"), "realms"),
                   [&](const std::string& realm, const std::string& name, const Value& t) {
                     CharacterRecord* r = find_or_add_character(reading, realm, name);
                     if (!r) return;
                     r->in_alts = true;
                     read_alts_entry(*r, t);
                     // Has to be set before the bags pass, which compares its own save time with
                     // last_seen to choose the gold.
                     r->last_seen = std::max(r->last_seen, r->saved_at);
                   });
    // 2. The bags table: it may know characters the detailed table does not.
    each_character(entry(suite, "inventory"), [&](const std::string& realm, const std::string& name, const Value& t) {
      CharacterRecord* r = find_or_add_character(reading, realm, name);
      if (r) read_inventory_entry(*r, t);
    });
    // 3. The daily gold history, only for characters already known.
    each_character(entry(entry(suite, "musterGold"), "chars"),
                   [&](const std::string& realm, const std::string& name, const Value& list) {
                     auto it = reading.records.find(std::make_pair(realm, name));
                     if (it == reading.records.end()) return;
                     std::vector<GoldPoint>& points = it->second.gold_history;
                     for (const auto& e : list.as_table().entries()) {
                       const auto time = whole_number(entry(&e.value, 1.0));
                       const auto copper = whole_number(entry(&e.value, 2.0));
                       // Each point is a pair of time and copper, and both must be usable. The key
                       // of the entry is ignored, so the order comes from the sort below.
                       if (e.value.is_table() && time && copper) points.push_back({*time, *copper});
                     }
                     std::stable_sort(points.begin(), points.end(),
                                      [](const GoldPoint& a, const GoldPoint& b) { return a.time < b.time; });
                   });
  }
  // 4. The guide engine's list, keyed "Name-Realm".
  const Value* chars = entry(entry(guide, "alts"), "chars");
  if (is_table(guide) && is_table(chars)) {
    for (const auto& e : chars->as_table().entries()) {
      if (!e.key.is_string() || !e.value.is_table()) continue;
      const std::string_view key = e.key.as_string();
      std::string name = plain_text(entry(&e.value, "name"));
      std::string realm;
      // The realm is cut by the name's length, not at a dash: key "Ann-Two-Oaks" with name "Ann"
      // gives "Two-Oaks". A name that does not start the key is kept with an empty realm. With no
      // saved name the whole key becomes the name, and characters_realm_shown later recognises the
      // realm inside it. The size test comes first so that key[name.size()] stays in range.
      if (!name.empty() && key.size() > name.size() && key.compare(0, name.size(), name) == 0 &&
          key[name.size()] == '-')
        realm = key.substr(name.size() + 1);
      else if (name.empty())
        name = key;
      CharacterRecord* r = find_or_add_character(reading, realm, name);
      if (!r) continue;
      r->in_guide = true;
      // The suite's own faction wins; the guide's is used only where the earlier passes left none.
      if (r->faction.empty()) r->faction = plain_text(entry(&e.value, "faction"));
      r->last_seen = std::max(r->last_seen, whole_time(entry(&e.value, "seen")));
    }
  }
  std::vector<CharacterRecord> out;
  out.reserve(reading.records.size());
  // The map is ordered by realm and then name, so walking it gives the promised order without a
  // sort.
  for (auto& [key, record] : reading.records) out.push_back(std::move(record));
  return out;
}

CharacterReadResult read_characters(const IFileSystem& fs, const std::string& path, const ReaderOptions& options) {
  CharacterReadResult r;
  SavedVarsReader reader;
  reader.fs = &fs;
  reader.max_bytes = options.max_bytes;
  reader.tries = options.tries;
  reader.limits = options.limits;
  // The whole text is read and checked once, building only the suite's
  // table; the guide engine's table is read again from its own bytes (a
  // value's reading depends on nothing but them), so the other add-ons'
  // tables in the file are never built. The text is only scanned, so it is
  // mapped rather than copied.
  struct Source {
    // Declared first and so destroyed last, which lets the mapped bytes outlast both parse
    // results.
    FileView view;
    ReadResult read;
    std::optional<ParsedFile> guide;
  };
  auto source = std::make_shared<Source>();
  FileView& view = source->view;
  ReadResult& read = source->read;
  read = reader.read_keeping_view(path, "DovraneSuiteDB", view);
  r.status = read.status;
  r.message = read.message;
  if (r.status != ReadStatus::ok) {
    // Gives each failure a text, since read_flavor_characters puts it after the path in its
    // problem line.
    if (r.message.empty()) r.message = "the saved file could not be read";
    return r;
  }
  const std::string_view text = view.bytes();
  std::optional<ParsedFile>& guide = source->guide;
  // The recorded range is checked against the text before it is cut out. If the guide's table is
  // absent or does not parse, guide stays empty, the status stays ok and the suite's characters
  // are still returned.
  if (const Assignment* a = read.parsed->find("DovraneGuideDB"); a && a->begin < a->end && a->end <= text.size()) {
    const std::string_view own(text.data() + a->begin, static_cast<std::size_t>(a->end - a->begin));
    guide = std::move(parse_saved_variables_keeping(own, "DovraneGuideDB", reader.limits).file);
  }
  const Assignment* g = guide ? guide->find("DovraneGuideDB") : nullptr;
  r.characters = characters_from_saved(read.table("DovraneSuiteDB"), g ? &g->value : nullptr, "", "");
  // Done last, because view, read and guide are references into source. The records own their
  // texts, so they stay usable when source is not kept and is freed on return.
  if (options.keep_source) r.source = std::move(source);
  return r;
}

CharacterReadResult read_characters(const IFileSystem& fs, const SavedVarsFile& file, const ReaderOptions& options) {
  // Refused before the file is opened, so no read happens for a file of another kind or an old
  // name.
  if (!file.valid() || file.kind != SavedVarsKind::Account || file.old_name) {
    CharacterReadResult r;
    r.status = ReadStatus::not_plain;  // refused: not the suite's own account file
    r.message = "not a Dovrane Suite account file";
    return r;
  }
  CharacterReadResult r = read_characters(fs, file.path(), options);
  // The overload by path leaves both fields empty, so they are filled in here, where the file's
  // place is known.
  for (CharacterRecord& c : r.characters) {
    c.flavor_dir = flavor_dir_name(file.flavor);
    c.account = file.account;
  }
  return r;
}

std::vector<CharacterRecord> read_flavor_characters(const IFileSystem& fs, const WowFlavor& flavor,
                                                    std::vector<std::string>* problems) {
  ReaderOptions options;
  // These limits apply to each file by itself, not to the folder's total. keep_source stays false,
  // so one file's parsed tree is freed before the next file is read.
  options.max_bytes = 33554432;
  options.tries = 5;
  options.limits.max_values = 2000000;
  options.limits.max_string_bytes = 1048576;
  options.limits.max_table_entries = 1000000;
  std::vector<CharacterRecord> out;
  for (const SavedVarsFile& file : list_saved_vars(fs, flavor)) {
    // The read below would refuse these files as well, but skipping them here keeps them out of
    // the problem lines.
    if (file.kind != SavedVarsKind::Account || file.old_name) continue;
    CharacterReadResult r = read_characters(fs, file, options);
    if (r.status == ReadStatus::ok) {
      out.reserve(out.size() + r.characters.size());
      for (CharacterRecord& c : r.characters) out.push_back(std::move(c));
    } else if (problems) {
      // A failed file costs only its own characters; the loop goes on with the next account.
      problems->push_back(file.path() + ": " + r.message);
    }
  }
  return out;
}

}  // namespace qv
