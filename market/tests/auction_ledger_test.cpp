// The auction ledger's import: merging saved rows into their stored twins,
// the listings snapshot, which documents are written, and what failures
// leave behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/lua_writer.h"
#include "core/platform.h"
#include "ledger_test_util.h"
#include "market/auction_ledger.h"
#include "market/ledger_import_marks.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::RecCharacter;
using qv::LedgerKind;

// The same text that import_flavor records for the folder add_forever makes. Tests that store rows
// with import_table and then import a saved file rely on this, since both must reach the same
// stored character.
const char* const kFlavor = "_forever_";
const char* const kAccount = "ACC1";

// The members stand in the order they need each other: the store holds a pointer to fs and a path
// under tmp, and the ledger a pointer to the store. Construction follows declaration order, so
// moving one up would hand out something not yet built.
struct Ledger {
  kivtest::TempDir tmp;
  qv::RealFileSystem fs;
  qv::KivStore store{&fs, tmp.sub("data")};
  // The second value is how many rows of one kind a part document holds before the next part
  // begins; 45001 sold rows make parts of 20000, 20000 and 5001.
  qv::AuctionLedger ledger{&store, 20000};

  qv::LedgerImportResult import(const std::vector<RecCharacter>& chars) const {
    return ledger.import_table(kivtest::auction_db(chars), kFlavor, kAccount);
  }
  std::string data() const { return tmp.sub("data"); }
};

// Realm and name are fixed, so two calls describe the same character and a second import merges
// into the first one's rows.
RecCharacter seller(std::vector<std::string> sold, std::vector<std::string> bought = {},
                    std::vector<std::string> unsold = {}) {
  RecCharacter c("Emberfall", "Ann");
  c.sold = std::move(sold);
  c.bought = std::move(bought);
  c.unsold = std::move(unsold);
  return c;
}

TEST(AuctionLedger, SecondIdenticalImportWritesNothing) {
  Ledger l;
  // A sold line reads time, item, count, price, received, buyer, a field that may hold "m", key
  // and name. The second row is already in stored form with its trailing fields empty, so
  // importing it again finds nothing to fill in.
  RecCharacter a = seller({"1700000000,2589,20,150000,142500,Buyer,m,k1,Linen Cloth", "1700000100,2,1,5,0,,,,"},
                          {"1700000200,3,1,700,Seller,m,k3,Ore"}, {"1700000300,4,2,900,c,1200,k4,Herb"});
  a.listed = {"1700000400,5,1,100,1,2,3,x,Name"};
  a.seen = 1700000400;
  a.faction = "Horde";
  RecCharacter b("", "NoRealm");
  b.with_listed = false;  // no rows and no listings: still indexed, no part document
  auto r = l.import({a, b});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.characters_seen, 2);
  EXPECT_EQ(r.sold_added, 2);
  EXPECT_EQ(r.bought_added, 1);
  EXPECT_EQ(r.unsold_added, 1);
  EXPECT_EQ(r.rows_updated, 0);
  EXPECT_EQ(ledgertest::documents_in(l.data()),
            (std::vector<std::string>{"auction-ledger-c1-p0.lua", "auction-ledger.lua"}));

  // The maps are keyed by file name, so a document added by the second import would fail the
  // comparison as surely as a changed one.
  auto before = ledgertest::files_of(l.data());
  auto again = l.import({a, b});
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.sold_added + again.bought_added + again.unsold_added + again.rows_updated, 0);
  EXPECT_EQ(ledgertest::files_of(l.data()), before);

  auto chars = l.ledger.characters(nullptr);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].faction, "Horde");
  EXPECT_EQ(chars[0].seen, 1700000400);
  ASSERT_EQ(chars[0].listed.size(), 1u);
  // The deposit is the sixth field of an unsold line, the 1200 after the "c".
  EXPECT_EQ(chars[0].unsold.at(0).deposit, 1200);
  EXPECT_EQ(chars[1].realm, "");
  EXPECT_EQ(chars[1].character, "NoRealm");
  EXPECT_TRUE(chars[1].sold.empty());
}

// Stored lines (from a first import), then a second saved list: the stored
// lines afterwards and what the second import counted.
TEST(AuctionLedger, MergeCases) {
  // Each case runs on a ledger of its own. The counts are those of the second import only; the
  // rows added while setting up the stored lines are not in them.
  struct Case {
    const char* what;
    LedgerKind kind;
    std::vector<std::string> stored;
    std::vector<std::string> saved;
    std::vector<std::string> after;
    int added;
    int updated;
  };
  // A 0 or an empty field counts as unknown and matches any value. With keys a and b on either
  // side the first stored row is no twin, the second differs in count, and the third, with item 0
  // and no key, is taken and becomes item 1 with key b. In the reversed case the match on the
  // third stored row leaves none after it, so 1700000002 and 1700000001 are appended in saved
  // order, although equal rows stand earlier.
  const std::vector<Case> cases = {
      {"m wins and keeps the stored buyer",
       LedgerKind::Sold,
       {"1700000000,2589,20,150000,0,Buyer,,k1,Linen Cloth"},
       {"1700000000,2589,20,150000,142500,,m,k1,Linen Cloth"},
       {"1700000000,2589,20,150000,142500,Buyer,m,k1,Linen Cloth"},
       0,
       1},
      {"a stored m row stays the base",
       LedgerKind::Sold,
       {"1700000000,2589,20,150000,142500,Buyer,m,k1,Linen Cloth"},
       {"1700000000,2589,20,150000,0,Other,,k1,Linen Cloth"},
       {"1700000000,2589,20,150000,142500,Buyer,m,k1,Linen Cloth"},
       0,
       0},
      {"but takes an empty field from the saved row",
       LedgerKind::Sold,
       {"1700000000,0,20,150000,142500,Buyer,m,,"},
       {"1700000000,2589,20,150000,0,Other,,k1,Linen Cloth"},
       {"1700000000,2589,20,150000,142500,Buyer,m,k1,Linen Cloth"},
       0,
       1},
      {"received arrives, and with it a missing price",
       LedgerKind::Sold,
       {"1700000000,7,1,0,0,B,x,k,N"},
       {"1700000000,7,1,0,0,B,x,k,N", "1700000000,7,1,0,0,B,x,k,N"},
       {"1700000000,7,1,0,0,B,x,k,N", "1700000000,7,1,0,0,B,x,k,N"},
       1,
       0},
      {"two identical saved rows, one stored: the second is appended",
       LedgerKind::Sold,
       {"1700000000,1,1,5,0,,,,"},
       {"1700000000,1,1,5,0,,,,", "1700000000,1,1,5,0,,,,"},
       {"1700000000,1,1,5,0,,,,", "1700000000,1,1,5,0,,,,"},
       1,
       0},
      {"reversed order: only the first finds its twin",
       LedgerKind::Sold,
       {"1700000001,1,1,5,0,,,,", "1700000002,1,1,5,0,,,,", "1700000003,1,1,5,0,,,,"},
       {"1700000003,1,1,5,0,,,,", "1700000002,1,1,5,0,,,,", "1700000001,1,1,5,0,,,,"},
       {"1700000001,1,1,5,0,,,,", "1700000002,1,1,5,0,,,,", "1700000003,1,1,5,0,,,,", "1700000002,1,1,5,0,,,,",
        "1700000001,1,1,5,0,,,,"},
       2,
       0},
      {"a twin further on is found past rows that differ",
       LedgerKind::Sold,
       {"1700000000,1,1,5,0,,,a,", "1700000000,1,2,5,0,,,,", "1700000000,0,1,5,0,,,,"},
       {"1700000000,1,1,5,0,,,b,Name"},
       {"1700000000,1,1,5,0,,,a,", "1700000000,1,2,5,0,,,,", "1700000000,1,1,5,0,,,b,Name"},
       0,
       1},
      {"unsold c and expired are different auctions",
       LedgerKind::Unsold,
       {"1700000000,1,1,5,c,0,,"},
       {"1700000000,1,1,5,,0,,"},
       {"1700000000,1,1,5,c,0,,", "1700000000,1,1,5,,0,,"},
       1,
       0},
      {"bought rows merge the seller",
       LedgerKind::Bought,
       {"1700000000,1,1,5,,m,,"},
       {"1700000000,1,1,5,Seller,,k,"},
       {"1700000000,1,1,5,Seller,m,k,"},
       0,
       1},
      {"undecodable saved lines are skipped",
       LedgerKind::Sold,
       {},
       {"0,1,1,1", "x", "1700000000,1,1,5"},
       {"1700000000,1,1,5,0,,,,"},
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ledger l;
    // The conditional yields one of three vectors as something that can be assigned to, so the
    // lines land in the list of the case's kind and the other two stay empty.
    auto make = [&](const std::vector<std::string>& lines) {
      RecCharacter r("R", "Ann");
      (c.kind == LedgerKind::Sold ? r.sold : c.kind == LedgerKind::Bought ? r.bought : r.unsold) = lines;
      return r;
    };
    // The stored lines go in through an import rather than straight into a document, so they have
    // the form the ledger itself writes.
    ASSERT_TRUE(l.import({make(c.stored)}).ok);
    auto r = l.import({make(c.saved)});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(ledgertest::lines_of(l.ledger, c.kind), c.after);
    // Only one of the three lists has rows in a case, so the sum is that list's own count, and a
    // row booked under a wrong kind would still show in the lines compared above.
    EXPECT_EQ(r.sold_added + r.bought_added + r.unsold_added, c.added);
    EXPECT_EQ(r.rows_updated, c.updated);
  }
}

// The listings are replaced as a whole rather than merged, and "seen" decides whether the saved
// snapshot may replace the stored one. A lower value is ignored, while an equal or higher one is
// taken.
TEST(AuctionLedger, ListingsSnapshot) {
  Ledger l;
  RecCharacter c("R", "Ann");
  c.listed = {"1700000000,1,1,100,0,0,0,,A"};
  c.seen = 1000;
  c.faction = "Horde";
  ASSERT_TRUE(l.import({c}).ok);
  auto before = ledgertest::files_of(l.data());

  // The listings and the faction differ as well, so this shows that an older snapshot changes
  // neither of them, nor the stored time.
  RecCharacter older = c;  // a lower "seen" changes nothing
  older.listed = {};
  older.seen = 999;
  older.faction = "Alliance";
  ASSERT_TRUE(l.import({older}).ok);
  EXPECT_EQ(ledgertest::files_of(l.data()), before);

  // "seen" is still 1000 here, equal to the stored value, and the listings are replaced all the
  // same.
  RecCharacter bad = c;  // undecodable listings are dropped, normalised ones kept
  bad.listed = {"x", "1700000000,1,1,100,0,0,0,,A", "1700000001,+1,1"};
  bad.faction = "Faction\twith tab";  // not usable: the stored one stays
  ASSERT_TRUE(l.import({bad}).ok);
  auto chars = l.ledger.characters(nullptr);
  ASSERT_EQ(chars.at(0).listed.size(), 2u);
  // "+1" is not accepted as a number and becomes 0, the count 1 is kept, and the fields the short
  // line lacks are filled with 0 or left empty. A line is dropped only when it cannot be decoded
  // at all, like "x".
  EXPECT_EQ(qv::encode_ledger_listing(chars[0].listed[1]), "1700000001,0,1,0,0,0,0,,");
  EXPECT_EQ(chars[0].faction, "Horde");

  RecCharacter gone = c;  // newer, without a "listed" list: the listings become empty
  gone.with_listed = false;
  gone.seen = 2000;
  gone.faction = "Alliance";
  ASSERT_TRUE(l.import({gone}).ok);
  chars = l.ledger.characters(nullptr);
  EXPECT_TRUE(chars.at(0).listed.empty());
  EXPECT_EQ(chars[0].seen, 2000);
  EXPECT_EQ(chars[0].faction, "Alliance");
}

// A character's name may have up to 200 bytes, and neither name nor realm may hold a control
// character. An empty realm is allowed. A character that breaks this is left out without failing
// the import, whereas a bad flavor or account refuses the whole import.
TEST(AuctionLedger, NamesThatAreSkipped) {
  Ledger l;
  RecCharacter ok("", "Ann");
  ok.sold = {"1700000000,1,1,5"};
  RecCharacter long_name("R", std::string(201, 'x'));
  long_name.sold = {"1700000000,1,1,5"};
  RecCharacter tab("R", "A\tB");
  RecCharacter bad_realm("R\x01", "Bob");
  RecCharacter longest("R", std::string(200, 'y'));
  auto r = l.import({ok, long_name, tab, bad_realm, longest});
  ASSERT_TRUE(r.ok);
  // The two are Ann without a realm and the name of exactly 200 bytes; skipped characters are not
  // counted as seen, and their rows are not added.
  EXPECT_EQ(r.characters_seen, 2);
  EXPECT_EQ(r.sold_added, 1);
  auto chars = l.ledger.characters(nullptr);
  ASSERT_EQ(chars.size(), 2u);
  // The longest allowed name is stored whole, unlike row texts, which are cut at 120 bytes.
  EXPECT_EQ(chars[1].character, std::string(200, 'y'));

  // An empty text, a line break and a text of 201 bytes are each refused before anything is
  // imported.
  for (auto [flavor, account] : std::vector<std::pair<std::string, std::string>>{
           {"", "A"}, {"_forever_", ""}, {"_forever_", "A\nB"}, {std::string(201, 'f'), "A"}}) {
    auto refused = l.ledger.import_table(kivtest::auction_db({ok}), flavor, account);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "not a game version or an account Dovrane Kiv knows");
  }
  // Not a table, or no "rec" table: nothing to import.
  for (const qv::Value& v : {qv::Value("x"), kivtest::lua_value("{rec = 5}"), kivtest::lua_value("{}")}) {
    auto empty = l.ledger.import_table(v, kFlavor, kAccount);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.characters_seen, 0);
  }
}

// Rows are appended at the end, so a full part keeps its bytes when a later row arrives. Exactly
// 20000 rows fill part 0, and row 20001 opens part 1.
TEST(AuctionLedger, OnlyThePartsFromTheFirstChangeAreWritten) {
  Ledger l;
  std::vector<std::string> sold;
  for (int i = 0; i < 20000; ++i) sold.push_back(std::to_string(1700000000 + i) + ",1,1,5,0,,,,");
  ASSERT_TRUE(l.import({seller(sold)}).ok);
  EXPECT_EQ(ledgertest::documents_in(l.data()),
            (std::vector<std::string>{"auction-ledger-c1-p0.lua", "auction-ledger.lua"}));
  auto before = ledgertest::files_of(l.data());

  // The time is later than that of every row before it, the last of which is 1700019999, so the
  // row has no twin and must be appended.
  sold.push_back("1800000000,1,1,5,0,,,,");
  auto r = l.import({seller(sold)});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.sold_added, 1);
  auto after = ledgertest::files_of(l.data());
  EXPECT_EQ(after.at("auction-ledger-c1-p0.lua"), before.at("auction-ledger-c1-p0.lua"));
  ASSERT_EQ(after.count("auction-ledger-c1-p1.lua"), 1u);
  // The index has to be written again even though part 0 is not, because it carries the number of
  // parts and the row counts.
  EXPECT_NE(after.at("auction-ledger.lua"), before.at("auction-ledger.lua"));

  std::vector<qv::LedgerIndexEntry> index;
  qv::StoreLoadResult load;
  std::string message;
  ASSERT_TRUE(qv::read_ledger_index(l.store, index, load, message));
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].parts, 2u);
  EXPECT_EQ(index[0].sold_count, 20001);
  EXPECT_EQ(ledgertest::lines_of(l.ledger, LedgerKind::Sold).size(), 20001u);
}

// The limit applies to each kind of row separately: part 0 holds 20000 sold rows and the 10 bought
// rows as well, not 20000 rows in all. The number of parts follows from the longest list.
TEST(AuctionLedger, AThreePartCharacter) {
  Ledger l;
  // Six characters first, so this one is character 7.
  std::vector<RecCharacter> chars;
  // These characters have no rows and so get no part documents, but each still takes a number in
  // the index.
  for (int i = 1; i <= 6; ++i) chars.emplace_back("R", "C" + std::to_string(i));
  RecCharacter big("R", "Big");
  for (int i = 0; i < 45001; ++i) big.sold.push_back(std::to_string(1700000000 + i) + ",1,1,5,0,,,,");
  for (int i = 0; i < 10; ++i) big.bought.push_back(std::to_string(1700000000 + i) + ",1,1,5,,,,");
  chars.push_back(big);
  ASSERT_TRUE(l.import(chars).ok);
  auto part = [&](int k) { return l.store.load(qv::ledger_part_name(7, k)); };
  // The result of find is used without a check, so a size of 0 also proves that a later part
  // writes its empty lists instead of leaving the key out.
  auto size_of = [](const qv::StoreLoadResult& r, const char* key) {
    return r.value.as_table().find(key)->as_table().size();
  };
  auto first_line = [](const qv::StoreLoadResult& r, const char* key) {
    return r.value.as_table().find(key)->as_table().entries().front().value.as_string();
  };
  auto p0 = part(0), p1 = part(1), p2 = part(2);
  ASSERT_EQ(p2.status, qv::StoreStatus::ok);
  EXPECT_EQ(part(3).status, qv::StoreStatus::missing);
  EXPECT_EQ(size_of(p0, "sold"), 20000u);
  EXPECT_EQ(size_of(p0, "bought"), 10u);
  EXPECT_EQ(size_of(p1, "sold"), 20000u);
  EXPECT_EQ(size_of(p1, "bought"), 0u);
  EXPECT_EQ(size_of(p1, "unsold"), 0u);
  EXPECT_EQ(size_of(p2, "sold"), 5001u);
  // Part 1 begins with the row at index 20000, whose time is 1700000000 + 20000; part 2 begins
  // with index 40000 in the same way.
  EXPECT_EQ(first_line(p1, "sold"), "1700020000,1,1,5,0,,,,");
  EXPECT_EQ(first_line(p2, "sold"), "1700040000,1,1,5,0,,,,");
}

// Texts over 120 bytes are cut in the store; the saved row still meets its
// stored line.
TEST(AuctionLedger, LongKeysAreNotCountedTwice) {
  Ledger l;
  // Were the saved text compared at its full 150 bytes with the 120 stored, the row would never
  // meet its twin and each import would append it again. The sold row has the long text in its
  // key; the unsold row has it in the fifth field, where "c" and an empty text tell two auctions
  // apart.
  const std::string key(150, 'k');
  RecCharacter c = seller({"1700000000,1,1,5,0,B,," + key + ",Name"}, {}, {"1700000000,1,1,5," + key + ",0,,"});
  ASSERT_TRUE(l.import({c}).ok);
  auto r = l.import({c});
  EXPECT_EQ(r.sold_added + r.unsold_added + r.rows_updated, 0);
  EXPECT_EQ(ledgertest::lines_of(l.ledger, LedgerKind::Sold).size(), 1u);
  EXPECT_EQ(ledgertest::lines_of(l.ledger, LedgerKind::Unsold).size(), 1u);
}

// Puts an index of any shape into the store, including ones an import would not write. An ASSERT
// needs a function returning void, and when it fails it ends only this helper, not the test that
// called it.
void write_index(const qv::KivStore& store, const std::string& lua) {
  ASSERT_EQ(store.save("auction-ledger", kivtest::lua_value(lua), false).status, qv::StoreStatus::ok);
}

// The index is taken whole or not at all. One table entry without a usable number refuses
// everything, so that {n = 1} beside an empty table hands out no entries, while an element that is
// no table, like 5, is passed over.
TEST(LedgerDocuments, ReadingTheIndex) {
  struct Case {
    std::string index;  // empty: no document
    bool ok;
    std::string message;
    std::vector<long long> ns;
  };
  const std::string unreadable = "Dovrane Kiv's auction ledger could not be read; it was left as it is.";
  const std::string newer = "Dovrane Kiv's auction ledger was written by a newer Dovrane Kiv; it was left as it is.";
  const std::string place = "Dovrane Kiv's auction ledger has an entry it cannot place; it was left as it is.";
  // Only a numeric format above 1 counts as newer, so 0.5 and the text "9" are read. Numbers are
  // rounded down before the check: 2.9 becomes 2, while 0.5 becomes 0 and is refused. The highest
  // number allowed is 9007199254740992, or 2 to the 53rd; the next value a double can hold,
  // 9007199254740994, is already too large.
  const std::vector<Case> cases = {
      {"", true, "", {}},
      {"{format = 2, chars = {{n = 1}}}", false, newer, {}},
      {"{format = 1, chars = {{n = 1}}}", true, "", {1}},
      {"{format = 0.5, chars = {{n = 1}}}", true, "", {1}},
      {"{format = \"9\", chars = {{n = 1}}}", true, "", {1}},
      {"{chars = {{n = 1}, 5, {n = 3}}}", true, "", {1, 3}},
      {"{chars = {{n = 2.9}}}", true, "", {2}},
      {"{chars = {{n = 0.5}}}", false, place, {}},
      {"{chars = {{n = \"1\"}}}", false, place, {}},
      {"{chars = {{n = 1}, {}}}", false, place, {}},
      {"{chars = {{n = 9007199254740992}}}", true, "", {9007199254740992LL}},
      {"{chars = {{n = 9007199254740994}}}", false, place, {}},
      {"{chars = {{n = 1e300}}}", false, place, {}},
      {"{chars = 5}", true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    kivtest::TempDir tmp;
    qv::RealFileSystem fs;
    qv::KivStore store(&fs, tmp.sub("data"));
    if (!c.index.empty()) write_index(store, c.index);
    std::vector<qv::LedgerIndexEntry> entries;
    qv::StoreLoadResult load;
    std::string message;
    EXPECT_EQ(qv::read_ledger_index(store, entries, load, message), c.ok);
    EXPECT_EQ(message, c.message);
    std::vector<long long> ns;
    for (const auto& e : entries) ns.push_back(e.n);
    EXPECT_EQ(ns, c.ns);
  }
  kivtest::TempDir tmp;
  qv::RealFileSystem fs;
  qv::KivStore store(&fs, tmp.sub("data"));
  // The text is written past the store and breaks off after the opening brace, so the store cannot
  // parse it. The status must then say unreadable and not missing, because a missing index is a
  // valid empty ledger.
  tmp.write("data/auction-ledger.lua", "DovraneKivData = {");
  std::vector<qv::LedgerIndexEntry> entries;
  qv::StoreLoadResult load;
  std::string message;
  EXPECT_FALSE(qv::read_ledger_index(store, entries, load, message));
  EXPECT_EQ(message, unreadable);
  EXPECT_EQ(load.status, qv::StoreStatus::unreadable);
}

// Only the number n can refuse an index. Other fields with a wrong type or range are brought to a
// usable value: parts are capped at 1000000, counts at 9007199254740992, negative values and texts
// become 0, fractions are cut so that 7.9 gives 7, and a list keeps just its strings.
TEST(LedgerDocuments, EntryFieldsAreClamped) {
  kivtest::TempDir tmp;
  qv::RealFileSystem fs;
  qv::KivStore store(&fs, tmp.sub("data"));
  write_index(store,
              "{chars = {"
              "{n = 1, parts = 2000000, sold = 1e300, bought = -5, unsold = \"x\", seen = \"y\", flavor = 5,"
              " listed = {\"a\", 3, \"b\"}},"
              "{n = 2, parts = -1, sold = 7.9}, {n = 3, parts = 1.7}}}");
  std::vector<qv::LedgerIndexEntry> e;
  qv::StoreLoadResult load;
  std::string message;
  ASSERT_TRUE(qv::read_ledger_index(store, e, load, message)) << message;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].parts, 1000000u);
  EXPECT_EQ(e[0].sold_count, 9007199254740992LL);
  EXPECT_EQ(e[0].bought_count, 0);
  EXPECT_EQ(e[0].unsold_count, 0);
  EXPECT_EQ(e[0].seen, 0);
  EXPECT_EQ(e[0].flavor, "");
  EXPECT_EQ(e[0].listed, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(e[1].parts, 0u);
  EXPECT_EQ(e[1].sold_count, 7);
  EXPECT_EQ(e[2].parts, 1u);
  EXPECT_EQ(qv::ledger_part_name(3, 0), "auction-ledger-c3-p0");
}

// The known character holds the highest number the index accepts. The numbers below it are free
// but are not searched, so the new character cannot be placed.
TEST(AuctionLedger, NoNumberLeftForANewCharacter) {
  Ledger l;
  write_index(l.store,
              "{format = 1, chars = {{n = 9007199254740992, flavor = \"_forever_\", account = \"ACC1\","
              " realm = \"R\", character = \"Old\"}}}");
  RecCharacter old("R", "Old");
  old.sold = {"1700000000,1,1,5"};
  RecCharacter fresh("R", "New");
  fresh.sold = {"1700000000,1,1,5"};
  auto r = l.import({old, fresh});
  // A result that is not ok does not mean that nothing was written: the known character's row is
  // in the store by now.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Dovrane Kiv's auction ledger has an entry it cannot place; it was left as it is.");
  // The known character was still imported and indexed.
  auto chars = l.ledger.characters(nullptr);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].sold.size(), 1u);
}

// An unreadable index stops the whole import, since the characters cannot be placed without it. An
// unreadable part concerns one character, so the import stays ok and names that character in its
// problems.
TEST(AuctionLedger, FailuresLeaveTheStoreAsItWas) {
  {
    SCOPED_TRACE("unreadable index");
    Ledger l;
    l.tmp.write("data/auction-ledger.lua", "garbage");
    auto before = ledgertest::files_of(l.data());
    auto r = l.import({seller({"1700000000,1,1,5"})});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Dovrane Kiv's auction ledger could not be read; it was left as it is.");
    EXPECT_EQ(ledgertest::files_of(l.data()), before);
    // The status starts as ok so that the check below proves characters() set it; an empty list
    // alone would look the same as an empty ledger.
    qv::StoreStatus st = qv::StoreStatus::ok;
    EXPECT_TRUE(l.ledger.characters(&st).empty());
    EXPECT_EQ(st, qv::StoreStatus::unreadable);
    EXPECT_TRUE(l.ledger.roster().empty());
  }
  {
    SCOPED_TRACE("a missing part");
    Ledger l;
    RecCharacter a("R", "Ann"), b("R", "Bob");
    a.sold = b.sold = {"1700000000,1,1,5"};
    ASSERT_TRUE(l.import({a, b}).ok);
    // Ann was imported first and so has number 1. The index still says that she has a part, and
    // for that reason the missing document is an error and not a fresh start.
    std::remove(l.store.path_of("auction-ledger-c1-p0").c_str());
    a.sold.push_back("1700000001,1,1,5");
    b.sold.push_back("1700000001,1,1,5");
    auto r = l.import({a, b});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.problems,
              (std::vector<std::string>{"Ann: a file of the auction ledger could not be read; it was left as it is"}));
    // The one row is Bob's; Ann's new row is not counted, because it was not saved.
    EXPECT_EQ(r.sold_added, 1);
    qv::StoreStatus st = qv::StoreStatus::ok;
    auto chars = l.ledger.characters(&st);
    // A part that is missing although the index counts it is reported as unreadable too. Ann stays
    // in the list without rows, and Bob's rows are still delivered.
    EXPECT_EQ(st, qv::StoreStatus::unreadable);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_TRUE(chars[0].sold.empty());
    EXPECT_EQ(chars[1].sold.size(), 2u);
  }
}

// Parts are saved before the index. A character whose part fails is therefore left out of the
// index, and when the index itself fails, the parts already written belong to no listed character.
TEST(AuctionLedger, FailedSaves) {
  {
    SCOPED_TRACE("a part save fails");
    kivtest::TempDir tmp;
    kivtest::FaultFs ffs;
    qv::KivStore store(&ffs, tmp.sub("data"));
    qv::AuctionLedger ledger{&store, 20000};
    RecCharacter a("R", "Ann"), b("R", "Bob");
    a.sold = {"1700000000,1,1,5"};
    b.sold = {"1700000000,1,1,5", "1700000001,1,1,5"};
    // The failure hits only the first write to this document. Bob then uses the same number and
    // the same document name, and his save goes through.
    ffs.fail(kivtest::FsOp::Write, 1, "auction-ledger-c1-p0");
    auto r = ledger.import_table(kivtest::auction_db({a, b}), kFlavor, kAccount);
    EXPECT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0],
              "Ann: the auction ledger could not be saved (the new file could not be written; the old one is "
              "untouched)");
    // Both rows are Bob's; Ann's single row is counted only by the later import that saves it.
    EXPECT_EQ(r.sold_added, 2);
    auto chars = ledger.characters(nullptr);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].character, "Bob");
    // Bob took the number Ann could not keep; a healthy import gives Ann the next.
    auto again = ledger.import_table(kivtest::auction_db({a, b}), kFlavor, kAccount);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.sold_added, 1);
    EXPECT_EQ(ledger.characters(nullptr).size(), 2u);
  }
  {
    SCOPED_TRACE("the index save fails");
    kivtest::TempDir tmp;
    kivtest::FaultFs ffs;
    qv::KivStore store(&ffs, tmp.sub("data"));
    qv::AuctionLedger ledger{&store, 20000};
    // The name with its ending matches the index alone, as part documents continue with "-c1-p0"
    // before ".lua".
    ffs.fail(kivtest::FsOp::Write, 1, "auction-ledger.lua");
    auto r = ledger.import_table(kivtest::auction_db({seller({"1700000000,1,1,5"})}), kFlavor, kAccount);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              "Dovrane Kiv's auction ledger could not be saved: the new file could not be written; the old one is "
              "untouched");
    // The row is counted because its part was saved, yet no character is listed, since characters
    // are found through the index. Callers have to look at ok before they trust the counts.
    EXPECT_EQ(r.sold_added, 1);
    EXPECT_TRUE(ledger.characters(nullptr).empty());
  }
}

// The only-if-new rule: a part that appears between the load and the save is
// left alone.
TEST(AuctionLedger, APartThatAppearsMeanwhileIsLeftAlone) {
  kivtest::TempDir tmp;
  kivtest::FaultFs ffs;
  qv::KivStore store(&ffs, tmp.sub("data"));
  qv::AuctionLedger ledger{&store, 20000};
  const std::string part = store.path_of("auction-ledger-c1-p0");
  // The ledger's own look finds no part; the document appears before the save.
  ffs.before(
      kivtest::FsOp::Exists, 2,
      [&](const std::string&) {
        kivtest::GameFixture::write_file(part, "DovraneKivData = {format = 1, sold = {\"17,1,1,1\"}}\n");
      },
      "auction-ledger-c1-p0");
  auto r = ledger.import_table(kivtest::auction_db({seller({"1700000000,1,1,5"})}), kFlavor, kAccount);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0],
            "Ann: the auction ledger could not be saved (a file appeared that was not there a moment ago; it was "
            "left alone)");
  // The foreign document must be byte for byte as it was: its row is neither merged nor replaced.
  EXPECT_EQ(kivtest::TempDir::read(part), "DovraneKivData = {format = 1, sold = {\"17,1,1,1\"}}\n");
}

// A flavor import goes on past a file it cannot parse, here ACC3's, whose value is a bare name,
// and stays ok while listing it as a problem.
TEST(AuctionLedger, ImportFileAndFlavor) {
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  RecCharacter a = seller({"1700000000,1,1,5"});
  kivtest::write_suite_saved(ver, "ACC1", {{"DovraneSuiteAuctionDB", kivtest::auction_db({a})}});
  kivtest::write_suite_saved(ver, "ACC2", {{"DovraneSuiteDB", kivtest::lua_value("{}")}});
  kivtest::GameFixture::write_account_saved(ver, "ACC3", "DovraneSuite.lua", "DovraneSuiteAuctionDB = {x = y}\n");
  kivtest::GameFixture::write_account_saved(
      ver, "ACC1", "Thandrel.lua",
      kivtest::GameFixture::saved_vars_text({{"DovraneSuiteAuctionDB", kivtest::auction_db({a})}}));
  qv::RealFileSystem fs;
  qv::KivStore store(&fs, tmp.sub("data"));
  qv::AuctionLedger ledger{&store, 20000};
  auto r = ledger.import_flavor(qv::WowFlavor{qv::Flavor::Forever, ver});
  EXPECT_TRUE(r.ok);
  // This count, and not sold_added, shows whether a file was left out: ACC1 holds the same row in
  // two files, and reading both would merge the row and add nothing.
  EXPECT_EQ(r.files_read, 2);
  EXPECT_EQ(r.sold_added, 1);
  ASSERT_EQ(r.problems.size(), 1u);
  // The position 0 makes rfind a test for the beginning of the text. The path is relative to the
  // flavor's folder and names the account; the parser's own words after it are left open.
  EXPECT_EQ(r.problems[0].rfind("WTF/Account/ACC3/SavedVariables/DovraneSuite.lua: ", 0), 0u) << r.problems[0];

  qv::SavedVarsFile f;
  f.flavor_dir = ver;
  f.flavor = qv::Flavor::Forever;
  f.account = "ACC9";
  // An account without a saved file is not an error; the result is ok with no file read.
  auto missing = ledger.import_file(f);
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.files_read, 0);
  f.kind = qv::SavedVarsKind::Character;
  f.realm = "R";
  f.character = "C";
  EXPECT_EQ(ledger.import_file(f).message, "not an account's Dovrane Suite saved file");
  f.kind = qv::SavedVarsKind::Account;
  f.realm = f.character = "";
  f.old_name = true;
  EXPECT_EQ(ledger.import_file(f).message, "not an account's Dovrane Suite saved file");
  f.old_name = false;
  // The account becomes a folder name in the path, so one with a slash in it is refused.
  f.account = "bad/name";
  EXPECT_FALSE(ledger.import_file(f).ok);

  auto chars = ledger.characters(nullptr);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].flavor, "_forever_");
  EXPECT_EQ(chars[0].account, "ACC1");
}

// An import of a saved file that changed nothing leaves a mark; the same
// saved bytes over the same ledger are then answered from it, and a change
// to either side (a part that lost a row, a new saved row) is imported in
// full again.
TEST(AuctionLedger, AnUnchangedReimportIsAnsweredFromItsMark) {
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  RecCharacter ann = seller({"1700000000,1,1,5", "1700000001,2,1,6"});
  kivtest::write_suite_saved(ver, kAccount, {{"DovraneSuiteAuctionDB", kivtest::auction_db({ann})}});
  qv::RealFileSystem fs;
  qv::KivStore store(&fs, tmp.sub("data"));
  qv::AuctionLedger ledger{&store, 20000};
  const qv::WowFlavor flavor{qv::Flavor::Forever, ver};
  // One text for all the counters, so that a failed comparison shows them side by side; ok prints
  // as 1 or 0.
  auto counts = [](const qv::LedgerImportResult& r) {
    return std::to_string(r.ok) + " files " + std::to_string(r.files_read) + " chars " +
           std::to_string(r.characters_seen) + " added " + std::to_string(r.sold_added) + " updated " +
           std::to_string(r.rows_updated) + " problems " + std::to_string(r.problems.size());
  };
  // This import adds rows and so leaves no mark. The second one changes nothing and writes it, and
  // the third is answered from it with the same counts and without touching a file.
  EXPECT_EQ(counts(ledger.import_flavor(flavor)), "1 files 1 chars 1 added 2 updated 0 problems 0");
  EXPECT_EQ(counts(ledger.import_flavor(flavor)), "1 files 1 chars 1 added 0 updated 0 problems 0");
  ASSERT_TRUE(fs.is_file(store.path_of(qv::kLedgerImportMarksName)));
  const auto before = ledgertest::files_of(tmp.sub("data"));
  EXPECT_EQ(counts(ledger.import_flavor(flavor)), "1 files 1 chars 1 added 0 updated 0 problems 0");
  EXPECT_EQ(ledgertest::files_of(tmp.sub("data")), before);

  // The stored part loses its last row behind the ledger's back.
  qv::StoreLoadResult part = store.load("auction-ledger-c1-p0");
  ASSERT_EQ(part.status, qv::StoreStatus::ok);
  // Works on a copy of the document that keeps only the first sold row. The index is not changed
  // and still counts two, so the mark has to notice the part itself; comparing the index would not
  // reveal the loss.
  qv::Table doc = part.value.as_table();
  qv::Table sold;
  sold.set(qv::Value(1), doc.find("sold")->as_table().entries()[0].value);
  doc.set("sold", qv::table_value(std::move(sold)));
  ASSERT_EQ(store.save("auction-ledger-c1-p0", qv::table_value(std::move(doc)), false).status, qv::StoreStatus::ok);
  EXPECT_EQ(counts(ledger.import_flavor(flavor)), "1 files 1 chars 1 added 1 updated 0 problems 0");
  EXPECT_EQ(ledgertest::lines_of(ledger, LedgerKind::Sold).size(), 2u);

  // A new saved row.
  EXPECT_EQ(counts(ledger.import_flavor(flavor)), "1 files 1 chars 1 added 0 updated 0 problems 0");
  // The import just above changed nothing and so left a fresh mark. The row added here alters the
  // saved bytes, which alone must be enough to make that mark useless.
  ann.sold.push_back("1700000002,3,1,7");
  kivtest::write_suite_saved(ver, kAccount, {{"DovraneSuiteAuctionDB", kivtest::auction_db({ann})}});
  EXPECT_EQ(counts(ledger.import_flavor(flavor)), "1 files 1 chars 1 added 1 updated 0 problems 0");
}

// A saved file's import reads the stored rows beside the saved file; it
// merges exactly as an import of the same table does, and an unreadable
// part is still that character's problem alone.
TEST(AuctionLedger, ImportFileMergesLikeImportTable) {
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  RecCharacter ann = seller({"1700000000,1,1,5", "1700000001,2,1,6"}, {"1700000002,3,1,7,S,,,"});
  RecCharacter bob("Emberfall", "Bob");
  bob.sold = {"1700000003,4,1,8"};
  RecCharacter other("Emberfall", "Cy");
  other.sold = {"1700000009,9,1,9"};
  qv::RealFileSystem fs;
  qv::KivStore by_file(&fs, tmp.sub("by-file")), by_table(&fs, tmp.sub("by-table"));
  // With two rows to a part, Ann's third sold row goes to a second part, so the comparison also
  // covers rows spread over several documents.
  qv::AuctionLedger file_ledger{&by_file, 2}, table_ledger{&by_table, 2};
  for (auto* l : {&file_ledger, &table_ledger}) {
    ASSERT_TRUE(l->import_table(kivtest::auction_db({ann, bob}), kFlavor, kAccount).ok);
    // A character of another account, there to show that importing ACC1 leaves the rest of the
    // ledger equal in both stores.
    ASSERT_TRUE(l->import_table(kivtest::auction_db({other}), kFlavor, "ACC2").ok);
  }
  ann.sold.push_back("1700000004,5,1,9");
  // The stored row has no received amount and no buyer. The longer line fills in 99 and "Buyer"
  // and therefore counts as an update, not as a new row.
  ann.sold[0] += ",99,Buyer";
  const qv::Value saved = kivtest::auction_db({ann, bob});
  kivtest::write_suite_saved(ver, kAccount, {{"DovraneSuiteAuctionDB", saved}});
  auto dump = [](const qv::AuctionLedger& l) {
    std::string out;
    for (const auto& c : l.characters(nullptr)) {
      out += c.account + "/" + c.character + ":";
      for (const auto& r : c.sold) out += qv::encode_ledger_row(r) + ";";
      for (const auto& r : c.bought) out += qv::encode_ledger_row(r) + ";";
      out += "\n";
    }
    return out;
  };
  auto a = file_ledger.import_flavor(qv::WowFlavor{qv::Flavor::Forever, ver});
  auto b = table_ledger.import_table(saved, kFlavor, kAccount);
  EXPECT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.characters_seen, b.characters_seen);
  EXPECT_EQ(a.sold_added, 1);
  EXPECT_EQ(a.sold_added, b.sold_added);
  EXPECT_EQ(a.rows_updated, 1);
  EXPECT_EQ(a.rows_updated, b.rows_updated);
  EXPECT_EQ(dump(file_ledger), dump(table_ledger));

  // Number 1 is Ann's. The import before this one changed rows and left no mark, so this one has
  // to read the broken part.
  kivtest::GameFixture::write_file(by_file.path_of("auction-ledger-c1-p0"), "DovraneKivData = {");
  auto broken = file_ledger.import_flavor(qv::WowFlavor{qv::Flavor::Forever, ver});
  EXPECT_TRUE(broken.ok);
  EXPECT_EQ(broken.problems, std::vector<std::string>{"Ann: " + std::string(qv::kLedgerPartUnreadable)});
  // Ann still counts as seen although her rows could not be merged.
  EXPECT_EQ(broken.characters_seen, 2);
}

// Index entries come first, even though the saved file names Cy before Ann. Where both know a
// character, the later "seen" supplies the faction: 200 with Alliance beats 100 with Horde.
TEST(AuctionLedger, RosterListsTheIndexFirst) {
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  qv::RealFileSystem fs;
  qv::KivStore store(&fs, tmp.sub("data"));
  qv::AuctionLedger ledger{&store, 20000};
  RecCharacter ann("R", "Ann");
  ann.seen = 100;
  ann.faction = "Horde";
  ASSERT_TRUE(ledger.import_table(kivtest::auction_db({ann}), "_forever_", "ACC1").ok);
  kivtest::write_suite_saved(
      ver, "ACC1", {{"DovraneSuiteDB", kivtest::suite_db({{"R", "Cy", "Horde", 5}, {"R", "Ann", "Alliance", 200}})}});
  auto list = ledger.roster({qv::WowFlavor{qv::Flavor::Forever, ver}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].character, "Ann");
  EXPECT_EQ(list[0].faction, "Alliance");
  EXPECT_EQ(list[0].seen, 200);
  EXPECT_EQ(list[1].character, "Cy");
  // Without flavors only the index is read. Horde is still there, so the roster call before did
  // not write what it found in the saved file.
  EXPECT_EQ(ledger.roster().size(), 1u);
  EXPECT_EQ(ledger.roster().at(0).faction, "Horde");
}

// Two processes importing at once (the window and the background runner)
// keep every row of both: the index is changed under its lock.
TEST(AuctionLedger, TwoProcessesImportingAtOnceKeepEveryRow) {
  // A lost update depends on how the two processes happen to overlap, so a single round could pass
  // by luck.
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    Ledger l;
    std::vector<pid_t> pids;
    for (const char* who : {"Ann", "Bob"}) {
      // Each child works on its own copy of the ledger object, but on the same data folder.
      const pid_t pid = fork();
      if (pid == 0) {
        RecCharacter c("Emberfall", who);
        for (int i = 0; i < 30; i++) c.sold.push_back(std::to_string(1700000000 + i) + ",2589,1,150,142,B,m,k,Linen");
        const auto r = l.import({c});
        // _exit skips the destructors; a normal return would let the child's copy of the temporary
        // folder remove files that its sibling and the parent still need. The exit code carries
        // the result, because a check that fails in a child is not seen by the parent's test.
        _exit(r.ok && r.problems.empty() && r.sold_added == 30 ? 0 : 1);
      }
      pids.push_back(pid);
    }
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const auto chars = l.ledger.characters(nullptr);
    // If one process had written the index over the other's, only one character would be left
    // here. Their order is not checked, as either may finish first.
    ASSERT_EQ(chars.size(), 2u);
    for (const auto& c : chars) EXPECT_EQ(c.sold.size(), 30u) << c.character;
  }
}

}  // namespace
