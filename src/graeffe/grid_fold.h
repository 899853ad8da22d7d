// The grid's fold on the vector kernels (grid_fold_avx2.cpp, four lanes;
// grid_fold_avx512.cpp, eight), chosen in grid.cpp by the level in use
// (graeffe/classic/ntt.h, VectorEngine).
//
// Horner in λ over `layers` layers of C words below the words in o:
// o[l] <- o[l]·λ + f[qC + l] for q = layers − 1 down to 0, over l0 <= l < l1
// (l1 − l0 a multiple of the lanes); quotient = floor(λ·2^64/p) (a
// FixedFactor's). In [0, p) / out [0, p), the words of the scalar steps.
// With ifma the 52-bit products for p < 2^50 (the core must have IFMA).
#pragma once

#include "graeffe/classic/field.h"

namespace graeffe::grid_detail {

void fold_avx2(const UINT64 *f, LONG C, LONG layers, UINT64 lambda, UINT64 quotient, UINT64 *o,
               LONG l0, LONG l1, UINT64 p);
void fold_avx512(const UINT64 *f, LONG C, LONG layers, UINT64 lambda, UINT64 quotient, UINT64 *o,
                 LONG l0, LONG l1, UINT64 p, bool ifma);

}  // namespace graeffe::grid_detail
