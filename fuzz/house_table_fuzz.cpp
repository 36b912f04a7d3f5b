// Fuzz target of the version-1 house table reader: any bytes give either a
// table of the house asked for with rows in range and in rising item id, or
// one of the reader's texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "prices/house_tables.h"
#include "prices/price_checks.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* id : {"12-horde", "commodities"}) {
    std::string error;
    const auto t = qv::house_from_answer(text, id, &error);
    if (!t) {
      check(!error.empty());
      continue;
    }
    check(error.empty() && t->id == id && qv::price_faction_valid(t->faction));
    check(t->items.size() <= qv::kHouseTableMaxRows);
    std::int64_t previous = 0;
    for (const auto& row : t->items) {
      check(row[0] > previous && row[0] <= 10000000);
      check(row[1] >= 1 && row[2] >= 1 && row[3] >= 1 && row[3] <= 1000000000);
      previous = row[0];
    }
  }
  return 0;
}
