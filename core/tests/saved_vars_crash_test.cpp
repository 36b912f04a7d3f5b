// A writer killed at random moments: a child process writes one table over and
// over while the parent kills it with SIGKILL after a random delay. After
// every kill the live file must read as plain data holding exactly the old or
// the new content, and every backup folder the listing shows must hold a whole
// copy.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "core/lua_reader.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::GameFixture;

qv::Value generation(int n) {
  auto p = qv::parse_saved_variables("v = { generation = " + std::to_string(n) + " }");
  return p.file->assignments.at(0).value;
}

TEST(SavedVarsWriterCrash, KilledAtRandomMomentsLosesNothing) {
  kivtest::TempDir t;
  const std::string version = GameFixture::under(t.path()).add_forever();
  const std::string backups = t.sub("backups");
  // A file of the game's layout with a hand-made comment, a ";" and other tables.
  std::string text = GameFixture::saved_vars_text({{"DovraneSuiteDB", GameFixture::sample_table(1, 40)}});
  text += "-- a comment of the user\nDovraneSuiteAuctionDB = { [\"x\"] = 1 } ;\n";
  text += GameFixture::saved_vars_text({{"DovraneSuiteReportsDB", GameFixture::sample_table(2, 40)}});
  qv::SavedVarsFile file;
  file.flavor_dir = version;
  file.flavor = qv::Flavor::Forever;
  file.account = "ACC";
  const std::string live = GameFixture::write_account_saved(version, "ACC", "DovraneSuite.lua", text);

  qv::RealFileSystem fs;
  kivtest::ScriptedProcess wow(false);
  qv::SystemClock clock;

  // The two contents the file may hold: the value merged in is generation 1 or 2.
  std::set<std::string> live_contents;
  auto remember = [&] { live_contents.insert(kivtest::TempDir::read(live)); };
  auto started = std::chrono::steady_clock::now();
  {
    qv::SavedVarsWriter w(fs, wow, clock, backups, 5);
    ASSERT_EQ(w.write_table(file, "DovraneSuiteDB", generation(1)).status, qv::WriteStatus::ok);
    remember();
    ASSERT_EQ(w.write_table(file, "DovraneSuiteDB", generation(2)).status, qv::WriteStatus::ok);
    remember();
  }
  const auto one_write = (std::chrono::steady_clock::now() - started) / 2;
  ASSERT_EQ(live_contents.size(), 2u);
  std::set<std::string> contents = live_contents;
  contents.insert(text);  // backups may still hold the very first text

  std::mt19937 rng(20240305);
  // Kill moments spread over a few whole writes, the start-up of the child included.
  // (Bounded so that a slow disk does not make the test slow.)
  const long long span_us =
      std::clamp<long long>(4 * std::chrono::duration_cast<std::chrono::microseconds>(one_write).count(), 200, 20000);
  std::uniform_int_distribution<long long> delay(0, span_us);

  const qv::SavedVarsReader reader(&fs);
  std::size_t most_backups = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      qv::SavedVarsWriter w(fs, wow, clock, backups, 5);
      for (int n = round;; ++n) w.write_table(file, "DovraneSuiteDB", generation(1 + n % 2));
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    qv::ReadResult now = reader.read(live);
    ASSERT_EQ(now.status, qv::ReadStatus::ok) << now.message;
    ASSERT_TRUE(live_contents.count(now.text)) << now.text.size() << " bytes: " << now.text.substr(0, 200);

    qv::SavedVarsWriter look(fs, wow, clock, backups, 5);
    std::vector<std::string> names = look.list_backups();
    for (const auto& name : names) {
      qv::ReadResult copy = reader.read(qv::SavedVarsWriter::backup_file_in(backups + "/" + name, file));
      ASSERT_EQ(copy.status, qv::ReadStatus::ok) << name << ": " << copy.message;
      ASSERT_TRUE(contents.count(copy.text)) << name;
    }
    // Pruning never takes the count of backups below the number kept.
    ASSERT_GE(names.size(), std::min<std::size_t>(most_backups, 5));
    most_backups = std::max(most_backups, names.size());
  }

  // What the kills left behind does not stand in the way of the next write.
  qv::SavedVarsWriter w(fs, wow, clock, backups, 5);
  qv::WriteResult r = w.write_table(file, "DovraneSuiteDB", generation(1));
  EXPECT_EQ(r.status, qv::WriteStatus::ok) << r.message;
  EXPECT_TRUE(live_contents.count(kivtest::TempDir::read(live)));
}

}  // namespace
