// Palette, colour text, digit-aware headings and the template filler.
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

#include <vector>

#include "theme_test_app.h"

namespace kt = kivui::theme;

namespace {

TEST(ThemePalette, MixedColoursAndAliasesHaveTheirValues) {
  struct Case {
    const char* name;
    QColor color;
    const char* hex;
  };
  // Several rows expect the same hex under two names, such as kOnAccent and kSidebar (#0b1017) or
  // kChartSma and kChartTurnover (#dcb766). Changing one colour of such a pair without the other
  // fails its row here.
  const Case cases[] = {
      {"kCardFill", kt::kCardFill, "#10171f"},
      {"kRowSelected", kt::kRowSelected, "#182831"},
      {"kDisabledFill", kt::kDisabledFill, "#1a242f"},
      {"kChartSupply", kt::kChartSupply, "#496984"},
      {"kWindow", kt::kWindow, "#151d27"},
      {"kOnAccent", kt::kOnAccent, "#0b1017"},
      {"kSidebar", kt::kSidebar, "#0b1017"},
      {"kUp", kt::kUp, "#74c98f"},
      {"kDown", kt::kDown, "#ec6a5e"},
      {"kChartMarket", kt::kChartMarket, "#5bbcd0"},
      {"kChartLowest", kt::kChartLowest, "#6f9fc8"},
      {"kChartSma", kt::kChartSma, "#dcb766"},
      {"kChartEma", kt::kChartEma, "#e6e4de"},
      {"kChartTurnover", kt::kChartTurnover, "#dcb766"},
      {"kChartCrosshair", kt::kChartCrosshair, "#9aa5b2"},
      {"kChartText", kt::kChartText, "#9aa5b2"},
      {"kChartGrid", kt::kChartGrid, "#263140"},
      {"kChartAxis", kt::kChartAxis, "#384453"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.color.isValid()) << c.name;
    // name() gives #rrggbb and leaves the alpha out, so a translucent colour would pass the hex
    // check below unnoticed.
    EXPECT_EQ(c.color.alpha(), 255) << c.name;
    EXPECT_EQ(c.color.name(), QString(c.hex)) << c.name;
  }
  EXPECT_EQ(kt::kChartTipFill.name(), QString("#1e2834"));
  // The tolerance leaves room for how finely the alpha is stored: in 8 bits 0.95 becomes 242 / 255
  // = 0.94902, which is 0.00098 off and still passes.
  EXPECT_NEAR(kt::kChartTipFill.alphaF(), 0.95, 0.001);
}

TEST(ThemePalette, MixRoundsHalfUpAndRefusesChannelsOutOfRange) {
  // 0 -> 255 by 0.5 is 127.5, which rounds up to 128.
  EXPECT_EQ(kt::mix(QColor(0, 0, 0), QColor(255, 255, 255), 0.5), QColor(128, 128, 128));
  // The share counts towards the second colour, and both ends must give back their colour exactly,
  // with no rounding drift.
  EXPECT_EQ(kt::mix(kt::kGold, kt::kText, 0.0), kt::kGold);
  EXPECT_EQ(kt::mix(kt::kGold, kt::kText, 1.0), kt::kText);
  // 200 + (255 - 200) * 2 = 310 lies above 255. The result must be an invalid colour, not one
  // clamped to white.
  EXPECT_FALSE(kt::mix(QColor(200, 200, 200), QColor(255, 255, 255), 2.0).isValid());
}

TEST(ThemeCss, OpaqueIsHexAndTranslucentIsRgba) {
  EXPECT_EQ(kt::css(kt::kGold), "#b8955a");
  QColor c = kt::kGold;
  c.setAlphaF(0.75f);
  // The alpha is written as a fraction of 1, while the three channels stay 0 to 255.
  EXPECT_EQ(kt::css(c), "rgba(184, 149, 90, 0.75)");
  c.setAlphaF(1.0f);
  // Full alpha set by hand goes back to hex: the value of the alpha picks the form, not how the
  // colour was made.
  EXPECT_EQ(kt::css(c), "#b8955a");
  EXPECT_EQ(kt::css(QColor(0xAB, 0xCD, 0xEF)), "#abcdef");
  EXPECT_EQ(kt::css(kt::kChartTipFill), "rgba(30, 40, 52, 0.95)");
}

TEST(ThemeText, HasDigitKnowsOtherDecimalDigitsOnly) {
  EXPECT_TRUE(kt::has_digit("Level 60"));
  EXPECT_TRUE(kt::has_digit(QString::fromUtf8("\u0663")));       // Arabic-Indic three
  // This character takes two UTF-16 units, neither of which is a digit by itself, so the search
  // has to go by whole code points and not by single QChars.
  EXPECT_TRUE(kt::has_digit(QString::fromUcs4(U"\U0001D7D8")));  // double-struck zero, outside the BMP
  EXPECT_FALSE(kt::has_digit(QString::fromUtf8("x\u00b2")));     // superscript two
  EXPECT_FALSE(kt::has_digit(QString::fromUtf8("\u2167")));      // Roman numeral eight
  EXPECT_FALSE(kt::has_digit(""));
}

TEST(ThemeText, HeadingHtmlWrapsDigitRunsAndEscapes) {
  themetest::app();
  // The expected size is worked out as for 13 further down: 20 * 0.92 = 18.4, plus 0.5 is 18.9,
  // integer part 18.
  const QString open20 = "<span style='" + kt::font_css(kt::Role::Semi) + " font-size: 18px;'>";
  EXPECT_EQ(kt::heading_html("Top 10", 20), "Top " + open20 + "10</span>");
  EXPECT_EQ(kt::heading_html("Level 60 (Classic Era)", 20), "Level " + open20 + "60</span> (Classic Era)");
  EXPECT_EQ(kt::heading_html("1 < 2 & 3", 20),
            open20 + "1</span> &lt; " + open20 + "2</span> &amp; " + open20 + "3</span>");
  EXPECT_EQ(kt::heading_html("No digits <here>", 13), "No digits &lt;here&gt;");
  // 13 * 0.92 = 11.96, plus 0.5, integer part 12.
  EXPECT_TRUE(kt::heading_html("5", 13).contains("font-size: 12px;"));
  // Digits beyond ASCII get the span too, and a run that reaches the end of the text must still be
  // closed.
  EXPECT_TRUE(kt::heading_html(QString::fromUtf8("\u0661\u0662"), 20).endsWith("</span>"));
}

TEST(ThemeFill, ReplacesKnownTokensOnly) {
  themetest::app();
  struct Case {
    const char* in;
    QString out;
  };
  // Two tokens side by side must both be replaced, so the @ that closes the first cannot also open
  // the second. Names are matched by case, and an unknown token stays in the text as it was
  // written. Translucent colours come out in the rgba form that css() gives.
  const Case cases[] = {
      {"no tokens at all", "no tokens at all"},
      {"@text@@text@", "#e6e4de#e6e4de"},
      {"@unknown@ and @TEXT@", "@unknown@ and @TEXT@"},
      {"@scrollThumb@", "rgba(184, 149, 90, 0.75)"},
      {"@scrollTrack@", "rgba(111, 122, 135, 0.18)"},
      {"@liveFill@ @liveLine@ @apiFill@ @apiLine@", "#203331 #3d6751 #1f2d3a #3b546b"},
      {"@cardFill@ @rowSelected@ @disabledFill@ @onAccent@ @up@ @down@",
       "#10171f #182831 #1a242f #0b1017 #74c98f #ec6a5e"},
      {"@r.window@ @r.card@ @r.control@ @r.pill@ @r.bar@ @line@", "12 8 6 9 5 1"},
      {"@sp.xs@ @sp.s@ @sp.sm@ @sp.m@ @sp.l@ @sp.xl@ @pad@", "4 6 8 10 14 20 12"},
      {"@scroll.w@ @scroll.side@ @scroll.r@", "10 3 2"},
      {"@px.text@ @px.small@ @px.note@ @px.heading@ @px.title@", "13 11 12 16 22"},
      {"@font.label@", kt::font_css(kt::Role::Label)},
  };
  for (const Case& c : cases) EXPECT_EQ(kt::fill(c.in), c.out) << c.in;
}

TEST(ThemeFill, TemplatesLeaveNoTokenBehind) {
  themetest::app();
  // Joining the two templates lets one pass over the sheet check both.
  const QString sheet = kt::fill(QString(kivui::kControlsTemplate) + kivui::kWindowTemplate);
  // fill() leaves unknown tokens standing, so a misspelt name in either template shows up here,
  // and the message prints the whole sheet to find it in.
  EXPECT_FALSE(sheet.contains(QRegularExpression("@[A-Za-z.]+@"))) << sheet.toStdString();
  EXPECT_TRUE(sheet.contains("QLabel#pageTitle"));
}

TEST(ThemeFonts, WeightsOfTheRoles) {
  EXPECT_EQ(kt::weight(kt::Role::Head), 600);
  EXPECT_EQ(kt::weight(kt::Role::Body), 500);
  EXPECT_EQ(kt::weight(kt::Role::Semi), 600);
  EXPECT_EQ(kt::weight(kt::Role::Label), 700);
  // Numbers outside the roles tested above, high or negative, still get a usable weight.
  EXPECT_EQ(kt::weight(static_cast<kt::Role>(7)), 600);
  EXPECT_EQ(kt::weight(static_cast<kt::Role>(-1)), 600);
}

}  // namespace

namespace {

// A page that sets its own style sheet keeps the window's label looks: the
// title, lead, card title and the "good" and "attention" lines, next to the
// page's own rules.
TEST(ThemePageStyle, APageSheetKeepsTheWindowLabels) {
  themetest::themed_app();
  QWidget page;
  page.setObjectName(QStringLiteral("page"));
  // The page's own rule carries a token as well, so page_style() has to fill what it is given
  // besides adding the window's label rules.
  page.setStyleSheet(kt::page_style(QStringLiteral("QLabel#mine { color: @loss@; }")));
  struct Case {
    const char* name;
    QColor color;
    int px;
  };
  // The last row has no object name: a plain label must keep the ordinary text colour and size,
  // untouched by the named rules.
  const Case cases[] = {
      {"pageTitle", kt::kHeading, 22},
      {"cardTitle", kt::kHeading, 16},
      {"pageLead", kt::kInkSoft, 13},
      {"good", kt::kDone, 13},
      {"attention", kt::kWarn, 13},
      {"mine", kt::kLoss, 13},
      {"", kt::kText, 13},
  };
  std::vector<QLabel*> labels;
  for (const Case& c : cases) {
    // The page as parent brings its style sheet to the label and also deletes the label at the end
    // of the test, so the vector holds plain pointers.
    auto* l = new QLabel(QStringLiteral("Words"), &page);
    l->setObjectName(QString::fromUtf8(c.name));
    labels.push_back(l);
  }
  // Qt polishes a widget when it is first shown. Nothing is shown here, so the style sheet's
  // colours and fonts have to be brought in by hand before they are read.
  page.ensurePolished();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    labels[i]->ensurePolished();
    EXPECT_EQ(labels[i]->palette().color(QPalette::WindowText), cases[i].color) << cases[i].name;
    EXPECT_EQ(labels[i]->font().pixelSize(), cases[i].px) << cases[i].name;
  }
}

}  // namespace
