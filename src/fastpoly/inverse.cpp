// Power-series inversion by Newton iteration: B ← B − B·(A·B − 1) doubles the
// number of correct terms. Classical below 128 terms, by transforms above.
#include <algorithm>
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
    MakeW64,    FFT64s1,    FFT64s2,       forward_two_serial, VECZIPMUL64s, polpad64s,
    VECCOPY64s, VECFILL64s, polrevcopy64s, VECNEGSCAMUL64s,    VECSUB64s,    FFTmul64s,
    FFTinv64s};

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

namespace {

// T[o … o + count) below `filled` from S; the words from `filled` on are
// left as they are (the zero-padded transforms do not read them).
void copy_piece(const LONG *S, LONG filled, LONG *T, LONG o, LONG count) {
  VECCOPY64s(S + o, T + o, std::clamp(filled - o, LONG{0}, count));
}

}  // namespace

// The Newton steps of invert_series_mod, each of size M = 2h from B correct
// modulo x^h, on the engine's cached table of the root of order M (a tail of
// the one for N) in both directions: the backward transform with the
// forward table comes out index-reflected (M·c_((M − j) mod M) at j), which
// the passes below read in place, so no table is made or converted. Each
// step writes its h new terms straight into B (the inverse is unique, so
// the words are the same on every Exec); W holds the three arrays of a
// step: S (B, then its transform), T (A·B) and U (the error terms E, then
// B·E). The classical start below kInvFFTSize terms, as polinv64s.
void inverse_series(const FastExec &x, const LONG *A, LONG n, LONG *B, LONG *W, LONG p) {
  if (n == 1) {
    B[0] = modinv64s(A[0], p);
    return;
  }
  const Exec &ex = x.exec;
  const LONG N = pow2_at_least(n);
  const LONG w = getomega64s(p, N);
  if (w == 0) {
    std::printf("omega does not exist  n=%d\n", static_cast<int>(N));
    std::exit(1);
  }
  LONG M = N;
  while (M >= kInvFFTSize) {
    M /= 2;
  }
  polinv64s(A, static_cast<int>(std::min(M, n)), B, W, p);
  if (A[0] == 0) {
    // No inverse (reported): a defined, zero result.
    ex.for_ranges(n, [=](LONG o, LONG count) { VECFILL64s(B + o, count, 0); });
    return;
  }
  if (M >= n) {
    return;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  const CachedTwiddles table = cached_twiddles_of_root(N, w, p);
  LONG *const S = W, *const T = W + N, *const U = W + 2 * N;
  const auto pointwise = [&ex, R](LONG *X, const LONG *Y, LONG m) {
    ex.for_ranges(m, [=](LONG o, LONG count) { VECZIPMUL64s(X + o, Y + o, count, R); });
  };
  for (M *= 2; M <= N; M *= 2) {
    const LONG h = M / 2, terms = std::min(n, M), mask = M - 1;
    const TwiddleTable X = table.table.tail(M);
    ex.for_ranges(M, [=](LONG o, LONG count) {
      copy_piece(B, h, S, o, count);
      copy_piece(A, terms, T, o, count);
    });
    ex.run_both([=, &x] { x.forward(M, S, X, h); }, [=, &x] { x.forward(M, T, X, terms); });
    pointwise(T, S, M);
    x.backward(M, T, X, true);
    // M·E_i = M·(A·B)_(h + i) sits at M − h − i = h − i.
    ex.for_ranges(h, [=](LONG o, LONG count) { polrevcopy64s(T + h - o - count + 1, count, U + o); });
    x.forward(M, U, X, h);
    pointwise(U, S, M);
    x.backward(M, U, X, true);
    // M²·(B·E)_i at (M − i) mod M: B_(h+i) = −(B·E)_i, for the terms wanted.
    const LONG inv_m = modinv64s(M, p), scale = mulrec64s(inv_m, inv_m, R);
    ex.for_ranges(std::min(h, n - h), [=](LONG o, LONG count) {
      for (LONG i = o; i < o + count; i++) {
        B[h + i] = neg64s(mulrec64s(U[(M - i) & mask], scale, R), p);
      }
    });
  }
}

void FFTinv64s(const LONG *A, LONG n, LONG *B, LONG *W, LONG p) {
  inverse_series(kSerialFastExec, A, n, B, W, p);
}

}  // namespace graeffe
