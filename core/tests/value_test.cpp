/*
 * Holds the value type, its table, the string pool and the arena to their contracts. A Value is
 * one word that carries a number, boolean or nil, or shares a string or table payload with its
 * copies; a Table keeps entries in insertion order and treats setting nil as removal. Several
 * table tests run once with few entries and once with many, because lookup works differently by
 * size and both ways must agree. The arena test follows a fixed order: allocate and write, check,
 * close, then release.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/value.h"

using qv::Table;
using qv::Value;

namespace {
// Goes through set(), so the usual rules hold: entries keep the order given, a repeated key keeps
// its last value, and a nil value adds nothing.
Value tbl(std::initializer_list<std::pair<Value, Value>> kv) {
  Table t;
  for (const auto& [k, v] : kv) t.set(k, v);
  return qv::table_value(std::move(t));
}
}  // namespace

TEST(Value, KindsAndPayloads) {
  EXPECT_TRUE(Value().is_nil());
  EXPECT_EQ(Value(true).kind(), Value::Kind::Boolean);
  EXPECT_EQ(Value(3).kind(), Value::Kind::Number);
  // A string literal would convert to bool by the language's own rules if no constructor took it
  // as text.
  EXPECT_EQ(Value("x").kind(), Value::Kind::String);
  EXPECT_EQ(tbl({}).kind(), Value::Kind::Table);
  EXPECT_EQ(Value(2.5).as_number(), 2.5);
}

TEST(Table, SetReplaceRemoveKeepsOrder) {
  for (int n : {3, 50}) {  // small tables are scanned, larger ones indexed
    Table t;
    for (int i = 1; i <= n; ++i) t.set(Value(i), Value(i * 10));
    t.set(Value(2), Value("two"));
    // Replacing a value leaves the entry in its place: key 2 is still at index 1.
    ASSERT_EQ(t.entries()[1].value.as_string(), "two");
    t.set(Value(2), Value());
    ASSERT_EQ(t.size(), static_cast<size_t>(n - 1));
    // Removal closes the gap, so key 3 moves from index 2 to index 1.
    EXPECT_EQ(t.entries()[1].key.as_number(), 3);
    EXPECT_EQ(t.find(2.0), nullptr);
    t.set(Value(2), Value("back"));
    // A key that was removed and set again counts as new and goes to the end.
    EXPECT_EQ(t.entries().back().key.as_number(), 2);
    // Key 3 has changed its index, and lookup must have followed it.
    EXPECT_EQ(t.find(3.0)->as_number(), 30);
    t.set(Value("missing"), Value());
    EXPECT_EQ(t.size(), static_cast<size_t>(n));
  }
}

TEST(Table, KeyKindsNeverMix) {
  for (int n : {1, 40}) {
    Table t;
    for (int i = 0; i < n; ++i) t.set(Value(std::string("k").append(std::to_string(i))), Value(i));
    t.set(Value(1), Value("num"));
    t.set(Value("1"), Value("str"));
    // The integer 1 and 1.0 are the same number key, so this replaces "num". The string "1" is a
    // key of its own, which makes two entries beyond the n first ones.
    t.set(Value(1.0), Value("num2"));
    EXPECT_EQ(t.find(1.0)->as_string(), "num2");
    EXPECT_EQ(t.find("1")->as_string(), "str");
    EXPECT_EQ(t.size(), static_cast<size_t>(n + 2));
  }
}

TEST(Table, NegativeZeroAndNaN) {
  Table t;
  t.set(Value(-0.0), Value("neg"));
  t.set(Value(0.0), Value("pos"));
  ASSERT_EQ(t.size(), 1u);
  // The two zeros compare equal and share one entry; the key keeps the sign it was first set with
  // while the value is replaced.
  EXPECT_TRUE(std::signbit(t.entries()[0].key.as_number()));
  EXPECT_EQ(t.entries()[0].value.as_string(), "pos");
  double nan = std::numeric_limits<double>::quiet_NaN();
  t.set(Value(nan), Value(1));
  t.set(Value(nan), Value(2));
  // NaN equals nothing, itself included, so both sets append: one zero entry and two NaN entries.
  // For the same reason find cannot reach them.
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.find(nan), nullptr);
}

TEST(Value, CopySharesTableAndCopyOnWriteLeavesIt) {
  Value a = tbl({{Value("x"), Value(1)}});
  Value b = a;
  EXPECT_EQ(a.table_ptr(), b.table_ptr());
  // Copies of a Value share one table, so a change is made on a copy of the Table, wrapped in a
  // new Value; a and b still see 1.
  Table copy = b.as_table();
  copy.set(Value("x"), Value(2));
  Value c = qv::table_value(std::move(copy));
  EXPECT_EQ(a.as_table().find("x")->as_number(), 1);
  EXPECT_EQ(c.as_table().find("x")->as_number(), 2);
}

TEST(Value, DeepEquality) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Value a, b;
    bool eq;
  } cases[] = {
      {tbl({{"a", 1}, {"b", 2}}), tbl({{"b", 2}, {"a", 1}}), true},
      {tbl({{"a", 1}}), tbl({{"a", 1}, {"b", 2}}), false},
      {Value(nan), Value(nan), false},
      {Value(0.0), Value(-0.0), true},
      {Value(true), Value(1), false},
      {Value(), Value(), true},
      {Value("a"), Value("a"), true},
      {tbl({{1, tbl({{"z", "q"}})}}), tbl({{1, tbl({{"z", "q"}})}}), true},
      {tbl({{1, tbl({{"z", "q"}})}}), tbl({{1, tbl({{"z", "r"}})}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::equal(c.a, c.b), c.eq);
  Value with_nan = tbl({{"n", nan}});
  // Both sides are the same table, yet the NaN inside makes them unequal, so equality may not stop
  // at comparing pointers.
  EXPECT_FALSE(qv::equal(with_nan, with_nan));
}

TEST(Value, StringField) {
  EXPECT_EQ(qv::string_field(Value(5), "a"), "");
  EXPECT_EQ(qv::string_field(tbl({{"b", "x"}}), "a"), "");
  EXPECT_EQ(qv::string_field(tbl({{"a", 3}}), "a"), "");
  EXPECT_EQ(qv::string_field(tbl({{"a", "yes"}}), "a"), "yes");
}

TEST(Table, MillionEntriesBuildAndCompareLinearly) {
  Table a, b;
  const int n = 1000000;
  for (int i = 0; i < n; ++i) a.set(Value(i), Value(i));
  // The reverse order means entries at the same position differ, so comparing needs a lookup per
  // key. Scanning for each of a million keys would take some 10^11 steps or more; no time limit is
  // set, the test would just crawl.
  for (int i = n - 1; i >= 0; --i) b.set(Value(i), Value(i));
  EXPECT_TRUE(qv::equal(qv::table_value(std::move(a)), qv::table_value(std::move(b))));
}

TEST(Value, StringsShareOnePayloadAndStayEightBytes) {
  // An entry is exactly a key and a value, so growing Value breaks the build here.
  static_assert(sizeof(Value) == 8);
  static_assert(sizeof(Table::Entry) == 16);
  Value a = "some bytes that do not fit a short string";
  Value b = a;
  EXPECT_EQ(a.identity(), b.identity());
  a = Value();
  EXPECT_EQ(b.as_string(), "some bytes that do not fit a short string");

  Value x, y;
  {
    qv::StringPool pool;
    x = pool.make("key");
    // Put together at run time, so that sharing must come from the pool comparing bytes and not
    // from two equal literals.
    y = pool.make(std::string("ke") + "y");
    EXPECT_NE(pool.make("other").identity(), x.identity());
  }
  EXPECT_EQ(x.identity(), y.identity());  // outlives the pool
  EXPECT_EQ(y.as_string(), "key");
  EXPECT_TRUE(qv::equal(x, Value("key")));

  // Pooled and plain strings are one key in tables of every size.
  for (int n : {2, 40}) {
    Table t;
    for (int i = 0; i < n; ++i) t.set(Value(std::string("k").append(std::to_string(i))), Value(i));
    t.set(x, Value("pooled"));
    EXPECT_EQ(t.find("key")->as_string(), "pooled");
    t.set(Value("key"), Value("plain"));
    EXPECT_EQ(t.size(), static_cast<size_t>(n + 1));
    // The plain string found and replaced the pooled key's entry, and the pooled y finds it again:
    // keys match by content, not by identity.
    EXPECT_EQ(t.find_key(y)->as_string(), "plain");
  }
}

TEST(Value, TablePointerFromCallerIsShared) {
  auto t = std::make_shared<Table>();
  Value v(t);
  t->set(Value("late"), Value(1));  // the value sees the caller's table
  EXPECT_EQ(v.table_ptr(), t);
  EXPECT_EQ(v.as_table().find("late")->as_number(), 1);
  // The temporary Value is gone after this statement; p alone keeps the table.
  std::shared_ptr<Table> p = tbl({{"a", 1}}).table_ptr();  // keeps the table alive
  EXPECT_EQ(p->find("a")->as_number(), 1);
}

// A value is one word; every number keeps its kind and its bits, NaNs their
// sign, whatever bits they come with.
TEST(Value, NumbersOfEveryBitPatternStayNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  // The last number is 2^53 + 1, which a double cannot hold; the literal is already rounded to
  // 2^53, and that is what must come back.
  for (double d : {0.0, -0.0, 1.5, -1e308, 4.9e-324, inf, -inf, 9007199254740993.0}) {
    Value v(d);
    ASSERT_TRUE(v.is_number()) << d;
    // Compares bits because == would take -0.0 for 0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v.as_number()), std::bit_cast<std::uint64_t>(d)) << d;
  }
  // A double uses all 64 bits, so in a word of that size the other kinds can only take patterns
  // from among the NaNs. These NaNs, of both signs, must not be mistaken for one of them.
  for (std::uint64_t bits : {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0xFFF9000000000000ull, 0xFFFC00000000BEEFull,
                             0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull}) {
    const double nan = std::bit_cast<double>(bits);
    Value v(nan);
    ASSERT_TRUE(v.is_number()) << std::hex << bits;
    EXPECT_TRUE(std::isnan(v.as_number())) << std::hex << bits;
    EXPECT_EQ(std::signbit(v.as_number()), std::signbit(nan)) << std::hex << bits;
    EXPECT_FALSE(qv::equal(v, v));
  }
  EXPECT_EQ(Value(false).kind(), Value::Kind::Boolean);
  EXPECT_FALSE(Value(false).as_bool());
  EXPECT_FALSE(Value(false).is_nil());
  EXPECT_TRUE(Value(nullptr).is_nil());
}

// The bytes lie with the payload: any bytes, any length, and they outlive
// the value they were read from as long as a copy does.
TEST(Value, StringBytesOfAnyLength) {
  // The length is given because the literal would otherwise end at the zero byte.
  const std::string with_zero("a\0b", 3);
  for (const std::string& s : {std::string(), with_zero, std::string(100000, 'x')}) {
    Value v(s);
    ASSERT_TRUE(v.is_string());
    EXPECT_EQ(v.as_string(), s);
    // A zero byte follows the string's bytes and is not counted in its size.
    EXPECT_EQ(v.as_string().data()[s.size()], '\0');
    Value copy = v;
    v = Value();
    EXPECT_EQ(copy.as_string(), s);
  }
  EXPECT_EQ(Value(std::string_view("abc", 2)).as_string(), "ab");
  EXPECT_EQ(Value("x").string_or("y"), "x");
  EXPECT_EQ(Value(1).string_or("y"), "y");
}

// A reader's arena hands out pieces from blocks that are mapped in ahead of
// need on another thread; every piece keeps what was written into it from
// the moment it was handed out, however large the pieces and the whole.
TEST(Arena, PiecesKeepTheirBytesWhileLaterBlocksAreMappedIn) {
  struct Piece {
    unsigned char* p;
    std::size_t n;
  };
  std::vector<Piece> pieces;
  qv::detail::Arena* arena = qv::detail::Arena::make();
  std::size_t total = 0;
  for (std::size_t i = 0; total < (std::size_t(40) << 20); ++i) {
    // Mostly small pieces, now and then one of megabytes (some larger than a block).
    const std::size_t n = i % 997 == 0 ? (std::size_t(1) << 20) * (1 + i % 9) : 16 + (i * 37) % 4000;
    auto* p = static_cast<unsigned char*>(arena->allocate(n));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(arena->owns(p));
    // Marks every 509th byte with a value that depends on piece and offset; the last byte gets its
    // own mark below. For i = 1 the piece has 53 bytes, and bytes 0 and 52 are set to 1.
    for (std::size_t k = 0; k + 1 < n; k += 509) p[k] = static_cast<unsigned char>(i + k);
    p[n - 1] = static_cast<unsigned char>(i);
    pieces.push_back({p, n});
    total += n;
  }
  // Checked only after the last allocation, so that damage done by any later piece or block would
  // show.
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    for (std::size_t k = 0; k + 1 < piece.n; k += 509)
      ASSERT_EQ(piece.p[k], static_cast<unsigned char>(i + k)) << "piece " << i << " byte " << k;
    ASSERT_EQ(piece.p[piece.n - 1], static_cast<unsigned char>(i)) << "piece " << i;
  }
  // Closed, it hands out nothing more and still holds what it handed out.
  arena->close();
  EXPECT_EQ(arena->allocate(16), nullptr);
  EXPECT_TRUE(arena->owns(pieces.back().p));
  EXPECT_EQ(pieces.back().p[pieces.back().n - 1], static_cast<unsigned char>(pieces.size() - 1));
  // Comes last because the checks above still read the arena's memory.
  arena->release();
}
