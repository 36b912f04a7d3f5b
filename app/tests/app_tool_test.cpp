// Runs kivtool's app operation commands (when the harness is built beside the
// tests) with a private HOME, so the program's default folders lie in a
// temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "ops_world.h"
#include "testsupport/run_tool.h"

namespace {

using opstest::GameFixture;
using opstest::TempDir;

using kivtest::ToolRun;
// Arguments travel as one command string, and folder names such as "World of Warcraft" hold
// spaces, so the paths must be quoted.
const auto q = kivtest::shell_quote;

// Keeps one private home folder per test. The paths below repeat the program's default folders
// under HOME, since the tests look for its output, and plant leftovers, at those places.
struct Home {
  TempDir tmp;
  std::string home() const { return tmp.sub("home"); }
  std::string backups() const { return home() + "/Documents/Thandrel Backups"; }
  std::string data() const { return home() + "/.local/share/DovraneKiv"; }
  std::string temp() const { return home() + "/.cache/DovraneKiv/tmp"; }

  // Makes just the home folder itself; the folders under it are left to the tool or to a test's
  // own writes.
  Home() { GameFixture::make_dirs(home()); }

  // Standard output and error together.
  ToolRun run(const std::string& args) const {
    kivtest::ToolOptions o = kivtest::home_options(home());
    o.together = true;
    return kivtest::run_kivtool(args, o);
  }
};

TEST(AppTool, PrepareAndRunInstall) {
  // GTEST_SKIP returns from the test body, so it stands before any folder is made.
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  Home h;
  GameFixture game(h.tmp.sub("games/World of Warcraft"));
  const std::string era = game.add_classic_era();
  const std::string zip = h.tmp.write("downloads/DovraneSuite-1.4.0.zip", opstest::suite_zip());
  opstest::SuiteZip broken;
  // One folder claims 1.4.1 while the rest of the zip is 1.4.0, which is the mismatch the refusal
  // names.
  broken.odd_folder = "DovraneSuite_Plans";
  broken.odd_version = "1.4.1";
  const std::string bad = h.tmp.write("downloads/DovraneSuite-bad.zip", opstest::suite_zip(broken));

  ToolRun r = h.run("prepare-install " + q(bad));
  EXPECT_EQ(r.status, 1);
  // Compares the whole output, so an extra line, such as a target or a journal entry, would fail
  // the test.
  EXPECT_EQ(r.out,
            "This zip is not a complete Dovrane Suite.\n"
            "  Its parts are different versions (1.4.0 and 1.4.1).\n"
            "  Nothing was changed in your game.\n");

  r = h.run("prepare-install " + q(zip) + " --root " + q(game.root()));
  EXPECT_EQ(r.status, 0) << r.out;
  // Takes the first line. Without a line break find gives npos and substr returns the whole text,
  // so the comparison still holds good.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "This zip holds Dovrane Suite 1.4.0.");
  EXPECT_NE(r.out.find("target: Classic Era at " + game.root() +
                       "\n  Dovrane Suite is not installed here.\n  Install 1.4.0.\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(opstest::zip_folders(h.temp()).empty()) << "the plan's folder goes with the program";

  // Status 2 answers a command line that lacks an argument; status 1, above and below, answers a
  // well-formed request that is refused.
  EXPECT_EQ(h.run("prepare-install").status, 2);
  EXPECT_EQ(h.run("run-install " + q(zip)).status, 2);

  r = h.run("run-install " + q(zip) + " " + q(game.root()));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Dovrane Suite 1.4.0 is installed.");
  // The leading line break ties the match to the start of a line, and the match stops at the slash
  // because the copy folder's name is not known beforehand.
  EXPECT_NE(r.out.find("\njournal: install ok: Dovrane Suite 1.4.0 into _classic_era_ at " + game.root() +
                       ": installed (backup: " + h.backups() + "/"),
            std::string::npos)
      << r.out;
  // Reads the installed folder itself, so the success words alone cannot pass the test.
  EXPECT_EQ(qv::toc_version_of_text(TempDir::read(era + "/Interface/AddOns/Thandrel/Thandrel.toc")), "1.4.0");

  r = h.run("run-install " + q(zip) + " " + q(h.tmp.sub("nothing-here")));
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 can match only at the start, which makes this a "begins with" test.
  EXPECT_EQ(r.out.rfind("No Classic Era or WoW Forever was found in that folder.", 0), 0u) << r.out;
}

TEST(AppTool, BackupThenRestoreOneTable) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  Home h;
  GameFixture game(h.tmp.sub("games/World of Warcraft"));
  const std::string forever = game.add_forever();
  const std::string live = GameFixture::write_account_saved(
      forever, "ACC", "DovraneSuite.lua",
      "\nDovraneSuiteDB = {\n\t[\"profile\"] = \"A\",\n}\nDovraneSuiteAuctionDB = {\n\t[\"scans\"] = 1,\n}\n");

  ToolRun r = h.run("backup " + q(game.root()) + " forever");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.out.substr(0, r.out.find('\n')), "Backup made: 1 saved file copied.");
  EXPECT_NE(r.out.find("\njournal: snapshot ok: "), std::string::npos) << r.out;
  const std::vector<std::string> copies = opstest::names_in(h.backups());
  // A hard stop, because copies[0] is used from here on.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].rfind("snap-", 0), 0u);
  EXPECT_EQ(h.run("backup " + q(game.root()) + " mists").status, 2);

  // Both tables change in the game; only one is put back.
  const std::string changed =
      "\nDovraneSuiteDB = {\n\t[\"profile\"] = \"B\",\n}\nDovraneSuiteAuctionDB = {\n\t[\"scans\"] = 7,\n}\n";
  GameFixture::write_file(live, changed);

  r = h.run("restore " + q(copies[0]) + " " + q(live) + " DovraneSuiteAuctionDB");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "DovraneSuiteAuctionDB was put back from the backup.");
  EXPECT_NE(r.out.find("\njournal: restore ok: DovraneSuiteAuctionDB from " + copies[0] +
                       " in _forever_/WTF/Account/ACC/SavedVariables/DovraneSuite.lua: "),
            std::string::npos)
      << r.out;
  const std::string now = TempDir::read(live);
  // The neighbour table must keep its new "B" byte for byte, while scans goes from 7 back to 1.
  EXPECT_EQ(now.rfind("\nDovraneSuiteDB = {\n\t[\"profile\"] = \"B\",\n}\n", 0), 0u) << now;
  EXPECT_NE(now.find("[\"scans\"] = 1"), std::string::npos) << now;

  r = h.run("restore " + q(copies[0]) + " " + q(live) + " OtherAddonDB");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "That is not one of Dovrane Suite's tables for this saved file.\n  Nothing was changed.\n");
  // The table is a proper one for this file, so the missing copy alone explains the refusal.
  r = h.run("restore sv-latest " + q(live) + " DovraneSuiteDB");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "That backup, or its copy of this saved file, is not there any more.");

  r = h.run("backups");
  EXPECT_EQ(r.status, 0);
  r = h.run("backups --root " + q(game.root()));
  EXPECT_EQ(r.status, 0);
  // The restore's own "before a change" copy may carry a later stamp and come first.
  EXPECT_NE(r.out.find(copies[0] + "  Back up now, "), std::string::npos) << r.out;
}

// "recover" sweeps what stopped writes left in the program's own folders,
// as the window's start does: a killed "Back up now" leaves the journal's
// temporary file and an unfinished snapshot folder.
TEST(AppTool, RecoverSweepsTheProgramsOwnFolders) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  Home h;
  const std::string game = h.tmp.sub("game");
  GameFixture(game).add_forever();
  // Both leftovers are planted by hand under the names of unfinished writes: a suffix on
  // journal.log and the .making ending of a snapshot folder.
  const std::string journal_temp = GameFixture::write_file(h.data() + "/journal.log.kiv-new999999999-0", "half");
  const std::string making = h.backups() + "/snap-2024-05-01_18-30-07.making";
  GameFixture::write_file(making + "/_forever_/x.lua", "half");
  const ToolRun r = h.run("recover " + q(game));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(std::filesystem::exists(journal_temp));
  EXPECT_FALSE(std::filesystem::exists(making));
  EXPECT_NE(r.out.find(journal_temp), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(making), std::string::npos) << r.out;
  // A second run finds nothing, which shows that the first left no remains and that recovering
  // twice does no harm.
  EXPECT_EQ(h.run("recover " + q(game)).out, "nothing to recover\n");
}

}  // namespace
