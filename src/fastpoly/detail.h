// Small helpers shared by the fast-arithmetic sources.
#pragma once

#include "graeffe/classic/field.h"
#include "graeffe/classic/ntt.h"

namespace graeffe::fastpoly_detail {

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
inline void shift_linear(LONG *f, LONG a, LONG p, recint R) { f[0] = add64s(mulrec64s(f[1], a, R), f[0], p); }

}  // namespace graeffe::fastpoly_detail
