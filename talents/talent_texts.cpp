#include "talents/talent_texts.h"

namespace kiv {

namespace {

std::string num(int n) { return std::to_string(n); }

// The phrase for an unknown id starts with a capital because the name opens the sentences it is
// used in, apart from the end of the BreaksLater one.
std::string name_of(const TalentPlan& plan, int id) {
  const Talent* t = plan.talent_class() ? plan.talent_class()->find(id) : nullptr;
  return t ? t->name : std::string("That talent");
}

const Talent* find(const TalentPlan& plan, int id) {
  return plan.talent_class() ? plan.talent_class()->find(id) : nullptr;
}

std::string tree_name(const TalentClass* cls, int tree) {
  // A negative index is turned away before the cast to an unsigned type, which would make it huge.
  if (!cls || tree < 0 || static_cast<std::size_t>(tree) >= cls->trees.size()) return "its tree";
  return cls->trees[static_cast<std::size_t>(tree)].name;
}

}  // namespace

std::string talent_points_text(int count) { return num(count) + (count == 1 ? " point" : " points"); }

// Joined with "or" because one arrow is enough. The first number is the rank needed and the second
// the talent's highest, so needing 2 of 5 reads "2/5". Unknown talents are skipped without leaving
// a stray "or".
std::string talent_arrows_text(const TalentPlan& plan, const std::vector<TalentArrow>& arrows) {
  std::string out;
  for (const TalentArrow& a : arrows) {
    const Talent* t = find(plan, a.talent);
    if (!t) continue;
    if (!out.empty()) out += " or ";
    out += t->name + " " + num(a.rank) + "/" + num(t->max_rank);
  }
  return out;
}

std::string talent_refusal_words(const TalentPlan& plan, const TalentVerdict& v) {
  const std::string name = name_of(plan, v.talent);
  switch (v.code) {
    case TalentVerdictCode::NotOfClass: return "That talent is not in this class's trees.";
    case TalentVerdictCode::RanksFull: {
      const Talent* t = find(plan, v.talent);
      if (!t) return name + " already has every rank.";
      return name + " already has every rank (" + num(t->max_rank) + "/" + num(t->max_rank) + ").";
    }
    case TalentVerdictCode::PlanFull:
      // The numbers come from the plan's rules; the default ones read 51 points, from 10 to 60.
      return "The plan is full: " + num(plan.rules().max_points) + " points, one a level from " +
             num(plan.rules().first_level) + " to " + num(plan.rules().max_level) + ".";
    case TalentVerdictCode::LevelFull:
      return "Level " + num(plan.level()) + " gives " + talent_points_text(plan.points_available()) +
             " and all of them are planned. Pick a higher level to plan more.";
    case TalentVerdictCode::GateNotMet:
      return name + " needs " + talent_points_text(v.needed) + " in " + tree_name(plan.talent_class(), v.tree) +
             " first (" + num(v.has) + " so far).";
    case TalentVerdictCode::NoArrow: return name + " needs " + talent_arrows_text(plan, v.arrows) + " first.";
    case TalentVerdictCode::NothingToTakeBack: return name + " has no points in this plan.";
    case TalentVerdictCode::BreaksLater:
      // Two talents are named here: the blocker is the later one that would lose its footing, and
      // the verdict's own talent is the one the player tried to take back.
      return name_of(plan, v.blocker) + " needs this point of " + name + ". Take that one back first.";
    // Allowed ends here too and gives empty text, as there is nothing to refuse.
    default: return {};
  }
}

std::string talent_points_words(const TalentPlan& plan) {
  const int left = plan.points_left();
  // A negative count is turned round and worded as a surplus: 51 points planned at level 20 read
  // "40 more than this level gives."
  const std::string rest = left >= 0 ? num(left) + " left." : num(-left) + " more than this level gives.";
  return "Level " + num(plan.level()) + ": " + talent_points_text(plan.points_available()) + ". " +
         num(static_cast<int>(plan.points().size())) + " planned (" + plan.split() + "), " + rest;
}

std::string talent_order_words(const TalentPlan& plan, const TalentOrderRow& row) {
  const Talent* t = find(plan, row.talent);
  // An unknown talent still gets its row, with "?" for the name and 0 for the highest rank, so no
  // level is missing from the list.
  return "Level " + num(row.level) + ": " + (t ? t->name : std::string("?")) + " " + num(row.rank) + "/" +
         num(t ? t->max_rank : 0);
}

// An unknown id gives a tip with nothing filled in.
TalentTip talent_tip(const TalentPlan& plan, int id) {
  TalentTip tip;
  const Talent* t = find(plan, id);
  if (!t) return tip;
  tip.name = t->name;
  tip.rank = "Rank " + num(plan.rank(id)) + "/" + num(t->max_rank);
  // Only the highest gate is told, and 0 means there is none, so the line is left out.
  const int gate = plan.gate_points(id);
  if (gate >= 1)
    tip.needs = "Needs " + talent_points_text(gate) + " in " + tree_name(plan.talent_class(), t->tree) + ".";
  if (!t->arrows.empty()) {
    // The line break is added only when a gate line is already there, so a tip with arrows alone
    // does not begin with an empty line.
    if (!tip.needs.empty()) tip.needs += "\n";
    tip.needs += "Needs " + talent_arrows_text(plan, t->arrows) + ".";
  }
  tip.note = t->description;
  tip.hint = "Left-click adds a rank. Right-click takes one back.";
  return tip;
}

// The tree name goes in front only when the index is valid and the name is not empty, so the label
// never starts with a bare colon.
std::string talent_build_words(const TalentClass& cls, const TalentBuild& build) {
  std::string tree;
  if (build.tree >= 0 && static_cast<std::size_t>(build.tree) < cls.trees.size() &&
      !cls.trees[static_cast<std::size_t>(build.tree)].name.empty())
    tree = cls.trees[static_cast<std::size_t>(build.tree)].name + ": ";
  return tree + build.name + (build.ordered ? "" : " (level 60 layout only)");
}

std::string talent_build_loaded_words(const TalentBuild& build) {
  std::string out = "Loaded " + build.name + ".";
  if (!build.description.empty()) out += " " + build.description;
  // For an unordered build the sequence of points carries no advice, so the player is told that
  // the order shown is merely one that is allowed.
  if (!build.ordered)
    out += " This build gives the level 60 layout only. The order shown is one the talent rules allow.";
  return out;
}

std::string talent_default_plan_name(const TalentPlan& plan) {
  // The split makes the names of different plans of a class tell apart, as in the class name
  // followed by "31 / 0 / 20".
  return (plan.talent_class() ? plan.talent_class()->name : std::string()) + " " + plan.split();
}

// Call it after the point was added: both the count and the rank must include it. The first point
// then gives level 10 + 1 - 1 = 10.
std::string talent_added_words(const TalentPlan& plan, int id) {
  const Talent* t = find(plan, id);
  if (!t) return {};
  return "Level " + num(plan.rules().first_level + static_cast<int>(plan.points().size()) - 1) + ": " + t->name + " " +
         num(plan.rank(id)) + "/" + num(t->max_rank) + ".";
}

// The plan supplies only the name, so the words are the same before and after the removal.
std::string talent_removed_words(const TalentPlan& plan, int id) {
  return name_of(plan, id) + ": one point taken back.";
}

std::string talent_sent_words(std::string_view title, std::string_view character, bool suite_installed) {
  std::string out = "Sent \"" + std::string(title) + "\" for " + std::string(character) + ".";
  // Left out when the suite is missing, since the plan would not show up there; send_talent_plan
  // then adds the words about what is missing.
  if (suite_installed) out += " It shows on Class & Spec in the game after you log in or type /reload.";
  return out + " Dovrane Kiv never spends talent points: you do that yourself in the game.";
}

// The game's title is used only where a folder is the trouble. A status without words of its own
// gives empty text.
std::string talent_send_failed_words(qv::PlanSendStatus status, TalentGame game) {
  const std::string title = talent_game_title(game);
  switch (status) {
    case qv::PlanSendStatus::Refused: return "The plan was refused, so nothing was sent.";
    case qv::PlanSendStatus::NoAddOnsFolder:
      return "The " + title +
             " folder has no Interface/AddOns folder yet. Start the game once, then try again. "
             "Nothing was sent.";
    case qv::PlanSendStatus::NoGameFolder: return title + " was not found on this computer, so nothing was sent.";
    case qv::PlanSendStatus::NotWritten:
      return "The plan file could not be written. What was there before is still in place.";
    default: return {};
  }
}

// Names no version, because it is used when the install has no version folder at all; NoGameFolder
// covers the case where just the plan's game is absent.
std::string talent_no_game_words() { return "World of Warcraft was not found on this computer, so nothing was sent."; }

std::string talent_no_character_words(TalentGame game) {
  return "Dovrane Kiv has not seen a " + std::string(talent_game_title(game)) +
         " character yet. Log in with Dovrane Suite turned on, log out, then come back here. You can still plan and "
         "copy the import text.";
}

// Both names are passed in, because the character's class differs from the class being planned and
// cannot be read from the plan.
std::string talent_wrong_class_words(std::string_view character, std::string_view class_name) {
  return std::string(character) + " is a " + std::string(class_name) +
         ". Pick that class to send a plan to this character.";
}

}  // namespace kiv
