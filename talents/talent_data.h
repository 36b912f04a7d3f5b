// The talent tables: the records the carried talent lines become, the reader
// of those lines with its one error per bad table, the program-wide table
// read once, and the lookups the rest of the talent planner uses. Plain
// standard C++; bad data is reported in the result, never thrown.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Qt's headers define a "forever" loop macro unless a macro of that name is
// there already. A macro that names itself keeps "forever" an ordinary name
// (the game below) in every file that meets both.
#ifdef forever
#undef forever
#endif
#define forever forever

namespace kiv {

enum class TalentGame : int { Era = 0, Forever = 1 };

// "era" or "forever" ("era" for any value but forever).
const char* talent_game_word(TalentGame game);
// "Classic Era" or "WoW Forever" ("Classic Era" for any value but forever).
const char* talent_game_title(TalentGame game);

struct TalentRules {
  std::string tag;      // first field of every build code of this game
  std::string letters;  // the i-th character names the talent of index i in a code
  int first_level = 10;
  int max_level = 60;
  int max_points = 51;

  // The talent points a character of that level has: level - first_level + 1,
  // held between 0 and max_points.
  int points_at(int level) const;
};

struct TalentArrow {
  int talent = 0;  // the required talent, in the same tree
  int rank = 0;    // its ranks needed
};

struct TalentGate {
  int group = 0;   // a key of the class's groups
  int points = 0;  // points needed in the talents of that group
};

struct Talent {
  int id = 0;
  int tree = 0;  // 0 to 2
  int row = 0;
  int col = 0;
  int max_rank = 0;
  int icon = 0;
  int spell = 0;
  int index = 0;  // position among its tree's talents
  std::string name;
  std::string description;
  std::vector<TalentArrow> arrows;
  std::vector<TalentGate> gates;
};

struct TalentTree {
  std::string name;
  std::vector<int> talents;  // ids in line order; the position is the talent's index
};

struct TalentBuild {
  std::string id;
  std::string name;
  std::string description;
  std::string code;
  int tree = 0;  // main tree index
  bool ordered = false;
  bool at_max_level = false;
  std::vector<int> points;
};

struct TalentLeftOut {
  std::string name;
  std::string reason;
};

struct TalentClass {
  TalentGame game = TalentGame::Era;
  std::string token;
  std::string name;
  int rows = 0;
  std::vector<TalentTree> trees;
  std::vector<Talent> talents;
  std::map<int, std::vector<int>> groups;
  std::vector<TalentBuild> builds;
  std::vector<TalentLeftOut> left_out;

  const Talent* find(int id) const;
  const TalentBuild* find_build(std::string_view id) const;
};

struct TalentData {
  bool ok = false;
  std::string error;
  std::array<TalentRules, 2> rules;  // indexed by TalentGame
  std::vector<TalentClass> classes;

  const TalentClass* find(TalentGame game, std::string_view token) const;
  // The classes of that game sorted by display name.
  std::vector<const TalentClass*> classes_of(TalentGame game) const;
  const TalentRules& rules_of(TalentGame game) const { return rules[game == TalentGame::Forever ? 1 : 0]; }
};

// Reads the talent lines; on the first bad line the result has ok false,
// error "talent data line N: reason" and no classes.
TalentData read_talent_data(const std::vector<std::string>& lines);

// The table read once from the carried lines (kTalentLines); safe to call from
// several threads at once.
const TalentData& talent_data();

}  // namespace kiv
