/*
 * Turns the Lua text of a profession table into a ProfData. load_prof_data parses the text, checks
 * format, game, engine numbers and professions in turn, and returns either the filled data or one
 * error message. The read functions each fill one struct through small typed getters, which answer
 * a missing or wrongly typed field with a fallback; rejecting a table is left to load_prof_data.
 * What is read is copied out, so the result does not depend on the parsed text. The lookups return
 * pointers into the ProfData they are called on.
 */
#include "professions/prof_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/lua_reader.h"
#include "core/value.h"

namespace kiv {

namespace {

// A number rounded to the nearest whole number (halves away from zero) and
// held within T's range, so an edited table can never overflow a member.
template <class T>
T whole_of(double d, T fallback) {
  // NaN fails both range comparisons below and would reach the cast, where converting it is
  // undefined behaviour.
  if (std::isnan(d)) return fallback;
  const double r = std::round(d);
  constexpr T lo = std::numeric_limits<T>::min();
  constexpr T hi = std::numeric_limits<T>::max();
  // The limits also catch the infinities. For a 32-bit member 3e9 becomes 2147483647, and -2.5
  // rounds to -3 and is kept.
  if (r <= static_cast<double>(lo)) return lo;
  // static_cast<double>(hi) of a 64-bit type rounds up to 2^63, itself out of range.
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<T>(r);
}

// Null means either that the value is not a table or that the key is absent. Callers can therefore
// ask any value for a field without checking its type first.
const qv::Value* get(const qv::Value& table, std::string_view key) {
  const qv::Table* t = table.table_or_null();
  return t ? t->find(key) : nullptr;
}

template <class T>
T whole(const qv::Value& table, std::string_view key, T fallback = 0) {
  const qv::Value* v = get(table, key);
  return v && v->is_number() ? whole_of<T>(v->as_number(), fallback) : fallback;
}

// Unlike whole, this neither rounds nor filters, so a NaN in the table comes through as it is.
double decimal(const qv::Value& table, std::string_view key, double fallback = 0) {
  const qv::Value* v = get(table, key);
  return v && v->is_number() ? v->as_number() : fallback;
}

// A missing field, a field of another type and an empty string all come out as an empty string.
std::string text(const qv::Value& table, std::string_view key) {
  const qv::Value* v = get(table, key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Follows Lua's own truth rule: only nil and false are false, so a field set to 0 or to an empty
// string counts as true.
bool flag(const qv::Value& table, std::string_view key) {
  const qv::Value* v = get(table, key);
  if (!v || v->is_nil()) return false;
  if (v->is_bool()) return v->as_bool();
  return true;
}

// Lets a reader keep a written 0 apart from a missing field, which whole would both return as 0.
// The has_ members for fees, prices and levels come from here.
bool is_number(const qv::Value& table, std::string_view key) {
  const qv::Value* v = get(table, key);
  return v && v->is_number();
}

// The entries of a table whose keys are numbers, in ascending key order.
std::vector<const qv::Value*> list_of(const qv::Value* v) {
  // Holds pointers to the parsed entries instead of copies, so the list may be used only while the
  // parsed file lives. Gaps in the keys are fine: 5, 1 and 2 give three values in the order 1, 2,
  // 5.
  std::vector<std::pair<double, const qv::Value*>> keyed;
  if (v) {
    if (const qv::Table* t = v->table_or_null()) {
      // A NaN key has to go before the sort, because it would break the strict ordering the
      // comparison must provide.
      for (const auto& e : t->entries())
        if (e.key.is_number() && !std::isnan(e.key.as_number())) keyed.emplace_back(e.key.as_number(), &e.value);
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const qv::Value*> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

// Entries that are not strings are dropped, so the result can be shorter than the list and its
// positions need not match the Lua keys.
std::vector<std::string> texts_of(const qv::Value* v) {
  std::vector<std::string> out;
  for (const qv::Value* e : list_of(v))
    if (e->is_string()) out.emplace_back(e->as_string());
  return out;
}

std::vector<std::int64_t> ids_of(const qv::Value* v) {
  std::vector<std::int64_t> out;
  for (const qv::Value* e : list_of(v))
    if (e->is_number()) out.push_back(whole_of<std::int64_t>(e->as_number(), 0));
  return out;
}

// A missing continent reads as -1, which leaves 0 free as a value the table can state. A missing
// minLevel reads as 1, and has_min_level tells that apart from a written 1.
ProfZone read_zone(const qv::Value& z) {
  ProfZone out;
  out.name = text(z, "name");
  out.map = whole<std::int64_t>(z, "map");
  out.count = whole<std::int64_t>(z, "count");
  out.has_min_level = is_number(z, "minLevel");
  out.min_level = whole<std::int32_t>(z, "minLevel", 1);
  out.max_level = whole<std::int32_t>(z, "maxLevel");
  out.skill = whole<std::int32_t>(z, "skill");
  out.side = text(z, "side");
  out.continent = whole<std::int32_t>(z, "continent", -1);
  return out;
}

// Nothing is filtered here: an entry that is not a table still gives a zone, made of the fallbacks
// alone.
std::vector<ProfZone> zones_of(const qv::Value* v) {
  std::vector<ProfZone> out;
  for (const qv::Value* e : list_of(v)) out.push_back(read_zone(*e));
  return out;
}

ProfRecipe read_recipe(const qv::Value& r) {
  ProfRecipe out;
  out.id = whole<std::int64_t>(r, "id");
  out.name = text(r, "name");
  out.has_learn = is_number(r, "learn");
  out.learn = whole<std::int32_t>(r, "learn", 1);
  out.yellow = whole<std::int32_t>(r, "yellow");
  out.green = whole<std::int32_t>(r, "green");
  out.grey = whole<std::int32_t>(r, "grey");
  if (const qv::Value* reagents = get(r, "reagents")) {
    if (const qv::Table* t = reagents->table_or_null()) {
      // The key is the item and the value its count, so [2589] = 2 becomes item 2589, count 2.
      // list_of would lose the keys, so the entries are walked directly.
      for (const auto& e : t->entries()) {
        if (!e.key.is_number() || !e.value.is_number()) continue;
        out.reagents.push_back(
            {whole_of<std::int64_t>(e.key.as_number(), 0), whole_of<std::int32_t>(e.value.as_number(), 0)});
      }
    }
  }
  // Makes the order independent of how the table lists its entries. Count decides between two keys
  // that round to the same item, which both stay in the list.
  std::sort(out.reagents.begin(), out.reagents.end(), [](const ProfReagent& a, const ProfReagent& b) {
    return a.item != b.item ? a.item < b.item : a.count < b.count;
  });
  out.makes = whole<std::int64_t>(r, "makes");
  out.makes_name = text(r, "makesName");
  // A recipe that states no count makes one.
  out.count = whole<std::int32_t>(r, "count", 1);
  out.source = text(r, "source");
  out.has_fee = is_number(r, "fee");
  out.fee = whole<std::int64_t>(r, "fee");
  out.has_vendor_fee = is_number(r, "vendorFee");
  out.vendor_fee = whole<std::int64_t>(r, "vendorFee");
  out.recipe_item = whole<std::int64_t>(r, "recipeItem");
  out.recipe_name = text(r, "recipeName");
  out.rep = flag(r, "rep");
  out.cooldown = flag(r, "cooldown");
  out.forever_missing = flag(r, "foreverMissing");
  out.learn_derived = flag(r, "learnDerived");
  out.limited = flag(r, "limited");
  out.spec = text(r, "spec");
  out.target = text(r, "target");
  out.focus = text(r, "focus");
  out.tools = ids_of(get(r, "tools"));
  const qv::Value* sides = get(r, "vendorSides");
  // True for any value but nil, even one that is not a string; vendor_sides is then empty while
  // this flag is set.
  out.has_vendor_sides = sides && !sides->is_nil();
  out.vendor_sides = text(r, "vendorSides");
  out.dropped_by = texts_of(get(r, "droppedBy"));
  out.vendor_zones = zones_of(get(r, "vendorZones"));
  return out;
}

std::vector<ProfRecipe> recipes_of(const qv::Value* v) {
  std::vector<ProfRecipe> out;
  for (const qv::Value* e : list_of(v)) out.push_back(read_recipe(*e));
  return out;
}

// Ranks have no has_ members, so a number the table leaves out cannot be told from a written 0.
ProfRank read_rank(const qv::Value& r) {
  ProfRank out;
  out.name = text(r, "name");
  out.max = whole<std::int32_t>(r, "max");
  out.min_skill = whole<std::int32_t>(r, "minSkill");
  out.min_level = whole<std::int32_t>(r, "minLevel");
  out.fee = whole<std::int64_t>(r, "fee");
  out.source = text(r, "source");
  out.book_name = text(r, "bookName");
  out.quest_title = text(r, "questTitle");
  out.hint = text(r, "hint");
  out.trainer_sides = text(r, "trainerSides");
  return out;
}

ProfNode read_node(const qv::Value& n) {
  ProfNode out;
  out.name = text(n, "name");
  out.learn = whole<std::int32_t>(n, "learn", 1);
  out.yellow = whole<std::int32_t>(n, "yellow");
  out.green = whole<std::int32_t>(n, "green");
  out.grey = whole<std::int32_t>(n, "grey");
  out.usable = flag(n, "usable");
  out.has_level = is_number(n, "minLevel");
  out.min_level = whole<std::int32_t>(n, "minLevel", 1);
  out.max_level = whole<std::int32_t>(n, "maxLevel");
  out.ore = texts_of(get(n, "ore"));
  out.ore_ids = ids_of(get(n, "oreIds"));
  out.zones = zones_of(get(n, "zones"));
  return out;
}

// The name is the key the profession stands under, not a field of its table.
Profession read_profession(const std::string& name, const qv::Value& p) {
  Profession out;
  out.name = name;
  out.kind = text(p, "kind");
  out.verified = flag(p, "verified");
  for (const qv::Value* e : list_of(get(p, "ranks"))) out.ranks.push_back(read_rank(*e));
  out.recipes = recipes_of(get(p, "recipes"));
  out.smelting = recipes_of(get(p, "smelting"));
  for (const qv::Value* e : list_of(get(p, "nodes"))) out.nodes.push_back(read_node(*e));
  out.zones = zones_of(get(p, "zones"));
  out.tools = ids_of(get(p, "tools"));
  const qv::Value* forever = get(p, "forever");
  out.has_forever = forever && forever->is_table();
  if (out.has_forever) {
    out.forever_checked = whole<std::int32_t>(*forever, "checked");
    out.forever_learn_derived = whole<std::int32_t>(*forever, "learnDerived");
  }
  // Gates are keyed by strings. A gate whose value is not a table is still stored, with its three
  // numbers at 0.
  if (const qv::Value* gates = get(p, "foreverGates")) {
    if (const qv::Table* t = gates->table_or_null()) {
      for (const auto& e : t->entries()) {
        if (!e.key.is_string()) continue;
        ProfForeverGate g;
        g.skill = whole<std::int32_t>(e.value, "skill");
        g.level = whole<std::int32_t>(e.value, "level");
        g.cap = whole<std::int32_t>(e.value, "cap");
        out.forever_gates[std::string(e.key.as_string())] = g;
      }
    }
  }
  return out;
}

// Keeps "no price for this side" apart from a price of 0. Only a value that is not a number gives
// nullopt; NaN is a number and gives 0.
std::optional<std::int64_t> optional_whole(const qv::Value& t, std::string_view key) {
  const qv::Value* v = get(t, key);
  if (!v || !v->is_number()) return std::nullopt;
  return whole_of<std::int64_t>(v->as_number(), 0);
}

ProfItem read_item(const qv::Value& i) {
  ProfItem out;
  out.name = text(i, "name");
  out.has_price = is_number(i, "price");
  out.price = whole<std::int64_t>(i, "price");
  out.price_source = text(i, "priceSource");
  out.has_reference_price = is_number(i, "referencePrice");
  out.reference_price = whole<std::int64_t>(i, "referencePrice");
  const qv::Value* side = get(i, "sidePrice");
  out.has_side_price = side && side->is_table();
  // Either side may be missing by itself, so has_side_price does not promise that both prices are
  // set.
  if (out.has_side_price) {
    out.side_price_a = optional_whole(*side, "A");
    out.side_price_h = optional_whole(*side, "H");
  }
  out.limited = flag(i, "limited");
  out.vendor = flag(i, "vendor");
  out.vendor_sides = text(i, "vendorSides");
  for (const qv::Value* e : list_of(get(i, "farm"))) {
    ProfFarmSpot f;
    f.name = text(*e, "name");
    f.min_level = whole<std::int32_t>(*e, "minLevel", 1);
    f.per_kill = decimal(*e, "perKill");
    out.farm.push_back(std::move(f));
  }
  out.disenchant = flag(i, "disenchant");
  out.ore = flag(i, "ore");
  return out;
}

// Writes straight into the caller's engine, and a missing number becomes 0, replacing whatever the
// member held. It judges nothing itself: load_prof_data checks the numbers the planner cannot do
// without.
void read_engine(const qv::Value& e, ProfEngine& out) {
  out.max_segment = whole<std::int32_t>(e, "maxSegment");
  out.seconds_per_node = decimal(e, "secondsPerNode");
  out.seconds_per_craft = decimal(e, "secondsPerCraft");
  out.seconds_per_catch = decimal(e, "secondsPerCatch");
  out.copper_per_second = decimal(e, "copperPerSecond");
  out.own_gather_weight = decimal(e, "ownGatherWeight");
  out.reliability = decimal(e, "reliability");
  out.fish_margin = whole<std::int32_t>(e, "fishMargin");
  // The bands keep the order of their keys, and catches_at relies on it: the first match wins and
  // the last band is the fallback.
  for (const qv::Value* b : list_of(get(e, "catchesPerPoint"))) {
    ProfCatchBand band;
    band.from = whole<std::int32_t>(*b, "from");
    band.to = whole<std::int32_t>(*b, "to");
    band.catches = decimal(*b, "catches");
    out.catches_per_point.push_back(band);
  }
  if (const qv::Value* g = get(e, "gatherText")) {
    if (const qv::Table* t = g->table_or_null()) {
      for (const auto& entry : t->entries()) {
        if (!entry.key.is_string()) continue;
        ProfGatherText gt;
        gt.verb = text(entry.value, "verb");
        gt.where = text(entry.value, "where");
        gt.tip = text(entry.value, "tip");
        out.gather_text[std::string(entry.key.as_string())] = std::move(gt);
      }
    }
  }
}

ProfDataResult fail(std::string message) {
  ProfDataResult r;
  r.error = std::move(message);
  return r;
}

}  // namespace

// Both ends of a band belong to it. With bands 1 to 75 giving 2 and 76 to 150 giving 3, skill 75
// gives 2 and skill 200 gives 3. A skill below the first band or in a gap also takes the last
// band's number.
double ProfEngine::catches_at(std::int32_t skill) const {
  if (catches_per_point.empty()) return 1;
  for (const ProfCatchBand& b : catches_per_point)
    if (b.from <= skill && skill <= b.to) return b.catches;
  return catches_per_point.back().catches;
}

// Null for an unknown name. The pointer is into this object's own map, so it must not be used
// after the ProfData is gone.
const Profession* ProfData::find(std::string_view name) const {
  auto it = professions.find(name);
  return it == professions.end() ? nullptr : &it->second;
}

const ProfItem* ProfData::item(std::int64_t id) const {
  auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

// An unknown item and one without a name read the same, so callers can put the result into a
// sentence without a check.
std::string ProfData::item_name(std::int64_t id) const {
  const ProfItem* i = item(id);
  return i && !i->name.empty() ? i->name : std::string("an item");
}

ProfDataResult load_prof_data(std::string_view text_in) {
  // The pointers and references taken below lead into this outcome, so it has to stay alive until
  // the last field is read.
  const qv::ParseOutcome parsed = qv::parse_saved_variables(text_in, qv::ParseLimits{});
  if (!parsed.file) return fail("The profession data is not plain data: " + parsed.error->message);
  const qv::Assignment* a = parsed.file->find("DovraneKivProfessions");
  if (!a || !a->value.is_table()) return fail("The profession data has no table of professions.");
  const qv::Value& root = a->value;
  // Format 2 added the recipes' tools and spell focus, the skinning bands'
  // beast levels and vendor items' reference prices; a format 1 table reads
  // as one without them.
  const std::int64_t format = whole<std::int64_t>(root, "format");
  // A table without a format reads as 0 and is turned away here too.
  if (format != 1 && format != 2) return fail("The profession data is of a format this Dovrane Kiv does not read.");
  ProfData data;
  data.game = text(root, "game");
  if (data.game != "era" && data.game != "forever")
    return fail("The profession data does not say which game it is for.");
  data.order = texts_of(get(root, "order"));
  for (std::string& s : texts_of(get(root, "secondary"))) data.secondary.insert(std::move(s));
  if (const qv::Value* e = get(root, "engine"); e && e->is_table()) read_engine(*e, data.engine);
  // The comparisons are negated so that NaN is refused as well, since NaN > 0 is false. Without an
  // engine table the defaults of ProfEngine face the same test.
  if (data.engine.max_segment < 1 || !(data.engine.reliability > 0) || !(data.engine.seconds_per_craft > 0) ||
      data.engine.catches_per_point.empty())
    return fail("The profession data has no planner numbers.");
  const qv::Value* profs = get(root, "professions");
  if (!profs || !profs->is_table()) return fail("The profession data has no professions.");
  for (const auto& e : profs->as_table().entries()) {
    // An entry of the wrong shape is skipped without an error; if the order names it, the loop
    // below reports it.
    if (!e.key.is_string() || !e.value.is_table()) continue;
    data.professions[std::string(e.key.as_string())] = read_profession(std::string(e.key.as_string()), e.value);
  }
  // Only the professions in the order are checked. One that is loaded but not named there stays in
  // the data without this test.
  for (const std::string& name : data.order) {
    const Profession* p = data.find(name);
    if (!p || p->ranks.empty() || (p->kind != "crafting" && p->kind != "gathering" && p->kind != "fishing"))
      return fail("The profession data has nothing for " + name + ".");
  }
  if (data.order.empty()) return fail("The profession data names no professions.");
  if (const qv::Value* items = get(root, "items")) {
    if (const qv::Table* t = items->table_or_null()) {
      for (const auto& e : t->entries()) {
        if (!e.key.is_number() || !e.value.is_table() || std::isnan(e.key.as_number())) continue;
        // Two keys that round to the same id share one place, and the later entry replaces the
        // earlier.
        data.items[whole_of<std::int64_t>(e.key.as_number(), 0)] = read_item(e.value);
      }
    }
  }
  ProfDataResult r;
  r.data = std::move(data);
  return r;
}

// Only exactly 1 takes the singular; 0 and negative counts take the plural.
std::string prof_count_text(std::int64_t count, std::string_view singular, std::string_view plural) {
  std::string out = std::to_string(count);
  out += ' ';
  out += count == 1 ? singular : plural;
  return out;
}

// The separator goes before each text but the first, so one text comes out unchanged and an empty
// list gives an empty string.
std::string prof_list_text(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += texts[i];
  }
  return out;
}

}  // namespace kiv
