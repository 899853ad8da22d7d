// FFT64s1 and FFT64s2: the lazy engine with the cached quotients of their
// table, the fully reduced kernel below the engine's smallest size.
#include "graeffe/ntt.h"

namespace graeffe {

void FFT64s1(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  if (n < (LONG{1} << kEngineMinLog)) {
    FFT64s1reference(n, A, W, p, R);
    return;
  }
  const CachedQuotients Q = cached_twiddle_quotients(n, W, p);
  lazy_forward(n, A, {W, Q.quotients, n, p});
}

void FFT64s2(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  if (n < (LONG{1} << kEngineMinLog)) {
    FFT64s2reference(n, A, W, p, R);
    return;
  }
  const CachedQuotients Q = cached_twiddle_quotients(n, W, p);
  lazy_backward(n, A, {W, Q.quotients, n, p}, true);
}

}  // namespace graeffe
