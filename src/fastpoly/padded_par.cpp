// The forward transform of a zero-padded input on the worker pool: the
// engine's padded transform, each first level in pieces and the two halves at
// the same time, down to the size where the serial routine runs whole; a
// block full of data is the parallel plain transform.
#include <algorithm>

#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"
#include "internal/ntt_engine.h"

namespace graeffe {

void lazy_forward_zero_padded_par(LONG n, LONG *A, TwiddleTable T, LONG nonzero,
                                  LONG max_serial) {
  if (n <= max_serial) {
    lazy_forward_zero_padded(n, A, T, nonzero);
    return;
  }
  if (nonzero >= n) {
    lazy_forward_par(n, A, T, max_serial);
    return;
  }
  if (nonzero <= 0) {
    for_ranges(n, [=](LONG o, LONG count) { VECFILL64s(A + o, count, 0); });
    return;
  }
  const LONG h = n / 2;
  for_ranges(h, [=](LONG j0, LONG count) {
    lazy_forward_zero_padded_level(n, A, T, nonzero, j0, count);
  });
  const LONG half_nonzero = std::min(nonzero, h);
  run_both([=] { lazy_forward_zero_padded_par(h, A, T.tail(h), half_nonzero, max_serial); },
           [=] { lazy_forward_zero_padded_par(h, A + h, T.tail(h), half_nonzero, max_serial); });
}

void FFT64s1paddedpar(LONG n, LONG *A, LONG filled, const LONG *W, LONG p, recint R) {
  forward_zero_padded(fast_exec_on_pool(), n, A, filled, W, p, R);
}

}  // namespace graeffe
