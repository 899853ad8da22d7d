// The passes of the any-prime products around their transforms on the
// eight-lane engine (crt_avx512.cpp): the entries brought into the engine's
// range, the pointwise products scaled by 1/n, the truncated form's folds
// and Garner's recombination; by 52-bit products for primes below 2^50 on
// cores with IFMA, by 64-bit ones for any prime below 2^63 elsewhere. Each
// kernel runs whole groups of 8 positions from `begin` on and returns where
// the scalar loop of the caller goes on (begin itself where the core lacks
// the lanes); the values are those of the scalar loops modulo q (in [0, 2q)
// they may differ by q, where the engine takes either).
#pragma once

#include "graeffe/classic/field.h"
#include "graeffe/classic/ntt.h"
#include "internal/ntt_engine.h"

namespace graeffe::anyprime_detail {

// The most transform primes a product takes.
inline constexpr int kMostTransformPrimes = 4;

// Garner's constants for the x in [0, Q) with x ≡ r_i (mod q_i), i < count
// (q_0 < q_1 < … < 2^63, Q their product), reduced modulo p: with
// Q_i = q_0·…·q_(i−1), x = Σ t_i·Q_i for t_0 = r_0 and
// t_i = (r_i − Σ_(j<i) t_j·Q_j)/Q_i mod q_i, each t_i in [0, q_i).
struct GarnerConstants {
  int count = 0;
  UINT64 p = 0;
  UINT64 q[kMostTransformPrimes] = {};
  FixedFactor inverse_prefix[kMostTransformPrimes];  // 1/Q_i mod q_i, i >= 1
  // Q_j mod q_i for 1 <= j < i.
  FixedFactor prefix_mod_q[kMostTransformPrimes][kMostTransformPrimes];
  FixedFactor prefix_mod_p[kMostTransformPrimes];  // Q_j mod p (Q_0 = 1)
};

// Whether the eight-lane kernels below run: the engine level in use is
// avx512 or avx512ifma.
bool crt_eight_lanes();

// words[i] = a[i] reduced into [0, 2q), for entries a[i] < p < 2^63.
LONG eight_lane_entries(const LONG *a, UINT64 *words, LONG begin, LONG end, UINT64 q, UINT64 p);

// words[i] = a[i]·b[i]·(1/n) mod q in [0, 2q), a and b in [0, q);
// inverse_size, high_scale: 1/n and 2^64/n mod q with their quotients.
LONG eight_lane_products(const UINT64 *a, const UINT64 *b, UINT64 *words, LONG begin, LONG end,
                         UINT64 q, FixedFactor inverse_size, FixedFactor high_scale);
// words[i] = a[i]·b[i] in [0, 2q) for b[i] a fixed factor with its 64-bit
// quotient b_quotients[i] (already scaled by 1/n), a in [0, q).
LONG eight_lane_fixed_products(const UINT64 *a, const UINT64 *b, const UINT64 *b_quotients,
                               UINT64 *words, LONG begin, LONG end, UINT64 q);
// words[i] = (a[i]·b[i] + c[i]·d[i])·(1/n) mod q in [0, 2q), all in [0, q).
LONG eight_lane_product_sums(const UINT64 *a, const UINT64 *b, const UINT64 *c, const UINT64 *d,
                             UINT64 *words, LONG begin, LONG end, UINT64 q,
                             FixedFactor inverse_size, FixedFactor high_scale);

// words[i] = s[i]^2·(1/n) − b[i]·c[i] mod q, in [1, 2q), c a fixed factor as
// above, all in [0, q).
LONG eight_lane_square_minus_products(const UINT64 *s, const UINT64 *b, const UINT64 *c,
                                      const UINT64 *c_quotients, UINT64 *words, LONG begin,
                                      LONG end, UINT64 q, FixedFactor inverse_size,
                                      FixedFactor high_scale);

// The truncated form's passes (multiply.cpp's fold_and_twist and
// unfold_and_untwist, with their words) for N/L = blocks (2 or 4) and the
// powers zeta[t] = ζ^t, t < blocks, T the table of 2N points: the
// positions from an even begin for the first, from an odd one for the
// second; the entries a below p.
LONG eight_lane_fold_and_twist(const LONG *a, LONG length, UINT64 *words, UINT64 *twisted, LONG N,
                               LONG L, int blocks, const FixedFactor *zeta, const TwiddleTable &T,
                               UINT64 q, UINT64 p, LONG begin, LONG end);
LONG eight_lane_unfold_and_untwist(const UINT64 *words, const UINT64 *twisted, LONG *residue,
                                   LONG N, LONG L, LONG count, int blocks,
                                   const FixedFactor *zeta, FixedFactor one_half,
                                   const TwiddleTable &T, UINT64 q, LONG begin, LONG end);

// to[i] = from[i − 1] + c·from[i] − t·divisor[i] mod p for 1 <= begin <= i <
// end (one coefficient of r·(x + c) mod F, divide.cpp), all in [0, p).
LONG eight_lane_times_linear(const LONG *from, LONG *to, const LONG *divisor, FixedFactor c,
                             FixedFactor t, UINT64 p, LONG begin, LONG end);

// out[j − start] = x mod p for the x of Garner's constants g with r_i the
// word of position j of residues[i]: residues[i][j] in natural order, or
// with reflected residues[i][N − j] (positions j >= 1 only). Every q_i below
// 2^50, residues in [0, q_i).
LONG eight_lane_recombine(const GarnerConstants &g, const UINT64 *const *residues, LONG N,
                          bool reflected, LONG *out, LONG start, LONG begin, LONG end);

}  // namespace graeffe::anyprime_detail
