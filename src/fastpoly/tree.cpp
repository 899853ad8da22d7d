// The product tree: (x − r_0)…(x − r_{n−1}) by halving the list of roots,
// multiplying short runs out one linear factor at a time and combining the
// halves classically or by transforms.
#include <cstdlib>

#include "detail.h"
#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"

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

void product_tree_node(const FastExec &x, const LONG *R, LONG n, LONG *L, LONG *T, LONG ts,
                       LONG *W, LONG ws, LONG p) {
  if (n <= 0) {
    L[0] = 1;
    return;
  }
  if (n <= kTreeLeafRoots) {
    linear_product(R, n, L, T, p);
    return;
  }
  const LONG h = n / 2;
  const LONG t = ts / 2;
  if (x.exec.parallel() && n > kLambdaParMaxSerialRoots) {
    // The children at the same time, with no memory in common: the left one
    // with the lower halves of L (its tree area) and of W, the right one with
    // the upper halves.
    const LONG v = ws / 2;
    x.exec.run_both([&] { product_tree_node(x, R, h, T, L, t, W, v, p); },
                    [&] { product_tree_node(x, R + h, n - h, T + t, L + t, t, W + v, v, p); });
  } else {
    // Each child builds its product in its part of T and uses L, not yet
    // needed by this node, as its own tree area; the left product waits in T
    // while the right child runs.
    product_tree_node(kSerialFastExec, R, h, T, L, t, W, ws, p);
    product_tree_node(kSerialFastExec, R + h, n - h, T + t, L, t, W, ws, p);
  }
  if (n >= kTreeFFTRoots) {
    fast_multiply(x, T, T + t, L, static_cast<int>(h), static_cast<int>(n - h), W, p);
  } else {
    polmul64s(T, T + t, L, static_cast<int>(h), static_cast<int>(n - h), p);
  }
}

void product_tree(const FastExec &x, const LONG *R, LONG n, LONG *L, LONG p) {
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
  // 6m words hold the scratch of the root product, the largest in the tree.
  const LONG ws = 6 * pow2_at_most(n);
  const WorkArray T(ts);
  const WorkArray W(ws);
  if (x.exec.parallel() && n > kLambdaParMaxSerialRoots) {
    // The split node needs ts words for its output: the product is built in
    // a second tree area and copied out.
    const WorkArray U(ts);
    product_tree_node(x, R, n, U, T, ts, W, ws, p);
    VECCOPY64s(U, L, n + 1);
  } else {
    product_tree_node(kSerialFastExec, R, n, L, T, ts, W, ws, p);
  }
}

void fastLambdarec(const LONG *R, LONG n, LONG *L, LONG *T, LONG ts, LONG *W, LONG p) {
  product_tree_node(kSerialFastExec, R, n, L, T, ts, W, 0, p);
}

void fastLambda(const LONG *R, LONG n, LONG *L, LONG p) { product_tree(kSerialFastExec, R, n, L, p); }

}  // namespace graeffe
