// Polynomial arithmetic and root finding modulo any odd prime p < 2^63,
// whatever the power of two in p − 1: products through three transform
// primes and the Chinese remainder theorem (one transform modulo p itself
// when p − 1 holds the size), division by Newton inversion, powers modulo a
// polynomial, the half-gcd, multipoint evaluation on a product tree, and the
// roots by gcd(f, x^p − x) and equal-degree splitting.
//
// Polynomials are spans or std::vector<LONG>, constant term first,
// coefficients in [0, p), no zero leading coefficient (the zero polynomial is
// empty). p is an odd prime < 2^63, not checked here (find_roots validates
// users' input). Every routine allocates its own work areas; none prints.
// Outputs are new vectors, so no output aliases an input.
#pragma once

#include <span>
#include <vector>

#include "graeffe/classic/field.h"

namespace graeffe {

// The half-gcd's matrix products and the first Newton steps of a series
// inverse leave the transforms while an operand's degree is below this
// (those call poly_multiply's product, whose own cut-overs follow).
inline constexpr LONG kAnyPrimeMulClassicalDegree = 96;
// For p < 2^32 the half-gcd's matrix products leave the transforms from this
// degree on instead (their classical and Karatsuba products being eight
// lanes wide; measured with partial_extended_gcd, bench/RESULTS.md).
inline constexpr LONG kHalfGcdMatrixClassicalDegreeNarrow = 256;
// poly_multiply modulo any p: the classical product (polmul64s, polsqr64s)
// while the shorter operand has fewer than kAnyPrimeKaratsubaLeafLength
// coefficients (kAnyPrimeKaratsubaLeafLengthNarrow for p < 2^32, whose
// classical sums take one word per product, eight at a time on AVX-512),
// Karatsuba's recursion over such leaves above, and the transforms from a
// shorter operand of kAnyPrimeMulTransformLength1, 2 or 3 coefficients on,
// for products through p itself, two or three transform primes (measured
// with bench_anyprime's BM_anyprime_product_method; bench/RESULTS.md).
inline constexpr LONG kAnyPrimeKaratsubaLeafLength = 64;
inline constexpr LONG kAnyPrimeKaratsubaLeafLengthNarrow = 256;
inline constexpr LONG kAnyPrimeMulTransformLength1 = 96;
inline constexpr LONG kAnyPrimeMulTransformLength2 = 2560;
inline constexpr LONG kAnyPrimeMulTransformLength3 = 320;
// Division with divisor and quotient degrees at or above this uses the
// Newton inverse; below, long division: 64 where p itself serves the
// transforms, 192 where the products go through two or three transform
// primes. Since a power mod f of degree d divides with quotients of degree
// d − 2, this also sets where the powers leave the classical arithmetic.
inline constexpr LONG kAnyPrimeDivClassicalDegree = 64;
inline constexpr LONG kAnyPrimeDivClassicalDegreeReconstructed = 192;
// The half-gcd recursion hands pairs of degree at most this to the classical
// Euclidean algorithm (measured with partial_extended_gcd, bench/RESULTS.md).
inline constexpr LONG kHalfGcdClassicalDegree = 64;
// The memory estimates. A serial peak, in words, is
//   (a + b·primes)·(d + 1) + c·primes·n
// for degree d, n = pow2_ceil(2d − 1) the largest product's transform size
// and `primes` the transform primes it takes (1, 2 or 3); several workers
// multiply it by a growth factor (the pieces in flight are disjoint, so it
// stays a few times the serial peak). Fitted above the peaks measured with
// bench/drivers/find_roots_memory (resident set during the call less the one
// before it), random f of degree 2·10^4 … 10^6, 4–20% above each peak; the
// splitting and count_distinct_roots share one fit, since x^p mod f and the
// gcd that follows make the peak of both.
struct AnyPrimePeakFit {
  double per_coefficient;            // a
  double per_coefficient_per_prime;  // b
  double per_point_per_prime;        // c
};
inline constexpr AnyPrimePeakFit kSplittingPeakFit = {20, 8, 4};
inline constexpr AnyPrimePeakFit kEvaluationPeakFit = {36, 4, 1};
// The growth on w workers, at most kMostParallelPeakRatio: for the
// splitting 1 + kSplittingGrowth·sqrt(w − 1) (its live words hardly grow,
// but the allocator keeps each worker's freed blocks: on 15 workers the
// resident peak is about twice the serial one, bench/RESULTS.md); for the
// evaluation 1 + kEvaluationGrowth·sqrt(w − 1) (each worker holds its own
// block of points).
inline constexpr double kSplittingGrowth = 0.32;
inline constexpr double kEvaluationGrowth = 0.4;
inline constexpr double kMostParallelPeakRatio = 4.0;

// The equal-degree splitting by the quadratic character splits factors of
// at least this degree by power sums (a trace, a middle product and a series
// exponential, no gcd), below by the half-gcd: 128 for p < 2^32, else 256.
// One split of ∏(x − i), i <= d, one core (BM_anyprime_split_method):
// modulo 10^9 + 7 17 against 20 µs by the half-gcd at d = 128, 15 against
// 14 µs at 96, 0.91 against 2.16 ms at 4096; modulo 2^61 − 1 81 against
// 77 µs at 192, 109 against 128 µs at 256, 1.46 against 3.73 ms at 4096.
inline constexpr LONG kAnyPrimePowerSumSplitDegreeNarrow = 128;
inline constexpr LONG kAnyPrimePowerSumSplitDegree = 256;

// Multipoint evaluation stops the remainder tree at blocks of this many
// points and finishes them by Horner's rule (not tuned separately).
inline constexpr LONG kEvaluateLeafPoints = 32;

// a·b. Exact for every size a transform prime supports (lengths up to 2^55;
// see the bound in multiply.cpp).
std::vector<LONG> poly_multiply(std::span<const LONG> a, std::span<const LONG> b, LONG p);

// f(points[i]) for every i, by a product tree over the points and the tree of
// remainders, O(M(n) log n) for n = max(deg f, number of points). Points in
// [0, p), any order, repeats allowed.
std::vector<LONG> multipoint_evaluate(std::span<const LONG> f, std::span<const LONG> points, LONG p);
// The same, and the product ∏(x − points[i]) the evaluation builds on its
// way (the root of its tree; 1 for no points).
struct MultipointValues {
  std::vector<LONG> values, product;
};
MultipointValues multipoint_evaluate_with_product(std::span<const LONG> f,
                                                  std::span<const LONG> points, LONG p);

// The first remainder r of the Euclidean sequence a, b, a mod b, … with
// deg r < degree_bound, and its cofactors s·a + t·b = r (s = cofactor_a,
// t = cofactor_b), by the half-gcd in O(M(d) log d). Requires deg a >= deg b
// and 0 <= degree_bound <= deg a (std::invalid_argument otherwise);
// degree_bound = 0 gives the zero remainder.
struct PartialGcd {
  std::vector<LONG> remainder, cofactor_a, cofactor_b;
};
PartialGcd partial_extended_gcd(std::span<const LONG> a, std::span<const LONG> b, LONG degree_bound,
                                LONG p);

// The monic gcd of a and b (empty when both are zero), by the half-gcd.
std::vector<LONG> poly_gcd(std::span<const LONG> a, std::span<const LONG> b, LONG p);

// Quotient and remainder of a by b (b non-zero): a = q·b + r, deg r < deg b.
struct PolyDivision {
  std::vector<LONG> quotient, remainder;
};
PolyDivision poly_divide(std::span<const LONG> a, std::span<const LONG> b, LONG p);

// (x + c)^e mod f for f of degree >= 1, c in [0, p), by repeated squaring
// with one Newton inverse of f for every reduction.
std::vector<LONG> poly_linear_power_mod(LONG c, UINT64 e, std::span<const LONG> f, LONG p);

// f / gcd(f, f′), monic: the product of the distinct irreducible factors of f
// when deg f < p (then no factor is a p-th power). f of degree >= 1.
std::vector<LONG> poly_squarefree_part(std::span<const LONG> f, LONG p);

// The square-free decomposition of f (degree >= 1), any degree: monic
// square-free factors with multiplicities such that the exponent of every
// irreducible factor u in f is the sum of the multiplicities of the parts u
// divides. Within one multiplicity below p the parts are pairwise coprime;
// an exponent m = m_0 + m_1·p + … shows as the parts of m_0, m_1·p, … (Yun's
// algorithm, then the same on the p-th root of what is left). O(M(d) log d)
// per power of p up to d.
struct SquarefreeFactor {
  std::vector<LONG> factor;
  LONG multiplicity;
};
std::vector<SquarefreeFactor> poly_squarefree_decomposition(std::span<const LONG> f, LONG p);

// The distinct roots in Z/pZ of f (degree >= 1), increasing: g = gcd(f,
// x^p − x), then equal-degree splitting of g by h = (x + a)^((p−1)/ℓ) mod g
// with a drawn from a generator of fixed seed (so the result and its cost are
// the same on every call), ℓ = 5, 3 or 7 where p − 1 has that factor, else 2:
// h sorts the roots into ℓ classes by its value at them, an ℓ-th root of
// unity. A class is found from its power sums (traces of h^j·x^k, then a
// series exponential) from degree kAnyPrimePowerSumSplitDegree on while
// ℓ·deg g < p, else as the gcd of g with h minus that root of unity.
std::vector<LONG> roots_by_splitting(std::span<const LONG> f, LONG p);

// The distinct roots in Z/pZ of f (degree >= 1), increasing, by evaluating f
// at every element of Z/pZ, in blocks of about deg f points: about p/deg f
// multipoint evaluations, so meant for p at most a few times deg f.
std::vector<LONG> roots_by_evaluation(std::span<const LONG> f, LONG p);

// deg gcd(f, x^p − x): the number of distinct roots of f (degree >= 1) in Z/pZ.
LONG count_distinct_roots(std::span<const LONG> f, LONG p);

// Upper estimates of the peak bytes of roots_by_splitting,
// roots_by_evaluation (their parallel forms on `workers` threads) and
// count_distinct_roots for degree d modulo p, their own copy of f included,
// the caller's not: the fits of kSplittingPeakFit and the constants beside
// it.
LONG roots_by_splitting_bytes(LONG d, LONG p, int workers = 1);
LONG roots_by_evaluation_bytes(LONG d, LONG p, int workers = 1);
LONG count_distinct_roots_bytes(LONG d, LONG p);

// ---------------------------------------------------------------------------
// The parallel forms (library graeffe_parallel), on the pool the calling
// thread runs in: call them inside run_with_workers (classic/exec.h). Each
// gives the serial routine's result for every worker count.

// Factors of at most this degree are split serially, to the end.
constexpr LONG kSplitParMaxSerialDegree = 255;

// roots_by_splitting with the factors of each split above
// kSplitParMaxSerialDegree split at the same time (each split depends on its
// factor alone).
std::vector<LONG> roots_by_splitting_par(std::span<const LONG> f, LONG p);

// The products on the pool, and through them the division, the half-gcd,
// the remainder tree and the powers modulo f: the transforms of the two or
// three primes at once, each split above kAnyPrimeSplitTransformSize, the
// element-wise passes in pieces, the independent products of the half-gcd's
// matrices and of the trees at once. Products of transform size at most
// kAnyPrimeParMaxSerialSize run serially.
constexpr LONG kAnyPrimeParMaxSerialSize = 1024;
// The any-prime products split a single transform above this many points.
constexpr LONG kAnyPrimeSplitTransformSize = 32768;
std::vector<LONG> poly_multiply_par(std::span<const LONG> a, std::span<const LONG> b, LONG p);
PartialGcd partial_extended_gcd_par(std::span<const LONG> a, std::span<const LONG> b,
                                    LONG degree_bound, LONG p);
std::vector<LONG> multipoint_evaluate_par(std::span<const LONG> f, std::span<const LONG> points,
                                          LONG p);
MultipointValues multipoint_evaluate_with_product_par(std::span<const LONG> f,
                                                      std::span<const LONG> points, LONG p);
PolyDivision poly_divide_par(std::span<const LONG> a, std::span<const LONG> b, LONG p);
// roots_by_evaluation with each block's evaluation on the pool.
std::vector<LONG> roots_by_evaluation_par(std::span<const LONG> f, LONG p);

}  // namespace graeffe
