// What assistive tools are told of drop-down boxes, sub-tabs and cards of
// texts, read through Qt's accessibility interfaces (what the bridge to the
// bus reads).
#include "theme/drawn_accessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "theme/theme.h"
#include "theme_test_app.h"

namespace {

// A drop-down box keeps its label as its name and gives its choice as its
// text, which follows the choice (the bus checks hear the change told).
TEST(DropDownBox, TellsItsChoiceAsItsText) {
  themetest::themed_app();
  kivui::name_drop_down_boxes();
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* label = new QLabel(QStringLiteral("Character"));
  auto* box = new QComboBox;
  box->addItems({QStringLiteral("Aerin"), QStringLiteral("Dalaedal")});
  label->setBuddy(box);
  layout->addWidget(label);
  layout->addWidget(box);
  QAccessibleInterface* at = QAccessible::queryAccessibleInterface(box);
  ASSERT_NE(at, nullptr);
  ASSERT_NE(at->textInterface(), nullptr);
  EXPECT_EQ(at->text(QAccessible::Name), QStringLiteral("Character"));
  EXPECT_EQ(at->textInterface()->text(0, -1), QStringLiteral("Aerin"));
  EXPECT_EQ(at->textInterface()->characterCount(), 5);

  box->setCurrentIndex(1);
  EXPECT_EQ(at->textInterface()->text(0, -1), QStringLiteral("Dalaedal"));
  EXPECT_EQ(at->textInterface()->text(1, 3), QStringLiteral("al"));
  EXPECT_EQ(at->text(QAccessible::Value), QStringLiteral("Dalaedal"));
  EXPECT_EQ(at->text(QAccessible::Name), QStringLiteral("Character"));
}

// A sub-tab is a page tab named by its text, selected while checked.
TEST(SubTab, IsAPageTabSelectedWhileChecked) {
  themetest::themed_app();
  auto* b = new QPushButton;
  QWidget row;
  b->setParent(&row);
  kivui::describe_as_tab(*b, QStringLiteral("Watchlist && Alerts"));
  QAccessibleInterface* at = QAccessible::queryAccessibleInterface(b);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->role(), QAccessible::PageTab);
  EXPECT_EQ(at->text(QAccessible::Name), QStringLiteral("Watchlist & Alerts"));
  EXPECT_TRUE(b->isCheckable());
  EXPECT_FALSE(at->state().selected);
  b->setChecked(true);
  EXPECT_TRUE(at->state().selected);
}

// A card of texts that stops the keyboard is a panel whose description is
// the texts it shows now (its title, being its name, not twice); a hidden
// text is not read.
TEST(ReadingStop, ACardIsAPanelDescribedByItsTexts) {
  themetest::themed_app();
  QFrame card;
  auto* layout = new QVBoxLayout(&card);
  layout->addWidget(new QLabel(QStringLiteral("Classic Era")));
  layout->addWidget(new QLabel(QStringLiteral("<b>Dovrane Suite 1.4.1</b> is installed")));
  auto* hidden = new QLabel(QStringLiteral("Not shown"));
  layout->addWidget(hidden);
  hidden->hide();
  kivui::theme::read_by_keys(card);
  card.setAccessibleName(QStringLiteral("Classic Era"));
  QAccessibleInterface* at = QAccessible::queryAccessibleInterface(&card);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->role(), QAccessible::Grouping);
  EXPECT_EQ(at->text(QAccessible::Name), QStringLiteral("Classic Era"));
  EXPECT_EQ(at->text(QAccessible::Description), QStringLiteral("Dovrane Suite 1.4.1 is installed"));
  EXPECT_EQ(card.focusPolicy(), Qt::StrongFocus);
  // A description of its own comes first.
  card.setAccessibleDescription(QStringLiteral("Two accounts"));
  EXPECT_EQ(at->text(QAccessible::Description), QStringLiteral("Two accounts"));
}

}  // namespace
