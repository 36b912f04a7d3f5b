// Test helpers: the small hand-written talent lines and a file reader.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "talents/talent_data.h"

namespace talenttest {

inline std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::string small_path() { return std::string(KIV_SOURCE_DIR) + "/talents/tests/data/small-lines.txt"; }
inline std::string shipped_path() { return std::string(KIV_SOURCE_DIR) + "/resources/talents/talent-lines.txt"; }

inline std::vector<std::string> small_lines() { return read_lines(small_path()); }

// The small tables, read once.
inline const kiv::TalentData& small_data() {
  static const kiv::TalentData data = kiv::read_talent_data(small_lines());
  return data;
}

}  // namespace talenttest
