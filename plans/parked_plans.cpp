#include "plans/parked_plans.h"

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "core/lua_reader.h"
#include "core/saved_vars_folders.h"
#include "install/qvc/qv_txn.h"
#include "plans/plan_file.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"

namespace qv {

namespace {

constexpr char kPlansFolder[] = "DovraneSuite_Plans";

// The stamp of a data file of the folder: its one assignment, of the given
// name, holds a table; its "stamp" (empty when not a string). Nothing when
// the file is missing, cannot be read or does not read so.
std::optional<std::string> data_file_stamp(const IFileSystem& fs, const std::string& path, std::string_view table,
                                           std::string* bytes) {
  std::string text;
  if (!fs.is_file(path) || !fs.read_limited(path, text, kPlansFileReadLimit) || text.size() > kPlansFileReadLimit)
    return std::nullopt;
  const ParseOutcome parsed = parse_saved_variables(text, plans_parse_limits());
  if (!parsed.file || parsed.file->assignments.size() != 1 || parsed.file->assignments[0].name != table ||
      !parsed.file->assignments[0].value.is_table())
    return std::nullopt;
  std::string stamp = string_field(parsed.file->assignments[0].value, "stamp");
  if (bytes) *bytes = std::move(text);
  return stamp;
}

// Replaces the file with exactly these bytes and reads it back.
bool put_file(const IFileSystem& fs, const std::string& path, const std::string& bytes) {
  std::string back;
  return replace_file_durable(fs, path, bytes) && fs.read(path, back) && back == bytes;
}

// Copies the folder's regular files and folders, whole, below `to`; each
// copy's path is added to copies (for show_made_folder).
bool copy_folder(const IFileSystem& fs, const std::string& from, const std::string& to,
                 std::vector<std::string>& copies) {
  const std::optional<std::vector<std::string>> names = fs.list(from);
  if (!names || !fs.make_dirs(to)) return false;
  copies.push_back(join_path(to, "."));  // `to` itself, even when empty
  for (const std::string& name : *names) {
    const std::string s = join_path(from, name), t = join_path(to, name);
    if (fs.is_link(s)) continue;
    if (fs.is_dir(s)) {
      if (!copy_folder(fs, s, t, copies)) return false;
    } else if (fs.is_file(s)) {
      std::string bytes, back;
      if (!fs.read(s, bytes) || !fs.write(t, bytes.data(), bytes.size()) || !fs.read(t, back) || back != bytes)
        return false;
      copies.push_back(t);
    }
  }
  return true;
}

// The game version folder of ".../<version>/Interface/AddOns/DovraneSuite_Plans".
std::string version_leaf(const std::string& live) {
  std::string p = live;
  for (int up = 0; up < 3; ++up) {
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return "plans";
    p.erase(slash);
  }
  const std::string leaf = last_component(p);
  return leaf.empty() ? std::string("plans") : leaf;
}

// Keeps a copy of the live folder under the backup root, made under a name
// no listing takes and shown when whole and on the disk (show_made_folder),
// before anything of the parked folder is replaced. The copy's folder, or
// empty.
std::string keep_live_copy(const IFileSystem& fs, const IClock& clock, const std::string& live,
                           const std::string& backup_root) {
  if (backup_root.empty() || !make_dirs_durable(fs, backup_root)) return {};
  const FileLock backups_lock(backup_root, true);
  const std::string name = next_stamped_folder_name(list_stamped_folders(fs, backup_root, kPlansMergeBackupPrefix),
                                                    kPlansMergeBackupPrefix, clock.now());
  const std::string folder = join_path(backup_root, name);
  if (fs.exists(folder)) return {};
  const std::string making = making_folder_name(folder);
  fs.remove_all(making);
  std::vector<std::string> copies;
  if (!copy_folder(fs, live, join_path(making, version_leaf(live), "AddOns/" + std::string(kPlansFolder)), copies) ||
      !show_made_folder(fs, making, copies, folder)) {
    fs.remove_all(making);
    return {};
  }
  return folder;
}

// Which of the two folders' copy of a data file wins, by stamp: 1 the live
// one, 0 the parked one (also when neither can be read).
struct DataPick {
  bool live = false;
  bool same = false;        // both folders hold the same bytes
  bool same_stamp = false;  // both read, with one stamp
  std::string stamp;        // the winner's
  std::string bytes;        // the live file's bytes when it wins
};

DataPick pick_data_file(const IFileSystem& fs, const std::string& parked, const std::string& live, const char* file,
                        std::string_view table) {
  DataPick pick;
  std::string live_bytes, parked_bytes;
  const std::optional<std::string> p = data_file_stamp(fs, join_path(parked, file), table, &parked_bytes);
  const std::optional<std::string> l = data_file_stamp(fs, join_path(live, file), table, &live_bytes);
  pick.same = p && l && parked_bytes == live_bytes;
  pick.same_stamp = p && l && *p == *l;
  if (pick.same) {
    pick.stamp = *p;
  } else if (l && (!p || *l >= *p)) {
    pick.live = true;
    pick.stamp = *l;
    pick.bytes = std::move(live_bytes);
  } else if (p) {
    pick.stamp = *p;
  }
  return pick;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

namespace {

// Merges the live folder's plans into the parked "Plans.lua" by id (see
// merge_parked_plans); line says what was done. The failure, or nothing.
std::optional<std::string> merge_plans_by_id(const IFileSystem& fs, const std::string& parked, const std::string& live,
                                             PlansMergeResult& r, std::string& line) {
  const PlansFileRead old_read = read_plans_file(fs, join_path(parked, "Plans.lua"));
  const PlansFileRead new_read = read_plans_file(fs, join_path(live, "Plans.lua"));
  if (new_read.ok) {
    std::vector<Plan> old_plans = old_read.ok ? plans_of_checked_file(old_read.file) : std::vector<Plan>{};
    const std::vector<Plan> new_plans = plans_of_checked_file(new_read.file);
    const std::string old_stamp = old_read.ok ? string_field(old_read.file, "stamp") : std::string();
    const std::string new_stamp = string_field(new_read.file, "stamp");
    const bool new_wins = new_stamp >= old_stamp;
    std::vector<Plan> merged = old_plans;
    std::vector<bool> from_new(merged.size(), false);
    for (const Plan& plan : new_plans) {
      bool found = false;
      for (std::size_t i = 0; i < merged.size() && !found; ++i) {
        if (merged[i].id != plan.id) continue;
        found = true;
        if (new_wins && !equal(plan_value(merged[i]), plan_value(plan))) {
          merged[i] = plan;
          from_new[i] = true;
          ++r.plans_newer;
        }
      }
      if (!found) {
        merged.push_back(plan);
        from_new.push_back(true);
        ++r.plans_added;
      }
    }
    // The file takes so many plans; the oldest parked ones give way first.
    while (merged.size() > kMaxPlansInFile) {
      std::size_t i = 0;
      while (i < merged.size() && from_new[i]) ++i;
      if (i == merged.size()) i = 0;
      r.plans_left_out.push_back(merged[i].id);
      merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(i));
      from_new.erase(from_new.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (bool b : from_new)
      if (!b) ++r.plans_kept;
    if (r.plans_added + r.plans_newer > 0 || !r.plans_left_out.empty()) {
      const Value file = make_plan_file(plan_values(merged), new_wins ? new_stamp : old_stamp);
      const std::string text = plans_file_text(file);
      if (!plans_text_proved(file, text)) return std::string("the merged plans could not be written as plain data");
      if (!put_file(fs, join_path(parked, "Plans.lua"), text)) return std::string("Plans.lua could not be written");
    }
    line = "    Plans.lua: " + std::to_string(r.plans_kept) + " kept, " + std::to_string(r.plans_added) +
           " added from the new folder, " + std::to_string(r.plans_newer) +
           " taken from the new folder in place of an older copy";
    if (!old_read.ok && old_read.exists) line += " (the parked Plans.lua could not be read: " + old_read.message + ")";
  } else if (new_read.exists) {
    line = "    Plans.lua: the new folder's could not be read (" + new_read.message + "), so the parked one stays";
  } else {
    line = "    Plans.lua: the new folder has none, so the parked one stays";
  }

  return std::nullopt;
}

// Tickets and prices by their newest stamp; one line each into data_lines.
// The failure, or nothing.
std::optional<std::string> merge_data_files(const IFileSystem& fs, const std::string& parked, const std::string& live,
                                            std::vector<std::string>& data_lines) {
  const std::pair<const char*, const char*> kData[] = {{"Tickets.lua", "DovraneSuiteTickets"},
                                                       {"Prices.lua", "DovraneSuiteKivPrices"}};
  for (const auto& [file, table] : kData) {
    const DataPick pick = pick_data_file(fs, parked, live, file, table);
    if (pick.live && !put_file(fs, join_path(parked, file), pick.bytes))
      return std::string(file) + " could not be written";
    const std::string from = pick.live ? "new" : "parked";
    if (pick.same)
      data_lines.push_back("    " + std::string(file) + ": the same in both folders");
    else if (pick.same_stamp)
      data_lines.push_back("    " + std::string(file) + ": the " + from + " folder's (both have the stamp " +
                           quoted(pick.stamp) + ")");
    else
      data_lines.push_back("    " + std::string(file) + ": the newer one (stamp " + quoted(pick.stamp) +
                           "), from the " + from + " folder");
  }

  return std::nullopt;
}

// Any other file only the new folder has (a copy of an unreadable plan file
// a send kept), copied into carried; the parked folder's ".toc" files stay.
// The failure, or nothing.
std::optional<std::string> carry_other_files(const IFileSystem& fs, const std::string& parked, const std::string& live,
                                             std::vector<std::string>& carried) {
  if (const std::optional<std::vector<std::string>> names = fs.list(live)) {
    const std::set<std::string> data = {"Plans.lua", "Tickets.lua", "Prices.lua"};
    for (const std::string& name : *names) {
      const std::string from = join_path(live, name), to = join_path(parked, name);
      if (data.count(name) || fs.exists(to) || fs.is_link(from) || !fs.is_file(from)) continue;
      std::string bytes;
      if (!fs.read(from, bytes) || !put_file(fs, to, bytes)) return name + " could not be copied";
      carried.push_back(name);
    }
  }

  return std::nullopt;
}

}  // namespace

PlansMergeResult merge_parked_plans(const IFileSystem& fs, const IClock& clock, const std::string& parked,
                                    const std::string& live, const std::string& backup_root) {
  PlansMergeResult r;
  auto fail = [&](const std::string& why) {
    r.ok = false;
    r.lines.push_back("  could not merge " + std::string(kPlansFolder) + " with the one made in " + live +
                      " since it was parked: " + why);
    return r;
  };

  // What was written since is kept first, whole.
  r.kept_in = keep_live_copy(fs, clock, live, backup_root);
  if (r.kept_in.empty())
    return fail("what the new folder holds could not be copied into " +
                (backup_root.empty() ? std::string("a backup folder") : backup_root) + " first");

  std::string plans_line;
  if (std::optional<std::string> failed = merge_plans_by_id(fs, parked, live, r, plans_line)) return fail(*failed);
  std::vector<std::string> data_lines;
  if (std::optional<std::string> failed = merge_data_files(fs, parked, live, data_lines)) return fail(*failed);
  std::vector<std::string> carried;
  if (std::optional<std::string> failed = carry_other_files(fs, parked, live, carried)) return fail(*failed);

  r.ok = true;
  r.lines.push_back("  " + std::string(kPlansFolder) + " had been made again in " + live +
                    " while the old one was parked; the two were merged:");
  r.lines.push_back(plans_line);
  if (!r.plans_left_out.empty()) {
    std::string ids;
    for (const std::string& id : r.plans_left_out) ids += (ids.empty() ? "" : ", ") + quoted(id);
    r.lines.push_back("    left out, as a plan file holds at most " + std::to_string(kMaxPlansInFile) +
                      " plans (the oldest first; they are in the backup made before the install): " + ids);
  }
  for (std::string& line : data_lines) r.lines.push_back(std::move(line));
  for (const std::string& name : carried) r.lines.push_back("    " + name + ": copied from the new folder");
  r.lines.push_back("    what the new folder held is also kept in " + r.kept_in);
  return r;
}

namespace {

std::atomic<std::shared_ptr<const std::string>> g_backup_root;

qv_result merge_for_recovery(const char* parked, const char* live, const qv_ui* ui) {
  const std::shared_ptr<const std::string> root = g_backup_root.load();
  const std::string backup_root = root && !root->empty() ? *root : default_backup_root();
  const std::unique_ptr<IFileSystem> fs = make_real_file_system();
  const SystemClock clock;
  const PlansMergeResult r = merge_parked_plans(*fs, clock, parked, live, backup_root);
  for (const std::string& line : r.lines) qv_sayf(ui, "%s", line.c_str());
  return r.ok ? QV_OK : QV_FAILED;
}

}  // namespace

void set_parked_plans_merge(const std::string& backup_root) {
  g_backup_root.store(std::make_shared<const std::string>(backup_root));
  qv_set_plans_merge(merge_for_recovery);
}

}  // namespace qv
