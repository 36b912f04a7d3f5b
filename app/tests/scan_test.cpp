/*
 * Checks what a scan finds and how it is summed up in the overview, how a folder chosen by the
 * user joins the automatic search, and how a version is looked up afterwards. A test builds a
 * ScanWorld, makes the Kiv from its env(), lays out game folders with GameFixture and then calls
 * refresh() or use_custom_root(), since constructing the Kiv scans nothing. Results are read from
 * overview(), and find_flavor() searches that same result. Game folders under apps() are found
 * automatically; those placed elsewhere in the temporary folder appear only as a custom root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/kiv.h"
#include "install/suite_status.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"

namespace {

using kivtest::GameFixture;
using kivtest::TempDir;

// Slashes are dropped from the end only, as many as there are. An empty path equals "/" because
// nothing is left of either, while letter case and doubled slashes inside the path still make two
// roots differ.
TEST(SameRoot, TrailingSlashesOnlyAreIgnored) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/g/World of Warcraft", "/g/World of Warcraft", true},
      {"/g/World of Warcraft/", "/g/World of Warcraft", true},
      {"/g/World of Warcraft///", "/g/World of Warcraft/", true},
      {"/g/world of warcraft", "/g/World of Warcraft", false},
      {"/g//World of Warcraft", "/g/World of Warcraft", false},
      {"", "/", true},
      {"/a", "/a/b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kiv::same_root(c.a, c.b), c.same) << c.a << " | " << c.b;
}

// A Kiv whose scan looks only inside one temporary folder.
struct ScanWorld {
  TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::ScriptedProcess wow{false};
  kivtest::FixedClock clock;

  // Has to name the same folder that env() creates, as games placed here are the ones a plain
  // refresh() finds.
  std::string apps() const { return tmp.sub("Applications"); }

  // Creates the three folders before building the Env. The Env points at fs, wow and clock of this
  // object, so the ScanWorld must outlive the Kiv.
  kiv::Env env() {
    GameFixture::make_dirs(tmp.sub("Applications"));
    GameFixture::make_dirs(tmp.sub("Volumes"));
    GameFixture::make_dirs(tmp.sub("home"));
    kiv::Env e = kivtest::test_env(tmp, fs.get(), &wow, &clock);
    return e;
  }
};

// Saved-file helpers for the fixture folders.
std::string account_file(const std::string& version, const std::string& account,
                         const char* file = "DovraneSuite.lua") {
  // The table is empty because these tests look at which files exist and where, not at what they
  // hold. The returned path lets a test compare it with the one the scan reports.
  return GameFixture::write_account_saved(version, account, file, "DovraneSuiteDB = {}\n");
}
std::string character_file(const std::string& version, const std::string& account, const std::string& realm,
                           const std::string& name, const char* file = "DovraneSuite.lua") {
  return GameFixture::write_character_saved(version, account, realm, name, file, "DovraneSuiteCharDB = {}\n");
}
// All five suite folders at one version, with the stand-in marker in Thandrel.
void full_suite(const std::string& version_dir, const char* version = "1.0.0",
                const char* odd_route_version = nullptr) {
  for (const auto& name : qv::suite_folder_names()) {
    // Only the RouteData folder can get the other version. That gives a suite with all its folders
    // present but mixed versions, which the headline cases expect to need attention.
    std::string v = (odd_route_version && name == "DovraneSuite_RouteData") ? odd_route_version : version;
    std::string toc = "## Title: " + name + "\n## Version: " + v + "\n";
    if (name == "Thandrel") toc += "## X-Dovrane-StandIn: 1\n";
    GameFixture::add_addon(version_dir, name, toc);
  }
}

TEST(Scan, HeadlineCases) {
  struct Case {
    const char* what;
    // Runs after the Kiv is built and before the refresh, so a case describes just the folders
    // that the scan will meet.
    std::function<void(const GameFixture&)> setup;
    const char* headline;
  } cases[] = {
      {"no game anywhere", [](const GameFixture&) {},
       "World of Warcraft (Classic Era or WoW Forever) was not found on this computer. Use "
       "\"Choose the World of Warcraft folder\" to point Dovrane Kiv at it."},
      {"one character with two files",
       [](const GameFixture& g) {
         std::string era = g.add_classic_era();
         full_suite(era);
         character_file(era, "ACC", "Stormhold", "Aerin");
         // A second file of the same character must not raise the count: two files, one character.
         character_file(era, "ACC", "Stormhold", "Aerin", "Thandrel.lua");
       },
       "Found 1 game version and 1 character with Dovrane Suite data."},
      {"an account-wide file only", [](const GameFixture& g) { account_file(g.add_forever(), "ACC"); },
       "Found 1 game version and 0 characters with Dovrane Suite data."},
      {"the same character in both versions and under two accounts counts each time",
       [](const GameFixture& g) {
         std::string era = g.add_classic_era(), forever = g.add_forever();
         full_suite(era);
         full_suite(forever);
         character_file(era, "ACC", "Stormhold", "Aerin");
         character_file(forever, "ACC", "Stormhold", "Aerin");
         // The third count of the same name: once under ACC in Classic Era, once under ACC in
         // Forever and once under BCC in Forever. Characters are not merged across versions or
         // accounts.
         character_file(forever, "BCC", "Stormhold", "Aerin");
       },
       "Found 2 game versions and 3 characters with Dovrane Suite data."},
      {"one of two versions partly installed",
       [](const GameFixture& g) {
         full_suite(g.add_classic_era());
         // One suite folder on its own is a partial install, and a single one is spelled as the
         // word "One" in the headline.
         GameFixture::add_addon(g.add_forever(), "DovraneSuite");
       },
       "Found 2 game versions and 0 characters with Dovrane Suite data. One install needs "
       "attention."},
      {"both versions need attention",
       [](const GameFixture& g) {
         // All folders are there, but one has version 0.9.0 among 1.0.0. With the partial install
         // on the next line that makes two. Both versions sit in one game folder, so attention is
         // counted per version and not per game folder.
         full_suite(g.add_classic_era(), "1.0.0", "0.9.0");
         GameFixture::add_addon(g.add_forever(), "DovraneSuite");
       },
       "Found 2 game versions and 0 characters with Dovrane Suite data. 2 installs need "
       "attention."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh world for each case, so that no folder of an earlier case is found again.
    ScanWorld w;
    kiv::Kiv kiv(w.env());
    c.setup(GameFixture::under(w.apps()));
    kiv.refresh();
    EXPECT_EQ(kiv.overview().headline, c.headline);
  }
}

TEST(Scan, AccountsAndCharactersInOrderOfFirstFile) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  GameFixture game = GameFixture::under(w.apps());
  const std::string era = game.add_classic_era();
  full_suite(era, "1.2.0");
  const std::string acc_file = account_file(era, "ACC");
  // The second account-wide file uses the name that the scan must flag as old_name.
  const std::string acc_old = account_file(era, "ACC", "Thandrel.lua");
  character_file(era, "ACC", "Stormhold", "Aerin");
  character_file(era, "ACC", "Stormhold", "Aerin", "Thandrel.lua");
  // A realm folder made of digits is no readable name, so the label below leaves it out.
  character_file(era, "ACC", "4711", "Bryn");
  // This name already carries a realm, so the Stormhold folder must not be added to its label.
  character_file(era, "ACC", "Stormhold", "Cael-Eastvale");
  GameFixture::add_character(era, "BCC", "Stormhold", "Dara");  // a folder without saved files
  account_file(era, "CCC");
  kiv.refresh();

  ASSERT_EQ(kiv.overview().installs.size(), 1u);
  ASSERT_EQ(kiv.overview().installs[0].flavors.size(), 1u);
  const kiv::FoundFlavor& f = kiv.overview().installs[0].flavors[0];
  EXPECT_EQ(f.suite.state, 1);
  EXPECT_EQ(f.suite_text.headline, "Dovrane Suite 1.2.0 is installed.");
  EXPECT_FALSE(f.needs_attention);
  // Three characters from ACC. Dara has a folder but no saved file and is not counted, and CCC has
  // only an account-wide file.
  EXPECT_EQ(f.character_count, 3);
  ASSERT_EQ(f.accounts.size(), 2u) << "an account without saved files is not listed";
  const kiv::FoundAccount& acc = f.accounts[0];
  EXPECT_EQ(acc.name, "ACC");
  ASSERT_EQ(acc.files.size(), 2u);
  EXPECT_FALSE(acc.files[0].old_name);
  EXPECT_TRUE(acc.files[1].old_name);
  // The path is put together from the parts the scan stored and must equal the one the fixture
  // wrote to.
  EXPECT_EQ(acc.files[0].path(), acc_file);
  ASSERT_EQ(acc.characters.size(), 3u);
  struct Want {
    const char* realm;
    const char* name;
    size_t files;
    const char* label;
    const char* realm_shown;
  } want[] = {
      {"4711", "Bryn", 1, "Bryn", ""},
      {"Stormhold", "Aerin", 2, "Aerin (Stormhold)", "Stormhold"},
      {"Stormhold", "Cael-Eastvale", 1, "Cael-Eastvale", ""},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(acc.characters[i].realm, want[i].realm);
    EXPECT_EQ(acc.characters[i].name, want[i].name);
    EXPECT_EQ(acc.characters[i].files.size(), want[i].files);
    EXPECT_EQ(acc.characters[i].label, want[i].label);
    EXPECT_EQ(acc.characters[i].realm_shown, want[i].realm_shown);
  }
  EXPECT_EQ(f.accounts[1].name, "CCC");
  EXPECT_TRUE(f.accounts[1].characters.empty());
}

TEST(Scan, NoGameAnywhere) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  EXPECT_TRUE(kiv.overview().installs.empty());
  // An empty headline means no scan has run yet. A scan that finds nothing does set one, as
  // checked below.
  EXPECT_TRUE(kiv.overview().headline.empty()) << "the constructor makes no scan";
  kiv.refresh();
  EXPECT_TRUE(kiv.overview().installs.empty());
  EXPECT_EQ(kiv.overview().headline.rfind("World of Warcraft (Classic Era or WoW Forever) was not found", 0), 0u);
}

TEST(Scan, FindsVersionFoldersInOrderAndFindFlavorIgnoresTrailingSlashes) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  GameFixture game = GameFixture::under(w.apps());
  // Forever is added first on purpose, since the scan has to list Classic Era first whatever the
  // order of creation.
  game.add_forever();
  game.add_classic_era();
  // The folders already exist at this point, but the lookup goes by the last scan and not by the
  // disk.
  EXPECT_EQ(kiv.find_flavor(game.root(), qv::Flavor::Forever), nullptr) << "before any scan";
  kiv.refresh();
  ASSERT_EQ(kiv.overview().installs.size(), 1u);
  const auto& install = kiv.overview().installs[0];
  ASSERT_EQ(install.flavors.size(), 2u);
  EXPECT_EQ(install.flavors[0].flavor, qv::Flavor::ClassicEra);
  EXPECT_EQ(install.flavors[0].title, "Classic Era");
  EXPECT_EQ(install.flavors[1].title, "WoW Forever");
  EXPECT_EQ(install.flavors[1].root, install.root);
  EXPECT_EQ(install.flavors[1].folder, qv::join_path(install.root, "_forever_"));
  EXPECT_EQ(kiv.overview().headline, "Found 2 game versions and 0 characters with Dovrane Suite data.");

  const kiv::FoundFlavor* f = kiv.find_flavor(install.root + "//", qv::Flavor::Forever);
  ASSERT_NE(f, nullptr);
  // The result points into the overview itself and is no copy, so it should not be kept across
  // another refresh().
  EXPECT_EQ(f, &install.flavors[1]);
  // A folder below the root is not the root; only extra slashes at the end are forgiven.
  EXPECT_EQ(kiv.find_flavor(install.root + "/x", qv::Flavor::Forever), nullptr);
}

TEST(Scan, FindFlavorIsNullForAVersionTheInstallLacks) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  GameFixture game = GameFixture::under(w.apps());
  game.add_classic_era();
  kiv.refresh();
  ASSERT_EQ(kiv.overview().installs.size(), 1u);
  const std::string root = kiv.overview().installs[0].root;
  EXPECT_NE(kiv.find_flavor(root, qv::Flavor::ClassicEra), nullptr);
  // The root is known here, so null comes from the missing version alone.
  EXPECT_EQ(kiv.find_flavor(root, qv::Flavor::Forever), nullptr);
}

TEST(CustomRoot, AVersionFolderIsTakenAsItsGameFolder) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  // Lies outside apps(), so the refresh below finds no install until the folder is chosen by hand.
  GameFixture game(w.tmp.sub("elsewhere/World of Warcraft"));
  const std::string forever = game.add_forever();
  kiv.refresh();
  EXPECT_TRUE(kiv.overview().installs.empty());

  // Passes the _forever_ folder itself. The install that results has its parent as root, and the
  // new scan has already run when the call returns.
  kiv::CustomRootResult r = kiv.use_custom_root(forever);
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(kiv.overview().installs.size(), 1u);
  const std::string root = kiv.overview().installs[0].root;
  // The scan reports the resolved path. The temporary folder may be reached through a symbolic
  // link, so the expected path is resolved as well.
  EXPECT_EQ(root, std::filesystem::canonical(game.root()).string());
  EXPECT_EQ(r.message, "Using " + root + ".");

  // An empty path drops the custom root and scans again, which leaves no install here.
  r = kiv.use_custom_root("");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "Dovrane Kiv looks in the usual places again.");
  EXPECT_TRUE(kiv.overview().installs.empty());
}

TEST(CustomRoot, AFolderWithoutTheGameChangesNothing) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  GameFixture game(w.tmp.sub("a/World of Warcraft"));
  game.add_classic_era();
  ASSERT_TRUE(kiv.use_custom_root(game.root()).ok);
  const std::string headline = kiv.overview().headline;

  GameFixture::make_dirs(w.tmp.sub("empty"));
  kiv::CustomRootResult r = kiv.use_custom_root(w.tmp.sub("empty"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message,
            "No Classic Era or WoW Forever was found in that folder. Choose the folder named "
            "\"World of Warcraft\" (the one that holds _classic_era_ or _forever_).");
  ASSERT_EQ(kiv.overview().installs.size(), 1u) << "the last scan stays";
  EXPECT_EQ(kiv.overview().headline, headline);
  // The unchanged overview could be just an old result. Scanning again shows that the root itself
  // was kept, because this game lies where the automatic search does not look.
  kiv.refresh();
  EXPECT_EQ(kiv.overview().installs.size(), 1u) << "the earlier custom root stays in use";
}

TEST(CustomRoot, ARootAlsoFoundAutomaticallyIsListedOnce) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  GameFixture game = GameFixture::under(w.apps());
  game.add_classic_era();
  GameFixture other(w.tmp.sub("b/World of Warcraft"));
  other.add_forever();

  // The added slash makes the text differ from the root found automatically, so listing it once
  // depends on ignoring slashes at the end.
  ASSERT_TRUE(kiv.use_custom_root(game.root() + "/").ok);
  EXPECT_EQ(kiv.overview().installs.size(), 1u);

  // The first game stays listed because the automatic search finds it too; the new custom root
  // comes after it.
  ASSERT_TRUE(kiv.use_custom_root(other.root()).ok);
  ASSERT_EQ(kiv.overview().installs.size(), 2u);
  EXPECT_EQ(kiv.overview().installs[0].flavors[0].flavor, qv::Flavor::ClassicEra)
      << "automatically found roots come first";
  EXPECT_EQ(kiv.overview().headline, "Found 2 game versions and 0 characters with Dovrane Suite data.");
}

TEST(Kiv, WowRunningAsksEachTime) {
  ScanWorld w;
  // Gives its three answers in turn. A remembered answer would fail at the second or third
  // question and leave the call count below three.
  kivtest::ScriptedProcess wow({false, true, false});
  kiv::Env e = w.env();
  // Must be replaced before the Env is moved into the Kiv.
  e.wow = &wow;
  kiv::Kiv kiv(std::move(e));
  EXPECT_FALSE(kiv.wow_running("/r"));
  EXPECT_TRUE(kiv.wow_running("/r"));
  EXPECT_FALSE(kiv.wow_running("/r"));
  EXPECT_EQ(wow.calls(), 3);
}

}  // namespace
