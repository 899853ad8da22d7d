// Polynomial products by number-theoretic transforms, and the size rule that
// chooses between them and the classical product.
#include <cstdio>
#include <cstdlib>

#include "detail.h"
#include "graeffe/classical.h"
#include "graeffe/fastpoly.h"
#include "graeffe/ntt.h"
#include "graeffe/vec.h"

namespace graeffe {

using fastpoly_detail::mulR;

int FFTmul64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W, LONG p) {
  if (da == -1 || db == -1) {
    return -1;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG dc = LONG{da} + db;
  const LONG n = fastpoly_detail::pow2_ceil(dc);

  if (dc == n) {
    // A cyclic convolution of length n cannot hold the dc + 1 = n + 1
    // coefficients, so A·B = B[0]·A + x·(A·B′) with B′ = B/x of degree
    // db − 1: its product with A has degree n − 1 and fits the same n.
    if (db == 0) {
      VECFILL64s(D + 1, dc, 0);
    } else {
      FFTmul64s(A, B + 1, D + 1, da, db - 1, W, p);
    }
    const LONG b0 = B[0];
    D[0] = mulR(A[0], b0, R);
    for (LONG i = 1; i <= da; ++i) {
      D[i] = add64s(D[i], mulR(A[i], b0, R), p);
    }
    return static_cast<int>(fastpoly_detail::normalised_degree(D, dc));
  }

  const LONG w = fastpoly_detail::root_of_unity(n, p);
  if (w == 0) {
    std::printf("omega does not exist: dc=%d  n=%d\n", static_cast<int>(dc), static_cast<int>(n));
    std::exit(1);
  }
  LONG *const table = W + 2 * n;
  MakeW64(n, w, table, p);

  // Both transforms leave bit-reversed order; the pointwise product does not
  // care, and the inverse transform takes bit-reversed order back to natural.
  polpad64s(da, n, W, A);
  FFT64s1(n, W, table, p, R);
  const LONG *TB = W;  // a square reuses the transform of A
  if (B != A || db != da) {
    polpad64s(db, n, W + n, B);
    FFT64s1(n, W + n, table, p, R);
    TB = W + n;
  }
  VECZIPMUL64s(W, TB, n, R);
  MakeWinv64(n, table, p);
  FFT64s2(n, W, table, p, R);

  // Only the dc + 1 product coefficients are scaled by 1/n; the rest of the
  // cyclic convolution is zero.
  const LONG inv_n = modinv64s(n, p);
  for (LONG j = 0; j <= dc; ++j) {
    D[j] = mulR(W[j], inv_n, R);
  }
  return static_cast<int>(fastpoly_detail::normalised_degree(D, dc));
}

int FFTpolmul64s(const LONG *A, const LONG *B, LONG *D, LONG da, LONG db, LONG p) {
  if (da < 0 || db < 0) {
    return -1;
  }
  if (classical_product(da, db)) {
    return polmul64s(A, B, D, static_cast<int>(da), static_cast<int>(db), p);
  }
  // 6m words hold the 3n of FFTmul64s: n = 2m, or n = m when da + db = m.
  LONG *W = array64s(6 * fastpoly_detail::pow2_floor(da + db));
  const int r = FFTmul64s(A, B, D, static_cast<int>(da), static_cast<int>(db), W, p);
  std::free(W);
  return r;
}

}  // namespace graeffe
