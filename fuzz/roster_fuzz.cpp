// Fuzz target of the character records: any saved-file text that parses is
// turned into records without a crash, and every record keeps the reader's
// limits; the link helpers take any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/lua_reader.h"
#include "roster/characters.h"

namespace {

// The bytes are used twice: directly as an item link, then as saved-file text whose two tables,
// where present, become character records. A text the parser refuses ends the run early without
// failing. Each record is then held to its limits through check, which traps in every build,
// unlike assert.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The length counts bytes, not characters. The loop variable must stay unsigned: as a signed char,
// UTF-8 bytes from 0x80 up would be negative and fail the control character test.
bool clean(const std::string& s, bool may_be_empty) {
  if (s.empty()) return may_be_empty;
  if (s.size() > 200) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::int64_t id = qv::item_id_from_link(text);
  check(id >= 0 && id <= 999999999999999LL);
  check(qv::item_name_from_link(text).size() <= size);

  qv::ParseLimits limits;
  limits.max_values = 20000;
  limits.max_string_bytes = 4096;
  limits.max_table_entries = 5000;
  const qv::ParseOutcome o = qv::parse_saved_variables(text, limits);
  if (!o.file) return 0;
  const qv::Assignment* suite = o.file->find("DovraneSuiteDB");
  const qv::Assignment* guide = o.file->find("DovraneGuideDB");
  const auto records =
      qv::characters_from_saved(suite ? &suite->value : nullptr, guide ? &guide->value : nullptr, "_forever_", "ACC");
  check(records.size() <= 2000);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& r = records[i];
    check(clean(r.name, false) && clean(r.realm, true));
    // Strictly less on realm, then name, proves both the order and that no pair occurs twice;
    // comparing neighbours is enough.
    if (i > 0) check(std::make_pair(records[i - 1].realm, records[i - 1].name) < std::make_pair(r.realm, r.name));
    check(r.last_seen >= r.saved_at && r.last_seen >= r.bags_saved_at);
    for (const auto* list : {&r.bags, &r.bank})
      for (const auto& b : *list) {
        check(b.id >= -100 && b.id <= 100 && b.size >= 0 && b.size <= 1000);
        for (const auto& s : b.slots) check(s.slot >= 1 && s.slot <= 1000 && s.item_id >= 1 && s.count >= 1);
      }
    // An id of 0 would fail here, so gear may hold only links that yield an item id.
    for (const auto& [slot, link] : r.gear) check(slot >= 0 && slot <= 30 && qv::item_id_from_link(link) > 0);
    check(r.skills.size() <= 500 && r.reputation.size() <= 1000 && r.primary_professions.size() <= 50);
    // A missing max is accepted, and the test before it keeps an empty optional from being read.
    for (const auto& rep : r.reputation) check(rep.standing >= 1 && rep.standing <= 8 && (!rep.max || *rep.max >= 1));
    if (r.mail)
      for (const auto& [item, count] : r.mail->items) check(item > 0 && count >= 1);
    // Equal times are allowed, and starting at 1 lets a history of no or one entry pass.
    for (std::size_t k = 1; k < r.gold_history.size(); ++k) check(r.gold_history[k - 1].time <= r.gold_history[k].time);
    qv::item_name_from_link(r.name);
  }
  return 0;
}
