#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "page_world.h"
#include "professions/page/fit_table.h"
#include "professions/page/professions_page.h"
#include "theme/theme.h"

namespace {

using proftest::World;

struct Page {
  QApplication& application = proftest::app();
  World world;
  kiv::Kiv core;
  std::unique_ptr<kivui::prof::ProfessionsPage> page;

  explicit Page(qv::IFileSystem* fs = nullptr) : core(world.env(fs)) {
    core.refresh();
    page = std::make_unique<kivui::prof::ProfessionsPage>(core);
  }
  template <typename T>
  T* get(const char* name) const {
    T* w = page->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QStringList items(const char* box) const {
    QStringList out;
    QComboBox* c = get<QComboBox>(box);
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
  }
  QLabel* headline() const {
    // The plan card's first label: the one with the heading style.
    for (QLabel* l : page->findChildren<QLabel*>())
      if (l->styleSheet().contains("font-size: 15px")) return l;
    return nullptr;
  }
  QLabel* result() const { return get<QLabel>("result"); }
  QWidget* content() const { return get<QWidget>("content"); }
  static bool shown(const QWidget* w) { return w->isVisibleTo(w->window()); }
  QString start() const { return get<QLineEdit>("profStart")->text(); }
  QString goal() const { return get<QLineEdit>("profGoal")->text(); }
};

TEST(ProfessionsPage, FirstLook) {
  Page p;
  EXPECT_EQ(p.page->objectName(), "page");
  ASSERT_NE(p.headline(), nullptr);
  EXPECT_EQ(p.headline()->text(), "Choose a profession to see its plan.");
  EXPECT_FALSE(Page::shown(p.content()));
  EXPECT_FALSE(p.get<QPushButton>("profSend")->isEnabled());
  // Classic Era first, as on every page; WoW Forever chosen.
  EXPECT_EQ(p.items("profGame"), (QStringList{"Classic Era", "WoW Forever"}));
  EXPECT_EQ(p.get<QComboBox>("profGame")->currentText(), "WoW Forever");
  EXPECT_EQ(p.items("profStrategy"), (QStringList{"Cheapest", "Fastest"}));
  EXPECT_EQ(p.items("profProfession").size(), 13);
  EXPECT_EQ(p.items("profProfession")[0], "Choose a profession");
  EXPECT_EQ(p.page->game(), "forever");
  EXPECT_EQ(p.page->profession(), "");
  ASSERT_NE(p.page->data(), nullptr);
  EXPECT_EQ(p.page->data()->game, "forever");
  EXPECT_EQ(p.page->who(), nullptr);
}

TEST(ProfessionsPage, CharacterBoxOrderAndKeys) {
  Page p;
  // Byte order: capitals first; equal labels carry their account.
  EXPECT_EQ(p.items("profCharacter"), (QStringList{"No character (type a skill)", "Ash (Oakvale) [ACC]",
                                                   "Ash (Oakvale) [ACC2]", "Brin (Oakvale)", "zed (Oakvale)"}));
  EXPECT_TRUE(p.page->choose_character("Brin"));
  EXPECT_EQ(p.page->chosen_key(), "_forever_|ACC|Oakvale|Brin");
  EXPECT_EQ(p.page->who()->name, "Brin");
  EXPECT_FALSE(p.page->choose_character("Nobody"));
  EXPECT_EQ(p.page->chosen_key(), "_forever_|ACC|Oakvale|Brin");
  p.page->page_shown();
  EXPECT_EQ(p.page->chosen_key(), "_forever_|ACC|Oakvale|Brin");
  EXPECT_TRUE(p.page->choose_character("Ash"));
  EXPECT_EQ(p.page->chosen_key(), "_forever_|ACC|Oakvale|Ash");

  // The switches: disabled without a character, their state kept.
  p.page->set_other_characters(true);
  EXPECT_TRUE(p.get<QCheckBox>("profOthers")->isEnabled());
  EXPECT_FALSE(p.page->choose_game("Forever"));
  EXPECT_TRUE(p.page->choose_game("era"));
  EXPECT_EQ(p.page->who(), nullptr);
  EXPECT_EQ(p.items("profCharacter"), (QStringList{"No character (type a skill)", "Ash (Oakvale)", "Kael (Oakvale)"}));
  EXPECT_FALSE(p.get<QCheckBox>("profOthers")->isEnabled());
  EXPECT_TRUE(p.get<QCheckBox>("profOthers")->isChecked());
  EXPECT_TRUE(p.page->choose_game("forever"));
  EXPECT_EQ(p.page->who(), nullptr);  // switching back does not restore the character
  EXPECT_TRUE(p.page->choose_character(""));
  EXPECT_EQ(p.page->chosen_key(), "");
}

TEST(ProfessionsPage, ChoicesFieldsAndPrefill) {
  Page p;
  EXPECT_TRUE(p.page->choose_profession("Tailoring"));
  EXPECT_FALSE(p.page->choose_profession("tailoring"));
  EXPECT_EQ(p.page->profession(), "Tailoring");
  EXPECT_TRUE(Page::shown(p.content()));
  EXPECT_EQ(p.headline()->text().left(27), "Tailoring 1 to 300, cheapes");
  p.page->set_goal(999);
  EXPECT_EQ(p.goal(), "300");
  p.page->set_start(-5);
  EXPECT_EQ(p.start(), "1");
  p.page->set_start(0);
  EXPECT_EQ(p.start(), "1");
  p.get<QLineEdit>("profGoal")->setText("");
  p.page->choose_strategy("fastest");
  EXPECT_EQ(p.goal(), "300");
  EXPECT_NE(p.headline()->text().indexOf("fastest"), -1);
  EXPECT_EQ(p.page->typed(p.get<QLineEdit>("profStart"), 7), 1);
  p.get<QLineEdit>("profStart")->setText(" 45 ");
  EXPECT_EQ(p.page->typed(p.get<QLineEdit>("profStart"), 7), 45);
  p.get<QLineEdit>("profStart")->setText("x");
  EXPECT_EQ(p.page->typed(p.get<QLineEdit>("profStart"), 7), 7);
  QLineEdit loose;  // no length limit: beyond int falls back
  loose.setText("99999999999");
  EXPECT_EQ(p.page->typed(&loose, 7), 7);

  // A character's skill prefills the start: 120 for Brin's Tailoring, 300 for a skill of 450.
  EXPECT_TRUE(p.page->choose_character("Brin"));
  EXPECT_EQ(p.start(), "120");
  EXPECT_TRUE(p.page->choose_profession("Mining"));
  EXPECT_EQ(p.start(), "300");
  EXPECT_TRUE(p.page->choose_character(""));
  EXPECT_EQ(p.start(), "1");
  // A start above the goal is planned as typed.
  p.page->set_goal(50);
  p.page->set_start(200);
  EXPECT_EQ(p.start(), "200");
  EXPECT_EQ(p.goal(), "50");
}

TEST(ProfessionsPage, SavedStateIsReadOnlyWhenItsKeyChanges) {
  World scratch;  // only for its file system
  proftest::CountingFs counting(*scratch.real);
  Page p(&counting);
  counting.match = "/Oakvale/Brin/SavedVariables/";
  p.page->choose_profession("Tailoring");
  p.page->choose_character("Brin");
  const int first = counting.reads.load();
  EXPECT_GE(first, 1);
  p.page->set_goal(200);
  p.page->choose_strategy("fastest");
  p.page->set_bank(true);
  EXPECT_EQ(counting.reads.load(), first);
  p.page->choose_profession("Cooking");
  const int second = counting.reads.load();
  EXPECT_GT(second, first);
  p.page->page_shown();
  EXPECT_GT(counting.reads.load(), second);
}

TEST(ProfessionsPage, ShowPlanTablesAndColours) {
  Page p;
  p.page->choose_profession("Tailoring");
  kivui::prof::FitTable* steps = p.page->steps_table();
  ASSERT_GT(steps->rowCount(), 3);
  EXPECT_EQ(steps->item(0, 0)->text(), "at 1");
  EXPECT_EQ(steps->item(0, 0)->foreground().color(), kivui::theme::kHeading);
  EXPECT_EQ(steps->item(0, 1)->foreground().color(), kivui::theme::kHeading);
  EXPECT_EQ(steps->item(0, 3)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_EQ(steps->item(0, 0)->flags(), Qt::ItemIsEnabled);
  bool saw_craft = false, saw_about = false, saw_recipe = false;
  for (int r = 0; r < steps->rowCount(); ++r) {
    const QString what = steps->item(r, 1)->text();
    if (what.startsWith("Make ") && !what.endsWith("in your bags.")) {
      saw_craft = true;
      EXPECT_EQ(steps->item(r, 0)->foreground().style(), Qt::NoBrush);
    }
    if (what.startsWith("Learn the recipe")) {
      saw_recipe = true;
      EXPECT_EQ(steps->item(r, 0)->foreground().color(), kivui::theme::kInkSoft);
    }
    // Cloth has a reference price: the rows show it as an estimate, never
    // as a warning; "no price yet" is only for what has no price at all.
    if (steps->item(r, 3)->text().startsWith("about ")) {
      saw_about = true;
      EXPECT_EQ(steps->item(r, 3)->foreground().style(), Qt::NoBrush);
    }
    if (steps->item(r, 3)->text().contains("no price yet")) {
      EXPECT_EQ(steps->item(r, 3)->foreground().color(), kivui::theme::kWarn);
    }
  }
  EXPECT_TRUE(saw_craft && saw_about && saw_recipe);
  EXPECT_TRUE(Page::shown(p.page->shopping_title()));
  EXPECT_TRUE(Page::shown(p.page->shopping_table()));
  QTableWidget* shop = p.page->shopping_table();
  ASSERT_GT(shop->rowCount(), 0);
  // Vendor goods carry their vendor price; cloth, without auction data, its
  // reference price as an estimate, not as a warning.
  int estimated = -1, thread = -1;
  for (int r = 0; r < shop->rowCount(); ++r) {
    if (estimated < 0 && shop->item(r, 4)->text().startsWith("about ")) estimated = r;
    if (shop->item(r, 0)->text() == "Coarse Thread") thread = r;
  }
  ASSERT_GE(estimated, 0);
  EXPECT_TRUE(shop->item(estimated, 5)->text().startsWith("about "));
  EXPECT_EQ(shop->item(estimated, 4)->foreground().style(), Qt::NoBrush);
  ASSERT_GE(thread, 0);
  EXPECT_EQ(shop->item(thread, 4)->text(), "10c");

  p.page->choose_profession("Fishing");
  EXPECT_TRUE(Page::shown(p.content()));
  EXPECT_FALSE(Page::shown(p.page->shopping_title()));
  EXPECT_FALSE(Page::shown(p.page->shopping_table()));
  p.page->choose_profession("Herbalism");  // gathering: steps, nothing to buy
  EXPECT_TRUE(Page::shown(p.content()));
  EXPECT_FALSE(Page::shown(p.page->shopping_table()));
  EXPECT_TRUE(p.headline()->text().startsWith("Herbalism 1 to 300, cheapest: ")) << p.headline()->text().toStdString();
}

TEST(ProfessionsPage, FitTable) {
  proftest::app();
  kivui::prof::FitTable t;
  t.setColumnCount(2);
  t.setHorizontalHeaderLabels({"Skill", "What to do"});
  t.horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  t.horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  t.resize(400, 300);
  t.show();
  t.setRowCount(2);
  t.setItem(0, 0, new QTableWidgetItem(""));
  t.setItem(1, 0, new QTableWidgetItem("1 - 75 and a long skill text that is never wrapped"));
  const QString long_text = "word " + QString("word ").repeated(60);
  t.setItem(1, 1, new QTableWidgetItem(long_text));
  t.fit();
  EXPECT_EQ(t.rowHeight(0), 32);
  // The long text's row: its wrapped height in the "What to do" column + 16.
  const auto wrapped_row = [&] {
    const int width = std::max(t.columnWidth(1), 42) - 22;
    return QFontMetrics(t.font())
               .boundingRect(QRect(0, 0, width, 100000), Qt::AlignLeft | Qt::TextWordWrap, long_text)
               .height() +
           16;
  };
  EXPECT_GT(wrapped_row() - 16, QFontMetrics(t.font()).height() * 2);
  EXPECT_EQ(t.rowHeight(1), wrapped_row());

  // A change of height alone does not fit again.
  t.setRowHeight(1, 77);
  t.resize(t.width(), t.height() + 40);
  EXPECT_EQ(t.rowHeight(1), 77);

  // A burst of header section changes gives exactly one fit, deferred until
  // the header has settled. Every call posted to the table is delivered here
  // with row 1 at a marker height first, so each call that fits is counted.
  struct DeferredFits : QObject {
    int fits = 0;
    int fitted = 0;
    bool eventFilter(QObject* object, QEvent* event) override {
      if (event->type() != QEvent::MetaCall) return false;
      auto* table = static_cast<QTableWidget*>(object);
      table->setRowHeight(1, 77);
      static_cast<QObject*>(table)->event(event);
      if (table->rowHeight(1) != 77) {
        ++fits;
        fitted = table->rowHeight(1);
      }
      return true;
    }
  } deferred;
  t.installEventFilter(&deferred);
  for (int burst = 1; burst <= 2; ++burst) {
    for (int w : {150, 160, 170, 120}) t.horizontalHeader()->resizeSection(0, w + burst * 5);
    EXPECT_EQ(t.rowHeight(1), 77) << "fitted before the burst ended";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(deferred.fits, burst);
    EXPECT_EQ(deferred.fitted, wrapped_row());
    t.setRowHeight(1, 77);
  }
  t.removeEventFilter(&deferred);

  kivui::prof::FitTable empty;
  empty.setColumnCount(1);
  empty.fit();
  EXPECT_EQ(empty.height(),
            std::max(empty.horizontalHeader()->height(), empty.horizontalHeader()->sizeHint().height()) +
                2 * empty.frameWidth());
}

TEST(ProfessionsPage, SendForeverPlans) {
  Page p;
  QPushButton* send = p.get<QPushButton>("profSend");
  QLabel* hint = p.get<QLabel>("pageLead");
  (void)hint;
  p.page->choose_profession("Tailoring");
  EXPECT_FALSE(send->isEnabled());
  p.page->choose_character("Brin");
  ASSERT_TRUE(send->isEnabled());
  send->click();
  EXPECT_TRUE(Page::shown(p.result()));
  EXPECT_TRUE(p.result()->text().startsWith(
      "Sent to the game for Brin (Oakvale).\nTailoring: Cheapest, from your skill, goal 300."))
      << p.result()->text().toStdString();
  const std::string plans = kivtest::TempDir::read(p.world.plans_file());
  EXPECT_NE(plans.find("profession-tailoring-brin-oakvale-"), std::string::npos);
  p.page->set_goal(250);
  EXPECT_FALSE(Page::shown(p.result()));

  // A write that fails: the not-sent words, and the label hides at the next change.
  p.world.fs.fail_from(kivtest::FsOp::Write, 1, "Plans");
  p.world.fs.fail_from(kivtest::FsOp::Rename, 1, "Plans");
  send->click();
  EXPECT_TRUE(p.result()->text().startsWith("Not sent. Nothing in the game was changed.\n"))
      << p.result()->text().toStdString();
  p.page->choose_strategy("fastest");
  EXPECT_FALSE(Page::shown(p.result()));

  // Classic: computed and shown, never sent.
  p.page->choose_game("era");
  p.page->choose_character("Kael");
  p.page->choose_profession("Tailoring");
  EXPECT_TRUE(Page::shown(p.content()));
  EXPECT_FALSE(send->isEnabled());
  bool hinted = false;
  for (QLabel* l : p.page->findChildren<QLabel*>())
    if (l->text() == "Send to game is for WoW Forever. A Classic Era plan is for reading here.") hinted = true;
  EXPECT_TRUE(hinted);
}

}  // namespace

namespace {

// The page reads the player's own scan of the chosen character's side and
// words it under the plan; the prices are read again only when the game or
// the side changes.
TEST(ProfessionsPage, PricesFromTheSideOfTheChosenCharacter) {
  World scratch;  // only for its file system
  proftest::CountingFs counting(*scratch.real);
  Page p(&counting);
  const double now = 1772388299;
  p.page->on_clock = [now] { return now; };
  using G = kivtest::GameFixture;
  G::write_account_saved(p.world.forever_dir, "ACC3", "DovraneSuite.lua",
                         "DovraneSuiteAuctionDB = { agg = { [\"Oakvale-Horde\"] = { t = " +
                             std::to_string(static_cast<long long>(now - 600)) +
                             ", rows = { [2589] = \"500,0,1,1\" } } } }\n");
  counting.match = "/ACC3/SavedVariables/";
  p.page->choose_profession("Tailoring");
  p.page->choose_character("Brin");
  ASSERT_TRUE(Page::shown(p.content()));
  QString note;
  for (QLabel* l : p.page->findChildren<QLabel*>())
    if (l->text().startsWith("Prices:") || l->text().startsWith("No auction prices")) note = l->text();
  EXPECT_EQ(note, "Prices: your own Horde auction scan in the game, from 10 minutes ago. Lowest buyout each.");
  const int first = counting.reads.load();
  EXPECT_GE(first, 1);
  p.page->set_goal(200);
  p.page->choose_strategy("fastest");
  EXPECT_EQ(counting.reads.load(), first);

  // Another side reads them again; another character of the same side does not.
  p.page->choose_character("Ash");
  const int alliance = counting.reads.load();
  EXPECT_GT(alliance, first);
  p.page->choose_character("zed");
  EXPECT_EQ(counting.reads.load(), alliance);
  // Another game and back, and a show of the page, read them again.
  p.page->choose_game("era");
  p.page->choose_profession("Tailoring");
  p.page->choose_game("forever");
  p.page->choose_profession("Tailoring");
  const int back = counting.reads.load();
  EXPECT_GT(back, alliance);
  p.page->page_shown();
  EXPECT_GT(counting.reads.load(), back);
}

}  // namespace
