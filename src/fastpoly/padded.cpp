// The forward transform of a zero-padded input. In the decimation-in-frequency
// butterfly (a, b) → (a + b, (a − b)·w) a known zero b leaves (a, a·w): no sum,
// no difference, and nothing at all where a is zero too. While the data sits
// in the lower half, each level is one product by the twiddles and both halves
// keep the same count of leading data words. The engine's padded transform
// does this from its smallest size on; below it the unrolled leaves of FFT64s1
// beat any skipping.
#include <algorithm>

#include "graeffe/fastpoly.h"
#include "graeffe/ntt.h"
#include "graeffe/vec.h"

namespace graeffe {

void FFT64s1padded(LONG n, LONG *A, LONG filled, const LONG *W, LONG p, recint R) {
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

}  // namespace graeffe
