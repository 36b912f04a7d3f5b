// kivtool subcommands of the professions planner: the plan over the carried
// tables and the skill-up odds. Plain kivtool commands: the tables are the
// text compiled in without Qt (kiv::carried_prof_text).
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/prof_table.h"
#include "professions/prof_carried.h"
#include "professions/prof_data.h"
#include "professions/prof_odds.h"
#include "professions/prof_plan.h"

namespace {

// Six significant digits with trailing zeros dropped: 0.25 stays "0.25", but 1234567 becomes
// "1.23457e+06", so large totals are printed rounded.
std::string fmt_g(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

int cmd_prof_odds(const kivtool::Args& args) {
  const char* usage = "prof-odds LEARN YELLOW GREY FROM TO";
  if (args.size() != 5) return kivtool::usage_error(usage);
  // Filled in command line order: v[0] learn, v[1] yellow, v[2] grey, v[3] from, v[4] to.
  int v[5];
  for (int i = 0; i < 5; ++i)
    if (!kivtool::parse_int(args[static_cast<std::size_t>(i)], v[i])) return kivtool::usage_error(usage);
  // prof_chance takes the current skill first and the three thresholds after it, while
  // prof_expected_crafts below takes the thresholds first and then from and to. Mixing up the two
  // orders would still compile, as every argument is an int.
  std::cout << "chance " << fmt_g(kiv::prof_chance(v[3], v[0], v[1], v[2])) << "\n";
  const std::optional<double> crafts = kiv::prof_expected_crafts(v[0], v[1], v[2], v[3], v[4]);
  // An empty optional is an answer here, not an error: it prints "none" and the command still
  // exits with 0.
  std::cout << "crafts " << (crafts ? fmt_g(*crafts) : std::string("none")) << "\n";
  return 0;
}

int cmd_prof_plan(const kivtool::Args& args) {
  const char* usage =
      "prof-plan [--table FILE.lua] [--fastest] [--level N] [--side A|H] [--mining] [--rank-cap N] [--spec TEXT] "
      "[--known NAME]... [--price ID=COPPER]... forever|era PROFESSION FROM GOAL";
  kiv::ProfPlanInput input;
  kivtool::Options o;
  // --level and --rank-cap are read straight into input, over the defaults ProfPlanInput starts
  // with. --side is checked only when given, because leaving it out is allowed and keeps the side
  // empty.
  if (!kivtool::parse_options(args,
                              {.with_value = {"--table", "--level", "--rank-cap", "--side", "--spec"},
                               .lone = {"--fastest", "--mining"},
                               .repeated = {"--known", "--price"}},
                              o) ||
      !o.read("--level", input.level, kivtool::int_within()) ||
      !o.read("--rank-cap", input.rank_cap, kivtool::int_within()) ||
      (o.given("--side") && o.get("--side") != "A" && o.get("--side") != "H"))
    return kivtool::usage_error(usage);
  input.strategy = o.has("--fastest") ? "fastest" : "cheapest";
  input.mining = o.has("--mining");
  input.side = o.get("--side");
  input.spec = o.get("--spec");
  for (const std::string& name : o.all("--known")) input.known.insert(name);
  const std::string table = o.get("--table");
  std::map<std::int64_t, std::int64_t> prices;
  for (const std::string& v : o.all("--price")) {
    // Splits at the first "=": "2589=15" gives id 2589 and 15 copper. The npos test has to come
    // first, since npos + 1 wraps to 0 and the whole text would be taken for the price.
    const auto eq = v.find('=');
    long long id = 0, copper = 0;
    if (eq == std::string::npos || !kivtool::parse_whole(v.substr(0, eq), id) ||
        !kivtool::parse_whole(v.substr(eq + 1), copper))
      return kivtool::usage_error(usage);
    // Assigning through the index means that the last --price for an id replaces earlier ones.
    prices[id] = copper;
  }
  const std::vector<std::string>& rest = o.rest;
  if (rest.size() != 4 || (rest[0] != "era" && rest[0] != "forever")) return kivtool::usage_error(usage);
  int from = 0, goal = 0;
  if (!kivtool::parse_int(rest[2], from) || !kivtool::parse_int(rest[3], goal)) return kivtool::usage_error(usage);
  kiv::ProfDataResult loaded;
  // The loader has already printed its reason when it returns false, so only the exit code is left
  // to set.
  if (!kivtool::load_prof_table(rest[0], table, loaded)) return 1;
  input.profession = rest[1];
  input.from = from;
  input.goal = goal;
  // The callback is set only when at least one price was given. It holds prices by reference, so
  // the map must outlive the planning call, and it answers nullopt for an id that was not listed.
  if (!prices.empty())
    input.auction_price = [&prices](std::int64_t id) -> std::optional<std::int64_t> {
      auto it = prices.find(id);
      if (it == prices.end()) return std::nullopt;
      return it->second;
    };
  const kiv::ProfPlan plan = kiv::plan_profession(*loaded.data, input);
  // The message goes to both streams: standard output then begins with the reason in place of
  // "ok", and standard error shows it too.
  if (!plan.ok) {
    std::cout << plan.message << "\n";
    std::cerr << plan.message << "\n";
    return 1;
  }
  std::cout << "ok\n";
  std::cout << "to " << plan.to << "\n";
  for (const auto& t : plan.trainings) std::cout << "train " << t.rank->name << " at " << t.at << "\n";
  for (const auto& s : plan.segments) {
    // The make lines come before the segment line they belong to and begin with the same starting
    // skill, which ties them to it.
    for (const auto& m : s.makes)
      std::cout << "make " << s.from << " " << m.source << " " << m.crafts << " " << m.recipe->name << "\n";
    std::cout << "segment " << s.from << " " << s.to << " " << s.kind << " " << s.count << " " << fmt_g(s.expected)
              << " " << s.name << "\n";
    if (s.zones.empty()) continue;
    std::cout << "zones";
    // high_level and other_side run parallel to zones by index but may be shorter, hence the
    // bounds tests: a zone without an entry is printed without the remark.
    for (std::size_t i = 0; i < s.zones.size(); ++i)
      std::cout << (i ? ", " : " ") << s.zones[i].name
                << (i < s.high_level.size() && s.high_level[i] ? " (high level)" : "")
                << (i < s.other_side.size() && s.other_side[i] ? " (other side)" : "");
    std::cout << "\n";
  }
  for (const auto& n : plan.notes) std::cout << "note " << n << "\n";
  // The numbers after the id are, in order, the quantity, the amount owned and the amount needed,
  // followed by the source.
  for (const auto& [id, m] : plan.materials)
    std::cout << "material " << id << " " << m.qty << " " << m.owned << " " << m.need << " " << m.source << "\n";
  for (const auto& l : plan.learn)
    std::cout << "learn " << l.recipe->name << " at " << l.at << " " << l.source << " " << l.fee << "\n";
  for (const auto& t : plan.tools) std::cout << "tool " << t.item << " at " << t.at << "\n";
  std::cout << "totals " << fmt_g(plan.total_copper) << " " << fmt_g(plan.total_seconds) << " gathered "
            << plan.gathered << " catches " << plan.catches << " buying " << fmt_g(plan.buy_seconds) << "\n";
  return 0;
}

// Prints the 1-based places of the arguments in sorted order, not the keys. For "3 1 2" the sorted
// keys are 1, 2, 3, which stood at places 2, 3 and 1, so the output is "2 3 1".
int cmd_prof_lua_sort(const kivtool::Args& args) {
  std::vector<std::pair<double, int>> v;
  for (std::size_t i = 0; i < args.size(); ++i) {
    double d = 0;
    if (!kivtool::parse_number(args[i], d)) return kivtool::usage_error("prof-lua-sort KEY...");
    v.emplace_back(d, static_cast<int>(i) + 1);
  }
  // The comparison looks at the key alone. Equal keys therefore end up where the sort's own moves
  // leave them, and the printed places make that visible.
  kiv::prof_lua_sort(v, [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < v.size(); ++i) std::cout << (i ? " " : "") << v[i].second;
  std::cout << "\n";
  return 0;
}

}  // namespace

// The carried table of a game word ("era" or "forever"), or FILE when given.
bool kivtool::load_prof_table(const std::string& game, const std::string& file, kiv::ProfDataResult& out) {
  // Declared outside the branch because text is only a view: it points into this string when a
  // file is used, and the string must still exist when load_prof_data runs.
  std::string read;
  std::string_view text;
  if (!file.empty()) {
    if (!kivtool::read_file(file, read)) {
      std::cerr << "kivtool: cannot read " << file << "\n";
      return false;
    }
    text = read;
  } else {
    // Nothing is copied here; an empty view is taken as the table being absent. This return and
    // the one for an unreadable file leave out as it was.
    text = kiv::carried_prof_text(game);
    if (text.empty()) {
      std::cerr << "The profession data is missing from this Dovrane Kiv.\n";
      return false;
    }
  }
  // out is assigned before the check, so after a failed parse the caller's object also holds the
  // error text.
  out = kiv::load_prof_data(text);
  if (!out.data) {
    std::cerr << out.error << "\n";
    return false;
  }
  return true;
}

KIVTOOL_COMMAND("prof-plan",
                "prof-plan [--table FILE.lua] [--fastest] [--level N] [--side A|H] [--mining] [--rank-cap N] "
                "[--spec TEXT] [--known NAME]... [--price ID=COPPER]... forever|era PROFESSION FROM GOAL",
                "plan levelling a profession and print the plan", cmd_prof_plan);
KIVTOOL_COMMAND("prof-lua-sort", "prof-lua-sort KEY...",
                "sort numbers with Lua 5.1's moves and print where each came from", cmd_prof_lua_sort);
KIVTOOL_COMMAND("prof-odds", "prof-odds LEARN YELLOW GREY FROM TO",
                "the chance of a skill point at FROM and the expected crafts from FROM to TO", cmd_prof_odds);
