// The roster's words for money, durations, times and its sentences.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "roster/muster_texts.h"

namespace {

// NaN compares false under both < and >, so a test such as s < 60 lets it through, and converting
// NaN or infinity to an integer is undefined. The formatters have to sort both out before they
// split a value into units.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// Money is counted in copper: 100 make a silver and 10000 a gold. Units that come to zero are left
// out, so 10050 reads "1g 50c" with no silver, but a total of zero still needs a word and reads
// "0c".
TEST(MusterTexts, MoneyAndAmounts) {
  // The gold part alone gets thousands separators, and a minus sign stands once in front of the
  // whole text. For 12345678901 the gold is 1234567, which leaves 8901 copper, or 89s 1c.
  const std::vector<std::pair<long long, const char*>> gold = {{0, "0c"},
                                                               {5, "5c"},
                                                               {100, "1s"},
                                                               {250, "2s 50c"},
                                                               {10000, "1g"},
                                                               {10050, "1g 50c"},
                                                               {999999, "99g 99s 99c"},
                                                               {12345678, "1,234g 56s 78c"},
                                                               {100000000, "10,000g"},
                                                               {-250, "-2s 50c"},
                                                               {-12345678, "-1,234g 56s 78c"},
                                                               {-1, "-1c"},
                                                               {12345678901, "1,234,567g 89s 1c"},
                                                               {10500, "1g 5s"}};
  for (const auto& [c, text] : gold) EXPECT_EQ(kiv::muster_gold_text(c), text) << c;
  // A change differs from a plain amount in two ways: a gain carries a plus sign, and zero becomes
  // words instead of "0c".
  EXPECT_EQ(kiv::muster_gold_change(0), "no change");
  EXPECT_EQ(kiv::muster_gold_change(12345), "+1g 23s 45c");
  EXPECT_EQ(kiv::muster_gold_change(-50), "-50c");
  // The two extremes matter because the lowest long long has a magnitude one greater than the
  // highest, so negating it in the same type overflows. Its digits must come out right all the
  // same.
  const std::vector<std::pair<long long, const char*>> amounts = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {std::numeric_limits<long long>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<long long>::min(), "-9,223,372,036,854,775,808"}};
  for (const auto& [n, text] : amounts) EXPECT_EQ(kiv::muster_amount_text(n), text) << n;
}

TEST(MusterTexts, Durations) {
  // One input in seconds is checked against both wordings, so the long and the short form have to
  // agree on rounding, limits and which units they drop.
  struct Case {
    double s;
    const char* longer;
    const char* shorter;
  };
  // Values are cut down, not rounded: 119 seconds is still one minute. At most two neighbouring
  // units appear, so 86460, a day and a minute, loses the minute because the hours between are
  // zero, while 90061 keeps its hour. Negative, NaN and infinite lengths share the wording for
  // less than 60 seconds. The last two rows read alike because huge finite lengths are capped;
  // 1e12 seconds is 11574074 days, 1 hour and 46 minutes, which fits that text.
  const std::vector<Case> cases = {{59.9, "under a minute", "under 1m"},
                                   {-5, "under a minute", "under 1m"},
                                   {kNaN, "under a minute", "under 1m"},
                                   {kInf, "under a minute", "under 1m"},
                                   {60, "1 minute", "1m"},
                                   {119, "1 minute", "1m"},
                                   {3599, "59 minutes", "59m"},
                                   {3600, "1 hour", "1h"},
                                   {3660, "1 hour 1 minute", "1h 1m"},
                                   {7320, "2 hours 2 minutes", "2h 2m"},
                                   {86399, "23 hours 59 minutes", "23h 59m"},
                                   {86400, "1 day", "1d"},
                                   {86460, "1 day", "1d"},
                                   {90061, "1 day 1 hour", "1d 1h"},
                                   {172800, "2 days", "2d"},
                                   {2e12, "11574074 days 1 hour", "11574074d 1h"},
                                   {3e12, "11574074 days 1 hour", "11574074d 1h"}};
  for (const auto& c : cases) {
    // The streamed value names the failing row, since each row passes through the same two lines.
    EXPECT_EQ(kiv::muster_duration_text(c.s), c.longer) << c.s;
    EXPECT_EQ(kiv::muster_duration_short(c.s), c.shorter) << c.s;
  }
}

TEST(MusterTexts, RelativeTimesAndDays) {
  // A fixed present keeps the results independent of the clock of the machine that runs the test.
  const double now = 1700000000;
  // The first value is an age in seconds, and the rows sit on either side of each change of unit.
  // Minutes begin at 90 seconds, not 60. Weeks begin at 14 days and months at 60, both cut down:
  // 59 days is 8 weeks, and 364 days at 30 to the month is 12 months. A negative age, a time
  // slightly in the future, counts as "just now".
  const std::vector<std::pair<double, const char*>> ago = {{-10, "just now"},
                                                           {89.9, "just now"},
                                                           {90, "1 minute ago"},
                                                           {150, "2 minutes ago"},
                                                           {3599, "59 minutes ago"},
                                                           {3600, "1 hour ago"},
                                                           {86399, "23 hours ago"},
                                                           {86400, "1 day ago"},
                                                           {13.99 * 86400, "13 days ago"},
                                                           {14 * 86400, "2 weeks ago"},
                                                           {59 * 86400, "8 weeks ago"},
                                                           {60 * 86400, "2 months ago"},
                                                           {364 * 86400, "12 months ago"},
                                                           {365 * 86400, "over a year ago"}};
  for (const auto& [e, text] : ago) EXPECT_EQ(kiv::muster_ago_text(now - e, now), text) << e;
  // A time of zero or below, or one that is not finite, means there is nothing to tell, so the
  // text is empty. The sentence builders tested further down take such an empty text as their sign
  // to leave the time out.
  EXPECT_EQ(kiv::muster_ago_text(0, now), "");
  EXPECT_EQ(kiv::muster_ago_text(-5, now), "");
  EXPECT_EQ(kiv::muster_ago_text(kNaN, now), "");
  EXPECT_EQ(kiv::muster_ago_text(now, kInf), "");
  // The argument is a number of whole days back; a negative one, a day still to come, is held at
  // today.
  EXPECT_EQ(kiv::muster_day_text(-2), "today");
  EXPECT_EQ(kiv::muster_day_text(0), "today");
  EXPECT_EQ(kiv::muster_day_text(1), "yesterday");
  EXPECT_EQ(kiv::muster_day_text(3), "3 days ago");
}

TEST(MusterTexts, NamesOfGamesStandingsSlotsAndItems) {
  // The lookup is exact, including case: the capital spelling of a known folder name gives an
  // empty title, just as an empty name does.
  EXPECT_EQ(kiv::muster_game_title("_forever_"), "WoW Forever");
  EXPECT_EQ(kiv::muster_game_title("_classic_era_"), "Classic Era");
  EXPECT_EQ(kiv::muster_game_title("_FOREVER_"), "");
  EXPECT_EQ(kiv::muster_game_title(""), "");
  // Standings run from 1 to 8, and a number outside that range gives an empty word.
  EXPECT_EQ(kiv::muster_standing_word(1), "Hated");
  EXPECT_EQ(kiv::muster_standing_word(4), "Neutral");
  EXPECT_EQ(kiv::muster_standing_word(8), "Exalted");
  EXPECT_EQ(kiv::muster_standing_word(0), "");
  EXPECT_EQ(kiv::muster_standing_word(9), "");
  // Slots run from 1 to 19. Unlike a standing, an unknown slot still gets a visible label with its
  // number, so an item in it can be shown.
  EXPECT_EQ(kiv::muster_slot_name(1), "Head");
  EXPECT_EQ(kiv::muster_slot_name(11), "Finger 1");
  EXPECT_EQ(kiv::muster_slot_name(16), "Main hand");
  EXPECT_EQ(kiv::muster_slot_name(19), "Tabard");
  EXPECT_EQ(kiv::muster_slot_name(0), "Slot 0");
  EXPECT_EQ(kiv::muster_slot_name(20), "Slot 20");
  EXPECT_EQ(kiv::muster_slot_name(-3), "Slot -3");
  EXPECT_EQ(kiv::muster_item_fallback(19019), "Item 19019");
}

TEST(MusterTexts, Sentences) {
  // The arguments are the copper total, the characters whose gold is known and those whose gold is
  // not. With nobody in either group there is no headline at all.
  EXPECT_EQ(kiv::muster_totals_headline(0, 0, 0), "");
  EXPECT_EQ(kiv::muster_totals_headline(12345, 1, 2),
            "Gold on all characters: 1g 23s 45c on 1 character. 2 characters have no gold saved yet.");
  // When no character has gold saved, the headline says so instead of claiming a total of 0c.
  EXPECT_EQ(kiv::muster_totals_headline(0, 0, 3),
            "Gold on all characters: none saved yet. 3 characters have no gold saved yet.");
  EXPECT_EQ(kiv::muster_totals_headline(0, 0, 1),
            "Gold on all characters: none saved yet. 1 character has no gold saved yet.");
  EXPECT_EQ(kiv::muster_totals_headline(500000, 4, 0), "Gold on all characters: 50g on 4 characters.");
  EXPECT_EQ(kiv::muster_total_line("WoW Forever", 12345, 3), "WoW Forever: 1g 23s 45c (3 characters)");
  // Here zero is a known amount, so it is printed as 0c; compare the headline, which has a
  // separate wording for gold that was not saved.
  EXPECT_EQ(kiv::muster_total_line("WoW Forever", 0, 1), "WoW Forever: 0c (1 character)");

  // The second text is the wider place and the third the narrower one. The narrower is dropped
  // when it repeats the wider or when the wider is empty, and without a time the whole sentence
  // goes.
  EXPECT_EQ(kiv::muster_last_seen("3 days ago", "Harbor", "Old Town"), "Last seen 3 days ago in Harbor, Old Town.");
  EXPECT_EQ(kiv::muster_last_seen("3 days ago", "Harbor", "Harbor"), "Last seen 3 days ago in Harbor.");
  EXPECT_EQ(kiv::muster_last_seen("3 days ago", "", "Old Town"), "Last seen 3 days ago.");
  EXPECT_EQ(kiv::muster_last_seen("", "Harbor", "Old Town"), "");

  // The flag leaves out the count of bags, as the bank wording needs. A total of zero slots gives
  // an empty text, so no "5 of 0" can appear.
  EXPECT_EQ(kiv::muster_slots_summary(72, 80, 5, false), "72 of 80 slots used in 5 bags.");
  EXPECT_EQ(kiv::muster_slots_summary(10, 16, 1, false), "10 of 16 slots used in 1 bag.");
  EXPECT_EQ(kiv::muster_slots_summary(1024, 1232, 7, true), "1,024 of 1,232 slots used.");
  EXPECT_EQ(kiv::muster_slots_summary(5, 0, 2, false), "");
  EXPECT_EQ(kiv::muster_ilvl_summary(62), "Average item level 62.");
  EXPECT_EQ(kiv::muster_gold_summary(10050), "Gold: 1g 50c.");

  // The arguments are the letters saved, the number the game reported and the copper inside them.
  // The second sentence appears when the reported number is larger, as with 5 and 12; with 3 and 2
  // it is left out. The money sentence needs an amount above zero.
  EXPECT_EQ(kiv::muster_mail_summary(1, 1, 0), "1 letter.");
  EXPECT_EQ(kiv::muster_mail_summary(0, 0, 0), "0 letters.");
  EXPECT_EQ(kiv::muster_mail_summary(5, 12, 250),
            "5 letters. The game said there were 12; it showed only the first 5. 2s 50c waiting in letters.");
  EXPECT_EQ(kiv::muster_mail_summary(3, 2, 10000), "3 letters. 1g waiting in letters.");

  EXPECT_EQ(kiv::muster_search_headline(1500, "Linen Cloth", 1), "1,500 Linen Cloth on 1 character");
  // The result of one function is the name given to the other: several matching items are
  // described by the quoted query, where a single match shows its own name.
  EXPECT_EQ(kiv::muster_search_headline(3, kiv::muster_search_many("ore"), 2),
            "3 items matching \"ore\" on 2 characters");
  EXPECT_EQ(kiv::muster_search_nothing("Gem"), "No saved character has \"Gem\" in its bags, bank, worn gear or mail.");
  EXPECT_EQ(kiv::muster_more_items(3), "and 3 more");
  EXPECT_EQ(kiv::muster_skipped_note(0), "");
  // Both the noun and the verb change with the count: "file ... was" for one, "files ... were" for
  // more.
  EXPECT_EQ(kiv::muster_skipped_note(1), "1 saved file could not be read and was left out.");
  EXPECT_EQ(kiv::muster_skipped_note(3), "3 saved files could not be read and were left out.");

  // The age goes in brackets, and an empty age removes the brackets together with the space before
  // them.
  EXPECT_EQ(kiv::muster_fresh_logout("3 days ago"), "As of the last logout or reload (3 days ago).");
  EXPECT_EQ(kiv::muster_fresh_logout(""), "As of the last logout or reload.");
  EXPECT_EQ(kiv::muster_fresh_bank("1 hour ago"), "As of the last time the bank was open (1 hour ago).");
  EXPECT_EQ(kiv::muster_fresh_mail(""), "As of the last mailbox visit.");
  EXPECT_EQ(kiv::muster_fresh_played("just now"), "As the game last reported it (just now).");
}

TEST(MusterTexts, FixedTextsArePlainAscii) {
  // The list is kept by hand, so a new fixed text is checked here once it has been added.
  const std::vector<std::string> texts = {kiv::muster_lead(),
                                          kiv::muster_new_details_note(),
                                          kiv::muster_search_hint(),
                                          kiv::muster_search_too_short(),
                                          kiv::muster_search_fresh(),
                                          kiv::muster_empty_no_characters(),
                                          kiv::muster_empty_no_game(),
                                          kiv::muster_empty_filtered(),
                                          kiv::muster_empty_character(),
                                          kiv::muster_empty_bags(),
                                          kiv::muster_empty_bags_were_empty(),
                                          kiv::muster_empty_bank(),
                                          kiv::muster_empty_bank_was_empty(),
                                          kiv::muster_empty_gear(),
                                          kiv::muster_empty_gold(),
                                          kiv::muster_empty_gold_history(),
                                          kiv::muster_empty_professions(),
                                          kiv::muster_empty_no_professions(),
                                          kiv::muster_empty_skills(),
                                          kiv::muster_empty_no_other_skills(),
                                          kiv::muster_empty_reputation(),
                                          kiv::muster_empty_no_reputation(),
                                          kiv::muster_empty_played(),
                                          kiv::muster_empty_mail(),
                                          kiv::muster_empty_mail_no_items()};
  for (const auto& t : texts) {
    // An empty text ends the test at once, because the character loop below would run zero times
    // and pass.
    ASSERT_FALSE(t.empty());
    // The range runs from space to tilde, which shuts out tabs, line breaks and the bytes of UTF-8
    // sequences. Reading each byte as unsigned gives those bytes values from 0x80 up, whether or
    // not plain char is signed.
    for (unsigned char c : t) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << t;
  }
  // The loop above looks at the form of the texts; these lines pin the exact wording of three of
  // them.
  EXPECT_EQ(kiv::muster_search_hint(), "Who has it? Type an item name or an item id");
  EXPECT_EQ(kiv::muster_empty_bank(),
            "Bank not opened yet. Open the bank on this character once and what is in it is saved.");
  EXPECT_EQ(kiv::muster_empty_filtered(),
            "No character matches these choices. Set a picker back to its first entry to see more.");
}
