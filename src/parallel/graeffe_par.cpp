// The parallel k-fold tangent Graeffe transform in the FFT domain: the steps
// of FFTtangGraeffe64s, from its own pieces, with every transform done for f
// and for t at the same time and every element-wise piece in blocks.
//
// The pair (f, t) is held by its values at the n-th roots of unity (n = 2L)
// in bit-reversed order, positions 2i and 2i + 1 holding the values at x and
// −x. Each step multiplies the members of each pair: the L products are the
// values of σ·g and σ·h (σ = (−1)^d) at the L-th roots of unity, again
// bit-reversed. They are kept as the even-point values of the next step; the
// odd points ω·x² are recomputed by an inverse transform run with the forward
// table (which leaves the coefficients reflected), one product by λ·ω^l that
// scales, twists and undoes the reflection, and a forward transform of size L.
// The table is written only before the first transforms.
#include <algorithm>

#include "graeffe/fastpoly.h"
#include "graeffe/graeffe_transform.h"
#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

// Position i reads 2i and 2i + 1, so the first positions run in order on
// their own, then each octave [m, 2m) in pieces once all below m is done.
// The octaves follow one another, so short pieces keep the chain short: a
// position costs three products.
void FFTtangGraeffeWorkpar(LONG L, LONG *F, LONG *T, LONG p, recint R) {
  LONG m = std::min(L, kGraeffePairsMinRange);
  FFTtangGraeffePairs(0, m, F, T, p, R);
  for (; m < L; m *= 2) {
    for_ranges(m, range_length(m, kGraeffePairsMinRange),
               [=](LONG o, LONG count) { FFTtangGraeffePairs(m + o, m + o + count, F, T, p, R); });
  }
}

void FFTtangGraeffe64spar(LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p) {
  const TangGraeffePlan plan = FFTtangGraeffePlan(d, k, p, "FFTtangGraeffe64spar");
  const LONG L = plan.L;
  const LONG n = 2 * L;
  if (n <= kGraeffeParMaxSerialSize) {
    FFTtangGraeffe64s(f, t, d, k, W, p);
    return;
  }
  if (k == 0) {
    return;  // zero steps: the identity
  }

  const recint R = recip1(static_cast<UINT64>(p));
  const LONG lambda = plan.lambda;
  LONG *const F = W;
  LONG *const T = W + 2 * L;
  LONG *const table = W + 4 * L;  // level 0: ω^l (l < L); from word L: the table of size L
  const LONG *const table_L = table + L;
  LONG *const F_odd = F + L;
  LONG *const T_odd = T + L;
  // op(X) on the f half and on the t half at the same time.
  const auto on_both = [&](auto op) { run_both([=] { op(F_odd); }, [=] { op(T_odd); }); };

  MakeW64par(n, plan.omega, table, p);
  // f and t fill less than half of n: the first transforms skip the padding.
  kParallelSeriesKernels.copy(f, F, d + 1);
  kParallelSeriesKernels.copy(t, T, d);
  run_both([=] { FFT64s1paddedpar(n, F, d + 1, table, p, R); },
           [=] { FFT64s1paddedpar(n, T, d, table, p, R); });
  // Level 0 is read by nothing but the twists from here on: fold λ into it.
  VECSCAMUL64spar(table, L, lambda, R);

  for (int step = 1;; step++) {
    FFTtangGraeffeWorkpar(L, F, T, p, R);
    // The products stay in the first halves (X − L) and are copied to the
    // odd halves X.
    on_both([=](LONG *X) {
      kParallelSeriesKernels.copy(X - L, X, L);
    });
    on_both([=](LONG *X) { FFT64s2par(L, X, table_L, p, R); });
    if (step == k) {
      break;
    }
    // The pairs (l, L − l) for l in [0, L/2].
    on_both([=](LONG *X) {
      for_ranges(L / 2 + 1,
                 [=](LONG o, LONG count) { FFTtangGraeffeTwist(X, table, L, o, o + count, R); });
    });
    on_both([=](LONG *X) { FFT64s1par(L, X, table_L, p, R); });
  }
  run_both(
      [=] {
        for_ranges(d + 1, [=](LONG o, LONG count) {
          FFTunreflect64s(F_odd, L, o, o + count, lambda, f, R);
        });
      },
      [=] {
        for_ranges(d, [=](LONG o, LONG count) {
          FFTunreflect64s(T_odd, L, o, o + count, lambda, t, R);
        });
      });
}

}  // namespace graeffe
