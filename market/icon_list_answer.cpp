#include "market/icon_list_answer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/json.h"
#include "market/icon_address.h"
#include "market/market_records.h"
#include "prices/price_checks.h"

namespace qv {

namespace {

// The list answer read in one pass without a document tree, for answers in
// the plain form servers send: printable ASCII strings with the standard
// escapes, whole numbers of at most 15 digits, true, false and null, no
// repeated top-level names and no deep nesting. Every answer of that form
// reads the same here as through a full JSON reader (Qt's); an answer
// outside it (or broken) is left to that reader, so the outcome never
// differs.
class PlainListScan {
 public:
  explicit PlainListScan(std::string_view text) : begin_(text.data()), p_(begin_), e_(begin_ + text.size()) {
    entries_.reserve(text.size() / 64);
  }

  // NotPlain when the answer is not of the plain form; else the outcome,
  // with the list in `out` when accepted.
  IconListRead run(IconListAnswer& out) {
    space();
    if (p_ >= e_ || *p_ != '{') return IconListRead::NotPlain;
    ++p_;
    bool seen[4] = {};
    space();
    if (p_ < e_ && *p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        key_.clear();
        bool ascii = true;
        if (!name(&key_, ascii)) return IconListRead::NotPlain;
        const int which = !ascii              ? -1
                          : key_ == "format"  ? 0
                          : key_ == "region"  ? 1
                          : key_ == "updated" ? 2
                          : key_ == "icons"   ? 3
                                              : -1;
        if (which >= 0) {
          if (seen[which]) return IconListRead::NotPlain;  // the full reader knows which one counts
          seen[which] = true;
        }
        bool ok = false;
        switch (which) {
          case 0: ok = top_value(format_); break;
          case 1: ok = top_value(region_); break;
          case 2: ok = top_value(updated_); break;
          case 3: ok = icons(); break;
          default: ok = skip(1); break;
        }
        if (!ok) return IconListRead::NotPlain;
        bool broken = false;
        if (more('}', broken)) continue;
        if (broken) return IconListRead::NotPlain;
        break;
      }
    }
    space();
    if (p_ != e_) return IconListRead::NotPlain;
    if (!region_ascii_) return IconListRead::NotPlain;
    return decide(out);
  }

 private:
  enum class Kind { Other, Number, String };
  struct Entry {
    bool pair = false;  // an array of exactly two values
    Kind first = Kind::Other;
    Kind second = Kind::Other;
    bool in_pool = false;  // the address lies in pool_, else in the answer
    double id = 0;
    std::size_t from = 0;
    std::size_t size = 0;
  };
  struct Top {
    bool present = false;
    Kind kind = Kind::Other;
    double number = 0;
    std::string text;
  };

  static constexpr int kMaxDepth = 64;

  void space() {
    while (p_ < e_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // After a member or element: true past a ",", false past the closing
  // bracket; `broken` is set when neither follows.
  bool more(char close, bool& broken) {
    space();
    if (p_ < e_ && *p_ == ',') {
      ++p_;
      space();
      return true;
    }
    if (p_ < e_ && *p_ == close)
      ++p_;
    else
      broken = true;
    return false;
  }

  // A string at the opening quote; its text is appended to out when given,
  // and ascii turns false when an escape names a character above 0x7F.
  // Escapes are read by the program's own JSON reader, which takes a subset
  // of what the full reader takes (and reads it alike).
  bool string(std::string* out, bool& ascii) {
    ++p_;
    const char* run = p_;
    for (;;) {
      if (p_ >= e_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (out) out->append(run, p_);
        ++p_;
        return true;
      }
      if (c < 0x20 || c >= 0x7F) return false;
      if (c != '\\') {
        ++p_;
        continue;
      }
      if (out) out->append(run, p_);
      std::string& into = out ? *out : escaped_;
      const std::size_t from = into.size();
      const char* next = decode_json_escape(p_ + 1, e_, into);
      if (!next) return false;  // not of the plain form: the full reader decides
      for (std::size_t k = from; k < into.size(); ++k)
        if (static_cast<unsigned char>(into[k]) >= 0x80) ascii = false;
      escaped_.clear();
      p_ = next;
      run = p_;
    }
  }

  // A member's name and the ":" after it.
  bool name(std::string* out, bool& ascii) {
    if (p_ >= e_ || *p_ != '"' || !string(out, ascii)) return false;
    space();
    if (p_ >= e_ || *p_ != ':') return false;
    ++p_;
    space();
    return true;
  }

  // A whole number of at most 15 digits, without fraction or exponent.
  bool number(double& out) {
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ >= e_) return false;
    long long v = 0;
    if (*p_ == '0') {
      ++p_;
    } else {
      int digits = 0;
      while (p_ < e_ && *p_ >= '0' && *p_ <= '9') {
        if (++digits > 15) return false;
        v = v * 10 + (*p_ - '0');
        ++p_;
      }
      if (digits == 0) return false;
    }
    if (p_ >= e_ || *p_ == '.' || *p_ == 'e' || *p_ == 'E' || (*p_ >= '0' && *p_ <= '9')) return false;
    out = static_cast<double>(negative ? -v : v);
    return true;
  }

  bool word(const char* w, std::size_t n) {
    // The full reader wants a byte after the word, which a whole answer has.
    if (static_cast<std::size_t>(e_ - p_) <= n || std::memcmp(p_, w, n) != 0) return false;
    p_ += n;
    return true;
  }

  // Any value, read and let go.
  bool skip(int depth) {
    if (p_ >= e_) return false;
    bool ascii = true;
    double n = 0;
    switch (*p_) {
      case '"': return string(nullptr, ascii);
      case 't': return word("true", 4);
      case 'f': return word("false", 5);
      case 'n': return word("null", 4);
      case '{': return container(depth, '}', true);
      case '[': return container(depth, ']', false);
      default: return (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) && number(n);
    }
  }

  bool container(int depth, char close, bool object) {
    if (depth + 1 > kMaxDepth) return false;
    ++p_;
    space();
    if (p_ < e_ && *p_ == close) {
      ++p_;
      return true;
    }
    for (;;) {
      bool ascii = true;
      if (object && !name(nullptr, ascii)) return false;
      if (!skip(depth + 1)) return false;
      bool broken = false;
      if (!more(close, broken)) return !broken;
    }
  }

  // One value of a top-level name, kept when a number or a string.
  bool top_value(Top& t) {
    t.present = true;
    if (p_ < e_ && *p_ == '"') {
      t.kind = Kind::String;
      bool ascii = true;
      if (!string(&t.text, ascii)) return false;
      if (!ascii) region_ascii_ = false;
      return true;
    }
    if (p_ < e_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) {
      t.kind = Kind::Number;
      return number(t.number);
    }
    return skip(1);
  }

  // An address string: a view of the answer itself when it holds no escape,
  // else its text in pool_.
  bool address(Entry& en) {
    const char* from = p_ + 1;
    const char* q = from;
    while (q < e_ && *q != '"' && *q != '\\' && static_cast<unsigned char>(*q) >= 0x20 &&
           static_cast<unsigned char>(*q) < 0x7F)
      ++q;
    if (q < e_ && *q == '"') {
      en.in_pool = false;
      en.from = static_cast<std::size_t>(from - begin_);
      en.size = static_cast<std::size_t>(q - from);
      p_ = q + 1;
      return true;
    }
    en.in_pool = true;
    en.from = pool_.size();
    bool ascii = true;
    if (!string(&pool_, ascii) || !ascii) return false;
    en.size = pool_.size() - en.from;
    return true;
  }

  // The value of "icons": when an array, each entry is noted.
  bool icons() {
    icons_present_ = true;
    if (p_ >= e_ || *p_ != '[') return skip(1);
    icons_array_ = true;
    ++p_;
    space();
    if (p_ < e_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      Entry en;
      if (p_ < e_ && *p_ == '[') {
        ++p_;
        space();
        int count = 0;
        if (p_ < e_ && *p_ == ']') {
          ++p_;
        } else {
          for (;;) {
            ++count;
            if (count == 1 && p_ < e_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'))) {
              en.first = Kind::Number;
              if (!number(en.id)) return false;
            } else if (count == 2 && p_ < e_ && *p_ == '"') {
              en.second = Kind::String;
              if (!address(en)) return false;
            } else if (!skip(3)) {
              return false;
            }
            bool broken = false;
            if (more(']', broken)) continue;
            if (broken) return false;
            break;
          }
        }
        en.pair = count == 2;
      } else if (!skip(2)) {
        return false;
      }
      entries_.push_back(en);
      bool broken = false;
      if (!more(']', broken)) return !broken;
    }
  }

  static bool whole(double d, double lo, double hi) { return std::floor(d) == d && d >= lo && d <= hi; }

  // The answer's rules, in the same order as the full reader applies them.
  IconListRead decide(IconListAnswer& out) const {
    if (!format_.present || format_.kind != Kind::Number || format_.number != 2.0) return IconListRead::Refused;
    if (!region_.present || region_.kind != Kind::String || !price_region_valid(region_.text))
      return IconListRead::Refused;
    if (!updated_.present || updated_.kind != Kind::Number || !whole(updated_.number, 1, 1e11))
      return IconListRead::Refused;
    if (!icons_present_ || !icons_array_ || entries_.size() > kIconListMaxEntries) return IconListRead::Refused;
    out.region = region_.text;
    out.updated = static_cast<long long>(updated_.number);
    // Room for every address taken, so that the text block is written once
    // and never regrown.
    std::size_t text_bytes = 0;
    for (const Entry& en : entries_)
      if (en.pair && en.second == Kind::String) text_bytes += en.size;
    out.icons.reserve(entries_.size(), text_bytes);
    for (const Entry& en : entries_) {
      if (!en.pair || en.first != Kind::Number || !whole(en.id, 1, 1e9) ||
          !v2_item_id_valid(static_cast<long long>(en.id)) || en.second != Kind::String)
        continue;
      const std::string_view address((en.in_pool ? pool_.data() : begin_) + en.from, en.size);
      if (!icon_address_allowed(address)) continue;
      out.icons.add(static_cast<long long>(en.id), address);
    }
    out.icons.finish();
    return IconListRead::Accepted;
  }

  const char* begin_;
  const char* p_;
  const char* e_;
  std::string key_;
  std::string escaped_;  // scratch for escapes in strings that are let go
  Top format_, region_, updated_;
  bool region_ascii_ = true;  // no escape above 0x7F in a kept top-level string
  bool icons_present_ = false;
  bool icons_array_ = false;
  std::vector<Entry> entries_;
  std::string pool_;  // the addresses, one after another
};

}  // namespace

const char* icon_list_read_name(IconListRead r) {
  switch (r) {
    case IconListRead::Accepted: return "accepted";
    case IconListRead::Refused: return "refused";
    case IconListRead::NotPlain: return "not plain";
  }
  return "unknown";
}

IconListScan scan_icon_list(std::string_view answer) {
  IconListScan out;
  if (answer.empty() || answer.size() > kIconListAnswerMaxBytes) {
    out.read = IconListRead::Refused;
    return out;
  }
  out.read = PlainListScan(answer).run(out.list);
  if (out.read != IconListRead::Accepted) out.list = {};
  return out;
}

void IconAddresses::clear() {
  index_.clear();
  index_.shrink_to_fit();
  text_.clear();
  text_.shrink_to_fit();
}

void IconAddresses::reserve(std::size_t n, std::size_t text_bytes) {
  index_.reserve(n);
  text_.reserve(text_bytes);
}

void IconAddresses::add(long long id, std::string_view address) {
  index_.push_back({id, static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(address.size())});
  text_.append(address);
}

void IconAddresses::finish() {
  // Sorted by id, keeping the last of each id (answers usually come sorted).
  auto by_id = [](const Slot& a, const Slot& b) { return a.id < b.id; };
  if (!std::is_sorted(index_.begin(), index_.end(), by_id)) std::stable_sort(index_.begin(), index_.end(), by_id);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < index_.size(); ++i) {
    if (kept > 0 && index_[kept - 1].id == index_[i].id)
      index_[kept - 1] = index_[i];
    else
      index_[kept++] = index_[i];
  }
  index_.resize(kept);
}

void IconAddresses::insert(long long id, std::string_view address) {
  const Slot slot{id, static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(address.size())};
  text_.append(address);
  auto it = std::lower_bound(index_.begin(), index_.end(), id, [](const Slot& s, long long v) { return s.id < v; });
  if (it != index_.end() && it->id == id)
    *it = slot;
  else
    index_.insert(it, slot);
}

const IconAddresses::Slot* IconAddresses::find(long long id) const {
  auto it = std::lower_bound(index_.begin(), index_.end(), id, [](const Slot& s, long long v) { return s.id < v; });
  return it != index_.end() && it->id == id ? &*it : nullptr;
}

std::string_view IconAddresses::value(long long id) const {
  const Slot* s = find(id);
  if (!s) return {};
  return {text_.data() + s->from, s->size};
}

}  // namespace qv
