// Shared pieces of the profession benchmarks: the carried tables' text and
// the time lua5.1 takes to dofile the same text, measured inside lua5.1.
#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "professions/prof_data.h"

namespace profbench {

inline std::string resource_text(const char* name) {
  QFile f(QStringLiteral(":/professions/") + QString::fromLatin1(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// Seconds per dofile of the text in lua5.1 (the best of `rounds`), or a
// negative number when lua5.1 cannot be run.
inline double lua_dofile_seconds(const std::string& text, int rounds = 20) {
  const std::string path = "/tmp/kiv-prof-bench-" + std::to_string(::getpid()) + ".lua";
  std::ofstream(path, std::ios::binary) << text;
  const std::string cmd = "lua5.1 -e 'local best = 1e9; for i = 1, " + std::to_string(rounds) +
                          " do local t = os.clock(); dofile(\"" + path +
                          "\"); local d = os.clock() - t; if d < best then best = d end end; print(best)' 2>/dev/null";
  double seconds = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    pclose(p);
  }
  std::remove(path.c_str());
  return seconds;
}

// The crafting profession with the most recipes in the tables.
inline std::string largest_crafting(const kiv::ProfData& data) {
  std::string largest;
  std::size_t most = 0;
  for (const auto& [name, p] : data.professions)
    if (p.kind == "crafting" && p.recipes.size() > most) {
      most = p.recipes.size();
      largest = name;
    }
  return largest;
}

// Best processor time of `rounds` runs of fn, in seconds: the time of every
// thread of this process, on the clock lua5.1's os.clock() reads (std::clock),
// so that a ratio against lua_dofile_seconds sets like beside like. Wall time
// would count the time other programs on a busy machine hold the processor
// against our side alone.
template <class Fn>
double best_cpu_seconds(Fn fn, int rounds = 20) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const std::clock_t t0 = std::clock();
    fn();
    const double d = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    if (d < best) best = d;
  }
  return best;
}

// Best wall time of `rounds` runs of fn, in seconds.
template <class Fn>
double best_seconds(Fn fn, int rounds = 20) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (d < best) best = d;
  }
  return best;
}

}  // namespace profbench
