// The application core's report pass: which saved files and game folders the
// report sender and the ticket keeper get, what goes into the journal, and
// the view of the reports card.
#include <algorithm>
#include <utility>

#include "app/job_starters.h"
#include "app/kiv.h"
#include "reports/ticket_pass.h"

namespace kiv {

namespace {

std::string plain(long long n) { return std::to_string(n); }

}  // namespace

// Only account-wide saved files are passed on; the other kinds an account holds are skipped. The
// result is a list of copies, in the order of the overview.
std::vector<qv::SavedVarsFile> Kiv::report_files() const {
  std::vector<qv::SavedVarsFile> out;
  for (const auto& install : overview_.installs)
    for (const auto& flavor : install.flavors)
      for (const auto& account : flavor.accounts)
        for (const auto& file : account.files)
          if (file.kind == qv::SavedVarsKind::Account) out.push_back(file);
  return out;
}

// All flavors are included here, unlike in the price pass, which takes WoW Forever folders only.
std::vector<qv::WowFlavor> Kiv::game_folders() const {
  std::vector<qv::WowFlavor> out;
  for (const auto& install : overview_.installs)
    for (const auto& flavor : install.flavors) out.push_back(qv::WowFlavor{flavor.flavor, flavor.folder});
  return out;
}

// Copies the pass's counts and builds the ticket part from the stored ticket book. As the book is
// read here, send_reports calls this after the ticket keeper has run, so the rows show the book as
// it is then.
ReportsView Kiv::reports_view(const qv::ReportPass& pass, const qv::ReportConfigRead& read,
                              std::vector<qv::TicketNote> news) {
  ReportsView v;
  v.ran = pass.status != qv::ReportPassStatus::DidNotRun;
  v.waiting = pass.waiting;
  v.sent = pass.sent;
  v.refused = pass.refused;
  v.marks_pending = pass.to_mark;
  v.files_read = pass.files;
  v.accounts_off = pass.accounts_off;
  v.staying_off = pass.withheld;
  v.kept_local = pass.kept_local;
  v.problems_waiting = pass.errors_waiting;
  v.taken_now = pass.sent_now;
  v.marked_now = pass.marked;
  v.pass_status = pass.status;
  const qv::TicketBookRead book = qv::load_ticket_book(store_);
  // If the book can't be read, the card simply has no kept tickets; the news is still shown.
  if (book.ok) {
    std::vector<qv::TicketRecord> rows;
    rows.reserve(book.book.tickets.size());
    for (const auto& [id, r] : book.book.tickets) rows.push_back(r);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const qv::TicketRecord& a, const qv::TicketRecord& b) { return a.number > b.number; });
    // The number left out must be taken before the list is cut: eight tickets give more = 3 and
    // five rows.
    if (rows.size() > 5) {
      v.tickets.more = static_cast<int>(rows.size() - 5);
      rows.resize(5);
    }
    v.tickets.rows = std::move(rows);
  }
  v.tickets.news = std::move(news);
  // Settings that can't be read count as switched off, and their read message becomes the reason
  // on the card.
  const bool sending = read.ok ? read.config.enabled : false;
  const std::string off_text =
      read.ok ? (read.config.enabled ? std::string() : std::string(qv::kReportSendingOff)) : read.message;
  v.words = reports_words(pass, sending, off_text, &v.tickets);
  return v;
}

// Runs the sender with default settings and no poster, just to get the counts. The real settings
// are loaded afterwards and serve only the card's words. No journal entry is made and the ticket
// keeper is not run.
ReportsView Kiv::reports_status(double now) {
  const std::vector<qv::SavedVarsFile> files = report_files();
  qv::ReportSender sender(*env_.fs, *env_.wow, writer(), store_);
  const qv::ReportPass pass = sender.run(files, qv::ReportConfig{}, nullptr, now);
  return reports_view(pass, qv::load_report_config(store_), {});
}

// Works in a fixed order: sender, its journal entry, ticket keeper, its journal entry, and the
// view last, because it needs the results of both.
ReportsView Kiv::send_reports(qv::IReportPoster& poster, double now) {
  const qv::ReportConfigRead read = qv::load_report_config(store_);
  qv::ReportConfig config = read.config;
  // Sending needs both a good read and the switch, so a failed read can't send on whatever value
  // the config then holds. The ticket keeper gets this same config.
  config.enabled = read.ok && read.config.enabled;

  qv::ReportSender sender(*env_.fs, *env_.wow, writer(), store_);
  const qv::ReportPass pass = sender.run(report_files(), config, &poster, now);

  // Marks that only wait for the game to close make no entry by themselves; they are mentioned
  // when something else does.
  if (pass.sent_now > 0 || pass.refused_now > 0 || pass.marked > 0 || pass.files_unchanged > 0) {
    const int r = pass.reports_sent_now;
    std::string title = plain(r) + (r == 1 ? " report sent" : " reports sent");
    // sent_now counts reports and noted problems together: 5 sent with 3 reports gives "3 reports
    // sent, 2 noted problem(s)".
    if (pass.sent_now > r) title += ", " + plain(pass.sent_now - r) + " noted problem(s)";
    if (pass.refused_now > 0) title += ", " + plain(pass.refused_now) + " not accepted";
    std::vector<std::string> parts;
    if (pass.marked >= 1)
      parts.push_back(plain(pass.marked) + " marked sent in the game's saved files (backup first).");
    if (pass.marks_waiting > 0)
      parts.push_back(plain(pass.marks_waiting) + " to mark when World of Warcraft is closed.");
    if (pass.files_unchanged > 0) parts.push_back("A saved file could not be changed; it was left as it was.");
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : " ") + p;
    add_journal("Send problem reports", title, text);
  }

  // Taken before the early return, so the sender's notes reach the card on both paths.
  std::vector<qv::TicketNote> news = pass.notes;
  if (pass.status == qv::ReportPassStatus::DidNotRun) return reports_view(pass, read, std::move(news));

  const qv::TicketKeeper keeper{*env_.fs, store_, *env_.clock};
  const qv::TicketPass tickets = keeper.run(game_folders(), config, &poster, now);
  int replies = 0;
  // The keeper's notes go behind the sender's. The card writes out only the first five, so this
  // order puts the sender's notes first.
  for (const qv::TicketNote& n : tickets.notes) {
    if (!n.reply.empty()) ++replies;
    news.push_back(n);
  }
  // Counted from the sender's notes, because news now holds the keeper's as well.
  const long long got = static_cast<long long>(pass.notes.size());
  if (got > 0 || tickets.statuses_changed > 0 || replies > 0 || tickets.files_written > 0 || tickets.files_failed > 0) {
    std::string title = plain(got) + (got == 1 ? " ticket number received" : " ticket numbers received");
    if (tickets.statuses_changed > 0)
      title += ", " + plain(tickets.statuses_changed) +
               (tickets.statuses_changed == 1 ? " status changed" : " statuses changed");
    if (replies > 0) title += ", " + plain(replies) + (replies == 1 ? " reply received" : " replies received");
    std::string text;
    if (tickets.files_written >= 1)
      text =
          plain(tickets.files_written) + " ticket file(s) written for the game (Interface/AddOns/DovraneSuite_Plans).";
    if (tickets.files_failed > 0)
      text += std::string(text.empty() ? "" : " ") + "A ticket file could not be written; it is tried again later.";
    add_journal("Ticket numbers", title, text);
  }
  ReportsView v = reports_view(pass, read, std::move(news));
  // Known only from the keeper's run, so these stay 0 in the view of a pass that did not run.
  v.lookups = tickets.lookups;
  v.statuses_changed = tickets.statuses_changed;
  v.ticket_files_written = tickets.files_written;
  return v;
}

// core and poster are held by reference and must outlive the job; the time is copied at the start.
bool start_reports(JobRunner& runner, Kiv& core, qv::IReportPoster& poster, double now,
                   std::function<void(ReportsView)> callback) {
  return start_job<ReportsView>(
      runner, [&core, &poster, now] { return core.send_reports(poster, now); }, std::move(callback));
}

}  // namespace kiv
