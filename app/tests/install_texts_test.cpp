/*
 * Pins down, word for word, the sentences shown for suite states, planned actions, install results
 * and unzip results. Apart from the last test, each one is a table: a row gives a state or code
 * with its inputs, and the loop turns it into the status or result struct, calls the words
 * function and compares the text. Nothing touches the disk, so the statuses are built by hand with
 * `part`, `all_parts` and `suite`. The tables also hold numbers past the known range. Changing any
 * wording means changing its row here.
 */
#include "app/install_texts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The closing line for the partly installed and mixed-version states. It comes last there, after
// the lines that say what is wrong.
const char* kFix = "Install it again from the zip to put this right.";

// Three different troubles can be built from these arguments: `present` false is a missing folder,
// `toc_read` false is a ".toc" that could not be read, and an empty `version` with `toc_read` true
// is a ".toc" without a version line.
qv::SuiteFolder part(const char* name, bool present, bool toc_read, const char* version) {
  qv::SuiteFolder p;
  p.name = name;
  p.present = present;
  p.toc_read = toc_read;
  p.version = version;
  return p;
}

// The order is relied on twice: the tests change parts by index (1 quest data, 2 route data, 3
// plans, 4 Thandrel), and the mixed-version sentence lists the parts in this order.
std::vector<qv::SuiteFolder> all_parts(const char* v) {
  return {part("DovraneSuite", true, true, v), part("DovraneSuite_QuestData", true, true, v),
          part("DovraneSuite_RouteData", true, true, v), part("DovraneSuite_Plans", true, true, v),
          part("Thandrel", true, true, v)};
}

// `version` and the versions of the parts are independent here. `suite(1, "1.2.3")` still has
// parts at 1.0.0, and the expected headline says 1.2.3, so for state 1 the words come from the
// status version.
qv::SuiteStatus suite(int state, const char* version, bool addons_dir = true, bool old_thandrel = false,
                      std::vector<qv::SuiteFolder> parts = all_parts("1.0.0")) {
  qv::SuiteStatus s;
  s.state = state;
  s.version = version;
  s.addons_found = addons_dir;
  s.thandrel_has_code = old_thandrel;
  s.folders = std::move(parts);
  return s;
}

// Covers states 0 to 4, with extra rows where a flag or an empty version alters the text. States 5
// and -1 must give an empty headline and no lines.
TEST(SuiteWords, EveryState) {
  // One part for each kind of trouble. The unreadable ".toc" and the missing version line share
  // one sentence, while the absent plans folder gets "is missing".
  auto partly = all_parts("1.0.0");
  partly[1] = part("DovraneSuite_QuestData", true, false, "");  // unread .toc
  partly[2] = part("DovraneSuite_RouteData", true, true, "");   // no version line
  partly[3] = part("DovraneSuite_Plans", false, false, "");
  partly[4] = part("Thandrel", false, false, "");  // never named in state 2
  // Used together with the old Thandrel flag, to fix the order of the lines: the missing part
  // first, then the note on the old add-on, then the advice.
  auto plans_missing = all_parts("1.0.0");
  plans_missing[3] = part("DovraneSuite_Plans", false, false, "");
  auto mixed = all_parts("1.0.0");
  mixed[2].version = "0.9.1";
  // Shown as "1.0" in the expected line, not filled up to 1.0.0: the versions are listed as they
  // were read.
  mixed[4].version = "1.0";

  struct Case {
    qv::SuiteStatus status;
    const char* headline;
    Lines lines;
  } cases[] = {
      {suite(0, "", true), "Dovrane Suite is not installed here.", {}},
      {suite(0, "", false),
       "Dovrane Suite is not installed here.",
       {"This game version has no AddOns folder yet. Installing makes one."}},
      {suite(1, "1.2.3"), "Dovrane Suite 1.2.3 is installed.", {}},
      {suite(2, "1.0.0", true, false, partly),
       "Dovrane Suite is only partly installed.",
       {"DovraneSuite_QuestData is there, but its version could not be read.",
        "DovraneSuite_RouteData is there, but its version could not be read.", "DovraneSuite_Plans is missing.", kFix}},
      {suite(2, "1.0.0", true, true, plans_missing),
       "Dovrane Suite is only partly installed.",
       {"DovraneSuite_Plans is missing.",
        "The old Thandrel add-on is still in the Thandrel folder. Installing puts the small "
        "stand-in there instead; your saved data is kept.",
        kFix}},
      {suite(3, "1.0.0", true, false, mixed),
       "The parts of Dovrane Suite here are different versions.",
       {"DovraneSuite 1.0.0, DovraneSuite_QuestData 1.0.0, DovraneSuite_RouteData 0.9.1, "
        "DovraneSuite_Plans 1.0.0, Thandrel 1.0.",
        kFix}},
      {suite(4, "0.8.2"),
       "The old Thandrel add-on (0.8.2) is installed here.",
       {"Dovrane Suite replaces it. Your saved data is kept."}},
      {suite(4, ""),
       "The old Thandrel add-on is installed here.",
       {"Dovrane Suite replaces it. Your saved data is kept."}},
      {suite(5, "1.0.0"), "", {}},
      {suite(-1, "1.0.0"), "", {}},
  };
  for (const auto& c : cases) {
    // Several rows share a state, so a failure names the state but not the row; the headline in
    // the message tells them apart.
    SCOPED_TRACE(c.status.state);
    const kiv::Words w = kiv::suite_words(c.status);
    EXPECT_EQ(w.headline, c.headline);
    EXPECT_EQ(w.lines, c.lines);
  }
}

// Versions are compared number by number, not as text: 1.9.0 to 1.10.0 is an update although
// "1.10.0" sorts before "1.9.0", and 1.1 counts as equal to 1.1.0. The equal case names the
// planned version, not the installed one. The unknown state 7 falls back to the plain install
// sentence, and an empty planned version is simply put in, giving "Install .".
TEST(PlanActionWords, EveryState) {
  struct Case {
    int state;
    const char* installed;
    const char* planned;
    const char* text;
  } cases[] = {
      {1, "1.0.0", "1.1.0", "Update 1.0.0 to 1.1.0."},
      {1, "1.9.0", "1.10.0", "Update 1.9.0 to 1.10.0."},
      {1, "1.1", "1.1.0", "Install 1.1.0 again (it is already installed)."},
      {1, "1.10.0", "1.9.0", "Go back from 1.10.0 to the older 1.9.0."},
      {2, "1.0.0", "1.1.0", "Repair: install 1.1.0 over the partly installed copy."},
      {3, "1.0.0", "1.1.0", "Repair: install 1.1.0 over the partly installed copy."},
      {4, "0.8.2", "1.1.0", "Replace the old Thandrel 0.8.2 with Dovrane Suite 1.1.0. Your saved data is kept."},
      {4, "", "1.1.0", "Replace the old Thandrel with Dovrane Suite 1.1.0. Your saved data is kept."},
      {0, "", "1.1.0", "Install 1.1.0."},
      {7, "1.0.0", "1.1.0", "Install 1.1.0."},
      {0, "", "", "Install ."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + c.installed + " -> " + c.planned);
    // Only state and installed version vary; the parts keep their defaults in all rows.
    EXPECT_EQ(kiv::plan_action_words(suite(c.state, c.installed), c.planned), c.text);
  }
}

// The installer's message reaches the user for codes 2, 5, 6 and 10 only, with a full stop added,
// and an empty message leaves no line behind. For the other codes a message is given but must not
// show up. The backup folder is named only after a successful install: the row for code 6 has
// "/b/y", and its words don't mention it.
TEST(InstallWords, EveryCode) {
  // Ends the lines of codes 1 to 5 and 8 to 10, where the install never began to change the game.
  // Codes 6 and 7 say instead that everything was put back, and code 0 did change it.
  const char* nothing = "Nothing was changed.";
  struct Case {
    // A plain int, so the table can also hold 11 and -1, which have no words; the loop casts it to
    // the enum.
    int code;
    const char* message;
    const char* backup;
    const char* headline;
    Lines lines;
  } cases[] = {
      {0, "installed", "/b/x", "Dovrane Suite 1.2.0 is installed.", {"A backup of what was there before is in /b/x."}},
      {0, "installed", "", "Dovrane Suite 1.2.0 is installed.", {}},
      {1, "no folders", "", "No game version was chosen.", {nothing}},
      {2,
       "a folder is missing",
       "",
       "The zip is not a complete Dovrane Suite 1.2.0.",
       {"a folder is missing.", nothing}},
      {2, "", "", "The zip is not a complete Dovrane Suite 1.2.0.", {nothing}},
      {3, "game running", "", "World of Warcraft is running. Close it, then install.", {nothing}},
      {4,
       "not writable",
       "",
       "Dovrane Kiv is not allowed to write into the game folder.",
       {"Dovrane Kiv never raises its own rights. Check that your user account may change the "
        "World of Warcraft folder, then try again.",
        nothing}},
      {5, "disk full", "", "The backup could not be made, so nothing was installed.", {"disk full.", nothing}},
      {5, "", "", "The backup could not be made, so nothing was installed.", {nothing}},
      {6, "swap failed", "/b/y", "The install did not finish. Everything was put back as it was.", {"swap failed."}},
      {6, "", "", "The install did not finish. Everything was put back as it was.", {}},
      {7,
       "started",
       "",
       "World of Warcraft started during the install. Everything was put back as it was.",
       {"Close the game and try again."}},
      {8,
       "bad folder",
       "",
       "Dovrane Kiv refused this folder.",
       {"It only installs into the Classic Era and WoW Forever folders directly inside the World "
        "of Warcraft folder.",
        nothing}},
      {9,
       "another install",
       "",
       "Another install into this World of Warcraft folder is running.",
       {"Wait until it has finished, then try again.", nothing}},
      {10,
       "/g/Interface is in the way",
       "",
       "Something in the game folder is in the way of the install.",
       {"/g/Interface is in the way.", nothing}},
      {11, "x", "", "", {}},
      {-1, "x", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    qv::InstallResult r;
    r.code = static_cast<qv::InstallCode>(c.code);
    r.message = c.message;
    r.backup_folder = c.backup;
    // Set for every row. Since the whole list of lines is compared, a step line that leaked into
    // the words would fail each case.
    r.lines = {"a step line that is never part of the words"};
    // The version is passed separately from the result; the headlines for codes 0 and 2 are the
    // ones that show it.
    const kiv::Words w = kiv::install_words(r, "1.2.0");
    EXPECT_EQ(w.headline, c.headline);
    EXPECT_EQ(w.lines, c.lines);
  }
}

// Only codes 3 and 4 pass the message on, and only when it isn't empty; for the rest it is
// dropped, as with "crc" for code 7. Codes 8 and 9 differ in cause but read the same to the user.
// The numbers 10 and -1 give empty words.
TEST(UnzipWords, EveryCode) {
  // Closes the lines of each failure from 1 to 9. A successful unpacking has no lines at all.
  const char* last = "Nothing was changed in your game.";
  struct Case {
    int code;
    const char* message;
    const char* headline;
    Lines lines;
  } cases[] = {
      {0, "unpacked", "The zip was unpacked.", {}},
      {1, "cannot read", "The zip file could not be opened.", {last}},
      {2, "bad list", "This file is not a zip file, or it is damaged.", {last}},
      {3, "the zip is split", "This kind of zip file is not supported.", {"the zip is split.", last}},
      {3, "", "This kind of zip file is not supported.", {last}},
      {4, "a link", "This zip holds something Dovrane Kiv will not unpack.", {"a link.", last}},
      {4, "", "This zip holds something Dovrane Kiv will not unpack.", {last}},
      {5,
       "other folder",
       "This is not the Dovrane Suite add-ons zip.",
       {"Choose the zip named like DovraneSuite-0.9.0.zip. It holds five folders: DovraneSuite, "
        "DovraneSuite_QuestData, DovraneSuite_RouteData, DovraneSuite_Plans and Thandrel.",
        last}},
      {6, "too big", "This zip is larger than a Dovrane Suite zip should be.", {last}},
      {7, "crc", "The zip file is damaged. Download it again.", {last}},
      {8, "there", "The zip could not be unpacked into the temporary folder.", {last}},
      {9, "write", "The zip could not be unpacked into the temporary folder.", {last}},
      {10, "x", "", {}},
      {-1, "x", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    qv::UnzipResult r;
    r.code = static_cast<qv::UnzipCode>(c.code);
    r.message = c.message;
    const kiv::Words w = kiv::unzip_words(r);
    EXPECT_EQ(w.headline, c.headline);
    EXPECT_EQ(w.lines, c.lines);
  }
}

TEST(InstallDeclinedWords, NameTheRootAsItIs) {
  // The page escapes the words for its HTML; the words themselves keep the
  // folder's own characters.
  const kiv::Words w = kiv::install_declined_words("/games/R&D <WoW>");
  EXPECT_EQ(w.headline, "Not installed in /games/R&D <WoW>.");
  EXPECT_EQ(w.lines, Lines{"You said no. Nothing was changed."});
}

}  // namespace
