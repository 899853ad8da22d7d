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
// engine (internal/ntt_engine.h), with the table's pairs looked up once per call.
#include <algorithm>
#include <cstdio>

#include "graeffe/classic/ntt.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/vec.h"
#include "internal/ntt_engine.h"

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

// The split of both transforms (forward: each level before the parts it
// feeds; backward: each level after the parts), blocks of up to `leaf`
// points running serially on the engine: above the leaf one level in pieces
// (for_ranges) and the two halves at the same time; when the halves are
// above the leaf too, two levels in one sweep (pieces of quadruples, one
// from each quarter of A: the data are read and written once for both
// levels) and the four quarters at the same time; with four_level_sweeps,
// from 16 leaves on, four levels per sweep over memory: levels 1–2 on the
// whole block, then 3–4 inside each quarter, chunk by chunk while the chunk
// is in cache (quadruple j of a quarter reads what the first sweep wrote at
// j + m·n/16, m < 4, in every quarter), and the 16 parts at the same time.
// The backward transform of S into A copies S in at its serial blocks (no
// pass of its own); only its top levels reduce (with reduce), the forward
// one reduces in its serial blocks. Every position goes through the same
// butterflies in the same order wherever the cuts fall, so the words do not
// depend on them.
template <bool kForward>
void split_transform(const Exec &exec, LONG n, const LONG *S, LONG *A, TwiddleTable T,
                     TransformSplit split, bool reduce) {
  if (n <= split.leaf) {
    if constexpr (kForward) {
      lazy_forward(n, A, T);
    } else {
      if (S != A) {
        VECCOPY64s(S, A, n);
      }
      lazy_backward(n, A, T, reduce);
    }
    return;
  }
  // The k parts of n/k points at the same time, none reduced in its top level.
  const auto parts = [&](LONG k) {
    const LONG m = n / k;
    exec.each_part(k, [&, m](LONG i) {
      split_transform<kForward>(exec, m, S + i * m, A + i * m, T.tail(m), split, false);
    });
  };
  if (split.four_level_sweeps && n >= 16 * split.leaf) {
    const LONG q = n / 4, r = n / 16;
    const auto sweep = [&] {
      for_transform_chunks(exec, r, [&](LONG j0, LONG count) {
        for (LONG m = 0; m < 4; m++) {
          if constexpr (kForward) {
            lazy_forward_two_levels(n, A, T, j0 + m * r, count);
          } else {
            lazy_backward_two_levels(q, A + m * q, T.tail(q), j0, count, false);
          }
        }
        for (LONG m = 0; m < 4; m++) {
          if constexpr (kForward) {
            lazy_forward_two_levels(q, A + m * q, T.tail(q), j0, count);
          } else {
            lazy_backward_two_levels(n, A, T, j0 + m * r, count, reduce);
          }
        }
      });
    };
    if constexpr (kForward) {
      sweep();
      parts(16);
    } else {
      parts(16);
      sweep();
    }
    return;
  }
  if (n >= 4 * split.leaf) {
    const LONG q = n / 4;
    if constexpr (kForward) {
      exec.for_ranges(q, [&](LONG j0, LONG c) { lazy_forward_two_levels(n, A, T, j0, c); });
      parts(4);
    } else {
      parts(4);
      exec.for_ranges(q, [&](LONG j0, LONG c) { lazy_backward_two_levels(n, A, T, j0, c, reduce); });
    }
    return;
  }
  const LONG h = n / 2;
  if constexpr (kForward) {
    exec.for_ranges(h, [&](LONG j0, LONG c) { lazy_forward_level(n, A, T, j0, c); });
    parts(2);
  } else {
    parts(2);
    exec.for_ranges(h, [&](LONG j0, LONG c) { lazy_backward_level(n, A, T, j0, c, reduce); });
  }
}

}  // namespace

LONG transform_leaf(const Exec &exec, LONG n) { return pow2_at_most(exec.range_length(n)); }

void for_transform_chunks(const Exec &exec, LONG n, FunctionRef<void(LONG, LONG)> chunk) {
  const LONG length =
      (exec.range_length(n, kTransformChunk) + kTransformChunk - 1) / kTransformChunk * kTransformChunk;
  exec.for_ranges(n, length, [&](LONG o, LONG count) {
    for (LONG j = o; j < o + count; j += kTransformChunk) {
      chunk(j, std::min(kTransformChunk, o + count - j));
    }
  });
}

void split_forward(const Exec &exec, LONG n, LONG *A, TwiddleTable T, TransformSplit split) {
  split_transform<true>(exec, n, A, A, T, split, true);
}

void split_backward(const Exec &exec, LONG n, const LONG *S, LONG *A, TwiddleTable T,
                    TransformSplit split, bool reduce) {
  split_transform<false>(exec, n, S, A, T, split, reduce);
}

void lazy_forward_par(LONG n, LONG *A, TwiddleTable T, LONG max_serial) {
  const Exec exec = Exec::current();
  split_forward(exec, n, A, T, {n <= max_serial ? n : transform_leaf(exec, n)});
}

void split_forward_zero_padded(const Exec &exec, LONG n, LONG *A, TwiddleTable T, LONG nonzero,
                               LONG max_serial) {
  if (n <= max_serial) {
    lazy_forward_zero_padded(n, A, T, nonzero);
    return;
  }
  if (nonzero >= n) {
    split_forward(exec, n, A, T, {transform_leaf(exec, n)});
    return;
  }
  if (nonzero <= 0) {
    exec.for_ranges(n, [=](LONG o, LONG count) { VECFILL64s(A + o, count, 0); });
    return;
  }
  // The first level leaves nonzero words of data at the start of both halves.
  const LONG h = n / 2;
  exec.for_ranges(h, [=](LONG j0, LONG count) {
    lazy_forward_zero_padded_level(n, A, T, nonzero, j0, count);
  });
  const LONG half_nonzero = std::min(nonzero, h);
  exec.run_both(
      [&] { split_forward_zero_padded(exec, h, A, T.tail(h), half_nonzero, max_serial); },
      [&] { split_forward_zero_padded(exec, h, A + h, T.tail(h), half_nonzero, max_serial); });
}

void lazy_forward_zero_padded_par(LONG n, LONG *A, TwiddleTable T, LONG nonzero,
                                  LONG max_serial) {
  split_forward_zero_padded(Exec::current(), n, A, T, nonzero, max_serial);
}

void lazy_backward_par(LONG n, LONG *A, TwiddleTable T, bool reduce, LONG max_serial) {
  const Exec exec = Exec::current();
  split_backward(exec, n, A, A, T, {n <= max_serial ? n : transform_leaf(exec, n)}, reduce);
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
