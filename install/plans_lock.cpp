/*
 * Ties the C library's writer lock to an object's lifetime: the constructor waits for the lock and
 * turns the result into refusal text, and the destructor hands both descriptors back. A refused
 * lock still leaves a constructed object, so a writer must ask refused() before it writes. Lines
 * the library reports during the wait arrive through keep_line and collect in recovered_. A
 * separate probe tells whether an install is in the way.
 */
#include "install/plans_lock.h"

#include <cerrno>

#include "core/platform.h"
#include "install/qvc/qv_lock.h"

namespace qv {

namespace {
void keep_line(void* ctx, const char* line) {
  static_cast<std::vector<std::string>*>(ctx)->emplace_back(line ? line : "");
}

int cancel_asked(void* ctx) { return static_cast<const std::atomic<bool>*>(ctx)->load() ? 1 : 0; }

}  // namespace

PlansWriterLock::PlansWriterLock(const WowFlavor& flavor, const std::atomic<bool>* cancel) {
  qv_plans_writer_lock lock{-1, -1};
  qv_ui ui{&recovered_, keep_line, nullptr, nullptr, nullptr};
  qv_wait_stop stop{cancel_asked, const_cast<std::atomic<bool>*>(cancel)};
  const qv_result r =
      qv_lock_plans_writer(flavor.dir.c_str(), qv_plans_lock_wait_ms(), &ui, cancel ? &stop : nullptr, &lock);
  refused_ = r != QV_OK;
  plans_fd_ = lock.plans_fd;
  root_fd_ = lock.root_fd;
  if (r == QV_UNFINISHED_INSTALL) {
    refusal_ = kPlansInstallUnfinished;
    for (const std::string& line : recovered_) {
      std::string l = line;
      while (!l.empty() && l.front() == ' ') l.erase(l.begin());
      // The indent is stripped first so that this prefix test matches: "  could not move x" adds "
      // (could not move x)" to the refusal.
      if (l.rfind("could not", 0) == 0) refusal_ += " (" + l + ")";
    }
  } else if (r == QV_STOPPED) {
    refusal_ = kPlansWaitCancelled;
  } else if (refused_) {
    refusal_ = kPlansInstallRunning;
  }
}

bool install_running_into(const WowFlavor& flavor) {
  if (qv_install_parked_in(join_path(flavor.dir, "Interface/AddOns").c_str())) return true;
  const std::string::size_type slash = flavor.dir.find_last_of('/');
  // With no parent folder, or "/" as the parent, there is no game root to probe.
  if (slash == std::string::npos || slash == 0) return false;
  const int fd = qv_lock_root(flavor.dir.substr(0, slash).c_str());
  if (fd >= 0) {
    // Getting the lock shows that no install held it, so it is given back at once.
    qv_unlock_root(fd);
    return false;
  }
  // A shared hold also makes the try fail, but it does not count as an install.
  return errno == EWOULDBLOCK && !qv_root_held_shared(flavor.dir.substr(0, slash).c_str());
}

PlansWriterLock::~PlansWriterLock() {
  qv_plans_writer_lock lock{plans_fd_, root_fd_};
  qv_unlock_plans_writer(&lock);
}

int plans_lock_wait_ms() { return qv_plans_lock_wait_ms(); }
void set_plans_lock_wait_ms(int ms) { qv_set_plans_lock_wait_ms(ms); }

}  // namespace qv
