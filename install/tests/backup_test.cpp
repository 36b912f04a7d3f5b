// The install backup: the suite family, the guide-engine case, the backup
// folder's name, content and note, pruning to five, and clean failure.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "install/qvc/tests/qvc_test_env.h"
#include "install_fixture.h"
#include "testsupport/scripted_process.h"

namespace fs = std::filesystem;
using insttest::Game;
using insttest::names_in;
using insttest::tree_digest;
using kivtest::GameFixture;
using kivtest::suite_toc;
using qvtest::List;
using qvtest::take;

namespace {

const std::regex kStamp(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)");

// guide: the payload's guide-engine version ("" = none).
std::optional<std::string> backup(const List& dirs, const std::string& root, const std::string& game,
                                  std::string* err = nullptr, const char* guide = "") {
  char e[QV_ERR_SIZE] = "";
  auto r = take(qv_make_backup(&dirs.l, root.c_str(), game.c_str(), "2.1.0", guide, e, sizeof e));
  if (err) *err = e;
  return r;
}

TEST(InstallBackup, OurFoldersAreTheFamilyFoldersInByteOrder) {
  kivtest::TempDir tmp;
  std::string a = tmp.sub("AddOns");
  for (const char* d : {"dovranesuite_plans", "DovraneSuiteFoo", "Other", "ThandrelX", "Thandre"})
    GameFixture::make_dirs(a + "/" + d);
  GameFixture::write_file(a + "/ThandrelNotes.txt", "");
  fs::create_directory_symlink("Other", a + "/DovraneSuiteLink");
  fs::create_symlink("missing", a + "/DovraneSuiteDangling");
  List out;
  qv_our_folders(a.c_str(), &out.l);
  EXPECT_EQ(out.items(),
            (std::vector<std::string>{"DovraneSuiteFoo", "DovraneSuiteLink", "ThandrelX", "dovranesuite_plans"}));
  List none;
  qv_our_folders(tmp.sub("missing").c_str(), &none.l);
  EXPECT_EQ(none.l.count, 0);
}

TEST(InstallBackup, GuideEngineCaseOfAFolder) {
  kivtest::TempDir tmp;
  GameFixture game(tmp.sub("WoW"));
  std::string forever = game.add_forever(), classic = game.add_classic_era();
  std::string lm = forever + "/Interface/AddOns/Lodemark";
  const std::string standin = "## Version: 1\n## X-Dovrane-StandIn: 1\n";
  EXPECT_EQ(qv_guide_mode(forever.c_str(), 0), 0);
  EXPECT_EQ(qv_guide_mode(forever.c_str(), '1'), 3);
  GameFixture::write_file(lm + "/Lodemark.toc", standin);
  GameFixture::write_file(classic + "/Interface/AddOns/Lodemark/Lodemark.toc", standin);
  EXPECT_EQ(qv_guide_mode(forever.c_str(), '1'), 2);
  EXPECT_EQ(qv_guide_mode((forever + "/").c_str(), '1'), 2);
  EXPECT_EQ(qv_guide_mode(classic.c_str(), '1'), 0);
  EXPECT_EQ(qv_guide_mode((classic + "//").c_str(), '1'), 0);
  GameFixture::make_dirs(lm + "/Core");
  EXPECT_EQ(qv_guide_mode(forever.c_str(), '1'), 1);  // a real add-on of that name
  fs::remove_all(lm);
  GameFixture::write_file(lm, "a file");
  EXPECT_EQ(qv_guide_mode(forever.c_str(), '1'), 1);
}

TEST(InstallBackup, CopiesTheFamilyAndSettingsAndWritesTheNote) {
  Game g;
  GameFixture::write_file(Game::addons(g.forever) + "/Lodemark/Lodemark.toc", "## X-Dovrane-StandIn: 1\n");
  GameFixture::write_file(Game::addons(g.classic) + "/Lodemark/Lodemark.toc", "## X-Dovrane-StandIn: 1\n");
  fs::create_symlink("../OtherAddon", Game::addons(g.forever) + "/DovraneSuite/odd-link");
  List dirs;
  qv_list_add(&dirs.l, g.classic.c_str());
  qv_list_add(&dirs.l, g.forever.c_str());
  std::string err;
  auto made = backup(dirs, g.backups, g.root(), &err, "3.0");
  ASSERT_TRUE(made) << err;
  std::string name = fs::path(*made).filename().string();
  ASSERT_TRUE(std::regex_match(name, kStamp)) << name;
  EXPECT_EQ(fs::path(*made).parent_path().string(), g.backups);

  EXPECT_EQ(names_in(*made), (std::vector<std::string>{"About this backup.txt", "_classic_era_", "_forever_"}));
  EXPECT_EQ(kivtest::TempDir::read(*made + "/About this backup.txt"),
            "Dovrane Suite 2.1.0 installed on " + name + "\nWoW folder: " + g.root() + "\n");
  const std::vector<std::string> family = {"DovraneSuite",           "DovraneSuite_Data",      "DovraneSuite_Plans",
                                           "DovraneSuite_QuestData", "DovraneSuite_RouteData", "Thandrel",
                                           "thandrel_data"};
  auto with_lodemark = family;
  with_lodemark.insert(with_lodemark.begin() + 5, "Lodemark");
  // The stand-in Lodemark is copied only where the install will move it.
  EXPECT_EQ(names_in(*made + "/_forever_/AddOns"), with_lodemark);
  EXPECT_EQ(names_in(*made + "/_classic_era_/AddOns"), family);
  for (const std::string& f : {g.classic, g.forever}) {
    std::string leaf = fs::path(f).filename().string();
    EXPECT_EQ(tree_digest(*made + "/" + leaf + "/WTF"), tree_digest(f + "/WTF"));
    EXPECT_EQ(tree_digest(*made + "/" + leaf + "/AddOns/DovraneSuite"), tree_digest(Game::addons(f) + "/DovraneSuite"));
  }
  EXPECT_TRUE(fs::is_symlink(*made + "/_forever_/AddOns/DovraneSuite/odd-link"));
}

TEST(InstallBackup, FolderWithoutAddOnsOrWtfGivesAnEmptyAddOnsFolder) {
  kivtest::TempDir tmp;
  GameFixture::make_dirs(tmp.sub("WoW/_forever_"));
  List dirs;
  qv_list_add(&dirs.l, tmp.sub("WoW/_forever_/").c_str());  // a trailing "/" names the same folder
  auto made = backup(dirs, tmp.sub("deep/backups"), tmp.sub("WoW"));
  ASSERT_TRUE(made);
  EXPECT_EQ(names_in(*made + "/_forever_"), std::vector<std::string>{"AddOns"});
  EXPECT_TRUE(names_in(*made + "/_forever_/AddOns").empty());
}

TEST(InstallBackup, SecondBackupInTheSameSecondGetsASuffix) {
  kivtest::TempDir tmp;
  GameFixture::make_dirs(tmp.sub("WoW/_forever_"));
  List dirs;
  qv_list_add(&dirs.l, tmp.sub("WoW/_forever_").c_str());
  for (int attempt = 0; attempt < 5; attempt++) {
    // A root of its own each time: what an earlier attempt left (and the
    // pruning of more than five) plays no part.
    const std::string root = tmp.sub("b" + std::to_string(attempt));
    auto a = backup(dirs, root, tmp.sub("WoW"));
    auto b = backup(dirs, root, tmp.sub("WoW"));
    auto c = backup(dirs, root, tmp.sub("WoW"));
    ASSERT_TRUE(a && b && c);
    std::string sa = fs::path(*a).filename().string();
    // The first in an empty root has no suffix.
    ASSERT_EQ(sa.size(), 19u) << sa;
    if (fs::path(*c).filename().string().substr(0, 19) != sa) continue;  // a second went by
    EXPECT_EQ(*b, *a + "_2");
    EXPECT_EQ(*c, *a + "_3");
    // The note names the plain stamp.
    EXPECT_NE(kivtest::TempDir::read(*c + "/About this backup.txt").find(" on " + sa + "\n"), std::string::npos);
    return;
  }
  FAIL() << "never three backups within one second";
}

TEST(InstallBackup, BackupsMadeAtOnceNeverShareAFolder) {
  kivtest::TempDir tmp;
  GameFixture::write_file(tmp.sub("WoW/_forever_/WTF/Config.wtf"), "x");
  List dirs;
  qv_list_add(&dirs.l, tmp.sub("WoW/_forever_").c_str());
  std::vector<std::optional<std::string>> made(QV_BACKUPS_KEPT);
  std::vector<std::thread> threads;
  for (auto& m : made) threads.emplace_back([&] { m = backup(dirs, tmp.sub("b"), tmp.sub("WoW")); });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct;
  for (auto& m : made) {
    ASSERT_TRUE(m);
    distinct.insert(*m);
    EXPECT_EQ(kivtest::TempDir::read(*m + "/_forever_/WTF/Config.wtf"), "x");
  }
  EXPECT_EQ(distinct.size(), made.size());
}

// Only whole backups count: a folder under a backup's name without the note
// (an earlier release's install stopped halfway through its backup), a
// ".making" or ".removing" one, a file and a folder of another name are
// neither counted nor removed.
TEST(InstallBackup, PrunesToTheFiveNewestWholeBackups) {
  kivtest::TempDir tmp;
  std::string root = tmp.sub("b");
  for (const char* d : {"2020-01-01_00-00-00", "2020-01-02_00-00-00", "2020-01-03_00-00-00", "2020-01-04_00-00-00",
                        "2020-01-05_00-00-00", "2020-01-06_00-00-00", "2020-01-06_00-00-00_2",
                        "2030-01-01_00-00-00.making", "snap-2019-01-01_00-00-00", "2019-01-01_00-00-0x"})
    GameFixture::write_file(root + "/" + d + "/" + QV_BACKUP_NOTE, "note");
  for (const char* d : {"2030-01-02_00-00-00", "2030-01-03_00-00-00", "My things"})
    GameFixture::make_dirs(root + "/" + d + "/_forever_");
  GameFixture::write_file(root + "/2019-01-01_00-00-00", "a file with a stamp name");
  GameFixture::make_dirs(tmp.sub("WoW/_forever_"));
  List dirs;
  qv_list_add(&dirs.l, tmp.sub("WoW/_forever_").c_str());
  auto made = backup(dirs, root, tmp.sub("WoW"));
  ASSERT_TRUE(made);
  std::string mine = fs::path(*made).filename().string();
  EXPECT_EQ(names_in(root),
            (std::vector<std::string>{"2019-01-01_00-00-00", "2019-01-01_00-00-0x", "2020-01-04_00-00-00",
                                      "2020-01-05_00-00-00", "2020-01-06_00-00-00", "2020-01-06_00-00-00_2", mine,
                                      "2030-01-01_00-00-00.making", "2030-01-02_00-00-00", "2030-01-03_00-00-00",
                                      "My things", "snap-2019-01-01_00-00-00"}));
  EXPECT_TRUE(qv_backup_whole(root.c_str(), mine.c_str()));
  for (const char* n : {"2030-01-01_00-00-00.making", "2030-01-02_00-00-00", "2019-01-01_00-00-00", "My things"})
    EXPECT_FALSE(qv_backup_whole(root.c_str(), n)) << n;
}

TEST(InstallBackup, FailureLeavesNothingBehind) {
  Game g;
  fs::create_symlink("Core", Game::addons(g.forever) + "/DovraneSuite/alias");
  std::string err;
  {
    // The same folder twice: its link cannot be copied over itself.
    List dirs;
    qv_list_add(&dirs.l, g.forever.c_str());
    qv_list_add(&dirs.l, g.forever.c_str());
    EXPECT_FALSE(backup(dirs, g.backups, g.root(), &err));
    EXPECT_EQ(err, "could not copy the old add-on and settings of _forever_ (could not copy " +
                       Game::addons(g.forever) + "/DovraneSuite/alias)");
    EXPECT_TRUE(names_in(g.backups).empty());
  }
  {
    // A version folder whose name is the note's name.
    std::string odd = g.tmp.sub("WoW2/About this backup.txt");
    GameFixture::make_dirs(odd);
    List dirs;
    qv_list_add(&dirs.l, odd.c_str());
    EXPECT_FALSE(backup(dirs, g.backups, g.root(), &err));
    EXPECT_TRUE(std::regex_match(
        err, std::regex("could not write into " + g.backups + "/" + R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")))
        << err;
    EXPECT_TRUE(names_in(g.backups).empty());
  }
  {
    // A file where the backup root should be.
    std::string root = GameFixture::write_file(g.tmp.sub("not-a-folder"), "");
    List dirs;
    qv_list_add(&dirs.l, g.forever.c_str());
    EXPECT_FALSE(backup(dirs, root + "/b", g.root(), &err));
    EXPECT_TRUE(
        std::regex_match(err, std::regex("could not make " + root + "/b/" + R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")))
        << err;
  }
}

}  // namespace

namespace {

// Answers the backup's opening of a file in the system's place: EACCES for
// one that cannot be read, ENOENT for one gone since the folder was listed.
struct CopyHook {
  std::string unreadable, gone;
  CopyHook() { qv_copy_set_hook(&CopyHook::call, this); }
  ~CopyHook() { qv_copy_set_hook(nullptr, nullptr); }
  static int call(void* ctx, const char* path) {
    auto* h = static_cast<CopyHook*>(ctx);
    if (!h->unreadable.empty() && h->unreadable == path) return EACCES;
    if (!h->gone.empty() && h->gone == path) return ENOENT;
    return 0;
  }
};

}  // namespace

// A file the backup cannot read stops it with its name; a writer's temporary
// file that is gone between the listing and its copy does not.
TEST(InstallBackup, NamesAFileItCannotReadAndSkipsOneGoneMeanwhile) {
  Game g;
  const std::string plans = Game::addons(g.forever) + "/DovraneSuite_Plans";
  GameFixture::write_file(plans + "/Plans.lua", "DovraneSuitePlans = {}\n");
  // A writer of this process is still at it, so no sweep takes its file.
  const std::string temp = plans + "/Plans.lua.kiv-new" + std::to_string(getpid()) + "-1";
  GameFixture::write_file(temp, "half");
  CopyHook hook;
  hook.gone = temp;
  hook.unreadable = plans + "/Plans.lua";
  List dirs;
  qv_list_add(&dirs.l, g.forever.c_str());
  std::string err;
  EXPECT_FALSE(backup(dirs, g.backups, g.root(), &err));
  EXPECT_EQ(err, "could not copy the old add-on and settings of _forever_ (could not read " + plans + "/Plans.lua)");
  EXPECT_TRUE(names_in(g.backups).empty());
  // The installer says the same and changes nothing.
  const std::vector<std::string> before = g.state();
  kivtest::ScriptedProcess wow(false);
  const qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  EXPECT_EQ(r.code, qv::InstallCode::BackupFailed);
  EXPECT_EQ(r.message,
            "the backup could not be made: could not copy the old add-on and settings of _forever_ (could "
            "not read " +
                plans + "/Plans.lua)");
  EXPECT_EQ(g.state(), before);

  hook.unreadable.clear();
  const auto made = backup(dirs, g.backups, g.root(), &err);
  ASSERT_TRUE(made) << err;
  EXPECT_EQ(kivtest::TempDir::read(*made + "/_forever_/AddOns/DovraneSuite_Plans/Plans.lua"),
            "DovraneSuitePlans = {}\n");
  EXPECT_FALSE(fs::exists(*made + "/_forever_/AddOns/DovraneSuite_Plans/" + fs::path(temp).filename().string()));
}
