// The four-lane registers of the vector kernels (AVX2) and the modulus in
// them: the register operations, the conditional subtraction, the product by
// twiddles with their quotients (graeffe/classic/field.h's mul_lazy lane by lane),
// and with_modulus. lane_butterflies.h builds the butterflies on them.
//
// A kernel file includes this inside its own AVX2 target region, after
// <immintrin.h>: the unnamed namespace keeps each file's instances its own.
// It defines GRAEFFE_INLINE, which the file undefines at the end of the region.
#pragma once

#include "internal/lazy_butterfly.h"

namespace graeffe::ntt_detail {
namespace {
using V = __m256i;

// The butterflies and their parts are inlined everywhere: called, they pass
// the registers through memory.
#define GRAEFFE_INLINE [[gnu::always_inline]] inline

GRAEFFE_INLINE V load(const u64 *a) { return _mm256_loadu_si256(reinterpret_cast<const V *>(a)); }
GRAEFFE_INLINE void store(u64 *a, V v) { _mm256_storeu_si256(reinterpret_cast<V *>(a), v); }
GRAEFFE_INLINE V add(V a, V b) { return _mm256_add_epi64(a, b); }
GRAEFFE_INLINE V sub(V a, V b) { return _mm256_sub_epi64(a, b); }
GRAEFFE_INLINE V high_half(V a) { return _mm256_srli_epi64(a, 32); }
GRAEFFE_INLINE V mul_halves(V a, V b) { return _mm256_mul_epu32(a, b); }
GRAEFFE_INLINE V and_bits(V a, V b) { return _mm256_and_si256(a, b); }
// The high halves as the low halves of the lanes, for vpmuludq (which reads
// only those): a shuffle, off the shift unit that the carries keep busy.
GRAEFFE_INLINE V high_for_product(V a) { return _mm256_shuffle_epi32(a, 0xF5); }

// x in [0, 2m) -> x mod m, for m = p or 2p below 2^63: x − m lies in
// [−m, m), a signed word whose sign picks x.
GRAEFFE_INLINE V reduce_below(V x, V m) {
  const V t = sub(x, m);
  return _mm256_castpd_si256(
      _mm256_blendv_pd(_mm256_castsi256_pd(t), _mm256_castsi256_pd(x), _mm256_castsi256_pd(t)));
}

// The modulus in every lane with its high half, twice it and the mask of
// low halves; q·p mod 2^64 lane by lane from the halves, and for
// p ≡ 1 (mod 2^32) (the primes c·2^k + 1 with k >= 32) as
// q + lo(q)·hi(p)·2^32, two products fewer. kNarrow: p < 2^62, the
// butterflies of NarrowButterflies.
struct Modulus {
  // The register operations of lane_butterflies.h.
  using V = __m256i;
  static constexpr LONG kLanes = 4;
  static V add(V a, V b) { return ntt_detail::add(a, b); }
  static V sub(V a, V b) { return ntt_detail::sub(a, b); }
  static V load(const u64 *a) { return ntt_detail::load(a); }
  static void store(u64 *a, V v) { ntt_detail::store(a, v); }
  static V reduce_below(V x, V m) { return ntt_detail::reduce_below(x, m); }

  V p, p_high, low, two_p;
  explicit Modulus(u64 q)
      : p(_mm256_set1_epi64x(static_cast<long long>(q))),
        p_high(_mm256_set1_epi64x(static_cast<long long>(q >> 32))),
        low(_mm256_set1_epi64x(0xffffffffLL)),
        two_p(_mm256_set1_epi64x(static_cast<long long>(2 * q))) {}
};

// Four twiddles and their quotients with the high halves of both.
struct Twiddles {
  V w, w_high, wq, wq_high;
};

V low_product(V x, V x_high, V y, V y_high);

template <bool kOneMod2pow32, bool kNarrow>
struct ModulusOf : Modulus {
  static constexpr bool narrow = kNarrow;
  using Modulus::Modulus;
  GRAEFFE_INLINE V times_p(V q) const {
    if constexpr (kOneMod2pow32) {
      return _mm256_add_epi64(q, _mm256_slli_epi64(_mm256_mul_epu32(q, p_high), 32));
    } else {
      return low_product(q, high_for_product(q), p, p_high);
    }
  }
  // x·w − hi(x·w')·p in [0, 2p) for any 64-bit x.
  V mul_lazy(V x, const Twiddles &t) const;
};

GRAEFFE_INLINE Twiddles twiddles(V w, V wq) {
  return {w, high_for_product(w), wq, high_for_product(wq)};
}

// Positions j … j + 3 of a stored level: the pairs from pairs[2j] on.
GRAEFFE_INLINE Twiddles load_twiddles(const u64 *pairs) {
  // Pairs 0 and 2 in one register, 1 and 3 in the other: unpacking them
  // needs no lane-crossing permutation.
  const auto pair = [pairs](int i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pairs + 2 * i));
  };
  const V v02 = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(0)), pair(2), 1);
  const V v13 = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(1)), pair(3), 1);
  return twiddles(_mm256_unpacklo_epi64(v02, v13), _mm256_unpackhi_epi64(v02, v13));
}

// Positions j … j + 3 (j even) of a derived level 0 before the product by
// ω: the stored pairs of j/2 and j/2 + 1 (from pairs[j] on), each twice.
GRAEFFE_INLINE Twiddles load_twiddles_doubled(const u64 *pairs) {
  const V v = load(pairs);
  return twiddles(_mm256_permute4x64_epi64(v, 0xA0), _mm256_permute4x64_epi64(v, 0xF5));
}

GRAEFFE_INLINE Twiddles broadcast_twiddles(u64 w, u64 wq) {
  return twiddles(_mm256_set1_epi64x(static_cast<long long>(w)),
                  _mm256_set1_epi64x(static_cast<long long>(wq)));
}

// The low word of x·y from the halves (the product of the high halves only
// reaches 2^64 and above).
GRAEFFE_INLINE V low_product(V x, V x_high, V y, V y_high) {
  const V cross = add(_mm256_mul_epu32(x, y_high), _mm256_mul_epu32(x_high, y));
  return add(_mm256_mul_epu32(x, y), _mm256_slli_epi64(cross, 32));
}

}  // namespace
}  // namespace graeffe::ntt_detail

#include "internal/lane_products.h"

namespace graeffe::ntt_detail {
namespace {

template <bool kOneMod2pow32, bool kNarrow>
GRAEFFE_INLINE V ModulusOf<kOneMod2pow32, kNarrow>::mul_lazy(V x, const Twiddles &t) const {
  const V x_high = high_for_product(x);
  const V q = high_product_of_halves(x, x_high, t.wq, t.wq_high, low);
  return sub(low_product(x, x_high, t.w, t.w_high), times_p(q));
}

// f(M) with the modulus in the form for p.
template <class F>
void with_modulus(u64 p, F f) {
  const bool one_mod = (p & 0xffffffff) == 1, narrow = p < (u64{1} << 62);
  if (narrow) {
    one_mod ? f(ModulusOf<true, true>(p)) : f(ModulusOf<false, true>(p));
  } else {
    one_mod ? f(ModulusOf<true, false>(p)) : f(ModulusOf<false, false>(p));
  }
}

}  // namespace
}  // namespace graeffe::ntt_detail
