// The roster list, its three choosers and the gold totals, with every text
// ready to show. Pure functions of the loaded roster (and the current time).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "roster/characters.h"
#include "roster/muster_data.h"

namespace kiv {

// The value of the realm choice "No realm name": no realm text equals it.
inline constexpr char kMusterNoRealm[] = "\x01none";

// Empty members let everything through.
struct MusterFilter {
  std::string game;     // a flavor_dir, exactly
  std::string realm;    // a shown realm, exactly, or kMusterNoRealm
  std::string faction;  // exactly
};

struct MusterRow {
  std::size_t index = 0;  // position in MusterData::characters
  std::string name;
  std::string realm;  // the shown realm; may be empty
  std::string game;   // muster_game_title; may be empty
  std::string class_text;
  std::string class_file;
  std::string level_text;
  std::string faction;
  std::string gold_text;
  std::string played_text;
  std::string seen_text;
  long long level = -1;  // the sort values; -1 when not saved
  long long copper = -1;
  double played = -1.0;
  double seen = -1.0;
  bool in_alts = false;
};

struct MusterChoice {
  std::string value;  // goes into the filter
  std::string text;   // what the chooser shows
};

struct MusterTotalLine {
  std::string label;
  long long copper = 0;
  int characters = 0;
  std::string text;
};

struct MusterTotals {
  long long copper = 0;  // over every character whose money is saved
  int characters = 0;    // in the roster
  int without_gold = 0;
  std::string headline;
  std::vector<MusterTotalLine> lines;  // by game, realm and faction
};

std::vector<MusterRow> muster_rows(const MusterData& data, const MusterFilter& filter, double now);
std::vector<MusterChoice> muster_game_choices(const MusterData& data);
std::vector<MusterChoice> muster_realm_choices(const MusterData& data);
std::vector<MusterChoice> muster_faction_choices(const MusterData& data);
MusterTotals muster_totals(const MusterData& data);
// The class name, else the class token in capitalised form ("WARRIOR" gives "Warrior").
std::string muster_class_text(const qv::CharacterRecord& record);

// ASCII letters folded to lower case; every other byte kept.
std::string muster_fold(std::string_view text);
// The folded realm, the byte 0x01, then the realm as it is: case-insensitive
// order first, exact text second.
std::string muster_realm_key(std::string_view realm);

}  // namespace kiv
