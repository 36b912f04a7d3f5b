// The core's report pass: what the sender and the ticket keeper get, the
// journal entries and the reports card, over HTTPS against the fake report
// server.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/kiv.h"
#include "net/qt_report_poster.h"
#include "ops_world.h"
#include "reports/tickets_file.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_reports.h"
#include "testsupport/net/fake_report_server.h"
#include "testsupport/net/https_server.h"

namespace {

// The in-process tests hand the time to the core instead of letting it read a clock, so "a minute
// later" is kNow + 60 with no sleeping. The tool test passes the same value as text through --now.
constexpr double kNow = 1700000000;
// Starts with a space because the tests put the count straight in front of it: "1" + kFilesWritten
// gives "1 ticket file(s) written ...".
const std::string kFilesWritten = " ticket file(s) written for the game (Interface/AddOns/DovraneSuite_Plans).";

// Maps the path of each regular file under dir, at any depth, to its content. Two equal maps mean
// that no file was added, removed or given other content. Empty folders do not show up, nor does a
// rewrite with the same bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = kivtest::TempDir::read(e.path().string());
  return out;
}

// A world with both game folders, a file system that can be told to fail, and an HTTPS report
// server. The core learns the server's address from the settings file that aim() writes, so a test
// that sends through the core calls aim() before the pass.
struct Flow : opstest::World {
  Flow() {
    kivtest::trust_test_ca();
    era = game.add_classic_era();
    forever = game.add_forever();
    // fs owns the object; faults is a second, non-owning pointer to it, kept so that a test can
    // arm failures. Replacing fs later would leave faults dangling.
    fs = std::unique_ptr<qv::IFileSystem>(faults = new kivtest::FaultFs());
  }
  kivtest::FaultFs* faults = nullptr;
  std::string era, forever;
  kivtest::FakeReportServer server;
  kivui::QtReportPoster poster{5000};

  // Points the report settings at the fake (the built-in host is not there).
  void aim(bool enabled = true) {
    kivtest::GameFixture::write_file(data() + "/report-config.lua",
                                     "DovraneKivData = { endpoint = \"" + server.reports_url() +
                                         "\", enabled = " + (enabled ? "true" : "false") + " }\n");
  }
  // Refreshes before handing the core out, so game folders and report files are known at the first
  // call. The tests write their saved files and seeded state before they call this.
  std::unique_ptr<kiv::Kiv> core() {
    auto k = std::make_unique<kiv::Kiv>(env());
    k->refresh();
    return k;
  }
  void reports(const std::string& dir, const kivtest::ReportsDbSetup& s) {
    kivtest::write_reports_saved(dir, "ACCOUNT1", false, kivtest::reports_db(s));
  }
};

TEST(ReportFlow, NoGameNothingToSend) {
  opstest::World w;
  kiv::Kiv k(w.env());
  k.refresh();
  EXPECT_TRUE(k.report_files().empty());
  EXPECT_TRUE(k.game_folders().empty());
  kivui::QtReportPoster poster(2000);
  const kiv::ReportsView v = k.send_reports(poster, kNow);
  EXPECT_TRUE(v.ran);
  EXPECT_EQ(v.words.headline, "No problem reports to send.");
  EXPECT_TRUE(opstest::journal_lines(k).empty());
  EXPECT_EQ(k.reports_status(kNow).words.headline, "No problem reports to send.");
}

// Follows one report through three calls on the same core: the first pass sends it and receives a
// ticket, the second fetches the ticket's new status, and the last call only looks. The order
// matters, because each step starts from what the one before it stored.
TEST(ReportFlow, SendsFollowsTheTicketAndJournals) {
  Flow w;
  w.aim();
  kivtest::ReportsDbSetup s;
  s.install_id = "inst0001";
  s.reports = {kivtest::sample_report("r-1", "ACCOUNT1", 1)};
  s.errors = {{qv::Value("sigA"), kivtest::sample_error("sigA", 1)}};
  w.reports(w.era, s);
  auto k = w.core();
  // Two games are installed, but only the Classic Era folder was given a saved file with reports.
  EXPECT_EQ(k->report_files().size(), 1u);
  ASSERT_EQ(k->game_folders().size(), 2u);

  const kiv::ReportsView first = k->send_reports(w.poster, kNow);
  EXPECT_EQ(first.pass_status, qv::ReportPassStatus::TakenOrRefused);
  // The counts differ on purpose: the report and the noted problem are both taken (2), but only
  // the report is marked in the saved file, gets a ticket and counts in the headline's "1 sent".
  EXPECT_EQ(first.taken_now, 2);
  EXPECT_EQ(first.marked_now, 1);
  // The ticket file goes to the folder the report came from, so the WoW Forever folder adds
  // nothing to this count.
  EXPECT_EQ(first.ticket_files_written, 1);
  EXPECT_EQ(first.lookups, 0);  // asked a minute later
  ASSERT_EQ(first.tickets.news.size(), 1u);
  EXPECT_EQ(first.words.headline, "Problem reports: 0 waiting, 1 sent.");
  EXPECT_EQ(first.words.lines,
            (std::vector<std::string>{"Report DS-0001 received.",
                                      "Only what the game's \"Show what we'll send\" listed is sent."}));
  // Sending and ticket numbers are journaled as two entries. Each expected string is one entry
  // with its parts joined by '|'.
  EXPECT_EQ(opstest::journal_lines(*k),
            (std::vector<std::string>{
                "Send problem reports|1 report sent, 1 noted problem(s)|1 marked sent in the game's saved files "
                "(backup first).",
                "Ticket numbers|1 ticket number received|1" + kFilesWritten}));
  EXPECT_NE(kivtest::TempDir::read(w.era + "/Interface/AddOns/DovraneSuite_Plans/Tickets.lua").find("DS-0001"),
            std::string::npos);

  // A minute later the ticket is looked up (without the key) and its fix reaches the game.
  w.server.set_statuses("inst0001", {{"DS-0001", "fixed", "1.15.2", "Fixed, thank you!"}});
  const kiv::ReportsView second = k->send_reports(w.poster, kNow + 60);
  EXPECT_EQ(second.lookups, 1);
  EXPECT_EQ(second.statuses_changed, 1);
  EXPECT_EQ(second.taken_now, 0);
  // Nothing was left to send in the second pass, so the newest request is the status lookup,
  // addressed by the install id from the saved file.
  const auto rq = w.server.requests().back();
  EXPECT_EQ(rq.method, "GET");
  EXPECT_EQ(rq.target, "/v1/status/inst0001");
  EXPECT_FALSE(rq.has("X-Dovrane-Key"));
  EXPECT_TRUE(w.server.problems().empty());
  EXPECT_EQ(second.words.lines[0], "DS-0001 was fixed in 1.15.2. Thank you. Reply: Fixed, thank you!");
  // Reading the file back shows that it parses; the text search below then pins the order and
  // quoting of the fields as written.
  const std::optional<qv::Value> file = qv::read_tickets_file(*w.fs, {qv::Flavor::ClassicEra, w.era});
  ASSERT_TRUE(file);
  EXPECT_NE(kivtest::TempDir::read(w.era + "/Interface/AddOns/DovraneSuite_Plans/Tickets.lua")
                .find("status = \"fixed\", fixedIn = \"1.15.2\", reply = \"Fixed, thank you!\""),
            std::string::npos);
  EXPECT_EQ(opstest::journal_lines(*k).back(),
            "Ticket numbers|0 ticket numbers received, 1 status changed, 1 reply received|1" + kFilesWritten);

  // The card's status look reads the rows from the book and changes nothing.
  const auto before = snapshot(w.tmp.path());
  const kiv::ReportsView status = k->reports_status(kNow + 120);
  // A row states where the ticket stands, its parts joined by a middle dot (c2 b7 in UTF-8). The
  // news line above words the same status as a one-time message with thanks.
  EXPECT_EQ(status.words.lines[0], "DS-0001 \xc2\xb7 fixed in 1.15.2 \xc2\xb7 Reply: Fixed, thank you!");
  EXPECT_EQ(status.lookups, 0);
  EXPECT_EQ(snapshot(w.tmp.path()), before);
}

// Each block builds its own Flow, so its journal holds the entries of a single pass.
TEST(ReportFlow, JournalTitles) {
  {
    Flow w;  // only noted problems
    w.aim();
    kivtest::ReportsDbSetup s;
    s.errors = {{qv::Value("a"), kivtest::sample_error("a", 1)}, {qv::Value("b"), kivtest::sample_error("b", 1)}};
    w.reports(w.era, s);
    auto k = w.core();
    k->send_reports(w.poster, kNow);
    // The last part is empty because no report was there to mark. Noted problems get no ticket
    // either, so there is no "Ticket numbers" entry.
    EXPECT_EQ(opstest::journal_lines(*k),
              (std::vector<std::string>{"Send problem reports|0 reports sent, 2 noted problem(s)|"}));
  }
  {
    Flow w;  // nothing taken, but a saved file could not be changed
    w.aim();
    kivtest::ReportsDbSetup s;
    s.reports = {kivtest::sample_report("r-1", "ACCOUNT1", 1)};
    w.reports(w.era, s);
    qv::ReportSendState st;
    // The report is recorded as sent while the game's saved file does not show it yet. The pass
    // has nothing to post, and only the mark is left to do.
    st.sent["r-1"] = kNow - 100;
    ASSERT_EQ(qv::KivStore(w.fs.get(), w.data()).save("report-sends", qv::state_to_value(st), false).status,
              qv::StoreStatus::ok);
    // Armed after the state above was stored, so the failure hits the rename of the game's saved
    // file. The mark then stays pending and is counted as still to do.
    w.faults->fail_from(kivtest::FsOp::Rename, 1, "DovraneSuite.lua");
    auto k = w.core();
    const kiv::ReportsView v = k->send_reports(w.poster, kNow);
    EXPECT_EQ(opstest::journal_lines(*k),
              (std::vector<std::string>{
                  "Send problem reports|0 reports sent|1 to mark when World of Warcraft is closed. A saved file could "
                  "not be changed; it was left as it was."}));
    EXPECT_EQ(v.marks_pending, 1);
  }
  {
    Flow w;  // a ticket pass that only wrote two ticket files
    w.aim();
    qv::TicketBook b;
    // The records are filled by position, so a field added in the middle would shift the values
    // after it. "era" and "forever" tie each ticket to a game folder, which is why two files get
    // written.
    b.tickets["r1"] = {"DS-0001", 1, "fixed", "", "", "inst0001", "era", 1};
    b.tickets["r2"] = {"DS-0002", 2, "duplicate", "", "", "inst0001", "forever", 1};
    ASSERT_TRUE(qv::save_ticket_book(qv::KivStore(w.fs.get(), w.data()), b, false));
    auto k = w.core();
    const kiv::ReportsView v = k->send_reports(w.poster, kNow);
    EXPECT_EQ(v.ticket_files_written, 2);
    EXPECT_EQ(opstest::journal_lines(*k),
              (std::vector<std::string>{"Ticket numbers|0 ticket numbers received|2" + kFilesWritten}));
  }
}

TEST(ReportFlow, SendingSwitchedOffInTheSettings) {
  Flow w;
  w.aim(false);
  kivtest::ReportsDbSetup s;
  s.install_id = "inst0001";
  s.reports = {kivtest::sample_report("r-1", "ACCOUNT1", 1)};
  w.reports(w.era, s);
  qv::TicketBook b;
  b.tickets["r0"] = {"DS-0009", 9, "new", "", "", "inst0001", "era", 1};
  ASSERT_TRUE(qv::save_ticket_book(qv::KivStore(w.fs.get(), w.data()), b, false));
  auto k = w.core();
  const kiv::ReportsView v = k->send_reports(w.poster, kNow);
  // One report is waiting and one ticket is still "new", so no request at all means the switch
  // stops status lookups as well as sending.
  EXPECT_EQ(w.server.requests().size(), 0u);
  EXPECT_EQ(v.pass_status, qv::ReportPassStatus::SendingOff);
  EXPECT_EQ(v.words.lines[0], "Sending is switched off in Dovrane Kiv's report settings.");
  EXPECT_EQ(v.waiting, 1);
}

TEST(ReportFlow, TicketRowsHighestFirst) {
  Flow w;
  qv::TicketBook b;
  // The numbers are added out of order, and the keys sort differently as text ("r12" comes before
  // "r3"), so only ordering by ticket number gives 40, 25, 12, 9, 7. The card shows five of the
  // seven; 3 and 1 are the "2 more".
  for (long long n : {3, 12, 7, 40, 1, 25, 9})
    b.tickets["r" + std::to_string(n)] = {qv::ticket_name(n), n, "new", "", "", "inst0001", "era", 1};
  ASSERT_TRUE(qv::save_ticket_book(qv::KivStore(w.fs.get(), w.data()), b, false));
  auto k = w.core();
  const kiv::ReportsView v = k->reports_status(kNow);
  std::vector<long long> numbers;
  for (const auto& r : v.tickets.rows) numbers.push_back(r.number);
  EXPECT_EQ(numbers, (std::vector<long long>{40, 25, 12, 9, 7}));
  EXPECT_EQ(v.tickets.more, 2);
  EXPECT_EQ(v.words.lines.back(), "and 2 more reports with a ticket number.");
}

TEST(ReportFlow, UnreadableSendStateStopsBeforeTheTicketPass) {
  Flow w;
  w.aim();
  // This file holds which reports were already sent. Taking a broken one for an empty one would
  // make sent reports look new, so the pass stops with ran false and gives the reason as its line.
  kivtest::GameFixture::write_file(w.data() + "/report-sends.lua", "broken {");
  auto k = w.core();
  const kiv::ReportsView v = k->send_reports(w.poster, kNow);
  EXPECT_FALSE(v.ran);
  EXPECT_EQ(v.words, (kiv::Words{"Problem reports can't be sent right now.", {qv::kReportSendsUnreadable}}));
  EXPECT_TRUE(w.server.requests().empty());
}

}  // namespace

#include "testsupport/run_tool.h"

namespace {

// Runs the same flow through the command line. Each run is a new process, so the ticket from the
// first send reaches the later one through files alone, and the clock and the test certificate
// have to be passed as options.
TEST(ReportFlowTool, SendReportsAndReportsStatus) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  Flow w;
  kivtest::ReportsDbSetup s;
  s.install_id = "inst0001";
  s.reports = {kivtest::sample_report("r-1", "ACCOUNT1", 1)};
  w.reports(w.era, s);
  const std::string xdg = w.tmp.sub("xdg");
  // The tool looks for its settings under XDG_DATA_HOME, so aim() does not serve here. There is no
  // "enabled" key, and sending still works: leaving it out means on.
  kivtest::GameFixture::write_file(xdg + "/DovraneKiv/report-config.lua",
                                   "DovraneKivData = { endpoint = \"" + w.server.reports_url() + "\" }\n");
  kivtest::ToolOptions env;
  // Home and the XDG folders all point into the temp folder, which keeps the tool away from the
  // real user's files.
  env.env = {{"HOME", w.tmp.sub("home")},
             {"XDG_DATA_HOME", xdg},
             {"XDG_CONFIG_HOME", w.tmp.sub("config")},
             {"XDG_CACHE_HOME", w.tmp.sub("cache")}};
  const std::string root = " --root " + kivtest::shell_quote(w.root());

  const kivtest::ToolRun before = kivtest::run_kivtool("reports-status" + root, env);
  EXPECT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(before.out.substr(0, before.out.find('\n')), "Problem reports: 1 waiting, 0 sent.");

  const kivtest::ToolRun sent = kivtest::run_kivtool(
      "send-reports" + root + " --now 1700000000 --ca " + kivtest::shell_quote(kivtest::test_ca_path()), env);
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out,
            "Problem reports: 0 waiting, 1 sent.\nReport DS-0001 received.\n"
            "Only what the game's \"Show what we'll send\" listed is sent.\n"
            "lookups: 0\nstatuses_changed: 0\nticket_files_written: 1\n");

  w.server.set_statuses("inst0001", {{"DS-0001", "in_fix", "", ""}});
  const kivtest::ToolRun later = kivtest::run_kivtool(
      "send-reports" + root + " --now 1700000060 --ca " + kivtest::shell_quote(kivtest::test_ca_path()), env);
  EXPECT_EQ(later.status, 0) << later.err;
  // A change to "in_fix" has no news sentence of its own, so the tool prints the same form as a
  // ticket row.
  EXPECT_NE(later.out.find("DS-0001 \xc2\xb7 being fixed\n"), std::string::npos) << later.out;
  EXPECT_NE(later.out.find("lookups: 1\nstatuses_changed: 1\nticket_files_written: 1\n"), std::string::npos);

  kivtest::GameFixture::write_file(xdg + "/DovraneKiv/report-sends.lua", "broken");
  const kivtest::ToolRun refused =
      kivtest::run_kivtool("send-reports" + root + " --ca " + kivtest::shell_quote(kivtest::test_ca_path()), env);
  // The exit status tells the cases apart: 1 for a pass that could not run, with the reason on
  // stderr, and 2 for an option the tool does not know.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(qv::kReportSendsUnreadable), std::string::npos);
  EXPECT_EQ(kivtest::run_kivtool("reports-status --bogus", env).status, 2);
}

}  // namespace
