#include "core/lua51_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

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

bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

class Follower {
 public:
  explicit Follower(std::string_view text) : s_(text) {}

  Lua51Fit run() {
    try {
      for (skip(); pos_ < s_.size(); skip()) statement();
    } catch (const Stop&) {}
    r_.constants = nk_;
    return r_;
  }

 private:
  [[noreturn]] void refuse(std::string problem) {
    r_.ok = false;
    r_.problem = std::move(problem);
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
    while (pos_ < s_.size() && s_[pos_] != quote) {
      if (s_[pos_] == '\\') {
        escaped = true;
        ++pos_;
      }
      ++pos_;
    }
    const std::string_view raw = s_.substr(b, std::min(pos_, s_.size()) - b);
    ++pos_;
    if (!escaped) return raw;
    unescaped_ = unescape(raw);
    return unescaped_;
  }
  static std::string unescape(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 >= raw.size()) {
        out += raw[i];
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
  std::uint64_t special_constant(int which) { return constant(static_cast<std::uint64_t>(which) + 3); }
  // The constant's index, a new one when it was not met before.
  std::uint64_t constant(std::uint64_t key) {
    if (key == 0) key = 1;  // 0 marks a free slot
    if ((nk_ + 1) * 2 > keys_.size()) grow();
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = (key ^ (key >> 29)) & mask;; i = (i + 1) & mask) {
      if (keys_[i] == key) return index_[i];
      if (keys_[i] == 0) {
        keys_[i] = key;
        index_[i] = nk_;
        if (++nk_ > kLua51MaxConstants)
          refuse("it would hold more than " + std::to_string(kLua51MaxConstants) +
                 " different keys, values and names, more than the game's Lua loads in one file");
        return index_[i];
      }
    }
  }
  void grow() {
    std::vector<std::uint64_t> keys(std::max<std::size_t>(1024, keys_.size() * 2), 0);
    std::vector<std::uint64_t> index(keys.size(), 0);
    const std::size_t mask = keys.size() - 1;
    for (std::size_t j = 0; j < keys_.size(); ++j) {
      if (keys_[j] == 0) continue;
      std::size_t i = (keys_[j] ^ (keys_[j] >> 29)) & mask;
      while (keys[i] != 0) i = (i + 1) & mask;
      keys[i] = keys_[j];
      index[i] = index_[j];
    }
    keys_.swap(keys);
    index_.swap(index);
  }
  std::uint64_t constants_now() const { return nk_; }

  // ---- registers (lcode.c) ----
  void reserve() {
    if (freereg_ + 1 > kLua51MaxRegisters)
      refuse("its tables would nest deeper than the game's Lua loads: with more than " + std::to_string(kMaxIndexRk) +
             " different keys and values in a file, each table level takes more room");
    ++freereg_;
    if (freereg_ > r_.registers) r_.registers = freereg_;
  }
  // luaK_exp2nextreg / exp2anyreg: the value into a register.
  void to_register(Exp& e, bool next) {
    if (e.kind == Kind::Register) {
      if (next) {
        --freereg_;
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
          return;
        }
        break;
      case Kind::String:
        if (e.index <= kMaxIndexRk) return;
        break;
      default: break;
    }
    to_register(e, false);
  }

  // ---- the parser (lparser.c) ----
  void statement() {
    if (!name_start(s_[pos_])) throw Stop{};
    string_constant(name());  // the global's name
    expect('=');
    Exp e = expression();
    to_register(e, false);  // OP_SETGLOBAL takes a register
    freereg_ = 0;
    if (at(';')) ++pos_;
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
    Exp pending;
    int waiting = 0;
    while (!at('}')) {
      if (pending.kind != Kind::Void) {  // closelistfield
        to_register(pending, true);
        pending.kind = Kind::Void;
        if (waiting == kListFlush) {
          freereg_ = base + 1;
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
    }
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
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::uint64_t nk_ = 0;  // different constants so far
  int freereg_ = 0;
  std::vector<std::uint64_t> keys_;   // the constants met, by hash (open addressing)
  std::vector<std::uint64_t> index_;  // each one's index
  std::string unescaped_;
  Lua51Fit r_;
};

}  // namespace

Lua51Fit lua51_fit(std::string_view text) { return Follower(text).run(); }

}  // namespace qv
