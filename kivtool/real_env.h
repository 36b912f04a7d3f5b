// The core's environment as kivtool's app commands use it: the real disk,
// game processes and clock, and the program's default folders, like the
// window has.
#pragma once

#include <memory>
#include <string>

#include "app/kiv.h"
#include "core/platform.h"

namespace kivtool {

struct RealEnv {
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  std::unique_ptr<qv::IWowProcess> wow = qv::make_real_wow_process();
  std::unique_ptr<qv::IClock> clock = qv::make_system_clock();

  // fail_at: the installer's simulated-failure point; empty in real use.
  kiv::Env env(const std::string& fail_at = "") const {
    kiv::Env e;
    e.fs = fs.get();
    e.wow = wow.get();
    e.clock = clock.get();
    e.backup_root = qv::default_backup_root();
    e.data_dir = qv::default_kiv_data_dir();
    e.temp_dir = qv::default_temp_dir();
    e.fail_at = fail_at;
    return e;
  }
};

}  // namespace kivtool
