// The tangent Graeffe steps on the pool: the product step in pieces octave
// by octave, and the execution that runs the steps of tangent_graeffe_steps
// (src/graeffe/tangent.cpp) there.
#include <algorithm>

#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"
#include "internal/graeffe_exec.h"
#include "internal/lean.h"
#include "internal/ntt_engine.h"

namespace graeffe {

namespace {

// Position i reads 2i and 2i + 1 and nothing else reads them, so once the
// positions [c, d) are done the positions they read, [2c, 2d) below L, may be
// written: each piece starts these children, in pieces of at most `length`,
// and a piece waits for nothing but its parent (no barrier between octaves).
void pairs_from(LONG c, LONG d, LONG L, LONG length, LONG *F, LONG *T, LONG p, recint R);

void pairs_after(LONG c, LONG d, LONG L, LONG length, LONG *F, LONG *T, LONG p, recint R) {
  const LONG lo = 2 * c, hi = std::min(2 * d, L);
  if (lo >= hi) {
    return;
  }
  TaskGroup tasks;
  LONG o = lo;
  for (; hi - o > length; o += length) {
    tasks.spawn([=] { pairs_from(o, o + length, L, length, F, T, p, R); });
  }
  pairs_from(o, hi, L, length, F, T, p, R);
  tasks.sync();
}

void pairs_from(LONG c, LONG d, LONG L, LONG length, LONG *F, LONG *T, LONG p, recint R) {
  FFTtangGraeffePairs(c, d, F, T, p, R);
  pairs_after(c, d, L, length, F, T, p, R);
}

}  // namespace

LONG graeffe_pairs_range(LONG L) {
  return std::clamp(L / kGraeffePairsPieces, kGraeffePairsMinRange, kGraeffePairsMaxRange);
}

// The first positions run in order on their own; then every piece of
// graeffe_pairs_range(L) positions waits only for the piece that reads it.
// The chain from the start to the top octave passes one piece per octave, so
// short pieces keep it short (a position costs three products), as long as
// there are enough positions per piece to pay for its task.
void FFTtangGraeffeWorkpar(LONG L, LONG *F, LONG *T, LONG p, recint R) {
  const LONG length = graeffe_pairs_range(L);
  const LONG m = std::min(L, length);
  FFTtangGraeffePairs(0, m, F, T, p, R);
  if (m < L) {
    pairs_after(m / 2, m, L, length, F, T, p, R);  // the positions [m, 2m) on
  }
}

namespace {

// The half step on the pool: the copy done by the backward transform's
// serial blocks, and the top levels of both transforms with the twist in one
// sweep (internal/lean.h).
void half_step_on_pool(LONG L, LONG *X, TwiddleTable T, const GraeffeTwist *twist, LONG p) {
  const LONG leaf = lean_transform_leaf(L);
  if (twist == nullptr) {
    lean_backward(L, X, X + L, T, leaf);
  } else {
    lean_twisted_step(L, X, X + L, T, twist->powers, leaf, p);
  }
}

}  // namespace

GraeffeExec graeffe_exec_on_pool() {
  return {fast_exec_on_pool(), FFTtangGraeffeWorkpar, half_step_on_pool, MakeW64par};
}

void FFTtangGraeffe64spar(LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p) {
  LONG L = 1;
  while (L <= d) {
    L <<= 1;
  }
  tangent_graeffe(2 * L <= kGraeffeParMaxSerialSize ? kSerialGraeffeExec : graeffe_exec_on_pool(),
                  f, t, d, k, W, p, "FFTtangGraeffe64spar");
}

}  // namespace graeffe
