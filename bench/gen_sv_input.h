// The saved files that checks outside the project time this program on, made
// by the shared generator (gen_sv.py beside the project, or the script named
// by KIV_GEN_SV) into the temporary folder once per run, so that a benchmark
// times both sides on exactly those bytes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kivbench {

// The path of the file `gen_sv.py STYLE SCALE SEED` writes, made on first
// use; empty when the generator or python3 cannot be run.
inline std::string gen_sv_file(const std::string& style, int scale, int seed) {
  const char* env = std::getenv("KIV_GEN_SV");
  const std::string script = env && *env ? std::string(env) : std::string(KIV_GEN_SV);
  if (!std::filesystem::exists(script)) return std::string();
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("kiv-bench-gen-sv-" + style + "-" + std::to_string(scale) + "-" + std::to_string(seed) + ".lua"))
          .string();
  const std::string command = "python3 '" + script + "' " + style + " " + std::to_string(scale) + " " +
                              std::to_string(seed) + " > '" + path + "'";
  if (std::system(command.c_str()) != 0) return std::string();
  return path;
}

}  // namespace kivbench
