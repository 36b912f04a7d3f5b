// Fuzz target of the market scanners and the icon address check: scanning
// never reads past the text, a string quoted as the market texts quote it
// reads back as the same bytes, and an accepted icon address keeps its file
// part inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.h"
#include "market/icon_address.h"
#include "market/market_answers.h"
#include "market/market_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::size_t pos = 0;
  std::string out;
  if (qv::scan_json_string(text, pos, out, 4096)) {
    if (pos > text.size() || out.size() > 4096) std::abort();
    const std::string quoted = qv::json_quoted(out, qv::JsonBadBytes::Keep);
    std::size_t p2 = 0;
    std::string again;
    if (!qv::scan_json_string(quoted, p2, again, 4096) || again != out || p2 != quoted.size()) std::abort();
  }
  pos = 0;
  std::int64_t n = 0;
  if (qv::scan_whole_number(text, pos, n, true)) {
    if (pos > text.size() || n > 999999999999999LL || n < -999999999999999LL) std::abort();
  }
  if (std::optional<std::size_t> at = qv::find_top_array(text, "items")) {
    if (*at >= text.size() || text[*at] != '[') std::abort();
  }

  std::optional<std::string_view> part = qv::icon_file_part(text);
  if (part) {
    if (part->data() < text.data() || part->data() + part->size() != text.data() + text.size()) std::abort();
    if (part->size() < 5 || part->size() > 100 || text.size() > 200) std::abort();
    const std::string name = qv::icon_file_name(text);
    if (name.size() != part->size() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
      std::abort();
  } else if (!qv::icon_file_name(text).empty()) {
    std::abort();
  }
  return 0;
}
