// Test helpers of Dovrane Kiv Helper: a starter that records, a scripted
// process table, and a stub "dovrane-kiv" that appends its arguments to a file.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helper/helper_watch.h"

namespace helpertest {

class RecordingStarter : public kivhelper::Starter {
 public:
  bool ok = true;
  std::vector<long> started;
  bool available() const override { return ok; }
  bool start(long pid) override {
    if (!ok) return false;
    started.push_back(pid);
    return true;
  }
};

// A process table the test changes between scans.
struct FakeTable {
  std::vector<kivhelper::Proc> procs;
  bool fail = false;
  int scans = 0;
  kivhelper::ScanFn fn() {
    return [this](std::vector<kivhelper::Proc>& out) {
      ++scans;
      if (fail) return false;
      out = procs;
      return true;
    };
  }
};

inline std::string game_path(const std::string& version = "_forever_") {
  return "/games/World of Warcraft/" + version + "/Wow.exe";
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A shell script that appends its arguments, one line per start, to log.
inline void write_stub(const std::string& path, const std::string& log, mode_t mode = 0755) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << log << "'\n";
  chmod(path.c_str(), mode);
}

}  // namespace helpertest
