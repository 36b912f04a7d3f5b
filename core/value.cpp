#include "core/value.h"

#include <bit>
#include <cmath>
#include <functional>

namespace qv {

namespace {
constexpr std::size_t kIndexFrom = 9;  // tables smaller than this are scanned

bool indexable(const Value& key) {
  if (key.is_number()) return !std::isnan(key.as_number());
  return key.is_string() || key.is_bool();
}
}  // namespace

Value::Value(std::shared_ptr<Table> t) : v_(std::move(t)) {}

bool keys_match(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Boolean: return a.as_bool() == b.as_bool();
    case Value::Kind::Number: return a.as_number() == b.as_number();
    case Value::Kind::String: return a.as_string() == b.as_string();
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
  t.entries_ = std::move(entries);
  std::erase_if(t.entries_, [](const Entry& e) { return e.value.is_nil(); });
  t.rebuild_index();
  return t;
}

std::uint64_t Table::key_hash(const Value& key) {
  std::uint64_t h;
  if (key.is_string()) {
    h = std::hash<std::string_view>{}(key.as_string());
  } else if (key.is_number()) {
    double d = key.as_number();
    if (d == 0) d = 0;  // 0 and -0 are one key for lookups
    // Whole numbers share their low bits, so mix every bit into the result.
    h = std::bit_cast<std::uint64_t>(d);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
  } else {
    h = key.as_bool() ? 0x51ED27ull : 0xC0FFEEull;
  }
  return h;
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
  if (entries_.size() < kIndexFrom) return;
  std::size_t cap = 16;
  while (cap < entries_.size() * 2) cap <<= 1;
  slots_.assign(cap, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_insert(static_cast<std::uint32_t>(i));
}

std::ptrdiff_t Table::position_of(const Value& key) const {
  if (!indexable(key)) return -1;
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

const Value* Table::find_key(const Value& key) const {
  std::ptrdiff_t p = position_of(key);
  return p < 0 ? nullptr : &entries_[static_cast<std::size_t>(p)].value;
}

const Value* Table::find(std::string_view key) const {
  // Avoid building a Value for short scans.
  if (slots_.empty()) {
    for (const auto& e : entries_)
      if (e.key.is_string() && e.key.as_string() == key) return &e.value;
    return nullptr;
  }
  return find_key(Value(key));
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
  entries_.push_back(Entry{std::move(key), std::move(value)});
  if (entries_.size() < kIndexFrom) return;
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
    case Value::Kind::String: return a.as_string() == b.as_string();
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

Value table_value(Table&& table) {
  auto t = std::make_shared<Table>(std::move(table));
  table = Table();
  return Value(std::move(t));
}

std::string string_field(const Value& v, std::string_view key) {
  if (!v.is_table()) return {};
  const Value* f = v.as_table().find(key);
  if (!f || !f->is_string()) return {};
  return f->as_string();
}

}  // namespace qv
