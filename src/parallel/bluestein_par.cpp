// Parallel evaluation at all s-th roots of unity by Bluestein's chirp
// transform. With h a primitive 2s-th root of unity and ω = h²,
//   f(ω^i) = c_i · Σ_m (f_m·c_m)·h^(−(i−m)²),   c_m = h^(m² mod 2s),
// one cyclic convolution of length N >= 2s. The chirps, powers and products
// are O(N) and run on the calling worker; the two forward transforms of the
// convolution run at the same time, and all three transforms are split.
#include <cstdio>
#include <cstdlib>

#include "graeffe/fastpoly.h"
#include "graeffe/graeffe_transform.h"
#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

// C[m] = H[m² mod 2s] for m < s, the square carried incrementally:
// (m + 1)² = m² + 2m + 1 with 2m + 1 < 2s, so one subtraction reduces it.
void chirp(const LONG *H, LONG s, LONG *C) {
  const LONG two_s = 2 * s;
  LONG e = 0;
  C[0] = H[0];
  for (LONG m = 1; m < s; m++) {
    e += 2 * m - 1;
    e -= two_s & -static_cast<LONG>(e >= two_s);
    C[m] = H[e];
  }
}

}  // namespace

LONG FFTbluestein64spar(const LONG *f, LONG d, LONG s, LONG *out, LONG *W, LONG p) {
  if (s <= kBluesteinParMaxSerialPoints) {
    return FFTbluestein64s(f, d, s, out, W, p);
  }
  const recint R = recip1(static_cast<UINT64>(p));
  if ((p - 1) % s != 0) {
    std::puts("s must divide p-1");
    std::exit(1);
  }
  const LONG h = s > (p - 1) / 2 ? 0 : getomega64s(p, 2 * s);
  if (h == 0) {
    std::printf("omega does not exist: s=%lld\n", s);
    std::exit(1);
  }
  const LONG omega =
      static_cast<LONG>(mulrec64(static_cast<UINT64>(h), static_cast<UINT64>(h), R));
  // N = 2u, u the smallest power of two >= s (s > 2 here).
  LONG u = 2;
  while (u < s) {
    u <<= 1;
  }
  const LONG N = u > (p - 1) / 2 ? 0 : 2 * u;
  if (N == 0 || (p - 1) % N != 0) {
    std::puts("N must divide p-1");
    std::exit(1);
  }
  LONG *const a = W + N;
  LONG *const b = W + 2 * N;

  // W[j] = h^j for j < 2s; h^s = −1 gives the upper half by negation.
  VECPOWMUL64s(W, s, h, R);
  VECCOPY64s(W, W + s, s);
  VECSCAMUL64s(W + s, s, p - 1, R);

  chirp(W, s, out);  // out[m] = c_m
  const LONG da = d + 1 > 0 ? d + 1 : 0;
  VECZIP2MUL64s(f, out, da, a, R);
  VECFILL64s(a + da, N - da, 0);

  // Reversing W[1 … 2s − 1] leaves W[j] = h^(−j), as h^(2s) = 1.
  polrev64s(W + 1, 2 * s - 2);
  chirp(W, s, b);
  VECFILL64s(b + s, N - s, 0);
  // The negative indices, wrapped: b[N − m] = b[m] for 0 < m < s.
  VECCOPY64s(b + 1, b + N - s + 1, s - 1);
  polrev64s(b + N - s + 1, s - 2);

  const LONG w = getomega64s(p, N);
  if (w == 0) {
    std::printf("omega does not exist: N=%lld\n", N);
    std::exit(1);
  }
  MakeW64(N, w, W, p);  // the powers are no longer needed
  run_both([=] { FFT64s1par(N, a, W, p, R); }, [=] { FFT64s1par(N, b, W, p, R); });
  VECZIPMUL64s(a, b, N, R);
  MakeWinv64(N, W, p);
  FFT64s2par(N, a, W, p, R);  // a = N times the cyclic convolution

  // out[i] = c_i·(N^(−1)·a[i]).
  VECSCAMUL64s(a, s, modinv64s(N, p), R);
  VECZIPMUL64s(out, a, s, R);
  return omega;
}

}  // namespace graeffe
