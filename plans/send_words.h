// The texts of sending, removing and listing plans: one builder per outcome,
// the quoted name of a plan, and the sentence form of a rule problem. Plain
// UTF-8; no text ends in a line break.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "install/game_folders.h"

namespace kiv {

std::string plan_sent_words(std::string_view title, qv::Flavor flavor, bool again, bool started_again);
std::string plan_in_place_words(std::size_t count);
std::string plan_removed_words(std::string_view title, qv::Flavor flavor);
std::string plan_not_there_words(qv::Flavor flavor);
std::string plan_file_unreadable_words(qv::Flavor flavor);
std::string plan_file_busy_words(qv::Flavor flavor);
std::string plan_list_full_words(qv::Flavor flavor);
std::string plan_no_game_words(qv::Flavor flavor);
std::string plan_no_addons_words(qv::Flavor flavor);
std::string plan_refused_words(std::string_view title);
std::string plan_write_failed_words(qv::Flavor flavor, bool read_back);
std::string plan_no_flavor_words();
// Said after every send into a game version where Dovrane Suite is not
// installed: the plan waits in the file until the suite is there.
std::string plan_suite_missing_words(qv::Flavor flavor);

// The first byte a to z made upper case and a full stop added unless the
// text ends in ".", "!" or "?"; the empty text stays empty.
std::string plan_problem_sentence(std::string_view text);

// "The plan" for an empty title, else the title in double quotes as it is.
std::string quoted_plan_name(std::string_view title);

}  // namespace kiv
