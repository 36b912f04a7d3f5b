// The "Sessions and deaths" page over a fixture game: deaths and sessions
// archived from the add-on's saved file and shown newest first, the tooltips
// and the missing-time text, the "Last look" line, "Look again", and an
// unreadable archive.
#include "ui/page_archive.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "core/kiv_store.h"
#include "core/session_archive.h"
#include "page_fixture.h"
#include "theme/theme.h"
#include "ui/page_labels.h"

namespace {

using kivtest::GameFixture;
using pagetest::HeldJob;
using pagetest::PageWorld;

// A cell with no item reads as "-", so a cell that was never filled differs from one holding empty
// text, and a missing item fails the comparison instead of being dereferenced.
QStringList row_texts(const QTableWidget& t, int row) {
  QStringList out;
  for (int c = 0; c < t.columnCount(); ++c) out << (t.item(row, c) ? t.item(row, c)->text() : QString("-"));
  return out;
}

// The page works through the world's host and reads `last` through a callback. Members are
// destroyed in reverse order, so the page goes before the world it uses.
struct ArchivePageTest : ::testing::Test {
  PageWorld w;
  std::unique_ptr<kivui::ArchivePage> page;
  kiv::Words last;

  void SetUp() override {
    // The deaths stand oldest first: Duskwood's t is 86400 seconds, one day, after Westfall's. A
    // page that merely kept the file's order would therefore fail the newest-first test. The third
    // death has no t and has markup characters in its zone.
    GameFixture::write_account_saved(w.forever_dir, "ACC", "DovraneSuite.lua", R"(
DovraneSuiteDB = {
  deathLog = { list = {
    { t = 1714550400, zone = "Westfall", level = 12 },
    { t = 1714636800, zone = "Duskwood", level = 20 },
    { zone = "Elwynn <Forest> & more", level = 3 },
  } },
  sessionLog = { { id = "s1", start = 1714550000, stop = 1714553600 } },
}
)");
    w.kiv->refresh();
    page = std::make_unique<kivui::ArchivePage>(w.host());
    // Read through `this` at each call, so a test changes the "Last look" line by assigning `last`
    // and then showing the page again.
    page->on_last_look = [this] { return last; };
  }
};

TEST_F(ArchivePageTest, ArchivedRecordsAreShownNewestFirst) {
  page->show_archive();
  // The saved file already holds three deaths, yet none is listed: showing the page does not
  // archive anything, check_archive() does.
  EXPECT_EQ(page->deaths()->rowCount(), 0);
  const QString before = page->status()->text();
  EXPECT_FALSE(before.contains("Last look"));

  const kiv::ArchiveCheck check = w.kiv->check_archive();
  ASSERT_TRUE(check.ok);
  // Must be set before show_archive(), which builds the status text from it.
  last = check.words;
  page->show_archive();

  const kiv::ArchiveView view = w.kiv->archive();
  // These sizes are asserted, not just expected, because the loop below indexes three deaths and
  // would read past the end of a shorter list.
  ASSERT_EQ(view.deaths.size(), 3u);
  ASSERT_EQ(page->deaths()->rowCount(), 3);
  ASSERT_EQ(page->sessions()->rowCount(), 1);
  for (int i = 0; i < 3; ++i) {
    const kiv::ArchiveRow& r = view.deaths[static_cast<std::size_t>(i)];
    const QString when = r.when.empty() ? QString("(no time saved)") : QString::fromStdString(r.when);
    EXPECT_EQ(row_texts(*page->deaths(), i),
              (QStringList{when, QString::fromStdString(r.who), QString::fromStdString(r.game),
                           QString::fromStdString(r.what)}));
  }
  // Newest first; the record without a time comes last and says so.
  EXPECT_TRUE(page->deaths()->item(0, 3)->text().contains("Duskwood"));
  EXPECT_TRUE(page->deaths()->item(1, 3)->text().contains("Westfall"));
  EXPECT_EQ(page->deaths()->item(2, 0)->text(), "(no time saved)");
  // Outside text shows as it is.
  EXPECT_TRUE(page->deaths()->item(2, 3)->text().contains("Elwynn <Forest> & more"));
  EXPECT_EQ(page->deaths()->item(0, 2)->text(), "WoW Forever");

  // Every cell of a row carries the first-seen tooltip as wrapping rich text.
  const QString tip =
      "<span>" + ("In Dovrane Kiv's archive since " + QString::fromStdString(view.deaths[0].since)).toHtmlEscaped() +
      "</span>";
  // Without a first-seen time the expected tip would be a bare prefix, while such a row gets no
  // tooltip at all, as the bare row in the table test shows.
  ASSERT_FALSE(view.deaths[0].since.empty());
  for (int c = 0; c < 4; ++c) EXPECT_EQ(page->deaths()->item(0, c)->data(Qt::ToolTipRole).toString(), tip);

  // The archive's own words come first, then the last look on a line of its own. The headline is
  // escaped because the label's text is HTML.
  EXPECT_EQ(page->status()->text(),
            kivui::words_html(view.words) + "<br>" + kivui::span_open(kivui::theme::kInkSoft, false) +
                "Last look: " + QString::fromStdString(last.headline).toHtmlEscaped() + "</span>");
}

TEST(ArchiveTable, RowsWithoutTimeOrFirstSeen) {
  PageWorld w(PageWorld::Options{.game = false});
  std::unique_ptr<QTableWidget> table(kivui::make_archive_table());
  QStringList headers;
  for (int c = 0; c < table->columnCount(); ++c) headers << table->horizontalHeaderItem(c)->text();
  EXPECT_EQ(headers, (QStringList{"When", "Who", "Game", "What"}));
  EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(table->verticalHeader()->isHidden());
  EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(3), QHeaderView::Stretch);
  EXPECT_EQ(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  kiv::ArchiveRow timed{"2024-05-01 10:00", "Aerin (Stormhold)", "Classic Era", "Died.", "2024-05-02 08:00"};
  // The first and last fields, the record's time and its first-seen time, are empty here; they are
  // what set this row apart from the timed one.
  kiv::ArchiveRow bare{"", "Whole account", "WoW Forever", "a <b>bold</b> & odd", ""};
  kivui::fill_archive_table(*table, {timed, bare});
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(row_texts(*table, 1),
            (QStringList{"(no time saved)", "Whole account", "WoW Forever", "a <b>bold</b> & odd"}));
  for (int c = 0; c < 4; ++c) {
    // An invalid variant means that no tooltip was set, which is stricter than an empty string.
    EXPECT_FALSE(table->item(1, c)->data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(table->item(0, c)->data(Qt::ToolTipRole).toString(),
              "<span>In Dovrane Kiv's archive since 2024-05-02 08:00</span>");
  }
  // Filling again with fewer rows drops the rest.
  kivui::fill_archive_table(*table, {});
  EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(ArchivePageTest, LookAgainRescansRefreshesAndChecksUnlessAJobRuns) {
  int checks = 0;
  page->on_check_archive = [&] {
    ++checks;
    // The words are stored before the page is shown again, or the status would still lack this
    // look.
    last = w.kiv->check_archive().words;
    page->show_archive();
  };
  w.on_refresh = [this] { page->show_archive(); };

  // Keeps the job runner busy, so the first click must neither refresh nor check.
  HeldJob job(*w.jobs);
  ASSERT_TRUE(job.started());
  page->look_again()->click();
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(w.refreshes, 0);
  // The job has to end before the second click, which would otherwise be ignored like the first.
  ASSERT_TRUE(job.finish());

  page->look_again()->click();
  EXPECT_EQ(w.refreshes, 1);
  EXPECT_EQ(checks, 1);
  // Nothing was archived earlier in this test, so the three rows come from the check that this
  // click started.
  EXPECT_EQ(page->deaths()->rowCount(), 3);
  EXPECT_TRUE(page->status()->text().contains("Last look: "));
  EXPECT_EQ(page->look_again()->objectName(), "archiveAgain");
  EXPECT_EQ(page->status()->objectName(), "result");
}

TEST_F(ArchivePageTest, AnUnreadableArchiveIsWordedWithEmptyTables) {
  // A good archive is made first, so the text written below replaces real records and the empty
  // table comes from the failed read.
  ASSERT_TRUE(w.kiv->check_archive().ok);
  // A second store over the same file system and data folder, used just to ask where the deaths
  // are kept instead of spelling out the path.
  qv::KivStore store(w.fs.get(), w.tmp.sub("data"));
  const std::string deaths = store.path_of(qv::SessionArchive::store_name(qv::ArchiveKind::Deaths));
  GameFixture::write_file(deaths, "{ this is not the archive");
  page->show_archive();
  const kiv::ArchiveView view = w.kiv->archive();
  EXPECT_FALSE(view.ok);
  EXPECT_EQ(page->deaths()->rowCount(), static_cast<int>(view.deaths.size()));
  EXPECT_EQ(page->deaths()->rowCount(), 0);
  // `last` is never assigned in this test, so the status is the archive's words alone, with no
  // "Last look" line.
  EXPECT_EQ(page->status()->text(), kivui::words_html(view.words));
}

}  // namespace
