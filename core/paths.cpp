// The program's default folders, from the per-user folders of the qv_ library.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/platform.h"
#include "install/qvc/qv.h"

namespace qv {
namespace {

// Copies a heap text of the C library and frees it; null gives "".
std::string take(char* s) {
  if (!s) return std::string();
  std::string out(s);
  std::free(s);
  return out;
}

}  // namespace

std::string default_backup_root() {
  std::string docs = take(qv_documents_dir());
  for (char& c : docs) {
    if (c == '\\') c = '/';
  }
  if (docs.empty()) return std::string();
  return join_path(docs, "Thandrel Backups");
}

std::string default_kiv_data_dir() { return take(qv_kiv_data_dir()); }

std::string default_downloads_dir() { return take(qv_downloads_dir()); }

std::string default_temp_dir() {
  std::string dir = take(qv_private_temp_dir());
  if (dir.empty()) return std::string();
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace qv
