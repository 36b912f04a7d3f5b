// What the game's Lua (5.1) needs to load a SavedVariables text, beyond its
// syntax. Its compiler turns the whole file into one function, and two of that
// function's limits are met by plain data:
//
// - constants: every different string, number, true, false and nil literal
//   is one (and each assigned name); a function holds at most 262143
//   ("constant table overflow");
// - registers: every table being read holds one until it is closed; a key or
//   value that is not among the first 256 constants takes one more while its
//   entry is read, and so does each of up to 50 list items waiting to be
//   stored; at most 249 at once ("function or expression too complex").
//
// So once a file holds more than 255 different constants, a value nests only
// about half as deep as before. The count here follows lua5.1's parser and
// code generator (lparser.c, lcode.c) step by step over the text. The nesting
// of syntax levels ("chunk has too many syntax levels") is the reader's
// ParseLimits::max_value_depth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// lua5.1's MAXARG_Bx: the most constants one function holds.
inline constexpr std::uint64_t kLua51MaxConstants = 262143;
// lua5.1's MAXSTACK minus one: the most registers in use at once.
inline constexpr int kLua51MaxRegisters = 249;

struct Lua51Fit {
  bool ok = true;
  std::string problem;          // why lua5.1 would refuse the text (lower case, no full stop); empty when ok
  std::uint64_t constants = 0;  // different constants, as far as the text was followed
  int registers = 0;            // the most registers in use at once, as far as followed
};

// Follows the text as lua5.1 compiles it. The text must be one the reader
// accepts (named assignments of literal values); what it does not know is
// passed over. Stops at the first limit passed.
Lua51Fit lua51_fit(std::string_view text);

}  // namespace qv
