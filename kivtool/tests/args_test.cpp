// kivtool's option reader: the rules for repeated, several-value and
// front-only options, reading values into numbers, and "WxH" sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivtool/args.h"

namespace argstest {

using Words = std::vector<std::string>;

// One option of each kind: --now takes one value and may come once, --force takes none, --realm
// may repeat, and --watch takes two words.
const kivtool::OptionRules kRules{
    .with_value = {"--now"}, .lone = {"--force"}, .repeated = {"--realm"}, .with_values = {{"--watch", 2}}};

TEST(KivtoolArgs, SortsWordsAndRefusesWhatTheRulesDoNotAllow) {
  kivtool::Options o;
  // The "-1" after --force ends up among the plain words: --force takes no value, and a single
  // dash does not make a word an option.
  ASSERT_TRUE(kivtool::parse_options(
      {"a", "--realm", "X", "--now", "5", "--watch", "--odd", "w2", "--force", "-1", "--realm", "Y"}, kRules, o));
  EXPECT_EQ(o.get("--now"), "5");
  EXPECT_EQ(o.all("--realm"), (Words{"X", "Y"}));
  EXPECT_EQ(o.all("--watch"), (Words{"--odd", "w2"}));  // the values are taken as they are
  EXPECT_TRUE(o.has("--force"));
  EXPECT_EQ(o.rest, (Words{"a", "-1"}));
  EXPECT_FALSE(o.given("--other"));
  EXPECT_EQ(o.get("--other"), "");
  EXPECT_FALSE(o.value_if("--other"));
  EXPECT_TRUE(o.all("--other").empty());

  // Each list breaks one rule: a second --now, a missing value (twice), one word where --watch
  // needs two, a second --watch, an unknown option, and a bare "--".
  for (const Words& bad : {Words{"--now", "1", "--now", "2"}, Words{"--now"}, Words{"--realm"}, Words{"--watch", "one"},
                           Words{"--watch", "a", "b", "--watch", "c", "d"}, Words{"--unknown"}, Words{"word", "--"}}) {
    kivtool::Options refused;
    EXPECT_FALSE(kivtool::parse_options(bad, kRules, refused)) << bad.front() << " " << bad.size();
  }
}

TEST(KivtoolArgs, FrontOnlyOptionsEndAtTheFirstPlainWord) {
  kivtool::Options o;
  // The second --lines comes after the plain word "era", so it is kept as a word although nothing
  // after it could be taken as its value.
  ASSERT_TRUE(kivtool::parse_options({"--lines", "f", "era", "--lines", "--text"},
                                     {.with_value = {"--lines"}, .front_only = true}, o));
  EXPECT_EQ(o.get("--lines"), "f");
  EXPECT_EQ(o.rest, (Words{"era", "--lines", "--text"}));

  kivtool::Options unknown;
  // The unknown option stands before the first plain word, so front_only does not let it through.
  EXPECT_FALSE(
      kivtool::parse_options({"--colour", "red", "era"}, {.with_value = {"--lines"}, .front_only = true}, unknown));
}

TEST(KivtoolArgs, ValuesReadIntoNumbersAndSizes) {
  kivtool::Options o;
  ASSERT_TRUE(kivtool::parse_options({"--level", "70", "--bad", "7x", "--size", "640x420"},
                                     {"--level", "--bad", "--size", "--absent"}, {}, o));
  int level = 0, bad = 3, absent = 9;
  EXPECT_TRUE(o.read("--level", level, kivtool::int_within(1, 80)));
  EXPECT_EQ(level, 70);
  EXPECT_FALSE(o.read("--level", level, kivtool::int_within(1, 60)));
  // "7x" starts with a digit, but the whole value has to read as a number.
  EXPECT_FALSE(o.read("--bad", bad, kivtool::int_within()));
  EXPECT_TRUE(o.read("--absent", absent, kivtool::int_within()));
  EXPECT_EQ(absent, 9);  // left as it was

  int w = 0, h = 0;
  EXPECT_TRUE(kivtool::parse_size(o.get("--size"), 1, 8192, w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 420);
  // "0x420" falls below the minimum of 1 and "640x9000" above the maximum of 8192; the others are
  // not two numbers around one "x".
  for (const char* refused : {"640", "x420", "640x", "640x420x1", "0x420", "640x9000", "axb"})
    EXPECT_FALSE(kivtool::parse_size(refused, 1, 8192, w, h)) << refused;
  // Still the width of the earlier success; a width stored before the range check would show here
  // as 0.
  EXPECT_EQ(w, 640);
}

}  // namespace argstest
