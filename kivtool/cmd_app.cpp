// kivtool subcommands of the application core: the scan for the game and its
// overview.
#include <iostream>
#include <string>

#include "app/kiv.h"
#include "core/platform.h"
#include "kivtool/kivtool.h"

namespace {

struct RealEnv {
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  std::unique_ptr<qv::IWowProcess> wow = qv::make_real_wow_process();
  std::unique_ptr<qv::IClock> clock = qv::make_system_clock();

  kiv::Env env() const {
    kiv::Env e;
    e.fs = fs.get();
    e.wow = wow.get();
    e.clock = clock.get();
    e.backup_root = qv::default_backup_root();
    e.data_dir = qv::default_kiv_data_dir();
    e.temp_dir = qv::default_temp_dir();
    return e;
  }
};

void print_words(const kiv::Words& w, const std::string& indent) {
  if (!w.headline.empty()) std::cout << indent << w.headline << "\n";
  for (const auto& line : w.lines) std::cout << indent << "  " << line << "\n";
}

void print_overview(const kiv::Overview& o) {
  std::cout << o.headline << "\n";
  for (const auto& install : o.installs) {
    std::cout << install.root << "\n";
    for (const auto& f : install.flavors) {
      std::cout << "  " << f.title << ": " << f.folder << "\n";
      print_words(f.suite_text, "    ");
      if (f.needs_attention) std::cout << "    (needs attention)\n";
      for (const auto& account : f.accounts) {
        std::cout << "    account " << account.name << "\n";
        for (const auto& c : account.characters) std::cout << "      " << c.label << "\n";
      }
    }
  }
}

// Scans the usual places, or also the given game folder, and prints the
// headline and the tree of what was found.
int cmd_scan(const kivtool::Args& args) {
  const char* usage = "scan [--root DIR]";
  std::string root;
  if (args.size() == 2 && args[0] == "--root")
    root = args[1];
  else if (!args.empty())
    return kivtool::usage_error(usage);
  if (args.size() == 2 && root.empty()) return kivtool::usage_error(usage);

  RealEnv real;
  kiv::Kiv kiv(real.env());
  if (!root.empty()) {
    kiv::CustomRootResult r = kiv.use_custom_root(root);
    if (!r.ok) {
      std::cerr << r.message << "\n";
      return 1;
    }
  } else {
    kiv.refresh();
  }
  print_overview(kiv.overview);
  return 0;
}

KIVTOOL_COMMAND("scan", "scan [--root DIR]",
                "find the game (also in DIR) and print the overview's headline and tree",
                cmd_scan);

}  // namespace
