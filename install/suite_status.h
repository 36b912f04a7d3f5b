// What of Dovrane Suite is installed in a game version folder, read through
// the file-system interface, and the small text functions that go with it:
// the suite folder names, the ".toc" version and stand-in readers for a text
// in memory, and the comparison of two version texts. Free of state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "install/game_folders.h"

namespace qv {

// "DovraneSuite", "DovraneSuite_QuestData", "DovraneSuite_RouteData",
// "DovraneSuite_Plans", "Thandrel", in this order.
const std::vector<std::string>& suite_folder_names();

struct SuiteFolder {
  std::string name;
  bool present = false;   // it is a folder
  bool toc_read = false;  // its "<name>.toc" could be read
  std::string version;    // its "## Version:" value; empty when none or not read
};

struct SuiteStatus {
  // 0 not installed; 1 installed; 2 partly installed or damaged; 3 mixed
  // versions; 4 only the earlier add-on (Thandrel with its code).
  int state = 0;
  // The "DovraneSuite" version; the "Thandrel" version for state 4.
  std::string version;
  bool addons_found = false;         // Interface/AddOns is a folder
  bool thandrel_has_code = false;    // "Thandrel" is there but not the code-less stand-in
  std::vector<SuiteFolder> folders;  // one per suite folder name, in order
  // A ".toc" of the plans folder that is a folder or cannot be read (its
  // path): the suite is damaged (state 2). Empty otherwise.
  std::string damaged_file;
};

// The "## Version:" value of a ".toc" text; empty when there is none.
std::string toc_version_of_text(std::string_view text);
// Whether a ".toc" text carries the stand-in marker line
// ("## X-Dovrane-StandIn: 1").
bool toc_marks_standin(std::string_view text);
// Whether a Thandrel folder holds one of the full add-on's code folders
// ("Core", "UI", "Engine"), their names compared case-blind as the installer
// compares them.
bool thandrel_code_inside(const IFileSystem& fs, const std::string& dir);
// -1, 0 or 1 as a is older than, equal to or newer than b, comparing the
// numbers between the dots (1.10 is newer than 1.9; 1.2 equals 1.2.0).
int compare_versions(std::string_view a, std::string_view b);

SuiteStatus read_suite_status(const IFileSystem& fs, const WowFlavor& flavor);

}  // namespace qv
