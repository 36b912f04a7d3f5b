// Several processes changing the same file of the data folder at once: each
// read-change-write holds the file's lock, so no process's change is lost.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/kiv_store.h"
#include "core/ops_journal.h"
#include "core/session_archive.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

// Runs every task in a child process of its own, all at once; true when every
// child ended with 0.
bool run_at_once(const std::vector<std::function<int()>>& tasks) {
  // The pipe serves as a starting gate: nothing is ever written to it, and a child's read returns
  // only at end of file, once no process holds the write end.
  int go[2];
  if (pipe(go) != 0) return false;
  std::vector<pid_t> pids;
  for (const auto& task : tasks) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      // Each child inherits a copy of the write end. Keeping it open would make its own read, and
      // that of its siblings, wait forever.
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);  // wait for the start
      // _exit skips the exit handlers and stdio buffers copied from the parent, so the child
      // cannot print or finish the test run a second time.
      _exit(task());
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // every child starts now
  bool ok = true;
  for (pid_t pid : pids) {
    int status = 0;
    // Waiting comes before the check of ok, so every child is collected even after an earlier one
    // failed.
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

TEST(CrossProcess, JournalAddsOfTwoProcessesAreAllKept) {
  kivtest::TempDir t;
  const auto fs = qv::make_real_file_system();
  kivtest::FixedClock clock{"2024-05-01_10-00-00"};
  qv::KivStore store(fs.get(), t.sub("data"));
  auto adder = [&](const char* who) {
    // who is copied because adder's parameter is gone by the time the task runs; store and clock
    // outlive the tasks and are taken by reference.
    return [&, who] {
      qv::OpsJournal journal(&store, &clock, 2000);
      int failed = 0;
      for (int i = 0; i < 500; i++)
        if (!journal.add("test", who, std::to_string(i))) failed++;
      // The count is reduced to 0 or 1 because an exit status keeps only eight bits: 256 failures
      // returned as they are would read as 0.
      return failed == 0 ? 0 : 1;
    };
  };
  ASSERT_TRUE(run_at_once({adder("a"), adder("b")}));
  const auto lines = qv::OpsJournal(&store, &clock, 2000).lines();
  ASSERT_EQ(lines.size(), 1000u);
  // The two processes may interleave freely, but each one's numbers must rise by one from 0. The
  // sequence a0, b0, a1 passes; a1 before a0 does not.
  int a = 0, next_a = 0, next_b = 0;
  bool in_order = true;
  for (const auto& e : lines) {
    int& next = e.title == "a" ? next_a : next_b;
    in_order = in_order && e.text == std::to_string(next);
    next++;
    a += e.title == "a";
  }
  EXPECT_EQ(a, 500);
  EXPECT_TRUE(in_order) << "each process's entries keep their order";
}

TEST(CrossProcess, TwoArchiveImportsAtOnceKeepEveryRecord) {
  // How the two imports overlap depends on scheduling, so the race is run five times, each in a
  // new folder with an empty archive.
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    kivtest::TempDir t;
    kivtest::GameFixture game(t.sub("World of Warcraft"));
    const std::string version = game.add_forever();
    // Two characters, each with deaths of their own.
    std::vector<qv::SavedVarsFile> files;
    for (const std::string who : {"Aerin", "Brom"}) {
      std::string deaths;
      // The name is part of the id, giving Aerin0 to Aerin39 and Brom0 to Brom39. No two records
      // share an id, so a total below 80 means one import overwrote the other.
      for (int i = 0; i < 40; i++)
        deaths +=
            "{ id = \"" + who + std::to_string(i) + "\", zone = \"Westfall\", level = " + std::to_string(i) + " }, ";
      kivtest::GameFixture::write_character_saved(version, "ACC", "Stormhold", who, "DovraneSuite.lua",
                                                  "\nDovraneSuiteCharDB = { deaths = { " + deaths + "} }\n");
      qv::SavedVarsFile f;
      f.flavor_dir = version;
      f.flavor = qv::Flavor::Forever;
      f.account = "ACC";
      f.kind = qv::SavedVarsKind::Character;
      f.realm = "Stormhold";
      f.character = who;
      files.push_back(f);
    }
    const auto fs = qv::make_real_file_system();
    kivtest::FixedClock clock{"2024-05-01_10-00-00"};
    qv::KivStore store(fs.get(), t.sub("data"));
    auto importer = [&](std::size_t k) {
      return [&, k] {
        qv::SessionArchive archive(&store, &clock);
        auto r = archive.import_files({files[k]});
        // Requiring 40 added records makes a child fail if its own import fell short, apart from
        // the total checked afterwards.
        return r.status == qv::ArchiveImportStatus::Ok && r.deaths_added == 40 ? 0 : 1;
      };
    };
    ASSERT_TRUE(run_at_once({importer(0), importer(1)}));
    // The children's memory is gone with them, so what the parent counts here can only come from
    // the files they saved.
    qv::SessionArchive archive(&store, &clock);
    qv::StoreStatus st;
    EXPECT_EQ(archive.entries(qv::ArchiveKind::Deaths, &st).size(), 80u);
    EXPECT_EQ(st, qv::StoreStatus::ok);
  }
}

}  // namespace
