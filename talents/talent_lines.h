// The talent lines the program carries, made at build time from
// resources/talents/talent-lines.txt (one C string per line, in file order).
#pragma once

#include <cstddef>

namespace kiv {

extern const char* const kTalentLines[];
extern const std::size_t kTalentLineCount;

}  // namespace kiv
