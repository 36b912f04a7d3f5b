// A file read back against bytes given as parts that follow one another
// (IFileSystem::read_limited_equals_parts), so that a caller that holds a
// large text as the pieces it was made of need not join them to check it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "core/run_spread.h"

namespace qv {

namespace {

// The parts as one run of bytes.
class Parts {
 public:
  explicit Parts(const std::vector<std::string_view>& parts) : parts_(parts) {
    for (std::string_view p : parts_) size_ += p.size();
  }
  std::size_t size() const { return size_; }
  // Whether bytes [at, at + n) of the parts are exactly `bytes`; false where
  // they run past the end.
  bool equal_at(std::size_t at, const char* bytes, std::size_t n) const {
    if (at > size_ || n > size_ - at) return false;
    std::size_t base = 0;
    for (std::string_view p : parts_) {
      if (n == 0) break;
      if (at < base + p.size()) {
        const std::size_t off = at - base;
        const std::size_t k = std::min(n, p.size() - off);
        if (std::memcmp(p.data() + off, bytes, k) != 0) return false;
        bytes += k;
        at += k;
        n -= k;
      }
      base += p.size();
    }
    return n == 0;
  }

 private:
  const std::vector<std::string_view>& parts_;
  std::size_t size_ = 0;
};

bool pread_whole(int fd, char* p, std::size_t n, std::size_t at) {
  while (n > 0) {
    const ssize_t k = ::pread(fd, p, n, static_cast<off_t>(at));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    at += static_cast<std::size_t>(k);
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// As the whole-text comparison: a large file as long as expected is
// compared in a few parts at once, then looked at for a byte more; anything
// else (or a part that meets the end early) is compared from the start.
bool compare_parts_fd(int fd, const Parts& expected, std::size_t limit, std::size_t& size, bool& same) {
  constexpr std::size_t kPiece = std::size_t(1) << 18;
  constexpr std::size_t kSpreadFrom = std::size_t(4) << 20;
  const std::size_t n = expected.size();
  struct stat st;
  if (n >= kSpreadFrom && n <= limit && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) == n) {
    const std::size_t parts = std::min<std::size_t>(4, n / kSpreadFrom);
    std::atomic<bool> whole{true};
    std::atomic<bool> equal{true};
    run_spread(parts, parts, [&](std::size_t i) {
      const std::size_t at = n / parts * i;
      const std::size_t end = i + 1 == parts ? n : n / parts * (i + 1);
      std::unique_ptr<char[]> piece(new char[kPiece]);
      for (std::size_t got = at; got < end && equal && whole;) {
        const std::size_t k = std::min(kPiece, end - got);
        if (!pread_whole(fd, piece.get(), k, got)) {
          whole = false;
          return;
        }
        if (!expected.equal_at(got, piece.get(), k)) equal = false;
        got += k;
      }
    });
    char more;
    ssize_t k;
    do {
      k = ::pread(fd, &more, 1, static_cast<off_t>(n));
    } while (k < 0 && errno == EINTR);
    if (k < 0) return false;
    if (whole && k == 0) {
      size = n;
      same = equal;
      return true;
    }
  }
  std::unique_ptr<char[]> piece(new char[kPiece]);
  std::size_t got = 0;
  bool equal = true;
  while (got < limit) {
    const ssize_t k = ::pread(fd, piece.get(), std::min(kPiece, limit - got), static_cast<off_t>(got));
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (k == 0) break;
    const auto read = static_cast<std::size_t>(k);
    if (equal && !expected.equal_at(got, piece.get(), read)) equal = false;
    got += read;
  }
  size = got;
  same = equal && got == n;
  return true;
}

}  // namespace

bool IFileSystem::read_limited_equals_parts(const std::string& path, const std::vector<std::string_view>& expected,
                                            std::size_t max, std::size_t& size, bool& same) const {
  if (expected.size() == 1) return read_limited_equals(path, expected.front(), max, size, same);
  std::string joined;
  for (std::string_view p : expected) joined.append(p);
  return read_limited_equals(path, joined, max, size, same);
}

bool RealFileSystem::read_limited_equals_parts(const std::string& path, const std::vector<std::string_view>& expected,
                                               std::size_t max, std::size_t& size, bool& same) const {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  const std::size_t limit = max == static_cast<std::size_t>(-1) ? max : max + 1;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool ok = compare_parts_fd(fd, Parts(expected), limit, size, same);
  ::close(fd);
  return ok;
}

}  // namespace qv
