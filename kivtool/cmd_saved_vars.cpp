// kivtool subcommands of the add-on's saved files: the safe write of one
// table, and a snapshot of a game version folder.
#include <iostream>
#include <string>
#include <vector>

#include "core/flavor.h"
#include "core/lua_reader.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/saved_vars_writer.h"
#include "core/snapshots.h"
#include "install/qvc/qv_leftovers.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"

namespace {

// Lets a user merge one value into a saved file, or copy a version folder's saved files, from the
// command line. A write goes from the options to a record built from the file's path, then to the
// parsed value, and last to the writer; a snapshot needs no more than a checked folder name. Both
// commands sweep up stopped writes after their own checks have passed and before the real work, so
// a call refused by those checks removes nothing. Nothing is shared between calls, and failures go
// to standard error with exit code 1.
void print_line(void*, const char* line) { std::cout << (line ? line : "") << "\n"; }

// What stopped writes left in the backup root and beside the saved file
// (the folder, when given), removed before this write; one line each.
void sweep_stopped_writes(const std::string& backup_root, const std::string& folder) {
  // Only the line printer is set, so what the sweep reports goes to standard output even if the
  // command fails later.
  qv_ui ui{nullptr, print_line, nullptr, nullptr, nullptr};
  // An empty name skips its half of the sweep; cmd_snapshot passes no folder and so sweeps the
  // backup root alone.
  if (!backup_root.empty()) qv_sweep_backup_leftovers(backup_root.c_str(), &ui);
  if (!folder.empty()) qv_sweep_write_leftovers(folder.c_str(), 0, &ui);
}

// The size test keeps a lone "/" from shrinking to an empty string. "/g/_forever_//" becomes
// "/g/_forever_", whose last component can then be compared by name.
std::string without_trailing_slashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The saved-file record a path names: <version folder>/WTF/Account/<account>/
// [<realm>/<character>/]SavedVariables/<DovraneSuite.lua | Thandrel.lua>.
bool record_of_path(const std::string& path, qv::SavedVarsFile& out) {
  const std::string marker = "/WTF/Account/";
  // The last marker wins, so an earlier "/WTF/Account/" higher up in the path stays part of the
  // version folder.
  std::size_t at = path.rfind(marker);
  std::string flavor_dir;
  std::string rest;
  if (at == std::string::npos) return false;  // the version folder must be part of the path
  flavor_dir = path.substr(0, at);
  rest = path.substr(at + marker.size());
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at each slash and keeps empty pieces. "A/SavedVariables/Thandrel.lua" gives 3 parts, an
  // account file; "A/R/C/SavedVariables/DovraneSuite.lua" gives 5, a character file.
  while (true) {
    std::size_t slash = rest.find('/', start);
    parts.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() != 3 && parts.size() != 5) return false;
  // The count check above makes this index valid, since there are at least 3 parts here.
  if (parts[parts.size() - 2] != "SavedVariables") return false;
  const std::string& name = parts.back();
  if (name != "DovraneSuite.lua" && name != "Thandrel.lua") return false;

  // Starting from a fresh record clears any realm and character the caller's object held. On a
  // refusal the function has returned before this, so the object is left untouched.
  out = qv::SavedVarsFile();
  out.flavor_dir = flavor_dir;
  out.flavor = qv::last_component(flavor_dir) == "_classic_era_" ? qv::Flavor::ClassicEra : qv::Flavor::Forever;
  out.old_name = name == "Thandrel.lua";
  out.account = parts[0];
  if (parts.size() == 5) {
    out.kind = qv::SavedVarsKind::Character;
    out.realm = parts[1];
    out.character = parts[2];
  }
  return true;
}

int cmd_write_table(const kivtool::Args& args) {
  const char* usage = "write-table [--backup-root DIR] FILE TABLE VALUE.lua";
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--backup-root"}, {}, o) || o.rest.size() != 3) return kivtool::usage_error(usage);
  const std::string backup_root = o.given("--backup-root") ? o.get("--backup-root") : qv::default_backup_root();
  const std::vector<std::string>& rest = o.rest;
  const std::string& path = rest[0];
  const std::string& table = rest[1];

  qv::SavedVarsFile file;
  if (!record_of_path(path, file)) {
    std::cerr << "not a Dovrane Suite or Thandrel SavedVariables file\n";
    return 1;
  }
  auto fs = qv::make_real_file_system();
  std::string value_text;
  if (!kivtool::check_file_arg(rest[0]) || !kivtool::check_file_arg(rest[2])) return 1;
  if (!fs->read(rest[2], value_text)) {
    std::cerr << "kivtool: cannot read " << rest[2] << "\n";
    return 1;
  }
  // The value file holds one Lua value, e.g. { ["key"] = 1 }.
  qv::ParseOutcome parsed = qv::parse_saved_variables("value = " + value_text);
  // The "value = " put in front turns the bare value into an assignment the parser accepts. A file
  // holding "1 b = 2" would yield two assignments and be refused. That refusal can come without a
  // parse error, hence the test before the message is used.
  if (!parsed.file || parsed.file->assignments.size() != 1) {
    std::cerr << rest[2] << " does not hold one plain Lua value"
              << (parsed.error ? ": " + parsed.error->message : std::string()) << "\n";
    return 1;
  }
  auto wow = qv::make_real_wow_process();
  auto clock = qv::make_system_clock();
  // Runs once path and value are known to be good. The second argument is the path up to its last
  // slash, the SavedVariables folder itself.
  sweep_stopped_writes(backup_root,
                       path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/')));
  qv::SavedVarsWriter writer(*fs, *wow, *clock, backup_root, 5);
  qv::WriteResult r = writer.write_table(file, table, parsed.file->assignments[0].value);
  if (r.status != qv::WriteStatus::ok) {
    std::cerr << r.message << "\n";
    // A failed write may still have made a backup, so its place is told here too.
    if (!r.backup.empty()) std::cerr << "backup: " << r.backup << "\n";
    return 1;
  }
  std::cout << r.message << "\n";
  if (!r.backup.empty()) std::cout << "backup: " << r.backup << "\n";
  return 0;
}

int cmd_snapshot(const kivtool::Args& args) {
  if (args.size() != 2) return kivtool::usage_error("snapshot VERSION_FOLDER BACKUP_ROOT");
  const std::string dir = without_trailing_slashes(args[0]);
  const std::string name = qv::last_component(dir);
  if (name != "_classic_era_" && name != "_forever_") {
    std::cerr << "not a game version folder (its name must be _classic_era_ or _forever_): " << args[0] << "\n";
    return 1;
  }
  // The name check above leaves two possible names, so whatever is not Classic Era is Forever.
  qv::WowFlavor flavor{name == "_classic_era_" ? qv::Flavor::ClassicEra : qv::Flavor::Forever, dir};
  auto fs = qv::make_real_file_system();
  auto clock = qv::make_system_clock();
  sweep_stopped_writes(args[1], "");
  qv::SavedVarsSnapshots snapshots(*fs, *clock, args[1], 10);
  qv::SnapshotResult r = snapshots.take(flavor);
  // Skipped files are listed before the status is looked at, so they show on success and failure
  // alike; by themselves they do not change the exit code.
  for (const auto& line : r.skipped) std::cerr << "skipped " << line << "\n";
  if (r.status != qv::SnapshotStatus::Ok) {
    std::cerr << r.message << "\n";
    return 1;
  }
  std::cout << r.message << ": " << r.folder << " (" << r.copied << (r.copied == 1 ? " file" : " files")
            << " copied)\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("write-table", "write-table [--backup-root DIR] FILE TABLE VALUE.lua",
                "safely write the Lua value in VALUE.lua into one table of an add-on saved file (merged key by "
                "key), backing the file up first (default root: the program's backup folder)",
                cmd_write_table);
KIVTOOL_COMMAND("snapshot", "snapshot VERSION_FOLDER BACKUP_ROOT",
                "copy every saved file of the add-on in a game version folder into a new snapshot folder "
                "(the newest 10 are kept)",
                cmd_snapshot);
