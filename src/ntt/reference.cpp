// The fully reduced radix-2 transforms and their butterfly passes. Both
// recurse depth first, each half finished before the next starts, so they
// need no scratch and no bit-reversal pass: the forward and the inverse
// direction meet in bit-reversed order. Sizes up to kLeaf run as fully
// unrolled leaves.
#include "graeffe/classic/ntt.h"

#include "butterfly.h"

namespace graeffe {

using ntt_detail::butterfly2;
using ntt_detail::dif4;
using ntt_detail::dif_pass;
using ntt_detail::dit4;
using ntt_detail::dit_pass;

namespace {

// Transforms of at most this many points are unrolled at compile time; the
// leaf dispatch of the two transforms lists the sizes 1 to kLeaf.
constexpr LONG kLeaf = 16;
static_assert(kLeaf == 16);

// Decimation in frequency at a fixed size N: the pass (its first twiddle is 1
// and not multiplied by), then both halves with the next table level.
template <LONG N>
void dif_leaf(LONG *A, const LONG *W, LONG p, recint R) {
  if constexpr (N == 2) {
    butterfly2(A[0], A[1], A[0], A[1], p);
  } else if constexpr (N == 4) {
    dif4(A, W[1], p, R);
  } else {
    constexpr LONG h = N / 2;
    dif_pass<true>(h, A, A + h, W, p, R);
    dif_leaf<h>(A, W + h, p, R);
    dif_leaf<h>(A + h, W + h, p, R);
  }
}

// Decimation in time at a fixed size N: both halves, then the pass.
template <LONG N>
void dit_leaf(LONG *A, const LONG *W, LONG p, recint R) {
  if constexpr (N == 2) {
    butterfly2(A[0], A[1], A[0], A[1], p);
  } else if constexpr (N == 4) {
    dit4(A, W[1], p, R);
  } else {
    constexpr LONG h = N / 2;
    dit_leaf<h>(A, W + h, p, R);
    dit_leaf<h>(A + h, W + h, p, R);
    dit_pass<true>(h, A, A + h, W, p, R);
  }
}

}  // namespace

void FFTwork1(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  dif_pass<false>(m, A, B, W, p, R);
}

void FFTwork2(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  dit_pass<false>(m, A, B, W, p, R);
}

void FFT64s1reference(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  // The second half is a tail call, turned into the loop.
  while (n > kLeaf) {
    const LONG h = n / 2;
    FFTwork1(h, A, A + h, W, p, R);
    FFT64s1reference(h, A, W + h, p, R);
    A += h;
    W += h;
    n = h;
  }
  switch (n) {
    case 2: dif_leaf<2>(A, W, p, R); break;
    case 4: dif_leaf<4>(A, W, p, R); break;
    case 8: dif_leaf<8>(A, W, p, R); break;
    case 16: dif_leaf<16>(A, W, p, R); break;
    default: break;  // n = 1: nothing to do
  }
}

void FFT64s2reference(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  switch (n) {
    case 1: return;
    case 2: dit_leaf<2>(A, W, p, R); return;
    case 4: dit_leaf<4>(A, W, p, R); return;
    case 8: dit_leaf<8>(A, W, p, R); return;
    case 16: dit_leaf<16>(A, W, p, R); return;
    default: break;
  }
  const LONG h = n / 2;
  FFT64s2reference(h, A, W + h, p, R);
  FFT64s2reference(h, A + h, W + h, p, R);
  FFTwork2(h, A, A + h, W, p, R);
}

}  // namespace graeffe
