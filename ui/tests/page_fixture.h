// Shared set-up of the page tests: a core over a fixture game in a temporary
// folder, a real job runner whose completions are queued on a Qt object, the
// page host the pages are built with, and answering the modal boxes the pages
// open (run from a timer while the box's own event loop runs).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kiv.h"
#include "core/job_runner.h"
#include "core/platform.h"
#include "shell_test_app.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/run_tool.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"
#include "testsupport/zip_writer.h"
#include "ui/page_host.h"

namespace pagetest {

using shelltest::HeldJob;
using shelltest::wait_until;

struct Box {
  QString title;
  QString text;
};

// Answers the next modal message boxes in turn, each with its own action;
// remembers the title and text of every box answered.
class BoxAnswers {
 public:
  using Act = std::function<void(QMessageBox&)>;
  explicit BoxAnswers(std::vector<Act> acts) : acts_(std::move(acts)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  static Act yes() {
    return [](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); };
  }
  static Act no() {
    return [](QMessageBox& b) { b.button(QMessageBox::No)->click(); };
  }
  static Act ok() {
    return [](QMessageBox& b) { b.button(QMessageBox::Ok)->click(); };
  }
  const std::vector<Box>& seen() const { return seen_; }
  bool all_answered() const { return next_ == acts_.size(); }

 private:
  void poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box already answered may still be on screen for a moment; the next
    // one can sit at the same address once that one is gone.
    if (box == nullptr || (last_ && box == last_.data()) || next_ >= acts_.size()) return;
    last_ = box;
    seen_.push_back(Box{box->windowTitle(), box->text()});
    Act act = acts_[next_++];
    act(*box);
  }
  std::vector<Act> acts_;
  std::size_t next_ = 0;
  std::vector<Box> seen_;
  QPointer<QMessageBox> last_;
  QTimer timer_;
};

// Answers the next modal file dialog the page opens with one action (run
// from a timer while the dialog's own event loop runs); the action accepts
// or rejects it.
class FileDialogAnswer {
 public:
  explicit FileDialogAnswer(std::function<void(QFileDialog&)> act) : act_(std::move(act)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || answered_) return;
      answered_ = true;
      timer_.stop();
      act_(*dialog);
    });
    timer_.start();
  }
  bool answered() const { return answered_; }

 private:
  std::function<void(QFileDialog&)> act_;
  bool answered_ = false;
  QTimer timer_;
};

// An environment variable (HOME, XDG_CONFIG_HOME) set for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value.c_str());
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// A core over temporary folders whose scan finds one fixture game (both
// game versions unless asked otherwise), and the main runner of the pages.
struct PageWorld {
  struct Options {
    bool game = true;
    bool real_process = false;  // the real game-process check over `procs` instead of "not running"
    // Changes the core's Env before the core is built (a process or folders of
    // the test's own).
    std::function<void(kiv::Env&)> adjust = {};
  };

  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  // The process table the real check reads: the test's own, never the machine's.
  kivtest::ProcTable procs{tmp.sub("proc")};
  std::unique_ptr<qv::IWowProcess> real_wow = qv::make_real_wow_process(procs.root());
  kivtest::ScriptedProcess wow{false};
  kivtest::FixedClock clock{"2024-05-01_10-00-00"};
  std::string root;         // the game root
  std::string era_dir;      // its Classic Era folder
  std::string forever_dir;  // its WoW Forever folder
  std::unique_ptr<kiv::Kiv> kiv;
  QObject owner;
  std::unique_ptr<kiv::JobRunner> jobs;

  // What the pages did to the window.
  std::vector<std::pair<bool, QString>> busy_calls;
  int refreshes = 0;
  // Run by the host's refresh_all (after counting it); set by the test.
  std::function<void()> on_refresh;

  PageWorld() : PageWorld(Options{}) {}
  explicit PageWorld(Options options) {
    shelltest::app();
    kivtest::GameFixture game = kivtest::GameFixture::under(tmp.sub("Applications"));
    root = game.root();
    if (options.game) {
      era_dir = game.add_classic_era();
      forever_dir = game.add_forever();
    }
    kivtest::GameFixture::make_dirs(tmp.sub("Volumes"));
    kivtest::GameFixture::make_dirs(tmp.sub("home"));
    kiv::Env env = kivtest::test_env(tmp, fs.get(), options.real_process ? real_wow.get() : &wow, &clock);
    kivtest::GameFixture::make_dirs(env.temp_dir);
    env.release_key.clear();
    if (options.adjust) options.adjust(env);
    kiv = std::make_unique<kiv::Kiv>(env);
    QObject* target = &owner;
    jobs = std::make_unique<kiv::JobRunner>([target](std::function<void()> fn) {
      QMetaObject::invokeMethod(
          target, [fn = std::move(fn)]() { fn(); }, Qt::QueuedConnection);
    });
  }
  ~PageWorld() { jobs.reset(); }

  kivui::PageHost host() {
    kivui::PageHost h{*kiv, *jobs};
    h.set_busy = [this](bool busy, const QString& text) { busy_calls.emplace_back(busy, text); };
    h.refresh_all = [this] {
      ++refreshes;
      if (on_refresh) on_refresh();
    };
    return h;
  }

  // Waits until the runner's job has completed on this thread.
  bool wait_idle(int ms = 10000) {
    return wait_until([this] { return !jobs->busy(); }, ms);
  }
};

// The window checks' game made by kivtool's fixture-game in a temporary
// folder, and the options that run kivtool's window commands over it with a
// private home and the offscreen platform. The tests need kivtool built.
struct ToolGame {
  kivtest::TempDir tmp;
  kivtest::ToolOptions options = kivtest::home_options(tmp.sub("home"));
  kivtest::ToolRun made;                            // what fixture-game printed and how it ended
  std::string root = tmp.sub("World of Warcraft");  // the game folder it made

  ToolGame() {
    kivtest::GameFixture::make_dirs(tmp.sub("home"));
    options.env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    made = kivtest::run_kivtool("fixture-game " + kivtest::shell_quote(tmp.path()), options);
  }
};

// A zip of every file and folder under dir, names relative to it.
inline std::string zip_of_folder(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  std::vector<kivtest::ZipEntry> entries;
  for (const fs::path& p : paths) {
    const std::string rel = fs::relative(p, dir).generic_string();
    if (fs::is_directory(p))
      entries.push_back(kivtest::zip_dir(rel));
    else
      entries.push_back(kivtest::zip_file(rel, kivtest::TempDir::read(p.string())));
  }
  return kivtest::make_zip(entries);
}

// Writes a release zip of the suite (without the named folder when given)
// under the world's "downloads" folder and returns its path.
inline std::string release_zip(PageWorld& w, const std::string& name, const std::string& version = "2.1.0",
                               const std::string& leave_out = "") {
  const std::string dir = w.tmp.sub("payload-" + name);
  kivtest::SuiteSpec spec;
  spec.version = version;
  kivtest::write_suite(dir, spec);
  if (!leave_out.empty()) std::filesystem::remove_all(dir + "/" + leave_out);
  return w.tmp.write("downloads/" + name, zip_of_folder(dir));
}

// A game worth looking at: the suite in WoW Forever, two accounts with
// characters (the second named second_account), deaths (the first in the
// sub-zone death_sub) and sessions, a backup, answers.
inline void fill_looking_world(PageWorld& w, const std::string& second_account, const std::string& death_sub) {
  kivtest::write_suite(w.forever_dir + "/Interface/AddOns", kivtest::SuiteSpec{});
  kivtest::SavedVarsSetup setup;
  setup.accounts = {"ACCOUNT1", second_account};
  setup.characters = {"Aerin", "Brannoc"};
  kivtest::GameFixture::add_saved_vars(w.forever_dir, setup);
  kivtest::GameFixture::add_saved_vars(w.era_dir);
  kivtest::GameFixture::write_character_saved(w.forever_dir, "ACCOUNT1", "Stormhold", "Aerin", "DovraneSuite.lua",
                                              R"(
DovraneSuiteCharDB = {
  deathLog = { list = {
    { t = 1714550400, zone = "Westfall", sub = ")" +
                                                  death_sub + R"(", level = 18, inst = true },
    { t = 1714636800, zone = "Duskwood", level = 24 },
  } },
  sessionLog = {
    { id = "s1", start = 1714550000, stop = 1714557200, xp = 42000, gold = 1250 },
    { id = "s2", start = 1714640000, stop = 1714643600 },
  },
}
)");
  w.kiv->refresh();
  w.kiv->check_archive();
  w.kiv->back_up_now(w.root, qv::Flavor::Forever, true);
  w.kiv->choose_ruleset(qv::Ruleset::pvp);
}

}  // namespace pagetest
