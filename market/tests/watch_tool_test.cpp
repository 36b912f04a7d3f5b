// kivtool's scans, recipes and watch commands on real files.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::run_kivtool;
using kivtest::shell_quote;

// Runs kivtool's scans, recipes and watch commands on files laid out as the game and Dovrane Kiv
// keep them. The first test reads scans out of a saved-variables file and checks recipe lists. The
// second builds a watchlist through the command line, shows that refused entries leave it
// unchanged, then raises alerts from it with two house summaries and one in-game scan. Its steps
// depend on each other, since every watch command works on the same data folder.
std::string summary_json(const std::string& id, const std::string& faction, const std::string& rows) {
  return "{\"format\":2,\"region\":\"us\",\"id\":\"" + id + "\",\"faction\":\"" + faction +
         "\",\"name\":\"House\",\"updated\":1000,\"items\":[" + rows + "]}";
}

TEST(WatchTool, ScansAndRecipes) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  // Kelm-Horde is merged from both tables: item 2589 from agg and 2592 from realms make 2 items,
  // and the later time, 400 against 300, wins. The key "12a" is not an item id and is not counted,
  // while 2589 is accepted as a number or as text.
  const std::string file = kivtest::write_suite_saved(
      ver, "ACC",
      {{"DovraneSuiteAuctionDB",
        kivtest::lua_value(R"({agg = { ["Ost-Varn-Alliance"] = {t = 100, rows = {["2589"] = "1500,1400,3,2"}},
                                       ["Kelm-Horde"] = {t = 300, rows = {[2589] = "1,1,1,1", ["12a"] = "1,1,1,1"}} },
                               realms = { ["Kelm-Horde"] = {items = {["2592"] = "50,400,0"}} }})")}});
  // The faction matches without regard to case. It affects just the newest line; both houses are
  // still listed.
  auto r = run_kivtool("scans " + shell_quote(file) + " --faction ALLIANCE");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "Kelm-Horde\tKelm\tHorde\t400\t2\nOst-Varn-Alliance\tOst-Varn\tAlliance\t100\t1\nnewest Ost-Varn-Alliance\n");
  r = run_kivtool("scans " + shell_quote(file) + " --faction neutral");
  EXPECT_EQ(r.out.substr(r.out.rfind("newest")), "newest none\n");
  // The same content saved under a character yields no scans; the account's file is where they are
  // looked for.
  const std::string chr = kivtest::GameFixture::write_character_saved(ver, "ACC", "Kelm", "Ann", "DovraneSuite.lua",
                                                                      kivtest::TempDir::read(file));
  EXPECT_EQ(run_kivtool("scans " + shell_quote(chr)).out, "");

  r = run_kivtool("recipes starter");
  ASSERT_EQ(r.status, 0);
  const std::string json = tmp.write("starter.json", r.out);
  EXPECT_EQ(r.out.rfind("{\"recipes\":[{\"recipeId\":900001,\"outputItemId\":2840,", 0), 0u);
  r = run_kivtool("recipes check " + shell_quote(json));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "45 recipes\n");
  // A bare array is accepted in place of the object with a recipes key, so the complaint is about
  // the id: -1 counts as none.
  r = run_kivtool("recipes check " + shell_quote(tmp.write("bad.json", "[{\"recipeId\":-1}]")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "a recipe has no recipeId\n");
}

TEST(WatchTool, AddListAndAlerts) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  const std::string data = shell_quote(tmp.sub("data"));
  auto r = run_kivtool("watch add " + data + " 2589 12-horde --sell '45s' --note 'first one'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "saved\n");
  // The same item in another house is an entry of its own and does not replace the first.
  r = run_kivtool("watch add " + data + " 2589 13-horde --sell 45s");
  EXPECT_EQ(r.status, 0) << r.err;
  r = run_kivtool("watch add " + data + " 2592 12-horde --buy 1g --off");
  EXPECT_EQ(r.status, 0) << r.err;
  // These parse as a command but break a rule for entries, which gives status 1. Money that cannot
  // be read gives status 2 further down.
  for (const std::string& bad :
       {std::string("2589 commodities"), std::string("2589 12-horde --note ") + shell_quote(std::string(201, 'n')),
        std::string("2589 12-horde --note ") + shell_quote("a\tb"), std::string("10000001 12-horde")}) {
    r = run_kivtool("watch add " + data + " " + bad);
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.err, "a watchlist entry is not valid\n") << bad;
  }
  // A gold is 10000 copper, so the last amount is 10000000000001 copper, one above the largest
  // target allowed.
  for (const char* money : {"-5", "2.5", "1000000000.0001g"}) {
    EXPECT_EQ(run_kivtool("watch add " + data + " 2589 12-horde --buy " + money).status, 2) << money;
  }
  r = run_kivtool("watch list " + data);
  EXPECT_EQ(r.out,
            "2589\t12-horde\t0\t4500\tyes\tfirst one\n2589\t13-horde\t0\t4500\tyes\t\n"
            "2592\t12-horde\t10000\t0\tno\t\n");

  // Two Horde houses, and the player's newer Horde scan of the first.
  const std::string first =
      tmp.write("first.json", summary_json("12-horde", "Horde", "[2589,5000,5000,0,0,1,1,0,0,0,0,0,0,0,0,0]"));
  const std::string second =
      tmp.write("second.json", summary_json("13-horde", "Horde", "[2589,5000,5000,0,0,1,1,0,0,0,0,0,0,0,0,0]"));
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  const std::string scan = kivtest::write_suite_saved(
      ver, "ACC",
      {{"DovraneSuiteAuctionDB",
        kivtest::lua_value(R"({agg = { ["Frost-Horde"] = {t = 2000, rows = {["2589"] = "6000,1,1,1"}} }})")}});
  // The scan from 2000 is newer than the summary from 1000, so its 60s replaces the 50s of
  // 12-horde. 13-horde keeps its own price, as the scan is tied to one house. The ages are 7200
  // and 8200 seconds, and both round to 2 hours.
  r = run_kivtool("watch alerts " + data + " --now 9200 " + shell_quote(first) + " " + shell_quote(second) +
                  " --scan " + shell_quote(scan) + " --scan-house 12-horde");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "Item 2589's lowest listed price is 60s, at or above your sell target of 45s (Live In-Game Scan, 2 hours "
      "old).\n"
      "Item 2589's lowest listed price is 50s, at or above your sell target of 45s (Blizzard API, 2 hours old).\n");
  EXPECT_EQ(run_kivtool("watch alerts " + data + " " + shell_quote(first)).status, 2);
}

}  // namespace
