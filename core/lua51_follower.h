// The follow of a text as lua5.1's parser and code generator (lparser.c,
// lcode.c) compile it, counting constants and registers: the model behind
// lua51_fit and Lua51Trace. Its parts: the text, the constants and registers
// and the parser (lua51_limits.cpp), a long table followed in pieces
// (lua51_pieces.cpp), and the trace of an old file and what a write makes of
// it (lua51_trace.cpp). For the lua51_*.cpp files alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/check.h"
#include "core/lua51_constant_table.h"
#include "core/lua51_limits.h"

namespace qv {
namespace lua51 {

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

// A top-level statement as followed: where it starts, the constants met
// before it, and the registers it can need at most.
struct StatementMark {
  std::size_t offset = 0;
  std::uint64_t constants_before = 0;
  int worst = 0;
};

inline bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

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

  Lua51Fit run();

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
  std::uint64_t constants_beyond(const Follower& old) const;
  // The true, false and nil this trace counted after its passed-over
  // statement that the game's Lua would not make with `changed` (the
  // assignment followed in that statement's place) there. These are
  // constants only while fewer than 256 are met, and this trace did not
  // count the passed statement's own: with the changed assignment's, the
  // count before them may be past 255 where the trace's was not.
  std::uint64_t specials_unmade(const Follower& changed) const;

 private:
  void tell_passed();
  [[noreturn]] void refuse(WriteRefusal refusal);

  // ---- the text ----
  void skip();
  void skip_comment();
  bool at(char c);
  void expect(char c);
  std::string_view name();
  // The string literal at pos_, unescaped where it must be.
  std::string_view string_literal();
  static std::string unescape(std::string_view raw);
  double number_literal();

  // ---- constants (lcode.c addk) ----
  // Each constant is known by a 64-bit hash of its kind and value (two
  // constants of one file sharing one is not to be expected).
  std::uint64_t string_constant(std::string_view s);
  std::uint64_t number_constant(double x);
  std::uint64_t special_constant(int which) { return constant(static_cast<std::uint64_t>(which) + 3, true); }
  // The constant's index, a new one when it was not met before. Following a
  // changed assignment, the constants of the old file met before it count as
  // met; a new one is marked (kNewMark), to be told against the text after it
  // (constants_beyond). `special`: true, false or nil.
  std::uint64_t constant(std::uint64_t key, bool special = false);
  // Past the first 256 constants only those can be operands, so a
  // constant's index is told from them alone (any other's is past them),
  // and the constant is counted later with others (count_waiting). Asking
  // the large table one constant at a time, each at a slot of its own that
  // is seldom in the processor's cache, took most of the follow's time; a
  // batch taken in the order of the slots goes through the table from front
  // to back.
  std::uint64_t waiting_constant(std::uint64_t key);
  // The waiting constants counted, as constant() counts each; a new one's
  // index is only known to be past the first 256. A large batch is taken in
  // the order of the starting slots (a radix sort in two steps).
  void count_waiting();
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
  std::uint64_t piece_constant(std::uint64_t key);
  void counted_new();
  std::uint64_t constants_now() const { return nk_; }

  // ---- registers (lcode.c) ----
  void reserve();
  // The registers the statement would take were no key or value an operand
  // (every constant past the first 256): what it can need at most, whatever
  // the text before it holds.
  void reserve_worst();
  // luaK_exp2nextreg / exp2anyreg: the value into a register.
  void to_register(Exp& e, bool next);
  // luaK_exp2RK: an operand, a constant where its index allows.
  void to_operand(Exp& e);

  // ---- the parser (lparser.c) ----
  void statement();
  // The table constructor at pos_ passed over to its closing brace, strings
  // and comments read only for where they end. Stops where expression()
  // would (a long string), so the follow ends at the same places.
  void pass_table();
  void pass_string(char quote);
  Exp expression();
  Exp constructor();

  bool keyed_field();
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
  PieceEnd follow_entries(std::size_t to, int base, int worst_base, const std::atomic<std::size_t>& closed_at);

  // Where `needle` is first met in the text within [from, to), or npos.
  // What is looked through is taken from look_budget_, and no more.
  std::size_t find_within(std::string_view needle, std::size_t from, std::size_t to);

  // Where the first line within [from, to) that starts with `line` (a line
  // feed and the tabs of an entry's depth) starts an entry, or npos.
  std::size_t find_entry_line(std::string_view line, std::size_t from, std::size_t to);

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
  bool follow_in_pieces(int depth, int base, int worst_base);
  // A piece followed: of its table only what the join needs is kept (the
  // keys of the constants new to the whole follow, in the order of the slots
  // their searches start at in the whole follow's table, and the slots of
  // those the old text before held), and the table's room is given back at
  // once, so that the pieces' tables are not all held together.
  void keep_for_join();
  // How many constants the piece keeps for the join (per piece, so one that
  // several pieces met counts once in each).
  std::size_t kept_for_join() const { return join_new_.size() + join_known_.size(); }
  // The constants of the pieces followed (first to last) joined into this
  // follow's table, the new ones numbered; the pieces' kept constants go.
  void join_pieces(const std::vector<std::unique_ptr<Follower>>& pieces);
  static std::uint64_t fresh_in(const std::vector<std::unique_ptr<Follower>>& pieces, std::size_t most_fresh);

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
  // A piece once followed (keep_for_join): the keys it met marked kNewMark
  // (in the order of their start slots in met_), and the slots of those the
  // old text before held.
  std::vector<std::uint64_t> join_new_;
  std::vector<ConstantSlot> join_known_;
  std::vector<std::uint64_t> sorted_;
  std::string unescaped_;
  bool whole_ = false;
  Lua51Fit r_;
};

}  // namespace lua51
}  // namespace qv
