// An install killed while it holds the plans folder aside, then a plan
// send, a ticket write and a price write before anything recovers it: the
// writers finish the stopped install first, so afterwards every plan that
// was sent, every older plan, the newest tickets and prices are in the
// game's files and no hidden folder holds a plans folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install_fixture.h"
#include "testsupport/run_tool.h"
#include "testsupport/scripted_process.h"

using insttest::Game;
using kivtest::shell_quote;

namespace {

// Where in the install the child is killed, always in "_forever_".
enum class KillAt { Parked, NewPlaced, BeforeCommit, DuringUndo };

struct KillCase {
  const char* name;
  KillAt at;
  const char* fail_at;  // the simulated failure that makes the install undo, or ""
};

bool ends_with(const char* s, const char* tail) {
  const std::size_t n = std::strlen(s), m = std::strlen(tail);
  return n >= m && std::strcmp(s + n - m, tail) == 0;
}

// Runs the install into both version folders in a child that kills itself
// at the case's moment. Returns the wait status.
int run_killed_install(const Game& g, const KillCase& c) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    static KillAt at;
    static bool armed;
    at = c.at;
    armed = false;
    qv_txn_set_hook(
        [](void*, const char* op, const char* path, const char* path2) {
          if (armed) raise(SIGKILL);  // the change after the one looked for
          const bool forever = std::strstr(path, "/_forever_/") != nullptr;
          const std::string o = op;
          switch (at) {
            case KillAt::Parked:
              armed = forever && o == "rename" && ends_with(path, "/DovraneSuite_Plans") && path2 &&
                      std::strstr(path2, "/.thandrel-old-");
              break;
            case KillAt::NewPlaced:
              armed = forever && o == "rename" && ends_with(path, "/DovraneSuite_Plans") &&
                      std::strstr(path, "/.thandrel-new-");
              break;
            case KillAt::BeforeCommit:
              if (o == "log" && path2 && std::strcmp(path2, "commit") == 0) raise(SIGKILL);
              break;
            case KillAt::DuringUndo:
              armed = forever && o == "log" && path2 && std::strcmp(path2, "unplaced") == 0;
              break;
          }
          return 0;
        },
        nullptr);
    kivtest::ScriptedProcess wow(false);
    const qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options(c.fail_at));
    _exit(static_cast<int>(r.code));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::string plan_text(const std::string& id, const std::string& title) {
  return "Plan = { id = \"" + id + "\", type = \"leveling\", title = \"" + title +
         "\", character = \"Kaela\", realm = \"Redwater\", flavor = \"forever\", mode = \"replan\", keep = "
         "\"saved\", steps = { { target = { kind = \"quest\", id = 100, action = \"accept\" } } } }\n";
}

kivtest::ToolRun send(const Game& g, const std::string& id, const std::string& title) {
  const std::string file = g.tmp.write("plan-" + id + ".lua", plan_text(id, title));
  return kivtest::run_kivtool("send-plan --keep-older " + shell_quote(g.forever) + " " + shell_quote(file));
}

kivtest::ToolRun write_tickets(const Game& g, const std::string& stamp, const std::string& tickets) {
  return kivtest::run_kivtool("write-tickets " + shell_quote(g.forever) + " --stamp " + stamp + " " + tickets);
}

kivtest::ToolRun write_prices(const Game& g, const std::string& stamp) {
  return kivtest::run_kivtool("write-prices " + shell_quote(g.forever) + " eu --stamp " + stamp);
}

std::string plans_file(const Game& g, const char* name) {
  return kivtest::TempDir::read(Game::addons(g.forever) + "/DovraneSuite_Plans/" + name);
}

// No hidden folder of an install is left, in either version folder.
void expect_nothing_hidden(const Game& g) {
  for (const std::string& v : {g.classic, g.forever}) EXPECT_FALSE(insttest::any_hidden(Game::addons(v))) << v;
}

// What the player had before the install: three plans, tickets and prices.
void older_data(const Game& g) {
  for (const char* id : {"p1", "p2", "p3"}) ASSERT_EQ(send(g, id, std::string("Old ") + id).status, 0);
  ASSERT_EQ(write_tickets(g, "s1", "r-1:DS-1:1:open").status, 0);
  ASSERT_EQ(write_prices(g, "s1").status, 0);
}

// After the kill, the writes, then the recovery: every plan, the newest
// tickets and prices. A background start after the writes runs its own
// price pass, whose file is newer still.
void expect_all_kept(const Game& g, bool prices_rewritten = false) {
  const std::string plans = plans_file(g, "Plans.lua");
  for (const char* title : {"Old p1", "Old p2", "Old p3", "New p4"})
    EXPECT_NE(plans.find(std::string("\"") + title + "\""), std::string::npos) << title << " is lost:\n" << plans;
  const std::string tickets = plans_file(g, "Tickets.lua");
  EXPECT_NE(tickets.find("\"DS-2\""), std::string::npos) << tickets;
  EXPECT_NE(tickets.find("\"s2\""), std::string::npos) << tickets;
  const std::string prices = plans_file(g, "Prices.lua");
  if (prices_rewritten) {
    EXPECT_EQ(prices.find("\"s1\""), std::string::npos) << prices;
    EXPECT_NE(prices.find("stamp = \""), std::string::npos) << prices;
  } else {
    EXPECT_NE(prices.find("\"s2\""), std::string::npos) << prices;
  }
  expect_nothing_hidden(g);
}

const KillCase kKillCases[] = {
    {"parked", KillAt::Parked, ""},
    {"new placed", KillAt::NewPlaced, ""},
    {"before commit", KillAt::BeforeCommit, ""},
    {"during undo", KillAt::DuringUndo, "verify:_forever_"},
};

// Each write runs first after the kill in turn, so each of them meets the
// stopped install.
TEST(StoppedInstallWriters, EachWriterFinishesTheStoppedInstallFirst) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  for (const KillCase& c : kKillCases) {
    for (int first = 0; first < 3; first++) {
      SCOPED_TRACE(std::string(c.name) + ", first writer " + std::to_string(first));
      Game g;
      older_data(g);
      const int status = run_killed_install(g, c);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      ASSERT_TRUE(insttest::any_hidden(Game::addons(g.forever)));

      for (int k = 0; k < 3; k++) {
        const int which = (first + k) % 3;
        const kivtest::ToolRun r = which == 0   ? send(g, "p4", "New p4")
                                   : which == 1 ? write_tickets(g, "s2", "r-1:DS-1:1:open r-2:DS-2:2:open")
                                                : write_prices(g, "s2");
        EXPECT_EQ(r.status, 0) << which << ": " << r.out << r.err;
        if (k == 0) {
          // The first writer says that it finished the install first.
          EXPECT_NE(r.out.find("had been stopped halfway; it was finished first"), std::string::npos) << r.out;
          expect_nothing_hidden(g);
        }
      }
      // A home of its own: recover also sweeps the program's own folders.
      const std::string home = g.tmp.sub("home");
      std::filesystem::create_directories(home);
      const kivtest::ToolRun rec =
          kivtest::run_kivtool("recover " + shell_quote(g.root()), kivtest::home_options(home));
      EXPECT_EQ(rec.status, 0) << rec.err;
      EXPECT_EQ(rec.out, "nothing to recover\n");
      expect_all_kept(g);
    }
  }
}

// The window program of this build.
std::string program_path() { return std::string(KIV_BINARY_DIR) + "/ui/dovrane-kiv"; }

// Starts the window program in background mode with the game under the
// home's Games folder, no game running: it finishes stopped installs at its
// start, runs its final pass and ends.
void background_start(const Game& g) {
  const std::string home = g.tmp.sub("home");
  if (!std::filesystem::exists(home + "/Games")) {
    std::filesystem::create_directories(home);
    std::filesystem::create_directory_symlink(g.tmp.path(), home + "/Games");
  }
  kivtest::ToolOptions o = kivtest::home_options(home);
  o.env.insert(o.env.end(), {{"QT_QPA_PLATFORM", "offscreen"}, {"KIV_TEST_BACKGROUND_TIMES", "quit=200"}});
  o.unset_env.insert(o.unset_env.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
  const kivtest::ToolRun bg = kivtest::run_shell("timeout 60 " + shell_quote(program_path()) + " --background", o);
  EXPECT_EQ(bg.status, 0) << bg.out << bg.err;
}

// The same kills and writes with the window program started in background
// mode in place of "kivtool recover", after the writes and before them.
TEST(StoppedInstallWriters, TheBackgroundStartLosesNothing) {
  if (!kivtest::kivtool_built() || access(program_path().c_str(), X_OK) != 0)
    GTEST_SKIP() << "kivtool or the program is not built";
  for (const KillCase& c : kKillCases) {
    for (const bool start_first : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (start_first ? ", started before the writes" : ", started after them"));
      Game g;
      older_data(g);
      ASSERT_TRUE(WIFSIGNALED(run_killed_install(g, c)));
      if (start_first) {
        background_start(g);
        expect_nothing_hidden(g);
      }
      EXPECT_EQ(send(g, "p4", "New p4").status, 0);
      EXPECT_EQ(write_tickets(g, "s2", "r-1:DS-1:1:open r-2:DS-2:2:open").status, 0);
      EXPECT_EQ(write_prices(g, "s2").status, 0);
      if (!start_first) background_start(g);
      expect_all_kept(g, !start_first);
    }
  }
}

// A stopped install that cannot be finished (a parked folder whose name is
// taken in AddOns by a file): the write refuses, names what is kept, and
// changes nothing.
TEST(StoppedInstallWriters, AWriteRefusesWhenTheInstallCannotBeFinished) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  Game g;
  older_data(g);
  ASSERT_TRUE(WIFSIGNALED(run_killed_install(g, kKillCases[0])));
  // Something else now holds the parked folder's name.
  const std::string in_the_way = Game::addons(g.forever) + "/DovraneSuite_Plans";
  kivtest::GameFixture::write_file(in_the_way, "not a folder\n");
  const kivtest::ToolRun r = send(g, "p4", "New p4");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("was stopped halfway and could not be finished"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("could not move back DovraneSuite_Plans: it is kept in"), std::string::npos) << r.err;
  EXPECT_EQ(kivtest::TempDir::read(in_the_way), "not a folder\n") << "something was written beside the parked folder";
}

// A writer of an earlier build did not wait for the stopped install and made
// a new plans folder beside the parked one, with a plan sent since, a newer
// copy of an older plan and newer tickets; its prices are older than the
// parked ones. Whatever comes next (the recovery or a writer of this build)
// merges the two: every plan, the newest tickets and prices, the parked
// folder's .toc files, no hidden folder, and the new folder's copy kept in
// the backups.
TEST(StoppedInstallWriters, APlansFolderMadeBesideTheParkedOneIsMerged) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  enum class Next { Recover, Send, BackgroundStart };
  for (const Next next : {Next::Recover, Next::Send, Next::BackgroundStart}) {
    if (next == Next::BackgroundStart && access(program_path().c_str(), X_OK) != 0) continue;
    const bool by_recover = next != Next::Send;
    SCOPED_TRACE(next == Next::Recover ? "kivtool recover" : next == Next::Send ? "a send first" : "background start");
    Game g;
    older_data(g);
    ASSERT_EQ(write_prices(g, "s3").status, 0);
    const std::string toc = plans_file(g, "DovraneSuite_Plans.toc");
    ASSERT_TRUE(WIFSIGNALED(run_killed_install(g, kKillCases[0])));
    const std::string live = Game::addons(g.forever) + "/DovraneSuite_Plans";
    ASSERT_FALSE(std::filesystem::exists(live));

    // The earlier build's writes, made in a game of their own and moved in.
    Game other;
    for (const char* id : {"p1", "p2", "p3"}) ASSERT_EQ(send(other, id, std::string("Old ") + id).status, 0);
    ASSERT_EQ(send(other, "p2", "Newer p2").status, 0);
    ASSERT_EQ(send(other, "p4", "New p4").status, 0);
    ASSERT_EQ(write_tickets(other, "s2", "r-1:DS-1:1:open r-2:DS-2:2:open").status, 0);
    ASSERT_EQ(write_prices(other, "s2").status, 0);
    std::filesystem::copy(Game::addons(other.forever) + "/DovraneSuite_Plans", live,
                          std::filesystem::copy_options::recursive);
    kivtest::GameFixture::write_file(live + "/DovraneSuite_Plans.toc", "## Title: made by an earlier build\n");

    const std::string home = g.tmp.sub("home");
    kivtest::ToolOptions o = kivtest::home_options(home);
    kivtest::ToolRun r;
    if (next == Next::BackgroundStart) {
      // Its words go to its journal; its own price pass writes prices anew.
      background_start(g);
      r.status = 0;
    } else {
      r = next == Next::Recover
              ? kivtest::run_kivtool("recover " + shell_quote(g.root()), o)
              : kivtest::run_kivtool("send-plan --keep-older " + shell_quote(g.forever) + " " +
                                         shell_quote(g.tmp.write("plan-p5.lua", plan_text("p5", "New p5"))),
                                     o);
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (next != Next::BackgroundStart) {
      EXPECT_NE(r.out.find("DovraneSuite_Plans had been made again in " + live +
                           " while the old one was parked; the two were merged:"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("Plans.lua: 2 kept, 1 added from the new folder, 1 taken from the new folder in place of "
                           "an older copy"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("Tickets.lua: the newer one (stamp \"s2\"), from the new folder"), std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("Prices.lua: the newer one (stamp \"s3\"), from the parked folder"), std::string::npos)
          << r.out;
    }

    const std::string plans = plans_file(g, "Plans.lua");
    for (const char* title : {"Old p1", "Newer p2", "Old p3", "New p4"})
      EXPECT_NE(plans.find(std::string("\"") + title + "\""), std::string::npos) << title << " is lost:\n" << plans;
    EXPECT_EQ(plans.find("\"Old p2\""), std::string::npos) << plans;
    if (!by_recover) {
      EXPECT_NE(plans.find("\"New p5\""), std::string::npos) << plans;
    }
    EXPECT_NE(plans_file(g, "Tickets.lua").find("\"DS-2\""), std::string::npos);
    if (next != Next::BackgroundStart) {
      EXPECT_NE(plans_file(g, "Prices.lua").find("\"s3\""), std::string::npos);
    }
    EXPECT_EQ(plans_file(g, "DovraneSuite_Plans.toc"), toc);
    expect_nothing_hidden(g);

    // The new folder as it was, in the backups.
    std::vector<std::string> kept;
    const std::string backups = home + "/Documents/Thandrel Backups";
    for (const std::string& n : insttest::names_in(backups))
      if (n.rfind("plans-", 0) == 0) kept.push_back(n);
    ASSERT_EQ(kept.size(), 1u) << r.out;
    const std::string copy = backups + "/" + kept[0] + "/_forever_/AddOns/DovraneSuite_Plans";
    EXPECT_EQ(kivtest::TempDir::read(copy + "/DovraneSuite_Plans.toc"), "## Title: made by an earlier build\n");
    EXPECT_NE(kivtest::TempDir::read(copy + "/Plans.lua").find("\"New p4\""), std::string::npos);

    const kivtest::ToolRun again = kivtest::run_kivtool("recover " + shell_quote(g.root()), o);
    EXPECT_EQ(again.out, "nothing to recover\n");
  }
}

}  // namespace
