// The one data model of the program: Lua-like values and ordered tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace qv {

class Table;

// nil, boolean, number (a double), string (bytes) or table (shared, read-only
// once shared). The alternative's index is its kind number.
class Value {
 public:
  enum class Kind : int { Nil = 0, Boolean = 1, Number = 2, String = 3, Table = 4 };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <class T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Value(T n) : v_(static_cast<double>(n)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::shared_ptr<Table> t);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_nil() const { return v_.index() == 0; }
  bool is_bool() const { return v_.index() == 1; }
  bool is_number() const { return v_.index() == 2; }
  bool is_string() const { return v_.index() == 3; }
  bool is_table() const { return v_.index() == 4; }

  // Payload accessors; the caller checks the kind first.
  bool as_bool() const { return std::get<1>(v_); }
  double as_number() const { return std::get<2>(v_); }
  const std::string& as_string() const { return std::get<3>(v_); }
  const Table& as_table() const { return *std::get<4>(v_); }
  const std::shared_ptr<Table>& table_ptr() const { return std::get<4>(v_); }

  // Convenience: the payload when the kind matches, else the fallback.
  bool bool_or(bool fallback) const { return is_bool() ? as_bool() : fallback; }
  double number_or(double fallback) const { return is_number() ? as_number() : fallback; }
  std::string string_or(std::string_view fallback) const {
    return is_string() ? as_string() : std::string(fallback);
  }
  // The table when this is one, else null.
  const Table* table_or_null() const { return is_table() ? std::get<4>(v_).get() : nullptr; }

 private:
  std::variant<std::monostate, bool, double, std::string, std::shared_ptr<Table>> v_;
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
  void rebuild_index();
  void index_insert(std::uint32_t pos);
  static std::uint64_t key_hash(const Value& key);

  std::vector<Entry> entries_;
  // Open addressing: 0 = empty slot, else position + 1. Empty for small tables.
  std::vector<std::uint32_t> slots_;
};

bool equal(const Value& a, const Value& b);
Value table_value(Table&& table);
std::string string_field(const Value& v, std::string_view key);

// Keys match by kind: strings by bytes, numbers by ==, booleans by truth value.
bool keys_match(const Value& a, const Value& b);

}  // namespace qv
