// The install count: its document, the notice answer and the switch, and the
// one attempt through the real poster against the fake over HTTPS.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "core/json.h"
#include "net/qt_report_poster.h"
#include "reports/install_ping.h"
#include "testsupport/fault_fs.h"
#include "testsupport/net/fake_report_server.h"
#include "testsupport/net/https_server.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

// The fixed "now" handed to each attempt made here, so stored times such as sentAt can be compared
// exactly. The tool test passes the same number as --now.
constexpr double kNow = 1700000000;

// One world per case: a fresh data directory, a store on a file system that can be told to fail,
// and a fake server. The order of the members matters, because the store is built from fs and tmp
// and the ping from the store. The test certificate is trusted in the constructor, before a test
// can post.
struct Ping {
  Ping() { kivtest::trust_test_ca(); }
  kivtest::TempDir tmp;
  kivtest::FaultFs fs;
  qv::KivStore store{&fs, tmp.sub("data")};
  qv::InstallPing ping{store};
  kivtest::FakeReportServer server;
  kivui::QtReportPoster poster{5000};
  // Reads the raw bytes past the store, so a test can show that an unreadable document was left as
  // it was.
  std::string doc() const { return kivtest::TempDir::read(store.path_of("install-ping")); }
  // The system is passed in because this build reports "linux", which is refused before a post;
  // "mac" lets an attempt reach the server.
  qv::InstallPingOutcome attempt(const std::string& os = "mac", const std::string& version = "0.9.9.7") {
    return ping.attempt(&poster, kNow, server.install_url(), version, os);
  }
};

TEST(InstallPingRules, BodyAndDocument) {
  EXPECT_EQ(qv::install_ping_body("0.9.9.7", "mac"), R"({"event":"install","version":"0.9.9.7","os":"mac"})");
  EXPECT_EQ(qv::install_ping_body("1.0", "windows"), R"({"event":"install","version":"1.0","os":"windows"})");
  // An empty body is how a refusal is told: an unknown system, an empty version or a letter in the
  // version.
  EXPECT_EQ(qv::install_ping_body("0.9.9.7", "linux"), "");
  EXPECT_EQ(qv::install_ping_body("", "mac"), "");
  EXPECT_EQ(qv::install_ping_body("0.9a", "mac"), "");
  // 32 characters is the longest version taken; with 33 the body is empty.
  EXPECT_EQ(qv::install_ping_body(std::string(32, '1'), "mac").empty(), false);
  EXPECT_EQ(qv::install_ping_body(std::string(33, '1'), "mac"), "");
  EXPECT_EQ(qv::install_ping_os(), "linux");

  qv::InstallPingState s;
  // A time that was never set is left out of the document instead of being written as 0, so sentAt
  // and lastTry are missing here.
  EXPECT_EQ(qv::to_json(qv::install_ping_state_to_value(s)),
            R"({"lastStatus":0,"noticeDismissed":false,"send":true,"sent":false,"tries":0,"trying":false})");
  std::vector<std::string> keys;
  s.sent_at = 5;
  s.last_try = 4;
  const qv::Value doc = qv::install_ping_state_to_value(s);
  // The stored order is read from the entries, since to_json sorts the keys and would hide a
  // change of order.
  for (const auto& e : doc.as_table().entries()) keys.emplace_back(e.key.as_string());
  EXPECT_EQ(keys, (std::vector<std::string>{"noticeDismissed", "send", "sent", "trying", "sentAt", "lastTry",
                                            "lastStatus", "tries"}));
  // A field of the wrong type falls back to its default and the others are still read: 1 is no
  // boolean, so the notice stays open, and "x" gives 0. Numbers are fitted to int: 204.9 loses its
  // fraction, and 1e12 is held at the largest int, as converting it directly would be undefined.
  const qv::InstallPingState r = qv::install_ping_state_from_value(*qv::from_json(
      R"({"noticeDismissed":1,"send":"no","sent":true,"sentAt":"x","lastTry":9.5,"lastStatus":204.9,"tries":1e12})"));
  EXPECT_FALSE(r.notice_dismissed);
  EXPECT_TRUE(r.send);  // "no" is not a boolean
  EXPECT_TRUE(r.sent);
  EXPECT_EQ(r.sent_at, 0);
  EXPECT_EQ(r.last_try, 9.5);
  EXPECT_EQ(r.last_status, 204);
  EXPECT_EQ(r.tries, std::numeric_limits<int>::max());
}

TEST(InstallPingRules, NoticeAndSwitch) {
  Ping p;
  EXPECT_TRUE(p.ping.should_show_notice());
  EXPECT_TRUE(p.ping.store_usable());
  // Answering the notice stores two things at once: that it was answered, and the choice itself.
  // The switch below changes only the choice, so the notice does not come back.
  EXPECT_EQ(p.ping.continue_notice(false).status, qv::StoreStatus::ok);
  EXPECT_FALSE(p.ping.should_show_notice());
  EXPECT_FALSE(p.ping.state().send);
  EXPECT_EQ(p.attempt().kind, qv::InstallPingKind::SwitchedOff);
  EXPECT_EQ(p.ping.set_send(true).status, qv::StoreStatus::ok);
  EXPECT_TRUE(p.ping.state().notice_dismissed);

  Ping bad;
  // With an unreadable document the notice stays hidden, as its answer could not be kept. Both
  // ways of saving report "unreadable" instead of writing over the file.
  kivtest::TempDir::read(bad.tmp.write("data/install-ping.lua", "not a document"));
  EXPECT_FALSE(bad.ping.should_show_notice());
  EXPECT_FALSE(bad.ping.store_usable());
  const qv::StoreSaveResult r = bad.ping.continue_notice(true);
  EXPECT_EQ(r.status, qv::StoreStatus::unreadable);
  EXPECT_EQ(r.message, "Dovrane Kiv's install count file could not be read; it was left alone");
  EXPECT_EQ(bad.ping.set_send(false).status, qv::StoreStatus::unreadable);
  EXPECT_EQ(bad.doc(), "not a document");
}

TEST(InstallPingAttempt, EveryKind) {
  {
    Ping p;  // not answered, then answered: no answer from the server, then a retry
    // The stored default for "send" is true, but that alone does not permit a post; the notice has
    // to be answered first.
    EXPECT_EQ(p.attempt().kind, qv::InstallPingKind::NoticeUnanswered);
    ASSERT_EQ(p.ping.continue_notice(true).status, qv::StoreStatus::ok);
    p.server.set_install_status(0);  // hangs: the poster gives up
    // A poster with a limit of 300 instead of the fixture's 5000 keeps the wait for the hanging
    // server short.
    kivui::QtReportPoster quick(300);
    qv::InstallPingOutcome o = p.ping.attempt(&quick, kNow, p.server.install_url(), "0.9.9.7", "mac");
    EXPECT_EQ(o.kind, qv::InstallPingKind::NoAnswer);
    EXPECT_TRUE(o.posted);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.text, "no answer yet; tried again at a later launch");
    qv::InstallPingState s = p.ping.state();
    // The try is counted although no answer came, and "trying" is cleared again once the outcome
    // is saved. Had it stayed set, the retry below would count as already sent.
    EXPECT_EQ(s.tries, 1);
    EXPECT_FALSE(s.trying);
    EXPECT_FALSE(s.sent);
    EXPECT_EQ(s.last_try, kNow);
    p.server.set_install_status(204);
    o = p.attempt();
    EXPECT_EQ(o.kind, qv::InstallPingKind::Sent);
    EXPECT_EQ(o.status, 204);
    EXPECT_EQ(o.text, "the install count was sent");
    s = p.ping.state();
    EXPECT_EQ(s.tries, 2);
    EXPECT_TRUE(s.sent);
    EXPECT_EQ(s.sent_at, kNow);
    EXPECT_EQ(s.last_status, 204);
    // The given-up post reaches the server only when the connection was made
    // in time (not always so on a slow, loaded machine); the sent count is.
    const int posted = p.server.install_posts();
    EXPECT_GE(posted, 1);
    EXPECT_LE(posted, 2);
    EXPECT_EQ(p.attempt().kind, qv::InstallPingKind::AlreadySent);
    EXPECT_EQ(p.attempt().text, "the install count was sent before");
    EXPECT_EQ(p.server.install_posts(), posted);  // sent before: nothing more is posted
    EXPECT_TRUE(p.server.problems().empty());
    // Only the last body is compared, because the given-up post may or may not have arrived before
    // it.
    EXPECT_EQ(p.server.install_bodies().back(), R"({"event":"install","version":"0.9.9.7","os":"mac"})");
  }
  // The server does answer here, yet both statuses give NoAnswer, so a later launch may try again.
  // The real status is kept in the outcome and in the document.
  for (int status : {300, 500}) {
    Ping p;
    p.ping.continue_notice(true);
    p.server.set_install_status(status);
    const qv::InstallPingOutcome o = p.attempt("windows");
    EXPECT_EQ(o.kind, qv::InstallPingKind::NoAnswer) << status;
    EXPECT_EQ(o.status, status);
    EXPECT_EQ(p.ping.state().last_status, status);
  }
  {
    Ping p;  // refusals that post nothing
    p.ping.continue_notice(true);
    // An unknown system, an empty version and an overlong one: the inputs for which
    // install_ping_body gives an empty body.
    for (const auto& [os, version] :
         {std::pair{"linux", "0.9.9.7"}, {"mac", ""}, {"mac", "111111111111111111111111111111111"}})
      EXPECT_EQ(p.attempt(os, version).kind, qv::InstallPingKind::NotThisSystem) << os << version;
    EXPECT_EQ(p.ping.attempt(&p.poster, kNow, "https://elsewhere.example/v1/install", "0.9.9.7", "mac").kind,
              qv::InstallPingKind::AddressRefused);
    EXPECT_EQ(p.ping.attempt(nullptr, kNow, p.server.install_url(), "0.9.9.7", "mac").kind,
              qv::InstallPingKind::NoPoster);
    // Writes by hand what a process leaves behind when it ends between the save before the post
    // and the save after it.
    qv::InstallPingState s = p.ping.state();
    s.trying = true;
    p.ping.save(s);
    const qv::InstallPingOutcome o = p.attempt();
    EXPECT_EQ(o.kind, qv::InstallPingKind::AlreadySent);
    EXPECT_EQ(o.text, "an earlier try's outcome was never written down, so it counts as sent");
    EXPECT_EQ(p.server.install_posts(), 0);
  }
  {
    Ping p;  // unreadable: kind 0, left byte-identical
    p.tmp.write("data/install-ping.lua", "DovraneKivData = {");
    EXPECT_EQ(p.attempt().kind, qv::InstallPingKind::Unreadable);
    EXPECT_EQ(p.attempt().text, "the install count file could not be read");
    EXPECT_EQ(p.doc(), "DovraneKivData = {");
    EXPECT_EQ(p.server.install_posts(), 0);
  }
  {
    Ping p;  // the save before the post fails: nothing posted
    p.ping.continue_notice(true);
    // The rule is set after the notice's own save, so the rename it hits is the one that writes
    // "trying" down before the post.
    p.fs.fail(kivtest::FsOp::Rename, 1, "install-ping");
    const qv::InstallPingOutcome o = p.attempt();
    EXPECT_EQ(o.kind, qv::InstallPingKind::NotWrittenDown);
    EXPECT_FALSE(o.posted);
    EXPECT_EQ(o.text, "the install count file could not be written, so nothing was sent");
    EXPECT_EQ(p.server.install_posts(), 0);
  }
  {
    Ping p;  // the reload after the post fails: "trying" stays, so it counts as sent
    p.ping.continue_notice(true);
    // The third read falls after the post, as the outcome's posted flag and the server's count
    // show. Both read operations get the rule, so it does not matter which one the store uses. A
    // further read added before the post would move the failure and change what this case tests.
    p.fs.fail(kivtest::FsOp::ReadLimited, 3, "install-ping");
    p.fs.fail(kivtest::FsOp::Read, 3, "install-ping");
    const qv::InstallPingOutcome o = p.attempt();
    EXPECT_EQ(o.kind, qv::InstallPingKind::NotWrittenDown);
    EXPECT_TRUE(o.posted);
    EXPECT_EQ(o.text, "the outcome could not be written down, so it counts as sent");
    p.fs.clear_rules();
    EXPECT_TRUE(p.ping.state().trying);
    EXPECT_EQ(p.attempt().kind, qv::InstallPingKind::AlreadySent);
    EXPECT_EQ(p.server.install_posts(), 1);
  }
}

// One more try on top of the largest int would overflow, which is undefined for a signed type, so
// the count has to stop there. The failed post shows that the attempt itself still runs.
TEST(InstallPingAttempt, AStoredTryCountAtTheMaximumStaysThere) {
  Ping p;
  qv::InstallPingState s;
  s.notice_dismissed = true;
  s.tries = std::numeric_limits<int>::max();
  p.ping.save(s);
  p.server.set_install_status(500);
  EXPECT_EQ(p.attempt().kind, qv::InstallPingKind::NoAnswer);
  EXPECT_EQ(p.ping.state().tries, std::numeric_limits<int>::max());
}

TEST(InstallPingTool, StateAnswerSwitchAndTry) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  Ping p;
  const std::string data = kivtest::shell_quote(p.tmp.sub("data"));
  kivtest::ToolRun r = kivtest::run_kivtool("install-count " + data + " state");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "status: 1\nnotice_dismissed: no\nsend: yes\nsent: no\ntrying: no\nsent_at: 0\nlast_try: 0\n"
            "last_status: 0\ntries: 0\n");
  r = kivtest::run_kivtool("install-count " + data + " answer off");
  EXPECT_EQ(r.out, "status: 0\nmessage: saved\n");
  r = kivtest::run_kivtool("install-count " + data + " switch on");
  EXPECT_EQ(r.status, 0);
  const std::string ca = " --ca " + kivtest::shell_quote(kivtest::test_ca_path());
  // Without --os the tool takes the system of its own build, so this try ends before a post and
  // exits with 1. Kinds are printed as numbers, so renumbering InstallPingKind changes this
  // output.
  r = kivtest::run_kivtool("install-count " + data + " try " + p.server.install_url() + ca);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "kind: 4\nposted: no\nstatus: 0\ntext: not a Mac or Windows build\n");
  r = kivtest::run_kivtool("install-count " + data + " try " + p.server.install_url() + " --os mac --now 1700000000" +
                           ca);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "kind: 9\nposted: yes\nstatus: 200\ntext: the install count was sent\n");
  r = kivtest::run_kivtool("install-count " + data + " state");
  EXPECT_NE(r.out.find("sent: yes\ntrying: no\nsent_at: 1700000000\n"), std::string::npos) << r.out;
  EXPECT_EQ(kivtest::run_kivtool("install-count " + data + " answer maybe").status, 2);
  // One body in all: the try that was refused for its system left nothing on the server.
  EXPECT_EQ(p.server.install_bodies(),
            (std::vector<std::string>{R"({"event":"install","version":"0.9.9.7","os":"mac"})"}));
  EXPECT_TRUE(p.server.problems().empty());
}

TEST(InstallPingTool, AProcessKilledDuringThePostNeverSendsAgain) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  Ping p;
  p.ping.continue_notice(true);
  // The server holds its answer back, which keeps the child inside the post until it is killed.
  p.server.hold_install(true);
  const std::string cmd = kivtest::kivtool_path() + " install-count " + kivtest::shell_quote(p.tmp.sub("data")) +
                          " try " + p.server.install_url() + " --os mac --ca " +
                          kivtest::shell_quote(kivtest::test_ca_path());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The shell's exec replaces the shell with kivtool under the same process id, so the SIGKILL
    // below hits the tool and not a shell around it.
    execl("/bin/sh", "sh", "-c", ("exec " + cmd + " >/dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
    // If execl fails, _exit ends the copy without running the destructors of objects it shares
    // with the test, such as the temporary directory.
    _exit(127);
  }
  // Wait until the post has arrived, then kill the child before it hears back.
  for (int i = 0; i < 500 && p.server.install_posts() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop waits about 5 seconds at most, 500 rounds of 10 ms, so a child that never posts fails
  // here instead of hanging the test.
  ASSERT_EQ(p.server.install_posts(), 1);
  kill(child, SIGKILL);
  int st = 0;
  // Reaping the child makes sure it is gone before its document is read.
  waitpid(child, &st, 0);
  p.server.hold_install(false);
  EXPECT_TRUE(p.ping.state().trying);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(p.attempt().kind, qv::InstallPingKind::AlreadySent);
  // No --ca is needed, since this run stops at the stored "trying" before it would connect. Kind 3
  // is AlreadySent.
  const kivtest::ToolRun again = kivtest::run_kivtool("install-count " + kivtest::shell_quote(p.tmp.sub("data")) +
                                                      " try " + p.server.install_url() + " --os mac");
  EXPECT_NE(again.out.find("kind: 3\n"), std::string::npos);
  EXPECT_EQ(p.server.install_posts(), 1);
}

}  // namespace
