// A whole file mapped read-only into memory, for the subcommands that read
// one big file once: the bytes come straight from the system's file cache,
// with no zero-filled buffer and no copy.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace kivtool {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_) ::munmap(data_, size_);
  }

  // False when the file cannot be opened, examined or mapped. `whole`: every
  // page is mapped in at once; otherwise only a first window, and the reader
  // moves the window along with let_go_before.
  bool open(const std::string& path, bool whole = true) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && st.st_size > 0) {
      size_ = static_cast<std::size_t>(st.st_size);
      void* m = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | (whole ? MAP_POPULATE : 0), fd, 0);
      if (m == MAP_FAILED) {
        ok = false;
        size_ = 0;
      } else {
        data_ = m;
        if (!whole) map_in(0);
      }
    }
    ::close(fd);
    return ok;
  }

  std::string_view text() const { return {static_cast<const char*>(data_), data_ ? size_ : 0}; }

  // The whole pages within [from, to) leave this process's memory; they are
  // mapped in again from the file if touched. Safe from any thread.
  void let_go(std::size_t from, std::size_t to) const {
    if (!data_) return;
    const std::size_t b = (from + kPage - 1) & ~(kPage - 1);
    const std::size_t e = std::min(to, size_) & ~(kPage - 1);
    if (e > b) ::madvise(static_cast<char*>(data_) + b, e - b, MADV_DONTNEED);
  }

  // The text before `offset` is not needed any more: its pages leave this
  // process's memory (they stay in the system's file cache, and would be
  // mapped in again if touched), and the window after it is mapped in.
  void let_go_before(std::size_t offset) {
    if (!data_) return;
    const std::size_t end = std::min(offset, size_) & ~(kPage - 1);
    if (end > released_) {
      ::madvise(static_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
      released_ = end;
    }
    map_in(end);
  }

 private:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kWindow = std::size_t(8) << 20;

  // One call maps in a window of pages, instead of a page fault for each.
  void map_in(std::size_t from) {
#ifdef MADV_POPULATE_READ
    from &= ~(kPage - 1);
    if (from < size_) ::madvise(static_cast<char*>(data_) + from, std::min(kWindow, size_ - from), MADV_POPULATE_READ);
#else
    (void)from;
#endif
  }

  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

}  // namespace kivtool
