// Products modulo any odd p < 2^63. When p − 1 holds the transform size, one
// transform product modulo p; otherwise the exact integer product of the
// coefficient vectors (entries in [0, p)) is found modulo three primes
// q1 < q2 < q3 with a large power of two in q − 1, and reduced modulo p by the
// Chinese remainder theorem (Garner's form).
//
// Exactness: a coefficient of the integer product of vectors of lengths
// la, lb is a sum of at most min(la, lb) <= n products below (p − 1)^2 < 2^126,
// where n <= 2^55 is the transform length (the largest power of two dividing
// q3 − 1; q1 − 1 and q2 − 1 hold 2^57 and 2^56). So it is below 2^181, while
// q1·q2·q3 > 2^61.8 · 2^62.4 · 2^62.6 > 2^186: the residues determine it.
#include <algorithm>
#include <stdexcept>

#include "detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/classical.h"
#include "graeffe/ntt.h"

namespace graeffe {

namespace anyprime_detail {

namespace {

// The three transform primes, increasing, with their powers of two.
constexpr LONG kQ1 = 29LL * (LONG{1} << 57) + 1;   // 4179340454199820289
constexpr LONG kQ2 = 87LL * (LONG{1} << 56) + 1;   // 6269010681299730433
constexpr LONG kQ3 = 197LL * (LONG{1} << 55) + 1;  // 7097673012735901697
constexpr int kLogTransformLimit = 55;

LONG pow2_ceil(LONG n) {
  LONG size = 1;
  while (size < n) {
    size <<= 1;
  }
  return size;
}

// A prime q with the reciprocal record and a root of unity of order 2^v,
// 2^v the largest power of two dividing q − 1.
struct TransformPrime {
  LONG q;
  recint R;
  int v;
  LONG root;  // of order exactly 2^v

  explicit TransformPrime(LONG prime)
      : q(prime), R(recip1(static_cast<UINT64>(prime))),
        v(__builtin_ctzll(static_cast<UINT64>(prime - 1))), root(0) {
    // c^((q−1)/2^v) has order 2^v exactly when c is a quadratic non-residue,
    // since then its 2^(v−1)-th power is c^((q−1)/2) = −1.
    for (LONG c = 2;; c++) {
      if (powmodP64s(c, (prime - 1) / 2, static_cast<UINT64>(prime), R) == prime - 1) {
        root = powmodP64s(c, (prime - 1) >> v, static_cast<UINT64>(prime), R);
        return;
      }
    }
  }

  // A primitive n-th root of unity, n a power of two <= 2^v.
  LONG root_of_order(LONG n) const {
    LONG w = root;
    for (LONG order = LONG{1} << v; order > n; order >>= 1) {
      w = static_cast<LONG>(mulrec64(static_cast<UINT64>(w), static_cast<UINT64>(w), R));
    }
    return w;
  }
};

const TransformPrime &transform_prime(int index) {
  static const TransformPrime primes[3] = {TransformPrime(kQ1), TransformPrime(kQ2),
                                           TransformPrime(kQ3)};
  return primes[index];
}

// Work areas of one transform product of size n: both operands and the table.
struct TransformArea {
  explicit TransformArea(LONG n)
      : a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n)),
        table(static_cast<std::size_t>(std::max<LONG>(n - 1, 1))) {}
  Poly a, b, table;
};

// out[0 … lc − 1] = (a·b mod q)[0 … lc − 1] for the cyclic product of size
// n >= lc = la + lb − 1 (so it is the plain product). Inputs any values in
// [0, 2^63); out may hold residues for a later reconstruction.
void transform_product(std::span<const LONG> a, std::span<const LONG> b, LONG n,
                       const TransformPrime &t, TransformArea &area, LONG *out) {
  const LONG lc = static_cast<LONG>(a.size() + b.size()) - 1;
  const bool square = a.data() == b.data() && a.size() == b.size();
  auto load = [&](std::span<const LONG> from, Poly &to) {
    // x·1 mod q reduces an entry below 2^63 without a division.
    for (std::size_t i = 0; i < from.size(); i++) {
      to[i] = static_cast<LONG>(mulrec64(static_cast<UINT64>(from[i]), 1, t.R));
    }
    std::fill(to.begin() + static_cast<std::ptrdiff_t>(from.size()), to.end(), 0);
  };
  MakeW64(n, t.root_of_order(n), area.table.data(), t.q);
  load(a, area.a);
  FFT64s1(n, area.a.data(), area.table.data(), t.q, t.R);
  const Poly *transformed_b = &area.a;
  if (!square) {
    load(b, area.b);
    FFT64s1(n, area.b.data(), area.table.data(), t.q, t.R);
    transformed_b = &area.b;
  }
  const UINT64 scale = static_cast<UINT64>(modinv64s(n, t.q));
  for (LONG i = 0; i < n; i++) {
    const UINT64 product = mulrec64(static_cast<UINT64>(area.a[static_cast<std::size_t>(i)]),
                                    static_cast<UINT64>((*transformed_b)[static_cast<std::size_t>(i)]), t.R);
    area.a[static_cast<std::size_t>(i)] = static_cast<LONG>(mulrec64(product, scale, t.R));
  }
  // The inverse runs with the forward table and leaves the coefficients
  // reflected: position j holds c_((n − j) mod n).
  FFT64s2(n, area.a.data(), area.table.data(), t.q, t.R);
  for (LONG j = 0; j < lc; j++) {
    out[j] = area.a[static_cast<std::size_t>((n - j) & (n - 1))];
  }
}

// The Garner constants of the three primes modulo p.
struct Reconstruction {
  UINT64 inverse_q1_mod_q2, q1_mod_q3, inverse_q1q2_mod_q3;
  UINT64 q1_mod_p, q1q2_mod_p;

  explicit Reconstruction(const Modulus &m) {
    const UINT64 q1 = kQ1, q2 = kQ2, q3 = kQ3, p = static_cast<UINT64>(m.p);
    inverse_q1_mod_q2 = static_cast<UINT64>(modinv64s(kQ1, kQ2));
    q1_mod_q3 = q1 % q3;
    inverse_q1q2_mod_q3 = static_cast<UINT64>(modinv64s(static_cast<LONG>(mulmod64(q1 % q3, q2 % q3, q3)), kQ3));
    q1_mod_p = q1 % p;
    q1q2_mod_p = mulmod64(q1 % p, q2 % p, p);
  }
};

}  // namespace

Poly multiply(std::span<const LONG> a, std::span<const LONG> b, const Modulus &m) {
  if (a.empty() || b.empty()) {
    return {};
  }
  const LONG da = static_cast<LONG>(a.size()) - 1, db = static_cast<LONG>(b.size()) - 1;
  const LONG lc = da + db + 1;
  Poly c(static_cast<std::size_t>(lc));
  if (std::min(da, db) < kAnyPrimeMulClassicalDegree) {
    // The classical product, by rows of the shorter operand.
    const std::span<const LONG> shorter = da <= db ? a : b, longer = da <= db ? b : a;
    for (std::size_t i = 0; i < shorter.size(); i++) {
      const UINT64 x = static_cast<UINT64>(shorter[i]);
      LONG *row = c.data() + i;
      for (std::size_t j = 0; j < longer.size(); j++) {
        row[j] = m.add(row[j], static_cast<LONG>(mulrec64(static_cast<UINT64>(longer[j]), x, m.R)));
      }
    }
    trim(c);
    return c;
  }
  const LONG n = pow2_ceil(lc);
  if (n > (LONG{1} << kLogTransformLimit)) {
    throw std::length_error("poly_multiply: a product of length above 2^55 terms");
  }
  TransformArea area(n);
  if (n <= (LONG{1} << m.two_adicity)) {
    transform_product(a, b, n, TransformPrime(m.p), area, c.data());
    trim(c);
    return c;
  }
  Poly r2(static_cast<std::size_t>(lc)), r3(static_cast<std::size_t>(lc));
  transform_product(a, b, n, transform_prime(0), area, c.data());
  transform_product(a, b, n, transform_prime(1), area, r2.data());
  transform_product(a, b, n, transform_prime(2), area, r3.data());
  area = TransformArea(1);

  // x = r1 + q1·t2 + q1·q2·t3 with t2 in [0, q2), t3 in [0, q3).
  const Reconstruction k(m);
  const recint R2 = transform_prime(1).R, R3 = transform_prime(2).R;
  for (LONG i = 0; i < lc; i++) {
    const std::size_t j = static_cast<std::size_t>(i);
    const UINT64 r1 = static_cast<UINT64>(c[j]);  // < q1 < q2 < q3
    const UINT64 t2 = mulrec64(static_cast<UINT64>(sub64s(r2[j], static_cast<LONG>(r1), kQ2)),
                               k.inverse_q1_mod_q2, R2);
    const LONG low = add64s(static_cast<LONG>(r1), static_cast<LONG>(mulrec64(t2, k.q1_mod_q3, R3)), kQ3);
    const UINT64 t3 = mulrec64(static_cast<UINT64>(sub64s(r3[j], low, kQ3)), k.inverse_q1q2_mod_q3, R3);
    const LONG value = m.add(static_cast<LONG>(mulrec64(r1, 1, m.R)),
                             static_cast<LONG>(mulrec64(t2, k.q1_mod_p, m.R)));
    c[j] = m.add(value, static_cast<LONG>(mulrec64(t3, k.q1q2_mod_p, m.R)));
  }
  trim(c);
  return c;
}

Poly multiply_truncated(std::span<const LONG> a, std::span<const LONG> b, LONG n,
                        const Modulus &m) {
  const auto head = [n](std::span<const LONG> f) {
    return f.first(std::min(f.size(), static_cast<std::size_t>(n)));
  };
  Poly c = multiply(head(a), head(b), m);
  if (static_cast<LONG>(c.size()) > n) {
    c.resize(static_cast<std::size_t>(n));
    trim(c);
  }
  return c;
}

namespace {

// The coefficient-wise sum or difference, normalised.
template <class Operation>
Poly combine(const Poly &a, const Poly &b, Operation operation) {
  Poly c(std::max(a.size(), b.size()), 0);
  for (std::size_t i = 0; i < c.size(); i++) {
    c[i] = operation(i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0);
  }
  trim(c);
  return c;
}

}  // namespace

Poly add(const Poly &a, const Poly &b, const Modulus &m) {
  return combine(a, b, [&m](LONG x, LONG y) { return m.add(x, y); });
}

Poly subtract(const Poly &a, const Poly &b, const Modulus &m) {
  return combine(a, b, [&m](LONG x, LONG y) { return m.sub(x, y); });
}

Poly scale(const Poly &f, LONG c, const Modulus &m) {
  Poly g(f.size());
  for (std::size_t i = 0; i < f.size(); i++) {
    g[i] = m.mul(f[i], c);
  }
  trim(g);
  return g;
}

Poly make_monic(Poly f, const Modulus &m) {
  const LONG lead = f.back();
  return lead == 1 ? f : scale(f, m.inv(lead), m);
}

Poly shift_down(const Poly &f, LONG k) {
  if (static_cast<LONG>(f.size()) <= k) {
    return {};
  }
  return Poly(f.begin() + static_cast<std::ptrdiff_t>(k), f.end());
}

}  // namespace anyprime_detail

std::vector<LONG> poly_multiply(std::span<const LONG> a, std::span<const LONG> b, LONG p) {
  return anyprime_detail::multiply(a, b, anyprime_detail::Modulus(p));
}

}  // namespace graeffe
