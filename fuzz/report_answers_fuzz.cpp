// The readers of the report server's answers and the text cleaners: any bytes
// must give a result, never a crash, and the cleaned texts keep their limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/value.h"
#include "reports/report_pass.h"
#include "reports/ticket_book.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qv::tickets_from_answer(text, {"r1", "r2", "a"});
  if (const auto statuses = qv::statuses_from_answer(text)) {
    for (const qv::TicketStatus& s : *statuses)
      if (!qv::ticket_name_valid(s.ticket) || !qv::ticket_status_valid(s.status)) __builtin_trap();
  }
  const std::string reply = qv::ticket_reply_clean(text);
  if (reply.size() > 280 * 4 || (!reply.empty() && reply.back() == ' ')) __builtin_trap();
  const std::string credit = qv::clean_credit(text);
  if (credit.size() > 40 * 4) __builtin_trap();
  if (const auto v = qv::from_json(text)) {
    qv::book_from_value(*v);
    qv::state_from_value(*v);
  }
  return 0;
}
