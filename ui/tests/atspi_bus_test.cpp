// The window read over the real accessibility bus (AT-SPI) as a screen
// reader reads it: kivtool a11y --bus and a11y-keys start a private session
// bus (which starts Debian's at-spi2-core registry) and a private Xvfb
// display, and read the window with pyatspi. Skipped only where that bus
// cannot be started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_fixture.h"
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
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  const kivtest::ToolRun r = kivtest::run_kivtool(
      "a11y-keys --root " + kivtest::shell_quote(game.root) + " --row 3 --focus talentTreeView1 Right Space Left Right",
      private_bus(game.options));
  if (no_bus(r)) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> heard = lines_of(r.out);
  ASSERT_EQ(heard.size(), 3u) << r.out;
  for (const std::string& line : heard) EXPECT_EQ(line.rfind("focus list item '", 0), 0u) << line;
  EXPECT_NE(heard[0].find(" value=0"), std::string::npos) << heard[0];
  EXPECT_NE(heard[1].find(" value=0"), std::string::npos) << heard[1];
  EXPECT_NE(heard[1], heard[0]);
  // The same talent as the first move, now with the rank Space took.
  EXPECT_EQ(heard[2], heard[0].substr(0, heard[0].find(" value=")) + " value=1");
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
