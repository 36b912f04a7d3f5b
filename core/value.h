// The one data model of the program: Lua-like values and ordered tables.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qv {

class Table;

namespace detail {

// Memory for the values one reader builds: taken from large blocks, one
// after the other, with no bookkeeping per piece, and given back to the
// system all at once when nothing points into it any more. Every value
// payload made in it and every vector whose storage lies in it holds one
// reference. Pieces are handed out only by the one thread that builds,
// until close(); after that the arena only counts references, which any
// thread may drop.
class Arena {
 public:
  // A new open arena holding one reference (the builder's).
  static Arena* make();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `bytes` of memory aligned for any value kind, or null once closed.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + 15) & ~std::size_t(15);
    if (!open_) return nullptr;
    if (static_cast<std::size_t>(end_ - next_) < bytes) return allocate_slow(bytes);
    void* p = next_;
    next_ += bytes;
    return p;
  }
  // No more pieces; later allocations go elsewhere.
  void close() noexcept {
    open_ = false;
    if (ahead_) drop_ahead();
  }
  // Whether p lies in one of this arena's blocks.
  bool owns(const void* p) const noexcept;
  // Large blocks are mapped in as the builder comes to them, with no thread
  // filling the next one ahead: for a builder that is itself one of several
  // working at once.
  void fill_in_place() noexcept { fill_ahead_ = false; }

  void retain(std::size_t n = 1) noexcept { refs_.fetch_add(n, std::memory_order_relaxed); }
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }

 private:
  struct Block {
    char* begin;
    std::size_t size;
    bool mapped;  // from mmap, else from operator new
  };
  // The next large block, mapped and being filled with zero pages by a
  // thread of its own while the builder still works in the current one.
  struct Ahead;
  Arena() = default;
  ~Arena();
  void* allocate_slow(std::size_t bytes);
  void start_ahead(std::size_t size) noexcept;
  void drop_ahead() noexcept;
  void destroy() noexcept;

  std::atomic<std::size_t> refs_{1};
  bool open_ = true;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_block_ = 0;  // size of the next block to take
  std::vector<Block> blocks_;   // in the order taken
  Ahead* ahead_ = nullptr;
  bool fill_ahead_ = true;
};

// A vector's allocator that takes storage from an arena while the arena is
// open (and from the heap otherwise, or without an arena). Copies of a
// container go to the heap. Storage in an arena is never given back on its
// own; the allocator keeps the arena alive while it may point into it.
template <class T>
class ArenaAlloc {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  ArenaAlloc() noexcept = default;
  explicit ArenaAlloc(Arena* arena) noexcept : arena_(arena) {
    if (arena_) arena_->retain();
  }
  ArenaAlloc(const ArenaAlloc& other) noexcept : ArenaAlloc(other.arena_) {}
  template <class U>
  ArenaAlloc(const ArenaAlloc<U>& other) noexcept : ArenaAlloc(other.arena()) {}
  ArenaAlloc& operator=(const ArenaAlloc& other) noexcept {
    if (other.arena_) other.arena_->retain();
    if (arena_) arena_->release();
    arena_ = other.arena_;
    return *this;
  }
  // A move hands the reference over (no count changes: containers move their
  // allocator with their storage, once per table a reader builds). What is
  // left allocates from the heap.
  ArenaAlloc(ArenaAlloc&& other) noexcept : arena_(other.arena_) { other.arena_ = nullptr; }
  ArenaAlloc& operator=(ArenaAlloc&& other) noexcept {
    if (this != &other) {
      if (arena_) arena_->release();
      arena_ = other.arena_;
      other.arena_ = nullptr;
    }
    return *this;
  }
  ~ArenaAlloc() {
    if (arena_) arena_->release();
  }

  T* allocate(std::size_t n) {
    if (arena_ && n <= (std::size_t(1) << 26) / sizeof(T))
      if (void* p = arena_->allocate(n * sizeof(T))) return static_cast<T*>(p);
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (arena_ && arena_->owns(p)) return;
    std::allocator<T>().deallocate(p, n);
  }
  ArenaAlloc select_on_container_copy_construction() const noexcept { return ArenaAlloc(); }

  Arena* arena() const noexcept { return arena_; }
  template <class U>
  bool operator==(const ArenaAlloc<U>& other) const noexcept {
    return arena_ == other.arena();
  }

 private:
  Arena* arena_ = nullptr;
};

// An arena opened for one reader: open while the reader builds, closed and
// let go by the reader when it is done (the values made in it keep it).
class ReaderArena {
 public:
  ReaderArena() : arena_(Arena::make()) {}
  ~ReaderArena() {
    arena_->close();
    arena_->release();
  }
  ReaderArena(const ReaderArena&) = delete;
  ReaderArena& operator=(const ReaderArena&) = delete;
  Arena* get() const { return arena_; }

 private:
  Arena* arena_;
};

// The bytes of a string value, shared by every copy of it (strings are never
// changed through a value). The bytes follow the header in the same piece of
// memory (with a 0 after them), so a string made by a reader lies wholly in
// its arena. `hash` is string_hash(bytes) once someone has worked it out, 0
// before; every thread that works it out gets the same.
struct StringRep {
  std::atomic<std::uint32_t> refs{1};
  mutable std::atomic<std::uint32_t> hash{0};
  Arena* arena = nullptr;  // the arena it lies in, or null (from the heap)
  std::size_t size = 0;

  const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
  std::string_view bytes() const noexcept { return {data(), size}; }

  // A payload holding a copy of `bytes`, in the arena while it is open, else
  // from the heap; one reference.
  static StringRep* make(Arena* arena, std::string_view bytes);
};

// A table value: either the table itself (built by table_value) or a table
// handed in by the caller as a shared_ptr, which keeps sharing it.
struct TableRep {
  std::atomic<std::uint32_t> refs{1};
  bool held = false;       // true: a HeldTableRep, else an OwnTableRep
  Arena* arena = nullptr;  // the arena it lies in, or null (from the heap)
};

// Where a value keeps its kind: tags sit in the top 16 bits, each kind's
// number above kFirstTag (Number, which has none, leaves its place free).
// Doubles up to 0xFFF8 there are numbers.
inline constexpr int kTagShift = 48;
inline constexpr std::uint32_t kFirstTag = 0xFFF9;
inline constexpr std::uint64_t kPayloadMask = (std::uint64_t(1) << kTagShift) - 1;
constexpr std::uint64_t value_tag(std::uint32_t kind) { return std::uint64_t(kFirstTag + kind) << kTagShift; }

// Never 0 (0 marks "not worked out yet" in StringRep).
std::uint32_t string_hash(std::string_view bytes) noexcept;
std::uint32_t string_hash(const StringRep& rep) noexcept;

}  // namespace detail

// nil, boolean, number (a double), string (bytes) or table (shared, read-only
// once shared). Copies of a string or table share one payload, counted
// atomically, so values may be copied and read from several threads at once.
//
// A value is one 64-bit word: a number is its double, and the other kinds are
// kept in the bit patterns of negative NaNs that no arithmetic makes (a tag in
// the top 16 bits, a payload address in the low 48). A NaN number keeps its
// sign and loses its payload bits, which nothing reads.
class Value {
 public:
  enum class Kind : int { Nil = 0, Boolean = 1, Number = 2, String = 3, Table = 4 };

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : bits_(tagged(Kind::Boolean) | (b ? 1u : 0u)) {}
  template <class T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Value(T n) noexcept : bits_(number_bits(static_cast<double>(n))) {}
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(const std::string& s) : Value(std::string_view(s)) {}
  Value(std::string_view s);
  Value(std::shared_ptr<Table> t);

  Value(const Value& other) noexcept : bits_(other.bits_) { retain(); }
  Value(Value&& other) noexcept : bits_(other.bits_) { other.bits_ = kNilBits; }
  Value& operator=(const Value& other) noexcept {
    other.retain();
    release();
    bits_ = other.bits_;
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      release();
      bits_ = other.bits_;
      other.bits_ = kNilBits;
    }
    return *this;
  }
  ~Value() { release(); }

  Kind kind() const {
    const auto top = static_cast<std::uint32_t>(bits_ >> kTagShift);
    return top < kFirstTag ? Kind::Number : static_cast<Kind>(top - kFirstTag);
  }
  bool is_nil() const { return bits_ == kNilBits; }
  bool is_bool() const { return has_tag(Kind::Boolean); }
  bool is_number() const { return (bits_ >> kTagShift) < kFirstTag; }
  bool is_string() const { return has_tag(Kind::String); }
  bool is_table() const { return has_tag(Kind::Table); }

  // Payload accessors; the caller checks the kind first.
  bool as_bool() const { return (bits_ & 1u) != 0; }
  double as_number() const { return std::bit_cast<double>(bits_); }
  // The bytes; they live as long as some value of this string does.
  std::string_view as_string() const { return string_rep()->bytes(); }
  const Table& as_table() const { return *table_or_null(); }
  // The table as a shared pointer (the caller's own pointer when the value
  // was made from one); copies of one value give pointers to one table.
  std::shared_ptr<Table> table_ptr() const;

  // Convenience: the payload when the kind matches, else the fallback.
  bool bool_or(bool fallback) const { return is_bool() ? as_bool() : fallback; }
  double number_or(double fallback) const { return is_number() ? as_number() : fallback; }
  std::string string_or(std::string_view fallback) const { return std::string(is_string() ? as_string() : fallback); }
  // The table when this is one, else null.
  inline const Table* table_or_null() const;

  // Strings and tables: the address of the shared payload, equal for copies
  // of one value (and for strings a StringPool made from equal bytes). Null
  // for other kinds.
  const void* identity() const { return is_string() || is_table() ? payload() : nullptr; }

 private:
  friend class StringPool;
  friend class Table;
  friend Value table_value(Table&& table);
  friend Value arena_table_value(detail::Arena* arena, Table&& table);
  friend Value arena_string_value(detail::Arena* arena, std::string_view bytes);

  static constexpr int kTagShift = detail::kTagShift;
  static constexpr std::uint32_t kFirstTag = detail::kFirstTag;
  static constexpr std::uint64_t kPayloadMask = detail::kPayloadMask;
  static constexpr std::uint64_t tagged(Kind k) { return detail::value_tag(static_cast<std::uint32_t>(k)); }
  static constexpr std::uint64_t kNilBits = detail::value_tag(0);
  static constexpr std::uint64_t kNegativeNaN = 0xFFF8000000000000ull;
  static std::uint64_t number_bits(double d) noexcept {
    const auto b = std::bit_cast<std::uint64_t>(d);
    return (b >> kTagShift) < kFirstTag ? b : kNegativeNaN;
  }
  bool has_tag(Kind k) const { return (bits_ & ~kPayloadMask) == tagged(k); }
  void* payload() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits_ & kPayloadMask)); }
  detail::StringRep* string_rep() const { return static_cast<detail::StringRep*>(payload()); }
  detail::TableRep* table_rep() const { return static_cast<detail::TableRep*>(payload()); }
  static std::uint64_t pointer_bits(Kind k, const void* p) noexcept {
    return tagged(k) | (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) & kPayloadMask);
  }

  // Takes over one reference to rep.
  static Value from_rep(detail::StringRep* rep) noexcept {
    Value v;
    v.bits_ = pointer_bits(Kind::String, rep);
    return v;
  }
  static Value from_rep(detail::TableRep* rep) noexcept {
    Value v;
    v.bits_ = pointer_bits(Kind::Table, rep);
    return v;
  }

  void retain() const noexcept {
    if (is_string())
      string_rep()->refs.fetch_add(1, std::memory_order_relaxed);
    else if (is_table())
      table_rep()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (is_string()) {
      detail::StringRep* s = string_rep();
      if (s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_string(s);
    } else if (is_table()) {
      detail::TableRep* t = table_rep();
      if (t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_table(t);
    }
  }
  static void free_string(detail::StringRep* rep) noexcept;
  static void free_table(detail::TableRep* rep) noexcept;

  std::uint64_t bits_ = kNilBits;
};

static_assert(sizeof(void*) == 8, "values keep payload addresses in 48 bits of a 64-bit word");

// Key and value entries in insertion order. Lookups go through an index that
// is kept up to date by every change (tables of a few entries are scanned), so
// building and comparing large tables stays linear; the index is never built
// lazily, so a shared table can be read from several threads at once.
class Table {
 public:
  struct Entry {
    Value key;
    Value value;
  };
  // The entries in insertion order (a std::vector whose storage may lie in a
  // reader's arena).
  using Entries = std::vector<Entry, detail::ArenaAlloc<Entry>>;

  Table() = default;
  Table(const Table& other);
  Table& operator=(const Table& other);
  Table(Table&&) noexcept = default;
  Table& operator=(Table&&) noexcept = default;

  // Builds a table from entries whose keys are already distinct (the Lua and
  // JSON readers keep their own index while reading). Nil values are dropped.
  static Table from_entries(std::vector<Entry>&& entries);
  static Table from_entries(Entries&& entries);

  const Entries& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }

  // The value of the first entry with this string key (bytes compared), or null.
  const Value* find(std::string_view key) const;
  // The value of the first entry with a number key == key, or null (never NaN).
  const Value* find(double key) const;
  // Same rules for a key given as a Value (boolean keys by truth value).
  const Value* find_key(const Value& key) const;

  // Replace in place, remove on nil, append when new (the stored key stays).
  void set(Value key, Value value);

 private:
  std::ptrdiff_t position_of(const Value& key) const;
  std::ptrdiff_t position_of_string(std::string_view key) const;
  void rebuild_index();
  void index_insert(std::uint32_t pos);
  static std::uint64_t key_hash(const Value& key);

  // Whole-number keys 1 to n in order, n at least kIndexFrom: found by
  // position, with no index.
  bool is_list() const;

  Entries entries_;
  // Open addressing: 0 = empty slot, else position + 1. Empty for small
  // tables and for lists (keys 1 to n in order).
  std::vector<std::uint32_t, detail::ArenaAlloc<std::uint32_t>> slots_;
};

namespace detail {

struct OwnTableRep : TableRep {
  Table table;
};

struct HeldTableRep : TableRep {
  std::shared_ptr<Table> table;
};

}  // namespace detail

inline const Table* Value::table_or_null() const {
  if (!is_table()) return nullptr;
  const detail::TableRep* t = table_rep();
  if (t->held) return static_cast<const detail::HeldTableRep*>(t)->table.get();
  return &static_cast<const detail::OwnTableRep*>(t)->table;
}

// Makes string values that share one copy of each distinct byte string: for
// readers of big texts, where keys and names repeat. One pool is used by one
// thread at a time; the values it makes are ordinary values and outlive it.
class StringPool {
 public:
  StringPool() = default;
  // Payloads are made in the arena (which must stay open while the pool makes
  // values).
  explicit StringPool(detail::Arena* arena) : arena_(arena) {}
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;
  ~StringPool();

  // A string value of these bytes; the same payload for the same bytes.
  Value make(std::string_view bytes);

 private:
  void grow();

  detail::Arena* arena_ = nullptr;
  std::vector<detail::StringRep*> slots_;
  std::size_t count_ = 0;
};

bool equal(const Value& a, const Value& b);
Value table_value(Table&& table);
// The same, with the table's payload made in an open arena (for readers).
Value arena_table_value(detail::Arena* arena, Table&& table);
// A string value whose payload is made in an open arena (not shared with
// other strings of the same bytes).
Value arena_string_value(detail::Arena* arena, std::string_view bytes);
std::string string_field(const Value& v, std::string_view key);

// Keys match by kind: strings by bytes, numbers by ==, booleans by truth value.
bool keys_match(const Value& a, const Value& b);

}  // namespace qv
