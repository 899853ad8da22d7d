// Small helpers shared by the fast-arithmetic sources.
#pragma once

#include "graeffe/field.h"

namespace graeffe::fastpoly_detail {

// a·b mod p on field elements (b the shifted operand, so b <= p).
inline LONG mulR(LONG a, LONG b, recint R) {
  return static_cast<LONG>(mulrec64(static_cast<UINT64>(a), static_cast<UINT64>(b), R));
}

// The largest power of two <= n, for n >= 1.
inline LONG pow2_floor(LONG n) {
  LONG m = 1;
  while (m <= n / 2) {
    m *= 2;
  }
  return m;
}

// The smallest power of two >= n (1 for n <= 1).
inline LONG pow2_ceil(LONG n) {
  LONG m = 1;
  while (m < n) {
    m *= 2;
  }
  return m;
}

// The highest index <= d with a non-zero coefficient, −1 if there is none.
inline LONG normalised_degree(const LONG *A, LONG d) {
  while (d >= 0 && A[d] == 0) {
    --d;
  }
  return d;
}

// A primitive n-th root of unity from the primitive element of p, or 0 when
// n does not divide p − 1.
inline LONG root_of_unity(LONG n, LONG p) {
  if ((p - 1) % n != 0) {
    return 0;
  }
  return powmod64s(getprimelem64s(p), (p - 1) / n, static_cast<UINT64>(p));
}

// f(x + a) for f = f[0] + f[1]·x: f[0] becomes f[0] + a·f[1].
inline void shift_linear(LONG *f, LONG a, LONG p, recint R) { f[0] = add64s(mulR(f[1], a, R), f[0], p); }

}  // namespace graeffe::fastpoly_detail
