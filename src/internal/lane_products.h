// The high word of 64×64-bit products lane by lane from the 32×32 -> 64
// products of the low halves (vpmuludq), which AVX2 and AVX-512F have where
// they lack a high product: the four-lane products by a twiddle and the
// eight-lane 63-bit ones (x·w − hi(x·w')·p, graeffe/classic/field.h's mul_lazy).
//
// Included by internal/lanes_avx2.h and internal/lanes_avx512.h inside their
// target regions, after they define the register V and, on it, add,
// mul_halves(a, b) (the products of the low halves), high_half(a) (a >> 32
// in every lane) and and_bits(a, b).
#pragma once

namespace graeffe::ntt_detail {
namespace {

// hi(x·y) for x_high, y_high the high halves of x and y moved to the low
// halves: hh + the carries of the middle, t1 = lh + hi(ll) < 2^64 and
// t2 = hl + lo(t1) < 2^64; low holds 2^32 − 1 in every lane.
GRAEFFE_INLINE V high_product_of_halves(V x, V x_high, V y, V y_high, V low) {
  const V t1 = add(mul_halves(x, y_high), high_half(mul_halves(x, y)));
  const V t2 = add(mul_halves(x_high, y), and_bits(t1, low));
  return add(add(mul_halves(x_high, y_high), high_half(t1)), high_half(t2));
}

}  // namespace
}  // namespace graeffe::ntt_detail
