// The product of linear factors by halving.
#include "graeffe/classic/classical.h"

namespace graeffe {

// The two halves are built side by side in W (m + 1 and n − m + 1 words),
// each with L as its scratch, and multiplied into L.
void polLambda64s(const LONG *R, int n, LONG *L, LONG *W, LONG p) {
  if (n == 1) {
    L[1] = 1;
    L[0] = neg64s(R[0], p);
    return;
  }
  const int m = n / 2;
  polLambda64s(R, m, W, L, p);
  polLambda64s(R + m, n - m, W + m + 1, L, p);
  polmul64s(W, W + m + 1, L, m, n - m, p);
}

}  // namespace graeffe
