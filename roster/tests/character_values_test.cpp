// The value rules of the character records: every saved value is checked for
// its kind and range, and what fails is dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "roster/characters.h"
#include "value_builders.h"

namespace {

using rostertest::suite_with_alts;
using rostertest::tbl;

// The one character read from an alts entry.
qv::CharacterRecord one(const qv::Value& entry) {
  // Wraps the entry as character "N" on realm "R". The function returns a value, so it cannot use
  // ASSERT, which needs a void function. It notes a wrong count with EXPECT and hands back an
  // empty record, so that records[0] is never read from an empty list.
  const qv::Value s = suite_with_alts("R", "N", entry);
  auto records = qv::characters_from_saved(&s, nullptr, "", "");
  EXPECT_EQ(records.size(), 1u);
  return records.empty() ? qv::CharacterRecord{} : records[0];
}

// NaN answers false to each ordered comparison, so a range check that only asks "too small or too
// big" would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(CharacterValues, WholeNumbersAndTimes) {
  struct Case {
    qv::Value v;
    // nullopt means that the value must be dropped.
    std::optional<std::int64_t> level;
  };
  // Fractions are cut, so 60.7 gives 60, and 0 is a real value. 1e15 still passes and 1e16 does
  // not. Text is not converted, so "60" is dropped just like a bool or a table.
  const std::vector<Case> cases = {{60.7, 60},
                                   {0, 0},
                                   {1e15, 1000000000000000LL},
                                   {-1, std::nullopt},
                                   {"60", std::nullopt},
                                   {kNaN, std::nullopt},
                                   {kInf, std::nullopt},
                                   {1e16, std::nullopt},
                                   {true, std::nullopt},
                                   {tbl({}), std::nullopt}};
  for (const auto& c : cases) {
    // The same value goes into three fields to show that levels, item levels and times follow one
    // rule.
    const auto r = one(tbl({{"level", c.v}, {"ilvl", c.v}, {"t", c.v}}));
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.ilvl, c.level);
    // saved_at is a plain number and not an optional, so a refused time reads as 0, the same as a
    // stored 0.
    EXPECT_EQ(r.saved_at, c.level ? static_cast<double>(*c.level) : 0.0);
  }
  // A value of the wrong kind is dropped by itself and the rest of the entry stays: the number 7
  // leaves faction empty and "yes" leaves resting absent, while race is kept and xp 12.9 becomes
  // 12.
  const auto r = one(tbl({{"faction", 7}, {"race", "Human"}, {"zone", ""}, {"resting", "yes"}, {"xp", 12.9}}));
  EXPECT_EQ(r.faction, "");
  EXPECT_EQ(r.race, "Human");
  EXPECT_FALSE(r.resting.has_value());
  EXPECT_EQ(r.xp, 12);
  EXPECT_TRUE(r.in_alts);
  EXPECT_FALSE(r.in_inventory || r.in_guide);
  // A stored false must stay apart from "not saved", so the optional itself is compared and not
  // just its truth.
  EXPECT_TRUE(one(tbl({{"resting", false}})).resting == std::optional<bool>(false));
}

TEST(CharacterValues, MoneyAndLastSeenPrecedence) {
  struct Case {
    // nullopt leaves the money key out of the entry altogether.
    std::optional<double> alts_money;
    double alts_t, inv_t, inv_money;
    std::int64_t money;
    double seen;
  };
  const std::vector<Case> cases = {
      {500, 100, 200, 700, 700, 200},  // the bags saved later win
      {500, 100, 100, 700, 500, 100},  // same time: the detailed entry stays
      {500, 200, 100, 700, 500, 200},
      {std::nullopt, 300, 100, 700, 700, 300},  // no detailed gold: the bags' gold whatever the times
  };
  for (const auto& c : cases) {
    // Two forms of the entry are needed because a missing key, and not a money of 0, is what lets
    // the bags' gold win at an earlier time.
    qv::Value entry = c.alts_money ? tbl({{"t", c.alts_t}, {"money", *c.alts_money}}) : tbl({{"t", c.alts_t}});
    const qv::Value s = tbl({{"alts", tbl({{"realms", tbl({{"R", tbl({{"N", entry}})}})}})},
                             {"inventory", tbl({{"R", tbl({{"N", tbl({{"t", c.inv_t}, {"money", c.inv_money}})}})}})}});
    const auto records = qv::characters_from_saved(&s, nullptr, "", "");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].money, c.money) << c.alts_t << " " << c.inv_t;
    // last_seen is the later of the two times whichever gold was taken: 300 and 100 give 300.
    // bags_saved_at stays the inventory's own time.
    EXPECT_EQ(records[0].last_seen, c.seen);
    EXPECT_EQ(records[0].bags_saved_at, c.inv_t);
  }
  // A bad inventory money leaves the detailed one; the guide's sighting moves last_seen.
  const qv::Value s = tbl({{"alts", tbl({{"realms", tbl({{"R", tbl({{"N", tbl({{"t", 100}, {"money", 5}})}})}})}})},
                           {"inventory", tbl({{"R", tbl({{"N", tbl({{"t", 900}, {"money", -3}})}})}})}});
  // The inventory is later, 900 against 100, but its money of -3 is refused, so the 5 stays. Its
  // time still counts, and the guide's 1000 then beats 900.
  const qv::Value g = tbl({{"alts", tbl({{"chars", tbl({{"N-R", tbl({{"name", "N"}, {"seen", 1000}})}})}})}});
  const auto records = qv::characters_from_saved(&s, &g, "", "");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].money, 5);
  EXPECT_EQ(records[0].last_seen, 1000);
  EXPECT_TRUE(records[0].in_guide && records[0].in_inventory && records[0].in_alts);
}

TEST(CharacterValues, ListsStopAtTheFirstGapAndSkipBadEntries) {
  // The lists are read from index 1 until an index is missing. An entry that is present but bad is
  // skipped and reading goes on behind it.
  const auto r = one(tbl({
      {"skills", tbl({{1, tbl({{"n", "Swords"}, {"r", 120}, {"m", 300}, {"c", "Weapon"}})},
                      {2, "not a table"},
                      {3, tbl({{"n", "Bows"}, {"r", 5}, {"c", "Bad\ttab"}})},
                      {4, tbl({{"n", "Rankless"}})},
                      {6, tbl({{"n", "After the gap"}, {"r", 1}})}})},
      {"rep", tbl({{1, tbl({{"n", "Stormwind"}, {"s", 4.5}})},
                   {2, tbl({{"n", "Darnassus"}, {"s", 9}})},
                   {3, tbl({{"n", "Ironforge"}, {"s", 5}, {"v", 10}, {"mx", 5}, {"h", "Alliance"}})},
                   {4, tbl({{"n", "Argent Dawn"}, {"s", 8}, {"v", 999}, {"mx", 1000}})},
                   {5, tbl({{"n", "Zero"}, {"s", 1}, {"v", 0}, {"mx", 0}})}})},
      {"profs", tbl({{"prim", tbl({{1, tbl({{1, "Mining"}, {2, 300}, {3, "x"}})}, {3, tbl({{1, "Late"}})}})},
                     {"sec", "not a table"}})},
  }));
  // Entry 2 is no table and entry 4 has no rank, so both are skipped. Index 5 is missing and ends
  // the list before "After the gap".
  ASSERT_EQ(r.skills.size(), 2u);
  EXPECT_EQ(r.skills[0].name, "Swords");
  EXPECT_EQ(r.skills[0].max_rank, 300);
  EXPECT_EQ(r.skills[0].category, "Weapon");
  EXPECT_EQ(r.skills[1].name, "Bows");
  // A missing maximum becomes 0, and a category with a tab in it becomes empty. Neither costs the
  // skill its place.
  EXPECT_EQ(r.skills[1].max_rank, 0);
  EXPECT_EQ(r.skills[1].category, "");
  // A standing must be a whole number and is not cut like a level: 4.5 drops Stormwind. 1 and 8
  // are accepted, and 9 drops Darnassus.
  ASSERT_EQ(r.reputation.size(), 3u);
  EXPECT_EQ(r.reputation[0].name, "Ironforge");
  // A value of 10 above a maximum of 5 makes no sense as a pair, so both are dropped while the
  // faction and its standing stay.
  EXPECT_FALSE(r.reputation[0].value.has_value() || r.reputation[0].max.has_value());
  EXPECT_EQ(r.reputation[0].header, "Alliance");
  EXPECT_EQ(r.reputation[1].value, 999);
  EXPECT_EQ(r.reputation[1].max, 1000);
  EXPECT_EQ(r.reputation[1].standing, 8);
  // A maximum of 0 counts as absent.
  EXPECT_FALSE(r.reputation[2].max.has_value());
  // Index 2 is missing, so "Late" at 3 is not reached. Mining keeps its place although its maximum
  // is text, which reads as 0.
  ASSERT_EQ(r.primary_professions.size(), 1u);
  EXPECT_EQ(r.primary_professions[0].max_rank, 0);
  EXPECT_TRUE(r.secondary_professions.empty());
  // has_professions is set although "sec" is no table. The flags tell a saved list from one that
  // is missing or of the wrong kind, as the bare entry below shows.
  EXPECT_TRUE(r.has_skills && r.has_reputation && r.has_professions);
  const auto bare = one(tbl({{"skills", "x"}, {"rep", 3}}));
  EXPECT_FALSE(bare.has_skills || bare.has_reputation || bare.has_professions);
  // At most 500 skills are read.
  qv::Table many;
  // 600 entries without a gap, so it is the limit of 500 that ends the reading.
  for (int i = 1; i <= 600; ++i) many.set(i, tbl({{"n", std::string("S").append(std::to_string(i))}, {"r", i}}));
  EXPECT_EQ(one(tbl({{"skills", qv::table_value(std::move(many))}})).skills.size(), 500u);
}

TEST(CharacterValues, GearPlayedAndMail) {
  const auto r = one(tbl({
      {"gear", tbl({{0, "|Hitem:10::|h[Shirt]|h"},
                    {1, "|Hitem:19019:0|h[Thunderfury]|h"},
                    {31, "|Hitem:11|h[Too far]|h"},
                    {1.5, "|Hitem:12|h[Half]|h"},
                    {2, "no id here"},
                    {3, "|Hitem:0|h[Zero]|h"},
                    {"4", "|Hitem:13|h[String key]|h"}})},
      {"played", tbl({{"total", 7200.9}, {"level", -5}, {"at", 1700000000}})},
      {"mail", tbl({{"t", 1700000100},
                    {"n", 3},
                    {"money", 250},
                    {"items", tbl({{"19019", 2},
                                   {19019, 3},
                                   {"0", 1},
                                   {"1234567890123456", 4},
                                   {"12a", 4},
                                   {"777", 0.5},
                                   {"00042", 1.9}})}})},
  }));
  // Two of the seven entries stay. Slot 31 is out of range, 1.5 is not whole and the text key "4"
  // is not taken as a slot; "no id here" and item 0 give no item.
  ASSERT_EQ(r.gear.size(), 2u);
  // The map is ordered by slot, so with two entries the first and last keys settle which ones were
  // kept.
  EXPECT_EQ(r.gear.begin()->first, 0);
  EXPECT_EQ(r.gear.rbegin()->first, 1);
  ASSERT_TRUE(r.played.has_value());
  EXPECT_EQ(r.played->total, 7200);
  // A bad time for this level becomes 0 and does not cost the total. Without a usable total the
  // whole played record is absent, as checked below.
  EXPECT_EQ(r.played->this_level, 0);
  EXPECT_EQ(r.played->at, 1700000000);
  ASSERT_TRUE(r.mail.has_value());
  EXPECT_EQ(r.mail->visited_at, 1700000100);
  EXPECT_EQ(r.mail->letters, 3);
  EXPECT_EQ(r.mail->letters_total, 3);  // falls back to the letters shown
  EXPECT_EQ(r.mail->money, 250);
  // Unlike gear slots, item ids may be text or numbers, and equal ids are added up: 2 under
  // "19019" and 3 under 19019 make 5. "00042" is 42, and its count 1.9 is cut to 1. The id 0, the
  // 16 digits, "12a" and the count 0.5, which cuts to 0, are left out.
  const std::map<std::int64_t, std::int64_t> items{{42, 1}, {19019, 5}};
  EXPECT_EQ(r.mail->items, items);
  // A played table without a whole total, and a mail that is no table.
  const auto bare = one(tbl({{"played", tbl({{"level", 60}})}, {"mail", "none"}}));
  EXPECT_FALSE(bare.played.has_value());
  EXPECT_FALSE(bare.mail.has_value());
  // An empty mail table still yields a mail record; a mail that is no table does not.
  EXPECT_TRUE(one(tbl({{"mail", tbl({})}})).mail.has_value());
}

TEST(CharacterValues, Containers) {
  // Containers with one broken rule each. Ids 101 and -101 are out of range and the text key "3"
  // is no id, so -1, 0 and 2 remain, sorted by id.
  const qv::Value bags = tbl({
      {101, tbl({{"size", 4}, {1, tbl({{1, 5}})}})},
      {-101, tbl({{"size", 4}, {1, tbl({{1, 5}})}})},
      {2, tbl({{"size", 1001}, {"family", 8.5}, {1, tbl({{1, 7}})}})},
      {-1, tbl({{"size", 20}, {"family", 3e9}})},
      {0, tbl({{"size", 16},
               {3, tbl({{1, 30}, {2, 0}, {3, 101}, {4, "link"}})},
               {1, tbl({{1, 20.9}, {2, 4.5}, {3, 4}, {4, 17}})},
               {0, tbl({{1, 9}})},
               {1001, tbl({{1, 9}})},
               {5, tbl({{1, 0.5}})},
               {6, "not a table"}})},
      {"3", tbl({{"size", 4}})},
  });
  const qv::Value s = tbl({{"inventory", tbl({{"R", tbl({{"N", tbl({{"bags", bags}, {"bank", 5}})}})}})}});
  const auto records = qv::characters_from_saved(&s, nullptr, "", "");
  ASSERT_EQ(records.size(), 1u);
  const auto& b = records[0].bags;
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].id, -1);
  EXPECT_EQ(b[0].size, 20);
  // A family of 3e9 is too big and becomes 0, while 8.5 below is cut to 8. In the same way the
  // size 1001 reads as 0, and the container is kept in each case.
  EXPECT_EQ(b[0].family, 0);
  EXPECT_EQ(b[1].id, 0);
  // Slots 0 and 1001 are out of range, item 0.5 cuts to 0 and slot 6 is no table. Slots 1 and 3
  // remain, in slot order although 3 was listed first.
  ASSERT_EQ(b[1].slots.size(), 2u);
  EXPECT_EQ(b[1].slots[0].slot, 1);
  // The fields of a slot are item, count, quality and link. 20.9 and 4.5 are cut to 20 and 4, and
  // the number 17 is no link text.
  EXPECT_EQ(b[1].slots[0].item_id, 20);
  EXPECT_EQ(b[1].slots[0].count, 4);
  EXPECT_EQ(b[1].slots[0].quality, 4);
  EXPECT_EQ(b[1].slots[0].link, "");
  // A count of 0 becomes 1, since a filled slot holds at least one item. A quality of 101 is out
  // of range and becomes -1, so that it differs from a real quality of 0.
  EXPECT_EQ(b[1].slots[1].count, 1);
  EXPECT_EQ(b[1].slots[1].quality, -1);
  EXPECT_EQ(b[1].slots[1].link, "link");
  EXPECT_EQ(b[2].id, 2);
  EXPECT_EQ(b[2].size, 0);
  EXPECT_EQ(b[2].family, 8);
  // A bank that is no table is read as empty, and the character still counts as found in the
  // inventory.
  EXPECT_TRUE(records[0].bank.empty());
  EXPECT_TRUE(records[0].in_inventory);
}

TEST(CharacterValues, GoldHistoryAndGuideKeys) {
  const qv::Value s = tbl({
      {"alts", tbl({{"realms", tbl({{"Stormreach", tbl({{"Ayla", tbl({})}})}})}})},
      {"musterGold", tbl({{"chars", tbl({{"Stormreach", tbl({{"Ayla", tbl({{1, tbl({{1, 20001}, {2, 5}})},
                                                                           {2, tbl({{1, 20000}, {2, 7}})},
                                                                           {"x", tbl({{1, 19999}, {2, 9}})},
                                                                           {4, tbl({{1, 19998}, {2, -1}})}})},
                                                             {"Ghost", tbl({{1, tbl({{1, 1}, {2, 1}})}})}})}})}})},
  });
  const qv::Value g =
      tbl({{"alts", tbl({{"chars", tbl({{"Ayla-Stormreach", tbl({{"name", "Ayla"}, {"faction", "Horde"}})},
                                        {"Ayla", tbl({{"name", "Ayla"}})},
                                        {"Bren-Far", tbl({})},
                                        {"Cai-Realm", tbl({{"name", "Dax"}})}})}})}});
  const auto records = qv::characters_from_saved(&s, &g, "", "");
  std::vector<std::string> keys;
  for (const auto& r : records) keys.push_back(r.realm + "/" + r.name + "/" + r.label);
  // The realm is cut from a guide key only when the key starts with the entry's name.
  // "Ayla-Stormreach" therefore joins the suite's Ayla, while plain "Ayla" stays a separate
  // character without a realm. "Bren-Far" has no name field, so the whole key is the name, and
  // "Cai-Realm" does not start with "Dax", so Dax gets no realm.
  EXPECT_EQ(keys, (std::vector<std::string>{"/Ayla/Ayla", "/Bren-Far/Bren-Far", "/Dax/Dax",
                                            "Stormreach/Ayla/Ayla (Stormreach)"}));
  // Empty realms sort first, which puts the Ayla of Stormreach last.
  const auto& ayla = records[3];
  EXPECT_TRUE(ayla.in_alts && ayla.in_guide);
  EXPECT_EQ(ayla.faction, "Horde");
  // Gold history is no gapless list: the missing index 3 and the text key "x" do no harm, and only
  // the point with -1 copper is dropped. The points come out by time, so 19999 is first. Ghost has
  // gold but no other entry and therefore gets no record.
  ASSERT_EQ(ayla.gold_history.size(), 3u);
  EXPECT_EQ(ayla.gold_history[0].time, 19999);
  EXPECT_EQ(ayla.gold_history[1].time, 20000);
  EXPECT_EQ(ayla.gold_history[1].copper, 7);
  EXPECT_EQ(ayla.gold_history[2].copper, 5);
  EXPECT_TRUE(records[1].gold_history.empty());
}

TEST(CharacterValues, ByteOrderAndTheLimitOfTwoThousand) {
  const qv::Value s = tbl({{"inventory", tbl({{"B", tbl({{"Ann", tbl({})}})},
                                              {"A", tbl({{"Zed", tbl({})}, {"zed", tbl({})}, {"Zed2", tbl({})}})},
                                              {"", tbl({{"Nobody", tbl({})}})},
                                              {"Bad\x7fRealm", tbl({{"Lost", tbl({})}})}})}});
  std::vector<std::string> order;
  for (const auto& r : qv::characters_from_saved(&s, nullptr, "_forever_", "ACC"))
    order.push_back(r.realm + "/" + r.name);
  // Names are compared byte by byte: "Z" (0x5A) comes before "z" (0x7A), and "Zed" before the
  // longer "Zed2". An empty realm is kept and sorts first, while the realm with 0x7F is dropped
  // together with its character.
  EXPECT_EQ(order, (std::vector<std::string>{"/Nobody", "A/Zed", "A/Zed2", "A/zed", "B/Ann"}));

  // 2001 characters in alts: the last is left out, but the inventory and the
  // gold history still enrich the first 2000.
  qv::Table alts, inv, gold;
  for (int i = 0; i < 2001; ++i) {
    // Starting at 10000 gives each name five digits, so byte order equals number order and C12000
    // is the one left out.
    const std::string name = std::string("C").append(std::to_string(10000 + i));
    alts.set(name, tbl({{"level", 10}}));
    inv.set(name, tbl({{"money", i}}));
    gold.set(name, tbl({{1, tbl({{1, 1}, {2, 2}})}}));
  }
  const qv::Value big = tbl({{"alts", tbl({{"realms", tbl({{"R", qv::table_value(std::move(alts))}})}})},
                             {"inventory", tbl({{"R", qv::table_value(std::move(inv))}})},
                             {"musterGold", tbl({{"chars", tbl({{"R", qv::table_value(std::move(gold))}})}})}});
  const qv::Value g = tbl({{"alts", tbl({{"chars", tbl({{"Late-R", tbl({{"name", "Late"}})}})}})}});
  const auto records = qv::characters_from_saved(&big, &g, "", "");
  // The 2000 places are taken by the alts, so the guide's "Late" adds nothing either.
  ASSERT_EQ(records.size(), 2000u);
  EXPECT_EQ(records.back().name, "C11999");
  // C11999 was made with i = 1999, so its money proves that the inventory entry was matched by
  // name.
  EXPECT_EQ(records.back().money, 1999);
  EXPECT_EQ(records.back().gold_history.size(), 1u);
  EXPECT_TRUE(records.front().in_inventory);
}

TEST(CharacterValues, ItemLinks) {
  struct Case {
    const char* link;
    std::int64_t id;
    const char* name;
  };
  // The search goes on past an "item:" without digits or with id 0, so "item:0:item:7" gives 7. It
  // minds the case, so "Item:" is not found. At most 15 digits are read: the 17 digits are cut to
  // 123456789012345, whereas a mail key that is too long is dropped. The name is the text between
  // the first "[" and the next "]", with its spaces kept.
  const std::vector<Case> cases = {
      {"|cffa335ee|Hitem:19019::::::::60:::::|h[Thunderfury, Blessed Blade]|h|r", 19019, "Thunderfury, Blessed Blade"},
      {"item:", 0, ""},
      {"item:0", 0, ""},
      {"item:x item:42", 42, ""},
      {"item:0:item:7", 7, ""},
      {"Item:19019", 0, ""},
      {"item:12345678901234567", 123456789012345, ""},
      {"item:item:5", 5, ""},
      {"] [a] [b]", 0, "a"},
      {"[]", 0, ""},
      {"[no close", 0, ""},
      {"no open]", 0, ""},
      {"[ spaced ]", 0, " spaced "},
  };
  // Id and name are found independently: a link may have one without the other, so both functions
  // run on each text.
  for (const auto& c : cases) {
    EXPECT_EQ(qv::item_id_from_link(c.link), c.id) << c.link;
    EXPECT_EQ(qv::item_name_from_link(c.link), c.name) << c.link;
  }
}
