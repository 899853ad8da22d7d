// The parallel k-fold tangent Graeffe transform in the FFT domain.
//
// The pair (f, t) is held by its values at the n-th roots of unity (n = 2L)
// in bit-reversed order, positions 2i and 2i + 1 holding the values at x and
// −x. Each step multiplies the members of each pair (FFTtangGraeffeWork): the
// L products are the values of σ·g and σ·h (σ = (−1)^d) at the L-th roots of
// unity, again bit-reversed. They are kept as the even-point values of the
// next step; the odd points ω·x² are recomputed by an inverse transform, the
// scaling by σ/L, the twist by ω^l and a forward transform of size L. Every
// one of those is done for f and for t at the same time: the two share only
// the twiddle table, which is converted between directions only while no
// transform runs.
#include <cstdio>
#include <cstdlib>

#include "graeffe/graeffe_transform.h"
#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

void FFTtangGraeffe64spar(LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p) {
  if (d < 1) {
    std::puts("degree d must be at least 1");
    std::exit(1);
  }
  if (k < 0) {
    std::printf("FFTtangGraeffe64spar: k=%d must be >= 0\n", k);
    std::exit(1);
  }
  LONG L = 1;
  while (L <= d) {
    L <<= 1;
  }
  const LONG n = 2 * L;
  if (n <= kGraeffeParMaxSerialSize) {
    FFTtangGraeffe64s(f, t, d, k, W, p);
    return;
  }
  const LONG omega = getomega64s(p, n);
  if (omega == 0) {
    std::printf("omega does not exist: d=%lld  n=%lld\n", d, n);
    std::exit(1);
  }
  if (k == 0) {
    return;  // zero steps: the identity
  }

  const recint R = recip1(static_cast<UINT64>(p));
  LONG *const F = W;
  LONG *const T = W + 2 * L;
  LONG *const table = W + 4 * L;  // level 0: ω^l (l < L); from word L: the table of size L
  const LONG *const table_L = table + L;
  LONG *const F_odd = F + L;
  LONG *const T_odd = T + L;
  // op(X) on the f half and on the t half at the same time.
  const auto on_both = [&](auto op) { run_both([=] { op(F_odd); }, [=] { op(T_odd); }); };

  MakeW64(n, omega, table, p);
  polpad64s(d, n, F, f);
  polpad64s(d - 1, n, T, t);
  run_both([=] { FFT64s1par(n, F, table, p, R); }, [=] { FFT64s1par(n, T, table, p, R); });

  LONG lambda = modinv64s(L, p);  // σ/L
  if (d & 1) {
    lambda = p - lambda;
  }
  for (int step = 1;; step++) {
    FFTtangGraeffeWork(L, F, T, p, R);
    VECCOPY64s(F, F_odd, L);
    VECCOPY64s(T, T_odd, L);
    // Inverse transforms: the odd halves become L·σ·g and L·σ·h, scaled to
    // the coefficients of g and h.
    MakeWinv64(n, table, p);
    on_both([=](LONG *X) { FFT64s2par(L, X, table_L, p, R); });
    on_both([=](LONG *X) { VECSCAMUL64spar(X, L, lambda, R); });
    if (step == k) {
      break;
    }
    // The twist by ω^l moves the next transform of size L to the odd points.
    MakeWinv64(n, table, p);
    on_both([=](LONG *X) { VECZIPMUL64spar(X, table, L, R); });
    on_both([=](LONG *X) { FFT64s1par(L, X, table_L, p, R); });
  }
  VECCOPY64s(F_odd, f, d + 1);
  VECCOPY64s(T_odd, t, d);
}

}  // namespace graeffe
