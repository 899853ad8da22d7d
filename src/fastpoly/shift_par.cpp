// The Taylor shift by the exponential series on the pool: taylor_shift with
// the pool's Exec (the weighting, the series and the division by factorials
// in pieces of indices, each from its own running values) and the split
// product.
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/parallel.h"
#include "internal/fast_exec.h"

namespace graeffe {

LONG shiftstarts64spar(LONG d, LONG length, LONG *fact, LONG *inv, LONG p, recint R) {
  return taylor_shift_starts(Exec::current(), d, length, fact, inv, p, R);
}

void changebase3par(LONG *f, LONG d, LONG a, LONG p) { taylor_shift(fast_exec_on_pool(), f, d, a, p); }

}  // namespace graeffe
