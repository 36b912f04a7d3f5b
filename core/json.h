// JSON as a second text form of qv::Value: arrays are tables keyed 1 to n,
// objects tables keyed by member name. Numbers use "." in every locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace qv {

// Compact JSON text of v (no blanks). Object members are sorted by key text
// in byte order; a table whose keys are exactly 1..n (or no entries) is an
// array. Values deeper than 32 levels and non-finite numbers become null;
// string bytes that are not well-formed UTF-8 become U+FFFD, one per byte.
std::string to_json(const Value& v);
// Appends the JSON text of v to out; callers start at depth 0.
void append_json(std::string& out, const Value& v, int depth);
// The JSON text of a number: "null" when not finite, "%.0f" for whole numbers
// below 1e15 in size, else the shortest of "%.15g" / "%.17g" that reads back
// exactly.
std::string json_number_text(double x);
// A JSON string literal of the bytes (quotes included).
std::string json_quoted(const char* bytes, std::size_t size);

// The value of the one JSON document in text, or nothing when text is not
// exactly one document (blanks around it allowed). Strict: no trailing
// commas, no leading zeros or "+", finite numbers only, at most 16 nested
// levels. A null element or member stores nothing.
std::optional<Value> from_json(std::string_view text);

}  // namespace qv
