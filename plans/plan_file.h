// The plans file "Plans.lua": its table, the canonical text and sum that make
// its check, its exact text, and small operations on plan tables. Pure
// functions: no file access, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "install/game_folders.h"

namespace qv {

// "era" for Classic Era, "forever" for every other value.
std::string plan_flavor_word(Flavor flavor);

// The canonical text of a value (the input of the sum; never written to a
// file). On failure: nothing, and the message into *error when given:
// "the table is nested too deep", "a value is missing", "a number is not a
// whole number in range" or "a table mixes a list with names".
std::optional<std::string> plan_canonical(const Value& value, std::string* error = nullptr);

// The 16 lowercase hex digits of the plan sum of bytes: the RFC 1950 check
// (b then a, eight digits) followed by a 32-bit times-33 hash (eight digits).
std::string plan_sum(std::string_view bytes);

// The check text of a plans file table: the sum of the canonical text of the
// table without its "checksum" entry. Fails with "not a table" or the
// canonical writer's message.
std::optional<std::string> plan_checksum(const Value& file, std::string* error = nullptr);

// The complete plans file table: format = 1, stamp, plans = {1..n}, checksum
// (empty when it cannot be formed). Nothing is validated here.
Value make_plan_file(const std::vector<Value>& plans, std::string_view stamp);

// The whole text of "Plans.lua" for a plans file table.
std::string plans_file_text(const Value& file);

// The plans of a "Plans.lua" text, in list order. Fails with "the file is not
// plain data: <reader message>", "the file does not hold exactly one
// DovraneSuitePlans table" or "the file has no list of plans". Format, rules
// and check are not looked at.
std::optional<std::vector<Value>> plans_from_text(std::string_view text, std::string* error = nullptr);

// A copy of the plan (nested tables shared) with key = text set as a string;
// a plan that is not a table gives a new table with that one entry.
Value plan_with(const Value& plan, std::string_view key, std::string_view text);

// The string under key when the plan is a table and that entry is a string;
// else the empty text. The program's own code reads a plan's fields from the
// typed plan (plans/plan.h), never field by field from its table.
std::string plan_text_field(const Value& plan, std::string_view key);

// Whether a table's keys are exactly the numbers 1 to n, each once, where n is
// its number of entries (an empty table is a list).
bool plan_is_list(const Table& table);

}  // namespace qv
