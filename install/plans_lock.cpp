#include "install/plans_lock.h"

#include "install/qvc/qv_lock.h"

namespace qv {

PlansWriterLock::PlansWriterLock(const WowFlavor& flavor) {
  qv_plans_writer_lock lock{-1, -1};
  refused_ = qv_lock_plans_writer(flavor.dir.c_str(), qv_plans_lock_wait_ms(), &lock) != QV_OK;
  plans_fd_ = lock.plans_fd;
  root_fd_ = lock.root_fd;
}

PlansWriterLock::~PlansWriterLock() {
  qv_plans_writer_lock lock{plans_fd_, root_fd_};
  qv_unlock_plans_writer(&lock);
}

int plans_lock_wait_ms() { return qv_plans_lock_wait_ms(); }
void set_plans_lock_wait_ms(int ms) { qv_set_plans_lock_wait_ms(ms); }

}  // namespace qv
