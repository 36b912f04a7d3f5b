// The command line: "--background", "--wow-pid <1 to 9 digits>", "--help" and
// "--version".
#include "ui/kiv_args.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "build_settings.h"

namespace {

// Checks the two readers of the command line against tables of word lists: parse_kiv_args, which
// yields the background flag and the process id, and kiv_ask, which tells whether to run, show
// help or show the version. Two helpers turn a list of words into the argc and argv that main
// would get, with the program's name put first. Each table row then goes through its helper and is
// compared with the expected result. The last test calls parse_kiv_args directly, to control the
// name and the count itself.
kiv::KivArgs parse(std::vector<std::string> words) {
  // The name goes in before any pointer is taken: an insert moves the strings, and pointers taken
  // earlier would dangle.
  words.insert(words.begin(), "dovrane-kiv");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // As in main, argv ends with a null that argc does not count: one word gives argc 2 and three
  // entries.
  argv.push_back(nullptr);
  return kiv::parse_kiv_args(static_cast<int>(words.size()), argv.data());
}

TEST(KivArgs, TableOfCommandLines) {
  struct Case {
    std::vector<std::string> args;
    bool background;
    // 0 means no id, so a refused value and a missing one look the same here.
    std::int64_t pid;
  };
  // A later bad value clears an earlier good one (5, then x, gives 0), while a last option with no
  // value leaves it (7 stays 7). Leading zeros are read as decimal: 0012 gives 12, not the octal
  // 10.
  const Case cases[] = {
      {{}, false, 0},
      {{"--background"}, true, 0},
      {{"--background", "--background"}, true, 0},
      {{"--wow-pid", "1"}, false, 1},
      {{"--wow-pid", "42"}, false, 42},
      {{"--wow-pid", "123456789"}, false, 123456789},  // 9 digits
      {{"--wow-pid", "999999999"}, false, 999999999},
      {{"--wow-pid", "1234567890"}, false, 0},  // 10 digits
      {{"--wow-pid", "0012"}, false, 12},
      {{"--wow-pid", "0"}, false, 0},
      {{"--wow-pid", "-5"}, false, 0},
      {{"--wow-pid", "+5"}, false, 0},
      {{"--wow-pid", "12a"}, false, 0},
      {{"--wow-pid", " 5"}, false, 0},
      {{"--wow-pid", "5 "}, false, 0},
      {{"--wow-pid", ""}, false, 0},
      {{"--wow-pid", "\xd9\xa3"}, false, 0},        // ARABIC-INDIC DIGIT THREE
      {{"--wow-pid"}, false, 0},                    // the value is missing
      {{"--wow-pid", "7", "--wow-pid"}, false, 7},  // a last "--wow-pid" is ignored
      {{"--wow-pid", "5", "--wow-pid", "6"}, false, 6},
      {{"--wow-pid", "5", "--wow-pid", "x"}, false, 0},
      {{"--wow-pid", "--background"}, false, 0},  // consumed as the (bad) id
      {{"--wow-pid", "8", "--background", "extra"}, true, 8},
      {{"--background", "--wow-pid", "31337"}, true, 31337},
      {{"--wow-pid=5"}, false, 0},
      {{"--Background", "--WOW-PID", "5"}, false, 0},
      {{"-background"}, false, 0},
      {{"anything", "--background"}, true, 0},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets make empty words and stray spaces visible in a failure message.
    for (const auto& a : c.args) shown += "[" + a + "] ";
    const kiv::KivArgs got = parse(c.args);
    EXPECT_EQ(got.background, c.background) << shown;
    EXPECT_EQ(got.wow_pid, c.pid) << shown;
  }
}

kiv::KivAsk ask(std::vector<std::string> words) {
  words.insert(words.begin(), "dovrane-kiv");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return kiv::kiv_ask(static_cast<int>(words.size()), argv.data());
}

TEST(KivArgs, HelpAndVersionAreAskedBeforeAnythingStarts) {
  using kiv::KivAsk;
  // An option's value is skipped in the search: after "--wow-pid", "--help" is used up as the id,
  // so a following "--version" is the first word that asks.
  const std::pair<std::vector<std::string>, KivAsk> cases[] = {
      {{}, KivAsk::Run},
      {{"--help"}, KivAsk::Help},
      {{"--version"}, KivAsk::Version},
      {{"--background", "--wow-pid", "5", "--version"}, KivAsk::Version},
      {{"--version", "--help"}, KivAsk::Version},  // the first decides
      {{"--help", "--version"}, KivAsk::Help},
      {{"--wow-pid", "--help"}, KivAsk::Run},  // the id's (bad) value
      {{"--wow-pid", "--help", "--version"}, KivAsk::Version},
      {{"-h"}, KivAsk::Run},  // unknown words stay ignored
      {{"--Help", "--version=1", "-v", "help"}, KivAsk::Run},
  };
  for (const auto& [args, want] : cases) {
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "] ";
    EXPECT_EQ(ask(args), want) << shown;
  }
  // KIV_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
  EXPECT_EQ(std::string(kiv::kKivVersion), "Dovrane Kiv " KIV_VERSION "\n");
  EXPECT_TRUE(std::string(kiv::kKivUsage).starts_with("Usage: dovrane-kiv "));
}

TEST(KivArgs, ProgramNameIsNotRead) {
  // A writable array, because argv holds char* and a literal is const.
  char name[] = "--background";
  char* argv[] = {name, nullptr};
  EXPECT_FALSE(kiv::parse_kiv_args(1, argv).background);
  // With a count of 0 not even the name may be counted as present.
  EXPECT_EQ(kiv::parse_kiv_args(0, argv).wow_pid, 0);
}

}  // namespace
