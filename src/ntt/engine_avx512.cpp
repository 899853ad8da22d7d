// The lazy engine eight butterflies at a time in AVX-512 registers, with the
// butterflies and bounds of the scalar engine (lazy_butterfly.h): for
// p > 2^62 values in [0, 2p) between levels and each butterfly's operands
// brought into [0, p) first; below 2^62 one conditional subtraction (of 2p)
// per butterfly, the backward values in [0, 4p).
//
// Products by a twiddle with its quotient, x·w − hi(x·w')·p: AVX-512DQ has
// the low 64-bit product (vpmullq) but no high one, so hi(x·w') comes from
// four 32×32 -> 64 products with their carries, as on four lanes, and the
// two low products are one instruction each. Below 2^50, on cores with
// IFMA, the 52-bit multiply-adds give the whole product in three: with the
// 52-bit quotient w'' = floor(w·2^52/p) = floor(w'/2^12) and any x < 2^52,
// q = hi52(x·w'') is floor(x·w/p) or one less, so x·w − q·p lies in
// [0, 2p), and lo52(x·w) + lo52(q·(2^52 − p)) is it modulo 2^52. Every value
// there is below 4p < 2^52 (the narrow butterflies), so the bounds hold.
//
// The conditional subtraction is an unsigned minimum: min(x, x − m) is x − m
// where no borrow occurs and x where one does.
//
// The order of the butterflies is the scalar engine's: depth first, two
// levels per sweep over quadruples of positions, eight consecutive positions
// per register; blocks of 64 points run in eight registers (two such blocks
// side by side where they can), their levels 32, 16 and 8 between
// registers, their last three inside register pairs by shuffles (the
// twiddles of those levels are fixed lane patterns of the table's last 8
// points). The sweeps that leave the cache prefetch ahead.
// The twiddle table is the engine's (pairs of power and quotient, the
// derived level 0 of TwiddleTable); eight pairs are two loads and two
// permutations.

#include <type_traits>

#include "engine_avx2.h"

#if GRAEFFE_VECTOR_ENGINES
#include <immintrin.h>
#endif

namespace graeffe::ntt_detail {

#if GRAEFFE_VECTOR_ENGINES
GRAEFFE_TARGET_BEGIN("avx512f,avx512dq,avx512vl,avx512bw,avx512ifma")

}  // namespace graeffe::ntt_detail

#include "internal/lanes_avx512.h"
#include "internal/lane_butterflies.h"

namespace graeffe::ntt_detail {
namespace {

// The odd lanes (positions 2i + 1) times ω, the even ones kept.
template <class M_>
GRAEFFE_INLINE V odd_lanes_times(V x, const Twiddles &omega, const M_ &M) {
  return _mm512_mask_mov_epi64(x, 0xAA, M.mul_lazy(x, omega));
}

// The same on two registers with one product: their odd lanes gathered in
// one register and put back.
template <class M_>
GRAEFFE_INLINE void odd_lanes_times(V &x, V &y, const Twiddles &omega, const M_ &M) {
  const V m = M.mul_lazy(_mm512_unpackhi_epi64(x, y), omega);
  x = _mm512_unpacklo_epi64(x, m);
  y = _mm512_unpacklo_epi64(y, _mm512_unpackhi_epi64(m, m));
}

// Positions j … j + 7 of a stored level: pairs from pairs[2j] on, their
// powers from the even words, their quotients from the odd ones.
template <class M_>
GRAEFFE_INLINE Twiddles load_twiddles(const u64 *pairs, const M_ &M) {
  const V v0 = load(pairs), v1 = load(pairs + 8);
  const V even = lanes(0, 2, 4, 6, 8, 10, 12, 14), odd = lanes(1, 3, 5, 7, 9, 11, 13, 15);
  return M.twiddles(_mm512_permutex2var_epi64(v0, even, v1), _mm512_permutex2var_epi64(v0, odd, v1));
}

// Positions j … j + 7 (j even) of a derived level 0 before the product by
// ω: the stored pairs of j/2 … j/2 + 3 (from pairs[j] on), each twice.
template <class M_>
GRAEFFE_INLINE Twiddles load_twiddles_doubled(const u64 *pairs, const M_ &M) {
  const V v = load(pairs);
  return M.twiddles(_mm512_permutexvar_epi64(lanes(0, 0, 2, 2, 4, 4, 6, 6), v),
                    _mm512_permutexvar_epi64(lanes(1, 1, 3, 3, 5, 5, 7, 7), v));
}

// Prefetch distance of the sweeps that leave the cache, in words per row,
// and the rows from which they prefetch: a quadruple sweep of 4q words with
// q >= kPrefetchFromRow spans 512 KiB and more.
constexpr LONG kPrefetchAhead = 256;
constexpr LONG kPrefetchFromRow = LONG{1} << 14;

GRAEFFE_INLINE void prefetch(const u64 *a) { _mm_prefetch(reinterpret_cast<const char *>(a), _MM_HINT_T0); }

// The levels of a block of n points: a stored table (pairs of MakeW64's
// table of size n), or over a derived level 0 the pairs of the table of n/2
// points for ω² with the pair of ω. Offsets as in engine.cpp.
struct Stored {
  const u64 *pairs;
  template <class M_>
  GRAEFFE_INLINE Twiddles at(LONG j, const M_ &M) const {
    return load_twiddles(pairs + 2 * j, M);
  }
  Stored shifted(LONG offset) const { return {pairs + 2 * offset}; }
  Stored half(LONG n) const { return shifted(n / 2); }
  // The twiddles of positions j … j + 7 a sweep will read kPrefetchAhead on.
  GRAEFFE_INLINE void prefetch_ahead(LONG j) const {
    prefetch(pairs + 2 * (j + kPrefetchAhead));
    prefetch(pairs + 2 * (j + kPrefetchAhead) + 8);
  }
  // The butterflies of positions j … j + 7 of this level.
  template <class M_>
  GRAEFFE_INLINE void dif(V &a, V &b, LONG j, const M_ &M) const {
    ntt_detail::dif(a, b, at(j, M), M);
  }
  template <bool kReduce, class M_>
  GRAEFFE_INLINE void dit(V &a, V &b, LONG j, const M_ &M) const {
    ntt_detail::dit<kReduce>(a, b, at(j, M), M);
  }
  // x times the twiddles of positions j … j + 7.
  template <class M_>
  GRAEFFE_INLINE V times(V x, LONG j, const M_ &M) const {
    return M.mul_lazy(x, at(j, M));
  }
  // The first level of a sweep: (a0, a2) at j here, (a1, a3) at j in Lq.
  template <class M_>
  GRAEFFE_INLINE void dif_pair(V &a0, V &a1, V &a2, V &a3, Stored Lq, LONG j, const M_ &M) const {
    dif(a0, a2, j, M);
    Lq.dif(a1, a3, j, M);
  }
  template <bool kReduce, class M_>
  GRAEFFE_INLINE void dit_pair(V &a0, V &a1, V &a2, V &a3, Stored Lq, LONG j, const M_ &M) const {
    dit<kReduce>(a0, a2, j, M);
    Lq.dit<kReduce>(a1, a3, j, M);
  }
};

template <class M_>
struct Derived {
  const u64 *pairs;  // the table of n/2 points for ω²
  Twiddles omega;
  Derived shifted(LONG offset) const { return {pairs + offset, omega}; }  // offset even
  Stored half(LONG) const { return {pairs}; }
  GRAEFFE_INLINE void prefetch_ahead(LONG j) const { prefetch(pairs + j + kPrefetchAhead); }
  GRAEFFE_INLINE void dif(V &a, V &b, LONG j, const M_ &M) const {
    ntt_detail::dif(a, b, load_twiddles_doubled(pairs + j, M), M);
    b = odd_lanes_times(b, omega, M);
  }
  template <bool kReduce>
  GRAEFFE_INLINE void dit(V &a, V &b, LONG j, const M_ &M) const {
    b = odd_lanes_times(b, omega, M);
    ntt_detail::dit<kReduce>(a, b, load_twiddles_doubled(pairs + j, M), M);
  }
  GRAEFFE_INLINE V times(V x, LONG j, const M_ &M) const {
    return odd_lanes_times(M.mul_lazy(x, load_twiddles_doubled(pairs + j, M)), omega, M);
  }
  // Stored::dif_pair and dit_pair: the odd lanes of both rows by ω in one
  // product.
  GRAEFFE_INLINE void dif_pair(V &a0, V &a1, V &a2, V &a3, Derived Lq, LONG j, const M_ &M) const {
    ntt_detail::dif(a0, a2, load_twiddles_doubled(pairs + j, M), M);
    ntt_detail::dif(a1, a3, load_twiddles_doubled(Lq.pairs + j, M), M);
    odd_lanes_times(a2, a3, omega, M);
  }
  template <bool kReduce>
  GRAEFFE_INLINE void dit_pair(V &a0, V &a1, V &a2, V &a3, Derived Lq, LONG j, const M_ &M) const {
    odd_lanes_times(a2, a3, omega, M);
    ntt_detail::dit<kReduce>(a0, a2, load_twiddles_doubled(pairs + j, M), M);
    ntt_detail::dit<kReduce>(a1, a3, load_twiddles_doubled(Lq.pairs + j, M), M);
  }
};

// The twiddles of the last three levels of every 64-point block, in the lane
// order of the register pairs there: the table of 8 points (the last 7 pairs
// of any table) holds ω_8^0 … ω_8^3, then 1, ω_4, then 1.
struct LeafTwiddles {
  Twiddles eighth, quarter;
  template <class M_>
  LeafTwiddles(Stored table8, const M_ &M) {
    const u64 *t = table8.pairs;
    eighth = M.twiddles(lanes(t[0], t[2], t[4], t[6], t[0], t[2], t[4], t[6]),
                        lanes(t[1], t[3], t[5], t[7], t[1], t[3], t[5], t[7]));
    quarter = M.twiddles(lanes(t[8], t[10], t[8], t[10], t[8], t[10], t[8], t[10]),
                         lanes(t[9], t[11], t[9], t[11], t[9], t[11], t[9], t[11]));
  }
};

// The lane permutations of the register pairs of a 64-point block: two
// registers x, y of 8 consecutive positions become (x0..x3 y0..y3) and
// (x4..x7 y4..y7) for the level of 4, (x0 x1 x4 x5 y0 y1 y4 y5) and
// (x2 x3 x6 x7 y2 y3 y6 y7) for the level of 2, and, by unpacking,
// (x0 x2 x4 x6 y0 y2 y4 y6) and (x1 x3 x5 x7 y1 y3 y5 y7) for the level of 1.
GRAEFFE_INLINE void split_fours(V &x, V &y) {
  const V u = _mm512_shuffle_i64x2(x, y, 0x44), v = _mm512_shuffle_i64x2(x, y, 0xEE);
  x = u;
  y = v;
}
GRAEFFE_INLINE void swap_twos(V &u, V &v) {
  const V a = _mm512_permutex2var_epi64(u, lanes(0, 1, 8, 9, 4, 5, 12, 13), v);
  const V b = _mm512_permutex2var_epi64(u, lanes(2, 3, 10, 11, 6, 7, 14, 15), v);
  u = a;
  v = b;
}
GRAEFFE_INLINE void split_ones(V &u, V &v) {
  const V a = _mm512_unpacklo_epi64(u, v), b = _mm512_unpackhi_epi64(u, v);
  u = a;
  v = b;
}
// The inverse of split_ones after split_fours and swap_twos: from
// (x0 x2 x4 x6 y0 y2 y4 y6), (x1 x3 x5 x7 y1 y3 y5 y7) back to x and y.
GRAEFFE_INLINE void join_ones_to_rows(V &a, V &b) {
  const V x = _mm512_permutex2var_epi64(a, lanes(0, 8, 1, 9, 2, 10, 3, 11), b);
  const V y = _mm512_permutex2var_epi64(a, lanes(4, 12, 5, 13, 6, 14, 7, 15), b);
  a = x;
  b = y;
}
// The inverse of join_ones_to_rows: from rows x, y to the level of 1.
GRAEFFE_INLINE void rows_to_ones(V &x, V &y) {
  const V a = _mm512_permutex2var_epi64(x, lanes(0, 2, 4, 6, 8, 10, 12, 14), y);
  const V b = _mm512_permutex2var_epi64(x, lanes(1, 3, 5, 7, 9, 11, 13, 15), y);
  x = a;
  y = b;
}

// K blocks of 64 points (A + 64k) in registers, r[k][i] = positions
// 8i … 8i + 7 of block k; the first level's twiddles from L (stored or
// derived), the others stored. The blocks' butterflies run side by side: one
// block's levels are a chain of products longer than the scheduler's window
// (in decimation in time both outputs of a butterfly wait for its product).
template <int K>
struct Blocks64 {
  V r[K][8];
  explicit Blocks64(const u64 *A) {
    for (int k = 0; k < K; ++k) {
      for (int i = 0; i < 8; ++i) r[k][i] = load(A + 64 * k + 8 * i);
    }
  }
  void store_to(u64 *A) const {
    for (int k = 0; k < K; ++k) {
      for (int i = 0; i < 8; ++i) store(A + 64 * k + 8 * i, r[k][i]);
    }
  }
};

template <int K, class L0, class M_>
void forward64(u64 *A, L0 L, const LeafTwiddles &leaf, const M_ &M) {
  Blocks64<K> B(A);
  for (int k = 0; k < K; ++k) {
    for (int i = 0; i < 4; ++i) L.dif(B.r[k][i], B.r[k][i + 4], 8 * i, M);
  }
  const Stored L16 = L.half(64), L8 = L16.half(32);
  const Twiddles t0 = L16.at(0, M), t1 = L16.at(8, M), t8 = L8.at(0, M);
  for (int k = 0; k < K; ++k) {
    V *r = B.r[k];
    for (int i = 0; i < 8; i += 4) {
      dif(r[i], r[i + 2], t0, M);
      dif(r[i + 1], r[i + 3], t1, M);
    }
    for (int i = 0; i < 8; i += 2) dif(r[i], r[i + 1], t8, M);
  }
  for (int k = 0; k < K; ++k) {
    V *r = B.r[k];
    for (int i = 0; i < 8; i += 2) {
      split_fours(r[i], r[i + 1]);
      dif(r[i], r[i + 1], leaf.eighth, M);
      swap_twos(r[i], r[i + 1]);
      dif(r[i], r[i + 1], leaf.quarter, M);
      split_ones(r[i], r[i + 1]);
      dif_unit(r[i], r[i + 1], M);
      r[i] = reduce_once(r[i], M);
      r[i + 1] = reduce_once(r[i + 1], M);
      join_ones_to_rows(r[i], r[i + 1]);
    }
  }
  B.store_to(A);
}

template <int K, bool kReduce, class L0, class M_>
void backward64(u64 *A, L0 L, const LeafTwiddles &leaf, const M_ &M) {
  Blocks64<K> B(A);
  for (int k = 0; k < K; ++k) {
    V *r = B.r[k];
    for (int i = 0; i < 8; i += 2) {
      rows_to_ones(r[i], r[i + 1]);
      dit_unit<false>(r[i], r[i + 1], M);
      split_ones(r[i], r[i + 1]);
      dit<false>(r[i], r[i + 1], leaf.quarter, M);
      swap_twos(r[i], r[i + 1]);
      dit<false>(r[i], r[i + 1], leaf.eighth, M);
      split_fours(r[i], r[i + 1]);
    }
  }
  const Stored L16 = L.half(64), L8 = L16.half(32);
  const Twiddles t0 = L16.at(0, M), t1 = L16.at(8, M), t8 = L8.at(0, M);
  for (int k = 0; k < K; ++k) {
    V *r = B.r[k];
    for (int i = 0; i < 8; i += 2) dit<false>(r[i], r[i + 1], t8, M);
    for (int i = 0; i < 8; i += 4) {
      dit<false>(r[i], r[i + 2], t0, M);
      dit<false>(r[i + 1], r[i + 3], t1, M);
    }
  }
  for (int k = 0; k < K; ++k) {
    for (int i = 0; i < 4; ++i) L.template dit<kReduce>(B.r[k][i], B.r[k][i + 4], 8 * i, M);
  }
  B.store_to(A);
}

// Two levels of a block of 4q points on the quadruples (j, q + j, 2q + j,
// 3q + j), as dif_two_levels and dit_two_levels in engine.cpp; j0, j1 and q
// multiples of 8 (one level: lane_butterflies.h's forward_level and
// backward_level).

// The rows of a quadruple sweep and their twiddles kPrefetchAhead ahead.
template <class L0>
GRAEFFE_INLINE void prefetch_quadruples(const u64 *A, LONG q, LONG j, L0 L, L0 Lq, Stored L1) {
  for (int r = 0; r < 4; ++r) prefetch(A + r * q + j + kPrefetchAhead);
  L.prefetch_ahead(j);
  Lq.prefetch_ahead(j);
  L1.prefetch_ahead(j);
}

template <bool kPrefetch, class L0, class M_>
void forward_quadruples(LONG q, u64 *A, L0 L, L0 Lq, Stored L1, LONG j0, LONG j1, const M_ &M) {
  u64 *const A1 = A + q, *const A2 = A + 2 * q, *const A3 = A + 3 * q;
  for (LONG j = j0; j < j1; j += 8) {
    if constexpr (kPrefetch) prefetch_quadruples(A, q, j, L, Lq, L1);
    V a0 = load(A + j), a1 = load(A1 + j), a2 = load(A2 + j), a3 = load(A3 + j);
    L.dif_pair(a0, a1, a2, a3, Lq, j, M);
    const Twiddles t = L1.at(j, M);
    dif(a0, a1, t, M);
    dif(a2, a3, t, M);
    store(A + j, a0);
    store(A1 + j, a1);
    store(A2 + j, a2);
    store(A3 + j, a3);
  }
}

template <bool kPrefetch, bool kReduce, class L0, class M_>
void backward_quadruples(LONG q, u64 *A, L0 L, L0 Lq, Stored L1, LONG j0, LONG j1, const M_ &M) {
  u64 *const A1 = A + q, *const A2 = A + 2 * q, *const A3 = A + 3 * q;
  for (LONG j = j0; j < j1; j += 8) {
    if constexpr (kPrefetch) prefetch_quadruples(A, q, j, L, Lq, L1);
    V a0 = load(A + j), a1 = load(A1 + j), a2 = load(A2 + j), a3 = load(A3 + j);
    const Twiddles t = L1.at(j, M);
    dit<false>(a0, a1, t, M);
    dit<false>(a2, a3, t, M);
    L.template dit_pair<kReduce>(a0, a1, a2, a3, Lq, j, M);
    store(A + j, a0);
    store(A1 + j, a1);
    store(A2 + j, a2);
    store(A3 + j, a3);
  }
}

template <class L0, class M_>
void forward_two_levels(LONG q, u64 *A, L0 L, LONG j0, LONG j1, const M_ &M) {
  const L0 Lq = L.shifted(q);
  const Stored L1 = L.half(4 * q);
  (q >= kPrefetchFromRow ? forward_quadruples<true, L0, M_>
                         : forward_quadruples<false, L0, M_>)(q, A, L, Lq, L1, j0, j1, M);
}

template <bool kReduce, class L0, class M_>
void backward_two_levels(LONG q, u64 *A, L0 L, LONG j0, LONG j1, const M_ &M) {
  const L0 Lq = L.shifted(q);
  const Stored L1 = L.half(4 * q);
  (q >= kPrefetchFromRow ? backward_quadruples<true, kReduce, L0, M_>
                         : backward_quadruples<false, kReduce, L0, M_>)(q, A, L, Lq, L1, j0, j1, M);
}

// The recursions: blocks of 64 points in registers (two side by side where
// two or four follow each other), one radix-2 level above blocks of 128,
// two levels per sweep above.
template <class L0, class M_>
void forward_block(LONG n, u64 *A, L0 L, const LeafTwiddles &leaf, const M_ &M) {
  if (n == 64) {
    forward64<1>(A, L, leaf, M);
    return;
  }
  if (n == 128) {
    forward_level(64, A, L, 0, 64, M);
    forward64<2>(A, L.half(128), leaf, M);
    return;
  }
  const LONG q = n / 4;
  forward_two_levels(q, A, L, 0, q, M);
  const Stored L2 = L.half(n).half(n / 2);
  if (q == 64) {
    for (LONG k = 0; k < 4; k += 2) forward64<2>(A + k * q, L2, leaf, M);
    return;
  }
  for (LONG k = 0; k < 4; ++k) forward_block(q, A + k * q, L2, leaf, M);
}

template <bool kReduce, class L0, class M_>
void backward_block(LONG n, u64 *A, L0 L, const LeafTwiddles &leaf, const M_ &M) {
  if (n == 64) {
    backward64<1, kReduce>(A, L, leaf, M);
    return;
  }
  if (n == 128) {
    backward64<2, false>(A, L.half(128), leaf, M);
    backward_level<kReduce>(64, A, L, 0, 64, M);
    return;
  }
  const LONG q = n / 4;
  const Stored L2 = L.half(n).half(n / 2);
  if (q == 64) {
    for (LONG k = 0; k < 4; k += 2) backward64<2, false>(A + k * q, L2, leaf, M);
  } else {
    for (LONG k = 0; k < 4; ++k) backward_block<false>(q, A + k * q, L2, leaf, M);
  }
  backward_two_levels<kReduce>(q, A, L, 0, q, M);
}

// f(L) with the levels of the table: a derived level 0 for a root, else
// stored ones.
template <class M_, class F>
void with_levels(const u64 *pairs, const u64 *root, const M_ &M, F f) {
  if (root != nullptr) {
    f(Derived<M_>{pairs, broadcast_twiddles(root[0], root[1], M)});
  } else {
    f(Stored{pairs});
  }
}

// The table of 8 points at the end of the table of a block of n points.
Stored table8_of(LONG n, const u64 *pairs, const u64 *root) {
  return {pairs + 2 * ((root != nullptr ? n / 2 : n) - 8)};
}

// reducerec64 and mulrec64 lane by lane, for products of two variable
// words: the two-by-one division by the normalised modulus d = p·2^s with
// its reciprocal v (recint), both corrections by masks. The same words as
// the scalar routines, since both are exact.
struct Reciprocal {
  V d, v, v_high, shift, one;
  explicit Reciprocal(const recint &R)
      : d(broadcast(R.d0)),
        v(broadcast(R.v)),
        v_high(high_halves(v)),
        shift(broadcast(R.s)),
        one(broadcast(1)) {}

  // The 128-bit a·b as (high, low) words.
  struct Wide {
    V high, low;
  };
  GRAEFFE_INLINE static Wide product(V a, V b) {
    return {high_product(a, b, high_halves(b)), _mm512_mullo_epi64(a, b)};
  }
  GRAEFFE_INLINE static Wide sum(Wide x, Wide y) {
    const V low = add(x.low, y.low);
    const __mmask8 carry = _mm512_cmplt_epu64_mask(low, x.low);
    return {_mm512_mask_add_epi64(add(x.high, y.high), carry, add(x.high, y.high), broadcast(1)),
            low};
  }
  GRAEFFE_INLINE V shifted(V b) const { return _mm512_sllv_epi64(b, shift); }
  // u mod d for u = (u1, u0) with u1 < d, in [0, d).
  GRAEFFE_INLINE V reduce(Wide u) const {
    const V q0 = add(_mm512_mullo_epi64(v, u.high), u.low);
    const __mmask8 carry = _mm512_cmplt_epu64_mask(q0, u.low);
    V q1 = add(add(high_product(u.high, v, v_high), u.high), one);
    q1 = _mm512_mask_add_epi64(q1, carry, q1, one);
    V r = sub(u.low, _mm512_mullo_epi64(q1, d));
    r = _mm512_mask_add_epi64(r, _mm512_cmpgt_epu64_mask(r, q0), r, d);
    return reduce_below(r, d);
  }
  // The reduced value of a reduction of words shifted by s.
  GRAEFFE_INLINE V unshifted(V r) const { return _mm512_srlv_epi64(r, shift); }
  // mulrec64(a, b): a·b mod p for a, b < p.
  GRAEFFE_INLINE V mul(V a, V b) const { return unshifted(reduce(product(a, shifted(b)))); }
  // (a·b + c·d) mod p for a, b, c, d < p: a·b + c·d < 2p·d < 2^64·d, one
  // reduction for the sum.
  GRAEFFE_INLINE V mul_sum(V a, V b, V c, V d) const {
    return unshifted(reduce(sum(product(a, shifted(b)), product(c, shifted(d)))));
  }
};

// f(P) with the products for R's modulus: the 52-bit ones where asked
// (p < 2^50), else those of reducerec64.
template <class F>
void with_products(const recint &R, bool ifma, F f) {
  const u64 p = R.d0 >> R.s;
  if (ifma && p < kIfmaPrimeBound) {
    f(Products52(p));
  } else {
    f(Reciprocal(R));
  }
}

}  // namespace

LONG avx512_tangent_pairs(LONG i0, LONG i1, u64 *F, u64 *T, const recint &R, bool ifma) {
  const V even = lanes(0, 2, 4, 6, 8, 10, 12, 14), odd = lanes(1, 3, 5, 7, 9, 11, 13, 15);
  LONG i = i0;
  with_products(R, ifma, [&](const auto &M) {
    for (; i + 8 <= i1; i += 8) {
      // Every load of the block before its stores: the first block's
      // results land on words it reads.
      const V f_low = load(F + 2 * i), f_high = load(F + 2 * i + 8);
      const V t_low = load(T + 2 * i), t_high = load(T + 2 * i + 8);
      const V f0 = _mm512_permutex2var_epi64(f_low, even, f_high);
      const V f1 = _mm512_permutex2var_epi64(f_low, odd, f_high);
      const V t0 = _mm512_permutex2var_epi64(t_low, even, t_high);
      const V t1 = _mm512_permutex2var_epi64(t_low, odd, t_high);
      store(T + i, M.mul_sum(t0, f1, t1, f0));
      store(F + i, M.mul(f0, f1));
    }
  });
  return i;
}

LONG avx512_reflect_twist(u64 *X, const u64 *C, LONG L, LONG l0, LONG l1, const recint &R,
                          bool ifma) {
  const V reverse = lanes(7, 6, 5, 4, 3, 2, 1, 0);
  // With l1 <= L/2 the mirror [L − l − 7, L − l] of a block [l, l + 8)
  // lies above it.
  LONG l = l0;
  with_products(R, ifma, [&](const auto &M) {
    for (; l + 8 <= l1; l += 8) {
      const V low = load(X + l);
      const V high = _mm512_permutexvar_epi64(reverse, load(X + L - l - 7));
      store(X + l, M.mul(high, load(C + l)));
      store(X + L - l - 7, M.mul(_mm512_permutexvar_epi64(reverse, low), load(C + L - l - 7)));
    }
  });
  return l;
}

LONG avx512_geometric_reflect(u64 *X, LONG L, LONG l0, LONG l1, u64 &rising, u64 &falling,
                              const FixedFactor &by_ratio, const FixedFactor &by_inverse,
                              const recint &R, bool ifma) {
  if (l1 - l0 < 8) return l0;
  const u64 p = R.d0 >> R.s;
  const Modulus63<false> F(p);
  // The lanes rising·ratio^k and falling·ratio^(−k) for k < 8, and the steps
  // ratio^(±8) from one group of 8 to the next.
  alignas(64) u64 up[8], down[8];
  u64 step_up = 1, step_down = 1;
  for (int k = 0; k < 8; ++k) {
    up[k] = k == 0 ? rising : by_ratio.reduced(up[k - 1], p);
    down[k] = k == 0 ? falling : by_inverse.reduced(down[k - 1], p);
    step_up = by_ratio.reduced(step_up, p);
    step_down = by_inverse.reduced(step_down, p);
  }
  V rise = load(up), fall = load(down);
  const Twiddles by_up = broadcast_twiddles(step_up, FixedFactor(step_up, p).quotient, F);
  const Twiddles by_down = broadcast_twiddles(step_down, FixedFactor(step_down, p).quotient, F);
  const V reverse = lanes(7, 6, 5, 4, 3, 2, 1, 0);
  LONG l = l0;
  with_products(R, ifma, [&](const auto &M) {
    for (; l + 8 <= l1; l += 8) {
      const V low = load(X + l);
      const V high = _mm512_permutexvar_epi64(reverse, load(X + L - l - 7));
      store(X + l, M.mul(high, rise));
      store(X + L - l - 7, _mm512_permutexvar_epi64(reverse, M.mul(low, fall)));
      rise = mul_reduced(rise, by_up, F);
      fall = mul_reduced(fall, by_down, F);
    }
  });
  store(up, rise);
  store(down, fall);
  rising = up[0];
  falling = down[0];
  return l;
}

LONG avx512_products(const u64 *A, const u64 *B, LONG n, u64 *D, const recint &R) {
  const Reciprocal M(R);
  LONG i = 0;
  for (; i + 8 <= n; i += 8) store(D + i, M.mul(load(A + i), load(B + i)));
  return i;
}

LONG avx512_scale(const u64 *X, LONG count, u64 w, u64 *D, u64 p, bool reversed) {
  const Modulus63<false> M(p);
  const Twiddles factor = broadcast_twiddles(w, FixedFactor(w, p).quotient, M);
  const V reverse = lanes(7, 6, 5, 4, 3, 2, 1, 0);
  LONG k = 0;
  for (; k + 8 <= count; k += 8) {
    const V x = reversed ? _mm512_permutexvar_epi64(reverse, load(X - k - 7)) : load(X + k);
    store(D + k, mul_reduced(x, factor, M));
  }
  return k;
}

void avx512_forward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p, bool ifma) {
  with_modulus(p, ifma, [&](const auto &M) {
    const LeafTwiddles leaf(table8_of(n, pairs, root), M);
    with_levels(pairs, root, M, [&](auto L) { forward_block(n, A, L, leaf, M); });
  });
}

void avx512_backward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p, bool reduce,
                     bool ifma) {
  with_modulus(p, ifma, [&](const auto &M) {
    const LeafTwiddles leaf(table8_of(n, pairs, root), M);
    with_levels(pairs, root, M, [&](auto L) {
      reduce ? backward_block<true>(n, A, L, leaf, M) : backward_block<false>(n, A, L, leaf, M);
    });
  });
}

void avx512_forward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                           LONG j0, LONG j1, bool ifma) {
  with_modulus(p, ifma, [&](const auto &M) {
    with_levels(pairs, root, M, [&](auto L) { forward_levels_of_block(levels, n, A, L, j0, j1, M); });
  });
}

void avx512_backward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                            LONG j0, LONG j1, bool reduce, bool ifma) {
  with_modulus(p, ifma, [&](const auto &M) {
    with_levels(pairs, root, M, [&](auto L) {
      backward_levels_of_block(levels, n, A, L, j0, j1, reduce, M);
    });
  });
}

#undef GRAEFFE_INLINE
GRAEFFE_TARGET_END
#else
void avx512_forward(LONG, u64 *, const u64 *, const u64 *, u64, bool) {}
void avx512_backward(LONG, u64 *, const u64 *, const u64 *, u64, bool, bool) {}
void avx512_forward_levels(int, LONG, u64 *, const u64 *, const u64 *, u64, LONG, LONG, bool) {}
void avx512_backward_levels(int, LONG, u64 *, const u64 *, const u64 *, u64, LONG, LONG, bool,
                            bool) {}
LONG avx512_tangent_pairs(LONG i0, LONG, u64 *, u64 *, const recint &, bool) { return i0; }
LONG avx512_reflect_twist(u64 *, const u64 *, LONG, LONG l0, LONG, const recint &, bool) {
  return l0;
}
LONG avx512_products(const u64 *, const u64 *, LONG, u64 *, const recint &) { return 0; }
LONG avx512_geometric_reflect(u64 *, LONG, LONG l0, LONG, u64 &, u64 &, const FixedFactor &,
                              const FixedFactor &, const recint &, bool) {
  return l0;
}
LONG avx512_scale(const u64 *, LONG, u64, u64 *, u64, bool) { return 0; }
#endif

}  // namespace graeffe::ntt_detail
