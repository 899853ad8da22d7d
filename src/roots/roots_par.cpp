// The parallel tangent Graeffe root finder: the rounds of the serial one with
// their large steps on the worker pool, and the extraction in blocks.
#include <cstdio>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
#include "internal/graeffe_exec.h"
#include "internal/round_engine.h"

namespace graeffe {

namespace {

// g, h and g′ at the same time with one shared chirp, each in its own
// scratch (W, WE, WT). g′ goes to the root list at the cursor (d words), since
// the tangent area is still being read; the extraction overwrites it
// afterwards.
LONG evaluate_parallel(const RoundArrays &A, LONG d, LONG s, LONG *cursor, LONG p) {
  poldiff64s(A.G, static_cast<int>(d), cursor, p);
  return bluestein_evaluate_round(graeffe_exec_on_pool(), A.G, A.T, cursor, d, s, A.E, A.TV, A.DV,
                                  A.W, A.WE, A.WT, p);
}

const RoundSteps kParallelSteps = {changebase3par, FFTtangGraeffe64spar, evaluate_parallel,
                                   rootsblocks,    fastLambdapar,        FFTpoldiv64spar};

}  // namespace

LONG rootsblockpar(const LONG *E, const LONG *T, const LONG *D, LONG count, int k, LONG a,
                   LONG omega, LONG x0, LONG *out, LONG p, recint R) {
  return rootsblock(E, T, D, count, k, a, omega, x0, out, p, R);
}

LONG rootsblocks(const LONG *E, const LONG *T, const LONG *D, LONG s, int k, LONG a, LONG omega,
                 LONG *out, LONG p, recint R) {
  if (s <= 0) {
    return 0;
  }
  if (s <= kRootsBlocksMaxSerial) {
    rootsblock(E, T, D, s, k, a, omega, 1, out, p, R);
  } else {
    // Each block starts one product away from the previous one.
    const LONG omega_block = powmod64s(omega, kRootsBlock, static_cast<UINT64>(p));
    const LONG blocks = s / kRootsBlock;
    LONG x = 1;
    TaskGroup tasks;
    for (LONG i = 0; i <= blocks; i++) {
      const LONG start = i * kRootsBlock;
      const LONG count = i < blocks ? kRootsBlock : s - start;
      tasks.spawn([=] { rootsblockpar(E + start, T + start, D + start, count, k, a, omega, x,
                                      out + start, p, R); });
      x = static_cast<LONG>(mulrec64(static_cast<UINT64>(x), static_cast<UINT64>(omega_block), R));
    }
    tasks.sync();
  }
  bool any_zero = false;
  for (LONG j = 0; j < s && !any_zero; j++) {
    any_zero = E[j] == 0;
  }
  if (!any_zero) {
    return -1;
  }
  // Pack the roots, in the order of their points, to the front.
  LONG written = 0;
  for (LONG j = 0; j < s; j++) {
    if (out[j] != kNoRoot) {
      out[written++] = out[j];
    }
  }
  return written;
}

LONG rootslooppar(LONG *f, LONG d, LONG *roots, LONG p, RoundArrays A, RoundTimers timers,
                  RoundsEnd *end) {
  RoundsState st = {f, d, roots, A, timers, 0, 0};
  // Once a round is small enough for the serial steps, so are all after it.
  bool serial = false;
  const LONG total = rounds_loop(st, p, [&](LONG degree) -> const RoundSteps & {
    if (serial) {
      return kSerialSteps;
    }
    if (degree <= kRootsParMaxSerialDegree) {
      report("calling serial rootsrec\n");
      serial = true;
      return kSerialSteps;
    }
    report("calling parallel rootsrec\n");
    return kParallelSteps;
  });
  if (end != nullptr) {
    *end = st.end;
  }
  return total;
}

LONG rootsrecpar(LONG *f, LONG d, LONG *roots, LONG p, LONG *shift, LONG *prod, LONG *G, LONG *T,
                 LONG *E, LONG *TV, LONG *DV, LONG *W, LONG *WE, LONG *WT, int timing) {
  const RoundArrays arrays = {shift, prod, G, T, E, TV, DV, W, WE, WT};
  return rootslooppar(f, d, roots, p, arrays, {timing ? &kWallTimer : nullptr, nullptr});
}

LONG roots64spar(const LONG *f, LONG d, LONG *R, LONG p, RoundsEnd *end) {
  // The extraction writes one word per point at the cursor, which may stand
  // up to d words into the list (after a root at zero, or in a later round on
  // the first grid): d words beyond the grid keep every write inside.
  const RootsWorkScope scope("roots64spar", f, d, p, 3, d);
  const RootsWork &w = scope.work;
  const LONG count =
      rootslooppar(w.cur, d, w.roots, p, w.A, {&kWallTimer, nullptr}, end);
  if (count > 0) {
    VECCOPY64s(w.roots, R, count);
  }
  return count;
}

LONG roots64spar(const LONG *f, LONG d, LONG *R, LONG p) {
  return roots64spar(f, d, R, p, nullptr);
}

}  // namespace graeffe
