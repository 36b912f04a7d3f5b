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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/saved_vars_writer_refusal.h"

namespace qv {

// lua5.1's MAXARG_Bx: the most constants one function holds.
inline constexpr std::uint64_t kLua51MaxConstants = 262143;
// lua5.1's MAXSTACK minus one: the most registers in use at once.
inline constexpr int kLua51MaxRegisters = 249;

struct Lua51Fit {
  bool ok = true;
  // Why lua5.1 would refuse the text: Constants or Registers; None when ok.
  WriteRefusal refusal = WriteRefusal::None;
  std::string problem;          // lua51_problem_words(refusal); empty when ok
  std::uint64_t constants = 0;  // different constants, as far as the text was followed
  // The most registers in use at once, as far as followed (for a write's
  // check that followed a long list in pieces, up to 49 more than that).
  int registers = 0;
};

// Why lua5.1 refuses a text, for a Lua51Fit's refusal (lower case, no full
// stop); empty for a code the check does not give.
std::string lua51_problem_words(WriteRefusal refusal);

// Follows the text as lua5.1 compiles it. The text must be one the reader
// accepts (named assignments of literal values); what it does not know is
// passed over. Stops at the first limit passed.
Lua51Fit lua51_fit(std::string_view text);

// How a write changed a text: the assignment at [begin, end) of the old text
// (or nothing, begin and end at its end, for one added after it) gives way to
// the assignment at [at, at + size) of the new text; the text before and
// after stays as it was, but for blanks put between.
struct Lua51Change {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t at = 0;
  std::size_t size = 0;
};

// A new text given as the pieces it is made of, for a writer that does not
// hold it whole: the new assignment (at change.at, change.size bytes), the
// text after it up to the end, the whole text's size, and the whole text made
// on demand (only where it must be followed whole).
struct Lua51Text {
  std::string_view assignment;
  std::string_view back;
  std::size_t size = 0;
  std::function<std::string()> whole;
};

// A text followed as lua51_fit does, with what the follow met kept (where each
// top-level assignment starts, which constants it met, the registers it could
// need at most), so that a write of one assignment can be told without
// following the rest of the text again. The first assignment named
// `passed_over` (the one a write will replace) is passed over: only the text
// around it is followed, once; a long table after it in the game's layout
// is followed in pieces on a few threads. With `on_thread` the text is
// followed on a thread of its own (text must stay as it is while the trace
// lives), and lua51_fit_after_write waits for what it needs.
class Lua51Trace {
 public:
  explicit Lua51Trace(std::string_view text, std::string_view passed_over = {}, bool on_thread = false);
  ~Lua51Trace();
  Lua51Trace(Lua51Trace&&) noexcept;
  Lua51Trace& operator=(Lua51Trace&&) noexcept;

 private:
  struct Followed;
  std::unique_ptr<Followed> followed_;
  friend Lua51Fit lua51_fit_after_write(const Lua51Trace&, std::string_view, std::string_view, const Lua51Change&);
  friend Lua51Fit lua51_fit_after_write(const Lua51Trace&, std::string_view, const Lua51Text&, const Lua51Change&);
};

// Whether a write keeps a text lua5.1 loads loadable: for an old text it
// loads, what lua51_fit(after) tells (ok and problem; constants counts the
// whole new text's); for one it refuses already, ok (a write cannot make that
// worse). A long table of the new assignment in the game's layout is
// followed in pieces on a few threads. `before` is the trace of
// `before_text`, passing over the replaced assignment's name. Only the new
// assignment is followed (and the old one, when the new text is refused),
// unless the text around it could follow otherwise than it did; then both
// texts are followed whole.
Lua51Fit lua51_fit_after_write(const Lua51Trace& before, std::string_view before_text, std::string_view after,
                               const Lua51Change& change);

// The same as above for a new text given in pieces.
Lua51Fit lua51_fit_after_write(const Lua51Trace& before, std::string_view before_text, const Lua51Text& after,
                               const Lua51Change& change);

}  // namespace qv
