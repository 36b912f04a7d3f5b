#include "core/lua_reader.h"

#include "core/lua_writer.h"
#include "core/platform.h"
#include "core/side_thread.h"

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

namespace qv {

namespace {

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

[[noreturn]] void fail(std::string message, std::size_t offset, ParseLimit limit = ParseLimit::None) {
  throw Fail{std::move(message), static_cast<std::uint64_t>(offset), limit};
}

// The refusal of a byte no value starts with: the byte itself between quotes,
// or, for a control byte (which would not show, or show as a blank), its code.
std::string unexpected_byte(char c) {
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

void plan_skim_pieces(SkimPieces& out, std::string_view text, std::size_t begin, std::size_t end,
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
std::size_t find_pair(std::string_view text, std::size_t from, char a, char b) {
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

KeptGuess guess_kept(std::string_view text, std::string_view keep) {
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
void read_rest_meanwhile(std::optional<TailReading>& tail, std::string_view text, const KeptGuess& kept,
                         const ParseLimits& limits) {
  if (kept.next != std::string_view::npos && text.size() - kept.next >= kMinTail) tail.emplace(text, kept.next, limits);
}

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
  pos_ = piece.end;
  return true;
}

void Reader::write_scalar(const Value& v) {
  if (v.is_number())
    append_lua_number(*emit_, v.as_number());
  else if (v.is_bool())
    *emit_ += v.as_bool() ? "true" : "false";
}

// Reads a table that is written out (WrittenEntries): the same scanning,
// checks, errors and offsets as read_table, with the entries written as the
// serializer writes the table read_table would build. Keys are built, to find
// repeats; a repeated key hands the reading back to read_table
// (BuildInstead). At depth 0 each entry is noted in written_, and the entries
// the caller asks for are built there instead of written.
void Reader::write_table(int depth, Value& out) {
  enter_table(depth);
  std::string& o = *emit_;
  const bool top = depth == 0;
  const std::size_t open = o.size();
  if (!top) o += "{\n";
  Table::Entries& entries = scratch_[static_cast<std::size_t>(depth)];
  entries.clear();
  KeyIndex index;
  std::uint64_t counter = 1;
  while (next_field()) {
    // Before a field of a table that holds one already, nothing written so
    // far is taken back: a nil value takes back its own field only, a table
    // left empty its own "{" only, and this table and those around it hold a
    // field each.
    if (o.size() >= next_settle_ && !entries.empty() && emit_ == &written_->text) {
      written_->settled(written_begin_, o);
      next_settle_ = o.size() + kSettleStep;
    }
    if (pos_ >= piece_at_ && take_piece(depth, entries, index, counter)) continue;
    write_field(depth, entries, index, counter);
  }
  if (!top) {
    if (entries.empty()) {
      o.resize(open);
      o += "{}";
    } else {
      o.append(static_cast<std::size_t>(depth), '\t');
      o += '}';
    }
  }
  clear_scratch(entries);
  out = Value(true);
}

// One field of a table write_table writes, at its start; past the field and
// its separator on return.
void Reader::write_field(int depth, Table::Entries& entries, KeyIndex& index, std::uint64_t& counter) {
  std::string& o = *emit_;
  const bool top = depth == 0;
  const auto indent = static_cast<std::size_t>(depth) + 1;
  const char c = s_[pos_];
  Table::Entry& field = entries.emplace_back();
  const std::size_t mark = o.size();
  bool listed_here = false;  // a listed field of a piece's own table
  if (c == '[') {
    build_ = true;
    read_bracket_key(depth, field.key);
    build_ = false;
    // Which value such a key ends with is the built reading's to say.
    if (overruled_by_listed(field.key, counter)) throw BuildInstead{};
    if (depth == piece_depth_ && field.key.is_number()) piece_number_key();
  } else if (std::size_t name_end = 0, value_at = named_field_end(name_end); value_at != 0) {
    count_value(value_at);
    field.key = pool_.make(std::string_view(s_ + pos_, name_end - pos_));
    pos_ = value_at;
  } else {
    // A piece's reader cannot know the number of a listed field of its own
    // table (the fields before the piece count too): it numbers them from 1,
    // and they are numbered again, and their keys written, when the piece is
    // taken. A key that is a number could then clash with one of them: such
    // a piece is given up.
    if (depth == piece_depth_) {
      piece_listed_field();
      listed_here = true;
    }
    emplace(field.key, static_cast<double>(counter));
    ++counter;
  }
  const bool built = top && written_->build && written_->build(field.key);
  if (built) {
    build_ = true;
    read_value(depth + 1, field.value);
    build_ = false;
  } else {
    o.append(indent, '\t');
    if (listed_here) {
      piece_listed_at_->emplace_back(o.size(), counter - 1);
    } else {
      o += '[';
      append_lua_key(o, field.key);
      o += "] = ";
    }
    read_value(depth + 1, field.value);
  }

  const std::size_t before = entries.size() - 1;
  if (index.find(field.key, entries.data(), before) >= 0) throw BuildInstead{};
  if (depth == piece_depth_) piece_keys_->push_back(field.key);
  if (field.value.is_nil()) {
    entries.pop_back();  // a new key with nil is not recorded
    o.resize(mark);
    if (listed_here) piece_listed_at_->pop_back();
  } else {
    if (before >= limits_.max_table_entries)
      fail("a table has more than " + std::to_string(limits_.max_table_entries) + " entries", pos_,
           ParseLimit::TableEntries);
    index.added(entries.data(), before + 1);
    if (!built) o += ",\n";
    if (top) {
      WrittenEntries::Entry e;
      e.key = field.key;
      e.built = built;
      if (built) e.value = field.value;
      e.begin = mark;
      e.end = o.size();
      written_->entries.push_back(std::move(e));
    }
  }
  end_field();
}

bool Reader::write_piece(TablePiece& piece) {
  if (piece.depth >= limits_.max_value_depth) return false;
  pos_ = piece.begin;
  emit_ = &piece.text;
  // Written out, fields take about as much room as read (their keys in
  // brackets, their numbers as the writer puts them). A stretch that follows
  // one whose table ended first may well end soon too: it takes room as it
  // fills.
  const std::size_t span = piece.chained > 0 ? std::min<std::size_t>(piece.end - piece.begin, std::size_t(1) << 20)
                                             : piece.end - piece.begin;
  emit_->reserve(span + span / 4 + 4096);
  map_in_for_filling(emit_->data(), emit_->capacity());
  build_ = false;
  piece_depth_ = piece.depth;
  std::vector<Value> keys;
  piece_keys_ = &keys;
  piece_listed_at_ = &piece.listed_at;
  piece_listed_ = false;
  piece_number_keys_ = false;
  values_ = 0;
  Table::Entries& entries = scratch_[static_cast<std::size_t>(piece.depth)];
  entries.clear();
  KeyIndex index;
  std::uint64_t counter = 1;
  arena_.get()->fill_in_place();  // the other readers fill theirs meanwhile
  auto copy = [](const Value& k) {
    KeyCopy c;
    c.is_string = k.is_string();
    if (c.is_string)
      c.bytes = k.as_string();
    else
      c.number = k.as_number();
    return c;
  };
  for (;;) {
    note_progress();
    skip();
    if (pos_ >= n_ || pos_ > piece.end) return false;
    // The table may end first: the piece then ends at its "}".
    if (pos_ == piece.end || s_[pos_] == '}') {
      piece.end = pos_;
      for (const Value& k : keys) piece.keys.push_back(copy(k));
      for (const auto& e : entries) piece.recorded.push_back(copy(e.key));
      piece.values = values_;
      piece.listed = counter - 1;
      return true;
    }
    write_field(piece.depth, entries, index, counter);
  }
}

// At the place where the next piece starts, or past it: the piece's fields
// join this table when reading on from here would give exactly them: the
// piece reached its end, is of a table at this depth, names no key of the
// fields before it nor one that a listed field before it overrules
// (overruled_by_listed), and keeps the entry and value counts within the
// limits.
// Otherwise the text is read on here as usual, and the piece is passed.
bool Reader::take_piece(int depth, Table::Entries& entries, KeyIndex& index, std::uint64_t& counter) {
  TablePiece* const at = pieces_->take_at(pos_, more_, piece_at_);
  if (!at || at->depth != depth) return false;
  TablePiece& piece = *at;
  if (!piece.ok || values_ > limits_.max_values || piece.values > limits_.max_values - values_ ||
      entries.size() > limits_.max_table_entries || piece.recorded.size() > limits_.max_table_entries - entries.size())
    return false;
  // Its listed fields, numbered from 1 by its reader, take the numbers after
  // those of the listed fields before it (it holds no other number key then).
  const std::uint64_t before_it = counter - 1;
  if (piece.listed > 0) {
    auto renumber = [before_it](KeyCopy& k) {
      if (!k.is_string) k.number += static_cast<double>(before_it);
    };
    for (KeyCopy& k : piece.keys) renumber(k);
    for (KeyCopy& k : piece.recorded) renumber(k);
  }
  for (const KeyCopy& k : piece.keys) {
    const Value key = key_of(k);
    if (index.find(key, entries.data(), entries.size()) >= 0 || overruled_by_listed(key, counter)) return false;
  }
  for (const KeyCopy& k : piece.recorded) {
    Table::Entry& e = entries.emplace_back();
    e.key = key_of(k);
    e.value = Value(true);
    index.added(entries.data(), entries.size());
  }
  std::string& o = *emit_;
  std::size_t from = 0;
  for (const auto& [place, number] : piece.listed_at) {
    o.append(piece.text, from, place - from);
    o += '[';
    append_lua_key(o, Value(static_cast<double>(number + before_it)));
    o += "] = ";
    from = place;
  }
  o.append(piece.text, from);
  std::string().swap(piece.text);  // the room goes now, not with the last piece
  values_ += piece.values;
  counter += piece.listed;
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

// At "[" in a table: reads the key and the "] =" after it, up to the value.
// A key read unbuilt is true for a string; the string is known by its quote.
void Reader::read_bracket_key(int depth, Value& key) {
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
std::size_t Reader::named_field_end(std::size_t& name_end) const {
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
void Reader::end_field() {
  skip();
  if (pos_ >= n_) fail("expected , or }", n_);
  const char sep = s_[pos_];
  if (sep == ',' || sep == ';') {
    ++pos_;
  } else if (sep != '}') {
    fail("expected , or }", pos_);
  }
}

}  // namespace

const Assignment* ParsedFile::find(std::string_view name) const {
  for (const auto& a : assignments)
    if (a.name == name) return &a;
  return nullptr;
}

bool is_identifier(std::string_view text) {
  if (text.empty() || !has(text[0], kNameStart)) return false;
  for (char c : text)
    if (!has(c, kNameChar)) return false;
  return true;
}

namespace {

ParseOutcome parse(std::string_view text, const ParseLimits& limits, std::optional<std::string_view> keep,
                   const std::function<void(std::size_t)>* passed = nullptr, const ReadAhead* read_ahead = nullptr);

}  // namespace

ParseOutcome parse_saved_variables_writing(std::string_view text, std::string_view keep, WrittenEntries& written,
                                           const ParseLimits& limits) {
  written.text.clear();
  written.entries.clear();
  written.done = false;
  try {
    // The assignments after the kept one are read meanwhile on a thread of
    // their own (their places are all the writer needs of them).
    // A large kept table is written in pieces at the same time
    // (plan_pieces).
    const KeptGuess kept = guess_kept(text, keep);
    std::optional<TailReading> tail;
    read_rest_meanwhile(tail, text, kept, limits);
    TablePieces pieces;
    if (kept.begin != std::string_view::npos)
      plan_pieces(pieces, text, kept.begin, std::min(kept.next, text.size()), limits);
    Reader reader(text, limits, keep, false);
    reader.write_kept_into(&written);
    if (tail && tail->started()) reader.take_tail_from(&*tail);
    if (!pieces.pieces.empty()) reader.take_pieces_from(&pieces);
    ParseOutcome outcome;
    outcome.file = reader.read_file();
    return outcome;
  } catch (Fail&) {
    // Errors (and their offsets) are the built reading's to give.
  } catch (ReadExactly&) {
  } catch (BuildInstead&) {}
  written.text.clear();
  written.text.shrink_to_fit();
  written.entries.clear();
  written.done = false;
  return parse(text, limits, keep);
}

namespace {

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

}  // namespace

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
