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

namespace {

// Position i reads 2i and 2i + 1 and nothing else reads them, so once the
// positions [c, d) are done the positions they read, [2c, 2d) below L, may be
// written: each piece starts these children, in pieces of at most `length`,
// and a piece waits for nothing but its parent (no barrier between octaves).
void pairs_from(LONG c, LONG d, LONG L, LONG length, LONG *F, LONG *T, LONG p, recint R);

void pairs_after(LONG c, LONG d, LONG L, LONG length, LONG *F, LONG *T, LONG p, recint R) {
  const LONG lo = 2 * c, hi = std::min(2 * d, L);
  if (lo >= hi) {
    return;
  }
  TaskGroup tasks;
  LONG o = lo;
  for (; hi - o > length; o += length) {
    tasks.spawn([=] { pairs_from(o, o + length, L, length, F, T, p, R); });
  }
  pairs_from(o, hi, L, length, F, T, p, R);
  tasks.sync();
}

void pairs_from(LONG c, LONG d, LONG L, LONG length, LONG *F, LONG *T, LONG p, recint R) {
  FFTtangGraeffePairs(c, d, F, T, p, R);
  pairs_after(c, d, L, length, F, T, p, R);
}

}  // namespace

LONG graeffe_pairs_range(LONG L) {
  return std::clamp(L / kGraeffePairsPieces, kGraeffePairsMinRange, kGraeffePairsMaxRange);
}

// The first positions run in order on their own; then every piece of
// graeffe_pairs_range(L) positions waits only for the piece that reads it.
// The chain from the start to the top octave passes one piece per octave, so
// short pieces keep it short (a position costs three products), as long as
// there are enough positions per piece to pay for its task.
void FFTtangGraeffeWorkpar(LONG L, LONG *F, LONG *T, LONG p, recint R) {
  const LONG length = graeffe_pairs_range(L);
  const LONG m = std::min(L, length);
  FFTtangGraeffePairs(0, m, F, T, p, R);
  if (m < L) {
    pairs_after(m / 2, m, L, length, F, T, p, R);  // the positions [m, 2m) on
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
