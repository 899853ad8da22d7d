// Graeffe transforms and evaluation at all s-th roots of unity.
//
// The Graeffe transform of f (degree d) is g with g(x²) = (−1)^d·f(x)·f(−x):
// its roots are the squares of those of f. The tangent transform carries a
// second polynomial t along (f + ε·t with ε² = 0), so one step maps (f, t) to
// (g, h) with h(x²) = (−1)^d·(t(x)·f(−x) + f(x)·t(−x)). With t = f′, after k
// steps h(z) = 2^k·r^(2^k − 1)·g′(z) at the image z = r^(2^k) of a simple
// root r, which is how the root finder recovers r.
//
// Bluestein's chirp transform turns the evaluation at the s-th roots of unity
// (s not a power of two) into one cyclic convolution of power-of-two length.
//
// Common rules: p an odd prime < 2^63; coefficients in [0, p) / results in
// [0, p). Fatal conditions print one line on standard output and exit with
// status 1.
#pragma once

#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/field.h"
#include "graeffe/classic/ntt.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// Tangent Graeffe transform. Sizes: L = the smallest power of two > d,
// n = 2L.

// Replaces f (d + 1 words) by its k-fold Graeffe transform g and t (d words)
// by the matching tangent h, all steps in the FFT domain inside W (at least
// 6L words; the first 5L are destroyed). The transform table is the engine's
// cached one of size L (made on a miss); nothing else is allocated. k = 0
// leaves f and t unchanged. Stops on d < 1, k < 0, or n not dividing p − 1.
void FFTtangGraeffe64s(LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p);

// The product step on L pairs of values at ±x held at (2i, 2i + 1) in F and T
// (2L words each): T[i] = T[2i]·F[2i+1] + T[2i+1]·F[2i], F[i] = F[2i]·F[2i+1]
// for i < L, in place; words L … 2L − 1 are left as they are. L <= 0: nothing.
void FFTtangGraeffeWork(LONG L, LONG *F, LONG *T, LONG p, recint R);

// ---------------------------------------------------------------------------
// The pieces of FFTtangGraeffe64s, shared with its parallel form: each works
// on a range of positions (the serial routine passes the whole range).

// The sizes and roots of a k-fold transform of degree d.
struct TangGraeffePlan {
  LONG L;       // the smallest power of two > d; the first transforms have size 2L
  LONG omega;   // a primitive 2L-th root of unity
  LONG lambda;  // σ·L^(−1), σ = (−1)^d: the scaling of the inverse transforms
};

// The plan of FFTtangGraeffe64s after its checks: d < 1, k < 0 (the line
// names `entry`) and 2L not dividing p − 1 print their line and exit with
// status 1.
TangGraeffePlan FFTtangGraeffePlan(LONG d, int k, LONG p, const char *entry);

// The product step of FFTtangGraeffeWork at the positions i0 <= i < i1 only.
// Position i reads 2i and 2i + 1, so the ranges of one octave [m, 2m) may run
// at the same time once every position below m is done.
void FFTtangGraeffePairs(LONG i0, LONG i1, LONG *F, LONG *T, LONG p, recint R);

// The scaling and twist between the inverse and the next forward transform
// of size L >= 2: X holds L·c_((L−l) mod L) at l (the inverse run with the
// forward table), C[l] = λ·ω^l. For the pairs (l, L − l) with l0 <= l < l1
// inside [0, L/2] (0 and L/2 pair with themselves): X[l] = C[l]·X[L − l] and
// X[L − l] = C[L − l]·X[l]. Disjoint ranges may run at the same time.
void FFTtangGraeffeTwist(LONG *X, const LONG *C, LONG L, LONG l0, LONG l1, recint R);

// ---------------------------------------------------------------------------
// The classical reference step and the plain Graeffe step.

// One tangent Graeffe step on f (d + 1 words) and t (d words) in place, by
// classical products; the reference for FFTtangGraeffe64s. Allocates and
// frees its own scratch (a negative d stops in array64s).
void tangGraeffe64s(LONG *f, LONG *t, LONG d, LONG p);

// One plain Graeffe step: g (d + 1 words) = the Graeffe transform of f, by
// natural-order transforms of size n inside W (at least 3n words, destroyed;
// n = 1 for d <= 0). Prints "Graeffe: d=…" on entry and "EXIT Graeffe" on
// exit; stops when n does not divide p − 1. f and g may be the same array.
void FFTgraeffe64s(const LONG *f, LONG *g, LONG d, LONG *W, LONG p);

// A[i] = 2·A[2i] mod p for i = 0 … ⌊m/2⌋ − 1 in increasing order (in place,
// forward); the other words are left as they are. m <= 1: nothing.
void compress64s(LONG *A, LONG m, LONG p);

// ---------------------------------------------------------------------------
// Evaluation at the s-th roots of unity.

// out[j] = f(ω^j) for j = 0 … s − 1 (out: s words, natural order), ω the
// primitive s-th root g0^((p−1)/s), g0 = getprimelem64s(p); returns ω. Needs
// −1 <= d < s (not checked). One cyclic convolution of length N (N = 2 for
// s = 1, else twice the smallest power of two >= max(s, 2)) inside W (at least
// 3N words, destroyed); out holds the chirp meanwhile; allocates nothing.
// Stops when s (s <= 0 included), 2s or N does not divide p − 1.
LONG FFTbluestein64s(const LONG *f, LONG d, LONG s, LONG *out, LONG *W, LONG p);

// The pieces of FFTbluestein64s, shared with its parallel form: each works on
// a range of indices, and disjoint ranges may run at the same time.

// The sizes and roots of an evaluation at s points.
struct BluesteinPlan {
  LONG h;      // a primitive 2s-th root of unity
  LONG omega;  // h², the primitive s-th root of unity of the points
  LONG N;      // the convolution length
  LONG w;      // a primitive N-th root of unity, the root of the transforms
};

// The plan of FFTbluestein64s after its checks, in its order: "s must divide
// p-1", "omega does not exist: s=…", "N must divide p-1", "omega does not
// exist: N=…", each with exit status 1.
BluesteinPlan FFTbluesteinPlan(LONG s, LONG p);

// W[j] = h^j and W[s + j] = −h^j = h^(s+j) for j0 <= j < j1 <= s: the powers
// of h that the chirps are read from (W: 2s words).
void FFTbluesteinPowers(LONG *W, LONG s, LONG h, LONG j0, LONG j1, LONG p, recint R);

// The chirps at m0 <= m < m1 <= s from the powers H (2s words): C[m] =
// h^(m² mod 2s) and B[m] = h^(−m² mod 2s), B[N − m] = B[m] too for m >= 1
// (the negative index, wrapped). C and B must not overlap H.
void FFTbluesteinChirps(const LONG *H, LONG s, LONG N, LONG m0, LONG m1, LONG *C, LONG *B);

// out[i] = out[i]·λ·X[(N − i) mod N] for i0 <= i < i1: the values from the
// inverse transform X of the convolution, run with the forward table (so
// index-reflected), λ = N^(−1).
void FFTbluesteinOut(LONG *out, const LONG *X, LONG N, LONG i0, LONG i1, LONG lambda, recint R);

// out[i] = C[i]·λ·X[(N − i) mod N] for i0 <= i < i1: FFTbluesteinOut with
// the chirp read from C (out may be C).
void FFTbluesteinRead(LONG *out, const LONG *C, const LONG *X, LONG N, LONG i0, LONG i1,
                      LONG lambda, recint R);

// FFTbluesteinChirps for a shorter convolution: B[N − m] = B[m] only for
// 1 <= m <= wrap (C[m] and B[m] for every m0 <= m < m1 as there).
void FFTbluesteinChirpsWrapped(const LONG *H, LONG s, LONG N, LONG wrap, LONG m0, LONG m1,
                               LONG *C, LONG *B);

// ---------------------------------------------------------------------------
// Several polynomials at the same s points with one chirp, made once (the
// chirp, the transform of the inverse chirp, the table): each polynomial of
// degree d <= dmax then costs two transforms of length N, the smallest power
// of two >= max(s + dmax, 2) (a cyclic length >= s + d aliases no output), at
// most FFTbluestein64s's. The words out are FFTbluestein64s's.

// The convolution length N above, for 0 <= dmax < s.
LONG FFTbluesteinSharedLength(LONG s, LONG dmax);

// The shared chirp of s points for degrees <= dmax.
struct BluesteinChirp {
  LONG s;        // the points
  LONG dmax;     // the largest degree it evaluates
  LONG N;        // FFTbluesteinSharedLength(s, dmax)
  LONG h;        // a primitive 2s-th root of unity
  LONG omega;    // h², the root of the points
  LONG w;        // a primitive N-th root of unity
  LONG lambda;   // N^(−1)
  recint R;      // recip1(p)
  LONG *table;   // W[0 … N − 1]: the twiddle table of size N for w
  LONG *B;       // W[2N … 3N − 1]: the transform of the inverse chirp
  LONG *C;       // s words: c_m = h^(m² mod 2s)
  LONG *scratch; // W[N … 2N − 1]: room for one evaluation at a time
};

// The sizes, roots and the layout of the chirp in C (s words) and W (3N
// words; the 3N words FFTbluestein64s needs always suffice); nothing written.
// The checks and lines of FFTbluesteinPlan.
BluesteinChirp FFTbluesteinChirpLayout(LONG s, LONG dmax, LONG *C, LONG *W, LONG p);

// The chirp of FFTbluesteinChirpLayout, made: C, the table and B written (W
// destroyed); allocates nothing.
BluesteinChirp FFTbluesteinChirp64s(LONG s, LONG dmax, LONG *C, LONG *W, LONG p);

// out[j] = f(ω^j) for j < s, f of degree d (−1 <= d <= c.dmax), with the
// chirp c; X: N words of scratch (c.scratch or any other). out (s words) may
// be c.C, which then is used up (the last evaluation with c, running alone);
// otherwise the chirp is read only, so evaluations with distinct out and X
// may run at the same time.
void FFTbluesteinEval64s(const BluesteinChirp &c, const LONG *f, LONG d, LONG *out, LONG *X,
                         LONG p);

// The reference: out[j] = f(ω^j) for j < s by one Horner evaluation per
// point; returns ω, or prints "p has no s'th root of unity" and returns 0
// (out untouched) when s does not divide p − 1. Needs d >= −1.
LONG bluestein64s(const LONG *f, int d, LONG s, LONG *out, LONG p);

// ---------------------------------------------------------------------------
// Parallel Graeffe transform and Bluestein evaluation (graeffe_parallel, on
// the pool the calling thread runs in): the serial twins' arguments, words,
// workspace layouts, checks and lines; nothing is allocated.

// FFTtangGraeffeWork on L pairs, in place, in pieces (each once the piece
// that writes the words it reads is done).
void FFTtangGraeffeWorkpar(LONG L, LONG *F, LONG *T, LONG p, recint R);
// FFTtangGraeffe64spar runs FFTtangGraeffe64s whole for n = 2L up to this
// (d <= 511; the products' cut-off).
constexpr LONG kGraeffeParMaxSerialSize = 1024;
// FFTbluestein64spar runs FFTbluestein64s whole up to this many points
// (bench/RESULTS.md).
constexpr LONG kBluesteinParMaxSerialPoints = 8191;

// FFTtangGraeffe64s (W at least 6L words): above the cut-off each step for f
// and t at once, each split, the product step in pieces. k = 0 leaves f and
// t unchanged; d < 1, k < 0 or n not dividing p − 1 print one line and exit
// with status 1.
void FFTtangGraeffe64spar(LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p);

// FFTbluestein64s (−1 <= d < s, W at least 3N words; returns ω): above the
// cut-off the two forward transforms at once, all three split, the passes in
// pieces.
LONG FFTbluestein64spar(const LONG *f, LONG d, LONG s, LONG *out, LONG *W, LONG p);

// FFTbluesteinChirp64s, word for word; above kBluesteinParMaxSerialPoints
// points the passes in pieces, the table and transform split.
BluesteinChirp FFTbluesteinChirp64spar(LONG s, LONG dmax, LONG *C, LONG *W, LONG p);

// FFTbluesteinEval64s, word for word; above kBluesteinParMaxSerialPoints
// points the transforms split, the passes in pieces.
void FFTbluesteinEval64spar(const BluesteinChirp &c, const LONG *f, LONG d, LONG *out, LONG *X,
                            LONG p);

}  // namespace graeffe
