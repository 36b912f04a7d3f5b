// The "Saved data" page over a fixture game: the file tree by version,
// account and character, opening a file into the bounded value tree, the
// items that open nothing, and a file that is gone.
#include "ui/page_saved.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include <cstdio>

#include "page_fixture.h"
#include "theme/theme.h"
#include "ui/page_labels.h"

namespace {

using kivtest::GameFixture;
using pagetest::HeldJob;
using pagetest::PageWorld;

// Lists the first column of the direct children only, in tree order. Deeper levels need a call of
// their own.
QStringList child_texts(QTreeWidgetItem* item) {
  QStringList out;
  for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
  return out;
}

// SetUp fills two versions and shows the page, so a test starts with a complete file tree and
// nothing opened. The files are numbered in tree order: 0 and 1 are Classic Era's shared file and
// Brann's, 2 and 3 are WoW Forever's shared file and Aerin's. Tests use these numbers directly, so
// another account or character here shifts them.
struct SavedPageTest : ::testing::Test {
  PageWorld w;
  std::unique_ptr<kivui::SavedPage> page;

  void SetUp() override {
    // WoW Forever: one account with its account-wide file and one character.
    GameFixture::add_saved_vars(w.forever_dir);
    // Classic Era: a character known only under the add-on's earlier name.
    kivtest::SavedVarsSetup old;
    old.accounts = {"OLD"};
    old.characters = {"Brann"};
    // Only files under the earlier name are written for this version, which is why its items read
    // "Old Thandrel data".
    old.current_name = false;
    old.old_name = true;
    GameFixture::add_saved_vars(w.era_dir, old);
    w.kiv->refresh();
    page = std::make_unique<kivui::SavedPage>(w.host());
    page->show_saved_files();
  }
  // Classic Era is top-level item 0 and WoW Forever item 1. The item is looked up at each call, so
  // it can still be used after the tree has been filled again.
  QTreeWidgetItem* forever_account() { return page->file_tree()->topLevelItem(1)->child(0); }
};

TEST_F(SavedPageTest, FileTreeListsVersionsAccountsAndCharactersWithSharedFilesFirst) {
  EXPECT_EQ(page->file_tree()->headerItem()->text(0), "Saved files");
  EXPECT_EQ(page->value_tree()->headerItem()->text(0), "Name");
  EXPECT_EQ(page->value_tree()->headerItem()->text(1), "Value");
  EXPECT_EQ(page->value_tree()->columnWidth(0), 280);
  EXPECT_EQ(page->description()->objectName(), "result");
  EXPECT_EQ(page->description()->text(), "Choose a saved file on the left.");

  ASSERT_EQ(page->file_tree()->topLevelItemCount(), 2);
  QTreeWidgetItem* era = page->file_tree()->topLevelItem(0);
  QTreeWidgetItem* fe = page->file_tree()->topLevelItem(1);
  EXPECT_EQ(era->text(0), "Classic Era");
  EXPECT_EQ(fe->text(0), "WoW Forever");

  EXPECT_EQ(child_texts(fe), QStringList{"Account ACCOUNT1"});
  QTreeWidgetItem* account = fe->child(0);
  EXPECT_EQ(child_texts(account), (QStringList{"Shared by all characters: Dovrane Suite data", "Aerin (Stormhold)"}));
  // Child 0 is the shared file, so the first character of an account is child 1.
  EXPECT_EQ(child_texts(account->child(1)), QStringList{"Dovrane Suite data"});

  ASSERT_EQ(era->childCount(), 1);
  EXPECT_EQ(child_texts(era->child(0)),
            (QStringList{"Shared by all characters: Old Thandrel data", "Brann (Stormhold)"}));
  EXPECT_EQ(child_texts(era->child(0)->child(1)), QStringList{"Old Thandrel data"});

  // Every item is expanded; only file items carry an index, in making order.
  ASSERT_EQ(page->files().size(), 4u);
  // Counts the file items met so far. The iterator visits a parent before its children, so the
  // stored indexes must come out as 0, 1, 2, 3. Version, account and character items hold no valid
  // index and are skipped.
  int files = 0;
  for (QTreeWidgetItemIterator it(page->file_tree()); *it; ++it) {
    EXPECT_TRUE((*it)->childCount() == 0 || (*it)->isExpanded());
    const QVariant index = (*it)->data(0, kivui::kSavedFileRole);
    if (!index.isValid()) continue;
    EXPECT_EQ(index.toInt(), files);
    ++files;
  }
  EXPECT_EQ(files, 4);
  EXPECT_EQ(page->files()[0].account, "OLD");
  EXPECT_TRUE(page->files()[0].old_name);
}

TEST_F(SavedPageTest, OpeningAFileShowsItsTablesWithOnlyTheTablesExpanded) {
  QTreeWidgetItem* shared = forever_account()->child(0);
  // Making the item current is enough to open the file, with no click needed.
  page->file_tree()->setCurrentItem(shared);

  ASSERT_EQ(page->value_tree()->topLevelItemCount(), 3);
  EXPECT_EQ(page->value_tree()->topLevelItem(0)->text(0), "DovraneSuiteDB");
  EXPECT_EQ(page->value_tree()->topLevelItem(1)->text(0), "DovraneSuiteAuctionDB");
  EXPECT_EQ(page->value_tree()->topLevelItem(2)->text(0), "DovraneSuiteReportsDB");
  // An item without children is never expanded, so the check in the loop means something only if
  // some entry has children. This count makes sure of that.
  int nested = 0;
  for (int t = 0; t < 3; ++t) {
    QTreeWidgetItem* table = page->value_tree()->topLevelItem(t);
    EXPECT_TRUE(table->isExpanded());
    EXPECT_GT(table->childCount(), 0);
    for (int i = 0; i < table->childCount(); ++i) {
      EXPECT_FALSE(table->child(i)->isExpanded());
      if (table->child(i)->childCount() > 0) ++nested;
    }
  }
  EXPECT_GT(nested, 0);

  const std::string path = page->files()[2].path();
  // Opens the same file through the core, so the page is compared with the core's own words and
  // values and not with fixed text.
  const kiv::SavedDataView view = w.kiv->open_saved_data(page->files()[2]);
  EXPECT_EQ(page->description()->text(), kivui::words_html(view.words) + "<br>" +
                                             kivui::span_open(kivui::theme::kInkSoft, true) +
                                             QString::fromStdString(path).toHtmlEscaped() + "</span>");

  // The same tree as the core's, node for node.
  QTreeWidgetItem* db = page->value_tree()->topLevelItem(0);
  // The counts must agree before the first child is read on both sides.
  ASSERT_EQ(static_cast<std::size_t>(db->childCount()), view.tables[0].root.children.size());
  EXPECT_EQ(db->child(0)->text(0).toStdString(), view.tables[0].root.children[0].label);
  EXPECT_EQ(db->child(0)->text(1).toStdString(), view.tables[0].root.children[0].text);
}

TEST_F(SavedPageTest, VersionAccountAndCharacterItemsChangeNothingOnTheRight) {
  // A file is opened first so that the right side has something to lose. Choosing a version, an
  // account or a character must then leave both the description and the tables as they are.
  page->file_tree()->setCurrentItem(forever_account()->child(0));
  const QString description = page->description()->text();
  const int tables = page->value_tree()->topLevelItemCount();
  for (QTreeWidgetItem* item : {page->file_tree()->topLevelItem(1), forever_account(), forever_account()->child(1)}) {
    page->file_tree()->setCurrentItem(item);
    EXPECT_EQ(page->description()->text(), description);
    EXPECT_EQ(page->value_tree()->topLevelItemCount(), tables);
  }
}

TEST_F(SavedPageTest, AFileThatIsGoneIsWordedByTheCoreWithAnEmptyTree) {
  page->file_tree()->setCurrentItem(forever_account()->child(0));
  // Shows that the tree was filled beforehand, so that its being empty below comes from the failed
  // opening.
  ASSERT_GT(page->value_tree()->topLevelItemCount(), 0);
  // Deleted after the page listed it, so its item is still in the tree and can be chosen.
  ASSERT_EQ(std::remove(page->files()[3].path().c_str()), 0);  // Aerin's file
  page->file_tree()->setCurrentItem(forever_account()->child(1)->child(0));
  EXPECT_EQ(page->value_tree()->topLevelItemCount(), 0);
  const kiv::SavedDataView view = w.kiv->open_saved_data(page->files()[3]);
  EXPECT_FALSE(view.ok);
  // Only the beginning is compared, which leaves open what the page puts after the core's words.
  EXPECT_TRUE(page->description()->text().startsWith(kivui::words_html(view.words)));
}

TEST_F(SavedPageTest, RefreshingResetsTheRightSideAndNothingOpensWhileAJobRuns) {
  page->file_tree()->setCurrentItem(forever_account()->child(0));
  // Filling the page again drops the opened file: the description returns to its first text and
  // the value tree is emptied.
  page->show_saved_files();
  EXPECT_EQ(page->description()->text(), "Choose a saved file on the left.");
  EXPECT_EQ(page->value_tree()->topLevelItemCount(), 0);

  HeldJob job(*w.jobs);
  ASSERT_TRUE(job.started());
  // The value tree was empty before this choice, so a count of 0 shows that the running job kept
  // the file from being opened.
  page->file_tree()->setCurrentItem(forever_account()->child(0));
  EXPECT_EQ(page->value_tree()->topLevelItemCount(), 0);
  ASSERT_TRUE(job.finish());
}

TEST(SavedPageEmpty, NoGameGivesAnEmptyTree) {
  // With no game in the world there is nothing to list, and the page must cope with that without
  // the fixture's files.
  PageWorld w(PageWorld::Options{.game = false});
  w.kiv->refresh();
  kivui::SavedPage page(w.host());
  page.show_saved_files();
  EXPECT_EQ(page.file_tree()->topLevelItemCount(), 0);
  EXPECT_TRUE(page.files().empty());
}

}  // namespace
