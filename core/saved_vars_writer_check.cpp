// The check of a new assignment text: what the reader and the game read of
// it, and the refusal's code when it is not one plain assignment of the table.
#include <limits>
#include <string>

#include "core/lua_reader.h"
#include "core/saved_vars_writer_parts.h"

namespace qv {
namespace svw {

// Checks that an assignment text without trailing blanks is exactly one plain
// assignment of table, that the game can read, which does not read as nil;
// the refusal otherwise. `values` gets the values it holds: the count is not
// capped here, so that the whole file's can be told (and how far it goes
// over).
std::optional<Refused> check_trimmed(std::string_view text, std::string_view table, std::uint64_t& values) {
  ParseLimits limits;
  limits.max_value_depth = kGameValueDepth;
  limits.max_values = std::numeric_limits<std::uint64_t>::max();
  ParseOutcome parsed = parse_saved_variables_keeping(text, std::string_view(), limits);  // places only
  if (!parsed.file) {
    RefusalFacts facts;
    switch (parsed.error->limit) {
      case ParseLimit::Depth: facts.depth = kGameValueDepth; return refusal_of(WriteRefusal::Depth, facts);
      case ParseLimit::StringBytes:
        facts.limit = limits.max_string_bytes;
        return refusal_of(WriteRefusal::StringLength, facts);
      case ParseLimit::TableEntries:
        facts.limit = limits.max_table_entries;
        return refusal_of(WriteRefusal::Entries, facts);
      default: facts.reason = parsed.error->message; return refusal_of(WriteRefusal::NotPlainData, facts);
    }
  }
  const auto& a = parsed.file->assignments;
  RefusalFacts facts;
  facts.table = table;
  if (a.size() != 1 || a[0].name != table || a[0].begin != 0 || a[0].end != text.size())
    return refusal_of(WriteRefusal::NotOneAssignment, facts);
  // One value: no table with entries, so reading it whole costs nothing.
  if (a[0].values == 1) {
    ParseOutcome kept = parse_saved_variables_keeping(text, table, limits);
    if (kept.file && kept.file->assignments[0].value.is_nil()) return refusal_of(WriteRefusal::NoValue, facts);
  }
  values = a[0].values;
  return std::nullopt;
}

// Trims the assignment text, then checks it as check_trimmed does.
std::optional<Refused> check_text(std::string& text, std::string_view table, std::uint64_t& values) {
  trim_end(text);
  return check_trimmed(text, table, values);
}

}  // namespace svw
}  // namespace qv
