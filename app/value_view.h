// Turns saved values into a bounded tree of display texts for the saved-data
// page: at most 500 children per table, one node budget shared by a whole
// file, and strings cut after 2,000 bytes on a character boundary.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/value.h"

namespace kiv {

struct ValueNode {
  std::string label;  // the key, first column
  std::string text;   // the value, second column
  std::vector<ValueNode> children;
};

// Most children one table shows before its "..." child.
inline constexpr std::size_t kMaxChildren = 500;
// Longest string shown whole, in bytes.
inline constexpr std::size_t kMaxShownString = 2000;
// Entry nodes shown for one whole file.
inline constexpr std::size_t kFileNodeBudget = 20000;

// Fills node.text and node.children from value. budget is shared by the
// whole file and lowered by one per entry shown; cut is set when anything was
// left out.
void render_value(ValueNode& node, const qv::Value& value, std::size_t& budget, bool& cut);

// A number as the tree shows it: "%.0f" when whole, finite and below 1e15 in
// magnitude, else "%.14g" (always with "." as the decimal point).
std::string number_text(double n);

}  // namespace kiv
