// The plans add-on folder's writer. What holds across a kill and a power
// cut (which also loses bytes not yet synced, and undoes a rename, create or
// removal whose folder was not synced since, later ones first), for every
// write into the folder (a send or removal, tickets, prices):
//
//   1. Whole files. Every file is replaced by replace_file_durable or made by
//      create_file_durable: its bytes synced under a temporary name, renamed
//      into place, the folder synced before the writer reports; so a plan,
//      ticket or price reported written stays, and a file is old or new.
//   2. The folder before its files, the ".toc" files last. A plans folder
//      this writer makes is synced into AddOns before anything is written in
//      it; its data files (Plans.lua, Tickets.lua, Prices.lua) come before
//      the ".toc" files that list them, so the game never finds the add-on
//      with a listed file missing, and a folder without its ".toc" files was
//      left by a write that stopped, which recover_plans_addon_folder
//      finishes or removes.
//   3. Nothing stays behind. Every writer holds the plans lock, so the
//      temporary files a stopped write left in the folder are swept by the
//      next writer (prepare_plans_addon_folder) and by recovery.
//
// KIV_CHECK (core/check.h) checks 1 in make_when_missing and after each
// ".toc" write, and 2 before the ".toc" files of prepare_plans_addon_folder.
// 3 rests on the plans lock, which the folder cannot show: stress tests
// write here side by side without it on purpose.
#include "plans/plans_addon.h"

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "core/check.h"
#include "core/lua_reader.h"
#include "core/planted_faults.h"
#include "install/plans_lock.h"
#include "install/qvc/qv_leftovers.h"
#include "install/suite_status.h"
#include "plans/plan_file.h"
#include "plans/prices_text.h"
#include "plans/tickets_text.h"

namespace qv {

namespace {

constexpr char kNotAGameFolder[] = "that is not a Classic Era or WoW Forever game folder";
constexpr char kNoAddOns[] = "that game folder has no Interface/AddOns folder";
constexpr char kRefused[] = "a plan was refused; nothing was written";

std::string addons_folder(const WowFlavor& flavor) { return join_path(flavor.dir, "Interface/AddOns"); }

// A line a sweep says, into the list (when there is one).
void keep_line(void* lines, const char* line) {
  if (lines) static_cast<std::vector<std::string>*>(lines)->emplace_back(line ? line : "");
}

#if QV_CHECKS
// Whether every data file the ".toc" files list stands in the folder.
bool data_files_in_place(const IFileSystem& fs, const std::string& dir) {
  for (const char* name : {"Plans.lua", "Tickets.lua", "Prices.lua"})
    if (!fs.is_file(join_path(dir, name))) return false;
  return true;
}
#endif

// The stamp: at most 32 bytes, none below 0x20 and none 0x7F.
bool stamp_ok(std::string_view stamp) {
  if (stamp.size() > 32) return false;
  for (unsigned char c : stamp)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// The only assignment of the text, when it parses and holds exactly one named
// DovraneSuitePlans; null otherwise.
const Value* only_plans_table(const ParseOutcome& parsed) {
  if (!parsed.file) return nullptr;
  const auto& as = parsed.file->assignments;
  if (as.size() != 1 || as[0].name != "DovraneSuitePlans") return nullptr;
  return &as[0].value;
}

// Writes name into the folder unless a regular file is there already. The
// file is installed only where nothing stands, so a file another writer puts
// there meanwhile (a send's first Plans.lua) is never overwritten. Anything
// else in the way (a dangling link) is replaced as before; a folder there
// makes the write fail. *made (when given) tells whether this call wrote it.
bool make_when_missing(const IFileSystem& fs, const std::string& folder, const char* name, const std::string& text,
                       bool* made = nullptr) {
  const std::string path = join_path(folder, name);
  if (made) *made = false;
  if (fs.is_file(path)) return true;
  switch (create_file_durable(fs, path, text)) {
    case CreateFileResult::Created:
      if (made) *made = true;
      KIV_CHECK(1, fs.is_file(path));
      return true;
    case CreateFileResult::AlreadyThere:
      if (fs.is_file(path)) return true;
      if (made) *made = true;
      if (!replace_file_durable(fs, path, text)) return false;
      KIV_CHECK(1, fs.is_file(path));
      return true;
    case CreateFileResult::Failed: break;
  }
  return false;
}

}  // namespace

ParseLimits plans_parse_limits() {
  ParseLimits limits;
  limits.max_values = 2000000;
  limits.max_string_bytes = 1048576;
  limits.max_table_entries = 1000000;
  return limits;
}

std::string plans_addon_folder(const WowFlavor& flavor) {
  return join_path(flavor.dir, "Interface/AddOns", "DovraneSuite_Plans");
}

bool plans_version_folder_ok(const WowFlavor& flavor) {
  if (flavor.dir.empty()) return false;
  const std::string tail = std::string("/") + flavor_dir_name(flavor.flavor);
  return flavor.dir.size() >= tail.size() &&
         flavor.dir.compare(flavor.dir.size() - tail.size(), tail.size(), tail) == 0;
}

bool plans_tocs_in_place(const IFileSystem& fs, const std::string& folder) {
  for (const PlansAddonToc& toc : plans_addon_tocs()) {
    const std::string path = join_path(folder, toc.name);
    std::string bytes;
    // A kept copy differs only in its version, so it is never much longer.
    if (!fs.is_file(path) || !fs.read_limited(path, bytes, toc.text.size() + 256) || !plans_toc_kept(bytes, toc.text))
      return false;
  }
  return true;
}

int prepare_plans_addon_folder(const IFileSystem& fs, const WowFlavor& flavor, bool make_plans, bool make_tickets,
                               std::string* folder, std::string* error, int* error_number, std::string_view plans_text,
                               std::vector<std::string>* swept, bool* plans_made) {
  const std::string dir = plans_addon_folder(flavor);
  bool made = false;  // this call made the folder
  auto fail = [&](int status, std::string message) {
    const int cause = errno;
    if (error) *error = std::move(message);
    if (error_number) *error_number = status == 5 ? cause : 0;
    // The writer holds the plans lock: nothing else is in a folder it made.
    if (made) (void)fs.remove_all(dir);
    return status;
  };
  if (!plans_version_folder_ok(flavor)) return fail(2, kNotAGameFolder);
  if (!fs.is_dir(addons_folder(flavor))) return fail(3, kNoAddOns);
  if (folder) *folder = dir;
  made = !fs.exists(dir) && !fs.is_link(dir);
  if (!fs.make_dirs(dir)) {
    made = made && fs.is_dir(dir);
    return fail(5, "the plans add-on folder could not be made");
  }
  // A new folder survives a power cut before anything is written in it.
  if (made && !fault_planted(PlantedFault::NewFolderUnsynced) && !fs.sync_dir(addons_folder(flavor)))
    return fail(5, "the plans add-on folder could not be made");
  // Every writer of this folder holds the plans lock, so a temporary file
  // found now was left by a write that was stopped.
  if (!made) {
    qv_ui ui{swept, keep_line, nullptr, nullptr, nullptr};
    qv_sweep_locked_write_leftovers(dir.c_str(), &ui);
  }

  // The data files before the ".toc" files that list them: the game never
  // meets a plans add-on whose files are missing, and a folder this call
  // made holds every one of them (Plans.lua empty until the send writes it)
  // before its ".toc" files come.
  if (plans_made) *plans_made = false;
  if ((make_plans || made) &&
      !make_when_missing(fs, dir, "Plans.lua",
                         plans_text.empty() ? plans_file_text(make_plan_file({}, "")) : std::string(plans_text),
                         plans_text.empty() ? nullptr : plans_made))
    return fail(5, std::string(kPlansAddonFileNotWritten) + "Plans.lua");
  if ((make_tickets || made) && !make_when_missing(fs, dir, "Tickets.lua", tickets_file_text({}, "")))
    return fail(5, std::string(kPlansAddonFileNotWritten) + "Tickets.lua");
  if (!make_when_missing(fs, dir, "Prices.lua", prices_default_text()))
    return fail(5, std::string(kPlansAddonFileNotWritten) + "Prices.lua");
  KIV_CHECK(2, !made || data_files_in_place(fs, dir));
  const std::vector<PlansAddonToc> tocs = plans_addon_tocs();
  std::optional<std::string> suite_version;  // read once, when a file is rewritten
  for (std::size_t i = 0; i < tocs.size(); ++i) {
    const std::string path = join_path(dir, tocs[i].name);
    std::string bytes;
    const bool readable = fs.is_file(path) && fs.read(path, bytes);
    if (readable && plans_toc_kept(bytes, tocs[i].text)) continue;
    // A rewritten file keeps the installed suite's version, so the suite
    // never looks mixed because of a send.
    if (!suite_version) suite_version = read_suite_status(fs, flavor).folders.front().version;
    const std::string version = plans_toc_version(readable ? toc_version_of_text(bytes) : "", *suite_version);
    if (!replace_file_durable(fs, path, plans_addon_tocs(version)[i].text))
      return fail(5, kPlansAddonFileNotWritten + tocs[i].name);
    KIV_CHECK(1, fs.is_file(path));
  }
  return 0;
}

namespace {

// The write of both entries; with `checked` the plan of id `checked_id` was
// checked against that quest index by the sender, and is not checked again.
PlansWriteResult write_plans(const IFileSystem& fs, const WowFlavor& flavor, const std::vector<Plan>& plans,
                             std::string_view stamp, const QuestIndex* checked, std::string_view checked_id) {
  PlansWriteResult r;
  r.status = PlanSendStatus::Refused;
  r.plan_count = plans.size();
  if (!plans_version_folder_ok(flavor)) {
    r.status = PlanSendStatus::NotAGameFolder;
    r.message = kNotAGameFolder;
    return r;
  }
  if (!fs.is_dir(addons_folder(flavor))) {
    r.status = PlanSendStatus::NoAddOnsFolder;
    r.message = kNoAddOns;
    return r;
  }
  r.folder = plans_addon_folder(flavor);
  r.file = join_path(r.folder, "Plans.lua");

  // Rules of the send as a whole and of every plan; all problems are gathered.
  if (plans.size() > kMaxPlansInFile)
    r.problems.push_back({"", "more than " + std::to_string(kMaxPlansInFile) + " plans in one send"});
  if (!stamp_ok(stamp)) r.problems.push_back({"", "the version stamp is not plain text"});
  const QuestIndex quests = checked ? *checked : read_quest_index(fs, flavor);
  const std::string own_word = plan_flavor_word(flavor.flavor);
  std::set<std::string> seen;
  for (const Plan& plan : plans) {
    const std::string& id = plan.id;
    if (!checked || id != checked_id)
      for (PlanProblem& p : validate_plan(plan, &quests)) r.problems.push_back(std::move(p));
    if (!id.empty() && !seen.insert(id).second) r.problems.push_back({id, "two plans in the send have the same id"});
    if (plan_game(plan) && plan.flavor != own_word)
      r.notes.push_back("plan " + id + " is for the other game; the game lists it here and does not take it on");
  }
  if (!r.problems.empty()) {
    r.message = kRefused;
    return r;
  }
  if (!quests.loaded)
    r.notes.push_back("Dovrane Suite Quest Data is not installed in that game folder, so quest ids were not checked");

  // The text, proved by reading it back as the game's reader would.
  const Value file = make_plan_file(plan_values(plans), stamp);
  const std::string text = plans_file_text(file);
  if (!plans_text_proved(file, text)) {
    r.problems.push_back({"", "the plans could not be written as plain data"});
    r.message = kRefused;
    return r;
  }
  r.checksum = string_field(file, "checksum");

  std::string error;
  // A first Plans.lua is made with the plans, before the ".toc" files.
  const bool first = !fs.is_file(r.file);
  bool made_with_plans = false;
  const int prepared = prepare_plans_addon_folder(fs, flavor, first, true, &r.folder, &error, &r.error_number,
                                                  first ? text : "", &r.swept, &made_with_plans);
  if (prepared != 0) {
    r.status = static_cast<PlanSendStatus>(prepared);
    r.message = std::move(error);
    return r;
  }
  // A first Plans.lua the folder's preparation made holds the plans; one
  // another writer made meanwhile (an empty one) is replaced.
  if (!made_with_plans && !replace_file_durable(fs, r.file, text)) {
    r.error_number = errno;
    r.status = PlanSendStatus::NotWritten;
    r.message = "the plan file could not be written; what was there is untouched";
    return r;
  }
  std::string back;
  if (fs.read(r.file, back) && back == text) {
    r.status = PlanSendStatus::Sent;
    r.message = "sent";
  } else {
    r.status = PlanSendStatus::NotReadBack;
    r.message = "the plan file is in place but did not read back the same";
  }
  return r;
}

}  // namespace

PlansWriteResult write_plans_addon(const IFileSystem& fs, const WowFlavor& flavor, const std::vector<Plan>& plans,
                                   std::string_view stamp) {
  return write_plans(fs, flavor, plans, stamp, nullptr, {});
}

PlansWriteResult write_checked_plans(const IFileSystem& fs, const WowFlavor& flavor, const std::vector<Plan>& plans,
                                     std::string_view stamp, const QuestIndex& quests, std::string_view checked_id) {
  return write_plans(fs, flavor, plans, stamp, &quests, checked_id);
}

namespace {

// What a folder without its ".toc" files holds: only what a write makes
// there (its ".toc" files as it writes them, the data files, temporary
// files), and whether a data file holds more than a first write puts in it.
// Nothing when anything else is there (an installed add-on's files or
// ".toc", the player's own): such a folder was not made by a write, and is
// left as it is.
std::optional<bool> made_by_a_write(const IFileSystem& fs, const std::string& dir) {
  const std::optional<std::vector<std::string>> names = fs.list(dir);
  if (!names) return std::nullopt;
  std::map<std::string, std::string> tocs;
  for (const PlansAddonToc& toc : plans_addon_tocs()) tocs.emplace(toc.name, toc.text);
  const std::map<std::string, std::string> firsts = {{"Plans.lua", plans_file_text(make_plan_file({}, ""))},
                                                     {"Tickets.lua", tickets_file_text({}, "")},
                                                     {"Prices.lua", prices_default_text()}};
  bool holds_data = false;
  for (const std::string& name : *names) {
    const std::string path = join_path(dir, name);
    if (fs.is_link(path) || !fs.is_file(path)) return std::nullopt;
    if (name.find(".kiv-new") != std::string::npos) continue;
    if (const auto toc = tocs.find(name); toc != tocs.end()) {
      // Only a ".toc" a write made: one an install brought is not ours to judge.
      std::string bytes;
      if (!fs.read_limited(path, bytes, toc->second.size() + 256) || !plans_toc_kept(bytes, toc->second))
        return std::nullopt;
      continue;
    }
    const auto first = firsts.find(name);
    if (first == firsts.end()) return std::nullopt;
    bool same = false;
    if (!fs.read_equals(path, first->second, same) || !same) holds_data = true;
  }
  return holds_data;
}

}  // namespace

PlansRecoverResult recover_plans_addon_folder(const IFileSystem& fs, const WowFlavor& flavor) {
  PlansRecoverResult r;
  const std::string dir = plans_addon_folder(flavor);
  if (fs.is_link(dir) || !fs.is_dir(dir) || plans_tocs_in_place(fs, dir)) return r;
  const std::optional<bool> holds_data = made_by_a_write(fs, dir);
  if (!holds_data) return r;
  if (!*holds_data) {
    if (fs.remove_all(dir) && fs.sync_dir(addons_folder(flavor))) {
      r.what = PlansFolderRecovery::Removed;
      r.line = "removed " + dir + ", left half-made by a send that was stopped; it held no plan";
      return r;
    }
  } else {
    std::string error;
    // Every data file its ".toc" files list is made where it is missing.
    if (prepare_plans_addon_folder(fs, flavor, true, true, nullptr, &error) == 0) {
      r.what = PlansFolderRecovery::Finished;
      r.line =
          "finished " + dir + ", left half-made by a write that was stopped; its plans, tickets and prices are kept";
      return r;
    }
  }
  r.what = PlansFolderRecovery::Failed;
  r.line = dir + " was left half-made by a write that was stopped and could not be put right";
  return r;
}

bool suite_not_installed(const IFileSystem& fs, const WowFlavor& flavor) {
  const int state = read_suite_status(fs, flavor).state;
  return state == 0 || state == 4;
}

bool plans_text_proved(const Value& file, const std::string& text) {
  const ParseOutcome parsed = parse_saved_variables(text, plans_parse_limits());
  const Value* table = only_plans_table(parsed);
  return table && equal(*table, file) && validate_plan_file(*table, nullptr, true).empty();
}

PlansFileRead read_plans_addon(const IFileSystem& fs, const WowFlavor& flavor) {
  return read_plans_file(fs, join_path(plans_addon_folder(flavor), "Plans.lua"));
}

PlansFileRead read_plans_file(const IFileSystem& fs, const std::string& path) {
  PlansFileRead r;
  r.file = table_value(Table());
  if (!fs.is_file(path)) {
    r.message = "no plan file there";
    return r;
  }
  r.exists = true;
  std::string text;
  if (!fs.read_limited(path, text, kPlansFileReadLimit) || text.size() > kPlansFileReadLimit) {
    r.message = "the plan file could not be read (or is bigger than Dovrane Kiv reads)";
    return r;
  }
  const ParseOutcome parsed = parse_saved_variables(text, plans_parse_limits());
  const Value* table = only_plans_table(parsed);
  if (!table || !table->is_table()) {
    r.message = "the plan file is not one plain DovraneSuitePlans table";
    return r;
  }
  const std::vector<PlanProblem> problems = validate_plan_file(*table, nullptr, true);
  if (!problems.empty()) {
    r.message = problems.front().text;
    return r;
  }
  r.ok = true;
  r.file = *table;
  r.message = "ok";
  return r;
}

std::vector<PlansWriteResult> send_plans(const IFileSystem& fs, const WowInstall& install,
                                         const std::vector<Plan>& plans, const IClock& clock) {
  std::map<std::string, std::vector<Plan>> groups;  // "era" before "forever"
  std::vector<const Plan*> no_game;
  for (const Plan& plan : plans) {
    if (plan_game(plan))
      groups[plan.flavor].push_back(plan);
    else
      no_game.push_back(&plan);
  }
  std::vector<PlansWriteResult> results;
  if (!no_game.empty()) {
    PlansWriteResult r;
    r.status = PlanSendStatus::Refused;
    r.message = "a plan does not say which game it is for; it was not sent";
    for (const Plan* plan : no_game)
      for (PlanProblem& p : validate_plan(*plan)) r.problems.push_back(std::move(p));
    r.plan_count = no_game.size();
    results.push_back(std::move(r));
  }
  if (groups.empty()) return results;
  const std::string stamp = clock.now();
  for (const auto& [word, group] : groups) {
    const WowFlavor* folder = nullptr;
    for (const WowFlavor& f : install.flavors)
      if (plan_flavor_word(f.flavor) == word) folder = &f;  // the last one that matches
    if (folder) {
      const PlansWriterLock lock(*folder);
      if (lock.refused()) {
        PlansWriteResult r;
        r.status = PlanSendStatus::NotWritten;
        r.message = lock.refusal();
        r.notes = lock.recovered();
        r.plan_count = group.size();
        results.push_back(std::move(r));
        continue;
      }
      results.push_back(write_plans_addon(fs, *folder, group, stamp));
      for (const std::string& line : lock.recovered()) results.back().notes.push_back(line);
      continue;
    }
    PlansWriteResult r;
    r.status = PlanSendStatus::NoGameFolder;
    r.message = std::string("this World of Warcraft folder has no ") + (word == "era" ? "Classic Era" : "WoW Forever") +
                " game folder";
    r.plan_count = group.size();
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace qv
