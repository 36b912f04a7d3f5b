// A Kiv whose scan sees one temporary game with saved characters of both
// game versions, for the Profession planner page tests.
#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <string>

#include "app/kiv.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"
#include "theme/theme.h"

namespace proftest {

// Has to run before a test makes a page, since Qt needs the application object before the first
// widget.
inline QApplication& app() {
  return *kivtest::widgets_app("professions_page_tests", kivtest::QtScreen::OffscreenUnlessSet, kivui::theme::apply);
}

// Counts reads of files whose path holds a text, over another file system.
class CountingFs final : public qv::IFileSystem {
 public:
  // Keeps only a reference, so the wrapped file system has to outlive this one.
  explicit CountingFs(const qv::IFileSystem& inner) : inner_(inner) {}
  std::string match;
  // Mutable because the reads it counts happen in const methods.
  mutable std::atomic<int> reads{0};

  bool is_dir(const std::string& p) const override { return inner_.is_dir(p); }
  bool is_file(const std::string& p) const override { return inner_.is_file(p); }
  bool exists(const std::string& p) const override { return inner_.exists(p); }
  std::optional<std::vector<std::string>> list(const std::string& p) const override { return inner_.list(p); }
  std::optional<qv::FileStat> stat(const std::string& p) const override { return inner_.stat(p); }
  bool read(const std::string& p, std::string& out) const override {
    count(p);
    return inner_.read(p, out);
  }
  bool read_limited(const std::string& p, std::string& out, std::size_t max) const override {
    count(p);
    return inner_.read_limited(p, out, max);
  }
  bool write(const std::string& p, const void* d, std::size_t n) const override { return inner_.write(p, d, n); }
  bool rename(const std::string& a, const std::string& b) const override { return inner_.rename(a, b); }
  bool remove(const std::string& p) const override { return inner_.remove(p); }
  bool remove_all(const std::string& p) const override { return inner_.remove_all(p); }
  bool make_dirs(const std::string& p) const override { return inner_.make_dirs(p); }

 private:
  // Counts the attempt before the inner read runs, so a failed read counts too. While match is
  // empty nothing is counted; a test can set it and reads just before the step it measures, for
  // example to see that a second recompute reads no file again.
  void count(const std::string& p) const {
    if (!match.empty() && p.find(match) != std::string::npos) ++reads;
  }
  const qv::IFileSystem& inner_;
};

// Lets a saved Lua table be written as nested braces: {1, "Tailoring"}, {2, 120} becomes a table
// with these values under the keys 1 and 2.
inline qv::Value tbl(std::initializer_list<std::pair<qv::Value, qv::Value>> kv) {
  qv::Table t;
  for (const auto& [k, v] : kv) t.set(k, v);
  return qv::table_value(std::move(t));
}

// The profs key is left out when no professions are given, so such a character looks like one
// whose professions were not saved.
inline qv::Value character(const char* faction, double level, qv::Value profs = qv::Value()) {
  qv::Table t;
  t.set("faction", faction);
  t.set("level", level);
  if (!profs.is_nil()) t.set("profs", profs);
  return qv::table_value(std::move(t));
}

// Puts the realms table under DovraneSuiteDB.alts.realms in the account's saved file.
inline void write_characters(const std::string& dir, const std::string& account, const qv::Value& realms) {
  using G = kivtest::GameFixture;
  G::write_account_saved(dir, account, "DovraneSuite.lua",
                         G::saved_vars_text({{"DovraneSuiteDB", tbl({{"alts", tbl({{"realms", realms}})}})}}));
}

// Members are built in the order they are declared, and later ones use earlier ones: fs wraps
// *real, game lies inside tmp, and era and forever_dir come from game. Moving a line can break
// this.
struct World {
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> real = qv::make_real_file_system();
  kivtest::FaultFs fs{*real};
  kivtest::ScriptedProcess wow{false};
  kivtest::FixedClock clock{"2026-03-01_18-04-59"};
  kivtest::GameFixture game{tmp.sub("Applications") + "/World of Warcraft"};
  std::string era = game.add_classic_era();
  std::string forever_dir = game.add_forever();

  World() {
    kivtest::GameFixture::make_dirs(tmp.sub("Volumes"));
    kivtest::GameFixture::make_dirs(tmp.sub("home"));
    // Mining holds 450, above the 300 that the page's skill fields accept, while Tailoring's 120
    // lies within them.
    const qv::Value brin =
        tbl({{"prim",
              tbl({{1, tbl({{1, "Tailoring"}, {2, 120}, {3, 150}})}, {2, tbl({{1, "Mining"}, {2, 450}, {3, 300}})}})}});
    // The names are neither in sorted order nor alike in case, so a sorted list differs from the
    // order written here.
    write_characters(forever_dir, "ACC",
                     tbl({{"Oakvale", tbl({{"zed", character("Alliance", 30)},
                                           {"Brin", character("Horde", 60, brin)},
                                           {"Ash", character("Alliance", 12)}})}}));
    // A second Ash on the same realm in another account gives the character list two entries that
    // only the account tells apart.
    write_characters(forever_dir, "ACC2", tbl({{"Oakvale", tbl({{"Ash", character("Alliance", 31)}})}}));
    // Ash exists in this game version too, so a list that mixed the versions would show one too
    // many.
    write_characters(era, "ACC",
                     tbl({{"Oakvale", tbl({{"Kael", character("Horde", 20)}, {"Ash", character("Horde", 20)}})}}));
    // Only Brin gets a file of known recipes, which gives tests one character with such data and
    // several without.
    kivtest::GameFixture::write_character_saved(
        forever_dir, "ACC", "Oakvale", "Brin", "DovraneSuite.lua",
        "DovraneSuiteCharDB = { knownRecipes = { Tailoring = { [\"Linen Belt\"] = true } } }\n");
  }

  // A test can pass its own file system, such as a CountingFs around fs; null takes fs. The result
  // points to members of this World, which therefore has to outlive it.
  kiv::Env env(qv::IFileSystem* over = nullptr) {
    kiv::Env e = kivtest::test_env(tmp, over ? over : &fs, &wow, &clock);
    e.release_key = {};
    return e;
  }
  std::string plans_file() const { return forever_dir + "/Interface/AddOns/DovraneSuite_Plans/Plans.lua"; }
};

}  // namespace proftest
