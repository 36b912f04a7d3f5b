// Every write survives a power cut: each operation is recorded through the
// file-system seam, and for every point of the record each tree a power cut
// could leave there (kivtest::power_cut_states) is put on disk; then what a
// player gets next runs (the start-up sweeps and recovery, the next write),
// and the result must hold old or new data (new once the operation said so),
// nothing the next run does not sweep, and true words.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/flavor.h"
#include "core/planted_faults.h"
#include "core/saved_vars.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer.h"
#include "core/snapshots.h"
#include "core/tests/lua51_dump.h"
#include "install/plans_tocs.h"
#include "install/qvc/qv_leftovers.h"
#include "plans/parked_plans.h"
#include "plans/plan_file.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"
#include "plans/tests/plan_builders.h"
#include "prices/prices_file.h"
#include "reports/tickets_file.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/power_cut/power_cut_calls.h"
#include "testsupport/power_cut/power_cut_fs.h"
#include "testsupport/tempdir.h"

namespace powertest {
namespace {

using kivtest::GameFixture;
using kivtest::Tree;

class NoGame final : public qv::IWowProcess {
 public:
  bool running(const std::string&) const override { return false; }
};

// A game with a WoW Forever folder and a backup root, under one root that
// the recorder watches. The player keeps files of their own in the backup
// root, and an operation may add some in the plans folder: each must come
// through every state as it was.
struct World {
  kivtest::TempDir tmp{kivtest::power_cut_work_base()};
  std::string root = tmp.sub("w");
  std::string game = root + "/World of Warcraft";
  std::string forever_dir = game + "/_forever_";
  std::string backups = root + "/backups";
  qv::WowFlavor forever{qv::Flavor::Forever, forever_dir};
  qv::WowInstall install{game, {forever}};
  std::string plans_dir = forever_dir + "/Interface/AddOns/DovraneSuite_Plans";
  std::string saved_dir = forever_dir + "/WTF/Account/ACC/SavedVariables";
  std::string live = saved_dir + "/DovraneSuite.lua";
  NoGame wow;
  kivtest::FixedClock clock{"2024-03-05_14-07-09"};
  std::map<std::string, std::string> own;  // the player's own files: path -> bytes
  // The files the plans folder's ".toc" files listed that were missing when
  // the operation began ("<toc> lists <file>"): no cut may add one.
  std::set<std::string> listed_missing_at_start;
  // While the states are checked: what is on disk, and what the checks
  // learnt once for all the states that share it (a check of a text or tree
  // seen before would find the same).
  kivtest::TreeKeeper* disk = nullptr;
  struct TextFacts {
    bool is_old = false, is_new = false, loads = false;
  };
  std::map<std::string, TextFacts> live_texts;  // each text the live file held
  std::set<std::size_t> next_tried;             // the trees (kivtest::tree_hash) the next write was tried on

  World() {
    GameFixture(game).add_forever();
    GameFixture::make_dirs(backups);
    add_own(backups + "/read me first.txt", "where my old add-ons are\n");
    add_own(backups + "/2019 raid UI/layout.txt", "bars: 4\n");
  }
  void add_own(const std::string& path, const std::string& bytes) {
    GameFixture::write_file(path, bytes);
    own[path] = bytes;
  }
  qv::SavedVarsFile saved_file() const {
    for (auto& f : qv::list_saved_vars(qv::RealFileSystem(), forever))
      if (f.path() == live) return f;
    return {};
  }
};

using kivtest::as_after_reboot;
using kivtest::leftover_name;

struct Operation {
  const char* name;
  std::function<void(World&)> setup;                                                  // before the recording
  std::function<bool(World&, const qv::IFileSystem&)> run;                            // true when it reported success
  std::function<void(World&, bool reported, const std::string& how)> next_and_check;  // after a cut
};

struct Tried {
  std::size_t points = 0;
  std::size_t states = 0;
  std::size_t failed = 0;             // states that failed a check
  std::vector<std::string> failures;  // the first few of them, with what failed
};

// Every state goes through the checks whatever the others did: a state's
// failures are caught here (a fatal one ends only that state's check), so
// one fault neither ends the run nor hides the states and operations after
// it; the caller reports them. The syncs are recorded without waiting for
// the disk (the model says what each one keeps), and each state is written
// over what the last check left, of which only the changed names are read.
Tried try_every_cut(const Operation& op) {
  const kivtest::SyncsSkipped no_waits;
  World w;
  op.setup(w);
  const Tree before = kivtest::read_tree(w.root);
  kivtest::PowerCutFs fs(w.root);
  const bool reported = op.run(w, fs);
  const std::vector<kivtest::FsChange> changes = fs.changes();
  const std::vector<kivtest::PowerCutState> states = kivtest::power_cut_states(before, changes);
  kivtest::TreeKeeper disk(w.root);
  w.disk = &disk;
  Tried tried;
  tried.states = states.size();
  for (const kivtest::PowerCutState& s : states) {
    tried.points = std::max(tried.points, s.point + 1);
    const std::string how = std::string(op.name) + ": cut after " + std::to_string(s.point) + " changes, " + s.how;
    ::testing::TestPartResultArray results;
    {
      const ::testing::ScopedFakeTestPartResultReporter catcher(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      disk.write(as_after_reboot(s.tree));
      // Once the operation said it was done, every cut after it must keep it.
      op.next_and_check(w, reported && s.after_all, how);
      const Tree& on_disk = disk.tree();
      for (const auto& [path, node] : on_disk) EXPECT_FALSE(leftover_name(path)) << path;
      for (const auto& [path, bytes] : w.own) {
        const auto it = on_disk.find(path.substr(w.root.size() + 1));
        EXPECT_TRUE(it != on_disk.end() && !it->second.dir && it->second.bytes == bytes)
            << "the player's own " << path << " did not come through";
      }
    }
    if (results.size() == 0) continue;
    ++tried.failed;
    if (tried.failures.size() < 3) {
      std::string what = how;
      for (int i = 0; i < results.size() && i < 2; ++i)
        what.append("\n  ").append(results.GetTestPartResult(i).message());
      tried.failures.push_back(std::move(what));
    }
  }
  return tried;
}

// Runs each operation under every cut and reports each failing one with its
// operation, point and what failed.
void expect_every_cut_holds(const std::vector<Operation>& ops) {
  for (const Operation& op : ops) {
    const Tried t = try_every_cut(op);
    // What was tried, for the record of a run.
    std::cout << op.name << ": " << t.points << " points, " << t.states << " different states\n";
    if (t.failed == 0) continue;
    std::string first;
    for (const std::string& f : t.failures) first.append("\n").append(f);
    ADD_FAILURE() << op.name << ": " << t.failed << " of " << t.states << " states failed; the first:" << first;
  }
}

// ---- the saved-file writer, a restore and "Back up now" ----------------------

const char* const kOld = "\nDovraneSuiteDB = {\n\t[\"keep\"] = 1,\n\t[\"big\"] = 1e999,\n}\n";

qv::Value table_of(const std::string& path, const char* table) {
  qv::RealFileSystem fs;
  const qv::ReadResult r = qv::SavedVarsReader(&fs).read(path);
  const qv::Value* t = r.table(table);
  return t ? *t : qv::Value();
}

qv::Value table_of_text(const std::string& text) {
  const qv::ParseOutcome parsed = qv::parse_saved_variables(text);
  return parsed.file && !parsed.file->assignments.empty() ? parsed.file->assignments[0].value : qv::Value();
}

// The start-up sweeps of the saved files' folder and the backup root.
void sweep_saved(const World& w) {
  qv_sweep_backup_leftovers(w.backups.c_str(), nullptr);
  qv_sweep_write_leftovers(w.saved_dir.c_str(), 0, nullptr);
}

// Whether some whole backup or snapshot folder holds the file with these bytes.
bool backed_up(const World& w, const std::string& bytes) {
  for (const auto& name : kivtest::names_in(w.backups)) {
    if (leftover_name(name)) continue;
    if (kivtest::TempDir::read(w.backups + "/" + name + "/_forever_/WTF/Account/ACC/SavedVariables/DovraneSuite.lua") ==
        bytes)
      return true;
  }
  return false;
}

// The live file holds the old or the new table, whole, and lua5.1 loads it;
// the new one only with the old one backed up; after a report, the new one.
// Each text is read and loaded once: most states leave one of a few.
void check_saved(World& w, const std::string& old_text, const qv::Value& old_value, const qv::Value& new_value,
                 bool reported) {
  const std::string now = kivtest::TempDir::read(w.live);
  auto facts = w.live_texts.find(now);
  if (facts == w.live_texts.end()) {
    const qv::Value table = table_of(w.live, "DovraneSuiteDB");
    World::TextFacts f;
    f.is_old = qv::equal(table, old_value);
    f.is_new = qv::equal(table, new_value);
    kivtest::TempDir dir;
    f.loads = !luatest::have_lua() || luatest::lua_loads(dir, w.live);
    facts = w.live_texts.emplace(now, f).first;
  }
  const bool is_old = facts->second.is_old, is_new = facts->second.is_new;
  EXPECT_TRUE(is_old || is_new) << now.substr(0, 200);
  if (reported) {
    EXPECT_TRUE(is_new) << now.substr(0, 200);
  }
  if (is_new && !is_old) {
    EXPECT_TRUE(backed_up(w, old_text)) << "the new file without a backup of the old one";
  }
  EXPECT_TRUE(facts->second.loads) << "lua5.1 does not load " << now.substr(0, 200);
}

// Whether the next step was tried on the tree on disk already (and so
// would do the same again); notes it as tried.
bool tried_before(World& w) { return !w.next_tried.insert(kivtest::tree_hash(w.disk->tree())).second; }

qv::Value table_in(const std::string& text) { return qv::parse_saved_variables(text).file->assignments[0].value; }

// A saved file past the size from which the writer writes its new file in
// parts while the merge is still being made (4 MiB).
std::string large_saved_text() {
  std::string text = "\nDovraneSuiteDB = {\n";
  const std::string filler(60, 'x');
  for (int i = 0; text.size() < (std::size_t(9) << 19); ++i)
    text.append("\t[\"k").append(std::to_string(i)).append("\"] = \"").append(filler).append("\",\n");
  return text.append("}\n");
}

// The safe write of `{ added = 2 }` into DovraneSuiteDB of a saved file
// holding `old_text`, after `earlier` writes of other entries (each leaving a
// backup, so that the writer's pruning of backups runs under the cuts).
Operation safe_write(const char* name, std::function<std::string()> old_text, int earlier) {
  static std::string text_before;  // the live file when the recording starts
  static qv::Value old_value, new_value;
  return {name,
          [old_text, earlier](World& w) {
            GameFixture::write_account_saved(w.forever_dir, "ACC", "DovraneSuite.lua", old_text());
            qv::RealFileSystem fs;
            qv::SavedVarsWriter writer(fs, w.wow, w.clock, w.backups);
            for (int i = 0; i < earlier; ++i) {
              const std::string entry = "X = { earlier" + std::to_string(i) + " = " + std::to_string(i) + " }";
              ASSERT_EQ(writer.write_table(w.saved_file(), "DovraneSuiteDB", table_in(entry)).status,
                        qv::WriteStatus::ok);
            }
            text_before = kivtest::TempDir::read(w.live);
            old_value = table_of_text(text_before);
            ASSERT_TRUE(old_value.is_table());
            qv::Table added = old_value.as_table();
            added.set(qv::Value(std::string("added")), qv::Value(2.0));
            new_value = qv::table_value(std::move(added));
          },
          [](World& w, const qv::IFileSystem& fs) {
            qv::SavedVarsWriter writer(fs, w.wow, w.clock, w.backups);
            return writer.write_table(w.saved_file(), "DovraneSuiteDB", table_in("X = { added = 2 }")).status ==
                   qv::WriteStatus::ok;
          },
          [](World& w, bool reported, const std::string&) {
            sweep_saved(w);
            check_saved(w, text_before, old_value, new_value, reported);
            // The next write goes through and keeps what is there.
            if (tried_before(w)) return;
            const qv::Value before = table_of(w.live, "DovraneSuiteDB");
            ASSERT_TRUE(before.is_table()) << "no table in the live file";
            qv::RealFileSystem fs;
            qv::SavedVarsWriter next(fs, w.wow, w.clock, w.backups);
            const qv::WriteResult r = next.write_table(w.saved_file(), "DovraneSuiteDB", table_in("X = { later = 3 }"));
            ASSERT_EQ(r.status, qv::WriteStatus::ok) << r.message;
            qv::Table want = before.as_table();
            want.set(qv::Value(std::string("later")), qv::Value(3.0));
            EXPECT_TRUE(qv::equal(table_of(w.live, "DovraneSuiteDB"), qv::table_value(std::move(want))));
          }};
}
Operation restore_one_table() {
  static std::string copy;
  return {"restore of one table",
          [](World& w) {
            GameFixture::write_account_saved(w.forever_dir, "ACC", "DovraneSuite.lua", kOld);
            qv::RealFileSystem fs;
            qv::SavedVarsWriter writer(fs, w.wow, w.clock, w.backups);
            const qv::WriteResult r =
                writer.write_table(w.saved_file(), "DovraneSuiteDB",
                                   qv::parse_saved_variables("X = { added = 2 }").file->assignments[0].value);
            ASSERT_EQ(r.status, qv::WriteStatus::ok) << r.message;
            copy = qv::SavedVarsWriter::backup_file_in(r.backup, w.saved_file());
          },
          [](World& w, const qv::IFileSystem& fs) {
            qv::SavedVarsWriter writer(fs, w.wow, w.clock, w.backups);
            return writer.restore_table(w.saved_file(), "DovraneSuiteDB", copy).status == qv::WriteStatus::ok;
          },
          [](World& w, bool reported, const std::string&) {
            sweep_saved(w);
            const qv::Value old_value =
                qv::parse_saved_variables("X = { keep = 1, big = 1e999, added = 2 }").file->assignments[0].value;
            const qv::Value restored = qv::parse_saved_variables(kOld).file->assignments[0].value;
            const std::string now = kivtest::TempDir::read(w.live);
            const qv::Value table = table_of(w.live, "DovraneSuiteDB");
            EXPECT_TRUE(qv::equal(table, old_value) || qv::equal(table, restored)) << now;
            if (reported) {
              EXPECT_TRUE(qv::equal(table, restored)) << now;
            }
            // The copy restored from is never lost.
            EXPECT_EQ(kivtest::TempDir::read(copy), kOld);
          }};
}

// "Back up now" after `earlier` snapshots: with as many as are kept, the
// oldest is pruned under the cuts.
Operation back_up_now(const char* name, int earlier) {
  static std::vector<std::string> shown_before;
  return {name,
          [earlier](World& w) {
            GameFixture::write_account_saved(w.forever_dir, "ACC", "DovraneSuite.lua", kOld);
            GameFixture::write_character_saved(w.forever_dir, "ACC", "Realm", "Aerin", "DovraneSuite.lua",
                                               "\nDovraneSuiteCharDB = {\n\t[\"x\"] = 1,\n}\n");
            qv::RealFileSystem fs;
            qv::SavedVarsSnapshots snaps(fs, w.clock, w.backups);
            for (int i = 0; i < earlier; ++i) ASSERT_EQ(snaps.take(w.forever).status, qv::SnapshotStatus::Ok);
            shown_before = snaps.list();
          },
          [](World& w, const qv::IFileSystem& fs) {
            qv::SavedVarsSnapshots snaps(fs, w.clock, w.backups);
            return snaps.take(w.forever).status == qv::SnapshotStatus::Ok;
          },
          [](World& w, bool reported, const std::string&) {
            sweep_saved(w);
            // Every snapshot folder the listing shows is whole.
            qv::RealFileSystem fs;
            const std::vector<std::string> shown = qv::SavedVarsSnapshots(fs, w.clock, w.backups).list();
            for (const std::string& name : shown) {
              const std::string base = w.backups + "/" + name + "/_forever_/WTF/Account/ACC";
              EXPECT_EQ(kivtest::TempDir::read(base + "/SavedVariables/DovraneSuite.lua"), kOld) << name;
              EXPECT_EQ(kivtest::TempDir::read(base + "/Realm/Aerin/SavedVariables/DovraneSuite.lua"),
                        "\nDovraneSuiteCharDB = {\n\t[\"x\"] = 1,\n}\n")
                  << name;
            }
            // An older snapshot goes only once the new one is shown: until
            // then every one is there, after it as many as are kept.
            const bool has_new = std::any_of(shown.begin(), shown.end(), [](const std::string& n) {
              return std::find(shown_before.begin(), shown_before.end(), n) == shown_before.end();
            });
            if (!has_new) {
              EXPECT_EQ(shown, shown_before) << "an older snapshot went before the new one was shown";
            } else {
              EXPECT_GE(shown.size(), std::min<std::size_t>(shown_before.size() + 1, 10));
            }
            if (reported) {
              EXPECT_TRUE(has_new);
              EXPECT_EQ(shown.size(), std::min<std::size_t>(shown_before.size() + 1, 10));
            }
          }};
}
// ---- the plans folder: sends, a removal, tickets and prices ---------------------

std::vector<std::string> plan_ids(const World& w) {
  std::vector<std::string> ids;
  const qv::PlansFileRead r = qv::read_plans_addon(qv::RealFileSystem(), w.forever);
  if (r.ok)
    for (const qv::Value& p : kiv::plans_of_file(r.file)) ids.push_back(qv::plan_text_field(p, "id"));
  return ids;
}

// The files a ".toc" file of the plans folder lists that are not there, as
// "<toc> lists <file>".
std::set<std::string> listed_files_missing(const World& w) {
  std::set<std::string> missing;
  for (const std::string& name : kivtest::names_in(w.plans_dir)) {
    if (!name.ends_with(".toc")) continue;
    std::istringstream toc(kivtest::TempDir::read(w.plans_dir + "/" + name));
    for (std::string line; std::getline(toc, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.starts_with("#")) continue;
      if (!std::filesystem::is_regular_file(w.plans_dir + "/" + line)) missing.insert(name + " lists " + line);
    }
  }
  return missing;
}

// What the game finds before anything runs again: no ".toc" file of the
// plans folder lists a file that is not there (but one that was missing
// before the operation, in a folder an earlier install left).
void expect_no_listed_file_missing(const World& w) {
  for (const std::string& missing : listed_files_missing(w)) {
    EXPECT_TRUE(w.listed_missing_at_start.count(missing)) << missing;
  }
}

// What the window's start does first, then the plans folder must be whole:
// gone, or with its ".toc" files; the recovery's words say which.
void recover_plans(World& w) {
  const qv::PlansRecoverResult r = qv::recover_plans_addon_folder(qv::RealFileSystem(), w.forever);
  const bool there = std::filesystem::is_directory(w.plans_dir);
  switch (r.what) {
    case qv::PlansFolderRecovery::Removed: {
      EXPECT_FALSE(there) << r.line;
      break;
    }
    case qv::PlansFolderRecovery::Finished: {
      EXPECT_TRUE(there) << r.line;
      break;
    }
    case qv::PlansFolderRecovery::Failed: ADD_FAILURE() << r.line; break;
    case qv::PlansFolderRecovery::Whole: EXPECT_TRUE(r.line.empty()); break;
  }
  if (there) {
    EXPECT_TRUE(qv::plans_tocs_in_place(qv::RealFileSystem(), w.plans_dir));
    expect_no_listed_file_missing(w);
  }
}

// After the recovery, the next send goes through, keeps the plans that are
// there and sweeps what a stopped write left.
void next_send_keeps(World& w, const std::vector<std::string>& ids_now) {
  qv::RealFileSystem fs;
  const kiv::PlanSendOutcome next = kiv::send_plan_to_game(fs, w.install, plantest::leveling("next"), w.clock);
  ASSERT_TRUE(next.ok) << next.headline;
  std::vector<std::string> want = ids_now;
  want.push_back("next");
  EXPECT_EQ(plan_ids(w), want);
}

using Ids = std::vector<std::string>;

// The player's own notes in the plans folder, there before the operation.
void add_plans_notes(World& w) { w.add_own(w.plans_dir + "/notes.txt", "ask the guild about the mount\n"); }

Operation plans_change(const char* name, Ids before_ids, std::function<bool(World&, const qv::IFileSystem&)> run,
                       Ids after_ids) {
  return {name,
          [before_ids](World& w) {
            qv::RealFileSystem fs;
            for (const std::string& id : before_ids)
              ASSERT_TRUE(kiv::send_plan_to_game(fs, w.install, plantest::leveling(id.c_str()), w.clock).ok);
            if (!before_ids.empty()) add_plans_notes(w);
          },
          run,
          [before_ids, after_ids](World& w, bool reported, const std::string&) {
            expect_no_listed_file_missing(w);
            recover_plans(w);
            const Ids ids = plan_ids(w);
            EXPECT_TRUE(ids == after_ids || ids == before_ids) << ids.size();
            if (reported) {
              EXPECT_EQ(ids, after_ids);
            }
            next_send_keeps(w, ids);
          }};
}

// Setup shared by the writes into a plans folder that one send has made.
void send_first_plan(World& w) {
  qv::RealFileSystem fs;
  ASSERT_TRUE(kiv::send_plan_to_game(fs, w.install, plantest::leveling("p1"), w.clock).ok);
  add_plans_notes(w);
}

Operation ticket_write() {
  return {"ticket write", send_first_plan,
          [](World& w, const qv::IFileSystem& fs) {
            qv::TicketEntry e;
            e.report_id = "r1";
            e.record.ticket = "T-1";
            e.record.number = 1;
            e.record.flavor = "forever";
            return qv::write_tickets_file(fs, w.forever, {e}, "s1").written;
          },
          [](World& w, bool reported, const std::string&) {
            recover_plans(w);
            const std::optional<qv::Value> t = qv::read_tickets_file(qv::RealFileSystem(), w.forever);
            ASSERT_TRUE(t.has_value()) << "Tickets.lua damaged";
            const bool is_new = qv::string_field(*t, "stamp") == "s1";
            if (reported) {
              EXPECT_TRUE(is_new);
            }
            next_send_keeps(w, {"p1"});
          }};
}

Operation price_write() {
  return {"price write", send_first_plan,
          [](World& w, const qv::IFileSystem& fs) {
            const std::string text = qv::prices_file_text(qv::make_prices_file("us", {}, {}, 0, {}, {}), "s1");
            return qv::write_prices_file(fs, w.forever, text).written;
          },
          [](World& w, bool reported, const std::string&) {
            recover_plans(w);
            const std::optional<qv::Value> p = qv::read_prices_file(qv::RealFileSystem(), w.forever);
            ASSERT_TRUE(p.has_value()) << "Prices.lua damaged";
            if (reported) {
              EXPECT_EQ(qv::string_field(*p, "stamp"), "s1");
            }
            next_send_keeps(w, {"p1"});
          }};
}

Operation first_send() {
  return plans_change("first send", {},
                      [](World& w, const qv::IFileSystem& fs) {
                        return kiv::send_plan_to_game(fs, w.install, plantest::leveling("p1"), w.clock).ok;
                      },
                      {"p1"});
}

// The first send into a plans folder as an install of this release leaves
// it where there was none: its ".toc" files and no data file. The send makes
// each data file (create_file_durable), and those are the folder's last
// changes.
Operation first_send_into_installed_folder() {
  Operation op = plans_change("first send into a plans folder an install made", {},
                              [](World& w, const qv::IFileSystem& fs) {
                                return kiv::send_plan_to_game(fs, w.install, plantest::leveling("p1"), w.clock).ok;
                              },
                              {"p1"});
  op.setup = [](World& w) {
    for (const qv::PlansAddonToc& toc : qv::plans_addon_tocs())
      GameFixture::write_file(w.plans_dir + "/" + toc.name, toc.text);
    add_plans_notes(w);
    w.listed_missing_at_start = listed_files_missing(w);
    ASSERT_FALSE(w.listed_missing_at_start.empty());
  };
  return op;
}

Operation later_send() {
  return plans_change("later send", {"p1"},
                      [](World& w, const qv::IFileSystem& fs) {
                        return kiv::send_plan_to_game(fs, w.install, plantest::leveling("p2"), w.clock).ok;
                      },
                      {"p1", "p2"});
}

Operation small_safe_write() {
  return safe_write(
      "safe write", [] { return std::string(kOld); }, 0);
}
Operation large_merge() { return safe_write("merge into a saved file of 4.5 MB", large_saved_text, 0); }
Operation safe_write_pruning() {
  return safe_write(
      "safe write with six earlier backups", [] { return std::string(kOld); }, 6);
}

TEST(PowerCut, EveryOperationEndsOldOrNewWithNothingLeftBehind) {
  expect_every_cut_holds({
      small_safe_write(),
      large_merge(),
      safe_write_pruning(),
      restore_one_table(),
      back_up_now("Back up now", 0),
      back_up_now("Back up now with ten kept snapshots", 10),
      first_send(),
      first_send_into_installed_folder(),
      later_send(),
      plans_change("removal", {"p1", "p2"},
                   [](World& w, const qv::IFileSystem& fs) {
                     return kiv::remove_plan_from_game(fs, w.install, qv::Flavor::Forever, "p1", w.clock).ok;
                   },
                   {"p2"}),
      ticket_write(),
      price_write(),
  });
}

// The model: an earlier rename of a folder not yet synced may be lost while
// a later change there that does not need it stays ("Back up now" showing
// its snapshot, then pruning the oldest), but not once the folder was synced
// between them.
TEST(PowerCutModel, AnEarlierRenameMayBeLostWhileALaterOneStaysUntilTheFolderIsSynced) {
  using Kind = kivtest::FsChange::Kind;
  Tree before;
  for (const char* dir : {"b", "b/new.making", "b/old"}) before[dir].dir = true;
  before["b/new.making/f"].bytes = "x";
  const kivtest::FsChange show{Kind::Rename, "b/new.making", "b/new"}, sync{Kind::SyncDir, "b"};
  const std::vector<kivtest::FsChange> prune = {{Kind::Rename, "b/old", "b/old.removing"},
                                                {Kind::Remove, "b/old.removing"}};
  // Neither the new snapshot shown nor the old one.
  const auto none_left = [](const kivtest::PowerCutState& s) {
    return !s.tree.count("b/new") && !s.tree.count("b/old");
  };
  std::vector<kivtest::FsChange> unsynced = {show};
  unsynced.insert(unsynced.end(), prune.begin(), prune.end());
  unsynced.push_back(sync);
  std::vector<kivtest::FsChange> synced = {show, sync};
  synced.insert(synced.end(), prune.begin(), prune.end());
  synced.push_back(sync);
  const std::vector<kivtest::PowerCutState> a = kivtest::power_cut_states(before, unsynced);
  const std::vector<kivtest::PowerCutState> b = kivtest::power_cut_states(before, synced);
  EXPECT_TRUE(std::any_of(a.begin(), a.end(), none_left));
  EXPECT_FALSE(std::any_of(b.begin(), b.end(), none_left));
}

// The test of the test: each durability fault planted alone must make some
// state of the operations it spoils fail the checks above.
TEST(PowerCutCatches, EachPlantedFault) {
  struct Case {
    qv::PlantedFault fault;
    std::function<Operation()> op;
  };
  const std::vector<Case> cases = {
      {qv::PlantedFault::PartsUnsynced, large_merge},
      {qv::PlantedFault::WriterLeavesParts, large_merge},
      {qv::PlantedFault::UnnamedUnsynced, small_safe_write},
      {qv::PlantedFault::PruneBeforeShow, [] { return back_up_now("Back up now with ten kept snapshots", 10); }},
      {qv::PlantedFault::NewFolderUnsynced, first_send},
      {qv::PlantedFault::ReplaceFolderUnsynced, later_send},
      {qv::PlantedFault::WriteUnsynced, [] { return back_up_now("Back up now", 0); }},
      {qv::PlantedFault::ShownFolderInsideUnsynced, [] { return back_up_now("Back up now", 0); }},
  };
  if (!qv::plant_fault(qv::PlantedFault::None)) GTEST_SKIP() << "this build cannot plant faults";
  for (const Case& c : cases) {
    ASSERT_TRUE(qv::plant_fault(c.fault));
    const Tried t = try_every_cut(c.op());
    qv::plant_fault(qv::PlantedFault::None);
    EXPECT_GT(t.failed, 0u) << qv::planted_fault_name(c.fault) << " was not caught in " << t.states << " states";
    std::cout << qv::planted_fault_name(c.fault) << ": " << t.failed << " of " << t.states << " states failed\n";
  }
}

}  // namespace
}  // namespace powertest
