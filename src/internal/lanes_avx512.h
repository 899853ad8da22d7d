// The eight-lane registers of the vector kernels (AVX-512 F, DQ, VL, BW,
// and IFMA for the 52-bit products) and the moduli in them: the register
// operations, the conditional subtraction, the products by twiddles with
// their quotients (graeffe/classic/field.h's mul_lazy lane by lane, on 63 or 52
// bits), and with_modulus. lane_butterflies.h builds the butterflies on them.
//
// A kernel file includes this inside its own AVX-512 target region, after
// <immintrin.h>: the unnamed namespace keeps each file's instances its own.
// It defines GRAEFFE_INLINE, which the file undefines at the end of the region.
#pragma once

// GCC 12 reports the deliberately undefined pass-through operand of the
// AVX-512 intrinsics (_mm512_undefined_epi32) as uninitialized where they
// are inlined: a false alarm, silenced for the kernel files that include
// this (and only they do).
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "internal/lazy_butterfly.h"
#include "internal/vector_kernels.h"

namespace graeffe::ntt_detail {
namespace {

using V = __m512i;

// The butterflies and their parts are inlined everywhere: called, they pass
// the registers through memory.
#define GRAEFFE_INLINE [[gnu::always_inline]] inline

GRAEFFE_INLINE V load(const u64 *a) { return _mm512_loadu_si512(a); }
GRAEFFE_INLINE void store(u64 *a, V v) { _mm512_storeu_si512(a, v); }
GRAEFFE_INLINE V add(V a, V b) { return _mm512_add_epi64(a, b); }
GRAEFFE_INLINE V sub(V a, V b) { return _mm512_sub_epi64(a, b); }
GRAEFFE_INLINE V broadcast(u64 x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
GRAEFFE_INLINE V lanes(u64 a, u64 b, u64 c, u64 d, u64 e, u64 f, u64 g, u64 h) {
  return _mm512_setr_epi64(static_cast<long long>(a), static_cast<long long>(b),
                           static_cast<long long>(c), static_cast<long long>(d),
                           static_cast<long long>(e), static_cast<long long>(f),
                           static_cast<long long>(g), static_cast<long long>(h));
}

// x in [0, 2m) -> x mod m: x − m wraps above x where x < m.
GRAEFFE_INLINE V reduce_below(V x, V m) { return _mm512_min_epu64(x, sub(x, m)); }

// Eight twiddles, their quotients, and what the modulus' product needs of
// them besides (the high halves of the quotients, or the 52-bit quotients).
struct Twiddles {
  V w, wq, extra;
};

// The register operations of lane_butterflies.h, shared by both moduli.
struct EightLanes {
  using V = __m512i;
  static constexpr LONG kLanes = 8;
  static V add(V a, V b) { return ntt_detail::add(a, b); }
  static V sub(V a, V b) { return ntt_detail::sub(a, b); }
  static V load(const u64 *a) { return ntt_detail::load(a); }
  static void store(u64 *a, V v) { ntt_detail::store(a, v); }
  static V reduce_below(V x, V m) { return ntt_detail::reduce_below(x, m); }
};

// The high halves of the words as the low halves of the lanes, for vpmuludq
// (which reads only those): a shuffle, off the shift unit.
GRAEFFE_INLINE V high_halves(V x) { return _mm512_shuffle_epi32(x, _MM_PERM_DDBB); }

GRAEFFE_INLINE V high_half(V a) { return _mm512_srli_epi64(a, 32); }
GRAEFFE_INLINE V mul_halves(V a, V b) { return _mm512_mul_epu32(a, b); }
GRAEFFE_INLINE V and_bits(V a, V b) { return _mm512_and_si512(a, b); }

}  // namespace
}  // namespace graeffe::ntt_detail

#include "internal/lane_products.h"

namespace graeffe::ntt_detail {
namespace {

// hi(x·y) lane by lane, y_high = high_halves(y).
GRAEFFE_INLINE V high_product(V x, V y, V y_high) {
  return high_product_of_halves(x, high_halves(x), y, y_high, broadcast(0xffffffff));
}

// The modulus for the 63-bit Shoup products; kNarrow: p < 2^62, the
// butterflies of NarrowButterflies.
template <bool kNarrow>
struct Modulus63 : EightLanes {
  static constexpr bool narrow = kNarrow;
  V p, two_p;
  explicit Modulus63(u64 q) : p(broadcast(q)), two_p(broadcast(2 * q)) {}

  GRAEFFE_INLINE Twiddles twiddles(V w, V wq) const { return {w, wq, high_halves(wq)}; }
  // x·w − hi(x·w')·p in [0, 2p) for any 64-bit x.
  GRAEFFE_INLINE V mul_lazy(V x, const Twiddles &t) const {
    const V q = high_product(x, t.wq, t.extra);
    return sub(_mm512_mullo_epi64(x, t.w), _mm512_mullo_epi64(q, p));
  }
};

// The modulus p < 2^50 for the 52-bit products (header comment); the
// butterflies are the narrow ones, every value below 4p < 2^52.
struct Modulus52 : EightLanes {
  static constexpr bool narrow = true;
  V p, two_p, complement, low52;
  explicit Modulus52(u64 q)
      : p(broadcast(q)),
        two_p(broadcast(2 * q)),
        complement(broadcast((u64{1} << 52) - q)),
        low52(broadcast((u64{1} << 52) - 1)) {}

  GRAEFFE_INLINE Twiddles twiddles(V w, V wq) const { return {w, wq, _mm512_srli_epi64(wq, 12)}; }
  // x·w − hi52(x·w'')·p in [0, 2p) for x < 2^52.
  GRAEFFE_INLINE V mul_lazy(V x, const Twiddles &t) const {
    const V zero = _mm512_setzero_si512();
    const V q = _mm512_madd52hi_epu64(zero, x, t.extra);
    const V r = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, x, t.w), q, complement);
    return _mm512_and_si512(r, low52);
  }
};

// a·b mod p lane by lane for p < 2^50 by the 52-bit multiply-adds: for a, b < p
// the quotient q of a·b by p in double precision (three roundings, a
// relative error below 3·2^−52 in any rounding mode, so an absolute one
// below 3/4 as q < 2^50), truncated, is floor(a·b/p) or one off; a·b − q·p then lies in [−p, 2p),
// and lo52(a·b) − lo52(q·p) is it modulo 2^52, read as a signed 52-bit
// number and corrected by p once.
struct Products52 {
  V p;
  __m512d inverse;
  Products52() = default;
  explicit Products52(u64 q)
      : p(broadcast(q)), inverse(_mm512_set1_pd(1.0 / static_cast<double>(q))) {}

  GRAEFFE_INLINE V mul(V a, V b) const {
    const __m512d estimate =
        _mm512_mul_pd(_mm512_mul_pd(_mm512_cvtepu64_pd(a), _mm512_cvtepu64_pd(b)), inverse);
    const V q = _mm512_cvttpd_epu64(estimate);
    const V zero = _mm512_setzero_si512();
    const V low = sub(_mm512_madd52lo_epu64(zero, a, b), _mm512_madd52lo_epu64(zero, q, p));
    V r = _mm512_srai_epi64(_mm512_slli_epi64(low, 12), 12);
    r = _mm512_mask_add_epi64(r, _mm512_movepi64_mask(r), r, p);
    return reduce_below(r, p);
  }
  GRAEFFE_INLINE V mul_sum(V a, V b, V c, V d) const {
    return reduce_below(add(mul(a, b), mul(c, d)), p);
  }
};

template <class M_>
GRAEFFE_INLINE Twiddles broadcast_twiddles(u64 w, u64 wq, const M_ &M) {
  return M.twiddles(broadcast(w), broadcast(wq));
}

// f(M) with the modulus in the form for p: the 52-bit products where asked
// (p < 2^50), else the 63-bit ones, narrow below 2^62.
template <class F>
void with_modulus(u64 p, bool ifma, F f) {
  if (ifma && p < kIfmaPrimeBound) {
    f(Modulus52(p));
  } else if (p < (u64{1} << 62)) {
    f(Modulus63<true>(p));
  } else {
    f(Modulus63<false>(p));
  }
}

}  // namespace
}  // namespace graeffe::ntt_detail
