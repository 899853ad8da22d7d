// The tangent Graeffe steps and Bluestein evaluations written once over
// their execution (GraeffeExec), behind the named routines of
// graeffe_transform.h and the lean rounds.
#pragma once

#include "graeffe/classic/graeffe_transform.h"
#include "internal/fast_exec.h"
#include "internal/ntt_engine.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// The k steps written once, for every layout and execution.
//
// The first values at the 2L-th roots of unity come from two transforms of
// size L (f and f twisted by ω^l: the first level of the transform of size
// 2L, since f has degree < L), so every transform has size L and reads one
// table, the engine's of size L for ω², which the caller holds; the twist
// between the steps takes its factors λ·ω^l as it goes, or from a table of L
// words where the caller has them.

// The twist between the backward and the next forward transform of a step:
// X[l] <- X[(L − l) mod L]·c_l, c_l = start·ratio^l (start = λ, ratio = ω).
struct LeanTwist {
  LONG start, ratio;
  FixedFactor by_ratio, by_inverse;
  LeanTwist(LONG start_, LONG ratio_, LONG p)
      : start(start_), ratio(ratio_), by_ratio(ratio_, p), by_inverse(modinv64s(ratio_, p), p) {}
};

// The twist on the pairs (l, L − l), l0 <= l < l1 inside [1, L/2), and on
// the two positions that pair with themselves, 0 and L/2. Disjoint ranges
// may run at the same time; X in [0, p), R = recip1(p).
void lean_reflect_and_scale(LONG *X, LONG L, const LeanTwist &twist, LONG l0, LONG l1, LONG p,
                            recint R);
void lean_reflect_and_scale_ends(LONG *X, LONG L, const LeanTwist &twist, LONG p, recint R);

// The twist of the steps: its factors by running powers, and the same
// factors C[l] = λ·ω^l (l < L) as a table where the caller has L words for
// it (null otherwise). On one thread the table saves a product per word; the
// pool's fused half step takes the powers.
struct GraeffeTwist {
  LeanTwist powers;
  const LONG *table;
};

// How the steps and the evaluations run: the Exec of the element-wise
// passes with the transforms (fast), and the kernels that differ between one
// thread and a pool. pairs is FFTtangGraeffeWork on L pairs; half_step(L, X,
// T, twist, p) is the half of a step after the products, from the L products
// at X to the odd half X + L: FFT64s2 of them, and unless twist is null the
// twist and FFT64s1 (T the table of size L). Both leave the serial words.
// make_table is MakeW64, for the evaluation's convolutions.
struct GraeffeExec {
  FastExec fast;
  void (*pairs)(LONG L, LONG *F, LONG *T, LONG p, recint R);
  void (*half_step)(LONG L, LONG *X, TwiddleTable T, const GraeffeTwist *twist, LONG p);
  void (*make_table)(LONG n, LONG w, LONG *W, LONG p);
};
// On the calling thread.
extern const GraeffeExec kSerialGraeffeExec;
// The parallel layer's (graeffe_parallel): the pool the calling thread runs
// in, the pairs in pieces octave by octave, the fused half steps of lean.h.
GraeffeExec graeffe_exec_on_pool();

// The k-fold tangent Graeffe transform (k >= 1, the plan's d) inside Z (4L
// words): f (d + 1 words) at Z and t (d words) at Z + 2L on entry, the words
// above them not read; `table` the engine's table of size L for ω². g and h
// go to g[0 … d] and h[0 … d − 1], which may be Z and Z + 2L or lie apart
// from Z. twist_table: L words apart from Z for the twist's table, or null
// (the powers run). The words of FFTtangGraeffe64s for every execution.
void tangent_graeffe_steps(const GraeffeExec &x, const TangGraeffePlan &plan, LONG d, int k,
                           LONG *Z, TwiddleTable table, LONG *g, LONG *h, LONG *twist_table,
                           LONG p);

// The engine's table of size L for ω² (ω = plan.omega), held.
CachedTwiddles tangent_graeffe_table(const TangGraeffePlan &plan, LONG p);

// FFTtangGraeffe64s on x, its checks naming `entry`: f and t are copied into
// the first 4L words of W and the steps write g and h back over them; on one
// thread the twist's table takes the next L words.
void tangent_graeffe(const GraeffeExec &x, LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p,
                     const char *entry);

// X[j] = source[j]·ratio^j for o <= j < o + count (source may be X), from
// the piece's own power ratio^o; by_ratio holds the ratio. Pieces may run at
// the same time.
void geometric_scale(const LONG *source, LONG *X, LONG o, LONG count, LONG ratio,
                     const FixedFactor &by_ratio, LONG p, recint R);

// FFTbluestein64s, FFTbluesteinChirp64s and FFTbluesteinEval64s on x (their
// parallel forms on the pool's): the same arguments, words and lines; the
// element-wise steps in pieces on x.fast.exec, the table made by
// x.make_table, the transforms on the calling thread or split. On a pool, s
// up to kBluesteinParMaxSerialPoints points runs on the calling thread.
LONG bluestein_evaluate(const GraeffeExec &x, const LONG *f, LONG d, LONG s, LONG *out, LONG *W,
                        LONG p);
BluesteinChirp bluestein_chirp(const GraeffeExec &x, LONG s, LONG dmax, LONG *C, LONG *W, LONG p);
void bluestein_evaluate_with(const GraeffeExec &x, const BluesteinChirp &c, const LONG *f, LONG d,
                             LONG *out, LONG *X, LONG p);

// The three evaluations of a round with one chirp: g (degree d), its tangent
// h and its derivative g′ (degree d − 1 each) at the s points into E, TV and
// DV (s words each); returns ω. Without WE and WT (null) they run in turn in
// W (3N words, N = FFTbluesteinSharedLength(s, d)), the chirp kept in DV
// until g′ overwrites it last; with them (3N words each, apart) at the same
// time on x's pool, the chirp above the scratch in WE. dg holds g′ (apart
// from the outputs), or is null in turn: g′ is then written over h once h's
// values are out. The words out are those of FFTbluestein64s.
LONG bluestein_evaluate_round(const GraeffeExec &x, const LONG *g, LONG *h, const LONG *dg, LONG d,
                              LONG s, LONG *E, LONG *TV, LONG *DV, LONG *W, LONG *WE, LONG *WT,
                              LONG p);

// The pieces of the parallel product step: L/kGraeffePairsPieces positions,
// within [kGraeffePairsMinRange, kGraeffePairsMaxRange]: small enough that the
// chain of octaves does not run nearly serially, large enough to cost no more
// than a task (bench/RESULTS.md).
constexpr LONG kGraeffePairsMinRange = 128;
constexpr LONG kGraeffePairsMaxRange = 1024;
constexpr LONG kGraeffePairsPieces = 512;
LONG graeffe_pairs_range(LONG L);

}  // namespace graeffe
