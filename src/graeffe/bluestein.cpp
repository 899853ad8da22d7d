// Evaluation at all s-th roots of unity by Bluestein's chirp transform, and
// the Horner reference.
//
// With h a primitive 2s-th root of unity and ω = h², the identity
// i·m = (i² + m² − (i − m)²)/2 gives ω^(im) = h^(i²)·h^(m²)·h^(−(i−m)²), so
//   f(ω^i) = c_i · Σ_m (f_m·c_m)·h^(−(i−m)²),   c_m = h^(m² mod 2s):
// one cyclic convolution of a_m = f_m·c_m with b_j = h^(−j²) (j ranging over
// −(s−1) … s − 1, the negative indices wrapped to N − |j|; N >= 2s keeps them
// apart from the positive ones).
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "graeffe/classical.h"
#include "graeffe/graeffe_transform.h"
#include "graeffe/ntt.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

// C[m] = H[m² mod 2s] for m < s, the square carried incrementally:
// (m + 1)² = m² + 2m + 1, and 2m + 1 < 2s, so one subtraction reduces it.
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

// The convolution length: 2 for s = 1, else twice the smallest power of two
// u >= s with u >= 2; 0 when that exceeds p − 1 (it cannot divide it then).
LONG convolution_length(LONG s, LONG p) {
  if (s == 1) {
    return 2;
  }
  LONG u = 2;
  while (u < s) {
    u <<= 1;
  }
  return u > (p - 1) / 2 ? 0 : 2 * u;
}

}  // namespace

LONG FFTbluestein64s(const LONG *f, LONG d, LONG s, LONG *out, LONG *W, LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  if (s <= 0 || (p - 1) % s != 0) {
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
  const LONG N = convolution_length(s, p);
  if (N == 0 || (p - 1) % N != 0) {
    std::puts("N must divide p-1");
    std::exit(1);
  }
  LONG *a = W + N;
  LONG *b = W + 2 * N;

  // W[j] = h^j for j < 2s; h^s = −1 gives the upper half by negation.
  VECPOWMUL64s(W, s, h, R);
  for (LONG j = 0; j < s; j++) {
    W[j + s] = fftneg64s(W[j], p);
  }

  chirp(W, s, out);  // out[m] = c_m
  VECZIP2MUL64s(f, out, d + 1, a, R);
  const LONG da = d + 1 > 0 ? d + 1 : 0;
  VECFILL64s(a + da, N - da, 0);

  // Reflect W[1 … 2s − 1]: W[j] = h^(−j), as h^(2s) = 1.
  for (LONG j = 1; j < s; j++) {
    std::swap(W[j], W[2 * s - j]);
  }
  chirp(W, s, b);
  VECFILL64s(b + s, N - s, 0);
  for (LONG m = 1; m < s; m++) {
    b[N - m] = b[m];
  }

  const LONG w = getomega64s(p, N);
  if (w == 0) {
    std::printf("omega does not exist: N=%lld\n", N);
    std::exit(1);
  }
  MakeW64(N, w, W, p);  // the powers are no longer needed
  FFT64s1(N, a, W, p, R);
  FFT64s1(N, b, W, p, R);
  VECZIPMUL64s(a, b, N, R);
  MakeWinv64(N, W, p);
  FFT64s2(N, a, W, p, R);  // a = N times the cyclic convolution

  // out[i] = c_i·(N^(−1)·a[i]).
  VECSCAMUL64s(a, s, modinv64s(N, p), R);
  VECZIPMUL64s(out, a, s, R);
  return omega;
}

LONG bluestein64s(const LONG *f, int d, LONG s, LONG *out, LONG p) {
  const LONG omega = s > 0 ? getomega64s(p, s) : 0;
  if (omega == 0) {
    report("p has no s'th root of unity\n");
    return 0;
  }
  LONG x = 1;
  for (LONG j = 0; j < s; j++) {
    out[j] = poleval64s(f, d, x, p);
    x = static_cast<LONG>(mulmod64(static_cast<UINT64>(omega), static_cast<UINT64>(x),
                                   static_cast<UINT64>(p)));
  }
  return omega;
}

}  // namespace graeffe
