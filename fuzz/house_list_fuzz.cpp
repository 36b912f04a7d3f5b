// Fuzz target of the version-1 house list reader: any bytes give either a
// list of valid houses, each id once, or one of the reader's texts.
#include <cstddef>
#include <cstdint>
#include <set>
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
  std::string error;
  const auto houses = qv::houses_from_answer(text, &error);
  if (!houses) {
    check(!error.empty());
    return 0;
  }
  check(error.empty());
  check(houses->size() <= qv::kHouseListMaxHouses);
  std::set<std::string> ids;
  for (const auto& h : *houses) {
    check(qv::price_house_id_valid(h.id) && qv::price_faction_valid(h.faction));
    check(ids.insert(h.id).second);
    check(h.realms.size() <= 64 && h.rulesets.size() <= 64);
    check(h.updated >= 1 && h.updated <= 1e11);
    for (int r : h.rulesets) check(qv::price_ruleset_valid(r));
  }
  return 0;
}
