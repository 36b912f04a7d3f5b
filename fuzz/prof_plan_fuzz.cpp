// The planner on random small tables with starts and goals from -10 to 500,
// and prof_lua_sort with random (also inconsistent) comparators.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "professions/prof_page_plan.h"
#include "professions/prof_plan.h"

namespace {

// The input is spent as a stream of small choices that fill a ProfData, then a plan input, then a
// list to sort; the bytes left over drive the comparator. The order of the reads is the input
// format, so moving one changes what a stored input means. Nothing checks the plans: the run looks
// for crashes and hangs only. After the last byte next gives 0, so later loops do not run and
// skill gives -10.
struct Bytes {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t next() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int skill() { return static_cast<int>(next()) * 2 - 10; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes b{data, size};
  kiv::ProfData d;
  d.game = b.next() % 2 ? "forever" : "era";
  // The added 1 keeps the segment length in 1 to 80, never zero.
  d.engine.max_segment = 1 + b.next() % 80;
  d.engine.seconds_per_craft = 3;
  d.engine.seconds_per_node = b.next() % 60;
  d.engine.copper_per_second = 2;
  d.engine.reliability = 1.25;
  d.engine.own_gather_weight = 0.15;
  d.engine.fish_margin = static_cast<int>(b.next()) - 100;
  // A quarter of the byte values leave the bands as ProfData sets them up; otherwise they stop at
  // 300, while starts and goals reach 500.
  if (b.next() % 4) d.engine.catches_per_point = {{0, 74, 1}, {75, 300, 2.5}};
  static const char* kinds[] = {"crafting", "gathering", "fishing", "other"};
  kiv::Profession& p = d.professions["P"];
  p.name = "P";
  p.kind = kinds[b.next() % 4];
  for (int i = b.next() % 5; i > 0; --i) {
    kiv::ProfRank r;
    r.name = "R";
    r.max = b.skill();
    r.min_level = b.next() % 40;
    r.fee = b.next() * 1000;
    p.ranks.push_back(r);
  }
  const int items = 1 + b.next() % 8;
  // The countdown gives each recipe its own id, while names come from six choices and may repeat.
  for (int i = b.next() % 10; i > 0; --i) {
    kiv::ProfRecipe r;
    r.id = i;
    r.name = "r" + std::to_string(b.next() % 6);
    r.has_learn = b.next() % 2;
    r.learn = b.skill();
    r.yellow = b.skill();
    r.grey = b.skill();
    // Runs from -1 to 5, so recipes that make nothing or less than nothing reach the planner too.
    r.count = static_cast<int>(b.next() % 7) - 1;
    // Taken modulo items, like the reagents and tools, so each id used has an entry in d.items
    // once the loop further down has filled it.
    r.makes = b.next() % items;
    static const char* sources[] = {"trainer", "drop", "vendor"};
    r.source = sources[b.next() % 3];
    r.fee = b.next();
    // Vendors that stand in zones of any level, on either side's land.
    for (int z = b.next() % 3; z > 0; --z) {
      kiv::ProfZone zone;
      zone.has_min_level = b.next() % 2;
      // Both levels are drawn separately, so the minimum may lie above the maximum.
      zone.min_level = b.next() % 70;
      zone.max_level = b.next() % 70;
      zone.side = b.next() % 2 ? "A" : "AH";
      r.has_vendor_sides = true;
      r.vendor_sides = "AH";
      r.vendor_zones.push_back(zone);
    }
    for (int k = b.next() % 3; k > 0; --k)
      r.reagents.push_back({static_cast<std::int64_t>(b.next() % items), static_cast<std::int32_t>(b.next()) - 3});
    if (b.next() % 4 == 0) r.tools.push_back(b.next() % items);
    (b.next() % 3 ? p.recipes : p.smelting).push_back(r);
  }
  for (int i = b.next() % 3; i > 0; --i) {
    kiv::ProfNode n;
    n.name = "n";
    n.learn = b.skill();
    n.yellow = b.skill();
    n.grey = b.skill();
    n.usable = b.next() % 2;
    for (int z = b.next() % 6; z > 0; --z) {
      kiv::ProfZone zone;
      zone.has_min_level = b.next() % 2;
      zone.min_level = b.next() % 70;
      zone.count = b.next();
      n.zones.push_back(zone);
    }
    p.nodes.push_back(n);
  }
  for (int z = b.next() % 5; z > 0; --z) {
    kiv::ProfZone zone;
    zone.skill = b.skill() - 100;
    zone.min_level = b.next() % 70;
    p.zones.push_back(zone);
  }
  for (int i = 0; i < items; ++i) {
    kiv::ProfItem& it = d.items[i];
    it.has_price = b.next() % 2;
    it.price = b.next() * 10;
    it.price_source = b.next() % 2 ? "vendor" : "";
    it.ore = b.next() % 2;
    it.limited = b.next() % 2;
  }
  // Copied only after p is complete. p refers into d.professions, so that container must keep its
  // elements in place when this key is inserted.
  d.professions["Mining"] = p;
  d.professions["Mining"].name = "Mining";
  kiv::ProfPlanInput in;
  // A zero byte, and so a spent input, selects the Mining copy.
  in.profession = b.next() % 8 ? "P" : "Mining";
  in.strategy = b.next() % 2 ? "fastest" : "cheapest";
  in.from = b.skill();
  in.goal = b.skill();
  in.level = b.next() % 70;
  in.rank_cap = b.skill();
  in.mining = b.next() % 2;
  in.side = b.next() % 2 ? "A" : "";
  if (b.next() % 2) in.auction_price = [](std::int64_t id) -> std::optional<std::int64_t> { return id * 3; };
  (void)kiv::plan_profession(d, in);
  kiv::ProfRequest req;
  req.profession = in.profession;
  req.from = in.from;
  req.goal = in.goal;
  (void)kiv::plan_for_kiv(d, req);

  std::vector<int> v(b.next() % 40);
  for (int& x : v) x = b.next() % 4;
  // A copy of the unread bytes; it must be taken after v is filled, or the same bytes would serve
  // both.
  std::vector<std::uint8_t> answers(b.p, b.p + b.n);
  std::size_t at = 0;
  // With answers left, the low bit of the next one decides whatever x and y are, so the same pair
  // may compare both ways; the list is reused from its start when it runs out.
  kiv::prof_lua_sort(v, [&](int x, int y) {
    if (answers.empty()) return x < y;
    return (answers[at++ % answers.size()] & 1) != 0;
  });
  return 0;
}
