// Parallel evaluation at all s-th roots of unity by Bluestein's chirp
// transform: the steps of FFTbluestein64s, from its own pieces. With h a
// primitive 2s-th root of unity and ω = h²,
//   f(ω^i) = c_i · Σ_m (f_m·c_m)·h^(−(i−m)²),   c_m = h^(m² mod 2s),
// one cyclic convolution of length N >= 2s. The powers, chirps, products and
// fills run in pieces (for_ranges); the two forward transforms of the convolution run at
// the same time, and all three transforms are split.
#include <algorithm>

#include "graeffe/fastpoly.h"
#include "graeffe/graeffe_transform.h"
#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

LONG FFTbluestein64spar(const LONG *f, LONG d, LONG s, LONG *out, LONG *W, LONG p) {
  if (s <= kBluesteinParMaxSerialPoints) {
    return FFTbluestein64s(f, d, s, out, W, p);
  }
  const recint R = recip1(static_cast<UINT64>(p));
  const BluesteinPlan plan = FFTbluesteinPlan(s, p);
  const LONG N = plan.N;
  LONG *const a = W + N;
  LONG *const b = W + 2 * N;

  for_ranges(s, [=](LONG o, LONG count) {
    FFTbluesteinPowers(W, s, plan.h, o, o + count, p, R);  // W[j] = h^j, j < 2s
  });
  // out[m] = c_m and b the inverse chirp; a[m] = f_m·c_m, zero above d.
  const LONG da = std::max(d + 1, LONG{0});
  for_ranges(s, [=](LONG o, LONG count) {
    FFTbluesteinChirps(W, s, N, o, o + count, out, b);
    const LONG products = std::clamp(da - o, LONG{0}, count);
    if (products > 0) {
      VECZIP2MUL64s(f + o, out + o, products, a + o, R);
    }
    VECFILL64s(a + o + products, count - products, 0);
  });
  for_ranges(N - s, [=](LONG o, LONG count) { VECFILL64s(a + s + o, count, 0); });
  // Between the chirp and its wrapped part.
  for_ranges(N - 2 * s + 1, [=](LONG o, LONG count) { VECFILL64s(b + s + o, count, 0); });

  MakeW64par(N, plan.w, W, p);  // the powers are no longer needed
  run_both([=] { FFT64s1par(N, a, W, p, R); }, [=] { FFT64s1par(N, b, W, p, R); });
  kParallelSeriesKernels.pointwise(a, b, N, R);
  // Run with the forward table, the inverse leaves N times the cyclic
  // convolution index-reflected.
  FFT64s2par(N, a, W, p, R);
  const LONG lambda = modinv64s(N, p);
  for_ranges(s, [=](LONG o, LONG count) {
    FFTbluesteinOut(out, a, N, o, o + count, lambda, R);  // out[i] = c_i·(N^(−1)·a[i])
  });
  return plan.omega;
}

BluesteinChirp FFTbluesteinChirp64spar(LONG s, LONG dmax, LONG *C, LONG *W, LONG p) {
  if (s <= kBluesteinParMaxSerialPoints) {
    return FFTbluesteinChirp64s(s, dmax, C, W, p);
  }
  const BluesteinChirp c = FFTbluesteinChirpLayout(s, dmax, C, W, p);
  for_ranges(s, [=](LONG o, LONG count) {
    FFTbluesteinPowers(W, s, c.h, o, o + count, p, c.R);  // W[j] = h^j, j < 2s <= 2N
  });
  for_ranges(s, [=](LONG o, LONG count) {
    FFTbluesteinChirpsWrapped(W, s, c.N, dmax, o, o + count, C, c.B);
  });
  // Between the chirp and its wrapped part.
  for_ranges(c.N - s - dmax, [=](LONG o, LONG count) { VECFILL64s(c.B + s + o, count, 0); });
  MakeW64par(c.N, c.w, c.table, p);  // the powers are no longer needed
  FFT64s1par(c.N, c.B, c.table, p, c.R);
  return c;
}

void FFTbluesteinEval64spar(const BluesteinChirp &c, const LONG *f, LONG d, LONG *out, LONG *X,
                            LONG p) {
  if (c.s <= kBluesteinParMaxSerialPoints) {
    FFTbluesteinEval64s(c, f, d, out, X, p);
    return;
  }
  const LONG filled = std::max(d + 1, LONG{0});
  const BluesteinChirp chirp = c;  // by value into the pieces
  for_ranges(filled, [=](LONG o, LONG count) {
    VECZIP2MUL64s(f + o, chirp.C + o, count, X + o, chirp.R);  // a_m = f_m·c_m
  });
  FFT64s1paddedpar(c.N, X, filled, c.table, p, c.R);
  kParallelSeriesKernels.pointwise(X, c.B, c.N, c.R);
  FFT64s2par(c.N, X, c.table, p, c.R);
  for_ranges(c.s, [=](LONG o, LONG count) {
    FFTbluesteinRead(out, chirp.C, X, chirp.N, o, o + count, chirp.lambda, chirp.R);
  });
}

}  // namespace graeffe
