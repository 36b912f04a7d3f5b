/*
 * Turns a refusal code into text: a short fixed name for logs, and the sentence shown to the
 * player. Both functions switch over the code and end in a fallback after the switch, so a number
 * outside the enum still yields words. The sentence is put together from the facts the caller
 * hands in; a fact left at its default is printed as it stands.
 */
#include "core/saved_vars_writer_refusal.h"

#include "core/lua51_limits.h"

namespace qv {

namespace {

// Brings its own semicolon and space, so it is joined straight onto a sentence that has no closing
// punctuation.
constexpr std::string_view kNothingChanged = "; nothing was changed";

std::string game_cannot_load(std::string_view why) {
  std::string s = "the game could not load the new file: ";
  s += why;
  s += kNothingChanged;
  return s;
}

}  // namespace

// Gives string literals, so the pointer stays valid for the whole run.
const char* write_refusal_name(WriteRefusal code) {
  switch (code) {
    case WriteRefusal::None: return "none";
    case WriteRefusal::NotPlainData: return "not plain data";
    case WriteRefusal::StringLength: return "string length";
    case WriteRefusal::Depth: return "depth";
    case WriteRefusal::NotOneAssignment: return "not one assignment";
    case WriteRefusal::NoValue: return "no value";
    case WriteRefusal::NotATable: return "not a table";
    case WriteRefusal::KeyMissing: return "key missing";
    case WriteRefusal::Size: return "size";
    case WriteRefusal::Values: return "values";
    case WriteRefusal::Constants: return "constants";
    case WriteRefusal::Registers: return "registers";
    case WriteRefusal::CopyUnreadable: return "copy unreadable";
    case WriteRefusal::CopyLacksTable: return "copy lacks table";
    case WriteRefusal::Entries: return "entries";
  }
  return "unknown";
}

std::string write_refusal_words(WriteRefusal code, const RefusalFacts& f) {
  // In C++20 a string_view cannot be joined to a string with +, so views are copied into strings
  // first; the result keeps nothing of the caller's facts.
  const std::string table(f.table);
  switch (code) {
    case WriteRefusal::None: return std::string();
    case WriteRefusal::NotPlainData: return "the new text is not plain SavedVariables: " + std::string(f.reason);
    case WriteRefusal::StringLength:
      return "the new text holds a string longer than " + std::to_string(f.limit) +
             " bytes, more than a saved file may hold" + std::string(kNothingChanged);
    // A minus sign costs one level of its own, hence depth - 1: a depth of 196 reads "196 tables
    // deep, a negative number 195".
    case WriteRefusal::Depth:
      return "the new text nests tables deeper than the game can read (a value may lie at most " +
             std::to_string(f.depth) + " tables deep, a negative number " + std::to_string(f.depth - 1) + ")" +
             std::string(kNothingChanged);
    case WriteRefusal::NotOneAssignment: return "the new text must be exactly one assignment of " + table;
    case WriteRefusal::NoValue:
      return "the new text gives " + table + " no value (it reads as nil)" + std::string(kNothingChanged);
    case WriteRefusal::NotATable: return "the edit did not give a table";
    case WriteRefusal::KeyMissing: return "the value does not hold the key to set";
    // The subtraction is unsigned, so count must be above limit: 1050 against 1000 reads "50 more
    // than the 1000".
    case WriteRefusal::Size:
      return "the new file would be too big to read back: " + std::to_string(f.count) + " bytes, " +
             std::to_string(f.count - f.limit) + " more than the " + std::to_string(f.limit) +
             " a saved file may have" + std::string(kNothingChanged);
    case WriteRefusal::Values:
      return "the new file would hold too many values to read back: " + std::to_string(f.count) + " values, " +
             std::to_string(f.count - f.limit) + " more than the " + std::to_string(f.limit) +
             " a saved file may hold" + std::string(kNothingChanged);
    // Neither code reads the facts; the reason comes from the code alone.
    case WriteRefusal::Constants:
    case WriteRefusal::Registers: return game_cannot_load(lua51_problem_words(code));
    case WriteRefusal::CopyUnreadable: return "the backup file cannot be used: " + std::string(f.reason);
    case WriteRefusal::CopyLacksTable: return "the backup has no " + table;
    case WriteRefusal::Entries:
      return "the new text holds a table with more than " + std::to_string(f.limit) +
             " entries, more than a saved file may hold" + std::string(kNothingChanged);
  }
  return "the new text was refused" + std::string(kNothingChanged);
}

}  // namespace qv
