#include "professions/prof_plan.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "professions/prof_odds.h"

namespace kiv {

namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// Counts from outside data are held at the 64-bit bounds rather than wrapped.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI64Max : kI64Min;
  return r;
}
std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kI64Min : kI64Max;
  return r;
}
std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kI64Max : kI64Min;
  return r;
}
// The smallest whole number not below d, held within 64 bits.
std::int64_t ceil_whole(double d) {
  if (std::isnan(d)) return 0;
  const double c = std::ceil(d);
  if (c >= 9.2e18) return kI64Max;
  if (c <= -9.2e18) return kI64Min;
  return static_cast<std::int64_t>(c);
}

// unpriced: units of items that have no price anywhere and that the
// character does not own. Such an item is never free: a route with fewer of
// them always wins.
struct Cost {
  double copper = 0;
  double seconds = 0;
  double weighted_seconds = 0;
  double unpriced = 0;
};

struct ReagentSource {
  double copper = 0;
  double seconds = 0;
  double weighted_seconds = 0;
  std::string source;
  const ProfRecipe* via = nullptr;
  double unpriced = 0;
};

struct RecipeSource {
  std::string source;
  std::int64_t fee = 0;
};

enum class Usable { Yes, NeedsDrop, No };

struct Candidate {
  const ProfRecipe* recipe = nullptr;
  const ProfNode* node = nullptr;
  double weight = 0;
  ProfColours colours;
};

struct Back {
  std::int32_t start = -1;
  std::int32_t candidate = -1;
  double crafts = 0;
};

// A fee the tables do not give: a trainer recipe without "fee", or a vendor
// recipe with neither a vendor price nor a fee.
bool fee_known(const ProfRecipe& r, const std::string& source) {
  if (source == "trainer") return r.has_fee;
  if (source == "vendor") return r.has_vendor_fee;
  return true;
}

// Order of a zone for a character of a side: the side's own zones, then the
// contested ones, then the other side's; all alike when the side is unknown.
int side_group(const std::string& side, std::int64_t map) {
  if (side != "A" && side != "H") return 0;
  const std::string_view own = prof_zone_side(map);
  return own.empty() ? 1 : own == side ? 0 : 2;
}

void apply_observed(const ProfPlanInput& input, const std::string& name, ProfColours& c) {
  auto it = input.observed.find(name);
  if (it == input.observed.end()) return;
  const ProfObservation& o = it->second;
  if (o.learn) c.learn = *o.learn;
  if (o.yellow) c.yellow = *o.yellow;
  if (o.green) c.green = *o.green;
  if (o.grey) c.grey = *o.grey;
}

}  // namespace

std::string_view prof_gather_things(std::string_view profession) {
  if (profession == "Mining") return "veins";
  if (profession == "Herbalism") return "herbs";
  if (profession == "Skinning") return "beasts";
  return "nodes";
}

std::string_view prof_home_zone_side(std::int64_t map) {
  switch (map) {
    case 1426:  // Dun Morogh
    case 1429:  // Elwynn Forest
    case 1438:  // Teldrassil
    case 1453:  // Stormwind City
    case 1455:  // Ironforge
    case 1457:  // Darnassus
      return "A";
    case 1411:  // Durotar
    case 1412:  // Mulgore
    case 1420:  // Tirisfal Glades
    case 1454:  // Orgrimmar
    case 1456:  // Thunder Bluff
    case 1458:  // Undercity
      return "H";
    default: return {};
  }
}

std::string_view prof_zone_side(std::int64_t map) {
  // The zones and cities friendly to one faction, by UI map, as the fishing
  // zone facts give their sides; every other zone is contested.
  switch (map) {
    case 1426:  // Dun Morogh
    case 1429:  // Elwynn Forest
    case 1432:  // Loch Modan
    case 1436:  // Westfall
    case 1438:  // Teldrassil
    case 1439:  // Darkshore
    case 1453:  // Stormwind City
    case 1455:  // Ironforge
    case 1457:  // Darnassus
      return "A";
    case 1411:  // Durotar
    case 1412:  // Mulgore
    case 1413:  // The Barrens
    case 1420:  // Tirisfal Glades
    case 1421:  // Silverpine Forest
    case 1454:  // Orgrimmar
    case 1456:  // Thunder Bluff
    case 1458:  // Undercity
      return "H";
    default: return {};
  }
}

ProfColours prof_recipe_colours(const ProfPlanInput& input, const ProfRecipe& recipe) {
  ProfColours c;
  c.learn = recipe.has_learn ? std::max(recipe.learn, 1) : 1;
  c.yellow = recipe.yellow;
  c.green = recipe.green;
  c.grey = recipe.grey;
  apply_observed(input, recipe.name, c);
  return c;
}

ProfColours prof_node_colours(const ProfPlanInput& input, const ProfNode& node) {
  ProfColours c;
  c.learn = std::max(node.learn, 1);
  c.yellow = node.yellow;
  c.green = node.green;
  c.grey = node.grey;
  apply_observed(input, node.name, c);
  return c;
}

class ProfPlanner::Impl {
 public:
  Impl(const ProfData& data, const ProfPlanInput& input)
      : data_(data), input_(input), engine_(data.engine), fastest_(input.strategy == "fastest") {
    mining_ = data.find("Mining");
    if (mining_) {
      for (const ProfRecipe& r : mining_->smelting)
        if (r.makes != 0) smelting_[r.makes] = &r;  // a later recipe replaces an earlier one
    }
  }

  ProfPlan run();
  ProfPrice price_of(std::int64_t item) const;

 private:
  double score(double copper, double seconds) const {
    return fastest_ ? seconds * kProfFastSecondWeight + copper * kProfFastCopperWeight
                    : seconds * engine_.copper_per_second + copper;
  }
  bool known(const std::string& name) const { return input_.known.count(name) > 0; }
  std::int64_t owned_of(std::int64_t item) const {
    auto it = input_.owned.find(item);
    return it == input_.owned.end() ? 0 : it->second;
  }

  bool vendor_blocked(const ProfItem* rec) const;
  std::optional<ProfPrice> rest_price_of(std::int64_t item) const;
  RecipeSource recipe_source(const ProfRecipe& r) const;
  const std::vector<const ProfRecipe*>& makers(const Profession* p, std::int64_t item);
  const ProfRecipe* recipe_making(const Profession* p, std::int64_t item);
  const ProfRecipe* maker_at(const Profession& p, std::int64_t item, std::int32_t skill);
  ReagentSource reagent_source(const Profession& q, std::int64_t item, int depth, std::int32_t skill);
  Cost reagent_cost(const Profession& q, const ProfRecipe& r, int depth, std::int32_t skill);
  Usable recipe_usable(const ProfRecipe& r, bool drops_allowed) const;
  double craft_weight(const ProfRecipe& r);
  void search(std::int32_t start);
  std::int32_t reached_from(std::int32_t from) const;
  std::vector<const ProfZone*> fish_zones(const Profession& p, std::int32_t skill) const;
  void node_zones(const ProfNode& node, ProfSegment& seg) const;
  void fishing_plan();
  void add_provenance_note();
  std::int32_t stop_at_untrainable_rank(std::int32_t from, std::int32_t goal);
  void search_plan(std::int32_t from, std::int32_t goal);
  void gather_candidates(std::vector<const ProfRecipe*>& found);
  void add_segments(std::int32_t from);
  void fill_needs();
  void fill_crafting_needs();
  void draw(std::int64_t item, std::int64_t q, int depth, std::int32_t at, std::vector<ProfMakeStep>& makes,
            std::map<std::int64_t, std::int64_t>& outside);
  void make(const ReagentSource& src, std::int64_t item, std::int64_t q, int depth, std::int32_t at,
            std::vector<ProfMakeStep>& makes);
  void add_tool(std::int64_t tool, std::int32_t at);
  void learn(const ProfRecipe* r, std::int32_t at);
  void add_material(std::int64_t item, std::int64_t qty);
  void add_profession_tools();

  const ProfData& data_;
  const ProfPlanInput& input_;
  const ProfEngine& engine_;
  bool fastest_;
  const Profession* mining_ = nullptr;
  std::map<std::int64_t, const ProfRecipe*> smelting_;
  std::map<const Profession*, std::map<std::int64_t, std::vector<const ProfRecipe*>>> making_;

  // One run's state.
  ProfPlan plan_;
  const Profession* prof_ = nullptr;
  std::int32_t goal_ = 0;
  std::vector<Candidate> candidates_;
  std::vector<const ProfNode*> above_level_;  // usable nodes left out for the character's level
  double cost_[302];
  Back back_[302];

  // What a crafting plan draws on as it goes, step by step.
  struct Flow {
    std::map<std::int64_t, std::int64_t> made_stock;  // made by the plan and not used yet
    std::map<std::int64_t, std::int64_t> owned_left;  // the character's own, not used yet
    std::map<std::int64_t, std::int64_t> outside;     // units owned or got, over the whole plan
    std::map<std::int64_t, ReagentSource> got_by;     // how the units that are not owned are got
    std::set<std::int64_t> tools_taken;
    std::set<const ProfRecipe*> learned;
    double copper = 0;
    double seconds = 0;
  };
  Flow flow_;
};

ProfPrice ProfPlanner::Impl::price_of(std::int64_t item) const {
  const ProfItem* rec = data_.item(item);
  std::optional<ProfPrice> fallback;
  if (rec) {
    bool to_auction = false;
    if (rec->has_side_price && !input_.side.empty()) {
      const bool horde = input_.side == "H";
      const std::optional<std::int64_t>& own = horde ? rec->side_price_h : rec->side_price_a;
      const std::optional<std::int64_t>& other = horde ? rec->side_price_a : rec->side_price_h;
      if (own) return {static_cast<double>(*own), "vendor"};
      if (other) {
        // Not sold on this side: the median of past auction prices where
        // the tables have it is a far better guess than the other side's
        // vendor price.
        fallback = ProfPrice{static_cast<double>(rec->has_reference_price ? rec->reference_price : *other), "guess"};
        to_auction = true;
      }
    }
    if (!to_auction && rec->has_price) {
      ProfPrice cand{static_cast<double>(rec->price), rec->price_source.empty() ? "guess" : rec->price_source};
      if (cand.price_source == "vendor") return cand;
      fallback = cand;
    }
  }
  if (input_.auction_price) {
    if (const std::optional<std::int64_t> v = input_.auction_price(item)) return {static_cast<double>(*v), "auction"};
  }
  if (fallback) return *fallback;
  return {0, "unknown"};
}

RecipeSource ProfPlanner::Impl::recipe_source(const ProfRecipe& r) const {
  // No vendor in the open world sells it (only one inside an instance, or
  // none): it is a recipe to find, whatever the side.
  if (r.has_vendor_sides && r.vendor_sides.empty() && r.source == "vendor") return {"drop", r.fee};
  if (r.has_vendor_sides && (r.source == "drop" || r.source == "vendor") && !input_.side.empty()) {
    const bool sold_here = r.vendor_sides.find(input_.side) != std::string::npos;
    if (r.source == "drop" && sold_here) return {"vendor", r.has_vendor_fee ? r.vendor_fee : r.fee};
    if (r.source == "vendor" && !sold_here) return {"drop", r.fee};
  }
  // A recipe bought from a vendor costs its price there; "fee" is a trainer's.
  if (r.source == "vendor" && r.has_vendor_fee) return {"vendor", r.vendor_fee};
  return {r.source, r.fee};
}

// The recipes of a profession that make an item, in list order.
const std::vector<const ProfRecipe*>& ProfPlanner::Impl::makers(const Profession* p, std::int64_t item) {
  static const std::vector<const ProfRecipe*> kNone;
  if (!p) return kNone;
  auto found = making_.find(p);
  if (found == making_.end()) {
    std::map<std::int64_t, std::vector<const ProfRecipe*>> m;
    for (const ProfRecipe& r : p->recipes)
      if (r.makes != 0) m[r.makes].push_back(&r);
    found = making_.emplace(p, std::move(m)).first;
  }
  auto it = found->second.find(item);
  return it == found->second.end() ? kNone : it->second;
}

const ProfRecipe* ProfPlanner::Impl::recipe_making(const Profession* p, std::int64_t item) {
  const std::vector<const ProfRecipe*>& m = makers(p, item);
  return m.empty() ? nullptr : m.front();  // the first recipe that makes an item wins
}

// The first recipe of a profession that makes an item and that the character
// has or can learn by `skill`: a plan makes nothing with a recipe it cannot
// have by the step that needs the item.
const ProfRecipe* ProfPlanner::Impl::maker_at(const Profession& p, std::int64_t item, std::int32_t skill) {
  for (const ProfRecipe* r : makers(&p, item))
    if (recipe_usable(*r, false) == Usable::Yes && prof_recipe_colours(input_, *r).learn <= skill) return r;
  return nullptr;
}

Cost ProfPlanner::Impl::reagent_cost(const Profession& q, const ProfRecipe& r, int depth, std::int32_t skill) {
  Cost c{0, engine_.seconds_per_craft, engine_.seconds_per_craft};
  for (const ProfReagent& g : r.reagents) {
    const ReagentSource s = reagent_source(q, g.item, depth, skill);
    c.copper += g.count * s.copper;
    c.seconds += g.count * s.seconds;
    c.weighted_seconds += g.count * s.weighted_seconds;
    c.unpriced += g.count * s.unpriced;
  }
  return c;
}

// The vendor route is closed: no vendor of the character's side sells it, or
// the vendors' stock is limited.
bool ProfPlanner::Impl::vendor_blocked(const ProfItem* rec) const {
  if (!rec) return false;
  if (!rec->has_side_price) return rec->limited;
  if (input_.side.empty()) return rec->limited;
  if (input_.side.size() == 1) return input_.side == "H" ? !rec->side_price_h : !rec->side_price_a;
  return !rec->side_price_a;
}

// What an item costs where a vendor's limited stock runs out: the auction
// house's price when known, else the tables' reference price (a "guess").
std::optional<ProfPrice> ProfPlanner::Impl::rest_price_of(std::int64_t item) const {
  if (input_.auction_price) {
    if (const std::optional<std::int64_t> v = input_.auction_price(item))
      return ProfPrice{static_cast<double>(*v), "auction"};
  }
  const ProfItem* rec = data_.item(item);
  if (rec && rec->has_reference_price) return ProfPrice{static_cast<double>(rec->reference_price), "guess"};
  return std::nullopt;
}

namespace {

// Stacks to buy for a number of units.
std::int64_t purchases(std::int64_t units) {
  return units <= 0 ? 0 : units / kProfUsualStack + (units % kProfUsualStack != 0 ? 1 : 0);
}

}  // namespace

// `skill`: the skill of the step that uses the item, which bounds the
// recipes that may make it.
ReagentSource ProfPlanner::Impl::reagent_source(const Profession& q, std::int64_t item, int depth, std::int32_t skill) {
  const ProfPrice p = price_of(item);
  const ProfItem* rec = data_.item(item);
  const bool blocked = vendor_blocked(rec);
  const double stack = static_cast<double>(kProfUsualStack);
  ReagentSource cur;
  if (p.price_source == "vendor" && !blocked) {
    const double secs = kProfPurchaseSeconds / stack;
    cur = {p.price, secs, secs, "vendor", nullptr};
  } else {
    double price = p.price;
    // A vendor of limited stock runs out long before a levelling plan does:
    // most of the need costs what the auction house asks.
    if (p.price_source == "vendor")
      if (const std::optional<ProfPrice> rest = rest_price_of(item)) price = rest->price;
    // A unit's share of its stack's purchase and of one search.
    const double secs = (kProfAuctionSeconds + kProfPurchaseSeconds) / stack;
    cur = {price * engine_.reliability, secs, secs, "ah", nullptr};
    // No price anywhere: it cannot be bought at a known cost. What the
    // character already has is used as it is.
    if (p.price_source == "unknown" && owned_of(item) <= 0) cur.unpriced = 1;
  }
  if (depth >= 3) return cur;

  const double cps = engine_.copper_per_second;
  auto better = [&](const ReagentSource& offer) {
    if (offer.unpriced != cur.unpriced) return offer.unpriced < cur.unpriced;
    if (fastest_)
      return offer.weighted_seconds * kProfFastSecondWeight + offer.copper * kProfFastCopperWeight <
             cur.weighted_seconds * kProfFastSecondWeight + cur.copper * kProfFastCopperWeight;
    // Making it wins when it costs no more, but not merely because both cost nothing.
    return (offer.copper <= cur.copper && !(offer.copper == 0 && cur.copper == 0)) ||
           offer.weighted_seconds * cps + offer.copper < cur.weighted_seconds * cps + cur.copper;
  };
  if (const ProfRecipe* r = maker_at(q, item, skill)) {
    const Cost sums = reagent_cost(q, *r, depth + 1, skill);
    const double f = r->count >= 1 ? 1.0 / r->count : 1.0;
    const ReagentSource offer{sums.copper * f,  sums.seconds * f, sums.weighted_seconds * f, "craft", r,
                              sums.unpriced * f};
    if (better(offer)) cur = offer;
  }
  if (input_.mining && mining_) {
    auto it = smelting_.find(item);
    if (it != smelting_.end()) {
      const ProfRecipe& s = *it->second;
      const Cost sums = reagent_cost(*mining_, s, depth + 1, skill);
      const double f = s.count >= 1 ? 1.0 / s.count : 1.0;
      const ReagentSource offer{sums.copper * f,  sums.seconds * f, sums.weighted_seconds * f, "smelt", &s,
                                sums.unpriced * f};
      if (better(offer)) cur = offer;
    }
  }
  if (input_.mining && rec && rec->ore) {
    const double secs = engine_.seconds_per_node * kProfMineNodeShare;
    const ReagentSource offer{p.price * kProfMinePriceShare, secs, fastest_ ? secs : secs * engine_.own_gather_weight,
                              "mine", nullptr};
    const double mine_score =
        fastest_ ? offer.weighted_seconds * kProfFastSecondWeight + offer.copper * kProfFastCopperWeight
                 : offer.weighted_seconds * cps + offer.copper;
    const double cur_score = fastest_
                                 ? cur.weighted_seconds * kProfFastSecondWeight + cur.copper * kProfFastCopperWeight
                                 : cur.weighted_seconds * cps + cur.copper;
    if (offer.unpriced != cur.unpriced ? offer.unpriced < cur.unpriced : mine_score < cur_score) cur = offer;
  }
  return cur;
}

Usable ProfPlanner::Impl::recipe_usable(const ProfRecipe& r, bool drops_allowed) const {
  // A recipe with a cooldown can be made once in days, never the dozens of
  // times a levelling step asks for, even when the character knows it.
  if (r.cooldown) return Usable::No;
  if (r.source == "auto") return Usable::Yes;
  if (known(r.name)) return Usable::Yes;
  if (r.forever_missing) return Usable::No;
  if (recipe_source(r).source == "drop" && !drops_allowed) return Usable::NeedsDrop;
  if (r.rep) return Usable::No;
  if (!r.spec.empty() && r.spec != input_.spec) return Usable::No;
  if (r.source == "trainer" || r.source == "auto" || r.source == "vendor" || r.source == "drop") return Usable::Yes;
  return Usable::No;
}

double ProfPlanner::Impl::craft_weight(const ProfRecipe& r) {
  // Priced where the recipe is first used: made reagents only with recipes had by then.
  const Cost c = reagent_cost(*prof_, r, 0, prof_recipe_colours(input_, r).learn);
  return score(c.copper, c.weighted_seconds) + kProfCraftWeight + c.unpriced * kProfUnpricedWeight;
}

void ProfPlanner::Impl::search(std::int32_t start) {
  const std::int32_t g = goal_;
  for (std::int32_t i = std::max(start, 0); i < g; ++i) {
    if (!std::isfinite(cost_[i])) continue;
    std::int64_t next = kProfMaxSkill;
    for (const ProfRank& r : prof_->ranks) {
      if (r.max > i) {
        next = r.max;
        break;
      }
    }
    const std::int64_t end = std::min<std::int64_t>({g, next, static_cast<std::int64_t>(i) + engine_.max_segment});
    for (std::size_t ci = 0; ci < candidates_.size(); ++ci) {
      const Candidate& c = candidates_[ci];
      const ProfColours& col = c.colours;
      if (!(col.learn <= i && i < col.grey)) continue;
      double f = 0;
      if (prof_->kind == "crafting" && c.recipe && c.recipe->source != "auto" && !known(c.recipe->name)) {
        const RecipeSource rs = recipe_source(*c.recipe);
        f = static_cast<double>(rs.fee);
        if (fastest_) f *= kProfFastCopperWeight;
        // A fee that is not known is never taken for free.
        if (!fee_known(*c.recipe, rs.source)) f += kProfUnpricedWeight;
      }
      double t = f, e = 0;
      for (std::int64_t k = i; k < end && col.learn <= k && k < col.grey; ++k) {
        const double chance = k < col.yellow ? 1.0
                                             : (static_cast<double>(col.grey) - static_cast<double>(k)) /
                                                   (static_cast<double>(col.grey) - col.yellow);
        if (!(chance > 0)) break;
        t += c.weight / chance;
        e += 1 / chance;
        if (cost_[i] + t < cost_[k + 1]) {
          cost_[k + 1] = cost_[i] + t;
          back_[k + 1] = {i, static_cast<std::int32_t>(ci), e};
        }
      }
    }
  }
}

std::int32_t ProfPlanner::Impl::reached_from(std::int32_t from) const {
  for (std::int32_t s = goal_; s > from; --s)
    if (std::isfinite(cost_[s])) return s;
  return from;
}

std::vector<const ProfZone*> ProfPlanner::Impl::fish_zones(const Profession& p, std::int32_t skill) const {
  struct Entry {
    const ProfZone* zone;
    bool open;
    int side;
  };
  std::vector<Entry> listed;
  const std::int64_t margin = engine_.fish_margin;
  for (const ProfZone& z : p.zones) {
    const std::int64_t opens = z.skill + margin;
    if (opens <= static_cast<std::int64_t>(skill) + 70 && z.min_level <= static_cast<std::int64_t>(input_.level) + 2)
      listed.push_back({&z, opens <= skill, side_group(input_.side, z.map)});
  }
  // Open waters first; among them the character's own side's, then the
  // contested, then the other side's.
  prof_lua_sort(listed, [](const Entry& x, const Entry& y) {
    if (x.open != y.open) return x.open;
    if (x.side != y.side) return x.side < y.side;
    if (x.zone->min_level != y.zone->min_level) return x.zone->min_level < y.zone->min_level;
    return x.zone->skill < y.zone->skill;
  });
  std::vector<const ProfZone*> out;
  for (const Entry& e : listed) out.push_back(e.zone);
  return out;
}

void ProfPlanner::Impl::node_zones(const ProfNode& node, ProfSegment& seg) const {
  struct Entry {
    const ProfZone* zone;
    bool high;
  };
  const std::int64_t reach = static_cast<std::int64_t>(input_.level) + 3;
  std::vector<Entry> entries;
  std::int64_t richest = 0;
  for (const ProfZone& z : node.zones) {
    // The other side's capitals and starting zones are no place to gather in.
    const std::string_view home = prof_home_zone_side(z.map);
    if ((input_.side == "A" || input_.side == "H") && !home.empty() && home != input_.side) continue;
    // Beasts of a band are of its level wherever they roam, whatever the zone's range.
    const bool high = node.has_level ? node.min_level > reach : z.has_min_level && z.min_level > reach;
    entries.push_back({&z, high});
    richest = std::max(richest, z.count);
  }
  // A zone with a handful of spawn points beside one with hundreds is no
  // place to send anyone while the rich one is listed.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [richest](const Entry& e) { return e.zone->count < richest / 10.0; }),
                entries.end());
  // Zones within the character's reach first, the richest first.
  prof_lua_sort(entries, [](const Entry& x, const Entry& y) {
    if (x.high != y.high) return !x.high;
    return x.zone->count > y.zone->count;
  });
  for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
    seg.zones.push_back(*entries[i].zone);
    seg.high_level.push_back(entries[i].high);
  }
}

void ProfPlanner::Impl::fishing_plan() {
  std::vector<ProfSegment> pieces;
  std::int32_t s = plan_.from;
  const std::int32_t to = plan_.to;
  while (true) {
    const std::vector<const ProfZone*> zones = fish_zones(*prof_, s);
    const ProfZone* best = zones.empty() ? nullptr : zones.front();
    std::int64_t end = kProfMaxSkill;
    for (const ProfRank& r : prof_->ranks) {
      if (r.max > s) {
        end = r.max;
        break;
      }
    }
    end = std::min<std::int64_t>(end, to);
    for (const ProfZone& z : prof_->zones) {
      const std::int64_t t = static_cast<std::int64_t>(z.skill) + engine_.fish_margin;
      if (s < t && t < end && z.min_level <= static_cast<std::int64_t>(input_.level) + 2) end = t;
    }
    double expected = 0;
    for (std::int64_t k = s; k < end; ++k) expected += engine_.catches_at(static_cast<std::int32_t>(k));
    ProfSegment seg;
    seg.from = s;
    seg.to = static_cast<std::int32_t>(end);
    seg.expected = expected;
    seg.count = ceil_whole(expected);
    seg.name = best ? best->name : "any water";
    seg.kind = "fish";
    seg.zone = best;
    pieces.push_back(std::move(seg));
    if (end >= to) break;
    s = static_cast<std::int32_t>(end);
  }
  for (ProfSegment& p : pieces) {
    if (!plan_.segments.empty() && plan_.segments.back().zone == p.zone) {
      plan_.segments.back().to = p.to;
      plan_.segments.back().count = sat_add(plan_.segments.back().count, p.count);
    } else {
      plan_.segments.push_back(std::move(p));
    }
  }
}

ProfPlan ProfPlanner::Impl::run() {
  plan_ = ProfPlan{};
  candidates_.clear();
  above_level_.clear();
  plan_.profession = input_.profession;
  plan_.strategy = fastest_ ? "fastest" : "cheapest";
  plan_.mining = input_.mining;
  prof_ = data_.find(input_.profession);
  if (!prof_ || prof_->ranks.empty()) {
    plan_.message = "No data for " + input_.profession + " yet.";
    return std::move(plan_);
  }
  const Profession& p = *prof_;
  plan_.ok = true;
  plan_.kind = p.kind;
  const std::int32_t from = std::max(input_.from, 1);
  std::int32_t goal = std::min(input_.goal, kProfMaxSkill);
  plan_.from = from;
  plan_.to = goal;

  add_provenance_note();

  goal = stop_at_untrainable_rank(from, goal);
  plan_.to = goal;
  goal_ = goal;

  if (goal > from) {
    if (p.kind == "fishing") {
      fishing_plan();
    } else {
      search_plan(from, goal);
    }
  }
  fill_needs();
  return std::move(plan_);
}

// The WoW Forever provenance note belongs to WoW Forever plans only.
void ProfPlanner::Impl::add_provenance_note() {
  const Profession& p = *prof_;
  if (!p.verified && data_.game == "forever") {
    if (p.has_forever && p.forever_checked >= 1) {
      plan_.notes.push_back(p.forever_learn_derived >= 1
                                ? "Recipe colours are from the WoW Forever game files; learn skills are our estimate; "
                                  "the rest is Classic Era (unverified)."
                                : "Recipe colours are from the WoW Forever game files; trainers, fees and materials "
                                  "are Classic Era values (unverified).");
    } else {
      plan_.notes.push_back(
          "Recipe colours are Classic Era values (unverified for WoW Forever); they self-correct when you open the "
          "profession window.");
    }
  }
}

// The trainings the plan passes; a rank the character is too young for
// stops the plan below it. Returns the goal, lowered to that stop.
std::int32_t ProfPlanner::Impl::stop_at_untrainable_rank(std::int32_t from, std::int32_t goal) {
  const Profession& p = *prof_;
  for (std::size_t idx = 0; idx < p.ranks.size(); ++idx) {
    const ProfRank& rank = p.ranks[idx];
    const ProfRank* before = idx ? &p.ranks[idx - 1] : nullptr;
    const bool needed = (before ? goal > before->max : goal >= 1) && from < rank.max && input_.rank_cap < rank.max;
    if (!needed) continue;
    if (rank.min_level <= input_.level) {
      plan_.trainings.push_back({before ? std::max(from, before->max) : from, &rank});
      continue;
    }
    const std::int32_t m = before ? before->max : 0;
    const std::int32_t u = std::max(from, std::min(m, goal));
    plan_.notes.push_back(rank.name + " (up to " + std::to_string(rank.max) + ") needs character level " +
                          std::to_string(rank.min_level) + "; plan stops at " + std::to_string(u) + " for now.");
    plan_.level_stop = ProfLevelStop{rank.name, rank.min_level, u};
    goal = u;
    break;
  }
  return goal;
}

// The cheapest (or fastest) way from `from` towards `goal`, with recipes
// that have to be found only where nothing else reaches.
void ProfPlanner::Impl::search_plan(std::int32_t from, std::int32_t goal) {
  // Search tables: only here, where from < goal <= 300 keeps every index in range.
  for (double& c : cost_) c = std::numeric_limits<double>::infinity();
  for (Back& b : back_) b = Back{};
  cost_[from] = 0;
  std::vector<const ProfRecipe*> found;
  gather_candidates(found);
  search(from);
  std::int32_t reached = reached_from(from);
  auto gap_note = [&](std::int32_t a) {
    // Where only nodes above the character's level go on, that is the reason.
    for (const ProfNode* n : above_level_) {
      const ProfColours c = prof_node_colours(input_, *n);
      if (c.learn <= a && a < c.grey) plan_.level_gap = true;
    }
    if (plan_.level_gap)
      plan_.notes.push_back("Skill " + std::to_string(a) + " to " + std::to_string(goal) + " needs " +
                            std::string(prof_gather_things(prof_->name)) + " above your level.");
    else
      plan_.notes.push_back("No known recipe covers " + std::to_string(a) + "-" + std::to_string(goal) +
                            " with your options.");
  };
  if (reached < goal && !found.empty()) {
    for (const ProfRecipe* r : found)
      candidates_.push_back({r, nullptr, craft_weight(*r), prof_recipe_colours(input_, *r)});
    search(reached);
    const std::int32_t reached2 = reached_from(from);
    if (reached2 > reached) {
      plan_.drops_from = reached;
      plan_.uses_drops = true;
      plan_.notes.push_back("No trainer or vendor recipe covers " + std::to_string(reached) + "-" +
                            std::to_string(reached2) + "; those steps use recipes you have to find.");
      if (reached2 < goal) gap_note(reached2);
    } else if (reached2 < goal) {
      gap_note(reached2);
    }
    reached = std::max(reached, reached2);
  } else if (reached < goal) {
    gap_note(reached);
  }
  plan_.to = reached;
  if (plan_.to > from) add_segments(from);
}

// The nodes or recipes the search may use; recipes that have to be found
// go to `found`, for a second search.
void ProfPlanner::Impl::gather_candidates(std::vector<const ProfRecipe*>& found) {
  const Profession& p = *prof_;
  if (p.kind == "gathering") {
    const double w = score(0, engine_.seconds_per_node);
    const std::int64_t reach = static_cast<std::int64_t>(input_.level) + 3;
    for (const ProfNode& n : p.nodes) {
      if (!n.usable) continue;
      // A skinning band is reachable by its beasts' level, not by the zones
      // they roam (a level-40 zone may hold level-20 beasts and the reverse).
      bool reachable = n.has_level && n.min_level <= reach;
      if (!n.has_level)
        for (const ProfZone& z : n.zones)
          if (z.min_level <= reach) reachable = true;
      if (reachable)
        candidates_.push_back({nullptr, &n, w, prof_node_colours(input_, n)});
      else
        above_level_.push_back(&n);
    }
  } else {
    for (const ProfRecipe& r : p.recipes) {
      const Usable u = recipe_usable(r, false);
      if (u == Usable::Yes)
        candidates_.push_back({&r, nullptr, craft_weight(r), prof_recipe_colours(input_, r)});
      else if (u == Usable::NeedsDrop && recipe_usable(r, true) == Usable::Yes)
        found.push_back(&r);
    }
  }
}

// The plan's segments from the search's way back from the skill reached.
void ProfPlanner::Impl::add_segments(std::int32_t from) {
  struct Piece {
    std::int32_t start, end, candidate;
    double crafts;
  };
  std::deque<Piece> pieces;
  std::int32_t s = plan_.to;
  while (back_[s].start >= 0) {
    pieces.push_front({back_[s].start, s, back_[s].candidate, back_[s].crafts});
    s = back_[s].start;
    if (s <= from) break;
  }
  std::vector<Piece> merged;
  for (const Piece& pc : pieces) {
    if (!merged.empty() && merged.back().candidate == pc.candidate) {
      merged.back().end = pc.end;
      merged.back().crafts += pc.crafts;
    } else {
      merged.push_back(pc);
    }
  }
  for (const Piece& pc : merged) {
    const Candidate& c = candidates_[static_cast<std::size_t>(pc.candidate)];
    ProfSegment seg;
    seg.from = pc.start;
    seg.to = pc.end;
    seg.expected = pc.crafts;
    seg.count = ceil_whole(pc.crafts - 0.05);
    if (c.node) {
      seg.name = c.node->name;
      seg.kind = "mine";
      seg.node = c.node;
      node_zones(*c.node, seg);
    } else {
      seg.name = c.recipe->name;
      seg.kind = c.recipe->target.empty() ? "craft" : "enchant";
      seg.recipe = c.recipe;
    }
    plan_.segments.push_back(std::move(seg));
  }
}

void ProfPlanner::Impl::add_profession_tools() {
  for (std::int64_t t : prof_->tools)
    plan_.tools.push_back({t, data_.item_name(t), plan_.from, owned_of(t) > 0, nullptr, {}, {}});
}

void ProfPlanner::Impl::fill_needs() {
  double total_copper = 0, total_seconds = 0;
  for (const ProfTraining& t : plan_.trainings) total_copper += static_cast<double>(t.rank->fee);
  if (plan_.kind == "crafting") {
    fill_crafting_needs();
    total_copper += flow_.copper;
    total_seconds += flow_.seconds;
  } else if (plan_.kind == "gathering") {
    for (const ProfSegment& seg : plan_.segments) plan_.gathered = sat_add(plan_.gathered, seg.count);
    total_seconds = static_cast<double>(plan_.gathered) * engine_.seconds_per_node;
    add_profession_tools();
  } else {
    for (const ProfSegment& seg : plan_.segments) plan_.catches = sat_add(plan_.catches, seg.count);
    total_seconds = static_cast<double>(plan_.catches) * engine_.seconds_per_catch;
    add_profession_tools();
  }
  for (const ProfTool& t : plan_.tools)
    if (!t.owned && !t.made_by) total_copper += price_of(t.item).price;
  plan_.total_copper = total_copper;
  plan_.total_seconds = total_seconds;
}

// A crafting plan walked in the order of doing: each step takes its reagents
// from what the plan made before, then from what the character owns, then
// makes or gets the rest. So a material the plan marks as made is made by a
// step of its own right before it is used, with a recipe learned by then,
// and what the plan makes is used up before more of it is bought.
void ProfPlanner::Impl::fill_crafting_needs() {
  flow_ = Flow{};
  flow_.owned_left = input_.owned;
  // The profession's own tools (the Blacksmith Hammer) from the start, as a
  // gathering plan's are; then what single recipes name, where first needed.
  for (std::int64_t t : prof_->tools) add_tool(t, plan_.from);
  for (ProfSegment& seg : plan_.segments) {
    if (!seg.recipe) continue;
    const ProfRecipe& r = *seg.recipe;
    for (std::int64_t t : r.tools) add_tool(t, seg.from);
    for (const ProfReagent& g : r.reagents) {
      const std::int64_t q = sat_mul(seg.count, g.count);
      seg.materials[g.item] = sat_add(seg.materials[g.item], q);
      draw(g.item, q, 0, seg.from, seg.makes, seg.outside);
    }
    learn(&r, seg.from);
    flow_.seconds += static_cast<double>(seg.count) * engine_.seconds_per_craft;
    // What the step makes is there for the steps after it.
    if (r.target.empty() && r.makes != 0)
      flow_.made_stock[r.makes] =
          sat_add(flow_.made_stock[r.makes], sat_mul(seg.count, std::max<std::int64_t>(r.count, 1)));
  }
  for (const auto& [x, q] : flow_.outside) add_material(x, q);
}

// Takes `q` of an item for a step at skill `at`: made stock first, then the
// character's own, then made (when making is the better source at this depth)
// or got. `outside` counts the units owned or got for the step.
void ProfPlanner::Impl::draw(std::int64_t item, std::int64_t q, int depth, std::int32_t at,
                             std::vector<ProfMakeStep>& makes, std::map<std::int64_t, std::int64_t>& outside) {
  auto take = [&q](std::map<std::int64_t, std::int64_t>& from, std::int64_t x) {
    auto it = from.find(x);
    if (it == from.end() || it->second <= 0) return std::int64_t{0};
    const std::int64_t t = std::min(it->second, q);
    it->second -= t;
    q -= t;
    return t;
  };
  take(flow_.made_stock, item);
  const std::int64_t own = take(flow_.owned_left, item);
  if (own > 0) {
    outside[item] = sat_add(outside[item], own);
    flow_.outside[item] = sat_add(flow_.outside[item], own);
  }
  if (q <= 0) return;
  const ReagentSource src = reagent_source(*prof_, item, depth, at);
  if ((src.source == "craft" || src.source == "smelt") && src.via) {
    make(src, item, q, depth, at, makes);
    return;
  }
  outside[item] = sat_add(outside[item], q);
  flow_.outside[item] = sat_add(flow_.outside[item], q);
  flow_.got_by[item] = src;
}

// Makes at least `q` of an item with the source's recipe; what a craft gives
// beyond `q` stays in stock for later steps.
void ProfPlanner::Impl::make(const ReagentSource& src, std::int64_t item, std::int64_t q, int depth, std::int32_t at,
                             std::vector<ProfMakeStep>& makes) {
  const ProfRecipe& r = *src.via;
  const std::int64_t c = std::max<std::int64_t>(r.count, 1);
  ProfMakeStep step{item, &r, src.source, q / c + (q % c != 0 ? 1 : 0), {}, {}};
  // A crafted reagent's recipe is learned (and its tools had) before it is
  // made; smelting is the Mining trainer's.
  if (src.source == "craft") {
    for (std::int64_t t : r.tools) add_tool(t, at);
    learn(&r, at);
  }
  for (const ProfReagent& g : r.reagents) {
    const std::int64_t n = sat_mul(step.crafts, g.count);
    step.materials[g.item] = sat_add(step.materials[g.item], n);
    draw(g.item, n, depth + 1, at, makes, step.outside);
  }
  flow_.made_stock[item] = sat_add(flow_.made_stock[item], sat_mul(step.crafts, c) - q);
  flow_.seconds += static_cast<double>(step.crafts) * engine_.seconds_per_craft;
  ProfMadeItem& m = plan_.made[item];
  m = ProfMadeItem{item, sat_add(m.qty, q), src.source, &r};
  makes.push_back(std::move(step));
}

// A tool, once, where it is first needed. A tool the profession makes is made
// there, from materials of the plan, with a recipe learned then; only by a
// recipe the character can have by then.
void ProfPlanner::Impl::add_tool(std::int64_t t, std::int32_t at) {
  if (!flow_.tools_taken.insert(t).second) return;
  const ProfRecipe* maker = recipe_making(prof_, t);
  if (maker && (recipe_usable(*maker, true) != Usable::Yes || prof_recipe_colours(input_, *maker).learn > at))
    maker = nullptr;
  ProfTool tool{t, data_.item_name(t), at, owned_of(t) > 0, maker, {}, {}};
  if (!tool.owned && maker) {
    learn(maker, at);
    const std::int64_t c = std::max<std::int64_t>(maker->count, 1);
    const std::int64_t crafts = (1 + c - 1) / c;
    for (const ProfReagent& g : maker->reagents)
      draw(g.item, sat_mul(crafts, g.count), 0, at, tool.makes, tool.outside);
    flow_.seconds += static_cast<double>(crafts) * engine_.seconds_per_craft;
  }
  plan_.tools.push_back(std::move(tool));
}

// A recipe the plan needs and the character does not know, learned once at `at`.
void ProfPlanner::Impl::learn(const ProfRecipe* r, std::int32_t at) {
  if (!r || r->source == "auto" || known(r->name) || !flow_.learned.insert(r).second) return;
  const RecipeSource rs = recipe_source(*r);
  std::string source = rs.source;
  if (rs.source == "drop" && r->source == "vendor") source = "vendor";
  // A vendor recipe sold only on the other side: its price here is not known.
  const bool known_fee = source != rs.source ? r->has_fee : fee_known(*r, rs.source);
  plan_.learn.push_back({r, at, source, rs.fee, known_fee});
  flow_.copper += static_cast<double>(rs.fee);
}

// One material: `qty` units owned or got over the plan. A vendor of limited
// stock is counted on only where it is cheaper than the auction house.
void ProfPlanner::Impl::add_material(std::int64_t x, std::int64_t qty) {
  const std::int64_t o = owned_of(x);
  auto got = flow_.got_by.find(x);
  const ReagentSource src = got != flow_.got_by.end() ? got->second : reagent_source(*prof_, x, 3, plan_.to);
  ProfPrice pr = price_of(x);
  const std::int64_t need = std::max<std::int64_t>(sat_sub(qty, o), 0);
  ProfMaterial m{x, data_.item_name(x), qty, o, need, pr.price, pr.price_source, src.source, 0, 0, {}};
  const bool bought = src.source == "vendor" || src.source == "ah";
  if (bought && pr.price_source == "vendor" && vendor_blocked(data_.item(x))) {
    if (const std::optional<ProfPrice> rest = rest_price_of(x)) {
      if (pr.price < rest->price) {
        m.limited_qty = std::min(need, kProfLimitedStock);
        m.rest_price = rest->price;
        m.rest_source = rest->price_source;
      } else {
        m.price = rest->price;
        m.price_source = rest->price_source;
      }
    }
  }
  if (src.source != "mine")
    flow_.copper += static_cast<double>(m.limited_qty) * m.price +
                    static_cast<double>(need - m.limited_qty) * (m.rest_source.empty() ? m.price : m.rest_price);
  if (bought) {
    // One purchase per stack (the units a limited vendor supplies bought
    // there), and one search for what the auction house supplies.
    const std::int64_t at_auction = src.source == "ah" ? need - m.limited_qty : 0;
    const double secs =
        static_cast<double>(purchases(m.limited_qty) + purchases(need - m.limited_qty)) * kProfPurchaseSeconds +
        (at_auction > 0 ? kProfAuctionSeconds : 0);
    flow_.seconds += secs;
    plan_.buy_seconds += secs;
  } else {
    flow_.seconds += static_cast<double>(need) * src.seconds;
  }
  plan_.materials[x] = std::move(m);
}

ProfPlanner::ProfPlanner(const ProfData& data, const ProfPlanInput& input)
    : impl_(std::make_unique<Impl>(data, input)) {}
ProfPlanner::~ProfPlanner() = default;
ProfPlan ProfPlanner::run() { return impl_->run(); }
ProfPrice ProfPlanner::price_of(std::int64_t item) const { return impl_->price_of(item); }

ProfPlan plan_profession(const ProfData& data, const ProfPlanInput& input) {
  ProfPlanner planner(data, input);
  return planner.run();
}

}  // namespace kiv
