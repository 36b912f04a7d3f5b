// The "Getting started" page over a fixture game: the helper text, the two
// answers kept in the program's store, the note written into a WoW Forever
// account's saved file as a confirmed job, and the login item switched
// through the real autostart entry in a temporary config folder.
#include "ui/page_start.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextEdit>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "install/qvc/qv_login.h"
#include "page_fixture.h"

namespace {

namespace fs = std::filesystem;
using kivtest::GameFixture;
using pagetest::BoxAnswers;
using pagetest::PageWorld;

// Points the login item at a config folder of the test, for the test's life.
class ConfigHome {
 public:
  // The old value is copied into a string before setenv, since the pointer from getenv may not
  // stay valid after it. The variable belongs to the whole process, so an object of this class has
  // to exist before the page first reads or changes the login item.
  explicit ConfigHome(const std::string& dir) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old, had_ = true;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  // Puts the earlier value back, or removes the variable if there was none, so later tests find
  // the environment as it was.
  ~ConfigHome() {
    if (had_)
      setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

 private:
  std::string old_;
  // Tells a variable that was not set from one set to an empty text. old_ alone is empty in both
  // cases.
  bool had_ = false;
};

// The helper program the test's login item starts (a plain executable file).
std::string g_helper;
// The login item takes a plain function pointer, which cannot carry a path, so the path comes from
// g_helper. Set that before the box is clicked. The buffer and its size are handed on for the
// library's message.
qv_result enable_test_helper(char* buf, std::size_t size) {
  return qv_autostart_enable_program(g_helper.c_str(), buf, size);
}

// The state fixed_status reports. It is global for the same reason as the helper's path, and keeps
// its value between tests, so each test sets it before show_autostart.
int g_status = 0;
int fixed_status() { return g_status; }

// SetUp writes one WoW Forever account, refreshes the core and shows the page, so a test starts
// with one account that can take the note and no answers given. The refresh after a job fills the
// page again through on_refresh. The options go to the world in the constructor, because the world
// is already built when SetUp runs.
struct StartPageTest : ::testing::Test {
  explicit StartPageTest(PageWorld::Options options = {}) : w(std::move(options)) {}
  PageWorld w;
  std::unique_ptr<kivui::StartPage> page;
  std::string account_file;  // WoW Forever's account-wide file of ACCOUNT1

  void SetUp() override {
    account_file = GameFixture::add_saved_vars(w.forever_dir).at(0);
    w.kiv->refresh();
    page = std::make_unique<kivui::StartPage>(w.host());
    w.on_refresh = [this] { page->show_first_run(); };
    page->show_first_run();
  }
  QStringList items_of(const QComboBox& c) {
    QStringList out;
    for (int i = 0; i < c.count(); ++i) out << c.itemText(i);
    return out;
  }
};

TEST_F(StartPageTest, LayoutAndHelperText) {
  EXPECT_EQ(items_of(*page->ruleset_choice()),
            (QStringList{"Not decided yet", "Normal", "PvP", "RP", "Hardcore (not available yet)"}));
  EXPECT_EQ(items_of(*page->preset_choice()), (QStringList{"Not decided yet", "Classic", "Enhanced"}));
  EXPECT_EQ(page->ruleset_choice()->objectName(), "rulesetChoice");
  EXPECT_EQ(page->preset_choice()->objectName(), "presetChoice");
  EXPECT_EQ(page->note_button()->objectName(), "noteButton");
  EXPECT_EQ(page->autostart_box()->objectName(), "autostartBox");
  EXPECT_EQ(page->answer()->objectName(), "result");
  EXPECT_TRUE(page->answer()->isHidden());
  EXPECT_TRUE(page->helper_text()->isReadOnly());

  // The helper pages: escaped titles as headings, paragraphs, choices, and
  // the note of a choice that is not available, in italics.
  const std::vector<qv::HelperPage> pages = w.kiv->helper_pages();
  ASSERT_FALSE(pages.empty());
  const QString text = page->helper_text()->toPlainText();
  // Becomes true once some choice is unavailable and has a note. Without it the check for italics
  // would rest on text that might not be there.
  bool unavailable = false;
  for (const qv::HelperPage& p : pages) {
    EXPECT_TRUE(text.contains(QString::fromStdString(p.title)));
    for (const qv::HelperChoice& c : p.choices) {
      EXPECT_TRUE(text.contains(QString::fromStdString(c.label) + ": " + QString::fromStdString(c.text)));
      if (!c.note.empty()) {
        // A note must appear exactly when its choice is unavailable. For an available choice that
        // has a note, the expected value is false, so showing the note fails the test.
        EXPECT_EQ(text.contains(QString::fromStdString(c.note)), !c.available) << c.label;
      }
      unavailable = unavailable || (!c.available && !c.note.empty());
    }
  }
  EXPECT_TRUE(unavailable);
  EXPECT_TRUE(page->helper_text()->toHtml().contains("font-style:italic"));
}
// Stands in for the check for the helper program, so the autostart tests do not depend on what
// lies beside the test program.
bool helper_there() { return true; }
bool helper_missing() { return false; }

TEST_F(StartPageTest, HardcoreCannotBePickedWithTheKeyboard) {
  auto* model = qobject_cast<QStandardItemModel*>(page->ruleset_choice()->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(4)->isEnabled());
  int activated4 = 0;
  // The comparison adds 1 for index 4 and 0 for any other, so the count stays 0 unless Hardcore is
  // picked.
  QObject::connect(page->ruleset_choice(), &QComboBox::activated, [&](int i) { activated4 += i == 4; });
  // RP, at index 3, is the last item that can be chosen. Both Down and End would reach index 4 if
  // it were enabled, so staying at 3 shows that it is passed over.
  page->ruleset_choice()->setCurrentIndex(3);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  // sendEvent delivers the key before it returns, so the result can be checked without waiting.
  QApplication::sendEvent(page->ruleset_choice(), &down);
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(page->ruleset_choice(), &end);
  EXPECT_EQ(page->ruleset_choice()->currentIndex(), 3);
  EXPECT_EQ(activated4, 0);
}

TEST_F(StartPageTest, AnswersAreKeptAndTheNoteIsWrittenAfterAYes) {
  // One target: the account choice is hidden; no answer yet: no note.
  ASSERT_EQ(page->note_targets().size(), 1u);
  EXPECT_TRUE(page->account_choice()->isHidden());
  EXPECT_FALSE(page->note_button()->isEnabled());
  EXPECT_TRUE(page->ruleset_choice()->isEnabled());

  // A combo box emits activated only when the user picks an item, not when setCurrentIndex is
  // called, so the tests emit it themselves. Index 2 is PvP, and index 1 of the other box is
  // Classic.
  emit page->ruleset_choice()->activated(2);
  EXPECT_FALSE(page->answer()->isHidden());
  EXPECT_EQ(w.kiv->first_run().state.ruleset, qv::Ruleset::pvp);
  emit page->preset_choice()->activated(1);
  EXPECT_EQ(w.kiv->first_run().state.preset, qv::ExperiencePreset::classic);
  EXPECT_EQ(page->answers()->text(), kivui::words_html(w.kiv->first_run().words));
  EXPECT_TRUE(page->note_button()->isEnabled());

  // A fresh page shows the stored answers.
  kivui::StartPage again(w.host());
  again.show_first_run();
  EXPECT_EQ(again.ruleset_choice()->currentIndex(), 2);
  EXPECT_EQ(again.preset_choice()->currentIndex(), 1);

  const std::string before = kivtest::TempDir::read(account_file);
  // Taken from the core before the button is pressed, to be compared with the question the page
  // asks.
  const std::string question = w.kiv->note_confirm_text(w.root, "ACCOUNT1");
  ASSERT_FALSE(question.empty());
  {
    // The block ends the No answers before the Yes answers are set up, so each click meets only
    // its own.
    BoxAnswers answers({BoxAnswers::no()});
    page->note_button()->click();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Leave a note for Dovrane Suite");
    EXPECT_EQ(page->answer()->text(), "<b>The note was not written.</b><br>You said no. Nothing was changed.");
    EXPECT_EQ(kivtest::TempDir::read(account_file), before);
  }

  BoxAnswers answers({BoxAnswers::yes()});
  page->note_button()->click();
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].text, QString::fromStdString(question).replace('\t', "  "));
  // Checked right after the click, before the waits below, because the job's result replaces this
  // text.
  EXPECT_EQ(page->answer()->text(),
            "<b>Writing the note...</b><br>The saved file is being backed up first. Please "
            "keep this window open.");
  ASSERT_TRUE(w.wait_idle());
  ASSERT_TRUE(pagetest::wait_until([&] { return w.refreshes == 1; }));
  EXPECT_EQ(w.busy_calls,
            (std::vector<std::pair<bool, QString>>{
                {true, "Writing the note for Dovrane Suite. Please keep this window open."}, {false, QString()}}));
  EXPECT_FALSE(page->answer()->text().contains("Writing the note..."));
  // The file must have changed and must hold the note's key. The key alone would not show that
  // this click wrote it.
  EXPECT_NE(kivtest::TempDir::read(account_file), before);
  EXPECT_NE(kivtest::TempDir::read(account_file).find("kivFirstRun"), std::string::npos);
}

TEST_F(StartPageTest, HardcoreIsRefusedByTheCoreAndTheChoiceShowsTheStoredAnswer) {
  emit page->ruleset_choice()->activated(1);
  // The item cannot be picked in the box, so the handler is called directly. The core keeps the
  // Normal answer stored before, and the box has to return to index 1 to match it.
  page->ruleset_picked(4);
  EXPECT_FALSE(page->answer()->isHidden());
  EXPECT_EQ(w.kiv->first_run().state.ruleset, qv::Ruleset::normal);
  EXPECT_EQ(page->ruleset_choice()->currentIndex(), 1);
  // Indexes outside the items are ignored.
  const QString shown = page->answer()->text();
  // The first box has items 0 to 4 and the second 0 to 2, so 5 and 3 are the first indexes past
  // the end, and -1 is what a combo box uses for no choice. The answer text must not change for
  // any of them.
  page->ruleset_picked(5);
  page->preset_picked(3);
  page->preset_picked(-1);
  EXPECT_EQ(page->answer()->text(), shown);
}

TEST_F(StartPageTest, TwoAccountsShowTheAccountChoiceAndTheNoteGoesToTheChosenOne) {
  const std::string second =
      GameFixture::write_account_saved(w.forever_dir, "SECOND", "DovraneSuite.lua", "\nDovraneSuiteDB = {\n}\n");
  w.kiv->refresh();
  // One answer is enough for the note, so the ruleset stays undecided here. The test does not
  // reload the page after the core's refresh, and the pick alone must bring in the second account.
  emit page->preset_choice()->activated(2);
  ASSERT_EQ(page->note_targets().size(), 2u);
  EXPECT_FALSE(page->account_choice()->isHidden());
  EXPECT_EQ(items_of(*page->account_choice()), (QStringList{"Account ACCOUNT1", "Account SECOND"}));
  // Index 1 is SECOND. Choosing the account that is not first shows that the note follows the box
  // and does not simply go to the first target.
  page->account_choice()->setCurrentIndex(1);
  const std::string first_before = kivtest::TempDir::read(account_file);
  BoxAnswers answers({BoxAnswers::yes()});
  page->note_button()->click();
  ASSERT_TRUE(w.wait_idle());
  ASSERT_TRUE(pagetest::wait_until([&] { return w.refreshes == 1; }));
  EXPECT_NE(kivtest::TempDir::read(second).find("kivFirstRun"), std::string::npos);
  EXPECT_EQ(kivtest::TempDir::read(account_file), first_before);
}

struct StartPageNoFolderTest : StartPageTest {
  // Takes the program's data folder away before the core is made. With nowhere to keep answers,
  // both choices and the note button must be off.
  StartPageNoFolderTest() : StartPageTest(PageWorld::Options{.adjust = [](kiv::Env& env) { env.data_dir.clear(); }}) {}
};

TEST_F(StartPageNoFolderTest, WithoutItsOwnFolderNothingCanBeAnswered) {
  page->show_first_run();
  EXPECT_FALSE(page->ruleset_choice()->isEnabled());
  EXPECT_FALSE(page->preset_choice()->isEnabled());
  EXPECT_FALSE(page->note_button()->isEnabled());
  EXPECT_EQ(page->answers()->text(), kivui::words_html(w.kiv->first_run().words));
}

TEST(StartPageEmpty, NoWowForeverAccountMeansNoNote) {
  PageWorld w;
  GameFixture::add_saved_vars(w.era_dir);
  w.kiv->refresh();
  kivui::StartPage page(w.host());
  page.show_first_run();
  // Gives an answer first, so that the missing WoW Forever account is the only reason left for the
  // button to be off.
  page.ruleset_picked(1);
  EXPECT_TRUE(page.note_targets().empty());
  EXPECT_FALSE(page.note_button()->isEnabled());
  // A disabled button ignores click(), so the handler is called directly. It must start no job
  // when there is no account to write to.
  page.note_clicked();
  EXPECT_FALSE(w.jobs->busy());
}

TEST(StartPageLogin, TheBoxSwitchesTheAutostartEntry) {
  PageWorld w;
  // Comes before the page, so that every look at the autostart entry goes to the temporary folder.
  // It is destroyed before the world that owns that folder.
  ConfigHome config(w.tmp.sub("config"));
  g_helper = w.tmp.write("bin/dovrane-kiv-helper", "#!/bin/sh\n");
  // The helper has to be executable to be accepted as the program to start, and a newly written
  // text file is not.
  fs::permissions(g_helper, fs::perms::owner_all);
  const std::string entry = w.tmp.sub("config/autostart/dovrane-kiv-helper.desktop");

  kivui::StartPage page(w.host());
  // Starts from the real login item and replaces only the enabling and the check for the helper.
  // Reading the state and turning it off still work on the real entry file.
  kivui::LoginItem login = kivui::LoginItem::system();
  login.enable = &enable_test_helper;
  login.helper_present = &helper_there;
  page.set_login(login);
  page.show_autostart();
  EXPECT_FALSE(page.autostart_box()->isChecked());
  EXPECT_TRUE(page.autostart_box()->isEnabled());
  EXPECT_EQ(page.autostart_status()->text(), QString::fromUtf8(qv_autostart_words(0)).toHtmlEscaped());

  page.autostart_box()->click();
  // The file on disk is checked along with the box, so a box that only looks switched does not
  // pass.
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_TRUE(page.autostart_box()->isChecked());
  EXPECT_EQ(page.autostart_status()->text(), QString::fromUtf8(qv_autostart_words(1)).toHtmlEscaped());

  page.autostart_box()->click();
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(page.autostart_box()->isChecked());

  // Turned off in the desktop's own settings: the box cannot be used.
  GameFixture::write_file(entry, "[Desktop Entry]\nType=Application\nExec=/x\nHidden=true\n");
  // The entry was changed outside the page, so the state has to be read again. The file exists,
  // but its Hidden line makes it count as off.
  page.show_autostart();
  EXPECT_FALSE(page.autostart_box()->isChecked());
  EXPECT_FALSE(page.autostart_box()->isEnabled());
}

TEST(StartPageLogin, AFailedChangeShowsTheLibrarysMessageAndTheRealState) {
  PageWorld w;
  ConfigHome config(w.tmp.sub("config"));
  // This path is never created, so enabling fails in the library itself.
  g_helper = w.tmp.sub("no such helper");
  kivui::StartPage page(w.host());
  kivui::LoginItem login = kivui::LoginItem::system();
  login.enable = &enable_test_helper;
  login.helper_present = &helper_there;
  page.set_login(login);
  page.show_autostart();
  page.autostart_box()->click();
  // The click ticks the box at first. After the failure the page must set it back to the real
  // state, which is off.
  EXPECT_FALSE(page.autostart_box()->isChecked());
  EXPECT_FALSE(page.autostart_status()->text().isEmpty());
  // The status must differ from the ordinary words for state 0, so the user sees why nothing
  // happened and not just that it is off.
  EXPECT_NE(page.autostart_status()->text(), QString::fromUtf8(qv_autostart_words(0)).toHtmlEscaped());
  EXPECT_FALSE(fs::exists(w.tmp.sub("config/autostart/dovrane-kiv-helper.desktop")));
}

TEST(StartPageLogin, EachStateOfTheLoginItem) {
  PageWorld w;
  kivui::StartPage page(w.host());
  kivui::LoginItem login = kivui::LoginItem::system();
  login.status = &fixed_status;
  login.helper_present = &helper_there;
  page.set_login(login);
  struct Case {
    int status;
    bool checked;
    bool enabled;
  };
  // States 1 and 2 both show a ticked box and differ only in their words. States 3 and 4 show it
  // unticked and locked, unlike state 0, which can be switched on.
  for (const Case& c :
       {Case{0, false, true}, Case{1, true, true}, Case{2, true, true}, Case{3, false, false}, Case{4, false, false}}) {
    // Set before show_autostart, which reads the state anew each time, so one page can go through
    // all five cases.
    g_status = c.status;
    page.show_autostart();
    EXPECT_EQ(page.autostart_box()->isChecked(), c.checked) << c.status;
    EXPECT_EQ(page.autostart_box()->isEnabled(), c.enabled) << c.status;
    EXPECT_EQ(page.autostart_status()->text(), QString::fromUtf8(qv_autostart_words(c.status)).toHtmlEscaped());
  }
}

// Without Dovrane Kiv Helper beside the program the switch cannot be turned
// on and says why; a login item that is already there can still be turned off.
TEST(StartPageLogin, WithoutTheHelperTheSwitchIsOff) {
  PageWorld w;
  kivui::StartPage page(w.host());
  kivui::LoginItem login = kivui::LoginItem::system();
  login.status = &fixed_status;
  // The only difference from the test of each state: the helper is reported as missing, so state
  // 0, which could be switched on there, is locked here.
  login.helper_present = &helper_missing;
  page.set_login(login);
  g_status = 0;
  page.show_autostart();
  EXPECT_FALSE(page.autostart_box()->isChecked());
  EXPECT_FALSE(page.autostart_box()->isEnabled());
  EXPECT_EQ(page.autostart_status()->text(),
            "Dovrane Kiv Helper is not installed beside Dovrane Kiv, so starting when you log in cannot be "
            "turned on.");
  // The same page now finds an entry in place. The missing helper no longer matters, because the
  // box stays usable and the library's usual words come back.
  g_status = 1;
  page.show_autostart();
  EXPECT_TRUE(page.autostart_box()->isChecked());
  EXPECT_TRUE(page.autostart_box()->isEnabled());
  EXPECT_EQ(page.autostart_status()->text(), QString::fromUtf8(qv_autostart_words(1)).toHtmlEscaped());
}

}  // namespace
