// The window read over the real accessibility bus (AT-SPI) as a screen
// reader reads it: kivtool a11y --bus and a11y-keys start a private session
// bus (which starts Debian's at-spi2-core registry) and a private Xvfb
// display, and read the window with pyatspi. Skipped only where that bus
// cannot be started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// The key tests press keys over the bus in several turns; on a heavily
// loaded machine the window now and then never comes to send the walker its
// events, so they run from `make bus-keys` (KIV_BUS_KEYS=1), not in every
// test run.
bool keys_asked() { return std::getenv("KIV_BUS_KEYS") != nullptr; }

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
    if (no_bus(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 0) << size << "\n" << r.out << r.err;
    std::string want;
    for (int row = 0; row < MainWindow::kRowCount; ++row)
      want += "row " + std::to_string(row) + " " + MainWindow::row_title(row) + " ok\n";
    EXPECT_EQ(r.out, want) << size;
  }
}

// A talent is reached, taken and read by keyboard alone: each move is a
// focus event on the talent with its rank, and the rank taken is read on the
// way back.
TEST(AccessibilityBus, ATalentIsTakenAndReadByKeyboard) {
  if (!keys_asked()) GTEST_SKIP() << "run by make bus-keys";
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  const kivtest::ToolRun r = kivtest::run_kivtool(
      "a11y-keys --root " + kivtest::shell_quote(game.root) + " --row 3 --focus talentTreeView1 Right Space Left Right",
      private_bus(game.options));
  if (no_bus(r)) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> heard = lines_of(r.out);
  ASSERT_EQ(heard.size(), 4u) << r.out;
  // Where the focus rests at the end: the talent the last move reached.
  EXPECT_EQ(heard.back().rfind("rests on '", 0), 0u) << heard.back();
  heard.pop_back();
  for (const std::string& line : heard) EXPECT_EQ(line.rfind("focus list item '", 0), 0u) << line;
  EXPECT_NE(heard[0].find(" value=0"), std::string::npos) << heard[0];
  EXPECT_NE(heard[1].find(" value=0"), std::string::npos) << heard[1];
  EXPECT_NE(heard[1], heard[0]);
  // The same talent as the first move, now with the rank Space took.
  EXPECT_EQ(heard[2], heard[0].substr(0, heard[0].find(" value=")) + " value=1");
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
// the question box; it rests there, or, where the outcome turns the button
// off, moves once to the page's first control after the announcement.
TEST(AccessibilityBus, AJobsOutcomeIsAnnouncedOnceAndTheFocusStays) {
  if (!keys_asked()) GTEST_SKIP() << "run by make bus-keys";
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
  if (no_bus(r)) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::vector<std::string>> turns = turns_of(r.out);
  ASSERT_EQ(turns.size(), 11u) << r.out;
  struct Job {
    std::size_t turn;
    std::string button;  // the button's name as a screen reader reads it
    bool asks;           // a question box comes first
    std::string done;    // how the announcement of the work done begins
    // Where the focus goes once the outcome is said, when the outcome turns
    // the button off (nothing more to install): the page's first control.
    std::string then = {};
  };
  for (const Job& job : {Job{0, "Back up now", true, "announce \"Backup made: "},
                         Job{1, "Send this guide", false, "announce 'Sent \"Silverpine Forest"},
                         Job{3, "Install", true, "announce 'Dovrane Suite 2.1.0 is installed.", "Choose zip..."},
                         Job{6, "Send to game", false, "announce 'Sent \"Rogue "},
                         Job{10, "Send to game", false, "announce 'Sent to the game for "}}) {
    SCOPED_TRACE(job.button);
    const std::vector<std::string>& heard = turns[job.turn];
    ASSERT_FALSE(heard.empty()) << r.out;
    EXPECT_EQ(heard.back(), "rests on '" + (job.then.empty() ? job.button : job.then) + "'") << r.out;
    int announced = 0;
    std::vector<std::string> moves;  // focus events in the window, the question box's aside
    for (std::size_t i = 0; i + 1 < heard.size(); ++i) {
      const std::string& line = heard[i];
      if (line.rfind("announce ", 0) == 0) {
        ++announced;
        EXPECT_EQ(line.rfind(job.done, 0), 0u) << line;
      } else if (line != "focus push button 'Yes'" && line != "focus push button 'No'") {
        moves.push_back(line);
      }
    }
    EXPECT_EQ(announced, 1) << r.out;
    std::vector<std::string> want;
    if (job.asks) want.push_back("focus push button '" + job.button + "'");
    if (!job.then.empty()) want.push_back("focus push button '" + job.then + "'");
    EXPECT_EQ(moves, want) << r.out;
    // The outcome is said before the focus moves on.
    if (!job.then.empty() && heard.size() > 2)
      EXPECT_EQ(heard[heard.size() - 2], "focus push button '" + job.then + "'");
  }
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
