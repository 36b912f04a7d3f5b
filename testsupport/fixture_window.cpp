/*
 * Puts together a whole game folder on disk for the main window. It installs the suite, generates
 * a six-character roster, adds auction records under the generated names of the first two, writes
 * everything as one text and only then swaps in the fixture's own names. The character's own saved
 * file and a second account follow, and the other game version gets default saved files.
 */
#include "testsupport/fixture_window.h"

#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/fixture_suite.h"

namespace kivtest {

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string write_window_game(const std::string& root) {
  GameFixture game(root);
  const std::string forever = game.add_forever();
  const std::string era = game.add_classic_era();
  write_suite(forever + "/Interface/AddOns", SuiteSpec{});

  // The characters, bags and gold of the first account, with the auction
  // ledger of two of them; the generated names of the first two give way to
  // the fixture's own.
  RosterSetup setup;
  setup.realms = {"Firemaw", "Pyrewood Village"};
  setup.characters = 6;
  setup.dash_names = false;
  setup.guide_only = 0;
  const RosterTables roster = roster_tables(setup);
  // Characters take the realms in turn, so index 0 is on Firemaw and index 1 on Pyrewood Village.
  // The realms given here have to match that.
  RecCharacter first("Firemaw", roster.characters[0].second);
  first.faction = "Horde";
  first.sold = {"1714550000,2589,20,150000,142500,Buyer,m,k1,Thorium Ore",
                "1714553600,14047,5,90000,85500,Someone,m,k2,Runecloth Bandage"};
  first.bought = {"1714540000,12359,10,40000,0,Seller,m,k3,Thorium Bar"};
  first.listed = {"1714560000,8831,4,5000,0,0,0,,Purple Lotus"};
  RecCharacter second("Pyrewood Village", roster.characters[1].second);
  second.sold = {"1714551000,4306,2,2000,1900,Buyer,m,k4,Silk Cloth"};
  std::string text = GameFixture::saved_vars_text({{"DovraneSuiteDB", roster.suite},
                                                   {"DovraneGuideDB", roster.guide},
                                                   {"DovraneSuiteAuctionDB", auction_db({first, second})}});
  // Renaming the finished text changes the roster, guide and auction tables together, so their
  // keys still agree. It needs the generated names, "Branaedal" and "Coraedal" with seed 1, to
  // occur nowhere else in the text.
  replace_all(text, roster.characters[0].second, kWindowFirstCharacter);
  replace_all(text, roster.characters[1].second, kWindowAccentedCharacter);
  GameFixture::write_account_saved(forever, "ACCOUNT1", "DovraneSuite.lua", text);

  // Deaths and sessions of the first character.
  GameFixture::write_character_saved(forever, "ACCOUNT1", "Firemaw", kWindowFirstCharacter, "DovraneSuite.lua", R"(
DovraneSuiteCharDB = {
  deathLog = { list = {
    { t = 1714550400, zone = "Westfall", sub = "The Deadmines, deep below Moonbrook where the Defias gather", level = 18, inst = true },
    { t = 1714636800, zone = "Duskwood", level = 24 },
  } },
  sessionLog = {
    { id = "s1", start = 1714550000, stop = 1714557200, xp = 42000, gold = 1250 },
    { id = "s2", start = 1714640000, stop = 1714643600 },
  },
}
)");

  // A second account with a long name, and Classic Era's own saved files.
  SavedVarsSetup other;
  other.accounts = {"WOWRAIDERWITHAVERYLONGACCOUNTNAME"};
  other.characters = {"Aerin", "Brannoc"};
  GameFixture::add_saved_vars(forever, other);
  GameFixture::add_saved_vars(era);
  return forever;
}

}  // namespace kivtest
