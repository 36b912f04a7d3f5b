/*
 * Turns a saved value into a tree of label and text nodes, going down into tables entry by entry.
 * Every level shares the caller's budget and cut flag; cut is only ever set here, so the caller
 * must clear it beforehand.
 */
#include "app/value_view.h"

#include <charconv>
#include <cmath>

namespace kiv {

std::string number_text(double n) {
  char buf[64];
  std::to_chars_result r;
  if (std::isfinite(n) && std::fabs(n) < 1e15 && n == std::trunc(n))
    r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed, 0);
  else
    r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::general, 14);
  return std::string(buf, r.ptr);
}

namespace {

std::string key_label(const qv::Value& key) {
  switch (key.kind()) {
    case qv::Value::Kind::Boolean: return key.as_bool() ? "[true]" : "[false]";
    case qv::Value::Kind::Number: return "[" + number_text(key.as_number()) + "]";
    // String keys go without brackets, so the number 1 shows as [1] and the string "1" as 1.
    case qv::Value::Kind::String: return std::string(key.as_string());
    default: return "[?]";
  }
}

std::string string_text(const std::string& s, bool& cut) {
  if (s.size() <= kMaxShownString) return "\"" + s + "\"";
  // s[n] is the first byte left out. While it is a UTF-8 continuation byte, n steps back: a
  // three-byte character starting at byte 1999 is dropped whole, leaving 1999 bytes.
  size_t n = kMaxShownString;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  cut = true;
  return "\"" + s.substr(0, n) + "\" ... (" + std::to_string(s.size()) + " bytes in all; only the start is shown here)";
}

}  // namespace

void render_value(ValueNode& node, const qv::Value& value, std::size_t& budget, bool& cut) {
  switch (value.kind()) {
    case qv::Value::Kind::Nil: return;
    case qv::Value::Kind::Boolean: node.text = value.as_bool() ? "true" : "false"; return;
    case qv::Value::Kind::Number: node.text = number_text(value.as_number()); return;
    case qv::Value::Kind::String: node.text = string_text(std::string(value.as_string()), cut); return;
    case qv::Value::Kind::Table: break;
  }
  const qv::Table& table = value.as_table();
  const size_t k = table.size();
  node.text = k == 1 ? "1 entry" : std::to_string(k) + " entries";
  size_t shown = 0;
  for (const auto& entry : table.entries()) {
    if (budget == 0) break;
    // Paid before going down, so a deep early entry can use up the budget before its later
    // siblings are reached.
    --budget;
    ValueNode child;
    child.label = key_label(entry.key);
    render_value(child, entry.value, budget, cut);
    node.children.push_back(std::move(child));
    if (++shown == kMaxChildren) break;
  }
  // A table of exactly 500 entries gets no "..." child; one of 501 gets "1 more". That child is
  // not charged to the budget.
  if (shown < k) {
    ValueNode more;
    more.label = "...";
    more.text = std::to_string(k - shown) + " more not shown here (the file itself is whole)";
    node.children.push_back(std::move(more));
    cut = true;
  }
}

}  // namespace kiv
