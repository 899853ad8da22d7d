// The serial tangent Graeffe root finder: its entry, which sizes and
// allocates every work array once, and the rounds.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "graeffe/classical.h"
#include "graeffe/fastpoly.h"
#include "graeffe/graeffe_transform.h"
#include "graeffe/roots.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

// The grid for degree d: s = m·2^i, the smallest such >= 2d (p − 1 = m·2^v,
// m odd), and the Graeffe steps k = v − i, so that s·2^k = p − 1.
LONG grid(LONG d, LONG p, int *k) {
  LONG s = p - 1;
  int v = 0;
  while (s % 2 == 0) {
    s /= 2;
    v++;
  }
  while (s < 2 * d) {
    s *= 2;
    v--;
  }
  *k = v;
  return s;
}

double wall_now() { return realtime(); }

void wall_line(const char *phase, double start, double end) {
  report("%s = %8.3f s\n", phase, end - start);
}

// g, its tangent h and g′ (written at the cursor) at the s points with one
// shared chirp, in turn in W.
LONG evaluate_serial(const RoundArrays &A, LONG d, LONG s, LONG *cursor, LONG p) {
  poldiff64s(A.G, static_cast<int>(d), cursor, p);
  return bluestein_evaluate_round(kSerialGraeffeExec, A.G, A.T, cursor, d, s, A.E, A.TV, A.DV,
                                  A.W, nullptr, nullptr, p);
}

}  // namespace

void repeated_roots_line(int rounds, LONG d) {
  report("ROOTS :: no root found in %d rounds: the remaining factor of degree %lld "
         "has repeated roots\n", rounds, d);
}

namespace {

void stuck_generator_line(LONG d) {
  report("ROOTS :: the random generator cannot move (seed = %llu, mult = %llu): every draw "
         "gives the same shift; the rounds stop with the factor of degree %lld\n", seed, mult, d);
}

// Notes the time and prints the line of the phase that ends now.
void phase_done(const RoundTimer *timer, const char *phase, double *mark) {
  if (timer != nullptr) {
    const double now = timer->now();
    timer->line(phase, *mark, now);
    *mark = now;
  }
}

RoundsCancelHook cancel_hook = {nullptr, nullptr};

}  // namespace

void setroundscancel(RoundsCancelHook hook) { cancel_hook = hook; }

RoundsCancelHook currentroundscancel() { return cancel_hook; }

bool roundscancelled() { return cancel_hook.poll != nullptr && cancel_hook.poll(cancel_hook.context); }

const RoundTimer kWallTimer = {wall_now, 1.0, wall_line};

const RoundSteps kSerialSteps = {changebase3, FFTtangGraeffe64s, evaluate_serial, extractroots,
                                 fastLambda, FFTpoldiv64s};

LONG transformspace(LONG n) {
  if (n <= 0) {
    return 3;
  }
  LONG L = 1;
  while (L <= n) {
    L *= 2;
  }
  return 6 * L;
}

LONG getsonly(LONG d, LONG p) {
  int k;
  return grid(d, p, &k);
}

bool rootstrivial(LONG **f, LONG *d, LONG **cursor, LONG p, LONG *total) {
  if (*d == 0) {
    return true;
  }
  if ((*f)[0] == 0) {
    *(*cursor)++ = 0;
    ++*total;
    ++*f;
    if (--*d == 0) {
      return true;
    }
  }
  if (*d == 1) {
    *(*cursor)++ = neg64s((*f)[0], p);
    ++*total;
    return true;
  }
  return false;
}

LONG rootsround(const LONG *f, LONG d, LONG *cursor, LONG p, const RoundArrays &A,
                const RoundSteps &steps, const RoundTimer *timer) {
  const double t0 = timer != nullptr ? timer->now() : 0.0;
  const recint R = recip1(static_cast<UINT64>(p));
  double mark = t0;

  // A random shift that does not hit a root, so that 0 is no root of the
  // shifted polynomial and no root maps to 0 under the Graeffe steps. A draw
  // hits a root with chance at most d/p < 1/4 (the grid needs 4d <= p − 1),
  // so kMaxShiftDraws hits in a row mean a faulty shift step; a generator
  // that cannot move would only draw the same shift again.
  LONG a;
  for (int draws = 1;; draws++) {
    VECCOPY64s(f, A.shift, d + 1);
    a = rand64s(p);
    steps.shift(A.shift, d, a, p);
    if (A.shift[0] != 0) {
      break;
    }
    if (generatorstuck()) {
      stuck_generator_line(d);
      return kRoundNoShift;
    }
    if (draws == kMaxShiftDraws) {
      report("ROOTS :: each of %d shifts drawn gave f(a) = 0: the shift step is faulty; "
             "the rounds stop with the factor of degree %lld\n", kMaxShiftDraws, d);
      return kRoundNoShift;
    }
  }

  // s·2^k = p − 1 with s the smallest m·2^i >= 2d: the images r^(2^k) are
  // s-th roots of unity, and the grid has room for every root twice over.
  int k;
  const LONG s = grid(d, p, &k);
  report("ROOTS :: n=%d  k=%d  s=%lld\n", static_cast<int>(d), k, s);
  phase_done(timer, "Base time", &mark);

  VECCOPY64s(A.shift, A.G, d + 1);
  poldiff64s(A.shift, static_cast<int>(d), A.T, p);
  steps.graeffe(A.G, A.T, d, k, A.W, p);
  phase_done(timer, "Tangent Graeffe time", &mark);

  const LONG omega = steps.evaluate(A, d, s, cursor, p);
  phase_done(timer, "Bluestein time", &mark);

  const LONG r = steps.extract(A.E, A.TV, A.DV, s, k, a, omega, cursor, p, R);
  if (r == -1) {
    report("No roots\n");
    return kRoundNoRoots;
  }
  phase_done(timer, "Extract roots time", &mark);

  steps.lambda(cursor, r, A.prod, p);
  phase_done(timer, "Lambda time", &mark);

  VECCOPY64s(f, A.shift, d + 1);
  const LONG res = steps.divide(A.shift, A.prod, d, r, p);
  if (timer != nullptr) {
    const double now = timer->now();
    timer->line("divide time", mark, now);
    report("TOTAL time = %10.3f s\n", (now - t0) / timer->ticks_per_second);
  }
  if (res != -1) {
    report("roots: DIVIDE bad\n");
  }
  if (d > 99) {
    report("ROOTS :: %d (%4.1f%%)roots found\n", static_cast<int>(r),
                100.0 * static_cast<double>(r) / static_cast<double>(d));
  } else {
    report("ROOTS :: %d of %d roots found\n", static_cast<int>(r), static_cast<int>(d));
  }
  return r;
}

bool roundsadvance(RoundsState *st, LONG *storage, LONG r) {
  if (r == kRoundNoRoots) {
    st->end = RoundsEnd::kNoRoots;
    return false;
  }
  if (r == kRoundNoShift) {
    st->end = generatorstuck() ? RoundsEnd::kGeneratorStuck : RoundsEnd::kNoShift;
    return false;
  }
  st->total += r;
  if (r >= st->d) {
    st->end = RoundsEnd::kComplete;
    return false;
  }
  st->stalled = r == 0 ? st->stalled + 1 : 0;
  // A generator that cannot move draws the same shift again, and the same
  // shift on the same factor finds nothing again.
  if (r == 0 && generatorstuck()) {
    stuck_generator_line(st->d);
    st->end = RoundsEnd::kGeneratorStuck;
    return false;
  }
  if (st->stalled == kMaxStalledRounds) {
    repeated_roots_line(kMaxStalledRounds, st->d);
    st->end = RoundsEnd::kRepeatedRoots;
    return false;
  }
  if (roundscancelled()) {
    st->end = RoundsEnd::kCancelled;
    return false;
  }
  st->roots += r;
  st->timers.first = st->timers.later;
  st->f = st->A.shift + r;
  st->A.shift = storage;
  st->d -= r;
  return true;
}

LONG rootsloop(LONG *f, LONG d, LONG *roots, LONG p, RoundArrays A, const RoundSteps &steps,
               RoundTimers timers, RoundsEnd *end) {
  RoundsState st = {f, d, roots, A, timers, 0, 0};
  for (;;) {
    LONG *storage = st.f;  // f may advance past a root at zero
    if (rootstrivial(&st.f, &st.d, &st.roots, p, &st.total)) {
      break;
    }
    const LONG r = rootsround(st.f, st.d, st.roots, p, st.A, steps, st.timers.first);
    if (!roundsadvance(&st, storage, r)) {
      break;
    }
  }
  if (end != nullptr) {
    *end = st.end;
  }
  return st.total;
}

LONG rootsrec(LONG *f, LONG d, LONG *roots, LONG p, LONG *shift, LONG *prod, LONG *G, LONG *T,
              LONG *E, LONG *TV, LONG *DV, LONG *W, int timing) {
  const RoundArrays arrays = {shift, prod, G, T, E, TV, DV, W, nullptr, nullptr};
  return rootsloop(f, d, roots, p, arrays, kSerialSteps,
                   {timing ? &kWallTimer : nullptr, nullptr});
}

RootsWork rootsworkalloc(const char *entry, const LONG *f, LONG d, LONG p, int workspaces,
                         LONG extra_roots) {
  RootsWork w{};
  try {
    w.cur = array64s(d + 1);
    w.A.shift = array64s(d + 1);
    w.A.prod = array64s(d + 1);
    w.A.G = array64s(d + 1);
    w.A.T = array64s(d + 1);

    const LONG s = getsonly(d, p);
    VECCOPY64s(f, w.cur, d + 1);
    report("%s: s = %lld\n", entry, s);
    const LONG N = transformspace(d), M = transformspace(s);
    report(" N=%lld  M=%lld\n", N, M);
    const LONG g = N > M ? N : M;

    w.A.W = array64s(g);
    w.A.WE = workspaces > 1 ? array64s(g) : nullptr;
    w.A.WT = workspaces > 1 ? array64s(g) : nullptr;
    w.roots = array64s(s + extra_roots);
    w.A.E = array64s(s);
    w.A.TV = array64s(s);
    w.A.DV = array64s(s);

    // The estimate counts words, truncated to whole millions.
    const LONG u = 7 * d + 6 + workspaces * g + 5 * s;
    const LONG q = u / 1000000;
    if (u > 2000999999) {
      report(" Space = %8.2f gigs\n", static_cast<double>(q) / 1000.0);
    } else {
      report(" Space = %8.2f megs\n", static_cast<double>(q));
    }
  } catch (...) {
    rootsworkfree(&w);  // the blocks allocated before the failure; the rest are null
    throw;
  }
  return w;
}

void rootsworkfree(RootsWork *w) {
  const RoundArrays &A = w->A;
  for (LONG *block : {w->cur, A.shift, A.prod, A.G, A.T, A.W, A.WE, A.WT, w->roots, A.E, A.TV, A.DV}) {
    std::free(block);
  }
}

LONG roots64s(const LONG *f, LONG d, LONG *R, LONG p, RoundsEnd *end) {
  const RootsWorkScope scope("roots64s", f, d, p, 1, 0);
  const RootsWork &w = scope.work;
  const LONG count =
      rootsloop(w.cur, d, w.roots, p, w.A, kSerialSteps, {&kWallTimer, nullptr}, end);
  if (count > 0) {
    VECCOPY64s(w.roots, R, count);
  }
  return count;
}

LONG roots64s(const LONG *f, LONG d, LONG *R, LONG p) { return roots64s(f, d, R, p, nullptr); }

}  // namespace graeffe
