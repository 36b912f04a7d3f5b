#include "install/ed25519.h"

#include <cstring>

#include "install/sha.h"

// Field elements modulo p = 2^255 - 19 are eight 32-bit limbs, little-endian,
// holding any value below 2^256 (not necessarily reduced below p). Because
// 2^256 = 38 (mod p), carries out of the top limb fold back in as 38.
// Points use extended coordinates (X:Y:Z:T) with x = X/Z, y = Y/Z, xy = T/Z.
// Only public data is handled, so nothing here needs to run in constant time.

namespace qv {

namespace {

struct Fe {
  std::uint32_t v[8];
};

constexpr Fe kZero{{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Fe kOne{{1, 0, 0, 0, 0, 0, 0, 0}};
constexpr Fe kP{{0xffffffed, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff}};

Fe fe_small(std::uint32_t n) {
  Fe r = kZero;
  r.v[0] = n;
  return r;
}

// Adds c * 38 into r until nothing is carried out of the top limb.
inline void fold_carry(Fe& r, std::uint64_t c) {
  while (c) {
    c *= 38;
    for (int i = 0; i < 8 && c; ++i) {
      c += r.v[i];
      r.v[i] = std::uint32_t(c);
      c >>= 32;
    }
  }
}

inline Fe fe_add(const Fe& a, const Fe& b) {
  Fe r;
  std::uint64_t c = 0;
  for (int i = 0; i < 8; ++i) {
    c += std::uint64_t(a.v[i]) + b.v[i];
    r.v[i] = std::uint32_t(c);
    c >>= 32;
  }
  fold_carry(r, c);
  return r;
}

inline Fe fe_sub(const Fe& a, const Fe& b) {
  Fe r;
  std::uint64_t borrow = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint64_t t = std::uint64_t(a.v[i]) - b.v[i] - borrow;
    r.v[i] = std::uint32_t(t);
    borrow = t >> 63;
  }
  // A borrow out of the top limb added 2^256 = 38 (mod p): take 38 away
  // again, which can borrow once more only when r was below 38.
  while (borrow) {
    std::uint64_t sub = 38;
    borrow = 0;
    for (int i = 0; i < 8; ++i) {
      std::uint64_t t = std::uint64_t(r.v[i]) - sub - borrow;
      r.v[i] = std::uint32_t(t);
      borrow = t >> 63;
      sub = 0;
      if (!borrow) break;
    }
  }
  return r;
}

inline Fe fe_mul(const Fe& a, const Fe& b) {
  std::uint32_t t[16] = {0};
  for (int i = 0; i < 8; ++i) {
    std::uint64_t c = 0;
    const std::uint64_t ai = a.v[i];
    for (int j = 0; j < 8; ++j) {
      c += ai * b.v[j] + t[i + j];
      t[i + j] = std::uint32_t(c);
      c >>= 32;
    }
    t[i + 8] = std::uint32_t(c);
  }
  Fe r;
  std::uint64_t c = 0;
  for (int i = 0; i < 8; ++i) {
    c += std::uint64_t(t[i]) + 38ULL * t[i + 8];
    r.v[i] = std::uint32_t(c);
    c >>= 32;
  }
  fold_carry(r, c);
  return r;
}

inline Fe fe_sq(const Fe& a) { return fe_mul(a, a); }

// The unique representative below p.
Fe fe_reduce(const Fe& a) {
  Fe r = a;
  for (int k = 0; k < 2; ++k) {
    Fe t;
    std::uint64_t borrow = 0;
    for (int i = 0; i < 8; ++i) {
      std::uint64_t d = std::uint64_t(r.v[i]) - kP.v[i] - borrow;
      t.v[i] = std::uint32_t(d);
      borrow = d >> 63;
    }
    if (!borrow) r = t;
  }
  return r;
}

bool fe_equal(const Fe& a, const Fe& b) {
  Fe x = fe_reduce(a), y = fe_reduce(b);
  return std::memcmp(x.v, y.v, sizeof x.v) == 0;
}

bool fe_is_zero(const Fe& a) { return fe_equal(a, kZero); }
bool fe_is_odd(const Fe& a) { return fe_reduce(a).v[0] & 1; }

Fe fe_from_bytes(const std::uint8_t* p) {
  Fe r;
  for (int i = 0; i < 8; ++i)
    r.v[i] = std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 | std::uint32_t(p[4 * i + 2]) << 16 |
             std::uint32_t(p[4 * i + 3]) << 24;
  return r;
}

void fe_to_bytes(std::uint8_t* out, const Fe& a) {
  Fe r = fe_reduce(a);
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = std::uint8_t(r.v[i]);
    out[4 * i + 1] = std::uint8_t(r.v[i] >> 8);
    out[4 * i + 2] = std::uint8_t(r.v[i] >> 16);
    out[4 * i + 3] = std::uint8_t(r.v[i] >> 24);
  }
}

// a to the power e (32 bytes, little-endian), square and multiply.
Fe fe_pow(const Fe& a, const std::uint8_t* e) {
  Fe r = kOne;
  for (int bit = 255; bit >= 0; --bit) {
    r = fe_sq(r);
    if ((e[bit >> 3] >> (bit & 7)) & 1) r = fe_mul(r, a);
  }
  return r;
}

// Exponents, little-endian: p - 2, (p - 5) / 8 and (p - 1) / 4.
struct Exponent {
  std::uint8_t b[32];
};
constexpr Exponent make_exponent(std::uint8_t low, std::uint8_t high) {
  Exponent e{};
  for (auto& byte : e.b) byte = 0xff;
  e.b[0] = low;
  e.b[31] = high;
  return e;
}
constexpr Exponent kPMinus2 = make_exponent(0xeb, 0x7f);
constexpr Exponent kPMinus5Over8 = make_exponent(0xfd, 0x0f);
constexpr Exponent kPMinus1Over4 = make_exponent(0xfb, 0x1f);

Fe fe_invert(const Fe& a) { return fe_pow(a, kPMinus2.b); }

struct Point {
  Fe X, Y, Z, T;
};

struct Curve {
  bool ok = false;
  Fe d, d2, sqrt_m1;
  Point B;
};

constexpr Point kIdentity{kZero, kOne, kOne, kZero};

// RFC 8032 section 5.1.3. Fails for y >= p, for a y with no x on the curve,
// and for x = 0 with the sign bit set.
bool decode_point(const Curve& c, const std::uint8_t* s, Point& out) {
  std::uint8_t yb[32];
  std::memcpy(yb, s, 32);
  const int sign = yb[31] >> 7;
  yb[31] &= 0x7f;
  Fe y = fe_from_bytes(yb);
  Fe yr = fe_reduce(y);
  if (std::memcmp(yr.v, y.v, sizeof y.v) != 0) return false;  // y >= p

  Fe y2 = fe_sq(y);
  Fe u = fe_sub(y2, kOne);
  Fe v = fe_add(fe_mul(c.d, y2), kOne);
  // x = u v^3 (u v^7)^((p-5)/8)
  Fe v3 = fe_mul(fe_sq(v), v);
  Fe v7 = fe_mul(fe_sq(v3), v);
  Fe x = fe_mul(fe_mul(u, v3), fe_pow(fe_mul(u, v7), kPMinus5Over8.b));
  Fe vx2 = fe_mul(v, fe_sq(x));
  if (fe_equal(vx2, u)) {
    // x is a root
  } else if (fe_equal(vx2, fe_sub(kZero, u))) {
    x = fe_mul(x, c.sqrt_m1);
  } else {
    return false;
  }
  if (fe_is_zero(x) && sign) return false;
  if (int(fe_is_odd(x)) != sign) x = fe_sub(kZero, x);
  out.X = x;
  out.Y = y;
  out.Z = kOne;
  out.T = fe_mul(x, y);
  return true;
}

void encode_point(std::uint8_t* out, const Point& p) {
  Fe zi = fe_invert(p.Z);
  Fe x = fe_mul(p.X, zi);
  Fe y = fe_mul(p.Y, zi);
  fe_to_bytes(out, y);
  out[31] |= std::uint8_t(fe_is_odd(x) << 7);
}

Point point_add(const Curve& c, const Point& p, const Point& q) {
  Fe a = fe_mul(fe_sub(p.Y, p.X), fe_sub(q.Y, q.X));
  Fe b = fe_mul(fe_add(p.Y, p.X), fe_add(q.Y, q.X));
  Fe cc = fe_mul(fe_mul(p.T, c.d2), q.T);
  Fe zz = fe_mul(p.Z, q.Z);
  Fe d = fe_add(zz, zz);
  Fe e = fe_sub(b, a), f = fe_sub(d, cc), g = fe_add(d, cc), h = fe_add(b, a);
  return Point{fe_mul(e, f), fe_mul(g, h), fe_mul(f, g), fe_mul(e, h)};
}

Point point_double(const Point& p) {
  Fe a = fe_sq(p.X);
  Fe b = fe_sq(p.Y);
  Fe z2 = fe_sq(p.Z);
  Fe cc = fe_add(z2, z2);
  Fe h = fe_add(a, b);
  Fe e = fe_sub(h, fe_sq(fe_add(p.X, p.Y)));
  Fe g = fe_sub(a, b);
  Fe f = fe_add(cc, g);
  return Point{fe_mul(e, f), fe_mul(g, h), fe_mul(f, g), fe_mul(e, h)};
}

// [n]P with n 32 bytes little-endian: plain double-and-add from the top bit.
Point scalar_mul(const Curve& c, const std::uint8_t* n, const Point& p) {
  Point q = kIdentity;
  for (int bit = 255; bit >= 0; --bit) {
    q = point_double(q);
    if ((n[bit >> 3] >> (bit & 7)) & 1) q = point_add(c, q, p);
  }
  return q;
}

Curve make_curve() {
  Curve c;
  // d = -121665 / 121666
  c.d = fe_sub(kZero, fe_mul(fe_small(121665), fe_invert(fe_small(121666))));
  c.d2 = fe_add(c.d, c.d);
  c.sqrt_m1 = fe_pow(fe_small(2), kPMinus1Over4.b);
  std::uint8_t base[32];
  std::memset(base, 0x66, 32);
  base[0] = 0x58;
  c.ok = decode_point(c, base, c.B);
  return c;
}

const Curve& curve() {
  static const Curve c = make_curve();  // made once, thread-safe
  return c;
}

// The group order L = 2^252 + 27742317777372353535851937790883648493.
constexpr std::uint32_t kL[8] = {0x5cf5d3ed, 0x5812631a, 0xa2f79cd6, 0x14def9de, 0, 0, 0, 0x10000000};

bool below_L(const std::uint32_t* s) {
  for (int i = 7; i >= 0; --i) {
    if (s[i] != kL[i]) return s[i] < kL[i];
  }
  return false;
}

void load_scalar(std::uint32_t* out, const std::uint8_t* p) {
  for (int i = 0; i < 8; ++i)
    out[i] = std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 | std::uint32_t(p[4 * i + 2]) << 16 |
             std::uint32_t(p[4 * i + 3]) << 24;
}

// A 512-bit little-endian number modulo L, by binary long division, written
// out as 32 little-endian bytes.
void reduce_mod_L(const std::uint8_t* in64, std::uint8_t* out32) {
  std::uint32_t r[8] = {0};
  for (int bit = 511; bit >= 0; --bit) {
    // r = 2r + bit; r < L < 2^253, so nothing leaves the top limb.
    for (int i = 7; i > 0; --i) r[i] = (r[i] << 1) | (r[i - 1] >> 31);
    r[0] = (r[0] << 1) | ((in64[bit >> 3] >> (bit & 7)) & 1);
    if (!below_L(r)) {
      std::uint64_t borrow = 0;
      for (int i = 0; i < 8; ++i) {
        std::uint64_t d = std::uint64_t(r[i]) - kL[i] - borrow;
        r[i] = std::uint32_t(d);
        borrow = d >> 63;
      }
    }
  }
  for (int i = 0; i < 8; ++i) {
    out32[4 * i] = std::uint8_t(r[i]);
    out32[4 * i + 1] = std::uint8_t(r[i] >> 8);
    out32[4 * i + 2] = std::uint8_t(r[i] >> 16);
    out32[4 * i + 3] = std::uint8_t(r[i] >> 24);
  }
}

}  // namespace

bool ed25519_verify(const std::uint8_t* public_key, std::string_view message, const std::uint8_t* sig) {
  const Curve& c = curve();
  if (!c.ok) return false;

  std::uint32_t s[8];
  load_scalar(s, sig + 32);
  if (!below_L(s)) return false;

  Point a;
  if (!decode_point(c, public_key, a)) return false;

  Sha512 h;
  h.update(sig, 32);
  h.update(public_key, 32);
  h.update(message.data(), message.size());
  Sha512::Digest digest = h.finish();
  std::uint8_t k[32];
  reduce_mod_L(digest.data(), k);

  // [S]B - [k]A
  Point neg_a{fe_sub(kZero, a.X), a.Y, a.Z, fe_sub(kZero, a.T)};
  Point p = point_add(c, scalar_mul(c, sig + 32, c.B), scalar_mul(c, k, neg_a));
  std::uint8_t enc[32];
  encode_point(enc, p);
  return std::memcmp(enc, sig, 32) == 0;
}

}  // namespace qv
