// The "Backups" page over a fixture game: the version choice, "Back up now"
// as a confirmed job that copies the saved files, the journal newest first,
// and the declined, empty and no-question states.
#include "ui/page_backups.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <filesystem>

#include "page_fixture.h"

namespace {

namespace fs = std::filesystem;
using kivtest::GameFixture;
using pagetest::BoxAnswers;
using pagetest::HeldJob;
using pagetest::PageWorld;

std::vector<std::string> snapshot_folders(const std::string& backup_root) {
  std::vector<std::string> out;
  if (!fs::is_directory(backup_root)) return out;
  for (const auto& e : fs::directory_iterator(backup_root)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("snap-", 0) == 0) out.push_back(name);
  }
  return out;
}

QStringList row_texts(const QTableWidget& t, int row) {
  QStringList out;
  // As read: the time's no-break space (which keeps it on one line) as a space.
  for (int c = 0; c < t.columnCount(); ++c)
    out << (t.item(row, c) ? t.item(row, c)->text().replace(QChar(0x00A0), QLatin1Char(' ')) : QString("-"));
  return out;
}

struct BackupPageTest : ::testing::Test {
  explicit BackupPageTest(PageWorld::Options options = {}) : w(std::move(options)) {}
  PageWorld w;
  std::unique_ptr<kivui::BackupPage> page;

  void SetUp() override {
    GameFixture::add_saved_vars(w.forever_dir);
    w.kiv->refresh();
    page = std::make_unique<kivui::BackupPage>(w.host());
    w.on_refresh = [this] {
      page->show_backup_targets();
      page->show_journal();
    };
    w.on_refresh();
  }
};

TEST_F(BackupPageTest, BackUpNowAsksCopiesAndPutsTheNewRecordOnTop) {
  const QString root = QString::fromStdString(w.root);
  ASSERT_EQ(page->version_choice()->count(), 2);
  EXPECT_EQ(page->version_choice()->itemText(0), "Classic Era  (" + root + ")");
  EXPECT_EQ(page->version_choice()->itemText(1), "WoW Forever  (" + root + ")");
  EXPECT_EQ(page->version_choice()->currentIndex(), 0);
  EXPECT_TRUE(page->back_up_button()->isEnabled());
  EXPECT_TRUE(page->outcome()->isHidden());
  EXPECT_EQ(page->outcome()->objectName(), "result");

  // Two earlier records, oldest first in the journal.
  w.clock.set("2024-04-01_08-00-00");
  ASSERT_TRUE(w.kiv->add_journal("install", "ok", "first"));
  w.clock.set("2024-04-02_08-00-00");
  ASSERT_TRUE(w.kiv->add_journal("restore", "ok", "second"));
  page->show_journal();
  ASSERT_EQ(page->journal()->rowCount(), 2);
  EXPECT_EQ(row_texts(*page->journal(), 0),
            (QStringList{"2024-04-02 08:00", "Restore from a backup", "Done", "Second"}));
  EXPECT_EQ(row_texts(*page->journal(), 1), (QStringList{"2024-04-01 08:00", "Install", "Done", "First"}));

  w.clock.set("2024-05-01_10-00-00");
  page->version_choice()->setCurrentIndex(1);
  const std::string question = w.kiv->backup_confirm_text(w.root, qv::Flavor::Forever);
  ASSERT_FALSE(question.empty());
  BoxAnswers answers({BoxAnswers::yes()});
  page->back_up_button()->click();
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].title, "Back up now");
  EXPECT_EQ(answers.seen()[0].text, QString::fromStdString(question).replace('\t', "  "));
  EXPECT_EQ(page->outcome()->text(),
            "<b>Backing up...</b><br>Your saved files are being copied. Please keep this window open.");
  ASSERT_TRUE(w.wait_idle());
  ASSERT_TRUE(pagetest::wait_until([&] { return w.refreshes == 1; }));
  EXPECT_EQ(w.busy_calls,
            (std::vector<std::pair<bool, QString>>{
                {true, "Backing up Dovrane Suite's saved data. Please keep this window open."}, {false, QString()}}));

  EXPECT_EQ(snapshot_folders(w.tmp.sub("backups")).size(), 1u);
  EXPECT_FALSE(page->outcome()->isHidden());
  EXPECT_FALSE(page->outcome()->text().contains("Backing up..."));
  ASSERT_EQ(page->journal()->rowCount(), 3);
  // The new record reads for a player: no "snapshot", "ok" or "file(s)".
  const QStringList newest = row_texts(*page->journal(), 0);
  EXPECT_EQ(newest.mid(0, 3), (QStringList{"2024-05-01 10:00", "Back up now", "Done"}));
  EXPECT_EQ(page->journal()->item(0, 0)->text(), QStringLiteral("2024-05-01\u00a010:00"));
  EXPECT_TRUE(newest[3].startsWith("Backup made, ")) << newest[3].toStdString();
  EXPECT_TRUE(newest[3].contains(QRegularExpression(" [0-9]+ files? "))) << newest[3].toStdString();
  EXPECT_FALSE(newest.join(' ').contains("snapshot")) << newest.join(' ').toStdString();
  EXPECT_FALSE(newest[3].contains("(s)"));
  EXPECT_EQ(w.kiv->journal().back().kind, "snapshot");  // the journal keeps its own words
  EXPECT_EQ(w.kiv->journal().size(), 3u);
  EXPECT_EQ(row_texts(*page->journal(), 1)[3], "Second");
  // The refresh after the job keeps the game that was backed up, so a
  // second press backs up the same game again.
  EXPECT_EQ(page->version_choice()->currentIndex(), 1);
  page->show_backup_targets();
  EXPECT_EQ(page->version_choice()->currentIndex(), 1);
}

TEST_F(BackupPageTest, AnsweringNoCopiesNothingAndAddsNothing) {
  BoxAnswers answers({BoxAnswers::no()});
  page->back_up_button()->click();
  EXPECT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(page->outcome()->text(), "<b>No backup was made.</b><br>You said no. Nothing was copied.");
  EXPECT_FALSE(page->outcome()->isHidden());
  EXPECT_FALSE(w.jobs->busy());
  EXPECT_TRUE(snapshot_folders(w.tmp.sub("backups")).empty());
  page->show_journal();
  EXPECT_EQ(page->journal()->rowCount(), 0);
}

struct BackupPageNoFolderTest : BackupPageTest {
  BackupPageNoFolderTest()
      : BackupPageTest(PageWorld::Options{.adjust = [](kiv::Env& env) { env.backup_root.clear(); }}) {}
};

// "Documents > Thandrel Backups" is said as the folder of this computer it
// is, in the words of the question before a backup; without one, not at all.
TEST_F(BackupPageTest, TheBackupFolderIsNamedUnderTheLead) {
  EXPECT_EQ(page->folder()->text().toStdString(),
            "The copies go to Documents > Thandrel Backups:\n" + w.kiv->env().backup_root);
  EXPECT_FALSE(page->folder()->isHidden());
}

TEST_F(BackupPageNoFolderTest, WithoutABackupFolderNothingIsAsked) {
  EXPECT_TRUE(page->folder()->isHidden());
  BoxAnswers answers({BoxAnswers::yes()});
  page->back_up_button()->click();
  EXPECT_TRUE(answers.seen().empty());  // a question is asked within the click, or never
  EXPECT_EQ(page->outcome()->text(),
            "<b>No backup was made.</b><br>That game version or your Documents folder could not be found. "
            "Nothing was copied.");
  EXPECT_FALSE(page->outcome()->isHidden());
}

TEST_F(BackupPageTest, JournalTableLayout) {
  QTableWidget& t = *page->journal();
  ASSERT_EQ(t.columnCount(), 4);
  QStringList headers;
  for (int c = 0; c < 4; ++c) headers << t.horizontalHeaderItem(c)->text();
  EXPECT_EQ(headers, (QStringList{"When", "What", "Result", "Details"}));
  EXPECT_EQ(t.rowCount(), 0);
  EXPECT_EQ(t.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(t.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(t.verticalHeader()->isHidden());
  EXPECT_EQ(t.horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
  // The first columns follow their contents up to a share of the view (set
  // by the page, not by the header).
  EXPECT_EQ(t.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
}

TEST_F(BackupPageTest, TwoGamesWithBothVersionsGiveFourChoicesInOverviewOrder) {
  GameFixture other(w.tmp.sub("second/World of Warcraft"));
  other.add_classic_era();
  other.add_forever();
  ASSERT_TRUE(w.kiv->use_custom_root(other.root()).ok);
  page->show_backup_targets();
  ASSERT_EQ(page->version_choice()->count(), 4);
  int i = 0;
  for (const kiv::FoundInstall& install : w.kiv->overview().installs)
    for (const kiv::FoundFlavor& f : install.flavors) {
      EXPECT_EQ(page->version_choice()->itemText(i).toStdString(), f.title + "  (" + install.root + ")");
      EXPECT_EQ(page->targets()[static_cast<std::size_t>(i)].root, install.root);
      EXPECT_EQ(page->targets()[static_cast<std::size_t>(i)].flavor, f.flavor);
      ++i;
    }
}

TEST_F(BackupPageTest, NothingIsAskedWhileAJobRuns) {
  HeldJob job(*w.jobs);
  ASSERT_TRUE(job.started());
  BoxAnswers answers({BoxAnswers::yes()});
  page->back_up_button()->click();
  EXPECT_TRUE(answers.seen().empty());  // a question is asked within the click, or never
  EXPECT_TRUE(page->outcome()->isHidden());
  ASSERT_TRUE(job.finish());
}

TEST(BackupPageEmpty, NoGameMeansNoChoiceAndNoButton) {
  PageWorld w(PageWorld::Options{.game = false});
  w.kiv->refresh();
  kivui::BackupPage page(w.host());
  page.show_backup_targets();
  page.show_journal();
  EXPECT_EQ(page.version_choice()->count(), 0);
  EXPECT_FALSE(page.back_up_button()->isEnabled());
  EXPECT_EQ(page.journal()->rowCount(), 0);
  page.back_up_button()->click();
  EXPECT_TRUE(page.outcome()->isHidden());
}

}  // namespace
