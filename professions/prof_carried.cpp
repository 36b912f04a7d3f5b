#include "professions/prof_carried.h"

#include <cstddef>

namespace kiv {

// Defined in the files embed_prof_table makes at build time.
extern const char kProfTableEra[];
extern const std::size_t kProfTableEraSize;
extern const char kProfTableForever[];
extern const std::size_t kProfTableForeverSize;

std::string_view carried_prof_text(std::string_view game) {
  if (game == "era") return {kProfTableEra, kProfTableEraSize};
  if (game == "forever") return {kProfTableForever, kProfTableForeverSize};
  return {};
}

}  // namespace kiv
