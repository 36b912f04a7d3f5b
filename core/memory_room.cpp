// Memory made ready before it is filled: huge pages, mapped in at once, for
// a large buffer or for the heap's room at a program's start.
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/memory_room.h"
#include "core/platform_parts.h"
#include "core/side_thread.h"

namespace qv {

namespace plat {

// The whole pages of n bytes from p, marked for huge pages; false when the
// room is under 2 MiB and is best left as it is.
bool huge_page_span(char* p, std::size_t n, std::uintptr_t& b, std::uintptr_t& e) {
  constexpr std::size_t kFrom = std::size_t(2) << 20;
  if (n < kFrom) return false;
  const std::uintptr_t page = 4096;
  b = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
  e = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(page - 1);
  if (e <= b) return false;
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
#endif
  return true;
}

}  // namespace plat

using plat::huge_page_span;

// Filling 32 MiB page by page costs thousands of page faults; this a handful.
void map_in_for_filling(char* p, std::size_t n) {
  std::uintptr_t b = 0, e = 0;
  if (!huge_page_span(p, n, b, e)) return;
#ifdef MADV_POPULATE_WRITE
  ::madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE);
#endif
}

void map_in_heap(std::size_t n) {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  // One block taken from the heap rather than mapped on its own, then freed
  // into the heap's top, which is kept.
  constexpr int kDefaultMmapThreshold = 128 * 1024;  // glibc's own
  const int room = static_cast<int>(std::min<std::size_t>(n, std::size_t(16) << 20));
  ::mallopt(M_TRIM_THRESHOLD, room + (1 << 20));
  ::mallopt(M_MMAP_THRESHOLD, room + (1 << 16));
  void* p = std::malloc(static_cast<std::size_t>(room));
  ::mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
  if (p == nullptr) return;
  std::uintptr_t b = 0, e = 0;
  const bool span = huge_page_span(static_cast<char*>(p), static_cast<std::size_t>(room), b, e);
  std::free(p);
  if (!span) return;
#ifdef MADV_POPULATE_WRITE
  // The system clears each page as it maps it in, which takes a while for
  // megabytes; a thread of its own does that while the program goes on.
  // Mapping in leaves what is already written as it is, and the heap keeps
  // this room (the trim threshold above), so the program may use it
  // meanwhile. The thread is let go: it ends on its own, or with the process.
  if (!SideThread::let_go([b, e] { ::madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE); }))
    ::madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE);
#endif
#else
  (void)n;
#endif
}

}  // namespace qv
