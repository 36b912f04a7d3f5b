// The nine detail sections of one character.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "roster/muster_detail.h"
#include "roster/muster_texts.h"
#include "testsupport/fixture_roster.h"

namespace {

// Being just past midnight separates days from hours: gold history day 20000 reads as today, while
// a save two hours earlier falls on day 19999 and still reads as 2 hours ago.
constexpr double kNow = 20000 * 86400.0 + 3600;  // day 20000, one hour in

// The default quality of -1 means unknown, which leaves the link to supply it. Banana, for
// example, is expected with 1, the quality given to link().
qv::BagSlot slot(int n, long long id, long long count, const std::string& link, int quality = -1) {
  qv::BagSlot s;
  s.slot = n;
  s.item_id = id;
  s.count = count;
  s.link = link;
  s.quality = quality;
  return s;
}

// The size is independent of the number of slots passed, so a bag can have free space, which the
// summaries count.
qv::Bag bag(int size, std::vector<qv::BagSlot> slots) {
  qv::Bag b;
  b.size = size;
  b.slots = std::move(slots);
  return b;
}

std::string link(long long id, const std::string& name, int quality = 1) {
  return kivtest::roster_item_link(id, name, quality);
}

// A full character: every section has rows.
qv::CharacterRecord full() {
  qv::CharacterRecord c;
  c.flavor_dir = "_classic_era_";
  c.account = "ACC";
  c.realm = "Stormreach";
  c.name = "Ayla";
  c.label = "Ayla (Stormreach)";
  c.realm_shown = "Stormreach";
  c.in_alts = c.in_inventory = true;
  c.faction = "Alliance";
  c.race = "Human";
  c.class_file = "WARRIOR";
  c.level = 60;
  c.zone = "Harbor";
  c.subzone = "Old Town";
  c.ilvl = 62;
  c.money = 12345;
  // Each source of data gets its own age: 3 days for this, 2 hours for the bags, 1 day for the
  // bank, 2 minutes for played time and 10 minutes for mail. A section reading the wrong time then
  // shows a wrong freshness line.
  c.saved_at = kNow - 3 * 86400;
  c.bags_saved_at = kNow - 2 * 3600;
  c.bank_seen = kNow - 86400;
  c.last_seen = c.bags_saved_at;
  // 90061 seconds are 1 day, 1 hour, 1 minute and 1 second, shown as "1 day 1 hour" because only
  // the two largest units appear. 3660 seconds give "1 hour 1 minute".
  c.played = qv::PlayedTime{90061, 3660, kNow - 120};
  c.primary_professions = {{"Mining", 150, 300}, {"Alchemy", 300, 300}};
  // Two edge cases for the progress bar: a maximum of 0 means there is no scale, and a rank of 400
  // exceeds its maximum of 300.
  c.secondary_professions = {{"Cooking", 20, 0}, {"Fishing", 400, 300}};
  c.has_professions = c.has_skills = c.has_reputation = true;
  // "Mining" is also a primary profession and must not show up again among the other skills. The
  // lower-case "mining" in another category stays.
  c.skills = {{"Mining", 150, 300, "Professions"}, {"mining", 1, 1, "Odd"}, {"Swords", 100, 300, "Weapons"}};
  c.reputation = {{"Stormwind", 8, 999, 1000, "Alliance"}, {"Argent Dawn", 4, std::nullopt, std::nullopt, ""}};
  // Slot 20 has no name of its own and is shown by number. Its text carries a bracketed name but
  // no id, so the row has a name and item id 0.
  c.gear = {{1, link(3, "Helm", 4)}, {16, link(4, "Blade", 3)}, {20, "no link id [Odd]"}};
  // Banana lies in both bags and must merge by id into 20 + 5 = 25. "Apple" and "apple" have
  // different ids and must remain two rows.
  c.bags = {
      bag(16, {slot(1, 3, 1, link(3, "Apple")), slot(2, 1, 20, link(1, "Banana")), slot(5, 7, 2, link(7, "apple"))}),
      bag(10, {slot(1, 1, 5, link(1, "Banana")), slot(3, 9, 1, link(9, "Ore bar")), slot(4, 8, 1, link(8, "Ore"))})};
  c.bank = {bag(28, {slot(1, 11, 3, link(11, "Cloth"))})};
  // Mail items carry only ids and counts, so their names have to come from somewhere else, such as
  // the item map filled in with().
  c.mail = qv::MailSummary{kNow - 600, 5, 12, 250, {{11, 2}, {12, 1}}};
  c.gold_history = {{20000 - 2, 100}, {20000 - 1, 150}, {20000, 90}};
  return c;
}

kiv::MusterData with(std::vector<qv::CharacterRecord> characters) {
  kiv::MusterData d;
  d.characters = std::move(characters);
  // Id 12 is named nowhere else in full(), so "Mapped Letter" in the mail section proves that this
  // map was used.
  d.items = {{11, {"Cloth", 1}}, {12, {"Mapped Letter", 2}}};
  return d;
}

std::vector<std::string> cells(const kiv::MusterSection& s, std::size_t column) {
  std::vector<std::string> out;
  // A row too short for the column gives "?", so the comparison fails visibly instead of reading
  // past the end.
  for (const auto& r : s.rows) out.push_back(column < r.cells.size() ? r.cells[column] : "?");
  return out;
}

}  // namespace

TEST(MusterDetail, HeaderAndSectionsOfAFullCharacter) {
  const auto d = kiv::muster_detail(with({full()}), 0, kNow);
  EXPECT_EQ(d.title, "Ayla (Stormreach)");
  EXPECT_EQ(d.subtitle, "Level 60 Human Warrior \xc2\xb7 Alliance \xc2\xb7 Classic Era");
  EXPECT_EQ(d.last_seen, "Last seen 2 hours ago in Harbor, Old Town.");
  EXPECT_EQ(d.class_file, "WARRIOR");
  // Must stop the test on a mismatch, as everything below indexes the sections by fixed position.
  ASSERT_EQ(d.sections.size(), 9u);
  const std::vector<std::string> keys = {"bags",   "bank",       "gear",   "gold", "professions",
                                         "skills", "reputation", "played", "mail"};
  const std::vector<std::string> titles = {"Bags",         "Bank",       "Gear",        "Gold", "Professions",
                                           "Other skills", "Reputation", "Played time", "Mail"};
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(d.sections[i].key, keys[i]);
    EXPECT_EQ(d.sections[i].title, titles[i]);
    EXPECT_EQ(d.sections[i].empty, "") << keys[i];
    EXPECT_FALSE(d.sections[i].rows.empty()) << keys[i];
    // Only section 3, the gold history, has points to plot.
    EXPECT_EQ(d.sections[i].points.empty(), i != 3);
  }
  const auto& bags = d.sections[0];
  EXPECT_EQ(bags.columns, (std::vector<std::string>{"Item", "Count"}));
  // Sorting ignores case: "apple" comes before "Banana", which plain byte order would not give.
  EXPECT_EQ(cells(bags, 0), (std::vector<std::string>{"Apple", "apple", "Banana", "Ore", "Ore bar"}));
  EXPECT_EQ(cells(bags, 1), (std::vector<std::string>{"1", "2", "25", "1", "1"}));
  EXPECT_EQ(bags.rows[2].item_id, 1);
  EXPECT_EQ(bags.rows[2].quality, 1);
  EXPECT_EQ(bags.fresh, "As of the last logout or reload (2 hours ago).");
  // Three filled slots in each bag make 6, and the sizes 16 + 10 make 26. Used slots are counted
  // before merging, since only five rows remain.
  EXPECT_EQ(bags.summary, "6 of 26 slots used in 2 bags.");
  const auto& bank = d.sections[1];
  EXPECT_EQ(bank.fresh, "As of the last time the bank was open (1 day ago).");
  EXPECT_EQ(bank.summary, "1 of 28 slots used.");
  const auto& gear = d.sections[2];
  EXPECT_EQ(gear.columns, (std::vector<std::string>{"Slot", "Item"}));
  EXPECT_EQ(cells(gear, 0), (std::vector<std::string>{"Head", "Main hand", "Slot 20"}));
  EXPECT_EQ(cells(gear, 1), (std::vector<std::string>{"Helm", "Blade", "Odd"}));
  EXPECT_EQ(gear.rows[0].quality, 4);
  EXPECT_EQ(gear.rows[2].item_id, 0);
  EXPECT_EQ(gear.summary, "Average item level 62.");
  EXPECT_EQ(gear.fresh, "As of the last logout or reload (3 days ago).");
  const auto& gold = d.sections[3];
  EXPECT_EQ(gold.columns, (std::vector<std::string>{"When", "Gold", "Change"}));
  EXPECT_EQ(cells(gold, 0), (std::vector<std::string>{"today", "yesterday", "2 days ago"}));
  EXPECT_EQ(cells(gold, 1), (std::vector<std::string>{"90c", "1s 50c", "1s"}));
  // Rows run from newest to oldest and each is compared with the next older day: 90 - 150 = -60
  // and 150 - 100 = +50. The oldest day has nothing to compare with and stays blank.
  EXPECT_EQ(cells(gold, 2), (std::vector<std::string>{"-60c", "+50c", ""}));
  // The summary uses the character's current money, 12345 copper, and not the last history entry
  // of 90.
  EXPECT_EQ(gold.summary, "Gold: 1g 23s 45c.");
  EXPECT_EQ(gold.fresh, "As of the last logout or reload (2 hours ago).");
  EXPECT_EQ(gold.points.size(), 3u);
  const auto& profs = d.sections[4];
  EXPECT_EQ(cells(profs, 1), (std::vector<std::string>{"Primary", "Primary", "Secondary", "Secondary"}));
  EXPECT_EQ(cells(profs, 2), (std::vector<std::string>{"150 / 300", "300 / 300", "20", "400 / 300"}));
  EXPECT_EQ(profs.rows[0].share, 0.5);
  EXPECT_EQ(profs.rows[1].share, 1.0);
  // A share of -1 marks a row without a bar. In the next row 400 / 300 is held at 1.0 so the bar
  // cannot overrun.
  EXPECT_EQ(profs.rows[2].share, -1.0);
  EXPECT_EQ(profs.rows[3].share, 1.0);
  const auto& skills = d.sections[5];
  EXPECT_EQ(cells(skills, 0), (std::vector<std::string>{"mining", "Swords"}));
  EXPECT_EQ(cells(skills, 1), (std::vector<std::string>{"Odd", "Weapons"}));
  const auto& rep = d.sections[6];
  EXPECT_EQ(cells(rep, 2), (std::vector<std::string>{"Exalted", "Neutral"}));
  EXPECT_EQ(cells(rep, 3), (std::vector<std::string>{"999 / 1,000", ""}));
  // Exact comparison works here because 999 and 1000 are exact doubles and their quotient rounds
  // to the same value as the literal.
  EXPECT_EQ(rep.rows[0].share, 0.999);
  EXPECT_EQ(rep.rows[1].share, -1.0);
  const auto& played = d.sections[7];
  EXPECT_EQ(cells(played, 0), (std::vector<std::string>{"In total", "At this level"}));
  EXPECT_EQ(cells(played, 1), (std::vector<std::string>{"1 day 1 hour", "1 hour 1 minute"}));
  EXPECT_EQ(played.fresh, "As the game last reported it (2 minutes ago).");
  const auto& mail = d.sections[8];
  EXPECT_EQ(cells(mail, 0), (std::vector<std::string>{"Cloth", "Mapped Letter"}));
  EXPECT_EQ(mail.rows[1].quality, 2);
  EXPECT_EQ(mail.summary,
            "5 letters. The game said there were 12; it showed only the first 5. 2s 50c waiting in letters.");
  EXPECT_EQ(mail.fresh, "As of the last mailbox visit (10 minutes ago).");
}

TEST(MusterDetail, EmptyStates) {
  qv::CharacterRecord bare;
  bare.name = "Bare";
  bare.label = "Bare";
  bare.in_inventory = true;
  // These flags say the data was saved, while the lists stay empty. The sections must then say
  // that there is nothing, which differs from never having been saved.
  bare.has_skills = bare.has_reputation = true;
  bare.money = 5;
  // With no time for the current level, only the total gets a row. Played time is therefore the
  // one section below whose empty text is blank.
  bare.played = qv::PlayedTime{600, 0, 0};
  bare.mail = qv::MailSummary{};
  bare.bank = {bag(28, {slot(1, 1, 1, "")})};  // bank_seen 0: never opened
  qv::CharacterRecord guide_only;
  guide_only.name = "Ghost";
  guide_only.label = "Ghost";
  guide_only.level = 1;
  guide_only.in_guide = true;
  const auto data = with({bare, guide_only});
  const auto d = kiv::muster_detail(data, 0, kNow);
  EXPECT_EQ(d.subtitle, "");
  EXPECT_EQ(d.last_seen, "");
  const std::vector<std::string> empties = {kiv::muster_empty_bags_were_empty(),
                                            kiv::muster_empty_bank(),
                                            kiv::muster_empty_gear(),
                                            kiv::muster_empty_gold_history(),
                                            kiv::muster_empty_professions(),
                                            kiv::muster_empty_no_other_skills(),
                                            kiv::muster_empty_no_reputation(),
                                            "",
                                            kiv::muster_empty_mail_no_items()};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(d.sections[i].empty, empties[i]) << d.sections[i].key;
  EXPECT_EQ(d.sections[0].fresh, "As of the last logout or reload.");
  EXPECT_EQ(d.sections[0].summary, "");
  // Current money is shown even when there is no history to list.
  EXPECT_EQ(d.sections[3].summary, "Gold: 5c.");
  EXPECT_EQ(d.sections[7].rows.size(), 1u);
  EXPECT_EQ(d.sections[8].summary, "0 letters.");

  // This character is known from the guide alone, so all nine sections share one explanation
  // instead of their own empty texts.
  const auto g = kiv::muster_detail(data, 1, kNow);
  EXPECT_EQ(g.subtitle, "Level 1");
  ASSERT_EQ(g.sections.size(), 9u);
  for (const auto& s : g.sections) {
    EXPECT_EQ(s.empty, kiv::muster_empty_character());
    EXPECT_TRUE(s.rows.empty());
  }
  // Index 2 is one past the last character. The result must be blank, not an out-of-range read.
  const auto past = kiv::muster_detail(data, 2, kNow);
  EXPECT_TRUE(past.title.empty() && past.subtitle.empty() && past.last_seen.empty() && past.class_file.empty());
  EXPECT_TRUE(past.sections.empty());

  qv::CharacterRecord no_level = full();
  no_level.level.reset();
  no_level.in_alts = no_level.in_inventory = false;
  EXPECT_EQ(kiv::muster_detail(with({no_level}), 0, kNow).subtitle,
            "Human Warrior \xc2\xb7 Alliance \xc2\xb7 Classic Era");
  EXPECT_EQ(kiv::progress_text(1500, 0), "1,500");
}

TEST(MusterDetail, ContainerCountsSaturate) {
  qv::CharacterRecord c = full();
  c.bags.clear();
  // 201 bags of 1000 slots with 10^15 each come to about 2 * 10^20, far above the long long limit
  // of about 9.2 * 10^18, so the merged count must stop at the maximum. The slot numbers in the
  // summary are separate and stay exact.
  for (int k = 0; k < 201; ++k) {
    qv::Bag b;
    b.size = 1000;
    for (int s = 1; s <= 1000; ++s) b.slots.push_back(slot(s, 7, 1000000000000000LL, ""));
    c.bags.push_back(std::move(b));
  }
  const auto d = kiv::muster_detail(with({c}), 0, kNow);
  ASSERT_EQ(d.sections[0].rows.size(), 1u);
  EXPECT_EQ(d.sections[0].rows[0].cells[1], kiv::muster_amount_text(std::numeric_limits<long long>::max()));
  EXPECT_EQ(d.sections[0].summary, "201,000 of 201,000 slots used in 201 bags.");
}
