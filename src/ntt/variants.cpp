// Transforms beside the core pair: natural order in and out through a scratch
// array, the bit-reversal permutation, and two decimation-in-time forms.
#include <algorithm>
#include <utility>

#include "butterfly.h"
#include "graeffe/classic/ntt.h"

namespace graeffe {

using ntt_detail::butterfly2;
using ntt_detail::dif4;
using ntt_detail::dit_butterfly;

namespace {

// T[i] = A[2i], T[h + i] = A[2i + 1] for 0 <= i < h = n/2: the even-indexed
// words to the first half of T, the odd-indexed ones to the second.
void split_even_odd(LONG n, const LONG *A, LONG *T) {
  const LONG h = n / 2;
  for (LONG i = 0; i < h; ++i) {
    T[i] = A[2 * i];
    T[h + i] = A[2 * i + 1];
  }
}

}  // namespace

void FFT64s2T(LONG n, LONG *A, const LONG *W, LONG *T, LONG p, recint R) {
  if (n == 1) {
    return;
  }
  if (n == 2) {
    butterfly2(A[0], A[1], A[0], A[1], p);
    return;
  }
  if (n == 4) {
    // The size-4 step of the forward transform, its outputs at exponents 1
    // and 2 exchanged into natural order.
    dif4(A, W[1], p, R);
    std::swap(A[1], A[2]);
    return;
  }
  // A(x) = E(x²) + x·O(x²): transform the even and the odd coefficients at
  // half size (each half of A serving as the other's scratch), then combine.
  const LONG h = n / 2;
  split_even_odd(n, A, T);
  FFT64s2T(h, T, W + h, A, p, R);
  FFT64s2T(h, T + h, W + h, A + h, p, R);
  for (LONG j = 0; j < h; ++j) {
    dit_butterfly(T[j], T[h + j], W[j], A[j], A[h + j], p, R);
  }
}

void FFTPermute64s(LONG n, LONG *A, LONG *T) {
  // rev_n(k) = 2·rev_(n/2)(k) for k < n/2 and 2·rev_(n/2)(k − n/2) + 1 above:
  // gather evens and odds into the two halves, then reverse each half.
  while (n > 2) {
    const LONG h = n / 2;
    split_even_odd(n, A, T);
    std::copy(T, T + n, A);
    FFTPermute64s(h, A, T);
    A += h;
    T += h;
    n = h;
  }
}

void FFT64s2even(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  if (n == 1) {
    return;
  }
  if (n == 2) {
    butterfly2(A[0], A[1], A[0], A[1], p);
    return;
  }
  if (n == 4) {
    // Only the outputs 0 and 2 of the size-4 step; they use no twiddle.
    const LONG f = fftadd64s(A[0], A[1], p);
    const LONG g = fftadd64s(A[2], A[3], p);
    butterfly2(f, g, A[0], A[2], p);
    return;
  }
  // An even output i or h + i of the last pass needs only the even position i
  // of both half transforms.
  const LONG h = n / 2;
  FFT64s2even(h, A, W + h, p, R);
  FFT64s2even(h, A + h, W + h, p, R);
  for (LONG i = 0; i < h; i += 2) {
    dit_butterfly(A[i], A[h + i], W[i], A[i], A[h + i], p, R);
  }
}

void FFT64s2even2(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  if (n == 1) {
    return;
  }
  if (n == 2) {
    butterfly2(A[0], A[1], A[0], A[1], p);
    return;
  }
  const LONG h = n / 2;
  FFT64s2even2(h, A, W + h, p, R);
  FFT64s2even2(h, A + h, W + h, p, R);
  FFTwork2(h, A, A + h, W, p, R);
}

}  // namespace graeffe
