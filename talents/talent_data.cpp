/*
 * Reads talent data from lines of '|'-separated fields into rules, classes, trees, talents and
 * builds, and answers lookups on the result. Reader takes one line at a time and keeps the current
 * game, class and build, so the order of lines matters: a game before its classes, a class before
 * its trees, a tree before its talents, and talents before the lines that name them. What can only
 * be judged once all lines are in is left to end(). The first failure stops the reading and
 * empties the class list. talent_data() does this once for the built-in lines and shares the
 * result.
 */
#include "talents/talent_data.h"

#include <algorithm>
#include <optional>

#include "core/flavor.h"
#include "talents/talent_lines.h"

namespace kiv {

const char* talent_game_word(TalentGame game) { return game == TalentGame::Forever ? "forever" : "era"; }

const char* talent_game_title(TalentGame game) {
  return flavor_title(game == TalentGame::Forever ? qv::Flavor::Forever : qv::Flavor::ClassicEra);
}

// One point per level from first_level on, capped at max_points. With first_level 10 and
// max_points 51, level 30 gives 21, level 60 gives 51 and level 9 gives 0.
int TalentRules::points_at(int level) const {
  // Widened first, so that an extreme level cannot overflow the subtraction.
  const long long d = static_cast<long long>(level) - first_level;
  if (d < -1) return 0;
  return static_cast<int>(std::min<long long>(d + 1, max_points));
}

// The result points into the talents vector, so adding a talent may invalidate it.
const Talent* TalentClass::find(int id) const {
  for (const Talent& t : talents)
    if (t.id == id) return &t;
  return nullptr;
}

const TalentBuild* TalentClass::find_build(std::string_view id) const {
  for (const TalentBuild& b : builds)
    if (b.id == id) return &b;
  return nullptr;
}

const TalentClass* TalentData::find(TalentGame game, std::string_view token) const {
  for (const TalentClass& c : classes)
    if (c.game == game && c.token == token) return &c;
  return nullptr;
}

// Returns pointers into classes, sorted by name; they last only as long as that vector is left
// unchanged.
std::vector<const TalentClass*> TalentData::classes_of(TalentGame game) const {
  std::vector<const TalentClass*> out;
  for (const TalentClass& c : classes)
    if (c.game == game) out.push_back(&c);
  std::sort(out.begin(), out.end(), [](const TalentClass* a, const TalentClass* b) { return a->name < b->name; });
  return out;
}

namespace {

// Keeps empty fields: "a||b" gives three and an empty line gives one, so f[0] can be read without
// a test. The pieces are views and must not outlive the line.
std::vector<std::string_view> split_fields(std::string_view line, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(line.substr(start));
      return out;
    }
    out.push_back(line.substr(start, at - start));
    start = at + 1;
  }
}

// One to nine decimal digits, nothing else.
std::optional<int> number(std::string_view f) {
  // Nine digits reach 999999999 at most, which fits a 32-bit int; a tenth could overflow it.
  if (f.empty() || f.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Numbers split at single blanks; the empty field is the empty list.
std::optional<std::vector<int>> id_list(std::string_view f) {
  std::vector<int> out;
  // Without this, splitting would yield one empty piece, which number() refuses. Two blanks in a
  // row fail for that same reason.
  if (f.empty()) return out;
  for (std::string_view piece : split_fields(f, ' ')) {
    const auto n = number(piece);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// Holds the parsing state between lines. The line methods return a reason on failure and an empty
// string on success, and cls and build point into data, so the vectors behind them must not move
// while in use.
struct Reader {
  TalentData data;
  // Indexed like data.rules: 0 for era, 1 for forever.
  bool seen[2] = {false, false};
  int game = -1;  // current game, -1 before the first game line
  TalentClass* cls = nullptr;
  TalentBuild* build = nullptr;  // the current build
  // Set by a build line and cleared by its points line; while it is set, no other kind of line is
  // accepted.
  bool awaiting_points = false;

  // Returns the reason of the failure, or empty when the line was taken.
  std::string line(std::string_view text);
  std::string end();

  // One line of each kind, split into its fields.
  using Fields = std::vector<std::string_view>;
  std::string game_line(const Fields& f);
  std::string class_line(const Fields& f);
  std::string tree_line(const Fields& f);
  std::string talent_line(const Fields& f);
  std::string arrow_line(const Fields& f);
  std::string gate_line(const Fields& f);
  std::string group_line(const Fields& f);
  std::string build_line(const Fields& f);
  std::string points_line(const Fields& f);
  std::string left_out_line(const Fields& f);
};

// The guards stand between the dispatches on purpose: methods called below the game test may index
// data.rules[game], and those below the class test may use cls without checking it.
std::string Reader::line(std::string_view text) {
  const std::vector<std::string_view> f = split_fields(text, '|');
  const std::string_view kind = f[0];
  if (awaiting_points && kind != "bp") return "a build has no points";
  if (kind == "game") return game_line(f);
  if (game < 0) return "a line before the first game";
  if (kind == "class") return class_line(f);
  if (!cls) return "a line before the first class";
  if (kind == "tree") return tree_line(f);
  if (kind == "t") return talent_line(f);
  if (kind == "p") return arrow_line(f);
  if (kind == "g") return gate_line(f);
  if (kind == "m") return group_line(f);
  if (kind == "b") return build_line(f);
  if (kind == "bp") return points_line(f);
  if (kind == "x") return left_out_line(f);
  return "a line of a kind this Kiv does not know: " + std::string(kind);
}

// A game's rules; it starts the game's classes.
std::string Reader::game_line(const Fields& f) {
  if (f.size() != 7 || (f[1] != "era" && f[1] != "forever")) return "not a game line";
  const int g = f[1] == "forever" ? 1 : 0;
  if (seen[g]) return "the game is there twice";
  seen[g] = true;
  game = g;
  // Without this reset, a tree line after the new game line would land in the previous game's last
  // class.
  cls = nullptr;
  build = nullptr;
  TalentRules& r = data.rules[g];
  r.tag = std::string(f[2]);
  r.letters = std::string(f[6]);
  const auto first = number(f[3]), top = number(f[4]), most = number(f[5]);
  // The point limit may not exceed one point per level: levels 10 to 60 allow at most 51. The
  // tests for missing numbers come first because the later ones dereference them.
  if (r.tag.empty() || r.letters.empty() || !first || !top || !most || *first < 1 || *top < *first || *most < 1 ||
      *most > *top - *first + 1)
    return "the game's levels and points do not add up";
  r.first_level = *first;
  r.max_level = *top;
  r.max_points = *most;
  return {};
}

// A class; it starts the class's trees, talents and builds.
std::string Reader::class_line(const Fields& f) {
  const auto rows = f.size() == 4 ? number(f[3]) : std::nullopt;
  if (f.size() != 4 || f[1].empty() || f[2].empty() || !rows || *rows < 1 || *rows > 12) return "not a class line";
  // The same token may appear once in each game, so both game and token are compared.
  for (const TalentClass& c : data.classes)
    if (static_cast<int>(c.game) == game && c.token == f[1]) return "the class is there twice";
  TalentClass c;
  // Relies on the enum values matching the 0 and 1 chosen in game_line.
  c.game = static_cast<TalentGame>(game);
  c.token = std::string(f[1]);
  c.name = std::string(f[2]);
  c.rows = *rows;
  data.classes.push_back(std::move(c));
  // Stays valid through later class lines only because read_talent_data reserved room for them
  // all.
  cls = &data.classes.back();
  build = nullptr;
  return {};
}

// The next tree of the class.
std::string Reader::tree_line(const Fields& f) {
  const auto n = f.size() == 3 ? number(f[1]) : std::nullopt;
  // Trees must be numbered 1, 2, 3 in order, so the number always equals the tree's position plus
  // one.
  if (f.size() != 3 || !n || *n > 3 || *n != static_cast<int>(cls->trees.size()) + 1 || f[2].empty())
    return "not a tree line";
  cls->trees.push_back(TalentTree{std::string(f[2]), {}});
  return {};
}

// A talent in the class's last tree.
std::string Reader::talent_line(const Fields& f) {
  if (f.size() != 10) return "not a talent line";
  // Indexed by field number, so v[0] stays unused.
  std::optional<int> v[8];
  for (int i = 1; i <= 7; ++i) {
    v[i] = number(f[i]);
    if (!v[i]) return "not a talent line";
  }
  if (f[8].empty()) return "not a talent line";
  const int id = *v[1], tree = *v[2], row = *v[3], col = *v[4], ranks = *v[5];
  // Rows and columns count from 0, trees from 1. Only the tree added last may receive talents, and
  // a talent before the first tree line is refused too.
  if (id < 1 || tree < 1 || tree != static_cast<int>(cls->trees.size()) || row >= cls->rows || col > 3 || ranks < 1 ||
      ranks > 9)
    return "a talent outside its tree's grid";
  if (cls->find(id)) return "the talent is there twice";
  const TalentRules& rules = data.rules[game];
  TalentTree& tr = cls->trees[tree - 1];
  // Each index needs a letter, or talent_import_text could not write the talent.
  if (tr.talents.size() >= rules.letters.size()) return "more talents in a tree than the import text has letters";
  for (int other : tr.talents) {
    const Talent* o = cls->find(other);
    if (o && o->row == row && o->col == col) return "two talents on one square";
  }
  Talent t;
  t.id = id;
  t.tree = tree - 1;
  t.row = row;
  t.col = col;
  t.max_rank = ranks;
  t.icon = *v[6];
  t.spell = *v[7];
  // Taken before the id is appended below, so it equals the id's position in tr.talents. The
  // import code depends on this match in both directions.
  t.index = static_cast<int>(tr.talents.size());
  t.name = std::string(f[8]);
  t.description = std::string(f[9]);
  cls->talents.push_back(std::move(t));
  tr.talents.push_back(id);
  return {};
}

// An arrow: a talent that needs points in another.
std::string Reader::arrow_line(const Fields& f) {
  if (f.size() != 4) return "not an arrow line";
  const auto a = number(f[1]), b = number(f[2]), r = number(f[3]);
  if (!a || !b || !r) return "not an arrow line";
  // find() is const, but the talent belongs to this reader's own data, so changing it is allowed.
  Talent* t = const_cast<Talent*>(cls->find(*a));
  const Talent* req = cls->find(*b);
  // Both talents must already have been read. The points asked for cannot exceed the other
  // talent's ranks: with one rank, only 1 is accepted.
  if (!t || !req || t->tree != req->tree || *r < 1 || *r > req->max_rank)
    return "an arrow between talents that are not in one tree";
  t->arrows.push_back(TalentArrow{*b, *r});
  return {};
}

// A gate: a talent that needs points in its tree.
std::string Reader::gate_line(const Fields& f) {
  if (f.size() != 4) return "not a gate line";
  const auto a = number(f[1]), g = number(f[2]), p = number(f[3]);
  if (!a || !g || !p || *p < 1) return "not a gate line";
  Talent* t = const_cast<Talent*>(cls->find(*a));
  if (!t) return "a gate on a talent that is not in the class";
  // The group is not looked up here, since its line may come later; end() checks it.
  t->gates.push_back(TalentGate{*g, *p});
  return {};
}

// A group of talents.
std::string Reader::group_line(const Fields& f) {
  if (f.size() != 3) return "not a group line";
  const auto g = number(f[1]);
  const auto list = id_list(f[2]);
  // A group number may be used once per class. An empty list is accepted.
  if (!g || !list || cls->groups.count(*g)) return "not a group line";
  for (int id : *list)
    if (!cls->find(id)) return "a group names a talent that is not in the class";
  cls->groups.emplace(*g, *list);
  return {};
}

// A build; its points follow on the next line.
std::string Reader::build_line(const Fields& f) {
  if (f.size() != 8) return "not a build line";
  const auto tree = number(f[2]), ordered = number(f[3]), top = number(f[4]);
  // The description in f[6] is the one text field that may be empty.
  if (f[1].empty() || !tree || *tree < 1 || *tree > 3 || !ordered || !top || f[5].empty() || f[7].empty())
    return "not a build line";
  if (cls->find_build(f[1])) return "the build is there twice";
  TalentBuild b;
  b.id = std::string(f[1]);
  b.tree = *tree - 1;
  // Any nonzero number counts as true.
  b.ordered = *ordered != 0;
  b.at_max_level = *top != 0;
  b.name = std::string(f[5]);
  b.description = std::string(f[6]);
  b.code = std::string(f[7]);
  cls->builds.push_back(std::move(b));
  build = &cls->builds.back();
  awaiting_points = true;
  return {};
}

// The points of the build before.
std::string Reader::points_line(const Fields& f) {
  const auto list = f.size() == 2 ? id_list(f[1]) : std::nullopt;
  // A second points line after one build is refused, because the first cleared awaiting_points.
  if (f.size() != 2 || !awaiting_points || !build || !list || list->empty()) return "not a build's points";
  // Only membership is tested. The ids keep their order and may repeat, and the talent rules are
  // not applied here.
  for (int id : *list)
    if (!cls->find(id)) return "a build names a talent that is not in the class";
  build->points = *list;
  awaiting_points = false;
  return {};
}

// A build left out of the class.
std::string Reader::left_out_line(const Fields& f) {
  // The line repeats the class token, which catches one placed under the wrong class.
  if (f.size() != 4 || f[1] != cls->token) return "not a left-out build line";
  cls->left_out.push_back(TalentLeftOut{std::string(f[2]), std::string(f[3])});
  return {};
}

// Covers what no single line can show: a build at the very end without points, an absent game, a
// class short of trees, or a gate on an undefined group.
std::string Reader::end() {
  if (awaiting_points) return "a build has no points";
  if (!seen[0] || !seen[1]) return "Classic or WoW Forever is missing";
  for (const TalentClass& c : data.classes) {
    if (c.trees.size() != 3) return c.name + " does not have three trees";
    for (const Talent& t : c.talents)
      for (const TalentGate& g : t.gates)
        if (!c.groups.count(g.group)) return t.name + " counts points in a group that is not there";
  }
  return {};
}

}  // namespace

TalentData read_talent_data(const std::vector<std::string>& lines) {
  Reader r;
  // The current class is held by pointer while reading: room for every class
  // line up front keeps it in place. (The current build needs no such care:
  // only its points line may follow it.)
  std::size_t classes = 0;
  for (const std::string& l : lines)
    if (l.compare(0, 6, "class|") == 0) ++classes;
  r.data.classes.reserve(classes);
  std::string why;
  std::size_t number = 0;
  // The counter lives outside the loop so that the message can name the failing line.
  for (; number < lines.size(); ++number) {
    why = r.line(lines[number]);
    if (!why.empty()) break;
  }
  if (why.empty()) why = r.end();
  if (!why.empty()) {
    r.data.ok = false;
    r.data.error = "talent data line " + std::to_string(number + 1) + ": " + why;
    // Drops classes read before the failure, so a half-read set is not handed out.
    r.data.classes.clear();
    // r.data is a member, so a plain return would copy it; the move avoids that.
    return std::move(r.data);
  }
  r.data.ok = true;
  r.data.error.clear();
  return std::move(r.data);
}

const TalentData& talent_data() {
  // Built on the first call and kept until the program ends, so pointers found in it can be held.
  // C++ makes this initialisation run once even when threads race. Bad lines do not throw here;
  // they show in ok and error.
  static const TalentData data = [] {
    std::vector<std::string> lines;
    lines.reserve(kTalentLineCount);
    for (std::size_t i = 0; i < kTalentLineCount; ++i) lines.emplace_back(kTalentLines[i]);
    return read_talent_data(lines);
  }();
  return data;
}

}  // namespace kiv
