// load_prof_data on arbitrary text, and on valid Lua whose keys are the
// table format's own with values of random kinds. Never a crash or a throw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "professions/prof_data.h"

namespace {

// Fuzz bytes become input for load_prof_data, whose result is dropped, so only a crash or an
// escaping exception fails. One cursor is passed by reference through table and value, which call
// each other, so the same input always builds the same text. Once the bytes run out next gives 0:
// a new table closes empty, and an entry still owed to an open one becomes ["format"] = -300.
struct Bytes {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t next() {
    if (!n) return 0;
    --n;
    return *p++;
  }
};

const char* const kKeys[] = {"format",          "game",         "order",      "secondary",   "engine",
                             "professions",     "items",        "maxSegment", "reliability", "secondsPerCraft",
                             "catchesPerPoint", "from",         "to",         "catches",     "kind",
                             "ranks",           "max",          "minLevel",   "fee",         "recipes",
                             "smelting",        "nodes",        "zones",      "reagents",    "learn",
                             "yellow",          "grey",         "count",      "makes",       "tools",
                             "forever",         "foreverGates", "sidePrice",  "farm",        "name",
                             "vendorSides",     "Mining",       "Alchemy",    "A",           "H"};

void value(Bytes& b, std::string& out, int depth);

// Keys are picked independently, so one table may repeat a key or mix named, numbered (-20 to 235)
// and positional entries.
void table(Bytes& b, std::string& out, int depth) {
  out += "{";
  const int n = b.next() % 6;
  for (int i = 0; i < n; ++i) {
    switch (b.next() % 3) {
      case 0: out += "[\"" + std::string(kKeys[b.next() % (sizeof kKeys / sizeof *kKeys)]) + "\"] = "; break;
      case 1: out += "[" + std::to_string(static_cast<int>(b.next()) - 20) + "] = "; break;
      default: break;  // array item
    }
    value(b, out, depth + 1);
    out += ",";
  }
  out += "}";
}

void value(Bytes& b, std::string& out, int depth) {
  // Past depth 6 the table case drops out, which bounds the recursion: the outermost table has
  // depth 0, so at most seven nest.
  switch (depth > 6 ? b.next() % 4 : b.next() % 6) {
    case 0: out += std::to_string(static_cast<int>(b.next()) * 7 - 300); break;
    case 1: out += b.next() % 2 ? "true" : "false"; break;
    case 2: out += "\"" + std::string(kKeys[b.next() % (sizeof kKeys / sizeof *kKeys)]) + "\""; break;
    case 3: out += b.next() % 2 ? "1e300" : "-0.5"; break;
    default: table(b, out, depth); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The raw branch keeps the selector byte, so a text starting with D (68, even) is read as it
  // stands.
  if (size && data[0] % 2) {
    Bytes b{data + 1, size - 1};
    std::string text = "DovraneKivProfessions = ";
    table(b, text, 0);
    (void)kiv::load_prof_data(text);
  } else {
    (void)kiv::load_prof_data(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}
