// Runs kivtool's roster commands on a fixture game with a private HOME (so
// the usual game places are empty), when the harness is built beside the tests.
#include <gtest/gtest.h>

#include <string>

#include "roster/muster_texts.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"
#include "value_builders.h"

namespace {

using kivtest::GameFixture;
using kivtest::ToolRun;
using rostertest::tbl;
// Arguments are pasted into one command string, and the game folder's name contains spaces, so a
// path without quotes would be split into several arguments.
const auto q = kivtest::shell_quote;

// Members are initialised in the order they are declared, and each needs the one before: the game
// is placed inside the temporary folder, and the two game versions inside the game. Reordering
// them would use a member before it exists.
struct World {
  kivtest::TempDir tmp;
  GameFixture game{tmp.sub("games/World of Warcraft")};
  std::string forever = game.add_forever();
  std::string era = game.add_classic_era();

  World() {
    GameFixture::make_dirs(tmp.sub("home"));
    // Ayla has nearly every field so that her row is full; Bo lacks money, class, time and played
    // time so that his shows how gaps are printed. Ayla's gear holds an item link in slot 1, with
    // id 5 and the name Crown.
    const qv::Value suite = tbl({
        {"alts", tbl({{"realms", tbl({{"Stormreach",
                                       tbl({{"Ayla", tbl({{"level", 60},
                                                          {"money", 12345678},
                                                          {"classFile", "WARRIOR"},
                                                          {"faction", "Alliance"},
                                                          {"t", 1700000000},
                                                          {"played", tbl({{"total", 90061}})},
                                                          {"gear", tbl({{1, "|cffa335ee|Hitem:5::|h[Crown]|h|r"}})}})},
                                            {"Bo", tbl({{"level", 12}, {"faction", "Horde"}})}})}})}})},
    });
    GameFixture::write_account_saved(forever, "ACC", "DovraneSuite.lua",
                                     GameFixture::saved_vars_text({{"DovraneSuiteDB", suite}}));
    // Cid comes from the inventory table instead of alts and has "class" where Ayla has
    // "classFile", so the second source of characters is covered too. His 500 copper is the 5s in
    // the totals.
    const qv::Value era_suite =
        tbl({{"inventory", tbl({{"Far", tbl({{"Cid", tbl({{"money", 500}, {"class", "Mage"}})}})}})}});
    GameFixture::write_account_saved(era, "ACC", "DovraneSuite.lua",
                                     GameFixture::saved_vars_text({{"DovraneSuiteDB", era_suite}}));
    // The table is left open, so this file cannot be read. It must cost a note in the output and
    // nothing else: the characters from the other accounts still appear.
    GameFixture::write_account_saved(era, "BAD", "DovraneSuite.lua", "DovraneSuiteDB = {");
  }

  ToolRun run(const std::string& args) const {
    return kivtest::run_kivtool(args, kivtest::home_options(tmp.sub("home")));
  }
};

}  // namespace

TEST(MusterTool, RowsTotalsAndFilters) {
  // The skip leaves the test here, before a fixture is written for a tool that cannot be run.
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  World w;
  const std::string root = " --root " + q(w.game.root());
  // Exactly three days after Ayla's saved time, which gives "3 days ago" whatever the real date
  // is.
  ToolRun r = w.run("muster" + root + " --now " + std::to_string(1700000000 + 3 * 86400));
  EXPECT_EQ(r.status, 0) << r.err;
  // The UTF-8 bytes of an em dash, which the tool prints for a value that is not known.
  const std::string dash = "\xe2\x80\x94";
  // The order is the note, one row of tab-separated columns for each character, a blank line, then
  // the totals. 12345678 and 500 copper add up to 12346178, or 1,234g 61s 78c. Bo's gold is
  // unknown, so he is counted in the last sentence and his group gets no line of its own. Cid has
  // no faction, so his line ends at the realm.
  EXPECT_EQ(r.out,
            "1 saved file could not be read and was left out.\n"
            "Ayla\tStormreach\tWoW Forever\tWarrior\t60\tAlliance\t1,234g 56s 78c\t1d 1h\t3 days ago\n"
            "Bo\tStormreach\tWoW Forever\t" +
                dash + "\t12\tHorde\t" + dash + "\t" + dash + "\t" + dash +
                "\n"
                "Cid\tFar\tClassic Era\tMage\t" +
                dash + "\t" + dash + "\t5s\t" + dash + "\t" + dash +
                "\n"
                "\n"
                "Gold on all characters: 1,234g 61s 78c on 2 characters. 1 character has no gold saved yet.\n"
                "WoW Forever \xc2\xb7 Stormreach \xc2\xb7 Alliance: 1,234g 56s 78c (1 character)\n"
                "Classic Era \xc2\xb7 Far: 5s (1 character)\n");
  r = w.run("muster" + root + " --game _forever_ --faction Horde");
  EXPECT_EQ(r.status, 0);
  // The comparison stops at the blank line before the totals. The note stays although the broken
  // file belongs to the other game and the filter asks for this one.
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\n")),
            "1 saved file could not be read and was left out.\nBo\tStormreach\tWoW Forever\t" + dash + "\t12\tHorde\t" +
                dash + "\t" + dash + "\t" + dash);
  r = w.run("muster" + root + " --no-realm");
  // Every character here has a realm, so no row is left. Adding one to the position keeps the line
  // break that ends the note.
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\n") + 1), "1 saved file could not be read and was left out.\n");
  // Status 2 means the arguments were wrong: filters that contradict each other, a time that is
  // not a number, or a word too many. Status 1 means they were fine but no game was found at the
  // given place.
  EXPECT_EQ(w.run("muster --realm A --no-realm").status, 2);
  EXPECT_EQ(w.run("muster --now soon").status, 2);
  EXPECT_EQ(w.run("muster" + root + " extra").status, 2);
  EXPECT_EQ(w.run("muster --root " + q(w.tmp.sub("nothing"))).status, 1);
}

TEST(MusterTool, FingerprintAndTexts) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  World w;
  ToolRun r = w.run("muster-fingerprint --root " + q(w.game.root()));
  EXPECT_EQ(r.status, 0) << r.err;
  // A game version's folder stands on its own line, directly followed by its saved files. The
  // match ends at the bar, so what is printed after it is left open.
  EXPECT_NE(r.out.find(w.era + "\n" + w.era + "/WTF/Account/ACC/SavedVariables/DovraneSuite.lua|"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(w.forever + "\n"), std::string::npos);
  EXPECT_EQ(w.run("muster-fingerprint --root").status, 2);

  // Each row is the command's arguments and the line it must print, with texts that match the
  // direct calls in the MusterTexts tests. For "ago 100 190" the first number is the past time, so
  // the age is 90 seconds. The word "bank" is how the command line sets the flag that hides the
  // bag count.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"gold 12345678", "1,234g 56s 78c"},
      {"duration 90061", "1 day 1 hour"},
      {"ago 100 190", "1 minute ago"},
      {"slot 16", "Main hand"},
      {"headline 12345 1 2", "Gold on all characters: 1g 23s 45c on 1 character. 2 characters have no gold saved yet."},
      {"line 'WoW Forever' 12345 3", "WoW Forever: 1g 23s 45c (3 characters)"},
      {"slots 1024 1232 7 bank", "1,024 of 1,232 slots used."},
      {"mail 5 12 250",
       "5 letters. The game said there were 12; it showed only the first 5. 2s 50c waiting in letters."},
  };
  for (const auto& [args, text] : texts) {
    r = w.run("muster-text " + args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.out, text + "\n") << args;
  }
  // A value that is not a number, an unknown last word and an argument too few are each refused
  // with status 2.
  for (const char* bad : {"gold x", "slots 1 2 3 purse", "ago 1"})
    EXPECT_EQ(w.run(std::string("muster-text ") + bad).status, 2) << bad;
}

TEST(MusterTool, SearchAndDetail) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  World w;
  const std::string root = " --root " + q(w.game.root());
  ToolRun r = w.run("muster-search" + root + " crown");
  EXPECT_EQ(r.status, 0) << r.err;
  // The query is in lower case, so the match ignores case. The Crown is worn and appears nowhere
  // else, so of the five counts the third and the last are 1.
  EXPECT_EQ(r.out, "1 Crown on 1 character\nitem: Crown\nAyla (Stormreach)\tWoW Forever\t0\t0\t1\t0\t1\n" +
                       kiv::muster_search_fresh() + "\n");
  // Ayla's item has id 5, so nothing matches id 9, and the answer repeats the query as it was
  // typed.
  r = w.run("muster-search" + root + " 'item:9'");
  EXPECT_EQ(r.out, "No saved character has \"item:9\" in its bags, bank, worn gear or mail.\n\n");
  EXPECT_EQ(w.run("muster-search").status, 2);

  r = w.run("muster-detail" + root + " --now " + std::to_string(1700000000 + 3 * 86400) + " Ayla Stormreach");
  EXPECT_EQ(r.status, 0) << r.err;
  // Cutting at the bank heading checks the top of the page exactly. Ayla has no bags saved, so
  // that section shows its empty text above the column names, and with no place saved the
  // last-seen line gives the time alone.
  EXPECT_EQ(r.out.substr(0, r.out.find("[bank]")),
            "Ayla (Stormreach)\nLevel 60 Warrior \xc2\xb7 Alliance \xc2\xb7 WoW Forever\nLast seen 3 days ago.\n"
            "[bags] Bags\n\n\n" +
                kiv::muster_empty_bags() + "\nItem\tCount\n");
  // Slot 1 becomes "Head", and both the name and the 5 come out of the item link.
  EXPECT_NE(
      r.out.find("[gear] Gear\nAs of the last logout or reload (3 days ago).\n\n\nSlot\tItem\nHead\tCrown\t5\t4\t-1\n"),
      std::string::npos)
      << r.out;
  // A name that matches nobody gives status 1; leaving the name out is a wrong call and gives 2.
  EXPECT_EQ(w.run("muster-detail" + root + " Nobody").status, 1);
  EXPECT_EQ(w.run("muster-detail").status, 2);
}

TEST(MusterTool, ShotOfThePage) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  World w;
  const std::string png = w.tmp.sub("muster.png");
  // The time is again three days after Ayla's. Bo is picked by name alone, and the report gives
  // his realm as well.
  ToolRun r = w.run("muster-shot --root " + q(w.game.root()) + " --now 1700259200 --select Bo --tab 2 " + q(png));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "status: 1 saved file could not be read and was left out.\nrows: 3\nselected: Bo (Stormreach)\n"
            "tab: 2\nside: character\n");
  // A PNG file starts with one byte that is not text, followed by these three letters, so the
  // check skips the first byte. The picture itself is not compared; the printed report shows what
  // the page held.
  EXPECT_EQ(kivtest::TempDir::read(png).substr(1, 3), "PNG");
  r = w.run("muster-shot --root " + q(w.game.root()) + " --search crown " + q(png));
  EXPECT_EQ(r.status, 0) << r.err;
  // A search replaces the character in the side panel, which the report shows as "search" instead
  // of "character".
  EXPECT_NE(r.out.find("\nside: search\n"), std::string::npos) << r.out;
  EXPECT_EQ(w.run("muster-shot --tab x " + q(png)).status, 2);
}
