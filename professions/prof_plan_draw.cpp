// A crafting plan drawn in the order of doing: what each step takes, makes,
// learns and buys, and the plan's materials.
#include "professions/prof_plan_impl.h"

#include <algorithm>

namespace kiv {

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
  ProfTool tool{t, data_.item_name(t), at, tool_had(t), maker, {}, {}};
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

}  // namespace kiv
