// The Muster page on the offscreen platform, over a fixture game read from
// real files by the page's own job runner.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "app/kiv.h"
#include "roster/muster_texts.h"
#include "roster/page/gold_chart.h"
#include "roster/page/muster_page.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/qt/find_part.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"
#include "theme/theme.h"

namespace {

using kivtest::GameFixture;
using kivui::mus::MusterPage;

// The page's parts, by the object names it gives them.
QLabel* status_label(const QWidget& p) { return kivtest::part<QLabel>(p, "musStatus"); }
// A lookup by object name makes these names a contract between the page and its tests: renaming a
// part in the page breaks each test that asks for it.
QWidget* filter_row(const QWidget& p) { return kivtest::part<QWidget>(p, "musFilters"); }
QComboBox* game_box(const QWidget& p) { return kivtest::part<QComboBox>(p, "musGame"); }
QComboBox* realm_box(const QWidget& p) { return kivtest::part<QComboBox>(p, "musRealm"); }
QComboBox* faction_box(const QWidget& p) { return kivtest::part<QComboBox>(p, "musFaction"); }
QLineEdit* search_edit(const QWidget& p) { return kivtest::part<QLineEdit>(p, "musSearch"); }
QLabel* totals_label(const QWidget& p) { return kivtest::part<QLabel>(p, "musTotals"); }
QLabel* total_lines_label(const QWidget& p) { return kivtest::part<QLabel>(p, "musTotalLines"); }
QStackedWidget* body_stack(const QWidget& p) { return kivtest::part<QStackedWidget>(p, "musBodyStack"); }
QLabel* nothing_label(const QWidget& p) { return kivtest::part<QLabel>(p, "musNothing"); }
QTableWidget* list_table(const QWidget& p) { return kivtest::part<QTableWidget>(p, "musList"); }
QStackedWidget* side_stack(const QWidget& p) { return kivtest::part<QStackedWidget>(p, "musSideStack"); }
QLabel* name_label(const QWidget& p) { return kivtest::part<QLabel>(p, "musName"); }
QLabel* info_label(const QWidget& p) { return kivtest::part<QLabel>(p, "musInfo"); }
QButtonGroup* tab_group(const QWidget& p) { return kivtest::part<QButtonGroup>(p, "musTabs"); }
QStackedWidget* tab_stack(const QWidget& p) { return kivtest::part<QStackedWidget>(p, "musTabStack"); }
QTableWidget* tab_table(const QWidget& p) { return kivtest::part<QTableWidget>(p, "musTable"); }
kivui::mus::GoldChart* gold_chart(const QWidget& p) { return kivtest::part<kivui::mus::GoldChart>(p, "musGoldChart"); }
QLabel* empty_label(const QWidget& p) { return kivtest::part<QLabel>(p, "musEmpty"); }
QLabel* found_head(const QWidget& p) { return kivtest::part<QLabel>(p, "musFoundHead"); }
QTableWidget* found_table(const QWidget& p) { return kivtest::part<QTableWidget>(p, "musFound"); }
// The buttons are found by the text they show, so a changed caption breaks these lookups even when
// the button still works.
QPushButton* refresh_button(const QWidget& p) { return kivtest::button_with_text(p, "Refresh"); }
QPushButton* back_button(const QWidget& p) { return kivtest::button_with_text(p, "Back to the character"); }
// The 60-second refresh timer; none without auto_refresh.
QTimer* refresh_timer(const QWidget& p) { return p.findChild<QTimer*>("musRefreshTimer"); }

// Has to run before the first widget is built, since Qt aborts when a QWidget is made without a
// QApplication. World calls it in its constructor; a test that builds a widget before any World
// calls it itself.
QApplication& app() {
  return *kivtest::widgets_app("roster_page_tests", kivtest::QtScreen::OffscreenUnlessSet, kivui::theme::apply);
}

using kivtest::wait_until;

// Builds nested saved-variable tables inline. The pairs are copied, because the elements of an
// initializer_list are const; only the finished table is moved into the value.
qv::Value tbl(std::initializer_list<std::pair<qv::Value, qv::Value>> kv) {
  qv::Table t;
  for (const auto& [k, v] : kv) t.set(k, v);
  return qv::table_value(std::move(t));
}

// The page's clock and the saved times share this one instant, so ages such as kNow - 7200 (two
// hours) stay the same on every run.
constexpr double kNow = 1700000000;

std::string link(long long id, const std::string& name, int quality) {
  return kivtest::roster_item_link(id, name, quality);
}

// A game with both versions: Ayla (warrior, level 10), Bo (token "warrior",
// level 9, no gold) and Cid (mage, no level) on WoW Forever; Dax on Classic;
// one account file that does not parse.
struct World {
  // The member order matters. The folders are made while the members initialise, and core comes
  // last because its Env holds pointers to fs, wow and clock: members die in reverse order, so the
  // core goes before what it points to.
  kivtest::TempDir tmp;
  GameFixture game{tmp.sub("games/World of Warcraft")};
  std::string forever_dir = game.add_forever();
  std::string era_dir = game.add_classic_era();
  std::string forever_file;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::ScriptedProcess wow{false};
  kivtest::FixedClock clock;
  std::unique_ptr<kiv::Kiv> core;

  // With with_game false the two game folders still exist on disk, since the member initialisers
  // make them, but no saved files are written and the finder is not pointed at them. That is how a
  // test gets a core that finds no game.
  explicit World(bool with_game = true) {
    app();
    // Ayla's one bag holds 20 Linen Cloth in slot 1 and 4 Light Leather in slot 2. The search test
    // counts on these stacks and the tab test on their order.
    const qv::Value bags = tbl({{0, tbl({{"size", 16},
                                         {1, tbl({{1, 2}, {2, 20}, {3, 1}, {4, link(2, "Linen Cloth", 1)}})},
                                         {2, tbl({{1, 3}, {2, 4}, {3, 1}, {4, link(3, "Light Leather", 1)}})}})}});
    // The gaps are deliberate test data: Bo has no money, Cid has no level, and Bo's class token
    // is in lower case. Ayla alone has gear, a profession, bags and two gold points, so the detail
    // tabs have something to show for her and nothing for the others.
    const qv::Value suite = tbl({
        {"alts",
         tbl({{"realms",
               tbl({{"Stormreach",
                     tbl({
                         {"Ayla", tbl({{"level", 10},
                                       {"money", 500},
                                       {"classFile", "WARRIOR"},
                                       {"faction", "Alliance"},
                                       {"t", kNow - 7200},
                                       {"gear", tbl({{1, link(5, "Crown of Kings", 4)}})},
                                       {"profs", tbl({{"prim", tbl({{1, tbl({{1, "Mining"}, {2, 150}, {3, 300}})}})}})},
                                       {"rep", tbl({{1, tbl({{"n", "Stormwind"}, {"s", 5}})}})}})},
                         {"Bo", tbl({{"level", 9}, {"classFile", "warrior"}, {"faction", "Horde"}})},
                         {"Cid", tbl({{"money", 100}, {"classFile", "MAGE"}, {"faction", "Horde"}})},
                     })}})}})},
        {"inventory", tbl({{"Stormreach", tbl({{"Ayla", tbl({{"bags", bags}, {"t", kNow - 3600}})}})}})},
        {"musterGold",
         tbl({{"chars", tbl({{"Stormreach", tbl({{"Ayla", tbl({{1, tbl({{1, 19673}, {2, 400}})},
                                                               {2, tbl({{1, 19674}, {2, 500}})}})}})}})}})},
    });
    // Dax adds 5 more Linen Cloth in the other game version, so a search can match across
    // versions. Neither of his tables carries a "t".
    const qv::Value era_suite = tbl({
        {"alts",
         tbl({{"realms",
               tbl({{"Far", tbl({{
                                "Dax",
                                tbl({{"level", 60}, {"money", 1000}, {"faction", "Horde"}, {"classFile", "ROGUE"}}),
                            }})}})}})},
        {"inventory",
         tbl({{"Far",
               tbl({{"Dax",
                     tbl({{"bags",
                           tbl({{0, tbl({{"size", 4},
                                         {1, tbl({{1, 2}, {2, 5}, {4, link(2, "Linen Cloth", 1)}})}})}})}})}})}})},
    });
    if (with_game) {
      // The path is kept so that a test can change this file's time later and see the page reload.
      forever_file = GameFixture::write_account_saved(forever_dir, "ACC", "DovraneSuite.lua",
                                                      GameFixture::saved_vars_text({{"DovraneSuiteDB", suite}}));
      GameFixture::write_account_saved(era_dir, "ACC", "DovraneSuite.lua",
                                       GameFixture::saved_vars_text({{"DovraneSuiteDB", era_suite}}));
      // The table is never closed, so this account fails to parse. It adds no character, but it is
      // the one file that the skipped-files note counts.
      GameFixture::write_account_saved(era_dir, "BAD", "DovraneSuite.lua", "DovraneSuiteDB = {");
    }
    GameFixture::make_dirs(tmp.sub("home"));
    GameFixture::make_dirs(tmp.sub("Volumes"));
    GameFixture::make_dirs(tmp.sub("Applications"));
    kiv::Env env = kivtest::test_env(tmp, fs.get(), &wow, &clock);
    if (with_game) env.finder.root = game.root();
    core = std::make_unique<kiv::Kiv>(env);
    // The scan has to run before a page loads, because the page reads the folders that the core's
    // last scan names.
    core->refresh();
  }
};

// auto_refresh keeps its default, which gives no refresh timer, so a load starts only when a test
// asks for one.
MusterPage::Options options() {
  MusterPage::Options o;
  o.clock = [] { return kNow; };
  return o;
}

// A page shown and loaded.
struct Shown {
  // The world is declared before the page, which is built over the world's core. The page is
  // therefore destroyed first, while that core still exists.
  World world;
  MusterPage page{*world.core, options()};
  Shown() {
    page.resize(1200, 800);
    page.show();
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor. After a timeout the test body still runs, on a page that may not be
    // loaded.
    EXPECT_TRUE(wait_until([&] { return page.loaded() && !page.loading(); }));
  }
  // Gives the row at the moment of the call, or -1 when the name is not listed. Sorting and
  // filtering move the rows, so look it up again after either.
  int row_of(const QString& name) const {
    for (int i = 0; i < list_table(page)->rowCount(); ++i)
      if (list_table(page)->item(i, 0)->text() == name) return i;
    return -1;
  }
  // Any selected cell will do: its row leads back to the name in column 0. An empty string means
  // that nothing is selected.
  QString selected_name() const {
    const auto items = list_table(page)->selectedItems();
    return items.isEmpty() ? QString() : list_table(page)->item(items.first()->row(), 0)->text();
  }
  QStringList column(int c) const {
    QStringList out;
    for (int i = 0; i < list_table(page)->rowCount(); ++i) out << list_table(page)->item(i, c)->text();
    return out;
  }
  // findText returns -1 for a text the box does not hold, and setCurrentIndex(-1) then clears the
  // choice. A misspelt entry therefore shows up in a later expectation, not here.
  void choose(QComboBox* box, const QString& text) { box->setCurrentIndex(box->findText(text)); }
};

// Sets the access and modification times to a whole second and leaves the contents alone. The
// ASSERT returns from this helper only, so on failure the calling test is marked failed but goes
// on.
void touch(const std::string& path, long seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// What a cell shows when its value was never saved, written as UTF-8 bytes so that it does not
// depend on the source file's encoding.
const QString kDash = QString::fromUtf8("\xe2\x80\x94");

}  // namespace

// The test tells a reload from a skipped one by the identity of page.data(): the same pointer
// means the old data was kept, another pointer means the files were read again.
TEST(MusterPage, LoadsOnShowAndReloadsOnlyWhenFilesChange) {
  World w;
  MusterPage page(*w.core, options());
  EXPECT_EQ(nothing_label(page)->text(), "Reading the saved files...");
  // isHidden() rather than isVisible(): before the page is shown isVisible() is false for every
  // child, so it could not tell whether the page hid the row itself.
  EXPECT_TRUE(filter_row(page)->isHidden());
  EXPECT_EQ(refresh_timer(page), nullptr);
  page.show();
  // show() starts the load before it returns, so this already holds before wait_until has run any
  // events.
  EXPECT_TRUE(page.loading());
  EXPECT_EQ(status_label(page)->text(), "Reading the saved files...");
  // A second show during the load: one unforced follow-up.
  page.hide();
  page.show();
  EXPECT_TRUE(page.pending());
  EXPECT_FALSE(page.pending_forced());
  // Waits for the first load only, so that its data can be kept and compared once the queued
  // follow-up has finished too.
  ASSERT_TRUE(wait_until([&] { return page.loaded(); }));
  const auto first = page.data();
  ASSERT_TRUE(wait_until([&] { return !page.pending() && !page.loading(); }));
  EXPECT_EQ(page.data(), first) << "the follow-up found nothing changed";
  EXPECT_EQ(status_label(page)->text(), "");
  EXPECT_EQ(body_stack(page)->currentIndex(), 0);
  // Three characters on WoW Forever and one on Classic; the account that does not parse adds none.
  EXPECT_EQ(page.data()->characters.size(), 4u);
  EXPECT_TRUE(totals_label(page)->isVisible());
  EXPECT_TRUE(filter_row(page)->isVisible());
  // 500 (Ayla) + 100 (Cid) + 1000 (Dax) = 1600 copper, which is 16 silver. Bo has no money field
  // and is counted apart instead of as zero.
  EXPECT_EQ(totals_label(page)->text().toStdString(),
            "Gold on all characters: 16s on 3 characters. 1 character has no gold saved yet.");
  EXPECT_EQ(total_lines_label(page)->text().count("    "), 2);
  EXPECT_FALSE(total_lines_label(page)->text().contains(' ' + QString("Forever")));

  // A forced refresh reloads; its load shows the skipped-files note.
  page.refresh(true);
  ASSERT_TRUE(wait_until([&] { return !page.loading(); }));
  EXPECT_NE(page.data(), first);
  EXPECT_EQ(status_label(page)->text(), "1 saved file could not be read and was left out.");
  // "Refresh" during a load makes the follow-up forced.
  const auto second = page.data();
  // On its own this unforced load would find nothing changed and keep the data. The new pointer
  // checked below therefore proves that the click's follow-up ran, and ran forced.
  page.refresh(false);
  refresh_button(page)->click();
  EXPECT_TRUE(page.pending_forced());
  ASSERT_TRUE(wait_until([&] { return !page.pending() && !page.loading(); }));
  EXPECT_NE(page.data(), second);
  // Unchanged files: nothing reloads and the status line empties.
  const auto third = page.data();
  page.refresh(false);
  ASSERT_TRUE(wait_until([&] { return !page.loading(); }));
  EXPECT_EQ(page.data(), third);
  EXPECT_EQ(status_label(page)->text(), "");
  // A new time on a saved file reloads.
  touch(w.forever_file, 1600000000);
  // The new time is older than the one the file got when it was written, and the contents are the
  // same. The page must therefore react to a different time, not just to a later one.
  page.refresh(false);
  ASSERT_TRUE(wait_until([&] { return !page.loading(); }));
  EXPECT_NE(page.data(), third);
  // A disabled page drops the request.
  const auto fourth = page.data();
  page.setEnabled(false);
  page.refresh(true);
  EXPECT_FALSE(page.loading());
  EXPECT_FALSE(page.pending());
  EXPECT_EQ(page.data(), fourth);
}

TEST(MusterPage, NoGameFolders) {
  World w(false);
  MusterPage::Options o = options();
  o.auto_refresh = true;
  MusterPage page(*w.core, o);
  ASSERT_NE(refresh_timer(page), nullptr);
  // Only the timer's presence and its interval in milliseconds are checked; the test does not wait
  // for it to fire.
  EXPECT_EQ(refresh_timer(page)->interval(), 60000);
  page.show();
  ASSERT_TRUE(wait_until([&] { return page.loaded() && !page.loading(); }));
  // Page 1 of the body stack carries the text for nothing to list; page 0 is the one in use once
  // characters are loaded.
  EXPECT_EQ(body_stack(page)->currentIndex(), 1);
  EXPECT_EQ(nothing_label(page)->text().toStdString(), kiv::muster_empty_no_game());
  // No empty, unnamed filter boxes before there is a character to filter.
  EXPECT_FALSE(filter_row(page)->isVisible());
  // isVisible() is also false for a child of a hidden parent, so hiding the row as a whole is
  // enough to satisfy this.
  EXPECT_FALSE(game_box(page)->isVisible() || realm_box(page)->isVisible() || faction_box(page)->isVisible() ||
               search_edit(page)->isVisible());
  EXPECT_FALSE(totals_label(page)->isVisible());
}

TEST(MusterPage, ListSortsKeepsTheSelectionAndColoursClasses) {
  Shown s;
  MusterPage& p = s.page;
  EXPECT_EQ(s.column(0), (QStringList{"Ayla", "Bo", "Cid", "Dax"}));
  EXPECT_EQ(s.selected_name(), "Ayla");
  // The warrior's class cell in its colour; the lower-case token in the text colour.
  EXPECT_EQ(list_table(p)->item(0, 3)->foreground().color().name(), "#c79c6e");
  // The colour lookup is case-sensitive: "WARRIOR" finds the class colour, while Bo's "warrior"
  // finds none and falls back.
  EXPECT_EQ(list_table(p)->item(1, 3)->foreground().color(), kivui::theme::kText);
  EXPECT_EQ(list_table(p)->item(1, 6)->text(), kDash);
  EXPECT_EQ(list_table(p)->item(1, 6)->toolTip(), "Not saved yet");
  EXPECT_EQ(list_table(p)->item(1, 6)->foreground().color(), kivui::theme::kInkSoft);
  // Every column is as wide as its texts (the last one stretches).
  const QFontMetrics metrics(list_table(p)->font());
  // Runs over all eight columns and every row; the 14 pixels ask for some room beyond the bare
  // text.
  for (int c = 0; c < 8; ++c)
    for (int r = 0; r < list_table(p)->rowCount(); ++r)
      EXPECT_GE(list_table(p)->horizontalHeader()->sectionSize(c),
                metrics.horizontalAdvance(list_table(p)->item(r, c)->text()) + 14)
          << r << " " << c;

  list_table(p)->selectRow(s.row_of("Cid"));
  EXPECT_EQ(name_label(p)->text(), "Cid (Stormreach)");
  // Gold ascending: the unsaved first, then by copper; again: descending.
  list_table(p)->horizontalHeader()->sectionClicked(6);
  // Bo has no gold saved, then come Cid with 100, Ayla with 500 and Dax with 1000 copper.
  EXPECT_EQ(s.column(0), (QStringList{"Bo", "Cid", "Ayla", "Dax"}));
  EXPECT_TRUE(list_table(p)->horizontalHeaderItem(6)->text().endsWith(QString::fromUtf8(" \xe2\x96\xb2")));
  EXPECT_EQ(s.selected_name(), "Cid");
  list_table(p)->horizontalHeader()->sectionClicked(6);
  EXPECT_EQ(s.column(0), (QStringList{"Dax", "Ayla", "Cid", "Bo"}));
  EXPECT_TRUE(list_table(p)->horizontalHeaderItem(6)->text().endsWith(QString::fromUtf8(" \xe2\x96\xbc")));
  // Level: the unknown first, then 9 before 10.
  list_table(p)->horizontalHeader()->sectionClicked(4);
  // The order is numeric: compared as text, "10" would come before "9". Clicking another column
  // also starts again at ascending and takes the arrow off the Gold header, as the next check
  // shows.
  EXPECT_EQ(s.column(0), (QStringList{"Cid", "Bo", "Ayla", "Dax"}));
  EXPECT_EQ(list_table(p)->horizontalHeaderItem(6)->text(), "Gold");
  // The selection follows the character across a reload and a chooser change.
  p.refresh(true);
  ASSERT_TRUE(wait_until([&] { return !p.loading(); }));
  EXPECT_EQ(s.selected_name(), "Cid");
  s.choose(faction_box(p), "Horde");
  // The level order survives the filter: Cid without a level, Bo with 9, Dax with 60.
  EXPECT_EQ(s.column(0), (QStringList{"Cid", "Bo", "Dax"}));
  EXPECT_EQ(s.selected_name(), "Cid");
  // A chooser that leaves no row clears the kept character.
  s.choose(game_box(p), "Classic Era");
  s.choose(faction_box(p), "Alliance");
  // Dax is the only Classic character and he is Horde, so this pair of choices matches nobody.
  EXPECT_EQ(list_table(p)->rowCount(), 0);
  EXPECT_EQ(p.current_key(), "");
  EXPECT_EQ(info_label(p)->text().toStdString(), kiv::muster_empty_filtered());
  EXPECT_FALSE(name_label(p)->isVisible());
  // Widening again selects the first row (Ayla, the only Alliance one), not Cid.
  s.choose(game_box(p), "Every game");
  EXPECT_EQ(s.selected_name(), "Ayla");
  s.choose(faction_box(p), "Every faction");
  // By level the full list starts with Cid again, so Ayla staying selected shows that the page
  // follows the character and not the first row.
  EXPECT_EQ(s.selected_name(), "Ayla");
}

TEST(MusterPage, SearchAndDetail) {
  Shown s;
  MusterPage& p = s.page;
  ASSERT_EQ(s.selected_name(), "Ayla");
  // The gear tab: the epic crown in column 1; the tab stays open across characters.
  p.show_tab(2);
  EXPECT_TRUE(tab_group(p)->button(2)->isChecked());
  EXPECT_EQ(tab_table(p)->item(0, 1)->text(), "Crown of Kings");
  EXPECT_EQ(tab_table(p)->item(0, 1)->foreground().color().name(), "#a336ed");
  EXPECT_EQ(name_label(p)->styleSheet(), "color: #c79c6e;");
  list_table(p)->selectRow(s.row_of("Dax"));
  EXPECT_EQ(p.current_tab(), 2);
  // Dax has no gear, so the open tab switches to the stack page with the empty text instead of
  // showing a table without rows.
  EXPECT_EQ(tab_stack(p)->currentIndex(), 1);
  EXPECT_EQ(empty_label(p)->text().toStdString(), kiv::muster_empty_gear());
  // The gold chart shows from two points, on the gold tab only.
  list_table(p)->selectRow(s.row_of("Ayla"));
  p.show_tab(3);
  EXPECT_TRUE(gold_chart(p)->isVisible());
  EXPECT_EQ(gold_chart(p)->points().size(), 2u);
  p.show_tab(0);
  EXPECT_FALSE(gold_chart(p)->isVisible());
  // Light Leather lies in slot 2, behind the Linen Cloth, yet it is listed first: this tab does
  // not keep the bag order.
  EXPECT_EQ(tab_table(p)->item(0, 0)->text(), "Light Leather");
  // The professions share sits on the last cell only.
  p.show_tab(4);
  // Mining at 150 of 300 gives 0.5. The share travels to the delegate under Qt::UserRole + 2, and
  // -1 on the other cells means no bar.
  EXPECT_EQ(tab_table(p)->item(0, 2)->data(Qt::UserRole + 2).toDouble(), 0.5);
  EXPECT_EQ(tab_table(p)->item(0, 0)->data(Qt::UserRole + 2).toDouble(), -1.0);
  // Tab numbers out of range are ignored, so the professions tab stays open.
  p.show_tab(9);
  p.show_tab(-1);
  EXPECT_EQ(p.current_tab(), 4);

  // A two-letter search: the answer page with the names after ": ".
  s.choose(game_box(p), "WoW Forever");
  search_edit(p)->setText("li");
  EXPECT_EQ(side_stack(p)->currentIndex(), 1);
  // 20 + 5 Linen Cloth and 4 Light Leather make 29. Dax counts although the game chooser hides
  // him, so the search covers characters that are not in the list.
  EXPECT_EQ(found_head(p)->text(), "29 items matching \"li\" on 2 characters: Linen Cloth, Light Leather");
  ASSERT_EQ(found_table(p)->rowCount(), 2);
  EXPECT_EQ(found_table(p)->item(0, 0)->text(), "Ayla (Stormreach)");
  EXPECT_EQ(found_table(p)->item(1, 0)->text(), "Dax (Far)");
  EXPECT_EQ(found_table(p)->item(1, 3)->text(), "");
  // A double click on Dax (hidden by the game chooser) goes to him.
  found_table(p)->cellDoubleClicked(1, 2);
  // Dax can only be selected once he is listed, so the jump has to put the game chooser back to
  // its first entry. It also empties the search, which brings the character side back.
  EXPECT_EQ(game_box(p)->currentIndex(), 0);
  EXPECT_EQ(s.selected_name(), "Dax");
  EXPECT_EQ(search_edit(p)->text(), "");
  EXPECT_EQ(side_stack(p)->currentIndex(), 0);
  // Too short: the answer page with its headline and no table.
  search_edit(p)->setText("x");
  EXPECT_EQ(found_head(p)->text().toStdString(), kiv::muster_search_too_short());
  EXPECT_FALSE(found_table(p)->isVisible());
  back_button(p)->click();
  EXPECT_EQ(side_stack(p)->currentIndex(), 0);
  EXPECT_EQ(s.selected_name(), "Dax");
}

TEST(MusterWidgets, GoldChartAndShareBarPaint) {
  app();
  kivui::mus::GoldChart chart;
  chart.resize(124, 84);  // a plot of 99.0 x 59.0 from (12.5, 12.5)
  // Values run from 50 to 150, so 100 sits halfway: 12.5 + 59 / 2 = 42. The second point is
  // halfway across, at 12.5 + 99 / 2 = 62.
  chart.set_points({{0, 100}, {10, 50}, {20, 150}});
  QImage img(chart.size(), QImage::Format_ARGB32);
  img.fill(Qt::black);
  chart.render(&img);
  const QColor line = kivui::theme::kHighlight;
  // Looks one pixel above and below as well, and lets each colour channel differ by less than 40,
  // because a smoothed line rarely covers a pixel fully.
  auto near_line = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
      const QColor c = img.pixelColor(x, y + dy);
      if (std::abs(c.red() - line.red()) < 40 && std::abs(c.green() - line.green()) < 40 &&
          std::abs(c.blue() - line.blue()) < 40)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(near_line(13, 42)) << "the first point at mid height";
  EXPECT_TRUE(near_line(62, 70)) << "the second at the bottom";
  EXPECT_TRUE(near_line(110, 14)) << "the third at the top";
  // One point gives no line. The image is blanked first so that the old strokes do not count, and
  // (62, 42) is the centre of the plot.
  chart.set_points({{0, 100}});
  img.fill(Qt::black);
  chart.render(&img);
  EXPECT_FALSE(near_line(62, 42));

  // The share bar, through the detail table's delegate.
  World w(false);
  // The page is never shown; it is only needed for its delegate, so it has to live until the last
  // call of bar.
  MusterPage page(*w.core, options());
  QTableWidget table(1, 1);
  QAbstractItemDelegate* delegate = tab_table(page)->itemDelegate();
  auto bar = [&](QVariant share) {
    auto* item = new QTableWidgetItem("x");
    item->setData(Qt::UserRole + 2, share);
    // setItem takes ownership and deletes the item that was in the cell, so each call needs a new
    // one.
    table.setItem(0, 0, item);
    QImage cell(114, 26, QImage::Format_ARGB32);
    cell.fill(Qt::black);
    QPainter painter(&cell);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 114, 26);
    delegate->paint(&painter, option, table.model()->index(0, 0));
    painter.end();
    int track = 0, filled = 0;
    for (int x = 0; x < 114; ++x) {
      const QColor c = cell.pixelColor(x, 22);
      // A filled pixel counts as track too, so the first number is the width of the whole bar and
      // the second the part of it that is filled.
      track += c == kivui::theme::kSlotBottom || c == kivui::theme::kAccentDark;
      filled += c == kivui::theme::kAccentDark;
    }
    return std::make_pair(track, filled);
  };
  EXPECT_EQ(bar(0.5), std::make_pair(100, 50));
  // A share above 1 is held at the full width instead of running past the track.
  EXPECT_EQ(bar(1.7), std::make_pair(100, 100));
  // Zero still draws an empty track, while a negative share draws no bar at all.
  EXPECT_EQ(bar(0.0), std::make_pair(100, 0));
  EXPECT_EQ(bar(-1.0), std::make_pair(0, 0));
  // An unset QVariant converts to 0.0, so the delegate has to tell missing data from a true zero;
  // otherwise ordinary cells would show an empty track.
  EXPECT_EQ(bar(QVariant()), std::make_pair(0, 0));
}

TEST(MusterPage, DestroyedWhileALoadRuns) {
  World w;
  auto page = std::make_unique<MusterPage>(*w.core, options());
  page->show();
  // Fatal on purpose: unless a load is running at this point, destroying the page would prove
  // nothing.
  ASSERT_TRUE(page->loading());
  page.reset();  // waits for the load; its completion, once posted, does nothing
  // Gives a completion that was already posted the chance to arrive after the page is gone.
  // Getting past this loop without a crash is the whole check.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  SUCCEED();
}
