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
    reverse_parallel,   negscale_parallel,  subtract_parallel, FFTmul64spar,
    FFTinv64spar};

void FFTpolinvmod64spar(const LONG *A, LONG n, LONG N, LONG *B, const LONG *w, const LONG *winv,
                        LONG *S, LONG p) {
  invert_series_mod(kParallelSeriesKernels, A, n, N, B, w, winv, S, p);
}

// On the calling thread up to kFFT1ParMaxSerial terms, where a pool costs
// more than it saves.
void FFTinv64spar(const LONG *A, LONG n, LONG *B, LONG *W, LONG p) {
  inverse_series(pow2_at_least(n) <= kFFT1ParMaxSerial ? kSerialFastExec : fast_exec_on_pool(), A,
                 n, B, W, p);
}

int FFTpoldivinp64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG *Q, LONG *W, LONG p) {
  return divide_in_place(kParallelSeriesKernels, A, B, da, db, Q, W, p);
}

int FFTpoldiv64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG p) {
  return divide_allocating(kParallelSeriesKernels, A, B, da, db, p);
}

}  // namespace graeffe
