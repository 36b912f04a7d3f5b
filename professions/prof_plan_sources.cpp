// Where a plan gets each reagent and what it costs: prices, recipe sources,
// the recipes that make an item, and which recipes the character may use.
#include "professions/prof_plan_impl.h"

#include <algorithm>

namespace kiv {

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

// What learning a candidate's recipe weighs in the search, once per step:
// its fee, and for a recipe sold only in zones above the character's level
// the most a recipe within reach may cost more to take its place.
double ProfPlanner::Impl::fee_weight(const Candidate& c) const {
  if (prof_->kind != "crafting" || !c.recipe || c.recipe->source == "auto" || known(c.recipe->name)) return 0;
  const RecipeSource rs = recipe_source(*c.recipe);
  double f = static_cast<double>(rs.fee);
  if (fastest_) f *= kProfFastCopperWeight;
  // A fee that is not known is never taken for free.
  if (!fee_known(*c.recipe, rs.source)) f += kProfUnpricedWeight;
  if (rs.source == "vendor" && !prof_far_vendor_zones(input_, *c.recipe).empty())
    f += score(kProfFarVendorExtraCopper, 0);
  return f;
}

double ProfPlanner::Impl::craft_weight(const ProfRecipe& r) {
  // Priced where the recipe is first used: made reagents only with recipes had by then.
  const Cost c = reagent_cost(*prof_, r, 0, prof_recipe_colours(input_, r).learn);
  return score(c.copper, c.weighted_seconds) + kProfCraftWeight + c.unpriced * kProfUnpricedWeight;
}

}  // namespace kiv
