/*
 * Builds the text of a Lua price file from pieces joined in order: the head opens the table, the
 * source lines add fields to it, and whoever joins them adds the rest and the closing brace. Both
 * pieces end in a comma and a line feed, so more fields can follow directly.
 */
#include "plans/prices_text.h"

#include "core/lua_writer.h"

namespace qv {

const char kPriceCredit[] = "Market data via the Blizzard Developer API.";
const char kPriceDisclaimer[] =
    "Dovrane Suite and Dovrane Kiv are not affiliated with or endorsed by Blizzard Entertainment. "
    "World of Warcraft and Warcraft are trademarks or registered trademarks of Blizzard Entertainment, "
    "Inc., in the U.S. and/or other countries.";

std::string prices_file_head(std::string_view stamp) {
  std::string head;
  head +=
      "-- Dovrane Suite auction prices for WoW Forever. Dovrane Kiv writes this file outside the game; the game "
      "only reads it.\n";
  // The first sentence is typed out here, so a change to kPriceCredit does not reach it.
  head += "-- Market data via the Blizzard Developer API. Free; kept no longer than 30 days.\n";
  head += "-- Do not change it by hand: Dovrane Kiv writes it again when the prices change.\n";
  head += "DovraneSuiteKivPrices = {\n";
  head += "\tformat = 1,\n";
  head += "\tstamp = ";
  append_lua_quoted(head, stamp);
  head += ",\n";
  return head;
}

void append_prices_source_lines(std::string& out, std::string_view region) {
  out += "\tregion = ";
  append_lua_quoted(out, region);
  out += ",\n\tsource = \"blizzard\",\n\tcredit = ";
  append_lua_quoted(out, kPriceCredit);
  out += ",\n\tdisclaimer = ";
  append_lua_quoted(out, kPriceDisclaimer);
  out += ",\n";
}

// Folder recovery compares Prices.lua with this text byte for byte, so after a change here an
// empty file written earlier counts as holding data.
std::string prices_default_text() {
  std::string out = prices_file_head("");
  append_prices_source_lines(out, "");
  out += "\trealms = {},\n\thouses = {},\n}\n";
  return out;
}

}  // namespace qv
