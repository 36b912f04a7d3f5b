// A sync the disk does not confirm is never taken for a success. Each
// operation that publishes files is run once and every sync it makes through
// the file-system seam is noted (a folder's sync, the sync inside a write);
// then the operation runs again from the same start once per noted sync,
// with that sync failing. It must not report success, and its words must say
// what is known of the file it changes: kept as it was ("untouched",
// "nothing was changed", "put back"), or in place but not confirmed by the
// disk. The file on disk must then be what the words say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/backups.h"
#include "app/restore.h"
#include "core/saved_vars.h"
#include "core/saved_vars_writer.h"
#include "core/snapshots.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"
#include "plans/tests/plan_builders.h"
#include "prices/prices_file.h"
#include "reports/tickets_file.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using kivtest::GameFixture;

const char kOld[] = "\nDovraneSuiteDB = {\n\t[\"keep\"] = 1,\n}\n";

// A WoW Forever folder with one account's saved file, and a backup root that
// is not there yet (so the first backup makes it).
struct World {
  kivtest::TempDir tmp;
  std::string game = tmp.sub("World of Warcraft");
  std::string forever_dir = game + "/_forever_";
  std::string backups = tmp.sub("Documents/Thandrel Backups");
  qv::WowFlavor forever{qv::Flavor::Forever, forever_dir};
  qv::WowInstall install{game, {forever}};
  std::string plans_dir = forever_dir + "/Interface/AddOns/DovraneSuite_Plans";
  std::string live = forever_dir + "/WTF/Account/ACC/SavedVariables/DovraneSuite.lua";
  kivtest::ScriptedProcess wow{false};
  kivtest::FixedClock clock{"2024-03-05_14-07-09"};

  World() {
    GameFixture(game).add_forever();
    GameFixture::write_account_saved(forever_dir, "ACC", "DovraneSuite.lua", kOld);
  }
  qv::SavedVarsFile saved_file() const {
    for (auto& f : qv::list_saved_vars(qv::RealFileSystem(), forever))
      if (f.path() == live) return f;
    return {};
  }
};

std::optional<std::string> bytes_of(const std::string& path) {
  std::string out;
  if (!qv::RealFileSystem().read(path, out)) return std::nullopt;
  return out;
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// What an operation reported.
struct Reported {
  bool success = false;
  std::string words;              // its message and the player's words, joined
  bool says_kept = false;         // it says the file is as it was before
  bool says_unconfirmed = false;  // it says the new file is in place, not confirmed by the disk
};

struct Operation {
  const char* name;
  std::function<void(World&)> setup;  // on the real disk, before the run
  std::function<Reported(World&, const qv::IFileSystem&)> run;
  std::function<std::string(const World&)> file;  // the file whose state the words tell
  // Whether a failed sync can leave the new file in place (not where a
  // failure removes all the call made, or where nothing of the game changes).
  bool can_leave_new = true;
};

Reported of_write(const qv::WriteResult& r) {
  const kiv::Words words = kiv::write_words(r);
  Reported out;
  out.success = r.status == qv::WriteStatus::ok;
  out.words = r.message + " | " + words.headline;
  for (const std::string& l : words.lines) out.words += " | " + l;
  out.says_kept = r.untouched;
  out.says_unconfirmed = r.status == qv::WriteStatus::not_confirmed && has(r.message, "is in place") &&
                         has(words.headline, "did not confirm");
  return out;
}

Reported of_plan_file(qv::PlanSendStatus status, const std::string& message) {
  Reported out;
  out.success = status == qv::PlanSendStatus::Sent;
  out.words = message;
  out.says_kept = has(message, "untouched");
  out.says_unconfirmed = status == qv::PlanSendStatus::NotConfirmed && has(message, "did not confirm");
  return out;
}

// What a send of the plan `id` reported.
Reported sent(World& w, const qv::IFileSystem& fs, const char* id) {
  const kiv::PlanSendOutcome r = kiv::send_plan_to_game(fs, w.install, plantest::leveling(id), w.clock);
  Reported out;
  out.success = r.ok;
  out.words = r.headline;
  out.says_kept = has(r.headline, "What was there is untouched") || has(r.headline, "Nothing was changed") ||
                  has(r.headline, "The plan was not sent");
  out.says_unconfirmed = r.written && has(r.headline, "The plan file in the") && has(r.headline, "did not confirm");
  return out;
}

void write_earlier_backup(World& w) {
  qv::RealFileSystem fs;
  qv::SavedVarsWriter writer(fs, w.wow, w.clock, w.backups);
  ASSERT_EQ(writer
                .write_table(w.saved_file(), "DovraneSuiteDB",
                             qv::parse_saved_variables("X = { earlier = 1 }").file->assignments[0].value)
                .status,
            qv::WriteStatus::ok);
}

void send(World& w, const char* id) {
  qv::RealFileSystem fs;
  ASSERT_TRUE(kiv::send_plan_to_game(fs, w.install, plantest::leveling(id), w.clock).ok);
}

std::vector<Operation> operations() {
  const auto live = [](const World& w) { return w.live; };
  const auto plans_file = [](const World& w) { return w.plans_dir + "/Plans.lua"; };
  return {
      {"safe write", [](World&) {},
       [](World& w, const qv::IFileSystem& fs) {
         qv::SavedVarsWriter writer(fs, w.wow, w.clock, w.backups);
         return of_write(writer.write_table(w.saved_file(), "DovraneSuiteDB",
                                            qv::parse_saved_variables("X = { added = 2 }").file->assignments[0].value));
       },
       live},
      {"safe write making a new file", [](World& w) { std::filesystem::remove(w.live); },
       [](World& w, const qv::IFileSystem& fs) {
         qv::SavedVarsWriter writer(fs, w.wow, w.clock, w.backups);
         qv::SavedVarsFile file;
         file.flavor_dir = w.forever_dir;
         file.flavor = qv::Flavor::Forever;
         file.account = "ACC";
         return of_write(writer.write_table_text(file, "DovraneSuiteDB", "DovraneSuiteDB = {}"));
       },
       live},
      {"restore", write_earlier_backup,
       [](World& w, const qv::IFileSystem& fs) {
         qv::SavedVarsWriter writer(fs, w.wow, w.clock, w.backups);
         const std::string copy =
             qv::SavedVarsWriter::backup_file_in(w.backups + "/" + writer.list_backups().at(0), w.saved_file());
         return of_write(writer.restore_table(w.saved_file(), "DovraneSuiteDB", copy));
       },
       live},
      {"Back up now", [](World&) {},
       [](World& w, const qv::IFileSystem& fs) {
         qv::SavedVarsSnapshots snaps(fs, w.clock, w.backups);
         const qv::SnapshotResult r = snaps.take(w.forever);
         const kiv::Words words = kiv::snapshot_words(r);
         Reported out;
         out.success = r.status == qv::SnapshotStatus::Ok;
         out.words = r.message + " | " + words.headline;
         // A snapshot only reads the game's files; a failed one leaves no
         // snapshot behind.
         out.says_kept = has(words.headline, "could not be made") &&
                         qv::SavedVarsSnapshots(qv::RealFileSystem(), w.clock, w.backups).list().empty();
         return out;
       },
       [](const World& w) {
         return w.backups + "/snap-2024-03-05_14-07-09/_forever_/WTF/Account/ACC/SavedVariables/DovraneSuite.lua";
       },
       false},
      {"first send", [](World&) {}, [](World& w, const qv::IFileSystem& fs) { return sent(w, fs, "p1"); }, plans_file,
       false},
      {"first send into the plans folder an install made",
       [](World& w) {
         for (const qv::PlansAddonToc& toc : qv::plans_addon_tocs())
           GameFixture::write_file(w.plans_dir + "/" + toc.name, toc.text);
       },
       [](World& w, const qv::IFileSystem& fs) { return sent(w, fs, "p1"); }, plans_file},
      {"later send", [](World& w) { send(w, "p1"); },
       [](World& w, const qv::IFileSystem& fs) { return sent(w, fs, "p2"); }, plans_file},
      {"ticket write", [](World& w) { send(w, "p1"); },
       [](World& w, const qv::IFileSystem& fs) {
         qv::TicketEntry e;
         e.report_id = "r1";
         e.record.ticket = "T-1";
         e.record.number = 1;
         e.record.flavor = "forever";
         const qv::TicketFileWrite r = qv::write_tickets_file(fs, w.forever, {e}, "s1");
         return of_plan_file(r.status, r.message);
       },
       [](const World& w) { return w.plans_dir + "/Tickets.lua"; }},
      {"price write", [](World& w) { send(w, "p1"); },
       [](World& w, const qv::IFileSystem& fs) {
         const std::string text = qv::prices_file_text(qv::make_prices_file("us", {}, {}, 0, {}, {}), "s1");
         const qv::PriceFileWrite r = qv::write_prices_file(fs, w.forever, text);
         return of_plan_file(r.status, r.message);
       },
       [](const World& w) { return w.plans_dir + "/Prices.lua"; }},
  };
}

// One sync an operation made: which kind, and the path (below the world's
// folder) it was made on.
struct Sync {
  FsOp op;
  std::string path;
  // A temporary name ends in the process id and a counter, which differ from
  // run to run: it is known by what comes before them.
  bool temporary = false;
};

constexpr FsOp kSyncs[] = {FsOp::SyncDir, FsOp::WriteSync, FsOp::SyncFile};

TEST(DiskNotConfirming, EverySyncOfEveryWriteThatFailsIsReportedWithTheFilesState) {
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    // The run where every sync succeeds: the syncs it makes, and the file
    // before and after.
    std::vector<Sync> syncs;
    std::optional<std::string> before, after;
    {
      World w;
      op.setup(w);
      before = bytes_of(op.file(w));
      FaultFs fs;
      std::mutex m;
      const std::string root = w.tmp.path();
      for (FsOp kind : kSyncs)
        fs.every(kind, [&, kind](const std::string& path) {
          const std::lock_guard<std::mutex> lock(m);
          std::string rel = path.substr(path.find(root) == 0 ? root.size() : 0);
          const std::size_t temp = rel.find(".kiv-new");
          if (temp != std::string::npos) rel.resize(temp + 8);
          syncs.push_back({kind, rel, temp != std::string::npos});
        });
      const Reported r = op.run(w, fs);
      ASSERT_TRUE(r.success) << r.words;
      after = bytes_of(op.file(w));
      ASSERT_NE(before, after);
    }
    ASSERT_FALSE(syncs.empty());
    int unconfirmed = 0;
    for (std::size_t i = 0; i < syncs.size(); ++i) {
      const Sync& s = syncs[i];
      // The how-manieth call of its kind on that path it was.
      int nth = 0;
      for (std::size_t j = 0; j <= i; ++j)
        if (syncs[j].op == s.op && syncs[j].path == s.path) ++nth;
      SCOPED_TRACE(std::string(kivtest::fs_op_name(s.op)) + " " + s.path + " #" + std::to_string(nth));
      World w;
      op.setup(w);
      FaultFs fs;
      const std::string path = std::string(w.tmp.path()) + s.path;
      if (s.temporary)
        fs.fail(s.op, nth, path);
      else
        fs.fail_at_path(s.op, nth, path);
      const Reported r = op.run(w, fs);
      EXPECT_FALSE(r.success) << r.words;
      EXPECT_TRUE(r.says_kept != r.says_unconfirmed) << "the words do not say what the file holds: " << r.words;
      const std::optional<std::string> now = bytes_of(op.file(w));
      if (r.says_kept) {
        EXPECT_EQ(now, before) << r.words;
      }
      if (r.says_unconfirmed) {
        EXPECT_EQ(now, after) << r.words;
        ++unconfirmed;
      }
    }
    // The step that makes the new file live is among the syncs: its failure
    // leaves the new file in place, and the words say so.
    if (op.can_leave_new) {
      EXPECT_GE(unconfirmed, 1);
    }
  }
}

// The pruning after a confirmed snapshot: an older snapshot whose removal
// the disk did not confirm may come back; the new one stands, and the words
// say both.
TEST(DiskNotConfirming, APruneTheDiskDidNotConfirmIsToldBesideTheNewSnapshot) {
  World w;
  {
    qv::RealFileSystem real;
    qv::SavedVarsSnapshots snaps(real, w.clock, w.backups, 2);
    ASSERT_EQ(snaps.take(w.forever).status, qv::SnapshotStatus::Ok);
    ASSERT_EQ(snaps.take(w.forever).status, qv::SnapshotStatus::Ok);
  }
  FaultFs fs;
  // The root's syncs: the new snapshot shown, then the oldest removed.
  fs.fail_at_path(FsOp::SyncDir, 2, w.backups);
  qv::SavedVarsSnapshots snaps(fs, w.clock, w.backups, 2);
  const qv::SnapshotResult r = snaps.take(w.forever);
  EXPECT_EQ(r.status, qv::SnapshotStatus::Ok) << r.message;
  EXPECT_EQ(r.prune_unconfirmed, 1);
  const kiv::Words words = kiv::snapshot_words(r);
  EXPECT_NE(std::find(words.lines.begin(), words.lines.end(),
                      "An older backup could not be removed for good (the disk did not confirm it); it may show up "
                      "again."),
            words.lines.end());
}

}  // namespace
