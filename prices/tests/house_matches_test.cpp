/*
 * Checks the stored document of house matches: its exact shape when saved, what loading drops or
 * repairs, the changes a user can make, and the lookups on top. Most store tests put a Lua
 * document into a temporary store, call one function and load the result again; the lookup tests
 * work on records in memory. Entries are keyed "region|realm key|faction", where an empty realm
 * key means the whole faction. A document that cannot be read must stay byte for byte as it is,
 * whichever function is called.
 */
#include "prices/house_matches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lua_writer.h"
#include "price_test_support.h"
#include "testsupport/fault_fs.h"

namespace {

using pricetest::lua;
using pricetest::StoreDir;
using qv::HouseMatch;
using qv::HouseMatches;
using qv::StoreStatus;

// Writes the stored document under the fixed name X. lua_text does the same with an expected
// value, so spacing in the Lua source does not count but the values do.
std::string doc_text(const StoreDir& d) { return qv::serialize_assignment("X", d.get("house-match")); }
std::string lua_text(const std::string& value) { return qv::serialize_assignment("X", lua(value)); }

// Builds a match with the realm name equal to its key, which a test overrides where the two must
// differ. By default it is automatic, made at time 100, with no scan behind it.
HouseMatch match(const std::string& region, const std::string& realm_key, const std::string& faction,
                 const std::string& house, double at = 100, bool manual = false, double scan = 0) {
  HouseMatch m;
  m.region = region;
  m.realm_key = realm_key;
  m.realm = realm_key;
  m.faction = faction;
  m.house = house;
  m.at = at;
  m.manual = manual;
  m.scan = scan;
  return m;
}

// Saving cuts times to whole units (100.9 becomes 100, day 19700.7 becomes 19700) and rounds
// scores to three decimals (0.66666 becomes 0.667, 0.0004 becomes 0). Matches keep their order in
// the vector, while unsure entries follow the map's key order, so "eu" comes before "us".
TEST(HouseMatchStore, RoundTripInItsOrder) {
  StoreDir d;
  HouseMatches m;
  m.viewing = "us||Horde";
  m.carry_over_cleared = true;
  m.hour_asked_day = 19700.7;
  m.hour_asked_count = 12;
  HouseMatch a = match("us", "", "Horde", "12-horde", 100.9, false, 99.5);
  a.realm = "Storm Reach";
  a.score = 0.66666;
  a.second = 0.0004;
  m.matches.push_back(a);
  HouseMatch b = match("eu", "thornwall", "Alliance", "3-alliance", 200, true);
  b.realm = "Thornwall";
  m.matches.push_back(b);
  // The fields are scan, gap, hour and hour_at. The second entry has hour false, so the saved text
  // leaves out both hour and hour_at.
  m.unsure["us||Neutral"] = {50.5, 7200.9, true, 300.2};
  m.unsure["eu||Horde"] = {60, 0, false, 0};
  ASSERT_EQ(qv::save_house_matches(d.store, m).status, StoreStatus::ok);
  EXPECT_EQ(
      doc_text(d),
      lua_text("{ format = 1, viewing = \"us||Horde\", carry_over_cleared = true, hour_asked = { day = 19700, n = "
               "12 }, matches = { [\"us||Horde\"] = { house = \"12-horde\", realm = \"Storm Reach\", faction = "
               "\"Horde\", score = 0.667, second = 0, at = 100, scan = 99, manual = false }, "
               "[\"eu|thornwall|Alliance\"] = { house = \"3-alliance\", realm = \"Thornwall\", faction = "
               "\"Alliance\", score = 0, second = 0, at = 200, scan = 0, manual = true } }, unsure = { "
               "[\"eu||Horde\"] = { scan = 60, gap = 0 }, [\"us||Neutral\"] = { scan = 50, gap = 7200, hour = "
               "true, hour_at = 300 } } }"));
  // Loading gives the rounded values, not the ones set above: the score is now 0.667 and the time
  // 100.
  const HouseMatches back = qv::load_house_matches(d.store);
  EXPECT_TRUE(back.ok);
  EXPECT_EQ(back.viewing, "us||Horde");
  EXPECT_TRUE(back.carry_over_cleared);
  EXPECT_EQ(back.hour_asked_day, 19700);
  EXPECT_EQ(back.hour_asked_count, 12);
  ASSERT_EQ(back.matches.size(), 2u);
  EXPECT_EQ(back.matches[0].realm, "Storm Reach");
  EXPECT_EQ(back.matches[0].score, 0.667);
  EXPECT_EQ(back.matches[0].at, 100);
  EXPECT_EQ(back.matches[1].realm_key, "thornwall");
  EXPECT_TRUE(back.matches[1].manual);
  ASSERT_EQ(back.unsure.size(), 2u);
  EXPECT_EQ(back.unsure.at("us||Neutral").gap, 7200);
  EXPECT_TRUE(back.unsure.at("us||Neutral").hour);
  EXPECT_EQ(back.unsure.at("us||Neutral").hour_at, 300);
  // Saving what was read gives the same document.
  const std::string before = doc_text(d);
  // The values are already rounded, so a second save has nothing left to change; otherwise every
  // load and save would shift the document.
  ASSERT_EQ(qv::save_house_matches(d.store, back).status, StoreStatus::ok);
  EXPECT_EQ(doc_text(d), before);
}

// Loading repairs or drops what it cannot use and still returns the rest. This first document
// tests the limits; the second tests single entries and fields.
TEST(HouseMatchStore, ReadingRules) {
  StoreDir d;
  std::string matches;
  for (int i = 1; i <= 250; ++i)
    matches += "[\"us|r" + std::to_string(i) + "|Horde\"] = { house = \"" + std::to_string(i) + "-horde\" },";
  d.put("house-match",
        "{ viewing = \"" + std::string(300, 'v') + "\", hour_asked = { day = 5 }, matches = { " + matches + " } }");
  // Of 250 matches the first 200 in document order stay. A viewing text of 300 characters is
  // dropped, and hour_asked without n resets the day as well, since a day without its count says
  // nothing.
  HouseMatches m = qv::load_house_matches(d.store);
  EXPECT_EQ(m.matches.size(), 200u);
  EXPECT_EQ(m.matches.back().house, "200-horde");
  EXPECT_EQ(m.viewing, "");
  EXPECT_EQ(m.hour_asked_day, 0);
  EXPECT_EQ(m.hour_asked_count, 0);

  // Nine matches, three of them usable. The others fail on a house of faction "all", a house of
  // another faction than the key, the commodities table, an unknown region, a realm key of 65
  // characters, and a key with faction "All".
  d.put("house-match",
        "{ matches = { [\"us||Horde\"] = { house = \"1-all\" }, [\"us||Alliance\"] = { house = \"2-horde\" }, "
        "[\"us||Neutral\"] = { house = \"commodities\" }, [\"xx||Horde\"] = { house = \"3-horde\" }, "
        "[\"us|" +
            std::string(65, 'k') +
            "|Horde\"] = { house = \"4-horde\" }, [\"us|a|All\"] = { house = \"5-all\" }, "
            "[\"us|thornwall|Horde\"] = { house = \"6-horde\", realm = \"" +
            std::string(65, 'r') +
            "\", score = 1.5, "
            "second = -0.0, at = 1e12, scan = -1, manual = 1 }, [\"us|frost|Horde\"] = { house = \"7-horde\", realm = "
            "\"Frost|x\" }, [\"eu||Horde\"] = { house = \"8-horde\" } }, unsure = { [\"us||Horde\"] = 1234.5, "
            "[\"us||Neutral\"] = { gap = 5 }, [\"us|x|Alliance\"] = { scan = 7, gap = 2e12, hour = 1, hour_at = 9 }, "
            "[\"bad\"] = 5, [\"us||Alliance\"] = { scan = 1 }, [\"us||Alliance\"] = 2 }, hour_asked = { day = 19000.9, "
            "n = "
            "640.7 } }");
  m = qv::load_house_matches(d.store);
  // A bad field does not cost the whole match. For 6-horde the realm name is too long, so the key
  // takes its place, and the score of 1.5 and the time of 1e12 become 0. A manual value of 1 is
  // not true, so the match counts as automatic.
  ASSERT_EQ(m.matches.size(), 3u);
  EXPECT_EQ(m.matches[0].house, "6-horde");
  EXPECT_EQ(m.matches[0].realm, "thornwall");
  EXPECT_EQ(m.matches[0].score, 0);
  EXPECT_EQ(m.matches[0].at, 0);
  EXPECT_FALSE(m.matches[0].manual);
  EXPECT_EQ(m.matches[1].realm, "frost");
  EXPECT_EQ(m.matches[2].region, "eu");
  // The label is the faction alone for a match without a realm key; otherwise the realm follows
  // after a dash.
  EXPECT_EQ(qv::house_match_label(m.matches[2]), "Horde");
  EXPECT_EQ(qv::house_match_label(m.matches[1]), "Horde - frost");
  // A bare number is the short form of an entry that has only a scan time. An entry without a scan
  // is dropped, as is the malformed key "bad", and the repeated "us||Alliance" counts once.
  ASSERT_EQ(m.unsure.size(), 3u);
  EXPECT_EQ(m.unsure.at("us||Horde").scan, 1234.5);
  EXPECT_EQ(m.unsure.at("us||Horde").gap, 0);
  EXPECT_FALSE(m.unsure.at("us||Horde").hour);
  // The gap of 2e12 is out of range and falls to 0, and hour = 1 is not true, but hour_at keeps
  // its 9: each field is judged by itself.
  EXPECT_EQ(m.unsure.at("us|x|Alliance").gap, 0);
  EXPECT_FALSE(m.unsure.at("us|x|Alliance").hour);
  EXPECT_EQ(m.unsure.at("us|x|Alliance").hour_at, 9);
  EXPECT_EQ(m.hour_asked_day, 19000);
  EXPECT_EQ(m.hour_asked_count, 640);
}

// The text stops inside a table, so it cannot be parsed. Each writer must give up before writing,
// as saving would replace the user's choices with a nearly empty record. set_manual_house passes
// on the message from loading, and forget_legacy_house reports 0 removed.
TEST(HouseMatchStore, UnreadableDocumentIsNeverWritten) {
  StoreDir d;
  d.put_raw("house-match", "DovraneKivData = {");
  const HouseMatches m = qv::load_house_matches(d.store);
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(m.message.rfind("Dovrane Kiv's auction house notes could not be read (", 0), 0u);
  EXPECT_NE(m.message.find("), so no house is matched or changed."), std::string::npos);
  EXPECT_EQ(qv::save_house_matches(d.store, HouseMatches()).status, StoreStatus::unreadable);
  auto r = qv::set_manual_house(d.store, "us", "Storm Reach", "1-horde", 5);
  EXPECT_EQ(r.status, StoreStatus::unreadable);
  EXPECT_EQ(r.message, m.message);
  EXPECT_EQ(qv::clear_manual_house(d.store, "us|x|Horde").status, StoreStatus::unreadable);
  EXPECT_EQ(qv::set_viewing_house(d.store, "x").status, StoreStatus::unreadable);
  EXPECT_EQ(qv::view_other_house(d.store, "1-horde").status, StoreStatus::unreadable);
  EXPECT_EQ(qv::forget_legacy_house(d.store), 0);
  EXPECT_EQ(d.raw("house-match"), "DovraneKivData = {");
}

// A change that found no document may only create one, not replace one that has appeared since.
// Without that rule "mine" would overwrite "theirs".
TEST(HouseMatchStore, FirstSaveIsOnlyIfNew) {
  StoreDir d;
  // The hook fires on the third Exists call for this file name. A change in how often the store
  // looks for the file before it writes needs a new number here, or the document appears at the
  // wrong moment.
  kivtest::FaultFs faults(*d.fs);
  // The document appears after the loads that found it missing, just before
  // the store writes.
  faults.before(
      kivtest::FsOp::Exists, 3, [&](const std::string&) { d.put("house-match", "{ viewing = \"theirs\" }"); },
      "house-match.lua");
  // A second store on the same folder, going through the fault layer; the check at the end uses
  // the plain store.
  qv::KivStore store(&faults, d.data);
  const auto r = qv::set_viewing_house(store, "mine");
  EXPECT_NE(r.status, StoreStatus::ok);
  EXPECT_EQ(qv::load_house_matches(d.store).viewing, "theirs");
}

// Follows one match through setting, viewing and clearing. Bad input comes first: "--" leaves no
// realm key, "US" is not a known region word, and a bar in the realm name would break the key's
// three parts. None of these calls may create the document.
TEST(HouseMatchStore, TheUsersFourChoices) {
  StoreDir d;
  EXPECT_EQ(qv::set_manual_house(d.store, "us", "--", "1-horde", 5).message,
            "not a region, realm or auction house Dovrane Kiv knows");
  EXPECT_EQ(qv::set_manual_house(d.store, "us", "Storm", "1-all", 5).status, StoreStatus::not_a_store);
  EXPECT_EQ(qv::set_manual_house(d.store, "US", "Storm", "1-horde", 5).status, StoreStatus::not_a_store);
  EXPECT_EQ(qv::set_manual_house(d.store, "us", "St|orm", "1-horde", 5).status, StoreStatus::not_a_store);
  EXPECT_EQ(qv::view_other_house(d.store, "commodities").message, "not an auction house Dovrane Kiv knows");
  EXPECT_FALSE(d.fs->exists(d.doc_path("house-match")));

  // Starts with an automatic match under the key that "Storm-Reach" turns into, so the manual
  // choice must replace it instead of adding a second one.
  d.put("house-match",
        "{ matches = { [\"us|stormreach|Horde\"] = { house = \"9-horde\", manual = false } }, unsure = { "
        "[\"us|stormreach|Horde\"] = 5 } }");
  ASSERT_EQ(qv::set_manual_house(d.store, "us", "Storm-Reach", "1-horde", 500.7).status, StoreStatus::ok);
  HouseMatches m = qv::load_house_matches(d.store);
  ASSERT_EQ(m.matches.size(), 1u);
  // The realm name is kept as typed while the key is stormreach, and the time 500.7 is cut to 500.
  // Setting a house also moves viewing to it but leaves the unsure entry alone.
  EXPECT_EQ(m.matches[0].house, "1-horde");
  EXPECT_EQ(m.matches[0].realm, "Storm-Reach");
  EXPECT_TRUE(m.matches[0].manual);
  EXPECT_EQ(m.matches[0].at, 500);
  EXPECT_EQ(m.viewing, "us|stormreach|Horde");
  EXPECT_EQ(m.unsure.size(), 1u);

  ASSERT_EQ(qv::view_other_house(d.store, "44-alliance").status, StoreStatus::ok);
  EXPECT_EQ(qv::load_house_matches(d.store).viewing, "other:44-alliance");
  ASSERT_EQ(qv::set_viewing_house(d.store, "us|stormreach|Horde").status, StoreStatus::ok);

  // Clearing takes away the manual match, its unsure entry and the viewing key, which would
  // otherwise name a match that is gone.
  ASSERT_EQ(qv::clear_manual_house(d.store, "us|stormreach|Horde").status, StoreStatus::ok);
  m = qv::load_house_matches(d.store);
  EXPECT_TRUE(m.matches.empty());
  EXPECT_TRUE(m.unsure.empty());
  EXPECT_EQ(m.viewing, "");

  // Clearing a key that holds only an automatic match keeps it but drops its unsure entry.
  d.put("house-match", "{ matches = { [\"us||Horde\"] = { house = \"9-horde\" } }, unsure = { [\"us||Horde\"] = 5 } }");
  ASSERT_EQ(qv::clear_manual_house(d.store, "us||Horde").status, StoreStatus::ok);
  m = qv::load_house_matches(d.store);
  EXPECT_EQ(m.matches.size(), 1u);
  EXPECT_TRUE(m.unsure.empty());
}

// The old settings hold one house, 1-horde. The three manual matches with that house are removed
// in both regions; the manual match with another house and the automatic one with the same house
// stay.
TEST(HouseMatchStore, ForgetLegacyHouseOnce) {
  StoreDir d;
  d.put("price-config", "{ region = \"eu\", house_id = \"1-horde\", ruleset = 3 }");
  d.put("house-match",
        "{ viewing = \"us|b|Horde\", matches = { [\"us|a|Horde\"] = { house = \"1-horde\", at = 100.2, manual = true "
        "}, [\"us|b|Horde\"] = { house = \"1-horde\", at = 100.9, manual = true }, [\"eu|c|Horde\"] = { house = "
        "\"1-horde\", at = 100, manual = true }, [\"us|d|Alliance\"] = { house = \"2-alliance\", at = 100, manual = "
        "true }, [\"us||Horde\"] = { house = \"1-horde\", at = 100 } }, unsure = { [\"us|a|Horde\"] = 5, "
        "[\"us||Horde\"] = 6 } }");
  EXPECT_EQ(qv::forget_legacy_house(d.store), 3);
  // Only house_id leaves the old settings; region and ruleset stay as they were.
  EXPECT_EQ(qv::serialize_assignment("X", d.get("price-config")), lua_text("{ region = \"eu\", ruleset = 3 }"));
  HouseMatches m = qv::load_house_matches(d.store);
  ASSERT_EQ(m.matches.size(), 2u);
  EXPECT_EQ(m.matches[0].house, "2-alliance");
  EXPECT_EQ(m.matches[1].realm_key, "");
  // Viewing named us|b|Horde, which is gone, so it is emptied. The unsure entry of us|a|Horde goes
  // with its match, while that of us||Horde stays.
  EXPECT_EQ(m.viewing, "");
  EXPECT_EQ(m.unsure.size(), 1u);
  // This flag makes the step happen once: the second call removes nothing and leaves the stored
  // text unchanged.
  EXPECT_TRUE(m.carry_over_cleared);
  const std::string before = d.raw("house-match");
  EXPECT_EQ(qv::forget_legacy_house(d.store), 0);
  EXPECT_EQ(d.raw("house-match"), before);
}

// The list holds manual, automatic and faction-wide matches together, so that each lookup must
// choose between them by rank and not by position.
TEST(HouseMatchLookups, RealmAndFaction) {
  HouseMatches m;
  m.matches = {match("us", "stormreach", "Horde", "1-horde", 100, false, 50),
               match("us", "", "Horde", "2-horde", 100),
               match("us", "thornwall", "Horde", "3-horde", 300, false, 70),
               match("us", "keldorn", "Alliance", "4-alliance", 100, true),
               match("us", "abc", "Alliance", "5-alliance", 100, true),
               match("eu", "", "Alliance", "6-alliance", 100, true)};
  // An automatic match for the realm itself ranks below the faction-wide one, so 2-horde wins over
  // 1-horde.
  EXPECT_EQ(qv::house_for_realm(m, "us", "stormreach", "Horde")->house, "2-horde");
  EXPECT_EQ(qv::house_for_realm(m, "us", "", "Horde")->house, "2-horde");
  EXPECT_EQ(qv::house_for_realm(m, "us", "nowhere", "Horde")->house, "2-horde");
  EXPECT_EQ(qv::house_for_realm(m, "us", "keldorn", "Alliance")->house, "4-alliance");
  // With no faction-wide Alliance match in this region the answer is null; a manual match of some
  // other realm is not borrowed.
  EXPECT_EQ(qv::house_for_realm(m, "us", "nowhere", "Alliance"), nullptr);
  // Manual realm entries first (equal "at": the smaller realm key), then the
  // faction-wide match, then the automatic realm entry with the newest scan.
  EXPECT_EQ(qv::house_for_faction(m, "us", "Alliance", {})->house, "5-alliance");
  // Naming the player's realms narrows the realm entries, so keldorn beats abc, which wins when no
  // realm is named.
  EXPECT_EQ(qv::house_for_faction(m, "us", "Alliance", {"keldorn"})->house, "4-alliance");
  EXPECT_EQ(qv::house_for_faction(m, "us", "Horde", {})->house, "2-horde");
  // Takes out the faction-wide Horde match. The scan at 70 then beats the one at 50, until a realm
  // list names only stormreach.
  m.matches.erase(m.matches.begin() + 1);
  EXPECT_EQ(qv::house_for_faction(m, "us", "Horde", {})->house, "3-horde");
  EXPECT_EQ(qv::house_for_faction(m, "us", "Horde", {"stormreach"})->house, "1-horde");
  // The faction-wide match answers even when the realm list does not fit anything.
  EXPECT_EQ(qv::house_for_faction(m, "eu", "Alliance", {"x"})->house, "6-alliance");
  EXPECT_EQ(qv::house_for_faction(m, "eu", "Horde", {}), nullptr);
  // A manual realm match goes before both others.
  m.matches = {match("us", "", "Horde", "2-horde", 100), match("us", "stormreach", "Horde", "9-horde", 1, true)};
  EXPECT_EQ(qv::house_for_realm(m, "us", "stormreach", "Horde")->house, "9-horde");
}

// Alliance, Horde, Neutral is the order when nothing is known. The larger number puts its faction
// first (11 before 10). With only zeros, two Horde entries outweigh one Alliance entry, and at 10
// each Horde, listed first, stays ahead. Neutral stays last even when it is the only entry.
TEST(HouseMatchLookups, FactionOrder) {
  using C = qv::CharacterFaction;
  using V = std::vector<std::string>;
  EXPECT_EQ(qv::faction_order({}), (V{"Alliance", "Horde", "Neutral"}));
  EXPECT_EQ(qv::faction_order({C{"Horde", 5}}), (V{"Horde", "Alliance", "Neutral"}));
  EXPECT_EQ(qv::faction_order({C{"Neutral", 9}}), (V{"Alliance", "Horde", "Neutral"}));
  EXPECT_EQ(qv::faction_order({C{"Horde", 0}, C{"Horde", 0}, C{"Alliance", 0}}), (V{"Horde", "Alliance", "Neutral"}));
  EXPECT_EQ(qv::faction_order({C{"Horde", 10}, C{"Alliance", 10}}), (V{"Horde", "Alliance", "Neutral"}));
  EXPECT_EQ(qv::faction_order({C{"Horde", 10}, C{"Alliance", 11}}), (V{"Alliance", "Horde", "Neutral"}));
}

}  // namespace
