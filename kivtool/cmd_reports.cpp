// report-pass: one report pass over the given game version folders, with the
// settings of a data folder, as the program runs it. send-reports and
// reports-status: the core's report pass and the reports card's status look.
#include <QDateTime>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/kiv.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/saved_vars_writer.h"
#include "install/plans_lock.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/qt_net_setup.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "net/qt_report_poster.h"
#include "reports/report_config.h"
#include "reports/report_pass.h"
#include "reports/tickets_file.h"

namespace {

// Runs the problem report machinery from the command line, at two levels. report-pass and
// write-tickets work on version folders named by the caller and build the file system, store and
// writer themselves; send-reports and reports-status go through a Kiv core on a scanned game root.
// In report-pass the saved files are listed and the settings loaded before a ReportSender runs
// over them, with a poster only when it is not a dry run. A pass that did not run or failed prints
// its results first, then a reason on standard error, and exits with 1.
constexpr const char* kUsage =
    "report-pass DATA_DIR VERSION_FOLDER... [--dry-run] [--backup-root DIR] [--now SECS] [--ca PEM]";

// Accepts only the two known folder names and leaves out untouched when it returns false. Trailing
// slashes are cut from the stored path as well: "/g/_forever_//" becomes "/g/_forever_", whose
// last part is "_forever_". A path without a slash is taken whole as the name.
bool flavor_of(const std::string& dir, qv::WowFlavor& out) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  const std::size_t slash = d.rfind('/');
  const std::string name = slash == std::string::npos ? d : d.substr(slash + 1);
  if (name == "_classic_era_")
    out = {qv::Flavor::ClassicEra, d};
  else if (name == "_forever_")
    out = {qv::Flavor::Forever, d};
  else
    return false;
  return true;
}

void print_pass(const qv::ReportPass& p) {
  // The status is printed as the number of its enum value, so reordering that enum changes this
  // output.
  std::cout << "status: " << static_cast<int>(p.status) << "\n"
            << "waiting: " << p.waiting << "\n"
            << "sent: " << p.sent << "\n"
            << "refused: " << p.refused << "\n"
            << "to_mark: " << p.to_mark << "\n"
            << "files: " << p.files << "\n"
            << "accounts_off: " << p.accounts_off << "\n"
            << "withheld: " << p.withheld << "\n"
            << "kept_local: " << p.kept_local << "\n"
            << "errors_waiting: " << p.errors_waiting << "\n"
            << "sent_now: " << p.sent_now << "\n"
            << "reports_sent_now: " << p.reports_sent_now << "\n"
            << "refused_now: " << p.refused_now << "\n"
            << "marked: " << p.marked << "\n"
            << "kiv_tables: " << p.kiv_tables << "\n"
            << "marks_waiting: " << p.marks_waiting << "\n"
            << "files_unchanged: " << p.files_unchanged << "\n"
            << "last_status: " << p.last_status << "\n"
            << "last_error: " << p.last_error << "\n"
            << "last_at: " << static_cast<long long>(p.last_at) << "\n"
            << "message: " << p.message << "\n";
  for (const std::string& line : p.lines) std::cout << "line: " << line << "\n";
  for (const qv::TicketNote& n : p.notes) std::cout << "ticket: " << n.ticket << " " << n.status << "\n";
}

int report_pass(const kivtool::Args& args) {
  double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  kivtool::Options o;
  // Two plain arguments are the least that makes sense: the data folder and one version folder.
  if (!kivtool::parse_options(args, {"--backup-root", "--now", "--ca"}, {"--dry-run"}, o) ||
      !o.read("--now", now, kivtool::parse_number) || o.rest.size() < 2 || o.rest[0].empty())
    return kivtool::usage_error(kUsage);
  const std::string& data_dir = o.rest[0];
  const std::string backup_root = o.given("--backup-root") ? o.get("--backup-root") : qv::default_backup_root();
  const std::string ca = o.get("--ca");
  const bool dry = o.has("--dry-run");
  std::vector<qv::WowFlavor> folders;
  // Every folder is checked before a saved file is listed, so one wrong name stops the whole run.
  for (std::size_t i = 1; i < o.rest.size(); ++i) {
    qv::WowFlavor f;
    if (!flavor_of(o.rest[i], f)) {
      std::cerr << "kivtool: " << o.rest[i] << " is not a _classic_era_ or _forever_ folder\n";
      return 2;
    }
    folders.push_back(f);
  }

  const auto fs = qv::make_real_file_system();
  const auto wow = qv::make_real_wow_process();
  const auto clock = qv::make_system_clock();
  const qv::KivStore store(fs.get(), data_dir);
  qv::SavedVarsWriter writer(*fs, *wow, *clock, backup_root);
  std::vector<qv::SavedVarsFile> files;
  for (const qv::WowFlavor& f : folders)
    for (auto& file : qv::list_saved_vars(*fs, f)) files.push_back(std::move(file));

  const qv::ReportConfigRead read = qv::load_report_config(store);
  qv::ReportConfig config = read.config;
  // Settings that could not be read count as switched off, whatever the enabled flag in the
  // returned config says.
  config.enabled = read.ok && read.config.enabled;

  // Stays null in a dry run, and the sender is handed that null pointer; the Qt application and
  // the certificate file are not needed then either.
  std::unique_ptr<kivui::QtReportPoster> poster;
  if (!dry) {
    kivtool::ensure_core_app();
    // The extra certificate is added before the poster exists, and a file that cannot be used ends
    // the command before the pass starts.
    if (!ca.empty() && !kivtool::trust_ca_file(ca)) return 1;
    poster = std::make_unique<kivui::QtReportPoster>(15000);
  }
  qv::ReportSender sender(*fs, *wow, writer, store);
  const qv::ReportPass pass = sender.run(files, config, poster.get(), now);
  print_pass(pass);
  if (pass.status == qv::ReportPassStatus::DidNotRun || pass.status == qv::ReportPassStatus::Failed) {
    // The reason is the pass's message, else its last line, else a fixed text, so standard error
    // never gets an empty reason just because the message is missing.
    std::cerr << (pass.message.empty() ? (pass.lines.empty() ? std::string("the pass failed") : pass.lines.back())
                                       : pass.message)
              << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

// write-tickets VERSION_FOLDER [--stamp TEXT] REPORT:TICKET:NUMBER:STATUS...:
// "Tickets.lua" of the version folder with these tickets, as the report pass
// writes it.
int write_tickets(const kivtool::Args& args) {
  const char* usage = "write-tickets VERSION_FOLDER [--stamp TEXT] REPORT:TICKET:NUMBER:STATUS...";
  if (args.empty()) return kivtool::usage_error(usage);
  qv::WowFlavor flavor;
  // The folder is read from the first argument before the options are parsed, so it has to come
  // first; --stamp and the tickets follow it.
  if (!flavor_of(args[0], flavor)) {
    std::cerr << "that is not a Classic Era or WoW Forever game folder\n";
    return 1;
  }
  kivtool::Options o;
  if (!kivtool::parse_options({args.begin() + 1, args.end()}, {"--stamp"}, {}, o)) return kivtool::usage_error(usage);
  const std::string stamp = o.given("--stamp") ? o.get("--stamp") : qv::make_system_clock()->now();
  std::vector<qv::TicketEntry> entries;
  for (const std::string& word : o.rest) {
    std::vector<std::string> parts;
    // Splits at each colon and keeps empty parts, so the count of parts can be checked afterwards.
    // "r1:t1:7:open" gives four parts; "r1::7:" also gives four, with the second and last empty;
    // "r1:t1:7" gives three and is turned down. The last part runs to the end of the word, which
    // is where the loop stops.
    for (std::size_t at = 0;;) {
      const std::size_t colon = word.find(':', at);
      parts.push_back(word.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
      if (colon == std::string::npos) break;
      at = colon + 1;
    }
    qv::TicketEntry e;
    long long number = 0;
    // The digit test rules out signs and spaces but lets an empty number through to parse_whole.
    // At most 15 digits means at most 999999999999999, which fits a long long. One bad word fails
    // the command before anything is written.
    if (parts.size() != 4 || parts[0].empty() || parts[2].find_first_not_of("0123456789") != std::string::npos ||
        parts[2].size() > 15 || !kivtool::parse_whole(parts[2], number))
      return kivtool::usage_error(usage);
    e.report_id = parts[0];
    e.record.ticket = parts[1];
    e.record.number = number;
    e.record.status = parts[3];
    e.record.flavor = flavor.flavor == qv::Flavor::Forever ? "forever" : "era";
    entries.push_back(std::move(e));
  }
  const qv::TicketFileWrite w = qv::write_tickets_file(*qv::make_real_file_system(), flavor, entries, stamp);
  // What was recovered or swept is printed before the status is looked at, so it is shown even
  // when writing the tickets fails.
  if (!w.recovered.empty()) std::cout << qv::kPlansInstallFinishedFirst << "\n";
  for (const std::string& line : w.recovered) std::cout << line << "\n";
  for (const std::string& line : w.swept) std::cout << line << "\n";
  if (w.status != qv::PlanSendStatus::Sent) {
    std::cerr << w.message << "\n";
    return 1;
  }
  std::cout << w.message << ": " << w.path << "\n";
  if (!w.suite_missing.empty()) std::cout << w.suite_missing << "\n";
  return 0;
}

KIVTOOL_COMMAND("write-tickets", "write-tickets VERSION_FOLDER [--stamp TEXT] REPORT:TICKET:NUMBER:STATUS...",
                "write the version folder's Tickets.lua with these tickets, as the report pass does", write_tickets);
KIVTOOL_COMMAND("report-pass", kUsage,
                "run one report pass over the version folders with DATA_DIR's report settings (the built-in key "
                "is never printed)",
                report_pass);

// send-reports and reports-status: the core's report pass and its status
// look, over the scanned game and the default data folder.

namespace {

// The time is taken when the struct is made and stays in force unless --now replaces it.
struct CoreArgs {
  std::string root, ca;
  double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
};

// 0 parsed, else the usage exit code.
int parse_core_args(const kivtool::Args& args, bool with_ca, const char* usage, CoreArgs& out) {
  // Only a command that posts asks for --ca; for the other one it is not among the accepted
  // options.
  std::vector<std::string> with_value = {"--root", "--now"};
  if (with_ca) with_value.push_back("--ca");
  kivtool::Options o;
  if (!kivtool::parse_options(args, with_value, {}, o) || !o.rest.empty() ||
      !o.read("--now", out.now, kivtool::parse_number))
    return kivtool::usage_error(usage);
  out.root = o.get("--root");
  out.ca = o.get("--ca");
  return 0;
}

void print_view_words(const kiv::Words& w) {
  std::cout << w.headline << "\n";
  for (const std::string& line : w.lines) std::cout << line << "\n";
}

int send_reports(const kivtool::Args& args) {
  const char* usage = "send-reports [--root DIR] [--now SECS] [--ca PEM]";
  CoreArgs a;
  // A nonzero result is the usage exit code, and the usage error has been raised by then, so it is
  // just passed on.
  if (const int rc = parse_core_args(args, true, usage, a)) return rc;
  kivtool::ensure_core_app();
  if (!a.ca.empty() && !kivtool::trust_ca_file(a.ca)) return 1;
  kivtool::RealEnv real;
  kiv::Kiv core(real.env());
  if (!kivtool::use_root(core, a.root)) return 1;
  kivui::QtReportPoster poster(15000);
  // The same poster serves the whole call, which covers both the pass and the ticket lookups
  // counted below.
  const kiv::ReportsView v = core.send_reports(poster, a.now);
  print_view_words(v.words);
  std::cout << "lookups: " << v.lookups << "\n"
            << "statuses_changed: " << v.statuses_changed << "\n"
            << "ticket_files_written: " << v.ticket_files_written << "\n";
  if (v.pass_status == qv::ReportPassStatus::DidNotRun || v.pass_status == qv::ReportPassStatus::Failed) {
    // The full words already went to standard output; standard error gets the headline and at most
    // the first line.
    std::cerr << (v.words.lines.empty() ? v.words.headline : v.words.headline + " " + v.words.lines.front()) << "\n";
    return 1;
  }
  return 0;
}

int reports_status(const kivtool::Args& args) {
  const char* usage = "reports-status [--root DIR] [--now SECS]";
  CoreArgs a;
  if (const int rc = parse_core_args(args, false, usage, a)) return rc;
  kivtool::RealEnv real;
  kiv::Kiv core(real.env());
  if (!kivtool::use_root(core, a.root)) return 1;
  // No poster or Qt application is made on this path, as the look at the status is given only the
  // time.
  print_view_words(core.reports_status(a.now).words);
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("send-reports", "send-reports [--root DIR] [--now SECS] [--ca PEM]",
                "send the waiting problem reports and follow their tickets, as the window does", send_reports);
KIVTOOL_COMMAND("reports-status", "reports-status [--root DIR] [--now SECS]",
                "print the reports card's words (reads and counts, writes nothing)", reports_status);
