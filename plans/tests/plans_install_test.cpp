// The plans folder around an install: an install never leaves a ".toc" file
// of the plans add-on listing a missing file, and the recovery of the folder
// holds the plans lock as every writer does.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "addon_game.h"
#include "install/addon_installer.h"
#include "install/plans_tocs.h"
#include "install/qvc/qv_lock.h"
#include "install/qvc/qv_payload.h"
#include "plan_builders.h"
#include "plans/plan_file.h"
#include "plans/plans_addon.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::GameFixture;
using kivtest::TempDir;

// The files the ".toc" files in a folder list, each with the ".toc" that
// lists it.
std::vector<std::pair<std::string, std::string>> listed_files(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : kivtest::names_in(dir)) {
    if (!name.ends_with(".toc")) continue;
    std::istringstream toc(TempDir::read(dir + "/" + name));
    for (std::string line; std::getline(toc, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && !line.starts_with("#")) out.emplace_back(name, line);
    }
  }
  return out;
}

// An install into both version folders of a game whose plans folders hold
// what each case puts there (nothing: no suite at all), from a payload whose
// plans add-on carries the program's own three ".toc" files.
TEST(PlansAfterInstall, EveryFileATocListsIsThereAndWhatWasThereIsKept) {
  qv::make_first_plans_data_in_installs();
  const std::string version = "2.1.0";
  const std::string tickets = "DovraneSuiteTickets = { [\"t1\"] = 1 }\n";
  const struct {
    const char* what;
    bool old_suite;
    std::map<std::string, std::string> files;  // in each plans folder before
  } cases[] = {
      {"no suite yet", false, {}},
      {"a suite without plans data, and the player's notes", true, {{"notes.txt", "mine"}}},
      {"only tickets", true, {{"Tickets.lua", tickets}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plantest::Game g;
    const std::string payload = g.tmp.sub("payload");
    kivtest::SuiteSpec spec;
    spec.version = version;
    kivtest::write_suite(payload, spec);
    for (const qv::PlansAddonToc& toc : qv::plans_addon_tocs(version))
      GameFixture::write_file(payload + "/DovraneSuite_Plans/" + toc.name, toc.text);
    for (const std::string& v : {g.era_dir, g.forever_dir}) {
      GameFixture::make_dirs(v + "/Interface/AddOns");
      if (c.old_suite) {
        kivtest::SuiteSpec old;
        old.version = "2.0.0";
        kivtest::write_suite(v + "/Interface/AddOns", old);
      }
      for (const auto& [name, bytes] : c.files) GameFixture::write_file(g.addon(v) + "/" + name, bytes);
    }
    kivtest::ScriptedProcess wow(false);
    const qv::InstallResult r =
        qv::AddonInstaller(wow).install(g.fixture.root(), {g.era, g.forever}, {version, payload, g.tmp.sub("b"), ""});
    ASSERT_EQ(r.code, qv::InstallCode::Installed) << r.message;

    qv::RealFileSystem fs;
    for (const qv::WowFlavor& f : {g.era, g.forever}) {
      const std::string dir = g.addon(f.dir);
      const auto listed = listed_files(dir);
      EXPECT_EQ(listed.size(), 9u);
      for (const auto& [toc, name] : listed)
        EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/" + name)) << toc << " lists " << name;
      for (const char* name : qv_plans_data) {
        const auto kept = c.files.find(name);
        EXPECT_EQ(TempDir::read(dir + "/" + name),
                  kept != c.files.end() ? kept->second : qv::plans_first_data_text(name))
            << name;
      }
      for (const auto& [name, bytes] : c.files) EXPECT_EQ(TempDir::read(dir + "/" + name), bytes) << name;
      EXPECT_TRUE(qv::read_plans_addon(fs, f).ok);
      EXPECT_EQ(qv::recover_plans_addon_folder(fs, f).what, qv::PlansFolderRecovery::Whole);
    }
  }
}

// A send that comes while the recovery finishes a half-made plans folder
// waits for it: it takes the plans lock only once the recovery is done, and
// its plan is then in the finished folder.
TEST(PlansRecoverLock, ASendWaitsUntilTheRecoveryIsDone) {
  plantest::Game g;
  const std::string dir = g.addon(g.forever_dir);
  // Left by a first send stopped before its ".toc" files: a plan in it.
  GameFixture::write_file(dir + "/Plans.lua", qv::plans_file_text(qv::make_plan_file({plantest::leveling("p1")}, "s")));

  struct Seen {
    std::mutex m;
    std::condition_variable cv;
    bool waiting = false, sent = false;
  } seen;
  std::mutex& m = seen.m;
  std::condition_variable& cv = seen.cv;
  bool& waiting = seen.waiting;
  bool& sent = seen.sent;
  qv_lock_set_wait_hook(
      [](void* ctx, const char* what, const char*) {
        if (std::string(what) != "plans") return;
        auto* s = static_cast<Seen*>(ctx);
        const std::lock_guard<std::mutex> lock(s->m);
        s->waiting = true;
        s->cv.notify_all();
      },
      &seen);

  std::thread sender;
  bool sent_inside = false, waited_inside = false;
  kivtest::FaultFs fs;
  fs.before(
      kivtest::FsOp::List, 1,
      [&](const std::string&) {
        sender = std::thread([&] {
          const kivtest::FixedClock clock("2024-01-01_10-00-00");
          const auto results = qv::send_plans(
              qv::RealFileSystem(), g.install(),
              plantest::typed(std::vector<qv::Value>{plantest::leveling("p1"), plantest::leveling("p2")}), clock);
          const std::lock_guard<std::mutex> lock(m);
          sent = results.size() == 1 && results[0].status == qv::PlanSendStatus::Sent;
          cv.notify_all();
        });
        // Until the send waits for the lock, or (without one) is done.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
          std::unique_lock<std::mutex> lock(m);
          if (waiting || sent || std::chrono::steady_clock::now() > deadline) {
            waited_inside = waiting;
            sent_inside = sent;
            break;
          }
          cv.wait_for(lock, std::chrono::milliseconds(5));
        }
      },
      dir);
  const qv::PlansRecoverResult r = qv::recover_plans_addon_folder(fs, g.forever);
  ASSERT_TRUE(sender.joinable());
  sender.join();
  qv_lock_set_wait_hook(nullptr, nullptr);

  EXPECT_EQ(r.what, qv::PlansFolderRecovery::Finished) << r.line;
  EXPECT_TRUE(waited_inside);
  EXPECT_FALSE(sent_inside);
  EXPECT_TRUE(sent);
  const qv::PlansFileRead now = qv::read_plans_addon(qv::RealFileSystem(), g.forever);
  ASSERT_TRUE(now.ok) << now.message;
  EXPECT_TRUE(qv::plans_tocs_in_place(qv::RealFileSystem(), dir));
}

}  // namespace
