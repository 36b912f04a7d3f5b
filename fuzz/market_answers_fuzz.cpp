// Fuzz target of the price server answer readers: any bytes give a record or
// one error text, never a crash; a record read, purged and written back as
// normalised text reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "market/market_answers.h"
#include "market/market_text.h"

namespace {

template <class Rec, class Read, class Purge, class Write>
void check(std::string_view text, Read read, Purge purge, Write write) {
  std::string error;
  std::optional<Rec> rec = read(text, &error);
  if (!rec) {
    if (error.empty()) std::abort();  // a refusal always has its text
    return;
  }
  purge(*rec, 1700000000.0);
  const std::string out = write(*rec);
  std::string again;
  std::optional<Rec> back = read(out, &again);
  // A text written with keys the server left out may outgrow its reader's cap.
  if (!back) {
    if (again.find("empty or too big") == std::string::npos) std::abort();
    return;
  }
  if (!(*back == *rec)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the reader.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      check<qv::V2Houses>(
          text, [](std::string_view t, std::string* e) { return qv::v2_houses_from_answer(t, e); }, qv::v2_purge_houses,
          qv::v2_houses_json);
      break;
    case 1:
      check<qv::V2Summary>(
          text, [](std::string_view t, std::string* e) { return qv::v2_summary_from_answer(t, "12-horde", e); },
          qv::v2_purge_summary, qv::v2_summary_json);
      break;
    case 2:
      check<qv::V2ItemHistory>(
          text, [](std::string_view t, std::string* e) { return qv::v2_history_from_answer(t, "12-horde", 25, e); },
          qv::v2_purge_history, qv::v2_history_json);
      break;
    default:
      check<qv::V2Catalog>(
          text, [](std::string_view t, std::string* e) { return qv::v2_catalog_from_answer(t, e); },
          qv::v2_purge_catalog, qv::v2_catalog_json);
      break;
  }
  return 0;
}
