// The tangent Graeffe root finder: root extraction, the rounds and the entry.
#pragma once

#include "graeffe/classic/field.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// Root extraction and reference routines.
//
// After k tangent Graeffe steps on f_a(x) = f(x + a) and its derivative, the
// values E[j] = g(z), T[j] = h(z), D[j] = g′(z) at z = ω^j give back every
// root whose image did not collide: where g(z) = 0 and g′(z) != 0,
// r = 2^k·z·g′(z)/h(z) is a root of f_a and r + a one of f. Where g′ vanishes
// too, several roots share the image; they are left for the next round.

// The word rootsblock writes at a point without a root: all bits set, never
// a field element.
constexpr LONG kNoRoot = -1;

// Offset of the seconds that realtime counts from (2013-12-21 00:00 UTC).
constexpr LONG kRealtimeEpoch = 1387584000;

// The roots at the points j = 0 … s − 1 (E, T, D: s words each, read only),
// written to out[0 …] in increasing j; returns their number, or −1 when
// s <= 0 or no E[j] is zero (g has no root on the grid). out needs one word
// per simple zero. A zero h(z) prints "DIVIDE by 0" and yields a. Needs
// 0 <= k <= 63, ω invertible (the root of unity of FFTbluestein64s), R =
// recip1(p). One inversion per call, not per root.
LONG extractroots(const LONG *E, const LONG *T, const LONG *D, LONG s, int k, LONG a,
                  LONG omega, LONG *out, LONG p, recint R);

// The same for one block of count points whose first point is x0 (ω^j0 for
// arrays starting at index j0): out[i] (count words) receives the root at
// point i or kNoRoot. Returns the number of roots (0 for count <= 0, never
// −1). Gives, point by point, what extractroots gives over the whole range.
LONG rootsblock(const LONG *E, const LONG *T, const LONG *D, LONG count, int k, LONG a,
                LONG omega, LONG x0, LONG *out, LONG p, recint R);

// The roots at n simple zeros z_i of g given point by point: T[i] = h(z_i),
// D[i] = g′(z_i) != 0 and Y[i] = 2^k·z_i; out[i] (n words, not overlapping
// T, D, Y) = Y[i]·D[i]·T[i]^(−1) + a, by the arithmetic of extractroots (one
// inversion; a zero T[i] prints "DIVIDE by 0" and yields a).
void rootsatzeros(const LONG *T, const LONG *D, const LONG *Y, LONG n, LONG a, LONG *out, LONG p,
                  recint R);

// Wall-clock seconds (from gettimeofday, counted from kRealtimeEpoch); only
// differences of two readings are meaningful.
double realtime();

// out (n + 1 words) = ∏(x − A[i]) over i < n, by n successive classical
// products; n <= 0 gives out = 1. The reference for the product tree.
void Lambda(const LONG *A, LONG n, LONG *out, LONG p);

// out (n words) = the derivative of f (degree n, n + 1 words), by recursive
// halving into a low and a high part. n <= 0: nothing. out must not overlap f.
void translate(const LONG *f, LONG n, LONG *out, LONG p);

// Plain field operations of the drivers, operands in [0, p), p < 2^63.
LONG min64smain(LONG a, LONG b);           // the smaller, signed
LONG max64smain(LONG a, LONG b);           // the larger, signed
LONG neg64smain(LONG a, LONG p);           // p − a, 0 for a = 0
LONG add64smain(LONG a, LONG b, LONG p);   // a + b mod p
LONG sub64smain(LONG a, LONG b, LONG p);   // a − b mod p
LONG mul64smain(LONG a, LONG b, LONG p);   // a·b mod p by hardware division

// ---------------------------------------------------------------------------
// The rounds and the entries.

// Consecutive rounds that find no root although g had zeros, after which the
// rounds stop. For distinct roots a round finds none only when every root
// collides with another under the shift; the chance of that is at most 1/s
// per round (s >= 87 here) even for two roots, so 32 such rounds in a row
// (chance below 2^-200) mean repeated roots, whose images are never simple.
constexpr int kMaxStalledRounds = 32;
// The same bound for callers that finish what the rounds leave by other means
// (find_roots, with the square-free part): a wrong stop (chance at most 1/87
// for two roots) costs time, never a root, and less than a further round.
constexpr int kFinishedStalledRounds = 1;

// Shifts a round draws before it gives up when each gives f(a) = 0. A draw
// hits one of the d roots with chance d/p < 1/4 (the grid needs 4d <= p − 1),
// so 40 misses in a row (chance below 2^-80) mean a faulty shift step or a
// generator that cannot move (generatorstuck).
constexpr int kMaxShiftDraws = 40;

// What rootsround returns instead of a root count.
constexpr LONG kRoundNoRoots = -1;  // g has no zero on the grid: f has no root
constexpr LONG kRoundNoShift = -2;  // no shift with f(a) != 0 could be drawn

// How the rounds ended.
enum class RoundsEnd {
  kComplete,        // every root of the factor was found
  kNoRoots,         // the factor left has no root in Z/pZ
  kRepeatedRoots,   // kMaxStalledRounds rounds without progress: repeated roots
  kGeneratorStuck,  // the generator cannot move (generatorstuck)
  kNoShift,         // the shift step gave f(a) = 0 for kMaxShiftDraws draws
  kCancelled,       // the cancellation hook asked the rounds to stop
};

// The grid size: the smallest m·2^i >= 2d, m the odd part of p − 1.
LONG getsonly(LONG d, LONG p);

// Words of transform workspace for a polynomial of degree n (the Graeffe
// transform) or a grid of n points (the evaluation): six times the smallest
// power of two above n; 3 for n <= 0.
LONG transformspace(LONG n);

// The timing report of a round: now() reads ticks, ticks_per_second converts
// differences to seconds, line() prints "<phase> = <elapsed>" in the caller's
// unit.
struct RoundTimer {
  double (*now)();
  double ticks_per_second;
  void (*line)(const char *phase, double start, double end);
};

// Wall-clock seconds from realtime, lines "<phase> = %8.3f s".
extern const RoundTimer kWallTimer;

// Steps of a round that need no transform: d = 0, a root at zero (written at
// *cursor and divided out: *f advances one word), d = 1 (its root written).
// Adds the roots written to *total and advances *cursor; returns true when
// nothing is left for a round.
bool rootstrivial(LONG **f, LONG *d, LONG **cursor, LONG p, LONG *total);

// The work arrays of a round (the roles named in roots64s). WE and WT are
// the extra workspaces of evaluations that run at the same time; null when
// the evaluations share W.
struct RoundArrays {
  LONG *shift, *prod, *G, *T, *E, *TV, *DV, *W, *WE, *WT;
};

// The steps a round delegates: the serial routines, or their parallel twins,
// which leave the same words.
struct RoundSteps {
  void (*shift)(LONG *f, LONG d, LONG a, LONG p);                     // f(x) -> f(x + a)
  void (*graeffe)(LONG *g, LONG *t, LONG d, int k, LONG *W, LONG p);  // k tangent steps
  // g = G, h = T and g′ at the s-th roots of unity into E, TV, DV; returns the
  // root of unity ω. May use d words at cursor and overwrite T.
  LONG (*evaluate)(const RoundArrays &A, LONG d, LONG s, LONG *cursor, LONG p);
  LONG (*extract)(const LONG *E, const LONG *T, const LONG *D, LONG s, int k, LONG a,
                  LONG omega, LONG *out, LONG p, recint R);       // as extractroots
  void (*lambda)(const LONG *R, LONG n, LONG *L, LONG p);        // as fastLambda
  int (*divide)(LONG *A, const LONG *B, LONG da, LONG db, LONG p);  // as FFTpoldiv64s
};

// The serial steps: changebase3, FFTtangGraeffe64s, three FFTbluestein64s
// evaluations in W, extractroots, fastLambda and FFTpoldiv64s.
extern const RoundSteps kSerialSteps;

// One round on the monic f of degree d >= 2 with f[0] != 0: shift by a random
// a with f(a) != 0, k tangent Graeffe steps, three evaluations at the s-th
// roots of unity, recovery of the roots whose images are simple (written at
// cursor, which needs room for s words when steps.extract writes one word per
// point), and f divided by their product into shift[r..d]. Prints the
// round's lines (its timing lines when timer is not null). Returns the number
// r of roots found, kRoundNoRoots after "No roots" when g has no zero on the
// grid, or kRoundNoShift after a line saying why no shift could be drawn.
LONG rootsround(const LONG *f, LONG d, LONG *cursor, LONG p, const RoundArrays &A,
                const RoundSteps &steps, const RoundTimer *timer);

// The timers of the first round and of the rounds after it; null prints no
// timing lines.
struct RoundTimers {
  const RoundTimer *first;
  const RoundTimer *later;
};

// Where the rounds stand: the current polynomial f of degree d, the cursor in
// the root list, the arrays (A.shift receives the next quotient), the timers
// of the next round, the roots found so far, the rounds in a row that found
// none although g had zeros, and how the rounds ended (once they have).
struct RoundsState {
  LONG *f;
  LONG d;
  LONG *roots;
  RoundArrays A;
  RoundTimers timers;
  LONG total;
  int stalled;
  RoundsEnd end = RoundsEnd::kComplete;
};

// After a round on st->f that returned r (rootsround): false when the rounds
// end (no zero, no shift, every root found, no progress — kMaxStalledRounds
// rounds, or one with a generator that cannot move, each with a diagnostic
// line —, or the cancellation hook asks to stop), with st->end telling
// which; otherwise moves st on to the quotient in A.shift[r..d], with storage
// (the array that held f from its first word) as the next shift area, and
// returns true.
bool roundsadvance(RoundsState *st, LONG *storage, LONG r);

// The rounds' cancellation hook: process-wide, polled by every round loop at
// each round boundary (after a round that leaves work for another, through
// roundsadvance). When poll(context) returns true the loop stops as after its
// last round and returns the roots found so far, printing nothing more. The
// default, a null poll, never stops; the caller that sets a hook puts the
// previous one back (currentroundscancel) when it is done.
using RoundsCancelPoll = bool (*)(void *context);
struct RoundsCancelHook {
  RoundsCancelPoll poll;
  void *context;
};
void setroundscancel(RoundsCancelHook hook);
RoundsCancelHook currentroundscancel();
// Polls the hook: whether the rounds should stop now.
bool roundscancelled();

// The rounds of rootsrec with the given steps and timers (for profiling, a
// timer on every round); how they ended goes to *end unless end is null.
LONG rootsloop(LONG *f, LONG d, LONG *roots, LONG p, RoundArrays A, const RoundSteps &steps,
               RoundTimers timers, RoundsEnd *end = nullptr);

// The rounds on the monic f of degree d with distinct roots (f is consumed):
// the roots are written at the cursor; returns their number. The arrays are
// those roots64s allocates; timing non-zero prints the first round's timings.
// Stops after kMaxStalledRounds rounds without progress (repeated roots).
LONG rootsrec(LONG *f, LONG d, LONG *roots, LONG p, LONG *shift, LONG *prod, LONG *G, LONG *T,
              LONG *E, LONG *TV, LONG *DV, LONG *W, int timing);

// The work arrays of a root finder entry.
struct RootsWork {
  LONG *cur;    // the current polynomial, a copy of f
  LONG *roots;  // the root list
  RoundArrays A;
};

// Allocates (array64s) every work array of an entry for f of degree d:
// five of d + 1 words, `workspaces` (1 or 3) transform workspaces, a root list
// of s + extra_roots words and three value arrays of s words; copies f and
// prints "<entry>: s = ", the workspace sizes and the space estimate. When an
// allocation throws (AllocationFailureThrows), the blocks already allocated
// are freed first.
RootsWork rootsworkalloc(const char *entry, const LONG *f, LONG d, LONG p, int workspaces,
                         LONG extra_roots);
void rootsworkfree(RootsWork *w);

// The arrays of rootsworkalloc owned for a scope: freed when it ends, also
// when an exception passes.
class RootsWorkScope {
 public:
  RootsWorkScope(const char *entry, const LONG *f, LONG d, LONG p, int workspaces,
                 LONG extra_roots)
      : work(rootsworkalloc(entry, f, d, p, workspaces, extra_roots)) {}
  ~RootsWorkScope() { rootsworkfree(&work); }
  RootsWorkScope(const RootsWorkScope &) = delete;
  RootsWorkScope &operator=(const RootsWorkScope &) = delete;
  RootsWork work;
};

// All roots of the monic f of degree d >= 0 with distinct roots, into R (at
// least d words); returns their number. f is not changed. Allocates every work
// array once and prints the sizes and the space estimate.
LONG roots64s(const LONG *f, LONG d, LONG *R, LONG p);
// The same, telling how the rounds ended through *end.
LONG roots64s(const LONG *f, LONG d, LONG *R, LONG p, RoundsEnd *end);

// ---------------------------------------------------------------------------
// The parallel root finder (graeffe_parallel, on the pool the calling thread
// runs in): roots64s's rounds, shifts and roots in the same order for the
// same generator state, whatever the number of workers.

// Rounds of at most this degree run serially (rootsrec), to the end.
constexpr LONG kRootsParMaxSerialDegree = 199999;
// rootsblocks makes one serial pass for at most this many points.
constexpr LONG kRootsBlocksMaxSerial = 199999;
// The points of one extraction block.
constexpr LONG kRootsBlock = 100000;

// The roots at the points j < s as extractroots (the same list and result:
// −1 when no E[j] is zero), 0 for s <= 0. Runs rootsblock on blocks of
// kRootsBlock points at the same time, writing one word per point at out,
// then packs: out needs s words.
LONG rootsblocks(const LONG *E, const LONG *T, const LONG *D, LONG s, int k, LONG a, LONG omega,
                 LONG *out, LONG p, recint R);

// One block for rootsblocks: rootsblock with the same arguments.
LONG rootsblockpar(const LONG *E, const LONG *T, const LONG *D, LONG count, int k, LONG a,
                   LONG omega, LONG x0, LONG *out, LONG p, recint R);

// The rounds as rootsrec, with the two extra evaluation workspaces WE and WT
// (as W): a round of degree above kRootsParMaxSerialDegree runs its steps in
// parallel ("calling parallel rootsrec"), a smaller one hands all the rest to
// rootsrec ("calling serial rootsrec"). roots needs s + d words (s the grid
// of this degree): the extraction writes one word per point at the cursor.
LONG rootsrecpar(LONG *f, LONG d, LONG *roots, LONG p, LONG *shift, LONG *prod, LONG *G, LONG *T,
                 LONG *E, LONG *TV, LONG *DV, LONG *W, LONG *WE, LONG *WT, int timing);

// The rounds of rootsrecpar with the given timers (for profiling); the rounds
// handed to the serial loop keep them. How they ended goes to *end unless end
// is null.
LONG rootslooppar(LONG *f, LONG d, LONG *roots, LONG p, RoundArrays A, RoundTimers timers,
                  RoundsEnd *end = nullptr);

// All roots of the monic f of degree d >= 0 with distinct roots, as roots64s,
// into R (at least d words); returns their number. f is not changed.
LONG roots64spar(const LONG *f, LONG d, LONG *R, LONG p);
// The same, telling how the rounds ended through *end.
LONG roots64spar(const LONG *f, LONG d, LONG *R, LONG p, RoundsEnd *end);

}  // namespace graeffe
