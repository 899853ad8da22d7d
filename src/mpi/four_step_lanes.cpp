// The twist of the four-step transform eight words at a time: the data
// gathered by the bit reversal, Montgomery's product by the eight running
// powers (the high words of the products from the low halves' products, as
// the engine's eight-lane kernels take them) and the powers stepped by
// ratio^8 with its quotient. The words are those of the scalar loop.
#include "four_step_lanes.h"

#include <cstdint>

#include "graeffe/classic/ntt.h"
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

void transpose_lanes(const LONG *const lines[8], LONG *out, LONG row) {
  using namespace ntt_detail;
  // r_i = line rev_8(i) (rev_8 is its own inverse): then out row k is the
  // words k of r_0 … r_7, a plain transpose, in three rounds of pairs.
  constexpr int kReversed8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  V r[8];
  for (int i = 0; i < 8; i++) r[i] = load(reinterpret_cast<const u64 *>(lines[kReversed8[i]]));
  V a[8];
  for (int i = 0; i < 4; i++) {
    a[2 * i] = _mm512_unpacklo_epi64(r[2 * i], r[2 * i + 1]);      // words 0, 2, 4, 6 of r_2i, r_2i+1
    a[2 * i + 1] = _mm512_unpackhi_epi64(r[2 * i], r[2 * i + 1]);  // words 1, 3, 5, 7
  }
  const V pick_even = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), pick_odd = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
  V b[8];
  for (int h = 0; h < 2; h++) {  // rows 4h … 4h + 3 of the r
    const V *x = a + 4 * h;
    b[4 * h + 0] = _mm512_permutex2var_epi64(x[0], pick_even, x[2]);  // words 0 and 4
    b[4 * h + 1] = _mm512_permutex2var_epi64(x[1], pick_even, x[3]);  // 1 and 5
    b[4 * h + 2] = _mm512_permutex2var_epi64(x[0], pick_odd, x[2]);   // 2 and 6
    b[4 * h + 3] = _mm512_permutex2var_epi64(x[1], pick_odd, x[3]);   // 3 and 7
  }
  const V low_halves = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11), high_halves = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
  for (int k = 0; k < 4; k++) {
    store(reinterpret_cast<u64 *>(out + k * row), _mm512_permutex2var_epi64(b[k], low_halves, b[4 + k]));
    store(reinterpret_cast<u64 *>(out + (k + 4) * row), _mm512_permutex2var_epi64(b[k], high_halves, b[4 + k]));
  }
}

}  // namespace graeffe::mpi_detail

#undef GRAEFFE_INLINE
GRAEFFE_TARGET_END

#else
namespace graeffe::mpi_detail {
void twist_lanes(const LONG *, const LONG *, LONG, UINT64[8], UINT64, UINT64, LONG *, LONG, UINT64, UINT64) {}
void transpose_lanes(const LONG *const[8], LONG *, LONG) {}
}  // namespace graeffe::mpi_detail
#endif
