/*
 * Turns a list of talent points into a plan the game add-on can read, and sends that plan into one
 * install. The header gives the id and the plain fields, and the points become numbered steps in
 * the order they were taken. Sending has two entries: a raw table is first read into a typed plan,
 * then handed to the typed entry, which checks the type and the folders before it writes. Each
 * exit sets a headline in the planner's own words. Nothing is kept between calls.
 */
#include "talents/talent_game_plan.h"

#include "plans/plan_file.h"
#include "plans/plan_rules.h"
#include "talents/talent_texts.h"

namespace kiv {

namespace {

bool ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The cap counts kept characters, not the ones read, so dropped spaces and accented bytes do not
// use up the 14 places.
std::string name_part(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() >= 14) break;
    if (ascii_alnum(c)) out += c;
  }
  return out.empty() ? "x" : out;
}

qv::Value table(qv::Table t) { return qv::table_value(std::move(t)); }

}  // namespace

void talent_plan_who(std::string_view name, std::string_view realm, std::string* character_out,
                     std::string* realm_out) {
  std::string character(name);
  std::string r(realm);
  // Starts false for an empty realm, so only a realm with at least one character, all of them
  // digits, is cleared.
  bool digits = !r.empty();
  for (char c : r) digits = digits && c >= '0' && c <= '9';
  if (digits) r.clear();
  const std::size_t dash = name.find('-');
  // Only the first dash splits, so "Ann-Bee-Cee" gives "Ann" and "Bee-Cee". An empty name has no
  // dash and stops at the first test, before size() - 1 could wrap around.
  if (dash != std::string_view::npos && dash != 0 && dash != name.size() - 1) {
    character = std::string(name.substr(0, dash));
    r = std::string(name.substr(dash + 1));
  }
  // Either output may be null when the caller wants just the other one.
  if (character_out) *character_out = std::move(character);
  if (realm_out) *realm_out = std::move(r);
}

std::string talent_plan_id(const TalentPlanHeader& header) {
  std::string stamp;
  for (char c : header.stamp)
    if (ascii_alnum(c) || c == '-' || c == '.' || c == '_') stamp += c;
  // A stamp in the header's format is 19 characters long and passes whole; the cut only meets
  // longer text.
  if (stamp.size() > 24) stamp.resize(24);
  if (stamp.empty()) stamp.push_back('0');
  // "any" stands for no realm, while a realm without a single ASCII letter or digit becomes "x",
  // so the two stay apart in the id.
  const std::string realm = header.realm.empty() ? std::string("any") : name_part(header.realm);
  return "spec-" + name_part(header.character) + "-" + realm + "-" + stamp;
}

// The points are taken as they come, with no talent rule checked here, so the caller passes a list
// that already passed.
qv::Plan talent_plan(const TalentClass& cls, const std::vector<int>& points, const TalentPlanHeader& header) {
  qv::Table steps;
  steps.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    qv::Table target;
    target.set("kind", "talent");
    target.set("id", points[i]);
    qv::Table step;
    step.set("target", table(std::move(target)));
    // Keys count from 1, as Lua lists do: three points give steps 1, 2 and 3.
    steps.set(static_cast<double>(i + 1), table(std::move(step)));
  }
  qv::Plan plan;
  plan.id = talent_plan_id(header);
  plan.type = "spec";
  plan.title = header.title;
  plan.character = header.character;
  plan.realm = header.realm;
  plan.flavor = cls.game == TalentGame::Forever ? "forever" : "era";
  plan.mode = "replan";
  plan.keep = "saved";
  plan.set("home", "classspec");
  plan.set("class", cls.token);
  plan.steps = table(std::move(steps));
  return plan;
}

qv::Value talent_plan_value(const TalentClass& cls, const std::vector<int>& points, const TalentPlanHeader& header) {
  return qv::plan_value(talent_plan(cls, points, header));
}

PlanSendOutcome send_talent_plan(const qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Value& plan,
                                 const qv::IClock& clock, const std::atomic<bool>* cancel) {
  const qv::PlanRead read = qv::read_plan(plan);
  if (read.plan) return send_talent_plan(fs, install, *read.plan, clock, cancel);
  PlanSendOutcome out;
  // Only the word "forever" selects that game, so a table with a missing or unknown flavor is
  // refused in Classic Era's words.
  const TalentGame game = read.refused.flavor == "forever" ? TalentGame::Forever : TalentGame::Era;
  for (const qv::PlanProblem& p : read.problems) out.lines.push_back(p.text);
  if (read.refused.type != "spec") out.lines.push_back("this is not a talent plan");
  out.headline = talent_send_failed_words(qv::PlanSendStatus::Refused, game);
  return out;
}

PlanSendOutcome send_talent_plan(const qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Plan& plan,
                                 const qv::IClock& clock, const std::atomic<bool>* cancel) {
  PlanSendOutcome out;
  const TalentGame game = plan.flavor == "forever" ? TalentGame::Forever : TalentGame::Era;
  if (plan.type != "spec") {
    out.lines.push_back("this is not a talent plan");
    out.headline = talent_send_failed_words(qv::PlanSendStatus::Refused, game);
    return out;
  }
  if (install.flavors.empty()) {
    out.headline = talent_no_game_words();
    return out;
  }
  // The last version folder of the plan's game.
  const qv::Flavor flavor = game == TalentGame::Forever ? qv::Flavor::Forever : qv::Flavor::ClassicEra;
  const qv::WowFlavor* folder = nullptr;
  // There is no break, so a later match replaces an earlier one. The pointer leads into
  // install.flavors and is used only during this call.
  for (const qv::WowFlavor& f : install.flavors)
    if (f.flavor == flavor) folder = &f;
  if (!folder) {
    out.headline = talent_send_failed_words(qv::PlanSendStatus::NoGameFolder, game);
    return out;
  }
  if (!fs.is_dir(qv::join_path(folder->dir, "Interface/AddOns"))) {
    out.headline = talent_send_failed_words(qv::PlanSendStatus::NoAddOnsFolder, game);
    return out;
  }
  // The send fills its own outcome, so its general headline can be replaced by the planner's words
  // while its lines and result are kept.
  PlanSendOutcome sent;
  send_one_plan(sent, fs, install, plan, clock, false, cancel);
  out.lines = sent.lines;
  out.ok = sent.ok;
  // Asked only after a failed send: a cancel that arrives once the plan is written must not turn a
  // success into a failure.
  if (!out.ok && cancel != nullptr && cancel->load()) {
    // Given up while waiting for an install: the send's own words say so.
    out.headline = sent.headline;
    return out;
  }
  if (out.ok) {
    out.headline = talent_sent_words(plan.title, plan.character, sent.suite_missing.empty());
    if (!sent.suite_missing.empty()) out.headline.append(" ").append(sent.suite_missing);
  } else {
    // The two failures are told apart by the lines: with none the file could not be written, with
    // some the plan was refused and they give the reasons.
    out.headline = talent_send_failed_words(
        sent.lines.empty() ? qv::PlanSendStatus::NotWritten : qv::PlanSendStatus::Refused, game);
  }
  return out;
}

}  // namespace kiv
