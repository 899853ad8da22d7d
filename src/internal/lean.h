// The memory-lean rounds behind find_roots: evaluation on the grid of the
// s-th roots of unity in cosets (no convolution, no array of s values), and
// the rounds of the root finder inside one work region sized once.
//
// Common rules: p an odd prime < 2^63 whose p − 1 holds the sizes used;
// coefficients in [0, p). The routines allocate nothing unless said.
#pragma once

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "graeffe/classic/field.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/roots.h"
#include "internal/graeffe_exec.h"
#include "internal/ntt_engine.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// Evaluation on the grid.
//
// The s points ω^j (ω = getomega64s(p, s), the ω of FFTbluestein64s) fall into
// `blocks` = s/C cosets of C points, C a power of two dividing s: block c
// holds ω^c·ζ^t, t < C, ζ = ω^blocks. Position i of a block's values holds
// the point with t = rev(i) (the bit-reversed order of FFT64s1).
struct GridPlan {
  LONG s = 0;       // the points
  LONG block = 1;   // C, points per block
  LONG blocks = 0;  // s / C
  LONG omega = 0;   // a primitive s-th root of unity
  LONG zeta = 0;    // ω^blocks, a primitive C-th root of unity
};

// The largest block for s points: the power of two in s.
LONG grid_largest_block(LONG s);

// The plan for s points in blocks of `block` (a power of two dividing s;
// s | p − 1, not checked).
GridPlan grid_plan(LONG s, LONG block, LONG p);

// The twiddle table of the block transforms: MakeW64(C, ζ), max(C − 1, 1) words.
void grid_table(const GridPlan &plan, LONG *table, LONG p);

// out[i] (C words) = f(x_i) at the points of block c in the order above; f of
// degree e (any e >= −1), table from grid_table, R = recip1(p).
void grid_block_values(const LONG *f, LONG e, const GridPlan &plan, LONG c, const LONG *table,
                       LONG *out, LONG p, recint R);

// The folds of f (degree e >= −1) modulo x^C − λ_w, w < count:
// out_w[l] = Σ_q f_(qC+l)·λ_w^q for l0 <= l < l1 (l1 <= C), by Horner over
// the layers of C coefficients from the top one (which may be partial); the
// words outside [l0, l1) are left as they are. λ_w in [0, p).
void grid_fold(const LONG *f, LONG e, LONG C, const LONG *lambda, LONG *const *out, int count,
               LONG l0, LONG l1, LONG p);

// One block of the grid whose fold is made elsewhere (the rounds spread over
// several processes sum each block's folds of their pieces of f): V (C words)
// the fold of f modulo x^C − λ_c (λ_c = ω^(cC)) in, the values of block c out,
// as grid_block_values gives them.
void grid_values_of_fold(LONG *V, const GridPlan &plan, LONG c, const LONG *table, LONG p,
                         recint R);

// The roots at the simple zeros of block c from its values V, TV, DV of g, h
// and g′ (C words each, overwritten) into out (at most C words), as grid_roots
// finds them there (r = 2^k·z·g′(z)/h(z) + a); returns their number.
LONG grid_block_roots(int k, LONG a, const GridPlan &plan, LONG c, const LONG *table, LONG *V,
                      LONG *TV, LONG *DV, LONG *out, LONG p, recint R);

// The point of position i of block c.
LONG grid_point(const GridPlan &plan, LONG c, LONG i, const LONG *table, LONG p);

// A round's polynomials on the grid: g of degree d (after k tangent Graeffe
// steps on f(x + a)), its tangent h and its derivative g′ (d words each).
struct GridPolys {
  const LONG *g, *h, *dg;
  LONG d;
  int k;
  LONG a;
};

// Words of scratch grid_roots needs with `slots` blocks at a time.
LONG grid_roots_scratch(const GridPlan &plan, int slots);

// The roots of f recovered at the simple zeros of g on the grid (as
// extractroots: r = 2^k·z·g′(z)/h(z) + a), written to out in block order;
// returns their number, or −1 when g has no zero on the grid. Blocks without
// a zero of g skip h and g′. Up to `slots` blocks run at the same time (on
// the calling pool), each with 4C words of the scratch; the list does not
// depend on slots. out needs one word per simple zero (d words suffice).
LONG grid_roots(const GridPolys &in, const GridPlan &plan, LONG *scratch, int slots, LONG *out,
                LONG p);

// ---------------------------------------------------------------------------
// The transforms of the Graeffe steps on the pool (call them inside
// run_with_workers). Blocks of `leaf` points (a power of two, at least 1) run
// serially on the engine; above them four levels run per sweep over memory
// where the sizes allow, and the words out are those of FFT64s1 and FFT64s2
// for every leaf and worker count. n, L powers of two; T the engine's table
// of size n (or L); inputs in [0, 2p), outputs in [0, p).

// The serial blocks for transforms of n points: the power of two nearest
// below one piece of for_ranges, within [kLeanTransformMinLeaf,
// kLeanTransformMaxLeaf] (the largest keeps a block inside a core's L2).
inline constexpr LONG kLeanTransformMinLeaf = LONG{1} << 10;
inline constexpr LONG kLeanTransformMaxLeaf = LONG{1} << 16;
LONG lean_transform_leaf(LONG n);

// FFT64s1 of A in place.
void lean_forward(LONG n, LONG *A, TwiddleTable T, LONG leaf);

// A = FFT64s2 of S (S may be A; otherwise the n words of S are copied in by
// the serial blocks and left as they are).
void lean_backward(LONG n, const LONG *S, LONG *A, TwiddleTable T, LONG leaf);

// The twist between the steps, LeanTwist and lean_reflect_and_scale, is in
// internal/graeffe_exec.h with the steps that use it on one thread.

// X = FFT64s1 of the twist of FFT64s2 of S (L words each, apart): the half
// of a tangent Graeffe step after its products, with the top two levels of
// both transforms and the twist in one sweep once L >= 4·leaf.
void lean_twisted_step(LONG L, const LONG *S, LONG *X, TwiddleTable T, const LeanTwist &twist,
                       LONG leaf, LONG p);

// ---------------------------------------------------------------------------
// The rounds.

// Words beyond the region and the list that a search may hold (per-wave
// counts, small products, the classical methods' scratch below degree 3000).
inline constexpr LONG kLeanRoundsSlackWords = LONG{1} << 16;

// Words of the work region for a first round of degree d over p (0 for
// d < 2): the largest of the phases laid out in src/roots/lean_rounds.cpp,
// 4L to 6L (L the smallest power of two > d; the product tree of d roots at
// most); more when the odd part of p − 1 is so large that the evaluations go
// by Bluestein convolutions (cheaper than the folds over s/C blocks then).
// Only the words the phases of the actual rounds need become resident.
LONG lean_region_words(LONG d, LONG p);

// The quotient q = f/∏(x − roots[i]) (m distinct roots of the monic f of
// degree d, 0 < m < d, d − m + 1 >= 4) by its values on a coset c·⟨ω⟩ of the
// N-th roots of unity (N the power of two above d − m): q into f[m … d],
// f[0 … m − 1] left as they are. The cosets tried are c = c0·g0^t for t <
// kQuotientCosets (g0 = getprimelem64s(p), c0 = kQuotientCosetStart mod p, or
// g0 where that is 0), the first on which no root lies. scratch:
// lean_quotient_by_values_words(d, m) words, apart from f and roots. Returns
// false, f untouched, when each coset tried holds one of the roots; throws
// std::runtime_error when the roots' product does not divide f. parallel runs
// on the calling pool (inside run_with_workers).
inline constexpr UINT64 kQuotientCosetStart = 0x9E3779B97F4A7C15;
inline constexpr int kQuotientCosets = 4;
LONG lean_quotient_by_values_words(LONG d, LONG m);
bool lean_quotient_by_values(LONG *f, LONG d, const LONG *roots, LONG m, LONG *scratch,
                             bool parallel, LONG p);

// F[i] = F[i]/D[i] for i < n (every D[i] nonzero) on ex, one inversion per
// piece of for_ranges; Q (n words) is scratch.
void divide_values(const Exec &ex, LONG *F, const LONG *D, LONG *Q, LONG n, LONG p);

// The peak bytes of lean_rounds on a polynomial of degree d over p: the
// region, the transform engine's cached twiddle tables (two of at most L
// points), the list of d + 1 words and the slack.
LONG lean_rounds_bytes(LONG d, LONG p);

struct LeanRoundsOutcome {
  std::vector<LONG> found;      // the roots found, in the order of the rounds
  std::vector<LONG> rest;       // the monic factor left, g / ∏(x − r)
  bool no_roots = false;        // the last round found no zero of its image on the grid
  bool repeated_roots = false;  // stall_limit rounds in a row found no root
  bool cancelled = false;       // cancel asked the rounds to stop
};

// The rounds of rootsrec on the monic g (degree e = g.size() − 1 >= 2,
// g(0) != 0): the same shifts (drawn from the global generator), grids and
// roots per round, the roots found and the factor they leave. workers > 1
// runs the steps' parallel twins (call it inside run_with_workers); the
// result is the same. Reports per round its sizes line, its roots line and
// "round N: degree d, r roots found, time t s". Stops as rootsrec does (every
// root found, "No roots", or stall_limit rounds in a row without progress,
// with rootsrec's line). cancel, when set, is polled at every boundary
// between two rounds; true stops the rounds there, with what they found so
// far and cancelled set. Allocates the list and the region once; throws
// std::runtime_error if a division by the roots found is not exact, or after
// kMaxShiftDraws (roots.h) shifts that all hit a root.
LeanRoundsOutcome lean_rounds(std::span<const LONG> g, LONG p, int workers,
                              const std::function<bool()> &cancel = {},
                              int stall_limit = kMaxStalledRounds);

// The same on g's own words: they become the list (and then `found`), so the
// search holds no second copy of the polynomial.
LeanRoundsOutcome lean_rounds(std::vector<LONG> &&g, LONG p, int workers,
                              const std::function<bool()> &cancel = {},
                              int stall_limit = kMaxStalledRounds);

}  // namespace graeffe
