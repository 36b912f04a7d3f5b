// kivtool report-pass against the fake report server.
#include <gtest/gtest.h>

#include <string>

#include "report_world.h"
#include "testsupport/run_tool.h"

namespace {

using kivtest::shell_quote;

// Runs the built command-line tool as a separate process on one prepared game folder, and checks
// its exit status, its printed lines and the files left behind. The steps build on each other: the
// first pass sends and records, the second finds that record, and the dry run must leave it as it
// was. The send state is damaged only after that, because the earlier runs need it readable.
TEST(ReportPassTool, SendsThenHasNothingToSendAndTheDryRunWritesNothing) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  reporttest::World w;
  kivtest::ReportsDbSetup s;
  s.install_id = "inst0001";
  s.reports = reporttest::small_reports("r", 2);
  // One error beside two reports explains the counts below: three items are sent, but only two of
  // them are reports.
  s.errors = {{qv::Value("sigA"), kivtest::sample_error("sigA", 2)}};
  w.write(w.era, "ACCOUNT1", s);
  // The tool cannot see the config object of the test process, so the fake server's address has to
  // reach it through the settings document in the store.
  kivtest::GameFixture::write_file(w.store.path_of("report-config"),
                                   "DovraneKivData = { endpoint = \"" + w.server.reports_url() + "\" }\n");
  const std::string common = "report-pass " + shell_quote(w.data_dir) + " " + shell_quote(w.era) + " --backup-root " +
                             shell_quote(w.backup_root) + " --ca " + shell_quote(kivtest::test_ca_path());

  const kivtest::ToolRun first = kivtest::run_kivtool(common + " --now 1700000000");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("status: 3\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("sent_now: 3\nreports_sent_now: 2\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("marked: 2\n"), std::string::npos);
  EXPECT_NE(first.out.find("line: The report server took 3 item(s).\n"), std::string::npos);
  EXPECT_NE(first.out.find("ticket: DS-0001 new\nticket: DS-0002 new\n"), std::string::npos);
  EXPECT_EQ(first.out.find("ds-upload-shared-k4"), std::string::npos);
  EXPECT_TRUE(w.server.problems().empty());
  EXPECT_TRUE(reporttest::flag(reporttest::report_entry(w.table_of(w.files()[0].path()), "r1"), "sent"));

  const kivtest::ToolRun second = kivtest::run_kivtool(common + " --now 1700000100");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("status: 2\n"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("sent: 2\n"), std::string::npos);
  // Still one post in total: the second run did not contact the server again.
  EXPECT_EQ(w.server.posts(), 1);

  // The snapshot starts at the common root, so it covers the game folder, the store and the
  // backups together.
  const auto before = reporttest::snapshot(w.tmp.path());
  const kivtest::ToolRun dry = kivtest::run_kivtool(common + " --dry-run");
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("status: 2\n"), std::string::npos);
  // The dry run sends nothing itself; this value comes from the state saved by the first pass.
  EXPECT_NE(dry.out.find("last_status: 200\n"), std::string::npos);
  EXPECT_EQ(reporttest::snapshot(w.tmp.path()), before);

  // An unreadable send state: exit 1 with the message.
  kivtest::GameFixture::write_file(w.store.path_of("report-sends"), "garbage");
  const kivtest::ToolRun refused = kivtest::run_kivtool(common);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, std::string(qv::kReportSendsUnreadable) + "\n");
  // Exit status 2 stands for a call with missing arguments, apart from the 1 given for unreadable
  // data.
  EXPECT_EQ(kivtest::run_kivtool("report-pass").status, 2);
  EXPECT_EQ(kivtest::run_kivtool("report-pass " + shell_quote(w.data_dir) + " /tmp").status, 2);
}

}  // namespace
