// Small profession tables built in code for the planner tests.
#pragma once

#include <string>
#include <vector>

#include "professions/prof_data.h"
#include "professions/prof_plan.h"

namespace proftest {

inline kiv::ProfRank rank(std::string name, int max, long long fee = 0, int min_level = 0) {
  kiv::ProfRank r;
  r.name = std::move(name);
  r.max = max;
  r.fee = fee;
  r.min_level = min_level;
  r.source = "trainer";
  return r;
}

// Every rank gets the same fee and keeps min_level at 0, so none asks for a character level; a
// test that needs other caps passes its own ranks to add.
inline std::vector<kiv::ProfRank> four_ranks(long long fee = 0) {
  return {rank("Apprentice", 75, fee), rank("Journeyman", 150, fee), rank("Expert", 225, fee),
          rank("Artisan", 300, fee)};
}

// has_learn and has_fee are set even for default arguments, so a fee of 0 counts as known and
// free. A test that wants an unknown fee clears has_fee afterwards.
inline kiv::ProfRecipe recipe(long long id, std::string name, int learn, int yellow, int grey,
                              std::vector<kiv::ProfReagent> reagents = {}, long long makes = 0,
                              std::string source = "trainer", long long fee = 0) {
  kiv::ProfRecipe r;
  r.id = id;
  r.name = std::move(name);
  r.has_learn = true;
  r.learn = learn;
  r.yellow = yellow;
  // Whole-number midpoint, rounded down: 20 and 30 give 25, while 300 and 301 give 300, the same
  // as yellow.
  r.green = (yellow + grey) / 2;
  r.grey = grey;
  r.reagents = std::move(reagents);
  r.makes = makes;
  r.source = std::move(source);
  r.has_fee = true;
  r.fee = fee;
  return r;
}

// Engine numbers of the carried tables.
inline kiv::ProfData base_data() {
  kiv::ProfData d;
  d.game = "era";
  kiv::ProfEngine& e = d.engine;
  e.max_segment = 60;
  e.seconds_per_node = 50;
  e.seconds_per_craft = 3;
  e.seconds_per_catch = 12;
  e.copper_per_second = 2;
  e.own_gather_weight = 0.15;
  e.reliability = 1.25;
  e.fish_margin = 70;
  // Each entry is first skill, last skill and catches per point, with both ends included: going
  // from 1 to 150 takes 74 x 1 + 75 x 2 = 224 catches.
  e.catches_per_point = {{0, 74, 1}, {75, 149, 2}, {150, 224, 3.5}, {225, 300, 5}};
  return d;
}

inline kiv::Profession& add(kiv::ProfData& d, std::string name, std::string kind,
                            std::vector<kiv::ProfRank> ranks = four_ranks()) {
  kiv::Profession& p = d.professions[name];
  p.name = name;
  p.kind = std::move(kind);
  p.ranks = std::move(ranks);
  p.verified = true;
  // Runs on each call, so adding one name twice would list it twice here while professions keeps a
  // single entry.
  d.order.push_back(name);
  return p;
}

inline kiv::ProfItem& item(kiv::ProfData& d, long long id, std::string name) {
  kiv::ProfItem& i = d.items[id];
  i.name = std::move(name);
  return i;
}

inline kiv::ProfPlanInput input(std::string profession, int from, int goal, std::string strategy = "cheapest") {
  kiv::ProfPlanInput in;
  in.profession = std::move(profession);
  in.from = from;
  in.goal = goal;
  in.strategy = std::move(strategy);
  return in;
}

}  // namespace proftest
