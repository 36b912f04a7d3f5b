// kivtool's money, pnl and ledger-csv commands on a real ledger.
#include <gtest/gtest.h>

#include <string>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "market/auction_ledger.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::run_kivtool;
using kivtest::shell_quote;

TEST(PnlTool, Money) {
  // The tool is a separate program, so without it the test is skipped and not failed.
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  struct Case {
    std::string args;
    // 0 is success, 1 a value that was refused and 2 a wrong call, which prints nothing to
    // standard output.
    int status;
    std::string out;
  };
  // The single quotes are for the shell: they keep "1g 20s" together as one argument and pass an
  // empty one in "parse ''".
  for (const Case& c : std::vector<Case>{{"parse '1g 20s'", 0, "12000\n"},
                                         {"parse 1.5", 1, "refused\n"},
                                         {"parse ''", 0, "0\n"},
                                         {"short 15000", 0, "1.5g\n"},
                                         {"short -150", 0, "-1s 50c\n"},
                                         {"exact 1234567", 0, "123g 45s 67c\n"},
                                         {"exact -9223372036854775808", 0, "-922337203685477g 58s 8c\n"},
                                         {"grouped -1234567", 0, "-1,234,567\n"},
                                         {"grouped x", 2, ""},
                                         {"other 1", 2, ""}}) {
    auto r = run_kivtool("money " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  // A comma-decimal locale in the environment changes nothing.
  kivtest::ToolOptions de;
  de.env = {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}};
  EXPECT_EQ(run_kivtool("money short 15000", de).out, "1.5g\n");
}

// Fills a ledger in a temporary folder before each test; the tool then reads it from disk in its
// own process, so nothing is shared in memory.
class LedgerOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    kivtest::RecCharacter ann("Emberfall", "Ann");
    ann.faction = "Horde";
    ann.bought = {"1700000000,2589,10,1000,Seller,,,Linen Cloth"};
    // The first sale was bid at 850 and paid 800 after the cut. The second has 0 received, which
    // makes it a sale still waiting for its mail.
    ann.sold = {"1700000100,2589,4,850,800,=Buyer,m,,Linen Cloth", "1700086400,2589,2,500,0,B2,,,Linen Cloth"};
    // The "c" marks a cancelled auction and 30 is the lost deposit. The comma in the name is
    // written as %2c because commas separate the fields.
    ann.unsold = {"1700090000,7,1,100,c,30,,Ore%2c \"Copper\""};
    ann.listed = {"1700090000,9,2,40,0,0,0,,-Dagger"};
    ann.seen = 1700090000;
    kivtest::RecCharacter bob("Emberfall", "Bob");
    // Bob has no faction and bought nothing; the tests below rely on both.
    bob.sold = {"1700000100,2589,6,700,650,Cy,,,Linen Cloth"};
    qv::KivStore store(&fs_, data());
    qv::AuctionLedger ledger{&store, 20000};
    ASSERT_TRUE(ledger.import_table(kivtest::auction_db({ann, bob}), "_forever_", "ACC").ok);
  }
  std::string data() const { return tmp_.sub("data"); }

  kivtest::TempDir tmp_;
  qv::RealFileSystem fs_;
};

TEST_F(LedgerOnDisk, Pnl) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  // The time is passed in, so the figures do not depend on the clock.
  auto r = run_kivtool("pnl " + shell_quote(data()) + " --now 1700100000");
  ASSERT_EQ(r.status, 0) << r.err;
  // Gross is 850 + 700 and revenue 800 + 650, so the cut is 100. The pending 500 is kept apart
  // from both, yet it counts among the 3 sales and in their average: 2050 / 3 is 683. Sell-through
  // is 3 of 4 auctions. The ten sold cost 1000, so the profit is 1450 - 1000 - 30 = 420. The last
  // number of a day line is the running total.
  EXPECT_EQ(r.out,
            "sales 3\npurchases 1\nunsold 1\nexpired 0\ncancelled 1\nawaiting_mail 1\ngross 1550\nrevenue 1450\n"
            "cut 100\nawaiting_value 500\nspent 1000\ndeposits_lost 30\ncost 1000\nrealized 420\n"
            "sell_through 0.750000\naverage_sale 683\nlistings 1\nlisted_value 40\n"
            "item 2589 10 1450 1000 0 0 10 1000 450 Linen Cloth\n"
            "item 7 0 0 0 0 30 0 0 -30 Ore, \"Copper\"\n"
            "winner 2589\nloser 7\n"
            "day 1699920000 1450 1000 450 450\n"
            "day 1700006400 0 0 -30 420\n");
  // Taken alone, Bob's sales have no purchase to draw a cost from. A limit of 0 leaves out the
  // winner lines.
  r = run_kivtool("pnl " + shell_quote(data()) + " --now 1700100000 --character Bob --basis average --limit 0");
  EXPECT_NE(r.out.find("revenue 650\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cost 0\n"), std::string::npos);
  EXPECT_EQ(r.out.find("winner"), std::string::npos);
  r = run_kivtool("pnl " + shell_quote(data()) + " --window 0 --now 1700100000 --repeat 3");
  EXPECT_NE(r.out.find("\nms per run "), std::string::npos);
  // An unknown basis or window is a wrong call and not a refused value, hence status 2.
  EXPECT_EQ(run_kivtool("pnl " + shell_quote(data()) + " --basis lifo").status, 2);
  EXPECT_EQ(run_kivtool("pnl " + shell_quote(data()) + " --window 4").status, 2);
}

TEST_F(LedgerOnDisk, CsvReadsBackInPython) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  const std::string out = tmp_.sub("ledger.csv");
  auto r = run_kivtool("ledger-csv " + shell_quote(data()) + " " + shell_quote(out) + " --listed --now 1700100000");
  ASSERT_EQ(r.status, 0) << r.err;
  // One purchase, three sales, one cancelled auction and one listing; the header line is not
  // counted.
  EXPECT_EQ(r.out, "rows 6\n");
  // A second, independent reader checks the file. The raw bytes must hold at least 7 line ends,
  // the header and six rows, with no line feed lacking its carriage return. Opening with
  // newline='' leaves the line ends to the csv module.
  const std::string script =
      "import csv,sys\n"
      "raw=open(sys.argv[1],'rb').read()\n"
      "assert raw.count(b'\\r\\n')>=7 and b'\\n' not in raw.replace(b'\\r\\n',b''), 'line ends'\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
      "for row in rows: print('|'.join(row))\n";
  tmp_.write("read.py", script);
  auto py = kivtest::run_shell("/usr/bin/python3 " + shell_quote(tmp_.sub("read.py")) + " " + shell_quote(out));
  ASSERT_EQ(py.status, 0) << py.err;
  // Texts that start with "=" or "-" get a leading apostrophe, since spreadsheet programs would
  // otherwise take them for formulas. Sales show the money received, and the price per unit is
  // rounded: 650 / 6 gives 108.
  EXPECT_EQ(py.out,
            "date|character|realm|faction|type|item_id|item_name|qty|unit_copper|total_copper|counterparty\n"
            "2023-11-14T22:13:20Z|Ann|Emberfall|Horde|bought|2589|Linen Cloth|10|100|1000|Seller\n"
            "2023-11-14T22:15:00Z|Ann|Emberfall|Horde|sold|2589|Linen Cloth|4|200|800|'=Buyer\n"
            "2023-11-14T22:15:00Z|Bob|Emberfall||sold|2589|Linen Cloth|6|108|650|Cy\n"
            "2023-11-15T22:13:20Z|Ann|Emberfall|Horde|sold (pending)|2589|Linen Cloth|2|250|500|B2\n"
            "2023-11-15T23:13:20Z|Ann|Emberfall|Horde|cancelled|7|Ore, \"Copper\"|1|100|100|\n"
            "2023-11-15T23:13:20Z|Ann|Emberfall|Horde|listed|9|'-Dagger|2|20|40|\n");
  // The time lies more than three years after the newest record, so no row is left. The header is
  // still written, and it replaces the earlier contents of the file.
  r = run_kivtool("ledger-csv " + shell_quote(data()) + " " + shell_quote(out) + " --window 0 --now 1800000000");
  EXPECT_EQ(r.out, "rows 0\n");
  EXPECT_EQ(kivtest::TempDir::read(out),
            "date,character,realm,faction,type,item_id,item_name,qty,unit_copper,total_copper,counterparty\r\n");
}

}  // namespace
