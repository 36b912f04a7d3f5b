// Shared pieces of the tests of the core's changing operations: a Kiv whose
// scan looks only inside one temporary folder, release zips of the suite,
// signed release lists made with a test key, and small file helpers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/kiv.h"
#include "install/sha.h"
#include "install/suite_status.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"
#include "testsupport/test_signer.h"
#include "testsupport/zip_writer.h"

namespace kiv {
// Readable failure messages for Words.
inline void PrintTo(const Words& w, std::ostream* os) {
  *os << "{\"" << w.headline << "\"";
  for (const auto& l : w.lines) *os << ", \"" << l << "\"";
  *os << "}";
}
}  // namespace kiv

namespace opstest {

using kivtest::GameFixture;
using kivtest::TempDir;

// A game folder under a private "Applications" folder, the program's folders
// beside it, a game that is not running and a fixed clock.
struct World {
  TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::ScriptedProcess wow{false};
  kivtest::FixedClock clock{"2024-05-01_18-30-07"};
  GameFixture game{apps() + "/World of Warcraft"};

  World() {
    GameFixture::make_dirs(tmp.sub("Volumes"));
    GameFixture::make_dirs(tmp.sub("home"));
    GameFixture::make_dirs(tmp.sub("tmp"));
  }

  std::string apps() const { return tmp.sub("Applications"); }
  std::string backups() const { return tmp.sub("backups"); }
  std::string data() const { return tmp.sub("data"); }
  std::string temp() const { return tmp.sub("tmp"); }
  std::string root() const { return game.root(); }

  kiv::Env env() {
    kiv::Env e = kivtest::test_env(tmp, fs.get(), &wow, &clock);
    e.release_key = {};  // no key unless a test gives one
    return e;
  }
};

using kivtest::names_in;

// The unzip folders in the temporary folder.
inline std::vector<std::string> zip_folders(const std::string& temp) {
  std::vector<std::string> out;
  for (const std::string& n : names_in(temp))
    if (n.rfind("dovrane-kiv-zip-", 0) == 0) out.push_back(n);
  return out;
}

// The five suite folders at one version, installed straight into a game
// version folder.
inline void install_suite(const std::string& version_dir, const std::string& version) {
  for (const std::string& name : qv::suite_folder_names())
    GameFixture::add_addon(version_dir, name, kivtest::suite_toc(name, version, name == "Thandrel"));
}

// What goes into a release zip of the suite; each field breaks one thing.
struct SuiteZip {
  std::string version = "1.4.0";
  std::string odd_folder = {};  // this folder gets odd_version instead
  std::string odd_version = {};
  std::string missing = {};       // this folder is left out
  std::string no_toc = {};        // this folder has no ".toc"
  bool standin = true;            // Thandrel's ".toc" carries the stand-in marker
  std::string thandrel_sub = {};  // a subfolder of Thandrel ("UI", "Core", ...)
  std::vector<kivtest::ZipEntry> extra = {};
};

inline std::string suite_zip(const SuiteZip& s = {}) {
  std::vector<kivtest::ZipEntry> entries;
  for (const std::string& name : qv::suite_folder_names()) {
    if (name == s.missing) continue;
    entries.push_back(kivtest::zip_dir(name + "/"));
    const std::string v = name == s.odd_folder ? s.odd_version : s.version;
    const bool thandrel = name == "Thandrel";
    if (name != s.no_toc)
      entries.push_back(
          kivtest::zip_file(name + "/" + name + ".toc", kivtest::suite_toc(name, v, thandrel && s.standin)));
    if (!thandrel) entries.push_back(kivtest::zip_file(name + "/Core/main.lua", "-- " + name + " " + v + "\n"));
  }
  if (!s.thandrel_sub.empty()) entries.push_back(kivtest::zip_file("Thandrel/" + s.thandrel_sub + "/x.lua", "x = 1\n"));
  for (const auto& e : s.extra) entries.push_back(e);
  return kivtest::make_zip(entries);
}

// A test key pair that also writes the signed release list beside a zip.
class Signer : public kivtest::TestSigner {
 public:
  // Writes the signed release list for version naming the zip file beside it.
  void sign_release(const std::string& zip_path, const std::string& version) const {
    const std::string bytes = TempDir::read(zip_path);
    const auto digest = qv::sha256(bytes);
    const std::string name = std::filesystem::path(zip_path).filename().string();
    const std::string list = "dovrane-release-manifest 1\nversion " + version + "\nfile " + name + " " +
                             std::to_string(bytes.size()) + " " + qv::to_hex(digest.data(), digest.size()) + "\n";
    const std::string dir = std::filesystem::path(zip_path).parent_path().string();
    GameFixture::write_file(dir + "/dovrane-release-manifest.txt", list);
    GameFixture::write_file(dir + "/dovrane-release-manifest.txt.sig", sign(list));
  }
};

// The journal's lines "kind|title|text", oldest first.
inline std::vector<std::string> journal_lines(kiv::Kiv& kiv) {
  std::vector<std::string> out;
  for (const auto& e : kiv.journal()) out.push_back(e.kind + "|" + e.title + "|" + e.text);
  return out;
}

}  // namespace opstest
