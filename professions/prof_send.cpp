/*
 * Builds a profession plan for the game, has it written and words the result. profession_plan
 * fills a typed plan with the choices made (profession, strategy, start and goal) but no steps,
 * and profession_plan_value gives the same plan as a table. send_profession_plan takes either
 * form; the table form is read back into a typed plan first, and both end in send_plan_to_game.
 * The fields of its outcome match the arguments of prof_sent_words, which turns them into a
 * headline and lines.
 */
#include "professions/prof_send.h"

#include <algorithm>
#include <memory>

#include "plans/plan_rules.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"

namespace kiv {

namespace {

// Keeps ASCII letters, in lower case, and digits until `most` of them are collected; other bytes,
// accented letters included, are dropped. "Kel'Thuzad" with 8 gives "kelthuza". If nothing is
// left, `empty` is returned, so an id has no blank part.
std::string id_part(std::string_view text, std::size_t most, const char* empty) {
  std::string out;
  for (char ch : text) {
    if (out.size() >= most) break;
    if (ch >= 'A' && ch <= 'Z')
      out += static_cast<char>(ch - 'A' + 'a');
    else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
      out += ch;
  }
  return out.empty() ? empty : out;
}

}  // namespace

// Joins the shortened parts with hyphens, at most 58 characters in all. Names that shorten to the
// same text share an id when the stamp is the same too, so the stamp is what tells repeated plans
// apart.
std::string profession_plan_id(std::string_view profession, std::string_view name, std::string_view realm,
                               std::string_view stamp) {
  std::string digits;
  // Only the digits of the stamp count, up to 14: "12:34:56" becomes "123456". A stamp without
  // digits becomes "0".
  for (char ch : stamp) {
    if (digits.size() >= 14) break;
    if (ch >= '0' && ch <= '9') digits += ch;
  }
  if (digits.empty()) digits.push_back('0');
  return "profession-" + id_part(profession, 10, "x") + "-" + id_part(name, 12, "x") + "-" + id_part(realm, 8, "x") +
         "-" + digits;
}

qv::Plan profession_plan(const ProfData& tables, const qv::CharacterRecord& character, std::string_view profession,
                         std::string_view strategy, std::string_view mode, std::int32_t goal, std::string_view stamp) {
  // Any word but "fastest" means cheapest. The flavor and the start below fall back in the same
  // way, to "era" and "current".
  const std::string word = strategy == "fastest" ? "fastest" : "cheapest";
  qv::Plan plan;
  plan.id = profession_plan_id(profession, character.name, character.realm, stamp);
  plan.type = "profession";
  plan.title = std::string(profession) + " to " + std::to_string(goal) + " (" + word + ")";
  plan.character = character.name;
  plan.realm = character.realm;
  plan.flavor = tables.game == "forever" ? "forever" : "era";
  plan.mode = "replan";
  plan.keep = "saved";
  plan.set("home", "professions");
  plan.set("profession", std::string(profession));
  plan.set("strategy", word);
  plan.set("from", mode == "scratch" ? "scratch" : "current");
  // Held within 1 to 300: 0 becomes 1 and 375 becomes 300.
  plan.set("goal", std::clamp<std::int32_t>(goal, 1, 300));
  // An empty table rather than nil: the plan carries choices only, and the hint tells the player
  // that the game works out the steps.
  plan.steps = qv::Value(std::make_shared<qv::Table>());
  return plan;
}

qv::Value profession_plan_value(const ProfData& tables, const qv::CharacterRecord& character,
                                std::string_view profession, std::string_view strategy, std::string_view mode,
                                std::int32_t goal, std::string_view stamp) {
  return qv::plan_value(profession_plan(tables, character, profession, strategy, mode, goal, stamp));
}

std::string prof_send_button() { return "Send to game"; }

std::string prof_send_hint(std::string_view game, const qv::CharacterRecord* character, const ProfKivPlan& plan,
                           bool suite_installed) {
  // The order of the tests matters: the game rules first, and the null test on the character must
  // come before its label is used.
  if (game != "forever") return "Send to game is for WoW Forever. A Classic Era plan is for reading here.";
  if (!character) return "Choose a character to send this plan to the game.";
  if (plan.ok)
    return "Sends the profession, the strategy and the goal to " + character->label + "." +
           (suite_installed ? " The game reads them at login or /reload and works out the steps from your real skill."
                            : "") +
           " Nothing is crafted, bought or posted.";
  return "Nothing to send yet.";
}

bool prof_suite_installed(const qv::IFileSystem& fs, const qv::WowFlavor& flavor) {
  return !qv::suite_not_installed(fs, flavor);
}

Words prof_sent_words(bool ok, std::string_view who, std::string_view profession, std::string_view strategy,
                      std::int32_t goal, std::string_view mode, const std::vector<std::string>& lines, bool written,
                      std::string_view suite_missing) {
  Words w;
  // On failure the given lines stand alone; the summary of choices and the advice to log in belong
  // to a plan that was sent.
  if (!ok) {
    w.headline = written ? "Not sent." : "Not sent. Nothing in the game was changed.";
    w.lines = lines;
    return w;
  }
  const std::string prof(profession);
  w.headline = "Sent to the game for " + std::string(who) + ".";
  w.lines.push_back(prof + ": " + (strategy == "fastest" ? "Fastest" : "Cheapest") + ", " +
                    (mode == "scratch" ? "from scratch" : "from your skill") + ", goal " + std::to_string(goal) + ".");
  if (suite_missing.empty())
    w.lines.push_back("Log in, or type /reload if you are already in the game. " + prof + " then follows this plan.");
  else
    w.lines.emplace_back(suite_missing);
  w.lines.push_back("Dovrane Kiv only wrote the plan. It never crafts, buys or posts anything.");
  w.lines.insert(w.lines.end(), lines.begin(), lines.end());
  return w;
}

}  // namespace kiv

namespace kivui::prof {

ProfSendOutcome send_profession_plan(qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Value& plan,
                                     qv::IClock& clock) {
  const qv::PlanRead read = qv::read_plan(plan);
  // A plan that can be read goes to the typed overload. Otherwise the problems become the lines
  // and nothing has been written, so `written` stays false.
  if (read.plan) return send_profession_plan(fs, install, *read.plan, clock);
  ProfSendOutcome out;
  for (const qv::PlanProblem& p : read.problems) out.lines.push_back(p.text);
  return out;
}

ProfSendOutcome send_profession_plan(qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Plan& plan,
                                     qv::IClock& clock) {
  ProfSendOutcome out;
  const kiv::PlanSendOutcome sent = kiv::send_plan_to_game(fs, install, plan, clock);
  if (sent.ok) {
    out.ok = true;
    out.suite_missing = sent.suite_missing;
    return out;
  }
  out.written = sent.written;
  out.lines = sent.lines;
  // A failed send has at least one line to show: the sender's own lines, else its headline, else a
  // fixed sentence.
  if (out.lines.empty()) out.lines.push_back(sent.headline.empty() ? "The plan could not be written." : sent.headline);
  return out;
}

}  // namespace kivui::prof
