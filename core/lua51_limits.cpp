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

#include "core/platform.h"
#include "core/side_thread.h"

namespace qv {

namespace {

// lua5.1's MAXINDEXRK: constants past it cannot be an instruction's operand.
constexpr std::uint64_t kMaxIndexRk = 255;
// lua5.1's LFIELDS_PER_FLUSH: list items waiting in registers at most.
constexpr int kListFlush = 50;

// What an expression is once read, as lcode.c's expdesc kinds.
enum class Kind { Void, String, Number, True, False, Nil, Global, Register };

struct Exp {
  Kind kind = Kind::Void;
  std::uint64_t index = 0;  // String: its constant's index
  double number = 0;        // Number: its value
};

struct Stop {};

// How far under lua5.1's limit the constants counted and waiting to be
// counted must stay for more to wait (Follower::constant).
constexpr std::uint64_t kRoomToWait = 4096;

// One constant met: its key (0 marks a free slot), its index, and the last
// statement that met it.
struct ConstantSlot {
  std::uint64_t key = 0;
  std::uint32_t index = 0;
  std::uint32_t last = 0;
};

// Room for a constant table's slots: a large one on huge pages where the
// system gives them. Its slots are met in no order, and on small pages a
// look-up could miss the processor's cache of page addresses as well as its
// data cache.
template <typename T>
struct SlotRoom {
  using value_type = T;
  SlotRoom() = default;
  template <typename U>
  SlotRoom(const SlotRoom<U>&) noexcept {}
  static constexpr std::size_t kHugePage = std::size_t(2) << 20;
  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
    void* p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) & ~(kHugePage - 1));
    if (!p) throw std::bad_alloc();
    map_in_for_filling(static_cast<char*>(p), bytes);  // the table clears every slot at once
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kHugePage)
      ::operator delete(p);
    else
      std::free(p);
  }
  template <typename U>
  bool operator==(const SlotRoom<U>&) const noexcept {
    return true;
  }
};

// The pieces' constants on their way into a follow's table (a few MiB for a
// long table): on huge pages as the table's slots are.
using JoinSlots = std::vector<ConstantSlot, SlotRoom<ConstantSlot>>;

// The constants met so far, by key (open addressing, at most half full, or
// three quarters once big: kMostSlots).
class ConstantTable {
 public:
  // Enough for lua5.1's most constants at most half full. A table this big
  // is let fill to three quarters before it grows: a trace of an old file
  // past lua5.1's constants counts a few more than the most, and doubling
  // the table for those few took a fresh 16 MiB, whose first touch took
  // about half as long as the count itself.
  static constexpr std::size_t kMostSlots = std::size_t(1) << 19;

  const ConstantSlot* find(std::uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = start(key, slots_.size());; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].key == key) return &slots_[i];
      if (slots_[i].key == 0) return nullptr;
    }
  }
  // The slot of key; a new one with index `next` (fresh set) when missing.
  ConstantSlot& find_or_add(std::uint64_t key, std::uint64_t next, bool& fresh) {
    if (used_ + 1 > most_used()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = start(key, slots_.size());; i = (i + 1) & mask) {
      ConstantSlot& slot = slots_[i];
      if (slot.key == key) return slot;
      if (slot.key == 0) {
        slot.key = key;
        slot.index = static_cast<std::uint32_t>(next);
        ++used_;
        fresh = true;
        return slot;
      }
    }
  }
  // Room for about n constants from the start, before any is added (the
  // table grows past them).
  void reserve(std::size_t n) {
    std::size_t size = 1024;
    while (size < 2 * n && size < kMostSlots) size *= 2;
    if (slots_.empty()) slots_.resize(size);
  }
  // How many constants marked `mark` (as last) other did not meet from
  // statement `from` on.
  std::uint64_t count_marked_unmet_from(std::uint32_t mark, const ConstantTable& other, std::uint32_t from) const {
    std::uint64_t n = 0;
    for (const auto& slot : slots_) {
      if (slot.key == 0 || slot.last != mark) continue;
      const ConstantSlot* met = other.find(slot.key);
      if (!met || met->last < from) ++n;
    }
    return n;
  }
  std::size_t used() const { return used_; }
  std::size_t slot_count() const { return slots_.size(); }
  // How many constants the table holds before it grows.
  std::size_t most_used() const { return slots_.size() >= kMostSlots ? slots_.size() / 4 * 3 : slots_.size() / 2; }
  // Room for `more` constants besides those held.
  void make_room(std::size_t more) {
    while (used_ + more > most_used()) grow();
  }
  // The slot a key's search starts at.
  std::size_t start_of(std::uint64_t key) const { return start(key, slots_.size()); }
  // Asks the processor to fetch the slot where key's search starts.
  void fetch_ahead(std::uint64_t key) const { __builtin_prefetch(&slots_[start(key, slots_.size())], 1); }
  // Calls f with every constant's slot.
  template <typename F>
  void each(F f) const {
    for (const auto& slot : slots_)
      if (slot.key != 0) f(slot);
  }
  // A table of the same constants, no bigger than they need.
  ConstantTable compact_copy() const {
    ConstantTable out;
    out.reserve(used_);
    bool fresh = false;
    for (const auto& slot : slots_)
      if (slot.key != 0) out.find_or_add(slot.key, 0, fresh) = slot;
    return out;
  }

 private:
  // The slot a key's search starts at: the high bits of its product with
  // 2^64 / phi, which every bit of the key moves (a number's key varies in
  // its high bits alone; taking its low bits heaped them on a few slots).
  static std::size_t start(std::uint64_t key, std::size_t size) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(size)));
  }
  void grow() {
    Slots slots(std::max<std::size_t>(1024, slots_.size() * 2));
    const std::size_t mask = slots.size() - 1;
    for (const auto& slot : slots_) {
      if (slot.key == 0) continue;
      std::size_t i = start(slot.key, slots.size());
      while (slots[i].key != 0) i = (i + 1) & mask;
      slots[i] = slot;
    }
    slots_.swap(slots);
  }

  using Slots = std::vector<ConstantSlot, SlotRoom<ConstantSlot>>;
  Slots slots_;
  std::size_t used_ = 0;
};

// A top-level statement as followed: where it starts, the constants met
// before it, and the registers it can need at most.
struct StatementMark {
  std::size_t offset = 0;
  std::uint64_t constants_before = 0;
  int worst = 0;
};

bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

class Follower {
 public:
  // With record set, every statement's mark is kept (statements()), and the
  // first assignment of skip_name is passed over: its constants are not
  // counted, and the text after it is followed only for its constants and
  // the registers its statements could need at most (it refuses nothing).
  // `passed` is called once that assignment is passed over (when the
  // constants met before it are kept apart, constants_before()), or at the
  // end.
  explicit Follower(std::string_view text, bool record = false, std::string_view skip_name = {},
                    std::function<void()> passed = {})
      : s_(text), record_(record), skip_name_(skip_name), passed_(std::move(passed)) {}
  // Follows text as an assignment that takes the place of the statement of
  // an old file before which the constants of `base` were met, `base_count`
  // of them (or follows its last): those count as met.
  Follower(std::string_view text, const ConstantTable& base, std::uint64_t base_count)
      : s_(text),
        base_(&base),
        base_count_(base_count),
        in_pieces_(true),
        look_budget_(text.size()),
        nk_(base_count_) {}

  Lua51Fit run() {
    // Saved files hold about one different constant in every 100 to 400
    // bytes: room for one in 128 saves growing the table step by step. Made
    // here, on the thread that follows.
    table_.reserve(s_.size() / 128);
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

  const Lua51Fit& fit() const { return r_; }
  // Whether the follow reached the end of the text (neither refused nor
  // stopped at what it does not know).
  bool whole() const { return whole_; }
  const std::vector<StatementMark>& statements() const { return statements_; }
  const std::optional<std::size_t>& skipped() const { return skipped_; }
  // The different constants met so far (all of them, once run).
  std::uint64_t constants() const { return nk_; }
  // Whether the follow stopped after the passed-over statement, the text
  // outside that statement being refused by lua5.1 whatever it holds.
  bool refused_whatever() const { return refused_whatever_; }
  // The constants met before the passed-over statement, once it is passed;
  // all of them once the follow ended without passing one over.
  const ConstantTable& constants_before() const { return skipped_ ? before_ : table_; }
  // Following a changed assignment: the constants it met that neither the
  // old text before it held nor `old` met after its passed-over statement.
  std::uint64_t constants_beyond(const Follower& old) const {
    const std::uint32_t after = old.skipped_ ? static_cast<std::uint32_t>(*old.skipped_ + 1) : old.statement_;
    return table_.count_marked_unmet_from(kNewMark, old.table_, after);
  }
  // The true, false and nil this trace counted after its passed-over
  // statement that the game's Lua would not make with `changed` (the
  // assignment followed in that statement's place) there. These are
  // constants only while fewer than 256 are met, and this trace did not
  // count the passed statement's own: with the changed assignment's, the
  // count before them may be past 255 where the trace's was not.
  std::uint64_t specials_unmade(const Follower& changed) const {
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

 private:
  void tell_passed() {
    if (passed_) std::exchange(passed_, nullptr)();
  }
  [[noreturn]] void refuse(WriteRefusal refusal) {
    r_.ok = false;
    r_.refusal = refusal;
    r_.problem = lua51_problem_words(refusal);
    throw Stop{};
  }

  // ---- the text ----
  void skip() {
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
  void skip_comment() {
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
  bool at(char c) {
    skip();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  void expect(char c) {
    if (!at(c)) throw Stop{};  // not plain data: the reader says why
    ++pos_;
  }
  std::string_view name() {
    const std::size_t b = pos_;
    while (pos_ < s_.size() && name_char(s_[pos_])) ++pos_;
    return s_.substr(b, pos_ - b);
  }
  // The string literal at pos_, unescaped where it must be.
  std::string_view string_literal() {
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
  static std::string unescape(std::string_view raw) {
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
  double number_literal() {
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

  // ---- constants (lcode.c addk) ----
  // Each constant is known by a 64-bit hash of its kind and value (two
  // constants of one file sharing one is not to be expected).
  std::uint64_t string_constant(std::string_view s) {
    return constant(std::hash<std::string_view>{}(s)*0x9E3779B97F4A7C15ull + 1);
  }
  std::uint64_t number_constant(double x) {
    if (x == 0) x = 0;  // -0 is the same key as 0
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return constant((bits ^ 0xC2B2AE3D27D4EB4Full) * 0xFF51AFD7ED558CCDull + 2);
  }
  std::uint64_t special_constant(int which) { return constant(static_cast<std::uint64_t>(which) + 3, true); }
  // The constant's index, a new one when it was not met before. Following a
  // changed assignment, the constants of the old file met before it count as
  // met; a new one is marked (kNewMark), to be told against the text after it
  // (constants_beyond). `special`: true, false or nil.
  std::uint64_t constant(std::uint64_t key, bool special = false) {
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
  // Past the first 256 constants only those can be operands, so a
  // constant's index is told from them alone (any other's is past them),
  // and the constant is counted later with others (count_waiting). Asking
  // the large table one constant at a time, each at a slot of its own that
  // is seldom in the processor's cache, took most of the follow's time; a
  // batch taken in the order of the slots goes through the table from front
  // to back.
  std::uint64_t waiting_constant(std::uint64_t key) {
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
  // The waiting constants counted, as constant() counts each; a new one's
  // index is only known to be past the first 256. A large batch is taken in
  // the order of the starting slots (a radix sort in two steps).
  void count_waiting() {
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
  // Items put in the order of the slots their keys' searches start at in
  // this follow's table (a radix sort in two steps, through `spare`).
  template <typename Items, typename KeyOf>
  void sort_by_start(Items& items, Items& spare, KeyOf key_of) const {
    const std::size_t bits = static_cast<std::size_t>(std::countr_zero(table_.slot_count()));
    const std::size_t low = bits / 2;
    const std::size_t high = bits - low;
    spare.resize(items.size());
    std::vector<std::size_t> counts(std::size_t(1) << std::max(low, high));
    auto by_digit = [&](const Items& from, Items& to, std::size_t shift, std::size_t width) {
      const std::size_t mask = (std::size_t(1) << width) - 1;
      std::fill(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(mask + 1), 0);
      for (const auto& item : from) ++counts[(table_.start_of(key_of(item)) >> shift) & mask];
      std::size_t at = 0;
      for (std::size_t d = 0; d <= mask; ++d) at += std::exchange(counts[d], at);
      for (const auto& item : from) to[counts[(table_.start_of(key_of(item)) >> shift) & mask]++] = item;
    };
    by_digit(items, spare, 0, low);
    by_digit(spare, items, low, high);
  }
  // A piece's constant: one met before the pieces keeps its index, as does
  // one the old text before held; a new one gets an index past the operands
  // (any constant met after the first 256 is past them) and is marked.
  // The piece's own table is asked first (its slots stay in the processor's
  // cache); one met before is kept there too, marked kMetMark.
  // Past the passed-over statement (met_first_) the constants are only
  // counted, and the large table of those met before the pieces is not asked
  // one constant at a time (each at a slot seldom in the processor's cache,
  // that took a fifth of the pieces' time): one among the first 256 is told
  // by those alone, as it is an operand, and any other is taken as new here.
  // The join finds those met before the pieces in that table, as it finds
  // those an earlier piece met, in the order of its slots.
  std::uint64_t piece_constant(std::uint64_t key) {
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
  void counted_new() {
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
  std::uint64_t constants_now() const { return nk_; }

  // ---- registers (lcode.c) ----
  void reserve() {
    if (freereg_ + 1 > kLua51MaxRegisters && !passing_ && !past_skipped_) refuse(WriteRefusal::Registers);
    ++freereg_;
    if (freereg_ > r_.registers) r_.registers = freereg_;
    reserve_worst();
  }
  // The registers the statement would take were no key or value an operand
  // (every constant past the first 256): what it can need at most, whatever
  // the text before it holds.
  void reserve_worst() {
    ++worst_;
    if (worst_ > worst_max_) worst_max_ = worst_;
  }
  // luaK_exp2nextreg / exp2anyreg: the value into a register.
  void to_register(Exp& e, bool next) {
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
  // luaK_exp2RK: an operand, a constant where its index allows.
  void to_operand(Exp& e) {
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

  // ---- the parser (lparser.c) ----
  void statement() {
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
      before_ = table_.compact_copy();  // read while the rest is followed
      tell_passed();
    }
    ++statement_;
    if (at(';')) ++pos_;
  }
  // The table constructor at pos_ passed over to its closing brace, strings
  // and comments read only for where they end. Stops where expression()
  // would (a long string), so the follow ends at the same places.
  void pass_table() {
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
  void pass_string(char quote) {
    for (++pos_;;) {
      const std::size_t q = s_.find(quote, pos_);
      if (q == std::string_view::npos) throw Stop{};
      std::size_t backslashes = 0;
      while (q - backslashes > pos_ && s_[q - backslashes - 1] == '\\') ++backslashes;
      pos_ = q + 1;
      if (backslashes % 2 == 0) return;
    }
  }
  Exp expression() {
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
  Exp constructor() {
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

  bool keyed_field() {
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
  void field_with_key() {  // recfield
    const int reg = freereg_;
    const int worst_reg = worst_;
    Exp key;
    if (s_[pos_] == '[') {
      ++pos_;
      key = expression();
      expect(']');
    } else {
      key = {Kind::String, string_constant(name()), 0};
    }
    expect('=');
    to_operand(key);
    Exp value = expression();
    to_operand(value);
    freereg_ = reg;
    worst_ = worst_reg;
  }

  // ---- a long table in pieces ----
  // A piece of a table's entries, from `from` (an entry's start) on,
  // followed as the whole follow would follow it: the constants met before
  // the pieces are `whole`'s, and the piece's own new ones are kept apart.
  Follower(std::string_view text, std::size_t from, const Follower& whole)
      : s_(text),
        pos_(from),
        base_(whole.base_),
        base_count_(whole.base_count_),
        met_(&whole.table_),
        met_first_(whole.base_ || !whole.past_skipped_ ? nullptr : &whole.first_),
        nk_(whole.nk_) {}

  enum class PieceEnd { Next, Closed, Lost };
  // Follows entries up to the entry that starts at `to` (Next), or to the
  // table's closing brace (Closed; end_ is left there). Lost where the piece
  // passes `to` within an entry, meets anything the whole follow would stop
  // or refuse at, or starts after the brace another piece met (closed_at).
  // Each entry is followed as if no list item were waiting in a register
  // before it (list_items tells whether one was met; the whole follow can
  // need up to 49 registers more).
  PieceEnd follow_entries(std::size_t to, int base, int worst_base, const std::atomic<std::size_t>& closed_at) {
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

  // Where `needle` is first met in the text within [from, to), or npos.
  // What is looked through is taken from look_budget_, and no more.
  std::size_t find_within(std::string_view needle, std::size_t from, std::size_t to) {
    to = std::min({to, s_.size(), from + look_budget_});
    if (from >= to) return std::string_view::npos;
    const void* hit = ::memmem(s_.data() + from, to - from, needle.data(), needle.size());
    const std::size_t at = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data()) : to;
    look_budget_ -= std::min(look_budget_, at - from);
    return hit ? at : std::string_view::npos;
  }

  // Where the first line within [from, to) that starts with `line` (a line
  // feed and the tabs of an entry's depth) starts an entry, or npos.
  std::size_t find_entry_line(std::string_view line, std::size_t from, std::size_t to) {
    for (std::size_t at = find_within(line, from, to); at != std::string_view::npos;
         at = find_within(line, at + 1, to)) {
      const std::size_t entry = at + line.size();
      if (entry < s_.size() && s_[entry] != '\t' && s_[entry] != '}' && s_[entry] != ' ' && s_[entry] != '\r' &&
          s_[entry] != '\n')
        return entry;
    }
    return std::string_view::npos;
  }

  // The rest of a long table `depth` levels deep (from pos_, an entry's
  // start) followed in pieces on threads of their own. The game's layout
  // puts each entry on a line of its own indented by its depth, and the
  // closing brace one tab less: a table whose closing brace is not within
  // the next piece's length is taken as long, and the pieces start at such
  // entry lines, about evenly spread over the rest of the text (one of few
  // long entries is followed on here). Each piece must end where the next
  // starts, up to the one that ends at the table's closing brace (the pieces
  // after it are dropped), so a split within a string or another layout only
  // costs the time. Where that holds and no limit is passed, the pieces'
  // constants join this table, pos_ is left at the closing brace and true is
  // returned; else nothing is changed. Looking for the lines looks through
  // no more than the text's length in all (look_budget_).
  bool follow_in_pieces(int depth, int base, int worst_base) {
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    const std::size_t from = pos_;
    const std::size_t rest = s_.size() - from;
    const std::size_t threads_at_most = std::min<std::size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
    if (threads_at_most < 2 || rest < 2 * kPiece) return false;
    if (look_budget_ == 0) {
      in_pieces_ = false;
      return false;
    }
    const std::size_t want = std::min<std::size_t>(32, rest / (kPiece / 2));
    const std::string line = "\n" + std::string(static_cast<std::size_t>(depth), '\t');
    const std::string close = "\n" + std::string(static_cast<std::size_t>(depth - 1), '\t') + "}";
    if (find_within(close, from, from + kPiece) != std::string_view::npos) return false;
    count_waiting();  // the pieces ask this table for the constants met before them
    std::vector<std::size_t> starts{from};
    const std::size_t share = rest / want;
    for (std::size_t k = 1; k < want; ++k) {
      const std::size_t hit = find_entry_line(line, from + share * k, from + share * k + share / 4);
      if (hit == std::string_view::npos) break;
      starts.push_back(hit);
    }
    if (starts.size() < 2) return false;
    std::vector<std::unique_ptr<Follower>> pieces;
    for (std::size_t start : starts) pieces.push_back(std::unique_ptr<Follower>(new Follower(s_, start, *this)));
    std::vector<PieceEnd> ends(pieces.size(), PieceEnd::Lost);
    std::atomic<std::size_t> closed_at{std::string_view::npos};
    auto follow = [&](std::size_t i) {
      ends[i] = pieces[i]->follow_entries(i + 1 < starts.size() ? starts[i + 1] : std::string_view::npos, base,
                                          worst_base, closed_at);
      if (ends[i] == PieceEnd::Closed) {
        std::size_t was = closed_at.load();
        while (pieces[i]->end_ < was && !closed_at.compare_exchange_weak(was, pieces[i]->end_)) {}
      }
    };
    // The pieces are taken in order by a few threads, this one included.
    run_spread(pieces.size(), threads_at_most, follow);
    std::size_t last = 0;
    while (ends[last] == PieceEnd::Next && last + 1 < ends.size()) ++last;
    if (ends[last] != PieceEnd::Closed) {
      in_pieces_ = false;  // not the layout looked for: followed on here from now on
      return false;
    }
    pieces.resize(last + 1);
    // The registers: were list items met, each entry may have had up to 49
    // waiting before it.
    int registers = 0;
    bool list_items = false;
    for (const auto& piece : pieces) {
      registers = std::max(registers, piece->r_.registers);
      list_items = list_items || piece->list_items_;
    }
    if (list_items) registers += kListFlush - 1;
    if (registers > kLua51MaxRegisters) {
      in_pieces_ = false;
      return false;
    }
    // The constants new to the whole follow, each counted once, against
    // lua5.1's limit before any joins this table: followed on here, the
    // table is refused where it passes it. (Past the passed-over statement
    // nothing is refused; that follow is stopped below.)
    std::size_t most_fresh = 0;
    for (const auto& piece : pieces) most_fresh += piece->table_.used() - piece->met_count_;
    if (!past_skipped_ && nk_ + most_fresh > kLua51MaxConstants) {
      ConstantTable joined;
      joined.reserve(most_fresh);
      std::uint64_t fresh_count = 0;
      for (const auto& piece : pieces) {
        piece->table_.each([&](const ConstantSlot& slot) {
          if (slot.last == kMetMark) return;
          bool fresh = false;
          joined.find_or_add(slot.key, 0, fresh);
          if (fresh && slot.last == kNewMark) ++fresh_count;
        });
      }
      if (nk_ + fresh_count > kLua51MaxConstants) {
        in_pieces_ = false;
        return false;
      }
    }
    // The pieces' constants join this table in the order of its slots, front
    // to back: one at a time in the pieces' order, each at a slot seldom in
    // the processor's cache, took longer than the pieces. An index past the
    // first 256 only tells that it is past them, so the order the new ones
    // are numbered in does not matter. A trace keeps the statement that met
    // each, this one.
    JoinSlots joining;
    joining.reserve(most_fresh);
    for (const auto& piece : pieces) {
      piece->table_.each([&joining](const ConstantSlot& slot) {
        if (slot.last != kMetMark) joining.push_back(slot);
      });
    }
    JoinSlots spare;
    sort_by_start(joining, spare, [](const ConstantSlot& slot) { return slot.key; });
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < joining.size(); ++i) {
      if (i + kAhead < joining.size()) table_.fetch_ahead(joining[i + kAhead].key);
      const ConstantSlot& slot = joining[i];
      bool fresh = false;
      ConstantSlot& mine = table_.find_or_add(slot.key, nk_, fresh);
      if (!fresh) continue;  // met before the pieces, or in an earlier piece too
      mine = slot;
      if (slot.last == kNewMark) mine.index = static_cast<std::uint32_t>(nk_++);
      if (record_) mine.last = statement_;
    }
    // Past the passed-over statement, the follow stops where counting one
    // at a time would have stopped (counted_new).
    if (past_skipped_ && nk_ > kLua51MaxConstants + 3) {
      refused_whatever_ = true;
      throw Stop{};
    }
    for (const auto& piece : pieces)
      worst_max_ = std::max(worst_max_, piece->worst_max_ + (list_items ? kListFlush - 1 : 0));
    r_.registers = std::max(r_.registers, registers);
    pos_ = pieces.back()->end_;
    freereg_ = base + 1;
    worst_ = worst_base + 1;
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  const bool record_ = false;
  std::vector<StatementMark> statements_;  // with record_
  const std::string_view skip_name_;
  std::optional<std::size_t> skipped_;  // the statement passed over
  bool passing_ = false;                // within it
  bool past_skipped_ = false;           // after it
  bool refused_whatever_ = false;       // the text outside it alone is refused (followed no further)
  std::uint32_t statement_ = 0;         // the statement being followed
  std::function<void()> passed_;
  // The constants met first after the passed-over statement while fewer
  // than 256 were counted, in order; only among those can true, false and
  // nil be (specials_unmade).
  struct EarlyConstant {
    std::uint64_t key;
    bool special;
  };
  std::vector<EarlyConstant> early_after_;
  // Following a changed assignment: the old file's constants before it, and
  // how many they are.
  const ConstantTable* base_ = nullptr;
  std::uint64_t base_count_ = 0;
  // Following a long changed table in pieces: whether it may still be, how
  // deep in tables the follow is, and in a piece, the constants met before
  // the pieces and where the table's last piece ended.
  bool in_pieces_ = false;
  std::size_t look_budget_ = 0;  // bytes the lines may still be looked for in
  int depth_ = 0;
  const ConstantTable* met_ = nullptr;
  // In a piece past the passed-over statement: the first 256 of met_ (see
  // piece_constant).
  const ConstantTable* met_first_ = nullptr;
  std::size_t end_ = 0;
  bool list_items_ = false;
  std::uint64_t met_count_ = 0;                 // slots marked kMetMark
  static constexpr std::uint32_t kNewMark = 1;  // a constant the old text before did not hold
  static constexpr std::uint32_t kMetMark = 2;  // in a piece: a constant met before the pieces
  std::uint64_t nk_ = 0;                        // different constants so far
  int freereg_ = 0;
  int worst_ = 0;  // registers in use, were no constant an operand
  int worst_max_ = 0;
  ConstantTable table_;                 // the constants met
  ConstantTable before_;                // those met before the passed-over statement
  ConstantTable first_;                 // the first 256 constants met
  std::vector<std::uint64_t> waiting_;  // met, not yet counted (count_waiting)
  std::vector<std::uint64_t> sorted_;
  std::string unescaped_;
  bool whole_ = false;
  Lua51Fit r_;
};

}  // namespace

Lua51Fit lua51_fit(std::string_view text) { return Follower(text).run(); }

// The follow of a trace, run at once or on a thread of its own. What the
// follow met up to the passed-over statement is told (stage 1) as soon as it
// is passed, so that a changed assignment can be followed from there while
// the rest of the text is (stage 2).
struct Lua51Trace::Followed {
  Followed(std::string_view text, std::string_view passed_over)
      : follower(text, true, passed_over, [this] { pass(); }) {}
  void run() {
    try {
      follower.run();
    } catch (...) {
      error = std::current_exception();
    }
    pass();  // when the follow ended by an error
    stage.store(2);
    stage.notify_all();
  }
  void pass() {
    if (stage.load() != 0) return;
    passed = follower.skipped();
    if (passed) passed_offset = follower.statements()[*passed].offset;
    passed_constants = follower.constants();
    passed_ok = follower.fit().ok;  // nothing after the passed-over statement is refused
    stage.store(1);
    stage.notify_all();
  }
  // Returns once stage `at_least` is reached.
  void wait(int at_least) const {
    for (int now = stage.load(); now < at_least; now = stage.load()) stage.wait(now);
    if (error) std::rethrow_exception(error);
  }

  Follower follower;
  std::atomic<int> stage{0};
  // Told at stage 1: the statement passed over (none, when the follow ended
  // before one), where it starts, the constants met before it, and whether
  // the text up to it loads.
  std::optional<std::size_t> passed;
  std::size_t passed_offset = 0;
  std::uint64_t passed_constants = 0;
  bool passed_ok = true;
  std::exception_ptr error;
  // Declared last: joined before the fields above go.
  SideThread thread;
};

Lua51Trace::Lua51Trace(std::string_view text, std::string_view passed_over, bool on_thread)
    : followed_(std::make_unique<Followed>(text, passed_over)) {
  Followed* f = followed_.get();
  if (on_thread)
    f->thread.start([f] { f->run(); });  // run here when no thread can be had
  else
    f->run();
}
Lua51Trace::~Lua51Trace() = default;
Lua51Trace::Lua51Trace(Lua51Trace&&) noexcept = default;
Lua51Trace& Lua51Trace::operator=(Lua51Trace&&) noexcept = default;

namespace {

// The statement of the old file that starts at `begin` and ends by `end`, or
// the old file's statement count when the change adds an assignment at its
// end; nothing when the change is not one whole statement.
std::optional<std::size_t> replaced_statement(const Follower& old, std::size_t old_size, const Lua51Change& change) {
  const auto& marks = old.statements();
  if (change.begin == old_size && change.end == old_size) return marks.size();
  auto it = std::lower_bound(marks.begin(), marks.end(), change.begin,
                             [](const StatementMark& m, std::size_t at) { return m.offset < at; });
  if (it == marks.end() || it->offset != change.begin) return std::nullopt;
  if (it + 1 != marks.end() && (it + 1)->offset < change.end) return std::nullopt;
  return static_cast<std::size_t>(it - marks.begin());
}

// Where a change leaves the text around it as the old file's trace followed
// it: the changed statement is the one the trace passed over (or none, for an
// assignment added at the end), no name or number runs into its last value,
// and no statement after it could need more registers than there are,
// however the constants before are numbered. The changed statement's index.
std::optional<std::size_t> composable(const Follower& old, std::string_view before, std::string_view after,
                                      const Lua51Change& change) {
  const std::optional<std::size_t> replaced = replaced_statement(old, before.size(), change);
  if (!replaced || !old.whole() ||
      old.skipped() != (*replaced < old.statements().size() ? std::optional<std::size_t>(*replaced) : std::nullopt))
    return std::nullopt;
  auto runs_on = [](std::string_view text, std::size_t at) {
    return at < text.size() && (name_char(text[at]) || text[at] == '.');
  };
  if (change.at > after.size() || change.size > after.size() - change.at || runs_on(after, change.at + change.size) ||
      runs_on(before, change.end))
    return std::nullopt;
  const auto& marks = old.statements();
  for (std::size_t i = *replaced + 1; i < marks.size(); ++i)
    if (marks[i].worst > kLua51MaxRegisters) return std::nullopt;
  return replaced;
}

// The assignment that takes the place of the statement the trace passed
// over (or is added after the last), followed from where the trace left the
// text before it: needs only stage 1 of the trace.
struct InPlace {
  InPlace(std::string_view assignment, const Follower& old, std::uint64_t constants_before)
      : changed(assignment, old.constants_before(), constants_before), fit(changed.run()) {}
  Follower changed;
  Lua51Fit fit;
};

// What lua5.1 makes of the old file's text with the followed assignment in
// the place of the statement passed over (or added after the last, where
// none was): the constants of the whole old text (less that statement's)
// and those the assignment adds. The whole trace must be followed.
Lua51Fit fit_in_place(const Follower& old, InPlace& in) {
  Lua51Fit fit = in.fit;
  if (!fit.ok || !in.changed.whole()) return fit;  // refused, or followed no further, as the whole text would be
  fit.constants = old.constants() + in.changed.constants_beyond(old) - old.specials_unmade(in.changed);
  if (fit.constants > kLua51MaxConstants) {
    fit.ok = false;
    fit.refusal = WriteRefusal::Constants;
    fit.problem = lua51_problem_words(fit.refusal);
  }
  return fit;
}

}  // namespace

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

Lua51Fit lua51_fit_after_write(const Lua51Trace& before, std::string_view before_text, std::string_view after,
                               const Lua51Change& change) {
  const Lua51Trace::Followed& f = *before.followed_;
  const Follower& old = f.follower;
  f.wait(1);
  // Refused before the changed assignment: the old file is refused already,
  // and a write cannot make it worse.
  if (!f.passed_ok) return Lua51Fit();
  // The new assignment is followed while the trace follows the rest of the
  // old text, where it takes the passed-over statement's place.
  const bool at_passed = f.passed && change.begin == f.passed_offset && change.at <= after.size() &&
                         change.size <= after.size() - change.at;
  std::optional<InPlace> early;
  if (at_passed) early.emplace(after.substr(change.at, change.size), old, f.passed_constants);
  f.wait(2);
  if (old.refused_whatever()) return Lua51Fit();
  const std::optional<std::size_t> replaced = composable(old, before_text, after, change);
  if (!replaced) {
    Lua51Fit fit = lua51_fit(after);
    if (!fit.ok && !lua51_fit(before_text).ok) return Lua51Fit();
    return fit;
  }
  // Composable: the replaced statement is the passed-over one, or none was
  // passed over and the change adds one after the last.
  if (!early) early.emplace(after.substr(change.at, change.size), old, old.constants());
  Lua51Fit fit = fit_in_place(old, *early);
  if (fit.ok) return fit;
  // The new text is refused; the write is, unless the old text is too.
  if (*replaced < old.statements().size()) {
    InPlace was(before_text.substr(change.begin, change.end - change.begin), old, f.passed_constants);
    if (!fit_in_place(old, was).ok) return Lua51Fit();
  }
  return fit;
}

}  // namespace qv
