// The talent planner's words: plain functions from plans, verdicts, builds
// and send results to English text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plans/plans_addon.h"
#include "talents/talent_data.h"
#include "talents/talent_plan.h"

namespace kiv {

struct TalentTip {
  std::string name;
  std::string rank;
  std::string needs;
  std::string note;
  std::string hint;
};

std::string talent_points_text(int count);
std::string talent_arrows_text(const TalentPlan& plan, const std::vector<TalentArrow>& arrows);
std::string talent_refusal_words(const TalentPlan& plan, const TalentVerdict& verdict);
std::string talent_points_words(const TalentPlan& plan);
std::string talent_order_words(const TalentPlan& plan, const TalentOrderRow& row);
TalentTip talent_tip(const TalentPlan& plan, int talent);
std::string talent_build_words(const TalentClass& cls, const TalentBuild& build);
std::string talent_build_loaded_words(const TalentBuild& build);
std::string talent_default_plan_name(const TalentPlan& plan);
std::string talent_added_words(const TalentPlan& plan, int talent);
std::string talent_removed_words(const TalentPlan& plan, int talent);
// Without suite_installed the sentence that the plan shows in the game is
// left out.
std::string talent_sent_words(std::string_view title, std::string_view character, bool suite_installed = true);
std::string talent_send_failed_words(qv::PlanSendStatus status, TalentGame game);
std::string talent_no_game_words();
std::string talent_no_character_words(TalentGame game);
std::string talent_wrong_class_words(std::string_view character, std::string_view class_name);

}  // namespace kiv
