// kivtool subcommands of sending plans: put a plan into a game version's
// "Plans.lua", list the plans there, take one out.
#include <iostream>
#include <string>
#include <string_view>

#include "core/lua_reader.h"
#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"

namespace {

// Connects the command line to the plan functions that work on a game version's plan file. Each
// command first turns the folder argument into an install and a game version by its ending, and
// stops with code 1 if that fails. Sending also parses the plan file and needs exactly one
// assignment in it. Sending and removing then report through one shared printer, while listing
// writes its own rows. The file system and clock are made only after the arguments have been
// accepted.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The install of one version folder given on the command line: its game
// version from the folder's name, its root the folder above.
bool install_of(const std::string& folder, qv::WowInstall& install, qv::Flavor& flavor) {
  // The slash in the tail makes the whole folder name count: "/g/_forever_" matches, while
  // "/g/my_forever_", a bare "_forever_" and "/g/_forever_/" do not.
  if (ends_with(folder, "/_forever_"))
    flavor = qv::Flavor::Forever;
  else if (ends_with(folder, "/_classic_era_"))
    flavor = qv::Flavor::ClassicEra;
  else
    return false;
  // The matched tail starts with a slash, so one is sure to be found: "/g/_forever_" gives the
  // root "/g". The install lists just this one version, so the other game version under the same
  // root is not part of it.
  install.root = folder.substr(0, folder.rfind('/'));
  install.flavors = {{flavor, folder}};
  return true;
}

int not_a_game_folder() {
  std::cerr << "that is not a Classic Era or WoW Forever game folder\n";
  return 1;
}

int print_outcome(const kiv::PlanSendOutcome& out) {
  // One flag picks both the stream and the exit code, so the headline and its detail lines stay
  // together on the same stream.
  std::ostream& os = out.ok ? std::cout : std::cerr;
  os << out.headline << "\n";
  for (const auto& line : out.lines) os << line << "\n";
  return out.ok ? 0 : 1;
}

// send-plan [--keep-older] VERSION_FOLDER PLAN.lua: PLAN.lua holds one
// assignment whose value is the plan table. Older plans the new one
// supersedes go out, as on the Send to game page, unless --keep-older.
int cmd_send_plan(const kivtool::Args& args) {
  const char* usage = "send-plan [--keep-older] VERSION_FOLDER PLAN.lua";
  kivtool::Options o;
  if (!kivtool::parse_options(args, {.lone = {"--keep-older"}, .front_only = true}, o) || o.rest.size() != 2)
    return kivtool::usage_error(usage);
  const bool keep_older = o.has("--keep-older");
  const kivtool::Args& rest = o.rest;
  qv::WowInstall install;
  qv::Flavor flavor;
  // The version is not passed on by itself here; the send functions get it inside the install.
  if (!install_of(rest[0], install, flavor)) return not_a_game_folder();
  std::string text;
  if (!kivtool::check_file_arg(rest[1])) return 1;
  if (!kivtool::read_file(rest[1], text)) {
    std::cerr << "kivtool: cannot read " << rest[1] << "\n";
    return 1;
  }
  const qv::ParseOutcome parsed = qv::parse_saved_variables(text);
  // Tested before the count below, which reads through this pointer. The text is parsed as it
  // stands, so the plan file must bring its own "name ="; the name is not used, only the value.
  if (!parsed.file) {
    std::cerr << "the plan is not plain data: " << (parsed.error ? parsed.error->message : std::string()) << "\n";
    return 1;
  }
  if (parsed.file->assignments.size() != 1) {
    std::cerr << "the plan file must hold exactly one assignment\n";
    return 1;
  }
  const auto fs = qv::make_real_file_system();
  const auto clock = qv::make_system_clock();
  // A reference into the parsed file, which must outlive the send call below.
  const qv::Value& plan = parsed.file->assignments[0].value;
  return print_outcome(keep_older ? kiv::send_plan_to_game(*fs, install, plan, *clock)
                                  : kiv::send_plan_in_place_of_older(*fs, install, plan, *clock));
}

// list-plans VERSION_FOLDER: one line per plan, "id<TAB>title<TAB>what".
int cmd_list_plans(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("list-plans VERSION_FOLDER");
  qv::WowInstall install;
  qv::Flavor flavor;
  if (!install_of(args[0], install, flavor)) return not_a_game_folder();
  const auto fs = qv::make_real_file_system();
  const kiv::PlansInGame listing = kiv::plans_in_game(*fs, install, flavor);
  // Either flag being false means there is no list to show, and the listing's message says why. An
  // empty list is no error: it prints a sentence and returns 0.
  if (!listing.game_found || !listing.list_ok) {
    std::cerr << listing.message << "\n";
    return 1;
  }
  if (listing.rows.empty()) std::cout << "No plans in this game's plan file yet.\n";
  for (const kiv::PlanRow& row : listing.rows) {
    // Three tab-separated columns, the last one a sentence. A type title "Shopping list" for
    // "Bank" reads "Shopping list for Bank.", with the summary after a space if there is one.
    std::cout << row.id << "\t" << row.title << "\t" << row.type_title << " for " << row.who << ".";
    if (!row.summary.empty()) std::cout << " " << row.summary;
    std::cout << "\n";
  }
  return 0;
}

// remove-plan VERSION_FOLDER ID
int cmd_remove_plan(const kivtool::Args& args) {
  if (args.size() != 2) return kivtool::usage_error("remove-plan VERSION_FOLDER ID");
  qv::WowInstall install;
  qv::Flavor flavor;
  if (!install_of(args[0], install, flavor)) return not_a_game_folder();
  const auto fs = qv::make_real_file_system();
  const auto clock = qv::make_system_clock();
  // The id goes on as the text typed, with no check here; the outcome decides what is printed and
  // the exit code.
  return print_outcome(kiv::remove_plan_from_game(*fs, install, flavor, args[1], *clock));
}

}  // namespace

KIVTOOL_COMMAND("send-plan", "send-plan [--keep-older] VERSION_FOLDER PLAN.lua",
                "send the plan in PLAN.lua (one assignment) into the game version folder's Plans.lua", cmd_send_plan);
KIVTOOL_COMMAND("list-plans", "list-plans VERSION_FOLDER", "list the plans in the game version folder's Plans.lua",
                cmd_list_plans);
KIVTOOL_COMMAND("remove-plan", "remove-plan VERSION_FOLDER ID",
                "take the plan with that id out of the game version folder's Plans.lua", cmd_remove_plan);
