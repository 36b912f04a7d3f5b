/*
 * Tests the on-disk cache of auction market answers: how its file names and header lines parse,
 * how files are written, loaded and swept, and when a getter asks the price server instead of
 * using the kept copy. A kept file is one header line with three times and an optional tag, then
 * the JSON body. The getters read that file, ask through a scripted fetcher if the copy is too
 * old, and write back what they accept. Every time is given relative to a fixed now, so no result
 * depends on the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "market/auction_market.h"
#include "market/market_answers.h"
#include "market_test_support.h"
#include "testsupport/fault_fs.h"
#include "testsupport/tempdir.h"

namespace {

using markettest::config;
using markettest::ScriptedFetcher;
using qv::AuctionMarket;
using qv::MarketFileKind;

constexpr double kNow = 1700000000;
constexpr double kDay = 86400;
// 30 days in seconds (30 * 86400), the age past which market data may no longer be kept.
constexpr double kLimit = 2592000;

// Round trip: each name the builders make must parse back to the same kind, house and item. A
// house id may itself hold a dash, as in "12-horde", so the parser cannot simply split the name at
// dashes.
TEST(MarketFiles, NamesParseAsTheirKinds) {
  for (const char* region : {"us", "eu", "kr", "tw"}) {
    for (const char* house : {"12-horde", "commodities", "123456789-alliance"}) {
      auto h = qv::parse_market_file_name(AuctionMarket::houses_file(region));
      ASSERT_TRUE(h);
      EXPECT_EQ(h->kind, MarketFileKind::Houses);
      auto c = qv::parse_market_file_name(AuctionMarket::catalog_file(region));
      ASSERT_TRUE(c);
      EXPECT_EQ(c->kind, MarketFileKind::Catalog);
      auto s = qv::parse_market_file_name(AuctionMarket::summary_file(region, house));
      ASSERT_TRUE(s);
      EXPECT_EQ(s->kind, MarketFileKind::Summary);
      EXPECT_EQ(s->house, house);
      auto y = qv::parse_market_file_name(AuctionMarket::history_file(region, house, 345));
      ASSERT_TRUE(y);
      EXPECT_EQ(y->kind, MarketFileKind::History);
      EXPECT_EQ(y->house, house);
      EXPECT_EQ(y->item, 345);
    }
  }
  EXPECT_EQ(AuctionMarket::summary_file("eu", "12-horde"), "eu-12-horde-summary.v2");
  EXPECT_EQ(AuctionMarket::history_file("us", "commodities", 345), "us-commodities-history-345.v2");
  auto twice = qv::parse_market_file_name("eu-12-horde-history-7-history-9.v2");
  EXPECT_FALSE(twice);  // the house before the last "-history-" is not a house id
  // 10000000 is the highest item number accepted; the list below refuses 10000001 and 0, the
  // nearest values outside the range.
  auto max = qv::parse_market_file_name("eu-12-horde-history-10000000.v2");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->item, 10000000);
  // Each name breaks one rule or another: region, extension, lower case, house id form or item
  // range. The ".kiv-new12-1" entry is a temporary file's name, which must not pass for a finished
  // cache file.
  for (const char* bad :
       {"xx-houses.v2", "eu_houses.v2", "eu-houses.v3", "eu-houses", "eu-houses.v2.kiv-new12-1",
        "eu-12-horde-history-0.v2", "eu-12-horde-history-10000001.v2", "eu-12-horde-history-123456789.v2",
        "eu-12-horde-history-.v2", "eu-12-horde-history-1a.v2", "eu-horde-summary.v2", "eu-12-Horde-summary.v2",
        "eu-summary.v2", "eu-.v2", "eu-house.v2", "EU-houses.v2", "eu-catalog2.v2", "eu-12-horde.v2", ""})
    EXPECT_FALSE(qv::parse_market_file_name(bad)) << bad;
}

TEST(MarketFiles, HeaderLines) {
  struct Case {
    std::string text;
    bool ok;
    std::string etag;
  };
  // Blanks before a number are skipped, so a valid line can reach 400 bytes.
  const std::string pad(400 - std::string("DK2 1 2 3").size(), ' ');
  // The first padded line has 4 + 391 + 5 = 400 bytes before its line break and passes; one more
  // blank makes 401 and fails. The line with the 257-byte tag is only 267 bytes long, so there it
  // is the tag's own length that is refused. A header without a line break fails too, since it may
  // have been cut short.
  const std::vector<Case> cases = {
      {"DK2 1700000000 1699990000 1699000000 \"abc\"\nbody", true, "\"abc\""},
      {"DK2 1 2 3 W/\"a b\"\n", true, "W/\"a b\""},
      {"DK2 1 2 3\n", true, ""},
      {"DK2 1 2 3 \n", true, ""},
      {"DK2 0 0 0\n", true, ""},
      {"DK2 " + pad + "1 2 3\n", true, ""},
      {"DK2 " + pad + " 1 2 3\n", false, ""},
      {"DK2 \t\r1 2 3\n", true, ""},
      {"DK2 1 2 3 " + std::string(257, 'x') + "\n", false, ""},
      {"DK2 1 2 3 a\x01z\n", false, ""},
      {"DK2 01 2 3\n", false, ""},
      {"DK2 1.5 2 3\n", false, ""},
      {"DK2 -1 2 3\n", false, ""},
      {"DK2 1 2\n", false, ""},
      {"DK2 1  2 3\n", true, ""},
      {"DK2 1 2 3x\n", false, ""},
      {"DK2 1 2 3\r\n", false, ""},
      {"DK2 1000000000000000 2 3\n", false, ""},
      {"DK3 1 2 3\n", false, ""},
      {"DK2 1 2 3", false, ""},
      {"DK2\n", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    auto h = qv::parse_market_header(c.text);
    EXPECT_EQ(h.has_value(), c.ok) << c.text.substr(0, 60);
    if (h && c.ok) {
      EXPECT_EQ(h->etag, c.etag);
      // The length counts the line break, so it is also the offset at which the body starts.
      EXPECT_EQ(h->length, c.text.find('\n') + 1);
    }
  }
  auto h = qv::parse_market_header("DK2 1700000000 1699990000 1699000000\n");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->fetched, 1700000000);
  EXPECT_EQ(h->newest, 1699990000);
  EXPECT_EQ(h->oldest, 1699000000);

  // The fields are tag, body, fetched, newest and oldest. Fractions are cut off, not rounded:
  // 100.7 is written as 100. A tag that the header could not carry, such as one with a tab, is
  // left out and the times are still written.
  AuctionMarket::Kept k{"", "{}", 100.7, 99.2, 5};
  EXPECT_EQ(qv::market_header_line(k), "DK2 100 99 5");
  k.etag = "\"t\"";
  EXPECT_EQ(qv::market_header_line(k), "DK2 100 99 5 \"t\"");
  k.etag = "bad\ttag";
  EXPECT_EQ(qv::market_header_line(k), "DK2 100 99 5");
}

// Gives each test its own empty folder on the real file system. The members are built in the order
// they are declared, and each uses earlier ones: the store needs the file system and the folder,
// the market needs the store. Keep that order.
class MarketCache : public ::testing::Test {
 protected:
  kivtest::TempDir tmp;
  qv::RealFileSystem real;
  qv::KivStore store{&real, tmp.path()};
  AuctionMarket market{false, real, &store};

  std::string dir() const { return tmp.sub("price-v2"); }
  std::string file(const std::string& name) const { return kivtest::TempDir::read(dir() + "/" + name); }
  // Writes straight to disk, past the market's own checks, so a test can plant names and contents
  // that write_file would refuse.
  void put(const std::string& name, const std::string& text) { tmp.write("price-v2/" + name, text); }
  // The times go into the header as given and are not checked against the body, so a test can make
  // the two disagree.
  void keep(const std::string& name, const std::string& body, double fetched, double newest, double oldest,
            const std::string& etag = "") {
    put(name, qv::market_header_line(AuctionMarket::Kept{etag, body, fetched, newest, oldest}) + "\n" + body);
  }
};

TEST_F(MarketCache, WritesLoadsAndDropsWholeFiles) {
  AuctionMarket::Kept k{"\"e1\"", "{\"x\":1}", kNow, kNow - 5, kNow - 10};
  ASSERT_TRUE(market.write_file("eu-houses.v2", k));  // the folder is made
  EXPECT_EQ(file("eu-houses.v2"), "DK2 1700000000 1699999995 1699999990 \"e1\"\n{\"x\":1}");
  auto back = market.load_file("eu-houses.v2");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->etag, "\"e1\"");
  EXPECT_EQ(back->body, "{\"x\":1}");
  EXPECT_EQ(back->fetched, kNow);
  EXPECT_EQ(back->oldest, kNow - 10);
  EXPECT_EQ(kivtest::names_in(dir()), std::vector<std::string>{"eu-houses.v2"});  // no temporary file left

  // Files of other names are never written, read or removed.
  EXPECT_FALSE(market.write_file("../eu-houses.v2", k));
  // The name alone decides: the notes.txt planted next has a valid header and is still neither
  // loaded nor dropped.
  EXPECT_FALSE(market.write_file("notes.txt", k));
  put("notes.txt", "DK2 1 2 3\n");
  EXPECT_FALSE(market.load_file("notes.txt"));
  market.drop_file("notes.txt");
  EXPECT_EQ(file("notes.txt"), "DK2 1 2 3\n");

  // An unreadable header: the file is removed when met.
  put("eu-catalog.v2", "DK2 01 2 3\n{}");
  EXPECT_FALSE(market.load_file("eu-catalog.v2"));
  EXPECT_FALSE(real.exists(dir() + "/eu-catalog.v2"));
  // This header is 410 bytes long before its line break, over the 400 allowed, so the file counts
  // as unreadable although its three times are fine.
  put("eu-catalog.v2", "DK2 1 2 3 " + std::string(400, 'x') + "\n{}");
  EXPECT_FALSE(market.load_file("eu-catalog.v2"));
  EXPECT_FALSE(real.exists(dir() + "/eu-catalog.v2"));
  market.drop_file("eu-houses.v2");
  EXPECT_FALSE(real.exists(dir() + "/eu-houses.v2"));
}

TEST_F(MarketCache, PurgeSweepsTrimsAndCapsHistories) {
  // 2,001 fresh histories: the least recently fetched goes, of two equal the name sorting first.
  for (int i = 0; i < 2001; ++i) {
    // Items 1000 and 1001 share the oldest fetch time, and all others are later. With 2,001 files
    // against a cap of 2,000 exactly one must go, and the tie falls on 1000 because its name sorts
    // first.
    const double fetched = i < 2 ? kNow - 100 : kNow - 50 + i;
    keep(AuctionMarket::history_file("eu", "12-horde", 1000 + i), "{}", fetched, kNow, kNow);
  }
  const std::string victim = AuctionMarket::history_file("eu", "12-horde", 1000);
  const std::string twin = AuctionMarket::history_file("eu", "12-horde", 1001);

  keep("eu-houses.v2", "{}", kNow, kNow - kLimit, kNow - kLimit);          // exactly 30 days: kept
  keep("us-houses.v2", "{}", kNow, kNow - kLimit - 1, kNow - kLimit - 1);  // a second more: removed
  put("kr-houses.v2", "DK2 no header\n{}");                                // unreadable: removed
  // A summary whose spark lines reach back 44 days: trimmed to 16 points.
  const qv::V2Summary s = markettest::summary_record(kNow - 15 * kDay, "12-horde", 30);
  // The newest point is 15 days old and the oldest 15 + 29 = 44 days. Points from 30 to 15 days
  // back stay, which makes 16, both ends included.
  keep("eu-12-horde-summary.v2", qv::v2_summary_json(s), kNow - 3, s.updated, s.updated - 29 * kDay, "\"s1\"");
  // A file that needs a trim but does not read: removed, counted as removed.
  keep("tw-12-horde-summary.v2", "{\"broken\"", kNow, kNow, kNow - kLimit - 1);
  // Other names and temporary files are left alone.
  put("notes.txt", "x");
  put("eu-houses.v2.kiv-new4242-1", "DK2 1 1 1\n");
  put("xx-houses.v2", "DK2 1 1 1\n");

  AuctionMarket::PurgeCounts c = market.purge(kNow);
  EXPECT_EQ(c.removed, 4u);  // us-houses, kr-houses, the broken summary, one history
  EXPECT_EQ(c.trimmed, 1u);
  // The 2,000 histories plus eu-houses and the trimmed summary. A trimmed file counts as kept too,
  // so the three counts do not add up to the number of files.
  EXPECT_EQ(c.kept, 2000u + 2u);
  EXPECT_FALSE(real.exists(dir() + "/" + victim));
  EXPECT_TRUE(real.exists(dir() + "/" + twin));
  for (const char* gone : {"us-houses.v2", "kr-houses.v2", "tw-12-horde-summary.v2"})
    EXPECT_FALSE(real.exists(dir() + "/" + gone)) << gone;
  for (const char* left : {"eu-houses.v2", "notes.txt", "eu-houses.v2.kiv-new4242-1", "xx-houses.v2"})
    EXPECT_TRUE(real.exists(dir() + "/" + left)) << left;

  auto trimmed = market.load_file("eu-12-horde-summary.v2");
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->fetched, kNow - 3);  // fetch time and tag stay
  EXPECT_EQ(trimmed->etag, "\"s1\"");
  EXPECT_EQ(trimmed->oldest, s.updated - 15 * kDay);
  auto body = qv::v2_summary_from_answer(trimmed->body, "12-horde");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->items[0].spark.size(), 16u);
  // The last point is the newest, so this shows that the trim cut from the old end.
  EXPECT_EQ(body->items[0].spark.back(), 30);

  // A second sweep finds nothing more to do.
  c = market.purge(kNow);
  EXPECT_EQ(c.removed, 0u);
  EXPECT_EQ(c.trimmed, 0u);
  EXPECT_EQ(c.kept, 2002u);
}

// Neither a relative path nor one ending in a WTF folder may hold the cache. The getter then
// returns no record and no message, and does not ask the server even though a usable answer is
// waiting.
TEST(MarketCacheRefused, AFolderThatIsNotAllowedIsNeverTouched) {
  kivtest::TempDir tmp;
  kivtest::FaultFs fs;
  for (const std::string& data : {std::string("relative/data"), tmp.sub("World of Warcraft/_forever_/WTF")}) {
    qv::KivStore store(&fs, data);
    AuctionMarket m(true, fs, &store);
    ScriptedFetcher fetcher;
    fetcher.answer(200, qv::v2_houses_json(markettest::houses_record(kNow)));
    auto r = m.houses(config(), "eu", &fetcher, kNow, 0);
    EXPECT_FALSE(r.record);
    EXPECT_FALSE(r.asked);
    EXPECT_EQ(r.message, "");
    EXPECT_FALSE(m.write_file("eu-houses.v2", AuctionMarket::Kept{"", "{}", 1, 1, 1}));
    EXPECT_FALSE(m.load_file("eu-houses.v2"));
    m.drop_file("eu-houses.v2");
    AuctionMarket::PurgeCounts c = m.purge(kNow);
    EXPECT_EQ(c.removed + c.trimmed + c.kept, 0u);
    EXPECT_TRUE(fetcher.calls.empty());
  }
  // The fault file system counts its calls by kind. Zero for each kind proves that not even an
  // existence check reached the refused folders.
  for (int op = 0; op < kivtest::kFsOpCount; ++op)
    EXPECT_EQ(fs.calls(static_cast<kivtest::FsOp>(op)), 0) << kivtest::fs_op_name(static_cast<kivtest::FsOp>(op));
  // A market without a store must behave as one with nothing kept, not crash.
  AuctionMarket none(true, fs, nullptr);
  EXPECT_FALSE(none.load_file("eu-houses.v2"));
}

TEST_F(MarketCache, GetterAsksOnlyWhenTheKeptCopyIsStale) {
  const std::string body = qv::v2_houses_json(markettest::houses_record(kNow - 100));
  struct Case {
    double fetched;  // of the kept copy, relative to now
    double max_age;
    bool asked;
  };
  // A copy is stale once its age reaches the maximum: 3599 seconds is fresh, 3600 is not. A fetch
  // time up to 60 seconds ahead of now is put down to clock drift; at 61 it is not believed and
  // the server is asked. A maximum age of 0 asks even for a copy fetched this second.
  const std::vector<Case> cases = {
      {-3599, 3600, false}, {-3600, 3600, true}, {10, 3600, false}, {61, 3600, true}, {60, 3600, false}, {0, 0, true},
  };
  for (const Case& c : cases) {
    // Written anew in each round, because a 304 moves the fetch time on disk to now and would make
    // the next case start from a fresh copy.
    keep("eu-houses.v2", body, kNow + c.fetched, kNow - 100, kNow - 100, "\"h1\"");
    ScriptedFetcher f;
    f.answer(304, "", "\"h1\"");
    auto r = market.houses(config(), "eu", &f, kNow, c.max_age);
    EXPECT_EQ(r.asked, c.asked) << c.fetched;
    EXPECT_EQ(f.calls.size(), c.asked ? 1u : 0u);
    ASSERT_TRUE(r.record);
    EXPECT_EQ(r.record->houses.size(), 3u);
    EXPECT_TRUE(r.from_cache);
    EXPECT_EQ(r.not_modified, c.asked);
    // A 304 confirms the kept body, so its age counts from now on; without a request the old fetch
    // time stands.
    EXPECT_EQ(r.fetched, c.asked ? kNow : kNow + c.fetched);
    EXPECT_EQ(r.message, "");
    if (c.asked) {
      EXPECT_EQ(f.calls[0].etag, "\"h1\"");
      EXPECT_EQ(f.calls[0].max_bytes, 1048576u);
      EXPECT_EQ(f.calls[0].address, std::string("https://") + KIV_PRICE_HOST + "/v2/prices/eu/houses");
      EXPECT_EQ(market.load_file("eu-houses.v2")->fetched, kNow);  // confirmed
    }
  }
}

TEST_F(MarketCache, GetterAnswersTable) {
  const qv::V2Summary fresh = markettest::summary_record(kNow - 60, "12-horde", 2);
  const std::string name = "eu-12-horde-summary.v2";
  // The kept copy has 2 items and the server's answer 3, so the item count alone tells which of
  // them was handed out. It is 7200 seconds old against a maximum age of 3600, so each case asks.
  const std::string kept_body = qv::v2_summary_json(markettest::summary_record(kNow - 7200, "12-horde", 1, 2));
  struct Case {
    std::string label;
    bool with_kept;
    std::string kept_tag;
    int status;
    std::string body;
    std::string etag;
    std::string message;
    std::size_t items;  // of the record; 0 for none
    bool from_cache;
    std::string tag_after;  // on disk
  };
  const std::string answer = qv::v2_summary_json(fresh);
  // An answer replaces the kept copy only if it is a 200 that parses, names the right house and is
  // not past 30 days. A 304 is accepted only if a tag was sent; otherwise it counts as an error.
  // In each failing case the kept copy, if there is one, is still handed out with the message.
  const std::vector<Case> cases = {
      {"200 kept", true, "\"old\"", 200, answer, "\"new\"", "", 3, false, "\"new\""},
      {"200 bad tag", true, "\"old\"", 200, answer, "\"a\x01z\"", "", 3, false, ""},
      {"200 no kept", false, "", 200, answer, "\"new\"", "", 3, false, "\"new\""},
      {"304 tag", true, "\"old\"", 304, "", "\"old\"", "", 2, true, "\"old\""},
      {"304 no tag", true, "", 304, "", "", "The price server answered 304.", 2, true, ""},
      {"304 no kept", false, "", 304, "", "", "The price server answered 304.", 0, false, "-"},
      {"0", true, "\"old\"", 0, "", "", "The price server did not answer.", 2, true, "\"old\""},
      {"500", true, "\"old\"", 500, "nope", "", "The price server answered 500.", 2, true, "\"old\""},
      {"404 no kept", false, "", 404, "", "", "The price server answered 404.", 0, false, "-"},
      {"other house", true, "\"old\"", 200, qv::v2_summary_json(markettest::summary_record(kNow, "13-horde")), "",
       "The price server's answer was not usable (the server sent another house).", 2, true, "\"old\""},
      {"not json", false, "", 200, "<html>", "",
       "The price server's answer was not usable (the house summary has no items).", 0, false, "-"},
      {"too old", true, "\"old\"", 200, qv::v2_summary_json(markettest::summary_record(kNow - kLimit - 1)), "\"x\"",
       "The price server's answer was older than 30 days, so it was not kept.", 2, true, "\"old\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::remove((dir() + "/" + name).c_str());
    if (c.with_kept) keep(name, kept_body, kNow - 7200, kNow - 7200, kNow - 7200, c.kept_tag);
    ScriptedFetcher f;
    f.answer(c.status, c.body, c.etag);
    auto r = market.summary(config(), "eu", "12-horde", &f, kNow, 3600);
    EXPECT_TRUE(r.asked);
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls[0].etag, c.with_kept ? c.kept_tag : "");
    EXPECT_EQ(f.calls[0].max_bytes, 50331648u);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.record ? r.record->items.size() : 0u, c.items);
    EXPECT_EQ(r.from_cache, c.from_cache);
    EXPECT_EQ(r.not_modified, c.status == 304 && c.message.empty());
    auto on_disk = market.load_file(name);
    // "-" means that no file may be on disk, unlike an empty tag, which means a file whose header
    // carries none.
    if (c.tag_after == "-") {
      EXPECT_FALSE(on_disk);
    } else {
      ASSERT_TRUE(on_disk);
      EXPECT_EQ(on_disk->etag, c.tag_after);
      if (r.record) {
        EXPECT_EQ(r.fetched, on_disk->fetched);
        // The body on disk is the record's own JSON, so the file and what the caller got cannot
        // differ.
        EXPECT_EQ(on_disk->body, qv::v2_summary_json(*r.record));
      }
    }
  }

  // A body above the cap is refused before it is read.
  ScriptedFetcher big;
  big.answer(200, std::string(qv::kV2HousesMaxBytes + 1, ' '), "\"b\"");
  auto h = market.houses(config(), "eu", &big, kNow, 0);
  EXPECT_EQ(h.message, "The price server's answer was too big.");
  EXPECT_FALSE(h.record);
}

TEST_F(MarketCache, SettingsAndArgumentsAndDamagedCopies) {
  keep("eu-catalog.v2", qv::v2_catalog_json(markettest::catalog_record(kNow - kDay)), kNow - 99999, kNow - kDay,
       kNow - kDay, "\"c\"");
  // A null fetcher hands out the kept copy, whatever its age.
  auto r = market.catalog(config(), "eu", nullptr, kNow, 3600);
  ASSERT_TRUE(r.record);
  EXPECT_TRUE(r.from_cache);
  EXPECT_FALSE(r.asked);
  EXPECT_EQ(r.fetched, kNow - 99999);
  EXPECT_EQ(r.message, "");

  ScriptedFetcher f;
  qv::PriceConfigRead off = config();
  // A maximum age of 0 makes the copy stale in this and the next calls, so it is the settings
  // alone that hold back the request. The kept copy is still handed out.
  off.enabled = false;
  r = market.catalog(off, "eu", &f, kNow, 0);
  ASSERT_TRUE(r.record);
  EXPECT_EQ(r.message, "Downloading prices is switched off in Dovrane Kiv's price settings.");
  qv::PriceConfigRead bad = config();
  bad.ok = false;
  bad.message =
      "The region in Dovrane Kiv's price settings is not one of us, eu, kr or tw, so no prices are downloaded.";
  r = market.catalog(bad, "eu", &f, kNow, 0);
  ASSERT_TRUE(r.record);
  EXPECT_EQ(r.message, bad.message);
  r = market.catalog(config("https://elsewhere.example"), "eu", &f, kNow, 0);  // no address: not asked
  EXPECT_TRUE(r.record && !r.asked);
  EXPECT_TRUE(f.calls.empty());

  // Refused arguments touch nothing.
  for (long long item : {0LL, 10000001LL}) {
    // The nearest item numbers on either side of the allowed 1 to 10000000.
    auto h = market.history(config(), "eu", "12-horde", item, &f, kNow, 0);
    EXPECT_EQ(h.message, "not a region, an auction house or an item Dovrane Kiv knows");
    EXPECT_FALSE(h.record || h.asked || h.from_cache);
  }
  EXPECT_EQ(market.summary(config(), "eu", "12-Horde", &f, kNow, 0).message,
            "not a region or an auction house Dovrane Kiv knows");
  EXPECT_EQ(market.houses(config(), "EU", &f, kNow, 0).message, "not a region Dovrane Kiv knows");
  EXPECT_EQ(market.catalog(config(), "xx", &f, kNow, 0).message, "not a region Dovrane Kiv knows");
  EXPECT_TRUE(f.calls.empty());

  // A kept copy cut short on disk is dropped and asked for again without a tag.
  const std::string name = AuctionMarket::history_file("eu", "12-horde", 25);
  const std::string body = qv::v2_history_json(markettest::history_record(kNow - 60));
  // The header is whole and the fetch time only 10 seconds old, so the copy looks fresh until its
  // body is parsed. No tag may be sent then: a 304 would confirm a body that is no longer there.
  keep(name, body.substr(0, body.size() / 2), kNow - 10, kNow, kNow, "\"h\"");
  f.answer(200, body, "\"h2\"");
  auto h = market.history(config(), "eu", "12-horde", 25, &f, kNow, 3600);
  ASSERT_EQ(f.calls.size(), 1u);
  EXPECT_EQ(f.calls[0].etag, "");
  EXPECT_EQ(f.calls[0].address, std::string("https://") + KIV_PRICE_HOST + "/v2/prices/eu/house/12-horde/history/25");
  ASSERT_TRUE(h.record);
  EXPECT_FALSE(h.from_cache);
  EXPECT_EQ(market.load_file(name)->etag, "\"h2\"");

  // Without a fetcher, a damaged copy is simply gone.
  keep(name, "{", kNow, kNow, kNow);
  h = market.history(config(), "eu", "12-horde", 25, nullptr, kNow, 3600);
  EXPECT_FALSE(h.record);
  EXPECT_FALSE(market.load_file(name));

  // A kept copy whose purge changes it is rewritten (tag and fetch time kept).
  const qv::V2Summary s = markettest::summary_record(kNow - 10 * kDay, "12-horde", 30);
  // The header gives the update time as the oldest, but the points reach back 10 + 29 = 39 days.
  // The getter must therefore trim by the record itself: 21 points stay, the oldest 20 days before
  // the update, and the header is corrected.
  keep("eu-12-horde-summary.v2", qv::v2_summary_json(s), kNow - 5, s.updated, s.updated, "\"s\"");
  auto got = market.summary(config(), "eu", "12-horde", nullptr, kNow, 3600);
  ASSERT_TRUE(got.record);
  EXPECT_EQ(got.record->items[0].spark.size(), 21u);
  auto rewritten = market.load_file("eu-12-horde-summary.v2");
  EXPECT_EQ(rewritten->etag, "\"s\"");
  EXPECT_EQ(rewritten->fetched, kNow - 5);
  EXPECT_EQ(rewritten->oldest, s.updated - 20 * kDay);
  EXPECT_EQ(rewritten->body, qv::v2_summary_json(*got.record));
}

TEST(MarketCacheFaults, AnAnswerThatCannotBeKeptIsStillUsed) {
  kivtest::TempDir tmp;
  kivtest::FaultFs fs;
  qv::KivStore store(&fs, tmp.path());
  AuctionMarket m(false, fs, &store);
  ASSERT_TRUE(m.write_file("eu-houses.v2",
                           AuctionMarket::Kept{"\"a\"", qv::v2_houses_json(markettest::houses_record(kNow - 10, 1)),
                                               kNow - 10, kNow - 10, kNow - 10}));
  // Set only after the first copy is in place. The new file's content can still be written, but
  // not moved over the old one.
  fs.fail_from(kivtest::FsOp::Rename);
  ScriptedFetcher f;
  f.answer(200, qv::v2_houses_json(markettest::houses_record(kNow, 4)), "\"b\"");
  auto r = m.houses(config(), "eu", &f, kNow, 0);
  EXPECT_EQ(r.message, "Dovrane Kiv could not keep a copy of the answer; it is used this time only.");
  ASSERT_TRUE(r.record);
  EXPECT_EQ(r.record->houses.size(), 4u);
  EXPECT_FALSE(r.from_cache);
  fs.clear_rules();
  auto old = m.load_file("eu-houses.v2");  // the old copy is whole
  ASSERT_TRUE(old);
  EXPECT_EQ(old->etag, "\"a\"");
  // The failed write must also clear away its temporary file.
  EXPECT_EQ(kivtest::names_in(tmp.sub("price-v2")), std::vector<std::string>{"eu-houses.v2"});
}

}  // namespace
