// Large texts of two or more assignments (over a MiB each part) whose rest
// after the kept table "A" is read on a thread of its own, with the cases
// where that reading must be taken and where it must not.
#pragma once

#include <algorithm>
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

// One assignment "A" of three tables, "chars" (records), "list" and "more"
// (number-keyed records), each filled until the text holds the given bytes
// by its end, then "B = 1": a text large enough to be read in stretches.
struct StretchTables {
  struct Extra {
    int table;
    std::size_t at;  // put before that field of the table (at its size: after its last)
    std::string line;
  };
  std::vector<std::string> tables[3];
  std::size_t bytes = 0;

  StretchTables(std::size_t chars_to, std::size_t list_to, std::size_t more_to) {
    for (int i = 0; bytes < chars_to; ++i) {
      tables[0].push_back("[\"c" + std::to_string(i) + "\"] = {\n\t\t\t[\"n\"] = " + std::to_string(i) +
                          ",\n\t\t\t[\"s\"] = \"" + std::string(40, 'x') + "\",\n\t\t},\n");
      bytes += tables[0].back().size() + 2;
    }
    for (int i = 1; bytes < list_to; ++i) {
      tables[1].push_back(std::string("\"").append(std::to_string(i)) + std::string(40, 'l') + "\",\n");
      bytes += tables[1].back().size() + 2;
    }
    for (int i = 1; bytes < more_to; ++i) {
      tables[2].push_back(std::string("[").append(std::to_string(i)) + "] = { " + std::to_string(i * 7) + ", \"" +
                          std::string(30, 'm') + "\" },\n");
      bytes += tables[2].back().size() + 2;
    }
  }

  // The text with `extra` lines put in, in the game's layout or (tabs left
  // out) in its unindented one.
  std::string text(bool indented, const std::vector<Extra>& extra) const {
    static const char* const names[3] = {"chars", "list", "more"};
    std::string t = "A = {\n";
    t.reserve(bytes + 4096);
    for (int k = 0; k < 3; ++k) {
      t += "\t[\"" + std::string(names[k]) + "\"] = {\n";
      for (std::size_t i = 0; i <= tables[k].size(); ++i) {
        for (const Extra& e : extra)
          if (e.table == k && e.at == i) t += "\t\t" + e.line;
        if (i < tables[k].size()) t += "\t\t" + tables[k][i];
      }
      t += "\t},\n";
    }
    t += "}\nB = 1\n";
    if (!indented) t.erase(std::remove(t.begin(), t.end(), '\t'), t.end());
    return t;
  }
};

}  // namespace luatest
