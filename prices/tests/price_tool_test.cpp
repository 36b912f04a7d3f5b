// The price-file commands of kivtool on fixtures, when the harness is built.
#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "price_tables.h"
#include "price_test_support.h"
#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::shell_quote;
using kivtest::ToolRun;

ToolRun run(const std::string& args) { return kivtest::run_kivtool(args); }

TEST(PriceTool, PriceConfigAndGameRegion) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  pricetest::StoreDir d;
  // The ruleset and house are stored with prices switched off, so the command must report what is
  // saved, not just what is in use.
  d.put("price-config", "{ enabled = false, region = \"eu\", house_id = \"12-horde\", ruleset = 4 }");
  ToolRun r = run("price-config " + shell_quote(d.data));
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole output is compared, which fixes the order of the fields as well as their values; an
  // accepted file still prints the message line, with nothing after the colon.
  EXPECT_EQ(r.out, std::string("ok: yes\nendpoint: https://") + KIV_PRICE_HOST +
                       "\nenabled: no\nregion: eu\nhouse_id: 12-horde\nruleset: 4\nmessage: \n");
  // This replaces the document saved above. An upper-case region is refused here, while the game's
  // own setting below is also upper-case and comes out as "eu".
  d.put("price-config", "{ region = \"EU\" }");
  r = run("price-config " + shell_quote(d.data));
  EXPECT_NE(r.out.find("ok: no\n"), std::string::npos);
  EXPECT_NE(r.out.find("message: The region in Dovrane Kiv's price settings"), std::string::npos);

  kivtest::TempDir t;
  t.write("_forever_/WTF/Config.wtf", "SET portal \"EU\"\r\n");
  r = run("game-region " + shell_quote(t.sub("_forever_")));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "eu\n");
  // Nothing was written under this folder name, so no region can be found: status 1 with empty
  // output. Leaving the folder argument out gives status 2 instead, which keeps wrong usage apart
  // from a failed lookup.
  r = run("game-region " + shell_quote(t.sub("_classic_era_")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(run("game-region").status, 2);
}

TEST(PriceTool, HouseListAndHouseTable) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir t;
  // Three entries go in and two come out: the one with the id "bad" is dropped without failing the
  // rest of the list.
  const std::string list = t.write(
      "houses.json",
      R"({"format":1,"houses":[{"id":"1-horde","faction":"Horde","updated":1700000000,"realms":["Storm Reach","Thornwall"]},)"
      R"({"id":"bad","faction":"Horde","updated":1,"realms":[]},{"id":"commodities","faction":"All","updated":1700000001,"realms":[]}]})");
  ToolRun r = run("house-list " + shell_quote(list));
  EXPECT_EQ(r.status, 0) << r.err;
  // The commodities line ends in a space because the separator is printed even when the realm list
  // is empty.
  EXPECT_EQ(r.out, "1-horde Horde 1700000000 Storm Reach, Thornwall\ncommodities All 1700000001 \n");
  r = run("house-list " + shell_quote(t.write("bad.json", R"({"format":2,"houses":[]})")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "the list of houses has another format\n");

  auto table = pricetest::house("12-horde", "Horde", {"Storm Reach"}, 1700000000, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  // The builder takes no rulesets, so they are set before the answer text is made.
  table.rulesets = {3, 9};
  const std::string file = t.write("12-horde.json", pricetest::table_answer(table));
  r = run("house-table " + shell_quote(file) + " 12-horde");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "id: 12-horde\nfaction: Horde\nupdated: 1700000000\nrealms: Storm Reach\nrulesets: 3, 9\nrows: 2\n");
  // The same file is asked for under another id. The id inside the answer must equal the requested
  // one, and a mismatch prints nothing to standard output.
  r = run("house-table " + shell_quote(file) + " 13-horde");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "the server sent another house\n");
}

TEST(PriceTool, WritePrices) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir t;
  auto fixture = kivtest::GameFixture::under(t.path());
  const std::string forever = fixture.add_forever();
  const std::string era = fixture.add_classic_era();
  const std::string a =
      t.write("tables/1-horde.json",
              pricetest::table_answer(pricetest::house("1-horde", "Horde", {"Storm Reach"}, 1700000000)));
  const std::string c = t.write("tables/commodities.json",
                                pricetest::table_answer(pricetest::house("commodities", "All", {}, 1700000000)));
  // The clock is 100 seconds past the tables' time, so neither is too old. The realm is written
  // with a hyphen here, and the file must still use the table's spelling with a space.
  const std::string args =
      " us --now 1700000100 --stamp S1 --realm Storm-Reach " + shell_quote(a) + " " + shell_quote(c);
  ToolRun r = run("write-prices " + shell_quote(forever) + args);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string path = forever + "/Interface/AddOns/DovraneSuite_Plans/Prices.lua";
  // The comparison stops before the sum, since its value depends on the file's data; only its
  // length is checked next.
  EXPECT_EQ(r.out.substr(0, r.out.find("sum: ")),
            "status: 0\nmessage: written\npath: " + path + "\nwritten: yes\nhouses: 2\n");
  const std::size_t sum = r.out.find("sum: ");
  // Five characters for the label with its space, 16 for the sum and one for the line break.
  EXPECT_EQ(r.out.find('\n', sum) + 1 - sum, 5u + 16u + 1u);
  EXPECT_EQ(r.out.substr(r.out.find('\n', sum) + 1),
            "note: Dovrane Suite is not installed in WoW Forever, so the price file waits in its folder and the game "
            "reads it only after you install Dovrane Suite there.\n");
  const std::string text = kivtest::TempDir::read(path);
  EXPECT_NE(text.find("\t\t[\"Storm Reach\"] = { Horde = \"1-horde\" },\n"), std::string::npos);
  EXPECT_NE(text.find("\tstamp = \"S1\",\n"), std::string::npos);

  // The stamp and clock are passed again unchanged, so the text is identical and the second run
  // must not write.
  r = run("write-prices " + shell_quote(forever) + args);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("message: already up to date\n"), std::string::npos);
  EXPECT_NE(r.out.find("written: no\n"), std::string::npos);

  r = run("write-prices " + shell_quote(era) + args);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("status: 2\n"), std::string::npos);
  EXPECT_EQ(r.err, "prices are written for WoW Forever only\n");

  // The table file is an empty JSON object, so the command fails on reading it and the good price
  // file is not in question.
  r = run("write-prices " + shell_quote(forever) + " us " + shell_quote(t.write("tables/2-horde.json", "{}")));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the house table has no items"), std::string::npos);
}

}  // namespace
