// The suite's character tables for tests and benchmarks: DovraneSuiteDB
// (alts, inventory, musterGold) and DovraneGuideDB (alts.chars) with every
// table per character, seeded, written in the game's own text layout by
// GameFixture::saved_vars_text, optionally padded with other add-on tables
// up to a chosen file size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/value.h"
#include "testsupport/fixture_game.h"

namespace kivtest {

// The time the fixture's saves are stamped around (2025-10-09 08:53:20 UTC);
// every save lies within a few days before it.
constexpr double kRosterNow = 1760000000;

struct RosterSetup {
  unsigned seed = 1;
  // The realms the characters are spread over, in turn. The default holds a
  // pair that differs only in letter case, a UTF-8 name and an all-digit one.
  std::vector<std::string> realms{"Stormreach", "stormreach",
                                  "Zo\xc3\xab"
                                  "vale",
                                  "1234"};
  int characters = 8;
  // Carried containers (ids 0 up) and bank containers (id -1, then 5 up).
  int bag_containers = 5;
  int bag_size = 16;
  int bank_containers = 7;
  int bank_size = 28;
  // Share of slots filled, chosen by the seed (1 fills every slot; below 1
  // leaves gaps between slot numbers).
  double fill = 0.6;
  // Every fourth character's name carries its realm ("Name-Realm").
  bool dash_names = true;
  // Characters known only to the guide engine, added after the others.
  int guide_only = 1;
  // Other add-on tables after the two, until the text is at least this long.
  std::size_t file_bytes = 0;
  SavedLayout layout = SavedLayout::Indented;
};

struct RosterTables {
  qv::Value suite;  // DovraneSuiteDB
  qv::Value guide;  // DovraneGuideDB
  // Every character's (realm, name) as written into alts, in making order.
  std::vector<std::pair<std::string, std::string>> characters;
};

RosterTables roster_tables(const RosterSetup& setup);
// The whole saved-file text: both tables, then the filler.
std::string roster_saved_text(const RosterSetup& setup);
// Writes <version_dir>/WTF/Account/<account>/SavedVariables/DovraneSuite.lua.
std::string write_roster_account(const std::string& version_dir, const std::string& account, const RosterSetup& setup);

// A game item link: "|cff<colour>|Hitem:<id>::::::::60:::::|h[<name>]|h|r",
// the colour of quality 0 to 5 (white for any other).
std::string roster_item_link(long long id, const std::string& name, int quality);
// The fixture's item names and qualities, by item id (ids from 2001 up).
std::string roster_item_name(long long id);
int roster_item_quality(long long id);

}  // namespace kivtest
