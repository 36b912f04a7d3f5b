// Talent plans for the game: the character and realm a plan is for, its id,
// the plan table the plans add-on reads, and sending it into one install.
// Plain functions without state.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "core/value.h"
#include "install/game_folders.h"
#include "plans/plan.h"
#include "plans/send_plans.h"
#include "talents/talent_data.h"

namespace kiv {

struct TalentPlanHeader {
  std::string character;
  std::string realm;  // empty: any realm
  std::string title;
  std::string stamp;  // "%Y-%m-%d_%H-%M-%S" of the send
};

// Splits a saved character into the name and realm a plan carries: a realm of
// only digits becomes empty, and "Name-Realm" (the first "-" neither first nor
// last) gives Name and Realm whatever realm was passed.
void talent_plan_who(std::string_view name, std::string_view realm, std::string* character_out, std::string* realm_out);

// "spec-" + up to 14 letters and digits of the character ("x" when none) + "-"
// + "any" for an empty realm, else up to 14 of its letters and digits ("x") +
// "-" + the stamp's letters, digits, "-", "." and "_" cut to 24 ("0").
std::string talent_plan_id(const TalentPlanHeader& header);

// The plan: id, type "spec", title, character, realm, flavor, mode "replan",
// keep "saved", home "classspec", class and the steps, one per point.
qv::Plan talent_plan(const TalentClass& cls, const std::vector<int>& points, const TalentPlanHeader& header);
// Its table, as "Plans.lua" holds it.
qv::Value talent_plan_value(const TalentClass& cls, const std::vector<int>& points, const TalentPlanHeader& header);

// Checks the plan table and the install, then sends it through the plans
// add-on's file; worded for the talent planner. A send that waits for an
// install into the game folder gives up, changing nothing, once *cancel
// (when given) turns true. Any thread; it may wait on the install lock.
PlanSendOutcome send_talent_plan(const qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Plan& plan,
                                 const qv::IClock& clock, const std::atomic<bool>* cancel = nullptr);
// The same for a plan table, read into the typed plan first; a table that
// breaks a rule is refused with its problems.
PlanSendOutcome send_talent_plan(const qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Value& plan,
                                 const qv::IClock& clock, const std::atomic<bool>* cancel = nullptr);

}  // namespace kiv
