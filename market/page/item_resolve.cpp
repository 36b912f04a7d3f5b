#include "market/page/item_resolve.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivui::auc {

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Eight bytes at a time: the catalog holds some 100,000 names.
bool is_ascii(std::string_view s) {
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    high |= word;
  }
  for (; i < s.size(); ++i) high |= static_cast<unsigned char>(s[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

// The text as a decimal integer with an optional sign. Returns false for any
// other text. A number too large for the valid range is held at a value that
// no item id has, so a long digit run can never overflow.
bool whole_number(const QString& text, long long& out) {
  qsizetype i = 0;
  bool negative = false;
  if (text.size() > 0 && (text[0] == u'+' || text[0] == u'-')) {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i >= text.size()) return false;
  long long value = 0;
  constexpr long long kCap = 100000000;  // above every item id
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9') return false;
    if (value < kCap) value = value * 10 + (c - u'0');
  }
  out = negative ? -value : value;
  return true;
}

// Case-insensitive (ASCII letters) search of a lower-case ASCII needle in an
// ASCII haystack.
bool contains_ascii(std::string_view hay, std::string_view lower_needle) {
  const std::size_t n = lower_needle.size();
  if (n > hay.size()) return false;
  const std::size_t starts = hay.size() - n + 1;  // places the needle can begin
  auto rest_at = [&](std::size_t i) {
    std::size_t k = 1;
    while (k < n && lower_ascii(hay[i + k]) == lower_needle[k]) ++k;
    return k == n;
  };
  // A first letter is found in either case by setting the case bit, which
  // maps no other byte onto a lower-case letter.
  const char first = lower_needle[0];
  const char mask = first >= 'a' && first <= 'z' ? 0x20 : 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen places at a time; each load ends inside the name.
  const __m128i want = _mm_set1_epi8(first);
  const __m128i fold = _mm_set1_epi8(mask);
  for (; i + 16 <= starts; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, fold), want)));
    for (; bits != 0; bits &= bits - 1)
      if (rest_at(i + static_cast<std::size_t>(__builtin_ctz(bits)))) return true;
  }
#endif
  for (; i < starts; ++i)
    if (static_cast<char>(hay[i] | mask) == first && rest_at(i)) return true;
  return false;
}

bool equal_ascii(std::string_view name, std::string_view lower_needle) {
  if (name.size() != lower_needle.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lower_ascii(name[i]) != lower_needle[i]) return false;
  return true;
}

}  // namespace

long long resolve_item(const kiv::AuctionSnapshot* snapshot, const QString& typed) {
  const QString text = typed.trimmed();
  if (text.isEmpty()) return 0;
  long long number = 0;
  if (whole_number(text, number)) return qv::v2_item_id_valid(number) ? number : 0;
  if (snapshot == nullptr || !snapshot->catalog || snapshot->catalog->items.empty()) return 0;

  // Names are compared as Qt compares ignoring case. Both sides in plain
  // ASCII (the usual case) take a byte path that gives the same answer
  // without converting every name; anything else goes through QString.
  const QByteArray utf8 = text.toUtf8();
  const bool needle_ascii = is_ascii(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  std::string lower;
  if (needle_ascii) {
    lower.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    for (char& c : lower) c = lower_ascii(c);
  }

  long long partial = 0;
  int partial_count = 0;
  for (const qv::V2CatalogItem& entry : snapshot->catalog->items) {
    const std::string_view name = entry.name;
    bool equal = false;
    bool contains = false;
    if (needle_ascii && is_ascii(name)) {
      equal = equal_ascii(name, lower);
      contains = !equal && contains_ascii(name, lower);
    } else {
      const QString q = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
      equal = q.compare(text, Qt::CaseInsensitive) == 0;
      contains = !equal && q.contains(text, Qt::CaseInsensitive);
    }
    if (equal) return entry.item_id;
    if (contains) {
      if (partial_count == 0) partial = entry.item_id;
      ++partial_count;
    }
  }
  return partial_count == 1 ? partial : 0;
}

}  // namespace kivui::auc
