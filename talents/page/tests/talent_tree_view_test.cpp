// The talent tree view offscreen: grid, initials, clicks, hovering and the
// colours of its tiles.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTest>

#include "page_world.h"
#include "talents/page/talent_tree_view.h"
#include "talents/talent_data.h"
#include "theme/theme.h"

namespace {

using kiv::TalentGame;
using kivui::TalentTreeView;

const kiv::TalentClass& druid() { return *kiv::talent_data().find(TalentGame::Era, "DRUID"); }
const kiv::TalentRules& era_rules() { return kiv::talent_data().rules_of(TalentGame::Era); }

TEST(TalentTreeView, WithoutAPlan) {
  talentpage::app();
  TalentTreeView v;
  EXPECT_EQ(v.rows(), 7);
  EXPECT_EQ(v.sizeHint(), QSize(272, 476));
  EXPECT_EQ(v.minimumSizeHint(), QSize(152, 266));
  v.resize(400, 490);
  EXPECT_EQ(v.talent_at(QPoint(60, 20)), 0);
  EXPECT_TRUE(v.tile_rect(762).isNull());
  const QImage img = v.grab().toImage();
  EXPECT_FALSE(img.isNull());
}

TEST(TalentTreeView, Grid) {
  talentpage::app();
  kiv::TalentPlan plan(druid(), era_rules());
  TalentTreeView v;
  v.show_tree(&plan, 0);
  v.resize(400, 490);
  TalentTreeView::Grid g = v.grid();
  EXPECT_EQ(g.tile, 54);
  EXPECT_EQ(g.pitch_x, 84);
  EXPECT_EQ(g.pitch_y, 70);
  EXPECT_EQ(g.left, 47);
  EXPECT_EQ(g.top, 8);
  // Improved Wrath: row 0, column 0; Improved Entangling Roots row 1, column 0.
  EXPECT_EQ(v.tile_rect(762), QRect(47, 8, 54, 54));
  EXPECT_EQ(v.tile_rect(787), QRect(47, 78, 54, 54));
  EXPECT_EQ(v.talent_at(QPoint(47, 8)), 762);
  EXPECT_EQ(v.talent_at(QPoint(100, 61)), 762);
  EXPECT_EQ(v.talent_at(QPoint(101, 61)), 0);
  EXPECT_EQ(v.talent_at(QPoint(47, 70)), 0);
  // A talent of another tree has no tile here.
  EXPECT_TRUE(v.tile_rect(druid().trees[1].talents[0]).isNull());

  v.resize(100, 100);
  g = v.grid();
  EXPECT_EQ(g.tile, 24);
  EXPECT_EQ(g.pitch_y, 14);
  EXPECT_EQ(g.top, 0);
  // Rows overlap: a point in two tiles names the first talent in stored order.
  const QRect a = v.tile_rect(762), b = v.tile_rect(787);
  ASSERT_TRUE(a.intersects(b));
  const QPoint both = a.intersected(b).center();
  EXPECT_EQ(v.talent_at(both), 762);

  // A tree index out of range shows nothing.
  v.show_tree(&plan, 3);
  EXPECT_EQ(v.talent_at(QPoint(10, 5)), 0);
}

TEST(TalentTreeView, Initials) {
  talentpage::app();
  const std::vector<std::pair<std::string, QString>> cases = {
      {"Nature's Grasp", "NG"},
      {"Hack and Slash", "HS"},
      {"Improved Aspect of the Hawk", "IAH"},
      {"Improved Power Word: Fortitude", "IPW"},
      {"Eye for an Eye", "EFA"},
      {"Thick Hide", "TH"},
      {"Deflection", "Def"},
      {"of the and", "?"},
      {"", "?"},
      {"The Hunt", "TH"},
      {"improved wrath", "IW"},
      {"Zo\xc3\xab", "Zo\xc3\xab"},
      {"\xc3\xa9lan vital", "\xc3\x89V"},
      {"2nd Wind", "2W"},
      {"Ab", "A"},
      {"A1b", "A"},
      {"  Spaced   Out  ", "SO"},
  };
  for (const auto& [name, initials] : cases) EXPECT_EQ(kivui::talent_initials(name), initials) << name;
}

// A mouse move as the window system delivers it (the view is not on screen).
void move(TalentTreeView& v, const QPoint& p) {
  QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(v.mapToGlobal(p)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&v, &e);
}

TEST(TalentTreeView, ClicksAndHover) {
  talentpage::app();
  kiv::TalentPlan plan(druid(), era_rules());
  TalentTreeView v;
  v.show_tree(&plan, 0);
  v.resize(400, 490);
  std::vector<std::pair<int, bool>> clicks;
  std::vector<int> hovers;
  v.on_click = [&](int t, bool r) { clicks.emplace_back(t, r); };
  v.on_hover = [&](int t) { hovers.push_back(t); };

  const QPoint wrath = v.tile_rect(762).center();
  const QPoint roots = v.tile_rect(787).center();
  QTest::mouseClick(&v, Qt::LeftButton, {}, wrath);
  QTest::mouseClick(&v, Qt::RightButton, {}, wrath);
  QTest::mouseClick(&v, Qt::MiddleButton, {}, wrath);
  QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(clicks, (std::vector<std::pair<int, bool>>{{762, false}, {762, true}}));

  move(v, wrath);
  move(v, wrath + QPoint(3, 3));
  move(v, roots);
  move(v, QPoint(2, 2));
  move(v, QPoint(3, 2));
  move(v, roots);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&v, &leave);
  QApplication::sendEvent(&v, &leave);
  EXPECT_EQ(hovers, (std::vector<int>{762, 787, 0, 787, 0}));

  // No context menu: the event is taken.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, wrath, v.mapToGlobal(wrath));
  menu.ignore();
  QApplication::sendEvent(&v, &menu);
  EXPECT_TRUE(menu.isAccepted());
}

QColor pixel(const QImage& img, const QRect& tile, int dx, int dy) {
  return img.pixelColor(tile.x() + dx, tile.y() + dy);
}

TEST(TalentTreeView, TileColours) {
  talentpage::app();
  kiv::TalentPlan plan(druid(), era_rules());
  // Improved Wrath taken (2/5), Nature's Grasp full (1/1), Improved Entangling
  // Roots locked (gate 5 not reached), the rest of row 0 open.
  ASSERT_EQ(plan.add(762).code, kiv::TalentVerdictCode::Allowed);
  ASSERT_EQ(plan.add(762).code, kiv::TalentVerdictCode::Allowed);
  ASSERT_EQ(plan.add(761).code, kiv::TalentVerdictCode::Allowed);
  TalentTreeView v;
  v.show_tree(&plan, 0);
  v.resize(400, 490);
  const int open = druid().trees[0].talents[2];  // Improved Nature's Grasp: row 0, needs Nature's Grasp 1
  ASSERT_EQ(plan.can_add(open).code, kiv::TalentVerdictCode::Allowed);
  ASSERT_EQ(plan.can_add(787).code, kiv::TalentVerdictCode::GateNotMet);

  QImage img = v.grab().toImage();
  // Border colour on the tile's left edge (x 0 or 1 from its left, middle
  // height), fill colour a few pixels in (clear of the text).
  const QRect taken = v.tile_rect(762), full = v.tile_rect(761), free = v.tile_rect(open), locked = v.tile_rect(787);
  EXPECT_EQ(pixel(img, taken, 4, 4), kivui::theme::kButton);
  EXPECT_EQ(pixel(img, taken, 0, taken.height() / 2), kivui::theme::kGold);
  EXPECT_EQ(pixel(img, full, 4, 4), kivui::theme::kButton);
  EXPECT_EQ(pixel(img, full, 0, full.height() / 2), kivui::theme::kGoldBright);
  EXPECT_EQ(pixel(img, free, 4, 4), kivui::theme::kButton);
  EXPECT_EQ(pixel(img, free, 0, free.height() / 2), kivui::theme::kAccentDark);
  EXPECT_EQ(pixel(img, locked, 4, 4), kivui::theme::kButtonDown);
  EXPECT_EQ(pixel(img, locked, 0, locked.height() / 2), kivui::theme::kHairline);

  // Hovering lightens an open tile, not a locked one.
  move(v, free.center());
  img = v.grab().toImage();
  EXPECT_EQ(pixel(img, free, 4, 4), kivui::theme::kButtonHover);
  move(v, locked.center());
  img = v.grab().toImage();
  EXPECT_EQ(pixel(img, locked, 4, 4), kivui::theme::kButtonDown);
  EXPECT_EQ(pixel(img, free, 4, 4), kivui::theme::kButton);

  // As soon as the rules allow it, the locked tile is drawn open.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(plan.add(762).code, kiv::TalentVerdictCode::Allowed);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&v, &leave);
  img = v.grab().toImage();
  EXPECT_EQ(pixel(img, locked, 4, 4), kivui::theme::kButton);
  EXPECT_EQ(pixel(img, locked, 0, locked.height() / 2), kivui::theme::kAccentDark);
}

}  // namespace
