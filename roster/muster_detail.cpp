/*
 * Builds the full view of one character out of the loaded roster. muster_detail makes the title
 * lines, lays out all sections from one fixed table and then fills them one by one, each from its
 * own part of the record. A section whose data was not saved gets only an empty-state text; one
 * that was saved but has nothing to list gets a different text and keeps its freshness note. The
 * current time is passed in, and ages are worked out against it. Item rows from bags, bank and
 * mail share one sort, and progress texts and bars share their rules across professions, skills
 * and reputation.
 */
#include "roster/muster_detail.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "roster/muster_rows.h"
#include "roster/muster_search.h"
#include "roster/muster_texts.h"

namespace kiv {

namespace {

struct SectionSpec {
  const char* key;
  const char* title;
  std::vector<std::string> columns;
};

// The order is fixed: muster_detail takes the sections by position, 0 for bags up to 8 for mail.
// Moving or inserting an entry here means changing those numbers too.
const std::vector<SectionSpec>& section_specs() {
  static const std::vector<SectionSpec> kSpecs = {
      {"bags", "Bags", {"Item", "Count"}},
      {"bank", "Bank", {"Item", "Count"}},
      {"gear", "Gear", {"Slot", "Item"}},
      {"gold", "Gold", {"When", "Gold", "Change"}},
      {"professions", "Professions", {"Profession", "Kind", "Skill"}},
      {"skills", "Other skills", {"Skill", "Group", "Level"}},
      {"reputation", "Reputation", {"Faction", "Group", "Standing", "Progress"}},
      {"played", "Played time", {"Played", "Time"}},
      {"mail", "Mail", {"Item", "Count"}},
  };
  return kSpecs;
}

// A maximum below 1 gives -1, the mark for no bar, which also avoids dividing by zero. Otherwise
// the share is clamped: 150 of 300 gives 0.5, and 320 of 300 gives 1.0.
double share_of(std::int64_t value, std::int64_t max) {
  if (max < 1) return -1.0;
  return std::clamp(static_cast<double>(value) / static_cast<double>(max), 0.0, 1.0);
}

// By folded name (bytes as unsigned, a prefix first), then by item id.
void sort_items(std::vector<MusterDetailRow>& rows) {
  // A row without cells sorts as an empty name, so it comes first. Rows equal in both name and id
  // keep the order they came in.
  std::stable_sort(rows.begin(), rows.end(), [](const MusterDetailRow& a, const MusterDetailRow& b) {
    const std::string fa = muster_fold(a.cells.empty() ? std::string() : a.cells[0]);
    const std::string fb = muster_fold(b.cells.empty() ? std::string() : b.cells[0]);
    if (fa != fb) return fa < fb;
    return a.item_id < b.item_id;
  });
}

// The joint is written only between two parts that both have text, so a missing part leaves no
// stray separator.
void join_part(std::string& out, const std::string& part, const char* joint) {
  if (part.empty()) return;
  if (!out.empty()) out += joint;
  out += part;
}

}  // namespace

// The maximum is dropped below 1, the same limit as in share_of, so a row without a maximum shows
// neither a slash nor a bar.
std::string progress_text(std::int64_t value, std::int64_t max) {
  std::string out = muster_amount_text(value);
  if (max >= 1) out += " / " + muster_amount_text(max);
  return out;
}

// Stacks are first merged in a map by item id, then turned into rows and sorted. The two counters
// are added to, not reset, so the caller has to start them at zero.
void add_container_rows(const MusterData& data, const std::vector<qv::Bag>& bags, MusterSection& section,
                        std::int64_t& used, std::int64_t& slots) {
  struct Aggregate {
    long long count = 0;
    std::string name;
    int quality = -1;
  };
  std::map<long long, Aggregate> items;
  for (const qv::Bag& bag : bags) {
    slots += bag.size;
    // Counts slot entries, not distinct items: two stacks of one item fill two slots but end up in
    // a single row.
    used += static_cast<std::int64_t>(bag.slots.size());
    for (const qv::BagSlot& slot : bag.slots) {
      auto [it, added] = items.try_emplace(slot.item_id);
      Aggregate& a = it->second;
      // The first stack sets the count and later ones are added with the overflow guard, so stacks
      // of 20 and 5 show as 25.
      a.count = added ? slot.count : muster_add(a.count, slot.count);
      // The lookup is repeated until both name and quality are known, because a later stack's link
      // may supply what the first one lacked. A value once found is not replaced.
      if (a.name.empty() || a.quality < 0) {
        const MusterItem item = muster_item(data, slot.item_id, slot.link, slot.quality);
        if (a.name.empty()) a.name = item.name;
        if (a.quality < 0) a.quality = item.quality;
      }
    }
  }
  const std::size_t first = section.rows.size();
  for (const auto& [id, a] : items) {
    MusterDetailRow row;
    row.cells = {a.name, muster_amount_text(a.count)};
    row.item_id = id;
    row.quality = a.quality;
    section.rows.push_back(std::move(row));
  }
  // sort_items orders a whole vector, so the new rows are sorted in a copy and moved back into the
  // same places. Rows that were in the section before the call stay in front, untouched.
  std::vector<MusterDetailRow> added(section.rows.begin() + static_cast<std::ptrdiff_t>(first), section.rows.end());
  sort_items(added);
  std::move(added.begin(), added.end(), section.rows.begin() + static_cast<std::ptrdiff_t>(first));
}

// Rows are appended in list order, so the order of the calls decides which kind stands first. Text
// and bar come from the same pair: rank 225 of 300 gives a share of 0.75.
void add_profession_rows(MusterSection& section, const std::vector<qv::ProfessionEntry>& list,
                         const std::string& kind) {
  for (const qv::ProfessionEntry& p : list) {
    MusterDetailRow row;
    row.cells = {p.name, kind, progress_text(p.rank, p.max_rank)};
    row.share = share_of(p.rank, p.max_rank);
    section.rows.push_back(std::move(row));
  }
}

namespace {

// The equipped items.
void fill_gear(MusterSection& gear, const MusterData& data, const qv::CharacterRecord& c, double now) {
  auto age = [now](double t) { return muster_ago_text(t, now); };
  if (!c.in_alts || c.gear.empty()) {
    gear.empty = muster_empty_gear();
  } else {
    for (const auto& [slot, link] : c.gear) {
      const long long id = qv::item_id_from_link(link);
      const MusterItem item = muster_item(data, id, link, -1);
      MusterDetailRow row;
      row.cells = {muster_slot_name(slot), item.name};
      row.item_id = id;
      row.quality = item.quality;
      gear.rows.push_back(std::move(row));
    }
    gear.fresh = muster_fresh_logout(age(c.saved_at));
    // An item level below 1 counts as not known and leaves the summary empty.
    if (c.ilvl && *c.ilvl >= 1) gear.summary = muster_ilvl_summary(*c.ilvl);
  }
}

// The money and its history by day.
void fill_gold(MusterSection& gold, const qv::CharacterRecord& c, double now) {
  auto age = [now](double t) { return muster_ago_text(t, now); };
  if (!c.money) {
    gold.empty = muster_empty_gold();
  } else {
    // Money is dated by the later of the two save times.
    gold.fresh = muster_fresh_logout(age(std::max(c.saved_at, c.bags_saved_at)));
    gold.summary = muster_gold_summary(*c.money);
    gold.points = c.gold_history;
    // Today's day number; a time out of any sensible range counts as day 0.
    const double day = std::isfinite(now) ? std::floor(now / 86400) : 0.0;
    // The limit keeps the cast to an integer defined, since a double beyond the 64-bit range must
    // not be converted. As an example, a now of 172805 seconds is day 2.
    const long long today = std::fabs(day) < 1e15 ? static_cast<long long>(day) : 0;
    // Walks from the last point to the first. The index is unsigned, so it is tested before it is
    // lowered; a test for i >= 0 would never end.
    for (std::size_t i = c.gold_history.size(); i-- > 0;) {
      const qv::GoldPoint& p = c.gold_history[i];
      MusterDetailRow row;
      // The point's time is a day number like today, not seconds. The change is taken against the
      // point before it in the history: after 500 copper, a point of 800 shows a change of 300,
      // and the very first point has a blank change.
      row.cells = {muster_day_text(today - p.time), muster_gold_text(p.copper),
                   i > 0 ? muster_gold_change(p.copper - c.gold_history[i - 1].copper) : std::string()};
      gold.rows.push_back(std::move(row));
    }
    // The money itself is known here, so the summary and freshness note stay beside this text.
    if (gold.rows.empty()) gold.empty = muster_empty_gold_history();
  }
}

// The skills that are not professions.
void fill_skills(MusterSection& skills, const qv::CharacterRecord& c, double now) {
  auto age = [now](double t) { return muster_ago_text(t, now); };
  if (!c.has_skills) {
    skills.empty = muster_empty_skills();
  } else {
    // Profession names are gathered first so that the loop below can leave those skills out, as
    // they have their own section. The match is on the exact name.
    std::set<std::string> professions;
    for (const auto* list : {&c.primary_professions, &c.secondary_professions})
      for (const auto& p : *list) professions.insert(p.name);
    for (const qv::SkillEntry& sk : c.skills) {
      if (professions.count(sk.name)) continue;
      MusterDetailRow row;
      row.cells = {sk.name, sk.category, progress_text(sk.rank, sk.max_rank)};
      row.share = share_of(sk.rank, sk.max_rank);
      skills.rows.push_back(std::move(row));
    }
    skills.fresh = muster_fresh_logout(age(c.saved_at));
    if (skills.rows.empty()) skills.empty = muster_empty_no_other_skills();
  }
}

// The reputations.
void fill_reputation(MusterSection& rep, const qv::CharacterRecord& c, double now) {
  auto age = [now](double t) { return muster_ago_text(t, now); };
  if (!c.has_reputation) {
    rep.empty = muster_empty_reputation();
  } else {
    for (const qv::ReputationEntry& r : c.reputation) {
      MusterDetailRow row;
      // Both numbers must be present, else the row has no progress text and no bar. A stored value
      // of 0 still counts as present.
      const bool progress = r.value && r.max;
      row.cells = {r.name, r.header, muster_standing_word(r.standing),
                   progress ? progress_text(*r.value, *r.max) : std::string()};
      row.share = progress ? share_of(*r.value, *r.max) : -1.0;
      rep.rows.push_back(std::move(row));
    }
    rep.fresh = muster_fresh_logout(age(c.saved_at));
    if (rep.rows.empty()) rep.empty = muster_empty_no_reputation();
  }
}

// The items waiting in the mailbox.
void fill_mail(MusterSection& mail, const MusterData& data, const qv::CharacterRecord& c, double now) {
  auto age = [now](double t) { return muster_ago_text(t, now); };
  if (!c.mail) {
    mail.empty = muster_empty_mail();
  } else {
    for (const auto& [id, count] : c.mail->items) {
      // The mail holds only ids and counts, so the lookup gets an empty link and an unknown
      // quality.
      const MusterItem item = muster_item(data, id, "", -1);
      MusterDetailRow row;
      row.cells = {item.name, muster_amount_text(count)};
      row.item_id = id;
      row.quality = item.quality;
      mail.rows.push_back(std::move(row));
    }
    sort_items(mail.rows);
    mail.fresh = muster_fresh_mail(age(c.mail->visited_at));
    mail.summary = muster_mail_summary(c.mail->letters, c.mail->letters_total, c.mail->money);
    if (mail.rows.empty()) mail.empty = muster_empty_mail_no_items();
  }
}

}  // namespace

MusterDetail muster_detail(const MusterData& data, std::size_t index, double now) {
  MusterDetail d;
  if (index >= data.characters.size()) return d;
  const qv::CharacterRecord& c = data.characters[index];
  auto age = [now](double t) { return muster_ago_text(t, now); };

  d.title = c.label;
  d.class_file = c.class_file;
  // An unknown level becomes an empty part that join_part skips: "Level 60 Orc Warrior" turns into
  // "Orc Warrior".
  std::string description = c.level ? "Level " + std::to_string(*c.level) : std::string();
  join_part(description, c.race, " ");
  join_part(description, muster_class_text(c), " ");
  join_part(d.subtitle, description, " \xc2\xb7 ");
  join_part(d.subtitle, c.faction, " \xc2\xb7 ");
  join_part(d.subtitle, muster_game_title(c.flavor_dir), " \xc2\xb7 ");
  d.last_seen = muster_last_seen(age(c.last_seen), c.zone, c.subzone);

  for (const SectionSpec& spec : section_specs()) {
    MusterSection s;
    s.key = spec.key;
    s.title = spec.title;
    s.columns = spec.columns;
    d.sections.push_back(std::move(s));
  }
  // These references point into the vector, so they may be taken only after the last push_back
  // above; adding a section later could move the elements and leave them dangling.
  MusterSection& bags = d.sections[0];
  MusterSection& bank = d.sections[1];
  MusterSection& gear = d.sections[2];
  MusterSection& gold = d.sections[3];
  MusterSection& profs = d.sections[4];
  MusterSection& skills = d.sections[5];
  MusterSection& rep = d.sections[6];
  MusterSection& played = d.sections[7];
  MusterSection& mail = d.sections[8];

  if (!c.in_inventory) {
    bags.empty = muster_empty_bags();
  } else {
    std::int64_t used = 0, slots = 0;
    add_container_rows(data, c.bags, bags, used, slots);
    bags.fresh = muster_fresh_logout(age(c.bags_saved_at));
    bags.summary = muster_slots_summary(used, slots, static_cast<unsigned long>(c.bags.size()), false);
    if (bags.rows.empty()) bags.empty = muster_empty_bags_were_empty();
  }

  // Written as a negated comparison so that a time that is not a number also counts as a bank
  // never seen.
  if (!c.in_inventory || !(c.bank_seen > 0)) {
    bank.empty = muster_empty_bank();
  } else {
    std::int64_t used = 0, slots = 0;
    add_container_rows(data, c.bank, bank, used, slots);
    bank.fresh = muster_fresh_bank(age(c.bank_seen));
    bank.summary = muster_slots_summary(used, slots, static_cast<unsigned long>(c.bank.size()), true);
    if (bank.rows.empty()) bank.empty = muster_empty_bank_was_empty();
  }

  fill_gear(gear, data, c, now);

  fill_gold(gold, c, now);

  if (!c.in_alts || !c.has_professions) {
    profs.empty = muster_empty_professions();
  } else {
    // The rows are not sorted afterwards, so this call order keeps the primary professions on top.
    add_profession_rows(profs, c.primary_professions, "Primary");
    add_profession_rows(profs, c.secondary_professions, "Secondary");
    profs.fresh = muster_fresh_logout(age(c.saved_at));
    if (profs.rows.empty()) profs.empty = muster_empty_no_professions();
  }

  fill_skills(skills, c, now);

  fill_reputation(rep, c, now);

  if (!c.played) {
    played.empty = muster_empty_played();
  } else {
    // The values follow the field order of MusterDetailRow: cells, item id, quality, share. Here
    // they mean no item, no quality and no bar.
    played.rows.push_back({{"In total", muster_duration_text(c.played->total)}, 0, -1, -1.0});
    if (c.played->this_level > 0)
      played.rows.push_back({{"At this level", muster_duration_text(c.played->this_level)}, 0, -1, -1.0});
    played.fresh = muster_fresh_played(age(c.played->at));
  }

  fill_mail(mail, data, c, now);

  // Must stay last, because it replaces the separate empty texts set above with one text for a
  // character that neither source knows.
  if (!c.in_alts && !c.in_inventory)
    for (MusterSection& s : d.sections) s.empty = muster_empty_character();
  return d;
}

}  // namespace kiv
