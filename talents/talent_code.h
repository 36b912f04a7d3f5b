// Talent build codes: one line "TAG:CLASS:NAME:POINTS:CHECK" that carries a
// whole plan, its writer and its reader with one refusal text per fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "talents/talent_data.h"

namespace kiv {

struct TalentImport {
  bool ok = false;
  std::string error;
  std::string name;
  std::vector<int> points;
};

// The plan name as a code carries it: "Plan" when empty, and every ":", "|"
// and line feed made a blank.
std::string talent_plan_name_for_text(std::string_view name);

// The four lowercase hex digits of the 16-bit check (value * 31 + byte).
std::string talent_code_check(std::string_view text);

// The build code of the points; empty when a point is not a talent of the class.
std::string talent_import_text(const TalentClass& cls, const TalentRules& rules, std::string_view name,
                               const std::vector<int>& points);

// Reads a pasted code for that class and game.
TalentImport read_talent_import_text(const TalentClass& cls, const TalentRules& rules, std::string_view text);

}  // namespace kiv
