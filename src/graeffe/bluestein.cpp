// Evaluation at all s-th roots of unity by Bluestein's chirp transform, and
// the Horner reference.
//
// With h a primitive 2s-th root of unity and ω = h², the identity
// i·m = (i² + m² − (i − m)²)/2 gives ω^(im) = h^(i²)·h^(m²)·h^(−(i−m)²), so
//   f(ω^i) = c_i · Σ_m (f_m·c_m)·h^(−(i−m)²),   c_m = h^(m² mod 2s):
// one cyclic convolution of a_m = f_m·c_m with b_j = h^(−j²) (j ranging over
// −(s−1) … s − 1, the negative indices wrapped to N − |j|; N >= 2s keeps them
// apart from the positive ones).
//
// A polynomial of degree d reads b_j only for −d <= j < s, and its linear
// convolution with b spans −d … s − 1 + d: a cyclic length N >= s + d keeps
// the wrapped indices apart and aliases no output i < s. The chirp, its
// transform and the table depend on s alone, so several polynomials evaluated
// at the same points share them: two transforms each after the first.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "graeffe/classical.h"
#include "graeffe/fastpoly.h"
#include "graeffe/graeffe_transform.h"
#include "graeffe/ntt.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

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

BluesteinPlan FFTbluesteinPlan(LONG s, LONG p) {
  if (s <= 0 || (p - 1) % s != 0) {
    std::puts("s must divide p-1");
    std::exit(1);
  }
  const LONG h = s > (p - 1) / 2 ? 0 : getomega64s(p, 2 * s);
  if (h == 0) {
    std::printf("omega does not exist: s=%lld\n", s);
    std::exit(1);
  }
  const LONG N = convolution_length(s, p);
  if (N == 0 || (p - 1) % N != 0) {
    std::puts("N must divide p-1");
    std::exit(1);
  }
  const LONG w = getomega64s(p, N);
  if (w == 0) {
    std::printf("omega does not exist: N=%lld\n", N);
    std::exit(1);
  }
  return {h, mulrec64s(h, h, recip1(static_cast<UINT64>(p))), N, w};
}

void FFTbluesteinPowers(LONG *W, LONG s, LONG h, LONG j0, LONG j1, LONG p, recint R) {
  // h^s = −1 gives the upper half by negation.
  LONG x = powmodP64s(h, j0, static_cast<UINT64>(p), R);
  for (LONG j = j0; j < j1; j++) {
    W[j] = x;
    W[s + j] = fftneg64s(x, p);
    x = mulrec64s(x, h, R);
  }
}

void FFTbluesteinChirpsWrapped(const LONG *H, LONG s, LONG N, LONG wrap, LONG m0, LONG m1,
                               LONG *C, LONG *B) {
  if (m0 >= m1) {
    return;
  }
  LONG m = m0;
  if (m == 0) {
    C[0] = H[0];
    B[0] = H[0];
    m = 1;
  }
  // e = (m − 1)² mod 2s, carried on incrementally: m² = (m − 1)² + 2m − 1
  // and 2m − 1 < 2s, so one subtraction reduces it. h^(−e) = h^(2s − e).
  const LONG two_s = 2 * s;
  const UINT64 before = static_cast<UINT64>(m - 1);
  LONG e = static_cast<LONG>(before * before % static_cast<UINT64>(two_s));
  const auto chirp_at = [&](LONG i) {
    e += 2 * i - 1;
    e -= two_s & -static_cast<LONG>(e >= two_s);
    C[i] = H[e];
    return H[two_s - e - (two_s & -static_cast<LONG>(e == 0))];
  };
  const LONG wrapped_end = std::min(m1, wrap + 1);
  for (; m < wrapped_end; m++) {
    const LONG b = chirp_at(m);
    B[m] = b;
    B[N - m] = b;
  }
  for (; m < m1; m++) {
    B[m] = chirp_at(m);
  }
}

void FFTbluesteinChirps(const LONG *H, LONG s, LONG N, LONG m0, LONG m1, LONG *C, LONG *B) {
  FFTbluesteinChirpsWrapped(H, s, N, s - 1, m0, m1, C, B);
}

void FFTbluesteinRead(LONG *out, const LONG *C, const LONG *X, LONG N, LONG i0, LONG i1,
                      LONG lambda, recint R) {
  for (LONG i = i0; i < i1; i++) {
    out[i] = mulrec64s(C[i], mulrec64s(X[(N - i) & (N - 1)], lambda, R), R);
  }
}

void FFTbluesteinOut(LONG *out, const LONG *X, LONG N, LONG i0, LONG i1, LONG lambda, recint R) {
  FFTbluesteinRead(out, out, X, N, i0, i1, lambda, R);
}

LONG FFTbluestein64s(const LONG *f, LONG d, LONG s, LONG *out, LONG *W, LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  const BluesteinPlan plan = FFTbluesteinPlan(s, p);
  const LONG N = plan.N;
  LONG *a = W + N;
  LONG *b = W + 2 * N;

  FFTbluesteinPowers(W, s, plan.h, 0, s, p, R);  // W[j] = h^j, j < 2s
  FFTbluesteinChirps(W, s, N, 0, s, out, b);   // out[m] = c_m, b the inverse chirp
  const LONG da = d + 1 > 0 ? d + 1 : 0;
  VECZIP2MUL64s(f, out, da, a, R);
  VECFILL64s(a + da, N - da, 0);
  VECFILL64s(b + s, N - 2 * s + 1, 0);  // between the chirp and its wrapped part

  MakeW64(N, plan.w, W, p);  // the powers are no longer needed
  FFT64s1(N, a, W, p, R);
  FFT64s1(N, b, W, p, R);
  VECZIPMUL64s(a, b, N, R);
  // Run with the forward table, the inverse leaves N times the cyclic
  // convolution index-reflected.
  FFT64s2(N, a, W, p, R);
  FFTbluesteinOut(out, a, N, 0, s, modinv64s(N, p), R);  // out[i] = c_i·(N^(−1)·a[i])
  return plan.omega;
}

LONG FFTbluesteinSharedLength(LONG s, LONG dmax) {
  LONG N = 2;
  while (N < s + dmax) {
    N <<= 1;
  }
  return N;
}

BluesteinChirp FFTbluesteinChirpLayout(LONG s, LONG dmax, LONG *C, LONG *W, LONG p) {
  const BluesteinPlan plan = FFTbluesteinPlan(s, p);
  // A power of two no longer than the plan's, which divides p − 1.
  const LONG N = FFTbluesteinSharedLength(s, dmax);
  return {.s = s,
          .dmax = dmax,
          .N = N,
          .h = plan.h,
          .omega = plan.omega,
          .w = getomega64s(p, N),
          .lambda = modinv64s(N, p),
          .R = recip1(static_cast<UINT64>(p)),
          .table = W,
          .B = W + 2 * N,
          .C = C,
          .scratch = W + N};
}

BluesteinChirp FFTbluesteinChirp64s(LONG s, LONG dmax, LONG *C, LONG *W, LONG p) {
  const BluesteinChirp c = FFTbluesteinChirpLayout(s, dmax, C, W, p);
  FFTbluesteinPowers(W, s, c.h, 0, s, p, c.R);  // W[j] = h^j, j < 2s <= 2N
  FFTbluesteinChirpsWrapped(W, s, c.N, dmax, 0, s, C, c.B);
  VECFILL64s(c.B + s, c.N - s - dmax, 0);  // between the chirp and its wrapped part
  MakeW64(c.N, c.w, c.table, p);           // the powers are no longer needed
  FFT64s1(c.N, c.B, c.table, p, c.R);
  return c;
}

void FFTbluesteinEval64s(const BluesteinChirp &c, const LONG *f, LONG d, LONG *out, LONG *X,
                         LONG p) {
  const LONG filled = std::max(d + 1, LONG{0});
  VECZIP2MUL64s(f, c.C, filled, X, c.R);  // a_m = f_m·c_m, zero above d
  FFT64s1padded(c.N, X, filled, c.table, p, c.R);
  VECZIPMUL64s(X, c.B, c.N, c.R);
  // Run with the forward table, the inverse leaves N times the cyclic
  // convolution index-reflected.
  FFT64s2(c.N, X, c.table, p, c.R);
  FFTbluesteinRead(out, c.C, X, c.N, 0, c.s, c.lambda, c.R);  // c_i·(N^(−1)·X[−i])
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
