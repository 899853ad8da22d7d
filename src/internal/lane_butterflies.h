// The butterflies of WideButterflies and NarrowButterflies (lazy_butterfly.h)
// lane by lane, written once for the vector kernels over their modulus M_
// (internal/lanes_avx2.h, internal/lanes_avx512.h), which gives:
//   M_::V, the register, and M_::kLanes words in it;
//   M_::narrow: p < 2^62, the butterflies of NarrowButterflies;
//   M.p and M.two_p, the modulus and twice it in every lane;
//   M_::add, M_::sub, M_::load, M_::store, and M_::reduce_below(x, m):
//     x in [0, 2m) -> x mod m, for m = p or 2p below 2^63;
//   M.mul_lazy(x, t): a value in [0, 2p) congruent to x·w for the twiddles t
//     (any 64-bit x, or any x below 2^52 for the 52-bit products): the
//     product of graeffe/classic/field.h's mul_lazy, lane by lane.
// Each kernel file includes this header inside its own target region (the
// templates are compiled for its instruction set) after defining
// GRAEFFE_INLINE; the unnamed namespace keeps each file's instances its own.
#pragma once

#include "internal/lazy_butterfly.h"

namespace graeffe::ntt_detail {
namespace {

template <class M_>
GRAEFFE_INLINE typename M_::V reduce_once(typename M_::V x, const M_ &M) {
  return M_::reduce_below(x, M.p);
}

// x·w mod p lane by lane, the reduced form of M.mul_lazy.
template <class M_, class T_>
GRAEFFE_INLINE typename M_::V mul_reduced(typename M_::V x, const T_ &t, const M_ &M) {
  return reduce_once(M.mul_lazy(x, t), M);
}

template <class M_, class T_>
GRAEFFE_INLINE void dif(typename M_::V &a, typename M_::V &b, const T_ &t, const M_ &M) {
  using V = typename M_::V;
  if constexpr (M_::narrow) {
    const V x = a, y = b;
    a = M_::reduce_below(M_::add(x, y), M.two_p);
    b = M.mul_lazy(M_::sub(M_::add(x, M.two_p), y), t);
  } else {
    const V x = reduce_once(a, M), y = reduce_once(b, M);
    a = M_::add(x, y);
    b = M.mul_lazy(M_::sub(M_::add(x, M.p), y), t);
  }
}

template <class M_>
GRAEFFE_INLINE void dif_unit(typename M_::V &a, typename M_::V &b, const M_ &M) {
  using V = typename M_::V;
  if constexpr (M_::narrow) {
    const V x = a, y = b;
    a = M_::reduce_below(M_::add(x, y), M.two_p);
    b = M_::reduce_below(M_::sub(M_::add(x, M.two_p), y), M.two_p);
  } else {
    const V x = reduce_once(a, M), y = reduce_once(b, M);
    a = M_::add(x, y);
    b = M_::sub(M_::add(x, M.p), y);
  }
}

// (a + t, a − t) for t = b·w brought into [0, p) (wide) or [0, 2p)
// (narrow, with a in [0, 4p)).
template <bool kReduce, class M_>
GRAEFFE_INLINE void finish_dit(typename M_::V &a, typename M_::V &b, typename M_::V t,
                               const M_ &M) {
  using V = typename M_::V;
  const V m = M_::narrow ? M.two_p : M.p;
  const V x = M_::reduce_below(a, m);
  a = M_::add(x, t);
  b = M_::sub(M_::add(x, m), t);
  if constexpr (kReduce) {
    a = reduce_once(M_::narrow ? M_::reduce_below(a, m) : a, M);
    b = reduce_once(M_::narrow ? M_::reduce_below(b, m) : b, M);
  }
}

template <bool kReduce, class M_, class T_>
GRAEFFE_INLINE void dit(typename M_::V &a, typename M_::V &b, const T_ &t, const M_ &M) {
  const typename M_::V product = M.mul_lazy(b, t);
  finish_dit<kReduce>(a, b, M_::narrow ? product : reduce_once(product, M), M);
}

template <bool kReduce, class M_>
GRAEFFE_INLINE void dit_unit(typename M_::V &a, typename M_::V &b, const M_ &M) {
  finish_dit<kReduce>(a, b, M_::reduce_below(b, M_::narrow ? M.two_p : M.p), M);
}

// One level of a block of 2h points on the pairs (j, h + j), j0 <= j < j1,
// M_::kLanes pairs a step (j0, j1 and h multiples of it), with the level's
// twiddles from L (a kernel file's table levels: L.dif, L.times, L.dit at
// position j): dif_level and dit_level of engine.cpp lane by lane.
template <class L0, class M_>
void forward_level(LONG h, u64 *A, L0 L, LONG j0, LONG j1, const M_ &M) {
  for (LONG j = j0; j < j1; j += M_::kLanes) {
    typename M_::V a = M_::load(A + j), b = M_::load(A + h + j);
    L.dif(a, b, j, M);
    M_::store(A + j, a);
    M_::store(A + h + j, b);
  }
}

// The first level over pairs whose second word is zero: (x, 0) -> (x, x·w).
template <class L0, class M_>
void forward_level_of_zeros(LONG h, u64 *A, L0 L, LONG j0, LONG j1, const M_ &M) {
  for (LONG j = j0; j < j1; j += M_::kLanes) M_::store(A + h + j, L.times(M_::load(A + j), j, M));
}

template <bool kReduce, class L0, class M_>
void backward_level(LONG h, u64 *A, L0 L, LONG j0, LONG j1, const M_ &M) {
  for (LONG j = j0; j < j1; j += M_::kLanes) {
    typename M_::V a = M_::load(A + j), b = M_::load(A + h + j);
    L.template dit<kReduce>(a, b, j, M);
    M_::store(A + j, a);
    M_::store(A + h + j, b);
  }
}

// The sweeps a split transform runs over a block of n points on a kernel
// file's table levels L, for j0 <= j < j1: forward, `levels` 0 (the first
// level over zeros), 1 or 2; backward, 1 or 2, reduced with reduce. Two
// levels are the kernel file's own forward_two_levels and
// backward_two_levels (found at instantiation, by their arguments' types).
template <class L0, class M_>
void forward_levels_of_block(int levels, LONG n, u64 *A, L0 L, LONG j0, LONG j1, const M_ &M) {
  switch (levels) {
    case 0:
      forward_level_of_zeros(n / 2, A, L, j0, j1, M);
      break;
    case 1:
      forward_level(n / 2, A, L, j0, j1, M);
      break;
    default:
      forward_two_levels(n / 4, A, L, j0, j1, M);
      break;
  }
}

template <class L0, class M_>
void backward_levels_of_block(int levels, LONG n, u64 *A, L0 L, LONG j0, LONG j1, bool reduce,
                              const M_ &M) {
  const auto run = [&]<bool kReduce>() {
    levels == 1 ? backward_level<kReduce>(n / 2, A, L, j0, j1, M)
                : backward_two_levels<kReduce>(n / 4, A, L, j0, j1, M);
  };
  reduce ? run.template operator()<true>() : run.template operator()<false>();
}

}  // namespace
}  // namespace graeffe::ntt_detail
