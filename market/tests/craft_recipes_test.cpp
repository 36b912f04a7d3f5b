// The built-in starter recipes and recipe lists as JSON.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "market/craft_recipes.h"

namespace {

TEST(CraftRecipes, StarterTable) {
  const auto& t = qv::starter_recipes();
  // Both calls must give the same address: the table is one shared object handed out by reference,
  // so callers may keep pointers into it.
  EXPECT_EQ(&t, &qv::starter_recipes());
  ASSERT_EQ(t.size(), 45u);
  EXPECT_EQ(t.front().recipe_id, 900001);
  EXPECT_EQ(t.back().recipe_id, 900045);
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Ids follow the index without gaps, so index 2 is 900003 and index 44 is 900045. A recipe
    // inserted in the middle shifts the later ids and the fixed indexes checked below.
    EXPECT_EQ(t[i].recipe_id, 900001 + static_cast<std::int64_t>(i));
    EXPECT_EQ(t[i].output_quantity, t[i].name == "Bronze Bar" ? 2 : 1) << t[i].name;
    EXPECT_FALSE(t[i].reagents.empty());
  }
  EXPECT_EQ(t[2].name, "Bronze Bar");
  EXPECT_EQ(t[2].output_item_id, 2841);
  EXPECT_EQ(t[2].reagents, (std::vector<qv::CraftReagent>{{2840, 1, "Copper Bar"}, {3576, 1, "Tin Bar"}}));
  EXPECT_EQ(t[24].reagents[1].name, "Khadgar's Whisker");
  EXPECT_EQ(t[28].name, "Flask of the Titans");
  EXPECT_EQ(t[28].reagents[0].quantity, 30);
  EXPECT_EQ(t[44].name, "Spotted Yellowtail");
  EXPECT_EQ(t[44].profession, "Cooking");
  // The tally per profession adds up to 10 + 5 + 5 + 11 + 7 + 7 = 45, the size of the table, so a
  // misspelt or seventh profession would show up as a missing count.
  int per[6] = {};
  const char* profs[] = {"Mining", "Tailoring", "Leatherworking", "Alchemy", "Enchanting", "Cooking"};
  for (const auto& r : t)
    for (int p = 0; p < 6; ++p)
      if (r.profession == profs[p]) ++per[p];
  EXPECT_EQ(std::vector<int>(per, per + 6), (std::vector<int>{10, 5, 5, 11, 7, 7}));

  // The first calls may come from several threads at once.
  std::vector<const void*> seen(4);
  // The vector of results is sized before the threads start and each thread writes only its own
  // slot, so no lock is needed. The joins must come before the slots are read.
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = &qv::starter_recipes(); });
  for (auto& th : threads) th.join();
  for (const void* p : seen) EXPECT_EQ(p, &t);
}

TEST(CraftRecipes, JsonLayout) {
  qv::CraftRecipe r;
  // The writer does not check ranges: it prints a negative id as it stands, while the reader
  // refuses one. That is why this recipe is compared as text and not read back.
  r.recipe_id = -3;
  r.output_item_id = 5;
  r.name = "a\tb\"c\x7f\\\xc3\xa9\x01";
  r.reagents = {{7, 2, "x"}};
  EXPECT_EQ(qv::recipes_to_json({}), "{\"recipes\":[]}");
  EXPECT_EQ(qv::recipes_to_json({r}),
            "{\"recipes\":[{\"recipeId\":-3,\"outputItemId\":5,\"outputQty\":1,\"profession\":\"\",\"name\":"
            "\"a\\tb\\\"c\\u007f\\\\\xc3\xa9\\u0001\",\"reagents\":[{\"itemId\":7,\"qty\":2,\"name\":\"x\"}]}]}");
  auto back = qv::recipes_from_json(qv::recipes_to_json({}));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->empty());
  // The starter table has to satisfy the reader's own limits as well as survive the trip, because
  // one refused recipe would make the whole result empty.
  auto starter = qv::recipes_from_json(qv::recipes_to_json(qv::starter_recipes()));
  ASSERT_TRUE(starter);
  EXPECT_EQ(*starter, qv::starter_recipes());
}

TEST(CraftRecipes, EveryRefusal) {
  const std::string ok_reagent = R"({"itemId":1,"qty":1})";
  // Builds a list of one recipe whose ids are valid, so that only the part passed in can be at
  // fault. Extra fields must start with a comma, and an empty second argument puts in the one
  // valid reagent.
  auto one = [&](const std::string& fields, const std::string& reagents = "") {
    return "[{\"recipeId\":1,\"outputItemId\":2" + fields + ",\"reagents\":[" +
           (reagents.empty() ? ok_reagent : reagents) + "]}]";
  };
  // Seventeen valid reagents are one more than the limit of 16.
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += (i ? "," : "") + ok_reagent;
  std::string many = "[";
  // Each entry would pass alone, even with its empty reagent list, so only the count of 5001 can
  // cause the refusal.
  for (int i = 0; i < 5001; ++i) many += std::string(i ? "," : "") + R"({"recipeId":1,"outputItemId":2,"reagents":[]})";
  many += "]";
  struct Case {
    std::string text;
    std::string message;
  };
  // Each text holds one fault, and the exact message shows which check caught it. The blank text
  // is 4 MiB plus one byte and must fail on size before it is parsed. A bare string and 40 nested
  // brackets are both well formed, yet count as not JSON. The "too long" wording also covers
  // control characters: a, tab, b is just three characters.
  const std::vector<Case> cases = {
      {"", "the recipe file is empty or too big"},
      {std::string(4194305, ' '), "the recipe file is empty or too big"},
      {"{", "the recipe file is not JSON"},
      {"\"text\"", "the recipe file is not JSON"},
      {std::string(40, '[') + std::string(40, ']'), "the recipe file is not JSON"},
      {R"({"recipes":"x"})", "the recipe file has no list of recipes"},
      {many, "the recipe file has more than 5000 recipes"},
      {R"({"recipes":{"a":{}}})", "the recipes are not a list"},
      {"[5]", "the recipes are not a list"},
      {R"([{"outputItemId":2,"reagents":[]}])", "a recipe has no recipeId"},
      {R"([{"recipeId":-1,"outputItemId":2,"reagents":[]}])", "a recipe has no recipeId"},
      {R"([{"recipeId":1000000000001,"outputItemId":2,"reagents":[]}])", "a recipe has no recipeId"},
      {R"([{"recipeId":"1","outputItemId":2,"reagents":[]}])", "a recipe has no recipeId"},
      {R"([{"recipeId":1.5,"outputItemId":2,"reagents":[]}])", "a recipe has no recipeId"},
      {R"([{"recipeId":1,"outputItemId":10000001,"reagents":[]}])", "a recipe's outputItemId is not an item id"},
      {R"([{"recipeId":1,"outputItemId":2.5,"reagents":[]}])", "a recipe's outputItemId is not an item id"},
      {one(",\"outputQty\":0"), "a recipe's outputQty is not 1 to 10000"},
      {one(",\"outputQty\":10001"), "a recipe's outputQty is not 1 to 10000"},
      {one(",\"name\":\"" + std::string(201, 'n') + "\""), "a recipe's name or profession is too long"},
      {one(",\"profession\":\"" + std::string(65, 'p') + "\""), "a recipe's name or profession is too long"},
      {one(",\"name\":\"a\\u0009b\""), "a recipe's name or profession is too long"},
      {R"([{"recipeId":1,"outputItemId":2}])", "a recipe has no reagents"},
      {R"([{"recipeId":1,"outputItemId":2,"reagents":5}])", "a recipe has no reagents"},
      {one("", seventeen), "a recipe has more than 16 reagents"},
      {one("", "7"), "a recipe's reagents are not a list"},
      {one("", R"({"qty":1})"), "a reagent's itemId is not an item id"},
      {one("", R"({"itemId":0,"qty":1})"), "a reagent's itemId is not an item id"},
      {one("", R"({"itemId":1})"), "a reagent's qty is not 1 to 100000"},
      {one("", R"({"itemId":1,"qty":100001})"), "a reagent's qty is not 1 to 100000"},
      {one("", R"({"itemId":1,"qty":1,"name":")" + std::string(201, 'r') + "\"}"), "a reagent's name is too long"},
      {one("", R"({"itemId":1,"qty":1,"name":"\u007f"})"), "a reagent's name is too long"},
  };
  for (const Case& c : cases) {
    // A new string for each case keeps a message from the case before from passing the check.
    std::string error;
    // Only the first 80 characters go into a failure report, since one of the texts is over four
    // megabytes.
    EXPECT_FALSE(qv::recipes_from_json(c.text, &error)) << c.text.substr(0, 80);
    EXPECT_EQ(error, c.message) << c.text.substr(0, 80);
    EXPECT_FALSE(qv::recipes_from_json(c.text));  // the error string is optional
  }
  // Accepted edges.
  auto edge = qv::recipes_from_json(
      R"([{"recipeId":0,"outputItemId":10000000,"profession":7,"reagents":[{"itemId":10000000,"qty":100000,"name":"é"}]}])");
  // The limits are inclusive: recipe id 0, item id 10000000 and a quantity of 100000 are all
  // accepted.
  ASSERT_TRUE(edge);
  // A missing outputQty becomes 1, whereas one that is present but out of range is refused.
  EXPECT_EQ(edge->at(0).output_quantity, 1);
  // A profession of the wrong type, here the number 7, reads as empty and does not refuse the
  // recipe.
  EXPECT_EQ(edge->at(0).profession, "");
  EXPECT_EQ(edge->at(0).reagents.at(0).name, "é");
  auto empty = qv::recipes_from_json(R"({"recipes":[]})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(CraftRecipes, GeneratedListsRoundTrip) {
  // A fixed seed gives the same lists on each run, so a failing round number can be reproduced.
  std::mt19937 rng(11);
  auto text = [&](std::size_t max) {
    // The modulus is max + 1 so that both the empty string and the full permitted length can come
    // up.
    std::string s(rng() % (max + 1), 'a');
    for (char& c : s) {
      // Gives bytes 32 to 255 with 127 swapped for x, because the reader refuses control
      // characters. The high bytes are seldom valid UTF-8, so the reader must keep them byte for
      // byte.
      unsigned v = 32 + rng() % 224;
      c = static_cast<char>(v == 127 ? 'x' : v);
    }
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<qv::CraftRecipe> list(rng() % 6);
    for (auto& r : list) {
      r.recipe_id = static_cast<std::int64_t>(rng() % 1000000000001ULL);
      // Adding 1 to a remainder of 0 to 9999999 gives 1 to 10000000, exactly the range the reader
      // accepts. The quantities below follow the same pattern, so a refusal here means that writer
      // and reader disagree.
      r.output_item_id = 1 + rng() % 10000000;
      r.output_quantity = 1 + rng() % 10000;
      r.profession = text(64);
      r.name = text(200);
      r.reagents.resize(rng() % 17);
      for (auto& g : r.reagents) {
        g.item_id = 1 + rng() % 10000000;
        g.quantity = 1 + rng() % 100000;
        g.name = text(200);
      }
    }
    std::string error;
    auto back = qv::recipes_from_json(qv::recipes_to_json(list), &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(*back, list) << round;
  }
}

}  // namespace
