/*
 * Turns amounts, times and roster facts into finished English text. Small helpers split the work:
 * one takes the magnitude of a signed number, others group digits, split copper into coins or pick
 * singular and plural, and the public functions put signs, joining words and full stops around
 * their results. Nothing is remembered between calls. Where there is nothing to say, several
 * functions return an empty string, which callers use to hide a label.
 */
#include "roster/muster_texts.h"

// GCC 12 at -O3 reports a false -Wrestrict inside std::string's operator+
// (GCC bug 105329); the texts here are built with it throughout.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kiv {

namespace {

// The magnitude of n, safe for the most negative value too.
unsigned long long magnitude(long long n) {
  // Unsigned subtraction wraps modulo 2^64, so -5 is first 2^64 - 5 and then 5. Negating n itself
  // would overflow for the smallest long long.
  return n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
}

// Puts a comma before a digit when the digits left, that one included, are a multiple of three.
// For 1234567 that is at positions 1 (six left) and 4 (three left), giving 1,234,567; the test on
// i keeps 123 from starting with a comma.
std::string grouped(unsigned long long m) {
  const std::string digits = std::to_string(m);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// "1 day", "0 days", "2 days".
std::string count_phrase(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Splits copper at 100 per silver and 10000 per gold and leaves out parts that are zero: 10005
// gives "1g 5c" and 1234 gives "12s 34c". Copper is still written when nothing else was, so 0
// gives "0c" and not an empty text.
std::string gold_of_magnitude(unsigned long long m) {
  const unsigned long long gold = m / 10000, silver = (m / 100) % 100, copper = m % 100;
  std::string out;
  if (m >= 10000) out = grouped(gold) + "g";
  if (silver != 0) out += (out.empty() ? "" : " ") + std::to_string(silver) + "s";
  if (copper != 0 || out.empty()) out += (out.empty() ? "" : " ") + std::to_string(copper) + "c";
  return out;
}

// Whole seconds for the duration texts, or -1 for "under a minute".
long long duration_seconds(double seconds) {
  // NaN, both infinities and negative spans land here as well, so the callers need just one test
  // for a result below zero.
  if (!std::isfinite(seconds) || seconds < 60) return -1;
  // The cap keeps the cast within long long, where a huge double would be undefined behaviour.
  return static_cast<long long>(std::trunc(std::min(seconds, 1e12)));
}

// Builds "base (age)." or, for an age that is not known, just "base.", so no empty brackets
// appear.
std::string fresh(const char* base, const std::string& age) {
  std::string out = base;
  if (!age.empty()) out += " (" + age + ")";
  return out + ".";
}

}  // namespace

std::string muster_amount_text(long long n) { return (n < 0 ? "-" : "") + grouped(magnitude(n)); }

std::string muster_gold_text(long long copper) {
  return (copper < 0 ? "-" : "") + gold_of_magnitude(magnitude(copper));
}

// Zero is handled first because it takes neither sign; 12345 gives "+1g 23s 45c".
std::string muster_gold_change(long long change) {
  if (change == 0) return "no change";
  return (change > 0 ? "+" : "-") + gold_of_magnitude(magnitude(change));
}

// Shows the largest unit and the next one below it, and drops the second when it is zero. 90000
// seconds is 25 hours, so d is 1 and h is 25 % 24 = 1: "1 day 1 hour". Minutes are not shown once
// there is a full day, so 86700 seconds is "1 day".
std::string muster_duration_text(double seconds) {
  const long long s = duration_seconds(seconds);
  if (s < 0) return "under a minute";
  const long long d = s / 86400, h = (s / 3600) % 24, mi = (s / 60) % 60;
  if (s >= 86400) return count_phrase(d, "day", "days") + (h >= 1 ? " " + count_phrase(h, "hour", "hours") : "");
  if (h >= 1) return count_phrase(h, "hour", "hours") + (mi >= 1 ? " " + count_phrase(mi, "minute", "minutes") : "");
  return count_phrase(mi, "minute", "minutes");
}

// Splits and rounds down just as muster_duration_text does, so both forms agree on one value: 5400
// seconds is "1h 30m" here and "1 hour 30 minutes" there.
std::string muster_duration_short(double seconds) {
  const long long s = duration_seconds(seconds);
  if (s < 0) return "under 1m";
  const long long d = s / 86400, h = (s / 3600) % 24, mi = (s / 60) % 60;
  if (s >= 86400) return std::to_string(d) + "d" + (h >= 1 ? " " + std::to_string(h) + "h" : "");
  if (h >= 1) return std::to_string(h) + "h" + (mi >= 1 ? " " + std::to_string(mi) + "m" : "");
  return std::to_string(mi) + "m";
}

std::string muster_ago_text(double when, double now) {
  // A time of zero or less counts as unknown and gives an empty text, which muster_last_seen in
  // turn answers with no sentence.
  if (!std::isfinite(when) || when <= 0 || !std::isfinite(now)) return std::string();
  const double e = now - when;
  struct Row {
    double below;
    double unit;
    const char* one;
    const char* many;
  };
  // The first row whose limit lies above the age decides the unit, so the limits must stay in
  // rising order. 200000 seconds is past the hour row and below 14 days: 200000 / 86400 is cut to
  // "2 days ago". Days run up to 13, then 14 days become "2 weeks"; weeks run until 60 days become
  // "2 months".
  static const Row kRows[] = {{3600, 60, "minute", "minutes"},
                              {86400, 3600, "hour", "hours"},
                              {1209600, 86400, "day", "days"},
                              {5184000, 604800, "week", "weeks"},
                              {31536000, 2592000, "month", "months"}};
  // This also catches a time in the future, where e is negative, as when the clock was set back.
  if (e < 90) return "just now";
  for (const Row& r : kRows)
    if (e < r.below) return count_phrase(static_cast<long long>(std::trunc(e / r.unit)), r.one, r.many) + " ago";
  return "over a year ago";
}

// Negative distances count as today, so a day stamped ahead of the clock still reads sensibly.
std::string muster_day_text(long long days_back) {
  if (days_back <= 0) return "today";
  if (days_back == 1) return "yesterday";
  return std::to_string(days_back) + " days ago";
}

std::string muster_game_title(std::string_view flavor_dir) {
  if (flavor_dir == "_forever_") return "WoW Forever";
  if (flavor_dir == "_classic_era_") return "Classic Era";
  return std::string();
}

std::string muster_standing_word(int standing) {
  static const char* const kWords[] = {"Hated",    "Hostile", "Unfriendly", "Neutral",
                                       "Friendly", "Honored", "Revered",    "Exalted"};
  // Standings count from 1, the array from 0: 4 reads index 3, "Neutral". Outside 1 to 8 the
  // result is empty.
  return standing >= 1 && standing <= 8 ? kWords[standing - 1] : std::string();
}

std::string muster_slot_name(int slot) {
  static const char* const kSlots[] = {
      "Head",     "Neck",     "Shoulders", "Shirt",     "Chest", "Waist",     "Legs",     "Feet",   "Wrists", "Hands",
      "Finger 1", "Finger 2", "Trinket 1", "Trinket 2", "Back",  "Main hand", "Off hand", "Ranged", "Tabard"};
  // Slots count from 1 as well. Unlike a standing, an unlisted slot still gets a text, so slot 20
  // shows as "Slot 20".
  if (slot >= 1 && slot <= 19) return kSlots[slot - 1];
  return "Slot " + std::to_string(slot);
}

std::string muster_item_fallback(long long item_id) { return "Item " + std::to_string(item_id); }

std::string muster_totals_headline(long long copper, int with_gold, int without_gold) {
  // An empty roster gets no headline at all. With characters but no saved money the copper
  // argument is not shown, because a sum of 0 would look like a real amount.
  if (with_gold == 0 && without_gold == 0) return std::string();
  std::string out = "Gold on all characters: ";
  if (with_gold == 0)
    out += "none saved yet.";
  else
    out += muster_gold_text(copper) + " on " + count_phrase(with_gold, "character", "characters") + ".";
  if (without_gold > 0)
    out += " " + count_phrase(without_gold, "character has", "characters have") + " no gold saved yet.";
  return out;
}

std::string muster_total_line(const std::string& label, long long copper, int characters) {
  return label + ": " + muster_gold_text(copper) + " (" + count_phrase(characters, "character", "characters") + ")";
}

std::string muster_last_seen(const std::string& when, const std::string& zone, const std::string& subzone) {
  if (when.empty()) return std::string();
  std::string out = "Last seen " + when;
  // A subzone is named only together with its zone, and only when it differs, so a place is not
  // written twice as in "in Orgrimmar, Orgrimmar".
  if (!zone.empty()) {
    out += " in " + zone;
    if (!subzone.empty() && subzone != zone) out += ", " + subzone;
  }
  return out + ".";
}

std::string muster_slots_summary(long long used, long long slots, unsigned long bags, bool bank) {
  // Without slots there is nothing to measure against, so the summary stays empty. The bank form
  // leaves out the bag count.
  if (slots <= 0) return std::string();
  std::string out = muster_amount_text(used) + " of " + muster_amount_text(slots) + " slots used";
  if (!bank) out += " in " + std::to_string(bags) + (bags == 1 ? " bag" : " bags");
  return out + ".";
}

std::string muster_ilvl_summary(long long ilvl) { return "Average item level " + std::to_string(ilvl) + "."; }

std::string muster_gold_summary(long long copper) { return "Gold: " + muster_gold_text(copper) + "."; }

std::string muster_mail_summary(long long shown, long long reported, long long copper) {
  std::string out = count_phrase(shown, "letter", "letters") + ".";
  // The extra sentence appears only when the game reported more letters than were listed: 50 shown
  // of 63 names both numbers.
  if (shown < reported)
    out += " The game said there were " + std::to_string(reported) + "; it showed only the first " +
           std::to_string(shown) + ".";
  if (copper > 0) out += " " + muster_gold_text(copper) + " waiting in letters.";
  return out;
}

// The item text is put in unchanged after the amount, so it must read well there whether it is one
// item's name or the phrase from muster_search_many.
std::string muster_search_headline(long long total, const std::string& what, unsigned long characters) {
  return muster_amount_text(total) + " " + what + " on " + std::to_string(characters) +
         (characters == 1 ? " character" : " characters");
}

std::string muster_search_nothing(const std::string& query) {
  return "No saved character has \"" + query + "\" in its bags, bank, worn gear or mail.";
}

std::string muster_search_many(const std::string& query) { return "items matching \"" + query + "\""; }

std::string muster_more_items(unsigned long not_shown) { return "and " + std::to_string(not_shown) + " more"; }

std::string muster_skipped_note(unsigned long files) {
  // One and many need separate sentences because the verbs change along with the noun.
  if (files == 0) return std::string();
  if (files == 1) return "1 saved file could not be read and was left out.";
  return std::to_string(files) + " saved files could not be read and were left out.";
}

std::string muster_fresh_logout(const std::string& age) { return fresh("As of the last logout or reload", age); }
std::string muster_fresh_bank(const std::string& age) { return fresh("As of the last time the bank was open", age); }
std::string muster_fresh_mail(const std::string& age) { return fresh("As of the last mailbox visit", age); }
std::string muster_fresh_played(const std::string& age) { return fresh("As the game last reported it", age); }

// The save moments named here are repeated in muster_search_fresh and in the muster_fresh_ texts;
// a change to when something is saved has to reach all of them.
std::string muster_lead() {
  return "Every character Dovrane Suite has saved, on Classic Era and WoW Forever. Nothing here is live: bags, gear, "
         "gold, professions, skills and reputation are as of each character's last logout or reload, the bank as of "
         "the last bank visit, and mail as of the last mailbox visit.";
}
std::string muster_new_details_note() {
  return "New details (skills, reputation) appear after each character logs in once with this version of Dovrane "
         "Suite.";
}
std::string muster_search_hint() { return "Who has it? Type an item name or an item id"; }
// The two letters match the length check in muster_search, so both must change together.
std::string muster_search_too_short() { return "Type two letters or more of an item's name, or an item id."; }
std::string muster_search_fresh() {
  return "Bags and worn gear are as of each character's last logout or reload, the bank as of its last bank visit, "
         "and mail as of its last mailbox visit.";
}
// MusterPage::apply shows this when game folders were found but held no characters, and
// muster_empty_no_game when there were no folders.
std::string muster_empty_no_characters() {
  return "No characters saved yet. Log in on a character with Dovrane Suite turned on, then log out (or reload), "
         "and it appears here.";
}
std::string muster_empty_no_game() {
  return "World of Warcraft was not found on this computer. Choose its folder on the Your game page.";
}
std::string muster_empty_filtered() {
  return "No character matches these choices. Set a picker back to its first entry to see more.";
}
std::string muster_empty_character() {
  return "No details saved for this character yet. Log in on it once with Dovrane Suite turned on, then log out (or "
         "reload), and its details appear here.";
}
// Texts with "not saved yet" stand for data that was never recorded, and their partners for data
// recorded as empty. Swapping them would tell the player to do something already done.
std::string muster_empty_bags() {
  return "Bags not saved yet. They are saved when this character logs out or reloads with Dovrane Suite turned on.";
}
std::string muster_empty_bags_were_empty() { return "The bags were empty when they were saved."; }
std::string muster_empty_bank() {
  return "Bank not opened yet. Open the bank on this character once and what is in it is saved.";
}
std::string muster_empty_bank_was_empty() { return "The bank was empty when it was last open."; }
std::string muster_empty_gear() {
  return "Worn gear not saved yet. It is saved when this character logs out or reloads with Dovrane Suite turned "
         "on.";
}
std::string muster_empty_gold() {
  return "Gold not saved yet. It is saved when this character logs out or reloads with Dovrane Suite turned on.";
}
std::string muster_empty_gold_history() {
  return "No gold history yet. One point is saved for each day this character is played.";
}
std::string muster_empty_professions() {
  return "Professions not saved yet. They are saved when this character logs out or reloads with Dovrane Suite "
         "turned on.";
}
std::string muster_empty_no_professions() { return "This character had no professions when it was saved."; }
std::string muster_empty_skills() {
  return "Skills not saved yet. They appear after this character logs in once with this version of Dovrane Suite.";
}
std::string muster_empty_no_other_skills() {
  return "No other skills were in the game's skill list when it was saved.";
}
std::string muster_empty_reputation() {
  return "Reputation not saved yet. It appears after this character logs in once with this version of Dovrane "
         "Suite.";
}
std::string muster_empty_no_reputation() { return "No reputations were in the game's list when it was saved."; }
std::string muster_empty_played() {
  return "Played time not saved yet. Dovrane Suite asks the game for it once each time this character logs in.";
}
std::string muster_empty_mail() { return "Mail not saved yet. It is saved when you open a mailbox on this character."; }
std::string muster_empty_mail_no_items() { return "No items were in the mailbox."; }

}  // namespace kiv
