// Large texts of two or more assignments (over a MiB each part) whose rest
// after the kept table "A" is read on a thread of its own, with the cases
// where that reading must be taken and where it must not.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace luatest {

struct LargeTexts {
  std::string kept;  // "A = { ... }" in the game's layout
  std::string rest;  // "B = { ... }", as large
  struct Case {
    const char* what;
    std::string text;
    bool reads;  // whether the whole text reads (and a write of A is made)
  };
  std::vector<Case> cases;
};

inline LargeTexts large_texts() {
  std::string filler;  // over a MiB of entries in the game's layout
  for (int i = 0; filler.size() < (std::size_t(3) << 19); ++i)
    filler += "\t[\"k" + std::to_string(i) + "\"] = \"" + std::string(40, 'x') + "\",\n";
  LargeTexts t;
  t.kept = "A = {\n" + filler + "}\n";
  t.rest = "B = {\n" + filler + "}\n";
  const std::string& kept = t.kept;
  const std::string& rest = t.rest;
  // A line inside a string of the kept table that looks like an assignment.
  const std::string decoy = "A = {\n\t[\"s\"] = \"a\\\nC = {\",\n" + filler + "}\n";
  t.cases = {
      {"two tables", kept + rest, true},
      {"three, the last short", kept + rest + "C = 1;\n", true},
      {"the kept table not first", "Z = 1\n" + kept + rest, true},
      {"a name of the rest read before it", "B = 1\n" + kept + rest, false},
      {"the kept name again in the rest", kept + rest + "A = 2\n", false},
      {"a fault in the rest", kept + rest + "C = {\n", false},
      {"a fault in the kept table", "A = {\n" + filler + "\tx = ,\n}\n" + rest, false},
      {"a guess inside a string", decoy + rest, true},
  };
  return t;
}

}  // namespace luatest
