// The program's record of report tickets ("report-tickets"): the ticket
// vocabulary (statuses, names, fixed-in versions, install ids), the cleaning
// of the server's reply texts, the book itself, and the readers of the two
// server answers that feed it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kiv_store.h"
#include "core/value.h"
#include "plans/tickets_text.h"

namespace qv {

inline constexpr char kReportTicketsDoc[] = "report-tickets";
inline constexpr char kTicketBookUnreadable[] =
    "Dovrane Kiv's own list of ticket numbers could not be read, so nothing is sent (it was left alone).";

// "new", "triaged", "in_fix", "fix_ready", "fixed", "wont_fix", "duplicate".
bool ticket_status_valid(std::string_view status);
// "fixed", "wont_fix", "duplicate".
bool ticket_status_final(std::string_view status);
// "DS-" and 4 to 9 digits; the number goes to *number when valid and given.
bool ticket_name_valid(std::string_view name, std::int64_t* number = nullptr);
// "DS-%04lld".
std::string ticket_name(std::int64_t number);
// 1 to 20 bytes of digits and ".".
bool ticket_fixed_in_valid(std::string_view version);
// 6 to 32 ASCII letters and digits.
bool install_id_valid(std::string_view id);
// The reply as the program keeps and shows it: valid UTF-8 only, controls
// and direction marks dropped, white space runs as one space, at most 280
// characters, no trailing space.
std::string ticket_reply_clean(std::string_view text);

struct TicketBook {
  std::map<std::string, TicketRecord> tickets;  // report id -> ticket
  std::map<std::string, double> polls_at;       // install id -> last status lookup
  std::map<std::string, double> polls_soon;     // install id -> due from this time
  std::string stamp;
  std::string sum;
};

struct TicketBookRead {
  bool ok = false;
  bool missing = false;
  TicketBook book;
  std::string message;
};

struct TicketStatus {
  std::string ticket;
  std::string status;
  std::string fixed_in;
  std::string reply;
};

struct TicketNote {
  std::string ticket;
  std::string status;
  std::string fixed_in;
  bool is_new = false;
  std::string reply;
  bool reply_only = false;
};

Value book_to_value(const TicketBook& book);
TicketBook book_from_value(const Value& value);
TicketBookRead load_ticket_book(const KivStore& store);
// Saves "report-tickets"; expect_missing refuses when the document appeared
// meanwhile. On failure the store's message goes to *message.
bool save_ticket_book(const KivStore& store, const TicketBook& book, bool expect_missing,
                      std::string* message = nullptr);

// Report id -> ticket name from the answer to a batch, for the given ids only.
std::map<std::string, std::string> tickets_from_answer(std::string_view body, const std::vector<std::string>& ids);
// The entries of a status answer; nothing when the answer is not usable.
std::optional<std::vector<TicketStatus>> statuses_from_answer(std::string_view body);

}  // namespace qv
