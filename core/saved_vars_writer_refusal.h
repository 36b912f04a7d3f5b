// Why the safe write refused a new table before anything was written: the
// code a WriteStatus::bad_value result carries (and the game-load check,
// Lua51Fit, hands it), a name for each code, and the refusal's words made
// from the code. A refusal leaves the live file and the backups as they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

enum class WriteRefusal : int {
  None = 0,
  // The new text, as the reader reads it.
  NotPlainData = 1,      // the reader refuses it (the reader's message follows)
  StringLength = 2,      // a string longer than the reader reads (ParseLimits::max_string_bytes)
  Depth = 3,             // tables nested deeper than the game reads
  NotOneAssignment = 4,  // not exactly one assignment of the table
  NoValue = 5,           // the assignment reads as nil
  NotATable = 6,         // an edit gave something other than a table
  KeyMissing = 7,        // the value lacks the key to set
  // The new file as a whole.
  Size = 8,    // more bytes than the reader reads back
  Values = 9,  // more values than the reader reads back
  // What the game's Lua (5.1) loads.
  Constants = 10,  // more different constants than one function holds
  Registers = 11,  // tables nested deeper than its registers allow
  // A restore's copy.
  CopyUnreadable = 12,  // the backup copy cannot be read
  CopyLacksTable = 13,  // the backup copy holds no such table
  // The new text, as the reader reads it (kept after the others: the codes
  // are numbered).
  Entries = 14,  // a table with more entries than the reader reads (ParseLimits::max_table_entries)
};

// The code in a few words ("string length", "constants"), for a log line or
// a test's message. Never empty.
const char* write_refusal_name(WriteRefusal code);

// What a refusal's words are made of beyond its code; each code reads the
// fields it names.
struct RefusalFacts {
  std::string_view table;   // NotOneAssignment, NoValue, CopyLacksTable
  std::string_view reason;  // NotPlainData, StringLength: the reader's message; CopyUnreadable: the read's
  std::uint64_t count = 0;  // Size: the new file's bytes; Values: its values
  std::uint64_t limit = 0;  // Size, Values, StringLength, Entries: what the reader reads back
  int depth = 0;            // Depth: the deepest a value may lie
};

// The player's words for a refusal (lower case, no full stop). The words of
// a refusal for a limit (string length, entries, depth, no value, size,
// values, constants, registers) end with "nothing was changed", as the safe write's
// other refusals do; the established words of the text check (not plain
// data, not one assignment, not a table, key missing) and of the restore's
// copy stay as they are.
std::string write_refusal_words(WriteRefusal code, const RefusalFacts& facts = {});

}  // namespace qv
