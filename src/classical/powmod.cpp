// Powering modulo a polynomial.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "graeffe/classic/classical.h"

namespace graeffe {

namespace {

// R ← W mod M, for W of degree dw held in the product area; returns deg R.
int reduce_into(LONG *W, int dw, const LONG *M, int dM, LONG *R, LONG p) {
  if (dw >= dM) {
    dw = poldiv64s(W, M, dw, dM, p);
  }
  std::copy_n(W, dw + 1, R);
  return dw;
}

}  // namespace

// Left to right over the bits of n: R ← R², then R ← F·R for a set bit, each
// reduced modulo M. Degrees stay below dM, so the products fit 2·dM − 1 words.
int polpowmod64s(LONG *F, UINT64 n, const LONG *M, int dF, int dM, LONG *R, LONG *W, LONG p) {
  if (n == 0) {
    R[0] = 1;
    return 0;
  }
  if (dF >= dM) {
    if (dM < 0) {
      std::puts("division by zero");
      std::exit(1);
    }
    dF = poldiv64s(F, M, dF, dM, p);
  }
  std::copy_n(F, dF + 1, R);
  int dR = dF;
  if (n == 1) {
    return dR;
  }
  for (int bit = 62 - __builtin_clzll(n); bit >= 0; --bit) {
    dR = reduce_into(W, polsqr64s(R, W, dR, p), M, dM, R, p);
    if ((n >> bit) & 1) {
      dR = reduce_into(W, polmul64s(F, R, W, dF, dR, p), M, dM, R, p);
    }
  }
  return dR;
}

}  // namespace graeffe
