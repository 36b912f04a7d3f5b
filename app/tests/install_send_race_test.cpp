// Sends and ticket writes against a running install: the install holds the
// plans lock from carrying the plans folder's data files until its commit or
// undo, so a send that meets it waits and then writes into the folder that is
// there at the end, or is refused with words that say nothing was changed.
// Never is a plan or ticket reported written lost, and a send never makes a
// plans folder while the old one is moved aside.
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install/addon_installer.h"
#include "install/plans_lock.h"
#include "install/qvc/qv_lock.h"
#include "install/qvc/qv_txn.h"
#include "install/suite_status.h"
#include "plans/send_plans.h"
#include "plans/send_words.h"
#include "plans/tests/addon_game.h"
#include "plans/tests/plan_builders.h"
#include "reports/tickets_file.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/run_tool.h"
#include "testsupport/scripted_process.h"

namespace {

using kivtest::TempDir;

// A game with suite 2.0.0 in both version folders and three plans sent into
// WoW Forever, and two payloads to install.
struct RaceGame : plantest::Game {
  std::string payload_a = tmp.sub("payload-a"), payload_b = tmp.sub("payload-b"), backups = tmp.sub("backups");
  kivtest::FixedClock clock;
  RaceGame() {
    for (const std::string& v : {era_dir, forever_dir}) {
      kivtest::SuiteSpec old;
      old.version = "2.0.0";
      kivtest::write_suite(v + "/Interface/AddOns", old);
    }
    kivtest::SuiteSpec a, b;
    a.version = "2.1.0";
    b.version = "2.2.0";
    b.seed = 2;
    kivtest::write_suite(payload_a, a);
    kivtest::write_suite(payload_b, b);
    const auto fs = qv::make_real_file_system();
    for (const char* id : {"old1", "old2", "old3"})
      EXPECT_TRUE(kiv::send_plan_to_game(*fs, install(), plantest::leveling(id), clock).ok);
  }
  qv::InstallResult install_a(const std::string& fail_at = "") const {
    kivtest::ScriptedProcess wow(false);
    return qv::AddonInstaller(wow).install(fixture.root(), {era, forever}, {"2.1.0", payload_a, backups, fail_at});
  }
  std::vector<std::string> ids_in_file() const {
    std::vector<std::string> ids;
    for (const kiv::PlanRow& row :
         kiv::plans_in_game(*qv::make_real_file_system(), install(), qv::Flavor::Forever).rows)
      ids.push_back(row.id);
    return ids;
  }
};

// Runs f when the install is about to put the new "DovraneSuite_Plans" of
// WoW Forever in place: the old one is moved aside, the new one not there.
// With refuse set, that rename then fails (the install undoes).
struct AsideHook {
  std::function<void()> f;
  bool refuse = false;
  bool fired = false;
  AsideHook() { qv_txn_set_hook(&AsideHook::call, this); }
  ~AsideHook() { qv_txn_set_hook(nullptr, nullptr); }
  static int call(void* ctx, const char* op, const char* path, const char* path2) {
    auto* h = static_cast<AsideHook*>(ctx);
    const std::string from = path ? path : "", to = path2 ? path2 : "";
    const std::string tail = "/_forever_/Interface/AddOns/DovraneSuite_Plans";
    if (h->fired || std::string(op) != "rename" || to.size() < tail.size() ||
        to.compare(to.size() - tail.size(), tail.size(), tail) != 0 || from.find(".thandrel-new-") == std::string::npos)
      return 0;
    h->fired = true;
    h->f();
    return h->refuse ? 1 : 0;
  }
};

// Tells when a thread has started to wait for the plans lock.
struct WaitSeen {
  std::mutex m;
  std::condition_variable cv;
  bool waiting = false;
  WaitSeen() { qv_lock_set_wait_hook(&WaitSeen::call, this); }
  ~WaitSeen() { qv_lock_set_wait_hook(nullptr, nullptr); }
  static void call(void* ctx, const char*, const char*) {
    auto* w = static_cast<WaitSeen*>(ctx);
    std::lock_guard<std::mutex> lock(w->m);
    w->waiting = true;
    w->cv.notify_all();
  }
  // True once a thread waits; a hang guard ends the wait after a minute.
  bool wait() {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return waiting; });
  }
};

struct ShortWait {
  int before = qv::plans_lock_wait_ms();
  explicit ShortWait(int ms) { qv::set_plans_lock_wait_ms(ms); }
  ~ShortWait() { qv::set_plans_lock_wait_ms(before); }
};

}  // namespace

// Way A and way B: a send made while the old plans folder is aside waits for
// the install, then sends into the folder that is there at the end; both
// the install's and the send's words are true.
TEST(InstallSendRace, ASendWhileTheOldFolderIsAsideWaitsAndKeepsEveryPlan) {
  for (const bool install_fails : {true, false}) {
    SCOPED_TRACE(install_fails ? "way A: the install fails and is undone" : "way B: the install commits");
    RaceGame g;
    const std::string plans_folder = g.addon(g.forever_dir);
    kiv::PlanSendOutcome sent;
    std::thread sender;
    bool aside_when_sent = false;
    {
      WaitSeen seen;
      AsideHook hook;
      hook.refuse = install_fails;
      hook.f = [&] {
        aside_when_sent = !qv_exists(plans_folder.c_str());
        sender = std::thread([&] {
          sent = kiv::send_plan_to_game(*qv::make_real_file_system(), g.install(), plantest::leveling("new"), g.clock);
        });
        EXPECT_TRUE(seen.wait()) << "the send did not wait for the install";
        EXPECT_FALSE(qv_exists(plans_folder.c_str())) << "a send made the plans folder during the install";
      };
      const qv::InstallResult r = g.install_a();
      sender.join();
      EXPECT_TRUE(hook.fired);
      if (install_fails) {
        EXPECT_EQ(r.code, qv::InstallCode::FailedPutBack);
        EXPECT_EQ(r.message, "could not put DovraneSuite_Plans in place (everything was put back)");
      } else {
        EXPECT_EQ(r.code, qv::InstallCode::Installed) << r.message;
      }
    }
    EXPECT_TRUE(aside_when_sent);
    EXPECT_TRUE(sent.ok) << sent.headline;
    EXPECT_EQ(sent.headline, kiv::plan_sent_words("A plan", qv::Flavor::Forever, false, false));
    EXPECT_EQ(g.ids_in_file(), (std::vector<std::string>{"old1", "old2", "old3", "new"}));
    EXPECT_EQ(qv::read_suite_status(*qv::make_real_file_system(), g.forever).version,
              install_fails ? "2.0.0" : "2.1.0");
  }
}

// A send that waits longer than it may is refused, says so, and changes
// nothing: it never makes a plans folder while the old one is aside.
TEST(InstallSendRace, ASendThatCannotWaitLongEnoughIsRefusedAndChangesNothing) {
  for (const bool install_fails : {true, false}) {
    SCOPED_TRACE(install_fails ? "way A" : "way B");
    RaceGame g;
    const std::string plans_folder = g.addon(g.forever_dir);
    kiv::PlanSendOutcome sent;
    qv::TicketFileWrite ticket;
    {
      const ShortWait wait(30);
      AsideHook hook;
      hook.refuse = install_fails;
      hook.f = [&] {
        // The install's own thread: the lock is the install's, so these wait
        // and give up.
        sent = kiv::send_plan_to_game(*qv::make_real_file_system(), g.install(), plantest::leveling("new"), g.clock);
        qv::TicketEntry e;
        e.report_id = "r1";
        e.record.ticket = "DS-1";
        e.record.number = 1;
        e.record.flavor = "forever";
        ticket = qv::write_tickets_file(*qv::make_real_file_system(), g.forever, {e}, "s1");
        EXPECT_FALSE(qv_exists(plans_folder.c_str())) << "a writer made the plans folder during the install";
      };
      EXPECT_EQ(g.install_a().code, install_fails ? qv::InstallCode::FailedPutBack : qv::InstallCode::Installed);
    }
    EXPECT_FALSE(sent.ok);
    EXPECT_EQ(sent.headline, kiv::plan_install_running_words(qv::Flavor::Forever));
    EXPECT_NE(sent.headline.find("nothing was changed"), std::string::npos);
    EXPECT_EQ(ticket.status, qv::PlanSendStatus::NotWritten);
    EXPECT_EQ(ticket.message, qv::kPlansInstallRunning);
    EXPECT_EQ(g.ids_in_file(), (std::vector<std::string>{"old1", "old2", "old3"}));
    EXPECT_FALSE(qv::read_tickets_file(*qv::make_real_file_system(), g.forever).has_value() &&
                 TempDir::read(plans_folder + "/Tickets.lua").find("DS-1") != std::string::npos);
  }
}

// Runs install A in a child process that is killed (exit status 9) before
// the nth change the transaction makes to the disk, or before the first
// change of the kind `at` (with the text `what`, when given). With `stop`
// set, reaching a change of that kind ends the child with 0 instead, so a
// kill point past it is not tried. Returns the child's exit status.
int install_killed_at(const RaceGame& g, int nth, const char* at = nullptr, const char* what = nullptr,
                      const char* stop = nullptr) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    struct Killer {
      int left;
      const char *at, *what, *stop;
      static int call(void* ctx, const char* op, const char*, const char* path2) {
        auto* k = static_cast<Killer*>(ctx);
        const std::string o = op ? op : "", p2 = path2 ? path2 : "";
        if (k->stop && o == k->stop) _exit(0);
        if (k->at ? o == k->at && (!k->what || p2 == k->what) : --k->left == 0) _exit(9);
        return 0;
      }
    } killer{nth, at, what, stop};
    qv_txn_set_hook(&Killer::call, &killer);
    _exit(g.install_a().code == qv::InstallCode::Installed ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Finishes what stopped installs left in the root, as the next install's
// start and "recover" do.
void recover_root(const std::string& root) {
  const int lock = qv_lock_root(root.c_str());
  ASSERT_GE(lock, 0);
  qv_recover_root(root.c_str(), nullptr);
  qv_unlock_root(lock);
}

// After the kills: a send, a removal of the plan just sent (which must find
// it), one more send, recovery; the file then holds the old plans and the
// last one sent, never the removed one. With root_held the next install (or
// "recover") holds the game root while the send comes, so the send cannot
// finish the stopped install first; it is finished after.
void send_remove_and_recover(const RaceGame& g, bool root_held) {
  const auto fs = qv::make_real_file_system();
  kiv::PlanSendOutcome sent;
  if (root_held) {
    const ShortWait wait(30);
    const int holder = qv_lock_root(g.fixture.root().c_str());
    ASSERT_GE(holder, 0);
    sent = kiv::send_plan_to_game(*fs, g.install(), plantest::leveling("fresh"), g.clock);
    qv_unlock_root(holder);
    recover_root(g.fixture.root());
    if (!sent.ok) {
      EXPECT_EQ(sent.headline, kiv::plan_install_running_words(qv::Flavor::Forever));
    }
  } else {
    sent = kiv::send_plan_to_game(*fs, g.install(), plantest::leveling("fresh"), g.clock);
    EXPECT_TRUE(sent.ok) << sent.headline;
  }
  if (sent.ok) {
    const kiv::PlanSendOutcome gone =
        kiv::remove_plan_from_game(*fs, g.install(), qv::Flavor::Forever, "fresh", g.clock, nullptr);
    EXPECT_TRUE(gone.ok) << gone.headline;
  }
  EXPECT_TRUE(kiv::send_plan_to_game(*fs, g.install(), plantest::leveling("last"), g.clock).ok);
  recover_root(g.fixture.root());
  EXPECT_EQ(g.ids_in_file(), (std::vector<std::string>{"old1", "old2", "old3", "last"}));
}

// An install killed before each change it makes to the disk, with the game
// root free or held when the send comes.
TEST(InstallSendRace, AfterAnInstallKilledAtEachStepARemovalFindsThePlanJustSent) {
  for (const bool root_held : {false, true}) {
    int points = 0;
    for (int kill_at = 1;; ++kill_at) {
      SCOPED_TRACE(std::string(root_held ? "root held, " : "root free, ") + "killed before change " +
                   std::to_string(kill_at));
      RaceGame g;
      const int status = install_killed_at(g, kill_at);
      if (status != 9) {
        EXPECT_EQ(status, 0) << "the install failed without a kill";
        break;
      }
      ++points;
      send_remove_and_recover(g, root_held);
    }
    std::cout << points << " kill points" << (root_held ? " with the root held\n" : "\n");
    EXPECT_GT(points, 20);
  }
}

// An install killed just before its commit, and the next one killed at each
// step of finishing it (its start's recovery), before anything of its own.
TEST(InstallSendRace, AfterARecoveryKilledAtEachStepARemovalFindsThePlanJustSent) {
  int points = 0;
  for (int kill_at = 1;; ++kill_at) {
    SCOPED_TRACE("recovery killed before change " + std::to_string(kill_at));
    RaceGame g;
    ASSERT_EQ(install_killed_at(g, 0, "log", "commit"), 9);
    const int status = install_killed_at(g, kill_at, nullptr, nullptr, "stage");
    if (status != 9) {
      EXPECT_EQ(status, 0);
      break;
    }
    ++points;
    send_remove_and_recover(g, kill_at % 2 == 0);
  }
  std::cout << points << " kill points in the recovery\n";
  EXPECT_GT(points, 5);
}

// While an install holds the game root (its checks and backup, before it takes
// the plans lock), a send that would make the plans folder waits for it and
// never makes the folder then.
TEST(InstallSendRace, NoPlansFolderIsMadeWhileAnInstallHoldsTheGameRoot) {
  plantest::Game g;  // nothing installed, no plans folder yet
  kivtest::FixedClock clock;
  const auto rfs = qv::make_real_file_system();
  const int install_lock = qv_lock_root(g.fixture.root().c_str());
  ASSERT_GE(install_lock, 0);
  {
    const ShortWait wait(30);
    const kiv::PlanSendOutcome sent = kiv::send_plan_to_game(*rfs, g.install(), plantest::leveling("a"), clock);
    EXPECT_FALSE(sent.ok);
    EXPECT_EQ(sent.headline, kiv::plan_install_running_words(qv::Flavor::Forever));
    EXPECT_FALSE(qv_exists(g.addon(g.forever_dir).c_str()));
  }
  // A send that waits long enough sends once the install is done.
  kiv::PlanSendOutcome later;
  {
    WaitSeen seen;
    std::thread sender([&] { later = kiv::send_plan_to_game(*rfs, g.install(), plantest::leveling("a"), clock); });
    EXPECT_TRUE(seen.wait());
    EXPECT_FALSE(qv_exists(g.addon(g.forever_dir).c_str()));
    qv_unlock_root(install_lock);
    sender.join();
  }
  EXPECT_TRUE(later.ok) << later.headline;
  const kiv::PlansInGame listing = kiv::plans_in_game(*rfs, g.install(), qv::Flavor::Forever);
  ASSERT_EQ(listing.rows.size(), 1u);
  EXPECT_EQ(listing.rows[0].id, "a");
}

// Installs in a loop in one process, sends and ticket writes in another: every
// plan and ticket reported written is in the files at the end, and no refused
// send shows. Run through kivtool, as anyone can run it from the shell.
TEST(InstallSendRace, InstallsInALoopAgainstSendsLoseNothing) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  RaceGame g;
  const kivtest::ToolRun r = kivtest::run_kivtool(
      "install-race " + kivtest::shell_quote(g.fixture.root()) + " " + kivtest::shell_quote(g.payload_a) + " " +
      kivtest::shell_quote(g.payload_b) + " " + kivtest::shell_quote(g.backups) + " --sends 520");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("sends 520 sent 520 refused 0 in "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("plans lost 0 refused but in the file 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" failed 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tickets lost 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("installs 0 "), std::string::npos) << r.out;
}

// The same with about half the installs killed at random and "recover" run
// in the race: the sends and removals meet installs stopped at any moment,
// finish them first, and lose nothing; no removal of a plan reported sent is
// refused, and no hidden folder is left at the end. The figures are printed
// for the record.
void killed_installs_race(const std::string& more) {
  RaceGame g;
  const kivtest::ToolRun r = kivtest::run_kivtool(
      "install-race " + kivtest::shell_quote(g.fixture.root()) + " " + kivtest::shell_quote(g.payload_a) + " " +
      kivtest::shell_quote(g.payload_b) + " " + kivtest::shell_quote(g.backups) + " --kills " + more);
  std::cout << r.out;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" refused 0 in "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" refused 0 removed but in the file 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("plans lost 0 refused but in the file 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tickets lost 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("hidden folders left 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" killed 0 "), std::string::npos) << r.out;
}

TEST(InstallSendRace, KilledInstallsAndRecoveryInTheRaceLoseNothing) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  killed_installs_race("--sends 1500 --seed 7");
}

// The long run, by hand (--gtest_also_run_disabled_tests): about a thousand
// killed installs among 2,000.
TEST(InstallSendRace, DISABLED_AThousandKilledInstalls) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  killed_installs_race("--sends 1000000 --installs 2000 --seed 11");
}
