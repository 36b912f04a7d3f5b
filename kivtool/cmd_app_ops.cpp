// kivtool subcommands of the core's changing operations: the install plan and
// run, "Back up now", the list of backup copies and putting a table back.
// Each runs on the real disk with the program's default folders, like the
// window does, and prints the core's own words.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/kiv.h"
#include "core/platform.h"
#include "install/game_folders.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "kivtool/saved_file_path.h"

namespace {

using kivtool::RealEnv;

void print_words(std::ostream& out, const kiv::Words& w) {
  if (!w.headline.empty()) out << w.headline << "\n";
  for (const auto& line : w.lines) out << "  " << line << "\n";
}

// The last journal entry as one line: "journal: kind title: text".
void print_last_journal(kiv::Kiv& kiv, std::size_t before) {
  const std::vector<qv::JournalEntry> entries = kiv.journal();
  if (entries.size() <= before && entries.size() < 2000) {
    std::cout << "journal: (no entry)\n";
    return;
  }
  const qv::JournalEntry& e = entries.back();
  std::cout << "journal: " << e.kind << " " << e.title << ": " << e.text << "\n";
}

// The game root as the finder reports it for a folder (a version folder
// counts as its game folder); empty when no game is there.
std::string found_root(const std::string& dir) {
  qv::FinderOptions options;
  options.root = dir;
  const std::vector<qv::WowInstall> found = qv::find_wow_installs(options);
  return found.empty() ? std::string() : found.front().root;
}

bool parse_flavor(const std::string& s, qv::Flavor& out) {
  if (s == "era" || s == "classic" || s == "classic_era" || s == "_classic_era_" || s == "0") {
    out = qv::Flavor::ClassicEra;
    return true;
  }
  if (s == "forever" || s == "_forever_" || s == "1") {
    out = qv::Flavor::Forever;
    return true;
  }
  return false;
}

void print_plan(const kiv::InstallPlan& plan) {
  print_words(std::cout, plan.words);
  for (const kiv::InstallTarget& t : plan.targets)
    std::cout << "target: " << t.title << " at " << t.root << "\n  " << t.status << "\n  " << t.action << "\n";
}

// Unpacks and checks a release zip, and prints the plan or its refusal.
int cmd_prepare_install(const kivtool::Args& args) {
  const char* usage = "prepare-install ZIP [--root DIR]";
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--root"}, {}, o) || o.rest.size() != 1 || o.rest[0].empty() ||
      (o.given("--root") && o.get("--root").empty()))
    return kivtool::usage_error(usage);
  const std::string& zip = o.rest[0];
  const std::string root = o.get("--root");
  RealEnv real;
  kiv::Kiv kiv(real.env());
  kiv.remove_leftover_zip_folders();
  if (!root.empty() && !kivtool::use_root(kiv, root)) return 1;
  const kiv::InstallPlan& plan = kiv.prepare_install(zip);
  if (!plan.ready) {
    print_words(std::cerr, plan.words);
    return 1;
  }
  print_plan(plan);
  return 0;
}

KIVTOOL_COMMAND("prepare-install", "prepare-install ZIP [--root DIR]",
                "unpack and check a Dovrane Suite release zip and print the install plan or its refusal",
                cmd_prepare_install);

// Plans the zip and installs it into every game version of the game folder.
int cmd_run_install(const kivtool::Args& args) {
  const char* usage = "run-install ZIP GAME_ROOT [--fail-at POINT]";
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--fail-at"}, {}, o) || o.rest.size() != 2 || o.rest[0].empty() ||
      o.rest[1].empty())
    return kivtool::usage_error(usage);
  const std::vector<std::string>& plain = o.rest;
  const std::string fail_at = o.get("--fail-at");
  if (!fail_at.empty() && !kivtool::check_fail_point(fail_at)) return 2;
  RealEnv real;
  kiv::Kiv kiv(real.env(fail_at));
  kiv.remove_leftover_zip_folders();
  if (!kivtool::check_file_arg(plain[0])) return 1;
  if (!kivtool::use_root(kiv, plain[1])) return 1;
  const std::string root = found_root(plain[1]);
  const kiv::InstallPlan& plan = kiv.prepare_install(plain[0]);
  if (!plan.ready) {
    print_words(std::cerr, plan.words);
    return 1;
  }
  std::vector<qv::Flavor> flavors;
  for (const kiv::InstallTarget& t : plan.targets)
    if (kiv::same_root(t.root, root)) flavors.push_back(t.flavor);
  const std::size_t before = kiv.journal().size();
  const kiv::InstallOutcome out = kiv.run_install(root, flavors, true);
  print_words(out.ok ? std::cout : std::cerr, out.words);
  for (const std::string& line : out.details) std::cout << "step: " << line << "\n";
  if (out.refusal == kiv::InstallRefusal::None) print_last_journal(kiv, before);
  return out.ok ? 0 : 1;
}

KIVTOOL_COMMAND("run-install", "run-install ZIP GAME_ROOT [--fail-at POINT]",
                "install a Dovrane Suite release zip into every game version of GAME_ROOT, with backup and "
                "journal entry",
                cmd_run_install);

// "Back up now" for one game version of a game folder.
int cmd_backup(const kivtool::Args& args) {
  const char* usage = "backup GAME_ROOT era|forever";
  qv::Flavor flavor;
  if (args.size() != 2 || args[0].empty() || !parse_flavor(args[1], flavor)) return kivtool::usage_error(usage);
  RealEnv real;
  kiv::Kiv kiv(real.env());
  if (!kivtool::use_root(kiv, args[0])) return 1;
  const std::size_t before = kiv.journal().size();
  const kiv::BackupOutcome out = kiv.back_up_now(found_root(args[0]), flavor, true);
  print_words(out.ok ? std::cout : std::cerr, out.words);
  if (out.code == kiv::BackupCode::Attempted) print_last_journal(kiv, before);
  return out.ok ? 0 : 1;
}

KIVTOOL_COMMAND("backup", "backup GAME_ROOT era|forever",
                "copy the add-on's saved files of one game version into a new \"Back up now\" folder", cmd_backup);

// The copies the restore page would offer, newest first.
int cmd_backups(const kivtool::Args& args) {
  const char* usage = "backups [--root DIR]";
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--root"}, {}, o) || !o.rest.empty() ||
      (o.given("--root") && o.get("--root").empty()))
    return kivtool::usage_error(usage);
  const std::string root = o.get("--root");
  RealEnv real;
  kiv::Kiv kiv(real.env());
  if (!kivtool::use_root(kiv, root)) return 1;
  for (const kiv::BackupRow& row : kiv.backups()) {
    std::cout << row.folder << "  " << row.label << "\n";
    for (const kiv::BackupEntry& e : row.entries) std::cout << "  " << e.text << "\n    " << e.file.path() << "\n";
  }
  return 0;
}

KIVTOOL_COMMAND("backups", "backups [--root DIR]", "list the backup copies and the saved files each one can put back",
                cmd_backups);

// Puts one table of a live saved file back from a backup copy.
int cmd_restore(const kivtool::Args& args) {
  const char* usage = "restore COPY FILE TABLE";
  if (args.size() != 3 || args[0].empty() || args[1].empty() || args[2].empty()) return kivtool::usage_error(usage);
  RealEnv real;
  kiv::Kiv kiv(real.env());

  // The copy by its folder name; a path directly under the backup root is
  // taken as that name.
  if (!kivtool::check_file_arg(args[0]) || !kivtool::check_file_arg(args[1])) return 1;
  std::string copy = args[0];
  const std::filesystem::path copy_path(copy);
  if (copy.find('/') != std::string::npos && kiv::same_root(copy_path.parent_path().string(), kiv.env().backup_root))
    copy = copy_path.filename().string();

  // The live file's folders as the finder reports the game folder.
  std::error_code ec;
  const std::filesystem::path file_path(args[1]);
  const std::filesystem::path parent = std::filesystem::weakly_canonical(file_path.parent_path(), ec);
  const std::string file_text = ec ? args[1] : (parent / file_path.filename()).string();
  const qv::SavedVarsFile file = kivtool::saved_file_of_path(file_text);
  if (!file.valid() || file.wow_root().empty()) {
    print_words(std::cerr, kiv::restore_refusal_words(kiv::RestoreCode::VersionNotFound));
    return 1;
  }
  if (!kivtool::use_root(kiv, file.wow_root())) return 1;
  const std::size_t before = kiv.journal().size();
  const kiv::RestoreOutcome out = kiv.restore_table(kiv::RestoreRequest{copy, file, args[2]}, true);
  print_words(out.ok ? std::cout : std::cerr, out.words);
  if (out.code == kiv::RestoreCode::WriterRan) print_last_journal(kiv, before);
  return out.ok ? 0 : 1;
}

KIVTOOL_COMMAND("restore", "restore COPY FILE TABLE",
                "put one table of a saved file back from a backup copy (by its folder name)", cmd_restore);

}  // namespace
