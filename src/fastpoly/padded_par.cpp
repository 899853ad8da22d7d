// The forward transform of a zero-padded input on the worker pool: the
// engine's padded transform split on the pool (split_forward_zero_padded).
#include "graeffe/classic/fastpoly.h"
#include "internal/fast_exec.h"

namespace graeffe {

void FFT64s1paddedpar(LONG n, LONG *A, LONG filled, const LONG *W, LONG p, recint R) {
  forward_zero_padded(fast_exec_on_pool(), n, A, filled, W, p, R);
}

}  // namespace graeffe
