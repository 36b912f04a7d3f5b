// Shared set-up of the talent page tests: one QApplication, and a core over a
// fixture game in a temporary folder whose version folders hold the
// characters a test asks for.
#pragma once

#include <QApplication>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/kiv.h"
#include "core/platform.h"
#include "talents/talent_data.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"

namespace talentpage {

inline QApplication& app() {
  return *kivtest::widgets_app("talents_page_tests", kivtest::QtScreen::OffscreenUnlessSet);
}

// One saved character: class and level may be left out (empty, 0).
struct SavedCharacter {
  std::string realm;
  std::string name;
  std::string class_name;
  std::string class_file;
  int level = 0;
};

// The account-wide saved file text of the suite with these characters.
inline std::string suite_text(const std::vector<SavedCharacter>& characters) {
  std::string t = "\nDovraneSuiteDB = {\n[\"alts\"] = {\n[\"realms\"] = {\n";
  std::vector<std::string> realms;
  for (const SavedCharacter& c : characters)
    if (std::find(realms.begin(), realms.end(), c.realm) == realms.end()) realms.push_back(c.realm);
  for (const std::string& realm : realms) {
    t += "[\"" + realm + "\"] = {\n";
    for (const SavedCharacter& c : characters) {
      if (c.realm != realm) continue;
      t += "[\"" + c.name + "\"] = {\n";
      if (!c.class_name.empty()) t += "[\"class\"] = \"" + c.class_name + "\",\n";
      if (!c.class_file.empty()) t += "[\"classFile\"] = \"" + c.class_file + "\",\n";
      if (c.level > 0) t += "[\"level\"] = " + std::to_string(c.level) + ",\n";
      t += "[\"faction\"] = \"Horde\",\n},\n";
    }
    t += "},\n";
  }
  t += "},\n},\n}\n";
  return t;
}

struct World {
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::FixedClock clock{"2024-05-01_18-30-05"};
  kivtest::GameFixture game = kivtest::GameFixture::under(tmp.sub("Applications"));
  std::string era_dir = game.add_classic_era();
  std::string forever_dir = game.add_forever();
  std::unique_ptr<kiv::Kiv> kiv;

  World() {
    app();
    kivtest::GameFixture::make_dirs(tmp.sub("Volumes"));
    kivtest::GameFixture::make_dirs(tmp.sub("home"));
    kiv::Env env = kivtest::test_env(tmp, fs.get(), nullptr, &clock);
    env.release_key.clear();
    kiv = std::make_unique<kiv::Kiv>(env);
  }

  // Writes the characters into the version folder's account file and scans.
  void put(const std::string& version_dir, const std::vector<SavedCharacter>& characters,
           const std::string& account = "ACCOUNT1") {
    kivtest::GameFixture::write_account_saved(version_dir, account, "DovraneSuite.lua", suite_text(characters));
    kiv->refresh();
  }
};

}  // namespace talentpage
