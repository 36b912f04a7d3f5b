// The reader of SavedVariables text (lua_reader.h) from the inside, for the
// lua_reader*.cpp files alone: the Reader and what it reads into, the
// stretches of a large table read on other threads (lua_reader_stretches.cpp)
// and the written entries of a kept table (lua_reader_writing.cpp). The
// parser itself and the public calls are in lua_reader.cpp.
#pragma once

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

#include "core/check.h"
#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "core/platform.h"
#include "core/side_thread.h"

namespace qv {
namespace reading {

using ReadAhead = std::function<void(std::size_t, std::size_t)>;

constexpr int kMaxDepth = 200;              // tables of depth 0 to 199 may nest
constexpr std::size_t kKeepScratch = 4096;  // entries whose room is kept for the next table

enum : unsigned char { kBlank = 1, kNameStart = 2, kNameChar = 4, kDigit = 8 };

struct CharClasses {
  unsigned char c[256] = {};
  constexpr CharClasses() {
    for (unsigned char b : {' ', '\t', '\n', '\r'}) c[b] = kBlank;
    for (int i = 'a'; i <= 'z'; ++i) c[i] = kNameStart | kNameChar;
    for (int i = 'A'; i <= 'Z'; ++i) c[i] = kNameStart | kNameChar;
    c[static_cast<unsigned char>('_')] = kNameStart | kNameChar;
    for (int i = '0'; i <= '9'; ++i) c[i] = kNameChar | kDigit;
  }
};
constexpr CharClasses kClass;

inline bool has(char ch, unsigned char cls) { return kClass.c[static_cast<unsigned char>(ch)] & cls; }

inline int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  unsigned char l = static_cast<unsigned char>(ch) | 0x20;
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// What the reader raises on the first failure; only parse_saved_variables catches it.
struct Fail {
  std::string message;
  std::uint64_t offset;
  ParseLimit limit = ParseLimit::None;
};

[[noreturn]] inline void fail(std::string message, std::size_t offset, ParseLimit limit = ParseLimit::None) {
  throw Fail{std::move(message), static_cast<std::uint64_t>(offset), limit};
}

// The refusal of a byte no value starts with: the byte itself between quotes,
// or, for a control byte (which would not show, or show as a blank), its code.
inline std::string unexpected_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u != 0x7f) return std::string("unexpected '") + c + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("unexpected control byte 0x") + kHex[u >> 4] + kHex[u & 15];
}

// Raised by a quick read of an unbuilt table that may hold more entries than
// allowed: only the exact read, with its keys, can tell, so the text is read
// again that way.
struct ReadExactly {};

// Raised while a table is written out (WrittenEntries) instead of built, at a
// constructor that names a key twice: which entry survives is the built
// reading's to say, so the text is read again that way.
struct BuildInstead {};

// Builds the value in place of `out` (saves the moves of a temporary; strings
// are the bulk of saved data). If building throws, `out` is left nil.
template <class Arg>
inline void emplace(Value& out, Arg&& arg) {
  std::destroy_at(&out);
  try {
    std::construct_at(&out, std::forward<Arg>(arg));
  } catch (...) {
    std::construct_at(&out);
    throw;
  }
}

// Key identity inside one table constructor: strings by their bytes, numbers
// by their exact double (1 and 1.0 are one key; a key -0 is read as 0, so
// the two zeros never meet here).
// Every string key of one text comes from the reader's pool, so equal bytes
// are one payload.
inline bool same_key(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  if (a.is_string()) return a.identity() == b.identity();
  return std::bit_cast<std::uint64_t>(a.as_number()) == std::bit_cast<std::uint64_t>(b.as_number());
}

// Lua 5.1 sets the listed (positional) fields of a table constructor in
// groups of 50: each group once the field after its last one begins, the last
// group at the "}". A field with a key in brackets is set at once. So a
// bracketed number key that names a listed field of the group still waiting
// (read before it, not yet set) is set first, and the listed field then
// overrules it. `counter` is the number the next listed field would take.
constexpr std::uint64_t kListGroup = 50;

inline bool overruled_by_listed(const Value& key, std::uint64_t counter) {
  if (!key.is_number()) return false;
  const double k = key.as_number();
  const std::uint64_t listed = counter - 1;
  const std::uint64_t set = listed - listed % kListGroup;
  return k > static_cast<double>(set) && k <= static_cast<double>(listed) && k == std::floor(k);
}

inline std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

inline std::uint64_t key_hash(const Value& k) {
  if (k.is_string()) return mix(reinterpret_cast<std::uintptr_t>(k.identity()));
  return mix(std::bit_cast<std::uint64_t>(k.as_number()) + 0x9E3779B97F4A7C15ull);
}

// The index of one table constructor while it is read. While the keys are
// exactly 1, 2, ... n in order (the usual list) no hash is needed; small
// tables are scanned; larger ones get an open-addressing hash of positions.
class KeyIndex {
 public:
  // Position (relative to the table's first entry) of the entry with this key, or -1.
  std::ptrdiff_t find(const Value& key, const Table::Entry* entries, std::size_t count) const {
    if (list_) {
      if (!key.is_number()) return -1;
      double k = key.as_number();
      if (k >= 1 && k <= static_cast<double>(count) && k == std::floor(k)) return static_cast<std::ptrdiff_t>(k) - 1;
      return -1;
    }
    if (slots_.empty()) {
      for (std::size_t i = 0; i < count; ++i)
        if (same_key(entries[i].key, key)) return static_cast<std::ptrdiff_t>(i);
      return -1;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key_hash(key) & mask;; i = (i + 1) & mask) {
      std::uint32_t s = slots_[i];
      if (s == 0) return -1;
      if (same_key(entries[s - 1].key, key)) return s - 1;
    }
  }

  // The entry at position count - 1 was just appended.
  void added(const Table::Entry* entries, std::size_t count) {
    if (list_) {
      const Value& k = entries[count - 1].key;
      if (k.is_number() && k.as_number() == static_cast<double>(count)) return;
      list_ = false;
    }
    if (count < kHashFrom) return;
    if (slots_.empty() || count * 2 > slots_.size()) {
      std::size_t cap = 32;
      while (cap < count * 2) cap <<= 1;
      slots_.assign(cap, 0);
      for (std::size_t i = 0; i < count; ++i) insert(entries, i);
    } else {
      insert(entries, count - 1);
    }
  }

 private:
  static constexpr std::size_t kHashFrom = 17;

  void insert(const Table::Entry* entries, std::size_t pos) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = key_hash(entries[pos].key) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(pos + 1);
  }

  bool list_ = true;
  std::vector<std::uint32_t> slots_;
};

// A key copied out of the reader that read it.
struct KeyCopy {
  bool is_string = false;
  std::string bytes;
  double number = 0;
};

// The fields of one stretch of a large table in the kept assignment, written
// by a reader of their own on another thread while the reading before them
// goes on: from a place where one field starts to the place where a later
// field of the same table starts, or to the table's "}" when that comes
// first, as write_table writes them there. Such a reader knows neither the
// fields before its stretch nor the count of values before it; the first
// reader checks those when it gets to the stretch, and takes it only when
// reading on would give exactly the same. Joined when it goes. A stretch
// whose table ends well before the stretch does is followed, on the same
// thread, by a stretch of the next table of that depth up to the same end
// (`more`, made before this one is done).
struct TablePiece {
  int depth = 0;  // of the table whose fields these are
  std::size_t begin = 0;
  std::size_t end = 0;
  int chained = 0;  // the stretches before it in `more` chains
  bool ok = false;  // the fields were read up to `end` (which the reading may bring forward)
  std::string text;
  std::vector<KeyCopy> keys;      // every field's key, nil ones too
  std::vector<KeyCopy> recorded;  // the keys of the entries the fields make
  std::uint64_t values = 0;
  // Its listed fields, numbered from 1 in keys and recorded; their keys are
  // left out of the text, and put in at these places (with these numbers)
  // once the numbers before them are known.
  std::uint64_t listed = 0;
  std::vector<std::pair<std::size_t, std::uint64_t>> listed_at;
  std::unique_ptr<TablePiece> more;
  std::atomic<bool> done{false};
  SideThread thread;  // the first stretch's: it reads the ones in `more` too

  TablePiece(std::string_view text_in, int table_depth, std::size_t from, std::size_t to, const ParseLimits& limits);
  TablePiece(int table_depth, std::size_t from, std::size_t to) : depth(table_depth), begin(from), end(to) {}
  TablePiece(const TablePiece&) = delete;
  TablePiece& operator=(const TablePiece&) = delete;
  void wait() const { done.wait(false); }
  void finish() {
    done.store(true);
    done.notify_all();
  }
};

// The pieces a large table is read in besides the first reader's own part,
// in the order of the text.
template <class Piece>
struct PieceList {
  std::vector<std::unique_ptr<Piece>> pieces;
  std::size_t next = 0;  // the first piece not yet taken or passed
  std::size_t next_begin() const {
    return next < pieces.size() ? pieces[next]->begin : std::numeric_limits<std::size_t>::max();
  }
  // At `pos`: the pieces that start before it are passed; the piece that
  // starts there is handed out (and passed too), or null.
  Piece* take_at(std::size_t pos) {
    while (next < pieces.size() && pieces[next]->begin < pos) ++next;
    if (next == pieces.size() || pieces[next]->begin != pos) return nullptr;
    return pieces[next++].get();
  }
  // The same for pieces that go on in `more` (the stretch after the last
  // one taken, passed once `pos` is past its start): the piece that starts
  // at `pos`, there or in the list, once done; `next_at` gets where the next
  // one starts.
  Piece* take_at(std::size_t pos, Piece*& more, std::size_t& next_at) {
    Piece* at = nullptr;
    if (more && more->begin <= pos) {
      if (more->begin == pos) at = more;
      more = nullptr;
    }
    if (!at) at = take_at(pos);
    if (at) {
      at->wait();
      more = at->more.get();
    }
    next_at = std::min(next_begin(), more ? more->begin : std::numeric_limits<std::size_t>::max());
    return at;
  }
};
using TablePieces = PieceList<TablePiece>;

// The fields of one stretch of a large table that is read without being
// kept (skim_table), read by a reader of their own on another thread while
// the reading before them goes on, from a place where one field starts to
// the place where a later field of the same table starts. The first reader
// takes the stretch when it gets there and the counts allow it.
struct SkimPiece {
  int depth = 0;  // of the table whose fields these are
  std::size_t begin = 0;
  std::size_t end = 0;
  bool ok = false;  // the fields were read up to `end`
  std::uint64_t values = 0;
  std::uint64_t fields = 0;
  SideThread thread;

  SkimPiece(std::string_view text, int table_depth, std::size_t from, std::size_t to, const ParseLimits& limits);
  SkimPiece(const SkimPiece&) = delete;
  SkimPiece& operator=(const SkimPiece&) = delete;
  void wait() { thread.wait(); }
};

using SkimPieces = PieceList<SkimPiece>;

// The fields of one stretch of a large table that is built, read and built by
// a reader of their own on another thread while the reading before them goes
// on, from a place where one field starts to the place where a later field of
// the same table starts, or to the table's "}" when that comes first. Its
// values lie in that reader's arena, which they keep. The first reader takes
// the entries when it gets there and reading on would give exactly them
// (take_build_piece). Joined when it goes. A stretch whose table ends well
// before the stretch does is followed, on the same thread and into the same
// arena, by a stretch of the next table of that depth up to the same end
// (`more`, made before this one is done).
struct BuildPiece {
  int depth = 0;  // of the table whose fields these are
  std::size_t begin = 0;
  std::size_t end = 0;
  int chained = 0;             // the stretches before it in `more` chains
  bool ok = false;             // the fields were read up to `end` (which the reading may bring forward)
  Table::Entries entries;      // as the fields leave them, a key set to nil too
  std::vector<Value> dropped;  // the keys of fields that set a new key to nil
  std::uint64_t values = 0;
  std::uint64_t listed = 0;  // its listed fields, numbered from 1 in entries and dropped
  std::unique_ptr<BuildPiece> more;
  std::atomic<bool> done{false};
  SideThread thread;  // the first stretch's: it reads the ones in `more` too

  // `read_ahead` (when given) is told of each stretch read, once it is done.
  BuildPiece(std::string_view text, int table_depth, std::size_t from, std::size_t to, const ParseLimits& limits,
             const ReadAhead* read_ahead = nullptr);
  BuildPiece(int table_depth, std::size_t from, std::size_t to) : depth(table_depth), begin(from), end(to) {}
  BuildPiece(const BuildPiece&) = delete;
  BuildPiece& operator=(const BuildPiece&) = delete;
  void wait() const { done.wait(false); }
  void finish() {
    done.store(true);
    done.notify_all();
  }
};

using BuildPieces = PieceList<BuildPiece>;

struct TailReading;

class Reader {
 public:
  Reader(std::string_view text, const ParseLimits& limits, std::optional<std::string_view> keep, bool exact,
         const std::function<void(std::size_t)>* passed = nullptr)
      : s_(text.data()),
        n_(text.size()),
        limits_(limits),
        keep_(keep),
        exact_(exact),
        passed_(passed),
        next_pass_(passed ? kPassStep : static_cast<std::size_t>(-1)),
        pool_(arena_.get()) {}

  ParsedFile read_file();
  // The kept assignment's table goes into `written` when it can.
  void write_kept_into(WrittenEntries* written) { written_ = written; }
  // Reads the assignments from `at` (a place between two of them) to the end,
  // as read_file reads them there; values() then counts theirs alone.
  ParsedFile read_file_from(std::size_t at) {
    pos_ = at;
    return read_file();
  }
  std::uint64_t values() const { return values_; }
  // `tail` reads the text from its place on meanwhile; read_file takes its
  // assignments when it gets there, when they are exactly what it would read.
  void take_tail_from(TailReading* tail) { tail_ = tail; }
  // `pieces` write stretches of the kept table meanwhile; write_table takes
  // each when it gets there, when it is exactly what it would write.
  void take_pieces_from(TablePieces* pieces) {
    pieces_ = pieces;
    piece_at_ = pieces->next_begin();
  }
  // `pieces` read stretches of unkept tables meanwhile; skim_table takes
  // each when it gets there.
  void take_skim_pieces_from(SkimPieces* pieces) {
    skim_pieces_ = pieces;
    skim_piece_at_ = pieces->next_begin();
  }
  // `pieces` read and build stretches of built tables meanwhile; read_table
  // takes each when it gets there.
  void take_build_pieces_from(BuildPieces* pieces) {
    build_pieces_ = pieces;
    build_piece_at_ = pieces->next_begin();
  }
  // A skim piece's reading (SkimPiece); false when the table ends first.
  bool skim_piece(SkimPiece& piece);
  // A build piece's reading (BuildPiece); false when a field there needs
  // what came before the piece.
  bool build_piece(BuildPiece& piece);
  // A piece's reading: writes the fields of a table at `depth` from `begin`
  // up to `end`, or to the table's "}" when that comes first, into `piece`
  // (TablePiece). False when a field there needs what came before the piece.
  bool write_piece(TablePiece& piece);

 private:
  // Skips blanks and comments; the comment case is out of line.
  void skip() {
    while (pos_ < n_) {
      const char c = s_[pos_];
      if (has(c, kBlank)) {
        ++pos_;
      } else if (c == '-' && pos_ + 1 < n_ && s_[pos_ + 1] == '-') {
        skip_comment();
      } else {
        return;
      }
    }
  }
  void skip_comment();
  // At a table's "{", steps past it: refused when the table lies deeper than
  // the limits allow, or holds fields where no value may lie any more.
  void enter_table(int depth) {
    if (depth >= kMaxDepth || depth >= limits_.max_depth) fail("tables are nested too deep", pos_, ParseLimit::Depth);
    ++pos_;
    if (depth >= limits_.max_value_depth) {
      skip();
      if (pos_ < n_ && s_[pos_] != '}') fail("tables are nested too deep", pos_, ParseLimit::Depth);
    }
  }
  // Tells the caller, every kPassStep bytes, how far the reading has come.
  void note_progress() {
    if (pos_ >= next_pass_) pass();
  }
  // Inside a table: steps to its next field, or past its "}" (false).
  bool next_field() {
    note_progress();
    skip();
    if (pos_ >= n_) fail("unfinished table", n_);
    if (s_[pos_] != '}') return true;
    ++pos_;
    return false;
  }
  // A scratch list of entries is emptied; a big one's room is given back.
  static void clear_scratch(Table::Entries& entries) {
    if (entries.capacity() > kKeepScratch)
      Table::Entries().swap(entries);
    else
      entries.clear();
  }
  void pass();
  // In a piece's reader, at a field of the piece's table: a key that is a
  // number, or a listed field (the two never go together there).
  void piece_number_key() {
    if (piece_listed_) throw BuildInstead{};
    piece_number_keys_ = true;
  }
  void piece_listed_field() {
    if (piece_number_keys_) throw BuildInstead{};
    piece_listed_ = true;
  }
  void count_value(std::size_t offset) {
    if (++values_ > limits_.max_values) too_many_values(offset);
  }
  [[noreturn]] void too_many_values(std::size_t offset) const;
  std::size_t plain_end(std::size_t p, char quote) const;
  bool word(std::size_t at, std::string_view w) const {
    return n_ - at >= w.size() && std::memcmp(s_ + at, w.data(), w.size()) == 0 &&
           !(at + w.size() < n_ && has(s_[at + w.size()], kNameChar));
  }
  void read_value(int depth, Value& out);
  void read_string(Value& out);
  void read_number(Value& out);
  double convert_decimal(std::size_t from, std::size_t to) const;
  void read_table(int depth, Value& out);
  void skim_table(int depth, Value& out);
  void skim_field(int depth, Value& scratch);
  bool take_skim_piece(int depth, std::uint64_t& fields);
  bool take_build_piece(int depth, Table::Entries& entries, KeyIndex& index, std::uint64_t& counter);
  void read_field(int depth, Table::Entries& entries, KeyIndex& index, std::uint64_t& counter);
  void write_table(int depth, Value& out);
  void write_field(int depth, Table::Entries& entries, KeyIndex& index, std::uint64_t& counter);
  bool take_piece(int depth, Table::Entries& entries, KeyIndex& index, std::uint64_t& counter);
  Value key_of(const KeyCopy& k) { return k.is_string ? pool_.make(k.bytes) : Value(k.number); }
  // Keys repeat from table to table and share one payload; values seldom
  // repeat enough to pay for the lookup and are made in the arena as they come.
  Value make_string(std::string_view bytes) {
    return reading_key_ ? pool_.make(bytes) : arena_string_value(arena_.get(), bytes);
  }
  // A value just read that is not kept: written out when a table is being
  // written (strings and tables write themselves).
  void scalar_read(const Value& v) {
    if (emit_ && !build_) write_scalar(v);
  }
  void write_scalar(const Value& v);
  void read_bracket_key(int depth, Value& key);
  std::size_t named_field_end(std::size_t& name_end) const;
  void end_field();
  bool take_tail(ParsedFile& file);

  // First, so that it goes last: everything below may hold values made in it.
  detail::ReaderArena arena_;
  const char* s_;
  std::size_t n_;
  std::size_t pos_ = 0;
  ParseLimits limits_;
  // When set, only the assignment of this name gets its value; the others are
  // read and checked the same way, with strings and tables left unbuilt.
  std::optional<std::string_view> keep_;
  // False while the value being read is not kept: a string or table then
  // reads as true (still not nil, which is all the checks look at). Keys are
  // always built, since duplicates are found by them.
  bool build_ = true;
  // Unbuilt tables are read exactly as built ones (keys and all) instead of
  // skimmed; set for the second read after a skim raised ReadExactly.
  bool exact_ = false;
  static constexpr std::size_t kPassStep = std::size_t(4) << 20;
  static constexpr std::size_t kSettleStep = std::size_t(1) << 20;  // WrittenEntries::settled
  const std::function<void(std::size_t)>* passed_;
  std::size_t next_pass_;
  StringPool pool_;           // every key of the text: one payload per distinct bytes
  bool reading_key_ = false;  // a bracketed key is being read
  std::uint64_t values_ = 0;
  // Entries of the table being read at each nesting depth; a finished table
  // moves its own out into an exactly sized vector.
  std::vector<Table::Entries> scratch_ = std::vector<Table::Entries>(kMaxDepth);
  std::string escaped_;  // scratch for strings that hold escapes
  WrittenEntries* written_ = nullptr;
  // While the kept table is written with a `settled` listener: where its
  // assignment begins, and the text's size at which it is told next.
  std::size_t written_begin_ = 0;
  std::size_t next_settle_ = static_cast<std::size_t>(-1);
  // While the kept table is written: where its text goes. Values that are not
  // built (build_ false) are written there; keys are built as always.
  std::string* emit_ = nullptr;
  TailReading* tail_ = nullptr;
  TablePieces* pieces_ = nullptr;
  TablePiece* more_ = nullptr;  // the stretch that follows the last one taken (TablePiece::more)
  std::size_t piece_at_ = std::numeric_limits<std::size_t>::max();  // where the next piece starts
  // In a piece's reader: the depth of the piece's table, and where its
  // fields' keys go (for a build piece, those of the fields it drops).
  int piece_depth_ = -1;
  std::vector<Value>* piece_keys_ = nullptr;
  // In a written piece's reader: where the keys of its listed fields go.
  std::vector<std::pair<std::size_t, std::uint64_t>>* piece_listed_at_ = nullptr;
  // In a piece's reader: whether its table's fields so far hold a listed
  // field, or a key that is a number (the two never go together there).
  bool piece_listed_ = false;
  bool piece_number_keys_ = false;
  SkimPieces* skim_pieces_ = nullptr;
  std::size_t skim_piece_at_ = std::numeric_limits<std::size_t>::max();
  BuildPieces* build_pieces_ = nullptr;
  BuildPiece* build_more_ = nullptr;  // the stretch that follows the last one taken (BuildPiece::more)
  std::size_t build_piece_at_ = std::numeric_limits<std::size_t>::max();
};

// The stretches a reading takes (lua_reader_stretches.cpp): of the unkept
// assignments (skimmed), of a built reading, and of a kept table written out.
void plan_skim_pieces(SkimPieces& out, std::string_view text, std::size_t begin, std::size_t end,
                      const ParseLimits& limits);
void plan_build_pieces(BuildPieces& out, std::string_view text, std::size_t begin, std::size_t end,
                       const ParseLimits& limits, const ReadAhead* read_ahead);
void plan_pieces(TablePieces& out, std::string_view text, std::size_t begin, std::size_t end,
                 const ParseLimits& limits);
std::size_t next_table_fields(std::string_view text, std::size_t close, std::size_t to, int depth);

// The assignments from one place between two assignments to the end of a
// text, read by a reader of their own on another thread while the reading
// before that place goes on. Such a reader builds no value. Joined when it
// goes.
struct TailReading {
  std::size_t at = 0;
  std::optional<ParsedFile> file;  // nothing when that reading failed
  std::uint64_t values = 0;
  SideThread thread;

  TailReading(std::string_view text, std::size_t from, const ParseLimits& limits) : at(from) {
    thread.start(
        [this, text, limits] {
          try {
            // Large unkept tables are read in pieces meanwhile too.
            SkimPieces pieces;
            plan_skim_pieces(pieces, text, at, text.size(), limits);
            Reader reader(text, limits, std::string_view(), false);  // no name is empty: nothing is built
            if (!pieces.pieces.empty()) reader.take_skim_pieces_from(&pieces);
            file = reader.read_file_from(at);
            values = reader.values();
          } catch (...) {
            file.reset();
          }
        },
        SideThread::Otherwise::Skip);
  }
  TailReading(const TailReading&) = delete;
  TailReading& operator=(const TailReading&) = delete;
  void wait() { thread.wait(); }
  bool started() const { return thread.started(); }
};

// The first place at or after `from` where `a` is followed by `b`, or npos:
// sixteen places at a time where it can.
inline std::size_t find_pair(std::string_view text, std::size_t from, char a, char b) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t p = from;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (n > p && n - p >= 17) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p + 1));
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb))));
    if (mask) return p + static_cast<std::size_t>(std::countr_zero(mask));
    p += 16;
  }
#endif
  for (; p + 1 < n; ++p)
    if (s[p] == a && s[p + 1] == b) return p;
  return std::string_view::npos;
}

// Where keep's assignment seems to start ("keep =" at the start of a line)
// and where the next one seems to start: the first line that begins "Name ="
// after a line that begins with "}", where the game's layout and the
// writer's end a table assignment (they indent every other line inside a
// table). The readers check these guesses by getting there. npos when not
// found.
struct KeptGuess {
  std::size_t begin = std::string_view::npos;
  std::size_t next = std::string_view::npos;
};

inline KeptGuess guess_kept(std::string_view text, std::string_view keep) {
  KeptGuess g;
  if (keep.empty()) return g;
  auto assignment_at = [&text](std::size_t p, std::string_view name) {
    if (!name.empty() && text.compare(p, name.size(), name) != 0) return false;
    std::size_t e = p + name.size();
    if (name.empty()) {
      if (e >= text.size() || !has(text[e], kNameStart)) return false;
      while (e < text.size() && has(text[e], kNameChar)) ++e;
    } else if (e < text.size() && has(text[e], kNameChar)) {
      return false;
    }
    while (e < text.size() && (text[e] == ' ' || text[e] == '\t')) ++e;
    return e < text.size() && text[e] == '=' && !(e + 1 < text.size() && text[e + 1] == '=');
  };
  std::size_t kept = 0;
  if (!assignment_at(0, keep)) {
    for (kept = find_pair(text, 0, '\n', keep[0]); kept != std::string_view::npos;
         kept = find_pair(text, kept + 1, '\n', keep[0]))
      if (assignment_at(kept + 1, keep)) break;
    if (kept == std::string_view::npos) return g;
    ++kept;
  }
  g.begin = kept;
  // The table's "}" at the start of a line, then the next line that begins
  // "Name =" (past blank lines).
  for (std::size_t p = find_pair(text, kept, '\n', '}'); p != std::string_view::npos;
       p = find_pair(text, p + 1, '\n', '}')) {
    std::size_t q = text.find('\n', p + 1);
    while (q != std::string_view::npos && q + 1 < text.size() && (text[q + 1] == '\n' || text[q + 1] == '\r'))
      q = text.find('\n', q + 1);
    if (q != std::string_view::npos && assignment_at(q + 1, std::string_view())) {
      g.next = q + 1;
      break;
    }
  }
  return g;
}

// The assignments after the kept one, when their guessed start leaves a MiB or
// more of them, are read meanwhile by `tail` (TailReading).
constexpr std::size_t kMinTail = std::size_t(1) << 20;
inline void read_rest_meanwhile(std::optional<TailReading>& tail, std::string_view text, const KeptGuess& kept,
                                const ParseLimits& limits) {
  if (kept.next != std::string_view::npos && text.size() - kept.next >= kMinTail) tail.emplace(text, kept.next, limits);
}

// Reads a whole text as the public calls do (lua_reader.cpp): the built
// reading a quicker one hands back to.
ParseOutcome parse(std::string_view text, const ParseLimits& limits, std::optional<std::string_view> keep,
                   const std::function<void(std::size_t)>* passed = nullptr, const ReadAhead* read_ahead = nullptr);

// Field helpers of every reading of a table, here so that each reading's
// loop has them at hand.

// At "[" in a table: reads the key and the "] =" after it, up to the value.
// A key read unbuilt is true for a string; the string is known by its quote.
inline void Reader::read_bracket_key(int depth, Value& key) {
  ++pos_;
  skip();
  const std::size_t key_at = pos_;
  reading_key_ = true;
  read_value(depth + 1, key);
  reading_key_ = false;
  const bool quoted = s_[key_at] == '"' || s_[key_at] == '\'';
  if (!key.is_number() && !key.is_string() && !quoted) {
    pos_ = key_at;
    fail("a table key must be a string or a number", key_at);
  }
  // Lua keeps one key for 0 and -0 (they compare equal): -0 is the key 0.
  if (key.is_number() && key.as_number() == 0) key = Value(0.0);
  skip();
  if (pos_ >= n_ || s_[pos_] != ']') fail("expected ]", pos_);
  ++pos_;
  skip();
  if (pos_ >= n_ || s_[pos_] != '=' || (pos_ + 1 < n_ && s_[pos_ + 1] == '=')) fail("expected =", pos_);
  ++pos_;
}

// For a "name = value" field at pos_: where its value starts (past the "="),
// with the end of the name in name_end; 0 for any other field.
inline std::size_t Reader::named_field_end(std::size_t& name_end) const {
  if (!has(s_[pos_], kNameStart)) return 0;
  std::size_t e = pos_ + 1;
  while (e < n_ && has(s_[e], kNameChar)) ++e;
  std::size_t q = e;
  while (q < n_ && has(s_[q], kBlank)) ++q;
  if (q < n_ && s_[q] == '=' && !(q + 1 < n_ && s_[q + 1] == '=')) {
    name_end = e;
    return q + 1;
  }
  return 0;
}

// After a field: "," or ";", or the "}" that ends the table (left for the caller).
inline void Reader::end_field() {
  skip();
  if (pos_ >= n_) fail("expected , or }", n_);
  const char sep = s_[pos_];
  if (sep == ',' || sep == ';') {
    ++pos_;
  } else if (sep != '}') {
    fail("expected , or }", pos_);
  }
}

}  // namespace reading
}  // namespace qv
