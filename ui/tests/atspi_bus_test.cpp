// The window read over the real accessibility bus (AT-SPI) as a screen
// reader reads it: kivtool a11y --bus and a11y-keys start a private session
// bus (which starts Debian's at-spi2-core registry) and a private Xvfb
// display, and read the window with pyatspi. Skipped only where that bus
// cannot be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "install/qvc/qv_lock.h"
#include "page_fixture.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/run_tool.h"
#include "ui/main_window.h"

namespace {

using kivui::MainWindow;

// The tool's options for a private bus and display of its own.
kivtest::ToolOptions private_bus(kivtest::ToolOptions options) {
  options.unset_env.push_back("DBUS_SESSION_BUS_ADDRESS");
  options.unset_env.push_back("DISPLAY");
  options.unset_env.push_back("WAYLAND_DISPLAY");
  options.unset_env.push_back("QT_QPA_PLATFORM");
  return options;
}

bool no_bus(const kivtest::ToolRun& r) {
  return r.err.find("the accessibility bus cannot be read here") != std::string::npos;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// Every row with the fixture game and its characters: no unnamed stop, no
// drop-down box read only as its choice, no silent view, at both sizes.
TEST(AccessibilityBus, EveryRowReadsWellAtBothSizes) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  const kivtest::ToolOptions options = private_bus(game.options);
  for (const char* size : {"960x600", "1180x760"}) {
    const kivtest::ToolRun r =
        kivtest::run_kivtool("a11y --bus --root " + kivtest::shell_quote(game.root) + " --size " + size, options);
    if (no_bus(r)) {
      GTEST_SKIP() << r.err;
    }
    EXPECT_EQ(r.status, 0) << size << "\n" << r.out << r.err;
    std::string want;
    for (int row = 0; row < MainWindow::kRowCount; ++row)
      want += "row " + std::to_string(row) + " " + MainWindow::row_title(row) + " ok\n";
    EXPECT_EQ(r.out, want) << size;
  }
}

// The sub-tabs of Auctions and Muster reach the bus as page tabs: Qt knows
// a button by what it was at the first ask, and a screen reader on the bus
// asks as the button is made.
TEST(AccessibilityBus, SubTabsArePageTabs) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  const kivtest::ToolRun r = kivtest::run_kivtool(
      "a11y --bus --dump --row 1 --row 2 --root " + kivtest::shell_quote(game.root), private_bus(game.options));
  if (no_bus(r)) {
    GTEST_SKIP() << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* tab : {"'Market Overview'", "'Portfolio P&L'", "'Bags'", "'Played time'"}) {
    EXPECT_NE(r.out.find(std::string("page tab ") + tab), std::string::npos) << tab << "\n" << r.out;
    EXPECT_EQ(r.out.find(std::string("check box ") + tab), std::string::npos) << tab;
  }
}

// A talent is reached, taken and read by keyboard alone: each move is a
// focus event on the talent with its rank; Space sends the new rank as a
// value change on that talent and its tree's description counts the point,
// and the new rank is announced; a talent the plan refuses is announced, and
// its rank is not told again.
TEST(AccessibilityBus, ATalentIsTakenAndReadByKeyboard) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  const kivtest::ToolRun r =
      kivtest::run_kivtool("a11y-keys --root " + kivtest::shell_quote(game.root) +
                               " --row 3 --focus talentTreeView1 Right Space Left Right End Space",
                           private_bus(game.options));
  if (no_bus(r)) {
    GTEST_SKIP() << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> heard = lines_of(r.out);
  ASSERT_FALSE(heard.empty()) << r.out;
  // Where the focus rests at the end: the talent the last move reached.
  EXPECT_EQ(heard.back().rfind("rests on '", 0), 0u) << heard.back();
  heard.pop_back();
  std::vector<std::string> focus, changes, announced;
  for (const std::string& line : heard) {
    if (line.rfind("focus ", 0) == 0) {
      focus.push_back(line);
    } else if (line.rfind("announce ", 0) == 0) {
      announced.push_back(line);
    } else {
      // A change heard comes after the focus moves before it.
      changes.push_back(std::to_string(focus.size()) + " " + line);
    }
  }
  ASSERT_EQ(focus.size(), 4u) << r.out;
  for (const std::string& line : focus) {
    EXPECT_EQ(line.rfind("focus list item '", 0), 0u) << line;
  }
  EXPECT_NE(focus[0].find(" value=0"), std::string::npos) << focus[0];
  EXPECT_NE(focus[1].find(" value=0"), std::string::npos) << focus[1];
  EXPECT_NE(focus[1], focus[0]);
  // The same talent as the first move, now with the rank Space took.
  const std::string talent = focus[0].substr(std::string("focus list item ").size(),
                                             focus[0].find(" value=") - std::string("focus list item ").size());
  EXPECT_EQ(focus[2], "focus list item " + talent + " value=1");
  // Space: the rank and the tree's count, before the next move; the last
  // talent's refusal: announced, with no rank change told.
  EXPECT_EQ(changes, (std::vector<std::string>{"1 description list 'Balance talents' '1 point spent'",
                                               "1 value list item " + talent + " value=1",
                                               "1 description list item " + talent + " 'rank 1 of 5'"}))
      << r.out;
  // The rank taken is announced too (Orca speaks no value of a list item).
  ASSERT_EQ(announced.size(), 2u) << r.out;
  EXPECT_EQ(announced[0], "announce " + talent.substr(0, talent.size() - 1) + ", rank 1 of 5'") << r.out;
  EXPECT_NE(announced[1].find(" needs 30 points in Balance first"), std::string::npos) << announced[1];
}

// The lines a11y-keys printed for each turn, in turn order.
std::vector<std::vector<std::string>> turns_of(const std::string& out) {
  std::vector<std::vector<std::string>> turns;
  for (const std::string& line : lines_of(out)) {
    if (line.rfind("row ", 0) == 0)
      turns.emplace_back();
    else if (!turns.empty())
      turns.back().push_back(line);
  }
  return turns;
}

// Each job started by keyboard (Back up now and Install after their
// question, Send this guide, the Talent planner's and the Profession
// planner's sends, each one that does its work): the outcome is announced
// once, and the focus goes nowhere in the window but back to the button from
// the question box, or, where the outcome turns the button off (nothing more
// to install), on to the page's first control; nothing moves it after the
// announcement. Choosing the zip announces what its check found; each
// drop-down box moved by an arrow tells its new choice as its text.
TEST(AccessibilityBus, AJobsOutcomeIsAnnouncedOnceAndTheFocusStays) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  // A release to install, picked by Choose zip... without its file dialog.
  kivtest::write_suite(game.tmp.sub("release"), kivtest::SuiteSpec{});
  const std::string zip = game.tmp.write("suite.zip", pagetest::zip_of_folder(game.tmp.sub("release")));
  const kivtest::ToolRun r = kivtest::run_kivtool(
      "a11y-keys --root " + kivtest::shell_quote(game.root) + " --zip " + kivtest::shell_quote(zip) +
          " --row 8 --focus backUpNow Space Tab Space"
          " --row 5 --focus sendButton Space"
          " --row 7 --focus installZip Space --row 7 --focus installButton Space Tab Space"
          " --row 3 --focus talentCharacter Down --row 3 --focus talentTreeView1 Right Space"
          " --row 3 --focus talentSend Space"
          " --row 4 --focus profGame Down --row 4 --focus profCharacter Down --row 4 --focus profProfession Down"
          " --row 4 --focus profSend Space",
      private_bus(game.options));
  if (no_bus(r)) {
    GTEST_SKIP() << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::vector<std::string>> turns = turns_of(r.out);
  ASSERT_EQ(turns.size(), 11u) << r.out;
  struct Job {
    std::size_t turn;
    std::string button;  // the button's name as a screen reader reads it
    bool asks;           // a question box comes first
    std::string done;    // how the announcement of the work done begins
    // Where the focus goes when the outcome turns the button off (nothing
    // more to install): the page's first control.
    std::string then = {};
  };
  for (const Job& job : {Job{0, "Back up now", true, "announce \"Backup made: "},
                         Job{1, "Send this guide", false, "announce 'Sent \"Silverpine Forest"},
                         Job{2, "Choose zip...", false, "announce 'This zip holds Dovrane Suite 2.1.0"},
                         Job{3, "Install", true, "announce 'Dovrane Suite 2.1.0 is installed.", "Choose zip..."},
                         Job{6, "Send to game", false, "announce 'Sent \"Rogue "},
                         Job{10, "Send to game", false, "announce 'Sent to the game for "}}) {
    SCOPED_TRACE(job.button);
    const std::vector<std::string>& heard = turns[job.turn];
    ASSERT_GE(heard.size(), 2u) << r.out;
    EXPECT_EQ(heard.back(), "rests on '" + (job.then.empty() ? job.button : job.then) + "'") << r.out;
    // The outcome is the last thing said.
    EXPECT_EQ(heard[heard.size() - 2].rfind(job.done, 0), 0u) << r.out;
    int announced = 0;
    std::vector<std::string> moves;  // focus events in the window, the question box's aside
    for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
      const std::string& line = heard[i];
      if (line.rfind("announce ", 0) == 0)
        ++announced;
      else if (line.rfind("focus ", 0) == 0 && line != "focus push button 'Yes'" && line != "focus push button 'No'")
        moves.push_back(line);
    }
    EXPECT_EQ(announced, 1) << r.out;
    std::vector<std::string> want;
    if (job.asks) want.push_back("focus push button '" + job.button + "'");
    if (!job.then.empty()) want.push_back("focus push button '" + job.then + "'");
    EXPECT_EQ(moves, want) << r.out;
  }
  for (const auto& [turn, box] :
       std::vector<std::pair<std::size_t, std::string>>{{4, "Character"}, {8, "Character"}, {9, "Profession"}}) {
    SCOPED_TRACE(box);
    const std::vector<std::string>& heard = turns[turn];
    bool told = false;
    for (const std::string& line : heard) told = told || line.rfind("text combo box '" + box + "' '", 0) == 0;
    EXPECT_TRUE(told) << r.out;
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "rests on '" + box + "'");
  }
}

// Debian's Orca screen reader, where it is installed.
bool orca_here() { return std::system("command -v orca >/dev/null 2>&1") == 0; }

// The lines Orca said in one turn of a11y-keys --orca, as one text, and the
// choice the focused drop-down box shows at the end ("" for another control).
struct Spoken {
  std::string said;
  std::vector<std::string> lines;  // each line said
  std::string choice;
};

std::vector<Spoken> spoken_turns(const std::string& out) {
  std::vector<Spoken> turns;
  for (const std::vector<std::string>& lines : turns_of(out)) {
    Spoken turn;
    for (const std::string& line : lines) {
      if (line.rfind("said '", 0) == 0) {
        turn.lines.push_back(line.substr(6, line.size() - 7));
        turn.said += turn.lines.back() + "\n";
      }
      if (line.rfind("choice '", 0) == 0) turn.choice = line.substr(8, line.size() - 9);
    }
    turns.push_back(turn);
  }
  return turns;
}

// What a blind player hears from Orca, driving the window by keyboard keys
// (which Orca sees too): each job's outcome, each drop-down box's new choice
// after Down, a talent's new rank and a refused one. It waits for Orca to
// say a mark after each turn, never for a fixed time.
TEST(AccessibilityBus, OrcaSaysOutcomesChoicesAndRanks) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  if (!orca_here()) GTEST_SKIP() << "Orca is not installed (Debian's orca)";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  kivtest::write_suite(game.tmp.sub("release"), kivtest::SuiteSpec{});
  const std::string zip = game.tmp.write("suite.zip", pagetest::zip_of_folder(game.tmp.sub("release")));
  const kivtest::ToolRun r =
      kivtest::run_kivtool("a11y-keys --orca " + kivtest::shell_quote(game.tmp.sub("orca")) + " --root " +
                               kivtest::shell_quote(game.root) + " --zip " + kivtest::shell_quote(zip) +
                               " --row 8 --focus backUpNow Space Tab Space"
                               " --row 9 --focus restoreButton Space Tab Space"
                               " --row 5 --focus sendButton Space --row 5 --focus 'Remove ' Space"
                               " --row 7 --focus installZip Space --row 7 --focus installButton Space Tab Space"
                               " --row 3 --focus talentTreeView1 Right Space --row 3 --focus talentTreeView1 End Space"
                               " --row 3 --focus talentClass Down --row 3 --focus talentCharacter Down"
                               " --row 3 --focus talentTreeView1 Right Space --row 3 --focus talentSend Space"
                               " --row 4 --focus profCharacter Down --row 4 --focus profProfession Down"
                               " --row 4 --focus profStrategy Down --row 4 --focus profSend Space"
                               " --row 2 --focus musFaction Down",
                           private_bus(game.options));
  if (no_bus(r)) {
    GTEST_SKIP() << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<Spoken> turns = spoken_turns(r.out);
  ASSERT_EQ(turns.size(), 17u) << r.out;
  // Each job's outcome, and a talent's rank taken and refused.
  for (const auto& [turn, words] :
       std::vector<std::pair<std::size_t, std::string>>{{0, "Backup made: "},
                                                        {1, "was put back from the backup."},
                                                        {2, "Sent \"Silverpine Forest"},
                                                        {3, "Removed \""},
                                                        {4, "This zip holds Dovrane Suite 2.1.0"},
                                                        {5, "Dovrane Suite 2.1.0 is installed."},
                                                        {6, ", rank 1 of 5"},
                                                        {7, "needs 30 points in Balance first"},
                                                        {10, ", rank 1 of "},
                                                        {11, "Sent \"Rogue "},
                                                        {15, "Sent to the game for "}}) {
    EXPECT_NE(turns[turn].said.find(words), std::string::npos) << "turn " << turn << ": " << words << "\n" << r.out;
  }
  // Each drop-down box moved by Down: its new choice is said, as a line of
  // its own (not inside a row of a table read out).
  for (const std::size_t turn : {8u, 9u, 12u, 13u, 14u, 16u}) {
    const Spoken& heard = turns[turn];
    ASSERT_FALSE(heard.choice.empty()) << "turn " << turn << "\n" << r.out;
    EXPECT_NE(std::find(heard.lines.begin(), heard.lines.end(), heard.choice), heard.lines.end())
        << "turn " << turn << "\n"
        << r.out;
  }
}

// A talent send that waits on a running install says that it waits, and
// for what.
TEST(AccessibilityBus, OrcaSaysASendWaitsForTheInstall) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  if (!orca_here()) GTEST_SKIP() << "Orca is not installed (Debian's orca)";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  // An install holds the game folder and the plans of WoW Forever, where
  // the character plays.
  const int install = qv_lock_root(game.root.c_str());
  ASSERT_GE(install, 0);
  const int plans = qv_lock_plans((game.root + "/_forever_").c_str(), 0);
  ASSERT_GE(plans, 0);
  const kivtest::ToolRun r = kivtest::run_kivtool(
      "a11y-keys --orca " + kivtest::shell_quote(game.tmp.sub("orca")) + " --root " + kivtest::shell_quote(game.root) +
          " --row 3 --focus talentCharacter Down --row 3 --focus talentTreeView1 Right Space"
          " --row 3 --focus talentSend Space Wait Tab Space",
      private_bus(game.options));
  qv_unlock_plans(plans);
  qv_unlock_root(install);
  if (no_bus(r)) {
    GTEST_SKIP() << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<Spoken> turns = spoken_turns(r.out);
  ASSERT_EQ(turns.size(), 3u) << r.out;
  EXPECT_NE(turns[2].said.find("Waiting for the install into " + game.root + " to finish"), std::string::npos) << r.out;
}

// A list not in use never says it has the focus: opening Muster (its list
// fills and selects its first character) and moving its Faction box tell no
// focus on the list, only the box's new choice; the list tells its current
// cell once the keyboard is in it. (That no item says it is focused while its
// view is not is checked on every row by a11y --bus above.)
TEST(AccessibilityBus, AListNotInUseNeverTakesTheFocus) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  const std::string muster = std::to_string(MainWindow::kRowMuster);
  const kivtest::ToolRun r =
      kivtest::run_kivtool("a11y-keys --root " + kivtest::shell_quote(game.root) + " --row " +
                               std::to_string(MainWindow::kRowHome) + " --focus nav Down Down --row " + muster +
                               " --focus musFaction Down Down --row " + muster + " --focus musList Down",
                           private_bus(game.options));
  if (no_bus(r)) {
    GTEST_SKIP() << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::vector<std::string>> turns = turns_of(r.out);
  ASSERT_EQ(turns.size(), 3u) << r.out;
  const auto on_the_list = [](const std::string& line) { return line.rfind("focus table cell ", 0) == 0; };
  for (std::size_t turn = 0; turn < 2; ++turn)
    EXPECT_TRUE(std::none_of(turns[turn].begin(), turns[turn].end(), on_the_list)) << turn << "\n" << r.out;
  EXPECT_EQ(turns[0].back(), "rests on 'Pages'") << r.out;
  EXPECT_EQ(std::count_if(turns[1].begin(), turns[1].end(),
                          [](const std::string& line) { return line.rfind("text combo box 'Faction' '", 0) == 0; }),
            2)
      << r.out;
  EXPECT_EQ(turns[1].back(), "rests on 'Faction'") << r.out;
  EXPECT_TRUE(std::any_of(turns[2].begin(), turns[2].end(), on_the_list)) << r.out;
  EXPECT_EQ(turns[2].back(), "rests on 'Characters'") << r.out;
}

// Bad usage is said.
TEST(AccessibilityBus, KeysUsage) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  for (const std::string& bad :
       {std::string("a11y-keys --row 3 Tab"), std::string("a11y-keys --focus x Tab"),
        std::string("a11y-keys --row 3 --focus x"), std::string("a11y-keys --row 3 --focus x Jump")})
    EXPECT_EQ(kivtest::run_kivtool(bad).status, 2) << bad;
}

}  // namespace
