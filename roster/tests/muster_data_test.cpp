// Loading the roster of the found game folders, its item map, and the
// fingerprint that tells whether a reload is needed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "roster/muster_data.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/tempdir.h"
#include "value_builders.h"

namespace {

using kivtest::GameFixture;
using rostertest::tbl;

// Moves a file's modification time without changing its bytes.
void touch(const std::string& path, long seconds) {
  struct timespec times[2];
  // Access and modification time get the same value with zero nanoseconds, so the fingerprint's
  // time is exactly the given seconds followed by nine zeros.
  times[0].tv_sec = times[1].tv_sec = seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Puts Abe of realm R into two branches of the saved table: gear under alts, and slots as the bag
// keyed 0 under inventory. One item can therefore be met in both places in a single load.
std::string inventory_text(const qv::Value& slots, const qv::Value& gear = tbl({})) {
  const qv::Value suite = tbl({{"alts", tbl({{"realms", tbl({{"R", tbl({{"Abe", tbl({{"gear", gear}})}})}})}})},
                               {"inventory", tbl({{"R", tbl({{"Abe", tbl({{"bags", tbl({{0, slots}})}})}})}})}});
  return GameFixture::saved_vars_text({{"DovraneSuiteDB", suite}});
}

}  // namespace

TEST(MusterData, FingerprintLinesAndWhatChangesThem) {
  kivtest::TempDir tmp;
  const auto game = GameFixture::under(tmp.path());
  const std::string dir = game.add_forever();
  const std::string file = GameFixture::write_account_saved(dir, "ACC", "DovraneSuite.lua", "DovraneSuiteDB = {}\n");
  const std::vector<qv::WowFlavor> folders{{qv::Flavor::Forever, dir}};
  const auto fs = qv::make_real_file_system();
  touch(file, 1700000000);
  const std::string first = kiv::muster_fingerprint(*fs, folders);
  // The file is 20 bytes long: 14 for the variable name, 3 for the spaced equals sign, 2 for the
  // braces and 1 for the newline. The time is in nanoseconds.
  EXPECT_EQ(first, dir + "\n" + dir + "/WTF/Account/ACC/SavedVariables/DovraneSuite.lua|20|1700000000000000000\n");
  // A new time with the same size changes it; a character file and the earlier name do not.
  touch(file, 1700000001);
  const std::string touched = kiv::muster_fingerprint(*fs, folders);
  EXPECT_NE(touched, first);
  GameFixture::write_character_saved(dir, "ACC", "R", "Abe", "DovraneSuite.lua", "X = 1\n");
  GameFixture::write_account_saved(dir, "ACC", "Thandrel.lua", "X = 1\n");
  // An account folder without the file must add no line at all, not even one marked as gone.
  GameFixture::make_dirs(dir + "/WTF/Account/EMPTY/SavedVariables");
  EXPECT_EQ(kiv::muster_fingerprint(*fs, folders), touched);
  // A file gone between listing and stat reads "gone".
  kivtest::FaultFs faulty;
  faulty.before(
      kivtest::FsOp::Stat, 1, [](const std::string& path) { ::unlink(path.c_str()); }, "DovraneSuite.lua");
  EXPECT_EQ(kiv::muster_fingerprint(faulty, folders),
            dir + "\n" + dir + "/WTF/Account/ACC/SavedVariables/DovraneSuite.lua|gone\n");
  // No folders: empty; a folder without accounts: its path alone; a folder twice: its lines twice.
  EXPECT_EQ(kiv::muster_fingerprint(*fs, {}), "");
  const std::string era = game.add_classic_era();
  EXPECT_EQ(kiv::muster_fingerprint(*fs, {{qv::Flavor::ClassicEra, era}}), era + "\n");
  EXPECT_EQ(kiv::muster_fingerprint(*fs, {{qv::Flavor::ClassicEra, era}, {qv::Flavor::ClassicEra, era}}),
            era + "\n" + era + "\n");
}

TEST(MusterData, LoadKeepsFolderOrderAndProblems) {
  kivtest::TempDir tmp;
  const auto game = GameFixture::under(tmp.path());
  const std::string forever = game.add_forever();
  const std::string era = game.add_classic_era();
  kivtest::RosterSetup setup;
  setup.characters = 3;
  kivtest::write_roster_account(forever, "ACC", setup);
  setup.seed = 5;
  kivtest::write_roster_account(era, "ACC", setup);
  // The assignment has no value, so the text does not parse. The load must still return the
  // characters of the other accounts and report this file once.
  const std::string broken = GameFixture::write_account_saved(era, "BAD", "DovraneSuite.lua", "DovraneSuiteDB = ");
  const auto fs = qv::make_real_file_system();
  // The era folder was written second but is passed first, so a result in order of creation would
  // swap the front and back checked below.
  const kiv::MusterData data = kiv::load_muster(*fs, {{qv::Flavor::ClassicEra, era}, {qv::Flavor::Forever, forever}});
  EXPECT_EQ(data.folder_count, 2u);
  ASSERT_EQ(data.characters.size(), 8u);
  EXPECT_EQ(data.characters.front().flavor_dir, "_classic_era_");
  EXPECT_EQ(data.characters.back().flavor_dir, "_forever_");
  ASSERT_EQ(data.problems.size(), 1u);
  // rfind with position 0 works as a prefix test: the problem must start with the file's path,
  // while the wording after it is left open.
  EXPECT_EQ(data.problems[0].rfind(broken + ": ", 0), 0u);
  // Without this check an empty map would let the loop below pass without comparing anything.
  ASSERT_FALSE(data.items.empty());
  for (const auto& [id, item] : data.items) {
    EXPECT_EQ(item.name, kivtest::roster_item_name(id));
    EXPECT_EQ(item.quality, kivtest::roster_item_quality(id));
  }
  const kiv::MusterData none = kiv::load_muster(*fs, {});
  EXPECT_TRUE(none.characters.empty() && none.problems.empty() && none.items.empty());
  EXPECT_EQ(none.folder_count, 0u);
}

TEST(MusterData, ItemMapFirstNameWinsAndQualitiesFill) {
  std::map<long long, kiv::MusterItem> items;
  kiv::note_item(items, 7, "|cffabcdef|Hitem:7|h[Gem]|h", -1);  // colour not in the table
  EXPECT_EQ(items[7].quality, -1);
  // The name is already known and stays, but the quality was still -1 and gets filled. The link's
  // colour alone would give 2, so the 3 shows that a quality passed in wins over the colour.
  kiv::note_item(items, 7, "|cff1eff00|Hitem:7|h[Other name]|h", 3);
  EXPECT_EQ(items[7].name, "Gem");
  EXPECT_EQ(items[7].quality, 3);
  kiv::note_item(items, 8, "|Hitem:8|h[Ore]|h", 2);
  // A quality once known is kept, although this link's colour stands for 4.
  kiv::note_item(items, 8, "|cffa335ee|Hitem:8|h[Ore]|h", -1);
  EXPECT_EQ(items[8].quality, 2);
  // None of these three may add an entry: id 0, an empty link, and a link without a bracketed
  // name. The two entries counted are 7 and 8; reading them with [] inserts nothing, because both
  // already exist.
  kiv::note_item(items, 0, "|Hitem:0|h[Zero]|h", 1);
  kiv::note_item(items, 9, "", 1);
  kiv::note_item(items, 10, "|Hitem:10|h", 1);
  EXPECT_EQ(items.size(), 2u);

  // The colour must open the link and have six hex digits. Digits match in either case, but the
  // "|cff" prefix only in lower case. Text after the sixth digit is ignored, and a second colour
  // does not rescue an unknown first one.
  const std::vector<std::pair<const char*, int>> colours = {{"|cff9d9d9d|Hitem:1|h[a]|h", 0},
                                                            {"|cffffffff", 1},
                                                            {"|cff1eff00", 2},
                                                            {"|cff0070dd", 3},
                                                            {"|cffa335ee", 4},
                                                            {"|cffA335EE", 4},
                                                            {"|cffff8000x", 5},
                                                            {"|CFFa335ee", -1},
                                                            {"|cffa335e", -1},
                                                            {"|cf", -1},
                                                            {"", -1},
                                                            {"|cff123456|cffa335ee", -1}};
  for (const auto& [link, q] : colours) EXPECT_EQ(kiv::link_quality(link), q) << link;

  // Loading: bags before gear; a gear link without an id adds nothing.
  kivtest::TempDir tmp;
  const auto game = GameFixture::under(tmp.path());
  const std::string dir = game.add_forever();
  // Item 5 has three candidate qualities: 3 from the slot's own field, 0 from the grey bag link
  // and 4 from the gear link. The expected 3 therefore identifies the slot's field as the source.
  GameFixture::write_account_saved(
      dir, "ACC", "DovraneSuite.lua",
      inventory_text(
          tbl({{1, tbl({{1, 5}, {3, 3}, {4, "|cff9d9d9d|Hitem:5|h[Bag name]|h"}})}}),
          tbl({{1, "|cffa335ee|Hitem:5|h[Gear name]|h"}, {2, "|cffa335ee|Hitem:6|h[Worn]|h"}, {3, "[No id]"}})));
  const auto fs = qv::make_real_file_system();
  const kiv::MusterData data = kiv::load_muster(*fs, {{qv::Flavor::Forever, dir}});
  ASSERT_EQ(data.items.size(), 2u);
  EXPECT_EQ(data.items.at(5).name, "Bag name");
  EXPECT_EQ(data.items.at(5).quality, 3);
  // Item 6 is only worn, so its quality can come from nothing but the link colour.
  EXPECT_EQ(data.items.at(6).quality, 4);
}

TEST(MusterData, SaturatingAdd) {
  const long long max = std::numeric_limits<long long>::max();
  EXPECT_EQ(kiv::muster_add(2, 3), 5);
  // Signed overflow is undefined in C++, so the sum has to be limited before it is formed. It
  // stops at the nearest end of the range, the upper one here and the lower one for min plus -1.
  EXPECT_EQ(kiv::muster_add(max, 1), max);
  EXPECT_EQ(kiv::muster_add(max - 5, 1000000000000000LL), max);
  EXPECT_EQ(kiv::muster_add(std::numeric_limits<long long>::min(), -1), std::numeric_limits<long long>::min());
  EXPECT_EQ(kiv::muster_add(-5, 3), -2);
}
