// The transforms of the lean Graeffe steps on the pool, arranged to pass over
// memory as few times as the data allow. At 2^22 points the transform no
// longer fits the shared cache, so each sweep over the whole array costs about
// as much as the arithmetic of two levels; the levels are grouped so that:
//   - four levels run per sweep above the serial blocks: the two-level pieces
//     of the engine on a chunk of 16 rows (two sweeps of quadruples, the
//     second inside each quarter) while the chunk is in cache;
//   - the backward transform copies its input into place block by block at
//     its serial leaves, so the copy costs no pass of its own;
//   - between the backward and the next forward transform of a step, the top
//     two levels of both and the reflection with the twist run in one sweep:
//     the reflection l -> L − l maps the quadruple (j, q + j, 2q + j, 3q + j)
//     onto that of q − j (q = L/4), so each chunk of quadruples is taken
//     with its mirror.
// Every value ends reduced into [0, p), so the words are those of FFT64s1 and
// FFT64s2 wherever the cuts fall.
#include <algorithm>

#include "graeffe/lean.h"
#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"
#include "../ntt/engine_avx2.h"

namespace graeffe {

namespace {

// Quadruple indices per chunk of a four-level sweep or of the middle sweep:
// 16 rows (or two quadruples of four) of 1024 words, 128 KiB, well inside a
// core's 512 KiB L2.
constexpr LONG kChunk = 1024;

// body(i) for i < count at the same time, the calling worker taking i = 0.
template <class Body>
void each_part(LONG count, Body body) {
  TaskGroup tasks;
  for (LONG i = 1; i < count; i++) {
    tasks.spawn([=] { body(i); });
  }
  body(0);
  tasks.sync();
}

// chunk(j0, count) over [0, n) in chunks of at most kChunk, the chunks in
// pieces on the pool.
template <class Chunk>
void in_chunks(LONG n, Chunk chunk) {
  const LONG length = (range_length(n, kChunk) + kChunk - 1) / kChunk * kChunk;
  for_ranges(n, length, [=](LONG o, LONG count) {
    for (LONG j = o; j < o + count; j += kChunk) {
      chunk(j, std::min(kChunk, o + count - j));
    }
  });
}

}  // namespace

LONG lean_transform_leaf(LONG n) {
  LONG leaf = kLeanTransformMinLeaf;
  while (2 * leaf <= std::min(range_length(n), kLeanTransformMaxLeaf)) {
    leaf *= 2;
  }
  return leaf;
}

void lean_forward(LONG n, LONG *A, TwiddleTable T, LONG leaf) {
  if (n <= leaf) {
    lazy_forward(n, A, T);
    return;
  }
  if (n >= 16 * leaf) {
    // Levels 1–2 on the whole block, then 3–4 inside each quarter, chunk by
    // chunk: quadruple j of a quarter reads what the first sweep wrote at
    // j + m·n/16 (m < 4) in every quarter.
    const LONG q = n / 4, r = n / 16;
    in_chunks(r, [=](LONG j0, LONG count) {
      for (LONG m = 0; m < 4; m++) {
        lazy_forward_two_levels(n, A, T, j0 + m * r, count);
      }
      for (LONG m = 0; m < 4; m++) {
        lazy_forward_two_levels(q, A + m * q, T.tail(q), j0, count);
      }
    });
    each_part(16, [=](LONG i) { lean_forward(r, A + i * r, T.tail(r), leaf); });
    return;
  }
  if (n >= 4 * leaf) {
    const LONG q = n / 4;
    for_ranges(q, [=](LONG j0, LONG c) { lazy_forward_two_levels(n, A, T, j0, c); });
    each_part(4, [=](LONG i) { lean_forward(q, A + i * q, T.tail(q), leaf); });
    return;
  }
  const LONG h = n / 2;
  for_ranges(h, [=](LONG j0, LONG c) { lazy_forward_level(n, A, T, j0, c); });
  each_part(2, [=](LONG i) { lean_forward(h, A + i * h, T.tail(h), leaf); });
}

namespace {

// The backward transform of S into A (n words each, or in place for S = A),
// the copy done by the serial leaves; reduced into [0, p) with reduce.
void backward_from(LONG n, const LONG *S, LONG *A, TwiddleTable T, LONG leaf, bool reduce) {
  if (n <= leaf) {
    if (S != A) {
      VECCOPY64s(S, A, n);
    }
    lazy_backward(n, A, T, reduce);
    return;
  }
  if (n >= 16 * leaf) {
    const LONG q = n / 4, r = n / 16;
    each_part(16, [=](LONG i) { backward_from(r, S + i * r, A + i * r, T.tail(r), leaf, false); });
    // Levels 3–4 inside each quarter, then 1–2 on the whole block, chunk by
    // chunk (the mirror of lean_forward).
    in_chunks(r, [=](LONG j0, LONG count) {
      for (LONG m = 0; m < 4; m++) {
        lazy_backward_two_levels(q, A + m * q, T.tail(q), j0, count, false);
      }
      for (LONG m = 0; m < 4; m++) {
        lazy_backward_two_levels(n, A, T, j0 + m * r, count, reduce);
      }
    });
    return;
  }
  if (n >= 4 * leaf) {
    const LONG q = n / 4;
    each_part(4, [=](LONG i) { backward_from(q, S + i * q, A + i * q, T.tail(q), leaf, false); });
    for_ranges(q, [=](LONG j0, LONG c) { lazy_backward_two_levels(n, A, T, j0, c, reduce); });
    return;
  }
  const LONG h = n / 2;
  each_part(2, [=](LONG i) { backward_from(h, S + i * h, A + i * h, T.tail(h), leaf, false); });
  for_ranges(h, [=](LONG j0, LONG c) { lazy_backward_level(n, A, T, j0, c, reduce); });
}

}  // namespace

void lean_backward(LONG n, const LONG *S, LONG *A, TwiddleTable T, LONG leaf) {
  backward_from(n, S, A, T, leaf, true);
}

void lean_twisted_step(LONG L, const LONG *S, LONG *X, TwiddleTable T, const LeanTwist &twist,
                       LONG leaf, LONG p) {
  if (L < 4 * leaf) {
    // Too small for the shared sweep: the three passes one after another.
    const recint R = recip1(static_cast<UINT64>(p));
    lean_backward(L, S, X, T, leaf);
    lean_reflect_and_scale_ends(X, L, twist, p, R);
    for_ranges(L / 2 - 1, [=](LONG o, LONG c) {
      lean_reflect_and_scale(X, L, twist, o + 1, o + 1 + c, p, R);
    });
    lean_forward(L, X, T, leaf);
    return;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG q = L / 4, half = q / 2;
  each_part(4, [=](LONG i) { backward_from(q, S + i * q, X + i * q, T.tail(q), leaf, false); });
  // Chunks of the quadruples j in [0, q/2], each with its mirrors q − j (the
  // quadruple 0, like q/2, is its own mirror).
  in_chunks(half + 1, [=](LONG j0, LONG count) {
    const LONG j1 = j0 + count;
    const LONG m0 = std::max(q - j1 + 1, half + 1), m1 = std::min(q - j0 + 1, q);
    const auto both_ranges = [&](auto sweep) {
      sweep(j0, count);
      if (m0 < m1) {
        sweep(m0, m1 - m0);
      }
    };
    both_ranges([&](LONG a, LONG c) { lazy_backward_two_levels(L, X, T, a, c, true); });
    // The pairs (l, L − l) with l in [1, L/2) that meet these quadruples: l
    // in a range or its mirror, in the first or second quarter.
    if (j0 == 0) {
      lean_reflect_and_scale_ends(X, L, twist, p, R);
    }
    both_ranges([&](LONG a, LONG c) {
      for (LONG m = 0; m < 2; m++) {
        const LONG l0 = std::max(a + m * q, LONG{1}), l1 = std::min(a + c + m * q, 2 * q);
        lean_reflect_and_scale(X, L, twist, l0, l1, p, R);
      }
    });
    both_ranges([&](LONG a, LONG c) { lazy_forward_two_levels(L, X, T, a, c); });
  });
  each_part(4, [=](LONG i) { lean_forward(q, X + i * q, T.tail(q), leaf); });
}

}  // namespace graeffe
