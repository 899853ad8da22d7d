// Parallel radix-2 transforms, butterfly passes and vector kernels.
//
// The transforms split along the seams of the serial recursion: in the
// decimation-in-frequency transform the pass over all n/2 pairs must be
// complete before either half starts, in the decimation-in-time transform
// both halves must be complete before the pass. The halves touch disjoint
// data and read the same table level, so they run at the same time; the
// steps of a pass (or of a kernel, or of a table level) are independent, so
// it runs in blocks. Where the halves are split too, the passes of two levels
// run in one sweep over the data, which halves the memory traffic of the
// levels whose data do not stay in cache.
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

// Two levels of a transform of size n = 4q in one sweep over the quadruples
// (j, j + q, j + 2q, j + 3q), j < q, so that a memory-bound pass reads and
// writes the data once for two levels. Each task takes a block of kParBlock
// words (a quarter of it from each quarter) and runs sweep(j, c) on runs of
// kSweepRun quadruples, whose four slices and three table slices stay in the
// core's cache between the two levels. q: a power of two >= kParBlock / 4.
constexpr LONG kSweepRun = 4096;

template <class Sweep>
void quad_blocks(LONG q, Sweep sweep) {
  constexpr LONG kQuads = kParBlock / 4;
  const auto block = [=](LONG j0) {
    for (LONG j = j0; j < j0 + kQuads; j += kSweepRun) {
      sweep(j, kSweepRun);
    }
  };
  TaskGroup tasks;
  for (LONG j0 = kQuads; j0 < q; j0 += kQuads) {
    tasks.spawn([=] { block(j0); });
  }
  block(0);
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

// FFT64s1par (forward: each pass before the parts it feeds) and FFT64s2par
// (each pass after the parts): above the cut-off one level's pass in blocks
// and the two halves at the same time; when the halves are above the cut-off
// too, the passes of this level and of both halves in one sweep and the four
// quarters at the same time. Every part of size m reads the table of size m,
// W + (n − m).
template <bool kForward>
void transform_par(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  constexpr LONG kMaxSerial = kForward ? kFFT1ParMaxSerial : kFFT2ParMaxSerial;
  if (n <= kMaxSerial) {
    (kForward ? FFT64s1 : FFT64s2)(n, A, W, p, R);
    return;
  }
  const LONG h = n / 2;
  if (h <= kMaxSerial) {
    const auto halves = [=] {
      run_both([=] { transform_par<kForward>(h, A, W + h, p, R); },
               [=] { transform_par<kForward>(h, A + h, W + h, p, R); });
    };
    if constexpr (kForward) {
      FFT64s1workpar(h, A, A + h, W, p, R);
      halves();
    } else {
      halves();
      FFT64s2workpar(h, A, A + h, W, p, R);
    }
    return;
  }
  const LONG q = n / 4;
  const auto quarters = [=] {
    on_quarters(q, A, [=](LONG *X) { transform_par<kForward>(q, X, W + h + q, p, R); });
  };
  if constexpr (kForward) {
    quad_blocks(q, [=](LONG j, LONG c) {
      FFTwork1(c, A + j, A + h + j, W + j, p, R);
      FFTwork1(c, A + q + j, A + h + q + j, W + q + j, p, R);
      FFTwork1(c, A + j, A + q + j, W + h + j, p, R);
      FFTwork1(c, A + h + j, A + h + q + j, W + h + j, p, R);
    });
    quarters();
  } else {
    quarters();
    quad_blocks(q, [=](LONG j, LONG c) {
      FFTwork2(c, A + j, A + q + j, W + h + j, p, R);
      FFTwork2(c, A + h + j, A + h + q + j, W + h + j, p, R);
      FFTwork2(c, A + j, A + h + j, W + j, p, R);
      FFTwork2(c, A + q + j, A + h + q + j, W + q + j, p, R);
    });
  }
}

}  // namespace

void FFT64s1workpar(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  pass_in_blocks(FFTwork1, m, A, B, W, p, R);
}

void FFT64s2workpar(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  pass_in_blocks(FFTwork2, m, A, B, W, p, R);
}

void FFT64s1par(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  transform_par<true>(n, A, W, p, R);
}

void FFT64s2par(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  transform_par<false>(n, A, W, p, R);
}

void MakeW64par(LONG n, LONG w, LONG *W, LONG p) {
  if (n <= kFFT1ParMaxSerial) {
    MakeW64(n, w, W, p);
    return;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  // Level 0: W[i] = w^i for i < n/2, a block from o on as w^(i−o) times w^o.
  const LONG h = n / 2;
  for_blocks(h, [=](LONG o, LONG count) {
    if (count > 0) {
      VECPOWMUL64s(W + o, count, w, R);
      VECSCAMUL64s(W + o, count, powmodP64s(w, o, static_cast<UINT64>(p), R), R);
    }
  });
  // Level ℓ + 1 holds every second word of level ℓ and follows it directly.
  const LONG *src = W;
  LONG *dst = W + h;
  for (LONG count = h / 2; count > 0; count /= 2) {
    for_blocks(count, [=](LONG o, LONG c) {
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
