/*
 * Settles which character and realm a plan is for and builds plan ids from that. Typed names are
 * trimmed and then split the same way as saved ones.
 */
#include "plans/plan_target.h"

namespace kiv {

namespace {

// Bytes outside ASCII letters and digits are dropped before the limit counts.
std::string piece(std::string_view text, std::size_t max) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= max) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(static_cast<char>(c));
  }
  return out.empty() ? std::string("x") : out;
}

std::string_view trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool only_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

PlanFor plan_for_saved_character(qv::Flavor flavor, std::string_view name, std::string_view realm) {
  PlanFor p;
  p.flavor = flavor;
  // The first dash splits: "Ann-Two-Part" gives "Ann" and "Two-Part", while "-Ann" and "Ann-" stay
  // whole.
  const std::size_t dash = name.find('-');
  if (dash != std::string_view::npos && dash != 0 && dash + 1 < name.size()) {
    p.character = std::string(name.substr(0, dash));
    p.realm = std::string(name.substr(dash + 1));
    return p;
  }
  p.character = std::string(name);
  if (!realm.empty() && !only_digits(realm)) p.realm = std::string(realm);
  return p;
}

PlanFor plan_for_typed_name(qv::Flavor flavor, std::string_view typed) {
  PlanFor p = plan_for_saved_character(flavor, trim_blanks(typed), std::string_view());
  // The second trim is for "Ann - Realm", where the split leaves blanks beside the dash.
  p.character = std::string(trim_blanks(p.character));
  p.realm = std::string(trim_blanks(p.realm));
  return p;
}

std::string plan_id(std::string_view type, const PlanFor& target, std::string_view stamp) {
  std::string when;
  int digits = 0;
  for (char c : stamp) {
    if (c < '0' || c > '9') continue;
    when.push_back(c);
    if (++digits == 8) when.push_back('-');
  }
  // "2024-01-02 03:04:05" gives "20240102-030405", exactly 15 bytes; further digits are cut. The
  // whole id is then at most 12 + 16 + 16 + 15 plus three dashes, 62 bytes, within the 64 that
  // valid_plan_id allows.
  if (when.size() > 15) when.resize(15);
  if (when.empty()) when.push_back('0');
  std::string id = piece(type, 12);
  id += '-';
  id += piece(target.character, 16);
  id += '-';
  id += target.realm.empty() ? std::string("any") : piece(target.realm, 16);
  id += '-';
  id += when;
  return id;
}

}  // namespace kiv
