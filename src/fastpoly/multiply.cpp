// Polynomial products by number-theoretic transforms, and the size rule that
// chooses between them and the classical product.
#include <cstdio>
#include <cstdlib>

#include "detail.h"
#include "graeffe/classical.h"
#include "graeffe/fastpoly.h"
#include "graeffe/ntt.h"
#include "graeffe/vec.h"
#include "internal/vector_kernels.h"

namespace graeffe {


LONG FFTmulomega64s(LONG dc, LONG n, LONG p) {
  const LONG w = fastpoly_detail::root_of_unity(n, p);
  if (w == 0) {
    std::printf("omega does not exist: dc=%d  n=%d\n", static_cast<int>(dc), static_cast<int>(n));
    std::exit(1);
  }
  return w;
}

void FFTunreflect64s(const LONG *X, LONG n, LONG j0, LONG j1, LONG x, LONG *D, recint R) {
  LONG j = j0;
  if (j == 0 && j < j1) {
    D[0] = mulrec64s(X[0], x, R);
    j = 1;
  }
  // From j = 1 on the words X[n − j] run downwards: eight lanes at a time on
  // the vector engine where the level in use has them (the same words).
  const UINT64 p = R.d0 >> R.s;
  if (j >= 1 && static_cast<UINT64>(x) < p) {
    j += ntt_detail::vector_scale(reinterpret_cast<const UINT64 *>(X + n - j), j1 - j,
                                  static_cast<UINT64>(x), reinterpret_cast<UINT64 *>(D + j), p, true);
  }
  for (; j < j1; ++j) {
    D[j] = mulrec64s(X[(n - j) & (n - 1)], x, R);
  }
}

void FFTmuladd64s(const LONG *A, LONG b, LONG *D, LONG n, LONG p, recint R) {
  for (LONG i = 0; i < n; ++i) {
    D[i] = add64s(D[i], mulrec64s(A[i], b, R), p);
  }
}

int FFTmul64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W, LONG p) {
  if (da == -1 || db == -1) {
    return -1;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG dc = LONG{da} + db;
  const LONG n = pow2_at_least(dc);

  if (dc == n) {
    // A cyclic convolution of length n cannot hold the dc + 1 = n + 1
    // coefficients, so A·B = B[0]·A + x·(A·B′) with B′ = B/x of degree
    // db − 1: its product with A has degree n − 1 and fits the same n.
    if (db == 0) {
      VECFILL64s(D + 1, dc, 0);
    } else {
      FFTmul64s(A, B + 1, D + 1, da, db - 1, W, p);
    }
    D[0] = 0;
    FFTmuladd64s(A, B[0], D, LONG{da} + 1, p, R);
    return static_cast<int>(fastpoly_detail::normalised_degree(D, dc));
  }

  LONG *const table = W + 2 * n;
  MakeW64(n, FFTmulomega64s(dc, n, p), table, p);

  // Both transforms leave bit-reversed order; the pointwise product does not
  // care, and the inverse transform takes bit-reversed order back to natural.
  // The transforms skip the zero padding above each factor.
  VECCOPY64s(A, W, LONG{da} + 1);
  FFT64s1padded(n, W, LONG{da} + 1, table, p, R);
  const LONG *TB = W;  // a square reuses the transform of A
  if (B != A || db != da) {
    VECCOPY64s(B, W + n, LONG{db} + 1);
    FFT64s1padded(n, W + n, LONG{db} + 1, table, p, R);
    TB = W + n;
  }
  VECZIPMUL64s(W, TB, n, R);
  // The inverse runs with the forward table (no inverse table to build) and
  // leaves the coefficients reflected. Only the dc + 1 product coefficients
  // are scaled by 1/n; the rest of the cyclic convolution is zero.
  FFT64s2(n, W, table, p, R);
  FFTunreflect64s(W, n, 0, dc + 1, modinv64s(n, p), D, R);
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
  const WorkArray W(6 * pow2_at_most(da + db));
  return FFTmul64s(A, B, D, static_cast<int>(da), static_cast<int>(db), W, p);
}

}  // namespace graeffe
