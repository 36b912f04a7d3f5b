// The roster as the Muster page loads it: every character of every
// account-wide suite file in the found game folders, the files that could not
// be read, and the name and quality of every item seen in a link; plus the
// fingerprint of those files that tells a reload is needed. No Qt, no clock.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/platform.h"
#include "install/overview.h"
#include "roster/characters.h"
#include "roster/who_has.h"

namespace kiv {

struct MusterItem {
  std::string name;  // from an item link
  int quality = -1;  // 0 poor .. 5 legendary, -1 not known
};

struct MusterData {
  std::vector<qv::CharacterRecord> characters;  // folders in the given order, each as the reader gives them
  std::vector<std::string> problems;            // "<path>: <reason>", one per file that could not be read
  std::size_t folder_count = 0;                 // game folders looked at; 0: no game found
  std::map<long long, MusterItem> items;        // item id -> name and quality
  qv::WhoHasIndex search_index;                 // the item search's; see index_muster
};

// Gathers what the item search reads (called by load_muster; a roster put
// together by hand calls it after its last change of the characters, else
// each search gathers it again).
void index_muster(MusterData& data);
// Every game version folder of the overview, install by install, in order.
std::vector<qv::WowFlavor> muster_folders(const Overview& overview);
// Reads every folder; never fails (unreadable files become problem lines).
MusterData load_muster(qv::IFileSystem& fs, const std::vector<qv::WowFlavor>& folders);
// Per folder its path and a line feed, then per account file read by the
// roster "PATH|SIZE|MTIME" or "PATH|gone" and a line feed. Empty for no folders.
std::string muster_fingerprint(qv::IFileSystem& fs, const std::vector<qv::WowFlavor>& folders);
// Adds an item seen in a link, or fills what an earlier sighting left open:
// the first name stays; an unknown quality takes the given one, else the link's colour.
void note_item(std::map<long long, MusterItem>& items, long long item_id, std::string_view link, int quality);
// The quality of the link's first "|cff" colour code: 0 to 5, or -1.
int link_quality(std::string_view link);

// a + b held at the 64-bit bounds instead of overflowing; every roster sum
// (gold totals, item counts) goes through it.
long long muster_add(long long a, long long b);

}  // namespace kiv
