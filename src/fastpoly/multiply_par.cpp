// The fast arithmetic on the pool: fast_multiply and its family with the
// pool's Exec and the split transforms. The two forward transforms of a
// product run at the same time (they share only the read-only twiddle table,
// the engine's cached one), every transform is split further, and the
// padding, the pointwise product and the scaling run in pieces.
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/parallel.h"
#include "internal/fast_exec.h"
#include "internal/ntt_engine.h"

namespace graeffe {

FastExec fast_exec_on_pool() {
  return {Exec::current(),
          [](LONG n, LONG *A, TwiddleTable T, LONG nonzero) {
            lazy_forward_zero_padded_par(n, A, T, nonzero);
          },
          [](LONG n, LONG *A, TwiddleTable T, bool reduce) { lazy_backward_par(n, A, T, reduce); },
          FFTinv64spar};
}

int FFTmul64spar(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W, LONG p) {
  return fast_multiply(fast_exec_on_pool(), A, B, D, da, db, W, p);
}

LONG mul64spar_scratch(LONG dc) { return fast_multiply_scratch(fast_exec_on_pool(), dc); }

int FFTpolmul64spar(const LONG *A, const LONG *B, LONG *D, LONG da, LONG db, LONG p) {
  return fast_multiply_allocating(fast_exec_on_pool(), A, B, D, da, db, p);
}

}  // namespace graeffe
