// The plans add-on folder: ".toc" texts, making the folder ready, writing and
// reading "Plans.lua", with real folders and the fault-injecting file system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "addon_game.h"
#include "core/lua_reader.h"
#include "install/suite_status.h"
#include "plan_builders.h"
#include "plans/plan_file.h"
#include "plans/plans_addon.h"
#include "plans/prices_text.h"
#include "plans/send_guides.h"
#include "plans/send_plans.h"
#include "plans/tickets_text.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using qv::PlanSendStatus;

// Expected opening of each ".toc", written out byte by byte instead of being taken from the code
// under test, so a changed byte in the writer fails here. Its lines end in CRLF. The Version line
// holds the program's own version, which plans_addon_tocs() uses when called without an argument;
// later tests replace that one value.
const std::string kTocHead =
    "## Interface: 16001, 16002\r\n"
    "## Title: Dovrane Suite Plans\r\n"
    "## Notes: Saved data for Dovrane Suite. Does nothing on its own.\r\n"
    "## Author: Dovrane Suite\r\n"
    "## X-Publisher: Halvern Holdings LLC\r\n"
    "## Version: 0.9.9.7\r\n"
    "## DefaultState: enabled\r\n";
// The leading CRLF gives a blank line between the headers and the file list, because the X-Flavor
// or ExcludeLoadGameType line before it already ends its own line. The three names are the data
// files that have to exist beside the ".toc" files, which is why a new folder gets all of them.
const std::string kTocTail = "\r\nPlans.lua\r\nTickets.lua\r\nPrices.lua\r\n";

// Text of a ticket file with no tickets and an empty stamp. Its lines end in a bare LF, unlike the
// ".toc" texts. The stamp test further down edits a copy of it, so the stamp line has to keep this
// exact spelling.
const std::string kEmptyTickets =
    "-- Dovrane Suite ticket numbers. Dovrane Kiv writes this file outside the game; the game only reads it.\n"
    "-- Do not change it by hand: Dovrane Kiv writes it again whenever a ticket changes.\n"
    "DovraneSuiteTickets = {\n"
    "\tformat = 1,\n"
    "\tstamp = \"\",\n"
    "\ttickets = {},\n"
    "}\n";

// Price file before there are any prices: the region and stamp are empty and both tables have no
// entries, but the source, credit and disclaimer fields are already filled in. Adjacent literals
// join without a line break, so the long first comment and the disclaimer are each one line in the
// file.
const std::string kEmptyPrices =
    "-- Dovrane Suite auction prices for WoW Forever. Dovrane Kiv writes this file outside the game; the game only "
    "reads it.\n"
    "-- Market data via the Blizzard Developer API. Free; kept no longer than 30 days.\n"
    "-- Do not change it by hand: Dovrane Kiv writes it again when the prices change.\n"
    "DovraneSuiteKivPrices = {\n"
    "\tformat = 1,\n"
    "\tstamp = \"\",\n"
    "\tregion = \"\",\n"
    "\tsource = \"blizzard\",\n"
    "\tcredit = \"Market data via the Blizzard Developer API.\",\n"
    "\tdisclaimer = \"Dovrane Suite and Dovrane Kiv are not affiliated with or endorsed by Blizzard Entertainment. "
    "World of Warcraft and Warcraft are trademarks or registered trademarks of Blizzard Entertainment, Inc., in the "
    "U.S. and/or other countries.\",\n"
    "\trealms = {},\n"
    "\thouses = {},\n"
    "}\n";

using plantest::Game;

// The leveling() builder gives a plan that counts as a WoW Forever plan, so a Classic Era plan is
// the same one with its flavor field replaced.
qv::Value era_plan(const char* id) { return plantest::with(plantest::leveling(id), "flavor", "era"); }

// Gives n plans with the ids p1 to pn. The ids have to differ, since two equal ids in one send are
// a problem of their own and would hide what the 40 plan limit does. The temporary string lives
// until leveling() has returned, so its c_str() is valid for the call.
std::vector<qv::Value> forever_plans(int n) {
  std::vector<qv::Value> out;
  for (int i = 1; i <= n; ++i) out.push_back(plantest::leveling(std::string("p").append(std::to_string(i)).c_str()));
  return out;
}

}  // namespace

// The order is part of what is checked: the fallback file comes first, then Camelot, then Forever.
// Other tests pick files by these indexes, and preparation writes them in this order.
TEST(PlansAddonTocs, AreTheThreeFilesByteForByte) {
  const auto tocs = qv::plans_addon_tocs();
  ASSERT_EQ(tocs.size(), 3u);
  EXPECT_EQ(tocs[0].name, "DovraneSuite_Plans.toc");
  // Only the fallback carries an ExcludeLoadGameType line. The other two differ from each other in
  // nothing but their name and X-Flavor line.
  EXPECT_EQ(tocs[0].text, kTocHead +
                              "## X-Flavor: fallback\r\n"
                              "## ExcludeLoadGameType: standard, tbc, wrath, cata, mists, plunderstorm, wowhack\r\n" +
                              kTocTail);
  EXPECT_EQ(tocs[1].name, "DovraneSuite_Plans_Camelot.toc");
  EXPECT_EQ(tocs[1].text, kTocHead + "## X-Flavor: WoW Forever (Camelot)\r\n" + kTocTail);
  EXPECT_EQ(tocs[2].name, "DovraneSuite_Plans_Forever.toc");
  EXPECT_EQ(tocs[2].text, kTocHead + "## X-Flavor: WoW Forever\r\n" + kTocTail);
  for (const auto& toc : tocs) {
    // Every line feed comes after a carriage return, and the text ends in one.
    for (std::size_t i = 0; i < toc.text.size(); ++i)
      if (toc.text[i] == '\n') {
        EXPECT_EQ(toc.text[i - 1], '\r') << toc.name << " at " << i;
      }
    EXPECT_EQ(toc.text.substr(toc.text.size() - 2), "\r\n");
  }
}

TEST(PlansAddonTexts, FirstTimeTicketsAndPricesFiles) {
  EXPECT_EQ(qv::tickets_file_text({}, ""), kEmptyTickets);
  EXPECT_EQ(qv::prices_default_text(), kEmptyPrices);
  // Both parse as one plain table of their own name.
  for (const auto& [text, name] :
       {std::pair{kEmptyTickets, "DovraneSuiteTickets"}, std::pair{kEmptyPrices, "DovraneSuiteKivPrices"}}) {
    // Reading the text back with the saved-variables parser shows that the leading comment lines
    // do not get in the way and that exactly one global is set.
    const qv::ParseOutcome parsed = qv::parse_saved_variables(text);
    ASSERT_TRUE(parsed.file) << name;
    ASSERT_EQ(parsed.file->assignments.size(), 1u);
    EXPECT_EQ(parsed.file->assignments[0].name, name);
  }
  // Covers each kind of byte the quoting treats differently. Quote and backslash get a backslash;
  // line feed, tab and carriage return get their letter escapes; other control bytes become three
  // decimal digits, as Lua reads them, so 0x7f turns into \127 and not \177. The two bytes of a
  // UTF-8 letter pass through unchanged.
  EXPECT_EQ(qv::tickets_lua_quote("a\"b\\c\nd\x01\x7f\xc3\xa9\t\r"), "\"a\\\"b\\\\c\\nd\\001\\127\xc3\xa9\\t\\r\"");
  // The stamp is the only thing that differs from the empty file. The 10 is the length of the text
  // stamp = "" with its two quotes, so the replacement covers the whole assignment and leaves the
  // comma after it alone.
  EXPECT_EQ(qv::tickets_file_text({}, "2024"), [] {
    std::string t = kEmptyTickets;
    return t.replace(t.find("stamp = \"\""), 10, "stamp = \"2024\"");
  }());
}

TEST(PlansAddonPrepare, MakesTheFolderWithEveryFileAskedFor) {
  Game g;
  std::string folder, error;
  // The two flags ask for Plans.lua and Tickets.lua in a folder that already exists. Return code 0
  // means done, and the folder's path comes back through the pointer.
  ASSERT_EQ(qv::prepare_plans_addon_folder(FaultFs(), g.forever, true, true, &folder, &error), 0) << error;
  EXPECT_EQ(folder, g.addon(g.forever_dir));
  for (const auto& toc : qv::plans_addon_tocs()) EXPECT_EQ(kivtest::TempDir::read(folder + "/" + toc.name), toc.text);
  // A first-time Plans.lua is a real plan file with no plans and an empty stamp, not an empty
  // file, so a reader finds a table with a matching checksum from the start.
  EXPECT_EQ(kivtest::TempDir::read(folder + "/Plans.lua"), qv::plans_file_text(qv::make_plan_file({}, "")));
  EXPECT_EQ(kivtest::TempDir::read(folder + "/Tickets.lua"), kEmptyTickets);
  EXPECT_EQ(kivtest::TempDir::read(folder + "/Prices.lua"), kEmptyPrices);

  // A new folder gets every file its ".toc" files list even without the two
  // flags, for Classic Era too; a folder that is there gets only the price
  // file without them.
  ASSERT_EQ(qv::prepare_plans_addon_folder(FaultFs(), g.era, false, false, &folder, &error), 0) << error;
  EXPECT_EQ(kivtest::TempDir::read(folder + "/Plans.lua"), qv::plans_file_text(qv::make_plan_file({}, "")));
  EXPECT_EQ(kivtest::TempDir::read(folder + "/Tickets.lua"), kEmptyTickets);
  // A FaultFs with no fault set works on the real disk, so it serves here as a plain file system
  // for removing and looking.
  FaultFs real;
  // The ".toc" files stay, so the next call meets a folder that is already there. With both flags
  // off it must leave the two files missing, whereas the call before made them because the folder
  // was new.
  ASSERT_TRUE(real.remove(folder + "/Plans.lua") && real.remove(folder + "/Tickets.lua"));
  ASSERT_EQ(qv::prepare_plans_addon_folder(FaultFs(), g.era, false, false, &folder, &error), 0) << error;
  EXPECT_FALSE(real.exists(folder + "/Plans.lua"));
  EXPECT_FALSE(real.exists(folder + "/Tickets.lua"));
  EXPECT_EQ(kivtest::TempDir::read(folder + "/Prices.lua"), kEmptyPrices);
}

TEST(PlansAddonPrepare, KeepsMatchingTocsAndExistingDataFilesAndRestoresEditedOnes) {
  Game g;
  ASSERT_EQ(qv::prepare_plans_addon_folder(FaultFs(), g.forever, true, true), 0);
  const std::string dir = g.addon(g.forever_dir);
  const auto tocs = qv::plans_addon_tocs();
  // Data files the other writers own, with content of their own.
  kivtest::GameFixture::write_file(dir + "/Plans.lua", "not even lua");
  kivtest::GameFixture::write_file(dir + "/Tickets.lua", "tickets of mine");
  kivtest::GameFixture::write_file(dir + "/Prices.lua", "prices of mine");
  // One toc edited, one missing, one left as it was, with an old time.
  kivtest::GameFixture::write_file(dir + "/" + tocs[0].name, tocs[0].text + "# edited\r\n");
  FaultFs fs;
  ASSERT_TRUE(fs.remove(dir + "/" + tocs[1].name));
  const std::string kept = dir + "/" + tocs[2].name;
  // Setting the time far back makes a rewrite visible. Without it, a file rewritten with the same
  // bytes within the clock's resolution could show the same modification time as before.
  ASSERT_EQ(std::system(("touch -d '2001-01-01 00:00:00' '" + kept + "'").c_str()), 0);
  const auto before = fs.stat(kept);
  ASSERT_TRUE(before);

  ASSERT_EQ(qv::prepare_plans_addon_folder(fs, g.forever, true, true), 0);
  for (const auto& toc : tocs) EXPECT_EQ(kivtest::TempDir::read(dir + "/" + toc.name), toc.text);
  // Equal text would not tell a kept file from one rewritten with the same bytes; the unchanged
  // old time does.
  EXPECT_EQ(fs.stat(kept)->mtime, before->mtime);
  EXPECT_EQ(kivtest::TempDir::read(dir + "/Plans.lua"), "not even lua");
  EXPECT_EQ(kivtest::TempDir::read(dir + "/Tickets.lua"), "tickets of mine");
  EXPECT_EQ(kivtest::TempDir::read(dir + "/Prices.lua"), "prices of mine");

  // Once everything matches, a preparation writes nothing at all.
  FaultFs counted;
  // A fresh FaultFs starts its counters at zero, so the counts below belong to this one call.
  // Write, CreateNew and Rename together cover making a temporary file, filling it and putting it
  // in place.
  ASSERT_EQ(qv::prepare_plans_addon_folder(counted, g.forever, true, true), 0);
  EXPECT_EQ(counted.calls(FsOp::Write), 0);
  EXPECT_EQ(counted.calls(FsOp::CreateNew), 0);
  EXPECT_EQ(counted.calls(FsOp::Rename), 0);
}

// Dovrane Suite ships the plans add-on's ".toc" files with its own version:
// such a copy stays as it is (the installed suite keeps one version), while a
// copy that differs in anything else, or cannot be read, is rewritten.
TEST(PlansAddonPrepare, KeepsASuiteTocThatDiffersOnlyInItsVersion) {
  const std::string want = qv::plans_addon_tocs()[0].text;
  auto with_version = [&](const std::string& value) {
    std::string t = want;
    const std::size_t at = t.find("## Version: ") + 12;
    return t.replace(at, t.find("\r\n", at) - at, value);
  };
  struct Case {
    std::string have;
    bool kept;
  };
  // Each row pairs the text of a file found on disk with whether it may stay. The version may be
  // another one but has to be there and stand alone on its line; line ends are ignored; any other
  // change, such as an added comment line, means a rewrite.
  const Case cases[] = {
      {want, true},
      {with_version("2.1.0"), true},
      {with_version("10.0.0-beta"), true},
      {with_version(""), false},         // no version at all
      {with_version("2.1.0 x"), false},  // more than a version on the line
      {with_version("2.1.0") + "# edited\r\n", false},
      {"## Interface: 11503\n## Title: DovraneSuite_Plans\n## Version: 2.1.0\n", false},
      {[&] {  // the same lines with other line ends: line ends do not count
         std::string t = with_version("2.1.0");
         // Erasing one character at the start of each CRLF drops the CR and leaves the LF. The
         // loop ends because every pass removes one pair and makes no new one.
         for (std::size_t i; (i = t.find("\r\n")) != std::string::npos;) t.erase(i, 1);
         return t;
       }(),
       true},
      {[&] {  // only some lines end in LF
         std::string t = want;
         // Only the first CR goes, which leaves a file with mixed line ends. It still counts as
         // the same text.
         return t.erase(t.find("\r\n"), 1);
       }(),
       true},
      {[&] {  // LF line ends and another Notes line
         std::string t = with_version("2.1.0");
         for (std::size_t i; (i = t.find("\r\n")) != std::string::npos;) t.erase(i, 1);
         // "## Notes: " is 10 characters long and "Saved" is 5, so the replacement "Data " keeps
         // the length and the text differs in content alone. This shows that ignoring line ends
         // does not make the comparison ignore a changed header.
         return t.replace(t.find("## Notes: ") + 10, 5, "Data ");
       }(),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::plans_toc_kept(c.have, want), c.kept) << c.have;

  Game g;
  ASSERT_EQ(qv::prepare_plans_addon_folder(FaultFs(), g.forever, true, true), 0);
  const std::string dir = g.addon(g.forever_dir);
  const auto tocs = qv::plans_addon_tocs();
  // Does the same as with_version above, but for whichever of the three texts it is given, with
  // the version fixed at 2.1.0.
  auto suite_copy = [](const std::string& text) {
    std::string t = text;
    const std::size_t at = t.find("## Version: ") + 12;
    return t.replace(at, t.find("\r\n", at) - at, "2.1.0");
  };
  // The suite's copies, one edited besides its version, one that cannot be read.
  kivtest::GameFixture::write_file(dir + "/" + tocs[0].name, suite_copy(tocs[0].text));
  kivtest::GameFixture::write_file(dir + "/" + tocs[1].name, suite_copy(tocs[1].text) + "Extra.lua\r\n");
  kivtest::GameFixture::write_file(dir + "/" + tocs[2].name, suite_copy(tocs[2].text));
  // One file with a changed file list is enough for the quick check to say no, even though the
  // other two copies would be kept.
  EXPECT_FALSE(qv::plans_tocs_in_place(FaultFs(), dir));
  FaultFs fs;
  // The third file is a copy that would be kept if it could be read. Failing its first read forces
  // the path where its version is unknown, so the expected result below differs from that of the
  // file rewritten for its contents.
  fs.fail(FsOp::Read, 1, tocs[2].name);
  ASSERT_EQ(qv::prepare_plans_addon_folder(fs, g.forever, true, true), 0);
  EXPECT_EQ(kivtest::TempDir::read(dir + "/" + tocs[0].name), suite_copy(tocs[0].text));
  // Rewritten, each keeps the version of the file it replaces (the suite is
  // not installed here, so an unreadable one gets the program's own).
  EXPECT_EQ(kivtest::TempDir::read(dir + "/" + tocs[1].name), suite_copy(tocs[1].text));
  EXPECT_EQ(kivtest::TempDir::read(dir + "/" + tocs[2].name), tocs[2].text);
  // A send keeps the suite's copy too, and the writers' quick check takes it.
  kivtest::GameFixture::write_file(dir + "/" + tocs[2].name, suite_copy(tocs[2].text));
  ASSERT_EQ(qv::write_plans_addon(FaultFs(), g.forever,
                                  plantest::typed(std::vector<qv::Value>{plantest::leveling("p1")}), "s")
                .status,
            PlanSendStatus::Sent);
  EXPECT_EQ(kivtest::TempDir::read(dir + "/" + tocs[2].name), suite_copy(tocs[2].text));
  EXPECT_TRUE(qv::plans_tocs_in_place(FaultFs(), dir));
}

// The moment a send and a preparation can meet: the preparation found no
// Plans.lua, and the send installs its file just before the preparation
// installs the empty one. The sent plan stays; so do files the ticket and
// price writers make meanwhile. A dangling link is still replaced.
TEST(PlansAddonPrepare, NeverOverwritesAFirstFileMadeMeanwhile) {
  Game g;
  const std::string dir = g.addon(g.forever_dir);
  FaultFs raced;
  raced.before(
      FsOp::RenameNew, 1,
      [&](const std::string&) {
        // The hook runs a whole send at the moment preparation is about to install its own empty
        // Plans.lua. The send goes through a separate FaultFs, so its own file operations do not
        // set off this hook again.
        ASSERT_EQ(qv::write_plans_addon(FaultFs(), g.forever,
                                        plantest::typed(std::vector<qv::Value>{plantest::leveling("sent")}), "s")
                      .status,
                  PlanSendStatus::Sent);
      },
      "Plans.lua");
  std::string error;
  // Losing the race is not an error: the file preparation wanted is there, made by someone else,
  // so it goes on with the other files and returns 0.
  ASSERT_EQ(qv::prepare_plans_addon_folder(raced, g.forever, true, true, nullptr, &error), 0) << error;
  const qv::PlansFileRead read = qv::read_plans_addon(FaultFs(), g.forever);
  ASSERT_TRUE(read.ok) << read.message;
  const std::vector<qv::Value> plans = kiv::plans_of_file(read.file);
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(qv::string_field(plans[0], "id"), "sent");

  // The same race for the price file, which has to be removed first, because preparation only
  // installs a data file that it found missing.
  ASSERT_TRUE(raced.remove(dir + "/Prices.lua"));
  raced.before(
      FsOp::RenameNew, 1,
      [&](const std::string&) { kivtest::GameFixture::write_file(dir + "/Prices.lua", "prices meanwhile"); },
      "Prices.lua");
  ASSERT_EQ(qv::prepare_plans_addon_folder(raced, g.forever, true, true), 0);
  EXPECT_EQ(kivtest::TempDir::read(dir + "/Prices.lua"), "prices meanwhile");
  const auto names = raced.list(dir);
  ASSERT_TRUE(names);
  // An install that finds the name taken has already written its temporary file. It has to clean
  // that up itself, or each lost race would leave a ".kiv-new" file in the add-on folder.
  for (const auto& name : *names) EXPECT_EQ(name.find(".kiv-new"), std::string::npos) << name;

  ASSERT_TRUE(raced.remove(dir + "/Tickets.lua"));
  // The link points at nothing, so following it finds no file, yet the name in the folder is
  // taken. An install that gives way to any existing name would leave the game without a ticket
  // file, so this case has to be told apart from a file made meanwhile.
  ASSERT_EQ(::symlink((dir + "/nowhere").c_str(), (dir + "/Tickets.lua").c_str()), 0);
  ASSERT_EQ(qv::prepare_plans_addon_folder(raced, g.forever, true, true), 0);
  EXPECT_EQ(kivtest::TempDir::read(dir + "/Tickets.lua"), kEmptyTickets);
}

TEST(PlansAddonPrepare, RefusesFoldersThatAreNoGameVersionAndNeverMakesAddOns) {
  Game g;
  struct Case {
    qv::Flavor flavor;
    std::string dir;
    int want;
  };
  // Code 2 means the path does not fit the flavor. A trailing slash, the other game's folder, an
  // empty path and a bare relative name all count as that. A flavor value outside the named ones
  // is accepted together with the Forever folder. The last row has a fitting folder name but
  // nothing inside it, so it gets past the name check and gives 3.
  const std::vector<Case> cases = {
      {qv::Flavor::Forever, g.forever_dir + "/", 2},
      {qv::Flavor::ClassicEra, g.forever_dir, 2},
      {qv::Flavor::Forever, g.era_dir, 2},
      {qv::Flavor::Forever, "", 2},
      {qv::Flavor::Forever, "_forever_", 2},
      {static_cast<qv::Flavor>(7), g.forever_dir, 0},
      {qv::Flavor::Forever, g.fixture.path("other/_forever_"), 3},
  };
  for (const auto& c : cases) {
    // Starting from "unset" shows whether the call touched the variable: with code 2 it must leave
    // it alone, since there is no folder to name.
    std::string folder = "unset", error;
    EXPECT_EQ(qv::prepare_plans_addon_folder(FaultFs(), {c.flavor, c.dir}, true, true, &folder, &error), c.want)
        << c.dir;
    if (c.want == 2) {
      EXPECT_EQ(error, "that is not a Classic Era or WoW Forever game folder");
      EXPECT_EQ(folder, "unset");
    }
    if (c.want == 3) {
      EXPECT_EQ(error, "that game folder has no Interface/AddOns folder");
    }
  }
  // Code 3 must not turn into making the missing directories, or a mistyped path would get an
  // Interface folder that looks like a game's.
  EXPECT_FALSE(FaultFs().exists(g.fixture.path("other/_forever_/Interface")));
}

TEST(PlansAddonPrepare, StopsAtTheFirstFileThatCannotBeWritten) {
  struct Case {
    const char* match;
    std::string want;
  };
  // One row for each stage of a preparation: a ".toc" file, then the plans, tickets and prices
  // files. The message names the file that failed, so the expected text changes with the row.
  const std::vector<Case> cases = {
      {"DovraneSuite_Plans_Camelot.toc",
       "a file of the plans add-on could not be written: DovraneSuite_Plans_Camelot.toc"},
      {"Plans.lua", "a file of the plans add-on could not be written: Plans.lua"},
      {"Tickets.lua", "a file of the plans add-on could not be written: Tickets.lua"},
      {"Prices.lua", "a file of the plans add-on could not be written: Prices.lua"},
  };
  for (const auto& c : cases) {
    // Every row gets its own game folder, because the clean-up checked at the end of the loop
    // happens only for a folder that the failing call made itself.
    Game g;
    FaultFs fs;
    fs.fail(FsOp::Rename, 1, c.match);
    std::string folder, error;
    EXPECT_EQ(qv::prepare_plans_addon_folder(fs, g.forever, true, true, &folder, &error), 5) << c.match;
    EXPECT_EQ(error, c.want);
    // With code 5 the folder path is filled in although the folder is gone again, so a caller can
    // say where the writing failed. Code 2 differs: it leaves the path untouched.
    EXPECT_EQ(folder, g.addon(g.forever_dir));
    EXPECT_FALSE(fs.exists(folder + "/" + c.match));
    if (std::string(c.match) == "DovraneSuite_Plans_Camelot.toc") {
      EXPECT_FALSE(fs.exists(folder + "/DovraneSuite_Plans_Forever.toc"));
    }
    // The folder this call made goes again, temporary files and all.
    EXPECT_FALSE(fs.exists(folder)) << c.match;
  }
  Game g;
  FaultFs fs;
  // No file is involved when the directory itself cannot be made, so the message is about the
  // folder and names no file. The code is 5 here too, which means callers need the message to tell
  // the two apart.
  fs.fail(FsOp::MakeDirs);
  std::string folder, error;
  EXPECT_EQ(qv::prepare_plans_addon_folder(fs, g.forever, false, false, &folder, &error), 5);
  EXPECT_EQ(error, "the plans add-on folder could not be made");
  EXPECT_EQ(folder, g.addon(g.forever_dir));
}

TEST(PlansAddonWrite, ReachesEveryStatus) {
  const std::string previous = "previous bytes";
  // One row sets up one outcome. Most rows rely on the two defaults: one valid plan, and an old
  // Plans.lua that must survive. Rows where the new file does get in place turn old_file_kept off
  // and so have to spell out the plan list before it.
  struct Case {
    const char* what;
    PlanSendStatus want;
    std::string message;
    // Arranges the fault and names the version folder to write into.
    std::function<qv::WowFlavor(Game&, FaultFs&)> setup;
    std::vector<qv::Value> plans = {plantest::leveling("a")};
    bool old_file_kept = true;
  };
  // The rows follow the order in which a send can stop: checking the plans and the folder, making
  // the folder, writing the ".toc" files, writing the plan file, reading it back. Up to the
  // install of the plan file the old one is kept; a failed read-back comes after that, so the old
  // bytes are gone by then.
  const std::vector<Case> cases = {
      {"sent",
       PlanSendStatus::Sent,
       "sent",
       [](Game& g, FaultFs&) { return g.forever; },
       {plantest::leveling("a")},
       false},
      {"refused",
       PlanSendStatus::Refused,
       "a plan was refused; nothing was written",
       [](Game& g, FaultFs&) { return g.forever; },
       {plantest::tbl({{"id", "a"}})}},
      {"not a game folder", PlanSendStatus::NotAGameFolder, "that is not a Classic Era or WoW Forever game folder",
       [](Game& g, FaultFs&) {
         return qv::WowFlavor{qv::Flavor::ClassicEra, g.forever_dir};
       }},
      {"no AddOns", PlanSendStatus::NoAddOnsFolder, "that game folder has no Interface/AddOns folder",
       [](Game& g, FaultFs& fs) {
         fs.fail(FsOp::IsDir, 1, "Interface/AddOns");
         return g.forever;
       }},
      {"folder not made", PlanSendStatus::NotWritten, "the plans add-on folder could not be made",
       [](Game& g, FaultFs& fs) {
         fs.fail(FsOp::MakeDirs);
         return g.forever;
       }},
      {"toc not written", PlanSendStatus::NotWritten,
       "a file of the plans add-on could not be written: DovraneSuite_Plans.toc",
       [](Game& g, FaultFs& fs) {
         fs.fail(FsOp::Write, 1, "DovraneSuite_Plans.toc");
         return g.forever;
       }},
      {"file not written", PlanSendStatus::NotWritten,
       "the plan file could not be written; what was there is untouched",
       [](Game& g, FaultFs& fs) {
         fs.fail(FsOp::Rename, 1, "Plans.lua");
         return g.forever;
       }},
      {"short write", PlanSendStatus::NotWritten, "the plan file could not be written; what was there is untouched",
       [](Game& g, FaultFs& fs) {
         // Cuts the write off after 10 bytes and reports it as failed. The send gives up before
         // installing anything, so the old file remains.
         fs.short_write(1, 10, "Plans.lua");
         return g.forever;
       }},
      {"read back fails",
       PlanSendStatus::NotReadBack,
       "the plan file is in place but did not read back the same",
       [](Game& g, FaultFs& fs) {
         fs.fail(FsOp::Read, 1, "Plans.lua");
         return g.forever;
       },
       {plantest::leveling("a")},
       false},
      {"write lied",
       PlanSendStatus::NotReadBack,
       "the plan file is in place but did not read back the same",
       [](Game& g, FaultFs& fs) {
         // The extra true makes the short write report success, so the cut-off file is installed.
         // Only the read-back can notice this, which is why the status is NotReadBack here and
         // NotWritten in the row with the honest short write.
         fs.short_write(1, 10, "Plans.lua", true);
         return g.forever;
       },
       {plantest::leveling("a")},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Game g;
    // The old file makes the add-on folder exist without any ".toc" files, so a send that gets
    // that far has to write them, and the row that fails a ".toc" write is reached.
    kivtest::GameFixture::write_file(g.plans_file(g.forever_dir), previous);
    FaultFs fs;
    const qv::WowFlavor target = c.setup(g, fs);
    const qv::PlansWriteResult r = qv::write_plans_addon(fs, target, plantest::typed(c.plans), "2024-03-05_14-07-09");
    EXPECT_EQ(r.status, c.want);
    EXPECT_EQ(r.message, c.message);
    // The count is the number of plans handed in, whatever the outcome, and not the number
    // written.
    EXPECT_EQ(r.plan_count, c.plans.size());
    const std::string now = kivtest::TempDir::read(g.plans_file(g.forever_dir));
    if (c.old_file_kept) {
      EXPECT_EQ(now, previous);
    }
    if (c.want == PlanSendStatus::Sent) {
      EXPECT_EQ(now, qv::plans_file_text(qv::make_plan_file(c.plans, "2024-03-05_14-07-09")));
      EXPECT_EQ(r.file, g.plans_file(g.forever_dir));
      EXPECT_EQ(r.folder, g.addon(g.forever_dir));
      EXPECT_EQ(r.checksum.size(), 16u);
      EXPECT_TRUE(r.problems.empty());
      // The fixture has no quest data folder, so a successful send carries exactly this note. A
      // missing quest list never stops a send.
      EXPECT_EQ(r.notes, std::vector<std::string>{
                             "Dovrane Suite Quest Data is not installed in that game folder, so quest ids were not "
                             "checked"});
    }
    if (c.want == PlanSendStatus::NotReadBack) {
      // A failed read-back does not bring the old file back: the new one stays in place, whole or
      // not, and the status tells the caller so.
      EXPECT_NE(now, previous);
    }
    if (c.want == PlanSendStatus::Refused || c.want == PlanSendStatus::NotAGameFolder ||
        c.want == PlanSendStatus::NoAddOnsFolder) {
      // Nothing at all was made.
      EXPECT_FALSE(fs.exists(g.addon(g.forever_dir) + "/DovraneSuite_Plans.toc"));
      EXPECT_FALSE(fs.exists(g.addon(g.forever_dir) + "/Tickets.lua"));
    }
    if (c.want == PlanSendStatus::NotAGameFolder || c.want == PlanSendStatus::NoAddOnsFolder) {
      // Empty paths tell a caller that no usable place was found. The comparison is made just for
      // the two outcomes where the target folder itself was turned down.
      EXPECT_EQ(r.folder, "");
      EXPECT_EQ(r.file, "");
    }
    if (c.want == PlanSendStatus::Refused) {
      EXPECT_FALSE(r.problems.empty());
    }
  }
}

TEST(PlansAddonWrite, SendPlansGivesNoGameFolderAndGroupsByGame) {
  Game g;
  kivtest::FixedClock clock;
  const qv::WowInstall only_forever{g.fixture.root(), {g.forever}};
  // "Era" with a capital letter is not a known flavor. The match is exact, so this plan counts as
  // one that names no game.
  const qv::Value no_game = plantest::with(plantest::leveling("x"), "flavor", "Era");
  const auto results = qv::send_plans(FaultFs(), only_forever,
                                      plantest::typed(std::vector<qv::Value>{plantest::leveling("f1"), era_plan("e1"),
                                                                             no_game, plantest::leveling("f2")}),
                                      clock);
  // Four plans give three results: one for the plan without a game, one for Classic Era and one
  // for WoW Forever, which takes both f1 and f2. A refused or homeless group does not hold back
  // the others.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].status, PlanSendStatus::Refused);
  EXPECT_EQ(results[0].message, "a plan does not say which game it is for; it was not sent");
  EXPECT_EQ(results[0].plan_count, 1u);
  EXPECT_FALSE(results[0].problems.empty());
  EXPECT_EQ(results[1].status, PlanSendStatus::NoGameFolder);
  EXPECT_EQ(results[1].message, "this World of Warcraft folder has no Classic Era game folder");
  EXPECT_EQ(results[1].plan_count, 1u);
  EXPECT_EQ(results[2].status, PlanSendStatus::Sent);
  EXPECT_EQ(results[2].plan_count, 2u);
  // The clock is read once for the whole send, so every game's file from one send carries the same
  // stamp.
  EXPECT_EQ(clock.calls(), 1);
  const qv::PlansFileRead read = qv::read_plans_addon(FaultFs(), g.forever);
  ASSERT_TRUE(read.ok) << read.message;
  EXPECT_EQ(qv::string_field(read.file, "stamp"), "2024-03-05_14-07-09");

  const auto both = qv::send_plans(
      FaultFs(), g.install(), plantest::typed(std::vector<qv::Value>{plantest::leveling("f3"), era_plan("e1")}), clock);
  ASSERT_EQ(both.size(), 2u);
  // Classic Era comes first although its plan was second in the list: the order of the results
  // follows the games, not the plans.
  EXPECT_EQ(both[0].file, g.plans_file(g.era_dir));
  EXPECT_EQ(both[1].file, g.plans_file(g.forever_dir));
  EXPECT_EQ(both[0].status, PlanSendStatus::Sent);
  EXPECT_EQ(both[1].status, PlanSendStatus::Sent);
}

TEST(PlansAddonWrite, SendRulesLimitsAndNotes) {
  Game g;
  FaultFs fs;
  // 40 plans are written; 41 give the one send problem and nothing is written.
  EXPECT_EQ(qv::write_plans_addon(fs, g.forever, plantest::typed(forever_plans(40)), "s").status, PlanSendStatus::Sent);
  const std::string forty = kivtest::TempDir::read(g.plans_file(g.forever_dir));
  // The list holds 42 plans in the end, 41 good ones and one that breaks the rules. Being over the
  // limit does not stop the checking of single plans, so the broken one is still reported, right
  // after the problem of the send as a whole, which has an empty id.
  auto over = forever_plans(41);
  over.push_back(plantest::tbl({{"id", "bad"}}));
  const qv::PlansWriteResult r41 = qv::write_plans_addon(fs, g.forever, plantest::typed(over), "s");
  EXPECT_EQ(r41.status, PlanSendStatus::Refused);
  ASSERT_FALSE(r41.problems.empty());
  EXPECT_EQ(r41.problems[0], (qv::PlanProblem{"", "more than 40 plans in one send"}));
  EXPECT_EQ(r41.problems[1].id, "bad");
  // The refusal comes before any writing, so the file from the send of 40 stays byte for byte.
  EXPECT_EQ(kivtest::TempDir::read(g.plans_file(g.forever_dir)), forty);
  EXPECT_EQ(r41.checksum, "");

  // Stamps.
  const std::string utf8 = "\xc3\xa9t\xc3\xa9";
  struct StampCase {
    std::string stamp;
    bool ok;
  };
  // A stamp may be up to 32 bytes long, so 32 passes and 33 does not. Tab, line feed and 0x7f are
  // refused as control characters, while UTF-8 bytes and an empty stamp are accepted.
  for (const auto& c : std::vector<StampCase>{{std::string(32, 's'), true},
                                              {std::string(33, 's'), false},
                                              {"a\tb", false},
                                              {"a\nb", false},
                                              {"a\x7f", false},
                                              {"", true},
                                              {utf8, true}}) {
    const auto r =
        qv::write_plans_addon(fs, g.forever, plantest::typed(std::vector<qv::Value>{plantest::leveling("a")}), c.stamp);
    EXPECT_EQ(r.status == PlanSendStatus::Sent, c.ok) << c.stamp;
    if (!c.ok) {
      // Comparing the whole list shows that a bad stamp is reported once, with an empty id because
      // it belongs to the send and not to a plan.
      EXPECT_EQ(r.problems, (std::vector<qv::PlanProblem>{{"", "the version stamp is not plain text"}}));
    }
  }

  // Two plans with the id "a"; two plans without an id add no problem of
  // their own beyond the rules.
  const auto dup = qv::write_plans_addon(
      fs, g.forever, plantest::typed(std::vector<qv::Value>{plantest::leveling("a"), plantest::leveling("a")}), "s");
  // The pair gives one problem, not one for each of the two plans.
  EXPECT_EQ(dup.problems, (std::vector<qv::PlanProblem>{{"a", "two plans in the send have the same id"}}));
  // Plans without an id are refused for that reason already. Treating two missing ids as equal
  // would add a confusing second message.
  const qv::Value no_id = plantest::with(plantest::leveling("a"), "id", qv::Value());
  const auto none = qv::write_plans_addon(fs, g.forever, plantest::typed(std::vector<qv::Value>{no_id, no_id}), "s");
  for (const auto& p : none.problems) EXPECT_NE(p.text, "two plans in the send have the same id");

  // A Classic Era plan in the WoW Forever folder is written with a note.
  const auto other = qv::write_plans_addon(
      fs, g.forever, plantest::typed(std::vector<qv::Value>{era_plan("e1"), plantest::leveling("f1")}), "s");
  EXPECT_EQ(other.status, PlanSendStatus::Sent);
  // The second note is about the quest data that this fixture lacks. The note on the plan comes
  // before it.
  ASSERT_EQ(other.notes.size(), 2u);
  EXPECT_EQ(other.notes[0], "plan e1 is for the other game; the game lists it here and does not take it on");

  // An empty list is a valid file.
  EXPECT_EQ(qv::write_plans_addon(fs, g.forever, plantest::typed(std::vector<qv::Value>{}), "").status,
            PlanSendStatus::Sent);
  EXPECT_TRUE(qv::read_plans_addon(fs, g.forever).ok);
}

TEST(PlansAddonWrite, ChecksQuestIdsOnlyWhenTheQuestDataIsThere) {
  Game g;
  FaultFs fs;
  // A single line of this form is enough for the check to be on, with quest 100 as the only known
  // id. The leveling plan passes against it without any note.
  kivtest::GameFixture::write_file(g.forever_dir + "/Interface/AddOns/DovraneSuite_QuestData/Data/Quests.lua",
                                   "T[100] = {}\n");
  const auto known =
      qv::write_plans_addon(fs, g.forever, plantest::typed(std::vector<qv::Value>{plantest::leveling("a")}), "s");
  EXPECT_EQ(known.status, PlanSendStatus::Sent);
  EXPECT_TRUE(known.notes.empty());
  const qv::Value unknown = plantest::plan("b", "leveling", {plantest::quest(999)});
  const auto refused = qv::write_plans_addon(fs, g.forever, plantest::typed(std::vector<qv::Value>{unknown}), "s");
  // With quest data present an unknown id refuses the send, and without it the send merely gets a
  // note. Installing the data can therefore turn a plan that was accepted before into a refused
  // one.
  EXPECT_EQ(refused.status, PlanSendStatus::Refused);
  ASSERT_EQ(refused.problems.size(), 1u);
  EXPECT_EQ(refused.problems[0].id, "b");
  // The Classic Era folder has no quest data: the same plan goes in there.
  const auto era = qv::write_plans_addon(
      fs, g.era, plantest::typed(std::vector<qv::Value>{plantest::with(unknown, "flavor", "era")}), "s");
  EXPECT_EQ(era.status, PlanSendStatus::Sent);
}

TEST(PlansAddonWrite, MakesTicketsAndPricesButNeverOverwritesThem) {
  Game g;
  FaultFs fs;
  const std::string dir = g.addon(g.forever_dir);
  ASSERT_EQ(qv::write_plans_addon(fs, g.forever, plantest::typed(std::vector<qv::Value>{plantest::leveling("a")}), "s")
                .status,
            PlanSendStatus::Sent);
  EXPECT_EQ(kivtest::TempDir::read(dir + "/Tickets.lua"), kEmptyTickets);
  EXPECT_EQ(kivtest::TempDir::read(dir + "/Prices.lua"), kEmptyPrices);
  kivtest::GameFixture::write_file(dir + "/Tickets.lua", "mine");
  kivtest::GameFixture::write_file(dir + "/Prices.lua", "mine too");
  ASSERT_EQ(qv::write_plans_addon(fs, g.forever, plantest::typed(std::vector<qv::Value>{plantest::leveling("b")}), "s")
                .status,
            PlanSendStatus::Sent);
  EXPECT_EQ(kivtest::TempDir::read(dir + "/Tickets.lua"), "mine");
  EXPECT_EQ(kivtest::TempDir::read(dir + "/Prices.lua"), "mine too");

  // The plans file is put in place once, never made empty first.
  Game fresh;
  FaultFs watch;
  int renames_into_plans = 0;
  watch.before(
      FsOp::Rename, 1, [&](const std::string&) { ++renames_into_plans; }, "Plans.lua");
  // The second hook would fire if an empty Plans.lua were installed before the one with the plan,
  // and the count would then be 2. Watching the first rename alone could not show that.
  watch.before(
      FsOp::Rename, 2, [&](const std::string&) { ++renames_into_plans; }, "Plans.lua");
  ASSERT_EQ(
      qv::write_plans_addon(watch, fresh.forever, plantest::typed(std::vector<qv::Value>{plantest::leveling("a")}), "s")
          .status,
      PlanSendStatus::Sent);
  EXPECT_EQ(renames_into_plans, 1);
}

TEST(PlansAddonRead, GivesEachFailureItsMessage) {
  Game g;
  FaultFs fs;
  const std::string path = g.plans_file(g.forever_dir);
  // A missing file is told apart from a broken one by exists. The file field is an empty table in
  // both cases, so a caller may look into it without checking ok first.
  auto read = qv::read_plans_addon(fs, g.forever);
  EXPECT_FALSE(read.exists);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.message, "no plan file there");
  ASSERT_TRUE(read.file.is_table());
  EXPECT_TRUE(read.file.as_table().empty());

  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const qv::Value good = qv::make_plan_file({plantest::leveling("a")}, "s");
  const std::string good_text = qv::plans_file_text(good);
  // 33554433 is one byte more than 32 MiB. The next rows are about shape: the table given twice, a
  // second global beside it, a number in its place, and a function call, which the parser turns
  // down instead of running. The last row parses well and fails only because its checksum field
  // was replaced while the plans stayed the same.
  const std::vector<Case> cases = {
      {"too big", std::string(33554433, ' '), "the plan file could not be read (or is bigger than Dovrane Kiv reads)"},
      {"twice", good_text + "\n" + good_text, "the plan file is not one plain DovraneSuitePlans table"},
      {"another name too", good_text + "\nOther = {}\n", "the plan file is not one plain DovraneSuitePlans table"},
      {"not a table", "DovraneSuitePlans = 3\n", "the plan file is not one plain DovraneSuitePlans table"},
      {"not lua", "DovraneSuitePlans = os.exit()\n", "the plan file is not one plain DovraneSuitePlans table"},
      {"edited check", qv::plans_file_text(plantest::with(good, "checksum", "0000000000000000")),
       "the plan file's check does not match what is in it"},
  };
  for (const auto& c : cases) {
    kivtest::GameFixture::write_file(path, c.text);
    // The same variable is used again for each row, and the table is checked to be empty, so
    // nothing of a refused file reaches the caller, not even from the row with the wrong checksum.
    read = qv::read_plans_addon(fs, g.forever);
    EXPECT_TRUE(read.exists) << c.what;
    EXPECT_FALSE(read.ok) << c.what;
    EXPECT_EQ(read.message, c.message) << c.what;
    EXPECT_TRUE(read.file.as_table().empty()) << c.what;
  }
  kivtest::GameFixture::write_file(path, good_text);
  read = qv::read_plans_addon(fs, g.forever);
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.message, "ok");
  EXPECT_TRUE(qv::equal(read.file, good));
  // A read that fails is told as one.
  FaultFs failing;
  // The fault sits on ReadLimited because reading the plan file goes through the bounded read. The
  // read-back after a write uses plain Read, which is what the faults in the write test aim at.
  failing.fail(FsOp::ReadLimited, 1, "Plans.lua");
  EXPECT_EQ(qv::read_plans_addon(failing, g.forever).message,
            "the plan file could not be read (or is bigger than Dovrane Kiv reads)");
}

// With the suite installed, a send leaves its plans ".toc" files reading the
// suite's version: a release copy that differs only in line ends and
// version stays; one with another Notes line, or one that cannot be read, is
// rewritten with the version of the file it replaces, or else of the
// installed "DovraneSuite.toc". The suite stays whole (state 1).
TEST(PlansAddonPrepare, ARewrittenTocKeepsTheInstalledSuitesVersion) {
  // Used for the file names and their number. The texts to expect come from at_2, since 2.0.0 is
  // the version of the suite installed below.
  const auto program = qv::plans_addon_tocs();
  const auto at_2 = qv::plans_addon_tocs("2.0.0");
  auto lf = [](std::string t) {
    for (std::size_t i; (i = t.find("\r\n")) != std::string::npos;) t.erase(i, 1);
    return t;
  };
  auto other_notes = [&](std::string t) { return t.replace(t.find("## Notes: ") + 10, 5, "Data "); };
  struct Case {
    const char* what;
    std::string release;  // the release's DovraneSuite_Plans.toc
    bool unreadable;
    std::string after;
  } cases[] = {
      {"line ends and version", lf(at_2[0].text), false, lf(at_2[0].text)},
      {"another Notes line", lf(other_notes(at_2[0].text)), false, at_2[0].text},
      {"unreadable", other_notes(qv::plans_addon_tocs("9.9")[0].text), true, at_2[0].text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game g;
    const std::string addons = g.forever_dir + "/Interface/AddOns";
    kivtest::SuiteSpec suite;
    suite.version = "2.0.0";
    // The suite goes in first and the plans ".toc" files are written after it, so the send meets
    // exactly the bytes this row asks for.
    kivtest::write_suite(addons, suite);
    const std::string dir = g.addon(g.forever_dir);
    kivtest::GameFixture::write_file(dir + "/" + program[0].name, c.release);
    for (std::size_t i = 1; i < program.size(); ++i)
      kivtest::GameFixture::write_file(dir + "/" + program[i].name, lf(other_notes(at_2[i].text)));
    FaultFs fs;
    // Fails only the first read of this file, so the later status check, which uses its own file
    // system, sees the rewritten copy.
    if (c.unreadable) fs.fail(FsOp::Read, 1, program[0].name);
    const kiv::PlanSendOutcome sent =
        kiv::send_plan_to_game(fs, g.install(), plantest::leveling("p1"), kivtest::FixedClock("2024-01-01_10-00-00"));
    ASSERT_TRUE(sent.ok) << sent.headline;
    EXPECT_TRUE(sent.suite_missing.empty());
    EXPECT_EQ(kivtest::TempDir::read(dir + "/" + program[0].name), c.after);
    for (std::size_t i = 1; i < program.size(); ++i)
      EXPECT_EQ(kivtest::TempDir::read(dir + "/" + program[i].name), at_2[i].text);
    const qv::SuiteStatus st = qv::read_suite_status(FaultFs(), g.forever);
    EXPECT_EQ(st.state, 1);
    EXPECT_EQ(st.folders[3].version, "2.0.0");
  }
}

// A write that makes the plans folder writes its ".toc" files first, so a
// folder without them, holding only what writes make there, was left by a
// write that stopped. Recovery removes it when it holds no plan, ticket or
// price and finishes it otherwise, and says which; a folder holding anything
// else (an installed add-on, the player's files) is left alone.
TEST(PlansAddonRecover, RemovesOrFinishesAHalfMadeFolderAndSaysWhich) {
  const std::string toc = qv::plans_addon_tocs()[0].name;
  // Recovery has to recognise this exact text as holding no plan. A file with a plan in it looks
  // much the same but must keep the folder from being removed.
  const std::string first_plans = qv::plans_file_text(qv::make_plan_file({}, ""));
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // in the folder before
    qv::PlansFolderRecovery what_done;
  } cases[] = {
      {"empty", {}, qv::PlansFolderRecovery::Removed},
      {"one toc and a stopped write",
       {{toc, qv::plans_addon_tocs()[0].text}, {"Plans.lua.kiv-new999999999-0", "half"}},
       qv::PlansFolderRecovery::Removed},
      {"a toc no write makes", {{toc, "## Title: an installed one\n"}}, qv::PlansFolderRecovery::Whole},
      {"first-time files only", {{"Plans.lua", first_plans}}, qv::PlansFolderRecovery::Removed},
      {"a plan in it",
       {{"Plans.lua", qv::plans_file_text(qv::make_plan_file({plantest::leveling("p1")}, "s"))}},
       qv::PlansFolderRecovery::Finished},
      {"a file no write makes", {{"notes.txt", "mine"}}, qv::PlansFolderRecovery::Whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plantest::Game g;
    const std::string dir = g.addon(g.forever_dir);
    // Made outright and not through the files, because the first row has none and still needs an
    // empty folder to find.
    kivtest::GameFixture::make_dirs(dir);
    for (const auto& [name, bytes] : c.files) kivtest::GameFixture::write_file(dir + "/" + name, bytes);
    qv::RealFileSystem fs;
    const qv::PlansRecoverResult r = qv::recover_plans_addon_folder(fs, g.forever);
    EXPECT_EQ(r.what, c.what_done);
    if (c.what_done == qv::PlansFolderRecovery::Whole) {
      EXPECT_TRUE(r.line.empty());
      // Comparing the number of names shows that recovery neither added its own files to a folder
      // it leaves alone nor took any away.
      EXPECT_EQ(kivtest::names_in(dir).size(), c.files.size());
    } else if (c.what_done == qv::PlansFolderRecovery::Removed) {
      EXPECT_FALSE(fs.exists(dir));
      EXPECT_EQ(r.line, "removed " + dir + ", left half-made by a send that was stopped; it held no plan");
    } else {
      EXPECT_TRUE(qv::plans_tocs_in_place(fs, dir));
      // Finishing adds what is missing around the files that are there. Their bytes must stay the
      // same, since they may hold the only copy of a plan.
      for (const auto& [name, bytes] : c.files) EXPECT_EQ(kivtest::TempDir::read(dir + "/" + name), bytes);
      EXPECT_EQ(r.line, "finished " + dir +
                            ", left half-made by a write that was stopped; its plans, tickets and prices are kept");
    }
    // Whole now: nothing more to do.
    EXPECT_EQ(qv::recover_plans_addon_folder(fs, g.forever).what, qv::PlansFolderRecovery::Whole);
  }
}

// A send killed after it claimed its temporary name leaves it; the next send,
// which holds the plans lock, sweeps it.
TEST(PlansAddonRecover, TheNextSendSweepsAStoppedSendsTemporaryFile) {
  plantest::Game g;
  qv::RealFileSystem fs;
  const kivtest::FixedClock clock("2024-01-01_10-00-00");
  // The first send makes a complete folder, so what follows is about a stray file in a whole
  // folder and not about a half-made one.
  ASSERT_TRUE(kiv::send_plan_to_game(fs, g.install(), plantest::leveling("p1"), clock).ok);
  // The name has the shape of a send's temporary file, the target's name followed by ".kiv-new"
  // and two numbers. The sweep goes by that shape, and the unfinished table inside is what a
  // killed write could leave.
  const std::string stray = g.addon(g.forever_dir) + "/Plans.lua.kiv-new999999999-3";
  kivtest::GameFixture::write_file(stray, "DovraneSuitePlans = {");
  ASSERT_TRUE(kiv::send_plan_to_game(fs, g.install(), plantest::leveling("p2"), clock).ok);
  EXPECT_FALSE(fs.exists(stray));
}
