// The transforms of the lean Graeffe steps on the pool, arranged to pass over
// memory as few times as the data allow. At 2^22 points the transform no
// longer fits the shared cache, so each sweep over the whole array costs about
// as much as the arithmetic of two levels; the levels are grouped so that:
//   - four levels run per sweep above the serial blocks, and the backward
//     transform copies its input into place block by block at its serial
//     blocks (the split of ntt.h with four_level_sweeps);
//   - between the backward and the next forward transform of a step, the top
//     two levels of both and the reflection with the twist run in one sweep:
//     the reflection l -> L − l maps the quadruple (j, q + j, 2q + j, 3q + j)
//     onto that of q − j (q = L/4), so each chunk of quadruples is taken
//     with its mirror.
// Every value ends reduced into [0, p), so the words are those of FFT64s1 and
// FFT64s2 wherever the cuts fall.
#include <algorithm>

#include "graeffe/classic/ntt.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/vec.h"
#include "internal/graeffe_exec.h"
#include "internal/lean.h"
#include "internal/ntt_engine.h"

namespace graeffe {

LONG lean_transform_leaf(LONG n) {
  return std::clamp(transform_leaf(Exec::current(), n), kLeanTransformMinLeaf,
                    kLeanTransformMaxLeaf);
}

void lean_forward(LONG n, LONG *A, TwiddleTable T, LONG leaf) {
  split_forward(Exec::current(), n, A, T, {leaf, true});
}

void lean_backward(LONG n, const LONG *S, LONG *A, TwiddleTable T, LONG leaf) {
  split_backward(Exec::current(), n, S, A, T, {leaf, true}, true);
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
  const Exec exec = Exec::current();
  const TransformSplit split{leaf, true};
  const LONG q = L / 4, half = q / 2;
  exec.each_part(4, [&](LONG i) {
    split_backward(exec, q, S + i * q, X + i * q, T.tail(q), split, false);
  });
  // Chunks of the quadruples j in [0, q/2], each with its mirrors q − j (the
  // quadruple 0, like q/2, is its own mirror).
  for_transform_chunks(exec, half + 1, [&](LONG j0, LONG count) {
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
  exec.each_part(4, [&](LONG i) { split_forward(exec, q, X + i * q, T.tail(q), split); });
}

}  // namespace graeffe
