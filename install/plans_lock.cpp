#include "install/plans_lock.h"

#include "install/qvc/qv_lock.h"

namespace qv {

namespace {
void keep_line(void* ctx, const char* line) {
  static_cast<std::vector<std::string>*>(ctx)->emplace_back(line ? line : "");
}
}  // namespace

PlansWriterLock::PlansWriterLock(const WowFlavor& flavor) {
  qv_plans_writer_lock lock{-1, -1};
  qv_ui ui{&recovered_, keep_line, nullptr, nullptr, nullptr};
  const qv_result r = qv_lock_plans_writer(flavor.dir.c_str(), qv_plans_lock_wait_ms(), &ui, &lock);
  refused_ = r != QV_OK;
  plans_fd_ = lock.plans_fd;
  root_fd_ = lock.root_fd;
  if (r == QV_UNFINISHED_INSTALL) {
    refusal_ = kPlansInstallUnfinished;
    for (const std::string& line : recovered_) {
      std::string l = line;
      while (!l.empty() && l.front() == ' ') l.erase(l.begin());
      if (l.rfind("could not", 0) == 0) refusal_ += " (" + l + ")";
    }
  } else if (refused_) {
    refusal_ = kPlansInstallRunning;
  }
}

PlansWriterLock::~PlansWriterLock() {
  qv_plans_writer_lock lock{plans_fd_, root_fd_};
  qv_unlock_plans_writer(&lock);
}

int plans_lock_wait_ms() { return qv_plans_lock_wait_ms(); }
void set_plans_lock_wait_ms(int ms) { qv_set_plans_lock_wait_ms(ms); }

}  // namespace qv
