// Small helpers of the price tests: a store in a temporary data folder and
// Lua-text values.
#pragma once

#include <memory>
#include <string>

#include "core/kiv_store.h"
#include "core/lua_reader.h"
#include "core/platform.h"
#include "testsupport/tempdir.h"

namespace pricetest {

// The value of a Lua value text ("{ a = 1 }").
inline qv::Value lua(const std::string& value_text) {
  auto out = qv::parse_saved_variables("X = " + value_text);
  if (!out.file || out.file->assignments.empty()) return qv::Value();
  return out.file->assignments.at(0).value;
}

struct StoreDir {
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  std::string data = tmp.sub("data");
  qv::KivStore store{fs.get(), data};

  std::string doc_path(const std::string& name) const { return store.path_of(name); }
  void put(const std::string& name, const std::string& lua_table) const {
    auto r = store.save(name, lua(lua_table), false);
    if (r.status != qv::StoreStatus::ok) throw std::runtime_error("could not save " + name + ": " + r.message);
  }
  void put_raw(const std::string& name, const std::string& bytes) const { tmp.write("data/" + name + ".lua", bytes); }
  std::string raw(const std::string& name) const { return kivtest::TempDir::read(doc_path(name)); }
  qv::Value get(const std::string& name) const { return store.load(name).value; }
};

}  // namespace pricetest
