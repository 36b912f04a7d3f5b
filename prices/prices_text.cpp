#include "prices/prices_text.h"

#include "core/lua_writer.h"

namespace qv {

const char kPriceCredit[] = "Market data via the Blizzard Developer API.";
const char kPriceDisclaimer[] =
    "Dovrane Suite and Dovrane Kiv are not affiliated with or endorsed by Blizzard Entertainment. "
    "World of Warcraft and Warcraft are trademarks or registered trademarks of Blizzard Entertainment, "
    "Inc., in the U.S. and/or other countries.";

std::string prices_default_text() {
  std::string out;
  out += "-- Dovrane Suite auction prices for WoW Forever. Dovrane Kiv writes this file outside the game; the game "
         "only reads it.\n";
  out += "-- Market data via the Blizzard Developer API. Free; kept no longer than 30 days.\n";
  out += "-- Do not change it by hand: Dovrane Kiv writes it again when the prices change.\n";
  out += "DovraneSuiteKivPrices = {\n";
  out += "\tformat = 1,\n";
  out += "\tstamp = \"\",\n";
  out += "\tregion = \"\",\n";
  out += "\tsource = \"blizzard\",\n";
  out += "\tcredit = ";
  append_lua_quoted(out, kPriceCredit);
  out += ",\n";
  out += "\tdisclaimer = ";
  append_lua_quoted(out, kPriceDisclaimer);
  out += ",\n";
  out += "\trealms = {},\n";
  out += "\thouses = {},\n";
  out += "}\n";
  return out;
}

}  // namespace qv
