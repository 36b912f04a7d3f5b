// The theme's drawing style: tick boxes and the picker's box, painted into
// images and read back pixel by pixel.
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <cmath>
#include <functional>

#include "theme_test_app.h"

namespace kt = kivui::theme;

namespace {

const QColor kBlank(255, 0, 255);  // a colour the theme never draws

// The theme's style as apply() installed it (under the style-sheet wrapper).
QProxyStyle* kiv_style() {
  // This comes before the style is read, as the theme has to be installed by then. It also lets a
  // test call kiv_style() first and have an application from then on.
  themetest::themed_app();
  QStyle* top = QApplication::style();
  // With a style sheet set on the application, Qt's own wrapper is on top and is not a
  // QProxyStyle. The theme's style is then looked for among the wrapper's children, and the result
  // is null if none is found.
  if (auto* proxy = dynamic_cast<QProxyStyle*>(top)) return proxy;
  return top->findChild<QProxyStyle*>();
}

// Runs draw on an image filled with kBlank, so pixels that draw leaves alone can be told from
// painted ones.
QImage paint(QSize size, const std::function<void(QPainter&)>& draw) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(kBlank);
  QPainter p(&img);
  draw(p);
  // The painter lets go of the image before it is returned.
  p.end();
  return img;
}

// The sum of the three channel differences, from 0 to 765, with alpha left out. For example
// #10171f and #151d27 are 5 + 6 + 8 = 19 apart.
int distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Pixels of the image that lie within tol of the colour.
int count_near(const QImage& img, const QColor& c, int tol = 30) {
  // Each comparison adds 0 or 1. The limit is inclusive, so a tol of 0 counts exact matches.
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += distance(img.pixelColor(x, y), c) <= tol;
  return n;
}

// Draws the box from a hand-made option and no widget, so the state flags alone decide between its
// looks.
QImage tick_box(QStyle::State state) {
  QStyleOptionButton opt;
  opt.rect = QRect(0, 0, 40, 40);
  opt.state = state;
  opt.palette = QApplication::palette();
  return paint(QSize(40, 40),
               [&](QPainter& p) { kiv_style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, nullptr); });
}

TEST(ThemeStyle, TickBoxOffOnAndPartial) {
  // Stops the test here, before tick_box() would call through a null pointer.
  ASSERT_NE(kiv_style(), nullptr);
  const auto E = QStyle::State_Enabled;
  const QImage off = tick_box(E | QStyle::State_Off);
  const QImage on = tick_box(E | QStyle::State_On);
  const QImage partial = tick_box(E | QStyle::State_NoChange);

  // The box: border in the slot line, filled with the slot bottom.
  for (const QImage* img : {&off, &on, &partial}) {
    // Row 3 lies inside the border and above the marks, whose highest probe is at row 14, so the
    // pure fill colour can be expected. The border pixels get a small tolerance instead.
    EXPECT_EQ(img->pixelColor(20, 3), kt::kSlotBottom);
    EXPECT_LE(distance(img->pixelColor(0, 20), kt::kSlotLine), 6) << img->pixelColor(0, 20).name().toStdString();
    EXPECT_LE(distance(img->pixelColor(39, 20), kt::kSlotLine), 6);
  }
  // The rounded corner leaves the very corner pixel mostly untouched.
  EXPECT_GT(distance(off.pixelColor(0, 0), kt::kSlotLine), 60);

  // r is the box shrunk by half a pixel: x = y = 0.5, w = h = 39.
  auto at = [](double fx, double fy) { return QPoint(int(0.5 + fx * 39), int(0.5 + fy * 39)); };
  // On the 40-pixel box these come to (17, 28) for the tick's corner, (29, 14) for its end, (20,
  // 20) for the centre and (13, 20) for the dash. For the first, 0.5 + 0.43 * 39 = 17.27 and 0.5 +
  // 0.72 * 39 = 28.58, with the fractions dropped.
  const QPoint tick_corner = at(0.43, 0.72), tick_end = at(0.74, 0.35), centre = at(0.5, 0.5),
               dash_left = at(0.33, 0.5);
  // A mark pixel is mostly covered by the 1.8-pixel pen, so allow its antialiased edge.
  EXPECT_EQ(count_near(off, kt::kText, 80), 0);
  EXPECT_LE(distance(on.pixelColor(tick_corner), kt::kText), 80);
  EXPECT_LE(distance(on.pixelColor(tick_end), kt::kText), 80);
  // The tick's long stroke passes below the centre: at x = 20 it is near y = 25. The centre
  // therefore tells a tick from a dash, as the tick's corner does the other way round.
  EXPECT_EQ(on.pixelColor(centre), kt::kSlotBottom);
  EXPECT_LE(distance(partial.pixelColor(centre), kt::kText), 80);
  EXPECT_LE(distance(partial.pixelColor(dash_left), kt::kText), 80);
  EXPECT_EQ(partial.pixelColor(tick_corner), kt::kSlotBottom);
  // 0.2 gives x = 8, while 0.28 gives 11, so this pixel is clear of the dash's left end.
  EXPECT_EQ(partial.pixelColor(at(0.2, 0.5)), kt::kSlotBottom);  // the dash stops at 0.28
}

TEST(ThemeStyle, TickBoxHoverAndDisabled) {
  const auto E = QStyle::State_Enabled;
  const QImage hover = tick_box(E | QStyle::State_On | QStyle::State_MouseOver);
  EXPECT_LE(distance(hover.pixelColor(0, 20), kt::kGoldDark), 6);

  // Disabled: the mark in the dim colour, the fainter hairline border even
  // under the mouse, the disabled fill.
  const QImage disabled = tick_box(QStyle::State_On | QStyle::State_MouseOver);
  EXPECT_LE(distance(disabled.pixelColor(0, 20), kt::kHairline), 6);
  EXPECT_EQ(disabled.pixelColor(20, 3), kt::kDisabledFill);
  // Counting over the whole image shows that no part of the mark keeps the normal text colour, and
  // the next check that the mark is still drawn, in the dim one.
  EXPECT_EQ(count_near(disabled, kt::kText, 20), 0);
  EXPECT_GT(count_near(disabled, kt::kDim, 12), 10);
}

TEST(ThemeStyle, TickBoxFocusTakesTheAccentBorder) {
  const auto E = QStyle::State_Enabled;
  // The mouse flag is set as well, so this also checks that focus wins over the hover border.
  const QImage focus = tick_box(E | QStyle::State_Off | QStyle::State_HasFocus | QStyle::State_MouseOver);
  EXPECT_LE(distance(focus.pixelColor(0, 20), kt::kAccent), 6);
  EXPECT_LE(distance(focus.pixelColor(39, 20), kt::kAccent), 6);
  // A disabled box shows no focus mark.
  const QImage disabled = tick_box(QStyle::State_Off | QStyle::State_HasFocus);
  EXPECT_LE(distance(disabled.pixelColor(0, 20), kt::kHairline), 6);
}

TEST(ThemeStyle, CheckBoxWidgetPaintsThroughTheTheme) {
  themetest::themed_app();
  QCheckBox box("Keep a copy");
  box.setChecked(true);
  box.resize(box.sizeHint());
  // grab() paints a widget that was never shown, which is why the box is given its size by hand
  // first.
  const QImage img = box.grab().toImage();
  EXPECT_GT(count_near(img, kt::kSlotBottom, 4), 20);  // the box is ours, not Fusion's
  box.setChecked(false);
  const QImage img_off = box.grab().toImage();
  // The tick marks the only difference between the two images.
  EXPECT_GT(count_near(img, kt::kText, 40), count_near(img_off, kt::kText, 40));
  // A disabled box does not pass for a usable one: its words turn dim.
  box.setEnabled(false);
  const QImage img_disabled = box.grab().toImage();
  // The enabled image must have text-coloured pixels, or the count of zero for the disabled one
  // would prove nothing.
  EXPECT_GT(count_near(img_off, kt::kText, 40), 5);
  EXPECT_EQ(count_near(img_disabled, kt::kText, 40), 0);
  EXPECT_GT(count_near(img_disabled, kt::kDim, 40), 5);
}

QImage combo_frame(QStyle::State state) {
  QStyleOptionComboBox opt;
  opt.rect = QRect(0, 0, 160, 30);
  opt.state = state;
  opt.palette = QApplication::palette();
  // Asks for each part of the control, so the frame and the arrow both get painted.
  opt.subControls = QStyle::SC_All;
  return paint(QSize(160, 30),
               [&](QPainter& p) { kiv_style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &p, nullptr); });
}

TEST(ThemeStyle, ComboBoxFrameAndArrow) {
  QStyleOptionComboBox opt;
  opt.rect = QRect(0, 0, 160, 30);
  const QRect arrow = kiv_style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, nullptr);
  // The middle of the arrow's area, taken from the style's own geometry, so the probe follows if
  // the area moves. It has to fall inside the triangle, and the pixel six rows lower outside it.
  const QPoint tip(int(arrow.left() + arrow.width() / 2.0), int(arrow.top() + arrow.height() / 2.0));

  struct Case {
    const char* name;
    QStyle::State state;
    QColor border, arrow;
  };
  const auto E = QStyle::State_Enabled;
  // The flags overlap on purpose: focus beats hover in the third row, and in the last a disabled
  // box ignores both.
  const Case cases[] = {
      {"idle", E, kt::kHairline, kt::kInkSoft},
      {"hovered", E | QStyle::State_MouseOver, kt::kGoldDark, kt::kInkSoft},
      {"focused", E | QStyle::State_HasFocus | QStyle::State_MouseOver, kt::kAccentDark, kt::kInkSoft},
      {"disabled", QStyle::State_HasFocus | QStyle::State_MouseOver, kt::kHairline, kt::kDim},
  };
  for (const Case& c : cases) {
    const QImage img = combo_frame(c.state);
    EXPECT_LE(distance(img.pixelColor(80, 0), c.border), 6) << c.name;
    EXPECT_LE(distance(img.pixelColor(0, 15), c.border), 6) << c.name;
    // Qt draws the label in a separate step, CE_ComboBoxLabel, so the space left of the arrow is
    // plain fill here.
    EXPECT_EQ(img.pixelColor(30, 15), kt::kCard) << c.name;
    EXPECT_LE(distance(img.pixelColor(tip), c.arrow), 10) << c.name;
    EXPECT_EQ(img.pixelColor(tip.x(), tip.y() + 6), kt::kCard) << c.name;  // below the triangle
  }
}

TEST(ThemeStyle, ComboBoxGeometry) {
  QProxyStyle* style = kiv_style();
  QStyleOptionComboBox opt;
  opt.rect = QRect(0, 0, 160, 30);
  const QRect ours = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, nullptr);
  const QRect base =
      style->baseStyle()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, nullptr);
  // The text starts 4 pixels further right than in the base style while the right edge stays, so
  // the field is 4 pixels narrower. The size asked for below grows by 8, which more than makes up
  // for that.
  EXPECT_EQ(ours.left(), base.left() + 4);
  EXPECT_EQ(ours.right(), base.right());
  EXPECT_EQ(style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, nullptr),
            style->baseStyle()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, nullptr));
  const QSize s = style->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(100, 20), nullptr);
  const QSize b = style->baseStyle()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(100, 20), nullptr);
  EXPECT_EQ(s, QSize(b.width() + 8, b.height()));
}

TEST(ThemeStyle, ComboBoxLabelIsCutWithAnEllipsis) {
  // This call comes first because the fonts and the pixmap below need the application that it
  // brings up.
  QProxyStyle* style = kiv_style();
  const QString long_text = "Interface/AddOns/DovraneSuite_Plans/a very long game folder name";
  auto option = [&](int width, const QString& text, const QIcon& icon) {
    QStyleOptionComboBox opt;
    opt.rect = QRect(0, 0, width, 30);
    opt.state = QStyle::State_Enabled;
    opt.palette = QApplication::palette();
    // The same font that draw() sets on its painter. With another one the cut would be measured
    // for other letter widths than those painted.
    opt.fontMetrics = QFontMetrics(QApplication::font());
    opt.currentText = text;
    opt.currentIcon = icon;
    opt.iconSize = QSize(16, 16);
    return opt;
  };
  auto draw = [&](const QStyle* s, const QStyleOptionComboBox& opt) {
    return paint(opt.rect.size(), [&](QPainter& p) {
      p.setFont(QApplication::font());
      s->drawControl(QStyle::CE_ComboBoxLabel, &opt, &p, nullptr);
    });
  };
  QPixmap pm(16, 16);
  pm.fill(Qt::green);
  const QIcon icon(pm);

  struct Case {
    const char* name;
    int width;
    bool with_icon;
  };
  for (const Case& c : {Case{"plain", 180, false}, Case{"with icon", 180, true}}) {
    QStyleOptionComboBox opt = option(c.width, long_text, c.with_icon ? icon : QIcon());
    // The room for the text is the edit field less 2 pixels, and with an icon less its 16 pixels
    // and a gap of 4. A field of 150 would leave 148, or 128 beside an icon.
    int room = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, nullptr).width() - 2;
    if (c.with_icon) room -= 16 + 4;
    const QString cut = opt.fontMetrics.elidedText(long_text, Qt::ElideRight, room);
    // Makes sure that the name really is too long for the room, or the images below would be
    // compared without a cut.
    ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << c.name;
    QStyleOptionComboBox expected = opt;
    expected.currentText = cut;
    const QImage ours = draw(style, opt);
    // The base style is handed the text already cut. Equal images show that the theme cuts at the
    // same place and otherwise leaves the label to look as the base draws it.
    EXPECT_EQ(ours, draw(style->baseStyle(), expected)) << c.name;
    EXPECT_NE(ours, draw(style->baseStyle(), opt)) << c.name;  // uncut text would differ
  }

  // A field narrower than 2 pixels shows no text at all.
  QStyleOptionComboBox narrow = option(10, long_text, QIcon());
  // Checks that a width of 10 does bring the field under 2 pixels, so that the case is the one
  // meant.
  ASSERT_LT(style->subControlRect(QStyle::CC_ComboBox, &narrow, QStyle::SC_ComboBoxEditField, nullptr).width(), 2);
  const QImage none = draw(style, narrow);
  // With a tolerance of 0 the count must equal the number of pixels, meaning that nothing at all
  // was painted.
  EXPECT_EQ(count_near(none, kBlank, 0), none.width() * none.height());
}

TEST(ThemeStyle, ComboBoxWidgetPaintsThroughTheTheme) {
  themetest::themed_app();
  QComboBox combo;
  combo.addItem("Classic Era");
  combo.resize(200, 30);
  const QImage img = combo.grab().toImage();
  // Near the top edge, inside the border and above the words, so the fill shows unmixed.
  EXPECT_EQ(img.pixelColor(40, 4), kt::kCard);
  EXPECT_GT(count_near(img, kt::kInkSoft, 10), 5);  // the arrow
}

}  // namespace
