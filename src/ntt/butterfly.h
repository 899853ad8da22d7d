// The radix-2 butterflies and butterfly passes shared by the transforms.
// Every sum and difference is the sign-mask operation and every product is
// mulrec64 with the data value as first operand and the twiddle as the
// shifted second one, so each value is fully reduced after every step.
#pragma once

#include <cstring>

#include "graeffe/classic/field.h"

namespace graeffe::ntt_detail {

// (x, y) -> (x + y, x − y): the butterfly with twiddle 1. Outputs may be the
// inputs' own words (the inputs are taken by value).
inline void butterfly2(LONG x, LONG y, LONG &sum, LONG &diff, LONG p) {
  sum = fftadd64s(x, y, p);
  diff = fftsub64s(x, y, p);
}

inline LONG twiddle_product(LONG x, LONG w, recint R) {
  return static_cast<LONG>(mulrec64(static_cast<UINT64>(x), static_cast<UINT64>(w), R));
}

// Decimation in frequency: (x, y) -> (x + y, (x − y)·w).
inline void dif_butterfly(LONG x, LONG y, LONG w, LONG &sum, LONG &diff, LONG p, recint R) {
  sum = fftadd64s(x, y, p);
  diff = twiddle_product(fftsub64s(x, y, p), w, R);
}

// Decimation in time: with t = y·w, (x, y) -> (x + t, x − t).
inline void dit_butterfly(LONG x, LONG y, LONG w, LONG &sum, LONG &diff, LONG p, recint R) {
  const LONG t = twiddle_product(y, w, R);
  sum = fftadd64s(x, t, p);
  diff = fftsub64s(x, t, p);
}

// ---------------------------------------------------------------------------
// Butterfly passes, two neighbouring pairs at a time. The products need the
// integer multiplier and keep the integer units busy; the sign-mask sums and
// differences of the two pairs run side by side in the lanes of one 128-bit
// vector register instead, on otherwise idle units. The lane formulas are
// those of fftadd64s and fftsub64s, so every word is the same.

typedef LONG LanePair __attribute__((vector_size(16)));

inline LanePair load_pair(const LONG *a) {
  LanePair v;
  std::memcpy(&v, a, sizeof v);
  return v;
}
inline void store_pair(LONG *a, LanePair v) { std::memcpy(a, &v, sizeof v); }
inline LanePair add_pair(LanePair a, LanePair b, LONG m) {
  const LanePair t = a - m + b;
  return t + ((t >> 63) & m);
}
inline LanePair sub_pair(LanePair a, LanePair b, LONG m) {
  const LanePair t = a - b;
  return t + ((t >> 63) & m);
}

// (A[i], B[i]) = (A[i] + B[i], (A[i] − B[i])·W[i]) for 0 <= i < m. With
// kUnitFirst, W[0] is the first word of a table level, 1, and is not
// multiplied by. A, B and W do not overlap.
template <bool kUnitFirst>
inline void dif_pass(LONG m, LONG *__restrict A, LONG *__restrict B, const LONG *__restrict W,
                     LONG p, recint R) {
  LONG i = 0;
  for (; i + 1 < m; i += 2) {
    const LanePair x = load_pair(A + i), y = load_pair(B + i);
    store_pair(A + i, add_pair(x, y, p));
    const LanePair d = sub_pair(x, y, p);
    B[i] = (kUnitFirst && i == 0) ? d[0] : twiddle_product(d[0], W[i], R);
    B[i + 1] = twiddle_product(d[1], W[i + 1], R);
  }
  if (i < m) {
    dif_butterfly(A[i], B[i], W[i], A[i], B[i], p, R);
  }
}

// With t = B[i]·W[i], (A[i], B[i]) = (A[i] + t, A[i] − t) for 0 <= i < m;
// kUnitFirst and the layout as for dif_pass.
template <bool kUnitFirst>
inline void dit_pass(LONG m, LONG *__restrict A, LONG *__restrict B, const LONG *__restrict W,
                     LONG p, recint R) {
  LONG i = 0;
  for (; i + 1 < m; i += 2) {
    const LanePair t = {(kUnitFirst && i == 0) ? B[i] : twiddle_product(B[i], W[i], R),
                        twiddle_product(B[i + 1], W[i + 1], R)};
    const LanePair x = load_pair(A + i);
    store_pair(A + i, add_pair(x, t, p));
    store_pair(B + i, sub_pair(x, t, p));
  }
  if (i < m) {
    dit_butterfly(A[i], B[i], W[i], A[i], B[i], p, R);
  }
}

// ---------------------------------------------------------------------------
// The unrolled size-4 steps; w = ω_4 is the second word of the level (the
// first is 1 and not multiplied by).

// Decimation in frequency, bit-reversed output.
inline void dif4(LONG *A, LONG w, LONG p, recint R) {
  LONG r, t, h, v;
  butterfly2(A[0], A[2], r, h, p);
  dif_butterfly(A[1], A[3], w, t, v, p, R);
  butterfly2(r, t, A[0], A[1], p);
  butterfly2(h, v, A[2], A[3], p);
}

// Decimation in time, bit-reversed input.
inline void dit4(LONG *A, LONG w, LONG p, recint R) {
  LONG r, g, o, u;
  butterfly2(A[0], A[1], r, g, p);
  dif_butterfly(A[2], A[3], w, o, u, p, R);
  butterfly2(r, o, A[0], A[2], p);
  butterfly2(g, u, A[1], A[3], p);
}

}  // namespace graeffe::ntt_detail
