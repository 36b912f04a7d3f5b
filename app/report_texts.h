// The words of the reports card: ticket statuses, one line per kept ticket,
// one line per piece of ticket news, and the card itself. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/words.h"
#include "reports/report_pass.h"
#include "reports/ticket_book.h"

namespace kiv {

// The reports card's ticket part: at most five kept tickets, highest number
// first, how many were left out, and the news of this pass.
struct TicketsView {
  std::vector<qv::TicketRecord> rows;
  int more = 0;
  std::vector<qv::TicketNote> news;
};

// n, a blank, then one when n is 1, else many.
std::string count_words(long long n, std::string_view one, std::string_view many);

std::string ticket_status_words(std::string_view status, std::string_view fixed_in);
std::string ticket_line(const qv::TicketRecord& record);
std::string ticket_news_line(const qv::TicketNote& note);

// sending: sending is on in the program's report settings and they could be
// read; off_text: the reason shown when it is not. tickets may be null.
Words reports_words(const qv::ReportPass& pass, bool sending, std::string_view off_text, const TicketsView* tickets);

}  // namespace kiv
