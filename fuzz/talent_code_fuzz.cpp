// Fuzz target of the build code reader: any text read for a class of each
// game gives either a plan that follows the talent rules and codes back to
// the same points, or one refusal with no points.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "talents/talent_code.h"
#include "talents/talent_data.h"
#include "talents/talent_plan.h"

namespace {

void check(const kiv::TalentClass& cls, const kiv::TalentRules& rules, std::string_view text) {
  const kiv::TalentImport r = kiv::read_talent_import_text(cls, rules, text);
  if (!r.ok) {
    if (r.error.empty() || !r.points.empty() || !r.name.empty()) __builtin_trap();
    return;
  }
  if (kiv::check_talent_points(cls, rules, r.points).code != kiv::TalentVerdictCode::Allowed) __builtin_trap();
  const std::string again = kiv::talent_import_text(cls, rules, r.name, r.points);
  const kiv::TalentImport back = kiv::read_talent_import_text(cls, rules, again);
  if (!back.ok || back.points != r.points) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kiv::TalentData& d = kiv::talent_data();
  if (!d.ok) __builtin_trap();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (kiv::TalentGame g : {kiv::TalentGame::Era, kiv::TalentGame::Forever}) {
    const kiv::TalentClass* cls = d.find(g, g == kiv::TalentGame::Era ? "DRUID" : "HUNTER");
    if (!cls) __builtin_trap();
    check(*cls, d.rules_of(g), text);
  }
  return 0;
}
