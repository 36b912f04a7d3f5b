/*
 * Checks the folders the program picks by default, the system clock's format and the search for a
 * running game. The folder functions read HOME and the XDG variables, so each test first declares
 * an EnvGuard, clears the XDG variables with clear_xdg and then sets its own HOME; the guard puts
 * the old environment back when the test ends. An empty string is the answer when no folder can be
 * found or made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/platform.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/tempdir.h"

namespace {

// Sets or clears environment variables for one test and puts them back.
class EnvGuard {
 public:
  // Goes backwards because a name may be set more than once. HOME set twice leaves two records,
  // and the older one, holding the value from before the test, must be applied last.
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
  // A null value removes the variable, while "" leaves it set but empty. The old value is copied
  // first, as the pointer from getenv need not outlast setenv.
  void set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

void clear_xdg(EnvGuard& env) {
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"}) env.set(v, nullptr);
}

TEST(DefaultFolders, UnknownWithoutHome) {
  EnvGuard env;
  clear_xdg(env);
  // An empty HOME counts as none; otherwise the folders would end up directly under the root.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    env.set("HOME", home);
    EXPECT_EQ(qv::default_kiv_data_dir(), "");
    EXPECT_EQ(qv::default_backup_root(), "");
  }
}

TEST(DefaultFolders, UnderHome) {
  kivtest::TempDir t;
  EnvGuard env;
  clear_xdg(env);
  env.set("HOME", t.path().c_str());
  EXPECT_EQ(qv::default_kiv_data_dir(), t.path() + "/.local/share/DovraneKiv");
  EXPECT_EQ(qv::default_backup_root(), t.path() + "/Documents/Thandrel Backups");
  std::string tmp = qv::default_temp_dir();
  EXPECT_EQ(tmp, t.path() + "/.cache/DovraneKiv/tmp");
  struct stat st;
  // default_temp_dir also creates the folder, unlike the two calls above. lstat does not follow
  // links, so a link in its place would fail the check.
  ASSERT_EQ(::lstat(tmp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  env.set("XDG_DATA_HOME", (t.path() + "/data").c_str());
  EXPECT_EQ(qv::default_kiv_data_dir(), t.path() + "/data/DovraneKiv");
}

TEST(DefaultFolders, BackupRootUsesForwardSlashes) {
  kivtest::TempDir t;
  EnvGuard env;
  clear_xdg(env);
  // A single backslash, which Linux allows in a file name; the backup root turns it into a slash.
  std::string home = t.path() + "/odd\\home";
  env.set("HOME", home.c_str());
  EXPECT_EQ(qv::default_backup_root(), t.path() + "/odd/home/Documents/Thandrel Backups");
}

TEST(DefaultFolders, TempDirThatCannotBeMadeIsUnknown) {
  kivtest::TempDir t;
  EnvGuard env;
  clear_xdg(env);
  env.set("HOME", t.path().c_str());
  // With a file at .cache no folder can be made below it.
  t.write(".cache", "a file where the cache folder should be");
  EXPECT_EQ(qv::default_temp_dir(), "");
}

TEST(SystemParts, ClockAndProcess) {
  auto clock = qv::make_system_clock();
  EXPECT_TRUE(std::regex_match(clock->now(), std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)"))) << clock->now();
  // The check reads the process table it is given, never the machine's own:
  // a game the player runs beside the tests is not seen.
  kivtest::TempDir t;
  const kivtest::ProcTable procs(t.sub("proc"));
  auto wow = qv::make_real_wow_process(procs.root());
  procs.add("120", "/usr/bin/bash", {"bash"});
  EXPECT_FALSE(wow->running("/no/such/World of Warcraft"));
  // The path asked about does not exist and differs from the one the process runs from.
  procs.add("121", "/home/u/Games/World of Warcraft/_classic_era_/WowClassic.exe");
  EXPECT_TRUE(wow->running("/no/such/World of Warcraft"));  // any copy of the game counts
  procs.remove(121);
  EXPECT_FALSE(wow->running("/no/such/World of Warcraft"));
}

}  // namespace
