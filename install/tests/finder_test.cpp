// Game roots, their version folders and the typed install search, on
// temporary folder trees.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/game_folders.h"
#include "install/qvc/qv.h"
#include "install/qvc/tests/qvc_test_env.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace fs = std::filesystem;
using kivtest::GameFixture;
using kivtest::GameProgram;
using qvtest::List;

namespace {

// Roots found for one given path (the search places are never used).
std::vector<std::string> roots_for(const std::string& given) {
  // The returned count is dropped; callers compare the list itself, which shows order and
  // duplicates too.
  List out;
  qv_find_roots(nullptr, given.c_str(), &out.l);
  return out.items();
}

// Expected paths need the same resolving as the results, because the temporary folder may itself
// lie behind a link. canonical throws for a path that does not exist, so call this only after the
// fixture has made its folders.
std::string canon(const std::string& p) { return fs::canonical(p).string(); }

TEST(Finder, GivenPathTrimmingAndClimb) {
  kivtest::TempDir t;
  GameFixture g = GameFixture::under(t.path());
  g.add_classic_era();
  g.add_forever();
  const std::string root = canon(g.root());
  const std::vector<std::string> found{root};
  struct Case {
    std::string given;
    bool finds;
  } cases[] = {
      {g.root(), true},
      {"'" + g.root() + "/'\n", true},
      {" \t\"" + g.root() + "//\"\r\n", true},
      {"\n" + g.root(), false},  // a leading line feed is not trimmed
      {g.root() + "/_forever_", true},
      {g.root() + "/_forever_/", true},
      {g.root() + "/_classic_era_//", true},
      {g.root() + "/_forever_/Interface", false},  // no climb out of Interface
      {g.root() + "/_forever_/Interface/AddOns", false},
      {g.root() + "/_other_", true},  // any underscored name climbs, even a missing one
      {g.root() + "/./_forever_/..", true},
      {"", false},
      {"  ''\"\n", false},
      {"_forever_", false},  // climbs to an empty parent
      {t.sub("missing"), false},
      {g.path("_forever_/WTF/Config.wtf"), false},  // a file
  };
  // Every accepted spelling must give the one canonical root, and every refused one an empty list,
  // not an error entry.
  for (const auto& c : cases) EXPECT_EQ(roots_for(c.given), c.finds ? found : std::vector<std::string>{}) << c.given;
}

TEST(Finder, LinksResolveAndDuplicatesKeepFirstPlace) {
  kivtest::TempDir t;
  GameFixture g = GameFixture::under(t.sub("real"));
  g.add_forever();
  // The target comes first and the link's own path second. The result must name the real folder,
  // whichever way it was reached.
  fs::create_directory_symlink(g.root(), t.sub("link"));
  EXPECT_EQ(roots_for(t.sub("link")), std::vector<std::string>{canon(g.root())});
  // The climb out of "_forever_" ends at the link, which is then resolved like a link given
  // directly.
  EXPECT_EQ(roots_for(t.sub("link") + "/_forever_"), std::vector<std::string>{canon(g.root())});

  List out;
  qv_list_add(&out.l, "/already/there");
  // The return value is the length of the whole list, not the number added: one entry was there
  // and one is new, so 2. The next call adds nothing and still returns 2.
  EXPECT_EQ(qv_find_roots(nullptr, g.root().c_str(), &out.l), 2);
  EXPECT_EQ(qv_find_roots(nullptr, t.sub("link").c_str(), &out.l), 2);  // the same root again
  // The entry that was there before stays first, although no such folder was made by this test.
  EXPECT_EQ(out.items(), (std::vector<std::string>{"/already/there", canon(g.root())}));

  // A given path means the usual places are not searched.
  kivtest::TempDir places;
  GameFixture::under(places.sub("Applications")).add_forever();
  const std::string pa = places.sub("Applications"), pv = places.sub("Volumes"), ph = places.sub("home");
  qv_search_dirs dirs{pa.c_str(), pv.c_str(), ph.c_str()};
  List only;
  // The fixture under Applications is a complete game, so searching the places as well would give
  // 2.
  EXPECT_EQ(qv_find_roots(&dirs, t.sub("link").c_str(), &only.l), 1);
  EXPECT_EQ(only.items(), std::vector<std::string>{canon(g.root())});
}

TEST(Finder, CandidatesInFixedOrder) {
  kivtest::TempDir t;
  // Second is made before First, yet the expected list has First ahead, so the order cannot come
  // from the order of creation.
  fs::create_directories(t.sub("V/Second"));
  fs::create_directories(t.sub("V/First"));
  // The names "lutris-wow" and "123" can only be learned by listing the disk, so these folders
  // must exist before the call.
  fs::create_directories(t.sub("H/Games/lutris-wow/drive_c"));
  fs::create_directories(t.sub("H/.local/share/Steam/steamapps/compatdata/123/pfx"));
  const std::string A = t.sub("A"), V = t.sub("V"), H = t.sub("H");
  qv_search_dirs dirs{A.c_str(), V.c_str(), H.c_str()};
  List out;
  // No "World of Warcraft" folder exists in this tree, nor does A or .wine: these are places to
  // look in, and whether a game is there is not decided at this step.
  qv_wow_candidates(&dirs, &out.l);
  const std::string W = "World of Warcraft";
  // Fifteen entries: one for the applications folder, eight under the home and three for each of
  // the two volumes. Exact equality makes any reordering fail, and the order decides which root a
  // user sees first.
  EXPECT_EQ(out.items(), (std::vector<std::string>{
                             A + "/" + W,
                             H + "/Applications/" + W,
                             H + "/.wine/drive_c/Program Files (x86)/" + W,
                             H + "/.wine/drive_c/Program Files/" + W,
                             H + "/Games/lutris-wow/drive_c/Program Files (x86)/" + W,
                             H + "/Games/lutris-wow/drive_c/Program Files/" + W,
                             H + "/.local/share/Steam/steamapps/compatdata/123/pfx/drive_c/Program Files (x86)/" + W,
                             H + "/.local/share/Steam/steamapps/compatdata/123/pfx/drive_c/Program Files/" + W,
                             H + "/Games/" + W,
                             V + "/First/Applications/" + W,
                             V + "/First/" + W,
                             V + "/First/Games/" + W,
                             V + "/Second/Applications/" + W,
                             V + "/Second/" + W,
                             V + "/Second/Games/" + W,
                         }));

  // An empty home adds none of the home places; a volume folder that cannot
  // be listed adds nothing.
  const std::string none = t.sub("none");
  // The applications entry is still expected although that folder was never made; only the volumes
  // have to be listed.
  qv_search_dirs bare{A.c_str(), none.c_str(), ""};
  List few;
  qv_wow_candidates(&bare, &few.l);
  EXPECT_EQ(few.items(), std::vector<std::string>{A + "/" + W});
}

TEST(Finder, SearchPlacesAndTheBootVolume) {
  kivtest::TempDir t;
  GameFixture apps = GameFixture::under(t.sub("Applications"));
  apps.add_classic_era();
  // The boot volume lists the same applications folder again.
  fs::create_directories(t.sub("Volumes"));
  // Through this link Volumes/Boot/Applications is the first fixture again. Both paths resolve to
  // one root, so three installs are expected below and not four.
  fs::create_directory_symlink(t.path(), t.sub("Volumes/Boot"));
  GameFixture ext = GameFixture::under(t.sub("Volumes/External/Games"));
  ext.add_forever();
  GameFixture wine = GameFixture::under(t.sub("home/.wine/drive_c/Program Files (x86)"));
  wine.add_forever(GameProgram::Windows);

  qv::FinderOptions opt;
  opt.applications_dir = t.sub("Applications");
  opt.volumes_dir = t.sub("Volumes");
  opt.home_dir = t.sub("home");
  // No path is set in the options, so the three places are searched.
  auto installs = qv::find_wow_installs(opt);
  ASSERT_EQ(installs.size(), 3u);
  EXPECT_EQ(installs[0].root, canon(apps.root()));
  EXPECT_EQ(installs[1].root, canon(wine.root()));
  // Volumes come after the home, so the external drive is last even though its fixture was made
  // before the Wine one.
  EXPECT_EQ(installs[2].root, canon(ext.root()));
  ASSERT_EQ(installs[0].flavors.size(), 1u);
  EXPECT_EQ(installs[0].flavors[0].flavor, qv::Flavor::ClassicEra);
  EXPECT_EQ(installs[0].flavors[0].dir, canon(apps.root()) + "/_classic_era_");
}

TEST(Finder, VersionFolderListing) {
  kivtest::TempDir t;
  struct Case {
    const char* what;
    std::vector<std::string> era_forever;                     // which of the two to make
    std::vector<std::pair<std::string, GameProgram>> others;  // other version folders
    std::vector<std::string> want;                            // leaf names listed
  } cases[] = {
      {"both", {"_classic_era_", "_forever_"}, {}, {"_classic_era_", "_forever_"}},
      {"forever only", {"_forever_"}, {}, {"_forever_"}},
      {"era beats others", {"_classic_era_"}, {{"_mine_", GameProgram::MacBundle}}, {"_classic_era_"}},
      {"excluded only",
       {},
       {{"_retail_", GameProgram::MacBundle},
        {"_ptr_", GameProgram::MacBundle},
        {"_anniversary_", GameProgram::MacBundle},
        {"_RETAIL_", GameProgram::MacBundle},
        {"_Classic_Era_PTR_", GameProgram::Windows}},
       {}},
      {"other qualifying",
       {},
       {{"_retail_", GameProgram::MacBundle},
        {"_zeta_", GameProgram::Windows},
        {"_alpha_", GameProgram::MacBundle},
        {"_noprog_", GameProgram::None}},
       {"_alpha_", "_zeta_"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a tree of its own, case0, case1 and so on, so folders of an earlier case
    // cannot be listed in a later one.
    GameFixture g(t.sub("case" + std::to_string(n++) + "/World of Warcraft"));
    for (const auto& v : c.era_forever) g.add_version(v);
    for (const auto& [name, prog] : c.others) g.add_version(name, prog);
    List out;
    qv_flavor_dirs(g.root().c_str(), &out.l);
    std::vector<std::string> leaves;
    for (const auto& p : out.items()) leaves.push_back(fs::path(p).filename().string());
    // The comparison includes order: "_zeta_" is made before "_alpha_" but must be listed after
    // it. In the same case "_noprog_" drops out for want of a game program and "_retail_" for its
    // name.
    EXPECT_EQ(leaves, c.want) << c.what;
  }
}

// Starts from a folder that qualifies, then breaks one part at a time and mends it before breaking
// the next, so each refusal has a single cause.
TEST(Finder, OtherVersionFolderNeedsEveryPart) {
  kivtest::TempDir t;
  GameFixture g = GameFixture::under(t.path());
  std::string v = g.add_version("_mine_");
  EXPECT_EQ(roots_for(g.root()).size(), 1u);
  // The root itself is found, but the typed search has no flavor for "_mine_" and leaves out an
  // install without flavors.
  EXPECT_TRUE(qv::find_wow_installs({g.root(), "", "", ""}).empty());  // no Classic Era or Forever

  fs::remove(v + "/WTF/Config.wtf");
  fs::create_directory(v + "/WTF/Config.wtf");  // a folder where the file should be
  EXPECT_TRUE(roots_for(g.root()).empty());
  // remove deletes an empty folder as well as a file, which clears the way for writing the file
  // again.
  fs::remove(v + "/WTF/Config.wtf");
  // An empty file is enough: the last check of this group passes with it.
  GameFixture::write_file(v + "/WTF/Config.wtf", "");
  fs::remove_all(v + "/Interface");
  EXPECT_TRUE(roots_for(g.root()).empty());
  fs::create_directories(v + "/Interface/AddOns");
  // With the folders back the root counts again, which shows that the refusal just before was due
  // to them alone.
  EXPECT_EQ(roots_for(g.root()).size(), 1u);
  // A version folder that is a file, not a folder, does not count.
  kivtest::TempDir u;
  GameFixture::write_file(u.sub("World of Warcraft/_forever_"), "");
  EXPECT_TRUE(roots_for(u.sub("World of Warcraft")).empty());
}

TEST(Finder, GameProgramTest) {
  kivtest::TempDir t;
  struct Case {
    std::vector<std::string> entries;
    int want;
  } cases[] = {
      {{".app"}, 0},
      {{"a.app"}, 1},
      {{"World of Warcraft.APP"}, 0},  // exact letter case for ".app"
      {{"WOW.EXE"}, 1},                // Windows names ignore case
      {{"WowForever.exe"}, 1},
      {{"Wow.exe.bak", "readme.txt"}, 0},
      {{}, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string dir = t.sub("d");
    dir += std::to_string(n++);
    // Made here and not left to write_file, because the last case has no entries and still needs
    // an existing folder.
    fs::create_directories(dir);
    for (const auto& e : c.entries) GameFixture::write_file(dir + "/" + e, "");
    // The result is compared as a number, so a yes must be exactly 1. The guard keeps the failure
    // message from reading entry 0 of an empty list.
    EXPECT_EQ(qv_has_game_program(dir.c_str()), c.want) << (c.entries.empty() ? "" : c.entries[0]);
  }
  // A missing folder must give 0; an error code such as -1 would count as true here.
  EXPECT_FALSE(qv_has_game_program(t.sub("missing").c_str()));
}

TEST(Finder, TypedInstalls) {
  kivtest::TempDir t;
  GameFixture both = GameFixture::under(t.sub("both/"));
  both.add_forever();
  both.add_classic_era();
  // The doubled and trailing slashes must not reach the result, which is compared with the
  // canonical root.
  auto r = qv::find_wow_installs({t.sub("both//World of Warcraft/"), "", "", ""});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].root, canon(both.root()));
  ASSERT_EQ(r[0].flavors.size(), 2u);
  // Forever was added first, so the order of flavors is fixed and does not follow creation.
  EXPECT_EQ(r[0].flavors[0].flavor, qv::Flavor::ClassicEra);
  EXPECT_EQ(r[0].flavors[1].flavor, qv::Flavor::Forever);
  EXPECT_EQ(r[0].flavors[1].dir, canon(both.root()) + "/_forever_");

  GameFixture fo = GameFixture::under(t.sub("fo"));
  fo.add_forever();
  // The line feed is trimmed before the climb, so a version folder pasted with its line end still
  // leads to the root above it.
  r = qv::find_wow_installs({fo.root() + "/_forever_\n", "", "", ""});
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].flavors.size(), 1u);
  // Compared as a number to pin the value of Forever at 1; renumbering the enum would fail here.
  EXPECT_EQ(static_cast<int>(r[0].flavors[0].flavor), 1);

  EXPECT_TRUE(qv::find_wow_installs({t.sub("nothing"), "", "", ""}).empty());
  // A name of 5000 characters is longer than file systems commonly allow; it must end in an empty
  // result, not in a crash or an exception.
  EXPECT_TRUE(qv::find_wow_installs({std::string(5000, 'p'), "", "", ""}).empty());
  EXPECT_STREQ(qv::flavor_dir_name(qv::Flavor::ClassicEra), "_classic_era_");
  // Numbers that stand for no flavor, 7 here and -1 below, fall back to the Forever name, so the
  // caller still gets a usable string.
  EXPECT_STREQ(qv::flavor_dir_name(static_cast<qv::Flavor>(7)), "_forever_");
  EXPECT_STREQ(qv::flavor_dir_name(-1), "_forever_");
}

}  // namespace
