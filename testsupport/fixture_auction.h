// The add-on's auction records and character tables for tests and
// benchmarks: "DovraneSuiteAuctionDB" with its "rec" tables (row lines,
// listings, snapshot time, faction), and the roster sources of
// "DovraneSuiteDB" (alts, inventory) and "DovraneGuideDB" (chars), written as
// a real account-wide "DovraneSuite.lua".
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/value.h"
#include "testsupport/fixture_game.h"

namespace kivtest {

// An ordered table from key/value pairs (nil values are dropped).
qv::Value lua_table(std::vector<std::pair<qv::Value, qv::Value>> entries);
// A list keyed 1..n.
qv::Value lua_list(const std::vector<std::string>& texts);
// The value of "X = <lua>" (a test's literal); nil when it does not parse.
qv::Value lua_value(const std::string& lua);

// One character under "rec".
struct RecCharacter {
  RecCharacter() = default;
  RecCharacter(std::string r, std::string n) : realm(std::move(r)), name(std::move(n)) {}
  std::string realm;
  std::string name;
  std::vector<std::string> sold, bought, unsold, listed;
  std::optional<double> seen;          // "seen"
  std::optional<std::string> faction;  // "f"
  bool with_listed = true;             // write "listed" (also when empty)
};
// {rec = {realm = {name = {...}}}} in the order given.
qv::Value auction_db(const std::vector<RecCharacter>& characters);

// One character of the suite's "alts"."realms" / "inventory".
struct SuiteCharacter {
  std::string realm;
  std::string name;
  std::optional<std::string> faction;
  std::optional<double> t;  // "t" (alts only)
};
qv::Value suite_db(const std::vector<SuiteCharacter>& alts, const std::vector<SuiteCharacter>& inventory = {});

// One entry of the guide engine's "alts"."chars".
struct GuideCharacter {
  std::string key;
  std::optional<std::string> name;
  std::optional<std::string> faction;
  std::optional<double> seen;
};
qv::Value guide_db(const std::vector<GuideCharacter>& chars);

// Writes <version_dir>/WTF/Account/<account>/SavedVariables/DovraneSuite.lua
// holding the given top-level tables (nil values left out); returns its path.
std::string write_suite_saved(const std::string& version_dir, const std::string& account,
                              const std::vector<std::pair<std::string, qv::Value>>& tables,
                              SavedLayout layout = SavedLayout::Indented);

// A sold / bought / unsold / listing line made of its fields (already
// escaped), joined with commas.
std::string ledger_line(const std::vector<std::string>& fields);

}  // namespace kivtest
