// Polynomial products by number-theoretic transforms, and the size rule that
// chooses between them and the classical product.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "detail.h"
#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"
#include "internal/ntt_engine.h"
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

// Constant-initialised: other sources' static tables copy it.
constinit const FastExec kSerialFastExec = {Exec::serial(), lazy_forward_zero_padded,
                                            lazy_backward, FFTinv64s};

namespace {

// The transforms of one product of size n: on the calling thread through the
// table of MakeW64 at `table` (n words), or, split over the pool, through the
// engine's cached table of the same root (no table made, no words of W).
class ProductTransforms {
 public:
  ProductTransforms(const FastExec &x, bool split, LONG n, LONG omega, LONG *table, LONG p,
                    recint R)
      : x_(x), split_(split), n_(n), table_(table), p_(p), R_(R) {
    if (split_) {
      cached_ = cached_twiddles_of_root(n, omega, p);
    } else {
      MakeW64(n, omega, table, p);
    }
  }
  // The transform of A whose words from `filled` on are zero (not read).
  void forward(LONG *A, LONG filled) const {
    split_ ? x_.forward(n_, A, cached_.table, filled) : FFT64s1padded(n_, A, filled, table_, p_, R_);
  }
  // The reduced inverse with the forward table: index-reflected.
  void backward(LONG *A) const {
    split_ ? x_.backward(n_, A, cached_.table, true) : FFT64s2(n_, A, table_, p_, R_);
  }

 private:
  const FastExec &x_;
  bool split_;
  LONG n_;
  LONG *table_;
  CachedTwiddles cached_;
  LONG p_;
  recint R_;
};

// Whether a product of transform size n (degree dc) is split over the pool.
bool split_product(const FastExec &x, LONG dc, LONG n) {
  return x.exec.parallel() && dc > 1 && n > kMulParMaxSerialSize;
}

}  // namespace

int fast_multiply(const FastExec &x, const LONG *A, const LONG *B, LONG *D, int da, int db,
                  LONG *W, LONG p) {
  if (da == -1 || db == -1) {
    return -1;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG dc = LONG{da} + db;
  const LONG n = pow2_at_least(dc);
  const bool split = split_product(x, dc, n);
  // Below the cut-off every step of this product runs on the calling thread.
  const Exec ex = split ? x.exec : Exec::serial();

  if (dc == n) {
    // A cyclic convolution of length n cannot hold the dc + 1 = n + 1
    // coefficients, so A·B = B[0]·A + x·(A·B′) with B′ = B/x of degree
    // db − 1: its product with A has degree n − 1 and fits the same n.
    if (db == 0) {
      VECFILL64s(D + 1, dc, 0);
    } else {
      fast_multiply(x, A, B + 1, D + 1, da, db - 1, W, p);
    }
    D[0] = 0;
    const LONG b0 = B[0];
    ex.for_ranges(LONG{da} + 1,
                  [=](LONG o, LONG count) { FFTmuladd64s(A + o, b0, D + o, count, p, R); });
    return static_cast<int>(fastpoly_detail::normalised_degree(D, dc));
  }

  const ProductTransforms transforms(x, split, n, FFTmulomega64s(dc, n, p), W + 2 * n, p, R);
  // Both transforms leave bit-reversed order; the pointwise product does not
  // care, and the inverse transform takes bit-reversed order back to natural.
  // The factors are copied and their transforms skip the zero padding; B is
  // copied while the transform of A runs.
  const auto copy = [=](const LONG *S, LONG *T, LONG count) {
    ex.for_ranges(count, [=](LONG o, LONG c) { VECCOPY64s(S + o, T + o, c); });
  };
  copy(A, W, LONG{da} + 1);
  const LONG *TB = W;  // a square reuses the transform of A
  if (B != A || db != da) {
    TB = W + n;
    ex.run_both([&] { transforms.forward(W, LONG{da} + 1); },
                [&] {
                  copy(B, W + n, LONG{db} + 1);
                  transforms.forward(W + n, LONG{db} + 1);
                });
  } else {
    transforms.forward(W, LONG{da} + 1);
  }
  ex.for_ranges(n, [=](LONG o, LONG count) { VECZIPMUL64s(W + o, TB + o, count, R); });
  // The inverse runs with the forward table (no inverse table to build) and
  // leaves the coefficients reflected. Only the dc + 1 product coefficients
  // are scaled by 1/n; the rest of the cyclic convolution is zero.
  transforms.backward(W);
  const LONG inv_n = modinv64s(n, p);
  ex.for_ranges(dc + 1, [=](LONG o, LONG count) { FFTunreflect64s(W, n, o, o + count, inv_n, D, R); });
  return static_cast<int>(fastpoly_detail::normalised_degree(D, dc));
}

LONG fast_multiply_scratch(const FastExec &x, LONG dc) {
  const LONG n = pow2_at_least(std::max<LONG>(dc, 1));
  return (split_product(x, dc, n) ? 2 : 3) * n;
}

int fast_product(const FastExec &x, const LONG *A, const LONG *B, LONG *D, LONG da, LONG db,
                 LONG *W, LONG p) {
  if (classical_product(da, db)) {
    return polmul64s(A, B, D, static_cast<int>(da), static_cast<int>(db), p);
  }
  return fast_multiply(x, A, B, D, static_cast<int>(da), static_cast<int>(db), W, p);
}

int fast_multiply_allocating(const FastExec &x, const LONG *A, const LONG *B, LONG *D, LONG da,
                             LONG db, LONG p) {
  if (da < 0 || db < 0) {
    return -1;
  }
  // 6m words hold the 3n of the product: n = 2m, or n = m when da + db = m.
  const WorkArray W(classical_product(da, db) ? 0 : 6 * pow2_at_most(da + db));
  return fast_product(x, A, B, D, da, db, W, p);
}

int FFTmul64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W, LONG p) {
  return fast_multiply(kSerialFastExec, A, B, D, da, db, W, p);
}

int FFTpolmul64s(const LONG *A, const LONG *B, LONG *D, LONG da, LONG db, LONG p) {
  return fast_multiply_allocating(kSerialFastExec, A, B, D, da, db, p);
}

}  // namespace graeffe
