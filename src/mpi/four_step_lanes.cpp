// The twist of the four-step transform eight words at a time: the data
// gathered by the bit reversal, Montgomery's product by the eight running
// powers (the high words of the products from the low halves' products, as
// the engine's eight-lane kernels take them) and the powers stepped by
// ratio^8 with its quotient. The words are those of the scalar loop.
#include "four_step_lanes.h"

#include <cstdint>

#include "graeffe/ntt.h"
#include "internal/vector_kernels.h"

#if GRAEFFE_VECTOR_ENGINES
#include <immintrin.h>
#endif

namespace graeffe::mpi_detail {

bool twist_lanes_available() {
#if GRAEFFE_VECTOR_ENGINES
  const VectorEngine level = vector_engine();
  return level == VectorEngine::avx512 || level == VectorEngine::avx512ifma;
#else
  return false;
#endif
}

}  // namespace graeffe::mpi_detail

#if GRAEFFE_VECTOR_ENGINES
namespace graeffe::ntt_detail {
GRAEFFE_TARGET_BEGIN("avx512f,avx512dq,avx512vl,avx512bw")
}  // namespace graeffe::ntt_detail

#include "internal/lanes_avx512.h"

namespace graeffe::mpi_detail {

void twist_lanes(const LONG *column, const LONG *at, LONG groups, UINT64 power[8], UINT64 step,
                 UINT64 step_quotient, LONG *out, LONG group_stride, UINT64 p, UINT64 minus_inverse) {
  using namespace ntt_detail;
  const V modulus = broadcast(p), modulus_high = high_halves(modulus);
  const V minus = broadcast(minus_inverse), one = broadcast(1), low = broadcast(0xffffffff);
  const V w = broadcast(step), wq = broadcast(step_quotient), wq_high = high_halves(wq);
  V chains = load(power);
  const bool aligned = (reinterpret_cast<std::uintptr_t>(out) & 63) == 0 && (group_stride & 7) == 0;
  const long long *const words = reinterpret_cast<const long long *>(column);
  for (LONG g = 0; g < groups; g++, out += group_stride) {
    const V x = _mm512_i64gather_epi64(load(reinterpret_cast<const u64 *>(at + 8 * g)), words, 8);
    // (x·c + m·p)/2^64 with m = lo(x·c)·(−p^(−1)): hi(x·c) + hi(m·p) + (lo(x·c) != 0).
    const V lo = _mm512_mullo_epi64(x, chains);
    const V hi = high_product_of_halves(x, high_halves(x), chains, high_halves(chains), low);
    const V m = _mm512_mullo_epi64(lo, minus);
    const V mp = high_product_of_halves(m, high_halves(m), modulus, modulus_high, low);
    const __mmask8 nonzero = _mm512_test_epi64_mask(lo, lo);
    const V r = reduce_below(_mm512_mask_add_epi64(add(hi, mp), nonzero, add(hi, mp), one), modulus);
    if (aligned) {
      _mm512_stream_si512(reinterpret_cast<__m512i *>(out), r);
    } else {
      store(reinterpret_cast<u64 *>(out), r);
    }
    // chains·w − hi(chains·w')·p, below 2p.
    const V q = high_product_of_halves(chains, high_halves(chains), wq, wq_high, low);
    chains = sub(_mm512_mullo_epi64(chains, w), _mm512_mullo_epi64(q, modulus));
  }
  store(power, chains);
}

}  // namespace graeffe::mpi_detail

#undef GRAEFFE_INLINE
GRAEFFE_TARGET_END

#else
namespace graeffe::mpi_detail {
void twist_lanes(const LONG *, const LONG *, LONG, UINT64[8], UINT64, UINT64, LONG *, LONG, UINT64, UINT64) {}
}  // namespace graeffe::mpi_detail
#endif
