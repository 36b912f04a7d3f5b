/*
 * Builds the Lua source text of the ticket table. The whole-file builder puts a two-line header, a
 * format number and the stamp around the block made by the entry builder, and each text value goes
 * through append_lua_quoted on its way in. No state is kept between calls, so the same entries and
 * stamp give the same text.
 */
#include "plans/tickets_text.h"

#include <algorithm>

#include "core/lua_writer.h"

namespace qv {

std::string tickets_lua_quote(std::string_view text) {
  std::string out;
  append_lua_quoted(out, text);
  return out;
}

std::string tickets_data_text(const std::vector<TicketEntry>& entries) {
  if (entries.empty()) return "\ttickets = {},\n";
  std::vector<const TicketEntry*> order;
  order.reserve(entries.size());
  for (const TicketEntry& e : entries) order.push_back(&e);
  // Ids compare byte by byte, so "r-10" comes before "r-2". The stable sort keeps entries with
  // equal ids in input order.
  std::stable_sort(order.begin(), order.end(),
                   [](const TicketEntry* a, const TicketEntry* b) { return a->report_id < b->report_id; });
  std::string out = "\ttickets = {\n";
  for (const TicketEntry* e : order) {
    const TicketRecord& r = e->record;
    out += "\t\t[";
    append_lua_quoted(out, e->report_id);
    out += "] = { ticket = ";
    append_lua_quoted(out, r.ticket);
    out += ", n = ";
    out += std::to_string(r.number);
    out += ", status = ";
    append_lua_quoted(out, r.status);
    // Empty fixed_in and reply leave their keys out. The record's install, flavor and at are not
    // written.
    if (!r.fixed_in.empty()) {
      out += ", fixedIn = ";
      append_lua_quoted(out, r.fixed_in);
    }
    if (!r.reply.empty()) {
      out += ", reply = ";
      append_lua_quoted(out, r.reply);
    }
    out += " },\n";
  }
  out += "\t},\n";
  return out;
}

std::string tickets_file_text(const std::vector<TicketEntry>& entries, std::string_view stamp) {
  const std::string block = tickets_data_text(entries);
  std::string out;
  out.reserve(256 + block.size() + stamp.size());
  out += "-- Dovrane Suite ticket numbers. Dovrane Kiv writes this file outside the game; the game only reads it.\n";
  out += "-- Do not change it by hand: Dovrane Kiv writes it again whenever a ticket changes.\n";
  out += "DovraneSuiteTickets = {\n";
  out += "\tformat = 1,\n";
  out += "\tstamp = ";
  append_lua_quoted(out, stamp);
  out += ",\n";
  out += block;
  out += "}\n";
  return out;
}

}  // namespace qv
