#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <locale.h>
#include <memory>
#include <vector>

#include "core/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {
namespace {

constexpr int kMaxWriteDepth = 32;
constexpr int kMaxReadDepth = 15;

// ---------------------------------------------------------------- both

// The first byte from p on that a JSON string cannot hold as it stands: '"',
// '\\' or a control byte (below 0x20); with kAsciiOnly also 0x7F and every
// byte from 0x80 on. end when there is none. Sixteen bytes at a time where
// the processor can.
template <bool kAsciiOnly>
const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(b, quote), _mm_cmpeq_epi8(b, backslash));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(b, last_control), last_control));  // b <= 0x1F
    if constexpr (kAsciiOnly) {
      stop = _mm_or_si128(stop, _mm_cmplt_epi8(b, _mm_setzero_si128()));  // 0x80 and up
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(b, del));
    }
    if (const int mask = _mm_movemask_epi8(stop)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || (kAsciiOnly && c >= 0x7F)) break;
  }
  return p;
}

// ---------------------------------------------------------------- writing

void append_number(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out.append("null");
    return;
  }
  char buf[64];
  if (x == std::floor(x) && std::fabs(x) < 1e15) {  // exact as a whole number: written as one
    if (x == 0) {
      out.append(std::signbit(x) ? "-0" : "0");
      return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x));
    out.append(buf, r.ptr);
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
  double back = 0;
  auto b = std::from_chars(buf, r.ptr, back);
  if (b.ec != std::errc() || back != x) r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 17);
  out.append(buf, r.ptr);
}

// Whether the table's keys are exactly 1..n; fills by_index with the values
// in key order when they are.
bool as_array(const Table& t, std::vector<const Value*>& by_index) {
  const std::size_t n = t.size();
  by_index.assign(n, nullptr);
  for (const auto& e : t.entries()) {
    if (!e.key.is_number()) return false;
    double k = e.key.as_number();
    if (!(k >= 1 && k <= static_cast<double>(n)) || k != std::floor(k)) return false;
    std::size_t at = static_cast<std::size_t>(k) - 1;
    if (by_index[at]) return false;
    by_index[at] = &e.value;
  }
  return true;
}

// Keys 1, 2, ... n in this order (the usual list), or nothing (n = 0).
bool plain_list(const Table& t) {
  double k = 1;
  for (const auto& e : t.entries()) {
    if (!e.key.is_number() || e.key.as_number() != k) return false;
    k += 1;
  }
  return true;
}

class Writer {
 public:
  // sink: when given, takes the text written so far each time it has grown
  // past kPieceBytes, between two values (out is then left empty).
  explicit Writer(std::string& out, const std::function<void(std::string_view)>* sink = nullptr)
      : out_(out), sink_(sink) {}

  void value(const Value& v, int depth) {
    if (depth > kMaxWriteDepth) {
      out_.append("null");
      return;
    }
    switch (v.kind()) {
      case Value::Kind::Nil: out_.append("null"); return;
      case Value::Kind::Boolean: out_.append(v.as_bool() ? "true" : "false"); return;
      case Value::Kind::Number: append_number(out_, v.as_number()); return;
      case Value::Kind::String: append_json_quoted(out_, v.as_string()); return;
      case Value::Kind::Table: break;
    }
    const Table& t = v.as_table();
    if (plain_list(t)) {
      out_.push_back('[');
      bool first = true;
      for (const auto& e : t.entries()) {
        if (!first) out_.push_back(',');
        first = false;
        value(e.value, depth + 1);
        hand_over();
      }
      out_.push_back(']');
      return;
    }
    // Only a table whose keys are all numbers can still be an array (keys 1
    // to n in another order).
    bool all_numbers = true;
    for (const auto& e : t.entries()) {
      if (!e.key.is_number()) {
        all_numbers = false;
        break;
      }
    }
    if (all_numbers) {
      std::vector<const Value*> by_index;
      if (as_array(t, by_index)) {
        out_.push_back('[');
        for (std::size_t i = 0; i < by_index.size(); ++i) {
          if (i) out_.push_back(',');
          value(*by_index[i], depth + 1);
          hand_over();
        }
        out_.push_back(']');
        return;
      }
    }
    object(t, depth);
  }

 private:
  struct Member {
    std::string_view text;
    const Value* value;
    std::uint32_t at;  // the entry's place in the table
  };
  // What the last object written at a depth was keyed by (each key's
  // payload, all of them strings) and its entries' places in name order:
  // the objects of a list mostly have the very same keys.
  struct LastObject {
    std::vector<const void*> keys;
    std::vector<std::uint32_t> order;
    std::vector<std::string> quoted;  // in name order: the key as written, with its ':'
  };
  static constexpr std::size_t kPieceBytes = std::size_t(1) << 20;
  // Larger objects are seldom written twice alike: their keys are not kept.
  static constexpr std::size_t kRememberedMembers = 64;

  void hand_over() {
    if (sink_ && out_.size() >= kPieceBytes) {
      (*sink_)(out_);
      out_.clear();
    }
  }

  // Whether the table's keys are the last object's at this depth, key by key
  // (the same payloads, so the same texts).
  static bool keyed_as(const Table& t, const LastObject& last) {
    const auto& entries = t.entries();
    if (entries.size() != last.keys.size()) return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Value& k = entries[i].key;
      if (!k.is_string() || k.identity() != last.keys[i]) return false;
    }
    return true;
  }

  void object(const Table& t, int depth) {
    const auto& entries = t.entries();
    LastObject* last = depth >= 0 ? &last_[static_cast<std::size_t>(depth)] : nullptr;
    if (last && !last->keys.empty() && keyed_as(t, *last)) {
      out_.push_back('{');
      for (std::size_t i = 0; i < last->order.size(); ++i) {
        if (i) out_.push_back(',');
        out_.append(last->quoted[i]);
        value(entries[last->order[i]].value, depth + 1);
      }
      out_.push_back('}');
      return;
    }
    // The members of this depth, in a list kept from one table to the next.
    // (Depths below 0, which no caller uses, get lists of their own.)
    std::vector<Member> own_members;
    std::vector<std::string> own_texts;
    std::vector<Member>& members = depth >= 0 ? members_[static_cast<std::size_t>(depth)] : own_members;
    std::vector<std::string>& texts = depth >= 0 ? texts_[static_cast<std::size_t>(depth)] : own_texts;
    members.clear();
    texts.clear();
    texts.reserve(t.size());  // members point into it: it must not move
    bool all_strings = true;
    for (std::uint32_t at = 0; at < entries.size(); ++at) {
      const Table::Entry& e = entries[at];
      switch (e.key.kind()) {
        case Value::Kind::String: members.push_back({e.key.as_string(), &e.value, at}); break;
        case Value::Kind::Number:
          all_strings = false;
          texts.push_back(json_number_text(e.key.as_number()));
          members.push_back({texts.back(), &e.value, at});
          break;
        case Value::Kind::Boolean:
          all_strings = false;
          members.push_back({e.key.as_bool() ? std::string_view("true") : std::string_view("false"), &e.value, at});
          break;
        default: all_strings = false; break;  // a key JSON cannot name is left out
      }
    }
    // string_view compares bytes as unsigned char, a prefix first.
    std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.text < b.text; });
    if (last) {
      last->keys.clear();
      last->order.clear();
      if (all_strings && members.size() <= kRememberedMembers) {
        last->quoted.resize(members.size());
        for (const auto& e : entries) last->keys.push_back(e.key.identity());
        for (std::size_t i = 0; i < members.size(); ++i) {
          last->order.push_back(members[i].at);
          last->quoted[i].clear();
          append_json_quoted(last->quoted[i], members[i].text);
          last->quoted[i].push_back(':');
        }
      }
    }
    out_.push_back('{');
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!first) out_.push_back(',');
      first = false;
      const Member m = members[i];
      append_json_quoted(out_, m.text);
      out_.push_back(':');
      value(*m.value, depth + 1);
    }
    out_.push_back('}');
  }

  std::string& out_;
  const std::function<void(std::string_view)>* sink_;
  std::vector<Member> members_[kMaxWriteDepth + 1];
  std::vector<std::string> texts_[kMaxWriteDepth + 1];
  LastObject last_[kMaxWriteDepth + 1];
};

void write_value(std::string& out, const Value& v, int depth) {
  Writer w(out);
  w.value(v, depth);
}

// ---------------------------------------------------------------- reading

// Members of one object in first-appearance order. A repeated name keeps its
// place and takes the last value; a null removes the member (its entry stays
// with a nil value until the end, and a later member of the same name is
// appended anew). Lookups go through a hash of positions once the object is
// not tiny, so reading stays linear.
// Moves the entries that hold a value into a table of exactly their size and
// leaves scratch empty.
Table finish_entries(std::vector<Table::Entry>& scratch, detail::Arena* arena) {
  std::size_t n = 0;
  for (const auto& e : scratch) n += e.value.is_nil() ? 0 : 1;
  Table::Entries exact{detail::ArenaAlloc<Table::Entry>(arena)};
  exact.reserve(n);
  for (auto& e : scratch) {
    if (!e.value.is_nil()) exact.push_back(std::move(e));
  }
  scratch.clear();
  return Table::from_entries(std::move(exact));
}

class ObjectBuilder {
 public:
  // entries and slots are scratch space of the reader, reused between
  // objects of the same depth so that only the finished table allocates.
  ObjectBuilder(std::vector<Table::Entry>& entries, std::vector<std::uint32_t>& slots)
      : entries_(entries), slots_(slots) {
    entries_.clear();
    slots_.clear();
  }
  // name: a string value from the reader's pool (one payload per text).
  void set(Value&& name, Value&& value) {
    std::size_t pos = find(name);
    if (pos != kNone && !entries_[pos].value.is_nil()) {
      entries_[pos].value = std::move(value);
      return;
    }
    if (value.is_nil()) return;
    entries_.emplace_back();
    entries_.back().key = std::move(name);
    entries_.back().value = std::move(value);
    std::size_t at = entries_.size() - 1;
    if (!slots_.empty()) {
      if (entries_.size() * 2 > slots_.size()) {
        rebuild();
      } else {
        place(at, pos);
      }
    } else if (entries_.size() >= kHashFrom) {
      rebuild();
    }
  }
  Table finish(detail::Arena* arena) { return finish_entries(entries_, arena); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kHashFrom = 12;

  static std::size_t hash(const void* payload) {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(payload) * 0x9E3779B97F4A7C15ull) >> 32);
  }

  // Position of the latest entry of this name, or kNone.
  std::size_t find(const Value& name) const {
    const void* id = name.identity();
    if (slots_.empty()) {
      for (std::size_t i = entries_.size(); i-- > 0;)
        if (entries_[i].key.identity() == id) return i;
      return kNone;
    }
    std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash(id) & mask;; s = (s + 1) & mask) {
      std::uint32_t v = slots_[s];
      if (!v) return kNone;
      if (entries_[v - 1].key.identity() == id) return v - 1;
    }
  }
  // Points the slot of entry at's name to at (replacing old when given).
  void place(std::size_t at, std::size_t old) {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash(entries_[at].key.identity()) & mask;; s = (s + 1) & mask) {
      std::uint32_t v = slots_[s];
      if (!v || (old != kNone && v - 1 == old)) {
        slots_[s] = static_cast<std::uint32_t>(at + 1);
        return;
      }
    }
  }
  void rebuild() {
    std::size_t cap = 16;
    while (cap < entries_.size() * 4) cap *= 2;
    slots_.assign(cap, 0);
    std::size_t mask = cap - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const void* k = entries_[i].key.identity();
      for (std::size_t s = hash(k) & mask;; s = (s + 1) & mask) {
        std::uint32_t v = slots_[s];
        if (!v) {
          slots_[s] = static_cast<std::uint32_t>(i + 1);
          break;
        }
        if (entries_[v - 1].key.identity() == k) {  // a later entry of the same name wins
          slots_[s] = static_cast<std::uint32_t>(i + 1);
          break;
        }
      }
    }
  }

  std::vector<Table::Entry>& entries_;
  std::vector<std::uint32_t>& slots_;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p as a UTF-16 unit; false when they are not there.
bool hex4(const char* p, const char* end, std::uint32_t& unit) {
  if (end - p < 4) return false;
  unit = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(p[k]);
    if (h < 0) return false;
    unit = unit * 16 + static_cast<std::uint32_t>(h);
  }
  return true;
}

// Converts number text in the classic "C" form, whatever the locale; false
// for a result that is not finite. Underflow gives 0 or a subnormal number.
bool convert_number(const char* b, const char* e, double& out) {
  double v = 0;
  auto r = std::from_chars(b, e, v);
  if (r.ec == std::errc() && r.ptr == e) {
    out = v;
    return std::isfinite(v);
  }
  // Out of range: tell an underflow (kept as 0 or a subnormal) from an
  // overflow by converting again with strtod in the C locale.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string text(b, e);
  char* end = nullptr;
  v = strtod_l(text.c_str(), &end, c_locale);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

class Reader {
 public:
  Reader(const char* p, const char* end) : p_(p), end_(end), pool_(arena_.get()) {}

  void skip_blanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool at_end() const { return p_ == end_; }

  bool value(int depth, Value& out) {
    if (depth > kMaxReadDepth || p_ == end_) return false;
    switch (*p_) {
      case '"': return string(out);
      case '[': return array(depth, out);
      case '{': return object(depth, out);
      case 't': return literal("true", Value(true), out);
      case 'f': return literal("false", Value(false), out);
      case 'n': return literal("null", Value(), out);
      default: return number(out);
    }
  }

 private:
  bool literal(std::string_view word, Value v, Value& out) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    out = std::move(v);
    return true;
  }

  bool array(int depth, Value& out) {
    ++p_;
    skip_blanks();
    std::vector<Table::Entry>& entries = scratch_[depth];
    entries.clear();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      out = arena_table_value(arena_.get(), Table());
      return true;
    }
    double i = 1;
    for (;;) {
      skip_blanks();
      Value v;
      if (!value(depth + 1, v)) return false;
      if (!v.is_nil()) {
        entries.emplace_back();
        entries.back().key = Value(i);
        entries.back().value = std::move(v);
      }
      i += 1;
      skip_blanks();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        break;
      }
      return false;
    }
    out = arena_table_value(arena_.get(), finish_entries(entries, arena_.get()));
    return true;
  }

  bool object(int depth, Value& out) {
    ++p_;
    skip_blanks();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      out = arena_table_value(arena_.get(), Table());
      return true;
    }
    ObjectBuilder b(scratch_[depth], slots_[depth]);
    // Objects of a list mostly name their members alike, in the same order:
    // the name in the same place of the last object here is tried first.
    std::vector<Value>& names = names_[depth];
    for (std::size_t k = 0;; ++k) {
      skip_blanks();
      if (p_ == end_ || *p_ != '"') return false;
      Value name;
      if (!string(name, true, k < names.size() ? &names[k] : nullptr)) return false;  // one payload per name
      if (k >= names.size())
        names.push_back(name);
      else if (names[k].identity() != name.identity())
        names[k] = name;
      skip_blanks();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_blanks();
      Value v;
      if (!value(depth + 1, v)) return false;
      b.set(std::move(name), std::move(v));
      skip_blanks();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        break;
      }
      return false;
    }
    out = arena_table_value(arena_.get(), b.finish(arena_.get()));
    return true;
  }

  // At the opening quote; leaves p_ after the closing quote. Pooled: equal
  // strings share one payload.
  bool string(Value& out, bool pooled = false, const Value* same = nullptr) {
    ++p_;
    const char* run = p_;
    p_ = skip_plain<false>(p_, end_);
    if (p_ < end_ && *p_ == '"') {  // no escape: the bytes as they stand
      const std::string_view bytes(run, static_cast<std::size_t>(p_ - run));
      if (same && same->is_string() && same->as_string() == bytes)
        out = *same;
      else
        out = pooled ? pool_.make(bytes) : arena_string_value(arena_.get(), bytes);
      ++p_;
      return true;
    }
    p_ = run;
    std::string& s = escaped_;
    s.clear();
    if (!escaped(s)) return false;
    out = pooled ? pool_.make(s) : arena_string_value(arena_.get(), s);
    return true;
  }

  bool escaped(std::string& out) {
    for (;;) {
      const char* run = p_;
      p_ = skip_plain<false>(p_, end_);
      out.append(run, p_);
      if (p_ == end_) return false;
      char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') return false;  // a control byte
      p_ = decode_json_escape(p_ + 1, end_, out);
      if (p_ == nullptr) return false;
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(Value& out) {
    const char* b = p_;
    const char* q = p_;
    if (q < end_ && *q == '-') ++q;
    if (q == end_ || !digit(*q)) return false;
    if (*q == '0') {
      ++q;
    } else {
      while (q < end_ && digit(*q)) ++q;
    }
    const char* whole_end = q;
    bool whole = true;
    if (q < end_ && *q == '.') {
      whole = false;
      ++q;
      if (q == end_ || !digit(*q)) return false;
      while (q < end_ && digit(*q)) ++q;
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      whole = false;
      ++q;
      if (q < end_ && (*q == '+' || *q == '-')) ++q;
      if (q == end_ || !digit(*q)) return false;
      while (q < end_ && digit(*q)) ++q;
    }
    const bool negative = *b == '-';
    const char* digits = negative ? b + 1 : b;
    if (whole && whole_end - digits <= 15) {  // exact in a double: no rounding to do
      std::int64_t n = 0;
      for (const char* d = digits; d < whole_end; ++d) n = n * 10 + (*d - '0');
      p_ = q;
      out = Value(negative ? -static_cast<double>(n) : static_cast<double>(n));
      return true;
    }
    double v;
    if (!convert_number(b, q, v)) return false;
    p_ = q;
    out = Value(v);
    return true;
  }

  // First, so that it goes last: everything below may hold values made in it.
  detail::ReaderArena arena_;
  const char* p_;
  const char* end_;
  StringPool pool_;
  std::string escaped_;  // scratch for strings that hold escapes
  // Per depth: the entries of the table being read there.
  std::vector<Table::Entry> scratch_[kMaxReadDepth + 1];
  std::vector<std::uint32_t> slots_[kMaxReadDepth + 1];
  std::vector<Value> names_[kMaxReadDepth + 1];  // member names of the last object per depth
};

}  // namespace

std::string json_number_text(double x) {
  std::string out;
  append_number(out, x);
  return out;
}

void append_json_quoted(std::string& out, std::string_view bytes, JsonBadBytes bad) {
  static const char hex[] = "0123456789abcdef";
  const std::size_t size = bytes.size();
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes still to be copied as they are
  std::size_t i = 0;
  const char* const data = bytes.data();
  while (i < size) {
    i = static_cast<std::size_t>(skip_plain<true>(data + i, data + size) - data);
    if (i == size) break;
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      const std::size_t len = bad == JsonBadBytes::Keep ? 1 : utf8_sequence_length(bytes, i);
      if (len) {
        i += len;
        continue;
      }
    }
    out.append(bytes.data() + run, i - run);
    switch (c) {
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      default:
        if (c >= 0x80) {
          out.append("\xEF\xBF\xBD");
        } else {
          char esc[8] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], 0, 0};
          out.append(esc, 6);
        }
    }
    ++i;
    run = i;
  }
  out.append(bytes.data() + run, size - run);
  out.push_back('"');
}

std::string json_quoted(std::string_view bytes, JsonBadBytes bad) {
  std::string out;
  out.reserve(bytes.size() + 2);
  append_json_quoted(out, bytes, bad);
  return out;
}

void append_json(std::string& out, const Value& v, int depth) { write_value(out, v, depth); }

std::string to_json(const Value& v) {
  std::string out;
  append_json(out, v, 0);
  return out;
}

void write_json(const Value& v, const std::function<void(std::string_view)>& sink) {
  std::string piece;
  Writer w(piece, &sink);
  w.value(v, 0);
  if (!piece.empty()) sink(piece);
}

const char* decode_json_escape(const char* p, const char* end, std::string& out) {
  if (p == end) return nullptr;
  switch (*p++) {
    case '"': out.push_back('"'); return p;
    case '\\': out.push_back('\\'); return p;
    case '/': out.push_back('/'); return p;
    case 'b': out.push_back('\b'); return p;
    case 'f': out.push_back('\f'); return p;
    case 'n': out.push_back('\n'); return p;
    case 'r': out.push_back('\r'); return p;
    case 't': out.push_back('\t'); return p;
    case 'u': break;
    default: return nullptr;
  }
  std::uint32_t unit = 0;
  if (!hex4(p, end, unit)) return nullptr;
  p += 4;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return nullptr;  // a low half alone
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    std::uint32_t low = 0;
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, end, low)) return nullptr;
    if (low < 0xDC00 || low > 0xDFFF) return nullptr;
    p += 6;
    unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
  }
  append_utf8(out, unit);
  return p;
}

std::optional<Value> from_json(std::string_view text) {
  Reader r(text.data(), text.data() + text.size());
  r.skip_blanks();
  Value v;
  if (!r.value(0, v)) return std::nullopt;
  r.skip_blanks();
  if (!r.at_end()) return std::nullopt;
  return v;
}

}  // namespace qv
