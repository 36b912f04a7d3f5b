#include "core/value.h"

#include <sys/mman.h>

#include <cerrno>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace qv {

namespace {
constexpr std::size_t kIndexFrom = 9;  // tables smaller than this are scanned

bool indexable(const Value& key) {
  if (key.is_number()) return !std::isnan(key.as_number());
  return key.is_string() || key.is_bool();
}

inline std::uint64_t fmix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}
}  // namespace

namespace detail {

std::uint32_t string_hash(std::string_view bytes) noexcept {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xff51afd7ed558ccdull);
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = std::rotl((h ^ w) * 0x9E3779B97F4A7C15ull, 29);
    p += 8;
    n -= 8;
  }
  // The last n bytes as the low bytes of w (what a memcpy of n bytes into a
  // zeroed word gives), read with whole loads: a copy of a varying length
  // costs a stall when the word is read right after.
  std::uint64_t w = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (n > 0) {
      if (bytes.size() >= 8) {
        std::memcpy(&w, p + n - 8, 8);
        w >>= (8 - n) * 8;
      } else if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        w = lo | (static_cast<std::uint64_t>(hi) << ((n - 4) * 8));
      } else {
        const auto b = [p](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
        w = b(0) | (b(n / 2) << (n / 2 * 8)) | (b(n - 1) << ((n - 1) * 8));
      }
    }
  } else {
    std::memcpy(&w, p, n);
  }
  h = fmix(h ^ w);
  const auto r = static_cast<std::uint32_t>(h ^ (h >> 32));
  return r ? r : 1;
}

namespace {
constexpr std::size_t kFirstBlock = 16u << 10;  // small texts stay small
constexpr std::size_t kMappedBlock = 2u << 20;  // one huge page each, where the system gives them

// Room of `size` bytes (whole multiples of 2 MiB), aligned to 2 MiB, so that
// the system can back it with huge pages: far fewer page faults for a large
// text.
char* map_block(std::size_t size) {
  void* m = ::mmap(nullptr, size + kMappedBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  char* raw = static_cast<char*>(m);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(raw) + kMappedBlock - 1) &
                                          ~(std::uintptr_t(kMappedBlock) - 1));
  if (aligned > raw) ::munmap(raw, static_cast<std::size_t>(aligned - raw));
  const std::size_t tail = static_cast<std::size_t>(raw + size + kMappedBlock - (aligned + size));
  if (tail) ::munmap(aligned + size, tail);
#ifdef MADV_HUGEPAGE
  ::madvise(aligned, size, MADV_HUGEPAGE);
#endif
  return aligned;
}

// Whether the system maps in fresh room on request (Linux 5.14 and later);
// cleared at the first refusal.
std::atomic<bool> g_can_fill_ahead{true};
}  // namespace

// The system clears every fresh page before the builder first writes to it,
// which for a large text costs about as much as the reading itself. The next
// block is therefore mapped in on a second thread while the builder fills the
// current one. The filler only asks the system to map the pages in, which
// leaves bytes already written as they are, so the builder may take the block
// before the filler is done. It starts once the builder is halfway through
// the current block, not when it takes it: a text whose values end early in
// a block (a table of a megabyte or two) would otherwise have the system
// clear a whole block it never uses, and wait for that at close().
struct Arena::Ahead {
  Block block{nullptr, 0, true};
  std::thread filler;
  // While the builder is in the first half of its block, the block's real
  // end (end_ stands at the half, so that the next piece past it comes to
  // allocate_slow and starts the filler); null otherwise.
  char* rest_end = nullptr;

  void join() noexcept {
    if (filler.joinable()) filler.join();
  }
};

Arena* Arena::make() { return new Arena; }

Arena::~Arena() {
  drop_ahead();
  for (const Block& b : blocks_) {
    if (b.mapped)
      ::munmap(b.begin, b.size);
    else
      ::operator delete(b.begin);
  }
}

void Arena::destroy() noexcept { delete this; }

bool Arena::owns(const void* p) const noexcept {
  const char* c = static_cast<const char*>(p);
  for (const Block& b : blocks_)
    if (c >= b.begin && c < b.begin + b.size) return true;
  return false;
}

void Arena::start_ahead(std::size_t size) noexcept {
#ifdef MADV_POPULATE_WRITE
  if (!g_can_fill_ahead.load(std::memory_order_relaxed)) return;
  try {
    if (!ahead_) ahead_ = new Ahead;
    ahead_->join();
    if (ahead_->block.begin) return;  // the one made before is still unused
    ahead_->block = Block{map_block(size), size, true};
    ahead_->filler = std::thread([begin = ahead_->block.begin, size] {
      if (::madvise(begin, size, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        g_can_fill_ahead.store(false, std::memory_order_relaxed);
    });
  } catch (const std::exception&) {
    // No room or no thread to be had now: the builder maps its blocks in as
    // it goes, as without the filler.
  }
#else
  (void)size;
#endif
}

void Arena::drop_ahead() noexcept {
  if (!ahead_) return;
  ahead_->join();
  if (ahead_->block.begin) ::munmap(ahead_->block.begin, ahead_->block.size);
  delete ahead_;
  ahead_ = nullptr;
}

void* Arena::allocate_slow(std::size_t bytes) {
  if (ahead_ && ahead_->rest_end) {
    // Halfway through the block: the next one is made ready from now on, and
    // the rest of this one handed out.
    end_ = ahead_->rest_end;
    ahead_->rest_end = nullptr;
    start_ahead(next_block_);
    if (static_cast<std::size_t>(end_ - next_) >= bytes) {
      void* p = next_;
      next_ += bytes;
      return p;
    }
  }
  std::size_t size = next_block_ ? next_block_ : kFirstBlock;
  if (size < kMappedBlock) next_block_ = size * 4;
  Block b{nullptr, 0, false};
  if (size >= kMappedBlock) {
    size = std::max(kMappedBlock, (bytes + kMappedBlock - 1) & ~(kMappedBlock - 1));
    if (ahead_ && ahead_->block.begin && ahead_->block.size >= size) {
      b = ahead_->block;
      ahead_->block = Block{nullptr, 0, true};
    } else {
      b = Block{map_block(size), size, true};
    }
  } else {
    size = std::max(size, bytes);
    b = Block{static_cast<char*>(::operator new(size)), size, false};
  }
  try {
    blocks_.push_back(b);
  } catch (...) {
    if (b.mapped)
      ::munmap(b.begin, b.size);
    else
      ::operator delete(b.begin);
    throw;
  }
  next_ = b.begin + bytes;
  end_ = b.begin + b.size;
  // Every block from 2 MiB on is made ahead of need, from halfway through
  // the block before.
  if (next_block_ >= kMappedBlock && fill_ahead_) {
#ifdef MADV_POPULATE_WRITE
    char* const half = next_ + ((end_ - next_) / 2 & ~std::ptrdiff_t(15));
    if (half <= next_ || !g_can_fill_ahead.load(std::memory_order_relaxed)) {
      start_ahead(next_block_);
    } else {
      try {
        if (!ahead_) ahead_ = new Ahead;
        ahead_->rest_end = end_;
        end_ = half;
      } catch (const std::exception&) {
        // No room for the filler's record: no filler, as in start_ahead.
      }
    }
#endif
  }
  return b.begin;
}

StringRep* StringRep::make(Arena* arena, std::string_view bytes) {
  const std::size_t size = sizeof(StringRep) + bytes.size() + 1;
  void* mem = arena ? arena->allocate(size) : nullptr;
  StringRep* rep = new (mem ? mem : ::operator new(size)) StringRep;
  if (mem) {
    rep->arena = arena;
    arena->retain();
  }
  rep->size = bytes.size();
  if (!bytes.empty()) std::memcpy(rep->data(), bytes.data(), bytes.size());
  rep->data()[bytes.size()] = '\0';
  return rep;
}

std::uint32_t string_hash(const StringRep& rep) noexcept {
  std::uint32_t h = rep.hash.load(std::memory_order_relaxed);
  if (h == 0) {
    h = string_hash(rep.bytes());
    rep.hash.store(h, std::memory_order_relaxed);
  }
  return h;
}

}  // namespace detail

Value::Value(std::string_view s) : bits_(pointer_bits(Kind::String, detail::StringRep::make(nullptr, s))) {}

Value::Value(std::shared_ptr<Table> t) {
  auto* rep = new detail::HeldTableRep;
  rep->held = true;
  rep->table = std::move(t);
  bits_ = pointer_bits(Kind::Table, rep);
}

void Value::free_string(detail::StringRep* rep) noexcept {
  if (detail::Arena* arena = rep->arena) {
    rep->~StringRep();
    arena->release();
  } else {
    rep->~StringRep();
    ::operator delete(rep);
  }
}

void Value::free_table(detail::TableRep* rep) noexcept {
  if (rep->held) {
    delete static_cast<detail::HeldTableRep*>(rep);
  } else if (detail::Arena* arena = rep->arena) {
    static_cast<detail::OwnTableRep*>(rep)->~OwnTableRep();
    arena->release();
  } else {
    delete static_cast<detail::OwnTableRep*>(rep);
  }
}

std::shared_ptr<Table> Value::table_ptr() const {
  if (!is_table()) return nullptr;
  detail::TableRep* rep = table_rep();
  if (rep->held) return static_cast<const detail::HeldTableRep*>(rep)->table;
  // The pointer keeps a copy of this value, so the table lives as long as it.
  auto* table = &static_cast<detail::OwnTableRep*>(rep)->table;
  return std::shared_ptr<Table>(table, [keep = *this](Table*) {});
}

StringPool::~StringPool() {
  for (detail::StringRep* r : slots_)
    if (r && r->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Value::free_string(r);
}

void StringPool::grow() {
  std::vector<detail::StringRep*> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, nullptr);
  const std::size_t mask = slots_.size() - 1;
  for (detail::StringRep* r : old) {
    if (!r) continue;
    std::size_t i = r->hash.load(std::memory_order_relaxed) & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = r;
  }
}

Value StringPool::make(std::string_view bytes) {
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::uint32_t h = detail::string_hash(bytes);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    detail::StringRep* r = slots_[i];
    if (!r) {
      detail::StringRep* rep = detail::StringRep::make(arena_, bytes);
      rep->hash.store(h, std::memory_order_relaxed);
      rep->refs.store(2, std::memory_order_relaxed);  // the pool's and the value's
      slots_[i] = rep;
      ++count_;
      return Value::from_rep(rep);
    }
    if (r->hash.load(std::memory_order_relaxed) == h && r->bytes() == bytes) {
      r->refs.fetch_add(1, std::memory_order_relaxed);
      return Value::from_rep(r);
    }
  }
}

bool keys_match(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Boolean: return a.as_bool() == b.as_bool();
    case Value::Kind::Number: return a.as_number() == b.as_number();
    case Value::Kind::String: return a.identity() == b.identity() || a.as_string() == b.as_string();
    default: return false;
  }
}

Table::Table(const Table& other) : entries_(other.entries_), slots_(other.slots_) {}

Table& Table::operator=(const Table& other) {
  if (this != &other) {
    entries_ = other.entries_;
    slots_ = other.slots_;
  }
  return *this;
}

Table Table::from_entries(std::vector<Entry>&& entries) {
  Table t;
  t.entries_.reserve(entries.size());
  for (Entry& e : entries)
    if (!e.value.is_nil()) t.entries_.push_back(std::move(e));
  entries.clear();
  t.rebuild_index();
  return t;
}

Table Table::from_entries(Entries&& entries) {
  Table t;
  t.entries_ = std::move(entries);
  std::erase_if(t.entries_, [](const Entry& e) { return e.value.is_nil(); });
  t.rebuild_index();
  return t;
}

bool Table::is_list() const {
  // Only lists of at least kIndexFrom entries go without an index; those
  // below are scanned anyway.
  return slots_.empty() && entries_.size() >= kIndexFrom;
}

std::uint64_t Table::key_hash(const Value& key) {
  if (key.is_string()) return detail::string_hash(*key.string_rep());
  if (key.is_number()) {
    double d = key.as_number();
    if (d == 0) d = 0;  // 0 and -0 are one key for lookups
    // Whole numbers share their low bits, so mix every bit into the result.
    return fmix(std::bit_cast<std::uint64_t>(d));
  }
  return key.as_bool() ? 0x51ED27ull : 0xC0FFEEull;
}

void Table::index_insert(std::uint32_t pos) {
  const Value& key = entries_[pos].key;
  if (!indexable(key)) return;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = key_hash(key) & mask;; i = (i + 1) & mask) {
    std::uint32_t s = slots_[i];
    if (s == 0) {
      slots_[i] = pos + 1;
      return;
    }
    if (keys_match(entries_[s - 1].key, key)) return;  // the first entry wins
  }
}

void Table::rebuild_index() {
  slots_.clear();
  bool list = true;
  for (std::size_t i = 0; list && i < entries_.size(); ++i) {
    const Value& k = entries_[i].key;
    list = k.is_number() && k.as_number() == static_cast<double>(i + 1);
  }
  if (entries_.size() < kIndexFrom || list) {
    slots_.shrink_to_fit();
    return;
  }
  std::size_t cap = 16;
  while (cap < entries_.size() * 2) cap <<= 1;
  // The index lies where the entries lie (a reader's arena, while it is open).
  if (!slots_.get_allocator().arena() && entries_.get_allocator().arena())
    slots_ = decltype(slots_)(decltype(slots_)::allocator_type(entries_.get_allocator().arena()));
  slots_.assign(cap, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_insert(static_cast<std::uint32_t>(i));
}

std::ptrdiff_t Table::position_of(const Value& key) const {
  if (!indexable(key)) return -1;
  if (is_list()) {
    if (!key.is_number()) return -1;
    const double k = key.as_number();
    if (k >= 1 && k <= static_cast<double>(entries_.size()) && k == std::floor(k))
      return static_cast<std::ptrdiff_t>(k) - 1;
    return -1;
  }
  if (slots_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (keys_match(entries_[i].key, key)) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = key_hash(key) & mask;; i = (i + 1) & mask) {
    std::uint32_t s = slots_[i];
    if (s == 0) return -1;
    if (keys_match(entries_[s - 1].key, key)) return s - 1;
  }
}

std::ptrdiff_t Table::position_of_string(std::string_view key) const {
  if (is_list()) return -1;
  if (slots_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Value& k = entries_[i].key;
      if (k.is_string() && k.as_string() == key) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = detail::string_hash(key) & mask;; i = (i + 1) & mask) {
    std::uint32_t s = slots_[i];
    if (s == 0) return -1;
    const Value& k = entries_[s - 1].key;
    if (k.is_string() && k.as_string() == key) return s - 1;
  }
}

const Value* Table::find_key(const Value& key) const {
  std::ptrdiff_t p = position_of(key);
  return p < 0 ? nullptr : &entries_[static_cast<std::size_t>(p)].value;
}

const Value* Table::find(std::string_view key) const {
  std::ptrdiff_t p = position_of_string(key);
  return p < 0 ? nullptr : &entries_[static_cast<std::size_t>(p)].value;
}

const Value* Table::find(double key) const { return find_key(Value(key)); }

void Table::set(Value key, Value value) {
  std::ptrdiff_t p = position_of(key);
  if (p >= 0) {
    if (value.is_nil()) {
      entries_.erase(entries_.begin() + p);
      rebuild_index();
    } else {
      entries_[static_cast<std::size_t>(p)].value = std::move(value);
    }
    return;
  }
  if (value.is_nil()) return;
  const bool was_list = is_list() || entries_.size() + 1 == kIndexFrom;
  entries_.push_back(Entry{std::move(key), std::move(value)});
  if (entries_.size() < kIndexFrom) return;
  if (was_list) {
    const Value& k = entries_.back().key;
    // A list that grows by its next number stays a list; anything else
    // (or a short table reaching the size of an index) is looked at whole.
    if (entries_.size() > kIndexFrom && k.is_number() && k.as_number() == static_cast<double>(entries_.size())) return;
    rebuild_index();
    return;
  }
  if (slots_.empty() || entries_.size() * 2 > slots_.size()) {
    rebuild_index();
  } else {
    index_insert(static_cast<std::uint32_t>(entries_.size() - 1));
  }
}

bool equal(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Nil: return true;
    case Value::Kind::Boolean: return a.as_bool() == b.as_bool();
    case Value::Kind::Number: return a.as_number() == b.as_number();
    case Value::Kind::String: return a.identity() == b.identity() || a.as_string() == b.as_string();
    case Value::Kind::Table: {
      const Table& ta = a.as_table();
      const Table& tb = b.as_table();
      if (ta.size() != tb.size()) return false;
      for (const auto& e : ta.entries()) {
        if (!e.key.is_bool() && !e.key.is_number() && !e.key.is_string()) return false;
        const Value* other = tb.find_key(e.key);
        if (!other || !equal(e.value, *other)) return false;
      }
      return true;
    }
  }
  return false;
}

Value table_value(Table&& table) { return arena_table_value(nullptr, std::move(table)); }

Value arena_string_value(detail::Arena* arena, std::string_view bytes) {
  return Value::from_rep(detail::StringRep::make(arena, bytes));
}

Value arena_table_value(detail::Arena* arena, Table&& table) {
  void* mem = arena ? arena->allocate(sizeof(detail::OwnTableRep)) : nullptr;
  detail::OwnTableRep* rep;
  if (mem) {
    rep = new (mem) detail::OwnTableRep;
    rep->arena = arena;
    arena->retain();
  } else {
    rep = new detail::OwnTableRep;  // its own allocation, freed on its own
  }
  rep->table = std::move(table);
  table = Table();
  return Value::from_rep(static_cast<detail::TableRep*>(rep));
}

std::string string_field(const Value& v, std::string_view key) {
  if (!v.is_table()) return {};
  const Value* f = v.as_table().find(key);
  if (!f || !f->is_string()) return {};
  return std::string(f->as_string());
}

}  // namespace qv
