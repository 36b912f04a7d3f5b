/*
 * Joins fixed Lua lines, a quoted stamp and a ready-made tickets block into one text. The file
 * without tickets goes through the same builder, so its head and closing line match those of a
 * filled one.
 */
#include "reports/tickets_text.h"

#include "core/lua_writer.h"

namespace qv {

std::string tickets_lua_quote(std::string_view text) {
  std::string out;
  append_lua_quoted(out, text);
  return out;
}

std::string tickets_empty_data_text() { return "\ttickets = {},\n"; }

std::string tickets_file_text_around(std::string_view tickets_block, std::string_view stamp) {
  std::string out;
  out.reserve(256 + tickets_block.size() + stamp.size());
  out += "-- Dovrane Suite ticket numbers. Dovrane Kiv writes this file outside the game; the game only reads it.\n";
  out += "-- Do not change it by hand: Dovrane Kiv writes it again whenever a ticket changes.\n";
  out += "DovraneSuiteTickets = {\n";
  out += "\tformat = 1,\n";
  out += "\tstamp = ";
  append_lua_quoted(out, stamp);
  out += ",\n";
  // The block goes in as it is, without quoting, so it must already be valid Lua fields.
  out += tickets_block;
  out += "}\n";
  return out;
}

std::string tickets_empty_file_text(std::string_view stamp) {
  return tickets_file_text_around(tickets_empty_data_text(), stamp);
}

}  // namespace qv
