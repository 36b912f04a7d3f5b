// Shared pieces of the install tests: a game with an older suite in both
// version folders, a payload of a newer suite, and a digest of a folder tree.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/addon_installer.h"
#include "install/qvc/qv_install.h"
#include "install/sha.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/tempdir.h"

namespace insttest {

using kivtest::names_in;

namespace detail {
inline void digest_into(qv::Sha256& h, const std::string& dir, const std::string& rel) {
  for (const std::string& n : names_in(dir)) {
    std::string p = dir + "/" + n, r = rel + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    std::string head = r + "\n" + std::to_string(st.st_mode) + "\n";
    if (S_ISREG(st.st_mode)) {
      head += std::to_string(st.st_mtime) + "\n";
      h.update(head.data(), head.size());
      std::string bytes = kivtest::TempDir::read(p);
      h.update(bytes.data(), bytes.size());
    } else if (S_ISLNK(st.st_mode)) {
      char target[1024];
      ssize_t k = readlink(p.c_str(), target, sizeof target);
      head += std::string(target, k > 0 ? static_cast<size_t>(k) : 0) + "\n";
      h.update(head.data(), head.size());
    } else {
      h.update(head.data(), head.size());
      if (S_ISDIR(st.st_mode)) digest_into(h, p, r);
    }
  }
}
}  // namespace detail

// A digest of a tree: every name, kind, mode, file mtime and byte, and link
// target, walked in name order without following links. Empty when the path
// is not a folder.
inline std::string tree_digest(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  qv::Sha256 h;
  detail::digest_into(h, dir, "");
  auto d = h.finish();
  return qv::to_hex(d.data(), d.size());
}

inline bool any_hidden(const std::string& addons) {
  for (const std::string& n : names_in(addons))
    if (n.rfind(".thandrel-", 0) == 0) return true;
  return false;
}

// A game root with both version folders, each holding suite 2.0.0, the two
// saved-data folders (one spelled in lower case), another add-on and saved
// files; a payload of suite 2.1.0; and a backup root.
struct Game {
  kivtest::TempDir tmp;
  kivtest::GameFixture game{tmp.sub("World of Warcraft")};
  std::string classic, forever, payload, backups;
  std::string version = "2.1.0";

  explicit Game(const kivtest::SuiteSpec& payload_spec = {}, bool old_suite = true) {
    classic = game.add_classic_era();
    forever = game.add_forever();
    for (const std::string& v : {classic, forever}) {
      if (old_suite) {
        kivtest::SuiteSpec old;
        old.version = "2.0.0";
        old.seed = 7;
        kivtest::write_suite(addons(v), old);
      }
      kivtest::GameFixture::write_file(addons(v) + "/DovraneSuite_Data/Saved.lua", "x = 1\n");
      kivtest::GameFixture::write_file(addons(v) + "/thandrel_data/Saved.lua", "y = 2\n");
      kivtest::GameFixture::add_addon(v, "OtherAddon");
      std::string sv = kivtest::GameFixture::add_account(v, "ACCOUNT");
      kivtest::GameFixture::write_file(sv + "/DovraneSuite.lua", "DovraneSuiteDB = {}\n");
    }
    payload = tmp.sub("payload");
    kivtest::SuiteSpec p = payload_spec;
    if (p.version.empty()) p.version = version;
    version = p.version;
    kivtest::write_suite(payload, p);
    backups = tmp.sub("backups");
  }

  static std::string addons(const std::string& version_dir) { return version_dir + "/Interface/AddOns"; }
  const std::string& root() const { return game.root(); }

  std::vector<qv::WowFlavor> both() const {
    return {{qv::Flavor::ClassicEra, classic}, {qv::Flavor::Forever, forever}};
  }
  qv::InstallOptions options(const std::string& fail_at = "") const { return {version, payload, backups, fail_at}; }
  // Digests of both AddOns folders and both WTF folders.
  std::vector<std::string> state() const {
    return {tree_digest(addons(classic)), tree_digest(addons(forever)), tree_digest(classic + "/WTF"),
            tree_digest(forever + "/WTF")};
  }
};

}  // namespace insttest
