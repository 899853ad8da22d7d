// The parallel Taylor shift by the exponential series:
//   f(x + a) = Σ_k x^k/k! · Σ_{j ≥ k} (f_j·j!)·a^(j−k)/(j−k)!.
// With g the weighted f reversed (g_i = f_(d−i)·(d−i)!) and E_k = a^k/k!, the
// inner sum for k is the coefficient d − k of g·E. That product, of degree 2d,
// is the only part split over the workers; the O(d) weightings run here.
#include <cstdlib>

#include "graeffe/fastpoly.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

inline LONG mulr(LONG a, LONG b, recint R) {
  return static_cast<LONG>(mulrec64(static_cast<UINT64>(a), static_cast<UINT64>(b), R));
}

// f[i] = f[i]·i! for i = 1 … d (d < p); returns d!.
LONG weight_by_factorials(LONG *f, LONG d, recint R) {
  LONG fact = 1;
  for (LONG i = 1; i <= d; ++i) {
    fact = mulr(fact, i, R);
    f[i] = mulr(f[i], fact, R);
  }
  return fact;
}

// D[k] = S[k]/k! for k = 0 … d, from inv = 1/d! and 1/(k − 1)! = k·(1/k!).
// D may be S.
void divide_by_factorials(const LONG *S, LONG *D, LONG d, LONG inv, recint R) {
  for (LONG k = d; k >= 1; --k) {
    D[k] = mulr(S[k], inv, R);
    inv = mulr(inv, k, R);
  }
  D[0] = S[0];
}

}  // namespace

void changebase3par(LONG *f, LONG d, LONG a, LONG p) {
  // changebase3 itself hands d >= p (no factorials) and small d to changebase2.
  if (d >= p || d <= kShiftParMaxSerialDegree) {
    changebase3(f, d, a, p);
    return;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG inv_dfact = modinv64s(weight_by_factorials(f, d, R), p);
  polrev64s(f, d);

  LONG *E = array64s(d + 1);
  VECPOWMUL64s(E, d + 1, a, R);
  divide_by_factorials(E, E, d, inv_dfact, R);

  LONG *G = array64s(2 * d + 1);
  FFTpolmul64spar(f, E, G, d, d, p);
  polrev64s(G, d);
  divide_by_factorials(G, f, d, inv_dfact, R);
  std::free(E);
  std::free(G);
}

}  // namespace graeffe
