// One round of the tangent Graeffe root finder with the polynomial spread
// over the ranks of a communicator: the phases of run_round (roots.h) on
// balanced blocks, so that no rank ever holds more than its share of it.
//
//   shift    f(x + a) by the distributed Taylor shift; f(a) != 0 read on the
//            rank holding the constant term and broadcast.
//   graeffe  the k tangent Graeffe steps on g = f(x + a) and h = g′, each
//            step two forward transforms of 2L points and two inverse ones
//            of L points (four-step transforms across the ranks), the
//            products local in the transform domain (see below); then g′.
//   roots    the grid of s points in blocks of C (lean.h's GridPlan), block
//            c owned by rank c mod R: each rank folds its coefficients of g
//            modulo x^C − λ_c, the folds are summed on the owner, which
//            transforms them and counts the zeros; for the blocks with a zero
//            the same for h and g′, and the owner extracts the roots. The
//            roots stay on the rank that found them.
//   divide   f divided by the product of the roots found (see divide()).
//
// The Graeffe steps' layouts. A vector of n = A·B words in the column layout
// (A, B) of four_step.h has column j1 < A (the words j1 + A·j2) on the rank
// of block_of(A, R, ·). A step takes g and h of degree < L in the layout
// (A, B) of L words: padded to (A, 2B) (the words above L are zero), the
// forward transform (fast A, slow 2B) leaves the values at ω^j, j = k2 +
// 2B·k1, on the rows' ranks, so g(−x) at ω^(j + L) (k1 + A/2) is on the same
// rank: G = g(x)·g(−x) and H = g(x)·h(−x) + h(x)·g(−x) at ω^(2j), j < L, are
// local and already in the column layout (2B, A/2) of L values, and the
// inverse transform (fast 2B, slow A/2) of root ω^(−2) gives L·G and L·H in
// the layout (A/2, 2B). Every step halves A; when A/2 would fall below the
// rank count the polynomials go back to the starting layout (two more
// exchanges). The common factor L^t of g and h changes neither the zeros of
// g nor the ratio g′/h the roots are read from.
#pragma once

#include <mpi.h>

#include <vector>

#include "graeffe/classic/exec.h"
#include "graeffe/classic/field.h"
#include "graeffe/classic/roots.h"
#include "internal/round_engine.h"

namespace graeffe::mpi_detail {

// What this rank's rounds sent and how long they spent in messages (waiting
// included).
struct RoundTraffic {
  LONG bytes_sent = 0;
  double communication_seconds = 0;
  // The seconds of the phases: the shift, the Graeffe steps, the grid, the
  // quotient.
  double phase_seconds[4] = {0, 0, 0, 0};
};

// Sums of vectors of field elements across the ranks (an MPI operation of
// addition mod p).
class ModularSum {
 public:
  ModularSum(MPI_Comm comm, LONG p);
  ~ModularSum();
  ModularSum(const ModularSum &) = delete;
  ModularSum &operator=(const ModularSum &) = delete;
  // into (n words, on root only) = the sum mod p of every rank's in.
  void reduce(const LONG *in, LONG *into, LONG n, int root, RoundTraffic &traffic) const;

 private:
  MPI_Comm comm_;
  LONG p_;
  MPI_Op op_ = MPI_OP_NULL;
};

// The phases of one round on the monic f of degree d >= 2 with f(0) != 0,
// held in balanced blocks (f: this rank's block_of(d + 1, R, rank)). The
// roots this rank's grid blocks find are appended to `found`; after
// divide(r), f holds this rank's block of the quotient (degree d − r).
// Every rank runs run_round(phases, d, p) with the same generator state, so
// every rank draws the same shifts. Throws std::runtime_error as the lean
// rounds do (a division that is not exact, a generator that does not move).
class DistributedRound final : public RoundPhases {
 public:
  DistributedRound(MPI_Comm comm, const ModularSum &sum, std::vector<LONG> &f, LONG d,
                   std::vector<LONG> &found, const Exec &ex, LONG p, RoundTraffic &traffic);

  bool shift(LONG a) override;
  void graeffe(int k) override;
  LONG roots(LONG s, int k, LONG a) override;
  void divide(LONG r) override;
  void no_shift(bool stuck, LONG d) override;
  void phase_done(const char *phase) override;

 private:
  // The quotient f/Λ (Λ the product of the r roots found, degree e = d − r)
  // by its values on a coset c·⟨ω⟩ of N >= e + 1 points (CosetValues): the
  // values of f, and those of each rank's product Λ_q of its roots (spread
  // into balanced blocks first) multiplied together, divided pointwise, one
  // interpolation back. c runs through the cosets of the lean rounds until
  // no root lies on one (false after kQuotientCosets). The words above e of
  // the interpolant must be zero and word e one, else the roots found do not
  // divide f (std::runtime_error on every rank).
  bool quotient_by_values(LONG r);
  // The fallback: f and the roots gathered on rank 0 and divided there (for
  // small primes only, where every coset tried holds a root).
  void quotient_gathered(LONG r);
  void multiply_values(LONG *D, const LONG *V, LONG n) const;

  MPI_Comm comm_;
  const ModularSum &sum_;
  int rank_, ranks_;
  std::vector<LONG> &f_;
  LONG d_;
  std::vector<LONG> &found_;
  std::size_t found_before_;
  const Exec &ex_;
  LONG p_;
  recint R_;
  RoundTraffic &traffic_;
  LONG L_;
  double mark_;    // the end of the last phase
  int phase_ = 0;  // the phases ended so far
  // g, h and g′ in the balanced blocks of d + 1 words (the top words of h
  // and g′ zero).
  std::vector<LONG> g_, h_, dg_;
};

// The grid's block for s points at degree d on R ranks: the largest power of
// two dividing s whose buffers (about 6 blocks on the owner) stay within the
// rank's share.
LONG distributed_grid_block(LONG s, LONG d, int ranks);

// This rank's peak words in a round of degree d on R ranks, beside f's
// block and the roots found: the largest phase, about max(8L, 6L + 6d)/R (L
// the power of two above d: the shift's product of 2L points, the Graeffe
// steps' values at 2L points, the quotient's coset values and root products).
LONG distributed_round_words(LONG d, LONG p, int ranks);

}  // namespace graeffe::mpi_detail
