// The ledger's one-line record form: decoding what the add-on writes, the
// normalising encoder and the escaping of texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "market/ledger_codec.h"

namespace {

using qv::LedgerKind;
using qv::LedgerRow;

// The nine fields of a sold line in order: time, item id, quantity, price, received, counterparty,
// source, item key and item name. The line is already in normal form, so encoding the decoded row
// gives it back unchanged.
const char* const kSold = "1700000000,2589,20,150000,142500,Buyer,m,k1,Linen Cloth";

TEST(LedgerCodec, DecodesEveryFieldAndGivesTheLineBack) {
  auto r = qv::decode_ledger_row(LedgerKind::Sold, kSold);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, LedgerKind::Sold);
  EXPECT_EQ(r->time, 1700000000);
  EXPECT_EQ(r->item_id, 2589);
  EXPECT_EQ(r->quantity, 20);
  EXPECT_EQ(r->price, 150000);
  EXPECT_EQ(r->received, 142500);
  EXPECT_EQ(r->counterparty, "Buyer");
  EXPECT_EQ(r->source, "m");
  EXPECT_EQ(r->item_key, "k1");
  EXPECT_EQ(r->item_name, "Linen Cloth");
  EXPECT_EQ(qv::encode_ledger_row(*r), kSold);

  // An unsold line has another layout: after the price come the reason, the deposit, the item key
  // and the name. Fields it doesn't carry keep their empty values in the row.
  auto u = qv::decode_ledger_row(LedgerKind::Unsold, "1700000000,5,1,900,c,1200,key,Name");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->reason, "c");
  EXPECT_EQ(u->deposit, 1200);
  EXPECT_EQ(u->received, 0);
  EXPECT_EQ(u->counterparty, "");
  LedgerRow un{};
  un.kind = LedgerKind::Unsold;
  un.time = 1700000000;
  un.item_id = 5;
  un.quantity = 1;
  un.price = 900;
  un.reason = "c";
  un.deposit = 1200;
  un.item_key = "key";
  un.item_name = "Name";
  un.counterparty = "ignored";  // unsold lines carry no counterparty
  EXPECT_EQ(qv::encode_ledger_row(un), "1700000000,5,1,900,c,1200,key,Name");

  // A bought line has eight fields. The ninth is ignored on reading and so is gone after encoding.
  auto b = qv::decode_ledger_row(LedgerKind::Bought, "1700000000,7,2,300,Seller,m,key,Name,extra");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->counterparty, "Seller");
  EXPECT_EQ(b->source, "m");
  EXPECT_EQ(b->item_name, "Name");
  EXPECT_EQ(qv::encode_ledger_row(*b), "1700000000,7,2,300,Seller,m,key,Name");
}

// The time decides whether a line decodes at all: empty, 0, signed, followed by other characters
// or longer than 15 digits, it refuses the line. The same faults in another number only turn that
// number into 0, and missing fields at the end read as 0 or empty.
TEST(LedgerCodec, EdgeLines) {
  struct Case {
    LedgerKind kind;
    std::string line;
    bool decodes;
    std::string encoded;  // the re-encoded line when it decodes
  };
  // Length is counted in characters, leading zeros included: "000000000000001" has 15 and reads as
  // 1. An escape is read in either case and written in lower case, so "%2C" comes back as "%2c". A
  // percent sign that starts no valid escape stays as text, and its sign is then escaped: "%zz"
  // becomes "%25zz".
  const std::vector<Case> cases = {
      {LedgerKind::Sold, "1700000000,2589,20,150000", true, "1700000000,2589,20,150000,0,,,,"},
      {LedgerKind::Sold, "0,1,1,1", false, ""},
      {LedgerKind::Sold, ",1,1,1", false, ""},
      {LedgerKind::Sold, "", false, ""},
      {LedgerKind::Sold, "1700000000x,1,1,1", false, ""},
      {LedgerKind::Sold, "1234567890123456,1,1,1", false, ""},
      {LedgerKind::Sold, "+1700000000,1,1,1", false, ""},
      {LedgerKind::Sold, "000000000000001,1,1,1", true, "1,1,1,1,0,,,,"},
      {LedgerKind::Sold, "999999999999999,1,1,1", true, "999999999999999,1,1,1,0,,,,"},
      {LedgerKind::Sold, "17,-5,1,1", true, "17,0,1,1,0,,,,"},
      {LedgerKind::Sold, "17,+5,1,1", true, "17,0,1,1,0,,,,"},
      {LedgerKind::Sold, "17, 5,1,1", true, "17,0,1,1,0,,,,"},
      {LedgerKind::Sold, "17,1234567890123456,1,1", true, "17,0,1,1,0,,,,"},
      {LedgerKind::Sold, "17,1,1,1,1,a,b,c,d,tenth", true, "17,1,1,1,1,a,b,c,d"},
      {LedgerKind::Bought, "17,1,1,1,Seller", true, "17,1,1,1,Seller,,,"},
      {LedgerKind::Unsold, "17,1,1,1", true, "17,1,1,1,,0,,"},
      {LedgerKind::Sold, "17,1,1,1,1,a%2cb,,,", true, "17,1,1,1,1,a%2cb,,,"},
      {LedgerKind::Sold, "17,1,1,1,1,a%2Cb,,,", true, "17,1,1,1,1,a%2cb,,,"},
      {LedgerKind::Sold, "17,1,1,1,1,%zz,%2,%", true, "17,1,1,1,1,%25zz,%252,%25,"},
      {LedgerKind::Sold, "17", true, "17,0,0,0,0,,,,"},
  };
  for (const Case& c : cases) {
    auto r = qv::decode_ledger_row(c.kind, c.line);
    // Fatal, because a case that decodes against expectation has no meaningful encoded form to
    // compare.
    ASSERT_EQ(r.has_value(), c.decodes) << c.line;
    if (r) {
      EXPECT_EQ(r->kind, c.kind);
      EXPECT_EQ(qv::encode_ledger_row(*r), c.encoded) << c.line;
    }
  }
  // The broken escapes are kept as they stand in the row itself. The doubling to "%25" happens
  // only on encoding.
  auto odd = qv::decode_ledger_row(LedgerKind::Sold, "17,1,1,1,1,%zz,%2,%");
  EXPECT_EQ(odd->counterparty, "%zz");
  EXPECT_EQ(odd->source, "%2");
  EXPECT_EQ(odd->item_key, "%");
}

// The encoder refuses nothing and brings each field into range instead: fractions of a second are
// dropped, negative numbers become 0 and texts are cut to 120 bytes.
TEST(LedgerCodec, EncodingNormalises) {
  LedgerRow r{};
  r.kind = LedgerKind::Sold;
  r.time = 1700000000.9;
  r.price = -3;
  r.received = -1;
  r.item_id = 4;
  r.quantity = 1;
  r.counterparty = "a,b";
  // One byte over the limit, so the last one is cut.
  r.item_key = std::string(121, 'k');
  // The cut comes before the escaping: 120 bars are kept whole and become 120 times "%7c", 360
  // characters.
  r.item_name = std::string(120, '|');
  // Besides the comma, which separates the fields, line breaks, percent signs, semicolons and the
  // control character 0x7f are escaped, so a record stays on one line.
  r.source = "x\ny%;\x7f";
  std::string line = qv::encode_ledger_row(r);
  auto f = qv::split_ledger_fields(line);
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0], "1700000000");
  EXPECT_EQ(f[3], "0");
  EXPECT_EQ(f[4], "0");
  EXPECT_EQ(f[5], "a%2cb");
  EXPECT_EQ(f[6], "x%0ay%25%3b%7f");
  EXPECT_EQ(f[7], std::string(120, 'k'));
  EXPECT_EQ(f[8].size(), 360u);
  EXPECT_EQ(f[8].substr(0, 6), "%7c%7c");

  // A negative time is written as 0, and a line with that time is refused by the decoder.
  r.time = -5;
  EXPECT_EQ(qv::split_ledger_fields(qv::encode_ledger_row(r))[0], "0");
  // A cut may fall inside a multi-byte character: bytes, not characters.
  EXPECT_EQ(qv::escape_ledger_text(std::string(119, 'a') + "\xc3\xa9"), std::string(119, 'a') + "\xc3");

  // There is always one field more than there are commas, so an empty text is one empty field.
  EXPECT_EQ(qv::split_ledger_fields("").size(), 1u);
  EXPECT_EQ(qv::split_ledger_fields("a").size(), 1u);
  EXPECT_EQ(qv::split_ledger_fields("a,").size(), 2u);
  EXPECT_EQ(qv::split_ledger_fields(",,").size(), 3u);
}

TEST(LedgerCodec, Listings) {
  // A listing also has nine fields, but with two extra amounts, an extra number and an extra text
  // between the price and the name. The escaped comma shows that the text is unescaped on reading
  // and escaped again on writing.
  const std::string line = "1700000000,2589,20,5000,10,3,20,tx%2c,Linen Cloth";
  auto l = qv::decode_ledger_listing(line);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->extra_copper_1, 10);
  EXPECT_EQ(l->extra_number, 3);
  EXPECT_EQ(l->extra_copper_2, 20);
  EXPECT_EQ(l->extra_text, "tx,");
  EXPECT_EQ(l->item_name, "Linen Cloth");
  EXPECT_EQ(qv::encode_ledger_listing(*l), line);
  // The rule for the time is the same as for rows: 0 or no number refuses the line, while the bad
  // item id in "5,-1" below just becomes 0.
  EXPECT_FALSE(qv::decode_ledger_listing("0,1"));
  EXPECT_FALSE(qv::decode_ledger_listing("x"));
  EXPECT_EQ(qv::encode_ledger_listing(*qv::decode_ledger_listing("5,-1")), "5,0,0,0,0,0,0,,");
}

// Reads the time in front of the first comma without decoding the rest. 0 stands for "no usable
// time", which can't be confused with a real one because a row with time 0 is refused.
TEST(LedgerCodec, TimeKeys) {
  EXPECT_EQ(qv::ledger_time_key("1700000000,1"), 1700000000);
  EXPECT_EQ(qv::ledger_time_key("17"), 17);
  EXPECT_EQ(qv::ledger_time_key("17x,1"), 0);
  EXPECT_EQ(qv::ledger_time_key("1234567890123456,1"), 0);
  EXPECT_EQ(qv::ledger_time_key(",1"), 0);
  EXPECT_EQ(qv::ledger_time_key(""), 0);
}

// Any in-range row survives encoding and decoding unchanged.
TEST(LedgerCodec, RoundTripOfGeneratedRows) {
  // A fixed seed gives the same rows in each run, so a failing index can be found again.
  std::mt19937_64 rng(20261214);
  // Mixes 0, small numbers, the largest number of 15 digits and a random one. Going above
  // 999999999999999 would break the round trip, since longer numbers decode as 0.
  auto number = [&](bool wide) -> std::int64_t {
    switch (rng() % 4) {
      case 0: return 0;
      case 1: return static_cast<std::int64_t>(rng() % 1000);
      case 2: return 999999999999999;
      default: return static_cast<std::int64_t>(rng() % (wide ? 1000000000000000ULL : 100000));
    }
  };
  // At most 120 bytes, the length at which the encoder cuts. Each byte value can occur, so commas,
  // line breaks, percent signs and zero bytes are covered.
  auto text = [&]() {
    std::string s(rng() % 121, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 256);
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    LedgerRow r{};
    r.kind = static_cast<LedgerKind>(rng() % 3);
    // Starts at 1 because a time of 0 doesn't decode. Up to 15 digits a double holds whole numbers
    // exactly, so nothing is lost in the cast.
    r.time = static_cast<double>(1 + rng() % 999999999999999ULL);
    r.item_id = number(true);
    r.quantity = number(false);
    r.price = number(true);
    r.item_key = text();
    r.item_name = text();
    // Only fields that the line of this kind carries are filled. Any other would be lost in
    // encoding and make the comparison below fail.
    if (r.kind == LedgerKind::Sold) r.received = number(true);
    if (r.kind != LedgerKind::Unsold) {
      r.counterparty = text();
      r.source = text();
    } else {
      r.reason = text();
      r.deposit = number(true);
    }
    auto back = qv::decode_ledger_row(r.kind, qv::encode_ledger_row(r));
    ASSERT_TRUE(back) << i;
    ASSERT_EQ(*back, r) << i << " " << qv::encode_ledger_row(r);

    qv::LedgerListing l;
    l.time = r.time;
    l.item_id = number(true);
    l.quantity = number(false);
    l.price = number(true);
    l.extra_copper_1 = number(true);
    l.extra_number = number(false);
    l.extra_copper_2 = number(true);
    l.extra_text = text();
    l.item_name = text();
    auto lb = qv::decode_ledger_listing(qv::encode_ledger_listing(l));
    ASSERT_TRUE(lb);
    ASSERT_EQ(*lb, l) << i;
  }
}

}  // namespace
