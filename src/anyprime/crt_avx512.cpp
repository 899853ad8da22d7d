// The passes of crt_kernels.h on eight lanes with AVX-512 IFMA, for
// transform primes q < 2^50.
//
// Products by a fixed factor w < q with its 52-bit quotient
// w'' = floor(w·2^52/q) (the 64-bit quotient shifted right by 12), for
// x < 2^52: h = hi52(x·w'') is floor(x·w/q) or one less, so x·w − h·q lies in
// [0, 2q), and lo52(x·w) + lo52(h·(2^52 − q)) is it modulo 2^52.
//
// Products by a fixed factor c < p modulo any p < 2^63, for x < 2^52, with the
// 64-bit quotient c' = c'_1·2^52 + c'_0 (c'_0 < 2^52): hi64(x·c') =
// floor((x·c'_1 + hi52(x·c'_0))/2^12), since the low 52 bits of x·c'_0 are
// a fraction below one unit of the sum; then x·c − hi64(x·c')·p lies in
// [0, 2p), by two low products.
//
// Products of two variable words a, b < q: the quotient of a·b by q in double
// precision (a relative error below 3·2^−52, so an absolute one below 3/4
// as a·b/q < 2^50), truncated, is floor(a·b/q) or one off; a·b − e·q then
// lies in [−q, 2q), and lo52(a·b) − lo52(e·q) is it modulo 2^52, read as a
// signed 52-bit number and corrected by q once.
//
// The conditional subtraction is an unsigned minimum: min(x, x − m) is x − m
// where no borrow occurs and x where one does.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "crt_kernels.h"
#include "graeffe/ntt.h"
#include "../ntt/engine_avx2.h"

#if GRAEFFE_VECTOR_ENGINES
#include <immintrin.h>
#endif

namespace graeffe::anyprime_detail {

bool crt_eight_lanes() { return vector_engine() == VectorEngine::avx512ifma; }

#if GRAEFFE_VECTOR_ENGINES
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx512ifma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw,avx512ifma")
#endif

namespace {

using V = __m512i;
using u64 = UINT64;

#define GRAEFFE_INLINE [[gnu::always_inline]] inline

GRAEFFE_INLINE V load(const void *a) { return _mm512_loadu_si512(a); }
GRAEFFE_INLINE void store(void *a, V v) { _mm512_storeu_si512(a, v); }
GRAEFFE_INLINE V broadcast(u64 x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
GRAEFFE_INLINE V reduce_below(V x, V m) { return _mm512_min_epu64(x, _mm512_sub_epi64(x, m)); }
// Words 7, 6, …, 0 of the 8 words that end at `last` (the words at
// last − 7 … last, read downwards).
GRAEFFE_INLINE V load_reversed(const u64 *last) {
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), load(last - 7));
}

// A fixed factor modulo q < 2^50 in lanes: w and its 52-bit quotient.
struct Factor50 {
  V w, w52;
  Factor50() = default;
  explicit Factor50(const FixedFactor &f) : w(broadcast(f.w)), w52(broadcast(f.quotient >> 12)) {}
};

// The arithmetic modulo q < 2^50 (header comment).
struct Modulus50 {
  V q, complement, low52;
  __m512d inverse;
  Modulus50() = default;
  explicit Modulus50(u64 m)
      : q(broadcast(m)), complement(broadcast((u64{1} << 52) - m)),
        low52(broadcast((u64{1} << 52) - 1)), inverse(_mm512_set1_pd(1.0 / static_cast<double>(m))) {}

  // x·w in [0, 2q) for x < 2^52.
  GRAEFFE_INLINE V times_fixed(V x, const Factor50 &f) const {
    const V zero = _mm512_setzero_si512();
    const V h = _mm512_madd52hi_epu64(zero, x, f.w52);
    return _mm512_and_si512(
        _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, x, f.w), h, complement), low52);
  }
  // a·b mod q for a, b < q.
  GRAEFFE_INLINE V times(V a, V b) const {
    const __m512d estimate =
        _mm512_mul_pd(_mm512_mul_pd(_mm512_cvtepu64_pd(a), _mm512_cvtepu64_pd(b)), inverse);
    const V e = _mm512_cvttpd_epu64(estimate);
    const V zero = _mm512_setzero_si512();
    const V low = _mm512_sub_epi64(_mm512_madd52lo_epu64(zero, a, b), _mm512_madd52lo_epu64(zero, e, q));
    V r = _mm512_srai_epi64(_mm512_slli_epi64(low, 12), 12);
    r = _mm512_mask_add_epi64(r, _mm512_movepi64_mask(r), r, q);
    return reduce_below(r, q);
  }
  // x mod q into [0, 2q) for any x < 2^63, by the quotient in double
  // precision (x/q < 2^14: the estimate is within one of floor(x/q), the
  // difference x − e·q in [−q, 2q)).
  GRAEFFE_INLINE V below_2q(V x) const {
    const V e = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(x), inverse));
    const V r = _mm512_sub_epi64(x, _mm512_mullo_epi64(e, q));
    return _mm512_mask_add_epi64(r, _mm512_movepi64_mask(r), r, q);
  }
};

// A fixed factor modulo any p < 2^63 in lanes, for x < 2^52 (header comment).
struct Factor63 {
  V c, quotient_high, quotient_low, p;
  Factor63() = default;
  Factor63(const FixedFactor &f, u64 m)
      : c(broadcast(f.w)), quotient_high(broadcast(f.quotient >> 52)),
        quotient_low(broadcast(f.quotient & ((u64{1} << 52) - 1))), p(broadcast(m)) {}
  // x·c mod p in [0, p) for x < 2^52.
  GRAEFFE_INLINE V reduced(V x) const {
    const V h = _mm512_srli_epi64(
        _mm512_add_epi64(_mm512_mullo_epi64(x, quotient_high),
                         _mm512_madd52hi_epu64(_mm512_setzero_si512(), x, quotient_low)),
        12);
    return reduce_below(_mm512_sub_epi64(_mm512_mullo_epi64(x, c), _mm512_mullo_epi64(h, p)), p);
  }
};

// x·ψ^(t + m) in lane m, in [0, 2q), for 0 <= t < t + 8 <= T.size/2 with t
// even: the table's level 0 read as TwiddleTable::times_power reads it.
GRAEFFE_INLINE V times_powers(V x, const TwiddleTable &T, LONG t, const Modulus50 &M) {
  Factor50 f;
  if (T.root == nullptr) {
    const V v0 = load(T.pairs + 2 * t), v1 = load(T.pairs + 2 * t + 8);
    f.w = _mm512_permutex2var_epi64(v0, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), v1);
    f.w52 = _mm512_srli_epi64(
        _mm512_permutex2var_epi64(v0, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), v1), 12);
    return M.times_fixed(x, f);
  }
  // ψ^(2i) from the stored pair i of the table for ψ², twice; ψ^(2i + 1)
  // one product by ψ more.
  const V v = load(T.pairs + t);
  f.w = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 0, 2, 2, 4, 4, 6, 6), v);
  f.w52 = _mm512_srli_epi64(_mm512_permutexvar_epi64(_mm512_setr_epi64(1, 1, 3, 3, 5, 5, 7, 7), v), 12);
  const V y = M.times_fixed(x, f);
  Factor50 omega;
  omega.w = broadcast(T.root[0]);
  omega.w52 = broadcast(T.root[1] >> 12);
  return _mm512_mask_mov_epi64(y, 0xAA, M.times_fixed(y, omega));
}

// The lanes m of positions begin + m below `limit`.
GRAEFFE_INLINE __mmask8 below(LONG begin, LONG limit) {
  const LONG room = limit - begin;
  return room >= 8 ? __mmask8{0xFF} : room <= 0 ? __mmask8{0} : static_cast<__mmask8>((1u << room) - 1);
}

GRAEFFE_INLINE V reverse_lanes(V x) {
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), x);
}

template <int kBlocks>
LONG fold_and_twist(const LONG *a, LONG length, u64 *words, u64 *twisted, LONG N, LONG L,
                    const FixedFactor *zeta_powers, const TwiddleTable &T, u64 q, LONG begin,
                    LONG end) {
  const Modulus50 M(q);
  Factor50 zeta[kBlocks];
  for (int t = 1; t < kBlocks; t++) zeta[t] = Factor50(zeta_powers[t]);
  // The entries from j on, reduced, zero from `length` on.
  const auto term = [&](LONG j) {
    return reduce_below(M.below_2q(_mm512_maskz_loadu_epi64(below(j, length), a + j)), M.q);
  };
  LONG j = begin;
  for (; j + 8 <= end; j += 8) {
    const V low = term(j), high = term(j + N);
    store(words + j, reduce_below(_mm512_add_epi64(low, high), M.q));
    V folded = reduce_below(_mm512_sub_epi64(_mm512_add_epi64(low, M.q), high), M.q);
    for (int t = 1; t < kBlocks; t++) {
      const V x = term(j + t * L);
      store(words + j + t * L, x);
      folded = reduce_below(_mm512_add_epi64(folded, reduce_below(M.times_fixed(x, zeta[t]), M.q)), M.q);
    }
    store(twisted + j, times_powers(folded, T, j, M));
  }
  return j;
}

// The lanes run the positions j' = j + 7 − m (lane m), whose words lie in
// ascending order from N − j − 7 (and L − j − 7 in the twisted block); the
// residues are stored reversed.
template <int kBlocks>
LONG unfold_and_untwist(const u64 *words, const u64 *twisted, LONG *residue, LONG N, LONG L,
                        LONG count, const FixedFactor *zeta_powers, FixedFactor one_half_factor,
                        const TwiddleTable &T, u64 q, LONG begin, LONG end) {
  const Modulus50 M(q);
  Factor50 zeta[kBlocks];
  for (int s = 1; s < kBlocks; s++) zeta[s] = Factor50(zeta_powers[s]);
  const Factor50 one_half(one_half_factor);
  LONG j = begin;
  for (; j + 8 <= end; j += 8) {
    const LONG from = N - j - 7;
    const V u = load(words + from);
    V folded = u;
    for (int s = 1; s < kBlocks; s++) {
      const V x = load(words + from - s * L);
      folded = reduce_below(_mm512_add_epi64(folded, reduce_below(M.times_fixed(x, zeta[s]), M.q)), M.q);
      _mm512_mask_storeu_epi64(residue + j + s * L, below(j + s * L, count), reverse_lanes(x));
    }
    // y = q − t·ψ^(N − j') reduced, then (N/2L)·y.
    const V t = load(twisted + L - j - 7);
    V y = _mm512_sub_epi64(M.q, reduce_below(times_powers(t, T, from, M), M.q));
    if constexpr (kBlocks == 4) y = reduce_below(_mm512_add_epi64(y, y), M.q);
    const V half = reduce_below(M.times_fixed(folded, one_half), M.q);
    const V w = reduce_below(_mm512_sub_epi64(_mm512_add_epi64(half, M.q), y), M.q);
    const V r = reduce_below(_mm512_sub_epi64(_mm512_add_epi64(u, M.q), w), M.q);
    _mm512_mask_storeu_epi64(residue + j, below(j, count), reverse_lanes(r));
    _mm512_mask_storeu_epi64(residue + N + j, below(N + j, count), reverse_lanes(w));
  }
  return j;
}

template <int kPrimes>
LONG recombine(const GarnerConstants &g, const u64 *const *residues, LONG N, bool reflected,
               LONG *out, LONG start, LONG begin, LONG end) {
  // The moduli, the factors 1/Q_i mod q_i, Q_j mod q_i and Q_j mod p.
  Modulus50 q[kPrimes];
  Factor50 inverse[kPrimes], prefix[kPrimes][kPrimes];
  Factor63 to_p[kPrimes];
  for (int i = 0; i < kPrimes; i++) {
    q[i] = Modulus50(g.q[i]);
    inverse[i] = Factor50(g.inverse_prefix[i]);
    to_p[i] = Factor63(g.prefix_mod_p[i], g.p);
    for (int j = 1; j < i; j++) prefix[i][j] = Factor50(g.prefix_mod_q[i][j]);
  }
  const V p = broadcast(g.p);
  LONG k = begin;
  for (; k + 8 <= end; k += 8) {
    V r[kPrimes], t[kPrimes];
    for (int i = 0; i < kPrimes; i++) {
      r[i] = reflected ? load_reversed(residues[i] + N - k) : load(residues[i] + k);
    }
    t[0] = r[0];
    for (int i = 1; i < kPrimes; i++) {
      V sum = t[0];  // t_0 < q_0 < q_i
      for (int j = 1; j < i; j++) {
        const V term = reduce_below(q[i].times_fixed(t[j], prefix[i][j]), q[i].q);
        sum = reduce_below(_mm512_add_epi64(sum, term), q[i].q);
      }
      const V difference = _mm512_sub_epi64(_mm512_add_epi64(r[i], q[i].q), sum);  // in (0, 2q_i)
      t[i] = reduce_below(q[i].times_fixed(difference, inverse[i]), q[i].q);
    }
    V x = to_p[0].reduced(t[0]);
    for (int i = 1; i < kPrimes; i++) {
      x = reduce_below(_mm512_add_epi64(x, to_p[i].reduced(t[i])), p);
    }
    store(out + (k - start), x);
  }
  return k;
}

}  // namespace

LONG eight_lane_entries(const LONG *a, UINT64 *words, LONG begin, LONG end, UINT64 q) {
  const Modulus50 M(q);
  LONG i = begin;
  for (; i + 8 <= end; i += 8) store(words + i, M.below_2q(load(a + i)));
  return i;
}

LONG eight_lane_products(const UINT64 *a, const UINT64 *b, UINT64 *words, LONG begin, LONG end,
                         UINT64 q, FixedFactor inverse_size) {
  const Modulus50 M(q);
  const Factor50 scale(inverse_size);
  LONG i = begin;
  for (; i + 8 <= end; i += 8) {
    store(words + i, M.times_fixed(M.times(load(a + i), load(b + i)), scale));
  }
  return i;
}

LONG eight_lane_fixed_products(const UINT64 *a, const UINT64 *b, const UINT64 *b_quotients,
                               UINT64 *words, LONG begin, LONG end, UINT64 q) {
  const Modulus50 M(q);
  LONG i = begin;
  for (; i + 8 <= end; i += 8) {
    Factor50 factor;
    factor.w = load(b + i);
    factor.w52 = _mm512_srli_epi64(load(b_quotients + i), 12);
    store(words + i, M.times_fixed(load(a + i), factor));
  }
  return i;
}

LONG eight_lane_product_sums(const UINT64 *a, const UINT64 *b, const UINT64 *c, const UINT64 *d,
                             UINT64 *words, LONG begin, LONG end, UINT64 q,
                             FixedFactor inverse_size) {
  const Modulus50 M(q);
  const Factor50 scale(inverse_size);
  LONG i = begin;
  for (; i + 8 <= end; i += 8) {
    const V sum = reduce_below(_mm512_add_epi64(M.times(load(a + i), load(b + i)),
                                                M.times(load(c + i), load(d + i))),
                               M.q);
    store(words + i, M.times_fixed(sum, scale));
  }
  return i;
}

LONG eight_lane_square_plus_products(const UINT64 *s, const UINT64 *b, const UINT64 *c,
                                     const UINT64 *c_quotients, UINT64 *words, LONG begin,
                                     LONG end, UINT64 q, FixedFactor inverse_size) {
  const Modulus50 M(q);
  const Factor50 scale(inverse_size);
  LONG i = begin;
  for (; i + 8 <= end; i += 8) {
    const V x = load(s + i);
    const V square = reduce_below(M.times_fixed(M.times(x, x), scale), M.q);
    Factor50 factor;
    factor.w = load(c + i);
    factor.w52 = _mm512_srli_epi64(load(c_quotients + i), 12);
    const V product = reduce_below(M.times_fixed(load(b + i), factor), M.q);
    store(words + i, _mm512_add_epi64(square, product));
  }
  return i;
}

LONG eight_lane_fold_and_twist(const LONG *a, LONG length, UINT64 *words, UINT64 *twisted, LONG N,
                               LONG L, int blocks, const FixedFactor *zeta, const TwiddleTable &T,
                               UINT64 q, LONG begin, LONG end) {
  return (blocks == 2 ? fold_and_twist<2> : fold_and_twist<4>)(a, length, words, twisted, N, L,
                                                               zeta, T, q, begin, end);
}

LONG eight_lane_unfold_and_untwist(const UINT64 *words, const UINT64 *twisted, LONG *residue,
                                   LONG N, LONG L, LONG count, int blocks,
                                   const FixedFactor *zeta, FixedFactor one_half,
                                   const TwiddleTable &T, UINT64 q, LONG begin, LONG end) {
  return (blocks == 2 ? unfold_and_untwist<2> : unfold_and_untwist<4>)(
      words, twisted, residue, N, L, count, zeta, one_half, T, q, begin, end);
}

LONG eight_lane_recombine(const GarnerConstants &g, const UINT64 *const *residues, LONG N,
                          bool reflected, LONG *out, LONG start, LONG begin, LONG end) {
  switch (g.count) {
    case 2:
      return recombine<2>(g, residues, N, reflected, out, start, begin, end);
    case 3:
      return recombine<3>(g, residues, N, reflected, out, start, begin, end);
    default:
      return recombine<4>(g, residues, N, reflected, out, start, begin, end);
  }
}

#undef GRAEFFE_INLINE
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
LONG eight_lane_entries(const LONG *, UINT64 *, LONG begin, LONG, UINT64) { return begin; }
LONG eight_lane_products(const UINT64 *, const UINT64 *, UINT64 *, LONG begin, LONG, UINT64,
                         FixedFactor) {
  return begin;
}
LONG eight_lane_fixed_products(const UINT64 *, const UINT64 *, const UINT64 *, UINT64 *,
                               LONG begin, LONG, UINT64) {
  return begin;
}
LONG eight_lane_product_sums(const UINT64 *, const UINT64 *, const UINT64 *, const UINT64 *,
                             UINT64 *, LONG begin, LONG, UINT64, FixedFactor) {
  return begin;
}
LONG eight_lane_square_plus_products(const UINT64 *, const UINT64 *, const UINT64 *,
                                     const UINT64 *, UINT64 *, LONG begin, LONG, UINT64,
                                     FixedFactor) {
  return begin;
}
LONG eight_lane_fold_and_twist(const LONG *, LONG, UINT64 *, UINT64 *, LONG, LONG, int,
                               const FixedFactor *, const TwiddleTable &, UINT64, LONG begin,
                               LONG) {
  return begin;
}
LONG eight_lane_unfold_and_untwist(const UINT64 *, const UINT64 *, LONG *, LONG, LONG, LONG, int,
                                   const FixedFactor *, FixedFactor, const TwiddleTable &, UINT64,
                                   LONG begin, LONG) {
  return begin;
}
LONG eight_lane_recombine(const GarnerConstants &, const UINT64 *const *, LONG, bool, LONG *, LONG,
                          LONG begin, LONG) {
  return begin;
}
#endif

}  // namespace graeffe::anyprime_detail
