/*
 * Puts one plan into a game version's "Plans.lua", takes one out or lists what it holds, and words
 * the result for the user. Typed plans and readable plan tables meet in send_one_plan, which finds
 * the folder, validates, takes the writer lock, reads the file, changes the list in memory and
 * writes the whole list back. Removal takes the same lock but no quest index; listing takes
 * neither. The file is the state the calls share, so reading and writing it back must stay under
 * one lock. outcome_of_write clears the outcome's lines, so lines about recovery or sweeping are
 * added after it.
 */
#include "plans/send_plans.h"

#include <cerrno>
#include <utility>

#include "install/plans_lock.h"
#include "install/suite_status.h"
#include "plans/plan_file.h"
#include "plans/plan_rules.h"
#include "plans/plan_texts.h"
#include "plans/send_words.h"

namespace kiv {

namespace {

std::string plans_path(const qv::WowFlavor& folder) {
  return qv::join_path(qv::plans_addon_folder(folder), "Plans.lua");
}

// Keeps just the text of each problem and drops its id, which is enough where one plan was
// checked; outcome_of_write names the other plans itself.
std::vector<std::string> problem_sentences(const std::vector<qv::PlanProblem>& problems) {
  std::vector<std::string> lines;
  lines.reserve(problems.size());
  for (const qv::PlanProblem& p : problems) lines.push_back(plan_problem_sentence(p.text));
  return lines;
}

// Letters, digits, "-" and "_" of the stamp, at most 32 of them ("0" when none).
std::string name_part(std::string_view stamp) {
  std::string out;
  for (char c : stamp) {
    // Plain ASCII ranges, so the result does not depend on the locale and holds no separator or
    // dot that could change the path. "2024-05-01 12:30" becomes "2024-05-011230".
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (keep && out.size() < 32) out += c;
  }
  // The fallback keeps the file name from ending in a bare "-" when the stamp has no usable
  // character.
  return out.empty() ? std::string("0") : out;
}

// Copies the "Plans.lua" that is about to be started again to a new name
// beside it, which the game's ".toc" files do not list, so the plans it held
// are not lost. The chosen file name goes into *kept. False when no copy
// could be made; the file is then left as it is.
bool keep_unreadable_file(const qv::IFileSystem& fs, const qv::WowFlavor& folder, std::string_view stamp,
                          std::string* kept) {
  const std::string dir = qv::plans_addon_folder(folder);
  std::string bytes;
  // A file over the limit counts as a failure too, so a partial copy is not passed off as the kept
  // file.
  if (!fs.read_limited(qv::join_path(dir, "Plans.lua"), bytes, qv::kPlansFileReadLimit) ||
      bytes.size() > qv::kPlansFileReadLimit)
    return false;
  const std::string base = "Plans-unreadable-" + name_part(stamp);
  // Tries "Plans-unreadable-S.lua", then "Plans-unreadable-S-2.lua" up to "-100" for a name part
  // S. A name already taken is skipped, so an earlier copy with the same stamp is not overwritten;
  // with all 100 taken the answer is false.
  for (int n = 1; n <= 100; ++n) {
    std::string name = base;
    if (n > 1) name.append("-").append(std::to_string(n));
    name.append(".lua");
    const std::string path = qv::join_path(dir, name);
    if (fs.exists(path)) continue;
    // A failed write ends the search instead of trying the next name. *kept is set only after a
    // successful write, and send_one_plan relies on that: an empty name there means no copy was
    // made.
    if (!qv::replace_file_durable(fs, path, bytes)) return false;
    *kept = std::move(name);
    return true;
  }
  return false;
}

}  // namespace

// The result points into install.flavors, so it is valid only while the install lives and that
// vector is unchanged.
const qv::WowFlavor* version_folder_of(const qv::WowInstall& install, qv::Flavor flavor) {
  for (const qv::WowFlavor& f : install.flavors)
    if (f.flavor == flavor) return &f;
  return nullptr;
}

// When the read fails, errno is left for the caller, which picks its words by it; keep anything
// that could change errno out of the way between the read and the return.
bool plans_file_busy(const qv::IFileSystem& fs, const qv::WowFlavor& flavor) {
  const std::string path = plans_path(flavor);
  if (!fs.is_file(path)) return false;
  std::string text;
  return !fs.read_limited(path, text, qv::kPlansFileReadLimit) || text.size() > qv::kPlansFileReadLimit;
}

std::vector<qv::Value> plans_of_file(const qv::Value& file) {
  std::vector<qv::Value> out;
  if (!file.is_table()) return out;
  const qv::Value* plans = file.as_table().find("plans");
  if (!plans || !plans->is_table()) return out;
  const qv::Table& list = plans->as_table();
  // Keys are tried as doubles from 1 upward, and a gap ends the list: keys 1, 2 and 4 give two
  // values.
  for (double i = 1;; ++i) {
    const qv::Value* v = list.find(i);
    if (!v) break;
    out.push_back(*v);
  }
  return out;
}

bool plan_superseded_by(const qv::Plan& older, const qv::Plan& newer) {
  // A plan with the same id is not superseded, because send_one_plan overwrites it at its place;
  // dropping it here would move it to the end and count it as an older plan.
  if (older.id == newer.id) return false;
  if (older.type != newer.type || older.character != newer.character || older.realm != newer.realm) return false;
  // Two leveling plans need not name the same guide, only some guide each. A leveling plan without
  // one neither pushes out others nor is pushed out.
  if (newer.type == "leveling") return !newer.guide().empty() && !older.guide().empty();
  if (newer.type == "profession") {
    // An empty profession matches nothing, so two plans that both lack one do not replace each
    // other.
    const std::string profession = newer.profession();
    return !profession.empty() && profession == older.profession();
  }
  return false;
}

// Tables that do not read as plans supersede nothing and are not superseded.
bool plan_superseded_by(const qv::Value& older, const qv::Value& newer) {
  const qv::PlanRead a = qv::read_plan(older);
  const qv::PlanRead b = qv::read_plan(newer);
  return a.plan && b.plan && plan_superseded_by(*a.plan, *b.plan);
}

std::string plan_kept_words(std::string_view kept_name) {
  return "A copy of the old file was kept in the same folder as \"" + std::string(kept_name) +
         "\", which the game does not load.";
}

// Clears ok, headline and lines but leaves written and suite_missing alone, so callers start from
// a fresh outcome. The success headline is used only for Sent; each other status gets its own
// words.
void outcome_of_write(PlanSendOutcome& out, const qv::PlansWriteResult& write, qv::Flavor flavor,
                      std::string_view title, std::string_view sent_id, std::string_view success_headline) {
  out.ok = false;
  out.headline.clear();
  out.lines.clear();
  for (const qv::PlanProblem& p : write.problems) {
    // A problem without an id, or with the id being sent, is worded as the user's own plan. With
    // sent_id empty, as in a removal, every problem that has an id gets the prefix.
    const std::string line =
        p.id.empty() || p.id == sent_id ? p.text : "another plan in the file (" + p.id + "): " + p.text;
    out.lines.push_back(plan_problem_sentence(line));
  }
  switch (write.status) {
    case qv::PlanSendStatus::Sent:
      out.ok = true;
      out.headline = std::string(success_headline);
      break;
    case qv::PlanSendStatus::Refused: out.headline = plan_refused_words(title); break;
    case qv::PlanSendStatus::NotAGameFolder:
    case qv::PlanSendStatus::NoGameFolder: out.headline = plan_no_game_words(flavor); break;
    case qv::PlanSendStatus::NoAddOnsFolder: out.headline = plan_no_addons_words(flavor); break;
    case qv::PlanSendStatus::NotWritten: {
      // A file of the add-on other than "Plans.lua" in the way (a ".toc"
      // that is a folder): the words name it.
      const std::string_view prefix = qv::kPlansAddonFileNotWritten;
      const std::string_view message = write.message;
      // The prefix test must come first: substr with a start beyond the end throws, and a message
      // that matches the prefix is long enough for it. What follows the prefix is the file name;
      // for "Plans.lua" itself the branches below choose the words by error number, with general
      // words when there is no known cause.
      if (message.substr(0, prefix.size()) == prefix && message.substr(prefix.size()) != "Plans.lua")
        out.headline = plan_addon_file_failed_words(flavor, message.substr(prefix.size()), write.error_number);
      else if (const std::string cause = plan_write_failed_cause_words(flavor, write.error_number); !cause.empty())
        out.headline = cause;
      else
        out.headline = plan_write_failed_words(flavor, false);
      break;
    }
    case qv::PlanSendStatus::NotReadBack:
      out.written = true;
      out.headline = plan_write_failed_words(flavor, true);
      break;
  }
}

namespace {

// The lines of a stopped install the lock finished before the write.
void add_recovered(PlanSendOutcome& out, const qv::PlansWriterLock& lock) {
  if (lock.recovered().empty()) return;
  out.lines.emplace_back(qv::kPlansInstallFinishedFirst);
  for (const std::string& line : lock.recovered()) out.lines.push_back(line);
}

// When the lock refuses the write: the words, and true.
bool refused_by_lock(PlanSendOutcome& out, const qv::PlansWriterLock& lock, qv::Flavor flavor) {
  // True means the caller must return at once without touching the file; the headline is already
  // set.
  if (!lock.refused()) return false;
  if (lock.refusal() == qv::kPlansInstallRunning) {
    out.headline = plan_install_running_words(flavor);
  } else if (lock.refusal() == qv::kPlansWaitCancelled) {
    out.headline = plan_wait_cancelled_words(flavor);
  } else {
    out.headline = plan_install_unfinished_words(flavor);
    add_recovered(out, lock);
  }
  return true;
}

}  // namespace

void send_one_plan(PlanSendOutcome& out, const qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Plan& plan,
                   const qv::IClock& clock, bool replace_older, const std::atomic<bool>* cancel) {
  // Resets the caller's outcome, so nothing from an earlier use shows in an early return.
  out = PlanSendOutcome{};
  const std::string& title = plan.title;
  const std::optional<qv::Flavor> game = qv::plan_game(plan);
  if (!game) {
    // With no game version there is no folder to read a quest index from, so the plan is checked
    // without one.
    out.lines = problem_sentences(qv::validate_plan(plan));
    out.headline = plan_no_flavor_words();
    return;
  }
  const qv::Flavor flavor = *game;
  const qv::WowFlavor* folder = version_folder_of(install, flavor);
  if (!folder) {
    out.headline = plan_no_game_words(flavor);
    return;
  }
  // Read once and passed on to the write as well, so the check here and the one at the write use
  // the same index.
  const qv::QuestIndex quests = qv::read_quest_index(fs, *folder);
  const std::vector<qv::PlanProblem> problems = qv::validate_plan(plan, &quests);
  if (!problems.empty()) {
    out.lines = problem_sentences(problems);
    out.headline = plan_refused_words(title);
    return;
  }
  const std::string& id = plan.id;
  // Held from reading "Plans.lua" to writing it back, so no send, removal,
  // ticket write or install loses another's work.
  const qv::PlansWriterLock lock(*folder, cancel);
  if (refused_by_lock(out, lock, flavor)) return;
  // Cleared so that an old error is not taken for this read's. A file that is merely over the
  // limit then gets the busy words unless a call really set EACCES or EPERM.
  errno = 0;
  if (plans_file_busy(fs, *folder)) {
    out.headline =
        errno == EACCES || errno == EPERM ? plan_file_not_permitted_words(flavor) : plan_file_busy_words(flavor);
    return;
  }
  const qv::PlansFileRead read = qv::read_plans_addon(fs, *folder);
  std::vector<qv::Plan> list = read.ok ? qv::plans_of_checked_file(read.file) : std::vector<qv::Plan>{};
  // A missing file also gives an empty list but is not a restart: there are no old bytes to keep
  // and no sentence about them.
  const bool started_again = read.exists && !read.ok;

  std::size_t dropped = 0;
  // Older plans go before the limit is tested, so a full file still takes a new plan when at least
  // one is dropped.
  if (replace_older) {
    std::vector<qv::Plan> kept;
    kept.reserve(list.size());
    for (qv::Plan& old : list) {
      if (plan_superseded_by(old, plan))
        ++dropped;
      else
        kept.push_back(std::move(old));
    }
    list = std::move(kept);
  }
  bool again = false;
  // An entry with the same id is overwritten where it stands, so the file order holds. The list
  // does not grow then, and the limit below is not applied.
  for (qv::Plan& old : list) {
    if (old.id == id) {
      old = plan;
      again = true;
    }
  }
  if (!again) {
    if (list.size() >= qv::kMaxPlansInFile) {
      out.headline = plan_list_full_words(flavor);
      return;
    }
    list.push_back(plan);
  }

  // One stamp serves both the name of the kept copy and the write.
  const std::string stamp = clock.now();
  // A file that fails its checks is replaced by one holding the new plan
  // alone; its bytes are copied aside first so the plans it held stay on disk.
  std::string kept_name;
  if (started_again && !keep_unreadable_file(fs, *folder, stamp, &kept_name)) {
    out.headline = plan_write_failed_words(flavor, false);
    return;
  }
  const qv::PlansWriteResult write = qv::write_checked_plans(fs, *folder, list, stamp, quests, id);
  // NotReadBack is treated like Sent because the new file is already in place, and the copy is
  // then what holds the old bytes. After any other status the copy would be a needless duplicate.
  if (!kept_name.empty() && write.status != qv::PlanSendStatus::Sent && write.status != qv::PlanSendStatus::NotReadBack)
    fs.remove(qv::join_path(qv::plans_addon_folder(*folder), kept_name));  // the old file is still in place

  // The plan waits where nothing reads it yet; the sender is told so, and
  // is not promised that it shows in the game.
  const bool missing = write.status == qv::PlanSendStatus::Sent && qv::suite_not_installed(fs, *folder);
  // Put together before the outcome is known; outcome_of_write shows it only when the status is
  // Sent. The order is fixed: sent, suite missing, copy kept, older plans replaced.
  std::string headline = plan_sent_words(title, flavor, again, started_again, !missing);
  if (missing) headline.append(" ").append(plan_suite_missing_words(flavor));
  if (!kept_name.empty()) headline.append(" ").append(plan_kept_words(kept_name));
  if (dropped > 0) headline.append(" ").append(plan_in_place_words(dropped));
  outcome_of_write(out, write, flavor, title, id, headline);
  if (out.ok && missing) out.suite_missing = plan_suite_missing_words(flavor);
  // Must follow outcome_of_write, which would clear these lines.
  add_recovered(out, lock);
  for (const std::string& line : write.swept) out.lines.push_back(line);
}

namespace {

// A plan table at the edge: one that breaks a rule without the quest index
// is refused as the typed send refuses it, with every problem.
void send_plan_table(PlanSendOutcome& out, const qv::IFileSystem& fs, const qv::WowInstall& install,
                     const qv::Value& value, const qv::IClock& clock, bool replace_older,
                     const std::atomic<bool>* cancel) {
  const qv::PlanRead read = qv::read_plan(value);
  if (read.plan) {
    send_one_plan(out, fs, install, *read.plan, clock, replace_older, cancel);
    return;
  }
  out = PlanSendOutcome{};
  const std::string& word = read.refused.flavor;
  // Any word but "era" falls to Forever just to have a value for the lookup. The test below
  // catches unknown words before the folder is considered, so they get the no-flavor words even if
  // a Forever folder exists.
  const qv::Flavor flavor = word == "era" ? qv::Flavor::ClassicEra : qv::Flavor::Forever;
  const qv::WowFlavor* folder = version_folder_of(install, flavor);
  if (word != "era" && word != "forever") {
    out.lines = problem_sentences(read.problems);
    out.headline = plan_no_flavor_words();
  } else if (!folder) {
    out.headline = plan_no_game_words(flavor);
  } else {
    const qv::QuestIndex quests = qv::read_quest_index(fs, *folder);
    // Read a second time with the quest index, so the list also holds the problems that only the
    // index can show.
    out.lines = problem_sentences(qv::read_plan(value, &quests).problems);
    out.headline = plan_refused_words(read.refused.title);
  }
}

}  // namespace

PlanSendOutcome send_plan_to_game(const qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Plan& plan,
                                  const qv::IClock& clock) {
  PlanSendOutcome out;
  // Without replace_older a plan of the same id is still overwritten, but other plans for the
  // character stay. No cancel flag is passed, so the caller cannot break off a wait for the lock.
  send_one_plan(out, fs, install, plan, clock, false);
  return out;
}

PlanSendOutcome send_plan_to_game(const qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Value& plan,
                                  const qv::IClock& clock) {
  PlanSendOutcome out;
  send_plan_table(out, fs, install, plan, clock, false, nullptr);
  return out;
}

PlanSendOutcome send_plan_in_place_of_older(const qv::IFileSystem& fs, const qv::WowInstall& install,
                                            const qv::Plan& plan, const qv::IClock& clock,
                                            const std::atomic<bool>* cancel) {
  PlanSendOutcome out;
  send_one_plan(out, fs, install, plan, clock, true, cancel);
  return out;
}

PlanSendOutcome send_plan_in_place_of_older(const qv::IFileSystem& fs, const qv::WowInstall& install,
                                            const qv::Value& plan, const qv::IClock& clock,
                                            const std::atomic<bool>* cancel) {
  PlanSendOutcome out;
  // The flag is handed down to the writer lock; it is not looked at again here once the lock is
  // held.
  send_plan_table(out, fs, install, plan, clock, true, cancel);
  return out;
}

PlanSendOutcome remove_plan_from_game(const qv::IFileSystem& fs, const qv::WowInstall& install, qv::Flavor flavor,
                                      std::string_view id, const qv::IClock& clock, const std::atomic<bool>* cancel) {
  PlanSendOutcome out;
  const qv::WowFlavor* folder = version_folder_of(install, flavor);
  if (!folder) {
    out.headline = plan_no_game_words(flavor);
    return out;
  }
  const qv::PlansWriterLock lock(*folder, cancel);
  if (refused_by_lock(out, lock, flavor)) return out;
  errno = 0;
  if (plans_file_busy(fs, *folder)) {
    out.headline =
        errno == EACCES || errno == EPERM ? plan_file_not_permitted_words(flavor) : plan_file_busy_words(flavor);
    return out;
  }
  const qv::PlansFileRead read = qv::read_plans_addon(fs, *folder);
  // Unlike a send, a removal does not start an unreadable file again: no id can be looked up in
  // it, so it is left as it is.
  if (read.exists && !read.ok) {
    out.headline = plan_file_unreadable_words(flavor);
    return out;
  }
  std::vector<qv::Plan> list;
  bool taken = false;
  std::string title;
  if (read.ok) {
    for (qv::Plan& p : qv::plans_of_checked_file(read.file)) {
      // Only the first match goes. Removing "a" from "a", "b", "a" leaves "b", "a". The title is
      // saved because the success words need it after the plan is gone.
      if (!taken && p.id == id) {
        taken = true;
        title = p.title;
        continue;
      }
      list.push_back(std::move(p));
    }
  }
  // A missing file ends here too, so a removal that finds nothing writes nothing.
  if (!taken) {
    out.headline = plan_not_there_words(flavor);
    return out;
  }
  const std::string stamp = clock.now();
  const qv::PlansWriteResult write = qv::write_plans_addon(fs, *folder, list, stamp);
  outcome_of_write(out, write, flavor, title, "", plan_removed_words(title, flavor));
  add_recovered(out, lock);
  for (const std::string& line : write.swept) out.lines.push_back(line);
  return out;
}

// Takes no lock, so the rows show the file at the moment of reading. With no "Plans.lua", rows and
// message are both empty and list_ok stays true; file_found tells that case from an empty list.
PlansInGame plans_in_game(const qv::IFileSystem& fs, const qv::WowInstall& install, qv::Flavor flavor) {
  PlansInGame r;
  const qv::WowFlavor* folder = version_folder_of(install, flavor);
  if (!folder) {
    r.message = plan_no_game_words(flavor);
    return r;
  }
  r.game_found = true;
  const qv::PlansFileRead read = qv::read_plans_addon(fs, *folder);
  r.file_found = read.exists;
  if (read.exists && read.ok) {
    for (qv::Plan& plan : qv::plans_of_checked_file(read.file)) {
      PlanRow row;
      row.id = plan.id;
      row.type = plan.type;
      row.title = plan.title;
      row.character = plan.character;
      row.realm = plan.realm;
      row.type_title = plan_type_title(row.type);
      row.who = plan_who(row.character, row.realm);
      row.summary = plan_summary(plan);
      // Moved last, since the fields above are still read from the plan.
      row.plan = std::move(plan);
      r.rows.push_back(std::move(row));
    }
  } else if (read.exists) {
    r.list_ok = false;
    r.message = plan_file_unreadable_words(flavor);
  }
  return r;
}

}  // namespace kiv
