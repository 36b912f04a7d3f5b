// Contrast of the palette: the WCAG 2.0 ratio and every foreground/background
// pair the pages draw, with the minimum each has to reach.
#include "theme/theme.h"

#include <algorithm>
#include <cmath>

namespace kivui::theme {

namespace {

// Turns an sRGB channel from 0 to 255 into linear light from 0 to 1. Luminance has to be summed
// from linear values, because stored channels are gamma-encoded: 128 is about half of 255 but
// gives only about 0.216.
double linear(int channel) {
  const double s = channel / 255.0;
  // The straight part near black covers channels 0 to 10, since 10 / 255 is 0.0392 and 11 / 255 is
  // 0.0431. Channel 10 gives about 0.0030.
  return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Relative luminance, from 0 for black to 1 for white. Alpha is not read, so a translucent colour
// has to be blended with its background before it is passed in.
double luminance(const QColor& c) {
  const double r = linear(c.red()), g = linear(c.green()), b = linear(c.blue());
  // The weights add up to 1, and green counts most: pure green alone gives 0.7152, pure blue
  // 0.0722. The green product is made first, then red and blue are added with one rounding per
  // step, so regrouping the sum can change its last bits.
  return std::fma(b, 0.0722, std::fma(r, 0.2126, g * 0.7152));
}

}  // namespace

// The ratio runs from 1 for equal luminances to 21 for black against white, which is 1.05 / 0.05.
// The order of the arguments makes no difference, because the lighter colour is picked by
// luminance and not by position.
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  // The 0.05 also keeps the divisor above zero for black. Grey 128 on white gives 1.05 / 0.266,
  // about 3.95, which would reach a minimum of 3 but not one of 4.5.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each row holds a description, the foreground, the background and the lowest ratio allowed. The
// function only lists the pairs; measuring them with contrast() and comparing is left to the
// caller. A new colour pairing on a page needs a row of its own here, since nothing derives the
// list from the drawing code.
std::vector<ContrastPair> contrast_pairs() {
  // Item quality colours, used only for the item tiles.
  const QColor poor(0x9e, 0x9e, 0x9e), common(0xff, 0xff, 0xff), uncommon(0x1f, 0xff, 0x00), rare(0x00, 0x70, 0xde),
      epic(0xa3, 0x36, 0xed), legendary(0xff, 0x80, 0x00);
  // The WCAG AA minimums: 4.5 for ordinary text and 3 for large text. The lower one is also used
  // below for things that are not text, such as chart lines, bars, the scroll bar thumb and focus
  // marks.
  const double text = 4.5, large = 3;
  // One foreground comes back with several backgrounds because a ratio holds for that pair alone:
  // a colour that passes on a card can fail on the picked row. Where a background is a tint, the
  // row measures the mixed colour, so its share has to follow the one drawn. Heatmap tiles are
  // listed at both ends, 0.4 and 0.08, and the item tiles keep one letter colour over six tints of
  // 0.18. Focus marks on buttons are measured against the button and also against the page and the
  // card around it.
  return {
      {"body text on a page", kText, kWindow, text},
      {"body text on a card, a table row, an input", kText, kCardFill, text},
      {"body text on the darker table row and input", kText, kCard, text},
      {"body text on the picked row", kText, kRowSelected, text},
      {"soft text (leads, notes, the legal footer) on a page", kInkSoft, kWindow, text},
      {"soft text (notes, stat names, chart labels) on a card", kInkSoft, kCardFill, text},
      {"soft text on the darker table row", kInkSoft, kCard, text},
      {"soft text on the picked row", kInkSoft, kRowSelected, text},
      {"table heading on its band", kInkSoft, kButtonDown, text},
      {"heading (page and card titles) on a page", kHeading, kWindow, large},
      {"heading on a card", kHeading, kCardFill, large},
      {"list on the left: idle", kInkSoft, kSidebar, text},
      {"list on the left: hovered", kText, kTabFillHover, text},
      {"list on the left: picked", kHeading, kButton, text},
      {"button text", kText, kButton, text},
      {"button text, hovered", kText, kButtonHover, text},
      {"button text, pressed", kText, kButtonDown, text},
      {"quiet button text", kInkSoft, kButtonDown, text},
      {"picked tab or range button text", kHeading, kButtonHover, text},
      {"status and error line (gold) on a page", kHighlight, kWindow, text},
      {"good news line on a card", kDone, kCardFill, text},
      {"needs-attention line on a card", kWarn, kCardFill, text},
      {"gain text on a card", kUp, kCardFill, text},
      {"gain text on the darker table row", kUp, kCard, text},
      {"gain text on the picked row", kUp, kRowSelected, text},
      {"loss text on a card", kDown, kCardFill, text},
      {"loss text on the darker table row", kDown, kCard, text},
      {"loss text on the picked row", kDown, kRowSelected, text},
      {"gold cell text (a reached sell target, a house gap) on a card", kHighlight, kCardFill, text},
      {"gold cell text on the picked row", kHighlight, kRowSelected, text},
      {"Blizzard API source text on a card", kAccentSteel, kCardFill, text},
      {"Blizzard API source text on the picked row", kAccentSteel, kRowSelected, text},
      {"heatmap text on the strongest gain tile", kText, mix(kCardFill, kUp, 0.4), text},
      {"heatmap text on the strongest loss tile", kText, mix(kCardFill, kDown, 0.4), text},
      {"heatmap text on the weakest gain tile", kText, mix(kCardFill, kUp, 0.08), text},
      {"heatmap text on the weakest loss tile", kText, mix(kCardFill, kDown, 0.08), text},
      {"live badge text", kUp, mix(kCardFill, kUp, 0.16), text},
      {"Blizzard API badge text", kAccentSteel, mix(kCardFill, kAccentSteel, 0.16), text},
      {"alert box text", kText, kButton, text},
      {"tooltip text", kTipBody, kButton, text},
      {"chart tooltip: first line", kText, kButton, text},
      {"chart tooltip: other lines", kInkSoft, kButton, text},
      {"price tag beside the crosshair", kOnAccent, kAccent, text},
      {"picked text in an input", kOnAccent, kAccentDark, text},
      {"item tile letter, Poor", kText, mix(kCardFill, poor, 0.18), text},
      {"item tile letter, Common", kText, mix(kCardFill, common, 0.18), text},
      {"item tile letter, Uncommon", kText, mix(kCardFill, uncommon, 0.18), text},
      {"item tile letter, Rare", kText, mix(kCardFill, rare, 0.18), text},
      {"item tile letter, Epic", kText, mix(kCardFill, epic, 0.18), text},
      {"item tile letter, Legendary", kText, mix(kCardFill, legendary, 0.18), text},
      {"chat: the speaker's name", kAccent, kCardFill, text},
      {"chart: Market line", kChartMarket, kCardFill, large},
      {"chart: Lowest line (dashed)", kChartLowest, kCardFill, large},
      {"chart: SMA line", kChartSma, kCardFill, large},
      {"chart: EMA line (dotted)", kChartEma, kCardFill, large},
      {"chart: up candle, gain bar, rising trend line", kUp, kCardFill, large},
      {"chart: down candle, loss bar, falling trend line", kDown, kCardFill, large},
      {"chart: Listed Supply bars", kChartSupply, kCardFill, large},
      {"chart: Est. Turnover bars on the supply bars", kChartTurnover, kChartSupply, large},
      {"chart: running total line", kChartTurnover, kCardFill, large},
      {"chart: depth staircase line", kAccent, kCardFill, large},
      {"chart: crosshair", kChartCrosshair, kCardFill, large},
      {"chart: axis and legend text", kChartText, kCardFill, text},
      {"chart: running-total axis text (gold)", kChartTurnover, kCardFill, text},
      {"scroll bar thumb on a card", mix(kCardFill, kGold, 0.75), kCardFill, large},
      {"input focus line", kAccentDark, kCard, large},
      {"picked tab's accent bar", kAccent, kButton, large},
      // Keyboard focus marks.
      {"focus mark on a button", kAccent, kButton, large},
      {"focus mark on a hovered button", kAccent, kButtonHover, large},
      {"focus mark on a button, against the page", kAccent, kWindow, large},
      {"focus mark on a button, against a card", kAccent, kCardFill, large},
      {"focus mark on the list on the left", kAccent, kSidebar, large},
      {"focus mark on a tick box", kAccent, kSlotBottom, large},
      {"focus mark on an Auctions tab", kAccent, kButtonDown, large},
      {"focus mark on a picked chart chip (24h, Candles...)", kAccent, kButtonHover, large},
      {"focus mark on a card, table or text read by keys, against the card", kAccent, kCardFill, large},
      {"focus mark on the talent plan's level-by-level list", kAccent, kCard, large},
      {"focus line of a tree, table or text box", kAccentDark, kCardFill, large},
      {"focus line of a tree, table or picker, against the page", kAccentDark, kWindow, large},
  };
}

}  // namespace kivui::theme
