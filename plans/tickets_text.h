// The text of "Tickets.lua", the ticket numbers the add-on reads at login:
// the quoting of its texts, the tickets block and the whole file. Pure text
// builders; no file access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One ticket of the program's ticket book.
struct TicketRecord {
  std::string ticket;
  std::int64_t number = 0;
  std::string status = "new";
  std::string fixed_in;
  std::string reply;
  std::string install;
  std::string flavor;  // "era", "forever" or empty
  double at = 0;
};

// One row of the file: the book's key (the add-on's report id) and a copy
// of its ticket.
struct TicketEntry {
  std::string report_id;
  TicketRecord record;
};

// A double-quoted text for the file: tab, line feed, carriage return, double
// quote and backslash escaped with a backslash, every other byte below 0x20
// and 0x7F as a backslash and three decimal digits, all other bytes (UTF-8
// included) unchanged.
std::string tickets_lua_quote(std::string_view text);

// The tickets block: one line per entry in report id order, or the one-line
// empty form. Whole lines, each ended by a line feed.
std::string tickets_data_text(const std::vector<TicketEntry>& entries);

// The whole "Tickets.lua" text. With no entries and an empty stamp it is the
// first-time file of the plans add-on folder.
std::string tickets_file_text(const std::vector<TicketEntry>& entries, std::string_view stamp);

}  // namespace qv
