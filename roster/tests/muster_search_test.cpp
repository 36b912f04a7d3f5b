// Who holds an item: the search over the characters and its worded answer.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "roster/muster_search.h"
#include "roster/muster_texts.h"
#include "roster/who_has.h"
#include "testsupport/fixture_roster.h"

namespace {

std::string link(long long id, const std::string& name) { return kivtest::roster_item_link(id, name, 2); }

qv::BagSlot slot(int n, long long id, long long count, const std::string& item_link) {
  qv::BagSlot s;
  s.slot = n;
  s.item_id = id;
  s.count = count;
  s.link = item_link;
  return s;
}

qv::CharacterRecord holder(const std::string& name, const std::string& realm = "R") {
  qv::CharacterRecord c;
  c.flavor_dir = "_forever_";
  c.account = "ACC";
  c.name = name;
  c.realm = realm;
  c.label = qv::characters_label(name, realm);
  c.class_file = "MAGE";
  return c;
}

qv::Bag bag(std::vector<qv::BagSlot> slots) {
  qv::Bag b;
  b.size = 16;
  b.slots = std::move(slots);
  return b;
}

std::vector<std::string> holder_names(const qv::ItemHolders& h) {
  std::vector<std::string> out;
  for (const auto& x : h.holders) out.push_back(x.name + ":" + std::to_string(x.total));
  return out;
}

// Ayla: two stacks of 20 Linen Cloth (id 2) in the bags and a worn Cloth Cap
// (id 3); Bo: Linen Cloth in the bank and a slot with no link holding id 4;
// Cid: id 2 only in the mail; Dax: "Ore" items in mixed case.
std::vector<qv::CharacterRecord> roster() {
  auto ayla = holder("Ayla");
  ayla.bags = {bag({slot(1, 2, 20, link(2, "Linen Cloth")), slot(2, 2, 20, link(2, "Linen Cloth"))})};
  ayla.gear = {{1, link(3, "Cloth Cap")}};
  ayla.bags_saved_at = 100;
  auto bo = holder("Bo");
  bo.bank = {bag({slot(1, 2, 5, link(2, "Linen Cloth")), slot(2, 4, 7, "")})};
  bo.bank_seen = 50;
  auto cid = holder("Cid");
  cid.mail = qv::MailSummary{};
  cid.mail->visited_at = 70;
  cid.mail->items = {{2, 3}, {9, 1}};
  auto dax = holder("Dax");
  dax.bags = {bag({slot(1, 10, 1, link(10, "Iron ORE")), slot(2, 11, 2, link(11, "Dark Iron Bar\xc2\xa0")),
                   slot(3, 12, 1, link(12, "Vial\x0b"))})};
  return {ayla, bo, cid, dax};
}

}  // namespace

TEST(WhoHas, IdsNamesAndCounts) {
  const auto records = roster();
  // By name: Linen Cloth (2) and Cloth Cap (3); the mailbox-only holder counts by id.
  qv::ItemHolders h = qv::who_has(records, {0, "  CLOTH\t"});
  EXPECT_EQ(h.item_ids, (std::vector<long long>{2, 3}));
  EXPECT_EQ(holder_names(h), (std::vector<std::string>{"Ayla:41", "Bo:5", "Cid:3"}));
  EXPECT_EQ(h.total, 49);
  EXPECT_EQ(h.holders[0].in_bags, 40);
  EXPECT_EQ(h.holders[0].equipped, 1);
  EXPECT_EQ(h.holders[0].bags_saved_at, 100);
  EXPECT_EQ(h.holders[1].in_bank, 5);
  EXPECT_EQ(h.holders[1].bank_seen, 50);
  EXPECT_EQ(h.holders[2].in_mail, 3);
  EXPECT_EQ(h.holders[2].in_bags + h.holders[2].in_bank + h.holders[2].equipped, 0);
  EXPECT_EQ(h.holders[2].mail_visited_at, 70);
  EXPECT_EQ(h.holders[0].label, "Ayla (R)");
  EXPECT_EQ(h.holders[0].class_file, "MAGE");
  // An id and a text: the union. A slot without a link is counted by id only.
  h = qv::who_has(records, {4, "cap"});
  EXPECT_EQ(h.item_ids, (std::vector<long long>{3, 4}));
  EXPECT_EQ(holder_names(h), (std::vector<std::string>{"Bo:7", "Ayla:1"}));
  EXPECT_TRUE(qv::who_has(records, {0, "vial"}).item_ids.size() == 1);
  EXPECT_TRUE(qv::who_has(records, {0, " "}).item_ids.empty());
  // Texts trimmed to one byte, or bytes outside the four spaces kept.
  EXPECT_TRUE(qv::who_has(records, {0, " a "}).holders.empty());
  EXPECT_EQ(qv::who_has(records, {0, "bar\xc2\xa0"}).item_ids, std::vector<long long>{11});
  EXPECT_TRUE(qv::who_has(records, {0, "al\x0b"}).item_ids.size() == 1);
  EXPECT_TRUE(qv::who_has(records, {0, "ore\xc2\xa0"}).item_ids.empty());
  EXPECT_EQ(qv::who_has(records, {0, "ore"}).item_ids, std::vector<long long>{10});
  // An id nobody holds.
  h = qv::who_has(records, {999, ""});
  EXPECT_EQ(h.item_ids, std::vector<long long>{999});
  EXPECT_TRUE(h.holders.empty());
  EXPECT_EQ(h.total, 0);
}

TEST(WhoHas, HoldersByTotalThenNameAndCountsSaturate) {
  auto a = holder("Zed"), b = holder("Amy"), c = holder("Kim"), d = holder("Amy", "Q");
  a.bags = {bag({slot(1, 5, 5, "")})};
  b.bags = {bag({slot(1, 5, 5, "")})};
  c.bags = {bag({slot(1, 5, 12, "")})};
  d.bags = {bag({slot(1, 5, 5, "")})};
  const auto h = qv::who_has({a, b, c, d}, {5, ""});
  std::vector<std::string> order;
  for (const auto& x : h.holders) order.push_back(x.name + "/" + x.realm + ":" + std::to_string(x.total));
  EXPECT_EQ(order, (std::vector<std::string>{"Kim/R:12", "Amy/Q:5", "Amy/R:5", "Zed/R:5"}));

  // 201 containers of 1000 slots at 10^15 each: every sum holds at the top.
  auto big = holder("Big");
  for (int k = 0; k < 201; ++k) {
    qv::Bag full;
    full.size = 1000;
    for (int s = 1; s <= 1000; ++s) full.slots.push_back(slot(s, 7, 1000000000000000LL, ""));
    big.bags.push_back(full);
    big.bank.push_back(std::move(full));
  }
  big.mail = qv::MailSummary{};
  big.mail->items = {{7, 1000000000000000LL}};
  const long long max = std::numeric_limits<long long>::max();
  const auto s = qv::who_has({big, big}, {7, ""});
  ASSERT_EQ(s.holders.size(), 2u);
  EXPECT_EQ(s.holders[0].in_bags, max);
  EXPECT_EQ(s.holders[0].in_bank, max);
  EXPECT_EQ(s.holders[0].total, max);
  EXPECT_EQ(s.total, max);
}

// One item id under two names (the game adds a suffix to some): a text in
// either name finds the item, and every slot of it counts. The index the
// roster gathers when it loads answers as the search over the records does.
TEST(WhoHas, AnItemUnderTwoNamesAndTheGatheredIndex) {
  auto eve = holder("Eve"), fay = holder("Fay");
  eve.bags = {bag({slot(1, 20, 1, link(20, "Sturdy Belt of the Monkey")), slot(2, 21, 4, link(21, "Bear Steak"))})};
  fay.bank = {bag({slot(1, 20, 1, link(20, "Sturdy Belt of the BEAR"))})};
  fay.gear = {{6, link(20, "Sturdy Belt of the Monkey")}};
  const std::vector<qv::CharacterRecord> records = {eve, fay};
  const qv::ItemHolders h = qv::who_has(records, {0, "bear"});
  EXPECT_EQ(h.item_ids, (std::vector<long long>{20, 21}));
  EXPECT_EQ(holder_names(h), (std::vector<std::string>{"Eve:5", "Fay:2"}));
  EXPECT_EQ(h.holders[1].record, 1u);
  EXPECT_EQ(holder_names(qv::who_has(records, {0, "monkey"})), (std::vector<std::string>{"Fay:2", "Eve:1"}));

  kiv::MusterData by_hand;
  by_hand.characters = roster();
  kiv::MusterData indexed = by_hand;
  kiv::index_muster(indexed);
  for (const char* query : {"cloth", "CAP", "ore", "item:4", "2", "nothing", "x"}) {
    const kiv::MusterSearch a = kiv::muster_search(by_hand, query), b = kiv::muster_search(indexed, query);
    EXPECT_EQ(a.headline, b.headline) << query;
    EXPECT_EQ(a.items, b.items) << query;
    ASSERT_EQ(a.rows.size(), b.rows.size()) << query;
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
      EXPECT_EQ(a.rows[i].index, b.rows[i].index) << query;
      EXPECT_EQ(a.rows[i].total, b.rows[i].total) << query;
    }
  }
  EXPECT_EQ(kiv::muster_search(indexed, "cloth").rows[1].index, 1u);  // Bo
}

TEST(MusterSearch, QueryFormsAndAnswers) {
  kiv::MusterData data;
  data.characters = roster();
  data.items = {{2, {"Linen Cloth", 1}}, {3, {"Cloth Cap", 2}}};
  // Id forms.
  for (const char* q : {"2", "item:2", "ITEM:2", " Item:2 "}) {
    const auto s = kiv::muster_search(data, q);
    EXPECT_TRUE(s.searched) << q;
    EXPECT_EQ(s.headline, "48 Linen Cloth on 3 characters") << q;
    EXPECT_EQ(s.items, std::vector<std::string>{"Linen Cloth"});
  }
  auto s = kiv::muster_search(data, "2");
  ASSERT_EQ(s.rows.size(), 3u);
  EXPECT_EQ(s.rows[0].label, "Ayla (R)");
  EXPECT_EQ(s.rows[0].index, 0u);
  EXPECT_EQ(s.rows[0].game, "WoW Forever");
  EXPECT_EQ(s.rows[0].class_file, "MAGE");
  EXPECT_EQ(s.rows[2].index, 2u);
  EXPECT_EQ(s.rows[2].in_mail, 3);
  EXPECT_EQ(s.total, 48);
  EXPECT_EQ(s.note, kiv::muster_search_fresh());
  // Too short.
  for (const char* q : {"", "a", "0", "item:000", "  \t"}) {
    s = kiv::muster_search(data, q);
    EXPECT_FALSE(s.searched) << q;
    EXPECT_EQ(s.headline, kiv::muster_search_too_short());
    EXPECT_TRUE(s.items.empty() && s.rows.empty() && s.note.empty());
  }
  // By name: "item: 2" and 13 digits; nothing found quotes the trimmed query.
  s = kiv::muster_search(data, " item: 2 ");
  EXPECT_TRUE(s.searched);
  EXPECT_EQ(s.headline, "No saved character has \"item: 2\" in its bags, bank, worn gear or mail.");
  s = kiv::muster_search(data, "1234567890123");
  EXPECT_EQ(s.headline, "No saved character has \"1234567890123\" in its bags, bank, worn gear or mail.");
  s = kiv::muster_search(data, "999");
  EXPECT_TRUE(s.searched && s.rows.empty());
  // Two items: the "items matching" wording and the names.
  s = kiv::muster_search(data, "cl");
  EXPECT_EQ(s.headline, "49 items matching \"cl\" on 3 characters");
  EXPECT_EQ(s.items, (std::vector<std::string>{"Linen Cloth", "Cloth Cap"}));
  // An item named nowhere.
  s = kiv::muster_search(data, "4");
  EXPECT_EQ(s.items, std::vector<std::string>{"Item 4"});
  EXPECT_EQ(s.headline, "7 Item 4 on 1 character");
}

TEST(MusterSearch, TwelveNamesThenTheRest) {
  for (int count : {12, 15}) {
    kiv::MusterData data;
    auto c = holder("Ayla");
    std::vector<qv::BagSlot> slots;
    for (int i = 0; i < count; ++i) slots.push_back(slot(i + 1, 100 + i, 1, link(100 + i, "Ore " + std::to_string(i))));
    c.bags = {bag(slots)};
    data.characters = {c};
    const auto s = kiv::muster_search(data, "ore");
    ASSERT_EQ(s.items.size(), count == 12 ? 12u : 13u);
    EXPECT_EQ(s.items[0], "Item 100");  // named through the item map only
    if (count == 15) {
      EXPECT_EQ(s.items.back(), "and 3 more");
    }
  }
}

TEST(MusterSearch, ItemNames) {
  kiv::MusterData data;
  data.items = {{5, {"Mapped", 4}}, {6, {"", -1}}};
  auto item = kiv::muster_item(data, 5, "|cff0070dd|Hitem:5|h[]|h", -1);
  EXPECT_EQ(item.name, "Mapped");
  EXPECT_EQ(item.quality, 3);
  item = kiv::muster_item(data, 5, "", 2);
  EXPECT_EQ(item.name, "Mapped");
  EXPECT_EQ(item.quality, 2);
  item = kiv::muster_item(data, 5, "|Hitem:5|h[Own]|h", -1);
  EXPECT_EQ(item.name, "Own");
  EXPECT_EQ(item.quality, 4);
  item = kiv::muster_item(data, 7, "", -1);
  EXPECT_EQ(item.name, "Item 7");
  EXPECT_EQ(item.quality, -1);
}
