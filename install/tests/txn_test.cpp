// The install transaction on real folders: stage, swap, verify, undo and
// commit, the hidden folders, failures injected into the C layer's renames,
// and the guide-engine cases.
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/qvc/qv_check.h"
#include "install/qvc/tests/qvc_test_env.h"
#include "install_fixture.h"

namespace fs = std::filesystem;
using insttest::any_hidden;
using insttest::Game;
using insttest::names_in;
using insttest::tree_digest;
using kivtest::GameFixture;
using kivtest::suite_toc;

namespace {

// A hook that refuses the changes a predicate picks, and can act on others.
struct Hook {
  // Gets the operation's name and its two arguments, and returns true to refuse the change. Left
  // empty, it refuses nothing. For "rename" the arguments are the source and the target path; for
  // "log" the second one is the line to be written.
  std::function<bool(const std::string& op, const std::string& a, const std::string& b)> refuse;
  // Registers the object's own address, so a Hook must stay where it was built for as long as it
  // lives.
  Hook() { qv_txn_set_hook(&Hook::call, this); }
  // Clears the hook instead of putting an earlier one back, so two live Hooks do not nest.
  ~Hook() { qv_txn_set_hook(nullptr, nullptr); }
  // Turns a null path into an empty string, since a std::string must not be built from null. The
  // result 1 refuses the change and 0 lets it go ahead.
  static int call(void* self, const char* op, const char* a, const char* b) {
    auto* h = static_cast<Hook*>(self);
    return h->refuse && h->refuse(op, a ? a : "", b ? b : "") ? 1 : 0;
  }
};

// The size test comes first because the unsigned subtraction would wrap around for a string
// shorter than the tail.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One install transaction over a payload folder.
struct Txn {
  // Holds borrowed pointers into the version and fail strings below, so those must outlive its use
  // and must not be reassigned without setting it again.
  qv_ctx ctx{};
  qv_payload payload;
  qv_journal journal{};
  std::vector<std::string> said;
  // Passes this as the callback's context, so each line the C layer says lands in said. It also
  // ties the object to its address: a copied Txn would still report to the first one.
  qv_ui ui{this, [](void* c, const char* l) { static_cast<Txn*>(c)->said.emplace_back(l); }, nullptr, nullptr, nullptr};
  std::string stamp = "stamp1";
  std::string version, fail;
  char err[QV_ERR_SIZE] = "";

  // The payload is built from the parameter v and not from the member version, because members are
  // initialised in the order of their declaration and version comes after payload.
  Txn(const std::string& payload_dir, const std::string& v, const std::string& fail_at = "")
      : payload(qv_payload_dir(payload_dir.c_str(), v.c_str())), version(v), fail(fail_at) {
    ctx.version = version.c_str();
    // An empty fail_at becomes null, which injects no failure.
    ctx.fail_at = fail.empty() ? nullptr : fail.c_str();
    EXPECT_EQ(payload.check(payload.ctx, err, sizeof err), 1) << err;
  }
  // Frees the journal without undoing anything, so folders that were swapped but not committed
  // stay on disk as they are. The killed case below relies on this to play a dead process.
  ~Txn() {
    qv_free_journal(&journal);
    qv_payload_dir_free(&payload);
  }
  // Stage, swap and verify one folder: 0, or 1 with err.
  int step(const std::string& dir) {
    // Cleared first, so a message found after a failure belongs to this step and not to an earlier
    // one.
    err[0] = 0;
    if (qv_stage_flavor(&ctx, &payload, dir.c_str(), stamp.c_str(), &journal, err, sizeof err) != QV_OK) return 1;
    if (qv_swap_flavor(&journal, err, sizeof err) != QV_OK) return 1;
    return qv_verify_flavor(&ctx, &payload, dir.c_str(), &journal, err, sizeof err) == QV_OK ? 0 : 1;
  }
  // Takes the folders through step one after the other and commits once for all of them. The first
  // failure undoes the whole journal, including folders that had already passed, so either every
  // folder is installed or the undo is run. The undo is not given err, so the message of the
  // failure stays readable for the test.
  int run(const std::vector<std::string>& dirs) {
    for (const auto& d : dirs)
      if (step(d)) {
        qv_undo_install(&journal, &ui);
        return 1;
      }
    err[0] = 0;
    // A failed commit is handled like a failed step, since the parked folders are still needed for
    // the way back.
    if (qv_commit_install(&journal, err, sizeof err) != QV_OK) {
      qv_undo_install(&journal, &ui);
      return 1;
    }
    return 0;
  }
};

TEST(InstallTxn, MissingAddOnsFolderIsMadeAndNothingParked) {
  kivtest::TempDir tmp;
  // Makes the game folder alone, without Interface/AddOns, so the transaction has to create that
  // path itself.
  GameFixture::make_dirs(tmp.sub("WoW/_forever_"));
  kivtest::write_suite(tmp.sub("payload"), {});
  Txn t(tmp.sub("payload"), "2.1.0");
  std::string dir = tmp.sub("WoW/_forever_");
  ASSERT_EQ(t.step(dir), 0) << t.err;
  const qv_journal_entry& e = t.journal.entries[0];
  EXPECT_EQ(std::string(e.addons_dir), dir + "/Interface/AddOns");
  EXPECT_EQ(std::string(e.new_dir), dir + "/Interface/AddOns/.thandrel-new-stamp1");
  EXPECT_EQ(std::string(e.old_dir), dir + "/Interface/AddOns/.thandrel-old-stamp1");
  EXPECT_TRUE(names_in(e.old_dir).empty());
  // The five folders are the four DovraneSuite ones and Thandrel, the same five that are listed
  // after the commit.
  EXPECT_EQ(e.placed.count, 5);
  ASSERT_EQ(qv_commit_install(&t.journal, t.err, sizeof t.err), QV_OK) << t.err;
  EXPECT_EQ(names_in(dir + "/Interface/AddOns"),
            (std::vector<std::string>{"DovraneSuite", "DovraneSuite_Plans", "DovraneSuite_QuestData",
                                      "DovraneSuite_RouteData", "Thandrel"}));
}

TEST(InstallTxn, FamilyFoldersAreParkedButSavedDataStays) {
  Game g;
  std::string a = Game::addons(g.forever);
  GameFixture::add_addon(g.forever, "DovraneSuite_Extra");
  // The odd capitals show that the family's names are matched without regard to case;
  // thandrel_data likewise counts as saved data below.
  GameFixture::add_addon(g.forever, "thandrel_OLDPART");
  std::string data = tree_digest(a + "/DovraneSuite_Data"), lower = tree_digest(a + "/thandrel_data");
  Txn t(g.payload, g.version);
  ASSERT_EQ(t.step(g.forever), 0) << t.err;
  // Looked at between the swap and the commit, while the old folders still exist in parking. Extra
  // members of the family that the payload does not replace are parked too.
  EXPECT_EQ(
      names_in(t.journal.entries[0].old_dir),
      (std::vector<std::string>{"DovraneSuite", "DovraneSuite_Extra", "DovraneSuite_Plans", "DovraneSuite_QuestData",
                                "DovraneSuite_RouteData", "Thandrel", "thandrel_OLDPART"}));
  ASSERT_EQ(qv_commit_install(&t.journal, t.err, sizeof t.err), QV_OK) << t.err;
  // After the commit, DovraneSuite_Extra and thandrel_OLDPART are gone for good, while the two
  // data folders and the unrelated OtherAddon are where they were.
  EXPECT_EQ(names_in(a), (std::vector<std::string>{"DovraneSuite", "DovraneSuite_Data", "DovraneSuite_Plans",
                                                   "DovraneSuite_QuestData", "DovraneSuite_RouteData", "OtherAddon",
                                                   "Thandrel", "thandrel_data"}));
  EXPECT_EQ(tree_digest(a + "/DovraneSuite_Data"), data);
  EXPECT_EQ(tree_digest(a + "/thandrel_data"), lower);
  EXPECT_EQ(tree_digest(a + "/DovraneSuite"), tree_digest(g.payload + "/DovraneSuite"));
}

TEST(InstallTxn, FailedRenameIntoPlaceIsUndone) {
  Game g;
  auto before = g.state();
  Hook hook;
  // Picks the move out of staging into place, and not the parking of the old folder of the same
  // name, by asking for the staging prefix in the source path.
  hook.refuse = [](const std::string& op, const std::string& from, const std::string&) {
    return op == "rename" && from.find(".thandrel-new-") != std::string::npos &&
           ends_with(from, "/DovraneSuite_RouteData");
  };
  Txn t(g.payload, g.version);
  ASSERT_EQ(t.step(g.forever), 1);
  EXPECT_STREQ(t.err, "could not put DovraneSuite_RouteData in place");
  qvtest::List placed;
  // Two folders were in place when the third was refused, so the undo has to take new folders out
  // as well as move old ones back.
  EXPECT_EQ(t.journal.entries[0].placed.count, 2);
  qv_undo_install(&t.journal, &t.ui);
  EXPECT_EQ(g.state(), before);
  // An undo that puts everything back has nothing to say; it speaks up just for what it could not
  // move.
  EXPECT_TRUE(t.said.empty());
}

// The commit point that cannot be written deletes nothing: the caller puts
// everything back, and a process killed before it could is undone by the
// next recovery all the same.
TEST(InstallTxn, UnwrittenCommitPointDeletesNothing) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed before the undo" : "undone by the caller");
    Game g;
    const auto before = g.state();
    Hook hook;
    // Refuses the line "commit" alone. The other log lines are written as usual, so the recovery
    // still finds a log to work from.
    hook.refuse = [](const std::string& op, const std::string&, const std::string& line) {
      return op == "log" && line == "commit";
    };
    // Kept on the heap so that the killed case can destroy it in the middle of the test, while the
    // game folder and the hook live on.
    auto t = std::make_unique<Txn>(g.payload, g.version);
    ASSERT_EQ(t->step(g.classic), 0) << t->err;
    ASSERT_EQ(t->step(g.forever), 0) << t->err;
    EXPECT_EQ(qv_commit_install(&t->journal, t->err, sizeof t->err), QV_FAILED);
    // A prefix test: rfind with position 0 can match at the start only. The rest of the message
    // names a place that differs from run to run.
    EXPECT_EQ(std::string(t->err).rfind("the install could not be marked as finished in ", 0), 0u) << t->err;
    for (int i = 0; i < t->journal.count; i++) {
      const qv_journal_entry& e = t->journal.entries[i];
      EXPECT_FALSE(names_in(e.old_dir).empty()) << e.old_dir;
      EXPECT_TRUE(fs::exists(e.log_path)) << e.log_path;
    }
    if (killed) {
      t.reset();  // its locks go as a killed process's do
      // Recovery runs under the root's install lock, which can be had here because the Txn was
      // destroyed first.
      const int lock = qv_lock_root(g.root().c_str());
      ASSERT_GE(lock, 0);
      qv_recover_root(g.root().c_str(), nullptr);
      qv_unlock_root(lock);
    } else {
      qv_undo_install(&t->journal, &t->ui);
    }
    EXPECT_EQ(g.state(), before);
  }
}

TEST(InstallTxn, FailedParkingIsUndone) {
  Game g;
  auto before = g.state();
  Hook hook;
  // The rule names no game folder, so the first one that parks a DovraneSuite_Plans fails and run
  // undoes what was done up to then.
  hook.refuse = [](const std::string& op, const std::string& from, const std::string& to) {
    return op == "rename" && to.find(".thandrel-old-") != std::string::npos && ends_with(from, "/DovraneSuite_Plans");
  };
  Txn t(g.payload, g.version);
  EXPECT_EQ(t.run({g.classic, g.forever}), 1);
  EXPECT_STREQ(t.err, "could not move the old DovraneSuite_Plans aside (is something using it?)");
  EXPECT_EQ(g.state(), before);
}

TEST(InstallTxn, FailedMoveBackIsSaidAndTheParkedFolderKept) {
  Game g;
  Hook hook;
  bool undoing = false;
  // Works in two phases, switched by the undoing flag it captures by reference. First it fails the
  // install of _forever_, with _classic_era_ already swapped; then it refuses to bring
  // DovraneSuite_QuestData back from parking, in both folders.
  hook.refuse = [&](const std::string& op, const std::string& from, const std::string&) {
    if (op != "rename") return false;
    if (!undoing)
      return ends_with(from, "/DovraneSuite_Plans") &&
             from.find("_forever_/Interface/AddOns/.thandrel-new-") != std::string::npos;
    return from.find(".thandrel-old-") != std::string::npos && ends_with(from, "/DovraneSuite_QuestData");
  };
  Txn t(g.payload, g.version);
  ASSERT_EQ(t.step(g.classic), 0);
  ASSERT_EQ(t.step(g.forever), 1);
  EXPECT_STREQ(t.err, "could not put DovraneSuite_Plans in place");
  undoing = true;
  // The paths are copied before the undo, so the expected messages do not depend on what the undo
  // leaves in the journal. Entries follow the order of the steps: 0 is classic, 1 is forever.
  std::string old_forever = t.journal.entries[1].old_dir, old_classic = t.journal.entries[0].old_dir;
  std::string kept = tree_digest(old_forever + "/DovraneSuite_QuestData");
  qv_undo_install(&t.journal, &t.ui);
  // The undo goes backwards through the journal, so forever, swapped last, reports first. One
  // folder that cannot be moved does not stop the others from coming back.
  EXPECT_EQ(
      t.said,
      (std::vector<std::string>{
          "  could not move back DovraneSuite_QuestData: it is kept in " + old_forever + " (and in the backup)",
          "  could not move back DovraneSuite_QuestData: it is kept in " + old_classic + " (and in the backup)"}));
  EXPECT_EQ(names_in(old_forever), std::vector<std::string>{"DovraneSuite_QuestData"});
  EXPECT_EQ(tree_digest(old_forever + "/DovraneSuite_QuestData"), kept);
  // Everything else came back; the new staging folders are gone.
  for (const std::string& v : {g.classic, g.forever}) {
    std::string a = Game::addons(v);
    // Its place stays empty: the new copy was taken out and the old one could not return.
    EXPECT_FALSE(fs::exists(a + "/DovraneSuite_QuestData"));
    EXPECT_EQ(kivtest::TempDir::read(a + "/DovraneSuite/DovraneSuite.toc"), suite_toc("DovraneSuite", "2.0.0"));
    for (const std::string& n : names_in(a)) EXPECT_EQ(n.rfind(".thandrel-new-", 0), std::string::npos) << n;
  }
}

TEST(InstallTxn, VerifyCatchesWhatWasNotInstalledRight) {
  struct Case {
    const char* what;
    std::function<void(Txn&, Game&)> spoil;
    const char* message;
  } cases[] = {
      {"another version expected", [](Txn& t, Game&) { t.ctx.version = "2.1.1"; },
       "the installed DovraneSuite reads '2.1.0', not 2.1.1"},
      {"a file short",
       [](Txn& t, Game&) {
         // Static, because the replacement must be a plain function pointer and so its lambda can
         // capture nothing.
         static int64_t (*real)(void*, const char*);
         real = t.payload.count;
         // Reports one file more than there is for this folder, so a complete copy looks one
         // short.
         t.payload.count = [](void* c, const char* f) {
           return real(c, f) + (std::strcmp(f, "DovraneSuite_RouteData") == 0 ? 1 : 0);
         };
       },
       "not every file of DovraneSuite_RouteData was copied"},
      {"provider cannot count",
       [](Txn& t, Game&) { t.payload.count = [](void*, const char*) -> int64_t { return -1; }; },
       "not every file of DovraneSuite was copied"},
      {"Thandrel gained code",
       [](Txn& t, Game&) {
         static qv_result (*real)(void*, const char*, char*, size_t);
         real = t.payload.stage;
         // Lets the real staging finish and then adds a UI folder to the staged Thandrel. Being
         // empty, it adds no file, yet the verification refuses it.
         t.payload.stage = [](void* c, const char* dest, char* err, size_t n) {
           qv_result r = real(c, dest, err, n);
           GameFixture::make_dirs(std::string(dest) + "/Thandrel/UI");
           return r;
         };
       },
       "the installed Thandrel folder is not the stand-in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game g;
    auto before = g.state();
    Txn t(g.payload, g.version);
    // Spoils the transaction after the constructor has checked the payload, so the fault first
    // shows in the transaction itself.
    c.spoil(t, g);
    EXPECT_EQ(t.run({g.classic, g.forever}), 1);
    EXPECT_EQ(std::string(t.err), c.message);
    // Verification comes after the swap, so an unchanged state proves that folders already in
    // place were taken out again.
    EXPECT_EQ(g.state(), before);
  }
}

TEST(InstallTxn, ClassicEraNeverGetsTheLanguagesFolder) {
  kivtest::SuiteSpec spec;
  spec.guide_version = "1.4";
  Game g(spec);
  // An old languages folder in classic has to go without a new one taking its place.
  GameFixture::add_addon(g.classic, "DovraneSuite_Languages", suite_toc("L", "2.0.0"));
  Txn t(g.payload, g.version);
  ASSERT_EQ(t.run({g.classic, g.forever}), 0) << t.err;
  EXPECT_EQ(t.journal.entries[0].mode, 0);
  EXPECT_EQ(t.journal.entries[1].mode, 3);
  EXPECT_FALSE(fs::exists(Game::addons(g.classic) + "/DovraneSuite_Languages"));
  EXPECT_EQ(tree_digest(Game::addons(g.forever) + "/DovraneSuite_Languages"),
            tree_digest(g.payload + "/DovraneSuite_Languages"));
  EXPECT_FALSE(any_hidden(Game::addons(g.classic)) || any_hidden(Game::addons(g.forever)));
}

TEST(InstallTxn, StandinLodemarkIsMovedAsideAndComesBackOnUndo) {
  kivtest::SuiteSpec spec;
  spec.guide_version = "1.4";
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "undone" : "committed");
    Game g(spec);
    std::string lm = Game::addons(g.forever) + "/Lodemark";
    GameFixture::write_file(lm + "/Lodemark.toc", "## X-Dovrane-StandIn: 1\n");
    auto before = g.state();
    // Failing at the verification means that Lodemark has been moved by then, so the undo has to
    // bring it back.
    Txn t(g.payload, g.version, fail ? "verify:_forever_" : "");
    EXPECT_EQ(t.run({g.forever}), fail ? 1 : 0) << t.err;
    EXPECT_EQ(t.journal.entries[0].mode, 2);
    ASSERT_EQ(t.journal.entries[0].moved.count, 1);
    if (fail)
      EXPECT_EQ(g.state(), before);
    else
      EXPECT_FALSE(fs::exists(lm));
  }
}

TEST(InstallTxn, LodemarkGoneBeforeTheSwapStillPasses) {
  kivtest::SuiteSpec spec;
  spec.guide_version = "1.4";
  Game g(spec);
  std::string lm = Game::addons(g.forever) + "/Lodemark";
  GameFixture::write_file(lm + "/Lodemark.toc", "## X-Dovrane-StandIn: 1\n");
  Txn t(g.payload, g.version);
  char* err = t.err;
  ASSERT_EQ(qv_stage_flavor(&t.ctx, &t.payload, g.forever.c_str(), "s", &t.journal, err, QV_ERR_SIZE), QV_OK);
  // Removed after the staging has planned to move it, so the swap meets a folder that is no longer
  // there. That counts as done: the entry still lists one moved folder and the verification
  // passes.
  fs::remove_all(lm);
  ASSERT_EQ(qv_swap_flavor(&t.journal, err, QV_ERR_SIZE), QV_OK) << err;
  EXPECT_EQ(t.journal.entries[0].moved.count, 1);
  EXPECT_EQ(qv_verify_flavor(&t.ctx, &t.payload, g.forever.c_str(), &t.journal, err, QV_ERR_SIZE), QV_OK) << err;
}

TEST(InstallTxn, LodemarkThatComesBackIsCaught) {
  kivtest::SuiteSpec spec;
  spec.guide_version = "1.4";
  Game g(spec);
  std::string lm = Game::addons(g.forever) + "/Lodemark";
  GameFixture::write_file(lm + "/Lodemark.toc", "## X-Dovrane-StandIn: 1\n");
  Hook hook;  // something puts a Lodemark back right after it was moved aside
  // Used as a trigger and not as a refusal: it returns false for each call, so every change goes
  // through.
  hook.refuse = [&](const std::string& op, const std::string& from, const std::string&) {
    if (op == "rename" && ends_with(from, "/DovraneSuite_Languages")) GameFixture::make_dirs(lm);
    return false;
  };
  Txn t(g.payload, g.version);
  EXPECT_EQ(t.run({g.forever}), 1);
  EXPECT_STREQ(t.err, "the old Lodemark folder is still there");
}

TEST(InstallTxn, ForeignLodemarkIsKeptAndNoted) {
  kivtest::SuiteSpec spec;
  spec.guide_version = "1.4";
  Game g(spec);
  GameFixture::add_addon(g.forever, "Lodemark");
  std::string other = tree_digest(Game::addons(g.forever) + "/Lodemark");
  Txn t(g.payload, g.version);
  ASSERT_EQ(t.run({g.classic, g.forever}), 0) << t.err;
  EXPECT_EQ(t.journal.entries[1].mode, 1);
  // Kept belongs to the journal as a whole and not to an entry, and it names the game folder, not
  // its path. A foreign Lodemark is noted there and does not fail the install.
  ASSERT_EQ(t.journal.kept.count, 1);
  EXPECT_STREQ(t.journal.kept.items[0], "_forever_");
  EXPECT_EQ(tree_digest(Game::addons(g.forever) + "/Lodemark"), other);
}

TEST(InstallTxn, FailAtNamesAStepAloneOrWithTheFolder) {
  qv_ctx ctx{};
  // A null fail_at and an empty one both mean that no step fails.
  EXPECT_FALSE(qv_fail_at(&ctx, "copy", "/g/_forever_"));
  ctx.fail_at = "";
  EXPECT_FALSE(qv_fail_at(&ctx, "copy", "/g/_forever_"));
  ctx.fail_at = "copy";
  EXPECT_TRUE(qv_fail_at(&ctx, "copy", "/g/_forever_"));
  EXPECT_FALSE(qv_fail_at(&ctx, "verify", "/g/_forever_"));
  ctx.fail_at = "copy:_forever_";
  EXPECT_TRUE(qv_fail_at(&ctx, "copy", "/g/_forever_"));
  // The folder is compared by the last part of its path, and a slash at the end makes no
  // difference.
  EXPECT_TRUE(qv_fail_at(&ctx, "copy", "/g/_forever_/"));
  EXPECT_FALSE(qv_fail_at(&ctx, "copy", "/g/_classic_era_"));
}

// Two installs with the same stamp in the same folder (the same second and
// the same first rand() of two processes): each gets hidden folders of its
// own, and the one that commits first does not delete the other's staging.
TEST(InstallTxn, SameStampNeverSharesHiddenFolders) {
  Game g;
  std::string a = Game::addons(g.forever);
  // Takes the plain name, so the first install moves on to the suffix -2 and the second to -3. The
  // staging and the parking folder of one install share the suffix, even though just the old name
  // was taken here.
  GameFixture::make_dirs(a + "/.thandrel-old-stamp1");  // left by an earlier crash
  GameFixture::write_file(a + "/.thandrel-old-stamp1/DovraneSuite/keep.lua", "old");
  Txn first(g.payload, g.version), second(g.payload, g.version);
  char* e1 = first.err;
  ASSERT_EQ(qv_stage_flavor(&first.ctx, &first.payload, g.forever.c_str(), "stamp1", &first.journal, e1, 512), QV_OK);
  // Two processes' installs are kept apart by the root's install lock and
  // the plans lock; the first lets its plans lock go so the names can clash.
  ASSERT_GT(first.journal.entries[0].plans_lock, 0);
  // The entry stores the lock plus one, so that 0 can stand for no lock held; hence the minus one
  // here and the reset to 0 after it.
  qv_unlock_plans(first.journal.entries[0].plans_lock - 1);
  first.journal.entries[0].plans_lock = 0;
  // Runs a whole install, commit included, while the first one is still just staged.
  ASSERT_EQ(second.run({g.forever}), 0) << second.err;
  std::string n1 = first.journal.entries[0].new_dir, n2 = second.journal.entries[0].new_dir;
  EXPECT_EQ(n1, a + "/.thandrel-new-stamp1-2");
  EXPECT_EQ(n2, a + "/.thandrel-new-stamp1-3");
  EXPECT_EQ(std::string(second.journal.entries[0].old_dir), a + "/.thandrel-old-stamp1-3");
  // The first install's staging is complete after the second one's commit, which cleaned up its
  // own folders alone.
  EXPECT_EQ(tree_digest(n1 + "/DovraneSuite"), tree_digest(g.payload + "/DovraneSuite"));
  // The first takes its plans lock again: no swap runs without it.
  first.journal.entries[0].plans_lock = qv_lock_plans(g.forever.c_str(), 0) + 1;
  // The plus one turns a result of -1 into 0, so this check also catches a lock that was not
  // obtained.
  ASSERT_GT(first.journal.entries[0].plans_lock, 0);
  ASSERT_EQ(qv_swap_flavor(&first.journal, e1, 512), QV_OK) << e1;
  // Here the first install parks the folders that the second has just put in place.
  EXPECT_EQ(std::string(first.journal.entries[0].old_dir), a + "/.thandrel-old-stamp1-2");
  ASSERT_EQ(qv_verify_flavor(&first.ctx, &first.payload, g.forever.c_str(), &first.journal, e1, 512), QV_OK) << e1;
  ASSERT_EQ(qv_commit_install(&first.journal, e1, 512), QV_OK) << e1;
  EXPECT_EQ(kivtest::TempDir::read(a + "/.thandrel-old-stamp1/DovraneSuite/keep.lua"), "old");
  // The leftover belongs to neither install and would trip the check for hidden folders, so the
  // test clears it itself.
  fs::remove_all(a + "/.thandrel-old-stamp1");
  EXPECT_FALSE(any_hidden(a));
}

TEST(InstallTxn, ParkingNameTakenMeanwhileGetsAnotherOne) {
  Game g;
  std::string a = Game::addons(g.forever);
  Txn t(g.payload, g.version);
  char* err = t.err;
  ASSERT_EQ(qv_stage_flavor(&t.ctx, &t.payload, g.forever.c_str(), "s", &t.journal, err, QV_ERR_SIZE), QV_OK);
  // Takes the parking name after staging and before the swap, so the name has to be settled again
  // at the swap. The undo then removes its own folder, with -2, and leaves this one alone.
  GameFixture::write_file(a + "/.thandrel-old-s/not-mine", "");
  ASSERT_EQ(qv_swap_flavor(&t.journal, err, QV_ERR_SIZE), QV_OK) << err;
  EXPECT_EQ(std::string(t.journal.entries[0].old_dir), a + "/.thandrel-old-s-2");
  qv_undo_install(&t.journal, &t.ui);
  EXPECT_EQ(names_in(a + "/.thandrel-old-s"), std::vector<std::string>{"not-mine"});
  EXPECT_FALSE(fs::exists(a + "/.thandrel-old-s-2"));
}

// A checked build (Debug, the sanitizer builds) stops where an invariant of
// the transaction does not hold, naming it; a Release build carries no
// checks and goes on. Here a parked folder vanishes while the next one is
// parked, as if someone else had removed it: "parked or in place" breaks.
TEST(InstallTxn, BrokenInvariantStopsACheckedBuild) {
  Game g;
  auto swap_losing_a_parked_folder = [&g] {
    Txn t(g.payload, g.version);
    std::string first_parked;
    Hook hook;
    // Remembers the target of the first parking and deletes that folder when a later one is about
    // to be parked. It refuses nothing, so the renames themselves succeed and the loss shows in
    // the invariant alone.
    hook.refuse = [&first_parked](const std::string& op, const std::string&, const std::string& to) {
      if (op != "rename" || to.find("/.thandrel-old-") == std::string::npos) return false;
      if (first_parked.empty())
        first_parked = to;
      else
        fs::remove_all(first_parked);
      return false;
    };
    if (qv_stage_flavor(&t.ctx, &t.payload, g.forever.c_str(), "s", &t.journal, t.err, QV_ERR_SIZE) != QV_OK)
      return QV_FAILED;
    const qv_result r = qv_swap_flavor(&t.journal, t.err, QV_ERR_SIZE);
    qv_undo_install(&t.journal, &t.ui);
    return r;
  };
#if QV_CHECKS
  // The death test runs the swap in a child process, whose end does not stop this test. The
  // pattern leaves the line number open, so edits to qv_txn.c do not break it.
  EXPECT_DEATH(swap_losing_a_parked_folder(), "qv_txn.c:[0-9]+: invariant 3 broken: all_parked");
#else
  EXPECT_EQ(swap_losing_a_parked_folder(), QV_OK);
#endif
}

TEST(InstallTxn, PackagePayloadInstallsToo) {
  Game g(kivtest::SuiteSpec{}, false);
  // A package made of the payload folder's files.
  std::string bytes = "QVK1";
  std::vector<std::pair<std::string, std::string>> entries;
  for (auto& e : fs::recursive_directory_iterator(g.payload))
    if (e.is_regular_file())
      entries.push_back({fs::relative(e.path(), g.payload).string(), kivtest::TempDir::read(e.path().string())});
  // Writes the low byte first: 258 becomes the bytes 2, 1, 0, 0. The braces build the string from
  // four characters, so zero bytes are kept.
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  bytes += le32(entries.size());
  // Each entry is a two-byte name length, the name, a four-byte data length and the data.
  // "Thandrel/Thandrel.toc" has 21 characters, so it starts with the bytes 21 and 0.
  for (auto& [n, d] : entries) bytes += std::string{char(n.size()), char(n.size() >> 8)} + n + le32(d.size()) + d;
  qv_payload p{};
  ASSERT_EQ(qv_payload_blob(&p, bytes.data(), bytes.size(), g.version.c_str()), QV_OK);
  char err[QV_ERR_SIZE] = "";
  ASSERT_EQ(p.check(p.ctx, err, sizeof err), 1) << err;
  qv_ctx ctx{};
  ctx.version = g.version.c_str();
  qv_journal j{};
  // The steps are called one by one because Txn is built on a payload folder and cannot take a
  // package.
  ASSERT_EQ(qv_stage_flavor(&ctx, &p, g.forever.c_str(), "p", &j, err, sizeof err), QV_OK) << err;
  ASSERT_EQ(qv_swap_flavor(&j, err, sizeof err), QV_OK) << err;
  ASSERT_EQ(qv_verify_flavor(&ctx, &p, g.forever.c_str(), &j, err, sizeof err), QV_OK) << err;
  ASSERT_EQ(qv_commit_install(&j, err, sizeof err), QV_OK) << err;
  qv_free_journal(&j);
  qv_payload_blob_free(&p);
  // Comparing with the payload folder, not with the package, shows that the bytes survived both
  // the packing and the install.
  for (const char* f : qv_folders)
    EXPECT_EQ(kivtest::TempDir::read(Game::addons(g.forever) + "/" + f + "/" + f + ".toc"),
              kivtest::TempDir::read(g.payload + "/" + f + "/" + f + ".toc"));
  EXPECT_FALSE(any_hidden(Game::addons(g.forever)));
}

}  // namespace
