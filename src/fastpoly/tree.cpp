// The product tree: (x − r_0)…(x − r_{n−1}) by halving the list of roots,
// multiplying short runs out one linear factor at a time and combining the
// halves classically or by transforms.
#include <cstdlib>

#include "detail.h"
#include "graeffe/classical.h"
#include "graeffe/fastpoly.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

// L[0..n] = (x − R[0])…(x − R[n−1]) for n >= 1, one linear factor at a time,
// in place; F is two words for the factor.
void linear_product(const LONG *R, LONG n, LONG *L, LONG *F, LONG p) {
  L[0] = neg64s(R[0], p);
  L[1] = 1;
  F[1] = 1;
  for (LONG i = 1; i < n; ++i) {
    F[0] = neg64s(R[i], p);
    polmul64s(F, L, L, 1, static_cast<int>(i), p);
  }
}

}  // namespace

LONG treemulspace(LONG n, LONG s) {
  LONG g = 1;
  while (n >= s) {
    g *= 2;
    n = (n & 1) + (n >> 1);
  }
  return g * (n + 1);
}

void fastLambdarec(const LONG *R, LONG n, LONG *L, LONG *T, LONG ts, LONG *W, LONG p) {
  if (n <= 0) {
    L[0] = 1;
    return;
  }
  if (n <= kTreeLeafRoots) {
    linear_product(R, n, L, T, p);
    return;
  }
  // Each child builds its product in its part of T and uses L, not yet needed
  // by this node, as its own tree area; the left product waits in T while the
  // right child runs.
  const LONG h = n / 2;
  const LONG t = ts / 2;
  fastLambdarec(R, h, T, L, t, W, p);
  fastLambdarec(R + h, n - h, T + t, L, t, W, p);
  if (n >= kTreeFFTRoots) {
    FFTmul64s(T, T + t, L, static_cast<int>(h), static_cast<int>(n - h), W, p);
  } else {
    polmul64s(T, T + t, L, static_cast<int>(h), static_cast<int>(n - h), p);
  }
}

void fastLambda(const LONG *R, LONG n, LONG *L, LONG p) {
  if (n <= 0) {
    L[0] = 1;
    return;
  }
  if (n <= kTreeLeafRoots) {
    LONG F[2];
    linear_product(R, n, L, F, p);
    return;
  }
  const LONG ts = treemulspace(n, kTreeLeafRoots + 1);
  const WorkArray T(ts);
  // 6m words hold the scratch of the root product, the largest in the tree.
  const WorkArray W(6 * pow2_at_most(n));
  fastLambdarec(R, n, L, T, ts, W, p);
}

}  // namespace graeffe
