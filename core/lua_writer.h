// Writer of one named value as a Lua assignment, in the layout the game uses
// for SavedVariables files (tab indentation, "[key] = value," per entry).
#pragma once

#include <string>
#include <string_view>

#include "core/value.h"

namespace qv {

// `name` as given, " = ", then the value's text. No line end is added.
// The name is not checked here (see qv::is_identifier).
std::string serialize_assignment(std::string_view name, const Value& value);

// As serialize_assignment, but in each table the entries keyed 1, 2, 3, ...
// from its first entry on are written as list items, the game's own layout
// ("value, -- [n]"); the entries after the first one out of that run keep
// their keys. The same value reads back; the text holds one value less per
// list item, and lua5.1 needs no register for an item's key (past the first
// 256 constants a number key takes one at each level).
std::string serialize_assignment_listed(std::string_view name, const Value& value);

// A whole number below 1e15 in magnitude as "%lld" (negative zero as "0"),
// an infinity as "1e999" or "-1e999" (what Lua reads back as one), anything
// else as "%.17g" with "." as the decimal point ("nan", read back as nil).
std::string lua_number_text(double x);

// A double-quoted Lua string literal: \t \n \r \" \\ escaped, other control
// bytes and 0x7F as \ddd, every other byte (UTF-8 included) as it is.
std::string lua_quoted(const std::string& bytes);

// Appending forms of the two above, for callers that build larger texts.
void append_lua_number(std::string& out, double x);
void append_lua_quoted(std::string& out, std::string_view bytes);

// A table key as serialize_assignment writes it between "[" and "]".
void append_lua_key(std::string& out, const Value& key);
// One entry of a table that lies `depth` tables deep (the assigned table is
// depth 0) as serialize_assignment writes it: depth + 1 tabs,
// "[key] = value" and ",\n".
void append_lua_entry(std::string& out, const Value& key, const Value& value, std::size_t depth);

}  // namespace qv
