// The forward transform of a zero-padded input. In the decimation-in-frequency
// butterfly (a, b) → (a + b, (a − b)·w) a known zero b leaves (a, a·w): no sum,
// no difference, and nothing at all where a is zero too. While the data sits
// in the lower half, each level is one product by the twiddles and both halves
// keep the same count of leading data words. The engine's padded transform
// does this from its smallest size on; below it the unrolled leaves of FFT64s1
// beat any skipping.
#include <algorithm>

#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"
#include "internal/ntt_engine.h"

namespace graeffe {

void forward_zero_padded(const FastExec &x, LONG n, LONG *A, LONG filled, const LONG *W, LONG p,
                         recint R) {
  if (x.exec.parallel() && n > kFFT1ParMaxSerial) {
    // Split over the pool: the shared table held for the whole transform.
    const CachedTwiddles T = cached_twiddles(n, W, p);
    x.forward(n, A, T.table, filled);
    return;
  }
  if (n >= (LONG{1} << kEngineMinLog) && filled > 0) {
    lazy_forward_zero_padded(n, A, thread_cached_twiddles(n, W, p), filled);
    return;
  }
  const LONG data = std::clamp(filled, LONG{0}, n);
  VECFILL64s(A + data, n - data, 0);
  if (data > 0) {
    FFT64s1(n, A, W, p, R);  // the transform of zeros is zero
  }
}

void FFT64s1padded(LONG n, LONG *A, LONG filled, const LONG *W, LONG p, recint R) {
  forward_zero_padded(kSerialFastExec, n, A, filled, W, p, R);
}

}  // namespace graeffe
