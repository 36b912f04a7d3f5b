// The stretches of a large table read on other threads while the first
// reader reads up to them, in the game's layouts: where they start (a field
// line a few levels down, at each of a few equal steps), the skimmed and
// built stretches and the reading of the text after a kept table.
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

#include "core/lua_reader_impl.h"
#include "core/run_spread.h"

namespace qv {
namespace reading {

// Reads a table whose value is not kept: the same scanning, checks, errors
// and offsets as read_table, without building keys or entries. Only the
// entry limit needs the keys (a repeated key is one entry); as long as the
// fields written stay within it, so do the entries, and past it the whole
// text is read again exactly.
void Reader::skim_table(int depth, Value& out) {
  enter_table(depth);
  std::uint64_t fields = 0;
  Value scratch;
  for (;;) {
    skip();
    if (pos_ >= n_) fail("unfinished table", n_);
    if (s_[pos_] == '}') {
      ++pos_;
      break;
    }
    if (pos_ >= skim_piece_at_ && take_skim_piece(depth, fields)) continue;
    skim_field(depth, scratch);
    if (++fields > limits_.max_table_entries) throw ReadExactly{};
    end_field();
  }
  out = Value(true);
}

// One field of a table skim_table reads, at its start; its value read.
void Reader::skim_field(int depth, Value& scratch) {
  if (s_[pos_] == '[') {
    read_bracket_key(depth, scratch);
  } else if (std::size_t name_end = 0, value_at = named_field_end(name_end); value_at != 0) {
    count_value(value_at);
    pos_ = value_at;
  }
  read_value(depth + 1, scratch);
}

bool Reader::skim_piece(SkimPiece& piece) {
  if (piece.depth >= limits_.max_value_depth) return false;
  pos_ = piece.begin;
  std::uint64_t fields = 0;
  Value scratch;
  build_ = false;  // as skim_table reads: nothing of the stretch is kept
  for (;;) {
    skip();
    if (pos_ >= n_ || pos_ > piece.end || s_[pos_] == '}') return false;
    if (pos_ == piece.end) {
      piece.values = values_;
      piece.fields = fields;
      return true;
    }
    skim_field(piece.depth, scratch);
    if (++fields > limits_.max_table_entries) return false;
    end_field();
  }
}

// At the place where the next skim piece starts, or past it: its fields are
// taken when it reached its end in a table at this depth and the counts stay
// within the limits (a table with too many fields is read again exactly, as
// skim_table does).
bool Reader::take_skim_piece(int depth, std::uint64_t& fields) {
  SkimPiece* const at = skim_pieces_->take_at(pos_);
  skim_piece_at_ = skim_pieces_->next_begin();
  if (!at || at->depth != depth) return false;
  SkimPiece& piece = *at;
  piece.wait();
  if (!piece.ok || values_ > limits_.max_values || piece.values > limits_.max_values - values_) return false;
  fields += piece.fields;
  if (fields > limits_.max_table_entries) throw ReadExactly{};
  values_ += piece.values;
  KIV_ASSERT(piece.begin == pos_ && piece.end > pos_ && piece.end <= n_);
  pos_ = piece.end;
  return true;
}

bool Reader::build_piece(BuildPiece& piece) {
  if (piece.depth >= limits_.max_value_depth) return false;
  pos_ = piece.begin;
  piece_depth_ = piece.depth;
  piece_keys_ = &piece.dropped;
  piece_listed_ = false;
  piece_number_keys_ = false;
  values_ = 0;
  Table::Entries& entries = scratch_[static_cast<std::size_t>(piece.depth)];
  entries.clear();
  KeyIndex index;
  std::uint64_t counter = 1;
  arena_.get()->fill_in_place();  // the other readers fill theirs meanwhile
  for (;;) {
    note_progress();
    skip();
    if (pos_ >= n_ || pos_ > piece.end) return false;
    // The table may end first: the piece then ends at its "}".
    if (pos_ == piece.end || s_[pos_] == '}') {
      piece.end = pos_;
      piece.entries = std::move(entries);
      piece.values = values_;
      piece.listed = counter - 1;
      return true;
    }
    read_field(piece.depth, entries, index, counter);
  }
}

// At the place where the next build piece starts, or past it: the piece's
// entries join this table when reading on from here would give exactly them:
// the piece reached its end, is of a table at this depth, names no key of the
// fields before it nor one that a listed field before it overrules
// (overruled_by_listed), and keeps the entry and value counts within the
// limits. Otherwise the text is read on here as usual, and the piece is
// passed.
bool Reader::take_build_piece(int depth, Table::Entries& entries, KeyIndex& index, std::uint64_t& counter) {
  BuildPiece* const at = build_pieces_->take_at(pos_, build_more_, build_piece_at_);
  if (!at || at->depth != depth) return false;
  BuildPiece& piece = *at;
  if (!piece.ok || values_ > limits_.max_values || piece.values > limits_.max_values - values_ ||
      entries.size() > limits_.max_table_entries || piece.entries.size() > limits_.max_table_entries - entries.size())
    return false;
  // Its listed fields, numbered from 1 by its reader, take the numbers after
  // those of the listed fields before it (it holds no other number key then).
  if (piece.listed > 0) {
    const double before_it = static_cast<double>(counter - 1);
    auto renumber = [before_it](Value& key) {
      if (key.is_number()) key = Value(key.as_number() + before_it);
    };
    for (Value& key : piece.dropped) renumber(key);
    for (Table::Entry& e : piece.entries) renumber(e.key);
  }
  // The piece's string keys are its own reader's: they are made again in this
  // reader's pool, where equal keys are one payload (same_key).
  const std::size_t before = entries.size();
  auto fresh = [&](Value& key) {
    if (key.is_string()) key = pool_.make(key.as_string());
    return index.find(key, entries.data(), before) < 0 && !overruled_by_listed(key, counter);
  };
  for (Value& key : piece.dropped)
    if (!fresh(key)) return false;
  for (Table::Entry& e : piece.entries)
    if (!fresh(e.key)) return false;
  const std::size_t need = before + piece.entries.size();
  if (entries.capacity() < need) entries.reserve(std::max(need, entries.capacity() * 2));
  for (Table::Entry& e : piece.entries) {
    entries.push_back(std::move(e));
    index.added(entries.data(), entries.size());
  }
  Table::Entries().swap(piece.entries);  // the room goes now, not with the last piece
  piece.dropped = {};
  values_ += piece.values;
  counter += piece.listed;
  // The stretch is taken where the reading stands, and ends past it within the text.
  KIV_ASSERT(piece.begin == pos_ && piece.end > pos_ && piece.end <= n_);
  KIV_ASSERT(entries.size() == need);
  pos_ = piece.end;
  return true;
}

// After a stretch was read: when its table ended well before `to`, a stretch
// of the next table of that depth, up to `to`, is made to follow it (`more`),
// a few times at most: where the tables of that depth are many small ones
// (the entries of a large table, say), the first reader reads on through
// them itself rather than take a stretch of each.
template <class Piece>
void make_more(Piece& piece, std::string_view text, std::size_t to) {
  constexpr std::size_t kMinMore = std::size_t(256) << 10;
  constexpr int kMostChained = 8;
  if (!piece.ok || to - piece.end < kMinMore || piece.chained >= kMostChained) return;
  try {
    const std::size_t next = next_table_fields(text, piece.end, to, piece.depth);
    if (next != std::string_view::npos && to - next >= kMinMore) {
      piece.more = std::make_unique<Piece>(piece.depth, next, to);
      piece.more->chained = piece.chained + 1;
    }
  } catch (const std::bad_alloc&) {}
}

BuildPiece::BuildPiece(std::string_view text, int table_depth, std::size_t from, std::size_t to,
                       const ParseLimits& limits, const ReadAhead* read_ahead)
    : depth(table_depth), begin(from), end(to) {
  thread.start(
      [this, text, limits, to, read_ahead] {
        std::optional<Reader> reader;
        for (BuildPiece* piece = this; piece;) {
          try {
            if (!reader) reader.emplace(text, limits, std::nullopt, false);
            piece->ok = reader->build_piece(*piece);
          } catch (...) {
            piece->ok = false;
          }
          make_more(*piece, text, to);
          BuildPiece* const after = piece->more.get();
          const bool read = piece->ok;
          const std::size_t read_from = piece->begin;
          const std::size_t read_to = piece->end;
          piece->finish();
          if (read && read_ahead) (*read_ahead)(read_from, read_to);
          piece = after;
        }
      },
      SideThread::Otherwise::Skip);
  if (!thread.started()) finish();
}

TablePiece::TablePiece(std::string_view text_in, int table_depth, std::size_t from, std::size_t to,
                       const ParseLimits& limits)
    : depth(table_depth), begin(from), end(to) {
  thread.start(
      [this, text_in, limits, to] {
        for (TablePiece* piece = this; piece;) {
          try {
            Reader reader(text_in, limits, std::string_view(), false);
            piece->ok = reader.write_piece(*piece);
          } catch (...) {
            piece->ok = false;
          }
          make_more(*piece, text_in, to);
          TablePiece* const after = piece->more.get();
          piece->finish();
          piece = after;
        }
      },
      SideThread::Otherwise::Skip);
  if (!thread.started()) finish();
}

SkimPiece::SkimPiece(std::string_view text, int table_depth, std::size_t from, std::size_t to,
                     const ParseLimits& limits)
    : depth(table_depth), begin(from), end(to) {
  thread.start(
      [this, text, limits] {
        try {
          Reader reader(text, limits, std::string_view(), false);
          ok = reader.skim_piece(*this);
        } catch (...) {
          ok = false;
        }
      },
      SideThread::Otherwise::Skip);
}

// How many pieces besides the first reader's own part this machine reads at
// once.
std::size_t piece_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores >= 8 ? 6 : cores >= 6 ? 4 : cores >= 3 ? 2 : 0;
}

// How the depth changes over the lines whose first byte lies in [from, to)
// of a text in the game's unindented layout, where each table is opened by a
// "{" that ends a line and closed by a "}" that starts one: the tables opened
// less the tables closed.
long line_depth_change(std::string_view text, std::size_t from, std::size_t to) {
  const char* s = text.data();
  const std::size_t n = text.size();
  to = std::min(to, n == 0 ? 0 : n - 1);  // each byte is looked at with the one after it
  long opened = 0;
  long closed = 0;
  std::size_t p = from;
#if defined(__SSE2__)
  const __m128i open = _mm_set1_epi8('{');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i close = _mm_set1_epi8('}');
  for (; p + 16 <= to; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + 1));
    const __m128i line_ends = _mm_or_si128(_mm_cmpeq_epi8(y, line_feed), _mm_cmpeq_epi8(y, carriage_return));
    opened +=
        std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, open), line_ends))));
    closed += std::popcount(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, line_feed), _mm_cmpeq_epi8(y, close)))));
  }
#endif
  for (; p < to; ++p) {
    opened += s[p] == '{' && (s[p + 1] == '\n' || s[p + 1] == '\r');
    closed += s[p] == '\n' && s[p + 1] == '}';
  }
  return opened - closed;
}

// Whether a line whose text starts at `at` starts with a field (not with a
// blank, a "}" or a comment); with `keyed`, with a key in brackets.
bool field_line(std::string_view text, std::size_t at, bool keyed) {
  if (at >= text.size()) return false;
  const char c = text[at];
  if (keyed) return c == '[';
  if (c == '-') return at + 1 < text.size() && text[at + 1] != '-';
  return c != '}' && c != '\n' && c != '\r' && !has(c, kBlank);
}

// The first line at or after `from` and before `to` that starts with a
// field at depth `want`, the depth at `from` being `depth` (counted as
// line_depth_change counts), or npos.
std::size_t find_line_at_depth(std::string_view text, std::size_t from, std::size_t to, long depth, long want,
                               bool keyed) {
  const char* s = text.data();
  to = std::min(to, text.empty() ? 0 : text.size() - 1);
  for (std::size_t p = from; p < to; ++p) {
    if (s[p] == '\n') {
      if (s[p + 1] == '}')
        --depth;
      else if (depth == want && field_line(text, p + 1, keyed))
        return p + 1;
    } else if (s[p] == '{' && (s[p + 1] == '\n' || s[p + 1] == '\r')) {
      ++depth;
    }
  }
  return std::string_view::npos;
}

// What starts a line of a field of a table `depth` levels down in the game's
// indented layout: a line feed and depth + 1 tabs.
std::string field_lead(int depth) { return "\n" + std::string(static_cast<std::size_t>(depth) + 1, '\t'); }

// The first line within [from, to) that starts with `lead` (a line feed and
// the tabs of a field of some depth) and then a field (with `keyed`, a key in
// brackets): where that field starts, or npos.
std::size_t find_field_line(std::string_view text, std::size_t from, std::size_t to, std::string_view lead,
                            bool keyed) {
  to = std::min(to, text.size());
  if (keyed) {
    // One look for the lead and the bracket together: the lines of deeper
    // fields, which start with the lead too, are passed over at full speed.
    const std::string field = std::string(lead) + "[";
    if (from >= to) return std::string_view::npos;
    const void* hit = ::memmem(text.data() + from, to - from, field.data(), field.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) + lead.size()
               : std::string_view::npos;
  }
  while (from < to) {
    const void* hit = ::memmem(text.data() + from, to - from, lead.data(), lead.size());
    if (!hit) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) + lead.size();
    if (field_line(text, at, keyed)) return at;
    from = at;
  }
  return std::string_view::npos;
}

// After the "}" at `close` that ends a table `depth` levels down: where the
// first field of the next table of that depth starts, before `to`, in the
// game's layout (the "}" indented as deep) or in its unindented one; npos
// when there is none.
std::size_t next_table_fields(std::string_view text, std::size_t close, std::size_t to, int depth) {
  if (close == 0 || close >= text.size()) return std::string_view::npos;
  if (text[close - 1] == '\t') return find_field_line(text, close, to, field_lead(depth), false);
  if (text[close - 1] != '\n') return std::string_view::npos;
  return find_line_at_depth(text, close, to, depth, depth + 1, false);
}

// Pieces of the tables `depth` levels down, one from each start to the next.
template <class Piece, class... More>
void make_pieces(PieceList<Piece>& out, std::string_view text, int depth, const std::vector<std::size_t>& starts,
                 const ParseLimits& limits, const More&... more) {
  for (std::size_t i = 0; i + 1 < starts.size(); ++i)
    out.pieces.push_back(std::make_unique<Piece>(text, depth, starts[i], starts[i + 1], limits, more...));
}

// plan_line_pieces for a text in the game's unindented layout, where a line
// does not tell its depth: the depth at each of the equal steps is counted
// (line_depth_change, the stretches between the steps on threads of their
// own), and from each step the first field line of a table at the depth
// looked for is found within 64 KiB. A text in another layout (a brace at a
// line's end inside a string or a comment, say) only gets its stretches at
// other places than meant: a stretch is taken only where the first reader
// finds it at a field of a table of its depth.
template <class Piece, class... More>
void plan_unindented_pieces(PieceList<Piece>& out, std::string_view text, std::size_t begin, std::size_t end,
                            std::size_t count, int first, int last, std::size_t step, bool keyed,
                            const ParseLimits& limits, const More&... more) {
  constexpr std::size_t kLook = std::size_t(64) << 10;
  std::vector<long> change(count + 1);
  run_spread(count + 1, count + 1,
             [&](std::size_t i) { change[i] = line_depth_change(text, begin + i * step, begin + (i + 1) * step); });
  for (int depth = first; depth <= last; ++depth) {
    std::vector<std::size_t> starts;
    long at_step = 0;
    for (std::size_t i = 1; i <= count + 1; ++i) {
      at_step += change[i - 1];
      const std::size_t from = begin + i * step;
      const std::size_t at =
          find_line_at_depth(text, from, std::min(end, from + std::min(kLook, step / 2)), at_step, depth + 1, keyed);
      if (at != std::string_view::npos && (starts.empty() || at > starts.back())) starts.push_back(at);
    }
    if (starts.size() < 3) continue;
    make_pieces(out, text, depth, starts, limits, more...);
    return;
  }
}

// Pieces from `begin` to `end` of a text of at least count + 2 MiB there:
// stretches of the fields of one table, each starting at a line of such a
// field in the game's layout and the writer's (depth + 1 tabs, then the
// field), the first of them found within `look` (and half a step) of each of
// count + 1 equal steps through the text. The first and the last stretch
// stay the first reader's. The tables `first` levels down are tried first,
// then those down to `last`. With `keyed`, only fields with a key in brackets
// start one. A text whose first 64 KiB hold no indented line is taken to be
// in the game's unindented layout (plan_unindented_pieces).
template <class Piece, class... More>
void plan_line_pieces(PieceList<Piece>& out, std::string_view text, std::size_t begin, std::size_t end,
                      std::size_t count, int first, int last, std::size_t look, bool keyed, const ParseLimits& limits,
                      const More&... more) {
  constexpr std::size_t kMinPiece = std::size_t(1) << 20;
  constexpr std::size_t kLayoutLook = std::size_t(64) << 10;
  if (count == 0 || end <= begin || end - begin < (count + 2) * kMinPiece) return;
  const std::size_t step = (end - begin) / (count + 2);
  if (!::memmem(text.data() + begin, std::min(kLayoutLook, end - begin), "\n\t", 2)) {
    plan_unindented_pieces(out, text, begin, end, count, first, last, step, keyed, limits, more...);
    return;
  }
  for (int depth = first; depth <= last; ++depth) {
    const std::string lead = field_lead(depth);
    std::vector<std::size_t> starts;
    for (std::size_t i = 1; i <= count + 1; ++i) {
      const std::size_t from = begin + i * step;
      const std::size_t at = find_field_line(text, from, from + std::min({look, step / 2, end - from}), lead, keyed);
      if (at != std::string_view::npos && (starts.empty() || at > starts.back())) starts.push_back(at);
    }
    if (starts.size() < 3) continue;
    make_pieces(out, text, depth, starts, limits, more...);
    return;
  }
}

// Pieces of the unkept assignments from `begin` to `end` when they are
// large: stretches of the fields of a top-level table, or else of a table one
// level down (plan_line_pieces), starting at fields with keys in brackets
// (stretches of lists, such as logs, only hold up the first reader there),
// each found within 64 KiB of its step: a top-level table of a few large
// fields is left to the look one level down, and a list is not searched
// through for keys it does not hold.
void plan_skim_pieces(SkimPieces& out, std::string_view text, std::size_t begin, std::size_t end,
                      const ParseLimits& limits) {
  plan_line_pieces(out, text, begin, end, piece_count(), 0, 1, std::size_t(64) << 10, true, limits);
}

// Pieces of a built reading from `begin` to `end` when it is large:
// stretches of the fields of a table one level down, or else two or three
// levels down (plan_line_pieces); an indented text in another layout is
// looked through only a little.
void plan_build_pieces(BuildPieces& out, std::string_view text, std::size_t begin, std::size_t end,
                       const ParseLimits& limits, const ReadAhead* read_ahead) {
  // Each stretch's values end in a part-filled block of their own; past four
  // stretches that costs more memory than it saves time.
  const std::size_t count = std::min<std::size_t>(piece_count(), 4);
  plan_line_pieces(out, text, begin, end, count, 1, 3, std::size_t(64) << 10, false, limits, read_ahead);
}

// Pieces of the kept assignment's value when it is large: stretches of the
// fields of a table one level down, or else two or three levels down
// (plan_line_pieces), at about equal distances through the assignment. The
// first and the last stretch (to the end of the assignment) stay the first
// reader's.
void plan_pieces(TablePieces& out, std::string_view text, std::size_t begin, std::size_t end,
                 const ParseLimits& limits) {
  plan_line_pieces(out, text, begin, end, piece_count(), 1, 3, std::size_t(64) << 10, false, limits);
}

}  // namespace reading
}  // namespace qv
