// Merging a plans folder that an install parked with one made in its place
// since.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addon_game.h"
#include "plan_builders.h"
#include "plans/parked_plans.h"
#include "plans/plan_file.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"
#include "plans/tickets_text.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"

namespace {

using kivtest::FaultFs;
using kivtest::TempDir;

// A parked plans folder (as an install leaves it) and a live one beside it.
struct Pair {
  plantest::Game g;
  std::string parked = g.tmp.sub("World of Warcraft/_forever_/Interface/AddOns/.thandrel-old-1/DovraneSuite_Plans");
  std::string live = g.addon(g.forever_dir);
  std::string backups = g.tmp.sub("backups");
  kivtest::FixedClock clock{"2024-05-01_10-00-00"};

  // Writes the plans with the stamp into the live folder, then moves it
  // aside when `park` is set.
  void plans(const std::vector<qv::Value>& list, const char* stamp, bool park) const {
    ASSERT_EQ(qv::write_plans_addon(FaultFs(), g.forever, plantest::typed(list), stamp).status,
              qv::PlanSendStatus::Sent);
    if (!park) return;
    std::filesystem::create_directories(std::filesystem::path(parked).parent_path());
    std::filesystem::rename(live, parked);
  }
  qv::PlansMergeResult merge() const { return qv::merge_parked_plans(FaultFs(), clock, parked, live, backups); }
  std::vector<std::string> merged_ids() const {
    const qv::PlansFileRead read = qv::read_plans_file(FaultFs(), parked + "/Plans.lua");
    EXPECT_TRUE(read.ok) << read.message;
    std::vector<std::string> ids;
    for (const qv::Value& p : kiv::plans_of_file(read.file)) ids.push_back(qv::plan_text_field(p, "id"));
    return ids;
  }
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::vector<qv::Value> levelings(const char* prefix, int from, int to) {
  std::vector<qv::Value> out;
  for (int i = from; i <= to; ++i) out.push_back(plantest::leveling((prefix + std::to_string(i)).c_str()));
  return out;
}

// Forty parked plans and two new ones: the file takes forty, so the two
// oldest parked plans give way and the words name them.
TEST(ParkedPlans, AFullFileLeavesOutTheOldestParkedPlans) {
  Pair p;
  p.plans(levelings("a", 1, 40), "2024-04-01_09-00-00", true);
  std::vector<qv::Value> newer = {plantest::with(plantest::leveling("a5"), "title", "Newer a5")};
  for (const qv::Value& v : levelings("b", 1, 2)) newer.push_back(v);
  p.plans(newer, "2024-04-02_09-00-00", false);

  const qv::PlansMergeResult r = p.merge();
  ASSERT_TRUE(r.ok) << joined(r.lines);
  std::vector<std::string> want;
  for (int i = 3; i <= 40; ++i) want.push_back("a" + std::to_string(i));
  want.push_back("b1");
  want.push_back("b2");
  EXPECT_EQ(p.merged_ids(), want);
  EXPECT_EQ(r.plans_left_out, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(r.plans_newer, 1u);
  EXPECT_NE(joined(r.lines).find("left out, as a plan file holds at most 40 plans"), std::string::npos);
  EXPECT_NE(TempDir::read(p.parked + "/Plans.lua").find("\"Newer a5\""), std::string::npos);
  EXPECT_NE(TempDir::read(p.parked + "/Plans.lua").find("2024-04-02_09-00-00"), std::string::npos);
}

// A file one side cannot give: the other side's stays or is taken; the
// parked plans win where theirs is the newer stamp.
TEST(ParkedPlans, AFileThatCannotBeReadLoses) {
  struct Case {
    const char* name;
    bool break_live;  // else the parked Plans.lua is damaged
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"the new folder's Plans.lua", true, {"p1", "p2"}},
      {"the parked Plans.lua", false, {"p3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    p.plans(levelings("p", 1, 2), "2024-04-01_09-00-00", true);
    p.plans(levelings("p", 3, 3), "2024-04-02_09-00-00", false);
    const std::string broken = (c.break_live ? p.live : p.parked) + "/Plans.lua";
    kivtest::GameFixture::write_file(broken, "DovraneSuitePlans = { broken");
    kivtest::GameFixture::write_file(p.live + "/Tickets.lua", qv::tickets_file_text({}, "2024-04-02_09-00-00"));
    kivtest::GameFixture::write_file(p.live + "/Plans-unreadable-1.lua", "kept by a send");

    const qv::PlansMergeResult r = p.merge();
    ASSERT_TRUE(r.ok) << joined(r.lines);
    EXPECT_EQ(p.merged_ids(), c.want) << joined(r.lines);
    EXPECT_NE(joined(r.lines).find("could not be read"), std::string::npos) << joined(r.lines);
    EXPECT_EQ(TempDir::read(p.parked + "/Tickets.lua"), qv::tickets_file_text({}, "2024-04-02_09-00-00"));
    EXPECT_EQ(TempDir::read(p.parked + "/Plans-unreadable-1.lua"), "kept by a send");
    // The new folder as it was, broken file and all.
    EXPECT_EQ(TempDir::read(r.kept_in + "/_forever_/AddOns/DovraneSuite_Plans/Plans-unreadable-1.lua"),
              "kept by a send");
  }
}

// Nothing is merged before what the new folder holds is kept whole.
TEST(ParkedPlans, NothingChangesWhenTheNewFolderCannotBeKeptFirst) {
  Pair p;
  p.plans(levelings("p", 1, 2), "2024-04-01_09-00-00", true);
  p.plans(levelings("p", 3, 3), "2024-04-02_09-00-00", false);
  kivtest::GameFixture::write_file(p.backups, "a file where the backups would go");
  const std::string before = TempDir::read(p.parked + "/Plans.lua");

  const qv::PlansMergeResult r = p.merge();
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].rfind("  could not merge DovraneSuite_Plans with the one made in " + p.live, 0), 0u)
      << r.lines[0];
  EXPECT_EQ(TempDir::read(p.parked + "/Plans.lua"), before);
  EXPECT_TRUE(std::filesystem::exists(p.live + "/Plans.lua"));
}

}  // namespace
