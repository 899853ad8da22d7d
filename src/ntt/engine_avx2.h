// The engine's vector kernels, four lanes (AVX2, engine_avx2.cpp) and eight
// (AVX-512, engine_avx512.cpp), behind one dispatcher (engine_choice.cpp)
// that runs the level chosen for the process (graeffe/classic/ntt.h, VectorEngine).
// The build itself stays generic x86-64: each kernel file sets its own
// target.
#pragma once

#include "internal/lazy_butterfly.h"
#include "internal/vector_kernels.h"

namespace graeffe::ntt_detail {

// Whether the eight-lane forward transform of 2^12 points runs in at most
// 0.85 of the four-lane one's time on this core (the level's choice where
// the processor's family does not settle it); the core must have AVX-512.
bool eight_lanes_measure_faster();

// Blocks from this many points up run on the vector kernels.
constexpr LONG kVectorMinPoints = 64;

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

void avx512_forward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p, bool ifma);
void avx512_backward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p, bool reduce,
                     bool ifma);
void avx512_forward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                           LONG j0, LONG j1, bool ifma);
void avx512_backward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                            LONG j0, LONG j1, bool reduce, bool ifma);
LONG avx512_tangent_pairs(LONG i0, LONG i1, u64 *F, u64 *T, const recint &R, bool ifma);
LONG avx512_reflect_twist(u64 *X, const u64 *C, LONG L, LONG l0, LONG l1, const recint &R,
                          bool ifma);
LONG avx512_products(const u64 *A, const u64 *B, LONG n, u64 *D, const recint &R);
LONG avx512_geometric_reflect(u64 *X, LONG L, LONG l0, LONG l1, u64 &rising, u64 &falling,
                              const FixedFactor &by_ratio, const FixedFactor &by_inverse,
                              const recint &R, bool ifma);
LONG avx512_scale(const u64 *X, LONG count, u64 w, u64 *D, u64 p, bool reversed);

}  // namespace graeffe::ntt_detail
