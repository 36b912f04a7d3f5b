// One saved file of the add-on as the saved-data page shows it: the words
// above the tree and a bounded tree of display texts per top-level table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/value_view.h"
#include "core/saved_vars_reader.h"
#include "core/words.h"

namespace kiv {

struct SavedTableView {
  std::string name;  // the assigned name
  ValueNode root;    // its value; the root's label is the name too
};

struct SavedDataView {
  bool ok = false;  // the file was read and parsed
  // The read status; missing before anything is read.
  qv::ReadStatus status = qv::ReadStatus::missing;
  Words words;                         // shown above the tree
  std::string path;                    // full path of the file
  std::uint64_t size = 0;              // bytes of the file that was read
  bool cut = false;                    // some part of the tree was shortened
  std::vector<SavedTableView> tables;  // one per top-level assignment, in file order
};

// The words of a saved file opened for reading on the saved-data page.
Words read_words(qv::ReadStatus status);

}  // namespace kiv
