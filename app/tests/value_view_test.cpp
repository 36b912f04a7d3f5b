/*
 * Checks how render_value() turns a saved value into the tree of labels and texts shown on screen,
 * and where it cuts. Three limits act together: 2000 bytes per text, 500 entries per table and one
 * node budget for a whole file. The budget and the cut flag belong to the caller and are passed by
 * reference, so a caller that renders several tables carries both from one call to the next.
 */
#include "app/value_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using kiv::ValueNode;
using qv::Table;
using qv::Value;

// Keys run from 1 to n as numbers, so the label of the last shown entry tells how far the
// rendering got.
Value list_of(size_t n) {
  auto t = std::make_shared<Table>();
  for (size_t i = 1; i <= n; ++i) t->set(Value(static_cast<double>(i)), Value(true));
  return Value(t);
}

ValueNode render(const Value& v, size_t& budget, bool& cut) {
  ValueNode n;
  // Found without a kiv:: prefix through the type of its first argument. It lowers the caller's
  // budget and sets the caller's cut flag.
  render_value(n, v, budget, cut);
  return n;
}

TEST(RenderValue, ScalarsAndKeys) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value value;
    const char* text;
  } cases[] = {
      {Value(), ""},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(3), "3"},
      {Value(-42), "-42"},
      {Value(2.5), "2.5"},
      {Value(0.1), "0.1"},
      {Value(999999999999999.0), "999999999999999"},
      {Value(1e15), "1e+15"},
      {Value(-1e15), "-1e+15"},
      {Value(123456789012345678.0), "1.2345678901235e+17"},
      {Value(inf), "inf"},
      {Value(-inf), "-inf"},
      {Value(""), "\"\""},
      {Value("a \"q\" \n"), "\"a \"q\" \n\""},
      {Value(std::make_shared<Table>()), "0 entries"},
      {list_of(1), "1 entry"},
      {list_of(2), "2 entries"},
  };
  for (const auto& c : cases) {
    size_t budget = 100;
    bool cut = false;
    ValueNode n = render(c.value, budget, cut);
    EXPECT_EQ(n.text, c.text);
    EXPECT_FALSE(cut);
  }

  // The keys are set in no sorted order, and the labels must come out in the order in which they
  // were set.
  auto t = std::make_shared<Table>();
  t->set(Value(3), Value(1));
  t->set(Value(2.5), Value(1));
  t->set(Value(1e15), Value(1));
  t->set(Value(true), Value(1));
  t->set(Value(false), Value(1));
  t->set(Value("name"), Value("x"));
  size_t budget = 100;
  bool cut = false;
  ValueNode n = render(Value(t), budget, cut);
  const char* labels[] = {"[3]", "[2.5]", "[1e+15]", "[true]", "[false]", "name"};
  ASSERT_EQ(n.children.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(n.children[i].label, labels[i]);
  EXPECT_EQ(n.children[5].text, "\"x\"");
  // Each of the six entries costs one, 100 - 6 = 94. The table itself costs nothing here.
  EXPECT_EQ(budget, 94u);
}

// The limit is 2000 bytes, not characters. When the cut would fall inside a UTF-8 character it
// moves back to where that character starts, so the shown part stays valid: with a four-byte
// character at 1998, only 1998 bytes are kept.
TEST(RenderValue, LongStringsAreCutOnACharacterBoundary) {
  struct Case {
    std::string value;
    size_t kept;
  } cases[] = {
      {std::string(2000, 'a'), 2000},
      {std::string(2001, 'a'), 2000},
      // a two-byte character at bytes 1999-2000: the cut moves back to 1999
      {std::string(1999, 'a') + "\xc3\xa9" + std::string(10, 'b'), 1999},
      // a four-byte character at bytes 1998-2001
      {std::string(1998, 'a') + "\xf0\x9f\x98\x80" + "b", 1998},
      // a character that ends exactly at 2000 is kept whole
      {std::string(1998, 'a') + "\xc3\xa9" + "b", 2000},
  };
  for (const auto& c : cases) {
    size_t budget = 10;
    bool cut = false;
    ValueNode n = render(Value(c.value), budget, cut);
    if (c.value.size() <= 2000) {
      EXPECT_EQ(n.text, "\"" + c.value + "\"");
      EXPECT_FALSE(cut);
      continue;
    }
    // The number in the note is the full length of the value, not the number of bytes left out.
    EXPECT_EQ(n.text, "\"" + c.value.substr(0, c.kept) + "\" ... (" + std::to_string(c.value.size()) +
                          " bytes in all; only the start is shown here)");
    EXPECT_TRUE(cut);
  }
}

TEST(RenderValue, FiveHundredChildrenAtMostPerTable) {
  struct Case {
    size_t entries;
    size_t children;
    const char* more;  // text of the "..." child, or null
  } cases[] = {
      {500, 500, nullptr},
      {501, 501, "1 more not shown here (the file itself is whole)"},
      {1200, 501, "700 more not shown here (the file itself is whole)"},
  };
  for (const auto& c : cases) {
    size_t budget = kiv::kFileNodeBudget;
    bool cut = false;
    ValueNode n = render(list_of(c.entries), budget, cut);
    ASSERT_EQ(n.children.size(), c.children);
    // Index 499 is the last real entry; a "..." child can only come after it.
    EXPECT_EQ(n.children[499].label, "[500]");
    if (c.more) {
      EXPECT_EQ(n.children.back().label, "...");
      EXPECT_EQ(n.children.back().text, c.more);
      EXPECT_TRUE(cut);
    } else {
      EXPECT_FALSE(cut);
    }
    // The same cost in all three cases, which shows that the "..." child is not charged to the
    // budget.
    EXPECT_EQ(budget, kiv::kFileNodeBudget - 500);
  }
}

TEST(RenderValue, OneBudgetForTheWholeFile) {
  // 50 tables of 500 entries (25,000 in all) under one budget of 20,000:
  // the first 40 show everything, the rest only their "..." child.
  size_t budget = kiv::kFileNodeBudget;
  // Declared outside the loop together with the budget, as a reader of a whole file has to do.
  // Resetting the budget per table would show all 25,000 entries.
  bool cut = false;
  size_t shown = 0;
  for (int i = 0; i < 50; ++i) {
    ValueNode n = render(list_of(500), budget, cut);
    if (i < 40) {
      EXPECT_EQ(n.children.size(), 500u);
      shown += n.children.size();
    } else {
      ASSERT_EQ(n.children.size(), 1u);
      EXPECT_EQ(n.children[0].label, "...");
      // With no budget left, even a table within the 500 limit names its full count as not shown.
      EXPECT_EQ(n.children[0].text, "500 more not shown here (the file itself is whole)");
    }
  }
  EXPECT_EQ(shown, 20000u);
  EXPECT_EQ(budget, 0u);
  EXPECT_TRUE(cut);

  // Nested tables spend the same budget: the parent's entry counts too.
  auto outer = std::make_shared<Table>();
  outer->set(Value("a"), list_of(3));
  outer->set(Value("b"), list_of(3));
  // Showing everything would take 8: the two outer entries and three inside each. With 5, "b"
  // still gets its own line but none of its entries.
  budget = 5;
  cut = false;
  ValueNode n = render(Value(outer), budget, cut);
  ASSERT_EQ(n.children.size(), 2u);
  EXPECT_EQ(n.children[0].children.size(), 3u);  // a + 3 entries = 4
  ASSERT_EQ(n.children[1].children.size(), 1u);  // b = 5, none left
  EXPECT_EQ(n.children[1].children[0].text, "3 more not shown here (the file itself is whole)");
  EXPECT_TRUE(cut);
}

}  // namespace
