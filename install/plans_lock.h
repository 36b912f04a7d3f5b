// The plans lock of a game version folder, for one writer into
// "DovraneSuite_Plans" (a plan send or removal, the tickets and price
// writers): the same lock the install holds from carrying the folder's data
// files until its commit or undo. Taking it waits (bounded) for a running
// install or another writer; a writer that would make the plans folder also
// waits while an install holds the game root, so no write ever lands in a
// folder the install has moved aside or is about to replace.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "install/game_folders.h"

namespace qv {

class PlansWriterLock {
 public:
  // Takes the lock, waiting up to plans_lock_wait_ms(), or until *cancel
  // (when given) turns true. Blocks the calling thread; a thread must not
  // take it twice.
  explicit PlansWriterLock(const WowFlavor& flavor, const std::atomic<bool>* cancel = nullptr);
  ~PlansWriterLock();
  PlansWriterLock(const PlansWriterLock&) = delete;
  PlansWriterLock& operator=(const PlansWriterLock&) = delete;
  // Nothing may be written: an install (or another writer) still held the
  // folder after the wait, or a stopped install could not be finished.
  bool refused() const { return refused_; }
  // The refusal's reason, lower case with no final full stop:
  // kPlansInstallRunning, kPlansWaitCancelled, or kPlansInstallUnfinished
  // and what kept it.
  const std::string& refusal() const { return refusal_; }
  // What finishing a stopped install first did, one line each (empty when
  // there was none).
  const std::vector<std::string>& recovered() const { return recovered_; }

 private:
  int plans_fd_ = -1;
  int root_fd_ = -1;
  bool refused_ = false;
  std::string refusal_;
  std::vector<std::string> recovered_;
};

// How long a writer waits for a running install, in milliseconds (the
// process-wide setting of the install library); tests make it short.
int plans_lock_wait_ms();
void set_plans_lock_wait_ms(int ms);

// The phrase of a writer's result when an install held the plans folder
// too long: lower case, no final full stop.
inline constexpr char kPlansInstallRunning[] =
    "Dovrane Suite was being installed into that game folder and the install did not finish in time; nothing was "
    "changed";
// The phrase when an install was stopped halfway in that game folder and
// could not be finished first.
inline constexpr char kPlansInstallUnfinished[] =
    "an install into that game folder was stopped halfway and could not be finished, so nothing was changed";

// The phrase when the writer's wait for an install was cancelled.
inline constexpr char kPlansWaitCancelled[] =
    "the wait for the install into that game folder was cancelled, so nothing was changed";

// Whether an install into the version folder's game root runs now (it holds
// the root's lock), or one parked add-ons in the AddOns folder: a writer
// would wait for it, or finish it first. Only looks.
bool install_running_into(const WowFlavor& flavor);

// The sentence that leads the lines of a stopped install finished before a
// write.
inline constexpr char kPlansInstallFinishedFirst[] =
    "An install into that game folder had been stopped halfway; it was finished first:";

}  // namespace qv
