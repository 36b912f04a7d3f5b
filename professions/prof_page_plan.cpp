/*
 * Turns a request into planner input, runs the planner, and lays its result out as a priced
 * shopping list and a sequence of step rows. The shopping list has to be built before the rows,
 * because it records how each item is priced and the rows then draw those units down in the order
 * of doing. Both passes add to the totals in the same result. A profession without data or a
 * failed plan returns early with a message and no rows.
 */
#include "professions/prof_page_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "professions/prof_odds.h"

namespace kiv {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Money from outside (auction prices) is summed and multiplied at the 64-bit
// bounds rather than wrapped.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Addition overflows only when both operands have the same sign, so the sign of b alone tells
  // which bound was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}
std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
  return r;
}

// " (Horde land)" or " (Alliance land)": a zone of the other side.
std::string land_text(const ProfZone& z) {
  const std::string_view land = prof_zone_land(z);
  return land == "H" ? " (Horde land)" : land == "A" ? " (Alliance land)" : "";
}

// Clamps while the value is still 64 bits wide, so the narrowing cast cannot wrap.
std::int32_t clamp_skill(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 1, 300)); }

// Lays out one plan, once: the training cursor, the sets of rows already shown and the used units
// move only forward, so a second run on the same object would skip rows and misprice units.
class RowBuilder {
 public:
  RowBuilder(const ProfData& data, ProfKivPlan& out, const ProfPlanner& planner)
      : data_(data), out_(out), plan_(out.plan), planner_(planner) {}

  static std::int64_t whole_copper(double price) {
    const double r = std::round(price);
    if (std::isnan(r)) return 0;
    // 9.2e18 lies just under the largest 64-bit value, about 9.22e18, so whatever passes both
    // tests can be cast without overflow.
    if (r >= 9.2e18) return kMax;
    if (r <= -9.2e18) return kMin;
    return static_cast<std::int64_t>(r);
  }

  // Asks the planner rather than the material list, for items bought outright. A price from any
  // other source comes back empty, so that it is not billed as a real one.
  std::optional<std::int64_t> buy_price(std::int64_t item) const {
    const ProfPrice p = planner_.price_of(item);
    if (p.price_source != "vendor" && p.price_source != "auction") return std::nullopt;
    if (std::isnan(p.price)) return std::nullopt;
    return whole_copper(p.price);
  }

  std::string made_name(const ProfRecipe& r, std::int64_t item) const {
    return !r.makes_name.empty() ? r.makes_name : data_.item_name(item);
  }
  // A recipe of the profession goes by one name in every row: its own, as
  // its recipe row and the profession window give it, also where the item it
  // makes is spelt otherwise ("Mithril Headed Trout" makes a "Mithril Head
  // Trout"). Smelting goes by the bar it makes.
  std::string craft_name(const ProfRecipe& r) const { return !r.name.empty() ? r.name : made_name(r, r.makes); }

  // A material's price as the plan counted it: vendor and auction prices only.
  static std::optional<std::int64_t> material_price(const ProfMaterial& m) {
    if (m.price_source != "vendor" && m.price_source != "auction") return std::nullopt;
    if (std::isnan(m.price)) return std::nullopt;
    return whole_copper(m.price);
  }

  // Counts a line priced at the tables' reference price into the estimate.
  void add_estimate(ProfShopLine& line, std::int64_t amount) {
    // The callers keep this amount out of buy_total. A line with nothing left to buy is still
    // marked as an estimate but does not raise the count.
    line.estimated = true;
    out_.estimate_total = sat_add(out_.estimate_total, amount);
    if (line.to_buy >= 1) ++out_.estimate_count;
  }

  void shopping() {
    for (const auto& [id, m] : plan_.materials) {
      ProfShopLine line;
      line.item = id;
      line.name = m.name;
      line.needed = m.qty;
      line.owned = m.owned;
      line.to_buy = m.need;
      const ProfItem* rec = data_.item(id);
      line.farm = rec && !rec->farm.empty();
      line.disenchant = rec && rec->disenchant;
      line.price = material_price(m);
      if (m.price_source == "guess") out_.uses_guess = true;
      // The entry is made even for an item without a price: price_row can then still treat the
      // owned units as free and report only the units beyond them as unpriced.
      Pricing& pr = pricing_[id];
      // Owning 30 where 12 are needed leaves 12 free units, not 30.
      pr.free = std::min(m.owned, m.qty);
      if (m.source == "mine") {
        pr.mine = true;
        line.source = "mine";
        if (line.to_buy >= 1) ++out_.mine_count;
      } else if (line.price) {
        line.source = m.price_source == "vendor" ? "vendor" : "auction";
        if (line.source == "vendor" && rec) {
          // Where prices are kept per side and the character's side is known, a missing price for
          // that side marks the line as limited; otherwise the item's general flag decides.
          if (rec->has_side_price && !out_.input.side.empty())
            line.limited = out_.input.side == "H" ? !rec->side_price_h : !rec->side_price_a;
          else
            line.limited = rec->limited;
        }
        // Set where the plan counted the auction price although the planner also reports a vendor
        // price for the item.
        line.vendor_dearer = line.source == "auction" && planner_.price_of(id).price_source == "vendor";
        pr.price = line.price;
        if (line.source == "vendor" && !m.rest_source.empty()) {
          // The vendor's stock first, the rest at the auction house.
          line.stock = std::min(m.limited_qty, line.to_buy);
          pr.stock = line.stock;
          pr.rest = whole_copper(m.rest_price);
          pr.rest_estimated = m.rest_source != "auction";
          // With 12 to buy, 5 in stock at 10 copper and the rest at 30, the vendor part is 50, the
          // rest 7 * 30 = 210, and the line costs 260. If the 30 is not an auction price, the 210
          // goes to the estimate instead of buy_total. When the stock covers everything the rest
          // is 0 and the line is not marked as an estimate.
          const std::int64_t at_vendor = sat_mul(line.stock, *line.price);
          const std::int64_t rest = sat_mul(line.to_buy - line.stock, whole_copper(m.rest_price));
          out_.buy_total = sat_add(out_.buy_total, at_vendor);
          if (m.rest_source == "auction" || line.stock >= line.to_buy)
            out_.buy_total = sat_add(out_.buy_total, rest);
          else
            add_estimate(line, rest);
          line.cost = sat_add(at_vendor, rest);
        } else {
          line.cost = sat_mul(line.to_buy, *line.price);
          out_.buy_total = sat_add(out_.buy_total, *line.cost);
        }
      } else if (m.price_source == "guess") {
        // No vendor or auction price: the tables' reference price stands in,
        // shown and counted as an estimate.
        line.source = "auction";
        line.price = whole_copper(m.price);
        line.cost = sat_mul(line.to_buy, *line.price);
        add_estimate(line, *line.cost);
        line.vendor_dearer = planner_.price_of(id).price_source == "vendor";
        pr.price = line.price;
        pr.estimated = true;
      } else {
        line.source = "none";
        if (line.to_buy >= 1) ++out_.unpriced_count;
      }
      out_.shopping.push_back(std::move(line));
    }
    std::sort(out_.shopping.begin(), out_.shopping.end(), [](const ProfShopLine& a, const ProfShopLine& b) {
      // std::string compares bytes as unsigned characters, a prefix first.
      if (a.name != b.name) return a.name < b.name;
      // Item ids are unique in the list, so equal names still sort into one fixed order.
      return a.item < b.item;
    });
  }

  // Walks the segments in order and puts before each one whatever it needs: trainings due, tools,
  // reagents to make, then the recipe. The training cursor never goes back, so trainings have to
  // be sorted by skill.
  void steps() {
    for (const ProfSegment& s : plan_.segments) {
      while (next_training_ < plan_.trainings.size() && plan_.trainings[next_training_].at <= s.from)
        rank_row(plan_.trainings[next_training_++]);
      for (const ProfTool& t : plan_.tools) {
        // The skill test comes first so that a tool not yet due is not entered in the set; it
        // would otherwise be skipped when a later segment reaches it.
        if (t.at > s.from || !tool_rows_.insert(t.item).second) continue;
        // A tool to make: its recipe is learned first, and what it is made of made.
        if (t.made_by && !t.owned) learn_row(t.made_by);
        for (const ProfMakeStep& mk : t.makes) make_row(mk, t.at);
        tool_row(t);
      }
      for (const ProfMakeStep& mk : s.makes) make_row(mk, s.from);
      learn_row(s.recipe);
      // Despite its name, free_left_ holds the units the plan makes itself: with 20 needed and 8
      // from outside, 12 remain. Units owned or bought are tracked in outside_left_.
      free_left_.clear();
      outside_left_ = s.outside;
      for (const auto& [item, q] : s.materials) {
        auto o = s.outside.find(item);
        free_left_[item] = q - (o == s.outside.end() ? 0 : o->second);
      }

      // Cuts the segment at each training strictly inside it, so the rank row can stand between
      // the pieces. A segment from 50 to 100 with a training at 75 gets the bounds 50, 75 and 100.
      std::vector<std::int32_t> bounds{s.from};
      for (std::size_t t = next_training_; t < plan_.trainings.size(); ++t) {
        const std::int32_t at = plan_.trainings[t].at;
        if (s.from < at && at < s.to) bounds.push_back(at);
      }
      bounds.push_back(s.to);
      std::vector<double> weights;
      double total = 0;
      for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::int32_t a = bounds[i], b = bounds[i + 1];
        double w = 0;
        if (s.recipe || s.node) {
          const ProfColours c =
              s.recipe ? prof_recipe_colours(out_.input, *s.recipe) : prof_node_colours(out_.input, *s.node);
          const std::optional<double> e = prof_expected_crafts(c.learn, c.yellow, c.grey, a, b);
          // When the colours cannot carry the piece, its width stands in, as if each point took
          // one craft.
          w = e ? *e : static_cast<double>(b - a);
        } else {
          for (std::int32_t k = a; k < b; ++k) w += data_.engine.catches_at(k);
        }
        weights.push_back(w);
        total += w;
      }
      // Keeps the division below defined when no piece has any weight; the test is written so that
      // NaN is caught too.
      if (!(total > 0)) total = 1;
      std::int64_t prev = 0;
      double run = 0;
      for (std::size_t i = 0; i < weights.size(); ++i) {
        run += weights[i];
        const bool last = i + 1 == weights.size();
        std::int64_t c = s.count;
        if (!last) {
          // Shares are taken from the running total and rounded up, less a small tolerance. For
          // count 10 and weights 25 and 50, the first piece gets ceil(3.33 - 0.05) = 4 and the
          // last the remaining 6; a share of 3.03 would stay at 3.
          const double f = std::ceil(std::fma(run / total, static_cast<double>(s.count), -0.05));
          const std::int64_t fc = std::isnan(f)  ? 0
                                  : f >= 9.2e18  ? kMax
                                  : f <= -9.2e18 ? kMin
                                                 : static_cast<std::int64_t>(f);
          c = std::min(s.count, fc);
        }
        // Running counts may not fall, or a piece would get a negative count. The last piece ends
        // at s.count itself, so rounding neither loses nor adds crafts.
        c = std::max(c, prev);
        segment_row(s, bounds[i], bounds[i + 1], c - prev);
        prev = c;
        if (!last) {
          while (next_training_ < plan_.trainings.size() && plan_.trainings[next_training_].at <= bounds[i + 1])
            rank_row(plan_.trainings[next_training_++]);
        }
      }
    }
    while (next_training_ < plan_.trainings.size()) rank_row(plan_.trainings[next_training_++]);
  }

 private:
  void rank_row(const ProfTraining& t) {
    ProfStepRow row;
    row.kind = 0;
    row.from = row.to = t.at;
    row.name = t.rank->name;
    row.source = t.rank->source.empty() ? "trainer" : t.rank->source;
    // The detail follows the source: a book's name, a quest's title, or the hint for a trainer and
    // everything else.
    row.detail = row.source == "book" ? t.rank->book_name : row.source == "quest" ? t.rank->quest_title : t.rank->hint;
    row.rank_max = t.rank->max;
    row.rank_level = t.rank->min_level;
    row.cost = t.rank->fee;
    out_.rank_fees = sat_add(out_.rank_fees, t.rank->fee);
    ++out_.rank_count;
    out_.steps.push_back(std::move(row));
  }

  // An owned tool gets count 0 and no cost, a made one lists and prices its reagents, and a bought
  // one takes the buying price into tool_costs.
  void tool_row(const ProfTool& t) {
    ProfStepRow row;
    row.kind = 2;
    row.from = row.to = t.at;
    row.name = t.name;
    row.count = t.owned ? 0 : 1;
    row.made = t.made_by != nullptr;
    if (!t.owned && t.made_by) {
      const ProfRecipe& r = *t.made_by;
      const std::int64_t k = std::max<std::int64_t>(r.count, 1);
      // One tool takes one craft whatever the recipe yields: for a yield of 3, (1 + 3 - 1) / 3 =
      // 1.
      const std::int64_t crafts = (1 + k - 1) / k;
      std::map<std::int64_t, std::int64_t> uses;
      // Summed per item first, because a recipe may list an item twice while the outside units are
      // kept once per item.
      for (const ProfReagent& g : r.reagents) uses[g.item] = sat_add(uses[g.item], sat_mul(crafts, g.count));
      for (const ProfReagent& g : r.reagents) {
        auto o = t.outside.find(g.item);
        const std::int64_t got = o == t.outside.end() ? 0 : o->second;
        const std::int64_t q = sat_mul(crafts, g.count);
        row.materials.push_back({g.item, data_.item_name(g.item), q, uses[g.item] > got,
                                 std::clamp<std::int64_t>(uses[g.item] - got, 0, q)});
      }
      price_row(row, t.outside);
      row.station = r.focus;
      row.recipe = &r;
      row.makes = t.item;
    }
    if (!t.owned && !t.made_by) {
      if (const std::optional<std::int64_t> p = buy_price(t.item)) {
        row.cost = *p;
        out_.tool_costs = sat_add(out_.tool_costs, *p);
      } else {
        row.unpriced = 1;
        // A reference price is not billed here: the row stays unpriced and only the flag records
        // that such a price exists.
        if (planner_.price_of(t.item).price_source == "guess") out_.uses_guess = true;
      }
    }
    out_.steps.push_back(std::move(row));
  }

  void recipe_row(const ProfLearn& l) {
    ProfStepRow row;
    row.kind = 1;
    row.from = row.to = l.at;
    row.name = l.recipe->name;
    row.recipe = l.recipe;
    row.source = l.source;
    row.detail = l.recipe->recipe_name;
    row.limited = l.source == "vendor" && l.recipe->limited;
    if (l.source == "vendor") row.far_zones = prof_far_vendor_zones(out_.input, *l.recipe);
    // A fee or price the tables do not give has no cost to show: "no fee"
    // would tell the player it is free.
    if (l.source != "drop") {
      // A dropped recipe gets neither a cost nor an unpriced mark.
      if (l.fee_known)
        row.cost = l.fee;
      else
        row.unpriced = 1;
    }
    out_.recipe_costs = sat_add(out_.recipe_costs, l.fee);
    out_.steps.push_back(std::move(row));
  }

  // The recipe row of a recipe the plan learns, once, right before its first use.
  void learn_row(const ProfRecipe* r) {
    // Mining and fishing segments pass null here. Recipes are matched by address, so the plan has
    // to point at the same record everywhere; one that is not in the learn list gets no row.
    if (!r) return;
    for (const ProfLearn& l : plan_.learn)
      if (l.recipe == r && recipe_rows_.insert(r).second) recipe_row(l);
  }

  // A reagent made right before the step that uses it.
  void make_row(const ProfMakeStep& mk, std::int32_t at) {
    // A smelted reagent gets no recipe row.
    if (mk.source == "craft") learn_row(mk.recipe);
    const ProfRecipe& r = *mk.recipe;
    ProfStepRow row;
    row.kind = 3;
    row.from = row.to = at;
    row.count = mk.crafts;
    row.station = r.focus;
    row.recipe = &r;
    row.makes = mk.item;
    row.name = mk.source == "smelt" ? made_name(r, mk.item) : craft_name(r);
    for (const ProfReagent& g : r.reagents) {
      const std::int64_t q = sat_mul(g.count, mk.crafts);
      auto o = mk.outside.find(g.item);
      const std::int64_t got = o == mk.outside.end() ? 0 : o->second;
      auto all = mk.materials.find(g.item);
      // Units not from outside are the ones made: with 10 needed in all and 4 from outside, 6 are
      // made. The clamp keeps the figure between 0 and this reagent's own quantity.
      const std::int64_t made = all == mk.materials.end() ? 0 : std::clamp<std::int64_t>(all->second - got, 0, q);
      row.materials.push_back({g.item, data_.item_name(g.item), q, made > 0, made});
    }
    price_row(row, mk.outside);
    out_.steps.push_back(std::move(row));
  }

  // Prices units owned or got for a row as the shopping list prices them,
  // in the order of doing: the units the character owns first (free), then
  // a limited vendor's stock, then the rest.
  void price_row(ProfStepRow& row, const std::map<std::int64_t, std::int64_t>& got) {
    std::int64_t sum = 0;
    std::int32_t unpriced = 0;
    for (const auto& [item, q] : got) {
      if (q <= 0) continue;
      auto it = pricing_.find(item);
      // An item the shopping list does not hold counts as unpriced rather than free.
      if (it == pricing_.end()) {
        ++unpriced;
        continue;
      }
      Pricing& p = it->second;
      // Mined units cost no copper, so they add nothing and do not make the row unpriced.
      if (p.mine) continue;
      // The row takes units a up to b of the item's running count. With 3 free, 5 in stock at 10
      // and the rest at 30, a first row of 6 pays 3 * 10 = 30; a second row of 6 pays 2 * 10 + 4 *
      // 30 = 140.
      const std::int64_t a = p.used, b = sat_add(p.used, q);
      // Moves the count on for later rows, so rows have to be priced in the order they are shown,
      // and each just once.
      p.used = b;
      auto overlap = [a, b](std::int64_t lo, std::int64_t hi) {
        return std::max<std::int64_t>(0, std::min(b, hi) - std::max(a, lo));
      };
      const std::int64_t at_vendor = overlap(p.free, sat_add(p.free, p.stock));
      const std::int64_t after = overlap(sat_add(p.free, p.stock), kMax);
      if (at_vendor > 0) sum = sat_add(sum, sat_mul(at_vendor, p.price.value_or(0)));
      if (after > 0) {
        // With a vendor's stock, units past it take the rest price; without one, the item's single
        // price covers everything beyond the free units.
        const std::optional<std::int64_t>& each = p.stock > 0 ? p.rest : p.price;
        if (!each) {
          ++unpriced;
          continue;
        }
        sum = sat_add(sum, sat_mul(after, *each));
        if (p.stock > 0 ? p.rest_estimated : p.estimated) row.estimated = true;
      }
    }
    row.unpriced = unpriced;
    // A row with some prices missing shows the sum of the known ones beside the unpriced count.
    // The cost stays empty only when nothing could be priced, and a row of owned units shows 0.
    if (sum != 0 || unpriced == 0) row.cost = sum;
  }

  void segment_row(const ProfSegment& s, std::int32_t from, std::int32_t to, std::int64_t count) {
    ProfStepRow row;
    row.kind = s.kind == "fish" ? 5 : s.kind == "mine" ? 4 : 3;
    row.from = from;
    row.to = to;
    row.count = count;
    if (s.recipe) {
      const ProfRecipe& r = *s.recipe;
      row.cast = !r.target.empty();
      row.station = r.focus;
      row.recipe = &r;
      // A recipe with a target yields no item to show, so makes stays unset.
      if (!row.cast) row.makes = r.makes;
      row.name = row.cast || r.makes == 0 ? r.name : craft_name(r);
      // The step's units made by the plan first, then those owned or got.
      std::map<std::int64_t, std::int64_t> got;
      for (const ProfReagent& g : r.reagents) {
        const std::int64_t q = sat_mul(g.count, count);
        // What is taken here is gone for the segment's later pieces. With 12 made and 8 from
        // outside, a piece needing 8 takes 8 made, and the next, needing 12, takes the last 4 made
        // and all 8 from outside.
        const std::int64_t made = std::min(q, std::max<std::int64_t>(free_left_[g.item], 0));
        free_left_[g.item] -= made;
        const std::int64_t rest = std::min(q - made, std::max<std::int64_t>(outside_left_[g.item], 0));
        outside_left_[g.item] -= rest;
        got[g.item] = sat_add(got[g.item], rest);
        row.materials.push_back({g.item, data_.item_name(g.item), q, made > 0, made});
      }
      price_row(row, got);
    } else if (s.node) {
      row.name = s.node->name;
      // The two flag lists may be shorter than the zones; a zone past their end gets no note.
      for (std::size_t i = 0; i < s.zones.size(); ++i)
        row.zones.push_back(s.zones[i].name + (i < s.high_level.size() && s.high_level[i] ? " (high level)" : "") +
                            (i < s.other_side.size() && s.other_side[i] ? land_text(s.zones[i]) : ""));
    } else {
      row.name = s.name;
      // Fishing in the other side's land, where nothing else will do.
      if (s.zone && prof_side_order(out_.input.side, *s.zone) == 2) row.name += land_text(*s.zone);
    }
    out_.steps.push_back(std::move(row));
  }

  const ProfData& data_;
  ProfKivPlan& out_;
  // Refers to the plan inside out_, so the planner's result has to be stored there before the rows
  // are built.
  const ProfPlan& plan_;
  const ProfPlanner& planner_;
  std::size_t next_training_ = 0;
  std::set<std::int64_t> tool_rows_;
  std::set<const ProfRecipe*> recipe_rows_;
  // How the shopping list prices each item, and how many of its units the
  // rows have priced so far.
  struct Pricing {
    std::int64_t free = 0;   // the character's own
    std::int64_t stock = 0;  // then this many from a limited vendor at `price`
    std::optional<std::int64_t> price;
    bool estimated = false;
    std::optional<std::int64_t> rest;  // after the vendor's stock
    bool rest_estimated = false;
    bool mine = false;
    // Units priced so far, the free ones included.
    std::int64_t used = 0;
  };
  std::map<std::int64_t, Pricing> pricing_;
  std::map<std::int64_t, std::int64_t> free_left_, outside_left_;  // of the segment being laid out
};

}  // namespace

// These defaults are what a caller sees in the input when the profession has no data, since that
// return comes before the request is read into it.
ProfKivPlan::ProfKivPlan() {
  input.strategy = "cheapest";
  input.from = 1;
  input.goal = 300;
  input.rank_cap = 0;
  input.level = 60;
}

ProfKivPlan plan_for_kiv(const ProfData& data, const ProfRequest& request) {
  ProfKivPlan out;
  out.game = data.game;
  out.goal = clamp_skill(request.goal);
  out.has_character = request.character != nullptr;
  out.has_known_list = request.saved.has_character_table;
  const Profession* prof = data.find(request.profession);
  if (!prof) {
    out.message = "No data for " + request.profession + " yet.";
    return out;
  }
  const qv::CharacterRecord* ch = request.character;
  std::optional<qv::ProfessionEntry> entry;
  if (ch) entry = prof_skill_of(*ch, request.profession);
  // An entry with both numbers at 0 counts as not having the profession. Rank 0 with a maximum of
  // 1 or more does count, and its skill is then taken as 1.
  const bool has_skill = entry && (entry->rank >= 1 || entry->max_rank >= 1);
  const std::int32_t known = has_skill ? clamp_skill(entry->rank) : 0;

  ProfPlanInput& in = out.input;
  in.profession = request.profession;
  in.strategy = request.strategy == "fastest" ? "fastest" : "cheapest";
  in.from = clamp_skill(request.from);
  in.goal = clamp_skill(request.goal);
  // A character at skill 150 who asks to start from 1 gets a plan from scratch, which also ignores
  // the rank already trained.
  out.mode = has_skill && known > 1 && request.from < 2 ? "scratch" : "current";
  if (out.mode == "scratch") {
    in.rank_cap = 0;
  } else if (has_skill && entry->max_rank >= in.from) {
    // The character's own cap is used only when it reaches the starting skill; otherwise the cap
    // is worked out from the ranks below.
    in.rank_cap = static_cast<std::int32_t>(std::min<std::int64_t>(entry->max_rank, 300));
  } else if (request.from >= 2) {
    // Takes the first rank that covers the start, with the last rank as fallback: for maxima of
    // 75, 150 and 225, a start at 120 gives 150. The ranks have to be listed from low to high.
    in.rank_cap = prof->ranks.empty() ? 0 : prof->ranks.back().max;
    for (const ProfRank& r : prof->ranks) {
      if (r.max >= in.from) {
        in.rank_cap = r.max;
        break;
      }
    }
  } else {
    in.rank_cap = 0;
  }
  if (ch) {
    // For a character without the profession, a start above 1 already counts as different.
    out.start_differs = has_skill ? in.from != known : request.from > 1;
    // A missing level, or one below 1, is planned as 60.
    in.level = ch->level && *ch->level >= 1 ? static_cast<std::int32_t>(std::min<std::int64_t>(*ch->level, 1000)) : 60;
    in.side = prof_side(ch->faction);
  } else {
    out.start_differs = false;
    in.level = 60;
    in.side.clear();
  }
  in.mining = request.saved.knows_mining;
  if (!in.mining && ch) {
    const std::optional<qv::ProfessionEntry> mining = prof_skill_of(*ch, "Mining");
    in.mining = mining && mining->rank >= 1;
  }
  in.spec = request.saved.spec;
  in.known = request.saved.known;
  in.observed = request.saved.observed;
  in.owned = request.owned;
  // The function keeps the bare pointer and is stored in the returned input, so the prices have to
  // outlive any later call of it. Without prices it stays unset.
  if (const ProfPrices* prices = request.prices)
    in.auction_price = [prices](std::int64_t id) { return prices->price(id); };

  ProfPlanner planner(data, in);
  out.plan = planner.run();
  if (!out.plan.ok) {
    out.message = out.plan.message;
    return out;
  }
  out.ok = true;
  RowBuilder rows(data, out, planner);
  rows.shopping();
  rows.steps();
  return out;
}

}  // namespace kiv
