// The equal-degree splitting's step, shared by the serial and the parallel
// tree (roots.cpp, anyprime_par.cpp): a factor split by a power handed down
// from its parent, while the power its own factors will start from is made
// at the same time.
#pragma once

#include <optional>
#include <vector>

#include "detail.h"

namespace graeffe::anyprime_detail {

// A power h = (x + shift)^((p−1)/ℓ) reduced modulo the factor it is handed
// to (ℓ = 2 for the half power, else split_order(p)): its values at the
// roots are 0 (at −shift) or ℓ-th roots of unity.
struct GivenPower {
  Poly h;
  LONG shift;
  int ell;
};

// The splits at the top of the parallel tree, where few factors are split
// at a time and workers would wait: factors of at least 1/kTopSplitShare of
// the degree split and at least kPowerAheadDegree make the power their
// factors start from beside their own split (one power of degree d in place
// of ℓ of degree d/ℓ, off the path the splits wait on, but more work: at
// 10^5, 0.87 s against 2 × 0.29 s modulo 2^61 − 1, so the serial tree does
// not), and they find the classes of a power side by side
// (classes_at_once). The same factors on any number of workers (the roots
// are those of the serial tree, its factors may differ).
inline constexpr LONG kTopSplitShare = 8;
inline constexpr LONG kPowerAheadDegree = 512;

// Two or more proper monic factors of g whose product is g, for g monic, a
// product of at least two distinct linear factors: the classes of its roots r
// by (r + a)^((p−1)/ℓ), ℓ a small prime dividing p − 1 (2, or 3, 5 or 7
// where p − 1 has them), by gcds with that power minus each ℓ-th root of
// unity. The given power (the half power x^((p−1)/2) for the first split,
// shift 0 and ℓ = 2, else the one g's parent made) is tried first; the
// shifts a after it are drawn from a generator seeded by g itself, so the
// factors depend on g and its parents alone, never on the order in which
// factors are split (nor, on the pool, on the number of workers). With power_ahead (and deg g >=
// kPowerAheadDegree) g makes its factors' first power beside its split, and
// each factor of degree >= 3 comes with its power. Reported when deg g >=
// reported_degree (and m reports). With classes_at_once the ℓ classes of a
// power are found side by side, each from g (the same factors, more work).
struct Split {
  std::vector<Poly> factors;
  std::vector<std::optional<GivenPower>> powers;  // one per factor
};
Split split_with_power(const Poly &g, const Modulus &m, const GivenPower *given,
                       LONG reported_degree, bool power_ahead, bool classes_at_once);

// Whether g is split at the top of a tree of total degree `total`.
inline bool top_split(const Poly &g, LONG total) { return kTopSplitShare * degree(g) >= total; }

// The roots of a factor of degree 1 or 2 appended to roots; false (nothing
// appended) for higher degrees.
bool small_factor_roots(const Poly &g, const Modulus &m, Poly *roots);

// The roots of g (as split_linear_factors) by the serial tree of splits,
// its first split by the given power when there is one.
void split_tree(const Poly &g, const Modulus &m, Poly *roots, const GivenPower *given,
                LONG reported_degree);

// The half power x^((p−1)/2) mod g as the given power (shift 0, ℓ = 2).
std::optional<GivenPower> given_half_power(const Poly *half_power);

}  // namespace graeffe::anyprime_detail
