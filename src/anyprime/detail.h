// Shared pieces of the any-prime arithmetic: the modulus record, the vector
// polynomial helpers, and the internal forms of the routines of anyprime.h.
#pragma once

#include <span>
#include <vector>

#include "graeffe/field.h"

namespace graeffe::anyprime_detail {

using Poly = std::vector<LONG>;

// The modulus, made once per call: p, its reciprocal record, and the power
// of two in p − 1 (the largest transform size modulo p itself).
struct Modulus {
  LONG p;
  recint R;
  int two_adicity;

  explicit Modulus(LONG prime)
      : p(prime), R(recip1(static_cast<UINT64>(prime))),
        two_adicity(__builtin_ctzll(static_cast<UINT64>(prime - 1))) {}

  LONG mul(LONG a, LONG b) const {
    return static_cast<LONG>(mulrec64(static_cast<UINT64>(a), static_cast<UINT64>(b), R));
  }
  LONG add(LONG a, LONG b) const { return add64s(a, b, p); }
  LONG sub(LONG a, LONG b) const { return sub64s(a, b, p); }
  LONG neg(LONG a) const { return neg64s(a, p); }
  LONG inv(LONG a) const { return modinv64s(a, p); }
};

inline LONG degree(const Poly &f) { return static_cast<LONG>(f.size()) - 1; }

// Drops zero leading coefficients.
inline void trim(Poly &f) {
  while (!f.empty() && f.back() == 0) {
    f.pop_back();
  }
}

// a + b, a − b (normalised).
Poly add(const Poly &a, const Poly &b, const Modulus &m);
Poly subtract(const Poly &a, const Poly &b, const Modulus &m);
// c·f for c in [0, p).
Poly scale(const Poly &f, LONG c, const Modulus &m);
// f made monic (f non-zero).
Poly make_monic(Poly f, const Modulus &m);
// f div x^k (the coefficients from k on).
Poly shift_down(const Poly &f, LONG k);

// a·b; the product of the first n coefficients, truncated to n terms.
Poly multiply(std::span<const LONG> a, std::span<const LONG> b, const Modulus &m);
Poly multiply_truncated(std::span<const LONG> a, std::span<const LONG> b, LONG n,
                        const Modulus &m);

// f^(−1) mod x^n, f[0] != 0, n >= 1, by Newton steps g ← g·(2 − f·g).
Poly inverse_series(std::span<const LONG> f, LONG n, const Modulus &m);

// Division by a fixed divisor b (degree >= 1) with the Newton inverse of its
// reversal made once, for dividends of degree up to max_dividend_degree.
class Divisor {
 public:
  Divisor(Poly b, LONG max_dividend_degree, const Modulus &m);
  // a mod b, deg a <= max_dividend_degree.
  Poly remainder(const Poly &a) const;
  // a div b and a mod b, deg a <= max_dividend_degree.
  void divide(const Poly &a, Poly *quotient, Poly *remainder) const;
  const Poly &polynomial() const { return b_; }

 private:
  Poly b_;
  Poly reversed_inverse_;  // rev(b)^(−1) mod x^(max − deg b + 1), empty when classical
  LONG max_dividend_degree_;
  const Modulus &m_;
};

void divide(const Poly &a, const Poly &b, Poly *quotient, Poly *remainder, const Modulus &m);

// (x + c)^e mod the divisor's polynomial.
Poly linear_power_mod(LONG c, UINT64 e, const Divisor &f, const Modulus &m);

// The monic gcd of a and b.
Poly gcd(const Poly &a, const Poly &b, const Modulus &m);

// f(points[i]) into values[i].
void evaluate(const Poly &f, std::span<const LONG> points, LONG *values, const Modulus &m);

}  // namespace graeffe::anyprime_detail
