// The "Install or update" page over a fixture game and real release zips:
// choosing a zip, the plan and its boxes, the questions per game folder, the
// install job with its outcome and steps, a refused zip, and a running game
// that holds the Install button; and the page over a core of the test's own.
#include "ui/page_install.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "fake_core.h"
#include "page_fixture.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/fixture_suite.h"
#include "theme/theme.h"
#include "ui/page_labels.h"

namespace {

namespace fs = std::filesystem;
using kivtest::GameFixture;
using pagetest::BoxAnswers;
using pagetest::HeldJob;
using pagetest::PageWorld;
using pagetest::release_zip;

constexpr char kNoZip[] = "No zip chosen yet.";
constexpr char kInstalling[] =
    "<b>Installing...</b><br>Your add-on folders and settings are being backed up first. Please keep this "
    "window open.";
constexpr char kGameOpen[] = "World of Warcraft is open. Close it and the Install button wakes up.";

struct InstallPageTest : ::testing::Test {
  explicit InstallPageTest(PageWorld::Options options = {}) : w(options) {}
  PageWorld w;
  std::unique_ptr<kivui::InstallPage> page;

  void SetUp() override {
    w.kiv->refresh();
    page = std::make_unique<kivui::InstallPage>(w.host());
    w.on_refresh = [this] { page->show_install_plan(); };
    page->show_install_plan();
  }
  void choose(const std::string& zip) {
    page->on_pick_zip = [zip](QWidget*) { return QString::fromStdString(zip); };
    page->zip_button()->click();
    ASSERT_TRUE(w.wait_idle());
    ASSERT_TRUE(pagetest::wait_until([&] { return w.busy_calls.size() == 2; }));
    w.busy_calls.clear();
  }
  std::vector<QString> box_texts() const {
    std::vector<QString> out;
    for (const auto& t : page->targets()) out.push_back(t.box->text());
    return out;
  }
};

TEST_F(InstallPageTest, ChosenZipIsPlannedConfirmedInstalledAndReported) {
  EXPECT_EQ(page->plan_label()->text(), kNoZip);
  EXPECT_EQ(page->plan_label()->objectName(), "result");
  EXPECT_TRUE(page->targets().empty());
  EXPECT_FALSE(page->install_button()->isEnabled());
  EXPECT_TRUE(page->outcome()->isHidden());
  EXPECT_EQ(page->steps()->placeholderText(), "The steps of an install appear here.");
  EXPECT_TRUE(page->steps()->isHidden()) << "no empty steps box before an install";
  EXPECT_EQ(page->attention()->objectName(), "attention");
  EXPECT_EQ(page->target_area()->objectName(), "content");

  // The zip: the dialog is counted as one of the window's own.
  const std::string zip = release_zip(w, "DovraneSuite-2.1.0.zip");
  int dialogs_seen = -1;
  page->on_pick_zip = [&](QWidget*) {
    dialogs_seen = kivui::open_dialogs;
    return QString::fromStdString(zip);
  };
  page->zip_button()->click();
  EXPECT_EQ(dialogs_seen, 1);
  EXPECT_EQ(kivui::open_dialogs, 0);
  // The zip is read and checked as a job of the runner, under the busy mark.
  EXPECT_TRUE(w.jobs->busy());
  ASSERT_TRUE(w.wait_idle());
  ASSERT_TRUE(pagetest::wait_until([&] { return w.busy_calls.size() == 2; }));
  EXPECT_EQ(w.busy_calls[0], std::make_pair(true, QString("Reading the zip and checking its signature. Please wait.")));
  EXPECT_EQ(w.busy_calls[1], std::make_pair(false, QString()));
  w.busy_calls.clear();
  ASSERT_TRUE(w.kiv->plan().ready);
  EXPECT_EQ(w.refreshes, 1);
  EXPECT_TRUE(page->plan_label()->text().contains("Dovrane Suite 2.1.0"));
  // A zip without a signed release list: that sentence is in the attention
  // colour, after the plan's other words.
  {
    const kiv::InstallPlan& plan = w.kiv->plan();
    ASSERT_EQ(plan.words.lines.size(), 2u);
    ASSERT_EQ(plan.words.lines[1], plan.release_text);
    EXPECT_EQ(page->plan_label()->text(), kivui::words_html(kiv::Words{plan.words.headline, {plan.words.lines[0]}}) +
                                              "<br>" + kivui::span_open(kivui::theme::kWarn, false) +
                                              QString::fromStdString(plan.release_text).toHtmlEscaped() + "</span>");
  }

  ASSERT_EQ(page->targets().size(), 2u);
  const QString root = QString::fromStdString(w.root);
  for (std::size_t i = 0; i < 2; ++i) {
    const kiv::InstallTarget& t = w.kiv->plan().targets[i];
    EXPECT_EQ(page->targets()[i].box->text(),
              QString::fromStdString(t.title) + "  -  " + QString::fromStdString(t.action) + "   (" + root + ")");
    EXPECT_TRUE(page->targets()[i].box->isChecked());
  }
  EXPECT_EQ(page->targets()[0].flavor, qv::Flavor::ClassicEra);
  EXPECT_EQ(page->targets()[1].flavor, qv::Flavor::Forever);
  EXPECT_TRUE(page->install_button()->isEnabled());
  EXPECT_TRUE(page->attention()->text().isEmpty());

  // The steps box starts empty for the new install (the window road of the
  // installer says no step lines of its own unless something goes wrong).
  page->show_steps("steps of an earlier install");
  EXPECT_FALSE(page->steps()->isHidden());

  // One root, both versions: one question, one job with both, in box order.
  const std::string question = w.kiv->confirm_text(w.root, {qv::Flavor::ClassicEra, qv::Flavor::Forever});
  BoxAnswers answers({BoxAnswers::yes()});
  page->install_button()->click();
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].title, "Install Dovrane Suite");
  EXPECT_EQ(answers.seen()[0].text, QString::fromStdString(question));
  EXPECT_EQ(page->outcome()->text(), kInstalling);
  EXPECT_FALSE(page->outcome()->isHidden());
  EXPECT_TRUE(page->steps()->toPlainText().isEmpty());
  EXPECT_TRUE(page->steps()->isHidden()) << "none during the install";
  ASSERT_FALSE(w.busy_calls.empty());
  EXPECT_EQ(w.busy_calls[0], std::make_pair(true, QString("Installing Dovrane Suite. Please keep this window open.")));

  ASSERT_TRUE(w.wait_idle(20000));
  ASSERT_TRUE(pagetest::wait_until([&] { return w.busy_calls.size() == 2; }));
  EXPECT_EQ(w.busy_calls[1], std::make_pair(false, QString()));
  EXPECT_EQ(w.refreshes, 2);
  EXPECT_TRUE(page->outcome()->text().startsWith("<b>Dovrane Suite 2.1.0 is installed.</b><br>"))
      << page->outcome()->text().toStdString();
  EXPECT_FALSE(page->outcome()->isHidden());
  EXPECT_EQ(page->steps()->toPlainText(), "");
  EXPECT_TRUE(page->steps()->isHidden()) << "none after an install that said no step";

  // On disk in both versions, and the journal has the install.
  for (const std::string& v : {w.era_dir, w.forever_dir})
    EXPECT_TRUE(fs::exists(v + "/Interface/AddOns/DovraneSuite/DovraneSuite.toc")) << v;
  const auto journal = w.kiv->journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().kind, "install");
  // The plan now says the same version is there already.
  for (const auto& t : w.kiv->plan().targets) EXPECT_NE(t.action, "");
}

TEST_F(InstallPageTest, TwoGameFoldersAreAskedInBoxOrderAndANoIsWordedAboveTheOutcome) {
  GameFixture other(w.tmp.sub("A<&B/World of Warcraft"));
  other.add_forever();
  ASSERT_TRUE(w.kiv->use_custom_root(other.root()).ok);
  choose(release_zip(w, "suite.zip"));
  ASSERT_EQ(page->targets().size(), 3u);

  // The custom root comes first or last as the core lists it; the questions
  // follow the boxes.
  std::vector<std::string> roots;
  for (const auto& t : page->targets())
    if (std::find(roots.begin(), roots.end(), t.root) == roots.end()) roots.push_back(t.root);
  ASSERT_EQ(roots.size(), 2u);

  // The question is worded before the job starts: once it runs, the worker
  // owns the core and the test leaves it alone, as the window does.
  std::vector<qv::Flavor> first_flavors;
  for (const auto& t : page->targets())
    if (t.root == roots[0]) first_flavors.push_back(t.flavor);
  const QString first_question = QString::fromStdString(w.kiv->confirm_text(roots[0], first_flavors));

  BoxAnswers answers({BoxAnswers::no(), BoxAnswers::yes()});
  page->install_button()->click();
  ASSERT_EQ(answers.seen().size(), 2u);
  EXPECT_EQ(answers.seen()[0].text, first_question);
  ASSERT_TRUE(w.wait_idle(20000));
  ASSERT_TRUE(pagetest::wait_until([&] { return w.refreshes == 2; }));

  const QString declined = "<b>Not installed in " + QString::fromStdString(roots[0]).toHtmlEscaped() +
                           ".</b><br>You said no. Nothing was changed.";
  EXPECT_TRUE(page->outcome()->text().startsWith(declined + "<br><br><b>")) << page->outcome()->text().toStdString();
  // Only the second root got the suite.
  const bool other_first = roots[0] == other.root();
  EXPECT_EQ(fs::exists(other.root() + "/_forever_/Interface/AddOns/DovraneSuite"), !other_first);
  EXPECT_EQ(fs::exists(w.forever_dir + "/Interface/AddOns/DovraneSuite"), other_first);
}

TEST_F(InstallPageTest, SayingNoEverywhereStartsNothing) {
  choose(release_zip(w, "suite.zip"));
  BoxAnswers answers({BoxAnswers::no()});
  page->install_button()->click();
  EXPECT_EQ(answers.seen().size(), 1u);
  EXPECT_FALSE(w.jobs->busy());
  EXPECT_TRUE(w.busy_calls.empty());
  EXPECT_EQ(page->outcome()->text(), "<b>Not installed in " + QString::fromStdString(w.root).toHtmlEscaped() +
                                         ".</b><br>You said no. Nothing was changed.");
  EXPECT_FALSE(page->outcome()->isHidden());
  EXPECT_FALSE(fs::exists(w.forever_dir + "/Interface/AddOns/DovraneSuite"));
}

TEST_F(InstallPageTest, RefusedZipShowsItsWordsAndNoBoxesAndHidesTheOldOutcome) {
  choose(release_zip(w, "good.zip"));
  ASSERT_EQ(page->targets().size(), 2u);
  page->outcome()->setText("an earlier outcome");
  page->outcome()->show();
  page->steps()->setPlainText("earlier steps");

  choose(release_zip(w, "broken.zip", "2.1.0", "DovraneSuite_Plans"));
  EXPECT_FALSE(w.kiv->plan().ready);
  EXPECT_EQ(page->plan_label()->text(), kivui::words_html(w.kiv->plan().words));
  EXPECT_TRUE(page->plan_label()->text().contains("not a complete Dovrane Suite"));
  EXPECT_TRUE(page->targets().empty());
  for (QCheckBox* box : page->target_area()->findChildren<QCheckBox*>()) EXPECT_TRUE(box->isHidden());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page->target_area()->findChildren<QCheckBox*>().isEmpty());
  EXPECT_FALSE(page->install_button()->isEnabled());
  EXPECT_TRUE(page->outcome()->isHidden());
  EXPECT_TRUE(page->steps()->toPlainText().isEmpty());

  // Not a zip at all.
  choose(w.tmp.write("downloads/notes.zip", "these are not zip bytes"));
  EXPECT_FALSE(w.kiv->plan().ready);
  EXPECT_TRUE(page->targets().empty());
  EXPECT_FALSE(page->plan_label()->text().isEmpty());
  EXPECT_NE(page->plan_label()->text(), kNoZip);
}

TEST_F(InstallPageTest, CancelledDialogChangesNothing) {
  page->on_pick_zip = [](QWidget*) { return QString(); };
  page->zip_button()->click();
  EXPECT_EQ(w.refreshes, 0);
  EXPECT_EQ(page->plan_label()->text(), kNoZip);
  EXPECT_EQ(kivui::open_dialogs, 0);
}

// The zip was downloaded: the dialog opens in the download folder (the XDG
// one, else ~/Downloads, else home).
TEST_F(InstallPageTest, ZipDialogOpensWhereDownloadsLand) {
  const std::string home = w.tmp.sub("home");
  fs::create_directories(home + "/.config");
  pagetest::ScopedEnv scoped_home("HOME", home);
  pagetest::ScopedEnv scoped_config("XDG_CONFIG_HOME", home + "/.config");
  const auto start_folder = [&] {
    QString start;
    pagetest::FileDialogAnswer answer([&](QFileDialog& dialog) {
      start = dialog.directory().absolutePath();
      dialog.reject();
    });
    page->zip_button()->click();
    EXPECT_TRUE(answer.answered());
    return start.toStdString();
  };
  EXPECT_EQ(start_folder(), home);
  fs::create_directories(home + "/Downloads");
  EXPECT_EQ(start_folder(), home + "/Downloads");
  fs::create_directories(home + "/Hämtningar");
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/H\xc3\xa4mtningar\"\n";
  EXPECT_EQ(start_folder(), home + "/H\xc3\xa4mtningar");
  EXPECT_EQ(w.refreshes, 0);
  EXPECT_EQ(page->plan_label()->text(), kNoZip);
}

TEST_F(InstallPageTest, UncheckingEveryBoxOrLeavingThePageDisablesInstall) {
  choose(release_zip(w, "suite.zip"));
  ASSERT_TRUE(page->install_button()->isEnabled());
  page->targets()[0].box->setChecked(false);
  EXPECT_TRUE(page->install_button()->isEnabled());
  page->targets()[1].box->setChecked(false);
  EXPECT_FALSE(page->install_button()->isEnabled());
  EXPECT_TRUE(page->attention()->text().isEmpty());
  page->targets()[1].box->setChecked(true);
  EXPECT_TRUE(page->install_button()->isEnabled());

  bool current = false;
  page->on_is_current = [&] { return current; };
  page->update_install_button();
  EXPECT_FALSE(page->install_button()->isEnabled());
  current = true;
  page->update_install_button();
  EXPECT_TRUE(page->install_button()->isEnabled());
}

TEST_F(InstallPageTest, NothingStartsWhileAJobRuns) {
  choose(release_zip(w, "suite.zip"));
  HeldJob job(*w.jobs);
  ASSERT_TRUE(job.started());
  int asked = 0;
  page->on_pick_zip = [&](QWidget*) {
    ++asked;
    return QString();
  };
  page->zip_button()->click();
  BoxAnswers answers({BoxAnswers::yes()});
  page->install_button()->click();
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(answers.seen().empty());
  ASSERT_TRUE(job.finish());
}

// The game as the real process check sees it: a copy of the sleep program at a
// game-like path, in the process table of the test.
struct InstallPageGameTest : InstallPageTest {
  InstallPageGameTest() : InstallPageTest(PageWorld::Options{.real_process = true}) {}
};

TEST_F(InstallPageGameTest, RunningGameHoldsInstallUntilItEnds) {
  choose(release_zip(w, "suite.zip"));
  ASSERT_TRUE(page->install_button()->isEnabled());

  auto game = kivtest::FakeGameProcess::start_bundle(w.forever_dir);
  ASSERT_TRUE(game);
  ASSERT_NE(w.procs.add(*game), "");
  page->update_install_button();
  EXPECT_EQ(page->attention()->text(), kGameOpen);
  EXPECT_FALSE(page->install_button()->isEnabled());

  const pid_t pid = game->pid();
  game->kill();
  w.procs.remove(pid);
  page->update_install_button();
  EXPECT_TRUE(page->install_button()->isEnabled());
  EXPECT_TRUE(page->attention()->text().isEmpty());
}

// A game whose running state the test switches.
class SwitchedGame final : public qv::IWowProcess {
 public:
  bool running(const std::string& folder) const override {
    asked.push_back(folder);
    return on;
  }
  bool on = false;
  mutable std::vector<std::string> asked;
};

// The switched game comes first so that it is there when the core is built.
struct SwitchedGameHolder {
  SwitchedGame game;
};

struct InstallPageSwitchedTest : SwitchedGameHolder, InstallPageTest {
  InstallPageSwitchedTest()
      : InstallPageTest(PageWorld::Options{.adjust = [this](kiv::Env& env) { env.wow = &game; }}) {}
};

TEST_F(InstallPageSwitchedTest, TheGameIsAskedOncePerCheckedRootAndNotAfterTheFirstRunningOne) {
  GameFixture other(w.tmp.sub("second/World of Warcraft"));
  other.add_classic_era();
  other.add_forever();
  ASSERT_TRUE(w.kiv->use_custom_root(other.root()).ok);
  choose(release_zip(w, "suite.zip"));
  ASSERT_EQ(page->targets().size(), 4u);

  game.asked.clear();
  page->update_install_button();
  ASSERT_EQ(game.asked.size(), 2u);
  EXPECT_EQ(game.asked[0], page->targets()[0].root);
  EXPECT_EQ(game.asked[1], page->targets()[2].root);
  EXPECT_TRUE(page->install_button()->isEnabled());

  game.on = true;
  game.asked.clear();
  page->update_install_button();
  EXPECT_EQ(game.asked.size(), 1u);
  EXPECT_EQ(page->attention()->text(), kGameOpen);
  EXPECT_FALSE(page->install_button()->isEnabled());

  // Only checked roots count: with the first root's boxes off, the second is asked.
  page->targets()[0].box->setChecked(false);
  game.asked.clear();
  page->targets()[1].box->setChecked(false);
  ASSERT_EQ(game.asked.size(), 1u);
  EXPECT_EQ(game.asked[0], page->targets()[2].root);

  // The game ends: the button wakes up.
  game.on = false;
  page->update_install_button();
  EXPECT_TRUE(page->attention()->text().isEmpty());
  EXPECT_TRUE(page->install_button()->isEnabled());
}

// The page over a core of the test's own: a plan over two game folders, one
// version there already and the other folder's game open.
TEST(InstallPageOverAFakeCore, BoxesRunningGameAndInstallFollowWhatTheCoreSays) {
  pagetest::FakeWorld w;
  kiv::InstallPlan& plan = w.core.plan_set;
  plan.ready = true;
  plan.zip = "/downloads/suite.zip";
  plan.words.headline = "Dovrane Suite 2.0 is ready to install.";
  plan.targets = {
      {"/games/A", qv::Flavor::ClassicEra, "Classic Era", "", "installs 2.0", false},
      {"/games/A", qv::Flavor::Forever, "WoW Forever", "", "repairs 2.0", true},
      {"/games/B", qv::Flavor::Forever, "WoW Forever", "", "installs 2.0", false},
  };
  w.core.running_roots = {"/games/B"};
  w.core.install_outcome.ok = true;
  w.core.install_outcome.words.headline = "Dovrane Suite 2.0 is installed.";
  w.core.install_outcome.details = {"backed up", "copied"};

  kivui::InstallPage page(w.host());
  w.on_refresh = [&] { page.show_install_plan(); };
  page.show_install_plan();

  // The version there already waits for the player to ask for it.
  ASSERT_EQ(page.targets().size(), 3u);
  const std::vector<bool> checked = {page.targets()[0].box->isChecked(), page.targets()[1].box->isChecked(),
                                     page.targets()[2].box->isChecked()};
  EXPECT_EQ(checked, (std::vector<bool>{true, false, true}));
  // Each checked folder is asked whether its game runs; B's holds Install.
  EXPECT_EQ(w.core.running_asked, (std::vector<std::string>{"/games/A", "/games/B"}));
  EXPECT_FALSE(page.install_button()->isEnabled());
  EXPECT_EQ(page.attention()->text(), kGameOpen);

  w.core.running_roots.clear();
  page.update_install_button();
  ASSERT_TRUE(page.install_button()->isEnabled());
  EXPECT_TRUE(page.attention()->text().isEmpty());

  // Yes for A, no for B: one run, A's checked version only, confirmed.
  BoxAnswers answers({BoxAnswers::yes(), BoxAnswers::no()});
  page.install_button()->click();
  ASSERT_EQ(answers.seen().size(), 2u);
  EXPECT_EQ(answers.seen()[0].text, "Install into /games/A?");
  EXPECT_EQ(answers.seen()[1].text, "Install into /games/B?");
  ASSERT_TRUE(pagetest::wait_until([&] { return !w.jobs->busy() && w.refreshes == 1; }));
  ASSERT_EQ(w.core.install_runs.size(), 1u);
  EXPECT_EQ(w.core.install_runs[0].root, "/games/A");
  EXPECT_EQ(w.core.install_runs[0].flavors, (std::vector<qv::Flavor>{qv::Flavor::ClassicEra}));
  EXPECT_TRUE(w.core.install_runs[0].confirmed);

  const QString outcome = page.outcome()->text();
  EXPECT_TRUE(outcome.startsWith("<b>Not installed in /games/B.</b><br>You said no. Nothing was changed.<br><br>"))
      << outcome.toStdString();
  EXPECT_TRUE(outcome.contains("Dovrane Suite 2.0 is installed.")) << outcome.toStdString();
  EXPECT_EQ(page.steps()->toPlainText(), "backed up\ncopied\n");
}

}  // namespace
