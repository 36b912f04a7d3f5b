// lua5.1's compiler modelled over a text (lua51_follower.h): the text, the
// constants (lcode.c addk), the registers (lcode.c) and the parser
// (lparser.c); and the plain check, lua51_fit.
#include "core/lua51_limits.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/lua51_follower.h"

namespace qv {
namespace lua51 {

// The members are defined inline, as they were inside the class, so that the
// compiler weighs them the same on the hot path; those the other lua51_*.cpp
// files call (run, constants_beyond, specials_unmade, follow_entries) are not.

Lua51Fit Follower::run() {
  // Saved files hold about one different constant in every 100 to 400
  // bytes: room for one in 128 saves growing the table step by step. Made
  // here, on the thread that follows. A trace that passes over an
  // assignment makes room for the text before it as it goes, and for the
  // rest once it is passed (a large table passed over takes none).
  table_.reserve(skip_name_.empty() || !record_ ? s_.size() / 128 : 0);
  try {
    for (skip(); pos_ < s_.size(); skip()) statement();
    whole_ = true;
  } catch (const Stop&) {
    // The constants met before the stop count, as they would have one by one.
    try {
      count_waiting();
    } catch (const Stop&) {}
  }
  r_.constants = nk_;
  tell_passed();
  return r_;
}

std::uint64_t Follower::constants_beyond(const Follower& old) const {
  const std::uint32_t after = old.skipped_ ? static_cast<std::uint32_t>(*old.skipped_ + 1) : old.statement_;
  return table_.count_marked_unmet_from(kNewMark, old.table_, after);
}

std::uint64_t Follower::specials_unmade(const Follower& changed) const {
  if (early_after_.empty()) return 0;
  std::uint64_t count = changed.nk_;  // the constants before the statement and its own new ones
  std::uint64_t unmade = 0;
  for (const EarlyConstant& c : early_after_) {
    if (changed.table_.find(c.key)) continue;  // made by the assignment, before
    if (c.special && count > kMaxIndexRk) {
      ++unmade;
      continue;
    }
    ++count;
  }
  return unmade;
}

inline void Follower::tell_passed() {
  if (passed_) std::exchange(passed_, nullptr)();
}

inline void Follower::refuse(WriteRefusal refusal) {
  r_.ok = false;
  r_.refusal = refusal;
  r_.problem = lua51_problem_words(refusal);
  throw Stop{};
}

inline void Follower::skip() {
  while (pos_ < s_.size()) {
    const char c = s_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++pos_;
    } else if (c == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '-') {
      skip_comment();
    } else {
      break;
    }
  }
}

inline void Follower::skip_comment() {
  std::size_t p = pos_ + 2;
  if (p < s_.size() && s_[p] == '[') {
    std::size_t q = p + 1;
    std::size_t level = 0;
    while (q < s_.size() && s_[q] == '=') ++q, ++level;
    if (q < s_.size() && s_[q] == '[') {
      const std::string close = "]" + std::string(level, '=') + "]";
      const std::size_t end = s_.find(close, q + 1);
      pos_ = end == std::string_view::npos ? s_.size() : end + close.size();
      return;
    }
  }
  const std::size_t nl = s_.find('\n', p);
  pos_ = nl == std::string_view::npos ? s_.size() : nl + 1;
}

inline bool Follower::at(char c) {
  skip();
  return pos_ < s_.size() && s_[pos_] == c;
}

inline void Follower::expect(char c) {
  if (!at(c)) throw Stop{};  // not plain data: the reader says why
  ++pos_;
}

inline std::string_view Follower::name() {
  const std::size_t b = pos_;
  while (pos_ < s_.size() && name_char(s_[pos_])) ++pos_;
  return s_.substr(b, pos_ - b);
}

inline std::string_view Follower::string_literal() {
  const char quote = s_[pos_];
  const std::size_t b = ++pos_;
  bool escaped = false;
  // To the closing quote: the next quote, unless a backslash before it
  // escapes it (a backslash escapes the character after it). The quote is
  // looked for again only once one was escaped.
  const char* const text = s_.data();
  std::size_t to = pos_;  // the next quote at or after pos_, once looked for
  bool looked = false;
  while (pos_ < s_.size()) {
    if (!looked || to < pos_) {
      const void* q = std::memchr(text + pos_, quote, s_.size() - pos_);
      to = q ? static_cast<std::size_t>(static_cast<const char*>(q) - text) : s_.size();
      looked = true;
    }
    const void* bs = std::memchr(text + pos_, '\\', to - pos_);
    if (!bs) {
      pos_ = to;
      break;
    }
    escaped = true;
    pos_ = static_cast<std::size_t>(static_cast<const char*>(bs) - text) + 2;
  }
  const std::string_view raw = s_.substr(b, std::min(pos_, s_.size()) - b);
  ++pos_;
  if (!escaped) return raw;
  unescaped_ = unescape(raw);
  return unescaped_;
}

inline std::string Follower::unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      // The plain run up to the next backslash, whole.
      const void* bs = std::memchr(raw.data() + i + 1, '\\', raw.size() - i - 1);
      const std::size_t to = bs ? static_cast<std::size_t>(static_cast<const char*>(bs) - raw.data()) : raw.size();
      out.append(raw, i, to - i);
      i = to - 1;
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\r':
        out += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        break;
      default:
        if (e >= '0' && e <= '9') {
          int v = e - '0';
          for (int k = 1; k < 3 && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '9'; ++k)
            v = v * 10 + (raw[++i] - '0');
          out += static_cast<char>(v);
        } else {
          out += e;
        }
    }
  }
  return out;
}

inline double Follower::number_literal() {
  const std::size_t b = pos_;
  double v = 0;
  if (s_.size() - pos_ > 2 && s_[pos_] == '0' && (s_[pos_ + 1] == 'x' || s_[pos_ + 1] == 'X')) {
    pos_ += 2;
    for (; pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_])); ++pos_) {
      const char c = s_[pos_];
      v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  }
  while (pos_ < s_.size() && (name_char(s_[pos_]) || s_[pos_] == '.' ||
                              ((s_[pos_] == '+' || s_[pos_] == '-') && (s_[pos_ - 1] | 0x20) == 'e')))
    ++pos_;
  const auto r = std::from_chars(s_.data() + b, s_.data() + pos_, v);
  if (r.ec == std::errc::result_out_of_range) {
    const std::string_view t = s_.substr(b, pos_ - b);
    const bool tiny = t.find_first_of("eE") != std::string_view::npos && t.find('-') != std::string_view::npos;
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return v;
}

inline std::uint64_t Follower::string_constant(std::string_view s) {
  return constant(std::hash<std::string_view>{}(s)*0x9E3779B97F4A7C15ull + 1);
}

inline std::uint64_t Follower::number_constant(double x) {
  if (x == 0) x = 0;  // -0 is the same key as 0
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return constant((bits ^ 0xC2B2AE3D27D4EB4Full) * 0xFF51AFD7ED558CCDull + 2);
}

inline std::uint64_t Follower::constant(std::uint64_t key, bool special) {
  if (passing_) return kMaxIndexRk + 1;  // not counted: any index will do
  if (key == 0) key = 1;                 // 0 marks a free slot
  if (met_) return piece_constant(key);
  if (base_) {
    // The old file's table is asked once per constant: one met before the
    // assignment keeps its index here too.
    bool fresh = false;
    ConstantSlot& slot = table_.find_or_add(key, nk_, fresh);
    if (!fresh) return slot.index;
    const ConstantSlot* known = base_->find(key);
    if (known && known->index < base_count_) {
      slot.index = known->index;
      return slot.index;
    }
    slot.last = kNewMark;
    counted_new();
    return slot.index;
  }
  // Past the first 256, a constant waits to be counted where none of those
  // waiting can be refused: after the passed-over statement (where nothing
  // is), or while the constants counted and waiting stay well under the
  // limit.
  if (nk_ > kMaxIndexRk && (past_skipped_ || nk_ + waiting_.size() + kRoomToWait <= kLua51MaxConstants))
    return waiting_constant(key);
  count_waiting();  // those met before this one are counted before it
  bool fresh = false;
  ConstantSlot& slot = table_.find_or_add(key, nk_, fresh);
  slot.last = statement_;
  if (fresh) {
    bool first = false;
    if (nk_ <= kMaxIndexRk) first_.find_or_add(key, nk_, first);
    if (past_skipped_ && nk_ <= kMaxIndexRk) early_after_.push_back({key, special});
    counted_new();
  }
  return slot.index;
}

inline std::uint64_t Follower::waiting_constant(std::uint64_t key) {
  waiting_.push_back(key);
  // Counted in batches of an eighth of the table's slots, or fewer (down
  // to 4096) where the table would have to grow for more, so that it
  // seldom grows sooner than counting each at once would make it.
  const std::size_t most = table_.most_used();
  const std::size_t room = most > table_.used() ? most - table_.used() : 0;
  if (waiting_.size() >= std::max<std::size_t>(4096, std::min(table_.slot_count() / 8, room))) count_waiting();
  const ConstantSlot* first = first_.find(key);
  return first ? first->index : kMaxIndexRk + 1;
}

inline void Follower::count_waiting() {
  if (waiting_.empty()) return;
  table_.make_room(waiting_.size());
  const std::size_t n = waiting_.size();
  if (n >= 1024) sort_by_start(waiting_, sorted_, [](std::uint64_t key) { return key; });
  waiting_.swap(sorted_);
  waiting_.clear();  // a refusal below leaves nothing waiting
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) table_.fetch_ahead(sorted_[i + kAhead]);
    bool fresh = false;
    ConstantSlot& slot = table_.find_or_add(sorted_[i], nk_, fresh);
    slot.last = statement_;
    if (fresh) counted_new();
  }
}

inline std::uint64_t Follower::piece_constant(std::uint64_t key) {
  bool fresh = false;
  ConstantSlot& slot = table_.find_or_add(key, kMaxIndexRk + 1, fresh);
  if (!fresh) return slot.index;
  if (met_first_) {
    if (const ConstantSlot* first = met_first_->find(key)) {
      slot.index = first->index;
      slot.last = kMetMark;
      ++met_count_;
      return slot.index;
    }
    slot.last = kNewMark;
    return slot.index;
  }
  if (const ConstantSlot* met = met_->find(key)) {
    slot.index = met->index;
    slot.last = kMetMark;
    ++met_count_;
    return slot.index;
  }
  const ConstantSlot* known = base_ ? base_->find(key) : nullptr;
  if (known && known->index < base_count_) {
    slot.index = known->index;
    return slot.index;
  }
  slot.last = kNewMark;
  return slot.index;
}

inline void Follower::counted_new() {
  if (++nk_ <= kLua51MaxConstants) return;
  if (!past_skipped_) refuse(WriteRefusal::Constants);
  // After the passed-over statement: the text outside it holds more
  // constants than lua5.1 takes, so the old text is refused whatever that
  // statement holds, and a write of it cannot make that worse. The count
  // can hold up to three the game's Lua would not make: true, false and
  // nil are constants only while fewer than 256 are met, and the passed
  // statement's own constants may have brought the game's count past that.
  if (nk_ > kLua51MaxConstants + 3) {
    refused_whatever_ = true;
    throw Stop{};
  }
}

inline void Follower::reserve() {
  if (freereg_ + 1 > kLua51MaxRegisters && !passing_ && !past_skipped_) refuse(WriteRefusal::Registers);
  ++freereg_;
  if (freereg_ > r_.registers) r_.registers = freereg_;
  reserve_worst();
}

inline void Follower::reserve_worst() {
  ++worst_;
  if (worst_ > worst_max_) worst_max_ = worst_;
}

inline void Follower::to_register(Exp& e, bool next) {
  if (e.kind == Kind::Register) {
    if (next) {
      --freereg_;
      --worst_;
      reserve();
    }
    return;
  }
  if (e.kind == Kind::Number) number_constant(e.number);  // OP_LOADK
  reserve();
  e.kind = Kind::Register;
}

inline void Follower::to_operand(Exp& e) {
  switch (e.kind) {
    case Kind::Number:
    case Kind::True:
    case Kind::False:
    case Kind::Nil:
      if (constants_now() <= kMaxIndexRk) {
        if (e.kind == Kind::Number)
          number_constant(e.number);
        else
          special_constant(e.kind == Kind::True ? 0 : e.kind == Kind::False ? 1 : 2);
        reserve_worst();
        return;
      }
      break;
    case Kind::String:
      if (e.index <= kMaxIndexRk) {
        reserve_worst();
        return;
      }
      break;
    default: break;
  }
  to_register(e, false);
}

inline void Follower::statement() {
  if (!name_start(s_[pos_])) throw Stop{};
  const std::size_t start = pos_;
  const std::string_view global = name();
  if (record_) statements_.push_back({start, nk_, 0});
  const bool skip = record_ && !skipped_ && !skip_name_.empty() && global == skip_name_;
  if (skip) {
    skipped_ = statements_.size() - 1;
    passing_ = true;
  }
  worst_ = worst_max_ = 0;
  string_constant(global);  // the global's name
  expect('=');
  if (skip && at('{')) {
    pass_table();  // nothing in it is counted: its end is all that is needed
  } else {
    Exp e = expression();
    to_register(e, false);  // OP_SETGLOBAL takes a register
  }
  freereg_ = 0;
  count_waiting();  // each statement's constants are counted by its end
  if (record_) statements_.back().worst = worst_max_;
  if (skip) {
    passing_ = false;
    past_skipped_ = true;
    // What follows is followed for its constants and registers alone: a
    // long table there is followed in pieces as a changed one is.
    in_pieces_ = true;
    look_budget_ = s_.size() - pos_;
    table_.make_room((s_.size() - pos_) / 128);
    before_ = table_.compact_copy();  // read while the rest is followed
    tell_passed();
  }
  ++statement_;
  if (at(';')) ++pos_;
}

inline void Follower::pass_table() {
  int depth = 0;
  while (pos_ < s_.size()) {
    const char c = s_[pos_];
    if (c == '{') {
      ++depth;
      ++pos_;
    } else if (c == '}') {
      ++pos_;
      if (--depth == 0) return;
    } else if (c == '"' || c == '\'') {
      pass_string(c);
    } else if (c == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '-') {
      skip_comment();
    } else if (c == '[' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == '[' || s_[pos_ + 1] == '=')) {
      throw Stop{};
    } else {
      ++pos_;
    }
  }
  throw Stop{};  // not closed
}

inline void Follower::pass_string(char quote) {
  for (++pos_;;) {
    const std::size_t q = s_.find(quote, pos_);
    if (q == std::string_view::npos) throw Stop{};
    std::size_t backslashes = 0;
    while (q - backslashes > pos_ && s_[q - backslashes - 1] == '\\') ++backslashes;
    pos_ = q + 1;
    if (backslashes % 2 == 0) return;
  }
}

inline Exp Follower::expression() {
  skip();
  if (pos_ >= s_.size()) throw Stop{};
  const char c = s_[pos_];
  if (c == '-') {
    ++pos_;
    Exp e = expression();
    if (e.kind == Kind::Number) e.number = -e.number;  // folded
    return e;
  }
  if (c == '{') return constructor();
  if (c == '"' || c == '\'') return {Kind::String, string_constant(string_literal()), 0};
  if ((c >= '0' && c <= '9') || c == '.') return {Kind::Number, 0, number_literal()};
  if (!name_start(c)) throw Stop{};
  const std::string_view word = name();
  if (word == "true") return {Kind::True, 0, 0};
  if (word == "false") return {Kind::False, 0, 0};
  if (word == "nil") return {Kind::Nil, 0, 0};
  string_constant(word);  // a global read, as "inf" would be
  return {Kind::Global, 0, 0};
}

inline Exp Follower::constructor() {
  ++pos_;
  reserve();  // OP_NEWTABLE
  const int base = freereg_ - 1;
  const int worst_base = worst_ - 1;
  const int depth = ++depth_;
  bool tried = false;
  Exp pending;
  int waiting = 0;
  while (!at('}')) {
    // Past the first 256 constants, at an entry of a long table one or two
    // levels deep with no list item waiting before it, the rest of its
    // entries can be followed in pieces (tried once in each such table).
    if (in_pieces_ && !tried && depth <= 2 && pending.kind == Kind::Void && waiting == 0 && nk_ > kMaxIndexRk) {
      tried = true;
      if (follow_in_pieces(depth, base, worst_base)) continue;
    }
    if (pending.kind != Kind::Void) {  // closelistfield
      to_register(pending, true);
      pending.kind = Kind::Void;
      if (waiting == kListFlush) {
        freereg_ = base + 1;
        worst_ = worst_base + 1;
        waiting = 0;
      }
    }
    if (keyed_field()) {
      field_with_key();
    } else {
      pending = expression();
      ++waiting;
    }
    if (!at(',') && !at(';')) break;
    ++pos_;
  }
  expect('}');
  if (waiting > 0) {  // lastlistfield
    if (pending.kind != Kind::Void) to_register(pending, true);
    freereg_ = base + 1;
    worst_ = worst_base + 1;
  }
  --depth_;
  return {Kind::Register, 0, 0};
}

inline bool Follower::keyed_field() {
  if (s_[pos_] == '[') return true;
  if (!name_start(s_[pos_])) return false;
  std::size_t p = pos_;
  while (p < s_.size() && name_char(s_[p])) ++p;
  const std::size_t keep = pos_;
  pos_ = p;
  const bool keyed = at('=') && !(pos_ + 1 < s_.size() && s_[pos_ + 1] == '=');
  pos_ = keep;
  return keyed;
}

Follower::PieceEnd Follower::follow_entries(std::size_t to, int base, int worst_base,
                                            const std::atomic<std::size_t>& closed_at) {
  const std::size_t start = pos_;
  table_.reserve((std::min(to, s_.size()) - pos_) / 128);
  Exp pending;
  try {
    for (;;) {
      skip();
      if (pending.kind != Kind::Void) {  // closelistfield
        to_register(pending, true);
        pending.kind = Kind::Void;
      }
      if (pos_ >= to) return pos_ == to ? PieceEnd::Next : PieceEnd::Lost;
      if (pos_ >= s_.size() || closed_at.load(std::memory_order_relaxed) < start) return PieceEnd::Lost;
      if (s_[pos_] == '}') break;
      freereg_ = base + 1;
      worst_ = worst_base + 1;
      if (keyed_field()) {
        field_with_key();
      } else {
        list_items_ = true;
        pending = expression();
      }
      if (!at(',') && !at(';')) break;
      ++pos_;
    }
    if (pending.kind != Kind::Void) to_register(pending, true);  // lastlistfield
    skip();
    end_ = pos_;
    return pos_ < s_.size() && s_[pos_] == '}' ? PieceEnd::Closed : PieceEnd::Lost;
  } catch (const Stop&) {
    return PieceEnd::Lost;
  }
}

}  // namespace lua51

using lua51::Follower;
using lua51::kMaxIndexRk;

Lua51Fit lua51_fit(std::string_view text) { return Follower(text).run(); }

std::string lua51_problem_words(WriteRefusal refusal) {
  switch (refusal) {
    case WriteRefusal::Constants:
      return "it would hold more than " + std::to_string(kLua51MaxConstants) +
             " different keys, values and names, more than the game's Lua loads in one file";
    case WriteRefusal::Registers:
      return "its tables would nest deeper than the game's Lua loads: with more than " + std::to_string(kMaxIndexRk) +
             " different keys and values in a file, each table level takes more room";
    default: return std::string();
  }
}

}  // namespace qv
