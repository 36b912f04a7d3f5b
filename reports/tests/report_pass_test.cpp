// The report pass over HTTPS against the fake report server, with real saved
// files, the real store and the safe writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "report_world.h"

namespace {

using reporttest::flag;
using reporttest::report_entry;
using reporttest::small_reports;
using reporttest::snapshot;
using reporttest::World;

// The time of the first pass. Later passes add seconds to it, so limits such as one day can be hit
// to the second.
constexpr double kNow = 1700000000;

// The exact first request: one report and one error record of ACCOUNT1. Keys are sorted, and the
// account name is masked in nested lists as well as in plain text. The error's id here is
// "e-inst0001-sigA", while the send state keeps the same record under "inst0001:sigA". A change to
// the picked fields, the masking or the sender text shows up as a difference here.
const char kGoldenFirstBatch[] =
    R"({"schema":1,"sender":"dovrane-kiv/0.9.0","items":[)"
    R"({"addon":"0.9.9.7","breadcrumb":["opened","clicked <account>"],"created":1700000001,)"
    R"("credit":"Thanks Aerin of <account>","game":"1.15.2","id":"r-100","installId":"inst0001","kind":"quest",)"
    R"("note":"Quest 1 stuck; my account <account> saw it twice","player":{"faction":"Alliance","level":41},)"
    R"("reason":"stuck","reasonText":"Cannot finish step 1","schema":3,"step":1,"type":"report",)"
    R"("where":{"x":0.5,"y":0.25,"zone":"Duskwood"}},)"
    R"({"count":2,"flavor":"era","id":"e-inst0001-sigA","installId":"inst0001","kind":"lua",)"
    R"("msg":"attempt to index nil in <account>","sig":"sigA","stack":"Interface/AddOns/DovraneSuite/core.lua:10",)"
    R"("type":"error","version":"0.9.9.7"}]})";

TEST(ReportPass, SendsMasksMarksAndKeepsTicketsThenHasNothingMoreToSend) {
  World w;
  // ACCOUNT1: the add-on took over the earlier add-on's reports ("legacyImport").
  kivtest::ReportsDbSetup a;
  a.install_id = "inst0001";
  a.reports = {kivtest::sample_report("r-100", "ACCOUNT1", 1)};
  a.errors = {{qv::Value("sigA"), kivtest::sample_error("sigA", 2, "ACCOUNT1")}};
  // With this flag the earlier add-on's file of the same account is skipped: "t-old" never reaches
  // the server, and the pass counts 3 files although 4 were written.
  a.legacy_import = true;
  const std::string a_file = w.write(w.era, "ACCOUNT1", a);
  kivtest::ReportsDbSetup a_old;
  a_old.install_id = "inst0001";
  a_old.reports = {kivtest::sample_report("t-old", "ACCOUNT1", 9)};
  const std::string a_old_file = w.write(w.era, "ACCOUNT1", a_old, true);
  // BOB: no "legacyImport", so the earlier add-on's file is read and sent, but never marked.
  kivtest::ReportsDbSetup b;
  b.install_id = "inst0002";
  b.reports = {kivtest::sample_report("r-200", "BOB", 2)};
  const std::string b_file = w.write(w.forever, "BOB", b);
  kivtest::ReportsDbSetup b_old;
  b_old.install_id = "inst0002";
  b_old.reports = {kivtest::sample_report("t-2", "BOB", 3)};
  const std::string b_old_file = w.write(w.forever, "BOB", b_old, true);
  const std::string a_old_before = kivtest::TempDir::read(a_old_file);
  const std::string b_old_before = kivtest::TempDir::read(b_old_file);

  const qv::ReportPass p = w.run(kNow);
  EXPECT_EQ(p.status, qv::ReportPassStatus::TakenOrRefused) << p.message;
  EXPECT_TRUE(w.server.problems().empty());
  const std::vector<std::string> bodies = w.server.batch_bodies();
  // One request for each file that was read, although all 4 items would fit into one: first
  // ACCOUNT1, then BOB's current file, then BOB's earlier one.
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0], kGoldenFirstBatch);
  EXPECT_EQ(bodies[1].find("BOB"), std::string::npos);
  EXPECT_NE(bodies[1].find(R"("note":"Quest 2 stuck; my account <account> saw it twice")"), std::string::npos);
  EXPECT_NE(bodies[2].find(R"("id":"t-2")"), std::string::npos);
  for (const auto& body : bodies) {
    EXPECT_EQ(body.find("Stormhold"), std::string::npos);  // realm and character never leave
    EXPECT_EQ(body.find("charName"), std::string::npos);
    EXPECT_EQ(body.find("localVar"), std::string::npos);
  }
  for (const auto& rq : w.server.requests()) EXPECT_EQ(rq.header("X-Dovrane-Key"), "ds-upload-shared-k4");

  EXPECT_EQ(p.files, 3);
  EXPECT_EQ(p.sent, 3);
  EXPECT_EQ(p.waiting, 0);
  // sent_now counts error records too, so 3 reports and 1 error make 4, while sent and
  // reports_sent_now count reports only.
  EXPECT_EQ(p.sent_now, 4);
  EXPECT_EQ(p.reports_sent_now, 3);
  // Only r-100 and r-200 are marked. "t-2" was sent as well, but it lies in the earlier add-on's
  // file, which is not written, and so it does not count in to_mark either.
  EXPECT_EQ(p.marked, 2);
  EXPECT_EQ(p.to_mark, 0);
  EXPECT_EQ(p.kiv_tables, 2);
  // Three notes for four items: the error record gets no ticket number.
  ASSERT_EQ(p.notes.size(), 3u);
  EXPECT_TRUE(p.notes[0].is_new);
  EXPECT_EQ(p.notes[0].ticket, "DS-0001");
  // The order of the lines shows the order of work: the marks of one file are written before the
  // next file is posted. The last post has no "Marked" line, as its file is left alone.
  EXPECT_EQ(p.lines, (std::vector<std::string>{
                         "The report server took 2 item(s).",
                         "Marked 1 report(s) sent in a _classic_era_ saved file.",
                         "The report server took 1 item(s).",
                         "Marked 1 report(s) sent in a _forever_ saved file.",
                         "The report server took 1 item(s).",
                     }));

  // The saved files: flags and "kiv" in the current files (after a backup),
  // the earlier add-on's files untouched.
  const qv::Value at = w.table_of(a_file);
  const qv::Value r100 = report_entry(at, "r-100");
  EXPECT_TRUE(flag(r100, "sent"));
  EXPECT_EQ(r100.as_table().find("sentAt")->as_number(), kNow);
  const qv::Value* kiv = at.as_table().find("kiv");
  ASSERT_TRUE(kiv && kiv->is_table());
  EXPECT_TRUE(flag(*kiv, "installed"));
  EXPECT_EQ(qv::string_field(*kiv, "version"), "0.9.9.7");
  EXPECT_EQ(kiv->as_table().find("lastSent")->as_number(), kNow);
  EXPECT_TRUE(flag(report_entry(w.table_of(b_file), "r-200"), "sent"));
  EXPECT_EQ(kivtest::TempDir::read(a_old_file), a_old_before);
  EXPECT_EQ(kivtest::TempDir::read(b_old_file), b_old_before);
  EXPECT_FALSE(w.writer.list_backups().empty());

  // Both documents.
  const qv::ReportSendState s = w.state();
  EXPECT_EQ(s.sent.size(), 3u);
  // The count that was sent is stored, because a later pass compares the record's new count with
  // it.
  EXPECT_EQ(s.errors.at("inst0001:sigA").count, 2);
  EXPECT_EQ(s.sent_at.at("inst0001"), kNow);
  EXPECT_EQ(s.last_at, kNow);
  EXPECT_EQ(s.last_status, 200);
  EXPECT_EQ(s.last_sent, 4);
  const qv::TicketBook book = w.book();
  ASSERT_EQ(book.tickets.size(), 3u);
  EXPECT_EQ(book.tickets.at("r-100").ticket, "DS-0001");
  EXPECT_EQ(book.tickets.at("r-100").flavor, "era");
  EXPECT_EQ(book.tickets.at("r-200").flavor, "forever");
  EXPECT_EQ(book.tickets.at("r-200").install, "inst0002");
  // The first poll for an answer becomes due 60 seconds after the tickets were given.
  EXPECT_EQ(book.polls_soon.at("inst0001"), kNow + 60);
  EXPECT_EQ(book.polls_at.at("inst0001"), kNow);

  // A second pass has nothing to send and changes no file.
  const auto before = snapshot(w.game.root());
  const qv::ReportPass again = w.run(kNow + 10);
  EXPECT_EQ(again.status, qv::ReportPassStatus::NothingHappened);
  EXPECT_EQ(w.server.posts(), 3);
  // "t-2" is still among the three although its file carries no flag. The send state alone keeps
  // it from being sent again.
  EXPECT_EQ(again.sent, 3);
  EXPECT_EQ(again.marked, 0);
  EXPECT_EQ(snapshot(w.game.root()), before);
}

TEST(ReportPass, BatchesByCountAndBySize) {
  {
    World w;
    kivtest::ReportsDbSetup s;
    // 25 small reports are split by count: 20, the most one request carries, and then the other 5.
    s.reports = small_reports("r", 25);
    w.write(w.era, "ACCOUNT1", s);
    const qv::ReportPass p = w.run(kNow);
    EXPECT_EQ(p.status, qv::ReportPassStatus::TakenOrRefused);
    ASSERT_EQ(w.server.batch_bodies().size(), 2u);
    EXPECT_EQ(qv::from_json(w.server.batch_bodies()[0])->as_table().find("items")->as_table().size(), 20u);
    EXPECT_EQ(qv::from_json(w.server.batch_bodies()[1])->as_table().find("items")->as_table().size(), 5u);
    EXPECT_EQ(p.reports_sent_now, 25);
  }
  {
    World w;
    kivtest::ReportsDbSetup s;
    // Here the size decides. Three items make about 180000 bytes, and a fourth would make about
    // 240000, more than the 204800 allowed, so 7 items go as 3, 3 and 1.
    s.reports = small_reports("big", 7, 59400);  // about 60000 bytes of JSON each
    // A note of 70000 bytes puts this report over the limit of 65536 for one item, so it is
    // refused before any request is built.
    s.reports.push_back(kivtest::sample_report("huge", "ACCOUNT1", 1, 70000));
    const std::string file = w.write(w.era, "ACCOUNT1", s);
    const qv::ReportPass p = w.run(kNow);
    const auto bodies = w.server.batch_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(qv::from_json(bodies[0])->as_table().find("items")->as_table().size(), 3u);
    EXPECT_EQ(qv::from_json(bodies[1])->as_table().find("items")->as_table().size(), 3u);
    EXPECT_EQ(qv::from_json(bodies[2])->as_table().find("items")->as_table().size(), 1u);
    for (const auto& b : bodies) {
      EXPECT_LE(b.size(), qv::kReportBatchMaxBytes);
      EXPECT_EQ(b.find("huge"), std::string::npos);  // refused for its size, never sent
    }
    EXPECT_EQ(p.refused_now, 1);
    EXPECT_EQ(p.refused, 1);
    EXPECT_TRUE(w.state().refused.count("huge"));
    // A report refused on this computer gets the same flag in the saved file, so the add-on can
    // see it although the server never did.
    EXPECT_TRUE(flag(report_entry(w.table_of(file), "huge"), "refused"));
  }
}

TEST(ReportPass, RefusalsAndErrorsOfTheServer) {
  using Answer = kivtest::FakeReportServer::Answer;
  {
    // 413 on a batch of 3: each alone; a 500 on the second keeps the third waiting.
    World w;
    kivtest::ReportsDbSetup s;
    s.reports = small_reports("r", 3);
    w.write(w.era, "ACCOUNT1", s);
    // The first answer is for the whole batch, the second for r1 alone and the third for r2 alone.
    // The 500 stops the pass, so r3 is not tried and there are 3 posts.
    w.server.script({Answer{413}, Answer{200}, Answer{500}});
    const qv::ReportPass p = w.run(kNow);
    EXPECT_EQ(w.server.posts(), 3);
    EXPECT_EQ(p.status, qv::ReportPassStatus::Failed);
    EXPECT_EQ(p.reports_sent_now, 1);
    // r2, which got the error, and r3, which was never tried.
    EXPECT_EQ(p.waiting, 2);
    // The status is Failed, but what was taken before the stop is still recorded and marked. Items
    // sent one by one add no line of their own here.
    EXPECT_EQ(p.lines, (std::vector<std::string>{"Marked 1 report(s) sent in a _classic_era_ saved file."}));
    EXPECT_EQ(w.state().sent.count("r1"), 1u);
    EXPECT_EQ(w.state().last_status, 500);
    // The next pass sends the two that wait.
    const qv::ReportPass next = w.run(kNow + 3600);
    EXPECT_EQ(next.reports_sent_now, 2);
    // Each id is listed once: the batch answered with 413 left nothing on the server, and r1 is
    // not sent again by the next pass.
    EXPECT_EQ(w.server.item_ids(), (std::vector<std::string>{"r1", "r2", "r3"}));
  }
  {
    // 400 with "rejected" quoted, a batch of one: refused for good with a line.
    World w;
    kivtest::ReportsDbSetup s;
    s.reports = small_reports("r", 1);
    w.write(w.era, "ACCOUNT1", s);
    // The quotes are part of what is looked for: the same status without them is treated as a
    // passing error in the next case.
    w.server.script({Answer{400, R"({"error":"rejected"})"}});
    const qv::ReportPass p = w.run(kNow);
    EXPECT_EQ(p.status, qv::ReportPassStatus::TakenOrRefused);
    EXPECT_EQ(p.refused_now, 1);
    EXPECT_EQ(p.lines.front(), "The report server refused 1 item (400); it is not sent again.");
  }
  {
    // The word without its quotes is an error: a line and a stop.
    World w;
    kivtest::ReportsDbSetup s;
    // 25 reports would need two requests. The single post shows that the error stops the pass
    // before the second batch, and all 25 keep waiting.
    s.reports = small_reports("r", 25);
    w.write(w.era, "ACCOUNT1", s);
    w.server.script({Answer{400, "rejected"}});
    const qv::ReportPass p = w.run(kNow);
    EXPECT_EQ(p.status, qv::ReportPassStatus::Failed);
    EXPECT_EQ(w.server.posts(), 1);
    EXPECT_EQ(p.waiting, 25);
    EXPECT_EQ(p.lines, (std::vector<std::string>{"The report server answered 400; Dovrane Kiv tries again later."}));
  }
  {
    // A 2xx answer too large to read counts as no answer; the resend is taken once.
    World w;
    kivtest::ReportsDbSetup s;
    s.reports = small_reports("r", 2);
    w.write(w.era, "ACCOUNT1", s);
    // The server takes the items, but its answer cannot be read, so the pass cannot know. It
    // records nothing and sends them again, which works because the server knows the ids and keeps
    // their tickets.
    w.server.set_oversized_answers(true);
    const qv::ReportPass p = w.run(kNow);
    EXPECT_EQ(p.status, qv::ReportPassStatus::Failed);
    EXPECT_EQ(p.last_status, 0);
    ASSERT_EQ(p.lines.size(), 1u);
    // Only the start of the line is compared, as the rest is the text of the network error.
    EXPECT_EQ(p.lines[0].rfind("The report server could not be reached (", 0), 0u) << p.lines[0];
    EXPECT_TRUE(w.state().sent.empty());
    w.server.set_oversized_answers(false);
    const qv::ReportPass again = w.run(kNow + 60);
    EXPECT_EQ(again.reports_sent_now, 2);
    EXPECT_EQ(w.server.posts(), 2);
    EXPECT_EQ(w.server.item_ids().size(), 2u);
    EXPECT_EQ(w.book().tickets.at("r1").ticket, w.server.tickets().at("r1"));
  }
}

TEST(ReportPass, WhatIsQueuedAndCounted) {
  World w;
  kivtest::ReportsDbSetup s;
  std::vector<qv::Value> r = small_reports("r", 6);
  // Returns a new value with the flag set; the report passed in is copied, not changed.
  auto with = [](qv::Value v, const char* key, bool b) {
    qv::Table t = v.as_table();
    t.set(key, b);
    return qv::table_value(std::move(t));
  };
  r[0] = with(r[0], "keepLocal", true);
  // keepLocal wins over sendOnce: r2 is counted in kept_local and does not reach the server.
  r[1] = with(with(r[1], "keepLocal", true), "sendOnce", true);
  // sendOnce on its own gets a report out even though sending is off for the account.
  r[2] = with(r[2], "sendOnce", true);
  r[3] = with(r[3], "sent", true);
  r[4] = with(r[4], "refused", true);
  s.reports = r;
  s.send = false;  // sending is off in the game for this account
  s.errors = {{qv::Value("e1"), kivtest::sample_error("e1", 1)}};
  w.write(w.era, "ACCOUNT1", s);
  const qv::ReportPass p = w.run(kNow);
  EXPECT_EQ(p.kept_local, 2);
  // The one withheld report is r6, the only one without a flag. r1 and r2 are kept local, r3 is
  // sent, and r4 and r5 were settled earlier.
  EXPECT_EQ(p.withheld, 1);
  EXPECT_EQ(p.accounts_off, 1);
  EXPECT_EQ(p.sent, 2);  // r4 was flagged, r3 (sendOnce) went now
  EXPECT_EQ(p.refused, 1);
  EXPECT_EQ(p.reports_sent_now, 1);
  EXPECT_EQ(p.errors_waiting, 0);  // error records are not looked at
  EXPECT_EQ(w.server.item_ids(), (std::vector<std::string>{"r3"}));
}

TEST(ReportPass, ErrorRecordsAreSentAgainOnlyWhenTheyGrewAndADayPassed) {
  World w;
  kivtest::ReportsDbSetup s;
  s.install_id = "inst0001";
  // Record "b" is set up without a usable count. It is stored as 1, so it does not grow and is not
  // sent a second time.
  s.errors = {{qv::Value("a"), kivtest::sample_error("a", 3)}, {qv::Value("b"), kivtest::sample_error("b", -1)}};
  w.write(w.era, "ACCOUNT1", s);
  EXPECT_EQ(w.run(kNow).sent_now, 2);
  // Count 3 -> 4: not within the day, then at exactly one day.
  s.errors = {{qv::Value("a"), kivtest::sample_error("a", 4)}, {qv::Value("b"), kivtest::sample_error("b", -1)}};
  w.write(w.era, "ACCOUNT1", s);
  // One second short of a day. The grown record is neither sent nor counted as waiting until the
  // day is over.
  const qv::ReportPass early = w.run(kNow + 86399);
  EXPECT_EQ(early.errors_waiting, 0);
  EXPECT_EQ(early.sent_now, 0);
  const qv::ReportPass later = w.run(kNow + 86400);
  EXPECT_EQ(later.sent_now, 1);  // "b" without a count stays at 1 and is not sent again
  EXPECT_EQ(w.state().errors.at("inst0001:a").count, 4);
  EXPECT_EQ(w.state().errors.at("inst0001:b").count, 1);
  // Marks older than 400 days are forgotten.
  w.write(w.era, "ACCOUNT1", kivtest::ReportsDbSetup{});
  // 34560000 seconds are 400 days. The newest mark, that of "a", was made at kNow + 86400, so this
  // pass runs one second after its limit.
  w.run(kNow + 86400 + 34560001);
  EXPECT_TRUE(w.state().errors.empty());
}

TEST(ReportPass, StoreFailuresStopEarlyAndLeaveEverythingAlone) {
  // Either document being unreadable ends the pass before the first post. Without the send state,
  // reports could go out twice; without the book, their ticket numbers would have no place to go.
  for (const char* doc : {"report-sends", "report-tickets"}) {
    World w;
    kivtest::ReportsDbSetup s;
    s.reports = small_reports("r", 2);
    w.write(w.era, "ACCOUNT1", s);
    // The store has not saved anything yet, so its folder has to be made before a broken document
    // can be put there.
    std::filesystem::create_directories(w.data_dir);
    kivtest::GameFixture::write_file(w.store.path_of(doc), "DovraneKivData = {");
    const auto game_before = snapshot(w.game.root());
    const auto data_before = snapshot(w.data_dir);
    const qv::ReportPass p = w.run(kNow);
    EXPECT_EQ(p.status, qv::ReportPassStatus::DidNotRun) << doc;
    EXPECT_EQ(p.message, std::string(doc) == "report-sends" ? qv::kReportSendsUnreadable : qv::kTicketBookUnreadable);
    EXPECT_EQ(w.server.posts(), 0);
    EXPECT_EQ(snapshot(w.game.root()), game_before);
    EXPECT_EQ(snapshot(w.data_dir), data_before);
  }
  {
    // The ticket book cannot be saved after a 2xx: status 4, the batch is
    // not recorded and is sent again (and keeps its ticket).
    World w;
    kivtest::ReportsDbSetup s;
    s.reports = small_reports("r", 2);
    const std::string file = w.write(w.era, "ACCOUNT1", s);
    // The book is saved before the batch is recorded as sent. In the other order a failure here
    // would leave reports that count as sent, are not sent again and have lost their ticket
    // numbers.
    w.fs.fail(kivtest::FsOp::Rename, 1, "report-tickets");
    const qv::ReportPass p = w.run(kNow);
    EXPECT_EQ(p.status, qv::ReportPassStatus::Failed);
    EXPECT_EQ(p.sent_now, 0);
    ASSERT_FALSE(p.lines.empty());
    EXPECT_EQ(p.lines[0].rfind("Dovrane Kiv could not save the ticket numbers: ", 0), 0u);
    EXPECT_TRUE(w.state().sent.empty());
    EXPECT_FALSE(flag(report_entry(w.table_of(file), "r1"), "sent"));
    w.fs.clear_rules();
    const qv::ReportPass again = w.run(kNow + 60);
    EXPECT_EQ(again.reports_sent_now, 2);
    EXPECT_EQ(w.server.posts(), 2);
    // The server gives a repeated id the ticket it already has, so two posts of the same two
    // reports still make two tickets.
    EXPECT_EQ(w.server.tickets().size(), 2u);
    EXPECT_EQ(w.book().tickets.at("r1").ticket, "DS-0001");
  }
  {
    // The send state cannot be saved: no marks.
    World w;
    kivtest::ReportsDbSetup s;
    s.reports = small_reports("r", 1);
    const std::string file = w.write(w.era, "ACCOUNT1", s);
    const std::string before = kivtest::TempDir::read(file);
    // fail_from makes the later renames fail as well, so another save in the same pass cannot
    // succeed and let the marks through.
    w.fs.fail_from(kivtest::FsOp::Rename, 1, "report-sends");
    const qv::ReportPass p = w.run(kNow);
    EXPECT_EQ(p.status, qv::ReportPassStatus::Failed);
    EXPECT_EQ(p.marked, 0);
    // The file is not written at all, not even for its "kiv" table. Marks wait until the send
    // state is on disk.
    EXPECT_EQ(kivtest::TempDir::read(file), before);
    EXPECT_EQ(p.lines.back().rfind("Dovrane Kiv could not save its list of sent reports: ", 0), 0u);
  }
}

TEST(ReportPass, GameRunningLeavesTheMarksWaiting) {
  World w;
  kivtest::ReportsDbSetup s;
  s.reports = small_reports("r", 2);
  const std::string file = w.write(w.era, "ACCOUNT1", s);
  const std::string before = kivtest::TempDir::read(file);
  // The game writes its saved files itself when a character logs out or the interface reloads, so
  // marks made while it runs would be overwritten. Sending does not touch those files and goes on.
  w.wow.on = true;
  const qv::ReportPass p = w.run(kNow);
  EXPECT_EQ(p.reports_sent_now, 2);
  EXPECT_EQ(p.marks_waiting, 2);
  EXPECT_EQ(p.to_mark, 2);
  EXPECT_EQ(p.marked, 0);
  EXPECT_EQ(kivtest::TempDir::read(file), before);
  w.wow.on = false;
  // The marks are caught up from the stored send state. The post count stays at 1, so nothing had
  // to be sent again for them.
  const qv::ReportPass later = w.run(kNow + 60);
  EXPECT_EQ(later.marked, 2);
  EXPECT_EQ(later.to_mark, 0);
  EXPECT_EQ(w.server.posts(), 1);
}

TEST(ReportPass, DryRunCountsLikeSendingSwitchedOffAndWritesNothing) {
  World w;
  kivtest::ReportsDbSetup s;
  s.reports = small_reports("r", 3);
  s.errors = {{qv::Value("x"), kivtest::sample_error("x", 1)}};
  w.write(w.era, "ACCOUNT1", s);
  // The same reports under a second game version with sending off there: 3 are then waiting in one
  // file and 3 withheld in the other.
  kivtest::ReportsDbSetup off = s;
  off.send = false;
  w.write(w.forever, "ACCOUNT1", off);
  // The snapshot takes in the whole temporary folder, so a store document written by the dry run
  // would show up as well as a changed saved file.
  const auto before = snapshot(w.tmp.path());
  const qv::ReportPass dry = w.run(kNow, false);
  EXPECT_EQ(dry.status, qv::ReportPassStatus::NothingHappened);
  EXPECT_EQ(snapshot(w.tmp.path()), before);
  qv::ReportConfig c = w.config();
  c.enabled = false;
  const qv::ReportPass switched = w.run(kNow, c);
  EXPECT_EQ(switched.status, qv::ReportPassStatus::SendingOff);
  EXPECT_EQ(switched.message, "Sending is switched off in Dovrane Kiv's report settings.");
  EXPECT_EQ(w.server.posts(), 0);
  // Both runs must count alike, so that a dry run tells the player the same numbers as a pass with
  // sending off.
  for (const auto& [a, b] : {std::pair{dry.waiting, switched.waiting},
                             {dry.sent, switched.sent},
                             {dry.refused, switched.refused},
                             {dry.withheld, switched.withheld},
                             {dry.kept_local, switched.kept_local},
                             {dry.errors_waiting, switched.errors_waiting}})
    EXPECT_EQ(a, b);
  EXPECT_EQ(dry.waiting, 3);
  EXPECT_EQ(dry.withheld, 3);
  // Sending is switched on again so that the pass gets as far as the address; otherwise the
  // message would be the one about the switch.
  c.enabled = true;
  c.endpoint = "https://elsewhere.example/v1/reports";
  EXPECT_EQ(w.run(kNow, c).message, "The report address is not a safe one.");
}

TEST(ReportItems, MaskingCreditAndFields) {
  // A name of two bytes is left alone in keys as well as in strings, since so short a text turns
  // up inside ordinary words.
  EXPECT_EQ(qv::to_json(qv::mask_account(*qv::from_json(R"({"AB":"xABy"})"), "AB")), R"({"AB":"xABy"})");
  // Keys are masked like strings, and a match may be part of a longer text: "ABCABCAB" holds the
  // name twice, and the "AB" left over stays.
  EXPECT_EQ(qv::to_json(qv::mask_account(*qv::from_json(R"({"ABCx":{"n":"ABCABCAB","m":["ABC"]}})"), "ABC")),
            R"({"<account>x":{"m":["<account>"],"n":"<account><account>AB"}})");
  EXPECT_EQ(qv::mask_account(qv::Value("aaaa"), "aa").as_string(), "aaaa");
  // Matches are taken from the left and do not overlap: the first three letters are replaced, and
  // the two that remain are too few for another match.
  EXPECT_EQ(qv::mask_account(qv::Value("aaaaa"), "aaa").as_string(), "<account>aa");

  EXPECT_EQ(qv::clean_credit(std::string(50, 'c')), std::string(40, 'c'));
  // 41 characters are cut to 40, which leaves a space at the end. The result of 39 shows that the
  // text is trimmed after the cut as well.
  EXPECT_EQ(qv::clean_credit(std::string(39, 'c') + " d"), std::string(39, 'c'));
  // Once the control characters and direction marks are gone only spaces remain, and trimming
  // leaves an empty credit.
  EXPECT_EQ(qv::clean_credit(" \t\xe2\x80\x8f \xe2\x81\xa6 "), "");
  // The literal is split because B is a hex digit and would otherwise be read as part of the \xff
  // escape. The invalid byte and the control character are dropped, while the valid two-byte
  // letter is kept.
  EXPECT_EQ(qv::clean_credit("A\xff"
                             "B\xc3\xa9\x7f"),
            "AB\xc3\xa9");
  EXPECT_EQ(qv::clean_credit("x\xe2\x80\xaey"), "xy");

  // The record starts with "note", but the result starts with "id": the order comes from the field
  // list. "zzz" is not in that list and is dropped.
  const qv::Value picked = qv::pick_fields(*qv::from_json(R"({"note":"n","id":"i","zzz":1})"), qv::report_fields());
  EXPECT_EQ(picked.as_table().entries()[0].key.as_string(), "id");
  EXPECT_EQ(picked.as_table().size(), 2u);

  std::vector<qv::ReportItem> items(2);
  items[0].json = R"({"a":1})";
  items[1].json = R"({"b":2})";
  EXPECT_EQ(qv::batch_body(items), R"({"schema":1,"sender":"dovrane-kiv/0.9.0","items":[{"a":1},{"b":2}]})");
  // The size has to match to the byte, as a batch judged by a smaller number could go over the
  // request limit.
  EXPECT_EQ(qv::batch_body_size(items), qv::batch_body(items).size());
}

TEST(ReportMarks, TheEditAndTheKivTable) {
  const std::map<std::string, double> sent = {{"s1", 100.7}, {"s2", 50}};
  const std::set<std::string> ids_sent = {"s1", "s2"}, ids_refused = {"q1", "q2"};
  int count = 0;
  bool kiv = false;
  const qv::mark_reports edit{&count, &kiv, false, 100, &ids_sent, &ids_refused, &sent};
  // Four cases: s1 gets the flag and a time; s2 has the flag and stays without a time; q1 is in
  // the refused set but already sent, so it is not changed; q2 becomes refused. That makes two
  // changes.
  const qv::Value table = *qv::from_json(
      R"({"reports":[{"id":"s1","sent":false},{"id":"s2","sent":true},{"id":"q1","sent":true},{"id":"q2"}]})");
  const std::optional<qv::Value> out = edit(table);
  ASSERT_TRUE(out);
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(kiv);  // sending not allowed: "kiv" left alone
  // The time written for s1 is the whole number 100, although its stored time is 100.7.
  EXPECT_EQ(qv::to_json(*out),
            R"({"reports":[{"id":"s1","sent":true,"sentAt":100},{"id":"s2","sent":true},{"id":"q1","sent":true},)"
            R"({"id":"q2","refused":true}]})");
  EXPECT_FALSE(edit(qv::Value("not a table")));
  // Running the edit on its own result gives nothing, so a file that is already marked needs no
  // new write.
  EXPECT_FALSE(edit(*out));  // flags already there: nothing to change

  // The "kiv" table.
  EXPECT_FALSE(
      qv::kiv_table_update(*qv::from_json(R"({"kiv":{"installed":true,"version":"0.9.9.7","lastSent":9}})"), 9));
  // lastSent does not go backwards: 99 stays although 9 is offered. The version is brought up to
  // date, and the unknown field "x" is kept.
  EXPECT_EQ(qv::to_json(*qv::kiv_table_update(
                *qv::from_json(R"({"kiv":{"installed":true,"version":"0.9.9.6","lastSent":99,"x":1}})"), 9)),
            R"({"installed":true,"lastSent":99,"version":"0.9.9.7","x":1})");
  // With a last-sent time of 0 the field is left out, so a new table does not claim a send that
  // never happened.
  EXPECT_EQ(qv::to_json(*qv::kiv_table_update(*qv::from_json("{}"), 0)), R"({"installed":true,"version":"0.9.9.7"})");
  EXPECT_EQ(qv::to_json(*qv::kiv_table_update(
                *qv::from_json(R"({"kiv":{"installed":true,"version":"0.9.9.7","lastSent":5}})"), 9)),
            R"({"installed":true,"lastSent":9,"version":"0.9.9.7"})");
}

TEST(ReportMarks, KnownSentReportsAreMarkedWithSendingOffButKivIsNotTouched) {
  World w;
  kivtest::ReportsDbSetup s;
  s.reports = small_reports("r", 2);
  const std::string file = w.write(w.era, "ACCOUNT1", s);
  // The send state already knows r1 (say, from another computer's pass).
  qv::ReportSendState st;
  // Only r1 is known as sent, so r2 shows that marking follows the send state and not merely
  // presence in the file.
  st.sent["r1"] = kNow - 5;
  ASSERT_EQ(w.store.save("report-sends", qv::state_to_value(st), false).status, qv::StoreStatus::ok);
  qv::ReportConfig c = w.config();
  c.enabled = false;
  const qv::ReportPass p = w.run(kNow, c);
  EXPECT_EQ(p.status, qv::ReportPassStatus::SendingOff);
  // Marking needs no post, so it goes on with sending off. The "kiv" table is written only when
  // sending is allowed, so it must not appear in this file.
  EXPECT_EQ(p.marked, 1);
  EXPECT_EQ(p.kiv_tables, 0);
  const qv::Value t = w.table_of(file);
  EXPECT_TRUE(flag(report_entry(t, "r1"), "sent"));
  EXPECT_FALSE(t.as_table().find("kiv"));
  EXPECT_FALSE(flag(report_entry(t, "r2"), "sent"));
}

}  // namespace
