/*
 * Drives `kiv::Kiv` through the step before an install: reading a suite zip and building the plan
 * shown to the player. `prepare_install` unpacks the zip into a numbered folder under the temp
 * directory, checks what it holds and returns a plan that is either ready, with one target for
 * each game version found, or refused with words that say why. `refresh` scans the game folders
 * again and rewrites a ready plan, and `confirm_text` has words only once a plan is ready. The
 * unzip folder belongs to the `Kiv` object, so several tests use inner blocks to see what is left
 * after its destructor. The tests here stop short of running the install.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/install_plan.h"
#include "ops_world.h"

namespace {

using opstest::GameFixture;
using opstest::SuiteZip;
using opstest::World;
using opstest::zip_folders;

namespace fsys = std::filesystem;

// The closing line of the refusals checked below, so a refused zip also tells the player that the
// game is untouched.
const char kNothing[] = "Nothing was changed in your game.";
// Headline shared by the rows E1 to E4 of RefusalRows; the line after it names the part at fault.
const char kNotComplete[] = "This zip is not a complete Dovrane Suite.";

// The file name stays 1.4.0 unless a test passes another, even when `s` carries a different
// version, so the versions the tests expect come from the add-ons inside and not from the name.
// Writing the same name again replaces the zip at that path.
std::string write_zip(World& w, const SuiteZip& s = {}, const std::string& name = "DovraneSuite-1.4.0.zip") {
  return w.tmp.write("downloads/" + name, opstest::suite_zip(s));
}

// Commas go between the names up to the last two, which are joined by "and" with no comma before
// it.
TEST(InstallPlan, AndList) {
  EXPECT_EQ(kiv::and_list({}), "");
  EXPECT_EQ(kiv::and_list({"A"}), "A");
  EXPECT_EQ(kiv::and_list({"A", "B"}), "A and B");
  EXPECT_EQ(kiv::and_list({"A", "B", "C"}), "A, B and C");
}

TEST(InstallPlan, JobsByRootGroupInTheOrderOfFirstChoice) {
  using qv::Flavor;
  // The expected jobs are pairs of a root and its versions, both in order: the checks go by index,
  // so a right grouping in the wrong order fails.
  struct Case {
    const char* name;
    std::vector<kiv::InstallChoice> chosen;
    std::vector<std::pair<std::string, std::vector<Flavor>>> jobs;
  };
  const std::vector<Case> cases = {
      {"nothing checked", {}, {}},
      {"one root, both versions",
       {{"/a", Flavor::ClassicEra}, {"/a", Flavor::Forever}},
       {{"/a", {Flavor::ClassicEra, Flavor::Forever}}}},
      // A root's versions come together even when another root's box lies
      // between them; the roots keep the order of their first box.
      {"interleaved roots",
       {{"/b", Flavor::Forever}, {"/a", Flavor::ClassicEra}, {"/b", Flavor::ClassicEra}},
       {{"/b", {Flavor::Forever, Flavor::ClassicEra}}, {"/a", {Flavor::ClassicEra}}}},
      // Roots are compared as written: a trailing slash names another root.
      {"no folding of names",
       {{"/a", Flavor::Forever}, {"/a/", Flavor::Forever}},
       {{"/a", {Flavor::Forever}}, {"/a/", {Flavor::Forever}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<kiv::InstallJob> jobs = kiv::jobs_by_root(c.chosen);
    // This has to stop the test on a mismatch, because the loop indexes both lists with the same
    // `i`.
    ASSERT_EQ(jobs.size(), c.jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      EXPECT_EQ(jobs[i].root, c.jobs[i].first);
      EXPECT_EQ(jobs[i].flavors, c.jobs[i].second);
      EXPECT_FALSE(jobs[i].confirmed);  // only the user's yes confirms a job
    }
  }
}

// A leftover is recognised by its whole name, the prefix, a zero-padded time and a number made of
// digits, and by being a folder or a link. The folder of the plan in use matches the name too and
// must survive.
TEST(InstallPlan, LeftoverFoldersOnlyOursAndNotTheCurrentOne) {
  World w;
  const std::string zip = write_zip(w);
  const std::string outside = w.tmp.sub("outside");
  GameFixture::write_file(outside + "/keep.txt", "keep");
  kiv::Kiv kiv(w.env());
  ASSERT_TRUE(kiv.prepare_install(zip).ready);
  // The temp folder held no unzip folder before, so the first number, 1, is used. The name is kept
  // for the listing below.
  const std::string current = zip_folders(w.temp()).at(0);
  EXPECT_EQ(current, "dovrane-kiv-zip-2024-05-01_18-30-07-1");

  const std::string t = w.temp() + "/";
  // Two digits and a filled subfolder: the number may be longer than one digit, and the removal
  // has to go down into the folder.
  GameFixture::make_dirs(t + "dovrane-kiv-zip-2024-05-01_18-30-07-12/payload");
  GameFixture::make_dirs(t + "dovrane-kiv-zip-2024-05-01_18-30-07");     // no number
  GameFixture::make_dirs(t + "dovrane-kiv-zip-2024-5-01_18-30-07-1");    // one-digit month
  GameFixture::make_dirs(t + "dovrane-kiv-zip-2024-05-01_18-30-07-1x");  // not all digits
  // The name fits the pattern, but a plain file is not an unzip folder, so it stays.
  GameFixture::write_file(t + "dovrane-kiv-zip-2024-05-01_18-30-07-3", "a file");
  // The name fits here as well. The link itself is removed and counted, while the folder it points
  // to keeps its file.
  fsys::create_directory_symlink(outside, t + "dovrane-kiv-zip-2024-05-01_18-30-07-4");

  EXPECT_EQ(kiv.remove_leftover_zip_folders(), 2) << "the -12 folder and the link";
  // Six entries were planted beside the current folder, seven in all; two go and these five stay,
  // listed in byte order, which puts "2024-05" before "2024-5".
  EXPECT_EQ(opstest::names_in(w.temp()),
            (std::vector<std::string>{"dovrane-kiv-zip-2024-05-01_18-30-07", current,
                                      "dovrane-kiv-zip-2024-05-01_18-30-07-1x", "dovrane-kiv-zip-2024-05-01_18-30-07-3",
                                      "dovrane-kiv-zip-2024-5-01_18-30-07-1"}));
  EXPECT_EQ(opstest::TempDir::read(outside + "/keep.txt"), "keep") << "a link's target is never touched";

  // With no temp directory known there is nowhere to look, so the count is 0 rather than an error.
  kiv::Env no_temp = w.env();
  no_temp.temp_dir.clear();
  EXPECT_EQ(kiv::Kiv(no_temp).remove_leftover_zip_folders(), 0);
}

TEST(InstallPlan, ReadyPlanWithTargetsAndANewFolderEachTime) {
  World w;
  const std::string era = w.game.add_classic_era();
  // One version has an older suite and the other has none, so the two targets must show different
  // actions: an update and a fresh install.
  opstest::install_suite(era, "1.3.0");
  w.game.add_forever();
  const std::string zip = write_zip(w);
  std::string first;
  {
    kiv::Kiv kiv(w.env());
    const kiv::InstallPlan& plan = kiv.prepare_install(zip);
    ASSERT_TRUE(plan.ready) << plan.words.headline;
    EXPECT_EQ(plan.zip, zip);
    EXPECT_EQ(plan.version, "1.4.0");
    // Nothing has signed this zip. That does not block the plan: it stays ready and says so in its
    // second line.
    EXPECT_EQ(plan.release_kind, qv::ReleaseKind::CannotConfirm);
    EXPECT_EQ(plan.words.headline, "This zip holds Dovrane Suite 1.4.0.");
    ASSERT_EQ(plan.words.lines.size(), 2u);
    // An older version is installed: the plan does not say that nothing is.
    EXPECT_EQ(plan.words.lines[0],
              "Dovrane Suite 1.3.0 is installed in Classic Era. Choose where 1.4.0 should go, then press Install.");
    // `rfind` with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(plan.words.lines[1].rfind("Developer build: ", 0), 0u) << plan.words.lines[1];
    EXPECT_EQ(plan.words.lines[1], plan.release_text);
    ASSERT_EQ(plan.targets.size(), 2u);
    EXPECT_EQ(plan.targets[0].root, w.root());
    EXPECT_EQ(plan.targets[0].title, "Classic Era");
    EXPECT_EQ(plan.targets[0].status, "Dovrane Suite 1.3.0 is installed.");
    EXPECT_EQ(plan.targets[0].action, "Update 1.3.0 to 1.4.0.");
    EXPECT_EQ(plan.targets[1].flavor, qv::Flavor::Forever);
    EXPECT_EQ(plan.targets[1].action, "Install 1.4.0.");
    EXPECT_FALSE(plan.targets[0].installed_already);
    EXPECT_FALSE(plan.targets[1].installed_already);
    first = zip_folders(w.temp()).at(0);
    EXPECT_TRUE(fsys::is_regular_file(w.temp() + "/" + first + "/payload/DovraneSuite/DovraneSuite.toc"));

    // The same second again: the number makes a new name; the old folder goes.
    ASSERT_TRUE(kiv.prepare_install(zip).ready);
    // The second attempt uses number 2, and folder 1 is gone, so one `Kiv` holds at most one
    // unpacked zip here.
    EXPECT_EQ(zip_folders(w.temp()), std::vector<std::string>{"dovrane-kiv-zip-2024-05-01_18-30-07-2"});

    // Targets follow every scan while the plan is ready.
    opstest::install_suite(w.root() + "/_forever_", "1.4.0");
    // Classic Era still has 1.3.0, so `installed_already` is true only where the installed version
    // equals the zip's. The first line then names just the place that has 1.4.0 and leaves the
    // older copy to its own target.
    kiv.refresh();
    EXPECT_EQ(kiv.plan().targets[1].action, "Install 1.4.0 again (it is already installed).");
    EXPECT_TRUE(kiv.plan().targets[1].installed_already);
    EXPECT_FALSE(kiv.plan().targets[0].installed_already);
    // The plan's first line follows the scan too, so it no longer says that
    // nothing has been installed.
    EXPECT_EQ(kiv.plan().words.lines[0],
              "Dovrane Suite 1.4.0 is installed in WoW Forever. Choose where else it should go, then press Install.");
    EXPECT_EQ(kiv.plan().words.lines[1], kiv.plan().release_text);
    // Now both folders hold the zip's version, so there is no "else" left to offer and the line
    // changes to repair.
    opstest::install_suite(era, "1.4.0");
    kiv.refresh();
    EXPECT_EQ(kiv.plan().words.lines[0],
              "Dovrane Suite 1.4.0 is installed in every game folder found. Install it again only to repair a copy.");
  }
  EXPECT_TRUE(zip_folders(w.temp()).empty()) << "the destructor removes the unzip folder";
}

// Being ready depends on the zip, not on finding a game: the target list is empty and the first
// line explains why.
TEST(InstallPlan, NoGameFoundIsStillReady) {
  World w;
  kiv::Kiv kiv(w.env());
  const kiv::InstallPlan& plan = kiv.prepare_install(write_zip(w));
  ASSERT_TRUE(plan.ready);
  EXPECT_TRUE(plan.targets.empty());
  EXPECT_EQ(plan.words.lines.at(0), "World of Warcraft was not found, so there is nowhere to install it yet.");
}

// The upper limit from the accepted side: 29 digits plus ".a" make 31 characters. RefusalRows has
// the other side, where 32 are refused. A letter after the dot is allowed too.
TEST(InstallPlan, VersionsOf31CharactersAreAccepted) {
  World w;
  SuiteZip s;
  s.version = std::string(29, '1') + ".a";
  ASSERT_EQ(s.version.size(), 31u);
  kiv::Kiv kiv(w.env());
  EXPECT_TRUE(kiv.prepare_install(write_zip(w, s)).ready);
}

// Every refusal: the words, a plan that is not ready but keeps the zip path,
// and no unzip folder left behind.
TEST(InstallPlan, RefusalRows) {
  struct Case {
    const char* what;
    SuiteZip zip;
    std::string raw;  // zip bytes instead of a suite zip
    kiv::Words words;
  };
  // A folder that is absent and a folder without its toc give the same words, since either way
  // that add-on is missing.
  SuiteZip missing;
  missing.missing = "DovraneSuite_RouteData";
  SuiteZip no_toc;
  no_toc.no_toc = "DovraneSuite";
  SuiteZip no_version;
  no_version.odd_folder = "DovraneSuite_Plans";
  no_version.odd_version = "";
  // The copies take over `odd_folder` from `no_version`, so just the version text of
  // DovraneSuite_Plans differs from row to row.
  SuiteZip slash = no_version, underscore = no_version, long_version = no_version;
  slash.odd_version = "1.4/0";
  underscore.odd_version = "1.4_0";
  long_version.odd_version = std::string(32, '1');
  // Four folders stay at 1.4.0 and one says 1.4.1; both are plain versions, so it is the
  // disagreement that refuses the zip.
  SuiteZip differ;
  differ.odd_folder = "DovraneSuite_QuestData";
  differ.odd_version = "1.4.1";
  SuiteZip no_marker;
  no_marker.standin = false;
  SuiteZip ui;
  ui.thandrel_sub = "UI";
  // Spelt in other letter cases: the installer compares them case-blind, so
  // the plan must not offer an install that would be refused.
  SuiteZip ui_mixed = ui, engine_upper = ui;
  ui_mixed.thandrel_sub = "Ui";
  engine_upper.thandrel_sub = "ENGINE";
  // One file under a sixth top folder is enough to refuse the zip, although the five expected
  // folders are all there.
  SuiteZip outside;
  outside.extra.push_back(kivtest::zip_file("Other/readme.txt", "x"));
  const std::string standin_line = "Dovrane Kiv does not install it.";
  const Case cases[] = {
      {"E1 folder missing", missing, "", {kNotComplete, {"DovraneSuite_RouteData is missing from it.", kNothing}}},
      {"E1 toc missing", no_toc, "", {kNotComplete, {"DovraneSuite is missing from it.", kNothing}}},
      {"E2", no_version, "", {kNotComplete, {"DovraneSuite_Plans has no version written in it.", kNothing}}},
      {"E3 slash",
       slash,
       "",
       {kNotComplete, {"The version written in DovraneSuite_Plans is not a plain version number.", kNothing}}},
      {"E3 underscore",
       underscore,
       "",
       {kNotComplete, {"The version written in DovraneSuite_Plans is not a plain version number.", kNothing}}},
      {"E3 32 characters",
       long_version,
       "",
       {kNotComplete, {"The version written in DovraneSuite_Plans is not a plain version number.", kNothing}}},
      {"E4", differ, "", {kNotComplete, {"Its parts are different versions (1.4.0 and 1.4.1).", kNothing}}},
      {"E5 no marker",
       no_marker,
       "",
       {"This zip holds a full old Thandrel add-on, not the Dovrane Suite stand-in.", {standin_line, kNothing}}},
      {"E5 UI folder",
       ui,
       "",
       {"This zip holds a full old Thandrel add-on, not the Dovrane Suite stand-in.", {standin_line, kNothing}}},
      {"E5 Ui folder",
       ui_mixed,
       "",
       {"This zip holds a full old Thandrel add-on, not the Dovrane Suite stand-in.", {standin_line, kNothing}}},
      {"E5 ENGINE folder",
       engine_upper,
       "",
       {"This zip holds a full old Thandrel add-on, not the Dovrane Suite stand-in.", {standin_line, kNothing}}},
      {"D not a zip",
       {},
       "this is not a zip file at all",
       {"This file is not a zip file, or it is damaged.", {kNothing}}},
      {"D outside the top folders",
       outside,
       "",
       {"This is not the Dovrane Suite add-ons zip.",
        {"Choose the zip named like DovraneSuite-0.9.0.zip. It holds five folders: DovraneSuite, "
         "DovraneSuite_QuestData, DovraneSuite_RouteData, DovraneSuite_Plans and Thandrel.",
         kNothing}}},
  };
  // Each row gets its own World, so the checks for an empty temp folder and for no scan cannot be
  // upset by an earlier row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    w.game.add_forever();
    // Raw bytes win over the `zip` field when they are given, which is why that row leaves its
    // SuiteZip at the defaults.
    const std::string zip = c.raw.empty() ? write_zip(w, c.zip) : w.tmp.write("downloads/x.zip", c.raw);
    kiv::Kiv kiv(w.env());
    const kiv::InstallPlan& plan = kiv.prepare_install(zip);
    EXPECT_FALSE(plan.ready);
    EXPECT_EQ(plan.zip, zip);
    EXPECT_EQ(plan.words, c.words);
    EXPECT_TRUE(plan.targets.empty());
    // The version stays empty even in rows where four folders carry a readable 1.4.0, so a refused
    // plan offers nothing to install.
    EXPECT_TRUE(plan.version.empty());
    EXPECT_TRUE(zip_folders(w.temp()).empty()) << "the attempt's folder is removed";
    EXPECT_TRUE(kiv.overview().installs.empty()) << "a refused zip makes no scan";
  }
}

TEST(InstallPlan, NoTemporaryFolderAndAllNamesTaken) {
  World w;
  const std::string zip = write_zip(w);
  kiv::Env e = w.env();
  e.temp_dir.clear();
  {
    kiv::Kiv kiv(e);
    const kiv::InstallPlan& plan = kiv.prepare_install(zip);
    EXPECT_FALSE(plan.ready);
    EXPECT_EQ(plan.words,
              (kiv::Words{"The temporary folder could not be found, so the zip was not unpacked.", {kNothing}}));
  }
  // The names start at 1 because a new `Kiv` starts counting there. With 1 to 100 taken, one
  // attempt runs out of names and refuses instead of reusing a folder. The count carries on in the
  // same object, which lets the second attempt succeed.
  for (int i = 1; i <= 100; ++i)
    GameFixture::make_dirs(w.temp() + "/dovrane-kiv-zip-2024-05-01_18-30-07-" + std::to_string(i));
  kiv::Kiv kiv(w.env());
  const kiv::InstallPlan& plan = kiv.prepare_install(zip);
  EXPECT_FALSE(plan.ready);
  EXPECT_EQ(plan.words, (kiv::Words{"The zip could not be unpacked into the temporary folder.", {kNothing}}));
  EXPECT_EQ(opstest::names_in(w.temp()).size(), 100u) << "none of the taken folders was touched";
  // The 101st name is free for the next try.
  EXPECT_TRUE(kiv.prepare_install(zip).ready);
}

// A link at the next name counts as a taken name, so the unpacking moves on to number 2. The
// destructor then removes only the folder this `Kiv` made, unlike `remove_leftover_zip_folders`,
// which does take away such a link.
TEST(InstallPlan, APlantedLinkAtTheFolderNameIsNeverFollowed) {
  World w;
  const std::string zip = write_zip(w);
  const std::string outside = w.tmp.sub("outside");
  GameFixture::make_dirs(outside);
  const std::string planted = w.temp() + "/dovrane-kiv-zip-2024-05-01_18-30-07-1";
  fsys::create_directory_symlink(outside, planted);
  {
    kiv::Kiv kiv(w.env());
    ASSERT_TRUE(kiv.prepare_install(zip).ready);
    EXPECT_TRUE(opstest::names_in(outside).empty()) << "nothing was unpacked through the link";
    EXPECT_TRUE(fsys::is_directory(w.temp() + "/dovrane-kiv-zip-2024-05-01_18-30-07-2/payload/Thandrel"));
  }
  EXPECT_TRUE(fsys::is_symlink(planted)) << "discarding the plan leaves the link alone";
  EXPECT_TRUE(fsys::is_directory(outside));
}

TEST(InstallPlan, SignedReleaseList) {
  opstest::Signer signer;
  // The signing needs a working openssl, so a machine without one skips the test rather than
  // failing it.
  if (!signer.ok()) GTEST_SKIP() << "openssl cannot make a test key";
  World w;
  w.game.add_forever();
  const std::string zip = write_zip(w);
  kiv::Env e = w.env();
  // The three blocks share this key and the same zip path. They run in order, and each signs again
  // before making its own `Kiv`.
  e.release_key = signer.public_key();

  {  // Confirmed by the list: the list's own sentence.
    signer.sign_release(zip, "1.4.0");
    kiv::Kiv kiv(e);
    const kiv::InstallPlan& plan = kiv.prepare_install(zip);
    ASSERT_TRUE(plan.ready) << plan.words.headline;
    EXPECT_EQ(plan.release_kind, qv::ReleaseKind::Confirmed);
    EXPECT_EQ(plan.release_text,
              "Signed by Dovrane Suite (Halvern Holdings LLC): this zip is on its release list for 1.4.0, "
              "unchanged.");
    EXPECT_EQ(plan.words.lines.at(1), plan.release_text);
  }
  {  // Row G: the list is for another version.
    // The signature itself is good, but it speaks for 1.5.0 while the add-ons say 1.4.0, and that
    // mismatch alone refuses the plan.
    signer.sign_release(zip, "1.5.0");
    kiv::Kiv kiv(e);
    const kiv::InstallPlan& plan = kiv.prepare_install(zip);
    EXPECT_FALSE(plan.ready);
    EXPECT_EQ(plan.words,
              (kiv::Words{"Dovrane Kiv will not install this zip.",
                          {"Its signed release list is for 1.5.0 but the add-ons inside are 1.4.0.", kNothing}}));
    EXPECT_TRUE(zip_folders(w.temp()).empty());
    // The one install is the WoW Forever folder. Unlike the rows of RefusalRows, this zip passes
    // the checks of its contents first, so the scan has happened before the list refuses it.
    EXPECT_EQ(kiv.overview().installs.size(), 1u) << "the plan was briefly ready and scanned";
  }
  {  // Row C: the zip changed after it was listed.
    // The order matters: the list must describe the old bytes before the zip is overwritten at the
    // same path.
    signer.sign_release(zip, "1.4.0");
    w.tmp.write("downloads/DovraneSuite-1.4.0.zip", opstest::suite_zip(SuiteZip{.version = "1.4.1"}));
    kiv::Kiv kiv(e);
    const kiv::InstallPlan& plan = kiv.prepare_install(zip);
    EXPECT_FALSE(plan.ready);
    EXPECT_EQ(plan.words.headline, "Dovrane Kiv will not install this zip.");
    ASSERT_EQ(plan.words.lines.size(), 3u);
    // The reason comes first, but its wording is not fixed here; the advice and the closing line
    // are.
    EXPECT_FALSE(plan.words.lines[0].empty());
    EXPECT_EQ(plan.words.lines[1], "Download Dovrane Suite again from where you got it.");
    EXPECT_EQ(plan.words.lines[2], kNothing);
    EXPECT_TRUE(zip_folders(w.temp()).empty());
  }
}

TEST(InstallPlan, ConfirmText) {
  World w;
  w.game.add_classic_era();
  w.game.add_forever();
  kiv::Kiv kiv(w.env());
  // Asked before `prepare_install`, so there is nothing to confirm and the text is empty.
  EXPECT_EQ(kiv.confirm_text(w.root(), {qv::Flavor::ClassicEra}), "") << "no plan ready";
  ASSERT_TRUE(kiv.prepare_install(write_zip(w)).ready);
  const std::string want =
      "Install Dovrane Suite 1.4.0 into Classic Era and WoW Forever?\n\n"
      "Game folder: " +
      w.root() +
      "/\n"
      "Classic Era: Install 1.4.0.\n"
      "WoW Forever: Install 1.4.0.\n"
      "\nBefore anything changes, your add-on folders and settings are copied to:\n" +
      w.backups() +
      "\n\n"
      "World of Warcraft must be closed. If any step fails, everything is put back as it was. Your saved data, "
      "your auction prices and your other add-ons are not changed.";
  // The root is passed with a trailing slash and still matches the targets, and the text shows
  // that slash just once. `jobs_by_root` differs: it treats the two spellings as separate roots.
  EXPECT_EQ(kiv.confirm_text(w.root() + "/", {qv::Flavor::ClassicEra, qv::Flavor::Forever}), want);
  const std::string other = kiv.confirm_text("/elsewhere", {qv::Flavor::Forever});
  // The search includes the colon and space, so it finds a target's line and not the version name
  // in the question at the top.
  EXPECT_EQ(other.find("WoW Forever: "), std::string::npos) << "no target of another root";
}

}  // namespace

namespace {

// The plan's first line says what is there: nothing at all, only a partly
// installed copy, or other versions of the suite (an older one everywhere).
TEST(InstallPlan, FirstLineSaysWhatIsInstalledNow) {
  // One plan is prepared once and then only refreshed, so each new first line comes from the scan
  // alone.
  World w;
  const std::string era = w.game.add_classic_era();
  const std::string forever = w.game.add_forever();
  const std::string zip = write_zip(w);
  kiv::Kiv kiv(w.env());
  ASSERT_TRUE(kiv.prepare_install(zip).ready);
  EXPECT_EQ(kiv.plan().words.lines[0],
            "Nothing has been installed yet. Choose where it should go, then press Install.");

  opstest::install_suite(era, "1.3.9");
  // Taking away one of the folders leaves a partial copy. It is not "nothing", yet no version can
  // be named as installed, so the line points to the targets below.
  fsys::remove_all(era + "/Interface/AddOns/DovraneSuite_RouteData");
  kiv.refresh();
  EXPECT_EQ(kiv.plan().words.lines[0],
            "Each game version below says what installing 1.4.0 does there. Choose where it should go, then press "
            "Install.");

  // This also completes the partial Classic Era copy. Both places share one version, so it is
  // named once with the two places joined.
  for (const std::string& dir : {era, forever}) opstest::install_suite(dir, "1.3.9");
  kiv.refresh();
  EXPECT_EQ(kiv.plan().words.lines[0],
            "Dovrane Suite 1.3.9 is installed in Classic Era and WoW Forever. Choose where 1.4.0 should go, then "
            "press Install.");
  // With different versions, each is paired with its own place: 1.3.9 for Classic Era and 1.3.8
  // for WoW Forever.
  opstest::install_suite(forever, "1.3.8");
  kiv.refresh();
  EXPECT_EQ(kiv.plan().words.lines[0],
            "Dovrane Suite 1.3.9 is installed in Classic Era and 1.3.8 in WoW Forever. Choose where 1.4.0 should go, "
            "then press Install.");
}

}  // namespace
