// The butterflies of the lazy engine, for any odd p < 2^63.
//
// Products by a fixed twiddle w < p with its quotient w' = floor(w·2^64/p):
// mul_lazy (graeffe/classic/field.h, where the bound is shown) gives a value in
// [0, 2p) for every 64-bit x.
//
// Sums. The data lie in [0, 2p) between levels. Since p may exceed 2^62
// (the programs' prime 87·2^56 + 1 does), x + y of two such values may pass
// 2^64, and so may x − y + 2p: each butterfly first brings its two operands
// into [0, p) by one conditional subtraction each; then x + y and x − y + p
// lie in [0, 2p). Decimation in frequency, (x, y) -> (x + y, (x − y)·w):
// the difference enters the product as x − y + p in [1, 2p), the product is
// in [0, 2p). Decimation in time, with t = y·w in [0, 2p) for any y, brought
// into [0, p): (x, y) -> (x + t, x − t + p). Every output is in [0, 2p), so
// every level takes and gives [0, 2p), and the last level reduces once more.
// The conditional subtractions are a subtraction and a conditional move,
// never a branch. Below 2^62 the wider room allows one subtraction per
// butterfly (NarrowButterflies).
#pragma once

#include "graeffe/classic/field.h"

namespace graeffe::ntt_detail {

using u64 = UINT64;
using u128 = unsigned __int128;

// The product and the reduction of graeffe/classic/field.h, also as ntt_detail::.
using graeffe::mul_lazy;
using graeffe::mul_reduced;
using graeffe::reduce_once;

// The butterflies for every odd p < 2^63, values in [0, 2p) between levels.
struct WideButterflies {
  // Decimation in frequency on a, b in [0, 2p): (a + b, (a − b)·w), out
  // [0, 2p).
  static void dif(u64 &a, u64 &b, u64 w, u64 wq, u64 p) {
    const u64 x = reduce_once(a, p), y = reduce_once(b, p);
    a = x + y;
    b = mul_lazy(x - y + p, w, wq, p);
  }
  // The same with w = 1: (a + b, a − b + p), out [0, 2p).
  static void dif_unit(u64 &a, u64 &b, u64 p) {
    const u64 x = reduce_once(a, p), y = reduce_once(b, p);
    a = x + y;
    b = x - y + p;
  }
  // Decimation in time on a, b in [0, 2p): with t = b·w, (a + t, a − t), out
  // [0, 2p), or [0, p) with kReduce.
  template <bool kReduce>
  static void dit(u64 &a, u64 &b, u64 w, u64 wq, u64 p) {
    finish_dit<kReduce>(a, b, mul_reduced(b, w, wq, p), p);
  }
  // The same with w = 1.
  template <bool kReduce>
  static void dit_unit(u64 &a, u64 &b, u64 p) {
    finish_dit<kReduce>(a, b, reduce_once(b, p), p);
  }
  // A value between levels of decimation in time, into [0, p).
  static u64 reduce_dit(u64 x, u64 p) { return reduce_once(x, p); }

 private:
  template <bool kReduce>
  static void finish_dit(u64 &a, u64 &b, u64 t, u64 p) {
    const u64 x = reduce_once(a, p);
    a = x + t;
    b = x - t + p;
    if constexpr (kReduce) {
      a = reduce_once(a, p);
      b = reduce_once(b, p);
    }
  }
};

// The butterflies for p < 2^62, where 4p < 2^64: one conditional subtraction
// (of 2p) per butterfly. Decimation in frequency on a, b in [0, 2p): a + b is
// below 4p and brought into [0, 2p); a − b + 2p lies in (0, 4p) and its
// product in [0, 2p). Decimation in time on a, b in [0, 4p): a is brought
// into [0, 2p), t = b·w lies in [0, 2p) for any b, and a + t, a − t + 2p lie
// in [0, 4p); the last level reduces twice (by 2p, then by p).
struct NarrowButterflies {
  static void dif(u64 &a, u64 &b, u64 w, u64 wq, u64 p) {
    const u64 x = a, y = b;
    a = reduce_once(x + y, 2 * p);
    b = mul_lazy(x - y + 2 * p, w, wq, p);
  }
  static void dif_unit(u64 &a, u64 &b, u64 p) {
    const u64 x = a, y = b;
    a = reduce_once(x + y, 2 * p);
    b = reduce_once(x - y + 2 * p, 2 * p);
  }
  template <bool kReduce>
  static void dit(u64 &a, u64 &b, u64 w, u64 wq, u64 p) {
    finish_dit<kReduce>(a, b, mul_lazy(b, w, wq, p), p);
  }
  template <bool kReduce>
  static void dit_unit(u64 &a, u64 &b, u64 p) {
    finish_dit<kReduce>(a, b, reduce_once(b, 2 * p), p);
  }
  static u64 reduce_dit(u64 x, u64 p) { return reduce_once(reduce_once(x, 2 * p), p); }

 private:
  template <bool kReduce>
  static void finish_dit(u64 &a, u64 &b, u64 t, u64 p) {
    const u64 x = reduce_once(a, 2 * p);
    a = x + t;
    b = x - t + 2 * p;
    if constexpr (kReduce) {
      a = reduce_dit(a, p);
      b = reduce_dit(b, p);
    }
  }
};

// The butterflies for p: f(NarrowButterflies{}) below 2^62, else
// f(WideButterflies{}).
template <class F>
void with_butterflies(u64 p, F f) {
  if (p < (u64{1} << 62)) {
    f(NarrowButterflies{});
  } else {
    f(WideButterflies{});
  }
}

}  // namespace graeffe::ntt_detail
