// The engine's vector kernels, four lanes (AVX2, engine_avx2.cpp) and eight
// (AVX-512, engine_avx512.cpp), behind one dispatcher (engine_choice.cpp)
// that runs the level chosen for the process (graeffe/ntt.h, VectorEngine).
// The build itself stays generic x86-64: each kernel file sets its own
// target.
#pragma once

#include "internal/lazy_butterfly.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define GRAEFFE_VECTOR_ENGINES 1
#else
#define GRAEFFE_VECTOR_ENGINES 0
#endif

namespace graeffe::ntt_detail {

// Whether the transforms run vector kernels: the level in use is not the
// scalar one.
bool vector_engine_enabled();

// Whether the eight-lane forward transform of 2^12 points runs in at most
// 0.85 of the four-lane one's time on this core (the level's choice where
// the processor's family does not settle it); the core must have AVX-512.
bool eight_lanes_measure_faster();

// Blocks from this many points up run on the vector kernels.
constexpr LONG kVectorMinPoints = 64;

// Below this bound the eight-lane level with IFMA takes its products on 52
// bits.
constexpr u64 kIfmaPrimeBound = u64{1} << 50;

// The dispatching entry points, on the kernels of the level in use (not the
// scalar one).
//
// The transforms of lazy_forward and lazy_backward on a block of n >= 64
// points, in place, with the butterflies and bounds of with_butterflies(p):
// inputs in [0, 2p); forward out in [0, p), backward out in [0, p) with
// reduce, else [0, 2p) for p > 2^62 and [0, 4p) below. The table: with root == nullptr the
// stored pairs of MakeW64's table of size n; else those of the table of size
// n/2 for ω² and root the pair of ω (TwiddleTable's two layouts).
void vector_forward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p);
void vector_backward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p, bool reduce);

// The pieces lazy_forward_level (levels = 1) and lazy_forward_two_levels
// (levels = 2) on the block of n points, and the backward ones, over the
// positions j0 <= j < j1 (multiples of 4, and n/2 or n/4 one too); table as
// above. Bounds as the scalar pieces': forward in and out in [0, 2p);
// backward in and out in [0, 2p) for p > 2^62 and [0, 4p) below, out in
// [0, p) with reduce.
// levels = 0: the first level over pairs whose second word is zero,
// (x, 0) -> (x, x·w) (zero-padded input), only the second words written.
void vector_forward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                           LONG j0, LONG j1);
void vector_backward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                            LONG j0, LONG j1, bool reduce);

// Horner in λ over `layers` layers of C words below the words in o:
// o[l] <- o[l]·λ + f[qC + l] for q = layers − 1 down to 0, over
// l0 <= l < l1 (l1 − l0 a multiple of 4); quotient = floor(λ·2^64/p) (a
// FixedFactor's). In [0, p) / out [0, p), the words of the scalar steps.
void vector_fold(const u64 *f, LONG C, LONG layers, u64 lambda, u64 quotient, u64 *o, LONG l0,
                 LONG l1, u64 p);

// The products of FFTtangGraeffePairs and FFTtangGraeffeTwist on eight
// lanes, where the level in use has them: over the first positions of
// [i0, i1) (of [l0, l1) for the twist, 1 <= l0, l1 <= L/2), whole groups of
// 8 in the same order; the return value is where the scalar loop goes on
// (i0 or l0 on the other levels). The words of the scalar steps.
LONG vector_tangent_pairs(LONG i0, LONG i1, u64 *F, u64 *T, const recint &R);
LONG vector_reflect_twist(u64 *X, const u64 *C, LONG L, LONG l0, LONG l1, const recint &R);

// The lean rounds' reflection and scaling on eight lanes where the level in
// use has them: for l0 <= l < l1 <= L/2 in whole groups of 8, X[l] =
// X[L − l]·rising_l and X[L − l] = X[l]·falling_l with rising_l =
// rising·ratio^(l − l0) and falling_l = falling·ratio^(l0 − l) (by_ratio,
// by_inverse the products by ratio and its inverse); returns where the
// scalar loop goes on, rising and falling set to its values there.
LONG vector_geometric_reflect(u64 *X, LONG L, LONG l0, LONG l1, u64 &rising, u64 &falling,
                              const FixedFactor &by_ratio, const FixedFactor &by_inverse,
                              const recint &R);

// Element-wise products on eight lanes where the level in use has them, over
// the first count/8·8 words (the return value; 0 on the other levels), the
// words of the scalar loops:
// D[i] = mulrec64(A[i], B[i]) (D may be A or B);
// D[k] = X[k]·w mod p, or X[−k]·w mod p with reversed (X the word for k = 0,
// read downwards), for any 64-bit words X and w < p; D may be X unreversed.
LONG vector_products(const u64 *A, const u64 *B, LONG n, u64 *D, const recint &R);
LONG vector_scale(const u64 *X, LONG count, u64 w, u64 *D, u64 p, bool reversed);

// The kernels of each level, with the contracts above. The eight-lane ones
// take positions in multiples of 8, and with ifma the 52-bit products for
// p < kIfmaPrimeBound (the core must have IFMA; for the Graeffe products and
// the twists, whose words are in [0, p), the products of two words too).
void avx2_forward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p);
void avx2_backward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p, bool reduce);
void avx2_forward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                         LONG j0, LONG j1);
void avx2_backward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                          LONG j0, LONG j1, bool reduce);
void avx2_fold(const u64 *f, LONG C, LONG layers, u64 lambda, u64 quotient, u64 *o, LONG l0,
               LONG l1, u64 p);

void avx512_forward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p, bool ifma);
void avx512_backward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p, bool reduce,
                     bool ifma);
void avx512_forward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                           LONG j0, LONG j1, bool ifma);
void avx512_backward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                            LONG j0, LONG j1, bool reduce, bool ifma);
void avx512_fold(const u64 *f, LONG C, LONG layers, u64 lambda, u64 quotient, u64 *o, LONG l0,
                 LONG l1, u64 p, bool ifma);
LONG avx512_tangent_pairs(LONG i0, LONG i1, u64 *F, u64 *T, const recint &R, bool ifma);
LONG avx512_reflect_twist(u64 *X, const u64 *C, LONG L, LONG l0, LONG l1, const recint &R,
                          bool ifma);
LONG avx512_products(const u64 *A, const u64 *B, LONG n, u64 *D, const recint &R);
LONG avx512_geometric_reflect(u64 *X, LONG L, LONG l0, LONG l1, u64 &rising, u64 &falling,
                              const FixedFactor &by_ratio, const FixedFactor &by_inverse,
                              const recint &R, bool ifma);
LONG avx512_scale(const u64 *X, LONG count, u64 w, u64 *D, u64 p, bool reversed);

}  // namespace graeffe::ntt_detail
