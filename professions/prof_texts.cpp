/*
 * Turns a finished profession plan into the English of the page: step rows, cost cells, shop
 * lines, the summary and the limits. The functions only read the plan and return text, so they can
 * be called in any order. Row texts depend on the row's kind: 0 is a rank, 1 a recipe, 2 a tool, 3
 * a craft or cast, 4 gathering and 5 fishing; a new kind needs a case in prof_step_what and
 * step_cost and a look at the counts in time_line, left_out_text and prof_summary_words.
 * prof_summary_words puts the longer lines together from the helpers.
 */
#include "professions/prof_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/flavor.h"
#include "market/money_text.h"
#include "professions/prof_odds.h"

namespace kiv {

namespace {

std::string num(long long v) { return std::to_string(v); }

// A cost cell's text, and whether it names something with no price yet.
struct CostCell {
  std::string text;
  // Stays false where a cell is built from its text alone, as in {"fee unknown"}.
  bool unpriced = false;
};

// The cost of a row's materials: "about" where a reference price is in it.
CostCell materials_cost(const ProfStepRow& row) {
  // No cost at all means that not even a part of the sum is known, which differs from a cost of 0.
  if (!row.cost) return {"no price yet", true};
  const std::string money = (row.estimated ? "about " : "") + qv::copper_text(*row.cost);
  // A cost of 0 reads "nothing to buy" only when it is exact; an estimated 0 still shows as an
  // amount with "about".
  if (row.unpriced < 1) return {*row.cost == 0 && !row.estimated ? "nothing to buy" : money};
  // The known part is shown with the number of gaps: two materials without a price give the money
  // followed by " + 2 with no price yet". The cell is flagged because the sum is incomplete.
  return {money + " + " + num(row.unpriced) + " with no price yet", true};
}

// substr stops at the end of the word, so a word shorter than the prefix simply fails to match.
bool starts_with_any(std::string_view word, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes)
    if (word.substr(0, p.size()) == p) return true;
  return false;
}

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // A sum can overflow only when both numbers have the same sign, so the sign of b alone tells
  // which end to hold it at.
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

// Where the plan stops because the nodes that go on are above the level.
std::string level_gap_line(const ProfPlan& p, std::int32_t upto) {
  const std::string things(prof_gather_things(p.profession));
  // Without the name of the next node only the short form can be given. Otherwise the line grows
  // with what is known: the limit of the last node if there is one, then the next node, with its
  // level when that is above 0.
  if (p.gap_next.empty())
    return "Skill " + num(p.to) + " to " + num(upto) + " needs " + things +
           " above your level, so this plan stops at " + num(p.to) + " for now.";
  std::string line = "Skill " + num(p.to) + " to " + num(upto) + " needs " + things + " above your level: ";
  if (!p.gap_last.empty())
    line += "past " + num(p.to) + ", a skill point from " + p.gap_last + " takes more than " +
            num(static_cast<long long>(kProfGatherMaxPerPoint)) + " gathers, and ";
  line += "your level does not reach " + p.gap_next +
          (p.gap_next_level > 0 ? " (level " + num(p.gap_next_level) + " and up)" : std::string()) +
          " yet. This plan stops at " + num(p.to) + " for now.";
  return line;
}

// "a", "a and b", "a, b and c".
std::string and_list(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i)
    out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return out;
}

// "about 36 minutes", "about 4.2 hours".
std::string duration_text(double seconds) {
  // The negated test turns NaN into 0 as well as negative times.
  if (!(seconds >= 0)) seconds = 0;
  if (seconds < 3600) {
    // Rounded to whole minutes, but at least 1, so 20 seconds do not read as 0 minutes. 2160
    // seconds give 36 minutes; from 3600 on the text changes to hours with one decimal, 15120
    // seconds giving "about 4.2 hours".
    const long long minutes = std::max(1LL, std::llround(seconds / 60));
    return "about " + prof_count_text(minutes, "minute", "minutes");
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", seconds / 3600);
  return std::string("about ") + buf + " hours";
}

// The time a plan counts, and what it does not.
std::string time_line(const ProfKivPlan& kp) {
  const ProfPlan& p = kp.plan;
  const std::string time = "Time: " + duration_text(p.total_seconds) + " for ";
  // Each kind counts its own unit. Whatever is neither gathering nor crafting is worded as
  // fishing.
  if (p.kind == "gathering")
    return time + prof_count_text(p.gathered, "gather", "gathers") +
           ", the way from node to node included; travel between zones and visits to trainers are not counted.";
  if (p.kind != "crafting")
    return time + prof_count_text(p.catches, "cast", "casts") +
           " of the line; travel between waters and visits to trainers are not counted.";
  long long casts = 0;
  for (const ProfStepRow& r : kp.steps) {
    // A craft row adds its whole count, while a tool still to be made adds one cast whatever its
    // count. Rows of 30 and 12 casts with one such tool give 43.
    if (r.kind == 3) casts += r.count;
    if (r.kind == 2 && r.made && r.count > 0) ++casts;
  }
  std::vector<std::string> parts{prof_count_text(casts, "cast", "casts")};
  // Buying and mining are named only when the plan has them, so the line does not claim time for
  // work that is not there.
  if (p.buy_seconds > 0) parts.push_back("the buying");
  if (kp.mine_count >= 1) parts.push_back("mining the ores");
  return time + and_list(parts) + "; travel and visits to trainers and vendors are not counted.";
}

// What "All together" leaves out: fees and prices the tables do not give,
// recipes to find, and materials with no price or mined.
std::string left_out_text(const ProfKivPlan& kp) {
  long long fees = 0, finds = 0;
  std::vector<std::string> parts;
  for (const ProfStepRow& r : kp.steps) {
    // A dropped recipe counts as one to find and is kept out of the fees below, so no row is
    // counted twice.
    if (r.kind == 1 && r.source == "drop") ++finds;
    if (r.kind == 1 && r.source != "drop" && !r.cost && r.unpriced >= 1) ++fees;
    if (r.kind == 2 && !r.made && r.count > 0 && !r.cost) parts.push_back("the price of " + r.name);
  }
  // Put in at the front because the loop may already have added tools, and the fees are to be read
  // first.
  if (fees >= 1) parts.insert(parts.begin(), prof_count_text(fees, "fee", "fees") + " Dovrane does not know");
  if (finds >= 1) parts.push_back(prof_count_text(finds, "recipe", "recipes") + " you have to find");
  if (kp.unpriced_count >= 1)
    parts.push_back(prof_count_text(kp.unpriced_count, "material", "materials") + " with no price yet");
  if (kp.mine_count >= 1)
    parts.push_back(prof_count_text(kp.mine_count, "material", "materials") + " you mine yourself");
  // Begins with a space, since it is joined to a finished sentence, and is empty when nothing is
  // left out.
  return parts.empty() ? std::string() : " Not in it: " + and_list(parts) + ".";
}

// Professions whose specialisations a plan leaves aside, with the skill from
// which the game offers the choice (the program's own knowledge: the tables
// do not carry specialisations).
struct SpecChoice {
  std::string_view profession, names;
  int skill;
};
// Matched by exact name with the plan's profession; a profession that is not listed gets no line
// about specialisations.
constexpr SpecChoice kSpecChoices[] = {
    {"Blacksmithing", "Armorsmith and Weaponsmith", 200},
    {"Engineering", "Gnomish and Goblin Engineering", 200},
    {"Leatherworking", "Dragonscale, Elemental and Tribal Leatherworking", 225},
};

}  // namespace

std::string prof_target_text(std::string_view target) {
  if (target == "Chest") return "a chest piece";
  if (target == "Boots" || target == "Gloves") {
    std::string word(target);
    // Only "Boots" and "Gloves" get here, so the first letter is known to be a capital and can be
    // shifted without a test.
    word[0] = static_cast<char>(word[0] - 'A' + 'a');
    return "a pair of " + word;
  }
  if (target == "2H Weapon") return "a two-handed weapon";
  std::string word(target);
  // Other targets are put in lower case before the article is chosen: "Bracer" becomes "a bracer".
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return prof_article(word) + " " + word;
}

std::string prof_spec_line(const ProfKivPlan& kp) {
  // A plan made for a chosen specialisation needs no such notice.
  if (!kp.input.spec.empty()) return {};
  for (const SpecChoice& c : kSpecChoices) {
    if (c.profession != kp.plan.profession) continue;
    return std::string(c.profession) + " has specialisations (" + std::string(c.names) +
           "); this plan is for none of them, and Dovrane Kiv's tables do not mark the recipes that need one. The "
           "choice comes with a quest from skill " +
           num(c.skill) + ".";
  }
  return {};
}

std::string prof_page_lead() {
  return "Work out how to raise a profession: what to make, how many times, when to visit a trainer and what to buy. "
         "Dovrane Kiv only reads and plans here. It never crafts, buys or posts anything.";
}

std::string prof_game_label(std::string_view game) {
  return flavor_title(game == "forever" ? qv::Flavor::Forever : qv::Flavor::ClassicEra);
}

std::string prof_strategy_label(std::string_view strategy) { return strategy == "fastest" ? "Fastest" : "Cheapest"; }

std::string prof_strategy_tip(std::string_view strategy) {
  return strategy == "fastest" ? "The fewest crafts and trips: buy more at the auction house."
                               : "The least gold: make bolts and bars yourself and gather what you can.";
}

std::string prof_no_character_label() { return "No character (type a skill)"; }

std::string prof_empty_words() { return "Choose a profession to see its plan."; }

// An absent amount and 0 are different things: 0 is a known price and is shown as money.
std::string prof_money(std::optional<long long> amount) { return amount ? qv::copper_text(*amount) : "no price yet"; }

std::string prof_step_skill(const ProfStepRow& row) {
  // Ranks, recipes and tools can sit at a single skill; "75 - 75" would look like a range, so it
  // reads "at 75".
  if (row.from == row.to) return "at " + num(row.from);
  return num(row.from) + " - " + num(row.to);
}

std::string prof_step_what(const ProfStepRow& row, std::string_view profession) {
  const std::string prof(profession);
  // Each kind has its own sentence. Several read `source` and `detail`, and what `detail` holds
  // depends on the source: the book's title, the quest's name or, for a trainer, a remark put
  // after the sentence.
  switch (row.kind) {
    case 0: {
      const std::string skill = " (skill up to " + num(row.rank_max) + ")";
      // Mentioned from level 2 on, since every character has level 1.
      const std::string level =
          row.rank_level >= 2 ? " Needs character level " + num(row.rank_level) + "." : std::string();
      if (row.source == "book")
        return "Buy and read " + (row.detail.empty() ? std::string("the book") : row.detail) + ": " + row.name + " " +
               prof + skill + "." + level;
      if (row.source == "quest") {
        // A quest without a name is still announced, and the sentence says that the name is
        // missing.
        if (row.detail.empty())
          return "Do the quest for this rank: " + row.name + " " + prof + skill +
                 ". Dovrane Kiv's tables do not have the quest's name." + level;
        return "Do the quest \"" + row.detail + "\": " + row.name + " " + prof + skill + "." + level;
      }
      return "Visit a trainer: learn " + row.name + " " + prof + skill + "." + level +
             (row.detail.empty() ? std::string() : " " + row.detail);
    }
    case 1:
      // Trainer and vendor are tested by name; any other source ends in the sentence about drops.
      if (row.source == "trainer") return "Learn the recipe " + row.name + " from a trainer.";
      if (row.source == "vendor")
        return "Buy the recipe for " + row.name + " from a vendor" + (row.limited ? " (limited stock)." : ".");
      return "Find the recipe for " + row.name + ": enemies drop it, and the auction house may have it.";
    case 2:
      // A count of 0 marks a tool already owned. The row stays in the plan because later steps
      // need the tool in the bags.
      if (row.count == 0) return row.name + ": you already have it. Keep it in your bags.";
      if (row.made)
        return "Make " + prof_article(row.name) + " " + row.name + prof_station_text(row.station) +
               ": the next steps need it in your bags.";
      return "Get " + prof_article(row.name) + " " + row.name + ": the next steps need it in your bags.";
    case 3:
      // A cast has no item to count, so it is told in times and names the target to hold. The
      // recipe pointer may be null and is tested before its target is read.
      if (row.cast)
        return "Cast " + row.name + " " + prof_count_text(row.count, "time", "times") + prof_station_text(row.station) +
               (row.recipe && !row.recipe->target.empty() ? " on " + prof_target_text(row.recipe->target) + " you hold"
                                                          : std::string()) +
               ".";
      return "Make " + num(row.count) + " x " + row.name + prof_station_text(row.station) + ".";
    case 4: {
      // Any profession besides Herbalism and Skinning gets "Mine".
      const char* verb = profession == "Herbalism" ? "Pick" : profession == "Skinning" ? "Skin" : "Mine";
      return std::string(verb) + " about " + num(row.count) + " x " + row.name +
             (row.zones.empty() ? std::string() : " in " + prof_list_text(row.zones)) + ".";
    }
    case 5: return "Fish about " + prof_count_text(row.count, "time", "times") + " in " + row.name + ".";
    default: return row.name;
  }
}

std::string prof_step_materials(const ProfStepRow& row) {
  std::vector<std::string> parts;
  // Says how much of a material is made along the way. With 20 needed and 8 made it adds "(you
  // make 8 of these)". A made material whose made_count is 0, or not below the count needed, reads
  // "(you make these)".
  for (const ProfStepMaterial& m : row.materials)
    parts.push_back(num(m.count) + " " + m.name +
                    (!m.made                                      ? ""
                     : m.made_count > 0 && m.made_count < m.count ? " (you make " + num(m.made_count) + " of these)"
                                                                  : " (you make these)"));
  return prof_list_text(parts);
}

namespace {

// Gives the text and the flag of a row's cost cell together. The two public functions below both
// call it, so the flag cannot disagree with the words shown.
CostCell step_cost(const ProfStepRow& row) {
  switch (row.kind) {
    case 0:
    case 1:
      // A fee or price the tables do not give.
      if (!row.cost && row.unpriced >= 1) {
        // A vendor's recipe has a price that is merely missing, so it is flagged; an unknown
        // trainer fee is only named and leaves the flag off.
        if (row.kind == 1 && row.source == "vendor") return {"no price yet", true};
        return {"fee unknown"};
      }
      // Neither a cost nor a gap: there is nothing to pay that is worth a word, and the cell stays
      // blank.
      if (!row.cost) return {};
      return {*row.cost == 0 ? "no fee" : qv::copper_text(*row.cost)};
    case 2:
      // A tool already owned costs nothing more, so its cell is blank rather than "nothing to
      // buy".
      if (row.count == 0) return {};
      // A tool to make costs what it is made of, as a craft does.
      if (row.made) return row.materials.empty() ? CostCell{} : materials_cost(row);
      if (!row.cost) return {"no price yet", true};
      return {qv::copper_text(*row.cost)};
    case 3: return materials_cost(row);
    // Gathering and fishing rows have no cost to show.
    default: return {};
  }
}

}  // namespace

std::string prof_step_cost(const ProfStepRow& row) { return step_cost(row).text; }

bool prof_step_cost_unpriced(const ProfStepRow& row) { return step_cost(row).unpriced; }

// Names the places to get a line's items, by source first. For a vendor the stock decides: with 12
// to buy and a stock of 5, the text gives 5 to the vendor and leaves the rest to the auction
// house.
std::string prof_shop_where(const ProfShopLine& line) {
  if (line.source == "mine") return "Mine it yourself";
  if (line.source == "vendor") {
    // A limited vendor is counted on only where it is the cheaper.
    if (line.stock >= 1 && line.stock < line.to_buy)
      return "Vendor (limited stock, cheaper than the auction house) for " + num(line.stock) +
             ", the rest at the auction house";
    // Here the stock covers the whole amount, so the auction house is not needed.
    if (line.stock >= 1) return "Vendor (limited stock, cheaper than the auction house)";
    // A stock below 1 means that no number is at hand; the limit is then mentioned without one.
    return line.limited ? "Vendor (limited stock)" : "Vendor";
  }
  // Any other source is the auction house. Disenchanting goes before drops when both are marked,
  // as only one alternative is added.
  return std::string("Auction house") + (line.vendor_dearer ? " (cheaper than the vendor's limited stock)" : "") +
         (line.disenchant ? ", or disenchant"
          : line.farm     ? ", or enemies drop it"
                          : "");
}

// Chooses "a" or "an" by how the first word is likely said. Only the part before a space or hyphen
// counts, in lower case, so "One-handed Sword" is judged as "one" and gets "a".
std::string prof_article(std::string_view name) {
  std::string word;
  for (char c : name) {
    if (c == ' ' || c == '-') break;
    word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (word.empty()) return "a";
  const char first = word[0];
  if (first >= '0' && first <= '9') {
    // Said as a number: "an 8", "an 11", "an 18", "an 80"; every other number with "a".
    std::size_t digits = 0;
    while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
    // Only the leading digits count. A remainder of 2 means that the first group of thousands has
    // two digits, so "11" and "11000" are said with eleven and get "an", while "110" gets "a". A
    // leading 8 gets "an" at any length.
    const std::string_view n(word.data(), digits);
    const bool eleven = (n.size() % 3 == 2) && (n.substr(0, 2) == "11" || n.substr(0, 2) == "18");
    return first == '8' || eleven ? "an" : "a";
  }
  if (first == 'a' || first == 'e' || first == 'i' || first == 'o' || first == 'u') {
    // A vowel letter said as a consonant: "a Unicorn", "a Usable", "a Ewe", "a One-handed".
    // "Un-" before a consonant is the prefix ("an Unidentified", "an Uninvited").
    const bool un_prefix = starts_with_any(word, {"unid", "unim", "unin", "unil"});
    // The exception has to be tested first: "unidentified" also starts with "uni" and would
    // otherwise get "a" like "unicorn".
    if (!un_prefix && starts_with_any(word, {"uni", "use", "usu", "usa", "uti", "ura", "ure", "uri", "uro", "ubi", "eu",
                                             "ewe", "one", "once", "uv"}))
      return "a";
    return "an";
  }
  // A silent h: "an Honorable", "an Hour", "an Heir".
  if (starts_with_any(word, {"honest", "honor", "honour", "hour", "heir"})) return "an";
  return "a";
}

std::string prof_shop_each(const ProfShopLine& line) {
  const std::string money = prof_money(line.price);
  // A vendor line's own price is the vendor's, also where the rest is estimated.
  return line.estimated && line.source != "vendor" ? "about " + money : money;
}

std::string prof_shop_cost(const ProfShopLine& line) {
  // Mining is tested before the amount, so a mined line shows a dash even when nothing is to be
  // bought.
  if (line.source == "mine") return "-";
  if (line.to_buy == 0) return "nothing to buy";
  // "about" needs a cost to stand in front of; an estimated line without one reads just "no price
  // yet".
  return line.estimated && line.cost ? "about " + prof_money(line.cost) : prof_money(line.cost);
}

// Each text begins with a space so that it can be joined straight to an item's name. An unknown or
// empty place adds nothing to the sentence.
std::string prof_station_text(std::string_view focus) {
  if (focus == "anvil") return " at an anvil";
  if (focus == "forge") return " at a forge";
  if (focus == "cooking") return " by a cooking fire";
  if (focus == "black anvil") return " at the Black Anvil";
  if (focus == "black forge") return " at the Black Forge";
  if (focus == "icebellow anvil") return " at the Icebellow Anvil";
  if (focus == "alchemy lab") return " at an alchemy lab";
  if (focus == "moonwell") return " at a moonwell";
  return "";
}

std::string prof_materials_line(const ProfKivPlan& kp) {
  // One reference price makes the whole sum an estimate. With 1200 copper of real prices and 300
  // of reference prices, the line gives 1500 copper with "about".
  const bool estimate = kp.estimate_count >= 1 || kp.estimate_total > 0;
  std::string line = "Materials to buy: ";
  if (estimate)
    line += "about " + qv::copper_text(sat_add(kp.buy_total, kp.estimate_total)) +
            ", with reference auction prices for " + prof_count_text(kp.estimate_count, "item", "items") + ".";
  else
    line += qv::copper_text(kp.buy_total) + ".";
  // Unpriced and mined materials are named separately because neither is part of the sum; the verb
  // follows the count.
  if (kp.unpriced_count >= 1)
    line += " " + prof_count_text(kp.unpriced_count, "item has", "items have") + " no price yet and " +
            (kp.unpriced_count == 1 ? "is" : "are") + " not in this total.";
  if (kp.mine_count >= 1)
    line += " " + prof_count_text(kp.mine_count, "material", "materials") + " you can mine yourself " +
            (kp.mine_count == 1 ? "is" : "are") + " not in it either.";
  return line;
}

// Builds the headline and then the lines in a fixed order: why the plan stops early, materials,
// fees, time, specialisation, drops, colours and the real start skill. Each line appears only when
// the plan gives cause for it.
Words prof_summary_words(const ProfKivPlan& kp) {
  Words w;
  // A failed plan gives its message, or the invitation to choose a profession, and no lines, since
  // its numbers mean nothing.
  if (!kp.ok) {
    w.headline = kp.message.empty() ? prof_empty_words() : kp.message;
    return w;
  }
  const ProfPlan& p = kp.plan;
  const std::string title =
      p.profession + " " + num(p.from) + " to " + num(p.to) + ", " + (p.strategy == "fastest" ? "fastest" : "cheapest");
  // No segments can mean two things: the goal lies above the start but no way was found, or the
  // start has already reached it.
  if (p.segments.empty()) {
    w.headline = kp.goal > p.from ? p.profession + ": no plan from " + num(p.from) + "."
                                  : p.profession + ": the start skill is already at the goal. Nothing to plan.";
  } else {
    long long steps = 0;
    // Only crafting, gathering and fishing rows count as steps. Ranks are named separately after
    // them, while recipes and tools are not counted in the headline.
    for (const ProfStepRow& r : kp.steps)
      if (r.kind >= 3 && r.kind <= 5) ++steps;
    w.headline = title + ": " + prof_count_text(steps, "step", "steps");
    if (kp.rank_count >= 1) w.headline += ", " + prof_count_text(kp.rank_count, "rank to train", "ranks to train");
    w.headline += ".";
  }
  // At most one reason for stopping is given, the most specific first: nodes above the level, a
  // rank above the level, then missing recipes, worded by whether the plan got past its start.
  if (p.level_gap) {
    // The character's level stops the plan before any rank does.
    w.lines.push_back(level_gap_line(p, p.level_stop ? p.level_stop->stop : kp.goal));
  } else if (p.level_stop) {
    w.lines.push_back(p.level_stop->rank_name + " needs character level " + num(p.level_stop->level) +
                      ", so this plan stops at skill " + num(p.level_stop->stop) + " for now.");
  } else if (p.to < kp.goal && p.to > p.from) {
    w.lines.push_back("No recipe Dovrane knows covers skill " + num(p.to) + " to " + num(kp.goal) +
                      ", so the plan stops at " + num(p.to) + ".");
  } else if (p.to < kp.goal && kp.goal > p.from) {
    w.lines.push_back("No recipe Dovrane knows gives skill from " + num(p.from) + " with these choices.");
  }
  if (p.kind == "crafting" && !p.segments.empty()) w.lines.push_back(prof_materials_line(kp));
  // Shown as soon as there is a rank to train, even if the known fees come to 0, because
  // left_out_text then tells which fees are unknown.
  if (kp.rank_count >= 1 || kp.recipe_costs > 0 || kp.tool_costs > 0) {
    std::vector<std::string> parts;
    if (kp.rank_count >= 1) parts.push_back("ranks " + qv::copper_text(kp.rank_fees));
    if (kp.recipe_costs > 0) parts.push_back("recipes " + qv::copper_text(kp.recipe_costs));
    if (kp.tool_costs > 0) parts.push_back("tools " + qv::copper_text(kp.tool_costs));
    // Adds all five amounts, each addition held at the limit instead of wrapping. Materials 1200,
    // estimates 300, ranks 500, recipes 100 and tools 0 give 2100 copper.
    const std::int64_t all = sat_add(
        sat_add(sat_add(sat_add(kp.buy_total, kp.estimate_total), kp.rank_fees), kp.recipe_costs), kp.tool_costs);
    // With reference prices in it, the whole is an estimate and reads as one.
    const bool estimate = kp.estimate_total > 0;
    // Both endings close the sentence with a full stop, since left_out_text may add another one
    // right after it.
    w.lines.push_back("Fees: " + prof_list_text(parts) +
                      ". All together with the materials: " + (estimate ? "about " : "") + qv::copper_text(all) +
                      (estimate ? ", the reference auction prices included." : ".") + left_out_text(kp));
  }
  if (!p.segments.empty() && p.total_seconds > 0) w.lines.push_back(time_line(kp));
  if (p.kind == "crafting")
    if (std::string spec = prof_spec_line(kp); !spec.empty()) w.lines.push_back(std::move(spec));
  if (p.uses_drops)
    w.lines.push_back("From skill " + num(p.drops_from) +
                      " on, no trainer or vendor recipe is left: those steps use recipes you have to find first.");
  if (kp.game == "forever") {
    // Tables whose WoW Forever colours were never checked say so in the
    // planner's own note; the summary then repeats that note, not a claim
    // the tables cannot back.
    const std::string classic =
        "Recipe colours are Classic Era values (unverified for WoW Forever); they self-correct when you open the "
        "profession window.";
    // The note is found by its exact text. If a word changes in the planner's note or in this
    // copy, the search fails and the line claims colours from the game files instead.
    const bool unchecked = std::find(p.notes.begin(), p.notes.end(), classic) != p.notes.end();
    w.lines.push_back(unchecked ? classic
                                : "Recipe colours are from the WoW Forever game files. Trainers, fees and materials "
                                  "are Classic values, so check them in the game.");
  }
  if (kp.start_differs)
    w.lines.push_back(
        "In the game a plan always starts from your character's real skill, whatever start skill is typed here.");
  return w;
}

// Says what the plan cannot know. The first point and the ones on luck and missing prices are
// given for each plan; the one on known recipes needs a character.
std::vector<std::string> prof_limits_words(const ProfKivPlan& plan) {
  std::vector<std::string> out;
  out.push_back(
      "Dovrane Kiv plans from what the game last saved. It cannot see where your character is, so it names no "
      "trainer or vendor; in the game the guide points you to the nearest one.");
  // Without a character there is no saved list to speak of, so neither wording would fit.
  if (plan.has_character)
    out.push_back(plan.has_known_list
                      ? "A recipe counts as known when the game has seen it in your profession window."
                      : "Dovrane Kiv found no saved list of this character's recipes, so every recipe that does not "
                        "come with the profession counts as still to learn.");
  out.push_back("The counts are what to expect: once a recipe turns yellow, a skill point is a matter of luck.");
  std::string prices = "An item with \"no price yet\" is never given a made-up cost.";
  // The explanation of "about" is added only when a reference price was used in picking the plan
  // or counted in its costs.
  if (plan.uses_guess || plan.estimate_count >= 1)
    prices +=
        " Where Dovrane Kiv knows the median of past auction prices for it (for an item seldom sold, a figure "
        "from what vendors pay for it), that reference price is shown as \"about\", counted as an estimate, and the "
        "plan is picked with it.";
  out.push_back(std::move(prices));
  return out;
}

}  // namespace kiv
