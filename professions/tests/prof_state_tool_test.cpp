/*
 * Runs the command-line tool on a fixture game folder and checks its saved-data and owned-items
 * commands. The first is compared with fixed text, the second with text built from the same
 * library calls, so the tool and the library must agree. The exit status is 0 on success, 1 for an
 * unknown character and 2 for an unknown option.
 */
#include <gtest/gtest.h>

#include "professions/prof_state.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

TEST(ProfStateTool, SavedAndOwned) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string era = game.add_classic_era();
  kivtest::RosterSetup setup;
  kivtest::write_roster_account(era, "ACCOUNT1", setup);
  kivtest::GameFixture::write_character_saved(
      era, "ACCOUNT1", "Stormreach", "Aerin", "DovraneSuite.lua",
      "DovraneSuiteCharDB = { knownRecipes = { Cooking = { [\"Spiced Wolf Meat\"] = true } },"
      " profSpec = { Cooking = \"Chef\" }, professions = { primary = { \"Mining\" } } }\n");
  // The folder name contains spaces, so the path must be quoted to reach the tool as one argument.
  const std::string q = kivtest::shell_quote(era);

  kivtest::ToolRun run = kivtest::run_kivtool("prof-saved " + q + " ACCOUNT1 Stormreach Aerin Cooking");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "known Spiced Wolf Meat\nspec Chef\nmining 1\ntables 1 1\n");
  // An account without files is not an error in the output: no known lines, an empty spec and
  // zeros.
  run = kivtest::run_kivtool("prof-saved " + q + " ACCOUNT9 Stormreach Aerin Cooking");
  EXPECT_EQ(run.out, "spec \nmining 0\ntables 0 0\n");

  auto fs = qv::make_real_file_system();
  const auto all = qv::read_flavor_characters(*fs, qv::WowFlavor{qv::Flavor::ClassicEra, era}, nullptr);
  // Stops here on an empty list, since front() below needs at least one character.
  ASSERT_FALSE(all.empty());
  const qv::CharacterRecord& c = all.front();
  const kiv::ProfOwnedOptions options{true, true};
  std::string want;
  // The map yields ids in ascending order, so the tool must print them that way too.
  for (const auto& [id, n] : kiv::prof_owned(all, &c, options))
    want += std::to_string(id) + " " + std::to_string(n) + "\n";
  const std::uint32_t others = kiv::prof_other_characters(all, &c);
  want += "others " + std::to_string(others) + "\n" + kiv::prof_owned_words(&c, options, others) + "\n";
  run = kivtest::run_kivtool("prof-owned --bank --others " + q + " ACCOUNT1 " + kivtest::shell_quote(c.realm) + " " +
                             kivtest::shell_quote(c.name));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, want);
  EXPECT_NE(want.find("bags and bank"), std::string::npos);
  run = kivtest::run_kivtool("prof-owned " + q + " ACCOUNT1 Nowhere Nobody");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(kivtest::run_kivtool("prof-owned --vault " + q + " A B C").status, 2);
}

}  // namespace
