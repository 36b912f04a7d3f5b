/*
 * Brings ticket statuses from the report server into the ticket book, and from there into the game
 * folders. A run loads the book once, asks about the installs that have open tickets and are due,
 * merges the answers, saves the book and then writes the files. The checksum decides when the book
 * gets a new stamp. The stamp is part of the file's text, so unchanged tickets leave the files as
 * they are. A failed lookup or save becomes a line in the result and does not stop the later
 * steps.
 */
#include "reports/ticket_pass.h"

#include <set>

#include "core/endpoints.h"
#include "plans/plan_file.h"
#include "reports/tickets_file.h"

namespace qv {

std::optional<std::string> report_status_url(std::string_view endpoint, std::string_view install_id) {
  if (!report_endpoint_allowed(endpoint) || !install_id_valid(install_id)) return std::nullopt;
  std::string_view origin = endpoint;
  if (const std::size_t scheme = endpoint.find("://"); scheme != std::string_view::npos) {
    // The search starts behind the three bytes of "://", or the scheme's own slashes would end the
    // origin.
    const std::size_t end = endpoint.find_first_of("/?#", scheme + 3);
    if (end != std::string_view::npos) origin = endpoint.substr(0, end);
  }
  std::string url(origin);
  url += "/v1/status/";
  url += install_id;
  if (!report_endpoint_allowed(url)) return std::nullopt;
  return url;
}

// The labels make the sum change when a ticket moves from one version to the other. Poll times and
// install ids are not part of it, so a lookup without news keeps the sum.
std::string tickets_sum(const TicketBook& book) {
  std::string text = "era\n";
  text += tickets_data_text(tickets_for_flavor(book, "era"));
  text += "\nforever\n";
  text += tickets_data_text(tickets_for_flavor(book, "forever"));
  text += "\n";
  return plan_sum(text);
}

namespace {

bool lookup_due(const TicketBook& book, const std::string& id, double now) {
  const auto at = book.polls_at.find(id);
  if (at == book.polls_at.end()) return true;
  if (now - at->second >= kTicketPollEvery) return true;
  // A last time far in the future would otherwise hold lookups back until the clock caught up.
  // With a last time of 100000, a clock at 99950 still waits and one at 99900 asks at once.
  if (at->second > now + 60) return true;
  const auto soon = book.polls_soon.find(id);
  return soon != book.polls_soon.end() && now >= soon->second;
}

void apply_answer(TicketBook& book, const std::string& id, const std::vector<TicketStatus>& entries, TicketPass& pass) {
  for (const TicketStatus& entry : entries) {
    for (auto& [report_id, r] : book.tickets) {
      // Several reports can share a ticket, so the walk goes on after a match and updates them
      // all. The install has to match too, so an answer touches only reports of the install it was
      // asked for.
      if (r.install != id || r.ticket != entry.ticket) continue;
      // A final status is not changed any more, but a new reply to it is still taken below.
      const bool changed = !ticket_status_final(r.status) && (r.status != entry.status || r.fixed_in != entry.fixed_in);
      if (changed) {
        r.status = entry.status;
        r.fixed_in = entry.fixed_in;
        pass.statuses_changed += 1;
      }
      const bool replied = !entry.reply.empty() && entry.reply != r.reply;
      if (replied) r.reply = entry.reply;
      if (changed || replied) {
        TicketNote note;
        note.ticket = r.ticket;
        note.status = r.status;
        note.fixed_in = r.fixed_in;
        note.is_new = false;
        note.reply = replied ? entry.reply : std::string();
        note.reply_only = replied && !changed;
        pass.notes.push_back(std::move(note));
      }
    }
  }
}

}  // namespace

TicketPass TicketKeeper::run(const std::vector<WowFlavor>& folders, const ReportConfig& config, IReportPoster* poster,
                             double now) const {
  TicketPass pass;
  if (!poster) return pass;
  TicketBookRead read = load_ticket_book(store);
  if (!read.ok) {
    pass.ok = false;
    pass.message = read.message;
    return pass;
  }
  TicketBook& book = read.book;
  bool looked = false;

  if (config.enabled && report_endpoint_allowed(config.endpoint)) {
    std::set<std::string> ids;
    for (const auto& [report_id, r] : book.tickets)
      if (!ticket_status_final(r.status) && install_id_valid(r.install)) ids.insert(r.install);
    for (const std::string& id : ids) {
      if (!lookup_due(book, id, now)) continue;
      const std::optional<std::string> url = report_status_url(config.endpoint, id);
      if (!url) continue;
      // Set before the request, so that a failed lookup also waits for the interval instead of
      // being repeated on the next run. Erasing the soon time lets it force only one lookup.
      book.polls_at[id] = now;
      book.polls_soon.erase(id);
      pass.lookups += 1;
      looked = true;
      const PostResult answer = poster->get_json(*url);
      if (answer.status != 200) {
        pass.lookups_failed += 1;
        pass.lines.push_back("The report server's status lookup did not answer; Dovrane Kiv asks again later.");
        continue;
      }
      const std::optional<std::vector<TicketStatus>> entries = statuses_from_answer(answer.body);
      if (!entries) {
        pass.lookups_failed += 1;
        pass.lines.push_back("The report server's status answer was not usable and was ignored.");
        continue;
      }
      apply_answer(book, id, *entries, pass);
    }
  }

  const std::string sum = tickets_sum(book);
  // A lookup alone is reason to save, since the new poll times have to last, but it does not renew
  // the stamp.
  bool save = looked;
  if (!book.tickets.empty() && (book.stamp.empty() || book.sum != sum)) {
    book.stamp = clock.now();
    book.sum = sum;
    save = true;
  }
  if (save) {
    std::string message;
    if (!save_ticket_book(store, book, read.missing, &message))
      pass.lines.push_back("Dovrane Kiv could not save its ticket list: " + message);
  }

  // Runs even with reporting disabled or after failed lookups, so a new folder still gets the
  // known tickets.
  for (const WowFlavor& folder : folders) {
    const std::vector<TicketEntry> rows = tickets_for_flavor(book, plan_flavor_word(folder.flavor));
    if (rows.empty()) continue;
    const TicketFileWrite w = write_tickets_file(fs, folder, rows, book.stamp);
    // Results not named in this chain, such as NoAddOnsFolder, add neither a count nor a line.
    if (w.status == PlanSendStatus::Sent) {
      if (w.written) pass.files_written += 1;
      if (w.written && !w.suite_missing.empty()) pass.lines.push_back(w.suite_missing);
    } else if (w.status == PlanSendStatus::NotConfirmed) {
      pass.files_failed += 1;
      pass.lines.push_back("The ticket file for the game was written, but the disk did not confirm it (" + w.message +
                           ").");
    } else if (w.status == PlanSendStatus::NotWritten || w.status == PlanSendStatus::NotReadBack) {
      pass.files_failed += 1;
      pass.lines.push_back("The ticket file for the game could not be written (" + w.message +
                           "); Dovrane Kiv tries again later.");
    }
  }
  return pass;
}

}  // namespace qv
