/*
 * Gives the program its look: it registers the built-in fonts, fills the tokens of the style sheet
 * templates, and draws the tick box and the picker's box itself on top of Fusion. apply() joins
 * these, setting the style, the default font, the palette and last the filled style sheet. The
 * font functions share one FontState, which load_fonts() fills once an application object exists;
 * those that hand out a family call it themselves. A font that fails to load leaves its family
 * empty, and text then uses the application's font.
 */
#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPolygonF>
#include <QProxyStyle>
#include <QResource>
#include <QScrollArea>
#include <QStyleOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

// The fonts are compiled into this static library; their resources must be
// registered by name from outside any namespace.
static void init_theme_resources() {
  static bool done = false;
  if (done) return;
  done = true;
  Q_INIT_RESOURCE(kiv_theme_fonts);
}

namespace kivui::theme {

// Moves red, green and blue from a towards b by the share t, so 0 gives a and 1 gives b. Red 10 to
// 20 at 0.16 is 11.6, and adding 0.5 before the cut to int gives 12. Keep t within 0 to 1, as
// nothing clamps it. Alpha is dropped: the result is opaque.
QColor mix(const QColor& a, const QColor& b, double t) {
  auto channel = [t](int from, int to) {
    return static_cast<int>(std::fma(static_cast<double>(to - from), t, static_cast<double>(from)) + 0.5);
  };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

// ---------------------------------------------------------------- fonts

namespace {

constexpr int kRoles = 4;

// families[i] is the name Qt reports for the file sources[i], with i from role_index(); it stays
// empty when that file did not load. A new role needs a source here and a larger kRoles.
struct FontState {
  std::array<QString, kRoles> families;
  std::array<QString, kRoles> sources{":/fonts/SpectralSC-SemiBold.ttf", ":/fonts/Lato-Medium.ttf",
                                      ":/fonts/Lato-SemiBold.ttf", ":/fonts/Lato-Bold.ttf"};
  // Set before the first file is tried, so a failed load is remembered and not repeated on each
  // font request.
  bool attempted = false;
  bool all_loaded = false;
};

FontState& fonts() {
  static FontState state;
  return state;
}

int role_index(Role role) { return static_cast<int>(role); }

// Font files store numbers with the high byte first. Reading through unsigned char keeps bytes
// above 0x7f from turning negative, and the unsigned 32-bit type keeps the shift by 24 from
// overflowing an int.
std::uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}
int be16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (u[0] << 8) | u[1];
}
int be16_signed(const char* p) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(be16(p))); }

}  // namespace

// Returns the input itself when there is nothing to change, so the result may still point at the
// caller's raw bytes; a changed font is a copy of its own.
QByteArray line_box_holds_accents(const QByteArray& font_file) {
  // A font that asks for its "typographic" line box (OS/2 fsSelection bit 7)
  // gets a first line whose ascent is lower than its accented capitals
  // (Lato: 0.805 em against about 0.95 em), and a label clips the accent of
  // an "\u00c9" at its top edge. The Windows line box holds every glyph and
  // gives the same line spacing; the bit is cleared so that box is used.
  const char* d = font_file.constData();
  const qsizetype size = font_file.size();
  // The header takes 12 bytes, with the table count at byte 4, and each directory entry takes 16;
  // 10 tables thus need 172 bytes before the loop may read them.
  if (size < 12) return font_file;
  const int tables = be16(d + 4);
  if (12 + qsizetype{16} * tables > size) return font_file;
  for (int i = 0; i < tables; ++i) {
    const char* entry = d + 12 + 16 * i;
    if (std::memcmp(entry, "OS/2", 4) != 0) continue;
    const std::uint32_t offset = be32(entry + 8);
    if (be32(entry + 12) < 78 || offset > static_cast<std::uint32_t>(size) - 78) return font_file;
    const char* os2 = d + offset;
    const int selection = be16(os2 + 62);
    const int typo_ascent = be16_signed(os2 + 68);
    // The typographic descent is stored as a negative number below the baseline, the Windows one
    // as a positive, so the sign is turned for the comparison.
    const int typo_descent = -be16_signed(os2 + 70);
    const int win_ascent = be16(os2 + 74);
    const int win_descent = be16(os2 + 76);
    // With a typographic box of 800 and 200 and a Windows box of 950 and 200 the font is changed,
    // since one larger side is enough; a Windows box no larger on either side would gain nothing.
    if ((selection & 0x80) == 0 || (win_ascent <= typo_ascent && win_descent <= typo_descent)) return font_file;
    QByteArray out(d, size);  // a copy: the resource itself is read-only
    // fsSelection fills bytes 62 and 63, high byte first, so bit 7 sits in the second; 0xC0 there
    // becomes 0x40 and the other flags stay.
    out[static_cast<qsizetype>(offset) + 63] = static_cast<char>(selection & 0x7f);
    return out;
  }
  return font_file;
}

namespace {

const QString& family_of(Role role) {
  static const QString none;
  int i = role_index(role);
  if (i < 0 || i >= kRoles) return none;
  return fonts().families[static_cast<size_t>(i)];
}

}  // namespace

bool load_fonts() {
  FontState& st = fonts();
  if (st.attempted) return st.all_loaded;
  // Qt's font database needs the application object. Leaving before attempted is set lets a call
  // made too early be followed by a real one.
  if (QCoreApplication::instance() == nullptr) return false;
  init_theme_resources();
  st.attempted = true;
  st.all_loaded = true;
  for (size_t i = 0; i < st.sources.size(); ++i) {
    // The font files are stored uncompressed in the program: handed over in
    // place (copied only when their line box is mended), they are not read
    // again for each font made.
    const QResource file(st.sources[i]);
    int id = -1;
    // Data used in place must outlive the font, which holds for resources compiled into the
    // program. A compressed resource, or a plain file path set by reset_fonts(), is loaded by its
    // path instead.
    if (file.isValid() && file.compressionAlgorithm() == QResource::NoCompression && file.data() != nullptr)
      id = QFontDatabase::addApplicationFontFromData(line_box_holds_accents(
          QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()))));
    else
      id = QFontDatabase::addApplicationFont(st.sources[i]);
    // One bad file does not stop the rest: its role keeps an empty family and the loop goes on.
    if (id < 0) {
      st.all_loaded = false;
      continue;
    }
    QStringList names = QFontDatabase::applicationFontFamilies(id);
    if (names.isEmpty()) {
      st.all_loaded = false;
      continue;
    }
    st.families[i] = names.front();
  }
  return st.all_loaded;
}

QString family(Role role) {
  load_fonts();
  return family_of(role);
}

int weight(Role role) {
  switch (role) {
    case Role::Body: return 500;
    case Role::Label: return 700;
    default: return 600;
  }
}

QFont font(Role role, int px) {
  load_fonts();
  const QString& fam = family_of(role);
  QFont f = fam.isEmpty() ? QFont(QGuiApplication::font()) : QFont(fam);
  f.setWeight(static_cast<QFont::Weight>(weight(role)));
  f.setPixelSize(px);
  return f;
}

// Without a family only the weight is written, so the text inherits its family. The name stands in
// double quotes, which is why heading_html() puts the style attribute in single ones.
QString font_css(Role role) {
  load_fonts();
  QString out;
  const QString& fam = family_of(role);
  if (!fam.isEmpty()) out += QStringLiteral("font-family: \"") + fam + QStringLiteral("\"; ");
  out += QStringLiteral("font-weight: ") + QString::number(weight(role)) + QLatin1Char(';');
  return out;
}

namespace detail {

// Puts other files in place and clears the result, so the next font request loads again. Fonts
// already given to Qt stay registered.
void reset_fonts(const QString& head, const QString& body, const QString& semi, const QString& label) {
  FontState& st = fonts();
  st.families = {};
  st.sources = {head, body, semi, label};
  st.attempted = false;
  st.all_loaded = false;
}

// Reads a fresh FontState and not the shared one, so the built-in paths are returned even after
// reset_fonts().
QString font_resource(Role role) {
  static const std::array<QString, kRoles> defaults = FontState{}.sources;
  int i = role_index(role);
  if (i < 0 || i >= kRoles) return {};
  return defaults[static_cast<size_t>(i)];
}

}  // namespace detail

// ---------------------------------------------------------------- text helpers

QString css(const QColor& c) {
  // An opaque colour becomes #rrggbb; one at 0.18 alpha is written as rgba with 0.18 at its end.
  if (c.alpha() == 255) return c.name();
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(QString::number(c.alphaF(), 'f', 2));
}

namespace {

// Outside ASCII the Unicode category decides, so Arabic-Indic digits count, while a superscript
// two does not.
bool is_digit(char32_t ucs) {
  if (ucs < 128) return ucs >= U'0' && ucs <= U'9';
  return QChar::category(ucs) == QChar::Number_DecimalDigit;
}

// Walks the text one character (code point) at a time; a lone surrogate
// counts as a character of its own.
template <class Fn>
void for_each_char(const QString& text, Fn&& fn) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      fn(QChar::surrogateToUcs4(c, text.at(i + 1)), text.mid(i, 2));
      // Skips the low half just handed over: a letter, a surrogate pair and a digit are four units
      // but three calls.
      ++i;
    } else {
      fn(static_cast<char32_t>(c.unicode()), QString(c));
    }
  }
}

}  // namespace

bool has_digit(const QString& text) {
  bool found = false;
  for_each_char(text, [&](char32_t ucs, const QString&) { found = found || is_digit(ucs); });
  return found;
}

// Puts each run of digits in one span of the Semi font at 0.92 of px, rounded: 22 gives 20.24 and
// so 20. In "Top 10" only the 10 is wrapped; the other characters keep the font of whatever shows
// them.
QString heading_html(const QString& text, int px) {
  const int size = static_cast<int>(std::fma(static_cast<double>(px), 0.92, 0.5));
  const QString open = QStringLiteral("<span style='") + font_css(Role::Semi) + QStringLiteral(" font-size: ") +
                       QString::number(size) + QStringLiteral("px;'>");
  QString out;
  bool in_run = false;
  for_each_char(text, [&](char32_t ucs, const QString& piece) {
    bool digit = is_digit(ucs);
    if (digit && !in_run) {
      out += open;
      in_run = true;
    } else if (!digit && in_run) {
      out += QStringLiteral("</span>");
      in_run = false;
    }
    // Escaped here, apart from the tags, so an angle bracket in the text shows as itself while the
    // spans stay markup.
    out += piece.toHtmlEscaped();
  });
  if (in_run) out += QStringLiteral("</span>");
  return out;
}

// Replaces each @name@ in the template. The closing @ keeps gold from matching inside goldBright,
// so those two may stand in either order; a name not in the table stays in the text as it is.
// Sizes carry no unit, so @pad@px gives 12px.
QString fill(const QString& templ) {
  auto c = [](const QColor& color) { return css(color); };
  auto alpha = [](QColor color, float a) {
    color.setAlphaF(a);
    return css(color);
  };
  auto num = [](int v) { return QString::number(v); };
  const std::pair<const char*, QString> tokens[] = {
      {"bgDeep", c(kBgDeep)},
      {"panel", c(kPanel)},
      {"gold", c(kGold)},
      {"goldBright", c(kGoldBright)},
      {"goldDark", c(kGoldDark)},
      {"heading", c(kHeading)},
      {"text", c(kText)},
      {"button", c(kButton)},
      {"buttonHover", c(kButtonHover)},
      {"buttonDown", c(kButtonDown)},
      {"accent", c(kAccent)},
      {"accentDark", c(kAccentDark)},
      {"highlight", c(kHighlight)},
      {"inkSoft", c(kInkSoft)},
      {"dim", c(kDim)},
      {"done", c(kDone)},
      {"warn", c(kWarn)},
      {"loss", c(kLoss)},
      {"card", c(kCard)},
      {"hairline", c(kHairline)},
      {"slotLine", c(kSlotLine)},
      {"slotBottom", c(kSlotBottom)},
      {"tabFillHover", c(kTabFillHover)},
      {"accentSteel", c(kAccentSteel)},
      {"tipTitle", c(kTipTitle)},
      {"tipBody", c(kTipBody)},
      {"window", c(kWindow)},
      {"sidebar", c(kSidebar)},
      {"cardFill", c(kCardFill)},
      {"rowSelected", c(kRowSelected)},
      {"disabledFill", c(kDisabledFill)},
      {"onAccent", c(kOnAccent)},
      {"up", c(kUp)},
      {"down", c(kDown)},
      {"scrollThumb", alpha(kGold, 0.75f)},
      {"scrollTrack", alpha(kDim, 0.18f)},
      {"liveFill", c(mix(kCardFill, kUp, 0.16))},
      {"liveLine", c(mix(kCardFill, kUp, 0.45))},
      {"apiFill", c(mix(kCardFill, kAccentSteel, 0.16))},
      {"apiLine", c(mix(kCardFill, kAccentSteel, 0.45))},
      {"r.window", num(12)},
      {"r.card", num(8)},
      {"r.control", num(6)},
      {"r.pill", num(9)},
      {"r.bar", num(5)},
      {"line", num(1)},
      {"sp.xs", num(4)},
      {"sp.s", num(6)},
      {"sp.sm", num(8)},
      {"sp.m", num(10)},
      {"sp.l", num(14)},
      {"sp.xl", num(20)},
      {"pad", num(12)},
      {"scroll.w", num(10)},
      {"scroll.side", num(3)},
      {"scroll.r", num(2)},
      {"px.text", num(13)},
      {"px.small", num(11)},
      {"px.note", num(12)},
      {"px.heading", num(16)},
      {"px.title", num(22)},
      {"font.head", font_css(Role::Head)},
      {"font.body", font_css(Role::Body)},
      {"font.semi", font_css(Role::Semi)},
      {"font.label", font_css(Role::Label)},
  };
  QString out = templ;
  for (const auto& [name, value] : tokens) {
    out.replace(QLatin1Char('@') + QLatin1String(name) + QLatin1Char('@'), value, Qt::CaseSensitive);
  }
  return out;
}

// ---------------------------------------------------------------- drawing style

namespace {

QPen solid_pen(const QColor& color, qreal width) {
  return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// A 1-pixel line is centred on its path, so half a pixel inwards puts it on whole pixels: a
// 16-pixel box gets a path from 0.5 to 15.5.
QRectF inner_rect(const QStyleOption* opt) { return QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5); }

// Fusion underneath; the tick box and the picker's box are our own.
class KivStyle : public QProxyStyle {
 public:
  KivStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
  ~KivStyle() override = default;

  using QProxyStyle::polish;
  // The window's keyboard rule, for every page alike: Tab moves on to the next
  // control and the arrows move inside a list, table or tree; a scroll area is
  // no stop of its own (focus on a control in it scrolls it into view).
  void polish(QWidget* w) override {
    QProxyStyle::polish(w);
    // A table would otherwise keep Tab for moving between its cells.
    if (auto* view = qobject_cast<QAbstractItemView*>(w))
      view->setTabKeyNavigation(false);
    else if (qobject_cast<QScrollArea*>(w) != nullptr)
      w->setFocusPolicy(Qt::NoFocus);
  }

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                     const QWidget* w = nullptr) const override {
    if (pe != PE_IndicatorCheckBox || opt == nullptr || p == nullptr) {
      QProxyStyle::drawPrimitive(pe, opt, p, w);
      return;
    }
    const bool enabled = opt->state & State_Enabled;
    const bool hover = enabled && (opt->state & State_MouseOver);
    // Keyboard focus: the box's border in the accent colour.
    const bool focus = enabled && (opt->state & State_HasFocus);
    const QRectF r = inner_rect(opt);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    // A box that cannot be used keeps a fainter border and the fill of a
    // disabled button, so it does not pass for one that can.
    p->setPen(solid_pen(!enabled ? kHairline : focus ? kAccent : hover ? kGoldDark : kSlotLine, 1.0));
    p->setBrush(enabled ? kSlotBottom : kDisabledFill);
    p->drawRoundedRect(r, 3, 3, Qt::AbsoluteSize);
    // On draws the tick; NoChange, the half-checked state, draws a dash. The points are shares of
    // the box, so they grow with it: in a 16-pixel box at 0 the tick runs from x 4.1 over 6.95 to
    // 12.2.
    if (opt->state & (State_On | State_NoChange)) {
      p->setPen(QPen(QBrush(enabled ? kText : kDim), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p->setBrush(Qt::NoBrush);
      const qreal x = r.left(), y = r.top(), wd = r.width(), ht = r.height();
      if (opt->state & State_On) {
        const QPointF tick[3] = {QPointF(x + 0.24 * wd, y + 0.52 * ht), QPointF(x + 0.43 * wd, y + 0.72 * ht),
                                 QPointF(x + 0.78 * wd, y + 0.30 * ht)};
        p->drawPolyline(tick, 3);
      } else {
        p->drawLine(QPointF(x + 0.28 * wd, y + 0.5 * ht), QPointF(x + 0.72 * wd, y + 0.5 * ht));
      }
    }
    p->restore();
  }

  void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w = nullptr) const override {
    if (ce == CE_ComboBoxLabel) {
      if (const auto* cb = qstyleoption_cast<const QStyleOptionComboBox*>(opt)) {
        QStyleOptionComboBox copy(*cb);
        // A 100-pixel edit field with a 16-pixel icon leaves 100 - 2 - 20 = 78 pixels for the
        // text; a field smaller than its deductions is held at 0.
        int room = subControlRect(CC_ComboBox, cb, SC_ComboBoxEditField, w).width() - 2;
        if (!cb->currentIcon.isNull()) room -= cb->iconSize.width() + 4;
        room = std::max(room, 0);
        copy.currentText = cb->fontMetrics.elidedText(cb->currentText, Qt::ElideRight, room);
        QProxyStyle::drawControl(ce, &copy, p, w);
        return;
      }
    }
    QProxyStyle::drawControl(ce, opt, p, w);
  }

  void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                          const QWidget* w = nullptr) const override {
    if (cc != CC_ComboBox || opt == nullptr || p == nullptr) {
      QProxyStyle::drawComplexControl(cc, opt, p, w);
      return;
    }
    const bool enabled = opt->state & State_Enabled;
    QColor border = kHairline;
    // Focus wins over hover, and a disabled box keeps the plain border.
    if (enabled && (opt->state & State_HasFocus))
      border = kAccentDark;
    else if (enabled && (opt->state & State_MouseOver))
      border = kGoldDark;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(solid_pen(border, 1.0));
    p->setBrush(kCard);
    p->drawRoundedRect(inner_rect(opt), 6, 6);
    const QRectF arrow(subControlRect(CC_ComboBox, opt, SC_ComboBoxArrow, w));
    const qreal cx = arrow.left() + arrow.width() / 2;
    const qreal cy = arrow.top() + arrow.height() / 2;
    QPolygonF tri;
    // With the arrow area centred at (50, 12) the corners are (46, 10), (54, 10) and (50, 15), a
    // triangle pointing down.
    tri << QPointF(cx - 4, cy - 2) << QPointF(cx + 4, cy - 2) << QPointF(cx, cy + 3);
    p->setPen(Qt::NoPen);
    p->setBrush(enabled ? kInkSoft : kDim);
    p->drawPolygon(tri, Qt::OddEvenFill);
    p->restore();
  }

  QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                       const QWidget* w = nullptr) const override {
    QRect r = QProxyStyle::subControlRect(cc, opt, sc, w);
    if (cc == CC_ComboBox && sc == SC_ComboBoxEditField) r.setLeft(r.left() + 4);
    return r;
  }

  QSize sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& size,
                         const QWidget* w = nullptr) const override {
    QSize s = QProxyStyle::sizeFromContents(ct, opt, size, w);
    // Makes up for the 4 pixels taken in subControlRect() and the 2 held back in drawControl(),
    // with 2 to spare.
    if (ct == CT_ComboBox) s.rwidth() += 8;
    return s;
  }
};

}  // namespace

void apply(QApplication& app) {
  QApplication::setStyle(new KivStyle);
  load_fonts();
  QApplication::setFont(font(Role::Body, 13));

  QPalette pal;
  // Writes the active, inactive and disabled groups alike, so the Disabled entries further down
  // must come after these calls or they would be overwritten.
  auto set_all = [&pal](QPalette::ColorRole role, const QColor& color) {
    pal.setBrush(QPalette::All, role, QBrush(color));
  };
  set_all(QPalette::Window, kWindow);
  set_all(QPalette::WindowText, kText);
  set_all(QPalette::Base, kCardFill);
  set_all(QPalette::AlternateBase, kCard);
  set_all(QPalette::Text, kText);
  set_all(QPalette::Button, kButton);
  set_all(QPalette::ButtonText, kText);
  set_all(QPalette::BrightText, kHeading);
  set_all(QPalette::Highlight, kAccentDark);
  set_all(QPalette::HighlightedText, kOnAccent);
  set_all(QPalette::ToolTipBase, kButton);
  set_all(QPalette::ToolTipText, kTipBody);
  set_all(QPalette::PlaceholderText, kDim);
  set_all(QPalette::Link, kAccent);
  set_all(QPalette::LinkVisited, kAccentSteel);
  set_all(QPalette::Light, kSlotLine);
  set_all(QPalette::Midlight, kButtonHover);
  set_all(QPalette::Mid, kHairline);
  set_all(QPalette::Dark, kBgDeep);
  set_all(QPalette::Shadow, kBgDeep);
  pal.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(kDim));
  pal.setBrush(QPalette::Disabled, QPalette::Text, QBrush(kDim));
  pal.setBrush(QPalette::Disabled, QPalette::ButtonText, QBrush(kDim));
  pal.setBrush(QPalette::Disabled, QPalette::Button, QBrush(kDisabledFill));
  QApplication::setPalette(pal);

  // Joined before filling, so one pass serves both templates. The window's rules come second and
  // win where both set the same property with equally specific selectors.
  app.setStyleSheet(fill(QString::fromUtf8(kivui::kControlsTemplate) + QString::fromUtf8(kivui::kWindowTemplate)));
  keep_focus_in_view(app);
}

}  // namespace kivui::theme
