// The "Restore from a backup" page over a fixture game and real backup
// copies: the backup, file and table choices that follow each other, putting
// one table back as a confirmed job (only that table changes on disk), and
// the no-backups, declined and not-allowed states.
#include "ui/page_restore.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <filesystem>

#include "core/saved_vars_reader.h"
#include "page_fixture.h"
#include "theme/theme.h"
#include "ui/page_labels.h"

namespace {

using kivtest::GameFixture;
using pagetest::BoxAnswers;
using pagetest::HeldJob;
using pagetest::PageWorld;

// Item texts are gathered in index order, so comparing the result with an expected list checks
// count and order along with the wording. An empty box gives an empty list.
QStringList items_of(const QComboBox& c) {
  QStringList out;
  for (int i = 0; i < c.count(); ++i) out << c.itemText(i);
  return out;
}

// SetUp writes the saved files and refreshes the core before the page is built, but leaves the
// page unfilled. Each test makes its backups first and then calls show_restore, since the boxes
// list what exists at that moment. The page is declared after the world whose host it uses, so it
// is destroyed first.
struct RestorePageTest : ::testing::Test {
  PageWorld w;
  std::unique_ptr<kivui::RestorePage> page;
  std::string account_file;  // the live account-wide file of WoW Forever

  void SetUp() override {
    const std::vector<std::string> written = GameFixture::add_saved_vars(w.forever_dir);
    account_file = written.at(0);
    w.kiv->refresh();
    page = std::make_unique<kivui::RestorePage>(w.host());
    // Ties the page's reload to the world's refresh, so after a finished job the backup list is
    // read again without the test calling show_restore.
    w.on_refresh = [this] { page->show_restore(); };
  }
  // A "Back up now" copy of WoW Forever's saved files, made by the core.
  void back_up(const std::string& stamp) {
    // The clock is set first so that the copy carries a known time. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    w.clock.set(stamp);
    ASSERT_TRUE(w.kiv->back_up_now(w.root, qv::Flavor::Forever, true).ok);
  }
  // A new reader is built for each call, so the before, changed and after results are separate
  // reads of the file on disk.
  qv::ReadResult read_live() const { return qv::SavedVarsReader(w.fs.get()).read(account_file); }
  // Gives the position of the account-wide file within the chosen backup, which is also its index
  // in the file box. A backup must be chosen: with index -1 the cast gives a huge number and at()
  // throws. Returns -1 when the backup has no such file.
  int file_index_of_account() const {
    const kiv::BackupRow& b = page->backups().at(static_cast<std::size_t>(page->backup_choice()->currentIndex()));
    for (std::size_t i = 0; i < b.entries.size(); ++i)
      if (b.entries[i].file.kind == qv::SavedVarsKind::Account) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(RestorePageTest, PuttingOneTableBackChangesOnlyThatTable) {
  back_up("2024-05-01_10-00-00");
  // Nothing has been written since the backup, so this read also stands for what the copy holds.
  const qv::ReadResult before = read_live();
  ASSERT_EQ(before.status, qv::ReadStatus::ok);

  // The game changes two tables after the backup.
  GameFixture::write_file(
      account_file, GameFixture::saved_vars_text({{"DovraneSuiteDB", GameFixture::sample_table(91)},
                                                  {"DovraneSuiteAuctionDB", GameFixture::sample_table(92)},
                                                  {"DovraneSuiteReportsDB", *before.table("DovraneSuiteReportsDB")}}));
  // The main and auction tables now differ from the copy while the reports table was written back
  // as it was, so a restore of one table can be told from a restore of the whole file.
  const qv::ReadResult changed = read_live();
  // Without this check the final comparison could pass with nothing restored, if the sample table
  // happened to equal the first one.
  ASSERT_FALSE(qv::equal(*changed.table("DovraneSuiteDB"), *before.table("DovraneSuiteDB")));

  page->show_restore();
  ASSERT_EQ(page->backup_choice()->count(), 1);
  EXPECT_EQ(page->backup_choice()->itemText(0).toStdString(), page->backups()[0].label);
  const int file = file_index_of_account();
  ASSERT_GE(file, 0);
  // Choosing the file refills the table box, so the table names may only be read after this step.
  page->file_choice()->setCurrentIndex(file);
  const QStringList tables = items_of(*page->table_choice());
  ASSERT_TRUE(tables.contains("DovraneSuiteDB"));
  EXPECT_TRUE(page->restore_button()->isEnabled());
  page->table_choice()->setCurrentIndex(tables.indexOf("DovraneSuiteDB"));

  // Built from the same backup, file and table as the boxes show, so the core's question can be
  // compared with the one the page asks. It also keeps the folder name, because index 0 will be
  // another backup after the write.
  kiv::RestoreRequest request{page->backups()[0].folder,
                              page->backups()[0].entries[static_cast<std::size_t>(file)].file, "DovraneSuiteDB"};
  const std::string question = w.kiv->restore_confirm_text(request);
  ASSERT_FALSE(question.empty());
  // An hour later than the backup, which keeps the copy made by the write apart from it. That
  // newer copy is expected at index 0 below.
  w.clock.set("2024-05-01_11-00-00");
  // Must exist before the click, because the question is asked within it.
  BoxAnswers answers({BoxAnswers::yes()});
  page->restore_button()->click();
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].title, "Restore from a backup");
  // The page shows each tab of the core's text as two spaces, so the expected text gets the same
  // replacement.
  EXPECT_EQ(answers.seen()[0].text, QString::fromStdString(question).replace('\t', "  "));
  // Read before any waiting, while the starting message is still there. Further down it must have
  // been replaced.
  EXPECT_EQ(page->outcome()->text(),
            "<b>Putting the table back...</b><br>The saved file is being backed up first. "
            "Please keep this window open.");
  ASSERT_TRUE(w.wait_idle());
  // An idle job runner is not enough for the checks below. They need the reloaded page, so the
  // refresh is waited for as well.
  ASSERT_TRUE(pagetest::wait_until([&] { return w.refreshes == 1; }));
  EXPECT_EQ(w.busy_calls,
            (std::vector<std::pair<bool, QString>>{{true, "Putting a saved table back. Please keep this window open."},
                                                   {false, QString()}}));

  // Only the chosen table is back as it was in the copy.
  const qv::ReadResult after = read_live();
  ASSERT_EQ(after.status, qv::ReadStatus::ok);
  EXPECT_TRUE(qv::equal(*after.table("DovraneSuiteDB"), *before.table("DovraneSuiteDB")));
  // The auction table is the one that shows the rest was left alone: it must keep the value from
  // sample 92, where a restore of the whole file would have brought the old one back.
  EXPECT_TRUE(qv::equal(*after.table("DovraneSuiteAuctionDB"), *changed.table("DovraneSuiteAuctionDB")));
  EXPECT_TRUE(qv::equal(*after.table("DovraneSuiteReportsDB"), *changed.table("DovraneSuiteReportsDB")));

  // The outcome stays; the copy the write made of the live file is now in
  // the list too, but the boxes keep the backup, file and table just used
  // rather than jump to that new copy (a second press would undo the restore).
  EXPECT_FALSE(page->outcome()->isHidden());
  EXPECT_FALSE(page->outcome()->text().contains("Putting the table back..."));
  EXPECT_EQ(page->backups().size(), 2u);
  // rfind with position 0 can match only at the start, so a result of 0 means the label begins
  // with these words.
  EXPECT_EQ(page->backups()[0].label.rfind("Before a change", 0), 0u) << page->backups()[0].label;
  ASSERT_GE(page->backup_choice()->currentIndex(), 0);
  EXPECT_EQ(page->backups()[static_cast<std::size_t>(page->backup_choice()->currentIndex())].folder, request.copy);
  EXPECT_EQ(page->file_choice()->currentIndex(), file);
  EXPECT_EQ(page->table_choice()->currentText(), "DovraneSuiteDB");
}

TEST_F(RestorePageTest, ChoosingAnotherFileRefillsTheTablesAndTheDescription) {
  // The ampersand in the folder name ends up in the live paths, which lets the test see whether
  // the page escapes them for HTML.
  GameFixture other(w.tmp.sub("R&D/World of Warcraft"));
  const std::string fe = other.add_forever();
  GameFixture::add_saved_vars(fe);
  ASSERT_TRUE(w.kiv->use_custom_root(other.root()).ok);
  w.clock.set("2024-05-01_10-00-00");
  ASSERT_TRUE(w.kiv->back_up_now(other.root(), qv::Flavor::Forever, true).ok);

  page->show_restore();
  ASSERT_EQ(page->backups().size(), 1u);
  const kiv::BackupRow& b = page->backups()[0];
  // The copy's files, each with the live file it would go back into (in
  // every game found now that has that version).
  ASSERT_GE(b.entries.size(), 2u);
  QStringList files;
  for (const kiv::BackupEntry& e : b.entries) files << QString::fromStdString(e.text);
  EXPECT_EQ(items_of(*page->file_choice()), files);

  int escaped = 0;
  // Goes from the last file down to the first. A combo box signals only a real change, so starting
  // at the item already chosen would refill nothing. With two files the order is 1, then 0.
  for (int i = static_cast<int>(b.entries.size()) - 1; i >= 0; --i) {
    page->file_choice()->setCurrentIndex(i);
    const kiv::BackupEntry& e = b.entries[static_cast<std::size_t>(i)];
    const kiv::RestoreOptions options = w.kiv->restore_options(b.folder, e.file);
    QStringList tables;
    for (const std::string& t : options.tables) tables << QString::fromStdString(t);
    EXPECT_EQ(items_of(*page->table_choice()), tables);
    const QString path = QString::fromStdString(e.file.path());
    EXPECT_EQ(page->description()->text(), kivui::words_html(options.words) + "<br>" +
                                               kivui::span_open(kivui::theme::kInkSoft, true) + path.toHtmlEscaped() +
                                               "</span>");
    if (path.contains("R&D")) {
      ++escaped;
      EXPECT_TRUE(page->description()->text().contains("R&amp;D"));
    }
    EXPECT_EQ(page->restore_button()->isEnabled(), options.ok);
  }
  // Guards the check inside the loop, which would otherwise pass unnoticed if no path held the
  // ampersand.
  EXPECT_GE(escaped, 2);
}

TEST_F(RestorePageTest, NoBackupsNamesTheBackupsPage) {
  page->show_restore();
  EXPECT_EQ(page->backup_choice()->count(), 0);
  EXPECT_EQ(page->file_choice()->count(), 0);
  EXPECT_EQ(page->table_choice()->count(), 0);
  EXPECT_EQ(page->description()->text(),
            "<b>There are no backups to use yet.</b><br>Back up now, on the Backups page, makes one. So does every "
            "change Dovrane Kiv makes to a saved file.");
  EXPECT_FALSE(page->restore_button()->isEnabled());
  EXPECT_EQ(page->backup_choice()->objectName(), "restoreBackup");
  EXPECT_EQ(page->file_choice()->objectName(), "restoreFile");
  EXPECT_EQ(page->table_choice()->objectName(), "restoreTable");
  EXPECT_EQ(page->restore_button()->objectName(), "restoreButton");
  EXPECT_EQ(page->look_again()->objectName(), "quiet");
}

TEST_F(RestorePageTest, AnsweringNoPutsNothingBack) {
  back_up("2024-05-01_10-00-00");
  // Makes the live file differ from the backup, so a restore made despite the No would show in the
  // text compared at the end.
  GameFixture::write_file(account_file,
                          GameFixture::saved_vars_text({{"DovraneSuiteDB", GameFixture::sample_table(5)}}));
  const std::string text = kivtest::TempDir::read(account_file);
  page->show_restore();
  page->file_choice()->setCurrentIndex(file_index_of_account());
  ASSERT_TRUE(page->restore_button()->isEnabled());
  BoxAnswers answers({BoxAnswers::no()});
  page->restore_button()->click();
  EXPECT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(page->outcome()->text(), "<b>Nothing was put back.</b><br>You said no. Nothing was changed.");
  EXPECT_FALSE(page->outcome()->isHidden());
  EXPECT_FALSE(w.jobs->busy());
  EXPECT_EQ(kivtest::TempDir::read(account_file), text);
}

TEST_F(RestorePageTest, AGoneCopyIsWordedByTheCoreAndNothingIsAsked) {
  back_up("2024-05-01_10-00-00");
  page->show_restore();
  ASSERT_EQ(page->backups().size(), 1u);
  // The copy is removed after the page has listed it, so the page still offers a backup that is no
  // longer on disk.
  std::filesystem::remove_all(w.tmp.sub("backups/" + page->backups()[0].folder));
  // Called directly because the chosen backup and file have not changed, so no signal would refill
  // the tables.
  page->fill_restore_tables();
  EXPECT_FALSE(page->restore_button()->isEnabled());
  EXPECT_EQ(page->table_choice()->count(), 0);
  EXPECT_FALSE(page->description()->text().isEmpty());
  BoxAnswers answers({BoxAnswers::yes()});
  // A disabled button ignores click(), so the handler is called directly to show that it stops by
  // itself before asking.
  page->restore_clicked();
  EXPECT_TRUE(answers.seen().empty());  // a question is asked within the click, or never
  EXPECT_TRUE(page->outcome()->isHidden());
}

TEST_F(RestorePageTest, LookAgainAndTheButtonWaitForARunningJob) {
  back_up("2024-05-01_10-00-00");
  page->show_restore();
  // Keeps the job runner occupied until finish(), so both buttons are pressed while a job is
  // running.
  HeldJob job(*w.jobs);
  ASSERT_TRUE(job.started());
  BoxAnswers answers({BoxAnswers::yes()});
  page->restore_button()->click();
  page->look_again()->click();
  EXPECT_TRUE(answers.seen().empty());  // a question is asked within the click, or never
  EXPECT_EQ(w.refreshes, 0);
  ASSERT_TRUE(job.finish());
  // The same press that did nothing during the job now refreshes exactly once, so the earlier one
  // was not kept for later.
  page->look_again()->click();
  EXPECT_EQ(w.refreshes, 1);
}

}  // namespace
