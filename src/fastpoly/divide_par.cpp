// Inversion and division on the worker pool: the serial routines' steps with
// kernels that split each transform, product and element-wise pass, and the
// series inverse's own Newton steps on the engine's cached table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"
#include "internal/ntt_engine.h"

namespace graeffe {

namespace {

void forward_two_parallel(LONG n, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  run_both([=] { FFT64s1par(n, A, W, p, R); }, [=] { FFT64s1par(n, B, W, p, R); });
}

void copy_parallel(const LONG *S, LONG *T, LONG n) {
  for_ranges(n, [=](LONG o, LONG count) { VECCOPY64s(S + o, T + o, count); });
}

void fill_parallel(LONG *V, LONG n, LONG x) {
  for_ranges(n, [=](LONG o, LONG count) { VECFILL64s(V + o, count, x); });
}

void pad_parallel(LONG d, LONG n, LONG *T, const LONG *S) {
  copy_parallel(S, T, d + 1);
  fill_parallel(T + d + 1, n - d - 1, 0);
}

// Piece [o, o + count) of the reversal reads the mirror piece of S.
void reverse_parallel(const LONG *S, LONG n, LONG *T) {
  for_ranges(n, [=](LONG o, LONG count) { polrevcopy64s(S + n - o - count, count, T + o); });
}

void pointwise_parallel(LONG *A, const LONG *B, LONG n, recint R) {
  for_ranges(n, [=](LONG o, LONG count) { VECZIPMUL64s(A + o, B + o, count, R); });
}

// T[o … o + count) below `filled` from S; the words from `filled` on are
// left as they are (the zero-padded transforms do not read them).
void copy_piece(const LONG *S, LONG filled, LONG *T, LONG o, LONG count) {
  VECCOPY64s(S + o, T + o, std::clamp(filled - o, LONG{0}, count));
}

void negscale_parallel(const LONG *S, LONG n, LONG x, LONG *T, LONG p, recint R) {
  for_ranges(n, [=](LONG o, LONG count) { VECNEGSCAMUL64s(S + o, count, x, T + o, p, R); });
}

void subtract_parallel(LONG *A, const LONG *B, LONG n, LONG p) {
  for_ranges(n, [=](LONG o, LONG count) { VECSUB64s(A + o, B + o, count, p); });
}

}  // namespace

const SeriesKernels kParallelSeriesKernels = {
    MakeW64par,         FFT64s1par,         FFT64s2par,       forward_two_parallel,
    pointwise_parallel, pad_parallel,       copy_parallel,    fill_parallel,
    reverse_parallel,   negscale_parallel,  subtract_parallel, FFTmul64spar};

void FFTpolinvmod64spar(const LONG *A, LONG n, LONG N, LONG *B, const LONG *w, const LONG *winv,
                        LONG *S, LONG p) {
  invert_series_mod(kParallelSeriesKernels, A, n, N, B, w, winv, S, p);
}

// The series inverse by the Newton steps of invert_series_mod, each of size
// M = 2h from B correct modulo x^h, on the engine's cached table of the root
// of order M (a tail of the one for N) in both directions: the backward
// transform with the forward table comes out index-reflected (M·c_((M − j)
// mod M) at j), which the passes below read in place, so no table is made
// or converted. Each step writes its h new terms straight into B (the
// inverse is unique, so the words are those of the serial twin); W holds
// the three arrays of a step: S (B, then its transform), T (A·B) and U (the
// error terms E, then B·E).
void FFTinv64spar(const LONG *A, LONG n, LONG *B, LONG *W, LONG p) {
  const LONG N = pow2_at_least(n);
  if (N <= kFFT1ParMaxSerial) {
    FFTinv64s(A, n, B, W, p);
    return;
  }
  const LONG w = getomega64s(p, N);
  if (w == 0) {
    std::printf("omega does not exist  n=%d\n", static_cast<int>(N));
    std::exit(1);
  }
  // The classical start below kInvFFTSize terms, as the serial recursion.
  LONG M = N;
  while (M >= kInvFFTSize) {
    M /= 2;
  }
  polinv64s(A, static_cast<int>(M), B, W, p);
  if (A[0] == 0) {
    fill_parallel(B, n, 0);  // no inverse (reported): a defined, zero result
    return;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  const CachedTwiddles table = cached_twiddles_of_root(N, w, p);
  LONG *const S = W, *const T = W + N, *const U = W + 2 * N;
  for (M *= 2; M <= N; M *= 2) {
    const LONG h = M / 2, terms = std::min(n, M), mask = M - 1;
    const TwiddleTable X = table.table.tail(M);
    for_ranges(M, [=](LONG o, LONG count) {
      copy_piece(B, h, S, o, count);
      copy_piece(A, terms, T, o, count);
    });
    run_both([=] { lazy_forward_zero_padded_par(M, S, X, h); },
             [=] { lazy_forward_zero_padded_par(M, T, X, terms); });
    pointwise_parallel(T, S, M, R);
    lazy_backward_par(M, T, X, true);
    // M·E_i = M·(A·B)_(h + i) sits at M − h − i = h − i.
    for_ranges(h, [=](LONG o, LONG count) { polrevcopy64s(T + h - o - count + 1, count, U + o); });
    lazy_forward_zero_padded_par(M, U, X, h);
    pointwise_parallel(U, S, M, R);
    lazy_backward_par(M, U, X, true);
    // M²·(B·E)_i at (M − i) mod M: B_(h+i) = −(B·E)_i, for the terms wanted.
    const LONG inv_m = modinv64s(M, p), scale = mulrec64s(inv_m, inv_m, R);
    for_ranges(std::min(h, n - h), [=](LONG o, LONG count) {
      for (LONG i = o; i < o + count; i++) {
        B[h + i] = neg64s(mulrec64s(U[(M - i) & mask], scale, R), p);
      }
    });
  }
}

int FFTpoldivinp64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG *Q, LONG *W, LONG p) {
  return divide_in_place(kParallelSeriesKernels, A, B, da, db, Q, W, p);
}

int FFTpoldiv64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG p) {
  return divide_allocating(kParallelSeriesKernels, A, B, da, db, p);
}

}  // namespace graeffe
