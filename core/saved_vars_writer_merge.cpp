// The merged text of a safe write: the old table merged with the new value
// key by key, made in place of the old entries' written text, and the places
// of the new file's assignments told from the old file's.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/lua_writer.h"
#include "core/saved_vars_writer_parts.h"

namespace qv {
namespace svw {

namespace {

// Sets each entry of incoming into out, merged with the entry out holds.
void merge_into(Table& out, const Table& incoming) {
  for (const auto& e : incoming.entries()) {
    const Value* present = out.find_key(e.key);
    if (present)
      out.set(e.key, merge(*present, e.value));
    else
      out.set(e.key, e.value);
  }
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Value merge(const Value& old_value, const Value& new_value) {
  if (!old_value.is_table() || !new_value.is_table()) return new_value;
  Table out = old_value.as_table();
  merge_into(out, new_value.as_table());
  return table_value(std::move(out));
}

// The front of a merged file: the old text before the table, the table's
// name and the start of its value (" = {}" when it is empty).
std::string merged_head(std::string_view old_text, std::size_t begin, std::string_view table, bool empty) {
  std::string head(old_text.substr(0, begin));
  head.append(table);
  head += empty ? " = {}" : " = {\n";
  return head;
}

// The new assignment of a merge, made in place of the written entries (see
// saved_vars_writer_parts.h).
bool merged_content(WrittenEntries& written, std::size_t begin, std::string_view table, const Value& value,
                    const std::optional<std::string_view>& key, std::size_t& at, std::size_t& size, std::size_t& kept) {
  // Entries that were only written hold this one string payload meanwhile.
  const Value written_mark{std::string()};
  const auto& old = written.entries;
  std::vector<Table::Entry> entries;
  entries.reserve(old.size());
  for (const auto& e : old) entries.push_back({e.key, e.built ? e.value : written_mark});
  Table out = Table::from_entries(std::move(entries));
  merge_into(out, value.as_table());  // as merge() does with the old table
  if (key)
    if (const Value* entry = value.as_table().find(*key)) out.set(Value(*key), *entry);
  const auto& now = out.entries();
  if (now.size() < old.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const bool copied = i < old.size() && !old[i].built;
    if (copied != (now[i].value.identity() == written_mark.identity())) return false;
  }

  // What goes in between the written entries: the entries made here, each
  // at the place in the written text it takes.
  struct Insert {
    std::size_t pos;
    std::string text;
  };
  std::vector<Insert> inserts;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (i < old.size() && !old[i].built) continue;
    Insert in{i < old.size() ? old[i].begin : written.text.size(), std::string()};
    append_lua_entry(in.text, now[i].key, now[i].value, 0);
    inserts.push_back(std::move(in));
  }
  // The assignment alone: the old text around it is not copied.
  const std::string head = merged_head(std::string_view(), 0, table, now.empty());
  const std::size_t body = written.text.size();
  std::size_t total = head.size() + body + (now.empty() ? 0 : 1);
  for (const auto& in : inserts) total += in.text.size();

  // From the end backwards, so that every piece moves only toward the end.
  std::string& t = written.text;
  t.resize(total);
  char* d = t.data();
  std::size_t dst = total;
  if (!now.empty()) d[--dst] = '}';
  std::size_t src_end = body;
  for (auto in = inserts.rbegin(); in != inserts.rend(); ++in) {
    const std::size_t len = src_end - in->pos;
    dst -= len;
    std::memmove(d + dst, d + in->pos, len);
    dst -= in->text.size();
    std::memcpy(d + dst, in->text.data(), in->text.size());
    src_end = in->pos;
  }
  dst -= src_end;
  std::memmove(d + dst, d, src_end);
  std::memcpy(d, head.data(), head.size());
  at = begin;
  size = total;
  kept = now.empty() ? 0 : begin + head.size() + (inserts.empty() ? body : inserts.front().pos);
  written.entries.clear();
  return true;
}

std::vector<Span> spans_of(const ParsedFile& parsed) {
  std::vector<Span> out;
  out.reserve(parsed.assignments.size());
  for (const auto& a : parsed.assignments) out.push_back({a.name, a.begin, a.end, a.values});
  return out;
}

// The places of the assignments of the new file, worked out from the places
// of the old text's assignments and of the new assignment text, each read
// once already: the new text starts with its name and ends with its value
// (or ";"), and every old assignment is followed only by blanks, comments and
// the next name, so reading the joined text finds exactly these places. It
// is read afresh only where the joint could read otherwise (the new text's
// last value running into a name right behind it) or where the joined text
// holds more values than one file may. `at` is where the new text starts in
// content; `replaced` the old assignment it takes the place of, or null.
std::optional<std::vector<Span>> joined_spans(const NewFile& content, const std::vector<Span>& old_spans,
                                              const Span* replaced, std::string_view table, std::uint64_t new_values,
                                              std::size_t at, std::size_t new_size) {
  std::uint64_t values = new_values;
  for (const auto& s : old_spans)
    if (&s != replaced) values += s.values;
  if (values > ParseLimits{}.max_values) return std::nullopt;
  const std::size_t after = at + new_size;
  if (after < content.size() && (name_char(content.at(after)) || content.at(after) == '.')) return std::nullopt;

  std::vector<Span> out;
  out.reserve(old_spans.size() + 1);
  const Span mine{std::string(table), at, after, new_values};
  if (!replaced) {
    out = old_spans;
    out.push_back(mine);
    return out;
  }
  const std::int64_t shift =
      static_cast<std::int64_t>(new_size) - static_cast<std::int64_t>(replaced->end - replaced->begin);
  for (const auto& s : old_spans) {
    if (&s == replaced) {
      out.push_back(mine);
    } else if (s.begin > replaced->begin) {
      out.push_back({s.name, static_cast<std::uint64_t>(static_cast<std::int64_t>(s.begin) + shift),
                     static_cast<std::uint64_t>(static_cast<std::int64_t>(s.end) + shift), s.values});
    } else {
      out.push_back(s);
    }
  }
  return out;
}

std::string_view text_of(const std::string& text, const Span& s) {
  if (s.begin > s.end || s.end > text.size()) return std::string_view();
  return std::string_view(text).substr(static_cast<std::size_t>(s.begin), static_cast<std::size_t>(s.end - s.begin));
}

bool span_holds(const NewFile& file, const std::vector<Span>& spans, std::string_view name, std::string_view text) {
  for (const auto& s : spans) {
    if (s.name != name) continue;
    // A place outside the file reads as the empty text, as text_of gives it.
    if (s.begin > s.end || s.end > file.size()) return text.empty();
    return s.end - s.begin == text.size() && file.holds_at(static_cast<std::size_t>(s.begin), text);
  }
  return text.empty();
}

std::vector<std::string_view> NewFile::parts() const {
  if (whole) return {*whole};
  std::vector<std::string_view> out;
  for (std::string_view p : {front, gap, assignment, back})
    if (!p.empty()) out.push_back(p);
  return out;
}

std::vector<std::string_view> NewFile::parts_from(std::size_t at) const {
  std::vector<std::string_view> out;
  for (std::string_view p : parts()) {
    if (at >= p.size()) {
      at -= p.size();
      continue;
    }
    out.push_back(p.substr(at));
    at = 0;
  }
  return out;
}

char NewFile::at(std::size_t i) const {
  for (std::string_view p : {front, gap, assignment, back}) {
    if (i < p.size()) return p[i];
    i -= p.size();
  }
  return '\0';
}

bool NewFile::holds_at(std::size_t at, std::string_view text) const {
  if (at > size() || text.size() > size() - at) return false;
  for (std::string_view p : parts_from(at)) {
    if (text.empty()) break;
    const std::size_t k = std::min(p.size(), text.size());
    if (p.substr(0, k) != text.substr(0, k)) return false;
    text.remove_prefix(k);
  }
  return text.empty();
}

std::string NewFile::joined() const {
  if (whole) return std::string(*whole);
  std::string out;
  out.reserve(size());
  for (std::string_view p : parts()) out.append(p);
  return out;
}

}  // namespace svw
}  // namespace qv
