/*
 * Checks the path from house tables to the Lua price file in a game folder: make_prices_file
 * chooses the houses and maps realms to them, prices_file_text turns that choice into text,
 * write_prices_file puts the text in place and read_prices_file loads it again. The choosing tests
 * pass a fixed clock and compare whole maps and id lists, so an extra house or realm fails them
 * too. The text tests compare exact bytes or let lua5.1 load the result. The writing tests work in
 * a temporary game folder, with a fault-injecting file system where a step has to fail or its
 * calls have to be counted.
 */
#include "prices/prices_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plans/plan_file.h"
#include "plans/prices_text.h"
#include "price_tables.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using pricetest::house;
using qv::PriceHouseTable;
using qv::RealmHouses;

// The clock handed to make_prices_file; the tables' ages are counted from it, so the results don't
// depend on the day the tests run.
constexpr double kNow = 1700000000;

// Keeps the order of the houses, so comparing the result checks the sorting as well as the choice.
std::vector<std::string> ids_of(const qv::PricesFile& pf) {
  std::vector<std::string> out;
  for (const auto& h : pf.houses) out.push_back(h.id);
  return out;
}

TEST(MakePricesFile, NoTablesGiveEmptyBlocks) {
  // A guess for Horde is passed in, but with no table to point at it must leave no trace in the
  // result.
  const qv::PricesFile pf = qv::make_prices_file("eu", {}, {"Storm Reach"}, kNow, {{"Horde", "1-horde"}}, {});
  EXPECT_TRUE(pf.realms.empty());
  EXPECT_TRUE(pf.houses.empty());
  EXPECT_TRUE(pf.guessed.empty());
  const std::string text = qv::prices_file_text(pf, "s");
  EXPECT_NE(text.find("\trealms = {},\n"), std::string::npos);
  EXPECT_NE(text.find("\thouses = {},\n"), std::string::npos);
  // An empty realms or houses block is still written as {}, while an empty guessed block and an
  // absent commodities id are left out altogether.
  EXPECT_EQ(text.find("guessed"), std::string::npos);
  EXPECT_EQ(text.find("commodities"), std::string::npos);
  // An empty result with an empty stamp must give exactly the default text, so the two can't drift
  // apart.
  EXPECT_EQ(qv::prices_file_text(qv::PricesFile{}, ""), qv::prices_default_text());
}

TEST(MakePricesFile, ThirtyDaysAndNoOlder) {
  // Thirty days are 30 * 86400 = 2592000 seconds. The first table is one second past that and is
  // dropped, the second is exactly at the limit and stays, and one dated in the future stays as
  // well.
  const std::vector<PriceHouseTable> tables = {
      house("1-horde", "Horde", {"Storm Reach"}, kNow - 2592001),
      house("2-horde", "Horde", {"Thornwall"}, kNow - 2592000),
      house("3-alliance", "Alliance", {"Storm Reach"}, kNow + 500),
  };
  const auto pf = qv::make_prices_file("us", tables, {"Storm Reach", "Thornwall"}, kNow, {}, {});
  EXPECT_EQ(ids_of(pf), (std::vector<std::string>{"2-horde", "3-alliance"}));
  // Storm Reach loses its Horde entry with the dropped table but keeps the Alliance one.
  EXPECT_EQ(pf.realms,
            (RealmHouses{{"Storm Reach", {{"Alliance", "3-alliance"}}}, {"Thornwall", {{"Horde", "2-horde"}}}}));
}

TEST(MakePricesFile, CommoditiesAreCarriedWithoutCharacters) {
  // No realm is asked for, yet the commodities table is still carried: it goes by its own field
  // and not through the realms map.
  const auto pf = qv::make_prices_file("us", {house("commodities", "All", {}, kNow)}, {}, kNow, {}, {});
  EXPECT_EQ(ids_of(pf), std::vector<std::string>{"commodities"});
  EXPECT_EQ(pf.commodities, "commodities");
  EXPECT_TRUE(pf.realms.empty());
  EXPECT_NE(qv::prices_file_text(pf, "").find("\tcommodities = \"commodities\",\n"), std::string::npos);
}

TEST(MakePricesFile, AListedTableStopsFactionWideDefaultsOnly) {
  const std::vector<PriceHouseTable> tables = {
      house("1-horde", "Horde", {"Far Away"}, kNow),
      house("2-alliance", "Alliance", {}, kNow),
  };
  // The last argument maps a realm to the house matched for each faction; here the match sits
  // under the empty realm and is applied to Storm-Reach. The Horde table lists only a realm nobody
  // asked for, so it isn't carried, but its having a list is enough to keep the empty realm out of
  // the result.
  const auto pf = qv::make_prices_file("us", tables, {"Storm-Reach"}, kNow, {}, {{"", {{"Alliance", "2-alliance"}}}});
  EXPECT_EQ(pf.realms, (RealmHouses{{"Storm-Reach", {{"Alliance", "2-alliance"}}}}));
  EXPECT_EQ(ids_of(pf), std::vector<std::string>{"2-alliance"});

  // Without the listed table the faction-wide default is set from the match.
  const auto wide =
      qv::make_prices_file("us", {tables[1]}, {"Storm-Reach"}, kNow, {}, {{"", {{"Alliance", "2-alliance"}}}});
  EXPECT_EQ(wide.realms,
            (RealmHouses{{"", {{"Alliance", "2-alliance"}}}, {"Storm-Reach", {{"Alliance", "2-alliance"}}}}));
  // A house set from a match counts as known, so it is not marked as guessed.
  EXPECT_TRUE(wide.guessed.empty());
}

TEST(MakePricesFile, RealmMatchReplacesAListedHouse) {
  const std::vector<PriceHouseTable> tables = {
      house("1-horde", "Horde", {"Storm Reach", "Far Away"}, kNow),
      house("5-horde", "Horde", {}, kNow),
      house("6-horde", "Horde", {}, kNow),
  };
  // The match key is the realm name in lower case without its space, whereas the result takes the
  // spelling of the table that lists the realm.
  const auto pf =
      qv::make_prices_file("us", tables, {"storm reach"}, kNow, {}, {{"stormreach", {{"Horde", "5-horde"}}}});
  EXPECT_EQ(pf.realms, (RealmHouses{{"Storm Reach", {{"Horde", "5-horde"}}}}));
  // The replaced house is still carried because it lists the realm, though no realm entry points
  // to it now. The third table is neither listed nor matched and is left out.
  EXPECT_EQ(ids_of(pf), (std::vector<std::string>{"1-horde", "5-horde"}));
  // A match naming a stale or listed table is ignored.
  const auto ignored =
      qv::make_prices_file("us", tables, {"storm reach"}, kNow, {}, {{"stormreach", {{"Horde", "1-horde"}}}});
  EXPECT_EQ(ignored.realms, (RealmHouses{{"Storm Reach", {{"Horde", "1-horde"}}}}));
}

TEST(MakePricesFile, TwoUnlistedHousesOfAFactionNeedAGuess) {
  const std::vector<PriceHouseTable> tables = {
      house("7-horde", "Horde", {}, kNow, {{1, 1, 1, 1}}),
      house("8-horde", "Horde", {}, kNow, {{1, 1, 1, 1}, {2, 1, 1, 1}}),
      house("9-alliance", "Alliance", {}, kNow),
  };
  // Horde has two tables without realms and nothing to choose between them, so it gets no entry
  // and neither is carried. Alliance has just one, which serves both the realm and the empty-realm
  // default.
  auto pf = qv::make_prices_file("us", tables, {"Thornwall"}, kNow, {}, {});
  EXPECT_EQ(pf.realms, (RealmHouses{{"", {{"Alliance", "9-alliance"}}}, {"Thornwall", {{"Alliance", "9-alliance"}}}}));
  EXPECT_EQ(ids_of(pf), std::vector<std::string>{"9-alliance"});

  // A guess naming an absent house is fixed to the busiest of the faction.
  pf = qv::make_prices_file("us", tables, {"Thornwall"}, kNow, {{"Horde", "99-horde"}}, {});
  // The busiest house is the one with more item rows: 8-horde has two, 7-horde one.
  EXPECT_EQ(pf.realms.at("Thornwall").at("Horde"), "8-horde");
  EXPECT_EQ(pf.realms.at("").at("Horde"), "8-horde");
  // A guess is marked wherever it was used, under the empty realm as well as the named one, so a
  // reader of the file can tell it from a known house.
  EXPECT_EQ(pf.guessed, (std::map<std::string, std::set<std::string>>{{"", {"Horde"}}, {"Thornwall", {"Horde"}}}));
  EXPECT_EQ(ids_of(pf), (std::vector<std::string>{"8-horde", "9-alliance"}));

  // Equal row counts: the smaller id.
  std::vector<PriceHouseTable> even = tables;
  // Takes 8-horde from two rows to one, level with 7-horde, so the ids have to decide.
  even[1].items.pop_back();
  pf = qv::make_prices_file("us", even, {"Thornwall"}, kNow, {{"Horde", "99-horde"}}, {});
  EXPECT_EQ(pf.realms.at("Thornwall").at("Horde"), "7-horde");
  // A guess of a faction without unlisted tables is dropped.
  pf = qv::make_prices_file("us", {tables[2]}, {"Thornwall"}, kNow, {{"Horde", "7-horde"}}, {});
  EXPECT_TRUE(pf.guessed.empty());
}

TEST(MakePricesFile, RealmSpelledAsTheTableSpellsIt) {
  const std::vector<PriceHouseTable> tables = {
      house("1-horde", "Horde", {"Storm Reach"}, kNow),
      house("2-alliance", "Alliance", {}, kNow),
  };
  const auto pf = qv::make_prices_file("us", tables, {"Storm-Reach"}, kNow, {}, {});
  // Both factions must land under one realm key. Keeping the asked spelling for Alliance and the
  // listed one for Horde would split the realm in two. The listed table also keeps the empty realm
  // out.
  EXPECT_EQ(pf.realms, (RealmHouses{{"Storm Reach", {{"Alliance", "2-alliance"}, {"Horde", "1-horde"}}}}));
}

TEST(MakePricesFile, HousesSortedByIdBytes) {
  const std::vector<PriceHouseTable> tables = {
      house("commodities", "All", {}, kNow),
      house("99-all", "All", {"R"}, kNow),
      house("1234-horde", "Horde", {"R"}, kNow),
      house("1234-alliance", "Alliance", {"R"}, kNow),
  };
  const auto pf = qv::make_prices_file("us", tables, {"R"}, kNow, {}, {});
  // The ids are compared as text: "1234-horde" comes before "99-all" because '1' is less than '9',
  // although 99 is the smaller number, and letters come after digits.
  EXPECT_EQ(ids_of(pf), (std::vector<std::string>{"1234-alliance", "1234-horde", "99-all", "commodities"}));
}

TEST(PricesFileText, GoldenFile) {
  qv::PricesFile pf;
  pf.region = "eu";
  pf.commodities = "commodities";
  pf.realms[""]["Horde"] = "5-horde";
  pf.realms["Kel\"Dorn\\\x7f"]["Alliance"] = "2-alliance";
  pf.realms["Kel\"Dorn\\\x7f"]["Horde"] = "5-horde";
  pf.guessed[""].insert("Horde");
  pf.guessed["Kel\"Dorn\\\x7f"].insert("Horde");
  pf.houses.push_back(
      house("2-alliance", "Alliance", {"Kel\"Dorn\\\x7f"}, 1699999999, {{7, 125, 130, 40}, {9, 87, 87, 1}}));
  // A house without items still gets its entry, with an items block that opens and closes with no
  // rows between.
  pf.houses.push_back(house("5-horde", "Horde", {}, 1700000100, {}));
  // The prices are far beyond 32 bits and must be written out digit by digit, not in exponent
  // form.
  pf.houses.push_back(
      house("commodities", "All", {}, 1700000200, {{2589, 10000000000000, 10000000000000, 1000000000}}));
  // Kept apart from the head of the file because the sum is taken over this part alone.
  const std::string data =
      "\tregion = \"eu\",\n"
      "\tsource = \"blizzard\",\n"
      "\tcredit = \"Market data via the Blizzard Developer API.\",\n"
      "\tdisclaimer = \"Dovrane Suite and Dovrane Kiv are not affiliated with or endorsed by Blizzard Entertainment. "
      "World of Warcraft and Warcraft are trademarks or registered trademarks of Blizzard Entertainment, Inc., in the "
      "U.S. and/or other countries.\",\n"
      "\tcommodities = \"commodities\",\n"
      "\trealms = {\n"
      "\t\t[\"\"] = { Horde = \"5-horde\" },\n"
      "\t\t[\"Kel\\\"Dorn\\\\\\127\"] = { Alliance = \"2-alliance\", Horde = \"5-horde\" },\n"
      "\t},\n"
      "\tguessed = {\n"
      "\t\t[\"\"] = { Horde = true },\n"
      "\t\t[\"Kel\\\"Dorn\\\\\\127\"] = { Horde = true },\n"
      "\t},\n"
      "\thouses = {\n"
      "\t\t[\"2-alliance\"] = { faction = \"Alliance\", updated = 1699999999, items = {\n"
      "\t\t\t[7] = { 125, 130, 40 },\n"
      "\t\t\t[9] = { 87, 87, 1 },\n"
      "\t\t} },\n"
      "\t\t[\"5-horde\"] = { faction = \"Horde\", updated = 1700000100, items = {\n"
      "\t\t} },\n"
      "\t\t[\"commodities\"] = { faction = \"All\", updated = 1700000200, items = {\n"
      "\t\t\t[2589] = { 10000000000000, 10000000000000, 1000000000 },\n"
      "\t\t} },\n"
      "\t},\n";
  // The head holds the comments, the format and the stamp. The control byte 1 in the stamp is
  // written as \001, padded to three digits so that a digit after it could not be read as part of
  // the escape.
  const std::string expected =
      "-- Dovrane Suite auction prices for WoW Forever. Dovrane Kiv writes this file outside the game; the game only "
      "reads it.\n"
      "-- Market data via the Blizzard Developer API. Free; kept no longer than 30 days.\n"
      "-- Do not change it by hand: Dovrane Kiv writes it again when the prices change.\n"
      "DovraneSuiteKivPrices = {\n"
      "\tformat = 1,\n"
      "\tstamp = \"2026-12-14_08-00-00\\001\",\n" +
      data + "}\n";
  EXPECT_EQ(qv::prices_file_text(pf, "2026-12-14_08-00-00\x01"), expected);
  EXPECT_EQ(qv::prices_data_sum(pf), qv::plan_sum(data));
  EXPECT_EQ(qv::prices_data_sum(pf).size(), 16u);
  // The stamp is not part of the sum.
  const std::string other = qv::prices_file_text(pf, "other");
  // The text ends with the data and the two characters "}\n", hence the 2. A new stamp may change
  // only what comes before that.
  EXPECT_EQ(other.substr(other.size() - data.size() - 2), data + "}\n");
}

// lua5.1 loads the file and counts the rows of every house.
TEST(PricesFileText, Lua51LoadsEveryRow) {
  if (kivtest::shell_output("command -v lua5.1").empty()) GTEST_SKIP() << "lua5.1 is not installed";
  std::vector<PriceHouseTable> tables;
  std::size_t rows = 0;
  for (int h = 1; h <= 4; ++h) {
    std::vector<qv::PriceItemRow> items;
    // The item numbers are 3, 6, 9 and so on, without repeats. They become Lua table keys, so a
    // repeated one would overwrite its row and lower the count.
    for (int i = 1; i <= 500 * h; ++i) items.push_back({i * 3, 1000LL * i, 1100LL * i, i});
    rows += items.size();
    // Houses 2 to 4 all list Thornwall for Horde. Only one can be its entry, but the row count
    // below expects all of them to be carried.
    tables.push_back(house(std::to_string(h) + "-horde", "Horde", {h == 1 ? "Storm Reach" : "Thornwall"}, kNow, items));
  }
  tables.push_back(house("commodities", "All", {}, kNow, {{5, 9, 9, 9}}));
  // The four houses have 500, 1000, 1500 and 2000 rows, so with this one the total is 5001.
  rows += 1;
  const auto pf = qv::make_prices_file("us", tables, {"Storm Reach", "Thornwall", "Kel'Dorn"}, kNow, {}, {});
  kivtest::TempDir t;
  const std::string path = t.write("Prices.lua", qv::prices_file_text(pf, "2026"));
  // A row without its third number raises an error in Lua, which shows as a non-zero status rather
  // than a wrong count.
  const std::string lua =
      "local n = 0 for id, h in pairs(DovraneSuiteKivPrices.houses) do for item, row in pairs(h.items) do "
      "if row[3] == nil then error('short row') end n = n + 1 end end print(n, DovraneSuiteKivPrices.realms['Storm "
      "Reach'].Horde)";
  const auto r = kivtest::run_shell("lua5.1 -e " + kivtest::shell_quote("dofile('" + path + "') " + lua));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(rows) + "\t1-horde\n");
}

// A temporary WoW Forever folder for the writing tests. The members are initialized in the order
// they are declared and each builds on the one before, so they must not be reordered.
struct ForeverGame {
  kivtest::TempDir tmp;
  kivtest::GameFixture fixture = kivtest::GameFixture::under(tmp.path());
  std::string dir = fixture.add_forever();
  qv::WowFlavor forever{qv::Flavor::Forever, dir};
  std::string prices() const { return dir + "/Interface/AddOns/DovraneSuite_Plans/Prices.lua"; }
};

// Returns the same text on each call, since the clock and stamp are fixed; the tests of an
// unchanged file rely on that.
std::string sample_text() {
  const auto pf = qv::make_prices_file("us", {house("1-horde", "Horde", {"R"}, kNow)}, {"R"}, kNow, {}, {});
  return qv::prices_file_text(pf, "stamp");
}

TEST(WritePricesFile, ClassicEraTouchesNothing) {
  kivtest::FaultFs fs;
  const auto r = qv::write_prices_file(fs, {qv::Flavor::ClassicEra, "/nowhere/_classic_era_"}, sample_text());
  EXPECT_EQ(r.status, qv::PlanSendStatus::NotAGameFolder);
  EXPECT_EQ(r.message, "prices are written for WoW Forever only");
  EXPECT_EQ(r.path, "");
  EXPECT_FALSE(r.written);
  // Goes through each kind of file operation: the refusal must come from the flavor alone, before
  // the disk is touched.
  for (int op = 0; op < kivtest::kFsOpCount; ++op) EXPECT_EQ(fs.calls(static_cast<kivtest::FsOp>(op)), 0);
}

TEST(WritePricesFile, SameTextTwiceIsAlreadyUpToDate) {
  ForeverGame g;
  auto fs = qv::make_real_file_system();
  const std::string text = sample_text();
  auto r = qv::write_prices_file(*fs, g.forever, text);
  EXPECT_EQ(r.status, qv::PlanSendStatus::Sent);
  EXPECT_EQ(r.message, "written");
  EXPECT_TRUE(r.written);
  EXPECT_EQ(r.path, g.prices());
  EXPECT_EQ(kivtest::TempDir::read(g.prices()), text);
  const auto before = fs->stat(g.prices());

  // The wrapper passes calls on to the real file system and counts them. The counts show that
  // nothing was rewritten even if the file's time is too coarse to reveal it.
  kivtest::FaultFs counted(*fs);
  r = qv::write_prices_file(counted, g.forever, text);
  EXPECT_EQ(r.status, qv::PlanSendStatus::Sent);
  EXPECT_EQ(r.message, "already up to date");
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.path, g.prices());
  EXPECT_EQ(counted.calls(kivtest::FsOp::Write), 0);
  EXPECT_EQ(counted.calls(kivtest::FsOp::Rename), 0);
  EXPECT_EQ(fs->stat(g.prices())->mtime, before->mtime);

  auto table = qv::read_prices_file(*fs, g.forever);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->as_table().find("stamp")->as_string(), "stamp");
}

TEST(WritePricesFile, MissingTicketsFileIsMadeByThePreparation) {
  ForeverGame g;
  auto fs = qv::make_real_file_system();
  ASSERT_TRUE(qv::write_prices_file(*fs, g.forever, sample_text()).written);
  ASSERT_TRUE(fs->remove(g.dir + "/Interface/AddOns/DovraneSuite_Plans/Tickets.lua"));
  // The price text is unchanged, so no price file is written, yet the missing file comes back. The
  // preparation must therefore run before the comparison that ends the work early.
  const auto r = qv::write_prices_file(*fs, g.forever, sample_text());
  EXPECT_EQ(r.message, "already up to date");
  EXPECT_TRUE(fs->is_file(g.dir + "/Interface/AddOns/DovraneSuite_Plans/Tickets.lua"));
}

TEST(WritePricesFile, FailedReplaceKeepsTheOldFile) {
  ForeverGame g;
  auto real = qv::make_real_file_system();
  ASSERT_TRUE(qv::write_prices_file(*real, g.forever, "old text\n").written);
  kivtest::FaultFs fs(*real);
  // Fails the step that would put the new file in place of the old one. By then the new text
  // exists under a temporary name, which must be removed again while the old file stays as it was.
  fs.fail(kivtest::FsOp::Rename, 1, "Prices.lua");
  const auto r = qv::write_prices_file(fs, g.forever, sample_text());
  EXPECT_EQ(r.status, qv::PlanSendStatus::NotWritten);
  EXPECT_EQ(r.message, "the price file could not be written; what was there is untouched");
  EXPECT_FALSE(r.written);
  EXPECT_EQ(kivtest::TempDir::read(g.prices()), "old text\n");
  for (const auto& n : kivtest::names_in(g.dir + "/Interface/AddOns/DovraneSuite_Plans"))
    EXPECT_EQ(n.find("kiv-new"), std::string::npos) << n;
}

TEST(WritePricesFile, ShortWriteThatLiesIsNotReadBack) {
  ForeverGame g;
  auto real = qv::make_real_file_system();
  ASSERT_TRUE(qv::write_prices_file(*real, g.forever, "old text\n").written);
  kivtest::FaultFs fs(*real);
  // The shortened write reports success, so only reading the file back can show the loss. Unlike a
  // failed rename, this is noticed after the old file has been replaced, and the message says so.
  fs.short_write(1, 10, "Prices.lua", true);
  const auto r = qv::write_prices_file(fs, g.forever, sample_text());
  EXPECT_EQ(r.status, qv::PlanSendStatus::NotReadBack);
  EXPECT_EQ(r.message, "the price file is in place but did not read back the same");
  EXPECT_FALSE(r.written);
}

TEST(WritePricesFile, PreparationRefusals) {
  kivtest::TempDir t;
  auto fs = qv::make_real_file_system();
  // An empty settings file is enough for the folder to count as a game folder, so the refusal is
  // about the missing AddOns folder. The second folder has no such file and is turned down one
  // step earlier.
  t.write("_forever_/WTF/Config.wtf", "");
  auto r = qv::write_prices_file(*fs, {qv::Flavor::Forever, t.sub("_forever_")}, sample_text());
  EXPECT_EQ(r.status, qv::PlanSendStatus::NoAddOnsFolder);
  EXPECT_EQ(r.message, "that game folder has no Interface/AddOns folder");
  EXPECT_EQ(r.path, "");
  r = qv::write_prices_file(*fs, {qv::Flavor::Forever, t.sub("elsewhere")}, sample_text());
  EXPECT_EQ(r.status, qv::PlanSendStatus::NotAGameFolder);
  EXPECT_EQ(r.message, "that is not a Classic Era or WoW Forever game folder");
}

TEST(ReadPricesFile, OnlyOneTableOfItsName) {
  ForeverGame g;
  auto fs = qv::make_real_file_system();
  // No price file has been written yet, which gives an empty result and not an error.
  EXPECT_FALSE(qv::read_prices_file(*fs, g.forever));
  kivtest::GameFixture::write_file(g.prices(), "DovraneSuiteKivPrices = { format = 1 }\n");
  EXPECT_TRUE(qv::read_prices_file(*fs, g.forever));
  // A valid price table is not enough: a second assignment beside it makes the file unacceptable.
  // The cases after this are a value that is no table and text that does not parse.
  kivtest::GameFixture::write_file(g.prices(), "DovraneSuiteKivPrices = { format = 1 }\nOther = 1\n");
  EXPECT_FALSE(qv::read_prices_file(*fs, g.forever));
  kivtest::GameFixture::write_file(g.prices(), "DovraneSuiteKivPrices = 5\n");
  EXPECT_FALSE(qv::read_prices_file(*fs, g.forever));
  kivtest::GameFixture::write_file(g.prices(), "DovraneSuiteKivPrices = {");
  EXPECT_FALSE(qv::read_prices_file(*fs, g.forever));
}

}  // namespace
