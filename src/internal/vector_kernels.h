// The vector kernels that other folders of the library call, behind the
// dispatcher of the transform engine (src/ntt/engine_choice.cpp): each runs
// the kernels of the level in use (VectorEngine, graeffe/classic/ntt.h) and
// gives the words of the scalar loops it replaces. The build itself stays generic
// x86-64: each kernel file sets its own target.
#pragma once

#include "internal/lazy_butterfly.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define GRAEFFE_VECTOR_ENGINES 1
#else
#define GRAEFFE_VECTOR_ENGINES 0
#endif

// The start and the end of a kernel file's target region: every function
// defined between them is compiled for the instruction set `features` (a
// string literal), the rest of the library stays generic x86-64. clang has
// no target pragma but the same attribute pushed onto every function.
#define GRAEFFE_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define GRAEFFE_TARGET_BEGIN(features) \
  GRAEFFE_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define GRAEFFE_TARGET_END GRAEFFE_PRAGMA(clang attribute pop)
#else
#define GRAEFFE_TARGET_BEGIN(features) GRAEFFE_PRAGMA(GCC push_options) GRAEFFE_PRAGMA(GCC target(features))
#define GRAEFFE_TARGET_END GRAEFFE_PRAGMA(GCC pop_options)
#endif

namespace graeffe::ntt_detail {

// Below this bound the eight-lane level with IFMA takes its products on 52
// bits.
constexpr u64 kIfmaPrimeBound = u64{1} << 50;

// Whether the transforms run vector kernels: the level in use is not the
// scalar one.
bool vector_engine_enabled();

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

}  // namespace graeffe::ntt_detail
