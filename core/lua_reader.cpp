// The reader of SavedVariables text: the parser (a value, a string, a number,
// a table and its fields, the file's assignments) and the public calls.
#include "core/lua_reader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/lua_reader_impl.h"

namespace qv {
namespace reading {

// At "--": steps past one comment.
void Reader::skip_comment() {
  const std::size_t p = pos_ + 2;
  if (p < n_ && s_[p] == '[') {
    std::size_t q = p + 1;
    std::size_t level = 0;
    while (q < n_ && s_[q] == '=') ++q, ++level;
    if (q < n_ && s_[q] == '[') {
      // Long comment: ends after "]", the same number of "=", and "]".
      for (std::size_t r = q + 1;;) {
        const void* hit = r < n_ ? std::memchr(s_ + r, ']', n_ - r) : nullptr;
        if (!hit) {
          pos_ = n_;
          fail("unfinished comment", n_);
        }
        const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(hit) - s_);
        std::size_t m = k + 1;
        std::size_t eq = 0;
        while (eq < level && m < n_ && s_[m] == '=') ++m, ++eq;
        if (eq == level && m < n_ && s_[m] == ']') {
          pos_ = m + 1;
          return;
        }
        r = k + 1;
      }
    }
  }
  // Line comment, up to and including the next line feed.
  const void* nl = p < n_ ? std::memchr(s_ + p, '\n', n_ - p) : nullptr;
  pos_ = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s_) + 1 : n_;
}

// Nothing before the current field or assignment is looked at again: names
// and strings are copied out of the text as they are read, and errors name
// offsets only. (Only a full reading tells; a skim may read the text again.)
void Reader::pass() {
  next_pass_ = pos_ + kPassStep;
  // A build piece passed over may still be reading text before this place,
  // and so may the stretches that follow it (BuildPiece::more).
  if (build_pieces_)
    for (const auto& first : build_pieces_->pieces)
      for (BuildPiece* piece = first.get(); piece && piece->begin < pos_; piece = piece->more.get()) piece->wait();
  (*passed_)(pos_);
}

void Reader::too_many_values(std::size_t offset) const {
  fail("the file holds more than " + std::to_string(limits_.max_values) + " values", offset, ParseLimit::Values);
}

ParsedFile Reader::read_file() {
  ParsedFile file;
  for (;;) {
    note_progress();
    skip();
    if (pos_ >= n_) return file;
    if (tail_ && pos_ == tail_->at && take_tail(file)) return file;
    if (!has(s_[pos_], kNameStart)) fail("only \"Name = value\" lines are accepted", pos_);
    const std::size_t begin = pos_;
    while (pos_ < n_ && has(s_[pos_], kNameChar)) ++pos_;
    Assignment a;
    a.name.assign(s_ + begin, pos_ - begin);
    a.begin = begin;
    skip();
    if (pos_ >= n_ || s_[pos_] != '=' || (pos_ + 1 < n_ && s_[pos_ + 1] == '='))
      fail("expected = after " + a.name + " (code is not accepted)", pos_);
    ++pos_;
    build_ = !keep_ || a.name == *keep_;
    if (build_ && written_) {
      skip();
      if (pos_ < n_ && s_[pos_] == '{') {
        build_ = false;
        emit_ = &written_->text;
        emit_->reserve((n_ - pos_) + (n_ - pos_) / 4 + 4096);
        if (written_->settled) {
          written_begin_ = begin;
          next_settle_ = kSettleStep;
        }
      }
    }
    const std::uint64_t values_before = values_;
    read_value(0, a.value);
    if (emit_) {
      emit_ = nullptr;
      next_settle_ = static_cast<std::size_t>(-1);
      written_->done = true;
    }
    a.values = values_ - values_before;
    if (!build_) a.value = Value();
    a.end = pos_;
    skip();
    if (pos_ < n_ && s_[pos_] == ';') {
      ++pos_;
      a.end = pos_;
      skip();
    }
    if (pos_ < n_ && !has(s_[pos_], kNameStart)) fail("unexpected text after a value", pos_);
    for (const auto& earlier : file.assignments)
      if (earlier.name == a.name) fail("table " + a.name + " is written twice", pos_);
    file.assignments.push_back(std::move(a));
  }
}

// At the tail reading's place: its assignments end the file when reading on
// from here would give exactly them: it read them all, none repeats a name
// read before it or is the kept one (which it did not build), and all the
// values together stay within the limit. Otherwise the text is read on here,
// which meets any fault at its own place.
bool Reader::take_tail(ParsedFile& file) {
  TailReading& tail = *tail_;
  tail_ = nullptr;
  tail.wait();
  if (!tail.file || values_ > limits_.max_values || tail.values > limits_.max_values - values_) return false;
  for (const auto& a : tail.file->assignments) {
    if (keep_ && a.name == *keep_) return false;
    for (const auto& earlier : file.assignments)
      if (earlier.name == a.name) return false;
  }
  values_ += tail.values;
  // The tail's assignments follow this reading's, in the text's order.
  KIV_ASSERT(file.assignments.empty() || tail.file->assignments.empty() ||
             file.assignments.back().end <= tail.file->assignments.front().begin);
  for (auto& a : tail.file->assignments) file.assignments.push_back(std::move(a));
  return true;
}

void Reader::read_value(int depth, Value& out) {
  skip();
  if (pos_ >= n_) fail("a value is missing", n_);
  count_value(pos_);
  const char c = s_[pos_];
  switch (c) {
    case '"':
    case '\'': read_string(out); return;
    case '{': read_table(depth, out); return;
    case '.':
      read_number(out);
      scalar_read(out);
      return;
    case '-':
      if (pos_ + 1 < n_) {
        char d = s_[pos_ + 1];
        if (d == '.' || d == 'i' || d == 'n' || has(d, kDigit)) {
          // Lua reads the "-" as a level of its own.
          if (depth >= limits_.max_value_depth) fail("tables are nested too deep", pos_, ParseLimit::Depth);
          read_number(out);
          scalar_read(out);
          return;
        }
      }
      break;
    default:
      if (has(c, kDigit)) {
        read_number(out);
        scalar_read(out);
        return;
      }
      if (has(c, kNameStart)) {
        if (word(pos_, "true")) {
          pos_ += 4;
          emplace(out, true);
          scalar_read(out);
          return;
        }
        if (word(pos_, "false")) {
          pos_ += 5;
          emplace(out, false);
          scalar_read(out);
          return;
        }
        if (word(pos_, "nil")) {
          pos_ += 3;
          out = Value();
          return;
        }
        if (word(pos_, "inf") || word(pos_, "nan")) {
          read_number(out);
          return;
        }
        fail("a name used as a value (code is not accepted)", pos_);
      }
  }
  fail(unexpected_byte(c), pos_);
}

// The first quote, backslash or line feed at or after p, or the end of the text.
std::size_t Reader::plain_end(std::size_t p, char quote) const {
#if defined(__SSE2__)
  const __m128i q = _mm_set1_epi8(quote);
  const __m128i bs = _mm_set1_epi8('\\');
  const __m128i lf = _mm_set1_epi8('\n');
  while (n_ - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, bs)), _mm_cmpeq_epi8(v, lf));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask) return p + static_cast<std::size_t>(std::countr_zero(mask));
    p += 16;
  }
#endif
  while (p < n_) {
    const char ch = s_[p];
    if (ch == quote || ch == '\\' || ch == '\n') break;
    ++p;
  }
  return p;
}

void Reader::read_string(Value& out) {
  const char quote = s_[pos_];
  const std::size_t start = pos_ + 1;
  const std::uint64_t max = limits_.max_string_bytes;
  auto too_long = [&](std::size_t offset) {
    fail("a string is longer than " + std::to_string(max) + " bytes", offset, ParseLimit::StringBytes);
  };

  // Most strings hold no escape: take them in one piece.
  std::size_t p = plain_end(start, quote);
  if (p < n_ && s_[p] == quote) {
    std::size_t len = p - start;
    if (len > max) too_long(start + max + 1);
    if (build_) {
      out = make_string(std::string_view(s_ + start, len));
    } else {
      if (emit_) append_lua_quoted(*emit_, std::string_view(s_ + start, len));
      out = Value(true);
    }
    pos_ = p + 1;
    return;
  }

  std::string& b = escaped_;
  b.clear();
  p = start;
  for (;;) {
    const std::size_t seg = p;
    p = plain_end(p, quote);
    const std::size_t k = p - seg;
    if (b.size() + k > max) too_long(seg + (max - b.size()) + 1);
    b.append(s_ + seg, k);
    if (p >= n_) fail("unfinished string", n_);
    const char ch = s_[p];
    if (ch == quote) {
      pos_ = p + 1;
      if (build_) {
        out = make_string(std::string_view(b));
      } else {
        if (emit_) append_lua_quoted(*emit_, std::string_view(b));
        out = Value(true);
      }
      return;
    }
    if (ch == '\n') fail("a string runs over the end of the line", p);
    const std::size_t backslash = p++;
    if (p >= n_) fail("unfinished string", backslash);
    const char e = s_[p++];
    char byte;
    switch (e) {
      case 'a': byte = '\a'; break;
      case 'b': byte = '\b'; break;
      case 'f': byte = '\f'; break;
      case 'n': byte = '\n'; break;
      case 'r': byte = '\r'; break;
      case 't': byte = '\t'; break;
      case 'v': byte = '\v'; break;
      case '\\':
      case '"':
      case '\'': byte = e; break;
      case '\n': byte = '\n'; break;
      case '\r':
        byte = '\n';
        if (p < n_ && s_[p] == '\n') ++p;
        break;
      default: {
        if (!has(e, kDigit)) fail("bad escape", backslash);
        int v = e - '0';
        for (int i = 1; i < 3 && p < n_ && has(s_[p], kDigit); ++i) v = v * 10 + (s_[p++] - '0');
        if (v > 255) fail("bad escape", backslash);
        byte = static_cast<char>(static_cast<unsigned char>(v));
      }
    }
    b.push_back(byte);
    if (b.size() > max) too_long(p);
  }
}

double Reader::convert_decimal(std::size_t from, std::size_t to) const {
  const char* first = s_ + from;
  const char* last = s_ + to;
  double v = 0;
  auto r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == last) return v;
  // Out of range (or anything unusual): the classic-locale stream decides.
  std::istringstream in(std::string(first, last));
  in.imbue(std::locale::classic());
  in >> v;
  if (!in.fail()) return v;
  // The stream stores the largest double when the value is too large; that
  // stays too large even when a negative exponent is written ("1<400 zeros>e-1").
  if (v == std::numeric_limits<double>::max()) return std::numeric_limits<double>::infinity();
  std::string_view t(first, static_cast<std::size_t>(last - first));
  bool small = t.find_first_of("eE") != std::string_view::npos && t.find('-') != std::string_view::npos;
  return small ? 0.0 : std::numeric_limits<double>::infinity();
}

void Reader::read_number(Value& out) {
  const std::size_t first = pos_;
  bool negative = false;
  if (s_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (n_ - pos_ >= 3 && (std::memcmp(s_ + pos_, "inf", 3) == 0 || std::memcmp(s_ + pos_, "nan", 3) == 0) &&
      !(pos_ + 3 < n_ && has(s_[pos_ + 3], kNameChar))) {
    pos_ += 3;
    out = Value();  // the words inf and nan are globals to Lua: nil
    return;
  }
  double value;
  if (n_ - pos_ >= 2 && s_[pos_] == '0' && (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X')) {
    pos_ += 2;
    const std::size_t digits = pos_;
    double v = 0;
    for (int d; pos_ < n_ && (d = hex_digit(s_[pos_])) >= 0; ++pos_) v = std::fma(v, 16.0, d);
    if (pos_ == digits) fail("bad number", pos_);
    value = v;
  } else {
    const std::size_t digits = pos_;
    std::uint64_t whole = 0;
    while (pos_ < n_ && has(s_[pos_], kDigit)) whole = whole * 10 + static_cast<unsigned>(s_[pos_++] - '0');
    const std::size_t int_digits = pos_ - digits;
    bool plain = true;
    std::size_t frac_digits = 0;
    if (pos_ < n_ && s_[pos_] == '.') {
      plain = false;
      const std::size_t f = ++pos_;
      while (pos_ < n_ && has(s_[pos_], kDigit)) ++pos_;
      frac_digits = pos_ - f;
    }
    if (int_digits + frac_digits == 0) fail("unexpected character", pos_);
    if (pos_ < n_ && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      plain = false;
      ++pos_;
      if (pos_ < n_ && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      const std::size_t e = pos_;
      while (pos_ < n_ && has(s_[pos_], kDigit)) ++pos_;
      if (pos_ == e) fail("bad number", pos_);
    }
    value = (plain && int_digits <= 15) ? static_cast<double>(whole) : convert_decimal(digits, pos_);
  }
  if (pos_ < n_ && (s_[pos_] == '.' || has(s_[pos_], kNameChar))) fail("bad number", first);
  // An overflow (1e999) is an infinity, as lua5.1 reads it; only the words
  // inf and nan (globals to Lua, so nil) are not numbers.
  if (std::isnan(value)) {
    out = Value();
    return;
  }
  emplace(out, negative ? -value : value);
}

void Reader::read_table(int depth, Value& out) {
  if (!build_ && !exact_) {
    if (emit_)
      write_table(depth, out);
    else
      skim_table(depth, out);
    return;
  }
  enter_table(depth);
  // Tables nested inside this one use deeper levels, so this level's entries
  // stay in place while a field is read into the last of them.
  Table::Entries& entries = scratch_[static_cast<std::size_t>(depth)];
  entries.clear();
  KeyIndex index;
  std::uint64_t counter = 1;
  while (next_field()) {
    if (pos_ >= build_piece_at_ && build_ && take_build_piece(depth, entries, index, counter)) continue;
    read_field(depth, entries, index, counter);
  }

  if (!build_) {
    clear_scratch(entries);
    out = Value(true);
    return;
  }
  std::size_t live = 0;
  for (const auto& e : entries) live += !e.value.is_nil();
  if (live >= kKeepScratch && live == entries.size()) {
    // A big table takes the list it was read into (no copy, and no second
    // list of its size held at once).
    out = arena_table_value(arena_.get(), Table::from_entries(std::move(entries)));
    Table::Entries().swap(entries);
    return;
  }
  Table::Entries kept{detail::ArenaAlloc<Table::Entry>(arena_.get())};
  kept.reserve(live);
  for (auto& e : entries)
    if (!e.value.is_nil()) kept.push_back(std::move(e));
  clear_scratch(entries);  // don't hold a big list's room to the end
  out = arena_table_value(arena_.get(), Table::from_entries(std::move(kept)));
}

// One field of a table read_table reads, at its start; past the field and
// its separator on return. A key seen before in the table keeps its place.
void Reader::read_field(int depth, Table::Entries& entries, KeyIndex& index, std::uint64_t& counter) {
  const char c = s_[pos_];
  Table::Entry& field = entries.emplace_back();
  bool overruled = false;
  if (c == '[') {
    // Keys are always built: repeated keys are found by them.
    const bool build = build_;
    build_ = true;
    read_bracket_key(depth, field.key);
    build_ = build;
    if (depth == piece_depth_ && field.key.is_number()) piece_number_key();
    read_value(depth + 1, field.value);
    overruled = overruled_by_listed(field.key, counter);
  } else if (std::size_t name_end = 0, value_at = named_field_end(name_end); value_at != 0) {
    count_value(value_at);
    field.key = pool_.make(std::string_view(s_ + pos_, name_end - pos_));
    pos_ = value_at;
    read_value(depth + 1, field.value);
  } else {
    // A piece's reader cannot know the number of a listed field of its own
    // table (the fields before the piece count too): it numbers them from 1,
    // and they are numbered again when the piece is taken. A key that is a
    // number could then clash with one of them: such a piece is given up.
    if (depth == piece_depth_) piece_listed_field();
    emplace(field.key, static_cast<double>(counter));
    read_value(depth + 1, field.value);
    ++counter;
  }

  const std::size_t before = entries.size() - 1;
  const std::ptrdiff_t at = index.find(field.key, entries.data(), before);
  if (at >= 0) {
    // A key seen before keeps its place and takes the new value (nil too,
    // for now), unless a listed field set later overrules it.
    if (!overruled) entries[static_cast<std::size_t>(at)].value = std::move(field.value);
    entries.pop_back();
  } else if (field.value.is_nil()) {
    if (depth == piece_depth_) piece_keys_->push_back(std::move(field.key));
    entries.pop_back();  // a new key with nil is not recorded
  } else {
    if (before >= limits_.max_table_entries)
      fail("a table has more than " + std::to_string(limits_.max_table_entries) + " entries", pos_,
           ParseLimit::TableEntries);
    // Overruled by a listed nil (which was not recorded): set, then cleared.
    if (overruled) field.value = Value();
    index.added(entries.data(), before + 1);
  }
  end_field();
}

}  // namespace reading

const Assignment* ParsedFile::find(std::string_view name) const {
  for (const auto& a : assignments)
    if (a.name == name) return &a;
  return nullptr;
}

bool is_identifier(std::string_view text) {
  using reading::has;
  using reading::kNameChar;
  using reading::kNameStart;
  if (text.empty() || !has(text[0], kNameStart)) return false;
  for (char c : text)
    if (!has(c, kNameChar)) return false;
  return true;
}

namespace reading {

ParseOutcome parse(std::string_view text, const ParseLimits& limits, std::optional<std::string_view> keep,
                   const std::function<void(std::size_t)>* passed, const ReadAhead* read_ahead) {
  ParseOutcome outcome;
  try {
    try {
      // When one table of a large text is kept, the assignments after it
      // are read meanwhile on a thread of their own, as for a write (no
      // progress is told then: it comes in order).
      // A large table that is built is read in pieces at the same time
      // (plan_build_pieces).
      std::optional<TailReading> tail;
      BuildPieces pieces;
      if (keep && !keep->empty() && text.size() >= kMinTail) {
        const KeptGuess kept = guess_kept(text, *keep);
        if (!passed) read_rest_meanwhile(tail, text, kept, limits);
        if (kept.begin != std::string_view::npos)
          plan_build_pieces(pieces, text, kept.begin, std::min(kept.next, text.size()), limits, nullptr);
      } else if (!keep) {
        plan_build_pieces(pieces, text, 0, text.size(), limits, read_ahead);
      }
      // Where nothing is kept (the places alone, as for a check of a new
      // text), a large table is read in pieces as a tail reading reads one.
      SkimPieces skim;
      if (keep && keep->empty() && text.size() >= kMinTail) plan_skim_pieces(skim, text, 0, text.size(), limits);
      Reader reader(text, limits, keep, false, passed);
      if (tail && tail->started()) reader.take_tail_from(&*tail);
      if (!pieces.pieces.empty()) reader.take_build_pieces_from(&pieces);
      if (!skim.pieces.empty()) reader.take_skim_pieces_from(&skim);
      outcome.file = reader.read_file();
    } catch (ReadExactly&) {
      Reader reader(text, limits, keep, true);
      outcome.file = reader.read_file();
    }
  } catch (Fail& f) {
    outcome.error = ParseError{std::move(f.message), f.offset, f.limit};
  }
  return outcome;
}

}  // namespace reading

using reading::parse;

ParseOutcome parse_saved_variables(std::string_view text, const ParseLimits& limits) {
  return parse(text, limits, std::nullopt);
}

ParseOutcome parse_saved_variables_keeping(std::string_view text, std::string_view keep, const ParseLimits& limits) {
  return parse(text, limits, keep);
}

ParseOutcome parse_saved_variables_passing(std::string_view text, const std::function<void(std::size_t)>& passed,
                                           const ParseLimits& limits) {
  return parse(text, limits, std::nullopt, &passed);
}

ParseOutcome parse_saved_variables_passing(std::string_view text, const std::function<void(std::size_t)>& passed,
                                           const std::function<void(std::size_t, std::size_t)>& read_ahead,
                                           const ParseLimits& limits) {
  return parse(text, limits, std::nullopt, &passed, read_ahead ? &read_ahead : nullptr);
}

}  // namespace qv
