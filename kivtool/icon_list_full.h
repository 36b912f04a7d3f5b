// The icon list answer through the full JSON reader, for the few answers
// outside the plain form that kivtool's own reader leaves undecided. Only
// kivtool-qt holds that reader (it is Qt's); kivtool hands such an answer on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivtool {

// What icon-list prints of an accepted answer.
struct IconListFacts {
  std::string region;
  long long updated = 0;
  std::size_t icons = 0;
};

// Reads an answer whole; empty when it is refused.
using FullIconListReader = std::optional<IconListFacts> (*)(std::string_view answer);

// Set by kivtool-qt's icon commands when they load; null in kivtool.
FullIconListReader& full_icon_list_reader();

}  // namespace kivtool
