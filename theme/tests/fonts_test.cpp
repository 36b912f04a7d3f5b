// The four carried fonts: loading from the resources, and what a missing
// font leaves behind.
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QRawFont>
#include <QScreen>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testsupport/run_tool.h"
#include "theme_test_app.h"

namespace kt = kivui::theme;
using kt::Role;

namespace {

// Puts the carried fonts back for the tests that follow.
struct RealFonts {
  RealFonts() { restore(); }
  ~RealFonts() { restore(); }
  static void restore() {
    kt::detail::reset_fonts(kt::detail::font_resource(Role::Head), kt::detail::font_resource(Role::Body),
                            kt::detail::font_resource(Role::Semi), kt::detail::font_resource(Role::Label));
  }
};

TEST(ThemeFonts, EveryRoleLoadsFromTheResources) {
  themetest::app();
  RealFonts real;
  ASSERT_TRUE(kt::load_fonts());
  EXPECT_TRUE(kt::load_fonts());  // remembered
  EXPECT_EQ(kt::family(Role::Head), "Dovrane Kiv Head");
  EXPECT_EQ(kt::family(Role::Body), "Dovrane Kiv Body");
  EXPECT_EQ(kt::family(Role::Semi), "Dovrane Kiv Semi");
  EXPECT_EQ(kt::family(Role::Label), "Dovrane Kiv Label");
  EXPECT_EQ(kt::font_css(Role::Body), "font-family: \"" + kt::family(Role::Body) + "\"; font-weight: 500;");
  EXPECT_EQ(kt::font_css(Role::Head), "font-family: \"" + kt::family(Role::Head) + "\"; font-weight: 600;");

  const QFont head = kt::font(Role::Head, 22);
  EXPECT_EQ(head.family(), kt::family(Role::Head));
  EXPECT_EQ(head.weight(), 600);
  EXPECT_EQ(head.pixelSize(), 22);
  // The font database really hands out the carried face.
  EXPECT_EQ(QFontInfo(head).family(), "Dovrane Kiv Head");
  const QFont label = kt::font(Role::Label, 11);
  EXPECT_EQ(label.weight(), 700);
  EXPECT_EQ(label.pixelSize(), 11);
}

TEST(ThemeFonts, AccentedCapitalsFitInTheFirstLine) {
  // A label draws its first line from its top edge: an accent above the
  // font's ascent is cut off, and "\u00c9lodie" reads "Elodie". The faces
  // as they come, unmended and under their own families, are there as well,
  // as an installed fonts-lato puts them: the carried faces still win.
  themetest::app();
  RealFonts real;
  for (Role r : {Role::Head, Role::Body, Role::Semi, Role::Label}) {
    QFile f(kt::detail::font_resource(r));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_GE(QFontDatabase::addApplicationFontFromData(f.readAll()), 0);
  }
  ASSERT_TRUE(kt::load_fonts());
  const QString capitals = QString::fromUtf8("\xc3\x89\xc3\x80\xc3\x85\xc3\x8e\xc3\x96");  // ÉÀÅÎÖ
  for (Role r : {Role::Head, Role::Body, Role::Semi, Role::Label}) {
    for (int px : {11, 13, 22}) {
      const QFont font = kt::font(r, px);
      EXPECT_EQ(QFontInfo(font).family(), kt::own_family(r));
      EXPECT_EQ(QFontInfo(font).weight(), kt::weight(r)) << kt::family(r).toStdString();
      const QFontMetrics fm(font);
      EXPECT_LE(-fm.tightBoundingRect(capitals).top(), fm.ascent()) << kt::family(r).toStdString() << " " << px;
    }
  }
}

TEST(ThemeFonts, OnlyALineBoxBelowTheAccentsIsMended) {
  // A font file with just a table directory and an OS/2 table.
  auto font_file = [](int selection, int typo_ascent, int win_ascent, int typo_descent = 390) {
    QByteArray d(12 + 16 + 78, '\0');
    auto put16 = [&d](int at, int v) {
      d[at] = static_cast<char>((v >> 8) & 0xff);
      d[at + 1] = static_cast<char>(v & 0xff);
    };
    put16(4, 1);
    d.replace(12, 4, "OS/2");
    put16(12 + 10, 28);  // offset
    put16(12 + 14, 78);  // length
    put16(28 + 62, selection);
    put16(28 + 68, typo_ascent);
    put16(28 + 70, -typo_descent);
    put16(28 + 74, win_ascent);
    put16(28 + 76, 426);
    return d;
  };
  const QByteArray low = font_file(0xc0, 1610, 1974);
  const QByteArray mended = kt::line_box_holds_accents(low);
  ASSERT_EQ(mended.size(), low.size());
  EXPECT_EQ(static_cast<unsigned char>(mended[28 + 63]), 0x40u);  // only bit 7 goes
  EXPECT_EQ(mended.left(28 + 63), low.left(28 + 63));
  EXPECT_EQ(mended.mid(28 + 64), low.mid(28 + 64));
  for (const QByteArray& kept : {font_file(0x40, 1610, 1974), font_file(0xc0, 1974, 1974, 426), QByteArray("short"),
                                 font_file(0xc0, 1610, 1974).left(100)})
    EXPECT_EQ(kt::line_box_holds_accents(kept), kept);
}

TEST(ThemeFonts, CarriedFacesAreNamedWithTheProgramsOwnFamily) {
  themetest::app();
  for (Role r : {Role::Head, Role::Body, Role::Semi, Role::Label}) {
    QFile f(kt::detail::font_resource(r));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    const QRawFont before(original, 20);
    const QRawFont after(kt::with_own_family(original, kt::own_family(r)), 20);
    ASSERT_TRUE(after.isValid());
    EXPECT_EQ(after.familyName(), kt::own_family(r));
    // The face itself is the same: its style, metrics and glyphs.
    EXPECT_EQ(after.styleName(), before.styleName());
    EXPECT_EQ(after.fontTable("OS/2"), before.fontTable("OS/2"));  // its weight class among the rest
    EXPECT_EQ(after.glyphIndexesForString("\u00c9lodie"), before.glyphIndexesForString("\u00c9lodie"));
    EXPECT_EQ(after.fontTable("glyf"), before.fontTable("glyf"));
  }
  // A file it cannot read is handed back as it is.
  QFile f(kt::detail::font_resource(Role::Body));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray whole = f.readAll();
  QByteArray broken_name = whole;
  for (int i = 0; i < 64; ++i) {
    if (broken_name.mid(12 + 16 * i, 4) != "name") continue;
    broken_name[12 + 16 * i + 12] = '\x7f';  // a length far past the end
    break;
  }
  for (const QByteArray& kept : {QByteArray("short"), whole.left(40), broken_name})
    EXPECT_EQ(kt::with_own_family(kept, "Dovrane Kiv Body"), kept);
  EXPECT_EQ(kt::with_own_family(whole, QString()), whole);
}

TEST(ThemeFonts, MissingFontFallsBackAndLeavesTheOthers) {
  themetest::app();
  RealFonts real;
  kt::detail::reset_fonts(kt::detail::font_resource(Role::Head), ":/fonts/no-such-font.ttf",
                          kt::detail::font_resource(Role::Semi), kt::detail::font_resource(Role::Label));
  EXPECT_FALSE(kt::load_fonts());
  EXPECT_TRUE(kt::family(Role::Body).isEmpty());
  EXPECT_EQ(kt::font_css(Role::Body), "font-weight: 500;");
  EXPECT_EQ(kt::fill("@font.body@"), "font-weight: 500;");
  EXPECT_TRUE(kt::font_css(Role::Head).startsWith("font-family: \""));
  EXPECT_FALSE(kt::family(Role::Label).isEmpty());

  const QFont body = kt::font(Role::Body, 13);
  EXPECT_EQ(body.family(), QGuiApplication::font().family());
  EXPECT_EQ(body.weight(), 500);
  EXPECT_EQ(body.pixelSize(), 13);
}

TEST(ThemeFonts, NotLoadedBeforeTheApplicationExists) {
  // Runs in a fresh copy of the test program, so no application exists yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (QCoreApplication::instance() != nullptr) std::_Exit(3);
        if (kt::load_fonts()) std::_Exit(4);
        if (!kt::font_css(Role::Body).startsWith("font-weight")) std::_Exit(5);
        themetest::app();
        std::_Exit(kt::load_fonts() ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Larger fonts make the theme's text larger: at 144 dpi (QT_FONT_DPI with
// Qt's own scaling off, as a desktop's font dpi is) every size is 1.5 times
// its size at 96, in the style sheets, the fonts and the headings alike. The
// test program runs itself again at that resolution, as Qt reads it once per
// process; at 96 dpi every size is as written.
TEST(ThemeFonts, TextSizesFollowTheFontResolution) {
  QApplication& a = themetest::themed_app();
  const bool at_144 = qEnvironmentVariableIsSet("KIV_THEME_AT_144");
  const int x = at_144 ? 3 : 2;  // sizes in halves: 13 -> 19.5, rounded to 20
  auto at = [x](int px) { return (px * x + 1) / 2; };
  ASSERT_EQ(a.primaryScreen()->logicalDotsPerInchY(), at_144 ? 144.0 : 96.0);
  EXPECT_EQ(kt::text_px(13), at(13));
  EXPECT_EQ(kt::text_px(11), at(11));
  EXPECT_EQ(kt::font(Role::Body, 13).pixelSize(), at(13));
  EXPECT_EQ(kt::fill("QLabel#a { font-size: 15px; } QLabel#b { font-size:@px.text@px; } x { font-size:9px; }"),
            QString("QLabel#a { font-size: %1px; } QLabel#b { font-size:%2px; } x { font-size:%3px; }")
                .arg(at(15))
                .arg(at(13))
                .arg(at(9)));
  EXPECT_TRUE(kt::heading_html("5", 13).contains(QString("font-size: %1px;").arg((at(13) * 92 + 50) / 100)));
  // What a player sees: the labels the application's style sheet sizes.
  QLabel body("Text");
  QLabel title("Title");
  title.setObjectName("pageTitle");
  body.ensurePolished();
  title.ensurePolished();
  EXPECT_EQ(body.font().pixelSize(), at(13));
  EXPECT_EQ(title.font().pixelSize(), at(22));
  if (at_144) return;

  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  kivtest::ToolOptions options;
  options.env = {{"QT_QPA_PLATFORM", "offscreen"},
                 {"QT_FONT_DPI", "144"},
                 {"QT_ENABLE_HIGHDPI_SCALING", "0"},
                 {"KIV_THEME_AT_144", "1"}};
  const kivtest::ToolRun r = kivtest::run_shell(
      kivtest::shell_quote(self) + " --gtest_filter=ThemeFonts.TextSizesFollowTheFontResolution", options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}
