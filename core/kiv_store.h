// The program's own store: small named documents in the data folder, each a
// file "<name>.lua" holding exactly one assignment "DovraneKivData = { ... }"
// in the game's SavedVariables text format. Every name is checked, a data
// folder inside a game folder is refused, a document that cannot be read is
// never written over, and a document is replaced whole and read back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/lua_reader.h"
#include "core/platform.h"
#include "core/value.h"

namespace qv {

enum class StoreStatus : int {
  ok = 0,            // loaded, or saved
  missing = 1,       // no document of that name (load only)
  not_a_store = 2,   // bad name, refused data folder, or (save) not a table
  unreadable = 3,    // there but unreadable or damaged; save leaves it alone
  write_failed = 4,  // the new file could not be made, moved or read back
};

struct StoreLoadResult {
  StoreStatus status = StoreStatus::missing;
  std::string message;  // empty for ok and missing
  Value value;          // always a table: the document's, or a new empty one
};

struct StoreSaveResult {
  StoreStatus status = StoreStatus::ok;
  std::string message;  // "saved" on success
};

// 1 to 64 bytes, each an ASCII letter, digit, '_' or '-'.
bool valid_store_name(std::string_view name);

// The caps every document is read and written under: the whole file, and the
// parse limits of the SavedVariables reader.
inline constexpr std::size_t kStoreMaxBytes = 33554432;  // 32 MiB
ParseLimits store_parse_limits();

class KivStore {
 public:
  // fs is not owned and must outlive the store.
  KivStore(const IFileSystem* fs, std::string data_dir) : fs_(fs), data_dir_(std::move(data_dir)) {}

  const IFileSystem* fs() const { return fs_; }
  const std::string& data_dir() const { return data_dir_; }

  // Whether the data folder may be used at all: absolute, no "." or "..",
  // and not inside a game folder (a version folder "_..._" with a game word,
  // "WTF", "World of Warcraft", "Interface/AddOns"; case ignored).
  bool data_dir_allowed() const;
  // Whether the data folder is an absolute path (a relative one is refused).
  bool data_dir_absolute() const;
  // join_path(data folder, name + ".lua"); checks nothing.
  std::string path_of(std::string_view name) const;

  StoreLoadResult load(std::string_view name) const;
  // Replaces the document whole with value (a table). only_if_new refuses
  // when the document exists by now (for owners whose load found it missing).
  StoreSaveResult save(std::string_view name, const Value& value, bool only_if_new) const;

  // The document's lock for a read-change-write (load, change, save) that no
  // other process's or thread's may interleave with: a flock on the hidden
  // file ".<name>.lua.lock" in the data folder, which is made first. Nothing
  // is held for a bad name or a refused data folder. Take the locks of
  // several documents in one fixed order.
  FileLock lock(std::string_view name) const;

 private:
  // The message of a refused load or save of `name`.
  std::string refusal(std::string_view name) const;
  const IFileSystem* fs_;
  std::string data_dir_;
};

}  // namespace qv
