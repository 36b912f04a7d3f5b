/*
 * Tests the notes kept between price passes and the copies of house tables stored beside them. The
 * notes hold one entry per game folder, with the last try, house ids, entity tags and region, and
 * are written back only when something changed. The copies are files named by region and house id;
 * loading throws out stale or broken ones, and a later step removes those that nobody needs. That
 * step reads both the notes and the house match document, so its test prepares all three together.
 */
#include "prices/price_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lua_writer.h"
#include "price_tables.h"
#include "price_test_support.h"
#include "testsupport/tempdir.h"

namespace {

using pricetest::house;
using pricetest::lua;
using pricetest::StoreDir;

constexpr double kNow = 1700000000;

// Realms and factions are sorted before they are joined, so the order they arrive in does not
// change the key. When there are none, their parts are left out altogether, as in eu||12.
TEST(PriceState, SelectionKey) {
  EXPECT_EQ(qv::price_selection_key("us", 0, {"thornwall", "stormreach"}, {"Horde", "Alliance"}),
            "us||0|stormreach|thornwall|factions:Alliance:Horde");
  EXPECT_EQ(qv::price_selection_key("eu", 12, {}, {}), "eu||12");
  EXPECT_EQ(qv::price_selection_key("eu", 0, {"a"}, {"Horde"}), "eu||0|a|factions:Horde");
}

// Damaged entries read as empty values and are not errors. A lastTry that is a string or infinite
// becomes 0, and the ids "12" and 7 are dropped while the valid ones keep their order. A tag
// holding a tab or a number reads as no tag.
TEST(PriceState, ReadingTheFolderEntry) {
  struct Case {
    std::string doc;
    double last_try;
    std::vector<std::string> ids;
    std::string tag;
  };
  const std::vector<Case> cases = {
      {"{ folders = \"x\" }", 0, {}, ""},
      {"{ folders = { [\"/g/_forever_\"] = { lastTry = \"5\" } } }", 0, {}, ""},
      {"{ folders = { [\"/g/_forever_\"] = { lastTry = 1/0 } } }", 0, {}, ""},
      {"{ folders = { [\"/g/_forever_\"] = { lastTry = 55.5, ids = { \"12-horde\", \"12\", 7, \"commodities\" }, "
       "etags = { [\"A\"] = \"\\\"t1\\\"\" } } } }",
       55.5,
       {"12-horde", "commodities"},
       "\"t1\""},
      {"{ folders = { [\"/g/_forever_\"] = { etags = { [\"A\"] = \"bad\\ttag\" } } } }", 0, {}, ""},
      {"{ folders = { [\"/g/_forever_\"] = { etags = { [\"A\"] = 5 } } } }", 0, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    qv::StoreLoadResult loaded;
    loaded.status = qv::StoreStatus::ok;
    loaded.value = lua(c.doc);
    const qv::PriceState s = qv::read_price_state(loaded, "/g/_forever_");
    EXPECT_EQ(s.last_try, c.last_try);
    EXPECT_EQ(s.ids, c.ids);
    EXPECT_EQ(qv::price_state_etag(s.etags, "A"), c.tag);
  }
}

TEST(PriceState, SavedOnlyWhenChanged) {
  StoreDir d;
  d.put("price-state", "{ folders = \"broken\", other = 5 }");
  qv::PriceState s = qv::read_price_state(d.store.load("price-state"), "/g/_forever_");
  // The last try is set on the raw entry while stamp and sum are set on the state itself; the save
  // has to merge both into the folder's entry.
  s.entry.set("lastTry", 100);
  s.stamp = "S";
  s.sum = "0123456789abcdef";
  bool saved = false;
  auto r = qv::save_price_state(d.store, s, "/g/_forever_", "us", &saved);
  EXPECT_EQ(r.status, qv::StoreStatus::ok);
  EXPECT_TRUE(saved);
  // The unusable folders value is replaced by a proper table, the unknown key other is gone, and
  // format = 1 is added. The region comes from the save's argument.
  EXPECT_EQ(qv::serialize_assignment("X", d.get("price-state")),
            qv::serialize_assignment("X", lua("{ format = 1, folders = { [\"/g/_forever_\"] = { lastTry = 100, stamp = "
                                              "\"S\", sum = \"0123456789abcdef\", region = \"us\" } } }")));
  // The same again: nothing written.
  const auto before = d.fs->stat(d.doc_path("price-state"));
  qv::PriceState again = qv::read_price_state(d.store.load("price-state"), "/g/_forever_");
  EXPECT_EQ(again.last_try, 100);
  EXPECT_EQ(again.stamp, "S");
  r = qv::save_price_state(d.store, again, "/g/_forever_", "us", &saved);
  EXPECT_EQ(r.status, qv::StoreStatus::ok);
  EXPECT_FALSE(saved);
  // An equal modification time shows that the file was left untouched and not rewritten with the
  // same content.
  EXPECT_EQ(d.fs->stat(d.doc_path("price-state"))->mtime, before->mtime);
  // A tag is written while there is one and its key removed when emptied.
  again.etags.set("https://x/v1/prices/us/houses", "\"e1\"");
  ASSERT_EQ(qv::save_price_state(d.store, again, "/g/_forever_", "us", &saved).status, qv::StoreStatus::ok);
  EXPECT_TRUE(saved);
  qv::PriceState third = qv::read_price_state(d.store.load("price-state"), "/g/_forever_");
  EXPECT_EQ(qv::price_state_etag(third.etags, "https://x/v1/prices/us/houses"), "\"e1\"");
  // Emptying the tags must remove the etags key as well, so no empty table stays in the document.
  third.etags = qv::Table();
  ASSERT_EQ(qv::save_price_state(d.store, third, "/g/_forever_", "us", &saved).status, qv::StoreStatus::ok);
  EXPECT_EQ(d.get("price-state").as_table().find("folders")->as_table().find("/g/_forever_")->as_table().find("etags"),
            nullptr);
}

// Puts copies on disk in the place where the store looks for them. The file name and the body are
// given separately, which lets a test store a house under another house's name.
struct Copies {
  StoreDir d;
  std::string folder = qv::kept_copies_folder(d.store);
  std::string put(const std::string& name, const std::string& body) const {
    return d.tmp.write("data/price-houses/" + name, body);
  }
  std::string put_table(const std::string& region, const qv::PriceHouseTable& t) const {
    return put(region + "-" + t.id + ".json", pricetest::table_answer(t));
  }
  std::vector<std::string> names() const { return kivtest::names_in(folder); }
};

// Of the files that follow the naming rule, four are removed: 13-horde and the eu copy of
// 14-horde, both one second past 30 days (2592000 seconds), the one that isn't JSON, and
// us-16-horde, whose body names 17-horde. Stale copies go whatever their region, but only those of
// the asked region are returned. Names that don't fit the pattern, such as a capital in the id or
// the region uk, are never touched.
TEST(KeptTables, LoadedRemovedOrLeftAlone) {
  Copies c;
  c.put_table("us", house("12-horde", "Horde", {}, kNow - 100));
  c.put_table("us", house("13-horde", "Horde", {}, kNow - 2592001));
  c.put_table("us", house("commodities", "All", {}, kNow));
  c.put_table("eu", house("12-horde", "Horde", {}, kNow - 10));
  c.put_table("eu", house("14-horde", "Horde", {}, kNow - 2592001));
  c.put("us-15-horde.json", "not json");
  c.put("us-16-horde.json", pricetest::table_answer(house("17-horde", "Horde", {}, kNow)));  // another house inside
  for (const char* name : {"us-12-Horde.json", "us.json", "readme.txt", "uk-12-horde.json", ".json", "us-.json"})
    c.put(name, "x");
  int dropped = 0;
  const qv::KeptTables kept = qv::load_kept_tables(*c.d.fs, c.d.store, "us", kNow, &dropped);
  EXPECT_EQ(dropped, 4);
  ASSERT_EQ(kept.size(), 2u);
  // The tables come back ordered by id, and digits sort before letters, so commodities is last.
  EXPECT_EQ(kept.begin()->first, "12-horde");
  EXPECT_EQ(kept.rbegin()->first, "commodities");
  EXPECT_EQ(c.names(),
            (std::vector<std::string>{".json", "eu-12-horde.json", "readme.txt", "uk-12-horde.json", "us-.json",
                                      "us-12-Horde.json", "us-12-horde.json", "us-commodities.json", "us.json"}));
  // No folder: nothing, nothing made.
  StoreDir empty;
  EXPECT_TRUE(qv::load_kept_tables(*empty.fs, empty.store, "us", kNow, &dropped).empty());
  EXPECT_FALSE(empty.fs->exists(qv::kept_copies_folder(empty.store)));
}

TEST(KeptTables, KeepCopyWritesTheExactBody) {
  Copies c;
  // The folder has to be made first, because keep_copy fails and does not create a missing one, as
  // the last check shows.
  ASSERT_TRUE(c.d.fs->make_dirs(c.folder));
  const std::string body = " {\"format\":1} \n";
  EXPECT_TRUE(qv::keep_copy(*c.d.fs, c.folder, "eu", "commodities", body));
  EXPECT_EQ(kivtest::TempDir::read(c.folder + "/eu-commodities.json"), body);
  EXPECT_FALSE(qv::keep_copy(*c.d.fs, c.folder + "/missing", "eu", "1-all", body));
}

TEST(KeptTables, DropUnneededCopies) {
  Copies c;
  for (const char* id : {"1-horde", "2-horde", "3-horde", "4-horde", "5-alliance", "6-alliance"})
    c.put_table("us", house(id, std::string(id).find("horde") != std::string::npos ? "Horde" : "Alliance", {}, kNow));
  c.d.put("house-match", "{ unsure = { [\"us||Alliance\"] = 5 } }");
  qv::StoreLoadResult loaded;
  loaded.status = qv::StoreStatus::ok;
  loaded.value =
      lua("{ folders = { [\"/a/_forever_\"] = { region = \"us\", ids = { \"3-horde\" } }, [\"/b/_forever_\"] = "
          "{ region = \"eu\", ids = { \"4-horde\" } }, [\"/me/_forever_\"] = { ids = { \"2-horde\" } } } }");
  // The state is read for one folder but still carries the entries of the others; the removal
  // below relies on that to spare 3-horde.
  const qv::PriceState state = qv::read_price_state(loaded, "/me/_forever_");
  int dropped = 0;
  qv::KeptTables kept = qv::load_kept_tables(*c.d.fs, c.d.store, "us", kNow, &dropped);
  // The two id lists protect 1-horde and 2-horde. Only 4-horde has no claim in the us region, so
  // it disappears from disk and from kept.
  const int removed =
      qv::drop_unneeded_copies(*c.d.fs, c.d.store, "us", kept, {"1-horde"}, {"2-horde"}, state, "/me/_forever_", {"x"});
  // 3-horde is another folder's; 4-horde belongs to an eu folder; the
  // Alliance houses stay while that faction's scan is unsure and unmatched.
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept.count("4-horde"), 0u);
  EXPECT_FALSE(c.d.fs->exists(c.folder + "/us-4-horde.json"));

  // With the Alliance matched, its houses go too.
  c.d.put("house-match",
          "{ matches = { [\"us||Alliance\"] = { house = \"5-alliance\" } }, unsure = { [\"us||Alliance\"] = 5 } }");
  // Even 5-alliance, the matched house itself, is removed, because neither list names it. A match
  // ends the protection that the unsure entry gave, and the caller has to list the houses it still
  // wants.
  EXPECT_EQ(
      qv::drop_unneeded_copies(*c.d.fs, c.d.store, "us", kept, {"1-horde"}, {"2-horde"}, state, "/me/_forever_", {"x"}),
      2);
  EXPECT_EQ(c.names(), (std::vector<std::string>{"us-1-horde.json", "us-2-horde.json", "us-3-horde.json"}));

  // An unreadable house match document protects every faction.
  c.d.put_raw("house-match", "broken");
  // Both lists are empty now, so without the broken document 1-horde and 2-horde would lose the
  // protection they had above. Since it can't be told which factions are unsure, nothing is
  // removed.
  kept = qv::load_kept_tables(*c.d.fs, c.d.store, "us", kNow, &dropped);
  EXPECT_EQ(qv::drop_unneeded_copies(*c.d.fs, c.d.store, "us", kept, {}, {}, state, "/me/_forever_", {}), 0);
}

}  // namespace
