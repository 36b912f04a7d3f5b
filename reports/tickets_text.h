// The text of "Tickets.lua", the ticket numbers the add-on reads at login:
// the quoting of its texts and the whole file around a tickets block. Pure
// text builders; no file access.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// A double-quoted text for the file: tab, line feed, carriage return, double
// quote and backslash escaped with a backslash, every other byte below 0x20
// and 0x7F as a backslash and three decimal digits, all other bytes (UTF-8
// included) unchanged.
std::string tickets_lua_quote(std::string_view text);

// The tickets block of a file that lists no ticket: a tab, "tickets = {}" and
// a comma, ended by a line feed.
std::string tickets_empty_data_text();

// The whole "Tickets.lua" text: the two comment lines, the table head, the
// format and the quoted stamp, then the given tickets block (whole lines,
// each ended by a line feed) and the closing line. Lines end in a line feed
// alone.
std::string tickets_file_text_around(std::string_view tickets_block, std::string_view stamp);

// The file that lists no ticket, with the given stamp. With an empty stamp it
// is the first-time "Tickets.lua" of the plans add-on folder.
std::string tickets_empty_file_text(std::string_view stamp = {});

}  // namespace qv
