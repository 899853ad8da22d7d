// The column sums of the classical products for p < 2^32, on eight lanes
// (AVX-512), four (AVX2) or one. A block of coefficients k0 … k0 + w − 1 of
// X·Y is the sum over the rows i of X[i] times the w consecutive entries
// Y[k0 − i …]: a broadcast, a forward load and a 32-by-32-bit product per
// row, no reversal and no sum across lanes until the block's end. Rows whose
// lanes all take part (the interior) run unmasked, `chunk` products summed
// in the lane before its halves are split off; the few rows at the edges
// load only the lanes that take part (masked loads read nothing outside
// them).
// GCC 12 reports the deliberately undefined pass-through operand of the
// AVX-512 intrinsics (_mm512_undefined_epi32) as uninitialized where they
// are inlined: a false alarm, silenced for this file only.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>

#include "graeffe/classic/ntt.h"
#include "internal/vector_kernels.h"
#include "leaves.h"

#if GRAEFFE_VECTOR_ENGINES
#include <immintrin.h>
#endif

namespace graeffe::classical_detail {

namespace {

// The rows of a block: all of [first, last] take part; [full_first,
// full_last] (possibly empty) are those in which every lane does.
struct BlockRows {
  int first, last, full_first, full_last;
};

// floor(a/2) for any int a.
inline int floor_half(int a) { return a >> 1; }

BlockRows block_rows(int dx, int dy, int k0, int width, bool half) {
  BlockRows r;
  r.first = std::max(0, k0 - dy);
  r.last = std::min(dx, k0 + width - 1);
  r.full_first = std::max(r.first, k0 + width - 1 - dy);
  r.full_last = std::min(r.last, k0);
  if (half) {
    // i < k − i: for some lane while 2i < k0 + w − 1, for all while 2i < k0.
    r.last = std::min(r.last, floor_half(k0 + width - 2));
    r.full_last = std::min(r.full_last, floor_half(k0 - 1));
  }
  return r;
}

// The lanes j < width of row i that take part: 0 <= k0 + j − i <= dy (and
// i < k0 + j − i with half), as a bit mask.
inline unsigned row_lanes(int i, int dy, int k0, int width, bool half) {
  int lowest = std::max(0, i - k0);
  if (half) lowest = std::max(lowest, 2 * i - k0 + 1);
  const int highest = std::min(width - 1, dy + i - k0);
  return lowest > highest ? 0u : (2u << highest) - (1u << lowest);
}

// The rows of a block in their order: the edge rows before the interior,
// the interior in passes of up to 2·chunk rows (two sums of chunk), the edge
// rows after it. Lanes supplies edge(i, mask) and pass(first, count).
template <class Lanes>
inline void run_block(Lanes &lanes, int dx, int dy, int k0, int width, bool half, int chunk) {
  const BlockRows r = block_rows(dx, dy, k0, width, half);
  const int before = std::min(r.last, r.full_first - 1);
  for (int i = r.first; i <= before; i++) {
    lanes.edge(i, row_lanes(i, dy, k0, width, half));
  }
  int next = std::max(r.first, before + 1);
  if (r.full_first <= r.full_last) {
    for (int i = r.full_first; i <= r.full_last; i += 2 * chunk) {
      lanes.pass(i, std::min(2 * chunk, r.full_last - i + 1));
    }
    next = r.full_last + 1;
  }
  for (int i = next; i <= r.last; i++) {
    lanes.edge(i, row_lanes(i, dy, k0, width, half));
  }
}

// The diagonal term X[k/2]² of a square's coefficient k (0 for odd k and
// for k outside [0, 2dx]).
inline UINT64 diagonal_square(const LONG *X, int dx, int k) {
  if (k < 0 || (k & 1) != 0 || k / 2 > dx) return 0;
  return static_cast<UINT64>(X[k / 2]) * static_cast<UINT64>(X[k / 2]);
}

// The lanes' residues from their sums low[j] + high[j]·2^32, doubled and
// with the diagonal term added for a square.
void finish_lanes(int width, const UINT64 *low, const UINT64 *high, const LONG *X, int dx, int k0,
                  bool half, const NarrowModulus &m, LONG *out) {
  for (int j = 0; j < width; j++) {
    unsigned __int128 s = static_cast<unsigned __int128>(low[j]) +
                          (static_cast<unsigned __int128>(high[j]) << 32);
    if (half) s = 2 * s + diagonal_square(X, dx, k0 + j);
    out[j] = m.residue(s);
  }
}

void scalar_block(const LONG *X, int dx, const LONG *Y, int dy, int k0, bool half,
                  const NarrowModulus &m, LONG *out) {
  unsigned __int128 sum = 0;
  const int k = k0;
  int first = std::max(0, k - dy), last = std::min(dx, k);
  if (half) last = std::min(last, floor_half(k - 1));
  for (int i = first; i <= last; i++) {
    sum += static_cast<UINT64>(X[i]) * static_cast<UINT64>(Y[k - i]);
  }
  if (half) sum = 2 * sum + diagonal_square(X, dx, k);
  out[0] = m.residue(sum);
}

constexpr ColumnKernel kScalarKernel = {1, scalar_block};

#if GRAEFFE_VECTOR_ENGINES
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw")
#endif

struct EightLanes {
  const LONG *X, *Y;
  int k0;
  __m512i low = _mm512_setzero_si512(), high = _mm512_setzero_si512();

  void split_add(__m512i s) {
    low = _mm512_add_epi64(low, _mm512_and_si512(s, _mm512_set1_epi64(0xffffffffLL)));
    high = _mm512_add_epi64(high, _mm512_srli_epi64(s, 32));
  }
  __m512i row(int i) const {
    return _mm512_mul_epu32(_mm512_set1_epi64(X[i]), _mm512_loadu_si512(Y + (k0 - i)));
  }
  void edge(int i, unsigned mask) {
    if (mask == 0) return;
    const __m512i y = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(mask), Y + (k0 - i));
    split_add(_mm512_mul_epu32(_mm512_set1_epi64(X[i]), y));
  }
  void pass(int i, int count) {
    __m512i even = _mm512_setzero_si512(), odd = _mm512_setzero_si512();
    const int end = i + count;
    for (; i + 1 < end; i += 2) {
      even = _mm512_add_epi64(even, row(i));
      odd = _mm512_add_epi64(odd, row(i + 1));
    }
    if (i < end) even = _mm512_add_epi64(even, row(i));
    split_add(even);
    split_add(odd);
  }
};

// x mod p in each lane for x/p < 2^50 (and x < 2^64): the double quotient
// x·(1/p), with a relative error below 3·2^−53, is within 1/2 of x/p there, so its truncation q is off by at most
// one either way and x − q·p lies in [−p, 2p): two corrections by the
// smaller of two unsigned values (a negative r wraps above r + p).
inline __m512i lanes_mod(__m512i x, __m512i p, __m512d inverse) {
  const __m512i q = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(x), inverse));
  __m512i r = _mm512_sub_epi64(x, _mm512_mullo_epi64(q, p));
  r = _mm512_min_epu64(r, _mm512_add_epi64(r, p));
  return _mm512_min_epu64(r, _mm512_sub_epi64(r, p));
}

[[gnu::flatten]] void eight_lane_block(const LONG *X, int dx, const LONG *Y, int dy, int k0,
                                       bool half, const NarrowModulus &m, LONG *out) {
  EightLanes lanes{X, Y, k0};
  run_block(lanes, dx, dy, k0, 8, half, m.chunk);
  if (half) {
    // 2S + X[k/2]², the diagonal terms split into halves as the products are.
    alignas(64) UINT64 diagonal[8];
    for (int j = 0; j < 8; j++) diagonal[j] = diagonal_square(X, dx, k0 + j);
    const __m512i d = _mm512_load_si512(diagonal);
    lanes.low = _mm512_add_epi64(_mm512_slli_epi64(lanes.low, 1),
                                 _mm512_and_si512(d, _mm512_set1_epi64(0xffffffffLL)));
    lanes.high = _mm512_add_epi64(_mm512_slli_epi64(lanes.high, 1), _mm512_srli_epi64(d, 32));
  }
  // A lane sum (low or high) is at most the exact sum, below rows·p², and a
  // sum of at most rows + 16 halves below 2^32: for p < 2^16 its quotient by
  // p is below rows·p < 2^47, above below (rows + 16)·2^16 < 2^48 (rows <
  // 2^31; doubled for a square, rows < 2^30): lanes_mod's range. Then S ≡
  // (low mod p) + (high mod p)·(2^32 mod p), a sum below p² + p < 2^64 whose
  // quotient by p is below 2^32.
  const __m512i p = _mm512_set1_epi64(static_cast<long long>(m.p));
  const __m512d inverse = _mm512_set1_pd(m.inverse);
  const __m512i high = lanes_mod(lanes.high, p, inverse);
  const __m512i t = _mm512_add_epi64(_mm512_mul_epu32(high, _mm512_set1_epi64(static_cast<long long>(m.c32))),
                                     lanes_mod(lanes.low, p, inverse));
  _mm512_storeu_si512(out, lanes_mod(t, p, inverse));
}

// Σ x[i]·y[−i] on eight lanes, two sets of sums, the rest of n by the scalar sum.
unsigned __int128 eight_lane_reversed_dot(const LONG *x, const LONG *y, int n) {
  const __m512i reverse = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i low_mask = _mm512_set1_epi64(0xffffffffLL);
  __m512i low0 = _mm512_setzero_si512(), high0 = low0, low1 = low0, high1 = low0;
  const auto backward = [y, reverse](int i) {
    return _mm512_permutexvar_epi64(reverse, _mm512_loadu_si512(y - i - 7));
  };
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i p0 = _mm512_mul_epu32(_mm512_loadu_si512(x + i), backward(i));
    const __m512i p1 = _mm512_mul_epu32(_mm512_loadu_si512(x + i + 8), backward(i + 8));
    low0 = _mm512_add_epi64(low0, _mm512_and_si512(p0, low_mask));
    high0 = _mm512_add_epi64(high0, _mm512_srli_epi64(p0, 32));
    low1 = _mm512_add_epi64(low1, _mm512_and_si512(p1, low_mask));
    high1 = _mm512_add_epi64(high1, _mm512_srli_epi64(p1, 32));
  }
  // Each lane sum is below n·2^32 < 2^63: the eight add in one word each.
  const UINT64 low = static_cast<UINT64>(_mm512_reduce_add_epi64(_mm512_add_epi64(low0, low1)));
  const UINT64 high = static_cast<UINT64>(_mm512_reduce_add_epi64(_mm512_add_epi64(high0, high1)));
  unsigned __int128 sum = static_cast<unsigned __int128>(low) + (static_cast<unsigned __int128>(high) << 32);
  for (; i < n; i++) sum += static_cast<UINT64>(x[i]) * static_cast<UINT64>(y[-i]);
  return sum;
}

#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// The four-lane masks: lane j all ones when bit j is set.
alignas(32) constexpr long long kFourLaneMasks[16][4] = {
    {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},
    {0, 0, -1, 0},  {-1, 0, -1, 0},  {0, -1, -1, 0},  {-1, -1, -1, 0},
    {0, 0, 0, -1},  {-1, 0, 0, -1},  {0, -1, 0, -1},  {-1, -1, 0, -1},
    {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};

struct FourLanes {
  const LONG *X, *Y;
  int k0;
  __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();

  void split_add(__m256i s) {
    low = _mm256_add_epi64(low, _mm256_and_si256(s, _mm256_set1_epi64x(0xffffffffLL)));
    high = _mm256_add_epi64(high, _mm256_srli_epi64(s, 32));
  }
  __m256i row(int i) const {
    return _mm256_mul_epu32(_mm256_set1_epi64x(X[i]),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(Y + (k0 - i))));
  }
  void edge(int i, unsigned mask) {
    if (mask == 0) return;
    const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i *>(kFourLaneMasks[mask]));
    const __m256i y = _mm256_maskload_epi64(reinterpret_cast<const long long *>(Y + (k0 - i)), m);
    split_add(_mm256_mul_epu32(_mm256_set1_epi64x(X[i]), y));
  }
  void pass(int i, int count) {
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    const int end = i + count;
    for (; i + 1 < end; i += 2) {
      even = _mm256_add_epi64(even, row(i));
      odd = _mm256_add_epi64(odd, row(i + 1));
    }
    if (i < end) even = _mm256_add_epi64(even, row(i));
    split_add(even);
    split_add(odd);
  }
};

[[gnu::flatten]] void four_lane_block(const LONG *X, int dx, const LONG *Y, int dy, int k0,
                                      bool half, const NarrowModulus &m, LONG *out) {
  FourLanes lanes{X, Y, k0};
  run_block(lanes, dx, dy, k0, 4, half, m.chunk);
  alignas(32) UINT64 low[4], high[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(low), lanes.low);
  _mm256_store_si256(reinterpret_cast<__m256i *>(high), lanes.high);
  finish_lanes(4, low, high, X, dx, k0, half, m, out);
}

unsigned __int128 four_lane_reversed_dot(const LONG *x, const LONG *y, int n) {
  const __m256i low_mask = _mm256_set1_epi64x(0xffffffffLL);
  __m256i low0 = _mm256_setzero_si256(), high0 = low0, low1 = low0, high1 = low0;
  const auto backward = [y](int i) {
    const __m256i forward = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y - i - 3));
    return _mm256_permute4x64_epi64(forward, 0x1B);
  };
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + i + 4));
    const __m256i p0 = _mm256_mul_epu32(x0, backward(i)), p1 = _mm256_mul_epu32(x1, backward(i + 4));
    low0 = _mm256_add_epi64(low0, _mm256_and_si256(p0, low_mask));
    high0 = _mm256_add_epi64(high0, _mm256_srli_epi64(p0, 32));
    low1 = _mm256_add_epi64(low1, _mm256_and_si256(p1, low_mask));
    high1 = _mm256_add_epi64(high1, _mm256_srli_epi64(p1, 32));
  }
  alignas(32) UINT64 lows[4], highs[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(lows), _mm256_add_epi64(low0, low1));
  _mm256_store_si256(reinterpret_cast<__m256i *>(highs), _mm256_add_epi64(high0, high1));
  // Each lane sum is below n·2^32 < 2^63: the four add in one word each.
  const UINT64 low = lows[0] + lows[1] + lows[2] + lows[3];
  const UINT64 high = highs[0] + highs[1] + highs[2] + highs[3];
  unsigned __int128 sum = static_cast<unsigned __int128>(low) + (static_cast<unsigned __int128>(high) << 32);
  for (; i < n; i++) sum += static_cast<UINT64>(x[i]) * static_cast<UINT64>(y[-i]);
  return sum;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

constexpr ColumnKernel kEightLaneKernel = {8, eight_lane_block};
constexpr ColumnKernel kFourLaneKernel = {4, four_lane_block};
#endif

unsigned __int128 scalar_reversed_dot(const LONG *x, const LONG *y, int n) {
  unsigned __int128 sum = 0;
  for (int i = 0; i < n; i++) sum += static_cast<UINT64>(x[i]) * static_cast<UINT64>(y[-i]);
  return sum;
}

}  // namespace

const ColumnKernel &column_kernel() {
#if GRAEFFE_VECTOR_ENGINES
  switch (vector_engine()) {
    case VectorEngine::avx512:
    case VectorEngine::avx512ifma:
      return kEightLaneKernel;
    case VectorEngine::avx2:
      return kFourLaneKernel;
    case VectorEngine::scalar:
      break;
  }
#endif
  return kScalarKernel;
}

unsigned __int128 narrow_reversed_dot(const LONG *x, const LONG *y, int n) {
#if GRAEFFE_VECTOR_ENGINES
  switch (vector_engine()) {
    case VectorEngine::avx512:
    case VectorEngine::avx512ifma:
      return eight_lane_reversed_dot(x, y, n);
    case VectorEngine::avx2:
      return four_lane_reversed_dot(x, y, n);
    case VectorEngine::scalar:
      break;
  }
#endif
  return scalar_reversed_dot(x, y, n);
}

}  // namespace graeffe::classical_detail
