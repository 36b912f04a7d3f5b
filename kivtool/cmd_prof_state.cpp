// kivtool subcommands of the professions planner's character state.
#include <iostream>
#include <string>

#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "professions/prof_state.h"
#include "roster/characters.h"

namespace {

// Prints what the saved files of one game version folder tell the professions planner about a
// character: the state of one profession, or the materials owned. Both commands turn the folder
// into a WowFlavor by its last path part, where _classic_era_ gives Classic Era and other names
// give Forever; trailing slashes are cut first, or that part would be empty. prof-saved fills its
// character record straight from the arguments, while prof-owned reads the folder's characters and
// fails when the named one is not among them.
qv::WowFlavor flavor_of(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string base = dir.substr(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/') + 1);
  return qv::WowFlavor{base == "_classic_era_" ? qv::Flavor::ClassicEra : qv::Flavor::Forever, dir};
}

// An unset value prints as a dash, so an observed line keeps four columns after the name.
std::string opt(const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : "-"; }

int cmd_prof_saved(const kivtool::Args& args) {
  if (args.size() != 5) return kivtool::usage_error("prof-saved VERSION_FOLDER ACCOUNT REALM NAME PROFESSION");
  auto fs = qv::make_real_file_system();
  // Only the account, realm and name are filled in; the rest of the record keeps its defaults.
  qv::CharacterRecord c;
  c.account = args[1];
  c.realm = args[2];
  c.name = args[3];
  const kiv::ProfSaved s = kiv::read_prof_saved(*fs, flavor_of(args[0]), c, args[4]);
  for (const auto& k : s.known) std::cout << "known " << k << "\n";
  std::cout << "spec " << s.spec << "\n";
  std::cout << "mining " << (s.knows_mining ? 1 : 0) << "\n";
  for (const auto& [name, o] : s.observed)
    std::cout << "observed " << name << " " << opt(o.learn) << " " << opt(o.yellow) << " " << opt(o.green) << " "
              << opt(o.grey) << "\n";
  std::cout << "tables " << (s.has_character_table ? 1 : 0) << " " << (s.has_account_table ? 1 : 0) << "\n";
  return 0;
}

int cmd_prof_owned(const kivtool::Args& args) {
  const char* usage = "prof-owned [--bank] [--others] VERSION_FOLDER ACCOUNT REALM NAME";
  kivtool::Options o;
  if (!kivtool::parse_options(args, {}, {"--bank", "--others"}, o) || o.rest.size() != 4)
    return kivtool::usage_error(usage);
  kiv::ProfOwnedOptions options;
  options.bank = o.has("--bank");
  options.others = o.has("--others");
  const std::vector<std::string>& rest = o.rest;
  auto fs = qv::make_real_file_system();
  const std::vector<qv::CharacterRecord> all = qv::read_flavor_characters(*fs, flavor_of(rest[0]), nullptr);
  // Points into the list read above, so that list must stay alive and unchanged while the pointer
  // is used. If several records match, the last one is taken.
  const qv::CharacterRecord* chosen = nullptr;
  for (const auto& c : all)
    if (c.account == rest[1] && c.realm == rest[2] && c.name == rest[3]) chosen = &c;
  if (!chosen) {
    std::cerr << "kivtool: no saved character " << rest[3] << " on " << rest[2] << " in " << rest[1] << "\n";
    return 1;
  }
  for (const auto& [id, n] : kiv::prof_owned(all, chosen, options)) std::cout << id << " " << n << "\n";
  const std::uint32_t others = kiv::prof_other_characters(all, chosen);
  std::cout << "others " << others << "\n" << kiv::prof_owned_words(chosen, options, others) << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("prof-saved", "prof-saved VERSION_FOLDER ACCOUNT REALM NAME PROFESSION",
                "what the add-on saved of a character's profession: known recipes, spec, mining, colours",
                cmd_prof_saved);
KIVTOOL_COMMAND("prof-owned", "prof-owned [--bank] [--others] VERSION_FOLDER ACCOUNT REALM NAME",
                "the materials a character owns, as the profession planner counts them", cmd_prof_owned);
