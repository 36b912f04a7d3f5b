// The real game-process check and clock, over the qv_ library.
#include <cstdlib>
#include <string>

#include "core/platform.h"
#include "install/qvc/qv.h"

namespace qv {

bool RealWowProcess::running(const std::string& game_folder) const {
  // Any running copy of the game counts, whatever folder it was started from.
  (void)game_folder;
  return qv_wow_running_at(proc_root_.empty() ? nullptr : proc_root_.c_str());
}

std::string SystemClock::now() const {
  char* s = qv_time_stamp();
  if (!s) return std::string();
  std::string out(s);
  std::free(s);
  return out;
}

std::unique_ptr<IWowProcess> make_real_wow_process(const std::string& proc_root) {
  return std::make_unique<RealWowProcess>(proc_root);
}
std::unique_ptr<IClock> make_system_clock() { return std::make_unique<SystemClock>(); }

}  // namespace qv
