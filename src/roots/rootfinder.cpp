// The serial tangent Graeffe root finder: its entry, which sizes and
// allocates every work array once, and the rounds.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
#include "internal/graeffe_exec.h"
#include "internal/round_engine.h"

namespace graeffe {

namespace {

double wall_now() { return realtime(); }

void wall_line(const char *phase, double start, double end) {
  report("%s = %8.3f s\n", phase, end - start);
}

// g, its tangent h and g′ (written over h once h is evaluated) at the s
// points with one shared chirp, in turn in W.
LONG evaluate_serial(const RoundArrays &A, LONG d, LONG s, LONG *, LONG p) {
  return bluestein_evaluate_round(kSerialGraeffeExec, A.G, A.T, nullptr, d, s, A.E, A.TV, A.DV,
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

LONG round_grid(LONG d, LONG p, int *k) {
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

LONG getsonly(LONG d, LONG p) {
  int k;
  return round_grid(d, p, &k);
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

void RoundPhases::no_shift(bool stuck, LONG d) {
  if (stuck) {
    stuck_generator_line(d);
  } else {
    report("ROOTS :: each of %d shifts drawn gave f(a) = 0: the shift step is faulty; "
           "the rounds stop with the factor of degree %lld\n", kMaxShiftDraws, d);
  }
}

LONG run_round(RoundPhases &phases, LONG d, LONG p) {
  // A random shift that does not hit a root, so that 0 is no root of the
  // shifted polynomial and no root maps to 0 under the Graeffe steps. A draw
  // hits a root with chance at most d/p < 1/4 (the grid needs 4d <= p − 1),
  // so kMaxShiftDraws hits in a row mean a faulty shift step; a generator
  // that cannot move would only draw the same shift again.
  LONG a;
  for (int draws = 1;; draws++) {
    a = rand64s(p);
    if (phases.shift(a)) {
      break;
    }
    const bool stuck = generatorstuck();
    if (stuck || draws == kMaxShiftDraws) {
      phases.no_shift(stuck, d);
      return kRoundNoShift;
    }
  }
  int k;
  const LONG s = round_grid(d, p, &k);
  report("ROOTS :: n=%lld  k=%d  s=%lld\n", d, k, s);
  phases.phase_done("Base time");

  phases.graeffe(k);
  phases.phase_done("Tangent Graeffe time");

  const LONG r = phases.roots(s, k, a);
  if (r == -1) {
    report("No roots\n");
    return kRoundNoRoots;
  }
  phases.phase_done("Extract roots time");

  phases.divide(r);
  if (d > 99) {
    report("ROOTS :: %lld (%4.1f%%)roots found\n", r,
           100.0 * static_cast<double>(r) / static_cast<double>(d));
  } else {
    report("ROOTS :: %lld of %lld roots found\n", r, d);
  }
  return r;
}

namespace {

// The phases of a round of roots64s: the arrays A, the steps (serial or
// parallel) and the timing lines of the timer when it is set.
class ArraysRound final : public RoundPhases {
 public:
  ArraysRound(const LONG *f, LONG d, LONG *cursor, LONG p, const RoundArrays &A,
              const RoundSteps &steps, const RoundTimer *timer)
      : f_(f), d_(d), cursor_(cursor), p_(p), A_(A), steps_(steps), timer_(timer),
        start_(timer != nullptr ? timer->now() : 0.0), mark_(start_) {}

  bool shift(LONG a) override {
    VECCOPY64s(f_, A_.shift, d_ + 1);
    steps_.shift(A_.shift, d_, a, p_);
    return A_.shift[0] != 0;
  }
  void graeffe(int k) override {
    VECCOPY64s(A_.shift, A_.G, d_ + 1);
    poldiff64s(A_.shift, static_cast<int>(d_), A_.T, p_);
    steps_.graeffe(A_.G, A_.T, d_, k, A_.W, p_);
  }
  LONG roots(LONG s, int k, LONG a) override {
    const LONG omega = steps_.evaluate(A_, d_, s, cursor_, p_);
    phase_done("Bluestein time");
    return steps_.extract(A_.E, A_.TV, A_.DV, s, k, a, omega, cursor_, p_,
                          recip1(static_cast<UINT64>(p_)));
  }
  void divide(LONG r) override {
    steps_.lambda(cursor_, r, A_.prod, p_);
    phase_done("Lambda time");
    VECCOPY64s(f_, A_.shift, d_ + 1);
    const LONG rest = steps_.divide(A_.shift, A_.prod, d_, r, p_);
    phase_done("divide time");
    if (timer_ != nullptr) {
      report("TOTAL time = %10.3f s\n", (mark_ - start_) / timer_->ticks_per_second);
    }
    if (rest != -1) {
      report("roots: DIVIDE bad\n");
    }
  }
  // Notes the time and prints the line of the phase that ends now.
  void phase_done(const char *phase) override {
    if (timer_ != nullptr) {
      const double now = timer_->now();
      timer_->line(phase, mark_, now);
      mark_ = now;
    }
  }

 private:
  const LONG *f_;
  LONG d_;
  LONG *cursor_;
  LONG p_;
  const RoundArrays &A_;
  const RoundSteps &steps_;
  const RoundTimer *timer_;
  double start_, mark_;
};

}  // namespace

LONG rootsround(const LONG *f, LONG d, LONG *cursor, LONG p, const RoundArrays &A,
                const RoundSteps &steps, const RoundTimer *timer) {
  ArraysRound phases(f, d, cursor, p, A, steps, timer);
  return run_round(phases, d, p);
}

std::optional<RoundsEnd> rounds_end(LONG r, LONG d, int *stalled, const RoundsRules &rules) {
  if (r == kRoundNoRoots) {
    return RoundsEnd::kNoRoots;
  }
  if (r == kRoundNoShift) {
    return generatorstuck() ? RoundsEnd::kGeneratorStuck : RoundsEnd::kNoShift;
  }
  if (r >= d) {
    return RoundsEnd::kComplete;
  }
  *stalled = r == 0 ? *stalled + 1 : 0;
  // A generator that cannot move draws the same shift again, and the same
  // shift on the same factor finds nothing again.
  if (rules.stop_when_stuck && r == 0 && generatorstuck()) {
    stuck_generator_line(d);
    return RoundsEnd::kGeneratorStuck;
  }
  if (*stalled == rules.stall_limit) {
    repeated_roots_line(rules.stall_limit, d);
    return RoundsEnd::kRepeatedRoots;
  }
  if (rules.cancelled()) {
    return RoundsEnd::kCancelled;
  }
  return std::nullopt;
}

bool roundsadvance(RoundsState *st, LONG *storage, LONG r) {
  if (r >= 0) {
    st->total += r;
  }
  const auto cancelled = [] { return roundscancelled(); };
  if (const std::optional<RoundsEnd> end =
          rounds_end(r, st->d, &st->stalled, {kMaxStalledRounds, true, cancelled})) {
    st->end = *end;
    return false;
  }
  st->roots += r;
  st->timers.first = st->timers.later;
  st->f = st->A.shift + r;
  st->A.shift = storage;
  st->d -= r;
  return true;
}

LONG rounds_loop(RoundsState &st, LONG p, FunctionRef<const RoundSteps &(LONG d)> steps_for) {
  for (;;) {
    const RoundSteps &steps = steps_for(st.d);
    LONG *storage = st.f;  // f may advance past a root at zero
    if (rootstrivial(&st.f, &st.d, &st.roots, p, &st.total)) {
      break;
    }
    const LONG r = rootsround(st.f, st.d, st.roots, p, st.A, steps, st.timers.first);
    if (!roundsadvance(&st, storage, r)) {
      break;
    }
  }
  return st.total;
}

LONG rootsloop(LONG *f, LONG d, LONG *roots, LONG p, RoundArrays A, const RoundSteps &steps,
               RoundTimers timers, RoundsEnd *end) {
  RoundsState st = {f, d, roots, A, timers, 0, 0};
  const LONG total = rounds_loop(st, p, [&](LONG) -> const RoundSteps & { return steps; });
  if (end != nullptr) {
    *end = st.end;
  }
  return total;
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
