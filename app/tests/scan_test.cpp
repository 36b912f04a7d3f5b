#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/kiv.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::GameFixture;
using kivtest::TempDir;

TEST(OverviewHeadline, Cases) {
  struct Case {
    int versions, characters, attention;
    const char* headline;
  } cases[] = {
      {0, 0, 0,
       "World of Warcraft (Classic Era or WoW Forever) was not found on this computer. Use "
       "\"Choose the World of Warcraft folder\" to point Dovrane Kiv at it."},
      {1, 1, 0, "Found 1 game version and 1 character with Dovrane Suite data."},
      {1, 0, 0, "Found 1 game version and 0 characters with Dovrane Suite data."},
      {2, 5, 0, "Found 2 game versions and 5 characters with Dovrane Suite data."},
      {2, 3, 1,
       "Found 2 game versions and 3 characters with Dovrane Suite data. One install needs "
       "attention."},
      {2, 3, 2,
       "Found 2 game versions and 3 characters with Dovrane Suite data. 2 installs need "
       "attention."},
      {4, 12, 3,
       "Found 4 game versions and 12 characters with Dovrane Suite data. 3 installs need "
       "attention."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kiv::overview_headline(c.versions, c.characters, c.attention), c.headline);
}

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

  std::string apps() const { return tmp.sub("Applications"); }

  kiv::Env env() {
    GameFixture::make_dirs(tmp.sub("Applications"));
    GameFixture::make_dirs(tmp.sub("Volumes"));
    GameFixture::make_dirs(tmp.sub("home"));
    kiv::Env e;
    e.fs = fs.get();
    e.wow = &wow;
    e.clock = &clock;
    e.backup_root = tmp.sub("backups");
    e.data_dir = tmp.sub("data");
    e.temp_dir = tmp.sub("tmp");
    e.finder.applications_dir = tmp.sub("Applications");
    e.finder.volumes_dir = tmp.sub("Volumes");
    e.finder.home_dir = tmp.sub("home");
    return e;
  }
};

TEST(Scan, NoGameAnywhere) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  EXPECT_TRUE(kiv.overview.installs.empty());
  EXPECT_TRUE(kiv.overview.headline.empty()) << "the constructor makes no scan";
  kiv.refresh();
  EXPECT_TRUE(kiv.overview.installs.empty());
  EXPECT_EQ(kiv.overview.headline, kiv::overview_headline(0, 0, 0));
}

TEST(Scan, FindsVersionFoldersInOrderAndFindFlavorIgnoresTrailingSlashes) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  GameFixture game = GameFixture::under(w.apps());
  game.add_forever();
  game.add_classic_era();
  EXPECT_EQ(kiv.find_flavor(game.root(), qv::Flavor::Forever), nullptr) << "before any scan";
  kiv.refresh();
  ASSERT_EQ(kiv.overview.installs.size(), 1u);
  const auto& install = kiv.overview.installs[0];
  ASSERT_EQ(install.flavors.size(), 2u);
  EXPECT_EQ(install.flavors[0].flavor, qv::Flavor::ClassicEra);
  EXPECT_EQ(install.flavors[0].title, "Classic Era");
  EXPECT_EQ(install.flavors[1].title, "WoW Forever");
  EXPECT_EQ(install.flavors[1].root, install.root);
  EXPECT_EQ(install.flavors[1].folder, qv::join_path(install.root, "_forever_"));
  EXPECT_EQ(kiv.overview.headline,
            "Found 2 game versions and 0 characters with Dovrane Suite data.");

  const kiv::FoundFlavor* f = kiv.find_flavor(install.root + "//", qv::Flavor::Forever);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f, &install.flavors[1]);
  EXPECT_EQ(kiv.find_flavor(install.root + "/x", qv::Flavor::Forever), nullptr);
}

TEST(Scan, FindFlavorIsNullForAVersionTheInstallLacks) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  GameFixture game = GameFixture::under(w.apps());
  game.add_classic_era();
  kiv.refresh();
  ASSERT_EQ(kiv.overview.installs.size(), 1u);
  const std::string root = kiv.overview.installs[0].root;
  EXPECT_NE(kiv.find_flavor(root, qv::Flavor::ClassicEra), nullptr);
  EXPECT_EQ(kiv.find_flavor(root, qv::Flavor::Forever), nullptr);
}

TEST(CustomRoot, AVersionFolderIsTakenAsItsGameFolder) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  GameFixture game(w.tmp.sub("elsewhere/World of Warcraft"));
  const std::string forever = game.add_forever();
  kiv.refresh();
  EXPECT_TRUE(kiv.overview.installs.empty());

  kiv::CustomRootResult r = kiv.use_custom_root(forever);
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(kiv.overview.installs.size(), 1u);
  const std::string root = kiv.overview.installs[0].root;
  EXPECT_EQ(root, std::filesystem::canonical(game.root()).string());
  EXPECT_EQ(r.message, "Using " + root + ".");

  r = kiv.use_custom_root("");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "Dovrane Kiv looks in the usual places again.");
  EXPECT_TRUE(kiv.overview.installs.empty());
}

TEST(CustomRoot, AFolderWithoutTheGameChangesNothing) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  GameFixture game(w.tmp.sub("a/World of Warcraft"));
  game.add_classic_era();
  ASSERT_TRUE(kiv.use_custom_root(game.root()).ok);
  const std::string headline = kiv.overview.headline;

  GameFixture::make_dirs(w.tmp.sub("empty"));
  kiv::CustomRootResult r = kiv.use_custom_root(w.tmp.sub("empty"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message,
            "No Classic Era or WoW Forever was found in that folder. Choose the folder named "
            "\"World of Warcraft\" (the one that holds _classic_era_ or _forever_).");
  ASSERT_EQ(kiv.overview.installs.size(), 1u) << "the last scan stays";
  EXPECT_EQ(kiv.overview.headline, headline);
  kiv.refresh();
  EXPECT_EQ(kiv.overview.installs.size(), 1u) << "the earlier custom root stays in use";
}

TEST(CustomRoot, ARootAlsoFoundAutomaticallyIsListedOnce) {
  ScanWorld w;
  kiv::Kiv kiv(w.env());
  GameFixture game = GameFixture::under(w.apps());
  game.add_classic_era();
  GameFixture other(w.tmp.sub("b/World of Warcraft"));
  other.add_forever();

  ASSERT_TRUE(kiv.use_custom_root(game.root() + "/").ok);
  EXPECT_EQ(kiv.overview.installs.size(), 1u);

  ASSERT_TRUE(kiv.use_custom_root(other.root()).ok);
  ASSERT_EQ(kiv.overview.installs.size(), 2u);
  EXPECT_EQ(kiv.overview.installs[0].flavors[0].flavor, qv::Flavor::ClassicEra)
      << "automatically found roots come first";
  EXPECT_EQ(kiv.overview.headline,
            "Found 2 game versions and 0 characters with Dovrane Suite data.");
}

TEST(Kiv, WowRunningAsksEachTime) {
  ScanWorld w;
  kivtest::ScriptedProcess wow({false, true, false});
  kiv::Env e = w.env();
  e.wow = &wow;
  kiv::Kiv kiv(std::move(e));
  EXPECT_FALSE(kiv.wow_running("/r"));
  EXPECT_TRUE(kiv.wow_running("/r"));
  EXPECT_FALSE(kiv.wow_running("/r"));
  EXPECT_EQ(wow.calls(), 3);
}

}  // namespace
