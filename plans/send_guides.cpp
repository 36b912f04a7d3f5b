/*
 * Holds the leveling guides and the professions a plan can be made for, and turns a choice among
 * them into a plan for one character. A caller narrows the guides by faction and race, may pick
 * one by level, and hands it to a plan maker together with the target. Both makers fill a shared
 * head first and then add their own fields and steps; the make_ forms return the same plan as a
 * plain value. The two lists are built on first use and never change afterwards, so pointers into
 * the guide list stay valid while the program runs.
 */
#include "plans/send_guides.h"

#include <utility>

#include "plans/plan_file.h"

namespace kiv {

// Rows rise by min_level and then by max_level. send_guide_for_level takes the first match, so a
// row put elsewhere can change which guide is picked. An empty faction or race leaves the guide
// open to all of them. Race words are compared exactly: the Tirisfal Glades row answers to
// "Scourge", although its id says undead.
const std::vector<SendGuide>& send_guides() {
  static const std::vector<SendGuide> guides = {
      {"forever/alliance/human/01-elwynn-forest", "Elwynn Forest", "Alliance", "Human", 1, 11},
      {"forever/horde/orc/01-durotar", "Durotar", "Horde", "Orc", 1, 12},
      {"forever/horde/troll/01-durotar", "Durotar", "Horde", "Troll", 1, 12},
      {"forever/alliance/nightelf/01-teldrassil", "Teldrassil", "Alliance", "NightElf", 1, 13},
      {"forever/horde/tauren/01-mulgore", "Mulgore", "Horde", "Tauren", 1, 13},
      {"forever/horde/undead/01-tirisfal-glades", "Tirisfal Glades", "Horde", "Scourge", 1, 13},
      {"forever/alliance/dwarf/01-dun-morogh", "Dun Morogh", "Alliance", "Dwarf", 1, 14},
      {"forever/alliance/gnome/01-dun-morogh", "Dun Morogh", "Alliance", "Gnome", 1, 14},
      {"forever/alliance/skyborne/01-zephras-isle", "Zephras Isle", "Alliance", "Skyborne", 1, 15},
      {"forever/horde/skyborne/01-zephras-isle", "Zephras Isle", "Horde", "Skyborne", 1, 15},
      {"forever/alliance/02-westfall", "Westfall", "Alliance", "", 11, 18},
      {"forever/horde/03-silverpine-forest", "Silverpine Forest", "Horde", "", 12, 17},
      {"forever/alliance/nightelf/02-darkshore", "Darkshore", "Alliance", "NightElf", 13, 16},
      {"forever/horde/02-the-barrens", "The Barrens", "Horde", "", 14, 23},
      {"forever/alliance/03-darkshore", "Darkshore", "Alliance", "", 16, 20},
      {"forever/alliance/03-loch-modan", "Loch Modan, Redridge Mountains & Westfall", "Alliance", "", 18, 22},
      {"forever/alliance/03-darkshore-return", "Darkshore", "Alliance", "", 21, 23},
      {"forever/horde/05-stonetalon-mountains", "Ashenvale & Silverpine Forest", "Horde", "", 22, 23},
      {"forever/horde/06-hillsbrad-foothills", "Hillsbrad Foothills", "Horde", "", 23, 25},
      {"forever/alliance/06-ashenvale", "Ashenvale, Wetlands & Stonetalon Mountains", "Alliance", "", 23, 26},
      {"forever/horde/04-the-barrens", "The Barrens & Stonetalon Mountains", "Horde", "", 24, 27},
      {"forever/alliance/04-redridge-mountains", "Duskwood & Redridge Mountains", "Alliance", "", 25, 28},
      {"forever/alliance/05-duskwood", "Duskwood", "Alliance", "", 27, 29},
      {"forever/horde/07-ashenvale", "Ashenvale & Thousand Needles", "Horde", "", 27, 29},
      {"forever/alliance/06-wetlands", "Wetlands, Ashenvale, Ironforge & Stormwind City", "Alliance", "", 29, 31},
      {"forever/horde/30-40/01-hillsbrad-foothills", "Hillsbrad Foothills", "Horde", "", 29, 31},
      {"forever/alliance/07-thousand-needles", "Duskwood", "Alliance", "", 30, 31},
      {"forever/horde/30-40/02-thousand-needles", "Thousand Needles & Desolace", "Horde", "", 30, 34},
      {"forever/alliance/30-40/01-hillsbrad-foothills", "Wetlands & Hillsbrad Foothills", "Alliance", "", 31, 32},
      {"forever/alliance/30-40/03-ashenvale", "Wetlands, Dustwallow Marsh & Thousand Needles", "Alliance", "", 32, 33},
      {"forever/alliance/30-40/04-stranglethorn-vale", "Stranglethorn Vale", "Alliance", "", 33, 34},
      {"forever/alliance/30-40/02-desolace", "Desolace", "Alliance", "", 34, 35},
      {"forever/horde/30-40/03-stranglethorn-vale", "Stranglethorn Vale", "Horde", "", 34, 36},
      {"forever/alliance/30-40/04b-stranglethorn-vale", "Stranglethorn Vale", "Alliance", "", 35, 36},
      {"forever/horde/30-40/04-dustwallow-marsh", "Dustwallow Marsh & Desolace", "Horde", "", 36, 37},
      {"forever/alliance/30-40/05-arathi-highlands", "Arathi Highlands, Alterac Mountains & Swamp of Sorrows",
       "Alliance", "", 36, 38},
      {"forever/alliance/30-40/06-badlands", "Badlands", "Alliance", "", 37, 38},
      {"forever/horde/30-40/05-arathi-highlands", "Alterac Mountains & Arathi Highlands", "Horde", "", 37, 39},
      {"forever/alliance/30-40/06b-desolace", "Desolace", "Alliance", "", 38, 39},
      {"forever/horde/30-40/06-badlands", "Badlands", "Horde", "", 38, 39},
      {"forever/alliance/40-50/01-stranglethorn-vale", "Stranglethorn Vale, Dustwallow Marsh & Swamp of Sorrows",
       "Alliance", "", 39, 41},
      {"forever/horde/40-50/01-stranglethorn-vale", "Stranglethorn Vale & Swamp of Sorrows", "Horde", "", 39, 42},
      {"forever/horde/40-50/01b-riverglades", "Riverglades", "Horde", "", 41, 44},
      {"forever/alliance/40-50/01b-riverglades", "Riverglades", "Alliance", "", 41, 45},
      {"forever/alliance/40-50/02-badlands", "Badlands & The Hinterlands", "Alliance", "", 44, 45},
      {"forever/horde/40-50/02-feralas", "Feralas & Tanaris", "Horde", "", 44, 47},
      {"forever/alliance/40-50/03-feralas", "Feralas", "Alliance", "", 45, 46},
      {"forever/40-50/shendralas", "Shen'dralas", "", "", 45, 47},
      {"forever/alliance/40-50/04-tanaris", "Tanaris", "Alliance", "", 46, 48},
      {"forever/horde/40-50/03-feralas", "Dustwallow Marsh", "Horde", "", 47, 47},
      {"forever/alliance/40-50/05-the-hinterlands", "The Hinterlands & Stranglethorn Vale", "Alliance", "", 47, 48},
      {"forever/horde/40-50/04-tanaris", "Tanaris & Searing Gorge", "Horde", "", 47, 49},
      {"forever/alliance/40-50/06-searing-gorge", "Searing Gorge", "Alliance", "", 48, 49},
      {"forever/alliance/40-50/07-un-goro-crater", "Un'Goro Crater", "Alliance", "", 49, 50},
      {"forever/horde/40-50/05-the-hinterlands", "The Hinterlands & Blasted Lands", "Horde", "", 49, 50},
      {"forever/alliance/50-60/01-burning-steppes", "Burning Steppes, Blasted Lands & Azshara", "Alliance", "", 50, 51},
      {"forever/horde/40-50/06-azshara", "Azshara, Feralas & Stranglethorn Vale", "Horde", "", 50, 51},
      {"forever/alliance/50-60/02-felwood", "Felwood, Winterspring & Feralas", "Alliance", "", 51, 53},
      {"forever/horde/50-60/01-un-goro-crater", "Un'Goro Crater, Burning Steppes & Western Plaguelands", "Horde", "",
       51, 53},
      {"forever/horde/50-60/02-felwood", "Western Plaguelands, Azshara & Felwood", "Horde", "", 53, 54},
      {"forever/horde/50-60/03-winterspring", "Winterspring, Felwood & Thunder Bluff", "Horde", "", 53, 54},
      {"forever/alliance/50-60/03-winterspring", "Tanaris, Un'Goro Crater, Felwood & Winterspring", "Alliance", "", 53,
       55},
      {"forever/horde/50-60/04-azshara", "The Barrens, Undercity & Western Plaguelands", "Horde", "", 54, 55},
      {"forever/alliance/50-60/04-western-plaguelands", "Western & Eastern Plaguelands", "Alliance", "", 55, 56},
      {"forever/horde/50-60/05-eastern-plaguelands", "Western & Eastern Plaguelands, Felwood & Winterspring", "Horde",
       "", 55, 56},
      {"forever/50-60/mount-hyjal", "Mount Hyjal", "", "", 56, 58},
      {"forever/horde/50-60/06-silithus", "Silithus & Un'Goro Crater", "Horde", "", 58, 59},
      {"forever/alliance/50-60/06-silithus", "Silithus", "Alliance", "", 58, 60},
      {"forever/horde/50-60/07-felwood", "Felwood, Moonglade & Winterspring", "Horde", "", 59, 60},
  };
  return guides;
}

// One shared list, handed out by reference in this order. A name passed on to plan_for_profession
// lands in both the plan's title and its profession field, so a changed spelling shows in both.
const std::vector<std::string>& send_professions() {
  static const std::vector<std::string> professions = {"Mining",         "Herbalism",     "Skinning",    "Tailoring",
                                                       "Leatherworking", "Blacksmithing", "Engineering", "Alchemy",
                                                       "Enchanting",     "First Aid",     "Cooking",     "Fishing"};
  return professions;
}

namespace {

// Looks for race as one whole entry of a comma-separated list, so part of a name never matches.
// Case and blanks count. With "Orc,Troll" and "Troll", the first round compares "Orc" and moves
// start to 4, and the second finds no comma and compares the rest.
bool races_hold(std::string_view races, std::string_view race) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = races.find(',', start);
    const std::string_view part = races.substr(start, comma == std::string_view::npos ? races.npos : comma - start);
    if (!part.empty() && part == race) return true;
    if (comma == std::string_view::npos) return false;
    // After a trailing comma start equals the length, which substr still accepts: the last part is
    // then empty and the search ends with false.
    start = comma + 1;
  }
}

// The head both plan makers share.
qv::Plan plan_head(const PlanFor& target, std::string_view type, std::string title, std::string_view stamp) {
  // The id is given only the type, the target and the stamp, not the guide or profession, so the
  // stamp is what can tell apart two plans of one type for the same target. write_plans refuses a
  // send in which two plans share an id.
  qv::Plan plan;
  plan.id = plan_id(type, target, stamp);
  plan.type = std::string(type);
  plan.title = std::move(title);
  plan.character = target.character;
  plan.realm = target.realm;
  // send_plans groups plans by this word and picks the game folder from it.
  plan.flavor = qv::plan_flavor_word(target.flavor);
  plan.mode = "replan";
  plan.keep = "saved";
  return plan;
}

}  // namespace

// An empty word on either side means no restriction, so an unknown faction or race rules nothing
// out. With no faction and race "Orc", the Orc Durotar row and the raceless Westfall row both fit,
// while the Human Elwynn Forest row does not.
bool send_guide_fits(const SendGuide& guide, std::string_view faction, std::string_view race) {
  const bool faction_ok = faction.empty() || guide.faction.empty() || guide.faction == faction;
  const bool race_ok = race.empty() || guide.races.empty() || races_hold(guide.races, race);
  return faction_ok && race_ok;
}

// Keeps the list's order, which send_guide_for_level relies on. The pointers lead into the shared
// list, so the caller must not free them. With both words empty every guide is returned.
std::vector<const SendGuide*> send_guides_for(std::string_view faction, std::string_view race) {
  std::vector<const SendGuide*> out;
  for (const SendGuide& g : send_guides())
    if (send_guide_fits(g, faction, race)) out.push_back(&g);
  return out;
}

// Both level bounds are included and neighbouring guides overlap, so the earlier one wins: a Human
// of level 11 gets Elwynn Forest (1 to 11), not Westfall (11 to 18). A level of zero or below, or
// one that no guide covers, such as 61, gives null. Null entries in the list are skipped.
const SendGuide* send_guide_for_level(const std::vector<const SendGuide*>& guides, std::int64_t level) {
  if (level <= 0) return nullptr;
  for (const SendGuide* g : guides)
    if (g && g->min_level <= level && level <= g->max_level) return g;
  return nullptr;
}

// Gives "Westfall (levels 11 to 18, Alliance)" with the faction and "Westfall (levels 11 to 18)"
// without it. The bracket stays open until the end so that the faction can go inside it.
std::string send_guide_label(const SendGuide& guide, bool with_faction) {
  std::string out(guide.title);
  // A guide of a single level reads "Dustwallow Marsh (level 47)" instead of naming the same level
  // twice.
  if (guide.min_level == guide.max_level) {
    out += " (level " + std::to_string(guide.min_level);
  } else {
    out += " (levels " + std::to_string(guide.min_level) + " to " + std::to_string(guide.max_level);
  }
  // A guide open to both factions, such as Mount Hyjal, gets no faction even when one is asked
  // for.
  if (with_faction && !guide.faction.empty()) {
    out += ", ";
    out += guide.faction;
  }
  out += ")";
  return out;
}

// The title leaves the faction out, while the guide field carries the id that names the guide.
// Whether the guide fits the target is not looked at here, so callers choose it with
// send_guide_fits or send_guides_for first.
qv::Plan plan_for_guide(const PlanFor& target, const SendGuide& guide, std::string_view stamp) {
  qv::Plan plan = plan_head(target, "leveling", send_guide_label(guide, false), stamp);
  plan.set("home", "guide");
  plan.set("guide", qv::Value(guide.id));
  // The steps are built from the inside out, because each table is moved into the one around it
  // and must be complete by then. The result is a list of one step whose target is { kind = "stop"
  // }.
  qv::Table kind;
  kind.set("kind", "stop");
  qv::Table step;
  step.set("target", qv::table_value(std::move(kind)));
  qv::Table steps;
  // Lua lists start at 1, so the first step has key 1, not 0.
  steps.set(1, qv::table_value(std::move(step)));
  plan.steps = qv::table_value(std::move(steps));
  return plan;
}

qv::Value make_guide_plan(const PlanFor& target, const SendGuide& guide, std::string_view stamp) {
  return qv::plan_value(plan_for_guide(target, guide, stamp));
}

// Strategy, from and goal go into the plan as given. The title joins the name and the goal, so
// "Mining" with goal 300 becomes "Mining to 300".
qv::Plan plan_for_profession(const PlanFor& target, std::string_view profession, std::string_view strategy,
                             std::string_view from, std::int32_t goal, std::string_view stamp) {
  qv::Plan plan = plan_head(target, "profession", std::string(profession) + " to " + std::to_string(goal), stamp);
  plan.set("home", "professions");
  plan.set("profession", qv::Value(profession));
  plan.set("strategy", qv::Value(strategy));
  plan.set("from", qv::Value(from));
  // A double holds every 32-bit integer exactly, so the goal loses nothing here.
  plan.set("goal", qv::Value(static_cast<double>(goal)));
  // A profession plan carries no steps of its own, and the field is set to an empty table to say
  // so.
  plan.steps = qv::table_value(qv::Table());
  return plan;
}

// Takes the same arguments in the same order as plan_for_profession. Strategy and from are both
// string views, so swapping them still compiles.
qv::Value make_profession_plan(const PlanFor& target, std::string_view profession, std::string_view strategy,
                               std::string_view from, std::int32_t goal, std::string_view stamp) {
  return qv::plan_value(plan_for_profession(target, profession, strategy, from, goal, stamp));
}

}  // namespace kiv
