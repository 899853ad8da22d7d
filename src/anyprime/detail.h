// The any-prime arithmetic's own pieces: the vector polynomial helpers, the
// transform primes and cyclic products, the divisors and the splitting
// steps. What other folders call (the modulus record and the routines over
// it) is in internal/any_prime.h.
#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "graeffe/anyprime.h"
#include "graeffe/classic/field.h"
#include "graeffe/classic/ntt.h"
#include "internal/any_prime.h"
#include "internal/ntt_engine.h"

namespace graeffe::anyprime_detail {

// An allocator whose vectors leave new words uninitialised (default-
// initialised) instead of zeroing them: for work areas written in full
// before they are read.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U> &) noexcept {}  // NOLINT: converting
  template <class U>
  void construct(U *where) noexcept {
    ::new (static_cast<void *>(where)) U;
  }
  template <class U, class... Args>
  void construct(U *where, Args &&...args) {
    ::new (static_cast<void *>(where)) U(std::forward<Args>(args)...);
  }
};

// Words written in full before they are read.
using WorkWords = std::vector<LONG, DefaultInitAllocator<LONG>>;

inline LONG degree(const Poly &f) { return static_cast<LONG>(f.size()) - 1; }

// The work of a transform of n points for the monitor's checkpoints: n·log n.
inline LONG transform_work(LONG n) { return n * (64 - __builtin_clzll(static_cast<UINT64>(n) | 1)); }

// Drops zero leading coefficients.
inline void trim(Poly &f) {
  while (!f.empty() && f.back() == 0) {
    f.pop_back();
  }
}

// a + b, a − b (normalised).
Poly add(const Poly &a, const Poly &b, const Modulus &m);
Poly subtract(const Poly &a, const Poly &b, const Modulus &m);
// c·f for c in [0, p).
Poly scale(const Poly &f, LONG c, const Modulus &m);
// f made monic (f non-zero).
Poly make_monic(Poly f, const Modulus &m);
// f div x^k (the coefficients from k on).
Poly shift_down(const Poly &f, LONG k);
// f′ (normalised).
Poly derivative(const Poly &f, const Modulus &m);
// f made monic, f of degree >= 1 with no zero leading coefficient
// (std::invalid_argument otherwise).
Poly monic_copy(std::span<const LONG> f, const Modulus &m);

// Cyclic products of size n (a power of two) modulo p through the transform
// primes a product of that size needs: p itself when 2^v >= n, else two
// primes when n·(p − 1)^2 < q1·q2, else three. A spectrum holds the
// transforms of one operand, one block of n words per prime, so an operand
// used again (a fixed divisor, its inverse) is transformed once.
// A prime q used for transforms: its reciprocal record and a root of unity
// of order 2^v, 2^v the largest power of two dividing q − 1.
struct TransformPrime {
  LONG q;
  recint R;
  int v;
  LONG root;

  explicit TransformPrime(LONG prime);
  // A primitive n-th root of unity, n a power of two <= 2^v.
  LONG root_of_order(LONG n) const;
};

// Truncated products from this many points on (N/4 >= 8 for the engine's
// tables; not tuned).
inline constexpr LONG kLeastTruncatedSize = 64;
// Truncated products with top parts from N = this many points on (their top
// products of up to N/8 points from 64 on: the engine's sizes; not tuned).
inline constexpr LONG kLeastCorrectedSize = 512;

// The transform primes of a cyclic product of size n modulo m.p, for results
// that sum `terms` products: m.prime_set where it holds them exactly, else
// p itself when 2^v >= n; else, on the eight-lane engine with IFMA, two or
// three primes below 2^50 where they suffice; else (and on the other
// levels) two 63-bit primes when n·(p − 1)^2 < q1·q2, else three. The four
// primes below 2^50 are taken only when asked for (measured slower than the
// three 62-bit ones at 2^18 points, bench/RESULTS.md). std::length_error
// above 2^53.
TransformPrimeSet transform_prime_set(LONG n, const Modulus &m, int terms);
// How many primes that set multiplies modulo (1: p itself).
int transform_prime_count(TransformPrimeSet set);
// The kind of the automatic set for the cut-overs and the memory bounds:
// 1 for p itself, 2 for two primes, 3 for three or more.
int transform_prime_count(LONG n, LONG p, int terms);

class CyclicProducts {
 public:
  using Spectrum = WorkWords;

  // terms: how many products a result may sum (for the reconstruction bound).
  CyclicProducts(LONG n, const Modulus &m, int terms = 1);
  // Exact products of at most `count` terms: cyclic of size n =
  // pow2_at_least(count), or, when count <= 5n/8 or 3n/4 (and n >=
  // kLeastTruncatedSize), modulo (x^N − 1)(x^L − ζ) for N = n/2, L = N/4 or
  // N/2 and ζ = ψ^L, ψ of order 2N: transforms of N and L points in place of
  // n, and the two residues joined before the reconstruction. With shortest
  // > 0 (the length of the shorter operand of every product asked for), also
  // for count up to 3n/4 + n/16 with L = N/2 (N >= kLeastCorrectedSize, and
  // shortest above the excess E = count − 3N/2): then a product of length
  // above N + L takes the top parts of its operands (TopOperands), whose
  // product gives its top E coefficients.
  struct ExactLength {
    LONG count;
    LONG shortest = 0;
  };
  CyclicProducts(ExactLength length, const Modulus &m, int terms = 1);
  // The cyclic size (N for the truncated form).
  LONG size() const { return n_; }
  // The transforms of a (at most n coefficients); the second form into
  // *into, its storage reused.
  Spectrum transform(std::span<const LONG> a) const;
  void transform(std::span<const LONG> a, Spectrum *into) const;
  // The work words of the backward transforms, kept by a caller that runs
  // many products of one shape, so that none allocates once they have grown.
  struct Work {
    WorkWords backward, unfolded;
  };
  // The transforms of an operand used again and again (a fixed divisor, its
  // inverse), scaled by 1/n, with Shoup's quotients for the pointwise step.
  struct FixedSpectrum {
    Spectrum values, quotients;
  };
  FixedSpectrum fixed_transform(std::span<const LONG> a) const;
  // The operands a and b whose spectra are multiplied, for the top
  // coefficients of a product longer than N + L (see ExactLength).
  struct TopOperands {
    std::span<const LONG> a, b;
  };
  // The first count <= n coefficients of A·B mod (x^n − 1), reduced mod p,
  // normalised; B may be A (a square). tops: required when the product a·b
  // has more than N + L terms.
  Poly product(const Spectrum &A, const Spectrum &B, LONG count,
               const TopOperands *tops = nullptr) const;
  // Its coefficients from..count − 1 alone (from <= count).
  Poly product_part(const Spectrum &A, const Spectrum &B, LONG from, LONG count,
                    const TopOperands *tops = nullptr) const;
  void product_part(const Spectrum &A, const Spectrum &B, LONG from, LONG count,
                    const TopOperands *tops, Work *work, Poly *out) const;
  // product(A, B, count, tops) for a fixed B into *out, with work.
  void product(const Spectrum &A, const FixedSpectrum &B, LONG count, const TopOperands *tops,
               Work *work, Poly *out) const;
  Poly product(const Spectrum &A, const FixedSpectrum &B, LONG count,
               const TopOperands *tops = nullptr) const;
  // The same for A·B + C·D (made with terms >= 2): one inverse transform.
  Poly product_sum(const Spectrum &A, const Spectrum &B, const Spectrum &C, const Spectrum &D,
                   LONG count) const;
  // The first count coefficients of S^2 − B·C mod (x^n − 1), reduced mod p,
  // for S the transform of size n (a cyclic shape of this size n) that the
  // first n words of each prime's block of a spectrum of `source` hold:
  // source is of size n too, or truncated with N = n (its first block is the
  // transform of its operand mod x^n − 1). The integers recombined are
  // those of S^2 − B·C plus p·n·(p − 1) in every coefficient (at the first
  // point of the transforms alone), so that they are not negative while the
  // coefficients of B·C stay below n·(p − 1)^2. Both on the same primes,
  // made with terms enough for the sum.
  void square_minus_product(const CyclicProducts &source, const Spectrum &S, const Spectrum &B,
                            const FixedSpectrum &C, LONG count, Work *work, Poly *out) const;
  TransformPrimeSet prime_set() const { return set_; }

 private:
  // The coefficients from..count − 1 of the inverse transforms of the
  // pointwise values, reconstructed mod p; pointwise.values(c, words, first,
  // begin, end) writes the values [begin, end) of the prime of c (its
  // spectra's words from `first` on).
  template <class Pointwise>
  Poly inverse(Pointwise pointwise, LONG from, LONG count, const TopOperands *tops) const;
  // The same into *out with the work words of *work.
  template <class Pointwise>
  void inverse(Pointwise pointwise, LONG from, LONG count, const TopOperands *tops, Work *work,
               Poly *out) const;
  // The top coefficients c_(N + L + j), j < E, of a·b modulo prime k (none
  // when a·b has at most N + L terms).
  Poly top_coefficients(int k, const TopOperands &tops) const;

  CyclicProducts(LONG n, LONG quarter, LONG excess, const Modulus &m, int terms);

  LONG n_;
  LONG piece_;   // L of the truncated form (N/2 or N/4), else 0
  LONG excess_;  // the most terms a product may have above N + L (0: none)
  LONG block_;   // words of a spectrum per prime: n_, or N + L
  const Modulus &m_;
  TransformPrimeSet set_;
  std::vector<TransformPrime> primes_;
  bool lanes_;  // the passes on the eight-lane kernels
  // The engine's table of size n of each prime (2N for the truncated form),
  // held from its cache.
  std::vector<CachedTwiddles> tables_;
  // 1/n_ modulo each prime, the scaling of the inverse transforms.
  std::vector<LONG> inverse_sizes_;
};

// Makes the twiddle tables of the products of up to `length` terms (for one
// result or a sum of two) in the process-wide cache. A table serves every
// smaller size of its prime, so a computation whose products grow (Newton's
// doubling, then the powers) that starts here builds one table per prime,
// not one per size. Nothing when they would not fit the cache together.
void make_product_tables(LONG length, const Modulus &m);

// f mod (x^n − 1): coefficient j is the sum of f_(j + k·n), k >= 0.
Poly fold(std::span<const LONG> f, LONG n, const Modulus &m);

// The length of the shorter operand from which Karatsuba's recursion
// replaces the classical product modulo p.
LONG karatsuba_leaf_length(LONG p);
// How multiply forms a product: the classical schoolbook product (shorter
// operand below karatsuba_leaf_length), Karatsuba's recursion over
// classical leaves, or the transform primes (from the length of the shorter
// operand that kAnyPrimeMulTransformLength1/2/3 set for the number of primes
// a product of `length` terms takes).
enum class ProductMethod { kClassical, kKaratsuba, kTransforms };
ProductMethod product_method(LONG shorter, LONG length, const Modulus &m);

// multiply (internal/any_prime.h) by the given method (every method gives
// the same product; the classical one for products of fewer than 2^31 terms).
Poly multiply(std::span<const LONG> a, std::span<const LONG> b, const Modulus &m,
              ProductMethod method);
// The product of the first n coefficients of a and b, truncated to n terms.
Poly multiply_truncated(std::span<const LONG> a, std::span<const LONG> b, LONG n,
                        const Modulus &m);

// f^(−1) mod x^n, f[0] != 0, n >= 1, by Newton steps g ← g·(2 − f·g).
Poly inverse_series(std::span<const LONG> f, LONG n, const Modulus &m);
// The same from g = f^(−1) mod x^known (1 <= known <= n) on.
Poly extend_inverse_series(std::span<const LONG> f, Poly g, LONG known, LONG n, const Modulus &m);

// Division by a fixed divisor b (degree >= 1) with the Newton inverse of its
// reversal made once, for dividends of degree up to max_dividend_degree.
class Divisor {
 public:
  // fast: the Newton path for the largest dividends whatever the degrees
  // (deg b >= 1 and a quotient of degree >= 0), else the classical
  // arithmetic where the thresholds say so.
  Divisor(Poly b, LONG max_dividend_degree, const Modulus &m, bool fast = false);
  // a mod b, deg a <= max_dividend_degree.
  Poly remainder(const Poly &a) const;
  // a div b and a mod b, deg a <= max_dividend_degree.
  void divide(const Poly &a, Poly *quotient, Poly *remainder) const;
  const Poly &polynomial() const { return b_; }
  // Whether every division goes to the classical arithmetic.
  bool classical() const { return reversed_inverse_.empty(); }
  // The remainders' products (cyclic of N = pow2_at_least(deg b) points) and
  // the spectrum of b mod (x^N − 1) there, on the fast path.
  const CyclicProducts &remainder_products() const { return *remainder_products_; }
  const CyclicProducts::FixedSpectrum &divisor_spectrum() const { return divisor_spectrum_; }
  // rev(a div b) (dq + 1 coefficients, normalised) from the top dq + 1
  // coefficients of a reversed (a_(deg a − i) at i), for a dividend of the
  // largest degree, on the fast path (not classical()).
  Poly reversed_quotient(std::span<const LONG> reversed_top) const;
  // The same into *out, with a caller's spectrum and work words.
  void reversed_quotient(std::span<const LONG> reversed_top, CyclicProducts::Spectrum *spectrum,
                         CyclicProducts::Work *work, Poly *out) const;

 private:
  Poly b_;
  LONG max_dividend_degree_;
  const Modulus &m_;
  // The fast path (empty when every division is classical): rev(b)^(−1) mod
  // x^(dq + 1) for the largest quotient degree dq, its spectrum for the
  // quotient of a largest dividend, and the spectrum of b mod (x^N − 1) for
  // the remainder, N the smallest power of two >= deg b.
  Poly reversed_inverse_;
  std::unique_ptr<CyclicProducts> quotient_products_, remainder_products_;
  CyclicProducts::FixedSpectrum inverse_spectrum_, divisor_spectrum_;
};

// poly_divide (anyprime.h) with the Modulus' kernels.
PolyDivision divide(std::span<const LONG> a, std::span<const LONG> b, const Modulus &m);

// r·(x + c) mod F, deg r < deg F.
Poly times_linear_mod(Poly r, LONG c, const Poly &F, const Modulus &m);
// The same in *r, in pieces by m's kernels, written to *spare's storage
// (grown to deg F words when shorter) and swapped in: *spare then holds
// r's old storage for the next call.
void times_linear_mod(Poly *r, LONG c, const Poly &F, const Modulus &m, Poly *spare);

// r^2 mod F for deg r < deg F = d, F the polynomial of a divisor on the fast
// path made for dividends of degree 2d − 2, by transforms they share: the
// square's spectrum R at 2d − 1 terms gives the top of r^2 (for the
// quotient q) and, in its first N = pow2_at_least(d) points, r^2 mod (x^N − 1),
// so that r^2 mod F = (r^2 − q·F) mod (x^N − 1) is one cyclic product of N
// points, R^2 − Q·F on the divisor's own spectrum of F, with no
// coefficients of the low half of r^2 formed.
class SquaresModulo {
 public:
  SquaresModulo(const Divisor &f, const Modulus &m);
  // Whether the squares run here: f on the fast path, and the square's
  // shape and the remainder's on the same transform primes.
  bool shared() const { return shared_; }
  // *r = r^2 mod F, for shared() and deg r < d; no allocation once the
  // work areas have grown (the first square).
  void square(Poly *r);

 private:
  const Divisor &f_;
  const Modulus &m_;
  LONG d_;
  bool shared_ = false;
  std::unique_ptr<CyclicProducts> squares_;
  // The work areas of one square: the spectra of r, of the reversed top of
  // r^2 and of the quotient q; the top, its reversal, rev(q) and q.
  CyclicProducts::Spectrum square_spectrum_, top_spectrum_, quotient_spectrum_;
  CyclicProducts::Work work_;
  Poly top_, reversed_quotient_;
  WorkWords reversed_top_, quotient_;
};

// From this degree of F on the powers modulo F square on the transforms
// (SquaresModulo) even where the divisions go classical: (x + c)^((p−1)/2)
// mod F took 69 µs classical against 57 µs on the transforms at degree 64
// modulo 10^9 + 7 (42 against 65 µs at 48), 254 against 75 µs at 128;
// modulo 2^61 − 1 191 µs both at 64, 643 against 265 µs at 128
// (BM_anyprime_power_path).
inline constexpr LONG kAnyPrimePowerTransformDegree = 64;

// (x + c)^e mod the divisor's polynomial F, the divisor made for dividends of
// degree 2·deg F − 2 (the square of a remainder).
Poly linear_power_mod(LONG c, UINT64 e, const Divisor &f, const Modulus &m);

// partial_extended_gcd (anyprime.h) with the Modulus' kernels.
PartialGcd partial_gcd(std::span<const LONG> a, std::span<const LONG> b, LONG degree_bound,
                       const Modulus &m);

// The monic gcd of a and b.
Poly gcd(const Poly &a, const Poly &b, const Modulus &m);

// gcd(f, x^p − x) for f monic of degree >= 1: its distinct linear factors;
// and, when half_power is given, x^((p−1)/2) modulo that gcd, a power the
// computation passes through (one free split by the quadratic character).
Poly split_part(const Poly &f, const Modulus &m, Poly *half_power = nullptr);

// Two or more proper monic factors of g whose product is g, for g monic, a
// product of at least two distinct linear factors: the classes of its roots r
// by (r + a)^((p−1)/ℓ), ℓ a small prime dividing p − 1 (2, or 3, 5 or 7
// where p − 1 has them), by gcds with that power minus each ℓ-th root of
// unity; the shifts a are drawn from a generator seeded by g itself, so the
// split depends on g alone (not on the order in which factors are split).
// A half power x^((p−1)/2) mod g, when given, is tried first (shift 0, ℓ = 2).
// Reported when deg g >= reported_degree (and m reports).
std::vector<Poly> split_once(const Poly &g, const Modulus &m, const Poly *half_power = nullptr,
                             LONG reported_degree = kNoSplitReported);

// 1/k for k = 1 … n at index k (index 0 holds 0), n < p: a batch inversion
// per piece of m's kernels.
Poly inverses_up_to(LONG n, const Modulus &m);
// t_0 … t_(count − 1), t_j = Σ r^j over the roots r of g (monic, with
// multiplicity; t_0 = deg g mod p), from −x·rev(g)′/rev(g) = Σ_(j>=1) t_j x^j.
Poly power_sums(const Poly &g, LONG count, const Modulus &m);
// exp(f) mod x^n for f(0) = 0 and 1 <= n <= p, by Newton steps g ← g·(1 + f − log g)
// with the inverse of g carried from step to step.
Poly exp_series(std::span<const LONG> f, LONG n, const Modulus &m);

// The split of g (monic, a product of deg g >= 2 distinct linear factors,
// ℓ·deg g < p) by h = (x + a)^((p−1)/ℓ) mod g into the classes of its roots
// r by h(r) = units[i] (the ℓ-th roots of unity, 1 first), from the power
// sums of g and of each class but the largest (power_sums.cpp), with no gcd;
// divisor: that of g for the remainders of its squares, used for ℓ > 2.
// kSplit appends the non-empty classes, the largest last; kNone: one class
// holds every root; kRootAtShift: g(−a) = 0 (h vanishes there); kFallback:
// the power sums are those of no such classes, so g is not what it must be
// (counted by power_sum_fallbacks).
enum class PowerSumSplit { kSplit, kNone, kRootAtShift, kFallback };
PowerSumSplit split_by_power_sums(const Poly &g, const Poly &h, std::span<const LONG> units,
                                  const Divisor *divisor, const Modulus &m,
                                  std::vector<Poly> *factors);
LONG power_sum_fallbacks();

// f(points[i]) into values[i].
void evaluate(const Poly &f, std::span<const LONG> points, LONG *values, const Modulus &m,
              Poly *product = nullptr);

}  // namespace graeffe::anyprime_detail
