// Files mapped for reading through, and the guard that keeps a file cut
// short under its mapping from ending the program.
//
// A read of a mapped page that lies past the file's end (another program
// truncated the file while it was mapped) raises SIGBUS. The guard answers
// it for the pages of the views it knows: it puts a page of zeros in place
// of the lost one, marks the view as cut and lets the read go on. Any other
// SIGBUS goes to the handler that was there before, or ends the program as
// it would have without the guard.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "core/platform.h"

namespace qv {
namespace {

// Views held at once by the whole program; a view beyond that is read.
constexpr int kGuardSlots = 64;

struct GuardSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
  std::atomic<bool> taken{false};
};

GuardSlot g_slots[kGuardSlots];
struct sigaction g_before;
std::uintptr_t g_page = 4096;

void pass_on(int sig, siginfo_t* info, void* context) {
  if ((g_before.sa_flags & SA_SIGINFO) && g_before.sa_sigaction) {
    g_before.sa_sigaction(sig, info, context);
    return;
  }
  if (!(g_before.sa_flags & SA_SIGINFO) && g_before.sa_handler != SIG_DFL && g_before.sa_handler != SIG_IGN) {
    g_before.sa_handler(sig);
    return;
  }
  // A faulting read runs again and ends the program as it would have; a
  // signal sent by someone is sent again, to be taken once this returns.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(SIGBUS, &plain, nullptr);
  if (info->si_code <= 0) ::raise(sig);
}

void on_bus(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardSlot& slot : g_slots) {
    if (at < slot.begin.load(std::memory_order_acquire) || at >= slot.end.load(std::memory_order_acquire)) continue;
    void* page = reinterpret_cast<void*>(at & ~(g_page - 1));
    if (::mmap(page, g_page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      slot.cut.store(true, std::memory_order_release);
      errno = saved_errno;
      return;
    }
    break;
  }
  errno = saved_errno;
  pass_on(sig, info, context);
}

bool install_guard() {
  static const bool installed = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) g_page = static_cast<std::uintptr_t>(page);
    struct sigaction guard {};
    guard.sa_sigaction = on_bus;
    guard.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&guard.sa_mask);
    return ::sigaction(SIGBUS, &guard, &g_before) == 0;
  }();
  return installed;
}

int take_slot(char* map, std::size_t size) {
  if (!install_guard()) return -1;
  for (int i = 0; i < kGuardSlots; ++i) {
    bool expected = false;
    if (!g_slots[i].taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    g_slots[i].cut.store(false, std::memory_order_relaxed);
    g_slots[i].end.store(0, std::memory_order_release);
    g_slots[i].begin.store(reinterpret_cast<std::uintptr_t>(map), std::memory_order_release);
    g_slots[i].end.store(reinterpret_cast<std::uintptr_t>(map) + size, std::memory_order_release);
    return i;
  }
  return -1;
}

void give_slot(int i) {
  g_slots[i].end.store(0, std::memory_order_release);
  g_slots[i].begin.store(0, std::memory_order_release);
  g_slots[i].taken.store(false, std::memory_order_release);
}

}  // namespace

FileView::~FileView() { reset(); }

FileView::FileView(FileView&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      guard_(std::exchange(other.guard_, -1)),
      held_(std::move(other.held_)) {}

FileView& FileView::operator=(FileView&& other) noexcept {
  if (this != &other) {
    reset();
    map_ = std::exchange(other.map_, nullptr);
    size_ = std::exchange(other.size_, 0);
    guard_ = std::exchange(other.guard_, -1);
    held_ = std::move(other.held_);
  }
  return *this;
}

void FileView::reset() noexcept {
  if (map_) {
    // Unmapped before the slot is given back, so that no fault of these
    // pages can come after.
    ::munmap(map_, size_);
    give_slot(guard_);
  }
  map_ = nullptr;
  size_ = 0;
  guard_ = -1;
  held_.clear();
}

bool FileView::cut() const { return map_ && g_slots[guard_].cut.load(std::memory_order_acquire); }

void FileView::hold(std::string text) {
  reset();
  held_ = std::move(text);
}

bool FileView::adopt_mapping(char* map, std::size_t size) {
  const int slot = take_slot(map, size);
  if (slot < 0) return false;
  reset();
  map_ = map;
  size_ = size;
  guard_ = slot;
  return true;
}

bool IFileSystem::view_limited(const std::string& path, FileView& out, std::size_t max) const {
  out = FileView();
  std::string bytes;
  if (!read_limited(path, bytes, max)) return false;
  out.hold(std::move(bytes));
  return true;
}

bool RealFileSystem::view_limited(const std::string& path, FileView& out, std::size_t max) const {
  out = FileView();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  // max + 1 bytes at most, as read_limited hands back, to tell a bigger file.
  const std::size_t limit = max == static_cast<std::size_t>(-1) ? max : max + 1;
  const std::size_t size = regular ? std::min(static_cast<std::size_t>(st.st_size), limit) : 0;
  // Every page mapped in by one call rather than one fault each.
  void* map = regular ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (map != MAP_FAILED) {
    if (out.adopt_mapping(static_cast<char*>(map), size)) return true;
    ::munmap(map, size);
  }
  // Files the system tells no size of, and views beyond the guard's room.
  return IFileSystem::view_limited(path, out, max);
}

}  // namespace qv
