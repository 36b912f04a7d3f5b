/*
 * Checks how market addresses are built and how the price records are searched, ranked and sorted
 * into categories. The records are made in memory by a small helper that gives each house the same
 * update time, so age is set by the time passed to a call. Address builders either give the full
 * address or a result that tests false, and lookups give a pointer into the record or null.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "market/market_records.h"

namespace {

const std::string kEp = std::string("https://") + KIV_PRICE_HOST;

// The update time is fixed at 1000000, and the faction test counts its 30 days from there. A test
// that needs another age changes the field afterwards.
qv::V2HouseInfo house(std::string id, long long listings, long long number, std::string faction = "Horde") {
  qv::V2HouseInfo h;
  h.id = std::move(id);
  h.listing_count = listings;
  h.house_id = number;
  h.faction = std::move(faction);
  h.updated = 1000000;
  return h;
}

TEST(MarketAddresses, BuiltOnTheVersion2BaseOnlyForValidParts) {
  const std::string base = kEp + "/v2/prices/eu";
  EXPECT_EQ(qv::v2_houses_url(kEp, "eu"), base + "/houses");
  // A path on the endpoint is dropped before the base is added, so "/ignored/path" leaves no trace
  // in the result.
  EXPECT_EQ(qv::v2_catalog_url(kEp + "/ignored/path", "eu"), base + "/catalog");
  EXPECT_EQ(qv::v2_summary_url(kEp, "eu", "12-horde"), base + "/house/12-horde/summary");
  EXPECT_EQ(qv::v2_summary_url(kEp, "eu", "commodities"), base + "/house/commodities/summary");
  EXPECT_EQ(qv::v2_history_url(kEp, "eu", "12-horde", 10000000), base + "/house/12-horde/history/10000000");
  EXPECT_EQ(qv::v2_history_url(kEp, "eu", "commodities", 1), base + "/house/commodities/history/1");
  // A house id needs both a number and a known faction, or must be the word "commodities".
  // "12-orcs" fails on the faction and "horde" on the missing number.
  EXPECT_FALSE(qv::v2_summary_url(kEp, "eu", "12-orcs"));
  EXPECT_FALSE(qv::v2_summary_url(kEp, "eu", "horde"));
  // Item ids run from 1 to 10000000 with both ends included, so these are the nearest misses on
  // either side.
  for (long long bad : {0LL, -1LL, 10000001LL}) EXPECT_FALSE(qv::v2_history_url(kEp, "eu", "12-horde", bad)) << bad;
  EXPECT_FALSE(qv::v2_houses_url(kEp, "xx"));
  // The region and ids used with this host are valid, so the refusals below can come from the host
  // alone.
  const std::string refused = "https://elsewhere.example";
  EXPECT_FALSE(qv::v2_houses_url(refused, "eu"));
  EXPECT_FALSE(qv::v2_summary_url(refused, "eu", "12-horde"));
  EXPECT_FALSE(qv::v2_history_url(refused, "eu", "12-horde", 5));
  EXPECT_FALSE(qv::v2_catalog_url(refused, "eu"));
  EXPECT_TRUE(qv::v2_item_id_valid(1));
  EXPECT_TRUE(qv::v2_item_id_valid(10000000));
  EXPECT_FALSE(qv::v2_item_id_valid(0));
  EXPECT_FALSE(qv::v2_item_id_valid(-5));
  EXPECT_FALSE(qv::v2_item_id_valid(10000001));
}

TEST(MarketRecords, FindsByIdAndItem) {
  qv::V2Summary s;
  EXPECT_EQ(s.find(5), nullptr);
  for (long long id : {3, 5, 9}) s.items.emplace_back().item_id = id;
  // 1 lies below the first id, 4 between two ids and 10 above the last, so a miss is tried at each
  // kind of gap.
  for (long long id : {1, 4, 10}) EXPECT_EQ(s.find(id), nullptr) << id;
  for (long long id : {3, 5, 9}) EXPECT_EQ(s.find(id)->item_id, id);
  qv::V2Catalog c;
  for (long long id : {2, 7}) c.items.emplace_back().item_id = id;
  EXPECT_EQ(c.find(7)->item_id, 7);
  EXPECT_EQ(c.find(8), nullptr);
  qv::V2Houses hs;
  // The id "1-horde" appears twice. The lookup must give the first entry, which is why the address
  // is compared and not the id.
  hs.houses = {house("1-horde", 1, 1), house("2-horde", 1, 2), house("1-horde", 5, 5)};
  EXPECT_EQ(hs.find("1-horde"), &hs.houses[0]);
  EXPECT_EQ(hs.find("3-horde"), nullptr);
}

TEST(MarketRecords, BusiestFirstOrder) {
  struct Case {
    qv::V2HouseInfo a, b;
    bool a_first;
  };
  // More listings come first, then the smaller house number, then the smaller id as text. With 10
  // listings each, number 1 beats number 2 although "9-horde" sorts after "1-horde". "12-all" is a
  // prefix of "12-alliance" and so comes first. Equal houses give false, as a strict order for
  // sorting requires.
  const std::vector<Case> cases = {
      {house("1-horde", 10, 9), house("2-horde", 9, 1), true},
      {house("1-horde", 9, 1), house("2-horde", 10, 9), false},
      {house("9-horde", 10, 1), house("1-horde", 10, 2), true},
      {house("b-x", 10, 1), house("a-x", 10, 1), false},
      {house("12-all", 10, 12), house("12-alliance", 10, 12), true},
      {house("12-alliance", 10, 12), house("12-all", 10, 12), false},
      {house("12-all", 10, 12), house("12-all", 10, 12), false},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::v2_busier(c.a, c.b), c.a_first) << c.a.id << " " << c.b.id;
}

TEST(MarketRecords, BusiestHouseOfAFaction) {
  // At this time a house updated at 1000000 is exactly 30 days old, which still counts as fresh.
  const double now = 1000000 + 2592000;
  qv::V2Houses hs;
  auto with = [](qv::V2HouseInfo h, auto change) {
    change(h);
    return h;
  };
  hs.houses = {
      house("1-horde", 50, 1),
      with(house("2-horde", 500, 2), [](auto& h) { h.realms = {"Frost Hollow"}; }),
      house("commodities", 900, 0),
      with(house("3-horde", 80, 3),
           [](auto& h) {
             h.rulesets = {3, 5};
           }),
      with(house("4-horde", 60, 4), [](auto& h) { h.updated = 999999; }),  // 30 days and a second old
      house("5-alliance", 99, 5, "Alliance"),
      house("6-horde", 70, 6),
      house("7-horde", 70, 6),  // as busy as the one before: the earlier stays
  };
  int count = -1;
  // Ruleset 0 sets no filter. The count of 5 takes in the stale 4-horde, which can't be chosen,
  // but leaves out 2-horde, which names realms, and the commodities entry, although both have more
  // listings than 3-horde.
  EXPECT_EQ(qv::v2_busiest_of_faction(hs, "Horde", 0, now, &count)->id, "3-horde");
  EXPECT_EQ(count, 5);
  // 3-horde lists rulesets 3 and 5, so it drops out for 7. Houses that list no rulesets match any,
  // which leaves four.
  EXPECT_EQ(qv::v2_busiest_of_faction(hs, "Horde", 7, now, &count)->id, "6-horde");
  EXPECT_EQ(count, 4);
  EXPECT_EQ(qv::v2_busiest_of_faction(hs, "Horde", 5, now)->id, "3-horde");
  EXPECT_EQ(qv::v2_busiest_of_faction(hs, "Alliance", 0, now, &count)->id, "5-alliance");
  EXPECT_EQ(count, 1);
  // Faction names are matched by exact case.
  EXPECT_EQ(qv::v2_busiest_of_faction(hs, "horde", 0, now, &count), nullptr);
  EXPECT_EQ(count, 0);

  // All too old, or all without listings: none, but still counted.
  qv::V2Houses stale;
  stale.houses = {house("1-horde", 5, 1), house("2-horde", 0, 2)};
  EXPECT_EQ(qv::v2_busiest_of_faction(stale, "Horde", 0, now + 10, &count), nullptr);
  EXPECT_EQ(count, 2);
  stale.houses[0].listing_count = 0;
  // Ten seconds inside the limit both houses are fresh, so here the missing listings are what
  // rules them out.
  EXPECT_EQ(qv::v2_busiest_of_faction(stale, "Horde", 0, now - 10, &count), nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(qv::v2_busiest_of_faction(stale, "Horde", 0, now - 10), nullptr);
}

TEST(MarketRecords, Categories) {
  for (const char* known :
       {"Herbs", "Ore & Bars", "Consumables", "Enchants", "Trade Goods", "Equipment (BoE)", "Recipes", "Containers"})
    EXPECT_EQ(qv::v2_category(known), known);
  for (const char* other : {"herbs", "", "Herbs ", "Ore and Bars", "Other", "Gems"})
    EXPECT_EQ(qv::v2_category(other), "Other") << other;
  std::string arg = "Herbs";
  // The result is a view, so it would read "Xerbs" after the next line if it pointed into the
  // argument.
  std::string_view got = qv::v2_category(arg);
  arg[0] = 'X';
  EXPECT_EQ(got, "Herbs");  // refers to the fixed name, not the argument
}

}  // namespace
