// The k-fold tangent Graeffe transform in the FFT domain.
//
// The pair (f, t) is held by its values at the n-th roots of unity (n = 2L)
// in bit-reversed order, so positions 2i and 2i + 1 hold the values at x and
// −x. One step multiplies the members of each pair (FFTtangGraeffeWork): the
// L products are the values of σ·g and σ·h (σ = (−1)^d) at the L-th roots of
// unity x², again in bit-reversed order. Those are the even-point values of
// the next step and are kept; only the odd points ω·x² are recomputed, by one
// inverse and one twisted forward transform of size L per polynomial.
#include <cstdio>
#include <cstdlib>

#include "graeffe/fastpoly.h"
#include "graeffe/graeffe_transform.h"
#include "graeffe/ntt.h"
#include "graeffe/vec.h"
#include "internal/vector_kernels.h"

namespace graeffe {

namespace {

using u128 = unsigned __int128;

}  // namespace

void FFTtangGraeffePairs(LONG i0, LONG i1, LONG *F, LONG *T, LONG p, recint R) {
  (void)p;  // R = recip1(p) carries the modulus
  // Position i <= 2i, so in increasing order each result lands on a word
  // already read. With f0, f1 shifted by s, t0·f1 + t1·f0 < 2p·d < 2^64·d
  // (d = p·2^s), so the 128-bit sum is reduced once: two reductions a pair,
  // not three, and no modular sum.
  const UINT64 s = R.s;
  // Eight positions at a time on the vector engine, in the same order; the
  // rest here.
  const LONG vectorized_end = ntt_detail::vector_tangent_pairs(
      i0, i1, reinterpret_cast<UINT64 *>(F), reinterpret_cast<UINT64 *>(T), R);
  for (LONG i = vectorized_end; i < i1; i++) {
    const auto f0 = static_cast<UINT64>(F[2 * i]);
    const UINT64 f0s = f0 << s;
    const UINT64 f1s = static_cast<UINT64>(F[2 * i + 1]) << s;
    const auto t0 = static_cast<UINT64>(T[2 * i]);
    const auto t1 = static_cast<UINT64>(T[2 * i + 1]);
    const u128 tangent = static_cast<u128>(t0) * f1s + static_cast<u128>(t1) * f0s;
    const u128 product = static_cast<u128>(f0) * f1s;
    T[i] = static_cast<LONG>(reducerec64(tangent, R) >> s);
    F[i] = static_cast<LONG>(reducerec64(product, R) >> s);
  }
}

void FFTtangGraeffeWork(LONG L, LONG *F, LONG *T, LONG p, recint R) {
  FFTtangGraeffePairs(0, L, F, T, p, R);
}

// Run with the forward table of ω_L, the decimation-in-time transform of the
// bit-reversed values of a polynomial c of degree < L leaves L·c_((L−m) mod L)
// at position m, since Σ_k c_j·ω_L^((j+m)k) vanishes unless j ≡ −m. So one
// table serves both directions; the twist undoes the index reflection and
// multiplies coefficient l by C[l] (C[l] = λ·ω^l: the scaling by
// λ = σ·L^(−1) and the twist that moves the next transform to the odd points
// ω·ω_L^i, in one product).
void FFTtangGraeffeTwist(LONG *X, const LONG *C, LONG L, LONG l0, LONG l1, recint R) {
  if (l0 >= l1) {
    return;
  }
  const LONG half = L / 2;
  if (l0 == 0) {
    X[0] = mulrec64s(X[0], C[0], R);
    l0 = 1;
  }
  const bool middle = l1 > half;
  const LONG end = middle ? half : l1;
  // Eight pairs at a time on the vector engine, the rest here.
  l0 = ntt_detail::vector_reflect_twist(reinterpret_cast<UINT64 *>(X),
                                        reinterpret_cast<const UINT64 *>(C), L, l0, end, R);
  for (LONG l = l0; l < end; l++) {
    const LONG low = X[l];
    const LONG high = X[L - l];
    X[l] = mulrec64s(high, C[l], R);
    X[L - l] = mulrec64s(low, C[L - l], R);
  }
  if (middle) {
    X[half] = mulrec64s(X[half], C[half], R);
  }
}

TangGraeffePlan FFTtangGraeffePlan(LONG d, int k, LONG p, const char *entry) {
  if (d < 1) {
    std::puts("degree d must be at least 1");
    std::exit(1);
  }
  if (k < 0) {
    std::printf("%s: k=%d must be >= 0\n", entry, k);
    std::exit(1);
  }
  LONG L = 1;
  while (L <= d) {
    L <<= 1;
  }
  const LONG omega = getomega64s(p, 2 * L);
  if (omega == 0) {
    std::printf("omega does not exist: d=%lld  n=%lld\n", d, 2 * L);
    std::exit(1);
  }
  LONG lambda = modinv64s(L, p);
  if (d & 1) {
    lambda = p - lambda;
  }
  return {L, omega, lambda};
}

void FFTtangGraeffe64s(LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p) {
  const TangGraeffePlan plan = FFTtangGraeffePlan(d, k, p, "FFTtangGraeffe64s");
  if (k == 0) {
    return;  // zero steps: the identity
  }
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG L = plan.L;
  const LONG n = 2 * L;
  LONG *F = W;
  LONG *T = W + 2 * L;
  LONG *table = W + 4 * L;  // level 0: ω^l (l < L); from word L: the table of size L
  const LONG *table_L = table + L;

  MakeW64(n, plan.omega, table, p);
  // f and t fill less than half of n: the first transforms skip the padding.
  VECCOPY64s(f, F, d + 1);
  VECCOPY64s(t, T, d);
  FFT64s1padded(n, F, d + 1, table, p, R);
  FFT64s1padded(n, T, d, table, p, R);

  // Level 0 is read by nothing but the twists from here on: fold λ into it.
  VECSCAMUL64s(table, L, plan.lambda, R);

  LONG *F_odd = F + L;
  LONG *T_odd = T + L;
  for (int step = 1;; step++) {
    FFTtangGraeffeWork(L, F, T, p, R);
    VECCOPY64s(F, F_odd, L);
    VECCOPY64s(T, T_odd, L);
    FFT64s2(L, F_odd, table_L, p, R);
    FFT64s2(L, T_odd, table_L, p, R);
    if (step == k) {
      break;
    }
    FFTtangGraeffeTwist(F_odd, table, L, 0, L / 2 + 1, R);
    FFTtangGraeffeTwist(T_odd, table, L, 0, L / 2 + 1, R);
    FFT64s1(L, F_odd, table_L, p, R);
    FFT64s1(L, T_odd, table_L, p, R);
  }
  FFTunreflect64s(F_odd, L, 0, d + 1, plan.lambda, f, R);
  FFTunreflect64s(T_odd, L, 0, d, plan.lambda, t, R);
}

}  // namespace graeffe
