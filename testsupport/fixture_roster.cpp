/*
 * Builds made-up characters and their save tables from a seed, then turns them into the text of a
 * saved-variables file. Each call of roster_tables starts one generator and hands it down to the
 * functions that fill a character's tables, so a drawn value depends on how many draws came before
 * it. Class, race and level use only the character's index and the seed. The entries are gathered
 * per realm first and become tables at the end, and roster_saved_text then writes them out and
 * pads the text with log tables up to the wanted size.
 */
#include "testsupport/fixture_roster.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "testsupport/fixture_game.h"

namespace kivtest {

namespace {

using Entries = std::vector<qv::Table::Entry>;

// Takes the list by value and moves it on, so callers with a long list pass it with std::move and
// must not use it afterwards.
qv::Value table_of(Entries entries) { return qv::table_value(qv::Table::from_entries(std::move(entries))); }

// A small generator whose sequence is the same on every platform.
struct Seq {
  std::uint64_t state;
  // The added constant keeps seed 0 from giving state 0, which next could never leave, since
  // shifting and xoring zero gives zero again.
  explicit Seq(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ULL + 0x1234567ULL) {}
  // Three xorshift steps change the state, and the result is bits 11 to 42 of it. The shift widths
  // and their order fix the sequence, so a change here alters the drawn values for each seed.
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 11);
  }
  // Gives 0 to n - 1. For n of 0 or less it returns 0 without taking a draw, so the sequence does
  // not move on.
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
  // Runs from 0 to 0.999999 in steps of a millionth. It never reaches 1 and is never below 0, so a
  // fill of 0 leaves every container slot empty.
  double unit() { return (next() % 1000000) / 1000000.0; }
};

// Each syllable begins with a different lowercase ASCII letter. character_name relies on this:
// joined syllables can be split in only one way, so different picks give different names, and the
// first letter can be raised to upper case by arithmetic.
const char* const kSyllables[16] = {"ae", "bran", "cor", "dal", "el",  "fen", "gar", "hal",
                                    "is", "jor",  "kal", "lo",  "mir", "nor", "os",  "ra"};

struct ClassInfo {
  const char* file;
  const char* name;
};
const ClassInfo kClasses[] = {{"WARRIOR", "Warrior"}, {"PALADIN", "Paladin"}, {"HUNTER", "Hunter"},
                              {"ROGUE", "Rogue"},     {"PRIEST", "Priest"},   {"SHAMAN", "Shaman"},
                              {"MAGE", "Mage"},       {"WARLOCK", "Warlock"}, {"DRUID", "Druid"}};
struct RaceInfo {
  const char* file;
  const char* name;
  const char* faction;
};
const RaceInfo kRaces[] = {{"Human", "Human", "Alliance"}, {"NightElf", "Night Elf", "Alliance"},
                           {"Dwarf", "Dwarf", "Alliance"}, {"Orc", "Orc", "Horde"},
                           {"Scourge", "Undead", "Horde"}, {"Troll", "Troll", "Horde"}};

const char* const kAdjectives[20] = {"Rough",     "Fine",      "Heavy",   "Runed",    "Ancient",
                                     "Silver",    "Copper",    "Linen",   "Wool",     "Silk",
                                     "Mageweave", "Iron",      "Thorium", "Arcane",   "Elixir of",
                                     "Potion of", "Scroll of", "Bolt of", "Shard of", "Essence of"};
const char* const kNouns[20] = {"Stone", "Ore",    "Bar",   "Cloth",  "Leather", "Dust", "Gem",
                                "Blade", "Shield", "Helm",  "Boots",  "Gloves",  "Ring", "Cloak",
                                "Wand",  "Fire",   "Frost", "Shadow", "Nature",  "Might"};
const char* const kColours[6] = {"9d9d9d", "ffffff", "1eff00", "0070dd", "a335ee", "ff8000"};

const char* const kZones[4] = {"Elwynn Forest", "Durotar", "Stormwind City", "Orgrimmar"};
const char* const kSubzones[4] = {"Goldshire", "Razor Hill", "Trade District", "Valley of Honor"};
const char* const kSkillGroups[3] = {"Weapon Skills", "Languages", "Armor Proficiencies"};
const char* const kSkills[8] = {"Swords", "Daggers", "Bows", "Common", "Orcish", "Cloth", "Mail", "Defense"};
const char* const kFactions[6] = {"Stormwind",     "Darnassus",   "Orgrimmar",
                                  "Thunder Bluff", "Argent Dawn", "Timbermaw Hold"};
const char* const kFactionGroups[2] = {"Classic", "Other"};
const char* const kPrimary[6] = {"Alchemy", "Herbalism", "Mining", "Blacksmithing", "Tailoring", "Enchanting"};
const char* const kSecondary[3] = {"Cooking", "First Aid", "Fishing"};

constexpr long long kFirstItem = 2001;
constexpr int kItemCount = 400;

// Reads i as a number in base 16 and picks one syllable per digit, with the seed shifting the
// first pick. With seed 1, i of 0 picks 1, 0 and 3 and gives "Branaedal", and i of 17 picks 2, 1
// and 3 and gives "Corbrandal". The sum of i and seed becomes an array index, so it has to stay a
// non-negative int.
std::string character_name(int i, unsigned seed) {
  std::string name = kSyllables[(i + static_cast<int>(seed)) % 16];
  name += kSyllables[(i / 16) % 16];
  name += kSyllables[(i / 256 + 3) % 16];
  // The syllables repeat from 4096 on: i of 4096 picks the same three as i of 0, and the added 1
  // keeps the two names apart.
  if (i >= 4096) name += std::to_string(i / 4096);
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// Makes one stack as a table with the positions id, count, quality and link. Name and quality are
// worked out from the id, so an item looks the same in bags, bank and gear.
qv::Value slot_entry(Seq& seq) {
  const long long id = kFirstItem + seq.below(kItemCount);
  // About one stack in five gets a drawn size of 1 to 20. The others hold a single item and use
  // one draw less.
  const int count = seq.below(5) == 0 ? 1 + seq.below(20) : 1;
  return table_of({{qv::Value(1), qv::Value(static_cast<double>(id))},
                   {qv::Value(2), qv::Value(count)},
                   {qv::Value(3), qv::Value(roster_item_quality(id))},
                   {qv::Value(4), qv::Value(roster_item_link(id, roster_item_name(id), roster_item_quality(id)))}});
}

qv::Value container(Seq& seq, int size, double fill) {
  Entries e{{qv::Value("size"), qv::Value(size)}, {qv::Value("family"), qv::Value(0)}};
  // The slot number is the key, so a skipped slot does not move the later ones up. With fill at 1
  // or more the test ends before unit is called, so a full container takes fewer draws per slot
  // and the same seed then yields different items.
  for (int s = 1; s <= size; ++s)
    if (fill >= 1 || seq.unit() < fill) e.push_back({qv::Value(s), slot_entry(seq)});
  return table_of(std::move(e));
}

// The draws happen in the order they are written, because braced lists are evaluated from left to
// right. Adding, dropping or moving one shifts the draws after it, for this character and for
// those that follow.
qv::Value alts_entry(Seq& seq, int i, const RosterSetup& setup, double saved) {
  // inventory_entry repeats the class and race formulas, and roster_tables repeats the one for
  // race in the guide entry. Change them together, or one character gets different classes or
  // factions in different tables.
  const ClassInfo& cls = kClasses[(i + setup.seed) % 9];
  // Stepping by 5 through six races gives six characters in a row six different ones: with seed 1
  // the indexes run 1, 0, 5, 4, 3, 2.
  const RaceInfo& race = kRaces[(i * 5 + setup.seed) % 6];
  Entries gear;
  for (int slot = 1; slot <= 19; ++slot) {
    // Slots 4 and 19 stay empty even at full fill. The other slots are dropped one time in six,
    // whatever the exact fill is, as long as it is below 1.
    if (slot == 4 || slot == 19 || (setup.fill < 1 && seq.below(6) == 0)) continue;
    const long long id = kFirstItem + seq.below(kItemCount);
    gear.push_back({qv::Value(slot), qv::Value(roster_item_link(id, roster_item_name(id), roster_item_quality(id)))});
  }
  Entries prim;
  // The second profession lies three places after the first in a list of six, so the two always
  // differ: i of 1 gets Herbalism and Tailoring. The cap is 300 for ranks above 225 and 225
  // otherwise, so a rank never exceeds its cap.
  for (int k = 0; k < 2; ++k) {
    const int rank = 1 + seq.below(300);
    prim.push_back({qv::Value(k + 1), table_of({{qv::Value(1), qv::Value(kPrimary[(i + k * 3) % 6])},
                                                {qv::Value(2), qv::Value(rank)},
                                                {qv::Value(3), qv::Value(rank > 225 ? 300 : 225)}})});
  }
  Entries sec{{qv::Value(1), table_of({{qv::Value(1), qv::Value(kSecondary[i % 3])},
                                       {qv::Value(2), qv::Value(seq.below(300))},
                                       {qv::Value(3), qv::Value(300)}})}};
  // Takes six neighbours out of eight skills, so no name repeats. The groups go round with k as 0,
  // 1, 2, 0, 1, 2, so entries of one group do not stand next to each other.
  Entries skills;
  for (int k = 0; k < 6; ++k)
    skills.push_back({qv::Value(k + 1), table_of({{qv::Value("n"), qv::Value(kSkills[(i + k) % 8])},
                                                  {qv::Value("r"), qv::Value(1 + seq.below(300))},
                                                  {qv::Value("m"), qv::Value(300)},
                                                  {qv::Value("c"), qv::Value(kSkillGroups[k % 3])}})});
  // A skill line that repeats a profession, as the game lists them.
  skills.push_back({qv::Value(7), table_of({{qv::Value("n"), qv::Value(kPrimary[i % 6])},
                                            {qv::Value("r"), qv::Value(100)},
                                            {qv::Value("m"), qv::Value(300)},
                                            {qv::Value("c"), qv::Value("Professions")}})});
  Entries rep;
  for (int k = 0; k < 5; ++k) {
    // The caps run 3000, 6000, 9000, 3000, 6000 over the five entries, and each value is drawn
    // below its own cap.
    const int mx = 3000 + 3000 * (k % 3);
    rep.push_back({qv::Value(k + 1), table_of({{qv::Value("n"), qv::Value(kFactions[(i + k) % 6])},
                                               {qv::Value("s"), qv::Value(1 + (i + k) % 8)},
                                               {qv::Value("v"), qv::Value(seq.below(mx))},
                                               {qv::Value("mx"), qv::Value(mx)},
                                               {qv::Value("h"), qv::Value(kFactionGroups[k % 2])}})});
  }
  // The first item id is written as a string key and the second as a number, so a reader of the
  // table meets both forms.
  Entries mail_items{{qv::Value(std::to_string(kFirstItem + seq.below(kItemCount))), qv::Value(1 + seq.below(5))},
                     {qv::Value(static_cast<double>(kFirstItem + seq.below(kItemCount))), qv::Value(1)}};
  // kZones and kSubzones are read with the same index, so their orders must match. The hearth
  // takes the next subzone and so differs from the current one: index 3 stands in Valley of Honor
  // with its hearth in Goldshire.
  const int zone = (i + static_cast<int>(setup.seed)) % 4;
  // The level steps by 7 through 60 values, so 60 characters in a row have different levels; with
  // seed 1 the first two are 2 and 9. The mail counts are fixed at 2 and have to follow the number
  // of entries in mail_items.
  return table_of({
      {qv::Value("faction"), qv::Value(race.faction)},
      {qv::Value("race"), qv::Value(race.name)},
      {qv::Value("raceFile"), qv::Value(race.file)},
      {qv::Value("class"), qv::Value(cls.name)},
      {qv::Value("classFile"), qv::Value(cls.file)},
      {qv::Value("level"), qv::Value(1 + (i * 7 + static_cast<int>(setup.seed)) % 60)},
      {qv::Value("xp"), qv::Value(seq.below(10000))},
      {qv::Value("xpMax"), qv::Value(10000)},
      {qv::Value("rested"), qv::Value(seq.below(5000))},
      {qv::Value("resting"), qv::Value(i % 2 == 0)},
      {qv::Value("zone"), qv::Value(kZones[zone])},
      {qv::Value("sub"), qv::Value(kSubzones[zone])},
      {qv::Value("hearth"), qv::Value(kSubzones[(zone + 1) % 4])},
      {qv::Value("spec"), qv::Value("")},
      {qv::Value("ilvl"), qv::Value(10 + i % 50)},
      {qv::Value("money"), qv::Value(static_cast<double>(seq.below(5000000)) * 10 + i)},
      {qv::Value("t"), qv::Value(saved)},
      {qv::Value("played"), table_of({{qv::Value("total"), qv::Value(3600.0 * (1 + seq.below(2000)))},
                                      {qv::Value("level"), qv::Value(60.0 * seq.below(600))},
                                      {qv::Value("at"), qv::Value(saved - 60)}})},
      {qv::Value("profs"),
       table_of({{qv::Value("prim"), table_of(std::move(prim))}, {qv::Value("sec"), table_of(std::move(sec))}})},
      {qv::Value("gear"), table_of(std::move(gear))},
      {qv::Value("skills"), table_of(std::move(skills))},
      {qv::Value("rep"), table_of(std::move(rep))},
      {qv::Value("mail"), table_of({{qv::Value("t"), qv::Value(saved - 7200)},
                                    {qv::Value("n"), qv::Value(2)},
                                    {qv::Value("total"), qv::Value(2)},
                                    {qv::Value("money"), qv::Value(250)},
                                    {qv::Value("items"), table_of(std::move(mail_items))}})},
  });
}

// The money here is a draw of its own and is not tied to the amount in the alts entry, and the
// time is 30 seconds later than the one there.
qv::Value inventory_entry(Seq& seq, int i, const RosterSetup& setup, double saved) {
  // Container 0 has 16 slots whatever bag_size says; the setting applies from container 1 on.
  Entries bags;
  for (int b = 0; b < setup.bag_containers; ++b)
    bags.push_back({qv::Value(b), container(seq, b == 0 ? 16 : setup.bag_size, setup.fill)});
  Entries bank;
  // The ids skip from -1 to 5, since 4 + b starts with b of 1: seven bank containers get -1 and 5
  // to 10.
  for (int b = 0; b < setup.bank_containers; ++b)
    bank.push_back({qv::Value(b == 0 ? -1 : 4 + b), container(seq, setup.bank_size, setup.fill)});
  const RaceInfo& race = kRaces[(i * 5 + setup.seed) % 6];
  return table_of({{qv::Value("faction"), qv::Value(race.faction)},
                   {qv::Value("class"), qv::Value(kClasses[(i + setup.seed) % 9].name)},
                   {qv::Value("bags"), table_of(std::move(bags))},
                   {qv::Value("bank"), table_of(std::move(bank))},
                   {qv::Value("t"), qv::Value(saved + 30)},
                   {qv::Value("bankSeen"), qv::Value(saved - 86400)},
                   {qv::Value("money"), qv::Value(static_cast<double>(seq.below(5000000)) * 10)}});
}

qv::Value gold_points(Seq& seq, double saved) {
  Entries points;
  const long long today = static_cast<long long>(saved) / 86400;
  // k counts down so that keys and days both rise: k of 6 is entry 1, twelve days before the save,
  // and k of 0 is entry 7, the day of the save. Days are counted whole from 1970, so a save at
  // 1759996400 falls on day 20370.
  for (int k = 6; k >= 0; --k)
    points.push_back({qv::Value(7 - k), table_of({{qv::Value(1), qv::Value(static_cast<double>(today - k * 2))},
                                                  {qv::Value(2), qv::Value(100000.0 * (1 + seq.below(50)))}})});
  return table_of(std::move(points));
}

// One filler table of string lines, about `bytes` long once written. The
// lines come from a pool of 4096, as log tables repeat themselves, which also
// keeps the file inside Lua 5.1's limit of constants per chunk.
qv::Value filler_table(Seq& seq, std::size_t bytes) {
  // Built once, on the first call, with a generator of its own, so building it takes no draws from
  // seq.
  static const std::vector<std::string> pool = [] {
    Seq p(77);
    std::vector<std::string> lines;
    for (int i = 0; i < 4096; ++i)
      lines.push_back("auction " + std::to_string(p.next()) + " sold [" + kAdjectives[p.below(20)] + " " +
                      kNouns[p.below(20)] + "] for " + std::to_string(p.below(100000)) + "c to buyer " +
                      std::to_string(p.next()) + " after " + std::to_string(p.below(48)) + "h; quoted \"ok\"");
    return lines;
  }();
  Entries lines;
  std::size_t made = 0;
  for (int n = 1; made < bytes; ++n) {
    const std::string& line = pool[static_cast<std::size_t>(seq.below(4096))];
    // Counts a flat 14 characters per line on top of its text. The loop stops only once the target
    // is reached, so the estimate can pass it by up to one line, and a target of 0 gives an empty
    // table.
    made += line.size() + 14;
    lines.push_back({qv::Value(n), qv::Value(line)});
  }
  return table_of(std::move(lines));
}

}  // namespace

std::string roster_item_name(long long id) {
  // The 400 ids from 2001 to 2400 pair 20 adjectives with 20 nouns, so each has its own name: 2001
  // is "Rough Stone", 2002 "Fine Stone" and 2021 "Rough Ore". Ids beyond them reuse these names.
  // For an id below 2001 the remainder can be negative, and adding 20 before the second % brings
  // it back into the array.
  const long long k = id - kFirstItem;
  const long long a = ((k % 20) + 20) % 20;
  const long long b = (((k / 20) % 20) + 20) % 20;
  return std::string(kAdjectives[a]) + " " + kNouns[b];
}

int roster_item_quality(long long id) {
  // Six ids in a row give 0, 1, 2, 3, 4, 1, so 2001 has quality 0 and 2006 has quality 1. The
  // result never is 5; that colour is used only when a caller of roster_item_link passes 5 itself.
  const long long k = ((id - kFirstItem) % 6 + 6) % 6;
  return k == 5 ? 1 : static_cast<int>(k);  // legendary stays rare in the pool
}

std::string roster_item_link(long long id, const std::string& name, int quality) {
  const char* colour = quality >= 0 && quality <= 5 ? kColours[quality] : "ffffff";
  return std::string("|cff") + colour + "|Hitem:" + std::to_string(id) + "::::::::60:::::|h[" + name + "]|h|r";
}

RosterTables roster_tables(const RosterSetup& setup) {
  Seq seq(setup.seed);
  RosterTables out;
  // realm -> entries, in the order realms were first used.
  std::vector<std::pair<std::string, Entries>> alts, inventory, gold;
  // Compares realm names exactly, so two that differ only in case get separate lists. The
  // reference points into the vector and can dangle once another realm is added, so use it at once
  // and do not keep it.
  auto realm_slot = [](std::vector<std::pair<std::string, Entries>>& list, const std::string& realm) -> Entries& {
    for (auto& [r, e] : list)
      if (r == realm) return e;
    list.push_back({realm, {}});
    return list.back().second;
  };
  Entries guide;
  const int realm_count = static_cast<int>(setup.realms.size());
  for (int i = 0; i < setup.characters && realm_count > 0; ++i) {
    const std::string& realm = setup.realms[static_cast<std::size_t>(i % realm_count)];
    std::string name = character_name(i, setup.seed);
    // With the default four realms these are exactly the characters of the fourth one: seed 1
    // makes the first of them "Elaedal-1234". The longer name is used as the key in each table and
    // in out.characters.
    if (setup.dash_names && i % 4 == 3) name += "-" + realm;
    // Lies between one hour and just under 98 hours before kRosterNow, so stamps set a few seconds
    // after it, such as saved + 30, are still in the past.
    const double saved = kRosterNow - 3600.0 * (1 + i % 97) - seq.below(3600);
    realm_slot(alts, realm).push_back({qv::Value(name), alts_entry(seq, i, setup, saved)});
    realm_slot(inventory, realm).push_back({qv::Value(name), inventory_entry(seq, i, setup, saved)});
    realm_slot(gold, realm).push_back({qv::Value(name), gold_points(seq, saved)});
    const RaceInfo& race = kRaces[(i * 5 + setup.seed) % 6];
    guide.push_back({qv::Value(name + "-" + realm), table_of({{qv::Value("name"), qv::Value(name)},
                                                              {qv::Value("faction"), qv::Value(race.faction)},
                                                              {qv::Value("seen"), qv::Value(saved + 10)}})});
    out.characters.emplace_back(realm, name);
  }
  // These take no draws and are not added to out.characters or the suite tables. The "Guide"
  // prefix keeps their names apart from the generated ones.
  for (int g = 0; g < setup.guide_only && realm_count > 0; ++g) {
    const std::string name = "Guide" + character_name(g, setup.seed + 7);
    const std::string& realm = setup.realms[static_cast<std::size_t>(g % realm_count)];
    guide.push_back({qv::Value(name + "-" + realm), table_of({{qv::Value("name"), qv::Value(name)},
                                                              {qv::Value("faction"), qv::Value("Horde")},
                                                              {qv::Value("seen"), qv::Value(kRosterNow - 86400)}})});
  }
  // Moves the entries out of the list, so it can be called only once for each list and only after
  // the character loop is done.
  auto by_realm = [](std::vector<std::pair<std::string, Entries>>& list) {
    Entries e;
    for (auto& [realm, chars] : list) e.push_back({qv::Value(realm), table_of(std::move(chars))});
    return table_of(std::move(e));
  };
  out.suite = table_of({{qv::Value("alts"), table_of({{qv::Value("realms"), by_realm(alts)}})},
                        {qv::Value("inventory"), by_realm(inventory)},
                        {qv::Value("musterGold"), table_of({{qv::Value("chars"), by_realm(gold)}})},
                        {qv::Value("settings"), GameFixture::sample_table(static_cast<int>(setup.seed), 4)}});
  out.guide = table_of({{qv::Value("alts"), table_of({{qv::Value("chars"), table_of(std::move(guide))}})}});
  return out;
}

std::string roster_saved_text(const RosterSetup& setup) {
  RosterTables t = roster_tables(setup);
  std::string text =
      GameFixture::saved_vars_text({{"DovraneSuiteDB", t.suite}, {"DovraneGuideDB", t.guide}}, setup.layout);
  Seq seq(setup.seed + 1000);
  // Filler in tables of about 1 MB each, named like the suite's other tables.
  for (int n = 1; text.size() < setup.file_bytes; ++n) {
    // The loop condition guarantees that file_bytes is larger than the text here, so the
    // subtraction cannot wrap. If a table comes out shorter than wanted, another round adds a
    // small one for the rest.
    const std::size_t want = std::min<std::size_t>(setup.file_bytes - text.size(), 1 << 20);
    std::string more =
        GameFixture::saved_vars_text({{"DovraneSuiteLog" + std::to_string(n), filler_table(seq, want)}}, setup.layout);
    text.append(more, 1, std::string::npos);  // without its leading blank line
  }
  return text;
}

std::string write_roster_account(const std::string& version_dir, const std::string& account, const RosterSetup& setup) {
  return GameFixture::write_account_saved(version_dir, account, "DovraneSuite.lua", roster_saved_text(setup));
}

}  // namespace kivtest
