/*
 * Turns the counts of a report pass, the kept tickets and the ticket news into the plain sentences
 * of one card, without reading or storing anything itself. The small helpers choose number forms
 * and status words, the ticket functions build one line each from them, and reports_words sets the
 * order of the whole card. A pass that did not run gives only its message, a pass with nothing to
 * send or sent gives a short card, and otherwise each count above zero decides whether its line
 * appears.
 */
#include "app/report_texts.h"

#include <set>

#include "app/texts.h"

namespace kiv {

namespace {

// Spelled as UTF-8 bytes, so the text does not depend on the encoding of this source file.
constexpr char kDot[] = " \xc2\xb7 ";  // blank, middle dot, blank

std::string num(long long n) { return std::to_string(n); }

}  // namespace

// Zero takes the plural, as in "0 days ago". The words after the number may be a whole ending,
// full stop included, so that verbs agree too: 1 gives "1 report was", 3 gives "3 reports were".
std::string count_words(long long n, std::string_view one, std::string_view many) {
  std::string out = num(n) + " ";
  out += n == 1 ? one : many;
  return out;
}

// A status not listed here reads as "received", so an unknown one still gives a usable line. The
// version in fixed_in counts only for "fixed".
std::string ticket_status_words(std::string_view status, std::string_view fixed_in) {
  if (status == "triaged") return "being looked at";
  if (status == "in_fix") return "being fixed";
  if (status == "fix_ready") return "fix ready for the next update";
  if (status == "fixed") return fixed_in.empty() ? "fixed" : "fixed in " + std::string(fixed_in);
  if (status == "wont_fix") return "closed, no change planned";
  if (status == "duplicate") return "closed, the same as another report";
  return "received";
}

std::string ticket_line(const qv::TicketRecord& record) {
  std::string out = record.ticket + kDot + ticket_status_words(record.status, record.fixed_in);
  // The reply is tested after cleaning, so one that cleans to nothing adds no empty "Reply:" part.
  const std::string reply = qv::ticket_reply_clean(record.reply);
  if (!reply.empty()) out += std::string(kDot) + "Reply: " + reply;
  return out;
}

// The order of the tests decides the wording. A new ticket is only announced as received, even if
// it has a reply. A reply-only note whose reply cleans to nothing falls through to the status
// line.
std::string ticket_news_line(const qv::TicketNote& note) {
  if (note.is_new) return "Report " + note.ticket + " received.";
  const std::string reply = qv::ticket_reply_clean(note.reply);
  if (note.reply_only && !reply.empty()) return "New reply on " + note.ticket + ": " + reply;
  std::string out;
  if (note.status == "fixed") {
    out = note.fixed_in.empty() ? note.ticket + " was fixed. Thank you."
                                : note.ticket + " was fixed in " + note.fixed_in + ". Thank you.";
    if (!reply.empty()) out += " Reply: " + reply;
    return out;
  }
  out = note.ticket + kDot + ticket_status_words(note.status, note.fixed_in);
  if (!reply.empty()) out += std::string(kDot) + "Reply: " + reply;
  return out;
}

namespace {

void add_ticket_lines(Words& w, const TicketsView& t) {
  std::set<std::string> news_tickets;
  for (std::size_t i = 0; i < t.news.size(); ++i) {
    // Every news ticket goes into the set, also those past the fifth that get no line. Otherwise a
    // ticket counted under "more updates" could appear again below as a kept ticket. With seven
    // pieces of news, five are written out, followed by "and 2 more updates."
    news_tickets.insert(t.news[i].ticket);
    if (i < 5) w.lines.push_back(ticket_news_line(t.news[i]));
  }
  if (t.news.size() > 5)
    w.lines.push_back("and " + count_words(static_cast<long long>(t.news.size() - 5), "more update.", "more updates."));
  for (const qv::TicketRecord& row : t.rows)
    if (news_tickets.count(row.ticket) == 0) w.lines.push_back(ticket_line(row));
  if (t.more > 0)
    w.lines.push_back("and " + count_words(t.more, "more report", "more reports") + " with a ticket number.");
}

}  // namespace

// Early returns keep the cases apart. The ticket part may be null and is left out when the pass
// did not run.
Words reports_words(const qv::ReportPass& pass, bool sending, std::string_view off_text, const TicketsView* tickets) {
  Words w;
  if (pass.status == qv::ReportPassStatus::DidNotRun) {
    w.headline = "Problem reports can't be sent right now.";
    w.lines.push_back(pass.message);
    return w;
  }
  // Built before the branches because both the short and the full card show it.
  std::string kept_line;
  if (pass.kept_local >= 1)
    kept_line = count_words(pass.kept_local, "report stays", "reports stay") +
                " on this computer, as chosen in the game (\"Keep it on this computer\"). Dovrane Kiv never sends " +
                (pass.kept_local == 1 ? "it." : "them.");

  // Reports kept on this computer are not in the sum, so a pass with only those still says there
  // is nothing to send and adds the kept line. Sent reports are in it, so the full card stays
  // after everything went out.
  if (pass.waiting + pass.sent + pass.refused + pass.withheld + pass.errors_waiting == 0) {
    w.headline = "No problem reports to send.";
    w.lines.push_back(
        "When you report a problem in the game (Report a Problem, then Send), Dovrane Kiv sends it from here.");
    if (!kept_line.empty()) w.lines.push_back(kept_line);
    if (tickets) add_ticket_lines(w, *tickets);
    return w;
  }

  w.headline = "Problem reports: " + num(pass.waiting) + " waiting, " + num(pass.sent) + " sent.";
  if (pass.refused > 0)
    w.lines.push_back(count_words(pass.refused, "report was", "reports were") +
                      " not accepted by the report server and will not be sent again.");
  // Exactly one reason is given for what still waits, and the order matters: sending off comes
  // first, then never tried, then no answer (status 0), then a 2xx answer, then any other status,
  // such as 503, shown by its number.
  if (pass.waiting > 0 || pass.errors_waiting > 0) {
    if (!sending) {
      w.lines.push_back(off_text.empty() ? std::string("Sending is switched off in Dovrane Kiv.")
                                         : std::string(off_text));
    } else if (pass.last_at <= 0) {
      w.lines.push_back(
          "They go out the next time Dovrane Kiv sends (shortly after it opens, then once an hour while it is open).");
    } else if (pass.last_status == 0) {
      w.lines.push_back("The report server could not be reached at the last try (" + central_time_text(pass.last_at) +
                        "). They stay on this computer and Dovrane Kiv tries again within the hour.");
    } else if (pass.last_status >= 200 && pass.last_status <= 299) {
      w.lines.push_back("They go out the next time Dovrane Kiv sends.");
    } else {
      w.lines.push_back("The report server answered " + num(pass.last_status) + " at the last try (" +
                        central_time_text(pass.last_at) + "). Dovrane Kiv tries again within the hour.");
    }
  }
  if (pass.errors_waiting > 0)
    w.lines.push_back("Also waiting: " + count_words(pass.errors_waiting, "noted Dovrane Suite problem.",
                                                     "noted Dovrane Suite problems."));
  if (pass.to_mark > 0)
    w.lines.push_back(count_words(pass.to_mark, "report shows its", "reports show their") +
                      " new status in the game once World of Warcraft is closed: Dovrane Kiv only changes the game's "
                      "saved file while the game is closed.");
  // With reports held back, the line says how many and where to turn sending on; with none, it
  // only explains what is still sent from those accounts.
  if (pass.accounts_off > 0) {
    if (pass.withheld > 0)
      w.lines.push_back("Sending is off in the game for " + count_words(pass.accounts_off, "account", "accounts") +
                        ", so " + count_words(pass.withheld, "report stays", "reports stay") +
                        " on this computer. Turn it on in the game's Reports and privacy settings.");
    else
      w.lines.push_back("Sending is off in the game for " + count_words(pass.accounts_off, "account", "accounts") +
                        ". Only a report the player marked \"Send this one\" is sent from it.");
  }
  if (!kept_line.empty()) w.lines.push_back(kept_line);
  if (pass.files_unchanged > 0)
    w.lines.push_back(
        "A saved file could not be changed this time; it was left as it was, and Dovrane Kiv tries again later.");
  if (tickets) add_ticket_lines(w, *tickets);
  w.lines.push_back("Only what the game's \"Show what we'll send\" listed is sent.");
  return w;
}

}  // namespace kiv
