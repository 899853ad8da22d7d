// The forward transform of a zero-padded input on the worker pool: the levels
// of FFT64s1padded, each first level in pieces and the two halves at the same
// time, down to the size where the serial routine runs whole.
#include <algorithm>

#include "graeffe/fastpoly.h"
#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

void FFT64s1paddedpar(LONG n, LONG *A, LONG filled, const LONG *W, LONG p, recint R) {
  if (n <= kFFT1ParMaxSerial) {
    FFT64s1padded(n, A, filled, W, p, R);
    return;
  }
  if (filled >= n) {
    FFT64s1par(n, A, W, p, R);
    return;
  }
  if (filled <= 0) {
    for_ranges(n, [=](LONG o, LONG count) { VECFILL64s(A + o, count, 0); });
    return;
  }
  const LONG h = n / 2;
  for_ranges(h, [=](LONG o, LONG count) {
    FFT64s1paddedlayer(n, A, filled, W, o, o + count, p, R);
  });
  const LONG half_filled = std::min(filled, h);
  run_both([=] { FFT64s1paddedpar(h, A, half_filled, W + h, p, R); },
           [=] { FFT64s1paddedpar(h, A + h, half_filled, W + h, p, R); });
}

}  // namespace graeffe
