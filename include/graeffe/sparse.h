// Sparse interpolation over Z/pZ: the terms of a polynomial with few terms
// from its values at consecutive powers of a primitive element.
//
// For f = Σ_{i<t} c_i·x^(e_i) with distinct exponents 0 <= e_i < p − 1 and
// c_i != 0, ω primitive, the values a_j = f(ω^j) = Σ_i c_i·b_i^j (b_i = ω^(e_i))
// form a linear recurrent sequence with minimal polynomial Λ = ∏_i (x − b_i)
// of degree t. From 2T values (t <= T):
//   1. Λ by Berlekamp–Massey;
//   2. its roots b_i by find_roots;
//   3. the exponents e_i = log_ω b_i (Pohlig–Hellman, batched);
//   4. the coefficients from the transposed Vandermonde system
//      Σ_i c_i·b_i^j = a_j, j < t: with Λ̃(z) = z^t·Λ(1/z) = ∏(1 − b_i z) and
//      N = (Σ_{j<t} a_j z^j)·Λ̃ mod z^t, Σ_j a_j z^j = Σ_i c_i/(1 − b_i z) gives
//      c_i = Ñ(b_i)/Λ′(b_i), Ñ = z^(t−1)·N(1/z): two multipoint evaluations.
// Polynomials in n variables of degree below D in each go through the
// Kronecker substitution x_k = x^(D^k), one exponent e = Σ_k e_k·D^k < D^n.
//
// sparse_interpolate calls find_roots, so find_roots.h's rule on threads
// holds: no other library routine may run in another thread during a call.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "graeffe/classic/field.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// Berlekamp–Massey.

// Up to this many values the classical BerlekampMassey64s is faster than the
// half-gcd form (bench/bench_sparse.cpp, bench/RESULTS.md).
inline constexpr LONG kFastBerlekampMasseyThreshold = 1792;

// The recurrence found in 2T values a_0 … a_(2T−1).
struct LinearRecurrence {
  // The monic Λ (constant term first) of least degree L <= T, found by Euclid
  // on x^(2T) and the reversed sequence.
  std::vector<LONG> polynomial;
  // Whether Σ_j Λ_j·a_(i+j) = 0 for every i <= 2T − 1 − L. When false, no
  // recurrence of degree <= T generates the values. When true, Λ is the
  // minimal polynomial of every sequence with a recurrence of degree <= T
  // that starts with these values.
  bool generates = false;
};

// The recurrence of an even number of values in [0, p) (0 values: Λ = 1):
// BerlekampMassey64s up to kFastBerlekampMasseyThreshold values when the last
// value is non-zero (it drops trailing zeros), else the half-gcd in
// O(M(T) log T). Throws std::invalid_argument for an odd count.
LinearRecurrence berlekamp_massey(std::span<const LONG> values, LONG p);

// The half-gcd form alone (same result), for tests and measurements.
LinearRecurrence berlekamp_massey_fast(std::span<const LONG> values, LONG p);

// ---------------------------------------------------------------------------
// Discrete logarithms.

// The prime factors of n >= 1 with their multiplicities, increasing
// (trial division, then Pollard–Brent with Miller–Rabin).
struct PrimePower {
  LONG prime;
  int exponent;
};
std::vector<PrimePower> prime_factors(LONG n);

// The most group operations a batch of logarithms may cost (the square root
// of the largest prime factor of p − 1 decides it); a batch above is refused.
inline constexpr double kDiscreteLogMaxWork = 1e10;

// e_i in [0, p − 1) with ω^(e_i) = b_i, for every b_i in [1, p), by
// Pohlig–Hellman: the 2-adic part of p − 1 several bits per step from one
// small table, each odd prime power q^k | p − 1 digit by digit by baby-step
// giant-step in the subgroup of order q, the baby steps shared by the batch.
// The same result for any worker count (1 … 1024). Throws
// std::invalid_argument when p is not an odd prime below 2^63, ω is not
// primitive, some b_i is outside [1, p), or the work is above
// kDiscreteLogMaxWork.
std::vector<LONG> discrete_log(std::span<const LONG> elements, LONG p, LONG omega, int workers = 1);

// ---------------------------------------------------------------------------
// Sparse interpolation.

// The peak memory of an interpolation in words per term T, the 2T values
// included, rounded up above the peaks measured on 1 and 15 workers
// (bench/RESULTS.md). A T for which this exceeds the machine's memory is
// refused before anything is allocated.
inline constexpr int kSparseWordsPerTerm = 128;

struct SparseTerm {
  LONG exponent;     // in [0, p − 1)
  LONG coefficient;  // in [1, p)
  bool operator==(const SparseTerm &) const = default;
};

// Wall seconds of each phase of one interpolation.
struct SparsePhaseSeconds {
  double values = 0;        // the black box's evaluations (black-box form only)
  double recurrence = 0;    // Berlekamp–Massey
  double roots = 0;         // find_roots on Λ
  double logarithms = 0;    // the exponents
  double coefficients = 0;  // the transposed Vandermonde system
  double check = 0;         // the check on further values
};

struct SparseInterpolationOptions {
  int workers = 1;  // for every phase (the same terms for every count), 1 … 1024
  // Values form: f(ω^(2T + i)) for i < check_values.size(), which the result
  // must reproduce.
  std::span<const LONG> check_values;
  // Black-box form: how many further values f(ω^(2T + i)) the result is
  // checked on.
  LONG check_points = 0;
  // The caller's promise that f has at most this many terms (0: no promise):
  // a recurrence of degree up to `terms` is then accepted without further
  // values, one above it refused. Needs at least 2·terms values (the
  // black-box form: terms <= term_bound).
  LONG terms = 0;
};

struct SparseInterpolationResult {
  std::vector<SparseTerm> terms;  // increasing exponents
  bool checked = false;           // reproduced at least one further value
  SparsePhaseSeconds seconds;
};

// The terms of f from values[j] = f(ω^j), j < 2T (any 64-bit values and ω,
// reduced mod p), when f has at most T terms. Throws std::invalid_argument
// when p is not an odd prime below 2^63, ω mod p is not primitive, the count
// of values is odd or zero; when the values show more than T terms (no
// recurrence of degree <= T, Λ(0) = 0, or Λ without deg Λ distinct roots);
// when the recurrence has degree T and neither options.terms nor further
// values confirm it (more than T terms generically give degree exactly T);
// when its degree is above options.terms, or the result does not reproduce
// the check values; when options.terms is negative or above half the values,
// or T·kSparseWordsPerTerm words exceed the machine's memory; and for what
// discrete_log and find_roots refuse.
SparseInterpolationResult sparse_interpolate(std::span<const LONG> values, LONG p, LONG omega,
                                             const SparseInterpolationOptions &options = {});

// A black box: f(x) for x in [0, p), any 64-bit value (reduced mod p).
using BlackBox = std::function<LONG(LONG x)>;

// The values form on f(ω^j), j < 2·term_bound + options.check_points, called
// here in order of j: the first 2·term_bound are the values, the rest the
// check values. Throws as the values form, and, before f is called, for a
// term bound outside [1, kFindRootsMaxDegree], a check point count outside
// [0, kFindRootsMaxDegree] or options.terms outside [0, term_bound].
SparseInterpolationResult sparse_interpolate(const BlackBox &f, LONG term_bound, LONG p, LONG omega,
                                             const SparseInterpolationOptions &options = {});

// The values f(ω^j), j < count, of f = Σ c·x^e over the terms (exponents
// >= 0, repeats allowed; coefficients any 64-bit values, reduced mod p), as
// the power series N/Λ̃ of the fractions Σ c/(1 − ω^e z), in O(M(n) log n)
// for n = count + number of terms. Throws std::invalid_argument unless p is
// an odd prime below 2^63, ω in [1, p), count >= 0, every exponent >= 0.
std::vector<LONG> sparse_values(std::span<const SparseTerm> terms, LONG p, LONG omega, LONG count);

// ---------------------------------------------------------------------------
// The Kronecker substitution x_k = x^(D^k), k < n.

// Throws std::invalid_argument unless p is an odd prime below 2^63, D >= 1,
// n >= 1 and D^n <= p − 1 (so every encoded exponent is below p − 1).
void kronecker_validate(LONG degree_bound, int variables, LONG p);

// e = Σ_k e_k·D^k for 0 <= e_k < D (n = exponents.size()); throws as
// kronecker_validate or for a component outside [0, D).
LONG kronecker_encode(std::span<const LONG> exponents, LONG degree_bound, LONG p);

// The components e_0 … e_(n−1) of e in [0, D^n); throws as
// kronecker_validate or for e outside [0, D^n).
std::vector<LONG> kronecker_decode(LONG exponent, LONG degree_bound, int variables, LONG p);

// The point (x, x^D, …, x^(D^(n−1))) at which the n-variable f is
// evaluated for its univariate image at x (any 64-bit x, reduced mod p);
// throws as kronecker_validate.
std::vector<LONG> kronecker_point(LONG x, LONG degree_bound, int variables, LONG p);

}  // namespace graeffe
