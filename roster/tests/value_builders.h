// Small builders of saved-data values for the roster tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "core/value.h"

namespace rostertest {

inline qv::Value tbl(std::initializer_list<std::pair<qv::Value, qv::Value>> kv) {
  qv::Table t;
  for (const auto& [k, v] : kv) t.set(k, v);
  return qv::table_value(std::move(t));
}

// DovraneSuiteDB with one character's alts entry.
inline qv::Value suite_with_alts(const std::string& realm, const std::string& name, const qv::Value& entry) {
  return tbl({{"alts", tbl({{"realms", tbl({{realm, tbl({{name, entry}})}})}})}});
}

}  // namespace rostertest
