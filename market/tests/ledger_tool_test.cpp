// kivtool's ledger commands on real files.
#include <gtest/gtest.h>

#include <string>

#include "ledger_test_util.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::run_kivtool;
using kivtest::shell_quote;

TEST(LedgerTool, Line) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  // Shows how a line is normalised: the negative item id becomes 0, the escaped comma stays
  // escaped but with a lower-case hex digit, and the missing ninth field is added empty, hence the
  // trailing comma.
  auto r = run_kivtool("ledger-line sold " + shell_quote("1700000000,-5,20,150000,142500,a%2Cb,m,k1"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1700000000,0,20,150000,142500,a%2cb,m,k1,\n");
  r = run_kivtool("ledger-line unsold 1700000000,1,1,1,c,5");
  EXPECT_EQ(r.out, "1700000000,1,1,1,c,5,,\n");
  // Missing numbers are filled in as 0 and missing texts as empty, so two fields grow to nine.
  r = run_kivtool("ledger-line listing 5,1");
  EXPECT_EQ(r.out, "5,1,0,0,0,0,0,,\n");
  // A time of 0 is refused with exit status 1, while an unknown kind of row, below, ends with 2.
  r = run_kivtool("ledger-line bought 0,1,1,1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "refused\n");
  EXPECT_EQ(run_kivtool("ledger-line other 1,1").status, 2);
}

TEST(LedgerTool, ImportShowAndRoster) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  kivtest::RecCharacter ann("Emberfall", "Ann");
  ann.sold = {"1700000000,2589,20,150000,142500,Buyer,m,k1,Linen Cloth"};
  ann.bought = {"1700000001,2,1,5,S,,,"};
  ann.unsold = {"1700000002,3,1,5,c,7,,"};
  ann.listed = {"1700000003,4,1,5,0,0,0,,L"};
  ann.seen = 1700000003;
  ann.faction = "Horde";
  // Bea stands only in the general table and has no auction rows. The import therefore counts one
  // character, while the roster further down lists two.
  kivtest::write_suite_saved(ver, "ACC1",
                             {{"DovraneSuiteAuctionDB", kivtest::auction_db({ann})},
                              {"DovraneSuiteDB", kivtest::suite_db({{"Emberfall", "Bea", "Alliance", 5}})}});
  // The table is never closed. This account must show up as a problem without stopping the import
  // of ACC1 or changing the exit status.
  kivtest::GameFixture::write_account_saved(ver, "ACC2", "DovraneSuite.lua", "DovraneSuiteAuctionDB = {");
  const std::string data = tmp.sub("data");

  auto r = run_kivtool("ledger-import " + shell_quote(data) + " " + shell_quote(ver));
  EXPECT_EQ(r.status, 0) << r.err;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The reader's own message after the last colon is left open.
  ASSERT_EQ(r.out.rfind(ver + ": files 1 characters 1 sold 1 bought 1 unsold 1 updated 0\nproblem: "
                              "WTF/Account/ACC2/SavedVariables/DovraneSuite.lua: ",
                        0),
            0u)
      << r.out;
  // The second import changes nothing and leaves only the mark of what it
  // read; a third writes nothing at all.
  auto before = ledgertest::files_of(data);
  r = run_kivtool("ledger-import " + shell_quote(data) + " " + shell_quote(ver));
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), ver + ": files 1 characters 1 sold 0 bought 0 unsold 0 updated 0");
  auto after = ledgertest::files_of(data);
  // The mark is taken out of the comparison, and erase returning 1 proves that it was there. The
  // rest is compared by bytes and modification time, so even rewriting a file with equal contents
  // would fail.
  EXPECT_EQ(after.erase("auction-ledger-imports.lua"), 1u);
  EXPECT_EQ(after, before);
  before = ledgertest::files_of(data);
  r = run_kivtool("ledger-import " + shell_quote(data) + " " + shell_quote(ver));
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), ver + ": files 1 characters 1 sold 0 bought 0 unsold 0 updated 0");
  EXPECT_EQ(ledgertest::files_of(data), before);

  r = run_kivtool("ledger-show " + shell_quote(data));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "char\t_forever_\tACC1\tEmberfall\tAnn\tHorde\t1700000003\n"
            "sold\t1700000000,2589,20,150000,142500,Buyer,m,k1,Linen Cloth\n"
            "bought\t1700000001,2,1,5,S,,,\n"
            "unsold\t1700000002,3,1,5,c,7,,\n"
            "listed\t1700000003,4,1,5,0,0,0,,L\n");

  // Joins the imported ledger with the names in the game folder's saved files; the last column is
  // when the character was last seen.
  r = run_kivtool("roster " + shell_quote(data) + " " + shell_quote(ver));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "_forever_\tACC1\tEmberfall\tAnn\tHorde\t1700000003\n"
            "_forever_\tACC1\tEmberfall\tBea\tAlliance\t5\n"
            "factions: Alliance Horde\n");

  // A damaged index: refused with its message, nothing written.
  tmp.write("data/auction-ledger.lua", "DovraneKivData = {format = 3}\n");
  // Format 3 counts as written by a newer program, so the import stops with status 1 instead of
  // replacing the index.
  r = run_kivtool("ledger-import " + shell_quote(data) + " " + shell_quote(ver));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Dovrane Kiv's auction ledger was written by a newer Dovrane Kiv; it was left as it is.\n");
  EXPECT_EQ(run_kivtool("ledger-import " + shell_quote(data)).status, 2);
}

}  // namespace
