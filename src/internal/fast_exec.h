// Fast arithmetic written once over its execution: the FastExec and the
// series kernels that the named serial and parallel routines of fastpoly.h
// run on.
#pragma once

#include <vector>

#include "graeffe/classic/exec.h"
#include "graeffe/classic/fastpoly.h"
#include "internal/ntt_engine.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// Execution.
//
// Each algorithm below is written once over a FastExec: the Exec that runs its
// element-wise passes and independent halves, and the transforms it runs on
// it. kSerialFastExec runs everything on the calling thread; the parallel
// layer's fast_exec_on_pool() splits the passes and the transforms over the
// pool the calling thread runs in. A routine leaves the same words on both;
// on a pool it runs whole on the calling thread below its cut-off (the
// kMulParMaxSerialSize family below), where a pool costs more than it saves.
void FFTinv64s(const LONG *A, LONG n, LONG *B, LONG *W, LONG p);  // below
struct FastExec {
  Exec exec;
  // FFT64s1 of the block A of n points with table T whose words from nonzero
  // on are zero (lazy_forward_zero_padded; nonzero >= n: the plain
  // transform), and FFT64s2 (lazy_backward).
  void (*forward)(LONG n, LONG *A, TwiddleTable T, LONG nonzero);
  void (*backward)(LONG n, LONG *A, TwiddleTable T, bool reduce);
  // The series inverse B = A^(−1) mod x^n with W of 5N words (FFTinv64s
  // unless given).
  void (*invert)(const LONG *A, LONG n, LONG *B, LONG *W, LONG p) = FFTinv64s;
};
extern const FastExec kSerialFastExec;
// The parallel layer's (graeffe_parallel): Exec::current() with the split
// transforms lazy_forward_zero_padded_par and lazy_backward_par, and
// FFTinv64spar.
FastExec fast_exec_on_pool();

// FFT64s1padded on x (FFT64s1paddedpar on the pool): above kFFT1ParMaxSerial
// points on a pool, x.forward on the engine's cached pairs of W.
void forward_zero_padded(const FastExec &x, LONG n, LONG *A, LONG filled, const LONG *W, LONG p,
                         recint R);

// FFTmul64s on x (FFTmul64spar on the pool): W holds
// fast_multiply_scratch(x, da + db) words, 3n serially or at or below the
// cut-off, 2n above it (the table then comes from the engine's cache).
int fast_multiply(const FastExec &x, const LONG *A, const LONG *B, LONG *D, int da, int db,
                  LONG *W, LONG p);
LONG fast_multiply_scratch(const FastExec &x, LONG dc);
// D = A·B (degrees da, db >= 0) on x: classical (polmul64s) by the rule of
// classical_product, else fast_multiply with W of fast_multiply_scratch(x,
// da + db) words.
int fast_product(const FastExec &x, const LONG *A, const LONG *B, LONG *D, LONG da, LONG db,
                 LONG *W, LONG p);
// FFTpolmul64s on x: classical, or fast_multiply with 6m words of its own.
int fast_multiply_allocating(const FastExec &x, const LONG *A, const LONG *B, LONG *D, LONG da,
                             LONG db, LONG p);

// The transforms, products and element-wise passes that inversion and
// division are made of. The routines above run the steps below with
// kSerialSeriesKernels; the parallel layer runs the same steps with kernels
// that split each piece over the workers, so both leave the same words.
struct SeriesKernels {
  void (*table)(LONG n, LONG w, LONG *W, LONG p);                     // MakeW64
  void (*forward)(LONG n, LONG *A, const LONG *W, LONG p, recint R);  // FFT64s1
  void (*inverse)(LONG n, LONG *A, const LONG *W, LONG p, recint R);  // FFT64s2
  void (*forward_two)(LONG n, LONG *A, LONG *B, const LONG *W, LONG p, recint R);  // on A and B
  void (*pointwise)(LONG *A, const LONG *B, LONG n, recint R);        // VECZIPMUL64s
  void (*pad)(LONG d, LONG n, LONG *T, const LONG *S);                 // polpad64s
  void (*copy)(const LONG *S, LONG *T, LONG n);                        // VECCOPY64s
  void (*fill)(LONG *V, LONG n, LONG x);                               // VECFILL64s
  void (*reverse)(const LONG *S, LONG n, LONG *T);                     // polrevcopy64s
  void (*negscale)(const LONG *S, LONG n, LONG x, LONG *T, LONG p, recint R);  // VECNEGSCAMUL64s
  void (*subtract)(LONG *A, const LONG *B, LONG n, LONG p);            // VECSUB64s
  int (*multiply)(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W,
                  LONG p);                                             // FFTmul64s
  void (*invert)(const LONG *A, LONG n, LONG *B, LONG *W, LONG p);     // FFTinv64s
};

extern const SeriesKernels kSerialSeriesKernels;

// FFTpolinvmod64s, FFTinv64s, FFTpoldivinp64s and FFTpoldiv64s (same
// arguments, scratch and lines) with the given kernels.
void invert_series_mod(const SeriesKernels &k, const LONG *A, LONG n, LONG N, LONG *B,
                       const LONG *w, const LONG *winv, LONG *S, LONG p);
// FFTinv64s and FFTinv64spar on x: the Newton steps on the engine's cached
// table of the root, the passes and transforms on x.
void inverse_series(const FastExec &x, const LONG *A, LONG n, LONG *B, LONG *W, LONG p);
int divide_in_place(const SeriesKernels &k, LONG *A, const LONG *B, LONG da, LONG db, LONG *Q,
                    LONG *W, LONG p);
int divide_allocating(const SeriesKernels &k, LONG *A, const LONG *B, LONG da, LONG db, LONG p);

// Division of A (degree da) by B (degree db >= 0, B[db] != 0) in place
// within S of `words` words, in chunks of c quotient coefficients from the
// top (the largest c whose chunk_division_scratch fits, halving from
// da − db + 1): with I = rev(B)^(−1) mod x^c (x.invert), each chunk is
// rev(its top c coefficients of the dividend)·I mod x^c, and B times it is
// taken off the dividend. The quotient ends at A[db … da], the remainder at
// A[0 … db − 1]; returns the remainder's normalised degree (−1 when exact),
// or da with A untouched when da < db. Classical (poldiv64s) by the rule of
// classical_division. words >= chunk_division_scratch(x, db, 1).
LONG divide_in_chunks(const FastExec &x, LONG *A, LONG da, const LONG *B, LONG db, LONG *S,
                      LONG words, LONG p);
// The words of S that chunks of c coefficients need: the inverse (I, rev(B)
// and the 5N of x.invert, N >= c) or a chunk (I, the top, its product with
// I and the product's scratch, or the chunk, B times it and that product's).
LONG chunk_division_scratch(const FastExec &x, LONG db, LONG c);

// fastLambda and fastLambdarec on x (fastLambdapar and fastLambdarecpar on
// the pool). On a pool, a node of more than kLambdaParMaxSerialRoots roots
// runs its children at the same time with the upper halves of L, T and W for
// the right one: L and T then both hold ts words and W holds ws (6m at the
// root), and product_tree builds the product in a second tree area and
// copies it to L. Serially, or below that, ws is not read.
void product_tree(const FastExec &x, const LONG *R, LONG n, LONG *L, LONG p);
void product_tree_node(const FastExec &x, const LONG *R, LONG n, LONG *L, LONG *T, LONG ts,
                       LONG *W, LONG ws, LONG p);

// changebase3 on x (changebase3par on the pool): the weighting by factorials,
// the series and the division by factorials in pieces of
// x.exec.range_length(d + 1) indices, each from its own running values
// (taylor_shift_starts), the product by fast_multiply_allocating.
void taylor_shift(const FastExec &x, LONG *f, LONG d, LONG a, LONG p);
// The start values of the pieces of the shift's passes over the indices
// 0 … d < p, piece b = [b·length, min((b + 1)·length, d + 1)):
// fact[b] = (i0 − 1)! with i0 = max(b·length, 1), and inv[b] = 1/(i1 − 1)!
// with i1 the piece's end (ceil((d + 1)/length) words each; the products of
// the pieces' integers in pieces on ex). Returns d!.
LONG taylor_shift_starts(const Exec &ex, LONG d, LONG length, LONG *fact, LONG *inv, LONG p,
                         recint R);

// The passes of the shift by the exponential series, shared by taylor_shift
// and the rounds' shift in their region: with the weighted F_j = f_j·j! and
// the reversed series E[d − i] = a^i/i!, coefficient k of f(x + a) is
// coefficient d + k of F·E divided by k!. The indices 0 … d < p run in the
// pieces of ex.range_length(d + 1), each from its own running values; one
// piece needs no start values (its weighting's running product is d!).
class TaylorShiftPieces {
 public:
  TaylorShiftPieces(const Exec &ex, LONG d, LONG p, recint R);
  // piece(o, count) over the pieces, at once on a pool.
  template <class Piece>
  void each(Piece &&piece) const {
    ex_.for_ranges(d_ + 1, length_, piece);
  }
  // F[i] = f_i·i! and E[d − i] = a^i/i! for i in the piece [o, o + count) (F
  // may be f).
  void weight(const LONG *f, LONG *F, LONG *E, LONG a, LONG o, LONG count) const;
  // f_k = G[d + k]/k! for k in the piece (f may not overlap G[d …]).
  void unweight(const LONG *G, LONG *f, LONG o, LONG count) const;

 private:
  const Exec &ex_;
  LONG d_, p_, length_;
  recint R_;
  // fact[b], then inv[b], of taylor_shift_starts; one piece: inv[0] = 1/d!,
  // written by its weighting.
  mutable std::vector<LONG> starts_;
};

extern const SeriesKernels kParallelSeriesKernels;

}  // namespace graeffe
