// The texts of sending, removing and listing plans: one builder per outcome,
// the quoted name of a plan, and the sentence form of a rule problem. Plain
// UTF-8; no text ends in a line break.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "install/game_folders.h"

namespace kiv {

// Without suite_installed the sentence that the plan shows in the game is
// left out (plan_suite_missing_words follows instead).
std::string plan_sent_words(std::string_view title, qv::Flavor flavor, bool again, bool started_again,
                            bool suite_installed = true);
std::string plan_in_place_words(std::size_t count);
std::string plan_removed_words(std::string_view title, qv::Flavor flavor);
std::string plan_not_there_words(qv::Flavor flavor);
std::string plan_file_unreadable_words(qv::Flavor flavor);
std::string plan_file_busy_words(qv::Flavor flavor);
// The plan file could not be read because its permissions do not allow it.
std::string plan_file_not_permitted_words(qv::Flavor flavor);
std::string plan_list_full_words(qv::Flavor flavor);
std::string plan_no_game_words(qv::Flavor flavor);
std::string plan_no_addons_words(qv::Flavor flavor);
std::string plan_refused_words(std::string_view title);
std::string plan_write_failed_words(qv::Flavor flavor, bool read_back);
// The plan file is in place, but the disk did not confirm the write.
std::string plan_not_confirmed_words(qv::Flavor flavor);
// Another file of the plans add-on (its name given) is in place, but the
// disk did not confirm it.
std::string plan_addon_file_not_confirmed_words(qv::Flavor flavor, std::string_view name);
std::string plan_no_flavor_words();
// An install held the game version's plans folder past the wait.
std::string plan_install_running_words(qv::Flavor flavor);
// An install into the game folder was stopped halfway and could not be
// finished before the send; why follows in the lines.
std::string plan_install_unfinished_words(qv::Flavor flavor);
// The person cancelled the send while it waited for an install.
std::string plan_wait_cancelled_words(qv::Flavor flavor);
// What the Send to game page shows while a send waits for an install into
// the game root: "Waiting for the install into <root> to finish".
std::string plan_waiting_words(std::string_view root);
// A file of the plans add-on other than the plan file could not be written
// (a ".toc" that is a folder or cannot be read): names it.
std::string plan_addon_file_failed_words(qv::Flavor flavor, std::string_view file);
// The same when the system said why: a full disk or a missing permission by
// name (error_number is an errno); any other cause as
// plan_addon_file_failed_words.
std::string plan_addon_file_failed_words(qv::Flavor flavor, std::string_view file, int error_number);
// The plan file could not be written because the disk is full or Dovrane
// Kiv may not write there; empty for any other errno.
std::string plan_write_failed_cause_words(qv::Flavor flavor, int error_number);
// Said after every send into a game version where Dovrane Suite is not
// installed: the plan waits in the file until the suite is there.
std::string plan_suite_missing_words(qv::Flavor flavor);
// The same for the ticket or price file ("ticket", "price") written there.
std::string file_suite_missing_words(qv::Flavor flavor, std::string_view what);

// The first byte a to z made upper case and a full stop added unless the
// text ends in ".", "!" or "?"; the empty text stays empty.
std::string plan_problem_sentence(std::string_view text);

// "The plan" for an empty title, else the title in double quotes as it is.
std::string quoted_plan_name(std::string_view title);

}  // namespace kiv
