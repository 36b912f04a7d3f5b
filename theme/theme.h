// The look of Dovrane Kiv: one palette, the four fonts the program carries,
// style-sheet helpers and templates, and the drawing style that apply() installs.
// Everything here is for the UI thread, except the colour constants, which are
// read-only after start-up and may be read anywhere.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QScrollArea>
#include <QString>

#include <vector>

class QApplication;

namespace kivui::theme {

// A widget property: set on each of a page's panels that a picker on the same
// page shows one at a time, so the window's text listing reaches them all.
inline constexpr char kPickedPanel[] = "kivPickedPanel";

// The mix of a toward b by share t: each channel is the integer part of
// a + (b - a) * t + 0.5 (one fused multiply-add). The result is opaque, or
// invalid when a channel leaves 0..255.
QColor mix(const QColor& a, const QColor& b, double t);

// Base colours.
inline constexpr QColor kBgDeep{11, 16, 23};
inline constexpr QColor kPanel{21, 29, 39};
inline constexpr QColor kGold{184, 149, 90};
inline constexpr QColor kGoldBright{217, 189, 130};
inline constexpr QColor kGoldDark{143, 112, 63};
inline constexpr QColor kHeading{233, 207, 147};
inline constexpr QColor kText{230, 228, 222};
inline constexpr QColor kButton{30, 40, 52};
inline constexpr QColor kButtonHover{38, 50, 65};
inline constexpr QColor kButtonDown{20, 27, 36};
inline constexpr QColor kAccent{91, 188, 208};
inline constexpr QColor kAccentDark{58, 147, 168};
inline constexpr QColor kHighlight{220, 183, 102};
inline constexpr QColor kInkSoft{154, 165, 178};
inline constexpr QColor kDim{111, 122, 135};
inline constexpr QColor kDone{116, 201, 143};
inline constexpr QColor kWarn{232, 135, 95};
inline constexpr QColor kLoss{236, 106, 94};
inline constexpr QColor kCard{14, 20, 28};
inline constexpr QColor kHairline{38, 49, 64};
inline constexpr QColor kSlotLine{56, 68, 83};
inline constexpr QColor kSlotBottom{27, 34, 44};
inline constexpr QColor kTabFillHover{26, 35, 48};
inline constexpr QColor kAccentSteel{111, 159, 200};
inline constexpr QColor kTipTitle{242, 214, 140};
inline constexpr QColor kTipBody{230, 230, 224};

// Mixed colours (made once at start-up, after the bases above).
inline const QColor kCardFill = mix(kPanel, kCard, 0.7);               // #10171f
inline const QColor kRowSelected = mix(kCardFill, kAccent, 0.1);       // #182831
inline const QColor kDisabledFill = mix(kPanel, kButton, 0.6);         // #1a242f
inline const QColor kChartSupply = mix(kCardFill, kAccentSteel, 0.6);  // #496984
inline const QColor kChartTipFill = [] {
  QColor c = kButton;
  c.setAlphaF(0.95f);
  return c;
}();

// Second names of the same colours.
inline constexpr QColor kWindow = kPanel;
inline constexpr QColor kOnAccent = kBgDeep;
inline constexpr QColor kSidebar = kBgDeep;
inline constexpr QColor kUp = kDone;
inline constexpr QColor kDown = kLoss;
inline constexpr QColor kChartMarket = kAccent;
inline constexpr QColor kChartLowest = kAccentSteel;
inline constexpr QColor kChartSma = kHighlight;
inline constexpr QColor kChartEma = kText;
inline constexpr QColor kChartTurnover = kHighlight;
inline constexpr QColor kChartCrosshair = kInkSoft;
inline constexpr QColor kChartText = kInkSoft;
inline constexpr QColor kChartGrid = kHairline;
inline constexpr QColor kChartAxis = kSlotLine;

// The four font roles.
enum class Role : int { Head = 0, Body = 1, Semi = 2, Label = 3 };

// Loads the four carried fonts once (needs the application object); true when
// all four loaded and reported a family. Later calls give the same answer.
bool load_fonts();
// A font file as load_fonts() hands it over: one that asks for a line box
// lower than its accented capitals ("\u00c9") is given its full box, so the
// accent of a first line is not cut at the top of a label. Any other file,
// and one it cannot read, is returned as it is.
QByteArray line_box_holds_accents(const QByteArray& font_file);
// A copy of a font file that names its face with the program's own family:
// the family, style, unique, full and PostScript name records are written
// anew (the style is the face's typographic style, "Medium"), the typographic
// and WWS family and style records are left out, and every other record and
// table is kept. A system font of the face's own family can then never be
// picked in its place. A file it cannot read is returned as it is.
QByteArray with_own_family(const QByteArray& font_file, const QString& family);
// The program's own family name of the role's carried face.
QString own_family(Role role);
// The family loaded for the role; empty when its font did not load.
QString family(Role role);
// 500 for Body, 700 for Label, 600 for everything else.
int weight(Role role);
// A text size of the theme (its pixels at 96 dpi) at the desktop's font
// resolution: px x the screen's logical dpi / 96, rounded, so that a player's
// larger fonts (QT_FONT_DPI, the desktop's font dpi) make the text larger
// where Qt does not scale the whole window for them. px itself at 96 dpi and
// before the application has a screen. Main thread only.
int text_px(int px);
// The role's font at text_px(px) pixels (the application's default font with
// the role's weight when the role's font did not load).
QFont font(Role role, int px);
// "font-family: \"F\"; font-weight: W;" (the family part only when loaded).
QString font_css(Role role);

// "#rrggbb" for an opaque colour, else "rgba(r, g, b, a.aa)".
QString css(const QColor& c);
// True when the text holds an ASCII digit or another decimal digit.
bool has_digit(const QString& text);
// The text HTML-escaped, with every run of digits set in the semi font at
// 92 % of text_px(px).
QString heading_html(const QString& text, int px);
// The template with every known @token@ replaced by its value; every text
// size in it ("font-size: 15px", @px.text@) at text_px.
QString fill(const QString& templ);

// The style sheet of a page that sets one of its own: the controls template,
// the window template and then the page's template, filled. A widget's own
// sheet wins over the application's whatever the selectors, so a page sheet
// made of the controls and its own rules alone would show the window's
// titles, leads, card titles and "good" and "attention" lines as body text.
QString page_style(const QString& page_template);

// Installs the drawing style, the application font, palette and style sheet,
// and the focus rule below.
void apply(QApplication& app);

// The focus rule: each time a control takes the keyboard focus, by any
// means, the scroll areas around it scroll at once to show it (the start of
// one taller or wider than the view). Installed once per application; later
// calls do nothing.
void keep_focus_in_view(QApplication& app);
// What the rule does for one control; also for a page that moves its own
// focus before the layout settled.
void show_in_scroll_areas(QWidget& control);

// A part of a page that holds information and no control of its own (a card
// of texts, a table or a text that shows all it holds): a Tab stop, marked
// with the focus line when it has the focus (the property kReadingStop), and
// read by keys: the arrows, Page Up and Page Down, Space, Home and End scroll
// the page around it. A plain frame or widget (a card) is read by screen
// readers as a panel with its texts as description.
inline constexpr char kReadingStop[] = "kivReadingStop";
void read_by_keys(QWidget& part);

// A scroll area that leaves showing the focused control to the focus rule
// (QScrollArea's own Tab step would centre a control taller than its view).
class FocusScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  bool focusNextPrevChild(bool next) override;
};

// One foreground on one background that the pages draw, with the contrast
// ratio it has to reach.
struct ContrastPair {
  const char* what;
  QColor foreground;
  QColor background;
  double minimum;
};

// The WCAG 2.0 contrast ratio of two colours (1 to 21, symmetric).
double contrast(const QColor& a, const QColor& b);
// Every pair the pages draw, built from the palette at each call.
std::vector<ContrastPair> contrast_pairs();

namespace detail {
// Test seam: forgets what load_fonts() found and makes it read the four fonts
// from these resource paths (Head, Body, Semi, Label) at its next call.
void reset_fonts(const QString& head, const QString& body, const QString& semi, const QString& label);
// The resource paths the program carries its fonts under, in role order.
QString font_resource(Role role);
}  // namespace detail

}  // namespace kivui::theme

namespace kivui {
// The look of the common controls, shared by every page's style sheet.
extern const char kControlsTemplate[];
// The main window's own frame, navigation, labels, status bar and chat panel.
extern const char kWindowTemplate[];
}  // namespace kivui
