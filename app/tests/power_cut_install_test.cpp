// An install over an older version and the merge of a parked plans folder
// survive a power cut. The install library does its file work through the C
// library, not the file-system seam, so this program's file calls are
// recorded where they leave the program (kivtest::CallRecording); for every
// point of the record each tree a power cut could leave there is put on
// disk, then what the player gets next runs (the recovery the window's start
// makes, then another install or send) and the add-on folders must be wholly
// old or wholly new (new once the install said so), every sent plan there,
// the install backup whole wherever the new version is, the player's own
// files in the plans folder and the backup root as they were, nothing left
// that the next run does not sweep, and the words true.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/addon_installer.h"
#include "install/qvc/qv_leftovers.h"
#include "install/qvc/qv_lock.h"
#include "install/qvc/qv_txn.h"
#include "install/suite_status.h"
#include "plans/parked_plans.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"
#include "plans/tests/addon_game.h"
#include "plans/tests/plan_builders.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/power_cut/power_cut_calls.h"
#include "testsupport/power_cut/power_cut_fs.h"
#include "testsupport/scripted_process.h"

namespace {

using kivtest::Tree;

constexpr char kOld[] = "2.0.0";
constexpr char kNew[] = "2.1.0";

// Suite 2.0.0 in the target version folders with a plan sent into WoW
// Forever, the 2.1.0 payload unpacked beside them, and the backup root; the
// player keeps files of their own in the WoW Forever plans folder and in the
// backup root.
struct InstallGame : plantest::Game {
  std::string payload = tmp.sub("payload"), backups = tmp.sub("backups");
  kivtest::FixedClock clock;
  std::vector<qv::WowFlavor> targets;
  std::map<std::string, std::string> own;  // the player's own files: path below tmp -> bytes
  explicit InstallGame(std::vector<qv::WowFlavor> (*pick)(const InstallGame&))
      : plantest::Game(kivtest::power_cut_work_base()), targets(pick(*this)) {
    kivtest::SuiteSpec old;
    old.version = kOld;
    old.files_per_folder = 1;
    for (const qv::WowFlavor& f : targets) kivtest::write_suite(f.dir + "/Interface/AddOns", old);
    kivtest::SuiteSpec next;
    next.version = kNew;
    next.files_per_folder = 1;
    next.seed = 2;
    kivtest::write_suite(payload, next);
    kivtest::GameFixture::make_dirs(backups);
    qv::set_parked_plans_merge(backups);
    EXPECT_TRUE(kiv::send_plan_to_game(*qv::make_real_file_system(), install(), plantest::leveling("p1"), clock).ok);
    const std::string plans = std::filesystem::relative(addon(forever_dir), tmp.path()).generic_string();
    add_own(plans + "/notes.txt", "ask the guild about the mount\n");
    add_own(plans + "/My routes/Elwynn.txt", "north, then east\n");
    add_own("backups/read me first.txt", "where my old add-ons are\n");
  }
  void add_own(const std::string& rel, const std::string& bytes) {
    kivtest::GameFixture::write_file(tmp.sub(rel), bytes);
    own[rel] = bytes;
  }
  // Every file of the player's own is in the tree as it was.
  void expect_own_files(const Tree& now) const {
    for (const auto& [rel, bytes] : own) {
      const auto it = now.find(rel);
      EXPECT_TRUE(it != now.end() && !it->second.dir && it->second.bytes == bytes)
          << "the player's own " << rel << " did not come through";
    }
  }
  qv::InstallResult install_new() const {
    kivtest::ScriptedProcess wow(false);
    return qv::AddonInstaller(wow).install(fixture.root(), targets, {kNew, payload, backups, ""});
  }
  std::vector<std::string> plan_ids() const {
    std::vector<std::string> ids;
    for (const kiv::PlanRow& row :
         kiv::plans_in_game(*qv::make_real_file_system(), install(), qv::Flavor::Forever).rows)
      ids.push_back(row.id);
    return ids;
  }
};

void collect_line(void* ctx, const char* line) {
  static_cast<std::vector<std::string>*>(ctx)->emplace_back(line ? line : "");
}

// What the window's start does after a reboot (Kiv::finish_interrupted_installs):
// the game root's stopped installs finished or put back, each plans folder
// recovered, the backup root swept. The lines it says.
std::vector<std::string> start_up(const InstallGame& g) {
  std::vector<std::string> lines;
  qv_ui ui{&lines, collect_line, nullptr, nullptr, nullptr};
  const int lock = qv_lock_root(g.fixture.root().c_str());
  EXPECT_GE(lock, 0);
  qv_recover_root(g.fixture.root().c_str(), &ui);
  for (const qv::WowFlavor& f : g.targets) {
    const qv::PlansRecoverResult r = qv::recover_plans_addon_folder(*qv::make_real_file_system(), f);
    if (!r.line.empty()) lines.push_back(r.line);
  }
  qv_unlock_root(lock);
  qv_sweep_backup_leftovers(g.backups.c_str(), &ui);
  return lines;
}

// The part of a tree below prefix ("a/b/"), by path below it.
Tree subtree(const Tree& tree, const std::string& prefix) {
  Tree out;
  for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.starts_with(prefix); ++it)
    out[it->first.substr(prefix.size())] = it->second;
  return out;
}

std::vector<qv::WowFlavor> forever_only(const InstallGame& g) { return {g.forever}; }
std::vector<qv::WowFlavor> both_versions(const InstallGame& g) { return {g.era, g.forever}; }

// The suite's folders in the target version folders (but the plans folder,
// whose data files the install carries), as the tree has them.
Tree suite_code(const InstallGame& g, const Tree& tree) {
  Tree out;
  for (const qv::WowFlavor& f : g.targets)
    for (const std::string& name : qv::suite_folder_names()) {
      if (name == "DovraneSuite_Plans") continue;
      const std::string prefix =
          std::filesystem::relative(f.dir, g.tmp.path()).generic_string() + "/Interface/AddOns/" + name;
      for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.starts_with(prefix); ++it)
        if (it->first == prefix || it->first[prefix.size()] == '/') out[it->first] = it->second;
    }
  return out;
}

struct Tried {
  std::size_t changes = 0;
  std::size_t states = 0;
  std::size_t distinct_after = 0;  // trees after the start-up, each checked by a next run
};

// After the start-up: the folders are the old or the new version, whole;
// the words and the suite's status say which.
bool check_old_or_new(const InstallGame& g, const Tree& now, const Tree& old_code, const Tree& new_code,
                      const std::vector<std::string>& lines) {
  const Tree code = suite_code(g, now);
  const bool is_old = code == old_code, is_new = code == new_code;
  EXPECT_TRUE(is_old || is_new) << "the add-on folders are neither the old nor the new version";
  for (const qv::WowFlavor& f : g.targets) {
    const qv::SuiteStatus s = qv::read_suite_status(*qv::make_real_file_system(), f);
    EXPECT_EQ(s.state, 1) << f.dir;
    EXPECT_EQ(s.version, is_new ? kNew : kOld) << f.dir;
  }
  for (const std::string& line : lines) {
    if (line.starts_with("finished an install")) {
      EXPECT_TRUE(is_new) << line;
    }
    if (line.starts_with("put back the add-ons")) {
      EXPECT_TRUE(is_old) << line;
    }
  }
  for (const auto& [path, node] : now) EXPECT_FALSE(kivtest::leftover_name(path)) << path;
  return is_new;
}

// Whether this state's checks failed; true (the operation's run ends) once
// three of its states have, so that one fault reports a few states and the
// test goes on to the next operation.
bool enough_failed(int& failed_states, int& parts_seen) {
  const int parts = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  if (parts > parts_seen) ++failed_states;
  parts_seen = parts;
  return failed_states >= 3;
}

// An install of the new version over the older one into the version folders
// `pick` names (WoW Forever alone, or both); with `next_install`, after each
// different tree the start-up leaves the next install must go through (tried
// for one version folder: both double the states, and the next install's
// path is the same).
Tried install_over_older(std::vector<qv::WowFlavor> (*pick)(const InstallGame&), const std::string& name,
                         bool next_install) {
  InstallGame g(pick);
  const std::string root = g.tmp.path();
  const Tree before = kivtest::read_tree(root);
  std::vector<kivtest::FsChange> changes;
  qv::InstallResult r;
  {
    const kivtest::CallRecording rec(root);
    r = g.install_new();
    changes = rec.changes();
  }
  EXPECT_EQ(r.code, qv::InstallCode::Installed) << r.message;
  const Tree after = kivtest::read_tree(root);
  const Tree old_code = suite_code(g, before), new_code = suite_code(g, after);
  // The backup the install made, as it was when the install returned.
  std::string backup_prefix;
  for (const auto& [path, node] : after)
    if (path.starts_with("backups/") && path.find('/', 8) == std::string::npos && !before.count(path))
      backup_prefix = path + "/";
  EXPECT_FALSE(backup_prefix.empty()) << "no install backup";
  const Tree backup = subtree(after, backup_prefix);

  const std::vector<kivtest::PowerCutState> states = kivtest::power_cut_states(before, changes);
  std::set<std::size_t> seen;
  int failed_states = 0,
      parts_seen = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  kivtest::TreeKeeper disk(root);
  for (const kivtest::PowerCutState& s : states) {
    SCOPED_TRACE(name + ": cut after " + std::to_string(s.point) + " changes, " + s.how);
    disk.write(kivtest::as_after_reboot(s.tree));
    const std::vector<std::string> lines = start_up(g);
    const Tree& now = disk.tree();
    const bool is_new = check_old_or_new(g, now, old_code, new_code, lines);
    g.expect_own_files(now);
    if (r.code == qv::InstallCode::Installed && s.after_all) {
      EXPECT_TRUE(is_new) << "a reported install was lost";
    }
    if (is_new) {
      EXPECT_EQ(subtree(now, backup_prefix), backup) << "the new version without a whole backup";
    }
    EXPECT_EQ(g.plan_ids(), std::vector<std::string>{"p1"});
    // Each different tree the start-up leaves: the next install goes through.
    if (seen.insert(kivtest::tree_hash(now)).second && next_install) {
      const qv::InstallResult next = g.install_new();
      EXPECT_EQ(next.code, qv::InstallCode::Installed) << next.message;
      EXPECT_EQ(suite_code(g, disk.tree()), new_code);
      EXPECT_EQ(g.plan_ids(), std::vector<std::string>{"p1"});
      g.expect_own_files(disk.tree());
    }
    if (enough_failed(failed_states, parts_seen)) break;
  }
  return {changes.size(), states.size(), seen.size()};
}

// An install killed (in a child) right after it parked the WoW Forever plans
// folder, and a plans folder made in its place since by a writer that did not
// wait (an earlier build), holding plan p2.
void park_and_make_again(const InstallGame& g) {
  plantest::Game other;
  ASSERT_TRUE(
      kiv::send_plan_to_game(*qv::make_real_file_system(), other.install(), plantest::leveling("p2"), g.clock).ok);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    qv_txn_set_hook(
        [](void*, const char* op, const char* path, const char* path2) {
          const std::string from = path ? path : "", to = path2 ? path2 : "";
          static bool armed = false;
          if (armed) raise(SIGKILL);  // the change after the parking
          armed = std::string(op) == "rename" && from.ends_with("/_forever_/Interface/AddOns/DovraneSuite_Plans") &&
                  to.find("/.thandrel-old-") != std::string::npos;
          return 0;
        },
        nullptr);
    g.install_new();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the install was not stopped";
  ASSERT_FALSE(std::filesystem::exists(g.addon(g.forever_dir)));
  std::filesystem::copy(other.addon(other.forever_dir), g.addon(g.forever_dir),
                        std::filesystem::copy_options::recursive);
}

// Into both version folders: the Classic Era one was swapped whole when the
// install stopped, so the start-up also takes placed folders out again.
Tried parked_plans_merge() {
  InstallGame g(both_versions);
  const std::string root = g.tmp.path();
  const Tree old_code = suite_code(g, kivtest::read_tree(root));
  park_and_make_again(g);
  const Tree before = kivtest::read_tree(root);
  std::vector<kivtest::FsChange> changes;
  std::vector<std::string> said;
  {
    const kivtest::CallRecording rec(root);
    said = start_up(g);
    changes = rec.changes();
  }
  const bool merged = std::any_of(said.begin(), said.end(), [](const std::string& l) {
    return l.find("the two were merged") != std::string::npos;
  });
  EXPECT_TRUE(merged) << "the start-up did not merge the two plans folders";
  const std::vector<std::string> both = {"p1", "p2"};
  EXPECT_EQ(g.plan_ids(), both);

  const std::vector<kivtest::PowerCutState> states = kivtest::power_cut_states(before, changes);
  std::set<std::size_t> seen;
  int failed_states = 0,
      parts_seen = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  kivtest::TreeKeeper disk(root);
  for (const kivtest::PowerCutState& s : states) {
    SCOPED_TRACE("merge of a parked plans folder: cut after " + std::to_string(s.point) + " changes, " + s.how);
    disk.write(kivtest::as_after_reboot(s.tree));
    const std::vector<std::string> lines = start_up(g);
    const Tree& now = disk.tree();
    // Never committed, so the old version, and both folders' plans.
    EXPECT_FALSE(check_old_or_new(g, now, old_code, Tree{}, lines));
    EXPECT_EQ(g.plan_ids(), both);
    g.expect_own_files(now);
    if (seen.insert(kivtest::tree_hash(now)).second) {
      const kiv::PlanSendOutcome next =
          kiv::send_plan_to_game(*qv::make_real_file_system(), g.install(), plantest::leveling("p3"), g.clock);
      EXPECT_TRUE(next.ok) << next.headline;
      EXPECT_EQ(g.plan_ids(), (std::vector<std::string>{"p1", "p2", "p3"}));
    }
    if (enough_failed(failed_states, parts_seen)) break;
  }
  return {changes.size(), states.size(), seen.size()};
}

TEST(PowerCut, AnInstallOverAnOlderVersionAndAParkedPlansMergeEndOldOrNew) {
  const kivtest::SyncsSkipped no_waits;
  struct Op {
    const char* name;
    std::function<Tried()> run;
  };
  for (const Op& op : {Op{"install over an older version",
                          [] { return install_over_older(forever_only, "install over an older version", true); }},
                       Op{"install into both version folders",
                          [] { return install_over_older(both_versions, "install into both version folders", false); }},
                       Op{"merge of a parked plans folder", parked_plans_merge}}) {
    const Tried t = op.run();
    EXPECT_GT(t.changes, 0u) << op.name << ": nothing recorded";
    // What was tried, for the record of a run.
    std::cout << op.name << ": " << t.changes << " recorded changes, " << t.states << " different states, "
              << t.distinct_after << " different trees after the start-up\n";
  }
}

}  // namespace
