// The ticket pass against the fake report server's status lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "build_settings.h"
#include <vector>

#include "plans/send_words.h"
#include "report_world.h"
#include "reports/ticket_pass.h"
#include "reports/tickets_file.h"

namespace {

using Status = kivtest::FakeReportServer::Status;
// Ticket passes run at chosen times against a fake server, and the tests then compare the
// counters, the stored book and the Lua files in the game folders. A test first fills the book,
// sets the server's answers or file faults, and only then calls pass(). What one pass leaves for
// the next lives in the store and the game folders, which is how repeated passes can be tested.
// Times are given relative to this fixed value, so limits can be hit to the second.
constexpr double kNow = 1700000000;

struct Tickets : reporttest::World {
  // The folder list is filled in the constructor body because the base class has by then set both
  // game paths.
  Tickets() { folders = {{qv::Flavor::ClassicEra, era}, {qv::Flavor::Forever, forever}}; }
  std::vector<qv::WowFlavor> folders;

  // Loads the book, changes one entry and saves it again, so several calls add up and a repeated
  // id replaces its entry. The name is made from n, which keeps name and number in step.
  void put(const std::string& id, long long n, const std::string& status, const std::string& install,
           const std::string& flavor = "era", const std::string& fixed_in = "", const std::string& reply = "") {
    qv::TicketBook b = book();
    qv::TicketRecord r;
    r.ticket = qv::ticket_name(n);
    r.number = n;
    r.status = status;
    r.install = install;
    r.flavor = flavor;
    r.fixed_in = fixed_in;
    r.reply = reply;
    b.tickets[id] = r;
    save(b);
  }
  // The assertion only leaves this helper, not the calling test, although the failure is still
  // recorded. Passing false lets the save replace a book that already exists.
  void save(const qv::TicketBook& b) { ASSERT_TRUE(qv::save_ticket_book(store, b, false)); }
  void asked_at(const std::string& install, double at) {
    qv::TicketBook b = book();
    b.polls_at[install] = at;
    save(b);
  }
  // A new keeper is built for each call, so nothing can be remembered in the object between two
  // passes.
  qv::TicketPass pass(double now, bool enabled = true, bool with_poster = true) {
    qv::ReportConfig c = config();
    c.enabled = enabled;
    const qv::TicketKeeper keeper{fs, store, clock};
    return keeper.run(folders, c, with_poster ? &poster : nullptr, now);
  }
  std::string tickets_file(const std::string& dir) const {
    return kivtest::TempDir::read(dir + "/Interface/AddOns/DovraneSuite_Plans/Tickets.lua");
  }
};

TEST(TicketPass, StatusAddress) {
  EXPECT_EQ(qv::report_status_url("https://" KIV_REPORT_HOST "/v1/reports", "abc123"),
            "https://" KIV_REPORT_HOST "/v1/status/abc123");
  // The port is kept, while the query and fragment are dropped and the path is replaced.
  EXPECT_EQ(qv::report_status_url("https://" KIV_REPORT_HOST ":443?x#y", "abc123"),
            "https://" KIV_REPORT_HOST ":443/v1/status/abc123");
  // An id with a hyphen, or a host that is not allowed, gives no address at all.
  EXPECT_FALSE(qv::report_status_url("https://" KIV_REPORT_HOST "/v1/reports", "abc-123"));
  EXPECT_FALSE(qv::report_status_url("https://elsewhere.example/v1/reports", "abc123"));
}

// An install is due again after exactly 21600 seconds, which is six hours; one second less is too
// early. A last lookup more than 60 seconds in the future also counts as due, so a clock that was
// set back cannot block lookups for long. A "soon" time that has come overrides the six hours.
TEST(TicketPass, WhenALookupIsDue) {
  const struct {
    const char* name;
    double asked;  // relative to now; NAN: never
    double soon;   // relative to now; NAN: none
    bool due;
  } cases[] = {
      {"never asked", NAN, NAN, true},
      {"asked 21599 s ago", -21599, NAN, false},
      {"asked 21600 s ago", -21600, NAN, true},
      {"asked 61 s in the future", 61, NAN, true},
      {"asked 60 s in the future", 60, NAN, false},
      {"soon is now, asked a minute ago", -60, 0, true},
      {"soon in a second", -60, 1, false},
  };
  for (const auto& c : cases) {
    Tickets t;
    t.put("r1", 1, "new", "inst0001");
    qv::TicketBook b = t.book();
    // NAN leaves the key out of the book altogether, which is how "never asked" is stored. It
    // needs isnan because NAN does not compare equal even to itself.
    if (!std::isnan(c.asked)) b.polls_at["inst0001"] = kNow + c.asked;
    if (!std::isnan(c.soon)) b.polls_soon["inst0001"] = kNow + c.soon;
    t.save(b);
    const qv::TicketPass p = t.pass(kNow);
    EXPECT_EQ(p.lookups, c.due ? 1 : 0) << c.name;
    // The count is compared on the server too, so the pass cannot merely claim a lookup.
    EXPECT_EQ(t.server.lookups(), c.due ? 1 : 0) << c.name;
    if (c.due) {
      EXPECT_EQ(t.book().polls_at.at("inst0001"), kNow) << c.name;
      // The "soon" time is used up by the lookup. If it stayed, it would already have passed and
      // would make the next pass due at once.
      EXPECT_EQ(t.book().polls_soon.count("inst0001"), 0u) << c.name;
    }
  }
}

TEST(TicketPass, AnswersAreAppliedToTheRightTickets) {
  Tickets t;
  t.put("r1", 1, "new", "inst0001");
  t.put("r2", 2, "fixed", "inst0001", "era", "1.1");
  t.put("r3", 3, "new", "inst0002", "forever");  // the same ticket number of another install
  t.put("r4", 1, "new", "inst0001", "forever");  // a second report on ticket DS-0001
  // Asked ten seconds ago, so this install is not due and the only lookup is for inst0001.
  t.asked_at("inst0002", kNow - 10);
  // DS-0001 comes twice and DS-0003 belongs to the other install. Neither may add a change or a
  // note.
  t.server.set_statuses("inst0001", {Status{"DS-0001", "fixed", "1.15.2", "Fixed it, thanks"},
                                     Status{"DS-0001", "fixed", "1.15.2", "Fixed it, thanks"},
                                     Status{"DS-0002", "new", "", "A reply"}, Status{"DS-0003", "wont_fix", "", ""}});
  const qv::TicketPass p = t.pass(kNow);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.lookups, 1);
  // Both reports on DS-0001 change, r1 and r4. The new reply on r2 is no status change, which is
  // why there are three notes but two changes.
  EXPECT_EQ(p.statuses_changed, 2);
  ASSERT_EQ(p.notes.size(), 3u);
  EXPECT_EQ(p.notes[0].ticket, "DS-0001");
  EXPECT_EQ(p.notes[0].status, "fixed");
  EXPECT_EQ(p.notes[0].fixed_in, "1.15.2");
  EXPECT_EQ(p.notes[0].reply, "Fixed it, thanks");
  EXPECT_FALSE(p.notes[0].reply_only);
  EXPECT_EQ(p.notes[2].ticket, "DS-0002");  // final: only the reply is taken
  EXPECT_TRUE(p.notes[2].reply_only);
  const qv::TicketBook b = t.book();
  EXPECT_EQ(b.tickets.at("r2").status, "fixed");
  EXPECT_EQ(b.tickets.at("r2").fixed_in, "1.1");
  EXPECT_EQ(b.tickets.at("r2").reply, "A reply");
  // The answer for inst0001 named DS-0003 as "wont_fix", but this ticket belongs to inst0002 and
  // keeps its status.
  EXPECT_EQ(b.tickets.at("r3").status, "new");
  EXPECT_FALSE(b.stamp.empty());
  EXPECT_EQ(b.sum, qv::tickets_sum(b));
  // One file for each game version, since both have tickets in this book.
  EXPECT_EQ(p.files_written, 2);
  EXPECT_NE(t.tickets_file(t.era).find("[\"r1\"] = { ticket = \"DS-0001\", n = 1, status = \"fixed\", "
                                       "fixedIn = \"1.15.2\", reply = \"Fixed it, thanks\" },"),
            std::string::npos);
  EXPECT_TRUE(t.server.problems().empty());

  // A repeated pass asks, saves and writes nothing.
  const std::string book_before = kivtest::TempDir::read(t.store.path_of("report-tickets"));
  const auto game_before = reporttest::snapshot(t.game.root());
  // Five seconds is far below the six hours, so inst0001 is not due, and unchanged tickets give no
  // reason to write.
  const qv::TicketPass again = t.pass(kNow + 5);
  EXPECT_EQ(again.lookups, 0);
  EXPECT_EQ(again.files_written, 0);
  EXPECT_EQ(kivtest::TempDir::read(t.store.path_of("report-tickets")), book_before);
  EXPECT_EQ(reporttest::snapshot(t.game.root()), game_before);
}

TEST(TicketPass, FinalTicketsAreNotAskedAbout) {
  Tickets t;
  t.put("r1", 1, "fixed", "inst0001");
  t.put("r2", 2, "duplicate", "inst0001");
  const qv::TicketPass p = t.pass(kNow);
  EXPECT_EQ(p.lookups, 0);
  // Having nothing to ask does not stop the file from being written. The count is one because only
  // the era folder has tickets.
  EXPECT_EQ(p.files_written, 1);
}

TEST(TicketPass, AnswersThatDoNotCount) {
  using Mode = kivtest::FakeReportServer::StatusMode;
  // A reply without a usable success status counts as no answer, while a body that arrives but
  // cannot be used gets its own line.
  const struct {
    Mode mode;
    const char* line;
  } cases[] = {
      {Mode::NoContent204, "The report server's status lookup did not answer; Dovrane Kiv asks again later."},
      {Mode::Error500, "The report server's status lookup did not answer; Dovrane Kiv asks again later."},
      {Mode::NotJson, "The report server's status answer was not usable and was ignored."},
      {Mode::TooMany201, "The report server's status answer was not usable and was ignored."},
      {Mode::Object, "The report server's status answer was not usable and was ignored."},
  };
  for (const auto& c : cases) {
    Tickets t;
    t.put("r1", 1, "new", "inst0001");
    t.server.set_status_mode(c.mode);
    const qv::TicketPass p = t.pass(kNow);
    EXPECT_EQ(p.lookups, 1);
    // A failed lookup is counted in both numbers, as an attempt and as a failure.
    EXPECT_EQ(p.lookups_failed, 1);
    // The file is written into a game version without the suite, which the
    // pass says as well.
    EXPECT_EQ(p.lines,
              (std::vector<std::string>{c.line, kiv::file_suite_missing_words(qv::Flavor::ClassicEra, "ticket")}));
    // The failure leaves the ticket alone but still records the time of asking, so a failing
    // server is not asked again on each pass.
    EXPECT_EQ(t.book().tickets.at("r1").status, "new");
    EXPECT_EQ(t.book().polls_at.at("inst0001"), kNow);  // waits six hours now
    EXPECT_EQ(t.pass(kNow + 60).lookups, 0);
  }
}

TEST(TicketPass, SendingOffAsksNothingButWritesTheFiles) {
  Tickets t;
  t.put("r1", 1, "new", "inst0001", "era");
  // An old "Tickets.lua" in the WoW Forever folder is left alone: that book has no tickets of it.
  const std::string old_forever =
      kivtest::GameFixture::write_file(t.forever + "/Interface/AddOns/DovraneSuite_Plans/Tickets.lua", "-- old\n");
  // Switching sending off stops the lookup only; the known tickets still reach the game folder.
  const qv::TicketPass p = t.pass(kNow, false);
  EXPECT_EQ(p.lookups, 0);
  EXPECT_EQ(t.server.lookups(), 0);
  EXPECT_EQ(p.files_written, 1);
  EXPECT_NE(t.tickets_file(t.era).find("DS-0001"), std::string::npos);
  EXPECT_EQ(kivtest::TempDir::read(old_forever), "-- old\n");
  // No poster: nothing read or written.
  Tickets none;
  none.put("r1", 1, "new", "inst0001");
  const std::string before = kivtest::TempDir::read(none.store.path_of("report-tickets"));
  EXPECT_EQ(none.pass(kNow, true, false).files_written, 0);
  EXPECT_EQ(kivtest::TempDir::read(none.store.path_of("report-tickets")), before);
  // No file was created, and reading the absent path gives an empty string.
  EXPECT_EQ(none.tickets_file(none.era), "");
}

TEST(TicketPass, UnreadableBookAndFailures) {
  Tickets t;
  kivtest::GameFixture::write_file(t.store.path_of("report-tickets"), "nonsense");
  const qv::TicketPass p = t.pass(kNow);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.message, qv::kTicketBookUnreadable);
  // The damaged book is kept byte for byte and not replaced by an empty one.
  EXPECT_EQ(kivtest::TempDir::read(t.store.path_of("report-tickets")), "nonsense");

  Tickets w;
  w.put("r1", 1, "new", "inst0001");
  // The faults are set after put(), because that helper saves the book as well and would otherwise
  // meet the first one.
  w.fs.fail(kivtest::FsOp::Rename, 1, "report-tickets");
  // The second: a new plans folder gets its empty ticket file first.
  w.fs.fail(kivtest::FsOp::Rename, 2, "Tickets.lua");
  const qv::TicketPass f = w.pass(kNow);
  // Only the game file counts as failed here. The book that could not be saved shows up as a line,
  // and the pass still goes on to the ticket file.
  EXPECT_EQ(f.files_failed, 1);
  ASSERT_EQ(f.lines.size(), 2u);
  // Finding the text at position 0 tests for a prefix, which leaves the cause after the colon
  // open.
  EXPECT_EQ(f.lines[0].rfind("Dovrane Kiv could not save its ticket list: ", 0), 0u);
  EXPECT_EQ(f.lines[1],
            "The ticket file for the game could not be written (the ticket file could not be written; what was there "
            "is untouched); Dovrane Kiv tries again later.");
}

}  // namespace
