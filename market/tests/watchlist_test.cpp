// The watchlist's entries, its store document and the age words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "ledger_test_util.h"
#include "market/watchlist.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

// Covers the rules for a single watchlist entry, loading and saving the list through the store,
// and the wording of ages. Saving is strict, so one bad entry refuses the whole list, while
// loading is lenient and drops or repairs entries one by one. A document that cannot be read, or
// that appears during a save, must keep its bytes. The helper here builds a valid entry for a
// given id, which the tests then bend one field at a time.
qv::WatchItem item(std::int64_t id, std::string house = "12-horde") {
  qv::WatchItem w;
  w.item_id = id;
  w.house_id = std::move(house);
  return w;
}

// Each limit is tried on both sides where it matters: ids run from 1 to 10000000, targets from 0
// to 10000000000000, and notes up to 200 characters. A house id needs a number and a lower-case
// faction. Control characters are refused in notes, 0x7f among them, but UTF-8 text is fine.
TEST(Watchlist, Validity) {
  struct Case {
    qv::WatchItem w;
    bool valid;
  };
  auto with = [](auto change) {
    qv::WatchItem w = item(2589);
    change(w);
    return w;
  };
  const std::vector<Case> cases = {
      {item(10000000), true},
      {item(10000001), false},
      {item(0), false},
      {item(5, "commodities"), false},
      {item(5, ""), false},
      {item(5, "12-Horde"), false},
      {item(5, "123456789-alliance"), true},
      {with([](qv::WatchItem& w) { w.target_buy = 10000000000000; }), true},
      {with([](qv::WatchItem& w) { w.target_buy = 10000000000001; }), false},
      {with([](qv::WatchItem& w) { w.target_sell = -1; }), false},
      {with([](qv::WatchItem& w) { w.note = std::string(200, 'n'); }), true},
      {with([](qv::WatchItem& w) { w.note = std::string(201, 'n'); }), false},
      {with([](qv::WatchItem& w) { w.note = "a\tb"; }), false},
      {with([](qv::WatchItem& w) { w.note = "a\x7f"; }), false},
      {with([](qv::WatchItem& w) { w.note = "caf\xc3\xa9"; }), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(qv::watch_item_valid(cases[i].w), cases[i].valid) << i;
}

TEST(Watchlist, LoadAndSave) {
  kivtest::TempDir tmp;
  qv::RealFileSystem fs;
  qv::KivStore store(&fs, tmp.sub("data"));
  // A store without a document is an empty watchlist, not an error, so a first run needs no
  // special case.
  auto empty = qv::load_watchlist(store);
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.items.empty());

  qv::WatchItem a = item(2589);
  a.target_buy = 5000;
  a.note = "linen";
  qv::WatchItem b = item(2592, "7-alliance");
  b.target_sell = 10000000000000;
  b.enabled = false;
  auto saved = qv::save_watchlist(store, {a, b});
  ASSERT_EQ(saved.status, qv::StoreStatus::ok) << saved.message;
  EXPECT_EQ(saved.message, "saved");
  auto back = qv::load_watchlist(store);
  EXPECT_EQ(back.items, (std::vector<qv::WatchItem>{a, b}));
  // Every key of every entry is written, the note and targets of 0 too.
  const std::string doc = kivtest::TempDir::read(store.path_of("auction-watchlist"));
  for (const char* key : {"[\"format\"] = 1", "[\"targetSellCopper\"] = 0", "[\"note\"] = \"\"",
                          "[\"enabled\"] = false", "[\"targetSellCopper\"] = 10000000000000"})
    EXPECT_NE(doc.find(key), std::string::npos) << key;

  // 501 entries and an invalid entry are refused; nothing is written.
  auto before = ledgertest::files_of(tmp.sub("data"));
  std::vector<qv::WatchItem> many(501, a);
  auto refused = qv::save_watchlist(store, many);
  EXPECT_EQ(refused.status, qv::StoreStatus::not_a_store);
  EXPECT_EQ(refused.message, "the watchlist holds at most 500 items");
  refused = qv::save_watchlist(store, {a, item(0)});
  EXPECT_EQ(refused.status, qv::StoreStatus::not_a_store);
  EXPECT_EQ(refused.message, "a watchlist entry is not valid");
  EXPECT_EQ(ledgertest::files_of(tmp.sub("data")), before);
}

// Goes through the store directly, because save_watchlist would refuse such entries. A non-table,
// a fractional id, a bad house and a bad note each lose the entry. A bad target merely becomes 0,
// and an enabled value that is not a boolean reads as true.
TEST(Watchlist, LoadingOddDocuments) {
  kivtest::TempDir tmp;
  qv::RealFileSystem fs;
  qv::KivStore store(&fs, tmp.sub("data"));
  std::string lua =
      "{format = 1, items = {5, {itemId = 2.5, houseId = \"1-horde\"},"
      "{itemId = 7, houseId = \"1-horde\", targetSellCopper = -5, targetBuyCopper = 2.5},"
      "{itemId = 8, houseId = \"1-horde\", targetBuyCopper = 10000000000001, enabled = \"no\"},"
      "{itemId = 9, houseId = \"commodities\"}, {itemId = 10, houseId = \"1-horde\", note = \"a\\tb\"},";
  // Two of the odd entries survive, so the cap of 500 leaves room for 498 of these 600: ids 100 to
  // 597.
  for (int i = 0; i < 600; ++i) lua += "{itemId = " + std::to_string(100 + i) + ", houseId = \"2-alliance\"},";
  lua += "}}";
  ASSERT_EQ(store.save("auction-watchlist", kivtest::lua_value(lua), false).status, qv::StoreStatus::ok);
  auto r = qv::load_watchlist(store);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.items.size(), 500u);
  EXPECT_EQ(r.items[0].item_id, 7);
  EXPECT_EQ(r.items[0].target_sell, 0);
  EXPECT_EQ(r.items[0].target_buy, 0);
  EXPECT_EQ(r.items[1].item_id, 8);
  EXPECT_EQ(r.items[1].target_buy, 0);
  EXPECT_TRUE(r.items[1].enabled);
  EXPECT_EQ(r.items[2].item_id, 100);
  EXPECT_EQ(r.items.back().item_id, 100 + 497);

  kivtest::TempDir tmp2;
  qv::KivStore broken(&fs, tmp2.sub("data"));
  // The Lua text breaks off inside its table. Loading reports it, and saving must refuse too,
  // since writing a new list would destroy whatever the user could still rescue.
  tmp2.write("data/auction-watchlist.lua", "DovraneKivData = {");
  auto bad = qv::load_watchlist(broken);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message, "Dovrane Kiv's watchlist could not be read; it was left as it is.");
  auto save = qv::save_watchlist(broken, {item(5)});
  EXPECT_EQ(save.status, qv::StoreStatus::unreadable);
  EXPECT_EQ(kivtest::TempDir::read(tmp2.sub("data/auction-watchlist.lua")), "DovraneKivData = {");
}

// A document that appears between the load and the save is left alone.
TEST(Watchlist, ADocumentThatAppearsMeanwhile) {
  kivtest::TempDir tmp;
  kivtest::FaultFs ffs;
  qv::KivStore store(&ffs, tmp.sub("data"));
  const std::string path = store.path_of("auction-watchlist");
  const std::string theirs = "DovraneKivData = {format = 1, items = {}}\n";
  // The hook fires just before the second existence check on the document, so the first check
  // finds nothing and the second finds a file. Without that second check the save would overwrite
  // it. The count of 2 is tied to how often the store asks, so a change there can move the moment
  // this test hits.
  ffs.before(
      kivtest::FsOp::Exists, 2, [&](const std::string&) { kivtest::GameFixture::write_file(path, theirs); },
      "auction-watchlist");
  auto r = qv::save_watchlist(store, {item(5)});
  EXPECT_EQ(r.status, qv::StoreStatus::unreadable);
  EXPECT_EQ(r.message, "a file appeared that was not there a moment ago; it was left alone");
  EXPECT_EQ(kivtest::TempDir::read(path), theirs);
}

TEST(Watchlist, AgeWords) {
  struct Case {
    double age;
    std::string words;
  };
  // Each unit takes over at one and a half, which rounds to 2, so a singular form is not needed:
  // 90 seconds is 2 minutes, 5400 is 2 hours and 129600 is 2 days. One second earlier the smaller
  // unit still holds, as 5399 / 60 rounds to 90 minutes. A negative age, from a clock that runs
  // behind, reads as just now.
  for (const Case& c : std::vector<Case>{{0, "just now"},
                                         {89, "just now"},
                                         {-50, "just now"},
                                         {90, "2 minutes old"},
                                         {5399, "90 minutes old"},
                                         {5400, "2 hours old"},
                                         {129599, "36 hours old"},
                                         {129600, "2 days old"},
                                         {864000, "10 days old"}})
    EXPECT_EQ(qv::watch_age_words(c.age), c.words) << c.age;
}

}  // namespace
