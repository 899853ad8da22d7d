// The passes of crt_kernels.h on eight lanes with AVX-512: for transform
// primes q < 2^50 on cores with IFMA by 52-bit products (Lanes50), for any
// q < 2^63 by 64-bit Shoup products whose high words come from four
// 32×32 -> 64 products (Lanes63, AVX-512F/DQ alone).
//
// 52 bits. Products by a fixed factor w < q with its 52-bit quotient
// w'' = floor(w·2^52/q) (the 64-bit quotient shifted right by 12), for
// x < 2^52: h = hi52(x·w'') is floor(x·w/q) or one less, so x·w − h·q lies in
// [0, 2q), and lo52(x·w) + lo52(h·(2^52 − q)) is it modulo 2^52.
// Products by a fixed factor c < p modulo any p < 2^63, for x < 2^52, with the
// 64-bit quotient c' = c'_1·2^52 + c'_0 (c'_0 < 2^52): hi64(x·c') =
// floor((x·c'_1 + hi52(x·c'_0))/2^12), since the low 52 bits of x·c'_0 are
// a fraction below one unit of the sum; then x·c − hi64(x·c')·p lies in
// [0, 2p), by two low products.
// Products of two variable words a, b < q: the quotient of a·b by q in double
// precision (a relative error below 3·2^−52, so an absolute one below 3/4
// as a·b/q < 2^50), truncated, is floor(a·b/q) or one off; a·b − e·q then
// lies in [−q, 2q), and lo52(a·b) − lo52(e·q) is it modulo 2^52, read as a
// signed 52-bit number and corrected by q once.
//
// 64 bits. x·w − hi(x·w')·q in [0, 2q) for any 64-bit x (Shoup); a product
// s = a·b of two words as its high and low words H·2^64 + L, and s/n as
// H·(2^64/n) + L·(1/n), two products by fixed factors.
//
// The conditional subtraction is an unsigned minimum: min(x, x − m) is x − m
// where no borrow occurs and x where one does.
#include <algorithm>

#include "crt_kernels.h"
#include "graeffe/classic/ntt.h"
#include "internal/ntt_engine.h"
#include "internal/vector_kernels.h"

#if GRAEFFE_VECTOR_ENGINES
#include <immintrin.h>
#endif

namespace graeffe::anyprime_detail {

bool crt_eight_lanes() {
  const VectorEngine level = vector_engine();
  return level == VectorEngine::avx512 || level == VectorEngine::avx512ifma;
}

}  // namespace graeffe::anyprime_detail

#if GRAEFFE_VECTOR_ENGINES
GRAEFFE_TARGET_BEGIN("avx512f,avx512dq,avx512vl,avx512bw,avx512ifma")

#include "internal/lanes_avx512.h"

namespace graeffe::anyprime_detail {
namespace {

using V = __m512i;
using u64 = UINT64;

GRAEFFE_INLINE V load(const void *a) { return _mm512_loadu_si512(a); }
GRAEFFE_INLINE void store(void *a, V v) { _mm512_storeu_si512(a, v); }
GRAEFFE_INLINE V broadcast(u64 x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
GRAEFFE_INLINE V add(V a, V b) { return _mm512_add_epi64(a, b); }
GRAEFFE_INLINE V sub(V a, V b) { return _mm512_sub_epi64(a, b); }
GRAEFFE_INLINE V reduce_below(V x, V m) { return _mm512_min_epu64(x, sub(x, m)); }
// Words 7, 6, …, 0 of the 8 words that end at `last` (the words at
// last − 7 … last, read downwards).
GRAEFFE_INLINE V reverse_lanes(V x) {
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), x);
}
GRAEFFE_INLINE V load_reversed(const u64 *last) { return reverse_lanes(load(last - 7)); }

using ntt_detail::high_halves;
using ntt_detail::high_product;

// The modulus q < 2^50 by the 52-bit products (header comment).
struct Lanes50 {
  struct Factor {
    V w, w52;
  };
  // 1/n for the scaled products.
  struct Scale {
    Factor inverse;
  };
  V q, complement, low52;
  ntt_detail::Products52 products;  // of two variable words
  Lanes50() = default;
  explicit Lanes50(u64 m)
      : q(broadcast(m)), complement(broadcast((u64{1} << 52) - m)),
        low52(broadcast((u64{1} << 52) - 1)), products(m) {}

  GRAEFFE_INLINE Factor factor(V w, V quotient) const { return {w, _mm512_srli_epi64(quotient, 12)}; }
  Factor factor(const FixedFactor &f) const { return factor(broadcast(f.w), broadcast(f.quotient)); }
  Scale scale(const FixedFactor &inverse_size, const FixedFactor &) const {
    return {factor(inverse_size)};
  }
  // x·w in [0, 2q) for x < 2^52.
  GRAEFFE_INLINE V times_fixed(V x, const Factor &f) const {
    const V zero = _mm512_setzero_si512();
    const V h = _mm512_madd52hi_epu64(zero, x, f.w52);
    return _mm512_and_si512(
        _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, x, f.w), h, complement), low52);
  }
  // a·b mod q for a, b < q.
  GRAEFFE_INLINE V times(V a, V b) const { return products.mul(a, b); }
  // a·b/n and (a·b + c·d)/n in [0, 2q) for a, b, c, d < q.
  GRAEFFE_INLINE V scaled_product(V a, V b, const Scale &s) const {
    return times_fixed(times(a, b), s.inverse);
  }
  GRAEFFE_INLINE V scaled_product_sum(V a, V b, V c, V d, const Scale &s) const {
    return times_fixed(reduce_below(add(times(a, b), times(c, d)), q), s.inverse);
  }
  // x mod q into [0, 2q) for any x < 2^63, by the quotient in double
  // precision (x/q < 2^14: the estimate is within one of floor(x/q), the
  // difference x − e·q in [−q, 2q)).
  GRAEFFE_INLINE V below_2q(V x) const {
    const V e = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(x), products.inverse));
    const V r = sub(x, _mm512_mullo_epi64(e, q));
    return _mm512_mask_add_epi64(r, _mm512_movepi64_mask(r), r, q);
  }
};

// The modulus q < 2^63 by 64-bit Shoup products (header comment).
struct Lanes63 {
  struct Factor {
    V w, quotient, quotient_high;
  };
  // 1/n and 2^64/n for the scaled products.
  struct Scale {
    Factor low, high;
  };
  V q;
  Factor one;  // for the entries: x·1 in [0, 2q)
  Lanes63() = default;
  explicit Lanes63(u64 m) : q(broadcast(m)), one(factor(FixedFactor(1, m))) {}

  GRAEFFE_INLINE Factor factor(V w, V quotient) const { return {w, quotient, high_halves(quotient)}; }
  Factor factor(const FixedFactor &f) const { return factor(broadcast(f.w), broadcast(f.quotient)); }
  Scale scale(const FixedFactor &inverse_size, const FixedFactor &high_scale) const {
    return {factor(inverse_size), factor(high_scale)};
  }
  // x·w in [0, 2q) for any 64-bit x.
  GRAEFFE_INLINE V times_fixed(V x, const Factor &f) const {
    const V h = high_product(x, f.quotient, f.quotient_high);
    return sub(_mm512_mullo_epi64(x, f.w), _mm512_mullo_epi64(h, q));
  }
  // H·(2^64/n) + L·(1/n) for s = H·2^64 + L, each product reduced, in [0, 2q).
  GRAEFFE_INLINE V scaled(V high, V low, const Scale &s) const {
    return add(reduce_below(times_fixed(high, s.high), q), reduce_below(times_fixed(low, s.low), q));
  }
  GRAEFFE_INLINE V scaled_product(V a, V b, const Scale &s) const {
    return scaled(high_product(a, b, high_halves(b)), _mm512_mullo_epi64(a, b), s);
  }
  GRAEFFE_INLINE V scaled_product_sum(V a, V b, V c, V d, const Scale &s) const {
    const V low_ab = _mm512_mullo_epi64(a, b), low = add(low_ab, _mm512_mullo_epi64(c, d));
    V high = add(high_product(a, b, high_halves(b)), high_product(c, d, high_halves(d)));
    high = _mm512_mask_add_epi64(high, _mm512_cmplt_epu64_mask(low, low_ab), high, broadcast(1));
    return scaled(high, low, s);  // a·b + c·d < 2q^2 < 2^127
  }
  GRAEFFE_INLINE V below_2q(V x) const { return times_fixed(x, one); }
};

// Whether the primes take the 52-bit products: every one below 2^50, on a
// core with IFMA.
bool on_52_bits(u64 largest) {
  return largest < (u64{1} << 50) && vector_engine() == VectorEngine::avx512ifma;
}

// f(M) with the lanes for q.
template <class F>
GRAEFFE_INLINE auto with_lanes(u64 q, F f) {
  return on_52_bits(q) ? f(Lanes50(q)) : f(Lanes63(q));
}

// x·ψ^(t + m) in lane m, in [0, 2q), for 0 <= t < t + 8 <= T.size/2 with t
// even: the table's level 0 read as TwiddleTable::times_power reads it.
template <class M>
GRAEFFE_INLINE V times_powers(V x, const TwiddleTable &T, LONG t, const M &lanes) {
  if (T.root == nullptr) {
    const V v0 = load(T.pairs + 2 * t), v1 = load(T.pairs + 2 * t + 8);
    return lanes.times_fixed(
        x, lanes.factor(_mm512_permutex2var_epi64(v0, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), v1),
                        _mm512_permutex2var_epi64(v0, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), v1)));
  }
  // ψ^(2i) from the stored pair i of the table for ψ², twice; ψ^(2i + 1)
  // one product by ψ more.
  const V v = load(T.pairs + t);
  const V y = lanes.times_fixed(
      x, lanes.factor(_mm512_permutexvar_epi64(_mm512_setr_epi64(0, 0, 2, 2, 4, 4, 6, 6), v),
                      _mm512_permutexvar_epi64(_mm512_setr_epi64(1, 1, 3, 3, 5, 5, 7, 7), v)));
  return _mm512_mask_mov_epi64(
      y, 0xAA, lanes.times_fixed(y, lanes.factor(broadcast(T.root[0]), broadcast(T.root[1]))));
}

// The lanes m of positions begin + m below `limit`.
GRAEFFE_INLINE __mmask8 below(LONG begin, LONG limit) {
  const LONG room = limit - begin;
  return room >= 8 ? __mmask8{0xFF} : room <= 0 ? __mmask8{0} : static_cast<__mmask8>((1u << room) - 1);
}

template <int kBlocks, bool kReduce, class M>
LONG fold_and_twist(const LONG *a, LONG length, u64 *words, u64 *twisted, LONG N, LONG L,
                    const FixedFactor *zeta_powers, const TwiddleTable &T, const M &lanes,
                    LONG begin, LONG end) {
  typename M::Factor zeta[kBlocks];
  for (int t = 1; t < kBlocks; t++) zeta[t] = lanes.factor(zeta_powers[t]);
  const V q = lanes.q;
  // The entries from j on, reduced (already, without kReduce), zero from
  // `length` on.
  const auto term = [&](LONG j) {
    const V x = _mm512_maskz_loadu_epi64(below(j, length), a + j);
    if constexpr (!kReduce) return x;
    return reduce_below(lanes.below_2q(x), q);
  };
  LONG j = begin;
  for (; j + 8 <= end; j += 8) {
    const V low = term(j), high = term(j + N);
    store(words + j, reduce_below(add(low, high), q));
    V folded = reduce_below(sub(add(low, q), high), q);
    for (int t = 1; t < kBlocks; t++) {
      const V x = term(j + t * L);
      store(words + j + t * L, x);
      folded = reduce_below(add(folded, reduce_below(lanes.times_fixed(x, zeta[t]), q)), q);
    }
    store(twisted + j, times_powers(folded, T, j, lanes));
  }
  return j;
}

// The lanes run the positions j' = j + 7 − m (lane m), whose words lie in
// ascending order from N − j − 7 (and L − j − 7 in the twisted block); the
// residues are stored reversed.
template <int kBlocks, class M>
LONG unfold_and_untwist(const u64 *words, const u64 *twisted, LONG *residue, LONG N, LONG L,
                        LONG count, const FixedFactor *zeta_powers, FixedFactor one_half_factor,
                        const TwiddleTable &T, const M &lanes, LONG begin, LONG end) {
  typename M::Factor zeta[kBlocks];
  for (int s = 1; s < kBlocks; s++) zeta[s] = lanes.factor(zeta_powers[s]);
  const typename M::Factor one_half = lanes.factor(one_half_factor);
  const V q = lanes.q;
  LONG j = begin;
  for (; j + 8 <= end; j += 8) {
    const LONG from = N - j - 7;
    const V u = load(words + from);
    V folded = u;
    for (int s = 1; s < kBlocks; s++) {
      const V x = load(words + from - s * L);
      folded = reduce_below(add(folded, reduce_below(lanes.times_fixed(x, zeta[s]), q)), q);
      _mm512_mask_storeu_epi64(residue + j + s * L, below(j + s * L, count), reverse_lanes(x));
    }
    // y = q − t·ψ^(N − j') reduced, then (N/2L)·y.
    const V t = load(twisted + L - j - 7);
    V y = sub(q, reduce_below(times_powers(t, T, from, lanes), q));
    if constexpr (kBlocks == 4) y = reduce_below(add(y, y), q);
    const V half = reduce_below(lanes.times_fixed(folded, one_half), q);
    const V w = reduce_below(sub(add(half, q), y), q);
    const V r = reduce_below(sub(add(u, q), w), q);
    _mm512_mask_storeu_epi64(residue + j, below(j, count), reverse_lanes(r));
    _mm512_mask_storeu_epi64(residue + N + j, below(N + j, count), reverse_lanes(w));
  }
  return j;
}

// Products by fixed factors modulo p < 2^63 for x < 2^52 (header comment).
struct SmallTimesModP {
  V c, quotient_high, quotient_low, p;
  SmallTimesModP() = default;
  SmallTimesModP(const FixedFactor &f, u64 m)
      : c(broadcast(f.w)), quotient_high(broadcast(f.quotient >> 52)),
        quotient_low(broadcast(f.quotient & ((u64{1} << 52) - 1))), p(broadcast(m)) {}
  // x·c mod p in [0, p).
  GRAEFFE_INLINE V reduced(V x) const {
    const V h = _mm512_srli_epi64(
        add(_mm512_mullo_epi64(x, quotient_high),
            _mm512_madd52hi_epu64(_mm512_setzero_si512(), x, quotient_low)),
        12);
    return reduce_below(sub(_mm512_mullo_epi64(x, c), _mm512_mullo_epi64(h, p)), p);
  }
};

// And for any 64-bit x, by the 64-bit products.
struct TimesModP {
  Lanes63 modulus;
  Lanes63::Factor factor;
  TimesModP() = default;
  TimesModP(const FixedFactor &f, u64 m) : modulus(m), factor(modulus.factor(f)) {}
  GRAEFFE_INLINE V reduced(V x) const {
    return reduce_below(modulus.times_fixed(x, factor), modulus.q);
  }
};

template <int kPrimes, class M, class ToP>
LONG recombine(const GarnerConstants &g, const u64 *const *residues, LONG N, bool reflected,
               LONG *out, LONG start, LONG begin, LONG end) {
  // The moduli, the factors 1/Q_i mod q_i, Q_j mod q_i and Q_j mod p.
  M q[kPrimes];
  typename M::Factor inverse[kPrimes], prefix[kPrimes][kPrimes];
  ToP to_p[kPrimes];
  for (int i = 0; i < kPrimes; i++) {
    q[i] = M(g.q[i]);
    inverse[i] = q[i].factor(g.inverse_prefix[i]);
    to_p[i] = ToP(g.prefix_mod_p[i], g.p);
    for (int j = 1; j < i; j++) prefix[i][j] = q[i].factor(g.prefix_mod_q[i][j]);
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
        sum = reduce_below(add(sum, term), q[i].q);
      }
      const V difference = sub(add(r[i], q[i].q), sum);  // in (0, 2q_i)
      t[i] = reduce_below(q[i].times_fixed(difference, inverse[i]), q[i].q);
    }
    V x = to_p[0].reduced(t[0]);
    for (int i = 1; i < kPrimes; i++) {
      x = reduce_below(add(x, to_p[i].reduced(t[i])), p);
    }
    store(out + (k - start), x);
  }
  return k;
}

template <int kPrimes>
LONG recombine_on_lanes(const GarnerConstants &g, const u64 *const *residues, LONG N,
                        bool reflected, LONG *out, LONG start, LONG begin, LONG end) {
  return on_52_bits(g.q[kPrimes - 1])
             ? recombine<kPrimes, Lanes50, SmallTimesModP>(g, residues, N, reflected, out, start,
                                                           begin, end)
             : recombine<kPrimes, Lanes63, TimesModP>(g, residues, N, reflected, out, start, begin,
                                                      end);
}

}  // namespace

LONG eight_lane_entries(const LONG *a, UINT64 *words, LONG begin, LONG end, UINT64 q, UINT64 p) {
  if (p <= 2 * q) {  // already in [0, 2q)
    std::copy(a + begin, a + end, words + begin);
    return end;
  }
  return with_lanes(q, [&](const auto &M) {
    LONG i = begin;
    for (; i + 8 <= end; i += 8) store(words + i, M.below_2q(load(a + i)));
    return i;
  });
}

LONG eight_lane_times_linear(const LONG *from, LONG *to, const LONG *divisor, FixedFactor c,
                             FixedFactor t, UINT64 p, LONG begin, LONG end) {
  return with_lanes(p, [&](const auto &M) {
    const auto by_c = M.factor(c), by_t = M.factor(t);
    LONG i = begin;
    for (; i + 8 <= end; i += 8) {
      const V product = reduce_below(M.times_fixed(load(from + i), by_c), M.q);
      const V reduction = reduce_below(M.times_fixed(load(divisor + i), by_t), M.q);
      const V sum = reduce_below(add(load(from + i - 1), product), M.q);
      store(to + i, reduce_below(sub(add(sum, M.q), reduction), M.q));
    }
    return i;
  });
}

LONG eight_lane_products(const UINT64 *a, const UINT64 *b, UINT64 *words, LONG begin, LONG end,
                         UINT64 q, FixedFactor inverse_size, FixedFactor high_scale) {
  return with_lanes(q, [&](const auto &M) {
    const auto scale = M.scale(inverse_size, high_scale);
    LONG i = begin;
    for (; i + 8 <= end; i += 8) store(words + i, M.scaled_product(load(a + i), load(b + i), scale));
    return i;
  });
}

LONG eight_lane_fixed_products(const UINT64 *a, const UINT64 *b, const UINT64 *b_quotients,
                               UINT64 *words, LONG begin, LONG end, UINT64 q) {
  return with_lanes(q, [&](const auto &M) {
    LONG i = begin;
    for (; i + 8 <= end; i += 8) {
      store(words + i, M.times_fixed(load(a + i), M.factor(load(b + i), load(b_quotients + i))));
    }
    return i;
  });
}

LONG eight_lane_product_sums(const UINT64 *a, const UINT64 *b, const UINT64 *c, const UINT64 *d,
                             UINT64 *words, LONG begin, LONG end, UINT64 q,
                             FixedFactor inverse_size, FixedFactor high_scale) {
  return with_lanes(q, [&](const auto &M) {
    const auto scale = M.scale(inverse_size, high_scale);
    LONG i = begin;
    for (; i + 8 <= end; i += 8) {
      store(words + i, M.scaled_product_sum(load(a + i), load(b + i), load(c + i), load(d + i), scale));
    }
    return i;
  });
}

LONG eight_lane_square_minus_products(const UINT64 *s, const UINT64 *b, const UINT64 *c,
                                      const UINT64 *c_quotients, UINT64 *words, LONG begin,
                                      LONG end, UINT64 q, FixedFactor inverse_size,
                                      FixedFactor high_scale) {
  return with_lanes(q, [&](const auto &M) {
    const auto scale = M.scale(inverse_size, high_scale);
    LONG i = begin;
    for (; i + 8 <= end; i += 8) {
      const V x = load(s + i);
      const V square = reduce_below(M.scaled_product(x, x, scale), M.q);
      const V product =
          reduce_below(M.times_fixed(load(b + i), M.factor(load(c + i), load(c_quotients + i))), M.q);
      store(words + i, sub(add(square, M.q), product));
    }
    return i;
  });
}

LONG eight_lane_fold_and_twist(const LONG *a, LONG length, UINT64 *words, UINT64 *twisted, LONG N,
                               LONG L, int blocks, const FixedFactor *zeta, const TwiddleTable &T,
                               UINT64 q, UINT64 p, LONG begin, LONG end) {
  return with_lanes(q, [&]<class M>(const M &lanes) {
    const auto run = [&]<bool kReduce>() {
      return (blocks == 2 ? fold_and_twist<2, kReduce, M> : fold_and_twist<4, kReduce, M>)(
          a, length, words, twisted, N, L, zeta, T, lanes, begin, end);
    };
    return p <= q ? run.template operator()<false>() : run.template operator()<true>();
  });
}

LONG eight_lane_unfold_and_untwist(const UINT64 *words, const UINT64 *twisted, LONG *residue,
                                   LONG N, LONG L, LONG count, int blocks,
                                   const FixedFactor *zeta, FixedFactor one_half,
                                   const TwiddleTable &T, UINT64 q, LONG begin, LONG end) {
  return with_lanes(q, [&]<class M>(const M &lanes) {
    return (blocks == 2 ? unfold_and_untwist<2, M> : unfold_and_untwist<4, M>)(
        words, twisted, residue, N, L, count, zeta, one_half, T, lanes, begin, end);
  });
}

LONG eight_lane_recombine(const GarnerConstants &g, const UINT64 *const *residues, LONG N,
                          bool reflected, LONG *out, LONG start, LONG begin, LONG end) {
  switch (g.count) {
    case 2:
      return recombine_on_lanes<2>(g, residues, N, reflected, out, start, begin, end);
    case 3:
      return recombine_on_lanes<3>(g, residues, N, reflected, out, start, begin, end);
    default:
      return recombine_on_lanes<4>(g, residues, N, reflected, out, start, begin, end);
  }
}

}  // namespace graeffe::anyprime_detail

#undef GRAEFFE_INLINE
GRAEFFE_TARGET_END
#else
namespace graeffe::anyprime_detail {

LONG eight_lane_entries(const LONG *, UINT64 *, LONG begin, LONG, UINT64, UINT64) { return begin; }
LONG eight_lane_times_linear(const LONG *, LONG *, const LONG *, FixedFactor, FixedFactor, UINT64,
                             LONG begin, LONG) {
  return begin;
}
LONG eight_lane_products(const UINT64 *, const UINT64 *, UINT64 *, LONG begin, LONG, UINT64,
                         FixedFactor, FixedFactor) {
  return begin;
}
LONG eight_lane_fixed_products(const UINT64 *, const UINT64 *, const UINT64 *, UINT64 *,
                               LONG begin, LONG, UINT64) {
  return begin;
}
LONG eight_lane_product_sums(const UINT64 *, const UINT64 *, const UINT64 *, const UINT64 *,
                             UINT64 *, LONG begin, LONG, UINT64, FixedFactor, FixedFactor) {
  return begin;
}
LONG eight_lane_square_minus_products(const UINT64 *, const UINT64 *, const UINT64 *,
                                      const UINT64 *, UINT64 *, LONG begin, LONG, UINT64,
                                      FixedFactor, FixedFactor) {
  return begin;
}
LONG eight_lane_fold_and_twist(const LONG *, LONG, UINT64 *, UINT64 *, LONG, LONG, int,
                               const FixedFactor *, const TwiddleTable &, UINT64, UINT64,
                               LONG begin, LONG) {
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

}  // namespace graeffe::anyprime_detail
#endif
