/*
 * Gives a test its own folder on disk and takes it away again. The constructor makes a uniquely
 * named folder, the other methods build paths under it, and the destructor restores access and
 * then deletes the tree, ignoring errors. Because copying is deleted, one object owns each folder.
 */
#include "testsupport/tempdir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kivtest {

TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string& base) {
  // mkdtemp replaces the six X characters in place, so name holds the real path afterwards.
  std::string name = (base.empty() ? fs::temp_directory_path().string() : base) + "/kivtest-XXXXXX";
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again so that removal works after permission tests.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Access is added to a folder before the iterator steps into it. Links are passed over because
    // changing permissions follows a link and would alter its target, perhaps outside this folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::sub(const std::string& rel) const { return path_ + "/" + rel; }

std::string TempDir::write(const std::string& rel, const std::string& bytes) const {
  std::string full = sub(rel);
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full;
}

std::string TempDir::read(const std::string& full_path) {
  std::ifstream in(full_path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // When the folder cannot be opened, the iterator made with ec is already at its end, so the
  // result is empty.
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kivtest
