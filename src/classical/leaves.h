// The vector kernels of the classical products for p < 2^32 (a product of
// two field elements fits one word), and the division by a divisor whose
// leading coefficient is inverted once. Internal to the library: the
// classical routines of graeffe/classical.h and the any-prime leaves use
// them.
#pragma once

#include "graeffe/field.h"

namespace graeffe::classical_detail {

// The widest block of column sums a kernel forms.
inline constexpr int kMostColumnLanes = 8;

// Column sums of a block of consecutive coefficients of a product X·Y
// (X of degree dx >= 0, Y of degree dy >= 0, entries below 2^32): for the
// lanes j < width, with k = k0 + j (k0 may be negative: lanes k < 0 sum
// nothing),
//   low[j] + high[j]·2^32 = Σ X[i]·Y[k − i] over 0 <= i <= dx, 0 <= k − i <= dy,
// and with half, over i < k − i only (the off-diagonal half of a square,
// X = Y). Each product X[i]·Y[k − i] is formed in a 64-bit lane; up to
// `chunk` of them (chunk >= 1, chunk·max product < 2^64) are summed in the
// lane before its low and high halves go to low and high, so both stay
// exact for fewer than 2^32 terms. The terms run over the rows i of X: the
// lanes read Y forward from Y[k0 − i], no reversal.
struct ColumnKernel {
  int width;  // lanes a block: 8 (AVX-512), 4 (AVX2) or 1 (scalar)
  void (*block)(const LONG *X, int dx, const LONG *Y, int dy, int k0, bool half, int chunk,
                UINT64 *low, UINT64 *high);
};

// The kernel of the vector level in use (graeffe/ntt.h's vector_engine()).
const ColumnKernel &column_kernel();

// Σ x[i]·y[−i], i < n < 2^31, for entries below 2^32 (x read forward, y
// backward from y[0]), exact, on the vector level in use.
unsigned __int128 narrow_reversed_dot(const LONG *x, const LONG *y, int n);

}  // namespace graeffe::classical_detail

namespace graeffe {

// poldiv64s with lead_inverse = 1/B[db] mod p supplied by the caller (a
// divisor used for many divisions inverts its leading coefficient once).
int poldiv64s_preinverted(LONG *A, const LONG *B, int da, int db, LONG lead_inverse, LONG p);

}  // namespace graeffe
