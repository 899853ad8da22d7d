// The lazy engine four butterflies at a time in AVX2 registers, with the
// butterflies and bounds of the scalar engine (lazy_butterfly.h): for
// p > 2^62 values in [0, 2p) between levels and each butterfly's operands
// brought into [0, p) first; below 2^62 one conditional subtraction (of 2p)
// per butterfly, the backward values in [0, 4p).
//
// AVX2 has no 64×64-bit product, only 32×32 -> 64 (vpmuludq, two per cycle
// where the scalar unit gives one 64-bit product): the product by a twiddle
// with its quotient, x·w − hi(x·w')·p, is hi(x·w') from four partial
// products with their carries, and the low words of x·w and q·p from three
// each (q·p from one for p = 1 mod 2^32). The conditional subtraction needs no unsigned comparison: for x in
// [0, 2m) and m = p or 2p below 2^63, x − m lies in [−m, m) as a signed word,
// and its sign bit picks x or x − m (vblendvpd).
//
// The order of the butterflies is the scalar engine's: depth first, two
// levels per sweep over quadruples of positions, four consecutive positions
// per register; blocks of 16 points run in registers (one, two or four side
// by side), their last two levels on the transposed 4×4 block (lanes then hold
// positions 4 apart, and the butterflies of a level pair whole registers).
#include "engine_avx2.h"

#include <type_traits>

#if GRAEFFE_VECTOR_ENGINES
#include <immintrin.h>
#endif

namespace graeffe {
namespace ntt_detail {

#if GRAEFFE_VECTOR_ENGINES
GRAEFFE_TARGET_BEGIN("avx2")

}  // namespace ntt_detail
}  // namespace graeffe

#include "internal/lanes_avx2.h"
#include "internal/lane_butterflies.h"

namespace graeffe {
namespace ntt_detail {
namespace {

// The odd lanes (positions 2i + 1) times ω, the even ones kept.
template <class M_>
GRAEFFE_INLINE V odd_lanes_times(V x, const Twiddles &omega, const M_ &M) {
  return _mm256_blend_epi32(x, M.mul_lazy(x, omega), 0xCC);
}

// The same on two registers with one product: their odd lanes gathered in
// one register (x1, y1, x3, y3) and put back.
template <class M_>
GRAEFFE_INLINE void odd_lanes_times(V &x, V &y, const Twiddles &omega, const M_ &M) {
  const V m = M.mul_lazy(_mm256_unpackhi_epi64(x, y), omega);
  x = _mm256_unpacklo_epi64(x, m);
  y = _mm256_unpacklo_epi64(y, _mm256_unpackhi_epi64(m, m));
}

// The 4×4 transpose of the words of four registers (its own inverse).
GRAEFFE_INLINE void transpose(V &r0, V &r1, V &r2, V &r3) {
  const V t0 = _mm256_unpacklo_epi64(r0, r1), t1 = _mm256_unpackhi_epi64(r0, r1);
  const V t2 = _mm256_unpacklo_epi64(r2, r3), t3 = _mm256_unpackhi_epi64(r2, r3);
  r0 = _mm256_permute2x128_si256(t0, t2, 0x20);
  r1 = _mm256_permute2x128_si256(t1, t3, 0x20);
  r2 = _mm256_permute2x128_si256(t0, t2, 0x31);
  r3 = _mm256_permute2x128_si256(t1, t3, 0x31);
}

// The levels of a block of n points: a stored table (pairs of MakeW64's
// table of size n), or over a derived level 0 the pairs of the table of n/2
// points for ω² with the pair of ω. Offsets as in engine.cpp.
struct Stored {
  const u64 *pairs;
  GRAEFFE_INLINE Twiddles at(LONG j) const { return load_twiddles(pairs + 2 * j); }
  Stored shifted(LONG offset) const { return {pairs + 2 * offset}; }
  Stored half(LONG n) const { return shifted(n / 2); }
  // The butterflies of positions j … j + 3 of this level.
  template <class M_>
  GRAEFFE_INLINE void dif(V &a, V &b, LONG j, const M_ &M) const {
    ntt_detail::dif(a, b, at(j), M);
  }
  template <bool kReduce, class M_>
  GRAEFFE_INLINE void dit(V &a, V &b, LONG j, const M_ &M) const {
    ntt_detail::dit<kReduce>(a, b, at(j), M);
  }
  // x times the twiddles of positions j … j + 3.
  template <class M_>
  GRAEFFE_INLINE V times(V x, LONG j, const M_ &M) const {
    return M.mul_lazy(x, at(j));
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

struct Derived {
  const u64 *pairs;  // the table of n/2 points for ω²
  Twiddles omega;
  Derived shifted(LONG offset) const { return {pairs + offset, omega}; }  // offset even
  Stored half(LONG) const { return {pairs}; }
  template <class M_>
  GRAEFFE_INLINE void dif(V &a, V &b, LONG j, const M_ &M) const {
    ntt_detail::dif(a, b, load_twiddles_doubled(pairs + j), M);
    b = odd_lanes_times(b, omega, M);
  }
  template <bool kReduce, class M_>
  GRAEFFE_INLINE void dit(V &a, V &b, LONG j, const M_ &M) const {
    b = odd_lanes_times(b, omega, M);
    ntt_detail::dit<kReduce>(a, b, load_twiddles_doubled(pairs + j), M);
  }
  template <class M_>
  GRAEFFE_INLINE V times(V x, LONG j, const M_ &M) const {
    return odd_lanes_times(M.mul_lazy(x, load_twiddles_doubled(pairs + j)), omega, M);
  }
  // Stored::dif_pair and dit_pair: the odd lanes of both rows by ω in one
  // product.
  template <class M_>
  GRAEFFE_INLINE void dif_pair(V &a0, V &a1, V &a2, V &a3, Derived Lq, LONG j, const M_ &M) const {
    ntt_detail::dif(a0, a2, load_twiddles_doubled(pairs + j), M);
    ntt_detail::dif(a1, a3, load_twiddles_doubled(Lq.pairs + j), M);
    odd_lanes_times(a2, a3, omega, M);
  }
  template <bool kReduce, class M_>
  GRAEFFE_INLINE void dit_pair(V &a0, V &a1, V &a2, V &a3, Derived Lq, LONG j, const M_ &M) const {
    odd_lanes_times(a2, a3, omega, M);
    ntt_detail::dit<kReduce>(a0, a2, load_twiddles_doubled(pairs + j), M);
    ntt_detail::dit<kReduce>(a1, a3, load_twiddles_doubled(Lq.pairs + j), M);
  }
};

// The pair of the size-4 table's twiddle ω^(n/4) below a stored table of 16
// points: its levels hold 8, 4, 2 and 1 pairs.
GRAEFFE_INLINE Twiddles quarter_turn(Stored L) {
  return broadcast_twiddles(L.pairs[26], L.pairs[27]);
}

// K blocks of 16 points (A + 16k) in registers, r[k][i] = positions
// 4i … 4i + 3 of block k; the blocks' butterflies side by side (one block's
// levels are a chain of products as long as the scheduler's window).
template <int K>
struct Blocks16 {
  V r[K][4];
  explicit Blocks16(const u64 *A) {
    for (int k = 0; k < K; ++k) {
      for (int i = 0; i < 4; ++i) r[k][i] = load(A + 16 * k + 4 * i);
    }
  }
  void store_to(u64 *A) const {
    for (int k = 0; k < K; ++k) {
      for (int i = 0; i < 4; ++i) store(A + 16 * k + 4 * i, r[k][i]);
    }
  }
  void transpose_all() {
    for (int k = 0; k < K; ++k) transpose(r[k][0], r[k][1], r[k][2], r[k][3]);
  }
};

template <int K, class M_>
void forward16(u64 *A, Stored L, const M_ &M) {
  Blocks16<K> B(A);
  const Stored L8 = L.half(16);
  for (int k = 0; k < K; ++k) L.dif(B.r[k][0], B.r[k][2], 0, M);
  for (int k = 0; k < K; ++k) L.dif(B.r[k][1], B.r[k][3], 4, M);
  for (int k = 0; k < K; ++k) {
    L8.dif(B.r[k][0], B.r[k][1], 0, M);
    L8.dif(B.r[k][2], B.r[k][3], 0, M);
  }
  B.transpose_all();
  // Now r[k][i] holds position i of each 4-point block.
  const Twiddles quarter = quarter_turn(L);
  for (int k = 0; k < K; ++k) {
    dif_unit(B.r[k][0], B.r[k][2], M);
    dif(B.r[k][1], B.r[k][3], quarter, M);
  }
  for (int k = 0; k < K; ++k) {
    dif_unit(B.r[k][0], B.r[k][1], M);
    dif_unit(B.r[k][2], B.r[k][3], M);
    for (int i = 0; i < 4; ++i) B.r[k][i] = reduce_once(B.r[k][i], M);
  }
  B.transpose_all();
  B.store_to(A);
}

template <int K, bool kReduce, class M_>
void backward16(u64 *A, Stored L, const M_ &M) {
  Blocks16<K> B(A);
  B.transpose_all();
  const Twiddles quarter = quarter_turn(L);
  for (int k = 0; k < K; ++k) {
    dit_unit<false>(B.r[k][0], B.r[k][1], M);
    dit_unit<false>(B.r[k][2], B.r[k][3], M);
  }
  for (int k = 0; k < K; ++k) {
    dit_unit<false>(B.r[k][0], B.r[k][2], M);
    dit<false>(B.r[k][1], B.r[k][3], quarter, M);
  }
  B.transpose_all();
  const Stored L8 = L.half(16);
  for (int k = 0; k < K; ++k) {
    L8.template dit<false>(B.r[k][0], B.r[k][1], 0, M);
    L8.template dit<false>(B.r[k][2], B.r[k][3], 0, M);
  }
  for (int k = 0; k < K; ++k) L.template dit<kReduce>(B.r[k][0], B.r[k][2], 0, M);
  for (int k = 0; k < K; ++k) L.template dit<kReduce>(B.r[k][1], B.r[k][3], 4, M);
  B.store_to(A);
}

// Two levels of a block of 4q points on the quadruples (j, q + j, 2q + j,
// 3q + j), as dif_two_levels and dit_two_levels in engine.cpp; j0, j1 and q
// multiples of 4 (one level: lane_butterflies.h's forward_level and
// backward_level).

// The quadruples of K consecutive register groups, j … j + 4K − 1, the
// butterflies of the groups side by side: a product's latency is long
// against the scheduler's window, and K independent chains fill it.
template <int K>
struct Quadruples {
  V a[K][4];
  Quadruples(const u64 *A, LONG q, LONG j) {
    for (int k = 0; k < K; ++k) {
      for (int r = 0; r < 4; ++r) a[k][r] = load(A + r * q + j + 4 * k);
    }
  }
  void store_to(u64 *A, LONG q, LONG j) const {
    for (int k = 0; k < K; ++k) {
      for (int r = 0; r < 4; ++r) store(A + r * q + j + 4 * k, a[k][r]);
    }
  }
};

template <int K, class L0, class M_>
GRAEFFE_INLINE void forward_quadruples(LONG q, u64 *A, L0 L, L0 Lq, Stored L1, LONG j,
                                       const M_ &M) {
  Quadruples<K> Q(A, q, j);
  for (int k = 0; k < K; ++k)
    L.dif_pair(Q.a[k][0], Q.a[k][1], Q.a[k][2], Q.a[k][3], Lq, j + 4 * k, M);
  for (int k = 0; k < K; ++k) {
    const Twiddles t = L1.at(j + 4 * k);
    dif(Q.a[k][0], Q.a[k][1], t, M);
    dif(Q.a[k][2], Q.a[k][3], t, M);
  }
  Q.store_to(A, q, j);
}

template <int K, bool kReduce, class L0, class M_>
GRAEFFE_INLINE void backward_quadruples(LONG q, u64 *A, L0 L, L0 Lq, Stored L1, LONG j,
                                        const M_ &M) {
  Quadruples<K> Q(A, q, j);
  for (int k = 0; k < K; ++k) {
    const Twiddles t = L1.at(j + 4 * k);
    dit<false>(Q.a[k][0], Q.a[k][1], t, M);
    dit<false>(Q.a[k][2], Q.a[k][3], t, M);
  }
  for (int k = 0; k < K; ++k) {
    L.template dit_pair<kReduce>(Q.a[k][0], Q.a[k][1], Q.a[k][2], Q.a[k][3], Lq, j + 4 * k, M);
  }
  Q.store_to(A, q, j);
}

template <class L0, class M_>
void forward_two_levels(LONG q, u64 *A, L0 L, LONG j0, LONG j1, const M_ &M) {
  const L0 Lq = L.shifted(q);
  const Stored L1 = L.half(4 * q);
  for (LONG j = j0; j < j1; j += 4) forward_quadruples<1>(q, A, L, Lq, L1, j, M);
}

template <bool kReduce, class L0, class M_>
void backward_two_levels(LONG q, u64 *A, L0 L, LONG j0, LONG j1, const M_ &M) {
  const L0 Lq = L.shifted(q);
  const Stored L1 = L.half(4 * q);
  LONG j = j0;
  for (; j + 8 <= j1; j += 8) backward_quadruples<2, kReduce>(q, A, L, Lq, L1, j, M);
  if (j < j1) backward_quadruples<1, kReduce>(q, A, L, Lq, L1, j, M);
}

// The recursions: blocks of 16 points in registers (one, two or four at a
// time), one radix-2 level above blocks of 32, two levels per sweep above.
template <class L0, class M_>
void forward_block(LONG n, u64 *A, L0 L, const M_ &M) {
  if constexpr (std::is_same_v<L0, Stored>) {
    if (n == 16) {
      forward16<1>(A, L, M);
      return;
    }
    if (n == 32) {
      forward_level(16, A, L, 0, 16, M);
      forward16<2>(A, L.half(32), M);
      return;
    }
  }
  const LONG q = n / 4;
  forward_two_levels(q, A, L, 0, q, M);
  const Stored L2 = L.half(n).half(n / 2);
  if (q == 16) {
    forward16<4>(A, L2, M);
    return;
  }
  for (LONG k = 0; k < 4; ++k) forward_block(q, A + k * q, L2, M);
}

template <bool kReduce, class L0, class M_>
void backward_block(LONG n, u64 *A, L0 L, const M_ &M) {
  if constexpr (std::is_same_v<L0, Stored>) {
    if (n == 16) {
      backward16<1, kReduce>(A, L, M);
      return;
    }
    if (n == 32) {
      backward16<2, false>(A, L.half(32), M);
      backward_level<kReduce>(16, A, L, 0, 16, M);
      return;
    }
  }
  const LONG q = n / 4;
  const Stored L2 = L.half(n).half(n / 2);
  if (q == 16) {
    backward16<4, false>(A, L2, M);
  } else {
    for (LONG k = 0; k < 4; ++k) backward_block<false>(q, A + k * q, L2, M);
  }
  backward_two_levels<kReduce>(q, A, L, 0, q, M);
}

// f(L) with the levels of the table: a derived level 0 for a root, else
// stored ones.
template <class F>
void with_levels(const u64 *pairs, const u64 *root, F f) {
  if (root != nullptr) {
    f(Derived{pairs, broadcast_twiddles(root[0], root[1])});
  } else {
    f(Stored{pairs});
  }
}

}  // namespace

void avx2_forward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p) {
  with_modulus(p, [&](const auto &M) {
    with_levels(pairs, root, [&](auto L) { forward_block(n, A, L, M); });
  });
}

void avx2_backward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p, bool reduce) {
  with_modulus(p, [&](const auto &M) {
    with_levels(pairs, root, [&](auto L) {
      reduce ? backward_block<true>(n, A, L, M) : backward_block<false>(n, A, L, M);
    });
  });
}

void avx2_forward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                           LONG j0, LONG j1) {
  with_modulus(p, [&](const auto &M) {
    with_levels(pairs, root, [&](auto L) { forward_levels_of_block(levels, n, A, L, j0, j1, M); });
  });
}

void avx2_backward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                            LONG j0, LONG j1, bool reduce) {
  with_modulus(p, [&](const auto &M) {
    with_levels(pairs, root, [&](auto L) {
      backward_levels_of_block(levels, n, A, L, j0, j1, reduce, M);
    });
  });
}

#undef GRAEFFE_INLINE
GRAEFFE_TARGET_END
#else
void avx2_forward(LONG, u64 *, const u64 *, const u64 *, u64) {}
void avx2_backward(LONG, u64 *, const u64 *, const u64 *, u64, bool) {}
void avx2_forward_levels(int, LONG, u64 *, const u64 *, const u64 *, u64, LONG, LONG) {}
void avx2_backward_levels(int, LONG, u64 *, const u64 *, const u64 *, u64, LONG, LONG, bool) {}
#endif

}  // namespace ntt_detail
}  // namespace graeffe
