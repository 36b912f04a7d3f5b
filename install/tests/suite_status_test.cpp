// Installed suite status: the five states, the in-memory ".toc" readers and
// the version comparison.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "install/plans_tocs.h"
#include "install/qvc/qv_payload.h"
#include "install/suite_status.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/tempdir.h"

namespace fs = std::filesystem;
using kivtest::GameFixture;
using kivtest::suite_toc;

namespace {

// Turns each CRLF into LF by erasing only the carriage return, so a lone one with no line feed
// after it stays. For example "a\r\nb" becomes "a\nb".
std::string lf_only(std::string text) {
  // The loop has no step part because the condition does the work: it searches again from the
  // start after each erase and ends when no pair is left.
  for (std::size_t i; (i = text.find("\r\n")) != std::string::npos;) text.erase(i, 1);
  return text;
}

// The plans folder as Dovrane Kiv makes it before the suite is installed.
void own_plans_folder(const std::string& addons) {
  // Writes the .toc files with the default version. Their text must come from plans_addon_tocs()
  // itself, since a .toc with other text makes the folder count as part of the suite.
  for (const qv::PlansAddonToc& toc : qv::plans_addon_tocs())
    GameFixture::write_file(addons + "/DovraneSuite_Plans/" + toc.name, toc.text);
  // The data files are recognised by name, so the same placeholder text serves for all of them.
  for (const char* name : qv_plans_data) GameFixture::write_file(addons + "/DovraneSuite_Plans/" + name, "X = {}\n");
}

// As the table expects them, the states are 0 for no suite, 1 for complete, 2 for partial or
// damaged, 3 for whole but with differing versions, and 4 for only the earlier add-on. The version
// is the main folder's, or Thandrel's in state 4, and is empty when the main folder is missing in
// any other state.
TEST(SuiteStatus, StatesOfAGameVersionFolder) {
  auto addons = [](const std::string& v) { return v + "/Interface/AddOns"; };
  struct Case {
    // This label is more than a message: the loop below looks for ".toc is a folder" in it to
    // decide whether a damaged file is expected.
    const char* what;
    std::function<void(const std::string& v)> make;
    int state;
    const char* version;
    bool has_code;
  } cases[] = {
      {"empty AddOns", [](const std::string&) {}, 0, "", false},
      {"complete", [&](const std::string& v) { kivtest::write_suite(addons(v), {}); }, 1, "2.1.0", false},
      {"complete, other add-ons beside it",
       [&](const std::string& v) {
         // DovraneSuite_Data shares the suite's prefix but is not one of its folders, so folders
         // have to be matched by whole name and the state stays 1.
         kivtest::write_suite(addons(v), {});
         GameFixture::add_addon(v, "Lodemark");
         GameFixture::add_addon(v, "DovraneSuite_Data");
       },
       1, "2.1.0", false},
      {"Thandrel still holds Core",
       [&](const std::string& v) {
         kivtest::write_suite(addons(v), {});
         GameFixture::make_dirs(addons(v) + "/Thandrel/Core");
       },
       2, "2.1.0", true},
      {"Thandrel holds a code folder spelt in other letters",
       [&](const std::string& v) {
         kivtest::write_suite(addons(v), {});
         // On a file system that tells upper and lower case apart, this is found only if the names
         // inside Thandrel are compared without regard to case.
         GameFixture::make_dirs(addons(v) + "/Thandrel/uI");
       },
       2, "2.1.0", true},
      {"Thandrel holds a file named Engine",
       [&](const std::string& v) {
         kivtest::write_suite(addons(v), {});
         // The name alone counts here: an empty plain file is treated like a code folder.
         GameFixture::write_file(addons(v) + "/Thandrel/Engine", "");
       },
       2, "2.1.0", true},
      {"only the earlier add-on",
       [&](const std::string& v) { GameFixture::add_addon(v, "Thandrel", suite_toc("Thandrel", "1.9.3")); }, 4, "1.9.3",
       true},
      {"only the stand-in",
       [&](const std::string& v) { GameFixture::add_addon(v, "Thandrel", suite_toc("Thandrel", "2.1.0", true)); }, 2,
       "", false},
      {"earlier add-on with one new folder",
       [&](const std::string& v) {
         GameFixture::add_addon(v, "Thandrel", suite_toc("Thandrel", "1.9.3"));
         // This .toc is not the text the program writes itself, so the folder counts as a suite
         // folder and the state is 2, not 4. The version is empty because DovraneSuite is missing,
         // although both .toc files carry one.
         GameFixture::add_addon(v, "DovraneSuite_Plans", suite_toc("P", "2.1.0"));
       },
       2, "", true},
      {"mixed versions",
       [&](const std::string& v) {
         kivtest::write_suite(addons(v), {});
         // Every folder still has a readable version, which is what separates state 3 from state
         // 2. The version reported is the main folder's 2.1.0, not the 2.0.9 of the plans folder.
         GameFixture::add_addon(v, "DovraneSuite_Plans", suite_toc("P", "2.0.9"));
       },
       3, "2.1.0", false},
      {"a version line without a value",
       [&](const std::string& v) {
         kivtest::write_suite(addons(v), {});
         // The first Version line decides even when it is empty. If the reader went on to the
         // second line it would find 2.1.0 and wrongly report a complete suite.
         GameFixture::add_addon(v, "DovraneSuite_RouteData", "## Version:\n## Version: 2.1.0\n");
       },
       2, "2.1.0", false},
      {"a folder missing",
       [&](const std::string& v) {
         kivtest::write_suite(addons(v), {});
         fs::remove_all(addons(v) + "/DovraneSuite_QuestData");
       },
       2, "2.1.0", false},
      {"main folder missing",
       [&](const std::string& v) {
         kivtest::write_suite(addons(v), {});
         // The other folders still say 2.1.0, but none of them stands in for the main folder's
         // version.
         fs::remove_all(addons(v) + "/DovraneSuite");
       },
       2, "", false},
      {"a .toc that is missing",
       [&](const std::string& v) {
         kivtest::write_suite(addons(v), {});
         fs::remove(addons(v) + "/DovraneSuite_Plans/DovraneSuite_Plans.toc");
       },
       2, "2.1.0", false},
      // A plans folder only sends, tickets or prices made is not the suite.
      {"only the program's own plans folder", [&](const std::string& v) { own_plans_folder(addons(v)); }, 0, "", false},
      {"the program's plans folder with LF line ends and another version",
       [&](const std::string& v) {
         own_plans_folder(addons(v));
         // The program's own .toc has to be recognised whatever its line ends and version. This
         // relies on entry 0 of plans_addon_tocs() being the text of DovraneSuite_Plans.toc.
         GameFixture::write_file(addons(v) + "/DovraneSuite_Plans/DovraneSuite_Plans.toc",
                                 lf_only(qv::plans_addon_tocs("1.0.0")[0].text));
       },
       0, "", false},
      {"an empty plans folder",
       [&](const std::string& v) { GameFixture::make_dirs(addons(v) + "/DovraneSuite_Plans"); }, 0, "", false},
      {"the program's plans folder and a file of another kind",
       [&](const std::string& v) {
         own_plans_folder(addons(v));
         // A single file the program would not have made is enough to end the exception for its
         // own plans folder, so the state goes from 0 to 2.
         GameFixture::write_file(addons(v) + "/DovraneSuite_Plans/Other.lua", "");
       },
       2, "", false},
      {"the program's plans folder with an edited .toc",
       [&](const std::string& v) {
         own_plans_folder(addons(v));
         GameFixture::write_file(addons(v) + "/DovraneSuite_Plans/DovraneSuite_Plans_Forever.toc", "## Version: 1\n");
       },
       2, "", false},
      {"the program's plans folder with a data file that is a folder",
       [&](const std::string& v) {
         own_plans_folder(addons(v));
         // The file has to go first, because a folder cannot be made under a name that a file
         // holds.
         fs::remove(addons(v) + "/DovraneSuite_Plans/Prices.lua");
         GameFixture::make_dirs(addons(v) + "/DovraneSuite_Plans/Prices.lua");
       },
       2, "", false},
      // The program's own files never change what the other folders say:
      // beside only the earlier add-on the state stays 4.
      {"the program's plans folder beside only the earlier add-on",
       [&](const std::string& v) {
         GameFixture::add_addon(v, "Thandrel", suite_toc("Thandrel", "1.9.3"));
         own_plans_folder(addons(v));
       },
       4, "1.9.3", true},
      {"the program's plans folder with a kept unreadable copy and a write's temporary file",
       [&](const std::string& v) {
         own_plans_folder(addons(v));
         // Copies may carry a time stamp or a short mark with a number after it, and a write may
         // leave its temporary file behind. All three still belong to the program, so the state
         // stays 0.
         GameFixture::write_file(addons(v) + "/DovraneSuite_Plans/Plans-unreadable-2024-03-05_14-07-09.lua", "x");
         GameFixture::write_file(addons(v) + "/DovraneSuite_Plans/Plans-unreadable-S-2.lua", "x");
         GameFixture::write_file(addons(v) + "/DovraneSuite_Plans/Tickets.lua.kiv-new123-4", "x");
       },
       0, "", false},
      {"an unreadable copy beside only the earlier add-on",
       [&](const std::string& v) {
         GameFixture::add_addon(v, "Thandrel", suite_toc("Thandrel", "1.9.3"));
         own_plans_folder(addons(v));
         GameFixture::write_file(addons(v) + "/DovraneSuite_Plans/Plans-unreadable-S.lua", "x");
       },
       4, "1.9.3", true},
      {"a file named like a copy but not one",
       [&](const std::string& v) {
         own_plans_folder(addons(v));
         // Nothing stands between the last dash and ".lua", so this is not a kept copy but a
         // foreign file, and the state is 2.
         GameFixture::write_file(addons(v) + "/DovraneSuite_Plans/Plans-unreadable-.lua", "x");
       },
       2, "", false},
      // A plans .toc that is a folder: the game cannot load the plans.
      {"a complete suite whose plans .toc is a folder",
       [&](const std::string& v) {
         kivtest::write_suite(addons(v), {});
         GameFixture::make_dirs(addons(v) + "/DovraneSuite_Plans/DovraneSuite_Plans_Forever.toc");
       },
       2, "2.1.0", false},
      {"the program's plans folder whose .toc is a folder, beside the earlier add-on",
       [&](const std::string& v) {
         GameFixture::add_addon(v, "Thandrel", suite_toc("Thandrel", "1.9.3"));
         own_plans_folder(addons(v));
         fs::remove(addons(v) + "/DovraneSuite_Plans/DovraneSuite_Plans_Camelot.toc");
         // Unlike the case above with the same two folders intact, the damage is not ignored: the
         // state is 2 instead of 4, and the version is empty instead of 1.9.3.
         GameFixture::make_dirs(addons(v) + "/DovraneSuite_Plans/DovraneSuite_Plans_Camelot.toc");
       },
       2, "", true},
      {"the program's plans folder beside another suite folder",
       [&](const std::string& v) {
         own_plans_folder(addons(v));
         GameFixture::add_addon(v, "DovraneSuite_RouteData", suite_toc("DovraneSuite_RouteData", "2.1.0"));
       },
       2, "", false},
  };
  auto rfs = qv::make_real_file_system();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that nothing one case makes can be seen by the next.
    kivtest::TempDir tmp;
    GameFixture game(tmp.sub("WoW"));
    std::string v = game.add_forever();
    c.make(v);
    qv::SuiteStatus st = qv::read_suite_status(*rfs, {qv::Flavor::Forever, v});
    EXPECT_EQ(st.state, c.state);
    EXPECT_EQ(st.version, c.version);
    EXPECT_EQ(st.thandrel_has_code, c.has_code);
    EXPECT_TRUE(st.addons_found);
    // A data file that is a folder does not match this text, so for that case damaged_file must
    // stay empty even though its state is 2.
    const bool toc_folder = std::string(c.what).find(".toc is a folder") != std::string::npos;
    EXPECT_EQ(st.damaged_file.empty(), !toc_folder) << st.damaged_file;
    if (toc_folder) {
      EXPECT_TRUE(fs::is_directory(st.damaged_file)) << st.damaged_file;
    }
    // This has to be an ASSERT because the loop after it indexes five records. A failure here also
    // ends the remaining cases.
    ASSERT_EQ(st.folders.size(), 5u);
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(st.folders[i].name, qv::suite_folder_names()[i]);
  }
}

TEST(SuiteStatus, FolderRecords) {
  kivtest::TempDir tmp;
  GameFixture game(tmp.sub("WoW"));
  std::string v = game.add_forever();
  kivtest::write_suite(v + "/Interface/AddOns", {});
  GameFixture::add_addon(v, "DovraneSuite_RouteData", "## Version:\n");
  fs::remove_all(v + "/Interface/AddOns/DovraneSuite_QuestData");
  auto rfs = qv::make_real_file_system();
  qv::SuiteStatus st = qv::read_suite_status(*rfs, {qv::Flavor::Forever, v});
  // Puts one folder's record into a tuple, so that a single comparison checks whether it is
  // present, whether its .toc was read and which version it gave.
  auto f = [&](int i) { return std::make_tuple(st.folders[i].present, st.folders[i].toc_read, st.folders[i].version); };
  EXPECT_EQ(f(0), std::make_tuple(true, true, std::string("2.1.0")));
  EXPECT_EQ(f(1), std::make_tuple(false, false, std::string()));
  // RouteData's .toc was read but has no version, which must stay distinct from QuestData above,
  // where there was no .toc to read.
  EXPECT_EQ(f(2), std::make_tuple(true, true, std::string()));
  EXPECT_EQ(f(4), std::make_tuple(true, true, std::string("2.1.0")));
}

TEST(SuiteStatus, NoAddOnsFolder) {
  kivtest::TempDir tmp;
  auto rfs = qv::make_real_file_system();
  qv::SuiteStatus st = qv::read_suite_status(*rfs, {qv::Flavor::ClassicEra, tmp.sub("nothing")});
  // A missing AddOns folder gives state 0 just as an empty one does, so only addons_found tells
  // the two apart. The five folder records are filled in all the same.
  EXPECT_FALSE(st.addons_found);
  EXPECT_EQ(st.state, 0);
  EXPECT_EQ(st.version, "");
  ASSERT_EQ(st.folders.size(), 5u);
  for (const auto& f : st.folders) EXPECT_FALSE(f.present || f.toc_read);
}

TEST(SuiteStatus, UnreadableTocCountsAsDamaged) {
  kivtest::TempDir tmp;
  GameFixture game(tmp.sub("WoW"));
  std::string v = game.add_forever();
  kivtest::write_suite(v + "/Interface/AddOns", {});
  kivtest::FaultFs ffs;
  // The file on disk is whole and only reading it fails, so this covers a read error rather than a
  // missing .toc.
  ffs.fail(kivtest::FsOp::Read, 1, "Thandrel.toc");
  qv::SuiteStatus st = qv::read_suite_status(ffs, {qv::Flavor::Forever, v});
  EXPECT_EQ(st.state, 2);
  EXPECT_FALSE(st.folders[4].toc_read);
  EXPECT_TRUE(st.thandrel_has_code);  // without its .toc it cannot be shown to be the stand-in
}

// A version line starts in the first column with two hash signs and is spelt exactly "Version:",
// with blanks allowed around the name. The value ends at the next blank, line end or zero byte, so
// "1.2 beta" gives "1.2", and a long value is not cut short.
TEST(TocText, VersionOfText) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"## Interface: 11503\n## Version: 1.2.3\n", "1.2.3"},
      {"##\t Version:\t1.2 beta\n", "1.2"},
      {"##Version:9", "9"},
      {"## Version: 1.2\r\n", "1.2"},
      {"## Version:\n## Version: 3\n", ""},
      {"## Version:   \r\n## Version: 3\n", ""},
      {"# Version: 1\n## Version: 2\n", "2"},
      {" ## Version: 1\n", ""},
      {"## version: 1\n", ""},
      {"## Title: x\n", ""},
      {"", ""},
      {std::string("## Version: a\0b", 15), "a"},
      {"## Version: " + std::string(100, '7'), std::string(100, '7')},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::toc_version_of_text(c.text), c.want) << c.text;
}

// The marker may stand on any line, but its value must be exactly 1 with nothing but blanks or a
// carriage return after it. So "10" and "1 x" do not count, nor does a space before the colon or
// another letter case.
TEST(TocText, StandinMarker) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"## X-Dovrane-StandIn: 1", true},
      {"## Title: T\n## X-Dovrane-StandIn: 1 \t\n## Version: 1\n", true},
      {"## X-Dovrane-StandIn: 1\r\n", true},
      {"##X-Dovrane-StandIn:1", true},
      {"## X-Dovrane-StandIn: 10", false},
      {"## X-Dovrane-StandIn : 1", false},
      {"## X-Dovrane-StandIn: 1 x", false},
      {"## x-dovrane-standin: 1", false},
      {"# X-Dovrane-StandIn: 1", false},
      {"## X-Dovrane-StandIn:", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::toc_marks_standin(c.text), c.want) << c.text;
}

// Versions are compared part by part between the dots, and missing or empty parts count as 0, so
// "1..2" equals "1.0.2". A part that is not all digits also counts as 0: "1.2a" equals "1.0" and
// is below "1.1", and "v2" is below "1".
TEST(Versions, Compare) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"10", "9", 1},
      {"", "0", 0},
      {"2", "2.0.1", -1},
      {"1.10", "1.9", 1},
      {"1.2", "1.2.0", 0},
      {"1.2a", "1.0", 0},
      {"1.2a", "1.1", -1},
      {"a", "0", 0},
      {"1..2", "1.0.2", 0},
      {"1.", "1", 0},
      {"2.1.0", "2.1.0", 0},
      {"2.1.0", "2.0.9", 1},
      {"v2", "1", -1},
      {"0.0.1", "", 1},
      {"1000000001", "1000000002", -1},
      {"99999999999", "99999999998", 0},  // reading stops past 1,000,000,000
      {"1.2.3.4.5", "1.2.3.4.6", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qv::compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the two sides must give the exact opposite, so each pair needs only one row. The
    // result is compared as a number, so it has to be -1, 0 or 1 and not just carry the right
    // sign.
    EXPECT_EQ(qv::compare_versions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

}  // namespace
