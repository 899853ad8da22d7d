// Parallel transforms, butterfly passes and vector kernels.
//
// The transforms split along the seams of the serial recursion: in the
// decimation-in-frequency transform the level over all n/2 pairs must be
// complete before either half starts, in the decimation-in-time transform
// both halves must be complete before the level. The halves touch disjoint
// data and read the same table level, so they run at the same time; the
// butterflies of a level (or the steps of a kernel, or of a table level) are
// independent, so it runs in blocks. Where the halves are split too, two
// levels run in one sweep over the data, which halves the memory traffic of
// the levels whose data do not stay in cache. The transforms run on the lazy
// engine (ntt.h), with the table's pairs looked up once per call.
#include <algorithm>
#include <cstdio>

#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

// A butterfly pass (FFTwork1 or FFTwork2) cut into whole blocks. Pass counts
// above a block are half a power-of-two transform, hence multiples of it;
// any other count is reported and its tail left alone.
template <class Pass>
void pass_in_blocks(Pass pass, LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  if (m <= kParBlock) {
    pass(m, A, B, W, p, R);
    return;
  }
  if ((m & (kParBlock - 1)) != 0) {
    report("FFTSIZE bug\n");
  }
  TaskGroup tasks;
  for (LONG o = 0; o + kParBlock <= m; o += kParBlock) {
    tasks.spawn([=] { pass(kParBlock, A + o, B + o, W + o, p, R); });
  }
  tasks.sync();
}

// transform(X) on the four quarters X of A (q words each) at the same time.
template <class Transform>
void on_quarters(LONG q, LONG *A, Transform transform) {
  TaskGroup tasks;
  for (LONG i = 1; i < 4; ++i) {
    tasks.spawn([=] { transform(A + i * q); });
  }
  transform(A);
  tasks.sync();
}

// The engine's transforms in parallel (forward: each level before the parts
// it feeds; backward: each level after the parts), blocks of up to `leaf`
// points running serially: above the leaf one level in pieces (for_ranges)
// and the two halves at the same time; when the halves are above the leaf
// too, two levels in one sweep (pieces of quadruples, one from each quarter of
// A: the data are read and written once for both levels) and the four
// quarters at the same time. Only the backward transform's top levels reduce
// (with reduce); the forward one reduces in its serial leaves. Every position
// goes through the same butterflies in the same order wherever the cuts
// fall, so the words do not depend on them.
template <bool kForward>
void lazy_par(LONG n, LONG *A, TwiddleTable T, bool reduce, LONG leaf) {
  if (n <= leaf) {
    if constexpr (kForward) {
      lazy_forward(n, A, T);
    } else {
      lazy_backward(n, A, T, reduce);
    }
    return;
  }
  const LONG h = n / 2;
  if (h <= leaf) {
    const auto halves = [=] {
      run_both([=] { lazy_par<kForward>(h, A, T.tail(h), false, leaf); },
               [=] { lazy_par<kForward>(h, A + h, T.tail(h), false, leaf); });
    };
    if constexpr (kForward) {
      for_ranges(h, [=](LONG j0, LONG c) { lazy_forward_level(n, A, T, j0, c); });
      halves();
    } else {
      halves();
      for_ranges(h, [=](LONG j0, LONG c) { lazy_backward_level(n, A, T, j0, c, reduce); });
    }
    return;
  }
  const LONG q = n / 4;
  const auto quarters = [=] {
    on_quarters(q, A, [=](LONG *X) { lazy_par<kForward>(q, X, T.tail(q), false, leaf); });
  };
  if constexpr (kForward) {
    for_ranges(q, [=](LONG j0, LONG c) { lazy_forward_two_levels(n, A, T, j0, c); });
    quarters();
  } else {
    quarters();
    for_ranges(q, [=](LONG j0, LONG c) { lazy_backward_two_levels(n, A, T, j0, c, reduce); });
  }
}

// The serial blocks of a parallel transform of n points: the power of two
// nearest below one piece of for_ranges.
LONG transform_leaf(LONG n) {
  LONG leaf = 1;
  while (2 * leaf <= range_length(n)) {
    leaf *= 2;
  }
  return leaf;
}

}  // namespace

void lazy_forward_par(LONG n, LONG *A, TwiddleTable T, LONG max_serial) {
  lazy_par<true>(n, A, T, true, n <= max_serial ? n : transform_leaf(n));
}

void lazy_backward_par(LONG n, LONG *A, TwiddleTable T, bool reduce, LONG max_serial) {
  lazy_par<false>(n, A, T, reduce, n <= max_serial ? n : transform_leaf(n));
}

void FFT64s1workpar(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  pass_in_blocks(FFTwork1, m, A, B, W, p, R);
}

void FFT64s2workpar(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  pass_in_blocks(FFTwork2, m, A, B, W, p, R);
}

void FFT64s1par(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  if (n <= kFFT1ParMaxSerial) {
    FFT64s1(n, A, W, p, R);
    return;
  }
  const CachedTwiddles T = cached_twiddles(n, W, p);
  lazy_forward_par(n, A, T.table);
}

void FFT64s2par(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  if (n <= kFFT2ParMaxSerial) {
    FFT64s2(n, A, W, p, R);
    return;
  }
  const CachedTwiddles T = cached_twiddles(n, W, p);
  lazy_backward_par(n, A, T.table, true);
}

void MakeW64par(LONG n, LONG w, LONG *W, LONG p) {
  if (n <= kFFT1ParMaxSerial) {
    MakeW64(n, w, W, p);
    return;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  // Level 0: W[i] = w^i for i < n/2, a block from o on as w^(i−o) times w^o.
  const LONG h = n / 2;
  for_ranges(h, [=](LONG o, LONG count) {
    if (count > 0) {
      VECPOWMUL64s(W + o, count, w, R);
      VECSCAMUL64s(W + o, count, powmodP64s(w, o, static_cast<UINT64>(p), R), R);
    }
  });
  // Level ℓ + 1 holds every second word of level ℓ and follows it directly.
  const LONG *src = W;
  LONG *dst = W + h;
  for (LONG count = h / 2; count > 0; count /= 2) {
    for_ranges(count, [=](LONG o, LONG c) {
      for (LONG j = o; j < o + c; ++j) {
        dst[j] = src[2 * j];
      }
    });
    src = dst;
    dst += count;
  }
}

void VECSCAMUL64spar(LONG *V, LONG n, LONG x, recint R) {
  for_blocks(n, [=](LONG o, LONG count) { VECSCAMUL64s(V + o, count, x, R); });
}

void VECZIPMUL64spar(LONG *A, const LONG *B, LONG n, recint R) {
  for_blocks(n, [=](LONG o, LONG count) { VECZIPMUL64s(A + o, B + o, count, R); });
}

void polpad64spar(LONG d, LONG n, LONG *T, const LONG *S) {
  const LONG copied = d + 1 > 0 ? d + 1 : 0;
  for_blocks(std::max(n, copied), [=](LONG o, LONG count) {
    const LONG here = std::clamp(copied - o, LONG{0}, count);  // words copied in this block
    if (here > 0) {
      VECCOPY64s(S + o, T + o, here);
    }
    VECFILL64s(T + o + here, count - here, 0);
  });
}

}  // namespace graeffe
