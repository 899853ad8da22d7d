// Power-series inversion by Newton iteration: B ← B − B·(A·B − 1) doubles the
// number of correct terms. Classical below 128 terms, by transforms above.
#include <cstdio>
#include <cstdlib>

#include "detail.h"
#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"

namespace graeffe {


void polinv64s(const LONG *A, int n, LONG *B, LONG *S, LONG p) {
  if (n <= 0) {
    return;
  }
  if (A[0] == 0) {
    report("no inverse\n");
    return;
  }
  if (n == 1) {
    B[0] = modinv64s(A[0], p);
    return;
  }
  // With B correct modulo x^h, A·B = 1 + x^h·E; the next h terms of the
  // inverse are −B·E.
  const int h = (n + 1) / 2;
  polinv64s(A, h, B, S, p);
  polmul64s(B, A, S, h - 1, n - 1, p);
  for (int i = 0; i < h; ++i) {
    S[i] = neg64s(S[h + i], p);
  }
  polmul64s(B, S, S, h - 1, h - 1, p);
  for (int j = 0; j < n - h; ++j) {
    B[h + j] = S[j];
  }
}

namespace {

void forward_two_serial(LONG n, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  FFT64s1(n, A, W, p, R);
  FFT64s1(n, B, W, p, R);
}

}  // namespace

void polrevcopy64s(const LONG *S, LONG n, LONG *T) {
  for (LONG i = 0; i < n; ++i) {
    T[i] = S[n - 1 - i];
  }
}

void VECNEGSCAMUL64s(const LONG *S, LONG n, LONG x, LONG *T, LONG p, recint R) {
  for (LONG i = 0; i < n; ++i) {
    T[i] = neg64s(mulrec64s(S[i], x, R), p);
  }
}

void VECSUB64s(LONG *A, const LONG *B, LONG n, LONG p) {
  for (LONG i = 0; i < n; ++i) {
    A[i] = sub64s(A[i], B[i], p);
  }
}

const SeriesKernels kSerialSeriesKernels = {
    MakeW64,  FFT64s1,       FFT64s2,         forward_two_serial, VECZIPMUL64s, polpad64s,
    VECCOPY64s, VECFILL64s, polrevcopy64s, VECNEGSCAMUL64s, VECSUB64s,          FFTmul64s};

void invert_series_mod(const SeriesKernels &k, const LONG *A, LONG n, LONG N, LONG *B,
                       const LONG *w, const LONG *winv, LONG *S, LONG p) {
  if (N < kInvFFTSize) {
    polinv64s(A, static_cast<int>(n < N ? n : N), B, S, p);
    return;
  }
  // The lower half of the inverse, with the tables of size N/2 (the tails of
  // the size-N tables).
  const LONG h = N / 2;
  invert_series_mod(k, A, n, h, B, w + h, winv + h, S, p);
  if (A[0] == 0) {
    return;  // "no inverse" came from the classical base; nothing to refine
  }
  const recint R = recip1(static_cast<UINT64>(p));
  LONG *const T = S + N;

  // A·B modulo x^N − 1: B has h terms and A (truncated to N terms) fewer than
  // N, so the wrapped part of the product lands below h and T[h..N−1] are
  // exact coefficients, N times the error terms E.
  k.pad(h - 1, N, S, B);
  k.pad((n < N ? n : N) - 1, N, T, A);
  k.forward_two(N, S, T, w, p, R);
  k.pointwise(T, S, N, R);
  k.inverse(N, T, winv, p, R);

  // N·E times B, by the transform of B kept in S: N²·B·E, of degree N − 2, so
  // exact. Both factors 1/N are taken out together at the end.
  k.copy(T + h, T, h);
  k.fill(T + h, h, 0);
  k.forward(N, T, w, p, R);
  k.pointwise(T, S, N, R);
  k.inverse(N, T, winv, p, R);
  const LONG inv_n = modinv64s(N, p);
  k.negscale(T, h, mulrec64s(inv_n, inv_n, R), B + h, p, R);
}

void FFTpolinvmod64s(const LONG *A, LONG n, LONG N, LONG *B, const LONG *w, const LONG *winv,
                     LONG *S, LONG p) {
  invert_series_mod(kSerialSeriesKernels, A, n, N, B, w, winv, S, p);
}

void invert_series(const SeriesKernels &k, const LONG *A, LONG n, LONG *B, LONG *W, LONG p) {
  if (n == 1) {
    B[0] = modinv64s(A[0], p);
    return;
  }
  const LONG N = pow2_at_least(n);
  const LONG w = fastpoly_detail::root_of_unity(N, p);
  if (w == 0) {
    std::printf("omega does not exist  n=%d\n", static_cast<int>(N));
    std::exit(1);
  }
  k.table(N, w, W, p);
  k.table(N, modinv64s(w, p), W + N, p);
  // The Newton steps produce N terms; only n go to the caller's B.
  LONG *const full = W + 2 * N;
  invert_series_mod(k, A, n, N, full, W, W + N, W + 3 * N, p);
  if (A[0] == 0) {
    k.fill(B, n, 0);  // no inverse (reported): a defined, zero result
    return;
  }
  k.copy(full, B, n);
}

void FFTinv64s(const LONG *A, LONG n, LONG *B, LONG *W, LONG p) {
  invert_series(kSerialSeriesKernels, A, n, B, W, p);
}

}  // namespace graeffe
