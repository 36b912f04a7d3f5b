// kivtool subcommands of the plans model: check a "Plans.lua" file.
#include <iostream>
#include <string>

#include "core/lua_reader.h"
#include "core/platform.h"
#include "kivtool/kivtool.h"
#include "plans/plan_rules.h"

namespace {

// Prints one problem per line, "<plan id>: <text>" for problems of a plan that
// has an id and the text alone otherwise. Exit 0 when the file passes.
int cmd_plan_check(const kivtool::Args& args) {
  const char* usage = "plan-check PLANS.lua [QUESTS.lua]";
  if (args.empty() || args.size() > 2) return kivtool::usage_error(usage);
  auto fs = qv::make_real_file_system();
  std::string text;
  // Both paths are checked before either file is read, so a bad second path is reported without
  // work on the first.
  if (!kivtool::check_file_arg(args[0]) || (args.size() > 1 && !kivtool::check_file_arg(args[1]))) return 1;
  if (!fs->read(args[0], text)) {
    std::cerr << "kivtool: cannot read " << args[0] << "\n";
    return 1;
  }
  qv::QuestIndex quests;
  if (args.size() == 2) {
    std::string quest_text;
    if (!fs->read(args[1], quest_text)) {
      std::cerr << "kivtool: cannot read " << args[1] << "\n";
      return 1;
    }
    quests = qv::quest_index_from_text(quest_text);
  }
  qv::ParseOutcome parsed = qv::parse_saved_variables(text);
  // No file in the outcome means the text did not parse. The error may be absent as well, so its
  // message is read only when there is one.
  if (!parsed.file) {
    std::cerr << "the file is not plain data: " << (parsed.error ? parsed.error->message : std::string()) << "\n";
    return 1;
  }
  const auto& as = parsed.file->assignments;
  // Exactly one assignment is allowed: a file with the right table and one more variable is
  // refused too. The count is tested first because as[0] needs an element.
  if (as.size() != 1 || as[0].name != "DovraneSuitePlans") {
    std::cerr << "the file does not hold exactly one DovraneSuitePlans table\n";
    return 1;
  }
  // Without a quest file the rules get a null pointer, not an empty index, which keeps "no quest
  // data" apart from "quest data without entries".
  const auto problems = qv::validate_plan_file(as[0].value, args.size() == 2 ? &quests : nullptr, true);
  for (const auto& p : problems) {
    if (!p.id.empty()) std::cout << p.id << ": ";
    std::cout << p.text << "\n";
  }
  if (!problems.empty()) return 1;
  // Runs only when no problem was found, and relies on that: the result of the lookup is used
  // without a null test.
  const qv::Value* plans = as[0].value.as_table().find("plans");
  std::cout << "no problems (" << plans->as_table().size() << " plans)\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("plan-check", "plan-check PLANS.lua [QUESTS.lua]",
                "check a plans file against the plan rules and its check text (and quest data when given)",
                cmd_plan_check);
