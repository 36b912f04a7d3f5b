// The "Your game" page over a fixture game: the cards of every version
// folder with the suite's state and the accounts and characters, the empty
// and not-found states, "Look again" and the choice of a game folder.
#include "ui/page_game.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include "page_fixture.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/qt/find_part.h"
#include "theme/theme.h"
#include "ui/page_labels.h"

namespace {

using kivtest::GameFixture;
using pagetest::BoxAnswers;
using pagetest::HeldJob;
using pagetest::PageWorld;

// Returns the frames named "card" in the scroll area's content, in the order they were added to
// it, so tests can index them by position. Without a content widget the list is empty, the same as
// for a page with no cards. The search stops at direct children, so a frame nested inside a card
// is not counted as one.
std::vector<QFrame*> cards_of(const kivui::GamePage& page) {
  QWidget* content = page.card_area()->widget();
  if (content == nullptr) return {};
  const QList<QFrame*> found = content->findChildren<QFrame*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly);
  return std::vector<QFrame*>(found.begin(), found.end());
}

// The card's labels, top to bottom.
std::vector<QLabel*> labels_of(QFrame* card) {
  // A null name matches labels of every name. Children come in the order they were added, and the
  // checks on positions 0, 1 and 2 below rest on that.
  const QList<QLabel*> found = card->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  return std::vector<QLabel*>(found.begin(), found.end());
}

// An empty Lua table as a saved file holds it: "ThandrelCharDB" gives a blank line, then
// "ThandrelCharDB = {" and "}" on lines of their own.
std::string saved_text(const std::string& table) { return "\n" + table + " = {\n}\n"; }

// Whether the note on what the headline's count counts is shown.
bool counts_note_shown(const QWidget& page) {
  // The label is found by how its text begins, and the first match decides. isHidden() tells
  // whether the label itself was hidden, which works here although the page is never put on
  // screen; isVisible() would be false for every label.
  for (const QLabel* l : page.findChildren<QLabel*>())
    if (l->text().startsWith(QStringLiteral("A character is counted once for each game version and account")))
      return !l->isHidden();
  // A page without such a label counts as not showing the note.
  return false;
}

TEST(GamePage, CardsShowEveryVersionWithItsSuiteAccountsAndCharacters) {
  PageWorld w;
  // WoW Forever: the suite installed, one account with a character on a
  // realm, one with only an account-wide file (its name needs escaping), and
  // a character known only under the add-on's earlier name.
  kivtest::SuiteSpec spec;
  kivtest::write_suite(w.forever_dir + "/Interface/AddOns", spec);
  GameFixture::add_saved_vars(w.forever_dir);
  // The account name holds two characters with a meaning in HTML, so the card must show it as
  // Q&lt;&amp;A and not let it break the markup.
  GameFixture::write_account_saved(w.forever_dir, "Q<&A", "DovraneSuite.lua", saved_text("DovraneSuiteDB"));
  GameFixture::write_character_saved(w.forever_dir, "ACCOUNT1", "Stormhold", "Oldie", "Thandrel.lua",
                                     saved_text("ThandrelCharDB"));
  // The files have to be on disk before this scan, because the page shows what the core found.
  w.kiv->refresh();

  kivui::GamePage page(w.host());
  page.show_home();

  EXPECT_EQ(page.objectName(), "page");
  EXPECT_EQ(kivtest::part<QLabel>(page, "pageLead")->objectName(), "pageLead");
  // The lead is compared with the core's own headline, so its wording is not repeated here; the
  // next check rules out that both are merely empty.
  EXPECT_EQ(kivtest::part<QLabel>(page, "pageLead")->text().toStdString(), w.kiv->overview().headline);
  EXPECT_FALSE(kivtest::part<QLabel>(page, "pageLead")->text().isEmpty());
  // Under the count, what it counts and why Muster's may differ.
  EXPECT_TRUE(counts_note_shown(page));
  EXPECT_EQ(kivtest::part<QPushButton>(page, "homeAgain")->objectName(), "homeAgain");
  EXPECT_EQ(kivtest::button_with_text(page, "Choose the World of Warcraft folder...")->objectName(), "quiet");
  EXPECT_EQ(kivtest::part<QLabel>(page, "reportsWords")->objectName(), "reportsWords");
  EXPECT_TRUE(kivtest::part<QLabel>(page, "reportsWords")->text().isEmpty());
  EXPECT_EQ(kivtest::part<QLabel>(page, "pricesWords")->objectName(), "pricesWords");
  EXPECT_TRUE(kivtest::part<QLabel>(page, "pricesWords")
                  ->text()
                  .startsWith("<b>Auction prices for WoW Forever: looking...</b><br>"));
  EXPECT_EQ(page.card_area()->widget()->objectName(), "content");

  const std::vector<QFrame*> cards = cards_of(page);
  // Stops the test here if the count is off, since both cards are indexed below.
  ASSERT_EQ(cards.size(), 2u);

  // Classic Era: nothing installed, no saved data.
  std::vector<QLabel*> era = labels_of(cards[0]);
  // Title, path and state take the first three places, so a fourth label is needed for back() to
  // be something other than the state line.
  ASSERT_GE(era.size(), 4u);
  EXPECT_EQ(era[0]->text(), "Classic Era");
  EXPECT_EQ(era[0]->objectName(), "cardTitle");
  EXPECT_EQ(era[1]->text().toStdString(), w.era_dir);
  EXPECT_EQ(era[1]->objectName(), "cardPath");
  EXPECT_EQ(era[2]->objectName(), "attention");
  EXPECT_EQ(era.back()->text(),
            "No Dovrane Suite saved data here yet. It appears after you log in with the add-on turned on and "
            "log out again.");

  // WoW Forever: installed, two accounts.
  std::vector<QLabel*> fe = labels_of(cards[1]);
  EXPECT_EQ(fe[0]->text(), "WoW Forever");
  EXPECT_EQ(fe[2]->objectName(), "good");
  std::vector<QLabel*> accounts;
  // Account labels are picked by their rich text format, so the test does not depend on how many
  // plain lines stand above them.
  for (QLabel* l : fe)
    if (l->textFormat() == Qt::RichText) accounts.push_back(l);
  ASSERT_EQ(accounts.size(), 2u);
  const QString soft = kivui::span_open(kivui::theme::kInkSoft, false);
  // Both characters share one label because both belong to ACCOUNT1. Oldie was given only a
  // Thandrel.lua and carries the mark; Aerin has none.
  EXPECT_EQ(accounts[0]->text(), "<b>Account ACCOUNT1</b><br>Aerin " + soft + "(Stormhold)</span><br>Oldie " + soft +
                                     "(Stormhold)</span> " + soft + "- old Thandrel data only</span>");
  EXPECT_EQ(accounts[1]->text(), "<b>Account Q&lt;&amp;A</b><br>No characters with saved data yet.");
  for (QLabel* l : fe) {
    EXPECT_TRUE(l->wordWrap());
    EXPECT_TRUE(l->textInteractionFlags() & Qt::TextSelectableByMouse);
  }
}

TEST(GamePage, OneCurrentFileTakesAwayTheOldDataMark) {
  PageWorld w;
  // One character gets both files: the old one alone would earn the mark, as Oldie's does above,
  // and the current one beside it must remove it.
  GameFixture::write_character_saved(w.era_dir, "ACC", "Stormhold", "Mixed", "Thandrel.lua",
                                     saved_text("ThandrelCharDB"));
  GameFixture::write_character_saved(w.era_dir, "ACC", "Stormhold", "Mixed", "DovraneSuite.lua",
                                     saved_text("DovraneSuiteCharDB"));
  w.kiv->refresh();
  kivui::GamePage page(w.host());
  page.show_home();
  const std::vector<QFrame*> cards = cards_of(page);
  ASSERT_EQ(cards.size(), 2u);
  bool found = false;
  for (QLabel* l : labels_of(cards[0])) {
    if (!l->text().startsWith("<b>Account ACC</b>")) continue;
    found = true;
    EXPECT_TRUE(l->text().contains("Mixed"));
    EXPECT_FALSE(l->text().contains("old Thandrel"));
  }
  // Without this the test would pass when no label matched, because the loop would skip every one.
  EXPECT_TRUE(found);
}

TEST(GamePage, NoGameFoundShowsNoCardsAndTheCoreHeadline) {
  PageWorld w(PageWorld::Options{.game = false});
  w.kiv->refresh();
  kivui::GamePage page(w.host());
  page.show_home();
  EXPECT_TRUE(cards_of(page).empty());
  EXPECT_FALSE(counts_note_shown(page));
  EXPECT_FALSE(kivtest::part<QLabel>(page, "pageLead")->text().isEmpty());
  EXPECT_EQ(kivtest::part<QLabel>(page, "pageLead")->text().toStdString(), w.kiv->overview().headline);
}

TEST(GamePage, ShowingAgainReplacesTheCards) {
  PageWorld w;
  w.kiv->refresh();
  kivui::GamePage page(w.host());
  page.show_home();
  // A QPointer turns null when its object is destroyed, which tells a deleted content widget from
  // one that is only hidden or detached. The test runs no event loop before looking, so the old
  // cards must be gone by the time show_home() returns.
  QPointer<QWidget> first = page.card_area()->widget();
  page.show_home();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(cards_of(page).size(), 2u);
}

TEST(GamePage, LookAgainRescansAndRefreshesUnlessARunnerJobRuns) {
  PageWorld w;
  w.kiv->refresh();
  kivui::GamePage page(w.host());
  // Plays the window's part: a refresh asked for by the page draws it again from the core's new
  // overview.
  w.on_refresh = [&] { page.show_home(); };
  page.show_home();
  // Written after the scan, so the core knows of it only once it scans again. The account count
  // going from 0 to 1 is what proves the rescan.
  GameFixture::add_saved_vars(w.era_dir);

  // Keeps the runner busy until finish(). A click in that time must neither refresh the pages nor
  // touch the core's overview.
  HeldJob job(*w.jobs);
  ASSERT_TRUE(job.started());
  kivtest::part<QPushButton>(page, "homeAgain")->click();
  EXPECT_EQ(w.refreshes, 0);
  EXPECT_TRUE(w.kiv->overview().installs[0].flavors[0].accounts.empty());
  ASSERT_TRUE(job.finish());

  kivtest::part<QPushButton>(page, "homeAgain")->click();
  EXPECT_EQ(w.refreshes, 1);
  EXPECT_EQ(w.kiv->overview().installs[0].flavors[0].accounts.size(), 1u);
}

TEST(GamePage, ChosenGameFolderIsScannedAndARefusalIsShownInABox) {
  PageWorld w(PageWorld::Options{.game = false});
  w.kiv->refresh();
  kivui::GamePage page(w.host());
  w.on_refresh = [&] { page.show_home(); };
  page.show_home();

  // Cancelled: nothing happens.
  int asked = 0;
  // Stands in for the folder dialog, with an empty string as the cancelled answer. The page must
  // count the dialog as open while the hook runs and take the count back to 0 afterwards, also on
  // a cancel.
  page.on_pick_folder = [&](QWidget*) {
    ++asked;
    EXPECT_EQ(kivui::open_dialogs, 1);
    return QString();
  };
  kivtest::button_with_text(page, "Choose the World of Warcraft folder...")->click();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(kivui::open_dialogs, 0);
  EXPECT_EQ(w.refreshes, 0);

  // A folder without any game version: the core's words in an information box.
  const std::string empty_dir = w.tmp.sub("nothing here");
  // The folder really exists, so the refusal is about what is in it and not about a missing path.
  GameFixture::make_dirs(empty_dir);
  page.on_pick_folder = [&](QWidget*) { return QString::fromStdString(empty_dir); };
  {
    // Set up before the click, because the box opens and is answered while click() is still
    // running.
    BoxAnswers answers({BoxAnswers::ok()});
    kivtest::button_with_text(page, "Choose the World of Warcraft folder...")->click();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Dovrane Kiv");
    EXPECT_FALSE(answers.seen()[0].text.isEmpty());
  }
  EXPECT_EQ(kivui::open_dialogs, 0);
  EXPECT_EQ(w.refreshes, 0);
  EXPECT_TRUE(cards_of(page).empty());

  // A game elsewhere: scanned, and every page shows it.
  GameFixture other(w.tmp.sub("elsewhere/World of Warcraft"));
  // Only one version is created, hence the single card below. The refresh count is 1 there because
  // neither the cancel nor the refusal added to it.
  other.add_forever();
  page.on_pick_folder = [&](QWidget*) { return QString::fromStdString(other.root()); };
  kivtest::button_with_text(page, "Choose the World of Warcraft folder...")->click();
  EXPECT_EQ(w.refreshes, 1);
  ASSERT_EQ(cards_of(page).size(), 1u);
}

// Wine keeps the game under ~/.wine: the folder dialog starts at home and
// lists dot folders, so the game can be reached by clicking.
TEST(GamePage, FolderDialogListsDotFolders) {
  PageWorld w(PageWorld::Options{.game = false});
  w.kiv->refresh();
  kivui::GamePage page(w.host());
  w.on_refresh = [&] { page.show_home(); };
  const std::string home = w.tmp.sub("home");
  GameFixture game(home + "/.wine/drive_c/Program Files (x86)/World of Warcraft");
  game.add_forever();
  // HOME is changed before the click, as the dialog takes its start folder when it opens.
  pagetest::ScopedEnv scoped_home("HOME", home);

  QString start;
  QStringList listed;
  // No on_pick_folder is set in this test, so the click opens a real QFileDialog and this callback
  // drives it.
  pagetest::FileDialogAnswer answer([&](QFileDialog& dialog) {
    start = dialog.directory().absolutePath();
    // If the dialog has no such model, the list stays empty and the check for ".wine" fails.
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model != nullptr) {
      const QModelIndex at_home = model->index(QString::fromStdString(home));
      // QFileSystemModel reads folders in the background, so the row count is 0 until the listing
      // arrives.
      pagetest::wait_until([&] { return model->rowCount(at_home) > 0; });
      for (int r = 0; r < model->rowCount(at_home); ++r) listed << model->index(r, 0, at_home).data().toString();
    }
    // With nothing selected, accepting the dialog picks the folder it stands in. accept() is
    // protected in QFileDialog, so it is called by name.
    dialog.setDirectory(QString::fromStdString(game.root()));
    QMetaObject::invokeMethod(&dialog, "accept");
  });
  kivtest::button_with_text(page, "Choose the World of Warcraft folder...")->click();
  ASSERT_TRUE(answer.answered());
  EXPECT_EQ(start.toStdString(), home);
  EXPECT_TRUE(listed.contains(".wine")) << listed.join(' ').toStdString();
  // The folder chosen by clicking is scanned like any other.
  EXPECT_EQ(w.refreshes, 1);
  EXPECT_EQ(cards_of(page).size(), 1u);
}

TEST(GamePage, CardButtonsRunTheWindowPasses) {
  PageWorld w;
  // Neither a scan nor show_home() comes first: both buttons must work as soon as the page is
  // constructed.
  kivui::GamePage page(w.host());
  int reports = 0, prices = 0;
  page.on_send_reports = [&] { ++reports; };
  page.on_get_prices = [&] { ++prices; };
  kivtest::button_with_text(page, "Send waiting reports now")->click();
  kivtest::button_with_text(page, "Get prices now")->click();
  // A second click makes the expected counts differ, 1 and 2, so swapped hooks would be noticed,
  // and it shows the button still works after its first use.
  kivtest::button_with_text(page, "Get prices now")->click();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(prices, 2);
  EXPECT_EQ(kivtest::button_with_text(page, "Send waiting reports now")->text(), "Send waiting reports now");
  EXPECT_EQ(kivtest::button_with_text(page, "Get prices now")->text(), "Get prices now");

  // The headline becomes bold and the line follows after a break, both escaped: "<b>" in the input
  // must appear as typed and not turn into markup.
  page.show_reports_words(kiv::Words{"2 < 3 & more", {"line <b>"}});
  EXPECT_EQ(kivtest::part<QLabel>(page, "reportsWords")->text(), "<b>2 &lt; 3 &amp; more</b><br>line &lt;b&gt;");
}

}  // namespace
