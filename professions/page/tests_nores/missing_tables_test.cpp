// The page in a program built without the profession tables.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "../tests/page_world.h"
#include "professions/page/professions_page.h"

namespace {

TEST(ProfessionsPageWithoutTables, SaysTheDataIsMissing) {
  proftest::app();
  proftest::World world;
  kiv::Kiv core(world.env());
  core.refresh();
  kivui::prof::ProfessionsPage page(core);
  const QString missing = "The profession data is missing from this Dovrane Kiv.";
  // Looks the label up anew on each call, so every check sees the text of that moment. Without
  // such a label it returns an empty string, which fails the comparison with the message.
  const auto headline = [&] {
    for (QLabel* l : page.findChildren<QLabel*>())
      if (l->styleSheet().contains("font-size: 15px")) return l->text();
    return QString();
  };
  EXPECT_EQ(headline(), missing);
  // The one entry left is the line that asks for a choice.
  EXPECT_EQ(page.findChild<QComboBox*>("profProfession")->count(), 1);
  EXPECT_EQ(page.data(), nullptr);
  EXPECT_FALSE(page.choose_profession("Tailoring"));
  // Choosing a game still succeeds without tables, so the message has to survive the switch in
  // both directions.
  for (const char* game : {"era", "forever"}) {
    EXPECT_TRUE(page.choose_game(game));
    page.choose_character("Ash");
    EXPECT_EQ(headline(), missing);
    EXPECT_FALSE(page.findChild<QPushButton*>("profSend")->isEnabled());
  }
}

}  // namespace
