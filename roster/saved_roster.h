// The saved roster: the player's characters as the add-on suite's account-wide
// saved files name them (the suite's alts and inventory, the guide engine's
// characters and the auction records), with faction and last-seen time. Reads
// only through IFileSystem, never writes, reports no errors: what cannot be
// read adds nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/platform.h"
#include "core/value.h"
#include "roster/ledger_types.h"

namespace qv {

// A saved file names at most this many characters.
inline constexpr std::size_t kRosterMaxCharacters = 2000;

// 1 to 200 bytes, none below 0x20 and no 0x7F.
bool roster_name_usable(std::string_view name);

// The characters of one saved file: suite, guide and auction are the values of
// "DovraneSuiteDB", "DovraneGuideDB" and "DovraneSuiteAuctionDB" (each may be
// null); flavor and account go into every entry. Only the six naming fields
// are filled. Empty when flavor or account is not a usable name.
std::vector<LedgerCharacter> roster_from_saved(const Value* suite, const Value* guide, const Value* auction,
                                               std::string_view flavor, std::string_view account);

// The characters of every account-wide "DovraneSuite.lua" of the version
// folder, file by file; entries of different files are never merged.
std::vector<LedgerCharacter> read_saved_roster(const IFileSystem& fs, const WowFlavor& flavor);

// "Alliance" and/or "Horde" (in that order) when a character of that faction
// is in the list; only characters of that game version folder count unless
// flavor is empty.
std::vector<std::string> roster_factions(const std::vector<LedgerCharacter>& characters, std::string_view flavor);

}  // namespace qv
