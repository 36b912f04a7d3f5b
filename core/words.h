// The text record every core operation hands back to the window.
#pragma once

#include <string>
#include <vector>

namespace kiv {

// One sentence saying what happened (shown first, emphasised), then the details.
struct Words {
  std::string headline;
  std::vector<std::string> lines;

  bool operator==(const Words&) const = default;
};

}  // namespace kiv
