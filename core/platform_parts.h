// What the platform sources of core share (real_file_system.cpp,
// file_system.cpp, file_lock.cpp, memory_room.cpp), for those files alone:
// the path check and the open that every system call of theirs goes
// through, and the huge-page span of a buffer.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {
namespace plat {

// A path holding a NUL cannot be handed to the system; it fails like a
// missing file.
inline bool usable(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

inline int open_retry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The whole pages of n bytes from p, marked for huge pages; false when the
// room is under 2 MiB and is best left as it is.
bool huge_page_span(char* p, std::size_t n, std::uintptr_t& b, std::uintptr_t& e);

}  // namespace plat
}  // namespace qv
