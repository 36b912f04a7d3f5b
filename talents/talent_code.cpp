/*
 * Turns a list of talent ids into a one-line code and back. The writer stores each point as a
 * pair, a tree digit and a letter for the talent's place in that tree, then appends a check over
 * all the text before it. The reader splits the line at colons and tests the tag, the shape, the
 * check, the class, the pairs and the talent rules in that order, stopping at the first failure
 * with its own message. Both directions need the same rules.letters and the same talent order, or
 * a pair would name another talent.
 */
#include "talents/talent_code.h"

#include <cstdio>

#include "talents/talent_plan.h"

namespace kiv {

std::string talent_plan_name_for_text(std::string_view name) {
  if (name.empty()) return "Plan";
  // The name sits between colons, so a colon left in it would add a field and the reader would
  // refuse the code.
  std::string out(name);
  for (char& c : out)
    if (c == ':' || c == '|' || c == '\n') c = ' ';
  return out;
}

std::string talent_code_check(std::string_view text) {
  unsigned value = 0;
  // For "ab" this gives 97, then 97 * 31 + 98 = 3105, written "0c21". Bytes are taken as unsigned
  // so that non-ASCII names give the same check on every platform.
  for (unsigned char b : text) value = (value * 31u + b) & 0xFFFFu;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", value);
  return buf;
}

std::string talent_import_text(const TalentClass& cls, const TalentRules& rules, std::string_view name,
                               const std::vector<int>& points) {
  std::string chars;
  chars.reserve(points.size() * 2);
  for (int id : points) {
    const Talent* t = cls.find(id);
    // One unusable id empties the whole result, so a partial plan is never written.
    if (!t || t->index < 0 || static_cast<std::size_t>(t->index) >= rules.letters.size()) return {};
    chars += static_cast<char>('1' + t->tree);
    chars += rules.letters[static_cast<std::size_t>(t->index)];
  }
  std::string text = rules.tag + ":" + cls.token + ":" + talent_plan_name_for_text(name) + ":" + chars;
  // The check is worked out before the append, so it does not cover the colon in front of it.
  text += ":" + talent_code_check(text);
  return text;
}

namespace {

TalentImport refuse(const char* why) {
  TalentImport r;
  r.error = why;
  return r;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_alnum(char c) { return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_trimmed(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

TalentImport read_talent_import_text(const TalentClass& cls, const TalentRules& rules, std::string_view text) {
  while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);

  // The fields are views into the trimmed text; the offset taken from f[4] further down relies on
  // that.
  std::vector<std::string_view> f;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(':', start);
    if (at == std::string_view::npos) {
      // Runs even for empty text, so f[0] exists.
      f.push_back(text.substr(start));
      break;
    }
    f.push_back(text.substr(start, at - start));
    start = at + 1;
  }

  // The tag is tested before the field count, so unrelated text is told apart from a damaged plan.
  const std::string_view tag = f[0];
  bool tag_ok = tag.size() >= 3 && tag[0] == 'Q' && tag[1] == 'V';
  for (std::size_t i = 2; tag_ok && i < tag.size(); ++i) tag_ok = is_digit(tag[i]);
  if (!tag_ok) return refuse("This is not a Dovrane Suite talent plan.");
  if (tag != rules.tag) {
    if (rules.tag == "QV2" && tag == "QV1")
      return refuse("This plan was made for the old talent trees, so it cannot be used here.");
    return refuse("This text is for another game's talent trees.");
  }

  const char* const cut = "This text was changed or cut short. Copy the whole line again.";
  // The name and the points may be empty here; the class may not.
  if (f.size() != 5 || f[1].empty() || f[4].size() != 4) return refuse(cut);
  for (char c : f[1])
    if (!is_upper(c)) return refuse(cut);
  for (char c : f[3])
    if (!is_alnum(c)) return refuse(cut);
  for (char c : f[4])
    if (!is_hex(c)) return refuse(cut);

  std::string given(f[4]);
  for (char& c : given)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  // Length of the text before the last colon, the same stretch the writer checked.
  const std::size_t body = static_cast<std::size_t>(f[4].data() - text.data()) - 1;
  if (talent_code_check(text.substr(0, body)) != given)
    return refuse("This text was changed or cut short (the check at the end does not match). Copy it again.");

  if (f[1] != cls.token) return refuse("This plan is for another class.");
  if (f[3].size() % 2 != 0) return refuse("This text was cut short. Copy it again.");

  std::vector<int> points;
  points.reserve(f[3].size() / 2);
  for (std::size_t i = 0; i < f[3].size(); i += 2) {
    const char tree = f[3][i];
    // The letter's position in rules.letters is the talent's index in its tree; a letter not
    // listed gives npos and is refused below.
    const std::size_t index = rules.letters.find(f[3][i + 1]);
    if (tree < '1' || tree > '3' || index == std::string::npos ||
        static_cast<std::size_t>(tree - '1') >= cls.trees.size() ||
        index >= cls.trees[static_cast<std::size_t>(tree - '1')].talents.size())
      return refuse("This plan names a talent that is not in this class's talent trees.");
    points.push_back(cls.trees[static_cast<std::size_t>(tree - '1')].talents[index]);
  }
  // Well-formed pairs can still break the rules, so the points are tested in the order the code
  // lists them.
  if (check_talent_points(cls, rules, points).code != TalentVerdictCode::Allowed)
    return refuse("This plan does not follow the talent rules, so it is refused.");

  TalentImport r;
  r.ok = true;
  r.name = f[2].empty() ? std::string("Imported plan") : std::string(f[2]);
  r.points = std::move(points);
  return r;
}

}  // namespace kiv
