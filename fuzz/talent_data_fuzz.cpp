// Fuzz target of the talent line reader: any bytes, split into lines, give
// either tables or exactly one "talent data line N: reason" with no classes,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "talents/talent_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  const kiv::TalentData d = kiv::read_talent_data(lines);
  if (d.ok) {
    if (!d.error.empty()) __builtin_trap();
    for (const kiv::TalentClass& c : d.classes) {
      if (c.trees.size() != 3) __builtin_trap();
      for (const kiv::TalentBuild& b : c.builds)
        if (b.points.empty()) __builtin_trap();
    }
  } else {
    if (d.error.rfind("talent data line ", 0) != 0 || !d.classes.empty()) __builtin_trap();
  }
  return 0;
}
