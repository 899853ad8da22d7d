// FFT64s1 and FFT64s2: the lazy engine with the cached pairs of their table
// (found through the calling thread's own slots), the fully reduced kernel
// below the engine's smallest size.
#include "graeffe/classic/ntt.h"
#include "internal/ntt_engine.h"

namespace graeffe {

void FFT64s1(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  if (n < (LONG{1} << kEngineMinLog)) {
    FFT64s1reference(n, A, W, p, R);
    return;
  }
  lazy_forward(n, A, thread_cached_twiddles(n, W, p));
}

void FFT64s2(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  if (n < (LONG{1} << kEngineMinLog)) {
    FFT64s2reference(n, A, W, p, R);
    return;
  }
  lazy_backward(n, A, thread_cached_twiddles(n, W, p), true);
}

}  // namespace graeffe
