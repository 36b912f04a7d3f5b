// The argument helpers of kivtool's commands: numbers read whole from one
// word, and "--name VALUE" options beside lone flags and plain words.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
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

// parse_int as a reader for Options::read.
inline auto int_within(long long lo = -1000000000LL, long long hi = 1000000000LL) {
  return [lo, hi](const std::string& word, int& out) { return parse_int(word, out, lo, hi); };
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

// A command's words sorted: the values of its options, its lone flags, and
// the other words in order.
struct Options {
  std::map<std::string, std::string> values;              // "--name VALUE" options
  std::map<std::string, std::vector<std::string>> lists;  // repeated and several-value options
  std::vector<std::string> flags;
  std::vector<std::string> rest;

  bool has(const std::string& flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
  // Whether a "--name VALUE" option was given, and its value ("" when not).
  bool given(const std::string& name) const { return values.count(name) > 0; }
  std::string get(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  }
  // The value of a "--name VALUE" option, or none when it was not given.
  std::optional<std::string> value_if(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // Whether the "--name VALUE" option is absent or its value reads with
  // parse (e.g. parse_finite) into out.
  template <class T, class Parse>
  bool read(const std::string& name, T& out, Parse parse) const {
    const auto it = values.find(name);
    return it == values.end() || parse(it->second, out);
  }
  // The values given for a repeated or several-value option (none when absent).
  const std::vector<std::string>& all(const std::string& name) const {
    static const std::vector<std::string> none;
    const auto it = lists.find(name);
    return it == lists.end() ? none : it->second;
  }
};

// What a command takes beside its plain words.
struct OptionRules {
  std::vector<std::string> with_value{};             // "--name VALUE", at most once (in values)
  std::vector<std::string> lone{};                   // "--name" alone, in flags
  std::vector<std::string> repeated{};               // "--name VALUE" any number of times, each kept (in lists)
  std::map<std::string, std::size_t> with_values{};  // "--name V1 .. Vn", at most once (in lists)
  bool front_only = false;                           // options only before the first plain word, which ends them
};

// False for an option given twice (unless repeated) or without all its
// values, and for a word starting "--" that the rules do not name. With
// front_only the words from the first plain one on are all plain words.
inline bool parse_options(const std::vector<std::string>& args, const OptionRules& rules, Options& out) {
  auto named = [](const std::vector<std::string>& names, const std::string& a) {
    return std::find(names.begin(), names.end(), a) != names.end();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::size_t left = args.size() - i - 1;
    if (named(rules.with_value, a)) {
      if (left < 1 || out.values.count(a)) return false;
      out.values[a] = args[++i];
    } else if (named(rules.repeated, a)) {
      if (left < 1) return false;
      out.lists[a].push_back(args[++i]);
    } else if (const auto several = rules.with_values.find(a); several != rules.with_values.end()) {
      if (left < several->second || out.lists.count(a)) return false;
      out.lists[a].assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1),
                          args.begin() + static_cast<std::ptrdiff_t>(i + 1 + several->second));
      i += several->second;
    } else if (named(rules.lone, a)) {
      out.flags.push_back(a);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return false;
    } else if (rules.front_only) {
      out.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    } else {
      out.rest.push_back(a);
    }
  }
  return true;
}

inline bool parse_options(const std::vector<std::string>& args, const std::vector<std::string>& with_value,
                          const std::vector<std::string>& lone, Options& out) {
  return parse_options(args, OptionRules{.with_value = with_value, .lone = lone}, out);
}

// A size written "WxH" with both sides whole numbers within [lo, hi].
inline bool parse_size(const std::string& word, int lo, int hi, int& width, int& height) {
  const std::size_t x = word.find('x');
  int w = 0, h = 0;
  if (x == std::string::npos || !parse_int(word.substr(0, x), w, lo, hi) || !parse_int(word.substr(x + 1), h, lo, hi))
    return false;
  width = w;
  height = h;
  return true;
}

}  // namespace kivtool
