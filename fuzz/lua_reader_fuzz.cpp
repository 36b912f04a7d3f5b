// Fuzz target of the SavedVariables reader: any bytes give either a file or
// one error inside the text, never a crash; what was read is written back and
// must read back equal.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/lua_reader.h"
#include "core/lua_writer.h"

namespace {

// A table holding both 0 and -0 as keys is the one shape the writer cannot
// give back as read (both are written as [0]).
bool has_negative_zero_key(const qv::Value& v) {
  if (!v.is_table()) return false;
  for (const auto& e : v.as_table().entries()) {
    if (e.key.is_number() && e.key.as_number() == 0 && std::signbit(e.key.as_number())) return true;
    if (has_negative_zero_key(e.value)) return true;
  }
  return false;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Small caps so that the limits themselves are reached by small inputs.
  qv::ParseLimits limits;
  limits.max_values = 2000;
  limits.max_string_bytes = 256;
  limits.max_table_entries = 100;
  const qv::ParseOutcome o = qv::parse_saved_variables(text, limits);
  check(o.file.has_value() != o.error.has_value());

  // The check-only reading accepts and refuses exactly the same, at the same
  // places, building none of the values.
  const qv::ParseOutcome skim = qv::parse_saved_variables_keeping(text, std::string_view(), limits);
  check(skim.file.has_value() == o.file.has_value());
  if (o.error) {
    check(skim.error->message == o.error->message && skim.error->offset == o.error->offset);
  } else {
    check(skim.file->assignments.size() == o.file->assignments.size());
    for (std::size_t i = 0; i < o.file->assignments.size(); ++i) {
      const auto& a = o.file->assignments[i];
      const auto& b = skim.file->assignments[i];
      check(a.name == b.name && a.begin == b.begin && a.end == b.end && a.values == b.values && b.value.is_nil());
    }
  }
  // The writing reading (the first assignment's table written out entry by
  // entry, the entries with a string key built) accepts and refuses the same,
  // and its entries join into the serializer's text of that table.
  const std::string_view kept =
      o.file && !o.file->assignments.empty() ? std::string_view(o.file->assignments[0].name) : std::string_view("A");
  qv::WrittenEntries w;
  w.build = [](const qv::Value& key) { return key.is_string(); };
  const qv::ParseOutcome wr = qv::parse_saved_variables_writing(text, kept, w, limits);
  check(wr.file.has_value() == o.file.has_value());
  if (o.error) {
    check(wr.error->message == o.error->message && wr.error->offset == o.error->offset && !w.done);
  } else {
    check(wr.file->assignments.size() == o.file->assignments.size());
    for (std::size_t i = 0; i < o.file->assignments.size(); ++i) {
      const auto& a = o.file->assignments[i];
      const auto& b = wr.file->assignments[i];
      check(a.name == b.name && a.begin == b.begin && a.end == b.end && a.values == b.values);
      if (a.name != kept) {
        check(b.value.is_nil());
      } else if (!w.done) {
        check(qv::equal(a.value, b.value));
      } else {
        check(a.value.is_table() && b.value.is_nil() && w.entries.size() == a.value.as_table().size());
        std::string joined = std::string(kept) + " = ";
        if (w.entries.empty())
          joined += "{}";
        else {
          joined += "{\n";
          for (const auto& e : w.entries) {
            if (e.built)
              qv::append_lua_entry(joined, e.key, e.value, 0);
            else
              joined.append(w.text, e.begin, e.end - e.begin);
          }
          joined += "}";
        }
        check(joined == qv::serialize_assignment(a.name, a.value));
      }
    }
  }

  if (o.error) {
    check(o.error->offset <= size);
    check(!o.error->message.empty());
    return 0;
  }

  std::uint64_t last_end = 0;
  std::string written;
  for (const auto& a : o.file->assignments) {
    check(qv::is_identifier(a.name));
    check(a.begin >= last_end && a.begin < a.end && a.end <= size);
    check(text.substr(a.begin, a.name.size()) == a.name);
    check(o.file->find(a.name) == &a);
    last_end = a.end;
    written += qv::serialize_assignment(a.name, a.value) + "\n";
  }

  // Keys written in brackets count as values where positional ones did not,
  // so the text written back is read with the default caps.
  const qv::ParseOutcome back = qv::parse_saved_variables(written);
  check(back.file.has_value());
  check(back.file->assignments.size() == o.file->assignments.size());
  for (std::size_t i = 0; i < o.file->assignments.size(); ++i) {
    const auto& a = o.file->assignments[i];
    const auto& b = back.file->assignments[i];
    check(a.name == b.name);
    check(qv::equal(a.value, b.value) || has_negative_zero_key(a.value));
  }
  return 0;
}
