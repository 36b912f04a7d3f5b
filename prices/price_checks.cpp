#include "prices/price_checks.h"

namespace qv {

bool price_etag_valid(std::string_view etag) {
  if (etag.empty() || etag.size() > 256) return false;
  for (unsigned char c : etag)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace qv
