/*
 * Builds the look at run time: it patches the carried fonts in memory, registers them with Qt,
 * turns colours and text sizes into style-sheet text, and draws check boxes and combo boxes itself
 * on top of Fusion. apply() puts the pieces together in order: style, fonts, application font,
 * palette, then the filled style sheet. Fonts load on demand, since family(), font() and
 * font_css() go through load_fonts(), which keeps its result in one shared state. fill() depends
 * on font_css() and text_px(), so a sheet filled before the application exists names no families
 * and keeps its sizes unscaled.
 */
#include "theme/theme.h"

#include "theme/drawn_accessible.h"
#include "theme/table_accessible.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPolygonF>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QResource>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

// The fonts are compiled into this static library; their resources must be
// registered by name from outside any namespace.
static void init_theme_resources() {
  static bool done = false;
  if (done) return;
  done = true;
  Q_INIT_RESOURCE(kiv_theme_fonts);
}

namespace kivui::theme {

// Adding 0.5 before the cast rounds a non-negative channel to the nearest whole number: red 21
// toward 14 at 0.7 gives 16.1, then 16.6, and is cut to 16.
QColor mix(const QColor& a, const QColor& b, double t) {
  auto channel = [t](int from, int to) {
    return static_cast<int>(std::fma(static_cast<double>(to - from), t, static_cast<double>(from)) + 0.5);
  };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

// ---------------------------------------------------------------- fonts

namespace {

// Has to equal the number of Role values, because roles are used directly as array indexes.
constexpr int kRoles = 4;

// Entry i of both arrays belongs to the Role of value i, so the paths must stay in the order of
// the enum. A family stays empty when its font did not load.
struct FontState {
  std::array<QString, kRoles> families;
  std::array<QString, kRoles> sources{":/fonts/SpectralSC-SemiBold.ttf", ":/fonts/Lato-Medium.ttf",
                                      ":/fonts/Lato-SemiBold.ttf", ":/fonts/Lato-Bold.ttf"};
  bool attempted = false;
  bool all_loaded = false;
};

FontState& fonts() {
  static FontState state;
  return state;
}

int role_index(Role role) { return static_cast<int>(role); }

// Font files store numbers with the highest byte first. The bytes are read as unsigned, or one
// above 0x7f would spill its sign into the higher bits.
std::uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}
int be16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (u[0] << 8) | u[1];
}
// The 16 bits are reread as two's complement: 0xff38 is 65336 unsigned and -200 here.
int be16_signed(const char* p) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(be16(p))); }

}  // namespace

QByteArray line_box_holds_accents(const QByteArray& font_file) {
  // A font that asks for its "typographic" line box (OS/2 fsSelection bit 7)
  // gets a first line whose ascent is lower than its accented capitals
  // (Lato: 0.805 em against about 0.95 em), and a label clips the accent of
  // an "\u00c9" at its top edge. The Windows line box holds every glyph and
  // gives the same line spacing; the bit is cleared so that box is used.
  const char* d = font_file.constData();
  const qsizetype size = font_file.size();
  if (size < 12) return font_file;
  const int tables = be16(d + 4);
  // The file has to hold its 12-byte header and a 16-byte directory entry for each table it
  // counts; otherwise it goes back untouched.
  if (12 + qsizetype{16} * tables > size) return font_file;
  for (int i = 0; i < tables; ++i) {
    const char* entry = d + 12 + 16 * i;
    if (std::memcmp(entry, "OS/2", 4) != 0) continue;
    const std::uint32_t offset = be32(entry + 8);
    if (be32(entry + 12) < 78 || offset > static_cast<std::uint32_t>(size) - 78) return font_file;
    const char* os2 = d + offset;
    const int selection = be16(os2 + 62);
    const int typo_ascent = be16_signed(os2 + 68);
    // The typographic descender is stored as a negative number below the baseline and the Windows
    // one as a positive distance, so the sign is turned to compare them.
    const int typo_descent = -be16_signed(os2 + 70);
    const int win_ascent = be16(os2 + 74);
    const int win_descent = be16(os2 + 76);
    // Nothing is gained when the bit is already clear, or when the Windows box is no larger above
    // and no larger below.
    if ((selection & 0x80) == 0 || (win_ascent <= typo_ascent && win_descent <= typo_descent)) return font_file;
    QByteArray out(d, size);  // a copy: the resource itself is read-only
    // The selection field takes bytes 62 and 63, highest first, so bit 7 sits in byte 63. Its
    // other bits stay: 0xc0 becomes 0x40.
    out[static_cast<qsizetype>(offset) + 63] = static_cast<char>(selection & 0x7f);
    return out;
  }
  return font_file;
}

namespace {

// One row of a font's name table together with its text, so that rows can be sorted and their
// texts laid out anew. The text stays in the byte encoding of its platform.
struct NameRecord {
  int platform = 0;
  int encoding = 0;
  int language = 0;
  int id = 0;
  QByteArray text;
};

// Writes the low 16 bits only; a larger value is cut without notice, so the caller has to watch
// the range.
void put16(QByteArray& out, int v) {
  out.append(static_cast<char>((v >> 8) & 0xff));
  out.append(static_cast<char>(v & 0xff));
}
// Overwrites four bytes that must already be there, highest byte first: the shift runs 24, 16, 8,
// 0.
void set32(QByteArray& out, qsizetype at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

// The name records a face is known by: its family, style, unique, full and
// PostScript names, and the typographic and WWS family and style.
bool names_the_face(int id) { return (id >= 1 && id <= 4) || id == 6 || id == 16 || id == 17 || id == 21 || id == 22; }

// Any platform but 1 gets UTF-16 with the high byte first, so "A" becomes the bytes 00 41.
QByteArray encode_name(int platform, const QString& text) {
  if (platform == 1) return text.toLatin1();  // Mac Roman: the names are plain ASCII
  QByteArray out;
  for (QChar c : text) put16(out, c.unicode());
  return out;
}

// The reverse of encode_name(). An odd last byte is dropped, as the loop takes whole pairs only.
QString decode_name(int platform, const QByteArray& bytes) {
  if (platform == 1) return QString::fromLatin1(bytes);
  QString out;
  for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
    out.append(QChar(static_cast<char16_t>(be16(bytes.constData() + i))));
  return out;
}

}  // namespace

// Works in three steps: it collects the records to keep and the face's style, adds the new records
// for two platforms, then appends the rebuilt table to a copy and redirects the directory entry. A
// check that fails returns the input, and a font without a name table comes back as it is.
QByteArray with_own_family(const QByteArray& font_file, const QString& family) {
  const char* d = font_file.constData();
  const qsizetype size = font_file.size();
  if (size < 12 || family.isEmpty()) return font_file;
  const int tables = be16(d + 4);
  if (12 + qsizetype{16} * tables > size) return font_file;
  for (int i = 0; i < tables; ++i) {
    const qsizetype entry = 12 + qsizetype{16} * i;
    if (std::memcmp(d + entry, "name", 4) != 0) continue;
    const std::uint32_t offset = be32(d + entry + 8);
    const std::uint32_t length = be32(d + entry + 12);
    // The offset is tested first, so that size - offset cannot drop below zero in the second test.
    // Six bytes is the table's own header.
    if (offset > static_cast<std::uint64_t>(size) || length > static_cast<std::uint64_t>(size) - offset || length < 6)
      return font_file;
    const char* name = d + offset;
    const int count = be16(name + 2);
    const std::uint32_t strings = static_cast<std::uint32_t>(be16(name + 4));
    // The header and its 12-byte records must fit in the table, and so must the point from which
    // the text offsets are counted.
    if (6 + std::uint64_t{12} * static_cast<std::uint64_t>(count) > length || strings > length) return font_file;

    std::vector<NameRecord> kept;
    QString style = QStringLiteral("Regular");
    bool typographic = false;
    for (int r = 0; r < count; ++r) {
      const char* rec = name + 6 + 12 * r;
      NameRecord n{be16(rec), be16(rec + 2), be16(rec + 4), be16(rec + 6), {}};
      const std::uint32_t at = strings + static_cast<std::uint32_t>(be16(rec + 10));
      const std::uint32_t len = static_cast<std::uint32_t>(be16(rec + 8));
      // One record that points outside the table gives up the whole renaming. Comparing len with
      // length - at, once at is known to fit, avoids a sum that could pass the end.
      if (at > length || len > length - at) return font_file;
      n.text = QByteArray(name + at, len);
      // The style: the typographic one ("Medium") where the face has it.
      if (n.platform == 3 && n.language == 0x409 && (n.id == 17 || (n.id == 2 && !typographic))) {
        style = decode_name(3, n.text);
        typographic = n.id == 17;
      }
      // This comes after the style is read, because the move takes the text away and the style
      // records are themselves among those left out.
      if (!names_the_face(n.id)) kept.push_back(std::move(n));
    }

    // The face's new names: one family of its own holding this face only.
    const bool regular = style == QLatin1String("Regular");
    const QString full = regular ? family : family + QLatin1Char(' ') + style;
    // PostScript names hold no spaces: family "Dovrane Kiv Body" with style "Medium" gives the
    // full name "Dovrane Kiv Body Medium" and the PostScript name "DovraneKivBody-Medium".
    QString postscript = family + QLatin1Char('-') + style;
    postscript.remove(QLatin1Char(' '));
    const std::array<std::pair<int, QString>, 5> names{
        {{1, family}, {2, style}, {3, postscript}, {4, full}, {6, postscript}}};
    // Platform, encoding and language: Macintosh Roman English, and Windows Unicode US English.
    // Each gets all five names.
    const std::array<std::array<int, 3>, 2> platforms{{{1, 0, 0}, {3, 1, 0x409}}};
    for (const auto& [platform, encoding, language] : platforms) {
      for (const auto& [id, text] : names)
        kept.push_back({platform, encoding, language, id, encode_name(platform, text)});
    }
    // The font format wants name records in this order, and the new ones were just added behind
    // the kept ones.
    std::sort(kept.begin(), kept.end(), [](const NameRecord& a, const NameRecord& b) {
      return std::tie(a.platform, a.encoding, a.language, a.id) < std::tie(b.platform, b.encoding, b.language, b.id);
    });

    QByteArray table;
    // The header is the format (0), the record count and the offset where the texts begin. With
    // the ten new records and none kept, that offset is 6 + 12 * 10 = 126.
    put16(table, 0);
    put16(table, static_cast<int>(kept.size()));
    put16(table, static_cast<int>(6 + 12 * kept.size()));
    QByteArray storage;
    for (const NameRecord& n : kept) {
      put16(table, n.platform);
      put16(table, n.encoding);
      put16(table, n.language);
      put16(table, n.id);
      put16(table, static_cast<int>(n.text.size()));
      // Taken before the text is appended, so it is where this record's text will start.
      put16(table, static_cast<int>(storage.size()));
      storage += n.text;
    }
    table += storage;
    // Counts, lengths and offsets are 16-bit fields that put16() would have cut. Such a table is
    // thrown away here, before it reaches the output.
    if (table.size() > 0xffff) return font_file;

    // The new table goes at the end of the file, four-byte aligned, and the
    // directory entry points at it; the old table stays, unused.
    QByteArray out(d, size);
    while (out.size() % 4 != 0) out.append('\0');
    const auto new_offset = static_cast<std::uint32_t>(out.size());
    out += table;
    while (out.size() % 4 != 0) out.append('\0');
    // A table's checksum is the wrapping sum of its 32-bit words. The zero padding has to be in
    // place first, so that the last word is whole.
    std::uint32_t sum = 0;
    for (qsizetype k = new_offset; k < out.size(); k += 4) sum += be32(out.constData() + k);
    // A directory entry is tag, checksum, offset and length, four bytes each. The tag stays, which
    // keeps the directory in order, and the length written leaves out the padding.
    set32(out, entry + 4, sum);
    set32(out, entry + 8, new_offset);
    set32(out, entry + 12, static_cast<std::uint32_t>(table.size()));
    return out;
  }
  return font_file;
}

// The names differ for each role, so a family name alone picks the face. A value outside the enum
// gives an empty name, on which with_own_family() returns the file unchanged.
QString own_family(Role role) {
  switch (role) {
    case Role::Head: return QStringLiteral("Dovrane Kiv Head");
    case Role::Body: return QStringLiteral("Dovrane Kiv Body");
    case Role::Semi: return QStringLiteral("Dovrane Kiv Semi");
    case Role::Label: return QStringLiteral("Dovrane Kiv Label");
  }
  return {};
}

namespace {

// Does not load anything: callers run load_fonts() first. The reference points into the shared
// state, so reset_fonts() empties the string behind it.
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
  // A call made too early is not remembered, as attempted is still false, so a later one can load
  // the fonts.
  if (QCoreApplication::instance() == nullptr) return false;
  init_theme_resources();
  // From here on a failure is final until reset_fonts(). A face that fails leaves its own family
  // empty and the loop goes on with the others.
  st.attempted = true;
  st.all_loaded = true;
  for (size_t i = 0; i < st.sources.size(); ++i) {
    // Each face is registered under a family of the program's own, so that
    // an installed font of the face's own family (Debian's fonts-lato) is
    // never taken in its place; its line box is mended on the way.
    const QString own = own_family(static_cast<Role>(i));
    const QResource file(st.sources[i]);
    QByteArray data;
    if (file.isValid() && file.compressionAlgorithm() == QResource::NoCompression && file.data() != nullptr) {
      // Uncompressed resource bytes are used in place: fromRawData() copies nothing and relies on
      // the resource staying registered. Anything else is read through QFile, and a file that does
      // not open leaves data empty.
      data = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
    } else {
      QFile f(st.sources[i]);
      if (f.open(QIODevice::ReadOnly)) data = f.readAll();
    }
    // Both patch steps return their input when they cannot or need not change it, so an unusual
    // font is still offered to Qt as it came. Qt also answers -1 for data it cannot use.
    const int id = data.isEmpty()
                       ? -1
                       : QFontDatabase::addApplicationFontFromData(with_own_family(line_box_holds_accents(data), own));
    if (id < 0) {
      st.all_loaded = false;
      continue;
    }
    QStringList names = QFontDatabase::applicationFontFamilies(id);
    if (names.isEmpty()) {
      st.all_loaded = false;
      continue;
    }
    // A face that could not be renamed goes by the first family Qt reports for it.
    st.families[i] = names.contains(own) ? own : names.front();
  }
  return st.all_loaded;
}

QString family(Role role) {
  load_fonts();
  return family_of(role);
}

// The numbers follow the carried faces (Medium 500, Bold 700, SemiBold 600), so a request matches
// the one face its family holds.
int weight(Role role) {
  switch (role) {
    case Role::Body: return 500;
    case Role::Label: return 700;
    default: return 600;
  }
}

int text_px(int px) {
  // Screens exist only under a GUI application; with a plain core application, or none, the text
  // stays at 96 dpi.
  const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                              ? QGuiApplication::primaryScreen()
                              : nullptr;
  const qreal dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
  // Written as a negation so that a resolution that is not a number is caught along with zero and
  // negative ones.
  if (!(dpi > 0) || dpi == 96.0) return px;
  // Halves round away from zero: 13 px at 144 dpi is 19.5 and becomes 20.
  return static_cast<int>(std::lround(px * dpi / 96.0));
}

QFont font(Role role, int px) {
  load_fonts();
  const QString& fam = family_of(role);
  QFont f = fam.isEmpty() ? QFont(QGuiApplication::font()) : QFont(fam);
  f.setWeight(static_cast<QFont::Weight>(weight(role)));
  // Set in pixels because text_px() has already applied the screen's resolution; a point size
  // would have Qt apply it again.
  f.setPixelSize(text_px(px));
  return f;
}

QString font_css(Role role) {
  load_fonts();
  QString out;
  const QString& fam = family_of(role);
  if (!fam.isEmpty()) out += QStringLiteral("font-family: \"") + fam + QStringLiteral("\"; ");
  out += QStringLiteral("font-weight: ") + QString::number(weight(role)) + QLatin1Char(';');
  return out;
}

namespace detail {

// Clears only this record. Fonts registered earlier are not removed from Qt, and the new paths are
// read at the next load_fonts().
void reset_fonts(const QString& head, const QString& body, const QString& semi, const QString& label) {
  FontState& st = fonts();
  st.families = {};
  st.sources = {head, body, semi, label};
  st.attempted = false;
  st.all_loaded = false;
}

QString font_resource(Role role) {
  // Taken from a fresh FontState, so the answer is still the carried paths after reset_fonts() has
  // changed the shared ones.
  static const std::array<QString, kRoles> defaults = FontState{}.sources;
  int i = role_index(role);
  if (i < 0 || i >= kRoles) return {};
  return defaults[static_cast<size_t>(i)];
}

}  // namespace detail

// ---------------------------------------------------------------- text helpers

QString css(const QColor& c) {
  // name() leaves the alpha out, so it serves opaque colours only. kGold at 0.75 becomes
  // "rgba(184, 149, 90, 0.75)", with a decimal point in any locale.
  if (c.alpha() == 255) return c.name();
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(QString::number(c.alphaF(), 'f', 2));
}

namespace {

// Beyond ASCII only decimal digits count: an Arabic-Indic digit does, a superscript two or a Roman
// numeral sign does not.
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
    // The i + 1 < n test keeps a high surrogate at the very end from reading past the text. A true
    // pair is passed on as one piece, and its second half is then skipped.
    if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      fn(QChar::surrogateToUcs4(c, text.at(i + 1)), text.mid(i, 2));
      ++i;
    } else {
      fn(static_cast<char32_t>(c.unicode()), QString(c));
    }
  }
}

}  // namespace

bool has_digit(const QString& text) {
  bool found = false;
  // The walk cannot be stopped early, so found keeps its value once it is true.
  for_each_char(text, [&](char32_t ucs, const QString&) { found = found || is_digit(ucs); });
  return found;
}

QString heading_html(const QString& text, int px) {
  // 16 px at 96 dpi gives 14.72 + 0.5, cut to 15. The size written already went through text_px(),
  // so running this HTML through fill() would scale it a second time on other screens.
  const int size = static_cast<int>(std::fma(static_cast<double>(text_px(px)), 0.92, 0.5));
  // The attribute stands in single quotes because font_css() puts the family name in double ones.
  const QString open = QStringLiteral("<span style='") + font_css(Role::Semi) + QStringLiteral(" font-size: ") +
                       QString::number(size) + QStringLiteral("px;'>");
  QString out;
  bool in_run = false;
  for_each_char(text, [&](char32_t ucs, const QString& piece) {
    bool digit = is_digit(ucs);
    // Only digits make a run: "Level 12" gets one span around 12, while "1.5" gets two, with the
    // point between them in the heading's own font.
    if (digit && !in_run) {
      out += open;
      in_run = true;
    } else if (!digit && in_run) {
      out += QStringLiteral("</span>");
      in_run = false;
    }
    // Escaped piece by piece, so that the text's own angle brackets become harmless characters
    // while the spans added here stay markup.
    out += piece.toHtmlEscaped();
  });
  if (in_run) out += QStringLiteral("</span>");
  return out;
}

namespace {

// Every "font-size: Npx" a template writes as a number, at text_px.
QString scaled_font_sizes(const QString& templ) {
  // 100 serves as a probe: if it comes back unchanged, the resolution is 96 dpi or very near it,
  // and the template needs no work.
  if (text_px(100) == 100) return templ;
  // Matches written numbers only. A size given as a token has no digits at this point and is left
  // alone.
  static const QRegularExpression size(QStringLiteral("font-size:(\\s*)(\\d+)px"));
  QString out;
  qsizetype at = 0;
  for (QRegularExpressionMatchIterator it = size.globalMatch(templ); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // Copies the text since the last match and then the rewritten size: at 120 dpi "font-size:
    // 15px" becomes 19px, from 18.75. The spacing after the colon is kept.
    out += templ.mid(at, m.capturedStart() - at) + QStringLiteral("font-size:") + m.captured(1) +
           QString::number(text_px(m.captured(2).toInt())) + QStringLiteral("px");
    at = m.capturedEnd();
  }
  return out + templ.mid(at);
}

}  // namespace

QString fill(const QString& templ) {
  auto c = [](const QColor& color) { return css(color); };
  // Takes the colour by value, so the palette constant keeps its own alpha.
  auto alpha = [](QColor color, float a) {
    color.setAlphaF(a);
    return css(color);
  };
  auto num = [](int v) { return QString::number(v); };
  // Built anew at each call, as the loaded fonts and the screen's resolution may differ from the
  // last one. The numbers carry no unit, so the template writes the px itself, and only the px.
  // entries follow the text resolution.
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
      {"px.text", num(text_px(13))},
      {"px.small", num(text_px(11))},
      {"px.note", num(text_px(12))},
      {"px.heading", num(text_px(16))},
      {"px.title", num(text_px(22))},
      {"font.head", font_css(Role::Head)},
      {"font.body", font_css(Role::Body)},
      {"font.semi", font_css(Role::Semi)},
      {"font.label", font_css(Role::Label)},
  };
  // Has to run before the tokens are replaced: @px.text@ and its like bring sizes already at
  // text_px(), which would otherwise be scaled twice.
  QString out = scaled_font_sizes(templ);
  for (const auto& [name, value] : tokens) {
    // Both @ signs belong to the match, so replacing @text@ leaves @px.text@ alone. An unknown
    // token stays in the sheet as written.
    out.replace(QLatin1Char('@') + QLatin1String(name) + QLatin1Char('@'), value, Qt::CaseSensitive);
  }
  return out;
}

// ---------------------------------------------------------------- drawing style

namespace {

QPen solid_pen(const QColor& color, qreal width) {
  return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// A one-pixel pen is centred on its path. Half a pixel inward, the line fills whole pixels and
// stays within the rectangle: an edge at 0 is drawn at 0.5 and covers 0 to 1.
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
    // An item view is not a QScrollArea, the two only share a base class, so it keeps its focus
    // policy and stays a Tab stop.
    if (auto* view = qobject_cast<QAbstractItemView*>(w))
      view->setTabKeyNavigation(false);
    else if (qobject_cast<QScrollArea*>(w) != nullptr)
      w->setFocusPolicy(Qt::NoFocus);
    else if (turned_by_wheel(w))
      keep_wheel_for_focus(w);
  }

  void unpolish(QWidget* w) override {
    // Takes off the filter that polish() put on. The focus policy and the Tab setting are left as
    // polish() made them.
    if (turned_by_wheel(w)) w->removeEventFilter(this);
    QProxyStyle::unpolish(w);
  }
  using QProxyStyle::unpolish;

  // The wheel rule, for every page alike: a wheel turned over a picker, a
  // number box or a slider that does not have the focus scrolls the page
  // under it and changes nothing; the choice turns by wheel only once the
  // player has put the focus there (by Tab or a click). A scroll bar is a
  // slider too, and scrolls by wheel as always.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Wheel) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w != nullptr && !w->hasFocus()) {
        // Ignored and filtered out: Qt hands it on to the parents, the
        // scroll area among them.
        event->ignore();
        return true;
      }
    }
    return QProxyStyle::eventFilter(watched, event);
  }

 private:
  // polish() and unpolish() both ask here, so that what one installs the other removes.
  static bool turned_by_wheel(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) != nullptr || qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
           (qobject_cast<const QAbstractSlider*>(w) != nullptr && qobject_cast<const QScrollBar*>(w) == nullptr);
  }
  void keep_wheel_for_focus(QWidget* w) {
    // The wheel does not hand out the focus either.
    if (w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
    // A widget polished twice is still filtered once, as Qt moves a filter that is installed again
    // instead of adding it.
    w->installEventFilter(this);
  }

 public:
  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                     const QWidget* w = nullptr) const override {
    if (pe != PE_IndicatorCheckBox || opt == nullptr || p == nullptr) {
      QProxyStyle::drawPrimitive(pe, opt, p, w);
      return;
    }
    const bool enabled = opt->state & State_Enabled;
    // Hover and focus count for an enabled box only. When both hold, focus wins in the choice of
    // pen below.
    const bool hover = enabled && (opt->state & State_MouseOver);
    // Keyboard focus: the box's border in the accent colour.
    const bool focus = enabled && (opt->state & State_HasFocus);
    const QRectF r = inner_rect(opt);
    // The painter belongs to the caller, so its pen, brush and hints are put back by restore() at
    // the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    // A box that cannot be used keeps a fainter border and the fill of a
    // disabled button, so it does not pass for one that can.
    p->setPen(solid_pen(!enabled ? kHairline : focus ? kAccent : hover ? kGoldDark : kSlotLine, 1.0));
    p->setBrush(enabled ? kSlotBottom : kDisabledFill);
    p->drawRoundedRect(r, 3, 3, Qt::AbsoluteSize);
    // State_On draws a tick; State_NoChange, the partly checked box, draws a dash.
    if (opt->state & (State_On | State_NoChange)) {
      p->setPen(QPen(QBrush(enabled ? kText : kDim), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p->setBrush(Qt::NoBrush);
      // The mark's points are shares of the box, so it grows with it: in a 16 px box the inner
      // width is 15, and the tick starts at 0.5 + 0.24 * 15 = 4.1.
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
        // The option is const, so the shortened text goes into a copy and the base style draws
        // from that.
        QStyleOptionComboBox copy(*cb);
        // A field 100 px wide with a 16 px icon leaves 100 - 2 - 20 = 78 px for the text. A longer
        // text ends in an ellipsis instead of being cut off.
        int room = subControlRect(CC_ComboBox, cb, SC_ComboBoxEditField, w).width() - 2;
        if (!cb->currentIcon.isNull()) room -= cb->iconSize.width() + 4;
        // A field narrower than its icon would otherwise give a negative width.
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
    // Only the box and its arrow are drawn here; a combo box paints its text by a separate call,
    // CE_ComboBoxLabel.
    if (cc != CC_ComboBox || opt == nullptr || p == nullptr) {
      QProxyStyle::drawComplexControl(cc, opt, p, w);
      return;
    }
    const bool enabled = opt->state & State_Enabled;
    QColor border = kHairline;
    // Focus comes before hover, and a disabled box shows neither.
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
    // A triangle pointing down, 8 px wide and 5 px high, around the centre of the arrow's
    // rectangle. Its size is fixed and does not follow the box.
    tri << QPointF(cx - 4, cy - 2) << QPointF(cx + 4, cy - 2) << QPointF(cx, cy + 3);
    p->setPen(Qt::NoPen);
    p->setBrush(enabled ? kInkSoft : kDim);
    p->drawPolygon(tri, Qt::OddEvenFill);
    p->restore();
  }

  QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                       const QWidget* w = nullptr) const override {
    QRect r = QProxyStyle::subControlRect(cc, opt, sc, w);
    // Only the left edge moves, so the field gets 4 px narrower. drawControl() measures its room
    // from this rectangle, and sizeFromContents() asks for 8 px more to make up for it.
    if (cc == CC_ComboBox && sc == SC_ComboBoxEditField) r.setLeft(r.left() + 4);
    return r;
  }

  QSize sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& size,
                         const QWidget* w = nullptr) const override {
    QSize s = QProxyStyle::sizeFromContents(ct, opt, size, w);
    if (ct == CT_ComboBox) s.rwidth() += 8;
    return s;
  }
};

}  // namespace

void apply(QApplication& app) {
  // Qt takes ownership of the style object.
  QApplication::setStyle(new KivStyle);
  name_drop_down_boxes();
  describe_item_views();
  load_fonts();
  // Should the Body face not have loaded, this is the application's earlier font at the theme's
  // weight and size.
  QApplication::setFont(font(Role::Body, 13));

  QPalette pal;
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
  // These have to follow the set_all() calls, which write the disabled group as well and would
  // overwrite them. Roles not named here look the same when disabled.
  pal.setBrush(QPalette::Disabled, QPalette::WindowText, QBrush(kDim));
  pal.setBrush(QPalette::Disabled, QPalette::Text, QBrush(kDim));
  pal.setBrush(QPalette::Disabled, QPalette::ButtonText, QBrush(kDim));
  pal.setBrush(QPalette::Disabled, QPalette::Button, QBrush(kDisabledFill));
  QApplication::setPalette(pal);

  // Filled only now, with the fonts loaded, so that the font tokens name their families. The
  // window template comes second, so its rules win over equally specific ones of the controls. The
  // sheet is plain text from here on and does not follow a later change of resolution.
  app.setStyleSheet(fill(QString::fromUtf8(kivui::kControlsTemplate) + QString::fromUtf8(kivui::kWindowTemplate)));
  keep_focus_in_view(app);
}

}  // namespace kivui::theme
