// The set of constants the lua5.1 check meets (lua51_limits.cpp): an open
// hash table of 64-bit keys whose large slot arrays lie on huge pages where
// the system gives them. For the lua51_*.cpp files alone.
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
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/memory_room.h"

namespace qv {
namespace lua51 {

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
  std::size_t most_used() const { return most_used_in(slots_.size()); }
  // Room for `more` constants besides those held, made at once (one new
  // slot array, not one for each doubling).
  void make_room(std::size_t more) {
    if (used_ + more <= most_used()) return;
    std::size_t size = std::max<std::size_t>(1024, slots_.size() * 2);
    while (used_ + more > most_used_in(size)) size *= 2;
    rehash(size);
  }
  // The slot a key's search starts at.
  std::size_t start_of(std::uint64_t key) const { return start(key, slots_.size()); }
  // The same in a table of `size` slots.
  static std::size_t start_in(std::uint64_t key, std::size_t size) { return start(key, size); }
  // Asks the processor to fetch the slot where key's search starts.
  void fetch_ahead(std::uint64_t key) const { __builtin_prefetch(&slots_[start(key, slots_.size())], 1); }
  // Calls f with every constant's slot.
  template <typename F>
  void each(F f) const {
    for (const auto& slot : slots_)
      if (slot.key != 0) f(slot);
  }
  // Gives the room back: the table is empty.
  void release() {
    Slots().swap(slots_);
    used_ = 0;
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
  static std::size_t most_used_in(std::size_t size) { return size >= kMostSlots ? size / 4 * 3 : size / 2; }
  void grow() { rehash(std::max<std::size_t>(1024, slots_.size() * 2)); }
  void rehash(std::size_t size) {
    Slots slots(size);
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

}  // namespace lua51
}  // namespace qv
