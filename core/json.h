// JSON as a second text form of qv::Value: arrays are tables keyed 1 to n,
// objects tables keyed by member name. Numbers use "." in every locale.
#pragma once

#include <cstddef>
#include <functional>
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
// The text of to_json(v), handed to sink in pieces of about a mebibyte as it
// is written, so that a large document is never held whole.
void write_json(const Value& v, const std::function<void(std::string_view)>& sink);
// The JSON text of a number: "null" when not finite, "%.0f" for whole numbers
// below 1e15 in size, else the shortest of "%.15g" / "%.17g" that reads back
// exactly.
std::string json_number_text(double x);
// What a JSON string does with bytes that are not well-formed UTF-8.
//   Replace: each such byte becomes U+FFFD, so the text is well-formed UTF-8
//     as JSON text must be. Right for every text that leaves the program or
//     is read by a JSON reader other than our own.
//   Keep: each is copied as it is. Only for texts that must read back byte
//     for byte: the market records, which hold what the price server sent,
//     are kept on disk in that form and read back by the market's scanner
//     (replacing would change a stored record at its next renewal), and the
//     recipe lists, read back through from_json, which keeps such bytes.
enum class JsonBadBytes { Replace, Keep };
// Appends a JSON string literal of the bytes (quotes included): \t \n \r \"
// and \\ as two-byte escapes, other bytes below 0x20 and 0x7F as \u00xx,
// everything else ("/" and well-formed UTF-8 included) as it is.
void append_json_quoted(std::string& out, std::string_view bytes, JsonBadBytes bad = JsonBadBytes::Replace);
std::string json_quoted(std::string_view bytes, JsonBadBytes bad = JsonBadBytes::Replace);

// Decodes the one escape of a JSON string whose backslash stands just before
// p (p at its letter): appends its bytes to out and returns the position
// past it, or nullptr when it is not a valid escape. A \u high surrogate
// must be followed by a \u low one; the pair gives one code point.
const char* decode_json_escape(const char* p, const char* end, std::string& out);

// The value of the one JSON document in text, or nothing when text is not
// exactly one document (blanks around it allowed). Strict: no trailing
// commas, no leading zeros or "+", finite numbers only, at most 16 nested
// levels. A null element or member stores nothing.
std::optional<Value> from_json(std::string_view text);

}  // namespace qv
