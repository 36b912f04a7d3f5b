// "Tickets.lua" in the plans add-on folder of a game version folder: the
// rows of one game version, and the checked, durable writing and the reading
// of the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/platform.h"
#include "core/value.h"
#include "plans/plans_addon.h"
#include "plans/tickets_text.h"
#include "reports/ticket_book.h"

namespace qv {

// At most this many tickets (the highest numbers) per game version's file.
inline constexpr std::size_t kTicketsPerFile = 500;

struct TicketFileWrite {
  PlanSendStatus status = PlanSendStatus::Sent;
  std::string message;   // "written", "already up to date" or the refusal
  std::string path;      // the file's full path; empty when refused before it was known
  bool written = false;  // replaced in this call and read back the same
  // Written into a game version where Dovrane Suite is not installed: the
  // sentence saying so; else empty.
  std::string suite_missing;
  // An install into the folder had been stopped halfway and was finished
  // before the write: one line per thing done; else empty.
  std::vector<std::string> recovered;
  // The temporary files of stopped writes removed from the folder first,
  // one line each; else empty.
  std::vector<std::string> swept;
};

// The book's tickets of that game version word ("era" or "forever"): the 500
// highest ticket numbers (equal numbers by report id).
std::vector<TicketEntry> tickets_for_flavor(const TicketBook& book, std::string_view flavor_word);

// Writes the game version's "Tickets.lua": checks that the text is plain
// data, skips a file that already holds it, prepares the plans add-on folder,
// replaces the file durably and reads it back.
TicketFileWrite write_tickets_file(const IFileSystem& fs, const WowFlavor& flavor,
                                   const std::vector<TicketEntry>& entries, std::string_view stamp);

// The "DovraneSuiteTickets" table of the game version's "Tickets.lua", or
// nothing when the file is missing, too big or not exactly that table.
std::optional<Value> read_tickets_file(const IFileSystem& fs, const WowFlavor& flavor);

// Whether folder/name is a file whose whole content equals text.
bool file_has_text(const IFileSystem& fs, const std::string& folder, const std::string& name, std::string_view text);

}  // namespace qv
