// One round of the root finder written once over its phases, and the loop
// of rounds, behind roots64s, roots64spar and the lean rounds.
#pragma once

#include <optional>

#include "graeffe/classic/exec.h"
#include "graeffe/classic/roots.h"

namespace graeffe {

// The line of a stop after `rounds` rounds in a row without a root, the
// factor left of degree d.
void repeated_roots_line(int rounds, LONG d);

// The decision at the boundary after a round that returned r (its roots, or
// kRoundNoRoots, kRoundNoShift) on its factor of degree d, *stalled rounds
// in a row before it having found none (updated here): the end of the rounds,
// with its line where it has one (a stuck generator, repeated roots), or
// none to go on. stall_limit: the rounds in a row without a root that end
// them; with stop_when_stuck a round without roots from a generator that
// cannot move ends them at once; cancelled() is asked when they would go on.
// Both loops of rounds (roots64s' and the lean rounds') decide here.
struct RoundsRules {
  int stall_limit;
  bool stop_when_stuck;
  FunctionRef<bool()> cancelled;
};
std::optional<RoundsEnd> rounds_end(LONG r, LONG d, int *stalled, const RoundsRules &rules);

// ---------------------------------------------------------------------------
// One round, written once. Every round of the root finder runs the same
// phases in the same order: a random shift a with f(a) != 0, the grid
// (round_grid) and its sizes line, k tangent Graeffe steps on the shifted f
// and its derivative, the evaluation of g, h and g′ on the grid with the
// recovery of the roots whose images are simple, and the quotient of f by
// their product. The rounds of roots64s and the lean rounds (lean.h) differ
// in where the phases keep their words, how they evaluate and divide and
// what a failure does: their RoundPhases says that.
class RoundPhases {
 public:
  // f(x + a) into the phase's words; whether f(a) != 0.
  virtual bool shift(LONG a) = 0;
  // The k tangent Graeffe steps on the shifted f and its derivative.
  virtual void graeffe(int k) = 0;
  // The roots at the simple zeros of g on the grid of s points, written
  // where the round's roots go; their number, or −1 when g has no zero there.
  virtual LONG roots(LONG s, int k, LONG a) = 0;
  // f divided by the product of the r roots found, into the quotient's words.
  virtual void divide(LONG r) = 0;
  // The end of the phase named (for timing lines); by default nothing.
  virtual void phase_done(const char *phase) { (void)phase; }
  // No shift could be drawn: the generator cannot move (stuck), or each of
  // kMaxShiftDraws draws gave f(a) = 0. By default the line saying which.
  virtual void no_shift(bool stuck, LONG d);

 protected:
  ~RoundPhases() = default;
};

// The grid of a round: s·2^k = p − 1 with s the smallest m·2^i >= 2d (m the
// odd part of p − 1), so that the images r^(2^k) are s-th roots of unity and
// the grid has room for every root twice over.
LONG round_grid(LONG d, LONG p, int *k);

// One round of degree d >= 2 through `phases`: the shifts drawn from the
// global generator, the phases in order with the lines "ROOTS :: n=…  k=…
// s=…", "No roots" and "ROOTS :: r … roots found" and the phase ends "Base
// time", "Tangent Graeffe time", "Extract roots time". Returns the number r
// of roots found, kRoundNoRoots, or kRoundNoShift after phases.no_shift.
LONG run_round(RoundPhases &phases, LONG d, LONG p);

// The rounds of every loop: from st on, each round with the steps that
// steps_for(d) chooses for its degree d (which may print a line), through
// rootstrivial, rootsround and roundsadvance until the rounds end; returns
// the roots found by them and those counted in st.total, how they ended in
// st.end.
LONG rounds_loop(RoundsState &st, LONG p, FunctionRef<const RoundSteps &(LONG d)> steps_for);

}  // namespace graeffe
