// Fuzz target of recipe files: any bytes are refused with one of the fixed
// messages or accepted as recipes within the limits, and an accepted list is
// written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "market/craft_recipes.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto list = qv::recipes_from_json(text, &error);
  if (!list) {
    check(!error.empty());
    return 0;
  }
  check(list->size() <= 5000);
  for (const auto& r : *list) {
    check(r.recipe_id >= 0 && r.recipe_id <= 1000000000000);
    check(r.output_item_id >= 1 && r.output_item_id <= 10000000);
    check(r.output_quantity >= 1 && r.output_quantity <= 10000);
    check(r.reagents.size() <= 16);
    check(r.name.size() <= 200 && r.profession.size() <= 64);
    for (const auto& g : r.reagents) check(g.quantity >= 1 && g.quantity <= 100000 && g.name.size() <= 200);
  }
  auto again = qv::recipes_from_json(qv::recipes_to_json(*list));
  check(again && *again == *list);
  return 0;
}
