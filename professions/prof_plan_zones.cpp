// Where a gathering or fishing step sends the character: the zones of a
// node in their order, the fishing zones at a skill, and the fishing plan.
#include "professions/prof_plan_impl.h"

#include <algorithm>

namespace kiv {

std::string_view prof_zone_land(const ProfZone& z) {
  if (z.side == "A" || z.side == "H") return z.side;
  if (!z.side.empty()) return {};
  return prof_zone_side(z.map);  // tables from before zones carried their side
}

int prof_side_order(std::string_view side, const ProfZone& z) {
  if (side != "A" && side != "H") return 0;
  const std::string_view land = prof_zone_land(z);
  return land.empty() ? 1 : land == side ? 0 : 2;
}

std::vector<const ProfZone*> prof_far_vendor_zones(const ProfPlanInput& input, const ProfRecipe& recipe) {
  std::vector<const ProfZone*> zones;
  for (const ProfZone& z : recipe.vendor_zones)
    if (prof_side_order(input.side, z) != 2) zones.push_back(&z);
  if (zones.empty())
    for (const ProfZone& z : recipe.vendor_zones) zones.push_back(&z);
  const std::int64_t reach = static_cast<std::int64_t>(input.level) + kProfVendorLevelMargin;
  for (const ProfZone* z : zones)
    if (!z->has_min_level || z->min_level <= reach) return {};
  return zones;
}

std::vector<const ProfZone*> ProfPlanner::Impl::fish_zones(const Profession& p, std::int32_t skill,
                                                           std::int32_t continent) const {
  struct Entry {
    const ProfZone* zone;
    bool open;
    int side;
    bool away;  // across the sea from where the plan fished last
  };
  std::vector<Entry> listed;
  const std::int64_t margin = engine_.fish_margin;
  for (const ProfZone& z : p.zones) {
    const std::int64_t opens = z.skill + margin;
    if (opens <= static_cast<std::int64_t>(skill) + 70 && z.min_level <= static_cast<std::int64_t>(input_.level) + 2)
      listed.push_back({&z, opens <= skill, prof_side_order(input_.side, z),
                        continent >= 0 && z.continent >= 0 && z.continent != continent});
  }
  // Open waters first; among them the character's own side's, then the
  // contested, then the other side's; on each, the continent the plan is on
  // before a crossing of the sea.
  prof_lua_sort(listed, [](const Entry& x, const Entry& y) {
    if (x.open != y.open) return x.open;
    if (x.side != y.side) return x.side < y.side;
    if (x.away != y.away) return !x.away;
    if (x.zone->min_level != y.zone->min_level) return x.zone->min_level < y.zone->min_level;
    return x.zone->skill < y.zone->skill;
  });
  std::vector<const ProfZone*> out;
  for (const Entry& e : listed) out.push_back(e.zone);
  return out;
}

// The other side's capitals and starting zones are no place to gather in.
bool ProfPlanner::Impl::zone_open_to(const ProfZone& z) const {
  const std::string_view home = prof_home_zone_side(z.map);
  return !((input_.side == "A" || input_.side == "H") && !home.empty() && home != input_.side);
}

bool ProfPlanner::Impl::zone_high(const ProfNode& node, const ProfZone& z) const {
  const std::int64_t reach = static_cast<std::int64_t>(input_.level) + 3;
  // Beasts of a band are of its level wherever they roam, whatever the zone's range.
  return node.has_level ? node.min_level > reach : z.has_min_level && z.min_level > reach;
}

// The zones worth sending anyone to: open to the character, and not a handful
// of spawn points beside a zone with hundreds.
std::vector<const ProfZone*> ProfPlanner::Impl::rich_zones(const ProfNode& node) const {
  std::vector<const ProfZone*> out;
  std::int64_t richest = 0;
  for (const ProfZone& z : node.zones) {
    if (!zone_open_to(z)) continue;
    out.push_back(&z);
    richest = std::max(richest, z.count);
  }
  out.erase(std::remove_if(out.begin(), out.end(), [richest](const ProfZone* z) { return z->count < richest / 10.0; }),
            out.end());
  return out;
}

// A node is gathered only where one of its good zones is of the character's
// level: a vein found in a few spots of a low zone and everywhere above it is
// not a low-level node.
bool ProfPlanner::Impl::node_in_reach(const ProfNode& node) const {
  for (const ProfZone* z : rich_zones(node))
    if (!zone_high(node, *z)) return true;
  return false;
}

// The lowest character level at which the node is in reach (its beasts'
// level, else the lowest level of its good zones), 0 when nothing says.
std::int32_t ProfPlanner::Impl::node_level(const ProfNode& node) const {
  if (node.has_level) return node.min_level;
  std::int32_t low = 0;
  for (const ProfZone* z : rich_zones(node))
    if (z->has_min_level && (low == 0 || z->min_level < low)) low = z->min_level;
  return low;
}

void ProfPlanner::Impl::node_zones(const ProfNode& node, ProfSegment& seg, std::int32_t continent) const {
  struct Entry {
    const ProfZone* zone;
    bool high;
    int side;
    bool away;  // across the sea from the step before
  };
  std::vector<Entry> entries;
  bool near_here = false, near_away = false;
  for (const ProfZone* z : rich_zones(node)) {
    const Entry e{z, zone_high(node, *z), prof_side_order(input_.side, *z),
                  continent >= 0 && z->continent >= 0 && z->continent != continent};
    (e.side == 2 ? near_away : near_here) |= !e.high;
    entries.push_back(e);
  }
  // The other side's land only where nothing else within reach has the node;
  // then it is the place to go, and zones above the character's level are not.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return near_here ? e.side == 2 : near_away && e.high; }),
                entries.end());
  // Zones within the character's reach first; the character's own side's,
  // then the contested; those on the continent of the step before first;
  // the richest first.
  prof_lua_sort(entries, [](const Entry& x, const Entry& y) {
    if (x.high != y.high) return !x.high;
    if (x.side != y.side) return x.side < y.side;
    if (x.away != y.away) return !x.away;
    return x.zone->count > y.zone->count;
  });
  for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
    seg.zones.push_back(*entries[i].zone);
    seg.high_level.push_back(entries[i].high);
    seg.other_side.push_back(entries[i].side == 2);
  }
}

void ProfPlanner::Impl::fishing_plan() {
  std::vector<ProfSegment> pieces;
  std::int32_t s = plan_.from;
  const std::int32_t to = plan_.to;
  std::int32_t continent = -1;  // where the last piece fished
  while (true) {
    const std::vector<const ProfZone*> zones = fish_zones(*prof_, s, continent);
    const ProfZone* best = zones.empty() ? nullptr : zones.front();
    if (best && best->continent >= 0) continent = best->continent;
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

}  // namespace kiv
