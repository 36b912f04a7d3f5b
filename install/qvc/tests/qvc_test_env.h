// Small helpers shared by the qv_ library tests.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/qvc/qv.h"

namespace qvtest {

// Sets (or with nullopt unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Takes a heap text of the library: its value, or nullopt for null.
inline std::optional<std::string> take(char* s) {
  if (!s) return std::nullopt;
  std::string v(s);
  std::free(s);
  return v;
}

// An owned qv_list.
struct List {
  qv_list l{};
  ~List() { qv_list_free(&l); }
  std::vector<std::string> items() const {
    std::vector<std::string> v;
    for (int i = 0; i < l.count; i++) v.emplace_back(l.items[i]);
    return v;
  }
};

}  // namespace qvtest
