/*
 * Pins how a plan's target is found, from a saved character or from a typed name, and how a plan
 * id is built from it. Both sources split the name at a hyphen and hand the flavor back unchanged.
 * The id joins the type, character, realm and time stamp, reduced to plain letters and digits, and
 * is then put through the plan rules.
 */
#include <gtest/gtest.h>

#include "plan_builders.h"
#include "plans/plan_rules.h"
#include "plans/plan_target.h"

using kiv::PlanFor;
using qv::Flavor;

namespace {
// The bar keeps an empty realm visible, and shows where a name with several hyphens was split.
std::string who(const PlanFor& p) { return p.character + "|" + p.realm; }
}  // namespace

TEST(PlanTarget, SavedCharacter) {
  struct Case {
    const char* name;
    const char* realm;
    const char* want;
  };
  // The first hyphen decides, and splits only with text on both sides: "A-B-C" gives A and B-C,
  // but "-Kaela-Redwater" stays whole. A realm in the name wins over the one passed in. Without a
  // split the passed realm is used, unless it is all digits.
  const Case cases[] = {
      {"Kaela-Redwater", "Stonefield", "Kaela|Redwater"},
      {"A-B-C", "", "A|B-C"},
      {"Kaela", "12345", "Kaela|"},
      {"Kaela", "", "Kaela|"},
      {"Kaela", "Redwater", "Kaela|Redwater"},
      {"Kaela", "1a", "Kaela|1a"},
      {"-Kaela", "Stonefield", "-Kaela|Stonefield"},
      {"-Kaela-Redwater", "Stonefield", "-Kaela-Redwater|Stonefield"},
      {"Kaela-", "Stonefield", "Kaela-|Stonefield"},
      {" Kaela ", " R ", " Kaela | R "},  // nothing is trimmed here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlanFor p = kiv::plan_for_saved_character(Flavor::Forever, c.name, c.realm);
    EXPECT_EQ(p.flavor, Flavor::Forever);
    EXPECT_EQ(who(p), c.want);
  }
}

TEST(PlanTarget, TypedName) {
  struct Case {
    const char* typed;
    const char* want;
  };
  // Blanks go from around both halves before the split is judged, so "Kaela-  " has nothing after
  // its hyphen and stays whole.
  const Case cases[] = {
      {"  Kaela - Redwater\t", "Kaela|Redwater"},
      {"Kaela", "Kaela|"},
      {"", "|"},
      {" \t ", "|"},
      {"12345", "12345|"},
      {"-Kaela", "-Kaela|"},
      {"Kaela-  ", "Kaela-|"},
      {"\nKaela", "\nKaela|"},  // only spaces and tabs count as blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const PlanFor p = kiv::plan_for_typed_name(Flavor::ClassicEra, c.typed);
    EXPECT_EQ(p.flavor, Flavor::ClassicEra);
    EXPECT_EQ(who(p), c.want);
  }
}

TEST(PlanTarget, PlanIds) {
  auto target = [](const char* c, const char* r) { return PlanFor{Flavor::Forever, c, r}; };
  struct Case {
    const char* type;
    PlanFor target;
    const char* stamp;
    const char* want;
  };
  // Type is cut at 12 characters, name and realm at 16. An empty realm becomes "any", but "---",
  // which has nothing usable in it, becomes "x". The stamp keeps at most 14 digits, with a hyphen
  // after the eighth: "12345678" ends in a bare hyphen, seven digits get none, and no digits at
  // all give "0".
  const Case cases[] = {
      {"leveling", target("Kaela", "Redwater"), "2024-03-05_14-07-09", "leveling-Kaela-Redwater-20240305-140709"},
      {"profession", target("Zo\xc3\xab", ""), "0", "profession-Zo-any-0"},
      {"", target("", ""), "", "x-x-any-0"},
      {"leveling", target("Kaela", "---"), "x", "leveling-Kaela-x-0"},
      {"leveling", target("Abcdefghijklmnopqrstuvwxyz", ""), "0", "leveling-Abcdefghijklmnop-any-0"},
      {"professionals!", target("K", "Realm With Spaces And More"), "12345678",
       "professional-K-RealmWithSpacesA-12345678-"},
      {"spec", target("K", ""), "12345678901234567", "spec-K-any-12345678-901234"},
      {"spec", target("K", ""), "1234567", "spec-K-any-1234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string id = kiv::plan_id(c.type, c.target, c.stamp);
    EXPECT_EQ(id, c.want);
    // Every id meets the plan id rule.
    const qv::Value p = plantest::with(plantest::leveling(), "id", qv::Value(id));
    EXPECT_TRUE(qv::validate_plan(p).empty());
  }
  // The flavor takes no part; the same second gives the same id.
  EXPECT_EQ(kiv::plan_id("hunt", PlanFor{Flavor::ClassicEra, "K", ""}, "2024-01-01_00-00-00"),
            kiv::plan_id("hunt", PlanFor{Flavor::Forever, "K", ""}, "2024-01-01_00-00-00"));
}
