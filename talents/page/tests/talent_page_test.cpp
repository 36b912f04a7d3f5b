// The Talent planner page on a fixture game, offscreen: its flows from a
// fresh page to sending a plan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "install/qvc/qv_lock.h"
#include "page_world.h"
#include "plans/plan_file.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"
#include "plans/send_words.h"
#include "talents/page/talent_page.h"
#include "talents/page/talent_tree_view.h"
#include "talents/talent_code.h"
#include "talents/talent_texts.h"
#include "testsupport/fault_fs.h"
#include "theme/theme.h"

namespace {

using kiv::TalentGame;
using kivui::TalentPage;
using talentpage::SavedCharacter;
using talentpage::World;

const char kIntro[] = "Click a talent to add a rank. The list on the right shows which talent comes at which level.";

template <class T>
T* child(const QWidget& w, const char* name) {
  return w.findChild<T*>(name);
}

QString kind(const TalentPage& page) { return child<QLabel>(page, "talentMessage")->property("kind").toString(); }

// Sends (the send runs as a job) and waits for its outcome.
void send_and_wait(TalentPage& page) {
  page.send_plan();
  ASSERT_TRUE(kivtest::wait_until([&page] { return !page.send_running(); }));
}

std::vector<std::string> plans_in(const World& w, qv::Flavor flavor) {
  const std::string dir = flavor == qv::Flavor::Forever ? w.forever_dir : w.era_dir;
  std::vector<std::string> ids;
  const qv::PlansFileRead read = qv::read_plans_addon(kivtest::FaultFs(), {flavor, dir});
  for (const qv::Value& p : kiv::plans_of_file(read.file)) ids.push_back(qv::plan_text_field(p, "id"));
  return ids;
}

TEST(TalentPage, Fresh) {
  World w;
  TalentPage page(*w.kiv, &w.clock);
  EXPECT_EQ(page.objectName(), "talentPage");
  EXPECT_EQ(page.game(), TalentGame::Forever);
  EXPECT_EQ(child<QComboBox>(page, "talentGame")->currentIndex(), 1);
  EXPECT_EQ(child<QComboBox>(page, "talentGame")->itemText(0), "Classic Era");
  ASSERT_NE(page.plan(), nullptr);
  EXPECT_EQ(page.plan()->talent_class()->token, "DRUID");
  EXPECT_EQ(page.plan()->talent_class()->game, TalentGame::Forever);
  EXPECT_EQ(child<QComboBox>(page, "talentClass")->currentText(), "Druid");
  EXPECT_EQ(child<QComboBox>(page, "talentClass")->count(), 9);
  auto* level = child<QComboBox>(page, "talentLevel");
  ASSERT_EQ(level->count(), 51);
  EXPECT_EQ(level->itemText(0), "Level 10");
  EXPECT_EQ(level->currentText(), "Level 60");
  auto* builds = child<QComboBox>(page, "talentBuilds");
  EXPECT_EQ(builds->currentIndex(), 0);
  EXPECT_EQ(builds->itemText(0), "Start from a ready-made build");
  EXPECT_TRUE(builds->isEnabled());
  EXPECT_EQ(child<QLabel>(page, "talentPoints")->text(),
            QString::fromStdString(kiv::talent_points_words(*page.plan())));
  EXPECT_EQ(child<QListWidget>(page, "talentOrder")->count(), 0);
  EXPECT_EQ(page.message(), kIntro);
  EXPECT_EQ(kind(page), "plain");
  EXPECT_EQ(child<QComboBox>(page, "talentCharacter")->itemText(0), "No saved character");
  for (int t = 1; t <= 3; ++t)
    EXPECT_NE(page.findChild<kivui::TalentTreeView*>(QStringLiteral("talentTreeView%1").arg(t)), nullptr);
  EXPECT_EQ(page.import_text(), QString::fromStdString(kiv::talent_import_text(
                                    *page.plan()->talent_class(), page.plan()->rules(), "Druid 0 / 0 / 0", {})));
}

TEST(TalentPage, ClassicKeepsTheLevelAndTheClass) {
  World w;
  w.put(w.forever_dir, {{"Stormhold", "Aerin", "Hunter", "HUNTER", 42}});
  TalentPage page(*w.kiv, &w.clock);
  ASSERT_TRUE(page.pick_character(1));
  ASSERT_EQ(page.class_token(), "HUNTER");
  page.set_level(45);
  page.click_talent(page.plan()->talent_class()->trees[0].talents[0], false);
  page.set_game(TalentGame::Era);
  EXPECT_EQ(page.game(), TalentGame::Era);
  EXPECT_EQ(page.plan()->talent_class()->game, TalentGame::Era);
  EXPECT_EQ(page.plan()->talent_class()->token, "HUNTER");
  EXPECT_EQ(child<QComboBox>(page, "talentClass")->currentText(), "Hunter");
  EXPECT_EQ(page.plan()->level(), 45);
  EXPECT_TRUE(page.plan()->points().empty());
  EXPECT_EQ(child<QComboBox>(page, "talentLevel")->currentText(), "Level 45");
  EXPECT_EQ(page.picked_character(), 0);
  EXPECT_EQ(child<QComboBox>(page, "talentCharacter")->currentText(), "No saved character");
  EXPECT_EQ(page.message(), kIntro);
  EXPECT_EQ(child<QComboBox>(page, "talentGame")->currentIndex(), 0);
}

TEST(TalentPage, CharactersPickClassAndLevel) {
  World w;
  w.put(w.forever_dir, {{"Stormhold", "Aerin", "Hunter", "HUNTER", 42},
                        {"Stormhold", "Bran-Redwater", "", "", 0},
                        {"1234", "Cato", "Druid", "DRUID", 0}});
  TalentPage page(*w.kiv, &w.clock);
  auto* chooser = child<QComboBox>(page, "talentCharacter");
  ASSERT_EQ(page.characters().size(), 3u);
  EXPECT_EQ(chooser->itemText(0), "No character");
  QStringList items;
  for (int i = 1; i < chooser->count(); ++i) items << chooser->itemText(i);
  EXPECT_TRUE(items.contains(QString::fromUtf8("Aerin (Stormhold) \xc2\xb7 level 42 Hunter")))
      << items.join("|").toStdString();
  EXPECT_TRUE(items.contains("Bran-Redwater")) << items.join("|").toStdString();
  EXPECT_TRUE(items.contains(QString::fromUtf8("Cato \xc2\xb7 Druid"))) << items.join("|").toStdString();

  auto index_of = [&](const std::string& name) {
    for (std::size_t i = 0; i < page.characters().size(); ++i)
      if (page.characters()[i].name == name) return static_cast<int>(i) + 1;
    return -1;
  };
  // No class and no level: only the index changes.
  page.click_talent(page.plan()->talent_class()->trees[0].talents[0], false);
  ASSERT_TRUE(page.pick_character(index_of("Bran-Redwater")));
  EXPECT_EQ(page.picked_character(), index_of("Bran-Redwater"));
  EXPECT_EQ(page.class_token(), "DRUID");
  EXPECT_EQ(page.plan()->points().size(), 1u);
  EXPECT_EQ(page.plan()->level(), 60);

  // Another class at level 42: a new plan, then the level.
  ASSERT_TRUE(page.pick_character(index_of("Aerin")));
  EXPECT_EQ(page.class_token(), "HUNTER");
  EXPECT_TRUE(page.plan()->points().empty());
  EXPECT_EQ(page.plan()->level(), 42);
  EXPECT_EQ(child<QComboBox>(page, "talentLevel")->currentText(), "Level 42");
  EXPECT_EQ(child<QComboBox>(page, "talentClass")->currentText(), "Hunter");
  EXPECT_FALSE(page.pick_character(4));
  EXPECT_FALSE(page.pick_character(-1));

  // Shown again: the same character stays picked; gone, "No character".
  page.page_shown();
  EXPECT_EQ(page.characters()[static_cast<std::size_t>(page.picked_character() - 1)].name, "Aerin");
  w.put(w.forever_dir, {{"Stormhold", "Bran-Redwater", "", "", 0}});
  page.page_shown();
  EXPECT_EQ(page.picked_character(), 0);
  EXPECT_EQ(chooser->currentIndex(), 0);
  EXPECT_EQ(page.class_token(), "HUNTER");
}

TEST(TalentPage, BuildsClicksAndCopy) {
  World w;
  TalentPage page(*w.kiv, &w.clock);
  page.set_game(TalentGame::Era);
  page.set_level(30);
  const kiv::TalentClass& druid = *page.plan()->talent_class();
  const kiv::TalentBuild& b = druid.builds.front();
  ASSERT_TRUE(page.load_build(b.id));
  EXPECT_EQ(page.plan()->points(), b.points);
  EXPECT_EQ(page.plan()->level(), 60);
  EXPECT_EQ(child<QComboBox>(page, "talentLevel")->currentText(), "Level 60");
  EXPECT_EQ(child<QLineEdit>(page, "talentPlanName")->text(), QString::fromStdString(b.name));
  EXPECT_EQ(child<QComboBox>(page, "talentBuilds")->currentIndex(), 0);
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::talent_build_loaded_words(b)));
  EXPECT_EQ(child<QListWidget>(page, "talentOrder")->count(), 51);
  EXPECT_EQ(page.import_text(), QString::fromStdString(b.code));
  EXPECT_FALSE(page.load_build("no-such-build"));

  // Builds listed by main tree.
  auto* builds = child<QComboBox>(page, "talentBuilds");
  ASSERT_EQ(builds->count(), static_cast<int>(druid.builds.size()) + 1);
  EXPECT_EQ(builds->itemData(1).toString(), "druid-balance");

  // A right click on a talent without points: code 7, bad.
  page.reset_plan();
  EXPECT_EQ(page.message(), "Every point taken out. Click a talent to start again.");
  EXPECT_EQ(child<QLineEdit>(page, "talentPlanName")->text(), "");
  page.click_talent(762, true);
  EXPECT_EQ(page.message(), "Improved Wrath has no points in this plan.");
  EXPECT_EQ(kind(page), "bad");
  page.click_talent(762, false);
  EXPECT_EQ(page.message(), "Level 10: Improved Wrath 1/5.");
  EXPECT_EQ(kind(page), "plain");
  EXPECT_EQ(child<QLabel>(page, "talentTreePoints")->text(), "1");

  // Copy: refused on an empty plan, the clipboard untouched.
  QGuiApplication::clipboard()->setText("before");
  page.reset_plan();
  page.copy_import_text();
  EXPECT_EQ(page.message(), "Add at least one talent first.");
  EXPECT_EQ(kind(page), "bad");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  page.click_talent(762, false);
  child<QLineEdit>(page, "talentPlanName")->setText("   ");
  EXPECT_EQ(page.plan_title(), "Druid 1 / 0 / 0");
  page.copy_import_text();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), page.import_text());
  EXPECT_TRUE(page.import_text().startsWith("QV1:DRUID:Druid 1 / 0 / 0:1a:"));
  EXPECT_EQ(page.message(), "Copied. In the game, open Class & Spec and use Import text on the Talents tab.");
}

TEST(TalentPage, PlanTitleIsCut) {
  World w;
  TalentPage page(*w.kiv, &w.clock);
  auto* name = child<QLineEdit>(page, "talentPlanName");
  name->setMaxLength(200);                   // the field allows 40; the cut must hold on its own
  name->setText(QString(130, QChar(0xe9)));  // two bytes each
  EXPECT_EQ(page.plan_title().size(), 120u);
  name->setText("  Feral  ");
  EXPECT_EQ(page.plan_title(), "Feral");
}

TEST(TalentPage, Sending) {
  World w;
  w.put(w.forever_dir, {{"Stormhold", "Aerin", "Hunter", "HUNTER", 42}, {"Stormhold", "Cato", "Druid", "DRUID", 60}});
  TalentPage page(*w.kiv, &w.clock);
  auto index_of = [&](const std::string& name) {
    for (std::size_t i = 0; i < page.characters().size(); ++i)
      if (page.characters()[i].name == name) return static_cast<int>(i) + 1;
    return -1;
  };

  // Nothing planned yet.
  page.send_plan();
  EXPECT_EQ(page.message(), "Add at least one talent first.");
  const int first = page.plan()->talent_class()->trees[0].talents[0];
  page.click_talent(first, false);
  // No character picked.
  page.send_plan();
  EXPECT_EQ(page.message(), "Pick a character to send this plan to.");
  EXPECT_EQ(kind(page), "bad");
  EXPECT_TRUE(plans_in(w, qv::Flavor::Forever).empty());

  // The wrong class: a Hunter picked, then the class chooser back to Druid.
  ASSERT_TRUE(page.pick_character(index_of("Aerin")));
  ASSERT_TRUE(page.set_class("DRUID"));
  page.click_talent(first, false);
  page.send_plan();
  EXPECT_EQ(page.message(), "Aerin (Stormhold) is a Hunter. Pick that class to send a plan to this character.");
  EXPECT_EQ(kind(page), "bad");
  EXPECT_TRUE(plans_in(w, qv::Flavor::Forever).empty());

  // Success.
  ASSERT_TRUE(page.pick_character(index_of("Cato")));
  send_and_wait(page);
  // The fixture game has no suite installed, so the words say the plan waits.
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::talent_sent_words("Druid 1 / 0 / 0", "Cato", false) + " " +
                                                   kiv::plan_suite_missing_words(qv::Flavor::Forever)));
  EXPECT_EQ(kind(page), "good");
  EXPECT_EQ(plans_in(w, qv::Flavor::Forever), std::vector<std::string>{"spec-Cato-Stormhold-2024-05-01_18-30-05"});

  // A refused send: every problem in brackets after the headline.
  child<QLineEdit>(page, "talentPlanName")->setText("Bad\x01title");
  send_and_wait(page);
  EXPECT_TRUE(page.message().startsWith("The plan was refused, so nothing was sent. ("))
      << page.message().toStdString();
  EXPECT_TRUE(page.message().endsWith(")"));
  EXPECT_EQ(kind(page), "bad");

  // Classic has no saved character.
  page.set_game(TalentGame::Era);
  page.click_talent(762, false);
  page.send_plan();
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::talent_no_character_words(TalentGame::Era)));
}

// A send that must wait for an install runs as a job: the page keeps
// answering, says what it waits for and offers Cancel, which gives up
// changing nothing; sent again, it goes through once the install ends.
TEST(TalentPage, ASendWaitingForAnInstallKeepsThePageAnsweringAndCanBeCancelled) {
  World w;
  w.put(w.forever_dir, {{"Stormhold", "Cato", "Druid", "DRUID", 60}});
  TalentPage page(*w.kiv, &w.clock);
  ASSERT_TRUE(page.pick_character(1));
  page.click_talent(page.plan()->talent_class()->trees[0].talents[0], false);
  auto* send = child<QPushButton>(page, "talentSend");
  auto* cancel = child<QPushButton>(page, "talentCancel");
  ASSERT_TRUE(send && cancel);

  const int install = qv_lock_root(w.game.root().c_str());
  ASSERT_GE(install, 0);
  std::filesystem::create_directories(w.forever_dir + "/Interface/AddOns/.thandrel-old-1a");
  page.send_plan();
  EXPECT_TRUE(page.send_running());
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::plan_waiting_words(w.game.root())));
  EXPECT_FALSE(send->isEnabled());
  EXPECT_FALSE(cancel->isHidden());
  // The event loop runs on while the send waits, and a second send is not
  // started beside it.
  kivtest::run_events_for(200);
  EXPECT_TRUE(page.send_running());
  page.send_plan();
  cancel->click();
  ASSERT_TRUE(kivtest::wait_until([&page] { return !page.send_running(); }));
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::plan_wait_cancelled_words(qv::Flavor::Forever)));
  EXPECT_EQ(kind(page), "bad");
  EXPECT_TRUE(plans_in(w, qv::Flavor::Forever).empty());
  EXPECT_TRUE(send->isEnabled());
  EXPECT_TRUE(cancel->isHidden());

  page.send_plan();
  kivtest::run_events_for(100);
  EXPECT_TRUE(page.send_running());
  qv_unlock_root(install);
  ASSERT_TRUE(kivtest::wait_until([&page] { return !page.send_running(); }));
  EXPECT_EQ(kind(page), "good") << page.message().toStdString();
  EXPECT_EQ(plans_in(w, qv::Flavor::Forever).size(), 1u);
}

// Cancel pressed by keyboard on a waiting send: the focus goes back to the
// send button on the page, never on to the controls after it.
TEST(TalentPage, CancelByKeyboardLeavesTheFocusOnThePage) {
  World w;
  w.put(w.forever_dir, {{"Stormhold", "Cato", "Druid", "DRUID", 60}});
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* page = new TalentPage(*w.kiv, &w.clock);
  layout->addWidget(page);
  auto* after = new QLineEdit;  // the next stop after the page
  layout->addWidget(after);
  window.resize(1180, 900);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(kivtest::wait_until([&] { return window.isActiveWindow(); }));
  ASSERT_TRUE(page->pick_character(1));
  page->click_talent(page->plan()->talent_class()->trees[0].talents[0], false);
  auto* send = child<QPushButton>(*page, "talentSend");
  auto* cancel = child<QPushButton>(*page, "talentCancel");
  ASSERT_TRUE(send && cancel);

  const int install = qv_lock_root(w.game.root().c_str());
  ASSERT_GE(install, 0);
  std::filesystem::create_directories(w.forever_dir + "/Interface/AddOns/.thandrel-old-1a");
  send->setFocus(Qt::TabFocusReason);
  QTest::keyClick(send, Qt::Key_Space);
  ASSERT_TRUE(page->send_running());
  cancel->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(cancel->hasFocus());
  std::vector<QWidget*> went;
  const QMetaObject::Connection trail =
      QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) { went.push_back(now); });
  QTest::keyClick(cancel, Qt::Key_Space);
  ASSERT_TRUE(kivtest::wait_until([&] { return !page->send_running(); }));
  kivtest::run_events_for(50);
  QObject::disconnect(trail);
  qv_unlock_root(install);
  EXPECT_EQ(QApplication::focusWidget(), send);
  EXPECT_EQ(went, std::vector<QWidget*>{send});
  EXPECT_TRUE(cancel->isHidden());
}

TEST(TalentPage, PlannedAndSentByKeyboardOnly) {
  World w;
  // An accented name travels whole into the plan and the words about it.
  const std::string name = "\xc3\x89lodie";
  w.put(w.forever_dir, {{"Firemaw", name, "Druid", "DRUID", 60}});
  TalentPage page(*w.kiv, &w.clock);
  page.resize(1180, 700);
  page.show();
  QApplication::setActiveWindow(&page);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  auto* tree = page.findChild<kivui::TalentTreeView*>("talentTreeView1");
  auto* characters = child<QComboBox>(page, "talentCharacter");
  auto* send = child<QPushButton>(page, "talentSend");
  ASSERT_NE(send, nullptr);
  auto press = [&](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
  auto tab_to = [&](QWidget* target) {
    for (int i = 0; i < 200 && QApplication::focusWidget() != target; ++i) {
      QWidget* from = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &page;
      QTest::keyClick(from, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
  };

  // The character by its chooser, then Tab on into the first tree.
  ASSERT_TRUE(tab_to(characters));
  press(Qt::Key_Down);
  EXPECT_EQ(page.picked_character(), 1);
  EXPECT_EQ(page.class_token(), "DRUID");
  ASSERT_TRUE(tab_to(tree));
  const std::vector<int> order = tree->reading_order();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(tree->current(), order[0]) << "Tab comes in at the first tile";

  // The focused tile carries a mark in the accent colour, and only then.
  auto accent_pixels = [&] {
    const QImage img = tree->grab().toImage();
    const QColor a = kivui::theme::kAccent;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        n += std::abs(c.red() - a.red()) + std::abs(c.green() - a.green()) + std::abs(c.blue() - a.blue()) <= 12;
      }
    return n;
  };
  EXPECT_GT(accent_pixels(), 40);

  // Space adds a rank with the mouse's words; Backspace takes it back.
  press(Qt::Key_Space);
  EXPECT_EQ(page.plan()->rank(order[0]), 1);
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::talent_added_words(*page.plan(), order[0])));
  press(Qt::Key_Return);
  EXPECT_EQ(page.plan()->rank(order[0]), 2);
  press(Qt::Key_Backspace);
  EXPECT_EQ(page.plan()->rank(order[0]), 1);
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::talent_removed_words(*page.plan(), order[0])));
  // A tile of a later row: refused with the mouse's words, nothing added.
  press(Qt::Key_Down);
  const int gated = tree->current();
  ASSERT_NE(gated, order[0]);
  const kiv::TalentVerdict verdict = page.plan()->can_add(gated);
  ASSERT_NE(verdict.code, kiv::TalentVerdictCode::Allowed);
  press(Qt::Key_Space);
  EXPECT_EQ(page.plan()->rank(gated), 0);
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::talent_refusal_words(*page.plan(), verdict)));
  EXPECT_EQ(kind(page), "bad");
  kiv::TalentPlan copy = *page.plan();
  const kiv::TalentVerdict none = copy.remove(gated);
  press(Qt::Key_Delete);
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::talent_refusal_words(*page.plan(), none)));
  // Back up, then Tab and the arrows walk the tiles in reading order.
  press(Qt::Key_Home);
  EXPECT_EQ(tree->current(), order[0]);
  press(Qt::Key_Tab);
  EXPECT_EQ(tree->current(), order[1]);
  EXPECT_EQ(QApplication::focusWidget(), tree);
  press(Qt::Key_Left);
  EXPECT_EQ(tree->current(), order[0]);
  press(Qt::Key_Right);
  EXPECT_EQ(tree->current(), order[1]);
  QTest::keyClick(tree, Qt::Key_Backtab);
  EXPECT_EQ(tree->current(), order[0]);
  press(Qt::Key_Space);
  EXPECT_EQ(page.plan()->rank(order[0]), 2);

  // Tab leaves the trees and reaches Send to game; Space sends, and the
  // focus is back on the button once the outcome is in.
  ASSERT_TRUE(tab_to(send));
  EXPECT_EQ(accent_pixels(), 0) << "no mark without focus";
  press(Qt::Key_Space);
  ASSERT_TRUE(kivtest::wait_until([&page] { return !page.send_running(); }));
  EXPECT_EQ(QApplication::focusWidget(), send);
  EXPECT_EQ(kind(page), "good") << page.message().toStdString();
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::talent_sent_words("Druid 2 / 0 / 0", name, false) + " " +
                                                   kiv::plan_suite_missing_words(qv::Flavor::Forever)));
  EXPECT_TRUE(page.message().contains(QString::fromUtf8("for \xc3\x89lodie.")));
  const std::vector<std::string> sent = plans_in(w, qv::Flavor::Forever);
  ASSERT_EQ(sent.size(), 1u);
  const qv::PlansFileRead read = qv::read_plans_addon(kivtest::FaultFs(), {qv::Flavor::Forever, w.forever_dir});
  EXPECT_EQ(qv::plan_text_field(kiv::plans_of_file(read.file).front(), "character"), name);
}

TEST(TalentPage, SideFrameAndTip) {
  World w;
  TalentPage page(*w.kiv, &w.clock);
  auto* side = child<QFrame>(page, "talentSide");
  page.resize(1100, 700);
  page.show();
  QApplication::processEvents();
  EXPECT_EQ(side->width(), 284);
  page.resize(1099, 700);
  QApplication::processEvents();
  EXPECT_EQ(side->width(), 236);

  auto* tip = child<QFrame>(page, "talentTip");
  const kiv::TalentClass& cls = *page.plan()->talent_class();
  // The rightmost talent of the third tree on a narrow page: the tip goes to
  // its left.
  page.layout()->setSizeConstraint(QLayout::SetNoConstraint);  // a top-level window keeps its minimum
  page.setMinimumSize(0, 0);
  page.resize(700, 600);  // below the layout's minimum width
  QApplication::processEvents();
  int right_id = 0, right_col = -1;
  for (int id : cls.trees[2].talents)
    if (cls.find(id)->col > right_col) right_col = cls.find(id)->col, right_id = cls.find(id)->id;
  page.show_tip(right_id);
  ASSERT_TRUE(tip->isVisible());
  auto* view = page.findChild<kivui::TalentTreeView*>("talentTreeView3");
  const QRect tile = view->tile_rect(right_id);
  const QPoint tile_left = view->mapTo(&page, tile.topLeft());
  ASSERT_GT(tile_left.x() + tile.width() - 1 + 8 + tip->width(), page.width() - 8);
  // No room on its right: the tip leaves the tile free all the same.
  EXPECT_FALSE(tip->geometry().intersects(QRect(tile_left, tile.size())));
  EXPECT_GE(tip->x(), 8);
  EXPECT_LE(tip->x() + tip->width(), page.width() - 8);
  EXPECT_GE(tip->y(), 8);
  EXPECT_LE(tip->y() + tip->height(), page.height() - 8);
  EXPECT_EQ(child<QLabel>(page, "talentTipHint")->text(), "Left-click adds a rank. Right-click takes one back.");

  // A talent of the first tree: to its right.
  const int left_id = cls.trees[0].talents[0];
  page.show_tip(left_id);
  const QRect t0 = page.findChild<kivui::TalentTreeView*>("talentTreeView1")->tile_rect(left_id);
  EXPECT_EQ(tip->x(), page.findChild<kivui::TalentTreeView*>("talentTreeView1")->mapTo(&page, t0.topLeft()).x() +
                          t0.width() - 1 + 8);
  // A gated talent: the needs line is marked unmet.
  int gated = 0;
  for (int id : cls.trees[0].talents)
    if (cls.find(id)->row == 1) gated = id;
  page.show_tip(gated);
  EXPECT_TRUE(child<QLabel>(page, "talentTipNeeds")->property("unmet").toBool());
  EXPECT_TRUE(child<QLabel>(page, "talentTipNeeds")->isVisibleTo(tip));
  page.show_tip(0);
  EXPECT_FALSE(tip->isVisible());
  page.show_tip(left_id);
  page.resize(1000, 700);
  QApplication::processEvents();
  EXPECT_FALSE(tip->isVisible());
}

TEST(TalentPage, BrokenTalentData) {
  World w;
  const kiv::TalentData broken = kiv::read_talent_data({"game|era|QV1|10|60|51|ab", "class|DRUID|Druid|0"});
  ASSERT_FALSE(broken.ok);
  TalentPage page(*w.kiv, &w.clock, nullptr, &broken);
  EXPECT_EQ(page.plan(), nullptr);
  EXPECT_EQ(child<QComboBox>(page, "talentClass")->count(), 0);
  EXPECT_EQ(page.message(), kIntro);
  page.page_shown();
  EXPECT_EQ(page.message(), "talent data line 2: not a class line");
  EXPECT_EQ(kind(page), "bad");
  page.click_talent(762, false);
  page.send_plan();
  page.copy_import_text();
  EXPECT_FALSE(page.load_build("druid-balance"));
  EXPECT_EQ(page.import_text(), "");
  EXPECT_EQ(page.message(), "talent data line 2: not a class line");
}

}  // namespace

namespace {

// The tile's place on the page.
QRect on_page(const TalentPage& page, const kivui::TalentTreeView& view, int talent) {
  const QRect tile = view.tile_rect(talent);
  return QRect(view.mapTo(&page, tile.topLeft()), tile.size());
}

}  // namespace

// Too narrow for the trees and the side frame side by side (large text on a
// small screen), the side frame stands under the trees, as wide as they are,
// with room for a few levels; wide enough again, it is back beside them at its
// fixed width. The page is narrowed as its scroll area narrows it.
TEST(TalentPage, SideFrameGoesUnderTheTreesWhenNarrow) {
  World w;
  TalentPage page(*w.kiv, &w.clock);
  page.layout()->setSizeConstraint(QLayout::SetNoConstraint);
  page.setMinimumSize(0, 0);
  page.resize(1180, 700);
  page.show();
  auto* side = child<QFrame>(page, "talentSide");
  auto* order = child<QListWidget>(page, "talentOrder");
  QWidget* tree3 = page.findChild<QWidget*>(QStringLiteral("talentTreeView3"))->parentWidget();
  struct Step {
    int width;
    bool under;
    int side_width;  // beside the trees
  };
  for (const Step step : {Step{764, false, 168}, Step{660, true, 0}, Step{764, false, 168}, Step{1099, false, 236}}) {
    SCOPED_TRACE(step.width);
    page.resize(step.width, 700);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_LE(side->geometry().right(), page.width() - 20);
    EXPECT_LE(tree3->geometry().right(), page.width() - 20);
    if (step.under) {
      EXPECT_GT(side->y(), tree3->geometry().bottom());
      EXPECT_EQ(side->x(), 20);
      EXPECT_EQ(side->width(), page.width() - 40);
      EXPECT_GE(order->height(), 8 * order->fontMetrics().lineSpacing());
    } else {
      EXPECT_EQ(side->y(), tree3->y());
      EXPECT_GT(side->x(), tree3->geometry().right());
      EXPECT_EQ(side->width(), step.side_width);
    }
  }
}

// Tab walks the tiles of the first tree; at each one the tip that opens on
// focus leaves the tile and the next one (where Tab goes) in sight, at the
// planner's usual width and at its narrowest.
TEST(TalentPage, TheFocusTipLeavesTheNextTileFree) {
  World w;
  for (const int width : {1180, 764}) {
    SCOPED_TRACE(width);
    TalentPage page(*w.kiv, &w.clock);
    page.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    page.setMinimumSize(0, 0);
    page.resize(width, 700);
    page.show();
    QApplication::setActiveWindow(&page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* tree = page.findChild<kivui::TalentTreeView*>("talentTreeView1");
    auto* tip = child<QFrame>(page, "talentTip");
    for (int i = 0; i < 200 && QApplication::focusWidget() != tree; ++i)
      QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &page, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), tree);
    const std::vector<int> order = tree->reading_order();
    ASSERT_GE(order.size(), 10u);
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
      ASSERT_EQ(tree->current(), order[i]);
      ASSERT_TRUE(tip->isVisible());
      EXPECT_FALSE(tip->geometry().intersects(on_page(page, *tree, order[i]))) << i;
      EXPECT_FALSE(tip->geometry().intersects(on_page(page, *tree, order[i + 1]))) << i;
      QTest::keyClick(tree, Qt::Key_Tab);
    }
  }
}
