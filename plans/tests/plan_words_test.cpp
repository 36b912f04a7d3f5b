/*
 * Pins, word for word, the texts a user reads about plans: the outcome of sending or removing one,
 * problem sentences, titles, and the one-line summary of a plan. The functions turn a flavor, a
 * title, a flag or a count into a finished sentence, so a changed word or blank fails here. Many
 * cases feed odd input, because these texts must come out readable for a plan with missing or
 * wrong fields too. The summaries are made from typed plans that a test helper builds from tables,
 * including ones the plan rules would refuse.
 */
#include <gtest/gtest.h>

#include "plan_builders.h"
#include "plans/plan_texts.h"
#include "plans/send_words.h"

using plantest::list;
using plantest::tbl;
using plantest::with;
using qv::Flavor;
using qv::Value;

namespace {
// Neither of the two games. The wording functions treat such a value as WoW Forever instead of
// failing, and the tests below hold them to that.
const Flavor kOdd = static_cast<Flavor>(5);
// The leading blank belongs to the text, since it is joined directly to the full stop of the
// sentence before it.
const char* kReload = " Plans show up in the game the next time you log in or type /reload.";
}  // namespace

TEST(SendWords, Headlines) {
  // The first flag says that an earlier plan was replaced, the second that an unreadable file was
  // started again. They are independent, and with both set the replacement is told first, then the
  // reload hint, then the new start.
  EXPECT_EQ(kiv::plan_sent_words("Leveling 1-10", Flavor::ClassicEra, false, false),
            std::string("Sent \"Leveling 1-10\" to Classic Era.") + kReload);
  EXPECT_EQ(kiv::plan_sent_words("Leveling 1-10", Flavor::Forever, true, false),
            std::string("Sent \"Leveling 1-10\" to WoW Forever again, in place of the one sent before.") + kReload);
  // An empty title becomes "The plan" without quotes, so the message never shows an empty pair of
  // them.
  EXPECT_EQ(kiv::plan_sent_words("", kOdd, true, true),
            std::string("Sent The plan to WoW Forever again, in place of the one sent before.") + kReload +
                " The plan file that was there could not be read, so it was started again with this plan.");
  EXPECT_EQ(kiv::plan_sent_words("T", Flavor::ClassicEra, false, true),
            std::string("Sent \"T\" to Classic Era.") + kReload +
                " The plan file that was there could not be read, so it was started again with this plan.");
  // Only a count of 1 leaves the number out. Zero has no wording of its own and goes through the
  // one with a number.
  EXPECT_EQ(kiv::plan_in_place_words(1), "It took the place of the one sent before for this character.");
  EXPECT_EQ(kiv::plan_in_place_words(2), "It took the place of the 2 sent before for this character.");
  EXPECT_EQ(kiv::plan_in_place_words(0), "It took the place of the 0 sent before for this character.");
  // Quotes inside a title are passed on as they are, with no escaping, so they stand directly
  // against the outer pair.
  EXPECT_EQ(kiv::plan_removed_words("Hunt \"x\"", Flavor::ClassicEra),
            "Removed \"Hunt \"x\"\" from Classic Era's plan file. A plan the game has already read stays on its Plans "
            "page until you remove it there.");
  EXPECT_EQ(kiv::plan_not_there_words(Flavor::Forever), "That plan is no longer in WoW Forever's plan file.");
  // An unreadable file and a busy one need different advice: here a new send starts the file
  // again, while for a busy file the user should just wait and retry.
  EXPECT_EQ(kiv::plan_file_unreadable_words(Flavor::ClassicEra),
            "Classic Era's plan file could not be read (it may have been changed by hand), so it was left as it is. "
            "Sending a plan starts the file again.");
  EXPECT_EQ(kiv::plan_file_busy_words(Flavor::Forever),
            "WoW Forever's plan file could not be read just now (another program may be using it), so nothing was "
            "changed. Try again in a moment.");
  EXPECT_EQ(kiv::plan_list_full_words(Flavor::Forever),
            "WoW Forever's plan file is full (40 plans). Remove one from the list below, then send again. Nothing "
            "was changed.");
  EXPECT_EQ(kiv::plan_no_game_words(Flavor::ClassicEra),
            "Dovrane Kiv did not find Classic Era in your World of Warcraft folder, so nothing was sent.");
  EXPECT_EQ(kiv::plan_no_addons_words(kOdd),
            "The WoW Forever folder has no Interface/AddOns folder, so nothing was sent. Install Dovrane Suite there "
            "first (Install or update), then send again.");
  // Only an empty title counts as missing. One with blanks around it is quoted with the blanks
  // kept.
  EXPECT_EQ(kiv::plan_refused_words(""), "The plan was refused, so nothing was written.");
  EXPECT_EQ(kiv::plan_refused_words(" T "), "\" T \" was refused, so nothing was written.");
  // The flag tells the two failures apart. With false nothing was written and the old file still
  // stands; with true the file was written but its content did not match when read back.
  EXPECT_EQ(kiv::plan_write_failed_words(Flavor::ClassicEra, false),
            "The plan file in the Classic Era folder could not be written. What was there is untouched.");
  EXPECT_EQ(kiv::plan_write_failed_words(Flavor::Forever, true),
            "The plan file in the WoW Forever folder was written but did not read back the same. Send the plan "
            "again.");
  EXPECT_EQ(kiv::plan_no_flavor_words(), "The plan does not say which game it is for, so it was not sent.");
}

TEST(SendWords, ProblemSentence) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Two changes are made: a small first letter becomes a capital, and a full stop is added unless
  // the text already ends in ".", "!" or "?". The capital is for plain ASCII letters, so the
  // accented first letter keeps its bytes. Empty input stays empty and does not become a lone full
  // stop.
  const Case cases[] = {
      {"step 3 names no quest id", "Step 3 names no quest id."},
      {"done.", "Done."},
      {"done!", "Done!"},
      {"done?", "Done?"},
      {"3 steps", "3 steps."},
      {"Already", "Already."},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9."},
      {"a", "A."},
      {".", "."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kiv::plan_problem_sentence(c.in), c.out) << c.in;
  EXPECT_EQ(kiv::quoted_plan_name(""), "The plan");
  EXPECT_EQ(kiv::quoted_plan_name(" a\\b "), "\" a\\b \"");
}

TEST(PlanTexts, TitlesAndWho) {
  // The titles come back as C strings, so the test compares their characters and not their
  // addresses.
  EXPECT_STREQ(kiv::plan_game_title(Flavor::ClassicEra), "Classic Era");
  EXPECT_STREQ(kiv::plan_game_title(Flavor::Forever), "WoW Forever");
  EXPECT_STREQ(kiv::plan_game_title(kOdd), "WoW Forever");
  EXPECT_STREQ(kiv::plan_game_title(static_cast<Flavor>(-1)), "WoW Forever");

  // The type word must match exactly: a capital letter or a blank at the end is enough to fall
  // back to "Plan".
  const std::pair<const char*, const char*> types[] = {
      {"leveling", "Leveling plan"},
      {"spec", "Talent plan"},
      {"profession", "Profession plan"},
      {"hunt", "Hunt"},
      {"places", "Place tour"},
      {"auction", "Auction list"},
      {"Leveling", "Plan"},
      {"", "Plan"},
      {"leveling ", "Plan"},
  };
  for (const auto& [type, title] : types) EXPECT_EQ(kiv::plan_type_title(type), title) << type;

  EXPECT_EQ(kiv::plan_who("Brin", "Oakvale"), "Brin (Oakvale)");
  EXPECT_EQ(kiv::plan_who("Brin", ""), "Brin");
  // The realm is shown only next to a name. Without a character it is dropped, even when it is
  // known.
  EXPECT_EQ(kiv::plan_who("", "Oakvale"), "no character named");
  EXPECT_EQ(kiv::plan_who("", ""), "no character named");
}

TEST(PlanTexts, Summaries) {
  // Builds steps under chosen number keys, so a case can leave a gap or start at 2. The steps
  // themselves are empty tables, because the summary only counts them.
  auto steps_at = [](std::initializer_list<double> keys) {
    qv::Table t;
    for (double k : keys) t.set(k, tbl({}));
    return qv::table_value(std::move(t));
  };
  const Value spec = tbl({{"type", "spec"}});
  // No strategy or starting point is set here, so the cases built on it show the defaults,
  // "Cheapest" and "from your skill".
  const Value prof = tbl({{"type", "profession"}, {"profession", "Tailoring"}, {"goal", 300}});
  const Value lev = tbl({{"type", "leveling"}});
  const Value hunt = tbl({{"type", "hunt"}});
  struct Case {
    const char* name;
    Value plan;
    const char* want;
  };
  // Steps are counted from key 1 up to the first gap: keys 1, 2, 4 give 2, and keys 2, 3 give 0.
  // Goals lose their fraction toward zero, so -2.5 gives -2, and 1e30 stops at the largest 64-bit
  // integer. A goal held as text is left out. An unknown guide shows its id, while an empty or
  // non-text one falls back to the step count. Talent and leveling plans say 0, but other types
  // without steps give an empty summary.
  const Case cases[] = {
      {"spec with a gap", with(spec, "steps", steps_at({1, 2, 4})), "2 talent points."},
      {"spec one", with(spec, "steps", steps_at({1})), "1 talent point."},
      {"spec none", spec, "0 talent points."},
      {"spec steps not a table", with(spec, "steps", "x"), "0 talent points."},
      {"spec steps from 2", with(spec, "steps", steps_at({2, 3})), "0 talent points."},
      {"profession", prof, "Tailoring: Cheapest, from your skill, goal 300."},
      {"profession fastest from scratch", with(with(prof, "strategy", "fastest"), "from", "scratch"),
       "Tailoring: Fastest, from scratch, goal 300."},
      {"profession FASTEST", with(prof, "strategy", "FASTEST"), "Tailoring: Cheapest, from your skill, goal 300."},
      {"profession goal 300.9", with(prof, "goal", 300.9), "Tailoring: Cheapest, from your skill, goal 300."},
      {"profession goal -2.5", with(prof, "goal", -2.5), "Tailoring: Cheapest, from your skill, goal -2."},
      {"profession goal 1e30", with(prof, "goal", 1e30),
       "Tailoring: Cheapest, from your skill, goal 9223372036854775807."},
      {"profession goal as text", with(prof, "goal", "300"), "Tailoring: Cheapest, from your skill."},
      {"profession without name", with(prof, "profession", Value()), ": Cheapest, from your skill, goal 300."},
      {"leveling known guide", with(lev, "guide", "forever/50-60/mount-hyjal"),
       "Guide: Mount Hyjal (levels 56 to 58)."},
      {"leveling unknown guide", with(lev, "guide", "forever/nowhere"), "Guide: forever/nowhere."},
      {"leveling steps", with(lev, "steps", steps_at({1, 2, 3})), "3 quest steps."},
      {"leveling one step", with(lev, "steps", steps_at({1})), "1 quest step."},
      {"leveling empty guide", with(with(lev, "guide", ""), "steps", steps_at({})), "0 quest steps."},
      {"leveling guide not text", with(lev, "guide", 5), "0 quest steps."},
      {"hunt none", hunt, ""},
      {"hunt one", with(hunt, "steps", steps_at({1})), "1 step."},
      {"hunt two", with(hunt, "steps", steps_at({1, 2})), "2 steps."},
      {"no type", tbl({{"steps", steps_at({1})}}), "1 step."},
      {"type not text", tbl({{"type", 1}}), ""},
      {"not a table", Value("spec"), ""},
  };
  // The helper is used instead of read_plan because several cases break the rules, such as a goal
  // of 300.9, and would give no plan to sum up.
  for (const Case& c : cases) EXPECT_EQ(kiv::plan_summary(plantest::typed(c.plan)), c.want) << c.name;
}
