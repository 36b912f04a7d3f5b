/*
 * Runs whole price passes against a scripted server, a temporary data folder and a made-up game
 * folder, then checks what was requested, kept and written. A World holds these parts; serve()
 * scripts the house list and its tables, and run() makes one pass with a new store and keeper, so
 * what one pass leaves to the next goes through the disk. Most tests chain passes by moving the
 * time they hand in, where an hour makes the next request due, and change the list's tag when its
 * content changes. The last tests extend this to matching an auction scan with a house, first by
 * whole tables and then by item histories at the scan's hour.
 */
#include "market/price_keeper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lua_writer.h"
#include "market/market_answers.h"
#include "plans/prices_text.h"
#include "prices/house_matches.h"
#include "prices/prices_file.h"
#include "prices/tests/price_tables.h"
#include "prices/tests/price_test_support.h"
#include "prices/tests/scan_fixture.h"
#include "scripted_fetcher.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"

namespace {

using pricetest::house;
using pricetest::ScriptedFetcher;
using pricetest::StoreDir;
using qv::PricePass;

constexpr double kNow = 1700000000;
const std::string kEndpoint = "https://127.0.0.1:9";
// The scripted answers, the request log and the saved tags all go by full URL, so the tests build
// each address from this root.
const std::string kBase = kEndpoint + "/v1/prices/us";

// Writes the version-1 list as JSON by hand. Ids and realm names go in without escaping, so they
// must hold no quotes or backslashes. The time is cast to a whole number because std::to_string on
// a double would add six decimals.
std::string house_list(const std::vector<qv::PriceHouseTable>& tables) {
  std::string out = "{\"format\":1,\"houses\":[";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const auto& t = tables[i];
    out += i ? "," : "";
    out += "{\"id\":\"" + t.id + "\",\"faction\":\"" + t.faction +
           "\",\"updated\":" + std::to_string(static_cast<long long>(t.updated)) + ",\"realms\":[";
    for (std::size_t r = 0; r < t.realms.size(); ++r) out += (r ? ",\"" : "\"") + t.realms[r] + "\"";
    out += "]}";
  }
  return out + "]}";
}

// The members build on each other in the order they stand: the fixture needs the temporary folder,
// the game folder needs the fixture, and the flavor needs that folder.
struct World {
  StoreDir d;
  kivtest::GameFixture fixture = kivtest::GameFixture::under(d.tmp.path());
  std::string dir = fixture.add_forever();
  qv::WowFlavor flavor{qv::Flavor::Forever, dir};
  kivtest::FixedClock clock{"2026-12-14_08-00-00"};
  ScriptedFetcher fetcher;
  qv::PriceConfigRead config;
  std::vector<qv::PriceHouseTable> tables;

  World() {
    config.endpoint = kEndpoint;
    d.put("price-config", "{ endpoint = \"" + kEndpoint + "\" }");
    // The settings are read once, here. A test that changes the file afterwards has to load them
    // again, or its passes go on with the old ones.
    config = qv::load_price_config(d.store);
  }
  // With an unchanged tag a conditional request is answered 304 and the new list is never seen, so
  // a test that changes the list for a later pass gives a new tag.
  void serve(const std::vector<qv::PriceHouseTable>& list, const std::string& etag = "\"L1\"") {
    tables = list;
    fetcher.set(kBase + "/houses", house_list(list), etag);
    for (const auto& t : list) fetcher.set(kBase + "/house/" + t.id, pricetest::table_answer(t));
  }
  // The defaults make an ordinary, unforced pass for one realm. A test can put a failing file
  // system in place of the real one for the keeper and its store alike, while the World's own
  // helpers still read through the real one.
  PricePass run(double now = kNow, bool force = false, std::vector<std::string> realms = {"Storm Reach"},
                const qv::IFileSystem* fs = nullptr, qv::IPriceFetcher* with = nullptr) {
    const qv::IFileSystem& use = fs ? *fs : *d.fs;
    qv::KivStore store(&use, d.data);
    qv::PriceKeeper keeper(use, store, clock);
    return keeper.run(flavor, realms, config, with ? with : &fetcher, now, force);
  }
  std::string prices_path() const { return dir + "/Interface/AddOns/DovraneSuite_Plans/Prices.lua"; }
  std::string prices() const { return kivtest::TempDir::read(prices_path()); }
  std::vector<std::string> copies() const { return kivtest::names_in(d.data + "/price-houses"); }
};

// The pass is forced and has a realm, yet it must end before it needs the fetcher, which is null
// here.
TEST(PricePass, ClassicEraTouchesNothing) {
  StoreDir d;
  kivtest::FaultFs fs(*d.fs);
  qv::KivStore store(&fs, d.data);
  kivtest::FixedClock clock("x");
  const PricePass p =
      qv::PriceKeeper(fs, store, clock)
          .run({qv::Flavor::ClassicEra, "/g/_classic_era_"}, {"A"}, qv::PriceConfigRead{}, nullptr, kNow, true);
  // The pass counts as fine: the problem text explains why there are no prices and does not report
  // a failure.
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.problem,
            "Blizzard serves no Classic Era auction data; Classic Era keeps Dovrane Suite's own auction scans.");
  EXPECT_EQ(p.region, "");
  // Goes through each kind of file operation that FaultFs counts, so even a read would fail the
  // test.
  for (int op = 0; op < kivtest::kFsOpCount; ++op) EXPECT_EQ(fs.calls(static_cast<kivtest::FsOp>(op)), 0);
}

TEST(PricePass, DownloadsWritesAndKeeps) {
  World w;
  // One house lists the character's realm, one lists other realms, and the commodities list none.
  // The middle one must be left alone, which is why two houses are counted below and not three.
  w.serve({house("1-horde", "Horde", {"Storm Reach", "Far Away"}, kNow - 600, {{5, 100, 110, 3}}),
           house("2-alliance", "Alliance", {"Elsewhere"}, kNow - 600),
           house("commodities", "All", {}, kNow - 300, {{7, 9, 9, 9}})});
  // The two spellings are one realm, and the 65-character and empty names are dropped, which
  // leaves the first spelling.
  const PricePass p = w.run(kNow, false, {"Storm-Reach", "storm reach", std::string(65, 'x'), ""});
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.asked);
  EXPECT_TRUE(p.reached);
  EXPECT_FALSE(p.conditional);
  EXPECT_EQ(p.region, "us");
  EXPECT_EQ(p.realms, std::vector<std::string>{"Storm-Reach"});
  EXPECT_EQ(p.houses, 2);
  EXPECT_EQ(p.downloaded, 2);
  EXPECT_EQ(p.failed, 0);
  EXPECT_EQ(p.files_written, 1);
  EXPECT_EQ(p.realm_matches, 1);
  // The newest table is the commodities one, 300 seconds old, against 600 for the house.
  EXPECT_EQ(p.newest, kNow - 300);
  EXPECT_EQ(p.last_try, kNow);
  EXPECT_EQ(p.problem, "");
  EXPECT_EQ(w.copies(), (std::vector<std::string>{"us-1-horde.json", "us-commodities.json"}));
  // The copy kept is the server's answer byte for byte.
  EXPECT_EQ(kivtest::TempDir::read(w.d.data + "/price-houses/us-1-horde.json"), pricetest::table_answer(w.tables[0]));
  const std::string text = w.prices();
  // The game file uses the realm name as the server's list spells it, not the hyphenated form the
  // pass was given.
  EXPECT_NE(text.find("\t\t[\"Storm Reach\"] = { Horde = \"1-horde\" },\n"), std::string::npos);
  EXPECT_NE(text.find("\tstamp = \"2026-12-14_08-00-00\",\n"), std::string::npos);
  const qv::Value state = w.d.get("price-state");
  const qv::Value* entry = state.as_table().find("folders")->as_table().find(w.dir);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->as_table().find("lastTry")->as_number(), kNow);
  // The realm is stored without its hyphen and in lower case, so another spelling of it gives the
  // same text.
  EXPECT_EQ(entry->as_table().find("sel")->as_string(), "us||0|stormreach");
  EXPECT_EQ(entry->as_table().find("etags")->as_table().find(kBase + "/houses")->as_string(), "\"L1\"");
  EXPECT_EQ(entry->as_table().find("region")->as_string(), "us");

  // Within the hour: nothing asked, nothing written, the state untouched.
  const std::string before = w.d.raw("price-state");
  // The time of change is compared along with the content, because rewriting the file with the
  // same bytes would leave the content equal.
  const auto mtime = w.d.fs->stat(w.d.doc_path("price-state"))->mtime;
  const std::size_t requests = w.fetcher.log.size();
  PricePass again = w.run(kNow + 3599, false, {"Storm-Reach"});
  EXPECT_FALSE(again.asked);
  // Nothing was asked, so both houses come from the kept copies.
  EXPECT_EQ(again.houses, 2);
  EXPECT_EQ(again.files_written, 0);
  EXPECT_EQ(again.last_try, kNow);
  EXPECT_EQ(w.fetcher.log.size(), requests);
  EXPECT_EQ(w.d.raw("price-state"), before);
  EXPECT_EQ(w.d.fs->stat(w.d.doc_path("price-state"))->mtime, mtime);

  // Forced: a conditional request, 304, nothing downloaded.
  again = w.run(kNow + 100, true, {"Storm-Reach"});
  EXPECT_TRUE(again.asked);
  EXPECT_TRUE(again.conditional);
  EXPECT_TRUE(again.not_modified);
  EXPECT_TRUE(again.reached);
  EXPECT_EQ(again.downloaded, 0);
  EXPECT_EQ(again.files_written, 0);
  // The tag saved by the first pass is sent back, which is what lets the server answer 304.
  EXPECT_EQ(w.fetcher.log.back(), "GET " + kBase + "/houses If-None-Match: \"L1\"");
  EXPECT_EQ(w.prices(), text);
}

TEST(PricePass, DueRules) {
  World w;
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
  ASSERT_TRUE(w.run(kNow).asked);
  EXPECT_FALSE(w.run(kNow + 3599).asked);
  // An hour is enough to the second. This pass also moves the last try to kNow + 3600, and the two
  // checks below count from there.
  EXPECT_TRUE(w.run(kNow + 3600).asked);
  // A last try in the future: 60 s is tolerated, 61 s makes the try due.
  EXPECT_FALSE(w.run(kNow + 3600 - 60).asked);
  EXPECT_TRUE(w.run(kNow + 3600 - 61).asked);
}

TEST(PricePass, NoAnswerStillSetsTheLastTry) {
  World w;
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
  w.fetcher.down = true;
  PricePass p = w.run();
  EXPECT_TRUE(p.asked);
  EXPECT_FALSE(p.reached);
  EXPECT_EQ(p.last_try, kNow);
  EXPECT_EQ(p.notes.back(), "The price server did not answer; Dovrane Kiv tries again in an hour.");
  {
    // An answer refused for its size is not one that never came.
    World big;
    // A World of its own, so that this pass has no last try behind it and the checks on w continue
    // undisturbed.
    big.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
    big.fetcher.too_large = true;
    const PricePass refused = big.run();
    EXPECT_FALSE(refused.reached);
    EXPECT_EQ(refused.notes.back(),
              "The price server's list of auction houses was too big; Dovrane Kiv tries again in an hour.");
  }
  EXPECT_FALSE(w.d.fs->exists(w.prices_path()) && w.prices().find("1-horde") != std::string::npos);
  // The failed try counts as a try: ten seconds later the hour is still running and the last try
  // has not moved.
  p = w.run(kNow + 10);
  EXPECT_FALSE(p.asked);
  EXPECT_EQ(p.last_try, kNow);
  // A status that is not 200, and a 304 to a request without a tag.
  w.fetcher.down = false;
  // No list has arrived yet, so no tag is saved and the request is unconditional. A 304 then
  // refers to nothing the program holds, and the list is treated as unusable.
  w.fetcher.answers[kBase + "/houses"].status = 304;
  p = w.run(kNow + 20, true);
  EXPECT_FALSE(p.conditional);
  EXPECT_EQ(p.notes.back(),
            "The price server's list of auction houses was not usable; Dovrane Kiv tries again in an hour.");
}

TEST(PricePass, SwitchedOffStillWritesFromKeptCopiesAndDropsStaleOnes) {
  World w;
  w.serve(
      {house("1-horde", "Horde", {"Storm Reach"}, kNow - 600), house("3-horde", "Horde", {"Storm Reach"}, kNow - 600)});
  ASSERT_EQ(w.run().houses, 2);
  // The new settings go to disk first and are then loaded into the World, since run() hands over
  // the loaded ones.
  w.d.put("price-config", "{ endpoint = \"" + kEndpoint + "\", enabled = false }");
  w.config = qv::load_price_config(w.d.store);
  // 1-horde's copy turns older than 30 days.
  w.d.tmp.write("data/price-houses/us-1-horde.json",
                pricetest::table_answer(house("1-horde", "Horde", {"Storm Reach"}, kNow - 2592001)));
  // Forcing skips the hourly wait but not the switch in the settings. The limit is 30 * 86400 =
  // 2592000 seconds, so the first copy is past it and the second is not.
  const PricePass p = w.run(kNow + 7200, true);
  EXPECT_FALSE(p.asked);
  EXPECT_EQ(p.problem, "Downloading prices is switched off in Dovrane Kiv's price settings.");
  EXPECT_EQ(p.dropped_old, 1);
  EXPECT_EQ(p.houses, 1);
  EXPECT_EQ(w.copies(), std::vector<std::string>{"us-3-horde.json"});
  // The game file is rebuilt from the copies that remain, so the dropped house leaves it as well.
  EXPECT_EQ(w.prices().find("1-horde"), std::string::npos);
  EXPECT_NE(w.prices().find("3-horde"), std::string::npos);
}

TEST(PricePass, SeveralFactionWideHousesNeedAMatchOrAGuess) {
  World w;
  // The one character is Horde, so the two Horde houses are the candidates and the Alliance house
  // is not.
  pricetest::write_account(w.dir, "ACCOUNT1", {{"Storm Reach", "Arin", "Horde"}}, {});
  w.serve({house("7-horde", "Horde", {}, kNow - 600), house("8-horde", "Horde", {}, kNow - 600),
           house("9-alliance", "Alliance", {}, kNow - 600)});
  PricePass p = w.run();
  // Neither Horde house lists a realm, and nothing shows yet which one is right, so none is taken.
  EXPECT_EQ(p.houses, 0);
  EXPECT_NE(std::find(p.notes.begin(), p.notes.end(),
                      "Several WoW Forever auction houses were found, and none is matched to your realm yet. Open the "
                      "auction house in the game once so Dovrane Kiv can find yours."),
            p.notes.end());
  // The version-2 list names the busiest Horde house: it is the one taken
  // (the house list changed meanwhile, so it is read again).
  w.serve(w.tables, "\"L2\"");
  // House 8 has 99 listings against 10 for house 7, so the guess must fall on 8.
  w.fetcher.set(kEndpoint + "/v2/prices/us/houses",
                "{\"format\":2,\"updated\":" + std::to_string(static_cast<long long>(kNow - 600)) +
                    ",\"houses\":[{\"id\":\"7-horde\",\"faction\":\"Horde\",\"updated\":" +
                    std::to_string(static_cast<long long>(kNow - 600)) +
                    ",\"listingCount\":10},{\"id\":\"8-horde\",\"faction\":\"Horde\",\"updated\":" +
                    std::to_string(static_cast<long long>(kNow - 600)) + ",\"listingCount\":99}]}");
  p = w.run(kNow + 3600);
  EXPECT_EQ(p.houses, 1);
  EXPECT_EQ(p.realm_guesses, 1);
  EXPECT_EQ(w.copies(), std::vector<std::string>{"us-8-horde.json"});
  // The game file itself says that the house was guessed.
  EXPECT_NE(w.prices().find("guessed"), std::string::npos);
}

TEST(PricePass, OneFactionWideHouseIsTakenWithoutAGuess) {
  World w;
  pricetest::write_account(w.dir, "ACCOUNT1", {{"Storm Reach", "Arin", "Horde"}}, {});
  w.serve({house("7-horde", "Horde", {}, kNow - 600), house("9-alliance", "Alliance", {}, kNow - 600)});
  const PricePass p = w.run();
  EXPECT_EQ(p.houses, 1);
  // A single candidate for the faction leaves nothing to guess, so it counts as a match.
  EXPECT_EQ(p.realm_matches, 1);
  EXPECT_EQ(p.realm_guesses, 0);
  EXPECT_EQ(w.copies(), std::vector<std::string>{"us-7-horde.json"});
}

TEST(PricePass, AtMostTwentyFourHouses) {
  World w;
  std::vector<qv::PriceHouseTable> list;
  // Thirty houses list the realm. Starting at 10 keeps the ids at two digits, so their order by
  // name is also their order by number.
  for (int i = 10; i < 40; ++i)
    list.push_back(house(std::to_string(i) + "-horde", "Horde", {"Storm Reach"}, kNow - 600));
  w.serve(list);
  const PricePass p = w.run();
  EXPECT_EQ(p.downloaded, 24);
  EXPECT_EQ(w.copies().size(), 24u);
  // Houses are taken in list order: 24 of them from 10 on end at 33.
  EXPECT_EQ(w.copies().back(), "us-33-horde.json");
  EXPECT_NE(std::find(p.notes.begin(), p.notes.end(),
                      "More auction houses matched than Dovrane Kiv keeps; only the first 24 were taken."),
            p.notes.end());
}

TEST(PricePass, KeptTableAsNewAsTheListIsNotDownloadedAgain) {
  World w;
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
  ASSERT_EQ(w.run().downloaded, 1);
  // The new tag makes the list come in full again, but its time for the house equals that of the
  // kept table, so the table is not fetched.
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)}, "\"L2\"");
  PricePass p = w.run(kNow + 3600);
  EXPECT_EQ(p.downloaded, 0);
  // Counts the requests of both passes, so the one is the first download.
  EXPECT_EQ(w.fetcher.count("/house/1-horde"), 1);
  // A newer table on the list is downloaded.
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow + 3000)}, "\"L3\"");
  p = w.run(kNow + 7200);
  EXPECT_EQ(p.downloaded, 1);
}

TEST(PricePass, AFailedDownloadKeepsTheOldTableAndNoTag) {
  World w;
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
  ASSERT_EQ(w.run().downloaded, 1);
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow + 100)}, "\"L2\"");
  // The list itself still arrives; the download of the table is what fails.
  w.fetcher.answers[kBase + "/house/1-horde"].status = 500;
  PricePass p = w.run(kNow + 3600);
  EXPECT_EQ(p.failed, 1);
  // The table from the first pass still serves, although the list names a newer one.
  EXPECT_EQ(p.houses, 1);
  EXPECT_EQ(p.notes.back(),
            "1 auction house could not be downloaded; the last good prices are kept (at most 30 days).");
  const qv::Value state = w.d.get("price-state");
  const qv::Value* entry = state.as_table().find("folders")->as_table().find(w.dir);
  // Had the list's tag been saved, the next request would be answered 304 and the failed table
  // would not be tried again.
  EXPECT_EQ(entry->as_table().find("etags"), nullptr);
  // So the next try asks for the whole list again.
  w.fetcher.answers[kBase + "/house/1-horde"].status = 200;
  p = w.run(kNow + 7200);
  EXPECT_FALSE(p.conditional);
  EXPECT_EQ(p.downloaded, 1);
  // A table older than 30 days counts as a failure and is not kept.
  w.serve({house("2-horde", "Horde", {"Storm Reach"}, kNow)}, "\"L4\"");
  // The list calls the house fresh, but the table's own time is 30 days before kNow. The pass runs
  // 10800 seconds later, which puts the table over the limit.
  w.fetcher.set(kBase + "/house/2-horde",
                pricetest::table_answer(house("2-horde", "Horde", {"Storm Reach"}, kNow - 2592000)));
  p = w.run(kNow + 10800);
  EXPECT_EQ(p.failed, 1);
}

// A table over the size cap came whole enough to tell: the note says it is
// larger than the program takes, with the cap, and not that it could not be
// downloaded; a table that did not come still reads so.
TEST(PricePass, ATableOverTheSizeCapIsNamedAsSuch) {
  World w;
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600),
           house("2-alliance", "Alliance", {"Storm Reach"}, kNow - 600),
           house("3-horde", "Horde", {"Lakeshire"}, kNow - 600)});
  // One byte over 16 MiB, as 16 * 1024 * 1024 is 16777216.
  w.fetcher.answers[kBase + "/house/1-horde"].body = std::string(16777217, ' ');
  w.fetcher.answers[kBase + "/house/2-alliance"].status = 500;
  // Two realms bring in all three houses: one too large, one refused and one that arrives. Both
  // failures go into one count, but each has its own note.
  const PricePass p = w.run(kNow, false, {"Storm Reach", "Lakeshire"});
  EXPECT_EQ(p.failed, 2);
  EXPECT_NE(std::find(p.notes.begin(), p.notes.end(),
                      "1 auction house's price table is larger than Dovrane Kiv accepts (16 MiB), so it was not "
                      "taken; the last good prices are kept (at most 30 days)."),
            p.notes.end());
  EXPECT_NE(std::find(p.notes.begin(), p.notes.end(),
                      "1 auction house could not be downloaded; the last good prices are kept (at most 30 days)."),
            p.notes.end());
}

TEST(PricePass, EmptyFileOnlyWhenThereWasOne) {
  World w;
  w.serve({});
  PricePass p = w.run();
  EXPECT_EQ(p.houses, 0);
  // With no houses and no earlier file there is nothing to replace, so none is created.
  EXPECT_FALSE(w.d.fs->exists(w.prices_path()));
  // A file from before is replaced by the empty default and the stamp cleared.
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)}, "\"L2\"");
  // Puts a real price file in place for the empty list below to replace.
  ASSERT_EQ(w.run(kNow + 3600).files_written, 1);
  w.serve({}, "\"L3\"");
  p = w.run(kNow + 7200);
  EXPECT_EQ(p.files_written, 1);
  EXPECT_EQ(w.prices(), qv::prices_default_text());
  const qv::Value state = w.d.get("price-state");
  const qv::Value* entry = state.as_table().find("folders")->as_table().find(w.dir);
  // The stamp belongs to the prices that were written, so it is emptied together with them.
  EXPECT_EQ(entry->as_table().find("stamp")->as_string(), "");
}

TEST(PricePass, UnchangedDataKeepsTheStamp) {
  World w;
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
  ASSERT_EQ(w.run().files_written, 1);
  const std::string text = w.prices();
  // The clock moves on while the prices stay the same, so a new stamp would be the one difference
  // in the file. The new tag makes sure the list is read in full and the comparison really takes
  // place.
  w.clock.set("2027-01-01_00-00-00");
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)}, "\"L2\"");
  PricePass p = w.run(kNow + 3600);
  EXPECT_EQ(p.files_written, 0);
  EXPECT_EQ(w.prices(), text);
  // New data: a new stamp.
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow + 1000, {{5, 1, 1, 1}})}, "\"L3\"");
  p = w.run(kNow + 7200);
  EXPECT_EQ(p.files_written, 1);
  EXPECT_NE(w.prices().find("2027-01-01_00-00-00"), std::string::npos);
}

TEST(PricePass, Faults) {
  // Unreadable price notes: nothing is written anywhere.
  {
    World w;
    w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
    // Text that does not parse as a notes file. The pass must stop instead of starting over with
    // empty notes, which would overwrite what is there.
    w.d.put_raw("price-state", "broken");
    const PricePass p = w.run(kNow, true);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.problem, "Dovrane Kiv's own price notes could not be read, so nothing was downloaded or changed.");
    EXPECT_TRUE(w.fetcher.log.empty());
    EXPECT_FALSE(w.d.fs->exists(w.prices_path()));
    // The folder holds just the two files the test put in: no folder of copies and no new state.
    EXPECT_EQ(kivtest::names_in(w.d.data), (std::vector<std::string>{"price-config.lua", "price-state.lua"}));
  }
  // A failed save of the notes.
  {
    World w;
    w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
    kivtest::FaultFs fs(*w.d.fs);
    // Lets each rename onto this one file fail from the first on, while the other files are saved
    // as usual.
    fs.fail_from(kivtest::FsOp::Rename, 1, "price-state.lua");
    const PricePass p = w.run(kNow, false, {"Storm Reach"}, &fs);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.notes.back().rfind("Dovrane Kiv could not save its price notes: ", 0), 0u);
    // The game's price file is written even though the notes could not be saved.
    EXPECT_EQ(p.files_written, 1);
  }
  // A copy that cannot be kept is used this time only, and no tag is kept.
  {
    World w;
    w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
    kivtest::FaultFs fs(*w.d.fs);
    fs.fail_from(kivtest::FsOp::Rename, 1, "us-1-horde.json");
    const PricePass p = w.run(kNow, false, {"Storm Reach"}, &fs);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.houses, 1);
    EXPECT_NE(
        std::find(p.notes.begin(), p.notes.end(),
                  "Dovrane Kiv could not keep a copy of one auction house's prices; they are used this time only."),
        p.notes.end());
    const qv::Value state = w.d.get("price-state");
    const qv::Value* entry = state.as_table().find("folders")->as_table().find(w.dir);
    // Without a tag the next pass gets the whole list again and so has another chance to keep the
    // copy.
    EXPECT_EQ(entry->as_table().find("etags"), nullptr);
  }
  // A price file that cannot be written.
  {
    World w;
    w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
    // The add-on folder is prepared through the real file system, before the failing one is set
    // up, so that the pass alone runs into the failure.
    ASSERT_EQ(qv::prepare_plans_addon_folder(*w.d.fs, w.flavor, true, true), 0);
    kivtest::FaultFs fs(*w.d.fs);
    fs.fail_from(kivtest::FsOp::Rename, 1, "Prices.lua");
    const PricePass p = w.run(kNow, false, {"Storm Reach"}, &fs);
    EXPECT_EQ(p.files_failed, 1);
    EXPECT_NE(std::find(p.notes.begin(), p.notes.end(),
                        "The price file for the game could not be written (the price file could not be written; what "
                        "was there is untouched); Dovrane Kiv tries again later."),
              p.notes.end());
  }
}

TEST(PricePass, NoCharacterNoAsk) {
  World w;
  w.serve({house("1-horde", "Horde", {"Storm Reach"}, kNow - 600)});
  // Forced, but without a realm there is no house to choose, so not even the list is requested.
  const PricePass p = w.run(kNow, true, {});
  EXPECT_FALSE(p.asked);
  EXPECT_EQ(p.problem,
            "No WoW Forever character was found yet, so Dovrane Kiv does not know which realm's prices to get.");
  EXPECT_TRUE(w.fetcher.log.empty());
}

TEST(PricePass, MatchingFindsTheFactionWideHouse) {
  World w;
  const auto own = pricetest::generated_table("11-horde", 1, 300, kNow - 600);
  const auto other = pricetest::generated_table("22-horde", 2, 300, kNow - 600);
  // The scan holds 30 rows taken from house 11's own table, so that house is the right answer.
  pricetest::write_account(w.dir, "ACCOUNT1", {{"Storm Reach", "Arin", "Horde"}},
                           {{.time = kNow - 600, .faction = "Horde", .rows = pricetest::rows_of(own, 30)}});
  w.serve({own, other, house("5-horde", "Horde", {"Storm Reach"}, kNow - 600)});
  // House 22 is given far more listings than house 11. Choosing the busiest would take the wrong
  // one, so only a comparison of prices can find house 11.
  w.fetcher.set(kEndpoint + "/v2/prices/us/houses",
                "{\"format\":2,\"updated\":" + std::to_string(static_cast<long long>(kNow - 600)) +
                    ",\"houses\":[{\"id\":\"11-horde\",\"faction\":\"Horde\",\"updated\":" +
                    std::to_string(static_cast<long long>(kNow - 600)) +
                    ",\"listingCount\":10},{\"id\":\"22-horde\",\"faction\":\"Horde\",\"updated\":" +
                    std::to_string(static_cast<long long>(kNow - 600)) +
                    ",\"listingCount\":99},{\"id\":\"5-horde\",\"faction\":\"Horde\",\"updated\":1,\"listingCount\":5,"
                    "\"realms\":[\"Storm Reach\"]},{\"id\":\"commodities\",\"faction\":\"All\",\"updated\":1,"
                    "\"listingCount\":5}]}");
  const PricePass p = w.run();
  EXPECT_EQ(p.scans, 1);
  EXPECT_EQ(p.matched, 1);
  EXPECT_EQ(p.notes.front(), "faction Horde: matched a house (best 1.00, next 0.00, 2 houses).");
  // The match is saved in the store and not just reported by the pass.
  EXPECT_EQ(qv::load_house_matches(w.d.store).matches.at(0).house, "11-horde");
  // The matching's two tables were downloaded once and kept; the realm's
  // listed house and the matched house make the file.
  EXPECT_EQ(w.fetcher.count("/house/11-horde"), 1);
  EXPECT_EQ(w.fetcher.count("/house/22-horde"), 1);
  EXPECT_EQ(w.fetcher.count("/house/5-horde"), 1);
  // Three tables are downloaded, but house 22 was needed for the comparison alone. Its copy is
  // kept, and it does not count among the two houses in the file.
  EXPECT_EQ(p.downloaded, 3);
  EXPECT_EQ(p.houses, 2);
  EXPECT_EQ(w.copies(), (std::vector<std::string>{"us-11-horde.json", "us-22-horde.json", "us-5-horde.json"}));
}

}  // namespace

namespace {

// Faction-wide Horde houses without version-1 tables: the scan is compared
// with their prices at its hour, from the version-2 item histories.
struct HourWorld : World {
  qv::PriceHouseTable own = pricetest::generated_table("11-horde", 1, 60, kNow - 600);
  // One hour before the pass, so the histories must be read at this time and not at their latest
  // price.
  double scan_time = kNow - 3600;

  HourWorld() {
    pricetest::write_account(dir, "ACCOUNT1", {{"Storm Reach", "Arin", "Horde"}},
                             {{.time = scan_time, .faction = "Horde", .rows = pricetest::rows_of(own, 60)}});
    // The version-1 list names just the realm's own house; the two candidates appear in the
    // version-2 list below.
    serve({house("5-horde", "Horde", {"Storm Reach"}, kNow - 600)});
    std::string v2 =
        "{\"format\":2,\"updated\":" + std::to_string(static_cast<long long>(kNow - 600)) + ",\"houses\":[";
    for (const char* id : {"11-horde", "22-horde"})
      v2 += std::string(id[0] == '2' ? "," : "") + "{\"id\":\"" + id +
            "\",\"faction\":\"Horde\",\"updated\":" + std::to_string(static_cast<long long>(kNow - 600)) +
            ",\"listingCount\":50}";
    fetcher.set(kEndpoint + "/v2/prices/us/houses", v2 + "]}");
    // Gives both houses a history for each of the 60 items, 120 answers in all.
    for (const char* id : {"11-horde", "22-horde"})
      for (const auto& row : own.items) {
        // House 11 has the scan's own prices and house 22 three times as much, so one fits fully
        // and the other not at all.
        const long long price = std::string(id) == "11-horde" ? row[1] : row[1] * 3;
        // The single hourly entry is stamped 1800 seconds before the scan, close enough to count
        // as the scan's hour.
        fetcher.set(history(id, row[0]),
                    "{\"format\":2,\"region\":\"us\",\"id\":\"" + std::string(id) + "\",\"itemId\":" +
                        std::to_string(row[0]) + ",\"updated\":" + std::to_string(static_cast<long long>(kNow - 600)) +
                        ",\"hourly\":[[" + std::to_string(static_cast<long long>(scan_time - 1800)) + "," +
                        std::to_string(price) + "," + std::to_string(price) + "," + std::to_string(row[3]) + ",1,0]]}");
      }
  }
  static std::string history(const std::string& house, long long item) {
    return kEndpoint + "/v2/prices/us/house/" + house + "/history/" + std::to_string(item);
  }
};

TEST(PricePass, MatchingAtTheScansHourFromItemHistories) {
  HourWorld w;
  const PricePass p = w.run();
  EXPECT_EQ(p.matched, 1);
  // Sixty items for each of two houses, one request per item.
  EXPECT_EQ(p.hour_requests, 120);
  EXPECT_EQ(p.failed, 2);  // the two houses have no version-1 table
  EXPECT_NE(
      std::find(p.notes.begin(), p.notes.end(),
                "faction Horde, at the scan's hour: matched a house (best fit 1.00, next 0.00, 2 houses, 60 items, "
                "60 at exactly its lowest price)."),
      p.notes.end());
  const qv::HouseMatches m = qv::load_house_matches(w.d.store);
  EXPECT_EQ(m.matches.at(0).house, "11-horde");
  // The number of requests is saved with the matches, so it outlasts the pass.
  EXPECT_EQ(m.hour_asked_count, 120);
  // The histories were kept in the market cache, which was swept once.
  EXPECT_FALSE(kivtest::names_in(w.d.data + "/price-v2").empty());
}

TEST(PricePass, A429EndsTheHourTable) {
  HourWorld w;
  // The 429 comes on item 10 and the 404 on item 3 of the same house, so the pass meets the
  // harmless answer first.
  w.fetcher.answers[HourWorld::history("11-horde", 10)].status = 429;
  // An item the house has no history of is only left out.
  w.fetcher.answers[HourWorld::history("11-horde", 3)].status = 404;
  const PricePass p = w.run();
  EXPECT_EQ(p.matched, 0);
  // Ten requests were made, counting the 404 and the 429 itself. After the 429 neither the rest of
  // this house nor the other house is asked.
  EXPECT_EQ(p.hour_requests, 10);
  EXPECT_EQ(w.fetcher.count("/history/"), 10);
  EXPECT_NE(std::find(p.notes.begin(), p.notes.end(),
                      "faction Horde, at the scan's hour: the price server did not answer for every auction house; "
                      "Dovrane Kiv tries again in an hour."),
            p.notes.end());
  // Requests spent on an unfinished comparison are still saved.
  EXPECT_EQ(qv::load_house_matches(w.d.store).hour_asked_count, 10);
}

// An item history stopped for its size (also one that unpacks past the cap)
// is too big, not unanswered, in house matching as in the getters.
TEST(PricePass, ATooLargeHistoryEndsTheHourTableAsTooBig) {
  HourWorld w;
  // Ten bytes over the limit for one history. The content does not matter, since the size alone
  // decides the note.
  w.fetcher.answers[HourWorld::history("11-horde", 10)].body = std::string(qv::kV2HistoryMaxBytes + 10, ' ');
  const PricePass p = w.run();
  EXPECT_EQ(p.matched, 0);
  EXPECT_NE(std::find(p.notes.begin(), p.notes.end(),
                      "faction Horde, at the scan's hour: the price server's answer for an auction house was too big; "
                      "Dovrane Kiv tries again in an hour."),
            p.notes.end());
}

}  // namespace
