// What the application core is built from: the platform objects and the
// program's folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/platform.h"
#include "install/game_folders.h"
#include "install/release.h"

namespace kiv {

// What the application core is built from. The three platform objects are owned by main
// and outlive the core.
struct Env {
  qv::IFileSystem* fs = nullptr;
  qv::IWowProcess* wow = nullptr;
  qv::IClock* clock = nullptr;
  std::string backup_root;   // backups and snapshots
  std::string data_dir;      // the program's store documents and journal
  std::string temp_dir;      // holds the temporary unzip folders
  qv::FinderOptions finder;  // where a scan looks for the game
  std::string fail_at;       // simulated-failure point for the installer; empty in use
  // The key that checks signed release lists beside a release zip: the one
  // built into the program unless a test gives its own (32 bytes; any other
  // length counts as no key).
  std::vector<std::uint8_t> release_key = qv::built_in_release_key();
};

}  // namespace kiv
