/*
 * Exercises reading and saving the price settings, and the helpers that turn them into a region, a
 * realm key or a web address. Settings go through a temporary store: a test puts a Lua table
 * there, loads it or saves a house over it, then compares the result with the expected values.
 * Refusal texts are compared whole, so rewording a message means changing it here too. The region
 * tests instead write a game's Config.wtf to a real temporary folder.
 */
#include "prices/price_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "core/lua_writer.h"
#include "price_test_support.h"
#include "testsupport/fault_fs.h"

namespace {

using pricetest::lua;
using pricetest::StoreDir;
using qv::StoreStatus;

const std::string kHouseRefused =
    "The auction house in Dovrane Kiv's price settings is not one Dovrane Kiv knows, so no prices are downloaded.";
const std::string kRulesetRefused =
    "The ruleset in Dovrane Kiv's price settings is not a ruleset number, so no prices are downloaded.";
const std::string kAddressRefused =
    "The price address in Dovrane Kiv's price settings is not allowed, so no prices are downloaded.";
const std::string kRegionRefused =
    "The region in Dovrane Kiv's price settings is not one of us, eu, kr or tw, so no prices are downloaded.";
const std::string kUnreadable = "Dovrane Kiv's price settings could not be read, so no prices are downloaded.";

// A missing document is a normal state and not an error: downloads are enabled, the endpoint is
// the built-in host, and house, region and ruleset stay unset.
TEST(PriceConfig, MissingDocumentGivesTheDefaults) {
  StoreDir d;
  const qv::PriceConfigRead r = qv::load_price_config(d.store);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.enabled);
  EXPECT_EQ(r.endpoint, std::string("https://") + KIV_PRICE_HOST);
  EXPECT_EQ(r.region, "");
  EXPECT_EQ(r.house_id, "");
  EXPECT_EQ(r.ruleset, 0);
  EXPECT_EQ(r.message, "");
}

// The checks run in the order house, ruleset, address, region, and the first failure supplies the
// message. Values accepted before that point stay in the result: a bad region next to house 1-all
// and ruleset 4 still returns both of them.
TEST(PriceConfig, RefusalsComeOneAtATimeInTheirOrder) {
  struct Case {
    std::string doc;
    bool ok;
    std::string message;
    std::string house;
    int ruleset;
  };
  // Wrong types are treated differently by field. A ruleset that is not a whole number from 1 to
  // 999999 is refused, even 0 or the string "7", while house_id = 12 is ignored as if absent. A
  // nil entry never reaches the table, so it counts as not set.
  const std::vector<Case> cases = {
      {"{ ruleset = 12.5 }", false, kRulesetRefused, "", 0},
      {"{ ruleset = 0 }", false, kRulesetRefused, "", 0},
      {"{ ruleset = 1000000 }", false, kRulesetRefused, "", 0},
      {"{ ruleset = \"7\" }", false, kRulesetRefused, "", 0},
      {"{ ruleset = true }", false, kRulesetRefused, "", 0},
      {"{ ruleset = {} }", false, kRulesetRefused, "", 0},
      {"{ ruleset = 999999 }", true, "", "", 999999},
      {"{ ruleset = nil, region = \"eu\" }", true, "", "", 0},
      {"{ house_id = \"commodities\" }", false, kHouseRefused, "", 0},
      {"{ house_id = \"12-Horde\", ruleset = 12.5 }", false, kHouseRefused, "", 0},
      {"{ house_id = \"12-horde\", ruleset = 12.5, endpoint = \"https://evil.example\" }", false, kRulesetRefused,
       "12-horde", 0},
      {"{ endpoint = \"https://evil.example\", region = \"US\" }", false, kAddressRefused, "", 0},
      {"{ endpoint = \"http://" KIV_PRICE_HOST "\" }", false, kAddressRefused, "", 0},
      {"{ region = \"US\" }", false, kRegionRefused, "", 0},
      {"{ region = \"uk\", house_id = \"1-all\", ruleset = 4 }", false, kRegionRefused, "1-all", 4},
      {"{ region = \"\" }", true, "", "", 0},
      {"{ region = \"eu\", house_id = \"1234-horde\", ruleset = 3 }", true, "", "1234-horde", 3},
      {"{ house_id = 12 }", true, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    StoreDir d;
    d.put("price-config", c.doc);
    const qv::PriceConfigRead r = qv::load_price_config(d.store);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.house_id, c.house);
    EXPECT_EQ(r.ruleset, c.ruleset);
    // A refused value does not switch downloads off in the settings; ok carries the refusal.
    EXPECT_TRUE(r.enabled);
  }
}

TEST(PriceConfig, EnabledAndEndpointAreReadWhenOfTheirType) {
  StoreDir d;
  d.put("price-config", "{ enabled = false, endpoint = \"https://" KIV_PRICE_HOST "/x\", region = \"kr\" }");
  qv::PriceConfigRead r = qv::load_price_config(d.store);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.enabled);
  EXPECT_EQ(r.endpoint, "https://" KIV_PRICE_HOST "/x");
  EXPECT_EQ(r.region, "kr");

  // Values of another type fall back to the defaults without a message, so "no" leaves downloads
  // enabled.
  d.put("price-config", "{ enabled = \"no\", endpoint = 5, region = 3 }");
  r = qv::load_price_config(d.store);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.enabled);
  EXPECT_EQ(r.endpoint, std::string("https://") + KIV_PRICE_HOST);
  EXPECT_EQ(r.region, "");
}

// Unlike a refused value, a document that can't be parsed also reports enabled as false, because
// the user's own choice can't be known.
TEST(PriceConfig, UnreadableDocumentIsRefusedAndSwitchedOff) {
  StoreDir d;
  d.put_raw("price-config", "DovraneKivData = { enabled = ");
  const qv::PriceConfigRead r = qv::load_price_config(d.store);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.enabled);
  EXPECT_EQ(r.message, kUnreadable);
}

TEST(PriceConfig, SaveHouseKeepsTheOtherEntries) {
  StoreDir d;
  d.put("price-config", "{ enabled = false, house_id = \"1-all\", endpoint = \"https://" KIV_PRICE_HOST
                        "\", ruleset = 5, region = "
                        "\"eu\" }");
  // An empty id with ruleset 0 removes both keys from the document and leaves no empty values
  // behind, so a later load sees them as not set. The other entries, including enabled = false,
  // must survive.
  auto r = qv::save_price_house(d.store, "", 0);
  EXPECT_EQ(r.status, StoreStatus::ok) << r.message;
  EXPECT_TRUE(qv::equal(d.get("price-config"),
                        lua("{ enabled = false, endpoint = \"https://" KIV_PRICE_HOST "\", region = \"eu\" }")));

  r = qv::save_price_house(d.store, "77-horde", 12);
  EXPECT_EQ(r.status, StoreStatus::ok) << r.message;
  const qv::Value doc = d.get("price-config");
  EXPECT_EQ(qv::serialize_assignment("X", doc),
            qv::serialize_assignment("X", lua("{ enabled = false, endpoint = \"https://" KIV_PRICE_HOST
                                              "\", region = \"eu\", house_id = \"77-horde\", ruleset = 12 }")));
  const qv::PriceConfigRead read = qv::load_price_config(d.store);
  EXPECT_EQ(read.house_id, "77-horde");
  EXPECT_EQ(read.ruleset, 12);
}

TEST(PriceConfig, SaveHouseRefusesBadInputAndUnreadableDocuments) {
  StoreDir d;
  // The id commodities is a valid house id, but it can't be chosen as the player's house, here or
  // when the settings are loaded.
  auto r = qv::save_price_house(d.store, "commodities", 0);
  EXPECT_EQ(r.status, StoreStatus::not_a_store);
  EXPECT_EQ(r.message, "not an auction house Dovrane Kiv knows");
  r = qv::save_price_house(d.store, "12-Horde", 0);
  EXPECT_EQ(r.message, "not an auction house Dovrane Kiv knows");
  r = qv::save_price_house(d.store, "12-horde", -1);
  EXPECT_EQ(r.status, StoreStatus::not_a_store);
  EXPECT_EQ(r.message, "not a ruleset number");
  r = qv::save_price_house(d.store, "12-horde", 1000000);
  EXPECT_EQ(r.message, "not a ruleset number");
  // Input is checked before anything is written, so none of the four refused saves has created the
  // document.
  EXPECT_FALSE(d.fs->exists(d.doc_path("price-config")));

  d.put_raw("price-config", "not a store document");
  r = qv::save_price_house(d.store, "12-horde", 0);
  EXPECT_EQ(r.status, StoreStatus::unreadable);
  // The unreadable bytes are left as they were, so a save can't wipe settings that someone might
  // still repair by hand.
  EXPECT_EQ(d.raw("price-config"), "not a store document");
}

TEST(PriceConfig, SaveHouseCreatesOnlyANewDocument) {
  StoreDir d;
  auto r = qv::save_price_house(d.store, "5-alliance", 0);
  ASSERT_EQ(r.status, StoreStatus::ok) << r.message;
  EXPECT_TRUE(qv::equal(d.get("price-config"), lua("{ house_id = \"5-alliance\" }")));

  // A document that appears between the load and the save is left alone.
  StoreDir e;
  kivtest::FaultFs faults(*e.fs);
  // The hook fires just before the second existence check of price-config.lua. It writes through
  // e, below the fault layer, so the save under test meets a document that was not there when it
  // loaded.
  faults.before(
      kivtest::FsOp::Exists, 2, [&](const std::string&) { e.put("price-config", "{ region = \"tw\" }"); },
      "price-config.lua");
  qv::KivStore store(&faults, e.data);
  r = qv::save_price_house(store, "5-alliance", 0);
  // The save reports unreadable and does not overwrite, since it would otherwise drop the tw
  // region it never saw.
  EXPECT_EQ(r.status, StoreStatus::unreadable);
  EXPECT_TRUE(qv::equal(e.get("price-config"), lua("{ region = \"tw\" }")));
}

// The first line that starts with SET, a space, portal and a space settles the region, even when
// its value is unusable: XX followed by eu gives nothing. SET portalTW is not such a line, so the
// search goes on to the next one. Letter case matters in the keywords but not in the value, and a
// second space or an unclosed quote spoils the value.
TEST(GameRegion, FirstPortalLineDecides) {
  struct Case {
    std::string text;
    std::string region;
  };
  const std::vector<Case> cases = {
      {"SET portal \"US\"\r\n", "us"},
      {"SET portal US\n", "us"},
      {"SET locale \"enUS\"\r\nSET portal \"EU\"", "eu"},
      {"SET portal \"kr\"\r\nSET portal \"eu\"\r\n", "kr"},
      {"SET portal \"XX\"\nSET portal \"eu\"\n", ""},
      {"SET portal \"\n", ""},
      {"SET portal \n", ""},
      {"SET portal  eu\n", ""},
      {"set portal eu\n", ""},
      {"SET portalTW\nSET portal TW\n", "tw"},
      {"SET portal \"eu\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    kivtest::TempDir t;
    t.write("_forever_/WTF/Config.wtf", c.text);
    auto fs = qv::make_real_file_system();
    EXPECT_EQ(qv::game_region(*fs, {qv::Flavor::Forever, t.sub("_forever_")}), c.region);
  }
}

TEST(GameRegion, MissingOrTooBigFileGivesNothing) {
  kivtest::TempDir t;
  auto fs = qv::make_real_file_system();
  const qv::WowFlavor f{qv::Flavor::Forever, t.sub("_forever_")};
  EXPECT_EQ(qv::game_region(*fs, f), "");
  // The portal line with its newline is 16 bytes, so this file is exactly 1048576 bytes and is
  // still read. One more filler byte below makes it 1048577, and the whole file is ignored even
  // though the answer stands in its first line.
  t.write("_forever_/WTF/Config.wtf", "SET portal \"eu\"\n" + std::string(1048576 - 16, '#'));
  EXPECT_EQ(qv::game_region(*fs, f), "eu");
  t.write("_forever_/WTF/Config.wtf", "SET portal \"eu\"\n" + std::string(1048576 - 15, '#'));
  EXPECT_EQ(qv::game_region(*fs, f), "");
}

// Only the scheme, host and port of the endpoint are used; its path, query and fragment are
// dropped. Versions run from 1 to 9. A house id is checked before it becomes part of the path, so
// ../x gives no address at all.
TEST(PriceAddresses, BuiltOnTheOriginOfAnAllowedEndpoint) {
  const std::string host = std::string("https://") + KIV_PRICE_HOST;
  EXPECT_EQ(qv::price_api_base(host, "eu", 1).value_or("-"), host + "/v1/prices/eu");
  EXPECT_EQ(qv::price_api_base(host + "/some/path?x=1", "us", 2).value_or("-"), host + "/v2/prices/us");
  EXPECT_EQ(qv::price_api_base(host + ":443#frag", "tw", 9).value_or("-"), host + ":443/v9/prices/tw");
  EXPECT_FALSE(qv::price_api_base(host, "eu", 0));
  EXPECT_FALSE(qv::price_api_base(host, "eu", 10));
  EXPECT_FALSE(qv::price_api_base(host, "EU", 1));
  EXPECT_FALSE(qv::price_api_base("https://evil.example", "eu", 1));
  EXPECT_FALSE(qv::price_api_base("http://" KIV_PRICE_HOST, "eu", 1));
  EXPECT_EQ(qv::price_houses_url(host, "kr").value_or("-"), host + "/v1/prices/kr/houses");
  EXPECT_EQ(qv::price_house_url(host, "us", "12-horde").value_or("-"), host + "/v1/prices/us/house/12-horde");
  EXPECT_EQ(qv::price_house_url(host, "us", "commodities").value_or("-"), host + "/v1/prices/us/house/commodities");
  EXPECT_FALSE(qv::price_house_url(host, "us", "12-Horde"));
  EXPECT_FALSE(qv::price_house_url(host, "us", "../x"));
  EXPECT_FALSE(qv::price_houses_url(host, "xx"));
}

TEST(Realms, MatchKeyAndCharacterRealm) {
  // Keys drop spaces, tabs, hyphens and apostrophes and lower ASCII letters only, so the bytes of
  // an accented capital stay unchanged. That literal is split because c is a hex digit and would
  // otherwise be read as part of the \x89 escape.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"Storm-Reach", "stormreach"},
      {"storm reach", "stormreach"},
      {"StormReach", "stormreach"},
      {"Kel'Dorn", "keldorn"},
      {"\tA B-C'", "abc"},
      {"\xc3\x89"
       "cho",
       "\xc3\x89"
       "cho"},
      {"- ' ", ""},
      {"", ""},
  };
  for (const auto& [name, key] : keys) EXPECT_EQ(qv::realm_match_key(name), key) << name;

  struct Case {
    std::string name, folder, realm;
  };
  // The realm is what follows the first hyphen, so A-B-C gives B-C. When nothing follows it, the
  // folder name is used instead, unless that is all digits, as with 123 or 0042.
  const std::vector<Case> cases = {
      {"Arin-Frost Hollow", "123", "Frost Hollow"},
      {"Arin-", "123", ""},
      {"-Arin", "", ""},
      {"Arin", "Stormhold", "Stormhold"},
      {"Arin-", "Stormhold", "Stormhold"},
      {"Arin", "0042", ""},
      {"A-B-C", "x", "B-C"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::realm_of_character(c.name, c.folder), c.realm) << c.name;
}

TEST(PriceFooter, CreditBlankDisclaimer) {
  // The credit sentence and its trailing space take 44 bytes, so the second part starts at offset
  // 44. The fixed total of 276 catches a change in the part that isn't spelled out here.
  const std::string footer = qv::price_footer_text();
  EXPECT_EQ(footer.size(), 276u);
  EXPECT_EQ(footer.substr(0, 44), "Market data via the Blizzard Developer API. ");
  EXPECT_EQ(footer.substr(44, 28), "Dovrane Suite and Dovrane Ki");
  EXPECT_EQ(footer.back(), '.');
}

}  // namespace
