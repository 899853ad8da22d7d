// Twiddle tables: the powers of a primitive n-th root of unity, one level per
// halving of the transform size, and their conversion to the inverse root.
#include <algorithm>

#include "graeffe/classic/ntt.h"

namespace graeffe {

namespace {

// Levels 1, 2, … of the table from level 0: level ℓ + 1 holds every second
// word of level ℓ (the powers of ω^(2^(ℓ+1))) and follows it directly.
void copy_levels(LONG n, LONG *W) {
  const LONG *src = W;
  LONG *dst = W + n / 2;
  for (LONG k = n / 4; k > 0; k /= 2) {
    for (LONG j = 0; j < k; ++j) {
      dst[j] = src[2 * j];
    }
    src = dst;
    dst += k;
  }
}

}  // namespace

// The powers run in kChains independent chains, W[i] = W[i − kChains]·w^kChains
// from the first kChains on: one chain of products is bound by the latency
// of each, several by their throughput. Every word is fully reduced, so the
// words are those of the single chain.
constexpr LONG kChains = 8;

void MakeW64(LONG n, LONG w, LONG *W, LONG p) {
  const UINT64 m = static_cast<UINT64>(p);
  const recint R = recip1(m);
  W[0] = 1;
  if (n < 4) {
    return;
  }
  const LONG h = n / 2, first = std::min(h, kChains);
  for (LONG i = 1; i < first; ++i) {
    W[i] = static_cast<LONG>(mulrec64(static_cast<UINT64>(w), static_cast<UINT64>(W[i - 1]), R));
  }
  if (first < h) {
    const FixedFactor step(mulrec64(static_cast<UINT64>(w), static_cast<UINT64>(W[first - 1]), R), m);
    for (LONG i = first; i < h; ++i) {
      W[i] = static_cast<LONG>(step.reduced(static_cast<UINT64>(W[i - kChains]), m));
    }
  }
  copy_levels(n, W);
}

void MakeWinv64(LONG n, LONG *W, LONG p) {
  if (n <= 2) {
    return;
  }
  // ω^(n/2) = −1, so ω^(−i) = −ω^(n/2−i): level 0 of the inverse table is
  // level 0 reversed (apart from W[0] = 1) and negated.
  const LONG h = n / 2;
  const LONG q = n / 4;
  for (LONG i = 1; i < q; ++i) {
    const LONG lo = W[i];
    W[i] = p - W[h - i];
    W[h - i] = p - lo;
  }
  W[q] = p - W[q];
  copy_levels(n, W);
}

}  // namespace graeffe
