// The roster's words: money, durations, relative times, days, standings,
// equipment slots, the roster's sentences and its empty states. Plain
// functions of their arguments (the current time is passed in); English,
// fixed, UTF-8. An empty result means there is nothing to show.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// ---- value texts ----------------------------------------------------------
std::string muster_amount_text(long long n);                 // 1,234,567
std::string muster_gold_text(long long copper);              // 1,234g 56s 78c
std::string muster_gold_change(long long change);            // +1g 23s 45c, -50c, no change
std::string muster_duration_text(double seconds);            // 1 day 1 hour
std::string muster_duration_short(double seconds);           // 1d 1h
std::string muster_ago_text(double when, double now);        // 3 days ago; empty for an unknown time
std::string muster_day_text(long long days_back);            // today, yesterday, 3 days ago
std::string muster_game_title(std::string_view flavor_dir);  // WoW Forever, Classic, or empty
std::string muster_standing_word(int standing);              // Hated .. Exalted, or empty
std::string muster_slot_name(int slot);                      // Head .. Tabard, else "Slot N"
std::string muster_item_fallback(long long item_id);         // Item 19019

// ---- sentences and lines ----------------------------------------------------
std::string muster_totals_headline(long long copper, int with_gold, int without_gold);
std::string muster_total_line(const std::string& label, long long copper, int characters);
std::string muster_last_seen(const std::string& when, const std::string& zone, const std::string& subzone);
std::string muster_slots_summary(long long used, long long slots, unsigned long bags, bool bank);
std::string muster_ilvl_summary(long long ilvl);
std::string muster_gold_summary(long long copper);
std::string muster_mail_summary(long long shown, long long reported, long long copper);
std::string muster_search_headline(long long total, const std::string& what, unsigned long characters);
std::string muster_search_nothing(const std::string& query);
std::string muster_search_many(const std::string& query);
std::string muster_more_items(unsigned long not_shown);
std::string muster_skipped_note(unsigned long files);
std::string muster_fresh_logout(const std::string& age);
std::string muster_fresh_bank(const std::string& age);
std::string muster_fresh_mail(const std::string& age);
std::string muster_fresh_played(const std::string& age);

// ---- fixed texts --------------------------------------------------------------
std::string muster_lead();
std::string muster_new_details_note();
std::string muster_search_hint();
std::string muster_search_too_short();
std::string muster_search_fresh();
std::string muster_empty_no_characters();
std::string muster_empty_no_game();
std::string muster_empty_filtered();
std::string muster_empty_character();
std::string muster_empty_bags();
std::string muster_empty_bags_were_empty();
std::string muster_empty_bank();
std::string muster_empty_bank_was_empty();
std::string muster_empty_gear();
std::string muster_empty_gold();
std::string muster_empty_gold_history();
std::string muster_empty_professions();
std::string muster_empty_no_professions();
std::string muster_empty_skills();
std::string muster_empty_no_other_skills();
std::string muster_empty_reputation();
std::string muster_empty_no_reputation();
std::string muster_empty_played();
std::string muster_empty_mail();
std::string muster_empty_mail_no_items();

}  // namespace kiv
