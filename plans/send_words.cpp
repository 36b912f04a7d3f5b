/*
 * Builds the sentences a person reads after sending, removing or listing plans. The builders set a
 * game's title, a quoted plan name or a file name into fixed English and return a new string, with
 * no shared state and no order of calls. For a failed write an errno is first turned into a short
 * cause, which is then set into the sentence. Several texts promise that nothing was changed or
 * sent, so a caller has to pick the one that matches what happened on disk.
 */
#include "plans/send_words.h"

#include <cerrno>

#include "plans/plan_texts.h"

namespace kiv {

namespace {

std::string game(qv::Flavor flavor) { return plan_game_title(flavor); }

}  // namespace

std::string quoted_plan_name(std::string_view title) {
  if (title.empty()) return "The plan";
  std::string out = "\"";
  out += title;
  out += '"';
  return out;
}

std::string plan_sent_words(std::string_view title, qv::Flavor flavor, bool again, bool started_again,
                            bool suite_installed) {
  // The next line closes this sentence with a full stop in both cases. What is added after it must
  // therefore begin with a space and be whole sentences, as both additions below are.
  std::string out = "Sent " + quoted_plan_name(title) + " to " + game(flavor);
  out += again ? " again, in place of the one sent before." : ".";
  if (suite_installed) out += " Plans show up in the game the next time you log in or type /reload.";
  if (started_again) out += " The plan file that was there could not be read, so it was started again with this plan.";
  return out;
}

// Meant for a count of one or more: 0 would take the plural form, just as 3 does with "the 3 sent
// before".
std::string plan_in_place_words(std::size_t count) {
  if (count == 1) return "It took the place of the one sent before for this character.";
  return "It took the place of the " + std::to_string(count) + " sent before for this character.";
}

std::string plan_removed_words(std::string_view title, qv::Flavor flavor) {
  return "Removed " + quoted_plan_name(title) + " from " + game(flavor) +
         "'s plan file. A plan the game has already read stays on its Plans page until you remove it there.";
}

std::string plan_not_there_words(qv::Flavor flavor) {
  return "That plan is no longer in " + game(flavor) + "'s plan file.";
}

// The last sentence announces what plan_sent_words reports with started_again, so the two texts
// have to change together.
std::string plan_file_unreadable_words(qv::Flavor flavor) {
  return game(flavor) +
         "'s plan file could not be read (it may have been changed by hand), so it was left as it is. "
         "Sending a plan starts the file again.";
}

// Unlike plan_file_unreadable_words it passes no judgement on the content, so it offers a retry
// and does not say that a send would start the file again.
std::string plan_file_busy_words(qv::Flavor flavor) {
  return game(flavor) +
         "'s plan file could not be read just now (another program may be using it), so nothing was changed. "
         "Try again in a moment.";
}

std::string plan_file_not_permitted_words(qv::Flavor flavor) {
  return game(flavor) +
         "'s plan file may not be read by Dovrane Kiv (its permissions do not allow it), so nothing was changed. "
         "Let your user read and write the file, then try again.";
}

std::string plan_list_full_words(qv::Flavor flavor) {
  // The 40 is a literal here and has to agree with the number of plans a file may hold;
  // parked_plans_test.cpp expects the same 40 from a merge.
  return game(flavor) + "'s plan file is full (" + std::to_string(40) +
         " plans). Remove one from the list below, then send again. Nothing was changed.";
}

std::string plan_no_game_words(qv::Flavor flavor) {
  return "Dovrane Kiv did not find " + game(flavor) + " in your World of Warcraft folder, so nothing was sent.";
}

std::string plan_no_addons_words(qv::Flavor flavor) {
  return "The " + game(flavor) +
         " folder has no Interface/AddOns folder, so nothing was sent. Install Dovrane Suite there first "
         "(Install or update), then send again.";
}

std::string plan_refused_words(std::string_view title) {
  return quoted_plan_name(title) + " was refused, so nothing was written.";
}

// Only the form with read_back false may say that the old file is untouched. With true the new
// bytes have already been written, so the text asks for another send instead.
std::string plan_write_failed_words(qv::Flavor flavor, bool read_back) {
  std::string out = "The plan file in the " + game(flavor);
  out += read_back ? " folder was written but did not read back the same. Send the plan again."
                   : " folder could not be written. What was there is untouched.";
  return out;
}

std::string plan_not_confirmed_words(qv::Flavor flavor) {
  return "The plan file in the " + game(flavor) +
         " folder is in place, but the disk did not confirm the write: after a power cut it may hold what it held "
         "before. Send the plan again.";
}

std::string plan_addon_file_not_confirmed_words(qv::Flavor flavor, std::string_view name) {
  return "The plans add-on's file " + std::string(name) + " in the " + game(flavor) +
         " folder is in place, but the disk did not confirm the write: after a power cut it may be missing. The plan "
         "was not sent.";
}

std::string plan_no_flavor_words() { return "The plan does not say which game it is for, so it was not sent."; }

std::string plan_install_running_words(qv::Flavor flavor) {
  return "Dovrane Suite is being installed into " + game(flavor) +
         " and the install did not finish in time, so the plan was not sent and nothing was changed. Send it again "
         "when the install is done.";
}

std::string plan_install_unfinished_words(qv::Flavor flavor) {
  return "An install of Dovrane Suite into " + game(flavor) +
         " was stopped halfway and could not be finished, so the plan was not sent and nothing was changed.";
}

std::string plan_wait_cancelled_words(qv::Flavor flavor) {
  return "You cancelled the wait for the install into " + game(flavor) +
         ", so the plan was not sent and nothing was changed.";
}

std::string plan_waiting_words(std::string_view root) {
  return "Waiting for the install into " + std::string(root) + " to finish";
}

std::string plan_addon_file_failed_words(qv::Flavor flavor, std::string_view file) {
  return "The file " + std::string(file) + " of the plans add-on in the " + game(flavor) +
         " folder could not be written (it is a folder or cannot be read), so the plan was not sent. Nothing was "
         "changed.";
}

namespace {
// The cause of a failed write in the person's words, or empty.
std::string cause_of(int error_number) {
  // Each phrase is a clause to stand after "because", so it has no full stop of its own. A used-up
  // quota (EDQUOT) is told as a full disk, since in both cases no more bytes fit.
  switch (error_number) {
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EACCES:
    case EPERM: return "Dovrane Kiv may not write into that folder (its permissions do not allow it)";
    case EROFS: return "the disk is read-only";
    // What a failed sync says: the disk did not confirm the bytes.
    case EIO: return "the disk reported an error";
    // Empty means there are no words for this errno, 0 included; both callers test for it before
    // they build a sentence.
    default: return std::string();
  }
}
}  // namespace

std::string plan_addon_file_failed_words(qv::Flavor flavor, std::string_view file, int error_number) {
  const std::string cause = cause_of(error_number);
  // Without this test the sentence would read "because , so". The call with two arguments picks
  // the overload above, which names no cause.
  if (cause.empty()) return plan_addon_file_failed_words(flavor, file);
  return "The file " + std::string(file) + " of the plans add-on in the " + game(flavor) +
         " folder could not be written because " + cause + ", so the plan was not sent. Nothing was changed.";
}

std::string plan_write_failed_cause_words(qv::Flavor flavor, int error_number) {
  const std::string cause = cause_of(error_number);
  // Empty hands the choice back to the caller, who can use plan_write_failed_words with read_back
  // false: the same promise without a cause.
  if (cause.empty()) return std::string();
  return "The plan file in the " + game(flavor) + " folder could not be written because " + cause +
         ". What was there is untouched.";
}

std::string plan_suite_missing_words(qv::Flavor flavor) {
  return "Dovrane Suite is not installed in " + game(flavor) +
         ", so the plan waits in its plan file and shows in the game only after you install Dovrane Suite there.";
}

std::string file_suite_missing_words(qv::Flavor flavor, std::string_view what) {
  return "Dovrane Suite is not installed in " + game(flavor) + ", so the " + std::string(what) +
         " file waits in its folder and the game reads it only after you install Dovrane Suite there.";
}

std::string plan_problem_sentence(std::string_view text) {
  if (text.empty()) return std::string();
  std::string out(text);
  // The plain byte comparison does not depend on the locale and leaves the first byte of a
  // multi-byte UTF-8 character alone. With the full stop added below, "a plan is not a table"
  // becomes "A plan is not a table."
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  const char last = out.back();
  if (last != '.' && last != '!' && last != '?') out.push_back('.');
  return out;
}

}  // namespace kiv
