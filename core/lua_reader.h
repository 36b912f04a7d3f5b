// Reader of the game's Lua SavedVariables text: named assignments of literal
// values only. Nothing is executed; anything that is not plain data is refused
// with a message and the byte offset where reading stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace qv {

// Caps on what one text may hold. Every caller uses the defaults; table
// nesting is capped separately at 200 levels.
struct ParseLimits {
  std::uint64_t max_values = 2000000;         // values in the whole text
  std::uint64_t max_string_bytes = 1048576;   // one string literal, after unescaping
  std::uint64_t max_table_entries = 1000000;  // entries of one table constructor
  int max_depth = 200;                        // tables nested in one value (at most 200)
  // For text that Lua itself must load: the most tables a value may lie in
  // (an empty table counts as a value), and one fewer for a negative number,
  // whose "-" Lua reads as a level of its own. No further cap by default.
  int max_value_depth = std::numeric_limits<int>::max();
};

// One top-level assignment. `begin` is the offset of the name's first byte;
// `end` is just past the value, or just past the ";" that follows it.
struct Assignment {
  std::string name;
  Value value;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  // The values counted in this assignment (toward ParseLimits::max_values).
  std::uint64_t values = 0;
};

// The assignments of one text in file order; names are unique.
struct ParsedFile {
  std::vector<Assignment> assignments;

  // The first assignment whose name equals `name` byte for byte, or null.
  const Assignment* find(std::string_view name) const;
};

// Which cap a refused text went over, for callers that word that refusal
// their own way; None for every other failure.
enum class ParseLimit : int { None = 0, Values = 1, StringBytes = 2, TableEntries = 3, Depth = 4 };

struct ParseError {
  std::string message;
  std::uint64_t offset = 0;
  ParseLimit limit = ParseLimit::None;
};

// Exactly one of `file` and `error` is present.
struct ParseOutcome {
  std::optional<ParsedFile> file;
  std::optional<ParseError> error;
};

// Reads a whole SavedVariables text. No side effects, no state between calls.
ParseOutcome parse_saved_variables(std::string_view text, const ParseLimits& limits = ParseLimits{});

// Reads a whole text exactly as parse_saved_variables does (the same texts
// accepted, the same errors and offsets, the same names and places) but
// builds only the value of the assignment named `keep`; every other
// assignment holds nil. With a name no assignment has (e.g. empty), no value
// is built. For callers that need the places and at most one table.
ParseOutcome parse_saved_variables_keeping(std::string_view text, std::string_view keep,
                                           const ParseLimits& limits = ParseLimits{});

// The entries of one table as serialize_assignment writes them
// ("\t[key] = value,\n" each, tabs by depth), made straight from the text without
// building the values: for a writer that changes a few entries of a large
// table and writes the others again as they are.
struct WrittenEntries {
  // Entries whose key this answers true for are built into `value` instead of
  // written; may be empty (nothing built).
  std::function<bool(const Value& key)> build;
  struct Entry {
    Value key;
    Value value;            // built entries only, else nil
    std::size_t begin = 0;  // the written entry in `text`; empty for built ones
    std::size_t end = 0;
    bool built = false;
  };
  std::string text;
  std::vector<Entry> entries;  // in the table's order, as the reader would build them
  bool done = false;           // the entries above are the table's
  // When set, called now and then while the table is written (about every
  // MiB), on the reading's thread: with the place of the assignment in the
  // text read, and the front of `text` that is final (whatever comes later
  // is added after it). The view lasts for the call only. A reading handed
  // back to the built one (done stays false) makes what was told void.
  std::function<void(std::size_t assignment_begin, std::string_view final_text)> settled;
};

// Reads a whole text exactly as parse_saved_variables_keeping(text, keep)
// does (the same texts accepted, errors, offsets, names and places). When the
// kept assignment's value is a table that names no key twice in any of its
// constructors, that table is given as `written` entries (`done` set) and the
// assignment holds nil; otherwise `written` is not done and the value is
// built as usual.
ParseOutcome parse_saved_variables_writing(std::string_view text, std::string_view keep, WrittenEntries& written,
                                           const ParseLimits& limits = ParseLimits{});

// Reads a whole text exactly as parse_saved_variables does, and now and then
// (every few MiB) calls `passed` with an offset before which the reading no
// longer looks at the text, so that a caller holding a large text in mapped
// memory can let that part go while the rest is read.
ParseOutcome parse_saved_variables_passing(std::string_view text, const std::function<void(std::size_t)>& passed,
                                           const ParseLimits& limits = ParseLimits{});

// The same, and `read_ahead` is called (from other threads) with each
// stretch [from, to) that was read ahead of the reading, on a thread of its
// own: a caller whose text reads the same when looked at again (a file mapped
// read-only) can let that part go too. The reading may still look at it.
ParseOutcome parse_saved_variables_passing(std::string_view text, const std::function<void(std::size_t)>& passed,
                                           const std::function<void(std::size_t, std::size_t)>& read_ahead,
                                           const ParseLimits& limits = ParseLimits{});

// Non-empty, starts with an ASCII letter or "_", and holds only ASCII letters,
// digits and "_" (Lua's reserved words are not excluded).
bool is_identifier(std::string_view text);

}  // namespace qv
