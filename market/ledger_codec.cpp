/*
 * Turns ledger records into single comma-separated lines and back. Decoding cuts a line into at
 * most nine views, insists on a positive time in the first field and reads everything after it
 * leniently; encoding clamps the numbers and escapes the texts. An escaped text holds no comma, so
 * a line can be cut without any quoting rules. The field order is written out separately in each
 * encoder and decoder, and the two must change together.
 */
#include "market/ledger_codec.h"

#include <charconv>
#include <cmath>

namespace qv {
namespace {

// True for an empty view as well, so strict_number tests for emptiness itself.
bool all_digits(std::string_view f) {
  for (char c : f)
    if (c < '0' || c > '9') return false;
  return true;
}

// 1 to 15 ASCII digits; nothing otherwise.
std::optional<std::int64_t> strict_number(std::string_view f) {
  // Fifteen digits stay below 10^15, which fits 64 bits and converts to double exactly. Leading
  // zeros count toward the limit, and signs or spaces are refused.
  if (f.empty() || f.size() > 15 || !all_digits(f)) return std::nullopt;
  std::int64_t v = 0;
  for (char c : f) v = v * 10 + (c - '0');
  return v;
}

// Hands each comma-separated field of the line to take, empty ones too,
// at most `most` of them (the last one handed ends at the next comma).
template <class Take>
void each_field(std::string_view line, std::size_t most, Take take) {
  std::size_t start = 0;
  for (std::size_t n = 0; n < most; ++n) {
    const std::size_t comma = line.find(',', start);
    // No comma left means the rest is the last field, so "a," gives "a" and then an empty field,
    // and an empty line gives one empty field.
    if (comma == std::string_view::npos) {
      take(line.substr(start));
      return;
    }
    take(line.substr(start, comma - start));
    start = comma + 1;
  }
}

// The first nine fields of a line, all a record reads, without a list made.
struct Fields {
  // The decoders read indexes up to 8, so a record with a further field needs this raised. The
  // views point into the line, which must outlive them.
  static constexpr std::size_t kMax = 9;
  std::string_view at[kMax];
  std::size_t size = 0;

  explicit Fields(std::string_view line) {
    // At least one field is handed over even for an empty line, which is why the decoders may read
    // at[0] unchecked.
    each_field(line, kMax, [this](std::string_view f) { at[size++] = f; });
  }
};

std::int64_t lenient(const Fields& fields, std::size_t i) {
  // A missing field counts as 0, just like an empty or malformed one, so a short line still
  // decodes.
  if (i >= fields.size) return 0;
  return strict_number(fields.at[i]).value_or(0);
}

std::string text_at(const Fields& fields, std::size_t i) {
  return i < fields.size ? unescape_ledger_field(fields.at[i]) : std::string();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void put_number(std::string& out, std::int64_t v) {
  // A minus sign would make strict_number refuse the field when it is read back.
  if (v < 0) v = 0;
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void put_time(std::string& out, double t) {
  // Such a time becomes "0", which the decoders refuse as a record's time.
  if (!std::isfinite(t) || t < 0) {
    out.push_back('0');
    return;
  }
  // The largest finite double has 309 digits before the point, so fixed notation fits.
  char buf[400];
  // Floor comes first because a precision of 0 would round: 12.9 must give "12", not "13".
  auto r = std::to_chars(buf, buf + sizeof buf, std::floor(t), std::chars_format::fixed, 0);
  out.append(buf, r.ptr);
}

void put_text(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  // The cut counts bytes before escaping, so the written text can reach 360 bytes.
  const std::size_t n = text.size() < kLedgerTextMax ? text.size() : kLedgerTextMax;
  std::size_t run = 0;  // the first byte not yet written
  for (std::size_t i = 0; i < n; ++i) {
    // As a signed char, a byte from 128 up would be negative, pass the test below 32 and index
    // kHex out of range.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == '%' || c == ',' || c == ';' || c == '|' || c == 127) {
      // Plain bytes are copied in runs. For "a,b" the comma at 1 writes "a" and then "%2c", run
      // becomes 2, and the append after the loop writes "b".
      out.append(text.data() + run, i - run);
      const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      out.append(escaped, 3);
      run = i + 1;
    }
  }
  out.append(text.data() + run, n - run);
}

}  // namespace

std::string escape_ledger_text(std::string_view text) {
  std::string out;
  put_text(out, text);
  return out;
}

std::string unescape_ledger_field(std::string_view field) {
  if (field.find('%') == std::string_view::npos) return std::string(field);
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Both digits must lie inside the field, so a trailing "%2" is kept as it is.
    if (field[i] == '%' && i + 2 < field.size()) {
      int hi = hex_value(field[i + 1]);
      int lo = hex_value(field[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // With the loop's own step this passes all three bytes, and the decoded byte is not looked
        // at again: "%252c" gives "%2c", not a comma.
        i += 2;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::vector<std::string_view> split_ledger_fields(std::string_view line) {
  std::vector<std::string_view> out;
  each_field(line, std::string_view::npos, [&out](std::string_view f) { out.push_back(f); });
  return out;
}

std::optional<LedgerRow> decode_ledger_row(LedgerKind kind, std::string_view line) {
  const Fields f(line);
  // The time is the one field that can reject a row; the others fall back to 0 or an empty text.
  auto time = strict_number(f.at[0]);
  if (!time || *time <= 0) return std::nullopt;
  LedgerRow r;
  r.kind = kind;
  r.time = static_cast<double>(*time);
  r.item_id = lenient(f, 1);
  r.quantity = lenient(f, 2);
  r.price = lenient(f, 3);
  switch (kind) {
    case LedgerKind::Sold:
      r.received = lenient(f, 4);
      r.counterparty = text_at(f, 5);
      r.source = text_at(f, 6);
      r.item_key = text_at(f, 7);
      r.item_name = text_at(f, 8);
      break;
    case LedgerKind::Bought:
      r.counterparty = text_at(f, 4);
      r.source = text_at(f, 5);
      r.item_key = text_at(f, 6);
      r.item_name = text_at(f, 7);
      break;
    case LedgerKind::Unsold:
    default:
      // A kind outside the three is read as Unsold, and encode_ledger_row writes it in the same
      // layout.
      r.kind = LedgerKind::Unsold;
      r.reason = text_at(f, 4);
      r.deposit = lenient(f, 5);
      r.item_key = text_at(f, 6);
      r.item_name = text_at(f, 7);
      break;
  }
  return r;
}

std::string encode_ledger_row(const LedgerRow& r) {
  std::string out;
  // The 64 is a first estimate for numbers and commas; the string still grows if escapes need
  // more.
  out.reserve(64 + r.counterparty.size() + r.source.size() + r.reason.size() + r.item_key.size() + r.item_name.size());
  put_time(out, r.time);
  out.push_back(',');
  put_number(out, r.item_id);
  out.push_back(',');
  put_number(out, r.quantity);
  out.push_back(',');
  put_number(out, r.price);
  out.push_back(',');
  switch (r.kind) {
    case LedgerKind::Sold:
      put_number(out, r.received);
      out.push_back(',');
      put_text(out, r.counterparty);
      out.push_back(',');
      put_text(out, r.source);
      break;
    case LedgerKind::Bought:
      put_text(out, r.counterparty);
      out.push_back(',');
      put_text(out, r.source);
      break;
    case LedgerKind::Unsold:
    default:
      // Unsold puts its text before its number, the reverse of Sold, matching decode_ledger_row.
      put_text(out, r.reason);
      out.push_back(',');
      put_number(out, r.deposit);
      break;
  }
  out.push_back(',');
  put_text(out, r.item_key);
  out.push_back(',');
  put_text(out, r.item_name);
  return out;
}

std::optional<LedgerListing> decode_ledger_listing(std::string_view line) {
  const Fields f(line);
  auto time = strict_number(f.at[0]);
  if (!time || *time <= 0) return std::nullopt;
  LedgerListing l;
  l.time = static_cast<double>(*time);
  l.item_id = lenient(f, 1);
  l.quantity = lenient(f, 2);
  l.price = lenient(f, 3);
  l.extra_copper_1 = lenient(f, 4);
  l.extra_number = lenient(f, 5);
  l.extra_copper_2 = lenient(f, 6);
  l.extra_text = text_at(f, 7);
  l.item_name = text_at(f, 8);
  return l;
}

std::string encode_ledger_listing(const LedgerListing& l) {
  std::string out;
  put_time(out, l.time);
  // The order of this list is the line format: decode_ledger_listing reads these as fields 1 to 6.
  for (std::int64_t v : {l.item_id, l.quantity, l.price, l.extra_copper_1, l.extra_number, l.extra_copper_2}) {
    out.push_back(',');
    put_number(out, v);
  }
  out.push_back(',');
  put_text(out, l.extra_text);
  out.push_back(',');
  put_text(out, l.item_name);
  return out;
}

std::int64_t ledger_time_key(std::string_view line) {
  // Looking at up to 16 digits is enough to tell that a number is too long without walking the
  // rest of it.
  std::size_t n = 0;
  while (n < line.size() && n < 16 && line[n] >= '0' && line[n] <= '9') ++n;
  if (n == 0 || n > 15) return 0;
  // "12,5" gives 12 but "12x,5" gives 0. The result is above 0 exactly when the decoders would
  // accept the line's time.
  if (n < line.size() && line[n] != ',') return 0;
  std::int64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + (line[i] - '0');
  return v;
}

}  // namespace qv
