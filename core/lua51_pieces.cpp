// A long table followed in pieces on a few threads, as lua5.1 would follow
// it whole (Follower::follow_in_pieces), and the lines its pieces start at.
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
#include "core/run_spread.h"

namespace qv {
namespace lua51 {

inline std::size_t Follower::find_within(std::string_view needle, std::size_t from, std::size_t to) {
  to = std::min({to, s_.size(), from + look_budget_});
  if (from >= to) return std::string_view::npos;
  const void* hit = ::memmem(s_.data() + from, to - from, needle.data(), needle.size());
  const std::size_t at = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s_.data()) : to;
  look_budget_ -= std::min(look_budget_, at - from);
  return hit ? at : std::string_view::npos;
}

inline std::size_t Follower::find_entry_line(std::string_view line, std::size_t from, std::size_t to) {
  for (std::size_t at = find_within(line, from, to); at != std::string_view::npos; at = find_within(line, at + 1, to)) {
    const std::size_t entry = at + line.size();
    if (entry < s_.size() && s_[entry] != '\t' && s_[entry] != '}' && s_[entry] != ' ' && s_[entry] != '\r' &&
        s_[entry] != '\n')
      return entry;
  }
  return std::string_view::npos;
}

void Follower::keep_for_join() {
  join_new_.reserve(table_.used() - met_count_);
  table_.each([this](const ConstantSlot& slot) {
    if (slot.last == kNewMark)
      join_new_.push_back(slot.key);
    else if (slot.last != kMetMark)
      join_known_.push_back(slot);
  });
  table_.release();
  const std::size_t slots = met_->slot_count();
  std::sort(join_new_.begin(), join_new_.end(), [slots](std::uint64_t a, std::uint64_t b) {
    return ConstantTable::start_in(a, slots) < ConstantTable::start_in(b, slots);
  });
}

// The pieces' constants join this table in the order of its slots, front to
// back: one at a time in the pieces' order, each at a slot seldom in the
// processor's cache, took longer than the pieces. The table is gone through
// in a few windows, each small enough to stay in the processor's cache while
// every piece's constants that start in it join (each piece holds its own in
// that order already), so that no joined copy of them all is made. An index
// past the first 256 only tells that it is past them, so the order the new
// ones are numbered in does not matter. A trace keeps the statement that met
// each, this one.
void Follower::join_pieces(const std::vector<std::unique_ptr<Follower>>& pieces) {
  const std::size_t slots = table_.slot_count();  // the pieces' order is by this size
  for (const auto& piece : pieces) {
    for (const ConstantSlot& slot : piece->join_known_) {
      bool fresh = false;
      ConstantSlot& mine = table_.find_or_add(slot.key, nk_, fresh);
      if (!fresh) continue;  // met in an earlier piece too
      mine = slot;
      if (record_) mine.last = statement_;
    }
  }
  const std::uint32_t last = record_ ? statement_ : kNewMark;
  constexpr std::size_t kWindow = std::size_t(1) << 13;  // slots: 128 KiB
  constexpr std::size_t kAhead = 8;
  std::vector<std::size_t> at(pieces.size(), 0);
  for (std::size_t end = std::min(kWindow, slots);; end = std::min(end + kWindow, slots)) {
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const std::vector<std::uint64_t>& keys = pieces[p]->join_new_;
      std::size_t i = at[p];
      for (; i < keys.size() && (end == slots || ConstantTable::start_in(keys[i], slots) < end); ++i) {
        if (i + kAhead < keys.size()) table_.fetch_ahead(keys[i + kAhead]);
        bool fresh = false;
        ConstantSlot& mine = table_.find_or_add(keys[i], nk_, fresh);
        if (!fresh) continue;  // met before the pieces, or in an earlier piece too
        mine.index = static_cast<std::uint32_t>(nk_++);
        mine.last = last;
      }
      at[p] = i;
    }
    if (end == slots) break;
  }
  for (const auto& piece : pieces) {
    std::vector<std::uint64_t>().swap(piece->join_new_);
    std::vector<ConstantSlot>().swap(piece->join_known_);
  }
}

// How many constants the pieces met that are new to the whole follow, each
// counted once however many pieces met it (most_fresh counts them per piece).
std::uint64_t Follower::fresh_in(const std::vector<std::unique_ptr<Follower>>& pieces, std::size_t most_fresh) {
  ConstantTable joined;
  joined.reserve(most_fresh);
  std::uint64_t fresh_count = 0;
  for (const auto& piece : pieces) {
    for (const ConstantSlot& slot : piece->join_known_) {
      bool fresh = false;
      joined.find_or_add(slot.key, 0, fresh);
    }
  }
  for (const auto& piece : pieces) {
    for (const std::uint64_t key : piece->join_new_) {
      bool fresh = false;
      joined.find_or_add(key, 0, fresh);
      if (fresh) ++fresh_count;
    }
  }
  return fresh_count;
}

bool Follower::follow_in_pieces(int depth, int base, int worst_base) {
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
  KIV_ASSERT(std::adjacent_find(starts.begin(), starts.end(), std::greater_equal<>()) == starts.end());
  std::vector<std::unique_ptr<Follower>> pieces;
  for (std::size_t start : starts) pieces.push_back(std::unique_ptr<Follower>(new Follower(s_, start, *this)));
  std::vector<PieceEnd> ends(pieces.size(), PieceEnd::Lost);
  std::atomic<std::size_t> closed_at{std::string_view::npos};
  auto follow = [&](std::size_t i) {
    ends[i] = pieces[i]->follow_entries(i + 1 < starts.size() ? starts[i + 1] : std::string_view::npos, base,
                                        worst_base, closed_at);
    pieces[i]->keep_for_join();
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
  for (const auto& piece : pieces) most_fresh += piece->kept_for_join();
  if (!past_skipped_ && nk_ + most_fresh > kLua51MaxConstants &&
      nk_ + fresh_in(pieces, most_fresh) > kLua51MaxConstants) {
    in_pieces_ = false;
    return false;
  }
  [[maybe_unused]] const std::uint64_t counted_before = nk_;
  join_pieces(pieces);
  // The join numbers each constant new to the follow once: no more than the
  // pieces met, and where the last piece closed the table the follow goes on.
  KIV_ASSERT(nk_ >= counted_before && nk_ - counted_before <= most_fresh);
  KIV_ASSERT(pieces.back()->end_ >= starts[last] && pieces.back()->end_ < s_.size() && s_[pieces.back()->end_] == '}');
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

}  // namespace lua51
}  // namespace qv
