// kivtool subcommands of the talent planner: check talent lines, grow a plan
// point by point, and read a build code.
#include <iostream>
#include <optional>
#include <string>

#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "talents/talent_code.h"
#include "talents/talent_data.h"
#include "talents/talent_plan.h"
#include "talents/talent_texts.h"

namespace {

// The talent tables: FILE's lines when given, else the carried ones.
struct Tables {
  // Filled only when the tables come from a file.
  kiv::TalentData own;
  // Points at the carried tables or at own in this same object. Do not copy or move a Tables after
  // loading: the copy's data would still point into the first object.
  const kiv::TalentData* data = nullptr;
};

// Fills t in place because data may point into it. The reason for a failure has already gone to
// standard error when this returns false, so callers just return 1.
bool load_tables(const std::optional<std::string>& file, Tables& t) {
  if (!file) {
    t.data = &kiv::talent_data();
  } else {
    std::string text;
    if (!kivtool::read_file(*file, text)) {
      std::cerr << "kivtool: cannot read " << *file << "\n";
      return false;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each pass takes one line without its newline. A newline at the very end adds no empty line,
    // while blank lines in between are kept.
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.emplace_back(text, start, end - start);
      start = end + 1;
    }
    t.own = kiv::read_talent_data(lines);
    t.data = &t.own;
  }
  // Checked for both sources, so after true the callers can use data without looking at ok again.
  if (!t.data->ok) {
    std::cerr << t.data->error << "\n";
    return false;
  }
  return true;
}

// Takes just these two lower-case words; the callers answer anything else with their usage line.
std::optional<kiv::TalentGame> game_of(const std::string& word) {
  if (word == "era") return kiv::TalentGame::Era;
  if (word == "forever") return kiv::TalentGame::Forever;
  return std::nullopt;
}

// The "--NAME VALUE" options before the words: --lines and the named others.
bool take_options(const kivtool::Args& args, std::vector<std::string> names, kivtool::Options& o) {
  // Adding --lines here gives each command that calls this the option that load_tables is then fed
  // with.
  names.push_back("--lines");
  return kivtool::parse_options(args, {.with_value = names, .front_only = true}, o);
}

// Sums over the classes of the loaded tables, so the totals are not split by game. Reaching the
// "ok" line also means that the tables were read without an error.
int cmd_talent_check(const kivtool::Args& args) {
  const char* usage = "talent-check [--lines FILE]";
  kivtool::Options o;
  if (!take_options(args, {}, o) || !o.rest.empty()) return kivtool::usage_error(usage);
  Tables t;
  if (!load_tables(o.value_if("--lines"), t)) return 1;
  std::size_t talents = 0, arrows = 0, gates = 0, groups = 0, builds = 0, left_out = 0;
  for (const kiv::TalentClass& c : t.data->classes) {
    talents += c.talents.size();
    for (const kiv::Talent& x : c.talents) {
      arrows += x.arrows.size();
      gates += x.gates.size();
    }
    groups += c.groups.size();
    builds += c.builds.size();
    left_out += c.left_out.size();
  }
  std::cout << "ok classes " << t.data->classes.size() << " talents " << talents << " arrows " << arrows << " gates "
            << gates << " groups " << groups << " builds " << builds << " left-out " << left_out << "\n";
  return 0;
}

// All operations are parsed before the tables are loaded or a point is placed, so a mistyped one
// prints usage and no half-run plan.
int cmd_talent_plan(const kivtool::Args& args) {
  const char* usage = "talent-plan [--lines FILE] [--level N] [--name TEXT] era|forever TOKEN OP...";
  kivtool::Options o;
  // Only the game and the class are required; without operations the empty plan is printed.
  if (!take_options(args, {"--level", "--name"}, o) || o.rest.size() < 2) return kivtool::usage_error(usage);
  const std::vector<std::string>& words = o.rest;
  const auto game = game_of(words[0]);
  // Stays at 60 unless --level gives another number.
  int lvl = 60;
  if (!game || !o.read("--level", lvl, kivtool::int_within(0, 999999999))) return kivtool::usage_error(usage);
  std::vector<std::pair<char, int>> ops;
  for (std::size_t k = 2; k < words.size(); ++k) {
    const std::string& op = words[k];
    int id = 0;
    // The sign is split from the number: "+123" becomes '+' and 123. A lone "+" is too short, and
    // "+-5" fails the range that starts at 0.
    if (op.size() < 2 || (op[0] != '+' && op[0] != '-') || !kivtool::parse_int(op.substr(1), id, 0, 999999999))
      return kivtool::usage_error(usage);
    ops.emplace_back(op[0], id);
  }
  Tables t;
  if (!load_tables(o.value_if("--lines"), t)) return 1;
  const kiv::TalentClass* cls = t.data->find(*game, words[1]);
  if (!cls) {
    std::cerr << "kivtool: no class " << words[1] << " in " << kiv::talent_game_word(*game) << "\n";
    return 1;
  }
  kiv::TalentPlan plan(*cls, t.data->rules_of(*game));
  // Set before the first operation, so that each verdict is given at the requested level.
  plan.set_level(lvl);
  for (const auto& [sign, id] : ops) {
    // A refused operation prints its reason and the loop goes on with the next one; refusals do
    // not change the exit code.
    const kiv::TalentVerdict v = sign == '+' ? plan.add(id) : plan.remove(id);
    // Chosen after the plan was changed, so the wording functions see the new state. Inside the
    // loop this name hides the argument list called words.
    const std::string words = v.code != kiv::TalentVerdictCode::Allowed ? kiv::talent_refusal_words(plan, v)
                              : sign == '+'                             ? kiv::talent_added_words(plan, id)
                                                                        : kiv::talent_removed_words(plan, id);
    // The middle column is the verdict's enum value as a number, so reordering that enum changes
    // this output.
    std::cout << sign << id << " " << static_cast<int>(v.code) << " " << words << "\n";
  }
  std::cout << kiv::talent_points_words(plan) << "\n";
  for (const kiv::TalentOrderRow& row : plan.order()) std::cout << kiv::talent_order_words(plan, row) << "\n";
  // An empty --name still counts as given and makes an empty title; the default name is used only
  // when the option is absent.
  const std::string title = o.given("--name") ? o.get("--name") : kiv::talent_default_plan_name(plan);
  std::cout << "code " << kiv::talent_import_text(*cls, plan.rules(), title, plan.points()) << "\n";
  return 0;
}

// Needs exactly three words, so a build text with spaces in it has to be quoted as one argument.
int cmd_talent_read(const kivtool::Args& args) {
  const char* usage = "talent-read [--lines FILE] era|forever TOKEN TEXT";
  kivtool::Options o;
  if (!take_options(args, {}, o) || o.rest.size() != 3) return kivtool::usage_error(usage);
  const std::vector<std::string>& words = o.rest;
  const auto game = game_of(words[0]);
  if (!game) return kivtool::usage_error(usage);
  Tables t;
  if (!load_tables(o.value_if("--lines"), t)) return 1;
  const kiv::TalentClass* cls = t.data->find(*game, words[1]);
  if (!cls) {
    std::cerr << "kivtool: no class " << words[1] << " in " << kiv::talent_game_word(*game) << "\n";
    return 1;
  }
  // The text is read against the chosen class and that game's rules, which is why both words come
  // before it.
  const kiv::TalentImport r = kiv::read_talent_import_text(*cls, t.data->rules_of(*game), words[2]);
  if (!r.ok) {
    std::cerr << r.error << "\n";
    return 1;
  }
  std::cout << "ok " << r.name << "\n";
  // IDs are joined by single spaces in plan order; a build without points prints an empty line.
  std::string ids;
  for (int id : r.points) {
    if (!ids.empty()) ids += ' ';
    ids += std::to_string(id);
  }
  std::cout << ids << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("talent-check", "talent-check [--lines FILE]",
                "reads talent lines (the carried ones by default) and prints their counts", cmd_talent_check);
KIVTOOL_COMMAND("talent-plan", "talent-plan [--lines FILE] [--level N] [--name TEXT] era|forever TOKEN OP...",
                "adds (+ID) and takes back (-ID) talent points and prints the plan and its build code",
                cmd_talent_plan);
KIVTOOL_COMMAND("talent-read", "talent-read [--lines FILE] era|forever TOKEN TEXT",
                "reads a talent build code for a class and prints its name and points", cmd_talent_read);
