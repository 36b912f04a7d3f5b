// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <string>
#include <vector>

namespace kivtest {

class TempDir {
 public:
  TempDir();
  // Made in the folder base (the system's temporary folder when empty).
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string sub(const std::string& rel) const;
  // Writes a file (making its parent folders) and returns its full path.
  std::string write(const std::string& rel, const std::string& bytes) const;
  // Reads a whole file; empty when missing.
  static std::string read(const std::string& full_path);

 private:
  std::string path_;
};

// Names in a folder (hidden ones included) in byte order; empty when it
// cannot be read.
std::vector<std::string> names_in(const std::string& dir);

}  // namespace kivtest
