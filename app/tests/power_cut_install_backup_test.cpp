// The install backup survives a power cut whole or not at all: for every
// tree a power cut during the backup (its copies, its rename into place and
// the pruning of the oldest) could leave, after the start-up's sweep every
// folder under a backup's name is a whole backup, and the oldest one is gone
// only where the new one stands.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/qvc/qv_backup.h"
#include "install/qvc/qv_leftovers.h"
#include "plans/tests/addon_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/power_cut/power_cut_calls.h"
#include "testsupport/power_cut/power_cut_fs.h"

namespace {

using kivtest::Tree;

// The part of a tree below prefix ("a/b/"), by path below it.
Tree below(const Tree& tree, const std::string& prefix) {
  Tree out;
  for (auto it = tree.lower_bound(prefix); it != tree.end() && it->first.starts_with(prefix); ++it)
    out[it->first.substr(prefix.size())] = it->second;
  return out;
}

// The names directly in the folder at prefix ("backups/").
std::vector<std::string> names_at(const Tree& tree, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& [path, node] : below(tree, prefix))
    if (path.find('/') == std::string::npos) out.push_back(path);
  return out;
}

TEST(PowerCutInstallBackup, AFolderUnderABackupsNameIsAlwaysWhole) {
  plantest::Game g;
  kivtest::SuiteSpec old;
  old.version = "2.0.0";
  old.files_per_folder = 1;
  kivtest::write_suite(g.forever_dir + "/Interface/AddOns", old);
  kivtest::GameFixture::write_file(g.forever_dir + "/WTF/Account/ACC/SavedVariables/DovraneSuite.lua", "x = 1\n");
  const std::string root = g.tmp.path(), backups = g.tmp.sub("backups");
  // Five whole backups already: the new one makes the oldest go.
  std::map<std::string, Tree> earlier;
  for (int i = 1; i <= QV_BACKUPS_KEPT; i++) {
    const std::string name = "2020-01-0" + std::to_string(i) + "_00-00-00";
    kivtest::GameFixture::write_file(backups + "/" + name + "/_forever_/WTF/Config.wtf", name);
    kivtest::GameFixture::write_file(backups + "/" + name + "/" + QV_BACKUP_NOTE, "note " + name);
  }
  const Tree before = kivtest::read_tree(root);
  for (const std::string& name : names_at(before, "backups/")) earlier[name] = below(before, "backups/" + name + "/");
  const std::string oldest = earlier.begin()->first;

  std::vector<kivtest::FsChange> changes;
  std::string made;
  {
    const kivtest::SyncsSkipped no_waits;
    const kivtest::CallRecording rec(root);
    char err[QV_ERR_SIZE] = "";
    qv_list dirs = {};
    qv_list_add(&dirs, g.forever_dir.c_str());
    char* path = qv_make_backup(&dirs, backups.c_str(), root.c_str(), "2.1.0", "", err, sizeof err);
    qv_list_free(&dirs);
    ASSERT_TRUE(path) << err;
    made = path;
    std::free(path);
    changes = rec.changes();
  }
  const std::string name = made.substr(made.rfind('/') + 1);
  const Tree after = kivtest::read_tree(root);
  const Tree whole = below(after, "backups/" + name + "/");
  ASSERT_TRUE(whole.count(QV_BACKUP_NOTE));
  ASSERT_FALSE(after.count("backups/" + oldest));

  const std::vector<kivtest::PowerCutState> states = kivtest::power_cut_states(before, changes);
  EXPECT_GT(states.size(), 10u);
  for (const kivtest::PowerCutState& s : states) {
    SCOPED_TRACE("cut after " + std::to_string(s.point) + " changes, " + s.how);
    kivtest::write_tree(root, kivtest::as_after_reboot(s.tree));
    qv_sweep_backup_leftovers(backups.c_str(), nullptr);
    const Tree now = kivtest::read_tree(root);
    bool has_new = false, has_oldest = false;
    for (const std::string& n : names_at(now, "backups/")) {
      const Tree in = below(now, "backups/" + n + "/");
      if (n == name) {
        has_new = true;
        EXPECT_TRUE(in == whole) << "the new backup is shown, but not whole";
      } else if (earlier.count(n)) {
        has_oldest = has_oldest || n == oldest;
        EXPECT_TRUE(in == earlier.at(n)) << n << " is not whole";
      } else {
        ADD_FAILURE() << n << " is left in the backup root";
      }
    }
    EXPECT_TRUE(has_new || has_oldest) << "the oldest backup went before the new one was shown";
    if (s.after_all) {
      EXPECT_TRUE(has_new) << "a backup the install was told of is gone";
    }
  }
}

}  // namespace
