// The grid's fold on four lanes (AVX2): the Horner steps of
// grid_fold_lanes.h on the registers and modulus of internal/lanes_avx2.h,
// compiled for that instruction set alone.
#include "grid_fold.h"
#include "internal/vector_kernels.h"

#if GRAEFFE_VECTOR_ENGINES
#include <immintrin.h>

GRAEFFE_TARGET_BEGIN("avx2")

#include "internal/lanes_avx2.h"
#include "grid_fold_lanes.h"

namespace graeffe::grid_detail {

void fold_avx2(const UINT64 *f, LONG C, LONG layers, UINT64 lambda, UINT64 quotient, UINT64 *o,
               LONG l0, LONG l1, UINT64 p) {
  using namespace ntt_detail;
  with_modulus(p, [&](const auto &M) {
    fold_layers(f, C, layers, broadcast_twiddles(lambda, quotient), o, l0, l1, M);
  });
}

}  // namespace graeffe::grid_detail

#undef GRAEFFE_INLINE
GRAEFFE_TARGET_END
#else
namespace graeffe::grid_detail {
void fold_avx2(const UINT64 *, LONG, LONG, UINT64, UINT64, UINT64 *, LONG, LONG, UINT64) {}
}  // namespace graeffe::grid_detail
#endif
