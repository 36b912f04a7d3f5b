// An install killed at any moment loses nothing: every add-on folder that
// was in the game before is afterwards either in place, or parked in a
// hidden folder, or in the backup, byte for byte; the settings and the
// other add-ons are untouched; the player's plans, tickets and prices in
// "DovraneSuite_Plans" are afterwards in place, byte for byte, whether the
// old or the new folder stands. The install runs in a child process that is
// killed at each of its disk changes in turn, also with every simulated
// failure point, and "kivtool install" is killed at random moments after a
// plan was sent with "kivtool send-plan".
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/suite_status.h"
#include "install_fixture.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/run_tool.h"
#include "testsupport/scripted_process.h"

using insttest::Game;
using insttest::names_in;
using insttest::tree_digest;

extern char** environ;

namespace {

struct Snapshot {
  // version folder -> add-on name -> digest
  std::map<std::string, std::map<std::string, std::string>> addons;
  std::map<std::string, std::string> wtf;
  // version folder + "/" + data file of the plans folder -> its bytes
  std::map<std::string, std::string> plans;
};

std::string plans_dir(const std::string& version_dir) { return Game::addons(version_dir) + "/DovraneSuite_Plans"; }

Snapshot snapshot(const Game& g) {
  Snapshot s;
  for (const std::string& v : {g.classic, g.forever}) {
    for (const std::string& n : names_in(Game::addons(v))) s.addons[v][n] = tree_digest(Game::addons(v) + "/" + n);
    s.wtf[v] = tree_digest(v + "/WTF");
    for (const char* name : qv_plans_data) {
      const std::string p = plans_dir(v) + "/" + name;
      if (access(p.c_str(), F_OK) == 0) s.plans[v + "/" + name] = kivtest::TempDir::read(p);
    }
  }
  return s;
}

bool family(const std::string& n) {
  return qv_name_starts(n.c_str(), "DovraneSuite") || qv_name_starts(n.c_str(), "Thandrel");
}
bool saved_data(const std::string& n) {
  return qv_name_eq(n.c_str(), "DovraneSuite_Data") || qv_name_eq(n.c_str(), "Thandrel_Data");
}

// Every folder of the snapshot can be had back.
void expect_recoverable(const Game& g, const Snapshot& before, const std::string& when) {
  SCOPED_TRACE(when);
  for (const auto& [v, folders] : before.addons) {
    const std::string a = Game::addons(v);
    const std::string leaf = v.substr(v.rfind('/') + 1);
    EXPECT_EQ(tree_digest(v + "/WTF"), before.wtf.at(v));
    for (const auto& [name, digest] : folders) {
      // The stand-in "Lodemark" is moved aside like the family folders.
      bool moves = (family(name) && !saved_data(name)) || name == "Lodemark";
      if (!moves) {
        // Never moved by the install.
        EXPECT_EQ(tree_digest(a + "/" + name), digest) << name;
        continue;
      }
      std::vector<std::string> places = {a + "/" + name};
      for (const std::string& h : names_in(a))
        if (h.rfind(".thandrel-old-", 0) == 0) places.push_back(a + "/" + h + "/" + name);
      for (const std::string& b : names_in(g.backups))
        places.push_back(g.backups + "/" + b + "/" + leaf + "/AddOns/" + name);
      bool found = false;
      for (const std::string& p : places) found = found || tree_digest(p) == digest;
      EXPECT_TRUE(found) << leaf << "/" << name << " is lost";
    }
  }
}

// Runs the recovery the next start (or the next install) runs, and checks
// that every suite folder is as it was before, or, when the install had
// been committed, that both version folders hold the new version whole; the
// other add-ons and WTF are untouched and nothing hidden is left.
void expect_whole_after_recovery(const Game& g, const Snapshot& before, const std::string& when) {
  SCOPED_TRACE(when);
  const int lock = qv_lock_root(g.root().c_str());
  ASSERT_GE(lock, 0);
  std::vector<std::string> lines;
  qv_ui ui{&lines, [](void* c, const char* l) { static_cast<std::vector<std::string>*>(c)->push_back(l); }, nullptr,
           nullptr, nullptr};
  qv_recover_root(g.root().c_str(), &ui);
  qv_unlock_root(lock);
  Snapshot after = snapshot(g);
  EXPECT_EQ(after.wtf, before.wtf);
  EXPECT_EQ(after.plans, before.plans) << "the plans, tickets or prices changed";
  bool old_whole = after.addons == before.addons;
  bool new_whole = true;
  auto fs = qv::make_real_file_system();
  for (const qv::WowFlavor& f : g.both()) {
    qv::SuiteStatus st = qv::read_suite_status(*fs, f);
    new_whole = new_whole && st.state == 1 && st.version == g.version;
    for (const auto& [name, digest] : before.addons.at(f.dir)) {
      if ((family(name) && !saved_data(name)) || name == "Lodemark") continue;
      new_whole = new_whole && after.addons.at(f.dir).count(name) && after.addons.at(f.dir).at(name) == digest;
    }
  }
  EXPECT_TRUE(old_whole || new_whole) << "mixed after recovery";
  for (const std::string& v : {g.classic, g.forever}) {
    EXPECT_FALSE(insttest::any_hidden(Game::addons(v))) << v;
  }
}

// Runs an install in a child. With kill_at_change > 0 the child kills
// itself just before that disk change of the transaction. Returns the
// child's wait status; the number of changes it made is written to *changes
// when it finished.
int run_child(const Game& g, int kill_at_change, int* changes = nullptr, const std::string& fail_at = "") {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    static int seen, target;
    seen = 0;
    target = kill_at_change;
    qv_txn_set_hook(
        [](void*, const char*, const char*, const char*) {
          if (++seen == target) raise(SIGKILL);
          return 0;
        },
        nullptr);
    kivtest::ScriptedProcess wow(false);
    qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options(fail_at));
    (void)!write(fds[1], &seen, sizeof seen);
    _exit(static_cast<int>(r.code));
  }
  close(fds[1]);
  int n = 0;
  if (read(fds[0], &n, sizeof n) == sizeof n && changes) *changes = n;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

kivtest::SuiteSpec spec_with_guide(int files, std::size_t bytes) {
  kivtest::SuiteSpec s;
  s.guide_version = "1.4";
  s.files_per_folder = files;
  s.file_bytes = bytes;
  return s;
}

void add_lodemark(const Game& g) {
  kivtest::GameFixture::write_file(Game::addons(g.forever) + "/Lodemark/Lodemark.toc", "## X-Dovrane-StandIn: 1\n");
}

// The player's data files in both plans folders, as sends, the tickets
// writer and the price writer leave them.
void add_plans_data(const Game& g) {
  for (const std::string& v : {g.classic, g.forever})
    for (const char* name : qv_plans_data)
      kivtest::GameFixture::write_file(plans_dir(v) + "/" + name,
                                       std::string("-- ") + name + " of " + v + "\r\nX = { 1, 2, \"\xc3\xa9\" }\n");
}

// The plain install is killed before each of its disk changes; an install
// at each simulated failure point (which then undoes) before every second
// one, the two points that fail alike ("copy" and "copy:_classic_era_", and
// so on) taking turns, so together they are killed at each change too.
TEST(InstallCrash, KilledAtEveryDiskChangeAndFailurePoint) {
  std::vector<std::string> points = {""};
  for (const std::string& p : qv::install_fail_points()) points.push_back(p);
  for (std::size_t i = 0; i < points.size(); i++) {
    const std::string& point = points[i];
    const int stride = point.empty() ? 1 : 2;
    SCOPED_TRACE("fail at '" + point + "'");
    int total = 0;
    {
      Game g(spec_with_guide(1, 100));
      add_lodemark(g);
      add_plans_data(g);
      int status = run_child(g, 0, &total, point);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (point.empty() ? 0 : 6)) << status;
      ASSERT_GT(total, point.empty() ? 20 : 5);
    }
    for (int k = 1 + static_cast<int>(i % stride); k <= total; k += stride) {
      Game g(spec_with_guide(1, 100));
      add_lodemark(g);
      add_plans_data(g);
      Snapshot before = snapshot(g);
      int status = run_child(g, k, nullptr, point);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "change " << k << ": " << status;
      const std::string when = "killed before change " + std::to_string(k) + " of " + std::to_string(total);
      expect_recoverable(g, before, when);
      expect_whole_after_recovery(g, before, when);
    }
  }
}

// Starts "kivtool install" into g's game root in a child process, its
// output thrown away; returns the child's id. kivtool sees the game
// processes of an empty table, never the machine's.
pid_t start_kivtool_install(const Game& g) {
  const std::vector<std::string> words = {kivtest::kivtool_path(), "install", g.payload, g.root(),
                                          "--backup-root",         g.backups};
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const auto [name, root] = kivtest::ProcTable::empty().program_env();
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(name + "=", 0) != 0) env_store.emplace_back(*e);
  env_store.push_back(name + "=" + root);
  std::vector<char*> envp;
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

void sleep_for(std::chrono::microseconds d) {
  if (d.count() <= 0) return;
  struct timespec ts = {static_cast<time_t>(d.count() / 1000000), static_cast<long>(d.count() % 1000000) * 1000};
  nanosleep(&ts, nullptr);
}

// "kivtool install" killed at random moments: 100 by default (set
// KIV_CRASH_ROUNDS for another count), four processes at a time, each into
// its own game.
TEST(InstallCrash, KivtoolKilledAtRandomMoments) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  int rounds = 100;
  if (const char* n = std::getenv("KIV_CRASH_ROUNDS")) rounds = std::max(1, std::atoi(n));
  constexpr int kAtOnce = 4;
  // A plan sent into each version folder first, with the tickets and
  // prices files that send makes.
  auto make = [] {
    auto g = std::make_unique<Game>(spec_with_guide(40, 4000));
    add_lodemark(*g);
    for (const auto& [word, dir] : {std::pair<std::string, std::string>{"era", g->classic}, {"forever", g->forever}}) {
      const std::string plan =
          g->tmp.write("plan-" + word + ".lua",
                       "Plan = { id = \"p1\", type = \"leveling\", title = \"A plan\", character = \"Kaela\", realm = "
                       "\"Redwater\", flavor = \"" +
                           word +
                           "\", mode = \"replan\", keep = \"saved\", steps = { { target = { "
                           "kind = \"quest\", id = 100, action = \"accept\" } } } }\n");
      const kivtest::ToolRun sent =
          kivtest::run_kivtool("send-plan " + kivtest::shell_quote(dir) + " " + kivtest::shell_quote(plan));
      EXPECT_EQ(sent.status, 0) << sent.err;
    }
    return g;
  };
  std::chrono::microseconds full{0};
  {
    auto g = make();
    auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(start_kivtool_install(*g), &status, 0);
    full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(qv::read_suite_status(*qv::make_real_file_system(), g->both()[1]).version, g->version);
  }
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<long> pick(1, full.count() + full.count() / 10);
  for (int done = 0; done < rounds; done += kAtOnce) {
    struct Run {
      std::unique_ptr<Game> g;
      Snapshot before;
      std::chrono::microseconds at;
      pid_t pid;
    };
    std::vector<Run> runs;
    for (int i = 0; i < kAtOnce && done + i < rounds; i++) {
      Run r{make(), {}, std::chrono::microseconds{pick(rng)}, -1};
      r.before = snapshot(*r.g);
      runs.push_back(std::move(r));
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.at < b.at; });
    const auto t0 = std::chrono::steady_clock::now();
    for (Run& r : runs) r.pid = start_kivtool_install(*r.g);
    for (Run& r : runs) {
      sleep_for(r.at - std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0));
      kill(r.pid, SIGKILL);
    }
    for (Run& r : runs) {
      int status = 0;
      waitpid(r.pid, &status, 0);
      const std::string when =
          "kivtool killed after " + std::to_string(r.at.count()) + " us of " + std::to_string(full.count());
      expect_recoverable(*r.g, r.before, when);
      expect_whole_after_recovery(*r.g, r.before, when);
    }
  }
}

}  // namespace
