// The argument helpers of kivtool's commands: numbers read whole from one
// word, and "--name VALUE" options beside lone flags and plain words.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kivtool {

// A decimal integer filling the whole word (leading blanks and a sign
// allowed) that fits in a long long.
inline bool parse_whole(const std::string& word, long long& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  if (end == word.c_str() || *end != '\0' || errno != 0) return false;
  out = v;
  return true;
}

// The same, within [lo, hi].
inline bool parse_int(const std::string& word, int& out, long long lo = -1000000000LL, long long hi = 1000000000LL) {
  long long v = 0;
  if (!parse_whole(word, v) || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// A decimal number filling the whole word (anything strtod reads, infinity
// and out-of-range values included).
inline bool parse_number(const std::string& word, double& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0') return false;
  out = v;
  return true;
}

// The same, but only a finite number strtod reads without a range error.
inline bool parse_finite(const std::string& word, double& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// A command's words sorted: "--name VALUE" options (each at most once), lone
// flags, and the other words in order.
struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::string> flags;
  std::vector<std::string> rest;

  bool has(const std::string& flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

// False for an option given twice or without its value, and for a word
// starting "--" that is neither an option nor a flag.
inline bool parse_options(const std::vector<std::string>& args, const std::vector<std::string>& with_value,
                          const std::vector<std::string>& lone, Options& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (std::find(with_value.begin(), with_value.end(), a) != with_value.end()) {
      if (i + 1 >= args.size() || out.values.count(a)) return false;
      out.values[a] = args[++i];
    } else if (std::find(lone.begin(), lone.end(), a) != lone.end()) {
      out.flags.push_back(a);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return false;
    } else {
      out.rest.push_back(a);
    }
  }
  return true;
}

}  // namespace kivtool
