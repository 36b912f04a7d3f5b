// A file system held in memory: folders, files and symbolic links under "/",
// for fuzz targets and for tests that need no disk. Paths are read as the
// real system reads them ("a//b" is "a/b", "." and ".." are taken lexically
// after links are followed, a relative path starts at "/"). Links are
// followed where the real file system follows them (is_dir, is_file, stat,
// read, write, list, make_dirs) and not by exists, remove, remove_all,
// rename, rename_new, create_new and make_dir_new.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform.h"

namespace kivtest {

class MemoryFs final : public qv::IFileSystem {
 public:
  MemoryFs();

  // Test set-up: a file (its parent folders made), a folder, a link.
  void add_file(const std::string& path, const std::string& bytes);
  void add_dir(const std::string& path);
  void add_link(const std::string& path, const std::string& target);

  // Everything below root (root itself not included), as paths relative to
  // it in byte order; folders end with "/", links with "@".
  std::vector<std::string> tree(const std::string& root) const;
  // The bytes of the file at path (links followed), or nothing.
  std::optional<std::string> file(const std::string& path) const;

  bool is_dir(const std::string& path) const override;
  bool is_file(const std::string& path) const override;
  bool exists(const std::string& path) const override;
  std::optional<std::vector<std::string>> list(const std::string& path) const override;
  std::optional<qv::FileStat> stat(const std::string& path) const override;
  bool read(const std::string& path, std::string& out) const override;
  bool read_limited(const std::string& path, std::string& out, std::size_t max) const override;
  bool write(const std::string& path, const void* data, std::size_t size) const override;
  bool rename(const std::string& from, const std::string& to) const override;
  bool remove(const std::string& path) const override;
  bool remove_all(const std::string& path) const override;
  bool make_dirs(const std::string& path) const override;
  bool create_new(const std::string& path) const override;
  bool sync_dir(const std::string& path) const override;
  bool make_dir_new(const std::string& path) const override;
  bool rename_new(const std::string& from, const std::string& to) const override;

 private:
  enum class Kind { Dir, File, Link };
  struct Node {
    Kind kind = Kind::Dir;
    std::string data;  // file bytes or link target
    std::int64_t mtime = 0;
  };

  // The node key ("/" or "/a/b") that path names; links on the way are
  // followed, and the last one too when follow_last. Nothing for an unusable
  // path or a link loop.
  std::optional<std::string> resolve(const std::string& path, bool follow_last) const;
  const Node* find(const std::string& key) const;
  bool parent_is_dir(const std::string& key) const;
  bool make_dirs_locked(const std::string& path) const;
  bool write_locked(const std::string& path, const std::string& bytes) const;
  bool rename_locked(const std::string& from, const std::string& to) const;

  mutable std::mutex mu_;
  mutable std::map<std::string, Node> nodes_;
  mutable std::int64_t clock_ = 1;
};

}  // namespace kivtest
