// An install keeps the player's plans, tickets and prices: the data files of
// the "DovraneSuite_Plans" folder it replaces go into the new one, byte for
// byte, in place of any copy the release brings; a data file that is a link,
// a folder, not a plain file or unreadable is never followed or copied, and
// stays in the backup. The same holds for the text-mode installer.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/qvc/qv_text_install.h"
#include "install/suite_status.h"
#include "install_fixture.h"
#include "testsupport/scripted_process.h"

using insttest::any_hidden;
using insttest::Game;
using kivtest::GameFixture;
using kivtest::ScriptedProcess;
using kivtest::TempDir;

namespace {

// The line of one version folder whose three data files were carried; the
// folder is named by its game version.
std::string kept_line(const std::string& game) {
  return game + ": Plans.lua, Tickets.lua and Prices.lua were kept in the new DovraneSuite_Plans folder.";
}
const std::string kKeptLine = kept_line("WoW Forever");

std::string plans_dir(const std::string& version_dir) { return Game::addons(version_dir) + "/DovraneSuite_Plans"; }

// Data files with content of the player's own (a line break of each kind
// and a byte above 0x7F, so any change shows).
std::map<std::string, std::string> write_data(const std::string& version_dir, const std::string& tag) {
  std::map<std::string, std::string> files;
  for (const char* name : qv_plans_data) {
    files[name] = "-- " + tag + " " + name + "\r\nDovraneSuiteX = { stamp = \"\xc3\xa9\" }\n";
    GameFixture::write_file(plans_dir(version_dir) + "/" + name, files[name]);
  }
  return files;
}

void expect_state_1(const Game& g) {
  auto fs = qv::make_real_file_system();
  for (const qv::WowFlavor& f : g.both()) {
    const qv::SuiteStatus st = qv::read_suite_status(*fs, f);
    EXPECT_EQ(st.state, 1) << f.dir;
    EXPECT_EQ(st.version, g.version) << f.dir;
  }
}

struct Hook {
  std::string refuse_carry_of;
  Hook() { qv_txn_set_hook(&Hook::call, this); }
  ~Hook() { qv_txn_set_hook(nullptr, nullptr); }
  static int call(void* self, const char* op, const char* a, const char*) {
    const auto* h = static_cast<Hook*>(self);
    const std::string path = a ? a : "";
    return std::string(op) == "carry" && !h->refuse_carry_of.empty() && path.size() >= h->refuse_carry_of.size() &&
           path.compare(path.size() - h->refuse_carry_of.size(), std::string::npos, h->refuse_carry_of) == 0;
  }
};

}  // namespace

// The release either brings no data files or an empty "Plans.lua" of its
// own; the player's three files win either way, in both version folders.
TEST(PlansCarry, KeepsThePlayersFilesOverTheRelease) {
  for (bool release_has_plans : {false, true}) {
    SCOPED_TRACE(release_has_plans ? "release ships Plans.lua" : "release ships no data file");
    Game g;
    const auto era = write_data(g.classic, "era");
    const auto forever = write_data(g.forever, "forever");
    if (release_has_plans) GameFixture::write_file(g.payload + "/DovraneSuite_Plans/Plans.lua", "");
    ScriptedProcess wow(false);
    const qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
    ASSERT_EQ(r.code, qv::InstallCode::Installed) << r.message;
    EXPECT_EQ(r.kept, (std::vector<std::string>{kept_line("Classic Era"), kept_line("WoW Forever")}));
    for (const auto& [name, bytes] : era) EXPECT_EQ(TempDir::read(plans_dir(g.classic) + "/" + name), bytes);
    for (const auto& [name, bytes] : forever) EXPECT_EQ(TempDir::read(plans_dir(g.forever) + "/" + name), bytes);
    // The rest of the folder is the release's.
    EXPECT_EQ(TempDir::read(plans_dir(g.forever) + "/DovraneSuite_Plans.toc"),
              TempDir::read(g.payload + "/DovraneSuite_Plans/DovraneSuite_Plans.toc"));
    expect_state_1(g);
    EXPECT_FALSE(any_hidden(Game::addons(g.classic)));
    EXPECT_FALSE(any_hidden(Game::addons(g.forever)));
  }
}

// Files and folders of the player's own in the plans folder (anything the
// release does not ship) are carried as the data files are, and named.
TEST(PlansCarry, KeepsThePlayersOwnFilesAndFolders) {
  Game g;
  const auto forever = write_data(g.forever, "forever");
  const std::string dir = plans_dir(g.forever);
  GameFixture::write_file(dir + "/notes.txt", "my notes");
  GameFixture::write_file(dir + "/photos/a.png", "png");
  GameFixture::write_file(dir + "/photos/old/b.png", "older png");
  ScriptedProcess wow(false);
  const qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  ASSERT_EQ(r.code, qv::InstallCode::Installed) << r.message;
  EXPECT_EQ(TempDir::read(dir + "/notes.txt"), "my notes");
  EXPECT_EQ(TempDir::read(dir + "/photos/a.png"), "png");
  EXPECT_EQ(TempDir::read(dir + "/photos/old/b.png"), "older png");
  for (const auto& [name, bytes] : forever) EXPECT_EQ(TempDir::read(dir + "/" + name), bytes);
  ASSERT_EQ(r.kept.size(), 1u);
  EXPECT_NE(r.kept[0].find("notes.txt"), std::string::npos) << r.kept[0];
  EXPECT_NE(r.kept[0].find("photos"), std::string::npos) << r.kept[0];
  expect_state_1(g);
  EXPECT_FALSE(any_hidden(Game::addons(g.forever)));
}

// Nothing to carry: no line, and a release's own data file stays.
TEST(PlansCarry, AFreshInstallSaysNothingAndKeepsTheReleasesFile) {
  Game g({}, false);
  GameFixture::write_file(g.payload + "/DovraneSuite_Plans/Prices.lua", "release prices");
  ScriptedProcess wow(false);
  const qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  ASSERT_EQ(r.code, qv::InstallCode::Installed) << r.message;
  EXPECT_TRUE(r.kept.empty());
  EXPECT_EQ(TempDir::read(plans_dir(g.forever) + "/Prices.lua"), "release prices");
  expect_state_1(g);
}

// A link, a folder, a pipe and a file that cannot be read are left behind,
// each named; the link is not followed (its target is neither read into the
// new folder nor changed); the backup holds what was there.
TEST(PlansCarry, LeavesLinksFoldersAndUnreadableFilesInTheBackup) {
  Game g;
  const std::string dir = plans_dir(g.forever);
  const std::string outside = g.tmp.sub("outside") + "/secret.lua";
  GameFixture::write_file(outside, "not the game's");
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/Plans.lua").c_str()), 0);
  GameFixture::write_file(dir + "/Tickets.lua/inside.txt", "a folder");
  ASSERT_EQ(mkfifo((dir + "/Prices.lua").c_str(), 0600), 0);
  // Classic Era: one file the system will not let the install read.
  const auto era = write_data(g.classic, "era");
  Hook hook;
  hook.refuse_carry_of = "/_classic_era_/Interface/AddOns/DovraneSuite_Plans/Tickets.lua";

  ScriptedProcess wow(false);
  const qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  ASSERT_EQ(r.code, qv::InstallCode::Installed) << r.message;
  auto left = [](const std::string& path, const char* leaf, const char* why) {
    return path + " was not carried into the new DovraneSuite_Plans folder of " + leaf + " because " + why +
           "; it stays in the install's backup.";
  };
  // Each version folder says exactly what was carried; the pipe is not in
  // the backup, and the words say so.
  const std::vector<std::string> want = {
      "Classic Era: Plans.lua and Prices.lua were kept in the new DovraneSuite_Plans folder.",
      left(plans_dir(g.classic) + "/Tickets.lua", "Classic Era", "it could not be read"),
      left(dir + "/Plans.lua", "WoW Forever", "it is a link"),
      left(dir + "/Tickets.lua", "WoW Forever", "it is a folder"),
      dir +
          "/Prices.lua was not carried into the new DovraneSuite_Plans folder of WoW Forever because it is a pipe, "
          "not a plain file; it is in no backup either (a backup copies only files, folders and links), and it is "
          "removed with the old folder once the install is complete.",
  };
  EXPECT_EQ(r.kept, want);
  for (const char* name : qv_plans_data) {
    struct stat st;
    EXPECT_NE(lstat((dir + "/" + name).c_str(), &st), 0) << name;
  }
  EXPECT_EQ(TempDir::read(outside), "not the game's");
  EXPECT_EQ(TempDir::read(plans_dir(g.classic) + "/Plans.lua"), era.at("Plans.lua"));
  EXPECT_NE(access((plans_dir(g.classic) + "/Tickets.lua").c_str(), F_OK), 0);
  const std::string backup = r.backup_folder + "/_forever_/AddOns/DovraneSuite_Plans";
  char target[512] = {0};
  ASSERT_GT(readlink((backup + "/Plans.lua").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), outside);
  EXPECT_EQ(TempDir::read(backup + "/Tickets.lua/inside.txt"), "a folder");
  struct stat pipe_st;
  EXPECT_NE(lstat((backup + "/Prices.lua").c_str(), &pipe_st), 0) << "the backup holds no pipe, as the words say";
  EXPECT_EQ(TempDir::read(r.backup_folder + "/_classic_era_/AddOns/DovraneSuite_Plans/Tickets.lua"),
            era.at("Tickets.lua"));
  expect_state_1(g);
}

// The copies a send kept of a plans file it could not read are carried like
// the data files and named with them, per version folder; a version folder
// whose plans folder is a link is named too, and nothing in it is carried.
TEST(PlansCarry, CarriesKeptCopiesAndNamesAPlansFolderThatIsALink) {
  Game g;
  const auto era = write_data(g.classic, "era");
  const std::string copy = "Plans-unreadable-2024-03-05_14-07-09.lua", copy2 = "Plans-unreadable-S-2.lua";
  GameFixture::write_file(plans_dir(g.classic) + "/" + copy, "-- kept copy\n");
  GameFixture::write_file(plans_dir(g.classic) + "/" + copy2, "-- second copy\n");
  GameFixture::write_file(plans_dir(g.classic) + "/Notes.txt", "the player's");
  const std::string elsewhere = g.tmp.sub("elsewhere/DovraneSuite_Plans");
  GameFixture::write_file(elsewhere + "/Plans.lua", "-- elsewhere\n");
  std::filesystem::remove_all(plans_dir(g.forever));
  ASSERT_EQ(symlink(elsewhere.c_str(), plans_dir(g.forever).c_str()), 0);

  ScriptedProcess wow(false);
  const qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  ASSERT_EQ(r.code, qv::InstallCode::Installed) << r.message;
  EXPECT_EQ(r.kept, (std::vector<std::string>{
                        "Classic Era: Plans.lua, Tickets.lua, Prices.lua, Notes.txt, " + copy + " and " + copy2 +
                            " were kept in the new DovraneSuite_Plans folder.",
                        plans_dir(g.forever) + " is a link, so nothing in it was carried into the new "
                                               "DovraneSuite_Plans folder of WoW Forever; what it leads to stays where "
                                               "it is, and a copy is in the install's backup.",
                    }));
  EXPECT_EQ(TempDir::read(plans_dir(g.classic) + "/" + copy), "-- kept copy\n");
  EXPECT_EQ(TempDir::read(plans_dir(g.classic) + "/" + copy2), "-- second copy\n");
  EXPECT_EQ(TempDir::read(plans_dir(g.classic) + "/Notes.txt"), "the player's");
  for (const auto& [name, bytes] : era) EXPECT_EQ(TempDir::read(plans_dir(g.classic) + "/" + name), bytes);
  EXPECT_EQ(TempDir::read(elsewhere + "/Plans.lua"), "-- elsewhere\n");
  EXPECT_EQ(TempDir::read(r.backup_folder + "/_forever_/AddOns/DovraneSuite_Plans/Plans.lua"), "-- elsewhere\n");
  expect_state_1(g);
}

// An undo (a failed check in the second version folder) leaves the old
// folders with their files, byte for byte.
TEST(PlansCarry, AnUndoLeavesTheOldFolderWithItsFiles) {
  Game g;
  const auto era = write_data(g.classic, "era");
  const auto forever = write_data(g.forever, "forever");
  const std::string old_plans = insttest::tree_digest(plans_dir(g.forever));
  ScriptedProcess wow(false);
  const qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options("verify:_forever_"));
  ASSERT_EQ(r.code, qv::InstallCode::FailedPutBack) << r.message;
  EXPECT_TRUE(r.kept.empty());
  EXPECT_EQ(insttest::tree_digest(plans_dir(g.forever)), old_plans);
  for (const auto& [name, bytes] : era) EXPECT_EQ(TempDir::read(plans_dir(g.classic) + "/" + name), bytes);
  EXPECT_FALSE(any_hidden(Game::addons(g.classic)));
  EXPECT_FALSE(any_hidden(Game::addons(g.forever)));
}

// The text-mode installer of the helper carries them too and says so.
TEST(PlansCarry, TheTextModeInstallerKeepsThemToo) {
  Game g;
  const auto forever = write_data(g.forever, "forever");
  GameFixture::write_file(g.payload + "/DovraneSuite_Plans/Plans.lua", "");
  std::vector<std::string> said;
  qv_ui ui{&said, [](void* c, const char* l) { static_cast<std::vector<std::string>*>(c)->push_back(l ? l : ""); },
           [](void*, const char*) { return 1; }, [](void*) -> char* { return nullptr; },
           [](void*, const char*) { return 0; }};
  qv_payload payload = qv_payload_dir(g.payload.c_str(), g.version.c_str());
  qv_ctx ctx{};
  ctx.version = g.version.c_str();
  const std::string root = g.root();
  ctx.root = root.c_str();
  ctx.backup_root = g.backups.c_str();
  const std::string marker = g.tmp.path() + "/no-game-running";
  ctx.running_marker = marker.c_str();
  const int result = qv_run(&ctx, &payload, &ui);
  qv_payload_dir_free(&payload);
  ASSERT_EQ(result, QV_OK);
  EXPECT_NE(std::find(said.begin(), said.end(), kKeptLine), said.end());
  for (const auto& [name, bytes] : forever) EXPECT_EQ(TempDir::read(plans_dir(g.forever) + "/" + name), bytes);
}
