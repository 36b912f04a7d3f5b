// kivtool subcommands of the profession plan as the page shows it, and of
// sending a profession plan to the game.
#include <QString>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/prof_table.h"
#include "plans/plan_file.h"
#include "professions/prof_page_plan.h"
#include "professions/prof_send.h"
#include "professions/prof_texts.h"
#include "roster/characters.h"
#include "testsupport/fixed_clock.h"

namespace {

// Compares the last path part after dropping trailing slashes: "/games/_classic_era_/" gives
// ClassicEra. Any other name gives Forever, the reverse of version_folder in the price commands,
// which falls back to ClassicEra.
qv::WowFlavor flavor_of(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const auto slash = dir.find_last_of('/');
  const std::string base = slash == std::string::npos ? dir : dir.substr(slash + 1);
  return qv::WowFlavor{base == "_classic_era_" ? qv::Flavor::ClassicEra : qv::Flavor::Forever, dir};
}

int cmd_prof_steps(const kivtool::Args& args) {
  const char* usage =
      "prof-steps [--table FILE.lua] [--character VERSION_FOLDER ACCOUNT REALM NAME] [--data-dir DIR] [--fastest] "
      "[--side A|H] [--level N] forever|era PROFESSION FROM GOAL";
  // 0 means that no level was given. The option is limited to values from 1 up, so the later test
  // for level > 0 cannot confuse the two.
  int level = 0;
  kivtool::Options o;
  if (!kivtool::parse_options(args,
                              {.with_value = {"--table", "--data-dir", "--side", "--level"},
                               .lone = {"--fastest"},
                               .with_values = {{"--character", 4}}},
                              o) ||
      (o.given("--side") && o.get("--side") != "A" && o.get("--side") != "H") ||
      !o.read("--level", level, kivtool::int_within(1)))
    return kivtool::usage_error(usage);
  const std::string table = o.get("--table"), data_dir = o.get("--data-dir"), side = o.get("--side");
  // The four values of --character in the order of the usage text: version folder, account, realm,
  // name.
  const std::vector<std::string>& who = o.all("--character");
  const std::vector<std::string>& rest = o.rest;
  const bool fastest = o.has("--fastest");
  int from = 0, goal = 0;
  if (rest.size() != 4 || (rest[0] != "era" && rest[0] != "forever") || !kivtool::parse_int(rest[2], from) ||
      !kivtool::parse_int(rest[3], goal))
    return kivtool::usage_error(usage);
  kiv::ProfDataResult loaded;
  if (!kivtool::load_prof_table(rest[0], table, loaded)) return 1;
  auto fs = qv::make_real_file_system();
  kiv::ProfRequest req;
  req.profession = rest[1];
  req.strategy = fastest ? "fastest" : "cheapest";
  req.from = from;
  req.goal = goal;
  // Lives outside the branch because req.character will point into it. The vector must not grow or
  // go away before the plan is made.
  std::vector<qv::CharacterRecord> all;
  if (!who.empty()) {
    const qv::WowFlavor flavor = flavor_of(who[0]);
    all = qv::read_flavor_characters(*fs, flavor, nullptr);
    // Account, realm and name must all match exactly, since the same name can occur on another
    // realm or account.
    for (const auto& c : all)
      if (c.account == who[1] && c.realm == who[2] && c.name == who[3]) req.character = &c;
    if (!req.character) {
      std::cerr << "kivtool: no saved character " << who[3] << " on " << who[2] << " in " << who[1] << "\n";
      return 1;
    }
    // Runs after the null check because the character is dereferenced, and after req.profession is
    // set because the saved data is read for that profession.
    req.saved = kiv::read_prof_saved(*fs, flavor, *req.character, req.profession);
    req.owned = kiv::prof_owned(all, req.character, {});
  }
  // --side and --level stand for the character's faction and level: on the
  // chosen character, or on a character with nothing else saved.
  qv::CharacterRecord stand_in;
  // Copies the chosen character before changing faction or level, so the record in all stays as it
  // was read. It follows prof_owned, which is given the pointer to the original record and not to
  // this copy.
  if (!side.empty() || level > 0) {
    if (req.character) stand_in = *req.character;
    // The side was limited to A or H when the options were checked, so everything but "A" means
    // Horde here.
    if (!side.empty()) stand_in.faction = side == "A" ? "Alliance" : "Horde";
    if (level > 0) stand_in.level = level;
    req.character = &stand_in;
  }
  (void)data_dir;  // auction prices from the data folder: see read_prof_prices
  const kiv::ProfKivPlan plan = kiv::plan_for_kiv(*loaded.data, req);
  const kiv::Words words = kiv::prof_summary_words(plan);
  std::cout << words.headline << "\n";
  for (const auto& l : words.lines) std::cout << l << "\n";
  // One row per step with four columns split by tabs: skill, what to do, materials and cost.
  for (const auto& r : plan.steps)
    std::cout << kiv::prof_step_skill(r) << "\t" << kiv::prof_step_what(r, plan.plan.profession) << "\t"
              << kiv::prof_step_materials(r) << "\t" << kiv::prof_step_cost(r) << "\n";
  for (const auto& l : plan.shopping) {
    std::cout << l.name << "\t" << l.needed << "\t" << l.owned << "\t" << l.to_buy << "\t" << kiv::prof_shop_each(l)
              << "\t" << kiv::prof_shop_cost(l) << "\t" << kiv::prof_shop_where(l) << "\n";
  }
  for (const auto& l : kiv::prof_limits_words(plan)) std::cout << l << "\n";
  // The words and rows are printed whatever the outcome, so a plan that is not ok shows only in
  // the exit code and its own text.
  return plan.ok ? 0 : 1;
}

int cmd_prof_send(const kivtool::Args& args) {
  const char* usage = "prof-send [--stamp STAMP] [--fastest] [--scratch] GAME_ROOT NAME REALM PROFESSION GOAL";
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--stamp"}, {"--fastest", "--scratch"}, o)) return kivtool::usage_error(usage);
  const std::string stamp = o.get("--stamp");
  const bool fastest = o.has("--fastest"), scratch = o.has("--scratch");
  const std::vector<std::string>& rest = o.rest;
  int goal = 0;
  if (rest.size() != 5 || !kivtool::parse_int(rest[4], goal)) return kivtool::usage_error(usage);
  auto fs = qv::make_real_file_system();
  std::unique_ptr<qv::IClock> clock;
  // --stamp replaces the system clock with a fixed one. The same clock serves both the making of
  // the plan and the sending, so a run with a given stamp works with one known time throughout.
  if (stamp.empty())
    clock = qv::make_system_clock();
  else
    clock = std::make_unique<kivtest::FixedClock>(stamp);
  qv::WowInstall install{rest[0], {}};
  // Only version folders that exist under the root enter the install, so a root with neither
  // leaves flavors empty and the sending step gets no folder to work with.
  for (qv::Flavor f : {qv::Flavor::ClassicEra, qv::Flavor::Forever}) {
    const std::string dir = rest[0] + "/" + qv::flavor_dir_name(f);
    if (fs->is_dir(dir)) install.flavors.push_back({f, dir});
  }
  kiv::ProfData tables;
  // No table is loaded for sending; the plan is made from a ProfData that carries just the game
  // word.
  tables.game = "forever";
  qv::CharacterRecord c;
  // The record is filled from the command line and no saved character is looked up, so name and
  // realm are used exactly as typed.
  c.name = rest[1];
  c.realm = rest[2];
  c.label = qv::characters_label(c.name, c.realm);
  const std::string strategy = fastest ? "fastest" : "cheapest";
  const std::string mode = scratch ? "scratch" : "current";
  const qv::Plan plan = kiv::profession_plan(tables, c, rest[3], strategy, mode, goal, clock->now());
  // Printed ahead of the sending, so the plan's id is known even when that fails.
  std::cout << plan.id << "\n";
  const kivui::prof::ProfSendOutcome out = kivui::prof::send_profession_plan(*fs, install, plan, *clock);
  // The goal is brought into 1 to 300 for the wording: 350 is reported as 300 and 0 as 1.
  const kiv::Words w = kiv::prof_sent_words(out.ok, c.label, rest[3], strategy, std::clamp(goal, 1, 300), mode,
                                            out.lines, out.written, out.suite_missing);
  std::cout << w.headline << "\n";
  for (const auto& l : w.lines) std::cout << l << "\n";
  return out.ok ? 0 : 1;
}

}  // namespace

// The usage text is held a second time inside cmd_prof_steps, and the two have to be changed
// together.
KIVTOOL_COMMAND("prof-steps",
                "prof-steps [--table FILE.lua] [--character VERSION_FOLDER ACCOUNT REALM NAME] [--data-dir DIR] "
                "[--fastest] [--side A|H] [--level N] forever|era PROFESSION FROM GOAL",
                "the profession plan as the page shows it: summary, step rows, shopping list, remarks", cmd_prof_steps);
KIVTOOL_COMMAND("prof-send", "prof-send [--stamp STAMP] [--fastest] [--scratch] GAME_ROOT NAME REALM PROFESSION GOAL",
                "send a WoW Forever profession plan into the game's plans add-on", cmd_prof_send);
