// Typed item texts of the watchlist editor: numbers as ids, names looked up in
// the snapshot's catalog.
#include <gtest/gtest.h>

#include <QString>

#include <cctype>
#include <string>

#include "market/page/item_resolve.h"

namespace {

using kivui::auc::resolve_item;

kiv::AuctionSnapshot with_catalog(std::vector<std::pair<long long, std::string>> names) {
  kiv::AuctionSnapshot s;
  s.catalog.emplace();
  for (auto& [id, name] : names) {
    qv::V2CatalogItem c;
    c.item_id = id;
    c.name = name;
    s.catalog->items.push_back(c);
  }
  return s;
}

TEST(ResolveItem, NumbersAreIdsAndNeverNames) {
  // A catalog whose names are numbers: a typed number is never looked up.
  const kiv::AuctionSnapshot s = with_catalog({{2770, "12345"}, {2771, "0"}, {2772, "Copper Ore"}});
  const struct {
    const char* text;
    long long id;
  } cases[] = {
      {"12345", 12345},  // valid even though no entry has it
      {"  777  ", 777},  // trimmed
      {"+42", 42},
      {"10000000", 10000000},
      {"0", 0},
      {"-5", 0},
      {"10000001", 0},
      {"1234567890123456789012345", 0},  // 25 digits: too long for 64 bits, no overflow
      {"-99999999999999999999999999", 0},
      {"00000000000000000000000000017", 17},  // leading zeros are still the number
      {"", 0},
      {"   ", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_item(&s, QString::fromUtf8(c.text)), c.id) << c.text;
    EXPECT_EQ(resolve_item(nullptr, QString::fromUtf8(c.text)), c.id) << c.text;
  }
}

TEST(ResolveItem, NamesIgnoreCaseAndOnePartialMatchWins) {
  const kiv::AuctionSnapshot s = with_catalog({{2770, "Copper Ore"}, {2840, "Copper Bar"}});
  EXPECT_EQ(resolve_item(&s, "copper"), 0);         // two partial matches
  EXPECT_EQ(resolve_item(&s, "COPPER ORE"), 2770);  // equal, case ignored
  EXPECT_EQ(resolve_item(&s, " bar "), 2840);       // one partial match
  EXPECT_EQ(resolve_item(&s, "tin"), 0);
  EXPECT_EQ(resolve_item(&s, "+"), 0);  // a sign alone is a name, and none has it

  // An equal name beats partial matches found earlier in id order.
  const kiv::AuctionSnapshot t = with_catalog({{1, "Silk Cloth Bolt"}, {2, "Silk Cloth"}, {3, "Bolt of Silk Cloth"}});
  EXPECT_EQ(resolve_item(&t, "silk cloth"), 2);
}

// Long names are searched sixteen places at a time: a fragment is found at
// every place, across the blocks and in the last bytes, in either case,
// and a near miss or a byte that differs only in the case bit of a
// non-letter is not taken for it.
TEST(ResolveItem, FragmentsAtEveryPlaceOfALongName) {
  for (const std::string fragment : {"QuillFeather", "[quill", "9x"}) {
    std::string lower = fragment;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t at = 0; at <= 40; ++at) {
      std::string name(40, '-');
      name.insert(at, fragment);
      std::string near_miss = name;  // the fragment's last byte changed
      near_miss[at + fragment.size() - 1] = '#';
      std::string case_bit = name;  // '[' is 0x5b, '{' 0x7b; '9' 0x39, 0x19
      case_bit[at] = fragment[0] == '[' ? '{' : fragment[0] == '9' ? '\x19' : case_bit[at];
      const kiv::AuctionSnapshot s = with_catalog({{1, near_miss}, {2, case_bit}, {3, name}});
      const long long want = fragment[0] == 'Q' ? 0 : 3;  // 'Q' and 'q' are one letter: two names hold it
      EXPECT_EQ(resolve_item(&s, QString::fromStdString(lower)), want) << fragment << " at " << at;
      const kiv::AuctionSnapshot alone = with_catalog({{1, near_miss}, {3, name}});
      EXPECT_EQ(resolve_item(&alone, QString::fromStdString(lower)), 3) << fragment << " at " << at;
    }
  }
}

TEST(ResolveItem, NonAsciiNamesCompareIgnoringCase) {
  const kiv::AuctionSnapshot s = with_catalog({{10, "Äther-Stein"}, {11, "Élan Vital"}, {12, "Kelp"}});
  EXPECT_EQ(resolve_item(&s, QString::fromUtf8("äTHER")), 10);
  EXPECT_EQ(resolve_item(&s, QString::fromUtf8("élan vital")), 11);
  EXPECT_EQ(resolve_item(&s, "vital"), 11);  // ASCII text in a non-ASCII name
  EXPECT_EQ(resolve_item(&s, "e"), 0);       // several partial matches
}

TEST(ResolveItem, NoCatalogNoName) {
  kiv::AuctionSnapshot none;
  EXPECT_EQ(resolve_item(&none, "Copper Ore"), 0);
  const kiv::AuctionSnapshot empty = with_catalog({});
  EXPECT_EQ(resolve_item(&empty, "Copper Ore"), 0);
  EXPECT_EQ(resolve_item(nullptr, "Copper Ore"), 0);
}

}  // namespace
