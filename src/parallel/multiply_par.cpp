// Parallel FFT products: the steps of FFTmul64s, from its own pieces. The two
// forward transforms of a product run at the same time (they share only the
// read-only twiddle table, the engine's cached one), every transform is split
// further by the engine's parallel transforms, and the padding, the pointwise
// product and the scaling run in pieces (for_ranges).
#include <algorithm>
#include <cstdlib>

#include "graeffe/classical.h"
#include "graeffe/fastpoly.h"
#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

int FFTmul64spar(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W, LONG p) {
  if (da == -1 || db == -1) {
    return -1;
  }
  const LONG dc = LONG{da} + db;
  const LONG n = pow2_at_least(dc);
  if (dc <= 1 || n <= kMulParMaxSerialSize) {
    return FFTmul64s(A, B, D, da, db, W, p);
  }
  const recint R = recip1(static_cast<UINT64>(p));

  if (dc == n) {
    // A cyclic convolution of length n cannot hold n + 1 coefficients:
    // A·B = B[0]·A + x·(A·B′) with B′ = B/x, whose product with A has degree
    // n − 1 and fits the same n. For db = 0 there is no product, and the
    // serial routine does it without a transform.
    if (db == 0) {
      return FFTmul64s(A, B, D, da, db, W, p);
    }
    FFTmul64spar(A, B + 1, D + 1, da, db - 1, W, p);
    D[0] = 0;
    const LONG b0 = B[0];
    for_ranges(LONG{da} + 1,
               [=](LONG o, LONG count) { FFTmuladd64s(A + o, b0, D + o, count, p, R); });
    return poldegree64s(D, static_cast<int>(dc));
  }

  // The transform table comes from the engine's cache (the lean rounds and
  // the series inversion hold the tables of their sizes), so no table is
  // made here and W needs only the two operands.
  const CachedTwiddles table = cached_twiddles_of_root(n, FFTmulomega64s(dc, n, p), p);
  const TwiddleTable T = table.table;
  // The factors are copied and their transforms skip the zero padding.
  kParallelSeriesKernels.copy(A, W, LONG{da} + 1);
  const LONG *TB = W;  // a square reuses the transform of A
  if (B != A || db != da) {
    // B is copied while the transform of A runs.
    TB = W + n;
    run_both([=] { lazy_forward_zero_padded_par(n, W, T, LONG{da} + 1); },
             [=] {
               kParallelSeriesKernels.copy(B, W + n, LONG{db} + 1);
               lazy_forward_zero_padded_par(n, W + n, T, LONG{db} + 1);
             });
  } else {
    lazy_forward_zero_padded_par(n, W, T, LONG{da} + 1);
  }
  kParallelSeriesKernels.pointwise(W, TB, n, R);
  // The inverse runs with the forward table and leaves the coefficients
  // reflected. Only the dc + 1 product coefficients are scaled by 1/n; the
  // rest of the cyclic convolution is zero.
  lazy_backward_par(n, W, T, true);
  const LONG inv_n = modinv64s(n, p);
  for_ranges(dc + 1,
             [=](LONG o, LONG count) { FFTunreflect64s(W, n, o, o + count, inv_n, D, R); });
  return poldegree64s(D, static_cast<int>(dc));
}

LONG mul64spar_scratch(LONG dc) {
  const LONG n = pow2_at_least(dc);
  return (dc <= 1 || n <= kMulParMaxSerialSize ? 3 : 2) * n;
}

int FFTpolmul64spar(const LONG *A, const LONG *B, LONG *D, LONG da, LONG db, LONG p) {
  if (da < 0 || db < 0) {
    return -1;
  }
  // 6m words hold the 3n of FFTmul64spar: n = 2m, or n = m when da + db = m.
  const LONG m = pow2_at_most(da + db);
  if (classical_product(da, db) || 2 * m <= kPolmulParMaxSerialSize) {
    return FFTpolmul64s(A, B, D, da, db, p);
  }
  const WorkArray W(6 * m);
  return FFTmul64spar(A, B, D, static_cast<int>(da), static_cast<int>(db), W, p);
}

}  // namespace graeffe
