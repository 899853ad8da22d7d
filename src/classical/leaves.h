// The vector kernels of the classical products for p < 2^32 (a product of
// two field elements fits one word), private to the classical routines of
// graeffe/classic/classical.h.
#pragma once

#include <algorithm>

#include "graeffe/classic/field.h"

namespace graeffe::classical_detail {

// The widest block of column sums a kernel forms.
inline constexpr int kMostColumnLanes = 8;

// The modulus p < 2^32 of the column kernels. The residue of an exact sum S
// < n·p² (high word S1 below p, as n·p < 2^64) without a division: S ≡
// S1·c + S0 for c = 2^64 mod p, where S1·c < p² < 2^64 and the sum T below
// 2^65 is brought below 2^64 by adding c once more on a carry (then
// T − 2^64 + c < p² + p); then T mod p by Barrett's quotient
// ⌊T·⌊2^64/p⌋/2^64⌋, short by at most one (one conditional subtraction).
// (Made for any odd p; only p < 2^32 may use it.)
struct NarrowModulus {
  UINT64 p;
  UINT64 c;       // 2^64 mod p
  UINT64 m;       // ⌊2^64/p⌋
  UINT64 c32;     // 2^32 mod p
  double inverse;  // 1/p
  int chunk;       // products a 64-bit lane sums: ⌊(2^64 − 1)/(p − 1)²⌋, at most 2^29

  explicit NarrowModulus(UINT64 prime)
      : p(prime), c((~UINT64{0} % prime + 1) % prime),
        m(~UINT64{0} / prime), c32((UINT64{1} << 32) % prime), inverse(1.0 / static_cast<double>(prime)),
        chunk(prime >> 32 != 0 ? 1
                               : static_cast<int>(std::min<UINT64>(~UINT64{0} / ((prime - 1) * (prime - 1)), 1 << 29))) {}

  LONG residue(unsigned __int128 s) const {
    const UINT64 S1 = static_cast<UINT64>(s >> 64), S0 = static_cast<UINT64>(s);
    UINT64 T;
    const bool carry = __builtin_add_overflow(S1 * c, S0, &T);
    T += carry ? c : 0;
    const UINT64 q = static_cast<UINT64>((static_cast<unsigned __int128>(T) * m) >> 64);
    const UINT64 r = T - q * p;
    return static_cast<LONG>(std::min(r, r - p));
  }
};

// A block of consecutive coefficients of a product X·Y (X of degree dx >= 0,
// Y of degree dy >= 0, entries in [0, p)): for the lanes j < width, with
// k = k0 + j (k0 may be negative: lanes k < 0 sum nothing),
//   out[j] = Σ X[i]·Y[k − i] mod p over 0 <= i <= dx, 0 <= k − i <= dy,
// and with half (a square, X = Y) out[j] = 2·Σ_(i < k − i) X[i]·X[k − i] +
// X[k/2]² (the last for even k <= 2dx). Each product X[i]·Y[k − i] is formed
// in a 64-bit lane; up to m.chunk of them are summed in the lane before its
// low and high halves are split off into two sums, exact for fewer than
// 2^31 rows. The rows run over i: the lanes read Y forward from Y[k0 − i],
// no reversal. out may not overlap X or Y.
struct ColumnKernel {
  int width;  // lanes a block: 8 (AVX-512), 4 (AVX2) or 1 (scalar)
  void (*block)(const LONG *X, int dx, const LONG *Y, int dy, int k0, bool half,
                const NarrowModulus &m, LONG *out);
};

// The kernel of the vector level in use (graeffe/classic/ntt.h's vector_engine()).
const ColumnKernel &column_kernel();

// Σ x[i]·y[−i], i < n < 2^31, for entries below 2^32 (x read forward, y
// backward from y[0]), exact, on the vector level in use.
unsigned __int128 narrow_reversed_dot(const LONG *x, const LONG *y, int n);

}  // namespace graeffe::classical_detail
