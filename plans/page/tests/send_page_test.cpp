// The Send to game page on the offscreen platform, over a fixture game with
// saved characters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "install/qvc/qv_lock.h"
#include "plans/page/send_page.h"
#include "plans/plan_file.h"
#include "plans/plan_texts.h"
#include "plans/plans_addon.h"
#include "plans/send_guides.h"
#include "plans/send_plans.h"
#include "plans/send_words.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/tempdir.h"
#include "theme/theme.h"

namespace {

using kivtest::GameFixture;

QApplication& app() {
  return *kivtest::widgets_app("plans_page_tests", kivtest::QtScreen::OffscreenUnlessSet, kivui::theme::apply);
}

qv::Value tbl(std::initializer_list<std::pair<qv::Value, qv::Value>> kv) {
  qv::Table t;
  for (const auto& [k, v] : kv) t.set(k, v);
  return qv::table_value(std::move(t));
}

qv::Value character(const char* faction, const char* race, double level, qv::Value profs = qv::Value()) {
  qv::Value c = tbl({{"faction", faction}, {"raceFile", race}, {"level", level}});
  if (!profs.is_nil()) {
    qv::Table t(c.as_table());
    t.set("profs", profs);
    c = qv::table_value(std::move(t));
  }
  return c;
}

void write_characters(const std::string& dir, const std::string& account, const qv::Value& realms,
                      const qv::Value& guide = qv::Value()) {
  std::vector<std::pair<std::string, qv::Value>> tables = {
      {"DovraneSuiteDB", tbl({{"alts", tbl({{"realms", realms}})}})}};
  if (!guide.is_nil()) tables.push_back({"DovraneGuideDB", guide});
  GameFixture::write_account_saved(dir, account, "DovraneSuite.lua", GameFixture::saved_vars_text(tables));
}

// A game with both versions and saved characters, and a second install with
// WoW Forever only.
struct World {
  kivtest::TempDir tmp;
  GameFixture game{tmp.path() + "/World of Warcraft"};
  GameFixture second{tmp.path() + "/Other/World of Warcraft"};
  std::string era_dir = game.add_classic_era();
  std::string forever_dir = game.add_forever();
  std::string second_dir = second.add_forever();

  World() {
    const qv::Value brin_profs = tbl({{"prim", tbl({{1, tbl({{1, "Alchemy"}, {2, 100}, {3, 150}})}})},
                                      {"sec", tbl({{1, tbl({{1, "Cooking"}, {2, 225}, {3, 300}})}})}});
    write_characters(forever_dir, "ACC",
                     tbl({{"Oakvale", tbl({{"Zed", character("Alliance", "NightElf", 30)},
                                           {"Brin", character("Horde", "Scourge", 60, brin_profs)},
                                           {"Ash", character("Alliance", "Human", 12)}})}}),
                     tbl({{"alts", tbl({{"chars", tbl({{"bram", tbl({{"name", "bram"}})}})}})}}));
    write_characters(forever_dir, "ACC2", tbl({{"Oakvale", tbl({{"Zed", character("Alliance", "NightElf", 31)}})}}));
    write_characters(era_dir, "ACC", tbl({{"Oakvale", tbl({{"Kael", character("Horde", "Orc", 20)}})}}));
    write_characters(second_dir, "X", tbl({{"Far", tbl({{"Nia", character("Horde", "Troll", 40)}})}}));
  }

  qv::WowInstall one() const {
    return {game.root(), {{qv::Flavor::ClassicEra, era_dir}, {qv::Flavor::Forever, forever_dir}}};
  }
  qv::WowInstall two() const { return {second.root(), {{qv::Flavor::Forever, second_dir}}}; }
  std::string plans_file() const { return forever_dir + "/Interface/AddOns/DovraneSuite_Plans/Plans.lua"; }
};

struct Page {
  QApplication& application = app();  // before any widget
  kivtest::FaultFs fs;
  kivtest::FixedClock clock{"2024-03-05_14-07-09"};
  kivui::SendPage page{fs, &clock};

  template <typename T>
  T* get(const char* name) const {
    T* w = page.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QComboBox* games() const { return get<QComboBox>("sendGame"); }
  QComboBox* characters() const { return get<QComboBox>("sendCharacter"); }
  QComboBox* type() const { return get<QComboBox>("sendType"); }
  QComboBox* guide() const { return get<QComboBox>("sendGuide"); }
  QComboBox* profession() const { return get<QComboBox>("sendProfession"); }
  QLabel* summary() const { return get<QLabel>("sendSummary"); }
  QPushButton* send() const { return get<QPushButton>("sendButton"); }
  // Clicks a send or Remove button and waits for the write's job to end.
  void click(QPushButton* b) {
    b->click();
    EXPECT_TRUE(kivtest::wait_until([this] { return !page.write_running(); }));
  }
  QFrame* result() const { return get<QFrame>("sendResult"); }
  QLabel* headline() const { return result()->findChildren<QLabel*>().at(0); }
  QLabel* lines() const { return result()->findChildren<QLabel*>().at(1); }

  QStringList items(QComboBox* c) const {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
  }
  // Visible as it would be on screen, whatever the page itself is.
  static bool shown(const QWidget* w) { return w->isVisibleTo(w->window()); }
  QLabel* label_with(const QString& text) const {
    for (QLabel* l : page.findChildren<QLabel*>())
      if (l->text() == text) return l;
    return nullptr;
  }
  void type_name(const QString& text) { characters()->setEditText(text); }
  int listed() const {
    int n = 0;
    while (page.remove_button(n)) ++n;
    return n;
  }
};

}  // namespace

TEST(SendPage, NewPageShowsTheNotFoundNoticeAndTheTalentNote) {
  Page p;
  EXPECT_EQ(p.page.objectName(), "page");
  QLabel* notice = p.label_with(
      "Dovrane Kiv has not found Classic Era or WoW Forever on this computer. Choose your World of Warcraft folder on "
      "the "
      "Your game page, then come back.");
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(Page::shown(notice));
  EXPECT_FALSE(Page::shown(p.send()));
  EXPECT_EQ(p.page.chosen_game(), nullptr);
  // The talent note carries its second sentence while no planner is set.
  const QString note =
      "Talent plans are made on the Talent planner page: build one there and press its Send to game button. It then "
      "shows in the list below.";
  EXPECT_NE(p.label_with(note + " The Talent planner page is not part of this build of Dovrane Kiv yet."), nullptr);
  QPushButton* open = p.get<QPushButton>("sendOpenTalents");
  EXPECT_TRUE(open->isHidden());
  int opened = 0;
  p.page.set_talent_planner([&] { ++opened; });
  EXPECT_NE(p.label_with(note), nullptr);
  EXPECT_FALSE(open->isHidden());
  open->click();
  EXPECT_EQ(opened, 1);
}

TEST(SendPage, GameChooserOrderLabelsAndMemory) {
  World w;
  Page p;
  p.page.show_games({w.one()});
  // Classic Era first, as on every page; WoW Forever chosen.
  EXPECT_EQ(p.items(p.games()), (QStringList{"Classic Era", "WoW Forever"}));
  EXPECT_TRUE(Page::shown(p.send()));
  ASSERT_NE(p.page.chosen_game(), nullptr);
  EXPECT_EQ(p.page.chosen_game()->flavor, qv::Flavor::Forever);
  EXPECT_EQ(p.games()->currentIndex(), 1);

  p.games()->setCurrentIndex(0);  // Classic Era
  p.type_name("Somebody-Else");
  p.page.show_games({w.two(), w.one()});
  const QString root1 = QString::fromStdString(w.game.root());
  const QString root2 = QString::fromStdString(w.second.root());
  EXPECT_EQ(p.items(p.games()),
            (QStringList{"WoW Forever in " + root2, "Classic Era in " + root1, "WoW Forever in " + root1}));
  // The chosen game and the typed text stay.
  EXPECT_EQ(p.games()->currentIndex(), 1);
  EXPECT_EQ(p.characters()->currentText(), "Somebody-Else");
  // A saved character chosen before is chosen again.
  p.games()->setCurrentIndex(2);
  p.characters()->setCurrentIndex(1);
  ASSERT_EQ(p.characters()->currentText(), "Brin (Oakvale)");
  p.page.show_games({w.one(), w.two()});
  EXPECT_EQ(p.games()->currentText(), "WoW Forever in " + root1);
  EXPECT_EQ(p.characters()->currentText(), "Brin (Oakvale)");
  EXPECT_EQ(p.characters()->currentIndex(), 1);
  // The remembered game is gone: the first is chosen.
  p.page.show_games({w.two()});
  EXPECT_EQ(p.games()->currentIndex(), 0);
  EXPECT_EQ(p.items(p.characters()), QStringList{"Nia (Far)"});

  // From an overview: installs without a version folder are left out.
  kiv::Overview overview;
  overview.installs.push_back({"/none", {}});
  kiv::FoundInstall found;
  found.root = "/games/World of Warcraft";
  kiv::FoundFlavor ff;
  ff.flavor = qv::Flavor::Forever;
  ff.folder = "/games/World of Warcraft/_forever_";
  found.flavors.push_back(ff);
  overview.installs.push_back(found);
  const auto installs = kivui::SendPage::installs_of(overview);
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].root, "/games/World of Warcraft");
  ASSERT_EQ(installs[0].flavors.size(), 1u);
  EXPECT_EQ(installs[0].flavors[0].dir, "/games/World of Warcraft/_forever_");
  EXPECT_EQ(installs[0].flavors[0].flavor, qv::Flavor::Forever);
}

TEST(SendPage, CharactersAreSortedByTheBytesOfTheirLabelsOnce) {
  World w;
  Page p;
  p.page.show_games({w.one()});
  EXPECT_EQ(p.items(p.characters()), (QStringList{"Ash (Oakvale)", "Brin (Oakvale)", "Zed (Oakvale)", "bram"}));
  EXPECT_EQ(p.characters()->currentText(), "Ash (Oakvale)");
  EXPECT_EQ(p.characters()->lineEdit()->placeholderText(), "Name or Name-Realm");
  EXPECT_EQ(p.characters()->lineEdit()->maxLength(), 64);
  // Text equal to an item counts as that character; another case is a name.
  p.type_name("Brin (Oakvale)");
  EXPECT_NE(p.summary()->text().indexOf("for Brin (Oakvale) to WoW Forever"), -1) << p.summary()->text().toStdString();
  p.type_name("brin (Oakvale)");
  EXPECT_NE(p.summary()->text().indexOf("for brin (Oakvale) to WoW Forever"), -1) << p.summary()->text().toStdString();
  // Classic Era has its own characters.
  p.games()->setCurrentIndex(0);
  EXPECT_EQ(p.items(p.characters()), QStringList{"Kael (Oakvale)"});
}

TEST(SendPage, GuidesFollowFactionRaceAndLevel) {
  World w;
  GameFixture bare{w.tmp.path() + "/Bare/World of Warcraft"};
  const qv::WowInstall no_characters{bare.root(), {{qv::Flavor::Forever, bare.add_forever()}}};
  Page p;
  p.page.show_games({w.one(), no_characters});
  // Classic Era: no guides, nothing to send.
  p.games()->setCurrentIndex(0);
  EXPECT_FALSE(p.guide()->isEnabled());
  EXPECT_EQ(p.guide()->count(), 0);
  EXPECT_NE(p.label_with("Leveling guides are for WoW Forever. Choose WoW Forever above to send one."), nullptr);
  EXPECT_EQ(p.items(p.characters()), QStringList{"Kael (Oakvale)"});
  EXPECT_TRUE(p.summary()->text().isEmpty());
  EXPECT_FALSE(p.send()->isEnabled());

  // Right after Classic, a game without saved characters: every guide with
  // its faction, the first one chosen.
  p.games()->setCurrentIndex(2);
  EXPECT_EQ(p.characters()->count(), 0);
  EXPECT_TRUE(p.characters()->currentText().isEmpty());
  p.type_name("Someone");
  EXPECT_EQ(p.guide()->count(), 69);
  EXPECT_TRUE(p.guide()->isEnabled());
  // A guide name cut short in a narrow window shows whole in the tooltip.
  EXPECT_EQ(p.guide()->toolTip(), p.guide()->currentText());
  EXPECT_EQ(p.games()->toolTip(), p.games()->currentText());
  EXPECT_EQ(p.guide()->currentIndex(), 0);
  EXPECT_EQ(p.guide()->itemText(0).toStdString(), kiv::send_guide_label(kiv::send_guides()[0], true));
  EXPECT_NE(p.label_with("The game opens this guide for the character after login. Your place in every other guide "
                         "is kept, and you can switch back in the game."),
            nullptr);

  // Back on the first WoW Forever, Ash (Alliance, Human, level 12) gets the
  // guide of its level, though the one the page chose before (not by hand)
  // is in its list too; Zed (Alliance, Night Elf, level 30) gets its own.
  p.games()->setCurrentIndex(1);
  ASSERT_EQ(p.characters()->currentText(), "Ash (Oakvale)");
  EXPECT_EQ(p.guide()->currentText(), "Westfall (levels 11 to 18)");
  p.characters()->setCurrentIndex(2);
  EXPECT_EQ(p.guide()->currentText(), "Wetlands, Ashenvale, Ironforge & Stormwind City (levels 29 to 31)");
  // A typed name keeps it, with every guide and its faction.
  p.type_name("Someone");
  EXPECT_EQ(p.guide()->count(), 69);
  EXPECT_EQ(p.guide()->currentText(), "Wetlands, Ashenvale, Ironforge & Stormwind City (levels 29 to 31, Alliance)");

  // The Horde character of level 60, whose list lacks that guide, gets its
  // level's guide, and its labels carry no faction.
  p.characters()->setCurrentIndex(1);  // Brin (Oakvale), Horde Scourge 60
  EXPECT_EQ(p.guide()->currentText(), "Felwood, Moonglade & Winterspring (levels 59 to 60)");
  for (int i = 0; i < p.guide()->count(); ++i) {
    EXPECT_EQ(p.guide()->itemText(i).indexOf(", Horde"), -1);
    EXPECT_EQ(p.guide()->itemText(i).indexOf(", Alliance"), -1);
  }
  // A guide chosen by hand stays when the next character's list holds it,
  // over that character's level.
  p.guide()->setCurrentIndex(2);
  emit p.guide()->activated(2);  // as the player's pick
  const QString chosen = p.guide()->currentData().toString();
  p.type_name("Typed");
  EXPECT_EQ(p.guide()->currentData().toString(), chosen);
  p.characters()->setCurrentIndex(1);  // Brin again, level 60
  EXPECT_EQ(p.guide()->currentData().toString(), chosen);
  p.type_name("Typed");
  EXPECT_TRUE(p.send()->isEnabled());
  EXPECT_EQ(p.summary()->text().left(43), "This sends a leveling plan for Typed to WoW");
}

TEST(SendPage, ProfessionNoteAndPanels) {
  World w;
  Page p;
  p.page.show_games({w.one()});
  QLabel* note = nullptr;
  p.type()->setCurrentIndex(2);
  EXPECT_EQ(p.send()->text(), "Send this profession plan");
  p.characters()->setCurrentIndex(1);  // Brin
  p.profession()->setCurrentText("Cooking");
  note = p.label_with("Brin had Cooking at 225 when the game last saved.");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(Page::shown(note));
  p.profession()->setCurrentText("Tailoring");
  note = p.label_with(
      "Brin did not have Tailoring when the game last saved. The plan is kept in the game for when the character "
      "does.");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(Page::shown(note));
  EXPECT_EQ(p.summary()->text().left(47), "This sends a profession plan for Brin (Oakvale)");
  EXPECT_TRUE(p.send()->isEnabled());
  // Ash has no saved professions: no note.
  p.characters()->setCurrentIndex(0);
  EXPECT_FALSE(Page::shown(note));
  EXPECT_TRUE(note->text().isEmpty());

  // The talent type hides Send and the summary; a plan type brings them back.
  p.type()->setCurrentIndex(1);
  EXPECT_FALSE(Page::shown(p.send()));
  EXPECT_FALSE(Page::shown(p.summary()));
  p.type()->setCurrentIndex(0);
  EXPECT_TRUE(Page::shown(p.send()));
  EXPECT_TRUE(Page::shown(p.summary()));
  EXPECT_EQ(p.send()->text(), "Send this guide");
  EXPECT_EQ(p.get<QSpinBox>("sendGoal")->value(), 300);
}

TEST(SendPage, WithoutACharacterNothingIsSent) {
  World w;
  Page p;
  p.page.show_games({w.one()});
  p.type_name("");
  EXPECT_FALSE(p.send()->isEnabled());
  EXPECT_EQ(p.summary()->text(), "Choose a character first: pick one from the list, or type its name.");
  emit p.send()->clicked();
  EXPECT_TRUE(Page::shown(p.result()));
  EXPECT_EQ(p.headline()->text(), "Choose a character first: pick one from the list, or type its name.");
  EXPECT_EQ(p.headline()->objectName(), "attention");
  EXPECT_FALSE(p.fs.exists(w.plans_file()));
  // Changing the character text clears the result.
  p.type_name("B");
  EXPECT_FALSE(Page::shown(p.result()));
}

TEST(SendPage, SendWritesThePlanAndRemoveTakesItOut) {
  World w;
  Page p;
  p.page.show_games({w.one()});
  p.characters()->setCurrentIndex(1);  // Brin
  ASSERT_TRUE(p.send()->isEnabled());
  p.click(p.send());
  EXPECT_EQ(p.headline()->objectName(), "good");
  EXPECT_EQ(p.headline()->text().left(6), "Sent \"");
  EXPECT_FALSE(Page::shown(p.lines()));
  ASSERT_EQ(p.listed(), 1);
  EXPECT_EQ(p.page.listed_text(0),
            "Felwood, Moonglade & Winterspring (levels 59 to 60)\nLeveling plan for Brin (Oakvale). " +
                QString::fromStdString(kiv::plan_summary(qv::plans_of_checked_file(
                    qv::read_plans_addon(p.fs, {qv::Flavor::Forever, w.forever_dir}).file)[0])));
  EXPECT_FALSE(Page::shown(p.label_with("No plans in this game's plan file yet.")));
  EXPECT_NE(p.label_with("Every plan in WoW Forever's plan file, in the order they were sent."), nullptr);

  // Another guide for Brin a second later takes the place of the first.
  p.clock.set("2024-03-05_14-07-10");
  p.guide()->setCurrentIndex(0);
  const QString second_title = p.guide()->currentText();
  p.click(p.send());
  EXPECT_NE(p.headline()->text().indexOf("It took the place of the one sent before for this character."), -1);
  ASSERT_EQ(p.listed(), 1);
  EXPECT_TRUE(p.page.listed_text(0).startsWith(second_title + "\n"));
  // A profession plan beside it.
  p.type()->setCurrentIndex(2);
  p.click(p.send());
  ASSERT_EQ(p.listed(), 2);
  EXPECT_TRUE(p.page.listed_text(1).startsWith("Mining to 300\nProfession plan for Brin (Oakvale)."));

  QPushButton* remove = p.page.remove_button(0);
  ASSERT_NE(remove, nullptr);
  EXPECT_EQ(remove->text(), "Remove");
  EXPECT_EQ(remove->toolTip(), "Takes this plan out of the plan file.");
  p.click(remove);
  EXPECT_EQ(p.headline()->objectName(), "good");
  EXPECT_EQ(p.headline()->text().left(9), "Removed \"");
  ASSERT_EQ(p.listed(), 1);
  EXPECT_TRUE(p.page.listed_text(0).startsWith("Mining to 300\n"));
  QCoreApplication::processEvents();  // the old rows go
  p.click(p.page.remove_button(0));
  EXPECT_EQ(p.listed(), 0);
  EXPECT_TRUE(Page::shown(p.label_with("No plans in this game's plan file yet.")));
  EXPECT_EQ(p.page.listed_text(0), "");
  EXPECT_EQ(p.page.remove_button(0), nullptr);
  const qv::PlansFileRead read = qv::read_plans_addon(p.fs, {qv::Flavor::Forever, w.forever_dir});
  EXPECT_TRUE(read.ok);
  EXPECT_TRUE(kiv::plans_of_file(read.file).empty());
}

// The lead, the card's title and the footer promise that plans show in the
// game only where Dovrane Suite is installed; elsewhere the footer says the
// suite is not there and nothing above it says otherwise.
TEST(SendPage, TheFooterSaysWhenTheSuiteIsNotInstalled) {
  World w;
  Page p;
  p.page.show_games({w.one()});
  p.characters()->setCurrentIndex(1);  // Brin, WoW Forever
  p.click(p.send());
  EXPECT_EQ(p.page.list_footer_text(), QString::fromStdString(kiv::plan_suite_missing_words(qv::Flavor::Forever)));
  EXPECT_EQ(p.headline()->text().indexOf("Plans show up in the game"), -1);
  EXPECT_EQ(p.page.lead_text(), "Send a plan from Dovrane Kiv into the game.");
  EXPECT_FALSE(p.page.in_game_title_shown());

  kivtest::SuiteSpec suite;
  kivtest::write_suite(w.forever_dir + "/Interface/AddOns", suite);
  p.page.show_games({w.one()});
  p.characters()->setCurrentIndex(1);
  p.click(p.send());
  EXPECT_EQ(p.page.list_footer_text(), "Plans show up in the game the next time you log in or type /reload.");
  EXPECT_NE(p.headline()->text().indexOf("Plans show up in the game"), -1);
  EXPECT_EQ(p.page.lead_text(),
            "Send a plan from Dovrane Kiv into the game. Plans show up in the game the next time you log in or type "
            "/reload.");
  EXPECT_TRUE(p.page.in_game_title_shown());
}

// Changing the game keeps the chosen character where the new game has it
// (by its label, else by its name on another realm); otherwise the first.
TEST(SendPage, ChangingTheGameKeepsTheCharacterWhereItCan) {
  World w;
  // A second account of the same install: Classic Era has Zed too.
  write_characters(w.era_dir, "ACC3", tbl({{"Oakvale", tbl({{"Zed", character("Alliance", "NightElf", 30)}})}}));
  write_characters(w.era_dir, "ACC4", tbl({{"Far", tbl({{"Brin", character("Horde", "Scourge", 20)}})}}));
  Page p;
  p.page.show_games({w.one()});
  p.characters()->setCurrentIndex(p.characters()->findText("Zed (Oakvale)"));
  p.games()->setCurrentIndex(0);  // Classic Era
  EXPECT_EQ(p.characters()->currentText(), "Zed (Oakvale)");
  p.games()->setCurrentIndex(1);
  EXPECT_EQ(p.characters()->currentText(), "Zed (Oakvale)");
  // Brin of Oakvale is Brin of Far in Classic Era.
  p.characters()->setCurrentIndex(p.characters()->findText("Brin (Oakvale)"));
  p.games()->setCurrentIndex(0);
  EXPECT_EQ(p.characters()->currentText(), "Brin (Far)");
  // Ash is not in Classic Era: the first character.
  p.games()->setCurrentIndex(1);
  p.characters()->setCurrentIndex(p.characters()->findText("Ash (Oakvale)"));
  p.games()->setCurrentIndex(0);
  EXPECT_EQ(p.characters()->currentText(), p.characters()->itemText(0));
}

TEST(SendPage, AFileThatCannotBeListedShowsItsMessage) {
  World w;
  GameFixture::write_file(w.plans_file(), "not a plans file");
  Page p;
  p.page.show_games({w.one()});
  QLabel* header = p.label_with(QString::fromStdString(kiv::plan_file_unreadable_words(qv::Flavor::Forever)));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->objectName(), "attention");
  EXPECT_FALSE(Page::shown(p.label_with("No plans in this game's plan file yet.")));
  EXPECT_EQ(p.listed(), 0);
  // A send fails as busy when the file cannot be read now, and says so.
  p.characters()->setCurrentIndex(1);
  p.fs.fail_from(kivtest::FsOp::ReadLimited, 1, "Plans.lua");
  p.click(p.send());
  EXPECT_EQ(p.headline()->objectName(), "attention");
  EXPECT_EQ(p.headline()->text().toStdString(), kiv::plan_file_busy_words(qv::Flavor::Forever));
}

// A send that must wait for an install runs as a job: the page keeps
// answering, shows the busy bar with what it waits for, and can be
// cancelled, changing nothing; once the install ends (here it left its
// parking folder behind, which the send clears first) the send goes
// through.
TEST(SendPage, ASendWaitsForAnInstallWithoutFreezingAndCanBeCancelled) {
  World w;
  Page p;
  p.page.show_games({w.one()});
  p.characters()->setCurrentIndex(1);  // Brin, WoW Forever
  p.click(p.send());
  ASSERT_EQ(p.listed(), 1);
  const std::string before = kivtest::TempDir::read(w.plans_file());

  // An install holds the game root and has parked the add-ons.
  const int install = qv_lock_root(w.game.root().c_str());
  ASSERT_GE(install, 0);
  std::filesystem::create_directories(w.forever_dir + "/Interface/AddOns/.thandrel-old-1a");
  QProgressBar* bar = p.get<QProgressBar>("sendBusyBar");
  QPushButton* cancel = p.get<QPushButton>("sendCancel");
  const QString waiting = QString::fromStdString("Waiting for the install into " + w.game.root() + " to finish");

  p.clock.set("2024-03-05_14-07-10");
  p.type()->setCurrentIndex(2);
  p.send()->click();
  EXPECT_TRUE(p.page.write_running());
  EXPECT_EQ(p.page.waiting_text(), waiting);
  EXPECT_TRUE(Page::shown(bar));
  EXPECT_TRUE(Page::shown(cancel));
  EXPECT_FALSE(p.send()->isEnabled());
  // The event loop keeps running while the send waits.
  kivtest::run_events_for(200);
  EXPECT_TRUE(p.page.write_running());
  // A picture of the waiting page when KIV_SEND_PAGE_SHOT names a PNG file
  // (saved beside it with "-waiting" added).
  if (const QString shot = qEnvironmentVariable("KIV_SEND_PAGE_SHOT"); !shot.isEmpty()) {
    p.page.resize(860, 1240);
    p.page.show();
    kivtest::run_events_for(100);
    EXPECT_TRUE(p.page.grab().save(QString(shot).replace(".png", "-waiting.png")));
  }
  cancel->click();
  ASSERT_TRUE(kivtest::wait_until([&p] { return !p.page.write_running(); }));
  EXPECT_FALSE(Page::shown(bar));
  EXPECT_EQ(p.headline()->objectName(), "attention");
  EXPECT_EQ(p.headline()->text().toStdString(), kiv::plan_wait_cancelled_words(qv::Flavor::Forever));
  EXPECT_EQ(kivtest::TempDir::read(w.plans_file()), before);
  EXPECT_EQ(p.listed(), 1);

  // Again, and the install ends meanwhile.
  p.send()->click();
  EXPECT_EQ(p.page.waiting_text(), waiting);
  kivtest::run_events_for(100);
  qv_unlock_root(install);
  ASSERT_TRUE(kivtest::wait_until([&p] { return !p.page.write_running(); }));
  EXPECT_EQ(p.headline()->objectName(), "good") << p.headline()->text().toStdString();
  EXPECT_NE(p.lines()->text().indexOf("it was finished first"), -1) << p.lines()->text().toStdString();
  EXPECT_EQ(p.listed(), 2);
  EXPECT_FALSE(std::filesystem::exists(w.forever_dir + "/Interface/AddOns/.thandrel-old-1a"));
}

// Saves a picture of the page with two plans sent when KIV_SEND_PAGE_SHOT
// names a PNG file (run under Xvfb with QT_QPA_PLATFORM=xcb to see it as a
// person would).
TEST(SendPage, PictureWhenAsked) {
  const QString out = qEnvironmentVariable("KIV_SEND_PAGE_SHOT");
  if (out.isEmpty()) GTEST_SKIP() << "KIV_SEND_PAGE_SHOT is not set";
  World w;
  Page p;
  p.page.show_games({w.one(), w.two()});
  p.characters()->setCurrentIndex(1);
  p.click(p.send());
  p.type()->setCurrentIndex(2);
  p.profession()->setCurrentText("Cooking");
  p.clock.set("2024-03-05_14-08-00");
  p.click(p.send());
  p.page.resize(860, 1240);
  p.page.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(p.page.grab().save(out));
}

// Removing a plan by keyboard: the list shows what is left, and the focus
// goes to the Remove of the row now in the removed one's place (the one
// above when it was the last), then to Send to game once none is left; it
// never passes on to the controls after the list.
TEST(SendPage, RemovingAPlanKeepsTheFocusInTheList) {
  World w;
  Page p;
  p.page.show_games({w.one()});
  p.characters()->setCurrentIndex(1);  // Brin
  p.click(p.send());
  p.type()->setCurrentIndex(2);  // a profession plan beside the guide
  p.click(p.send());
  ASSERT_EQ(p.listed(), 2);
  p.page.resize(900, 900);
  p.page.show();
  QApplication::setActiveWindow(&p.page);
  ASSERT_TRUE(kivtest::wait_until([&] { return p.page.isActiveWindow(); }));

  std::vector<QWidget*> went;
  const QMetaObject::Connection trail =
      QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) { went.push_back(now); });
  for (const int expect_left : {1, 0}) {
    SCOPED_TRACE(expect_left);
    QCoreApplication::processEvents();  // the old rows go
    QPushButton* remove = p.page.remove_button(expect_left == 1 ? 1 : 0);
    ASSERT_NE(remove, nullptr);
    remove->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(remove->hasFocus());
    went.clear();
    p.click(remove);
    ASSERT_EQ(p.listed(), expect_left);
    QWidget* want = expect_left == 1 ? static_cast<QWidget*>(p.page.remove_button(0)) : p.send();
    EXPECT_EQ(QApplication::focusWidget(), want);
    // No stop on the way but that one.
    std::vector<QWidget*> stops;
    for (QWidget* to : went)
      if (to != nullptr) stops.push_back(to);
    EXPECT_EQ(stops, std::vector<QWidget*>{want});
  }
  QObject::disconnect(trail);
}

// Cancel pressed by keyboard on a waiting write: the focus goes back to the
// button that started it (Send to game, or the Remove of that row) and stays
// there, never passing on to the controls after Cancel.
TEST(SendPage, CancelByKeyboardGivesTheFocusBackToItsButton) {
  World w;
  Page p;
  p.page.show_games({w.one()});
  p.characters()->setCurrentIndex(1);  // Brin, WoW Forever
  p.click(p.send());
  ASSERT_EQ(p.listed(), 1);
  p.page.resize(900, 900);
  p.page.show();
  QApplication::setActiveWindow(&p.page);
  ASSERT_TRUE(kivtest::wait_until([&] { return p.page.isActiveWindow(); }));
  const int install = qv_lock_root(w.game.root().c_str());
  ASSERT_GE(install, 0);
  std::filesystem::create_directories(w.forever_dir + "/Interface/AddOns/.thandrel-old-1a");
  QPushButton* cancel = p.get<QPushButton>("sendCancel");

  for (const bool by_remove : {false, true}) {
    SCOPED_TRACE(by_remove ? "Remove" : "Send to game");
    QCoreApplication::processEvents();  // rows of an earlier list go
    QPushButton* start = by_remove ? p.page.remove_button(0) : p.send();
    ASSERT_NE(start, nullptr);
    start->setFocus(Qt::TabFocusReason);
    start->click();  // as Space does, the button keeping the focus
    ASSERT_TRUE(p.page.write_running());
    cancel->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(cancel->hasFocus());
    // Each stop the focus made, with what it was then (an old row's Remove
    // goes with its row).
    std::vector<std::pair<QWidget*, QString>> went;
    const QMetaObject::Connection trail =
        QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
          if (now == nullptr) return;
          auto* b = qobject_cast<QPushButton*>(now);
          went.emplace_back(now, b == p.send() ? QStringLiteral("send") : b != nullptr ? b->text() : now->objectName());
        });
    cancel->click();
    ASSERT_TRUE(kivtest::wait_until([&p] { return !p.page.write_running(); }));
    QObject::disconnect(trail);
    EXPECT_EQ(p.headline()->text().toStdString(), kiv::plan_wait_cancelled_words(qv::Flavor::Forever));
    ASSERT_EQ(p.listed(), 1);
    QWidget* want = by_remove ? static_cast<QWidget*>(p.page.remove_button(0)) : p.send();
    EXPECT_EQ(QApplication::focusWidget(), want);
    ASSERT_FALSE(went.empty());
    EXPECT_EQ(went.back().first, want);
    for (const auto& stop : went) {
      EXPECT_TRUE(stop.second == (by_remove ? "Remove" : "send")) << stop.second.toStdString();
    }
  }
  qv_unlock_root(install);
}
