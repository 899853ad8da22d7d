// The fold's Horner steps, written once for the vector kernels over their
// modulus M_ (the interface of internal/lane_butterflies.h). Each kernel file
// includes this inside its own target region, after its lanes header; the
// unnamed namespace keeps each file's instances its own.
#pragma once

#include "internal/lane_butterflies.h"

namespace graeffe::grid_detail {
namespace {

// Horner in λ over `layers` layers of C words below the words in o, over
// l0 <= l < l1 (whole registers): o·λ + layer in [0, 3p) for p < 2^62
// (mul_lazy takes any word), else the product brought into [0, p) first so
// the sum stays in [0, 2p); reduced at the end.
template <class M_, class T_>
void fold_layers(const UINT64 *f, LONG C, LONG layers, const T_ &lambda, UINT64 *o, LONG l0,
                 LONG l1, const M_ &M) {
  using V = typename M_::V;
  using ntt_detail::reduce_once;
  for (LONG q = layers - 1; q >= 0; q--) {
    const UINT64 *layer = f + q * C;
    for (LONG l = l0; l < l1; l += M_::kLanes) {
      const V x = M.mul_lazy(M_::load(o + l), lambda);
      M_::store(o + l, M_::add(M_::narrow ? x : reduce_once(x, M), M_::load(layer + l)));
    }
  }
  for (LONG l = l0; l < l1; l += M_::kLanes) {
    const V x = M_::load(o + l);
    M_::store(o + l, reduce_once(M_::narrow ? M_::reduce_below(x, M.two_p) : x, M));
  }
}

}  // namespace
}  // namespace graeffe::grid_detail
