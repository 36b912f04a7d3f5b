// The one data model of the program: Lua-like values and ordered tables.
#pragma once

#include <atomic>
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

// The bytes of a string value, shared by every copy of it (strings are never
// changed through a value). `hash` is string_hash(bytes) once someone has
// worked it out, 0 before; every thread that works it out gets the same.
struct StringRep {
  std::atomic<std::uint32_t> refs{1};
  mutable std::atomic<std::uint32_t> hash{0};
  std::string bytes;
};

// A table value: either the table itself (built by table_value) or a table
// handed in by the caller as a shared_ptr, which keeps sharing it.
struct TableRep {
  std::atomic<std::uint32_t> refs{1};
  bool held = false;  // true: a HeldTableRep, else an OwnTableRep
};

// Never 0 (0 marks "not worked out yet" in StringRep).
std::uint32_t string_hash(std::string_view bytes) noexcept;
std::uint32_t string_hash(const StringRep& rep) noexcept;

}  // namespace detail

// nil, boolean, number (a double), string (bytes) or table (shared, read-only
// once shared). Copies of a string or table share one payload, counted
// atomically, so values may be copied and read from several threads at once.
class Value {
 public:
  enum class Kind : int { Nil = 0, Boolean = 1, Number = 2, String = 3, Table = 4 };

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : kind_(Kind::Boolean) { u_.b = b; }
  template <class T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Value(T n) noexcept : kind_(Kind::Number) {
    u_.d = static_cast<double>(n);
  }
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(std::string s);
  Value(std::string_view s);
  Value(std::shared_ptr<Table> t);

  Value(const Value& other) noexcept : u_(other.u_), kind_(other.kind_) { retain(); }
  Value(Value&& other) noexcept : u_(other.u_), kind_(other.kind_) { other.kind_ = Kind::Nil; }
  Value& operator=(const Value& other) noexcept {
    other.retain();
    release();
    u_ = other.u_;
    kind_ = other.kind_;
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      release();
      u_ = other.u_;
      kind_ = other.kind_;
      other.kind_ = Kind::Nil;
    }
    return *this;
  }
  ~Value() { release(); }

  Kind kind() const { return kind_; }
  bool is_nil() const { return kind_ == Kind::Nil; }
  bool is_bool() const { return kind_ == Kind::Boolean; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_table() const { return kind_ == Kind::Table; }

  // Payload accessors; the caller checks the kind first.
  bool as_bool() const { return u_.b; }
  double as_number() const { return u_.d; }
  const std::string& as_string() const { return u_.s->bytes; }
  const Table& as_table() const { return *table_or_null(); }
  // The table as a shared pointer (the caller's own pointer when the value
  // was made from one); copies of one value give pointers to one table.
  std::shared_ptr<Table> table_ptr() const;

  // Convenience: the payload when the kind matches, else the fallback.
  bool bool_or(bool fallback) const { return is_bool() ? as_bool() : fallback; }
  double number_or(double fallback) const { return is_number() ? as_number() : fallback; }
  std::string string_or(std::string_view fallback) const {
    return is_string() ? as_string() : std::string(fallback);
  }
  // The table when this is one, else null.
  inline const Table* table_or_null() const;

  // Strings and tables: the address of the shared payload, equal for copies
  // of one value (and for strings a StringPool made from equal bytes). Null
  // for other kinds.
  const void* identity() const {
    return kind_ == Kind::String ? static_cast<const void*>(u_.s)
           : kind_ == Kind::Table ? static_cast<const void*>(u_.t)
                                  : nullptr;
  }

 private:
  friend class StringPool;
  friend class Table;
  friend Value table_value(Table&& table);

  // Takes over one reference to rep.
  static Value from_rep(detail::StringRep* rep) noexcept {
    Value v;
    v.u_.s = rep;
    v.kind_ = Kind::String;
    return v;
  }

  void retain() const noexcept {
    if (kind_ == Kind::String)
      u_.s->refs.fetch_add(1, std::memory_order_relaxed);
    else if (kind_ == Kind::Table)
      u_.t->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (kind_ == Kind::String) {
      if (u_.s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_string(u_.s);
    } else if (kind_ == Kind::Table) {
      if (u_.t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_table(u_.t);
    }
  }
  static void free_string(detail::StringRep* rep) noexcept;
  static void free_table(detail::TableRep* rep) noexcept;

  union Payload {
    bool b;
    double d;
    detail::StringRep* s;
    detail::TableRep* t;
  } u_{};
  Kind kind_ = Kind::Nil;
};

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

  Table() = default;
  Table(const Table& other);
  Table& operator=(const Table& other);
  Table(Table&&) noexcept = default;
  Table& operator=(Table&&) noexcept = default;

  // Builds a table from entries whose keys are already distinct (the Lua and
  // JSON readers keep their own index while reading). Nil values are dropped.
  static Table from_entries(std::vector<Entry>&& entries);

  const std::vector<Entry>& entries() const { return entries_; }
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

  std::vector<Entry> entries_;
  // Open addressing: 0 = empty slot, else position + 1. Empty for small tables.
  std::vector<std::uint32_t> slots_;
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
  if (kind_ != Kind::Table) return nullptr;
  if (u_.t->held) return static_cast<const detail::HeldTableRep*>(u_.t)->table.get();
  return &static_cast<const detail::OwnTableRep*>(u_.t)->table;
}

// Makes string values that share one copy of each distinct byte string: for
// readers of big texts, where keys and names repeat. One pool is used by one
// thread at a time; the values it makes are ordinary values and outlive it.
class StringPool {
 public:
  StringPool() = default;
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;
  ~StringPool();

  // A string value of these bytes; the same payload for the same bytes.
  Value make(std::string_view bytes);

 private:
  void grow();

  std::vector<detail::StringRep*> slots_;
  std::size_t count_ = 0;
};

bool equal(const Value& a, const Value& b);
Value table_value(Table&& table);
std::string string_field(const Value& v, std::string_view key);

// Keys match by kind: strings by bytes, numbers by ==, booleans by truth value.
bool keys_match(const Value& a, const Value& b);

}  // namespace qv
