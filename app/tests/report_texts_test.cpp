// The words of the reports card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/report_texts.h"
#include "app/texts.h"
#include "ops_world.h"
#include "tz_guard.h"

namespace {

// Ends a card that has something sent or waiting. The "No problem reports to send." card and the
// one for a pass that did not run go without it.
const std::string kClosing = "Only what the game's \"Show what we'll send\" listed is sent.";
// The long form, used while no try has been made yet. After a try that was answered with 200, the
// card uses a shorter sentence without the bracketed part.
const std::string kNextTime =
    "They go out the next time Dovrane Kiv sends (shortly after it opens, then once an hour while it is open).";

// Builds a ticket record from its name. ticket_name_valid also writes the number it parses into
// r.number, so "DS-0042" gives 42 and name and number cannot disagree.
qv::TicketRecord rec(const std::string& ticket, const std::string& status, const std::string& fixed_in = "",
                     const std::string& reply = "") {
  qv::TicketRecord r;
  r.ticket = ticket;
  qv::ticket_name_valid(ticket, &r.number);
  r.status = status;
  r.fixed_in = fixed_in;
  r.reply = reply;
  return r;
}

// The parameters are not in TicketNote's order: is_new comes before fixed_in here and after it in
// the struct, so that most calls can leave out the tail.
qv::TicketNote note(const std::string& ticket, const std::string& status, bool is_new = false,
                    const std::string& fixed_in = "", const std::string& reply = "", bool reply_only = false) {
  return qv::TicketNote{ticket, status, fixed_in, is_new, reply, reply_only};
}

TEST(ReportTexts, StatusWordsLinesAndNews) {
  // "fixed" is listed twice because the version is added only when there is one, and "reopened"
  // shares its words with "new".
  const struct {
    const char* status;
    const char* fixed_in;
    const char* words;
  } statuses[] = {{"new", "", "received"},
                  {"triaged", "", "being looked at"},
                  {"in_fix", "", "being fixed"},
                  {"fix_ready", "", "fix ready for the next update"},
                  {"fixed", "", "fixed"},
                  {"fixed", "2.4.1", "fixed in 2.4.1"},
                  {"wont_fix", "", "closed, no change planned"},
                  {"duplicate", "", "closed, the same as another report"},
                  {"reopened", "", "received"}};
  for (const auto& c : statuses) EXPECT_EQ(kiv::ticket_status_words(c.status, c.fixed_in), c.words) << c.status;

  EXPECT_EQ(kiv::ticket_line(rec("DS-0042", "in_fix")), "DS-0042 \xc2\xb7 being fixed");
  // The reply is trimmed before it is shown: the leading space and the line break are gone. In the
  // next check the reply is control characters only, so nothing is left and the whole "Reply:"
  // part is dropped.
  EXPECT_EQ(kiv::ticket_line(rec("DS-0042", "fixed", "1.2", " Thanks!\n")),
            "DS-0042 \xc2\xb7 fixed in 1.2 \xc2\xb7 Reply: Thanks!");
  EXPECT_EQ(kiv::ticket_line(rec("DS-0042", "new", "", "\x01\x02\x7f")), "DS-0042 \xc2\xb7 received");

  // One row for each way a line is chosen: a new ticket, a reply without a status change, a fix
  // with and without a version, and another status, which falls back to the row form. In the last
  // row the reply cleans down to nothing, so "New reply on" would have nothing to show and the
  // status is given instead.
  const struct {
    qv::TicketNote n;
    const char* line;
  } news[] = {
      {note("DS-0001", "new", true), "Report DS-0001 received."},
      {note("DS-0001", "triaged", false, "", "Looking", true), "New reply on DS-0001: Looking"},
      {note("DS-0001", "fixed", false, "1.15.2", "Done"), "DS-0001 was fixed in 1.15.2. Thank you. Reply: Done"},
      {note("DS-0001", "fixed"), "DS-0001 was fixed. Thank you."},
      {note("DS-0001", "wont_fix", false, "", "Sorry"),
       "DS-0001 \xc2\xb7 closed, no change planned \xc2\xb7 Reply: Sorry"},
      {note("DS-0001", "triaged", false, "", "\x01", true), "DS-0001 \xc2\xb7 being looked at"},
  };
  for (const auto& c : news) EXPECT_EQ(kiv::ticket_news_line(c.n), c.line);
  // Only 1 takes the singular; 0 takes the plural.
  EXPECT_EQ(kiv::count_words(1, "a", "b"), "1 a");
  EXPECT_EQ(kiv::count_words(0, "a", "b"), "0 b");
}

TEST(ReportTexts, TheCard) {
  // The card prints the time of the last try, so the time zone is pinned for the whole test.
  kivtest::TzGuard tz("UTC");
  {
    qv::ReportPass p;
    // The pass carries no reason text here, so the card's single line is empty. Counts and the
    // closing line are left out, since a pass that did not run has none to give.
    p.status = qv::ReportPassStatus::DidNotRun;
    EXPECT_EQ(kiv::reports_words(p, true, "", nullptr), (kiv::Words{"Problem reports can't be sent right now.", {""}}));
  }
  {
    qv::ReportPass p;
    p.waiting = 2;
    p.sent = 5;
    EXPECT_EQ(kiv::reports_words(p, true, "", nullptr),
              (kiv::Words{"Problem reports: 2 waiting, 5 sent.", {kNextTime, kClosing}}));
  }
  {
    qv::ReportPass p;
    p.sent = 1;
    EXPECT_EQ(kiv::reports_words(p, true, "", nullptr),
              (kiv::Words{"Problem reports: 0 waiting, 1 sent.", {kClosing}}));
  }
  {
    qv::ReportPass p;
    // A report kept on this computer counts as neither waiting nor sent. The headline therefore
    // says there is nothing to send, and a line below explains the one that stays.
    p.kept_local = 1;
    EXPECT_EQ(kiv::reports_words(p, true, "", nullptr),
              (kiv::Words{"No problem reports to send.",
                          {"When you report a problem in the game (Report a Problem, then Send), Dovrane Kiv sends it "
                           "from here.",
                           "1 report stays on this computer, as chosen in the game (\"Keep it on this computer\"). "
                           "Dovrane Kiv never sends it."}}));
  }
  {
    qv::ReportPass p;
    p.waiting = 1;
    p.last_at = 1700000000;
    // From here the same pass is reused with only last_status changed: 503 is quoted as the
    // server's answer, 0 means no answer came, and 200 leaves just the plain next-time sentence.
    p.last_status = 503;
    const kiv::Words w = kiv::reports_words(p, true, "", nullptr);
    EXPECT_EQ(w.lines[0], "The report server answered 503 at the last try (" + kiv::central_time_text(1700000000) +
                              "). Dovrane Kiv tries again within the hour.");
    p.last_status = 0;
    EXPECT_EQ(kiv::reports_words(p, true, "", nullptr).lines[0],
              "The report server could not be reached at the last try (" + kiv::central_time_text(1700000000) +
                  "). They stay on this computer and Dovrane Kiv tries again within the hour.");
    p.last_status = 200;
    EXPECT_EQ(kiv::reports_words(p, true, "", nullptr).lines[0], "They go out the next time Dovrane Kiv sends.");
    // With sending off, that is said in place of any result of the last try. A text passed as the
    // third argument replaces the default sentence.
    EXPECT_EQ(kiv::reports_words(p, false, "", nullptr).lines[0], "Sending is switched off in Dovrane Kiv.");
    EXPECT_EQ(kiv::reports_words(p, false, "Off here.", nullptr).lines[0], "Off here.");
  }
  {
    // Every line in its order.
    qv::ReportPass p;
    // The counts mix 1 and larger numbers, so singular and plural wording are both covered, as in
    // "1 noted Dovrane Suite problem" and "2 reports".
    p.waiting = 1;
    p.refused = 2;
    p.errors_waiting = 1;
    p.to_mark = 1;
    p.accounts_off = 2;
    p.withheld = 3;
    p.kept_local = 2;
    p.files_unchanged = 1;
    const kiv::Words w = kiv::reports_words(p, true, "", nullptr);
    EXPECT_EQ(w.lines, (std::vector<std::string>{
                           "2 reports were not accepted by the report server and will not be sent again.", kNextTime,
                           "Also waiting: 1 noted Dovrane Suite problem.",
                           "1 report shows its new status in the game once World of Warcraft is closed: Dovrane Kiv "
                           "only changes the game's saved file while the game is closed.",
                           "Sending is off in the game for 2 accounts, so 3 reports stay on this computer. Turn it on "
                           "in the game's Reports and privacy settings.",
                           "2 reports stay on this computer, as chosen in the game (\"Keep it on this computer\"). "
                           "Dovrane Kiv never sends them.",
                           "A saved file could not be changed this time; it was left as it was, and Dovrane Kiv tries "
                           "again later.",
                           kClosing}));
    // With no report held back, the sentence about switched-off accounts changes its wording but
    // keeps its place: index 4, after the refused, next-time, also-waiting and to-mark lines.
    p.withheld = 0;
    p.accounts_off = 1;
    EXPECT_EQ(kiv::reports_words(p, true, "", nullptr).lines[4],
              "Sending is off in the game for 1 account. Only a report the player marked \"Send this one\" is sent "
              "from it.");
  }
}

TEST(ReportTexts, TicketLinesOfTheCard) {
  qv::ReportPass p;
  p.sent = 9;
  kiv::TicketsView t;
  // Seven news lines are cut to five plus "and 2 more updates.".
  for (int i = 1; i <= 7; ++i) t.news.push_back(note(qv::ticket_name(i), "new", true));
  // DS-0001 already has a news line, so its row is left out and only DS-0009 is listed as a row.
  t.rows = {rec("DS-0001", "new"), rec("DS-0009", "fixed", "1.2")};
  t.more = 3;
  const kiv::Words w = kiv::reports_words(p, true, "", &t);
  EXPECT_EQ(w.lines, (std::vector<std::string>{
                         "Report DS-0001 received.", "Report DS-0002 received.", "Report DS-0003 received.",
                         "Report DS-0004 received.", "Report DS-0005 received.", "and 2 more updates.",
                         "DS-0009 \xc2\xb7 fixed in 1.2", "and 3 more reports with a ticket number.", kClosing}));
  // Six news lines leave exactly one over, which gives the singular. The indexes follow from the
  // cut: 0 to 4 are news, 5 is the rest of the news, 6 the DS-0009 row and 7 the rest of the rows.
  t.news.resize(6);
  t.more = 1;
  const kiv::Words one = kiv::reports_words(p, true, "", &t);
  EXPECT_EQ(one.lines[5], "and 1 more update.");
  EXPECT_EQ(one.lines[7], "and 1 more report with a ticket number.");
}

}  // namespace
