// The grid's fold on eight lanes (AVX-512, with IFMA the 52-bit products below 2^50): the Horner steps of
// grid_fold_lanes.h on the registers and modulus of internal/lanes_avx512.h,
// compiled for that instruction set alone.
#include "grid_fold.h"
#include "internal/vector_kernels.h"

#if GRAEFFE_VECTOR_ENGINES
#include <immintrin.h>

GRAEFFE_TARGET_BEGIN("avx512f,avx512dq,avx512vl,avx512bw,avx512ifma")

#include "internal/lanes_avx512.h"
#include "grid_fold_lanes.h"

namespace graeffe::grid_detail {

void fold_avx512(const UINT64 *f, LONG C, LONG layers, UINT64 lambda, UINT64 quotient, UINT64 *o,
                 LONG l0, LONG l1, UINT64 p, bool ifma) {
  using namespace ntt_detail;
  with_modulus(p, ifma, [&](const auto &M) {
    fold_layers(f, C, layers, broadcast_twiddles(lambda, quotient, M), o, l0, l1, M);
  });
}

}  // namespace graeffe::grid_detail

#undef GRAEFFE_INLINE
GRAEFFE_TARGET_END
#else
namespace graeffe::grid_detail {
void fold_avx512(const UINT64 *, LONG, LONG, UINT64, UINT64, UINT64 *, LONG, LONG, UINT64, bool) {}
}  // namespace graeffe::grid_detail
#endif
