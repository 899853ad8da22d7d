// Sparse interpolation: the factorisation of p − 1, discrete logarithms,
// Berlekamp–Massey, the Kronecker substitution and the whole recovery,
// against independent references (powers walked one by one, plain recurrence
// sums, polynomials evaluated term by term).
#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "graeffe/classic/classical.h"
#include "graeffe/find_roots.h"
#include "graeffe/sparse.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::ref_mul;
using testing::ref_pow;

// Primes whose p − 1 exercises every path of the logarithms: no odd part,
// small odd primes, odd prime powers (2^3·3^5·5^2·7), one odd prime of 32
// bits (baby steps fewer than the subgroup), two primes of 25 bits (split
// by Pollard–Brent), and the main prime.
constexpr LONG kOddPowersPrime = 340201;
constexpr LONG kSafePrime33 = 8589935363;               // 2q + 1, q prime
constexpr LONG kTwoBigFactorsPrime = 2251830146920967;  // 2·33554467·33554849 + 1
constexpr LONG kSafePrime62 = 4611686018427394499;      // 2q + 1, q prime of 61 bits

template <class F>
void expect_invalid(F &&call, const std::string &fragment) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected one mentioning \"" << fragment << "\"";
  } catch (const std::invalid_argument &e) {
    EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
  }
}

TEST(Factor, ProductOfPrimePowersWithEveryFactorPrime) {
  for (const LONG n : {LONG{1}, LONG{2}, LONG{360}, LONG{65536}, kP - 1, kOddPowersPrime - 1,
                       kSafePrime33 - 1, kTwoBigFactorsPrime - 1, kSafePrime62 - 1,
                       LONG{4611686014132420609} /* (2^31 − 1)^2 */, LONG{0x7fffffffffffffff}}) {
    LONG product = 1, previous = 1;
    for (const PrimePower &f : prime_factors(n)) {
      EXPECT_TRUE(isprime64s(static_cast<UINT64>(f.prime))) << n << ": " << f.prime;
      EXPECT_GT(f.prime, previous) << n;
      previous = f.prime;
      for (int i = 0; i < f.exponent; ++i) product *= f.prime;
    }
    EXPECT_EQ(product, n);
  }
  EXPECT_THROW(prime_factors(0), std::invalid_argument);
}

// Every element of small fields against the table of ω^e walked one by one.
TEST(DiscreteLog, EveryElementOfSmallFields) {
  for (const LONG p : {LONG{3}, LONG{5}, LONG{7}, LONG{13}, LONG{17}, LONG{97}, LONG{257},
                       LONG{7681}, LONG{12289}, LONG{65537}, kOddPowersPrime}) {
    const LONG omega = getprimelem64s(p);
    std::vector<LONG> elements(static_cast<std::size_t>(p - 1)), expected(elements.size());
    LONG power = 1;
    for (LONG e = 0; e < p - 1; ++e) {
      expected[static_cast<std::size_t>(power - 1)] = e;
      elements[static_cast<std::size_t>(e)] = e + 1;
      power = ref_mul(power, omega, p);
    }
    EXPECT_EQ(discrete_log(elements, p, omega), expected) << "p = " << p;
    EXPECT_EQ(discrete_log(elements, p, omega, 4), expected) << "p = " << p;
  }
}

// Known exponents, the extremes 0, 1, p − 2 and the 2-adic boundaries among
// them, for primitive elements other than the smallest one too.
TEST(DiscreteLog, KnownExponents) {
  for (const LONG p : {kP, kSafePrime33, kTwoBigFactorsPrime, kOddPowersPrime}) {
    std::vector<LONG> exponents = {0, 1, 2, p - 2, (p - 1) / 2, (p - 1) / 2 - 1};
    std::mt19937_64 gen(static_cast<std::uint64_t>(p));
    for (int i = 0; i < 300; ++i)
      exponents.push_back(static_cast<LONG>(gen() % static_cast<UINT64>(p - 1)));
    if (p == kP) {
      for (const LONG e : {LONG{1} << 55, (LONG{1} << 56) - 1, LONG{87} << 48})
        exponents.push_back(e);
    }
    const LONG g = getprimelem64s(p);
    for (const LONG omega : {g, ref_pow(g, 5, p) /* 5 is prime to every p − 1 here */}) {
      if (std::gcd(LONG{5}, p - 1) != 1 && omega != g) continue;
      std::vector<LONG> elements;
      for (const LONG e : exponents) elements.push_back(ref_pow(omega, e, p));
      EXPECT_EQ(discrete_log(elements, p, omega), exponents)
          << "p = " << p << ", omega = " << omega;
      EXPECT_EQ(discrete_log(elements, p, omega, 3), exponents) << "p = " << p;
    }
  }
}

TEST(DiscreteLog, Refusals) {
  const LONG g = getprimelem64s(kP);
  const std::vector<LONG> one = {1};
  expect_invalid([&] { discrete_log(one, kP, 1); }, "not a primitive element");
  expect_invalid([&] { discrete_log(one, kP, ref_mul(g, g, kP)); }, "not a primitive element");
  expect_invalid([&] { discrete_log(one, kP, 0); }, "not a primitive element");
  expect_invalid([&] { discrete_log(one, kP, kP + g); }, "not a primitive element");
  const std::vector<LONG> zero = {0}, too_big = {kP};
  expect_invalid([&] { discrete_log(zero, kP, g); }, "outside [1, p)");
  expect_invalid([&] { discrete_log(too_big, kP, g); }, "outside [1, p)");
  expect_invalid([&] { discrete_log(one, kP - 2, 3); }, "prime");
  expect_invalid([&] { discrete_log(one, kP, g, 0); }, "workers");
  expect_invalid([&] { discrete_log(one, kSafePrime62, 2); }, "too large");
}

// ---------------------------------------------------------------------------
// Berlekamp–Massey.

// Whether Σ_j Λ_j·a_(i+j) = 0 on every window.
bool ref_generates(const std::vector<LONG> &a, const std::vector<LONG> &lambda, LONG p) {
  for (std::size_t i = 0; i + lambda.size() <= a.size(); ++i) {
    LONG sum = 0;
    for (std::size_t j = 0; j < lambda.size(); ++j)
      sum = testing::ref_add(sum, ref_mul(lambda[j], a[i + j], p), p);
    if (sum != 0) return false;
  }
  return true;
}

// 2T terms of a sequence with a random recurrence of degree L (monic,
// constant term `constant`), random start values.
std::vector<LONG> recurrent_sequence(LONG T, LONG L, LONG p, std::mt19937_64 &gen,
                                     std::vector<LONG> &lambda, LONG constant) {
  std::uniform_int_distribution<LONG> dist(0, p - 1);
  lambda.assign(static_cast<std::size_t>(L) + 1, 0);
  for (auto &c : lambda) c = dist(gen);
  lambda[0] = constant < 0 ? lambda[0] : constant;
  lambda.back() = 1;
  std::vector<LONG> a(static_cast<std::size_t>(2 * T));
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i < static_cast<std::size_t>(L)) {
      a[i] = dist(gen);
      continue;
    }
    LONG sum = 0;  // a_i = −Σ_{j<L} Λ_j a_(i−L+j)
    for (LONG j = 0; j < L; ++j)
      sum = testing::ref_add(
          sum,
          ref_mul(lambda[static_cast<std::size_t>(j)], a[i - static_cast<std::size_t>(L - j)], p),
          p);
    a[i] = testing::ref_sub(0, sum, p);
  }
  return a;
}

// Fast and classical on the same random sequences: recurrences of every
// degree up to T (one with Λ(0) = 0), and sequences with none.
TEST(BerlekampMassey, FastEqualsClassicalOnRandomRecurrences) {
  std::mt19937_64 gen(16);
  for (const LONG p : {kP, LONG{65537}, LONG{7}}) {
    for (const LONG T : {1, 2, 3, 10, 40, 150}) {
      for (const LONG L : {LONG{0}, LONG{1}, T / 2, T - 1, T}) {
        for (const LONG constant : {LONG{-1}, LONG{0}}) {
          std::vector<LONG> lambda;
          const std::vector<LONG> a = recurrent_sequence(T, L, p, gen, lambda, constant);
          const LinearRecurrence fast = berlekamp_massey_fast(a, p);
          EXPECT_TRUE(fast.generates) << "p " << p << " T " << T << " L " << L;
          EXPECT_LE(fast.polynomial.size(), lambda.size()) << "p " << p << " T " << T << " L " << L;
          EXPECT_TRUE(ref_generates(a, fast.polynomial, p));
          if (a.back() != 0) {
            int m = static_cast<int>(T);
            std::vector<LONG> classical(static_cast<std::size_t>(m) + 1),
                work(6 * static_cast<std::size_t>(m) + 3);
            const int d = BerlekampMassey64s(a.data(), static_cast<int>(a.size()), classical.data(),
                                             work.data(), p);
            classical.resize(static_cast<std::size_t>(d) + 1);
            EXPECT_EQ(fast.polynomial, classical) << "p " << p << " T " << T << " L " << L;
          }
          EXPECT_EQ(berlekamp_massey(a, p).polynomial, fast.polynomial);
        }
      }
      // Random values: generically no recurrence below degree T.
      const std::vector<LONG> noise =
          testing::random_vector(static_cast<std::size_t>(2 * T), p, gen());
      const LinearRecurrence fast = berlekamp_massey_fast(noise, p);
      EXPECT_EQ(fast.generates, ref_generates(noise, fast.polynomial, p));
      EXPECT_EQ(berlekamp_massey(noise, p).polynomial, fast.polynomial);
      EXPECT_EQ(berlekamp_massey(noise, p).generates, fast.generates);
    }
  }
}

// Both sides of the switch to the half-gcd, with a zero last value (which the
// classical routine would drop) and on a sequence with no recurrence.
TEST(BerlekampMassey, EdgeSequencesAndTheSwitch) {
  struct Case {
    std::vector<LONG> a;
    std::vector<LONG> lambda;
    bool generates;
  };
  const std::vector<Case> cases = {
      {{}, {1}, true},
      {{0, 0, 0, 0}, {1}, true},
      {{1, 0, 0, 0}, {0, 1}, true},               // a_(i+1) = 0: Λ = x
      {{0, 0, 0, 1}, {1}, false},                 // needs degree 4 > T
      {{0, 1, 0, 0, 0, 0}, {0, 0, 1}, true},      // Λ = x²
      {{5, 5, 5, 5, 5, 5}, {kP - 1, 1}, true},    // constant: x − 1
      {{1, 2, 4, 8, 16, 32}, {kP - 2, 1}, true},  // x − 2
  };
  for (const Case &c : cases) {
    const LinearRecurrence r = berlekamp_massey(c.a, kP);
    EXPECT_EQ(r.polynomial, c.lambda) << c.a.size();
    EXPECT_EQ(r.generates, c.generates) << c.a.size();
    EXPECT_EQ(berlekamp_massey_fast(c.a, kP).polynomial, c.lambda);
  }
  std::mt19937_64 gen(61);
  for (const LONG n : {kFastBerlekampMasseyThreshold - 2, kFastBerlekampMasseyThreshold,
                       kFastBerlekampMasseyThreshold + 2}) {
    std::vector<LONG> lambda;
    std::vector<LONG> a = recurrent_sequence(n / 2, n / 3, kP, gen, lambda, -1);
    EXPECT_EQ(berlekamp_massey(a, kP).polynomial, lambda) << n;
    a.back() = 0;  // now no recurrence below degree T, as both forms must agree
    EXPECT_EQ(berlekamp_massey(a, kP).polynomial, berlekamp_massey_fast(a, kP).polynomial);
  }
  const std::vector<LONG> odd = {1, 2, 3};
  expect_invalid([&] { berlekamp_massey(odd, kP); }, "even");
}

// ---------------------------------------------------------------------------
// Kronecker substitution.

TEST(Kronecker, EncodeDecodeAndPoint) {
  EXPECT_EQ(kronecker_encode(std::vector<LONG>{3, 0, 7}, 10, kP), 703);
  EXPECT_EQ(kronecker_decode(703, 10, 3, kP), (std::vector<LONG>{3, 0, 7}));
  EXPECT_EQ(kronecker_decode(0, 1, 5, kP), (std::vector<LONG>(5, 0)));
  // D^n = p − 1 exactly: every exponent below p − 1 stays distinct.
  EXPECT_EQ(kronecker_decode(kP - 2, kP - 1, 1, kP), (std::vector<LONG>{kP - 2}));
  EXPECT_EQ(kronecker_decode(15, 2, 4, 17), (std::vector<LONG>{1, 1, 1, 1}));  // 2^4 = 16 = p − 1
  const std::vector<LONG> point = kronecker_point(3, 100, 3, kP);
  EXPECT_EQ(point, (std::vector<LONG>{3, ref_pow(3, 100, kP), ref_pow(3, 10000, kP)}));
  EXPECT_EQ(kronecker_point(-1, 3, 2, 17), (std::vector<LONG>{16, 16}));
}

TEST(Kronecker, Refusals) {
  expect_invalid([] { kronecker_validate(2, 5, 17); }, "above p − 1");  // 32 > 16
  expect_invalid([] { kronecker_validate(LONG{1} << 32, 2, kP); }, "above p − 1");
  expect_invalid([] { kronecker_validate(0, 1, kP); }, "at least 1");
  expect_invalid([] { kronecker_validate(2, 0, kP); }, "at least 1");
  expect_invalid([] { kronecker_validate(2, 2, 15); }, "prime");
  expect_invalid([] { kronecker_encode(std::vector<LONG>{1, 10}, 10, kP); }, "outside [0, D");
  expect_invalid([] { kronecker_encode(std::vector<LONG>{-1}, 10, kP); }, "outside [0, D");
  expect_invalid([] { kronecker_decode(1000, 10, 3, kP); }, "outside [0, D^n)");
  expect_invalid([] { kronecker_decode(-1, 10, 3, kP); }, "outside [0, D^n)");
}

// ---------------------------------------------------------------------------
// Sparse interpolation.

// t random terms with distinct exponents below p − 1 (the given ones first),
// increasing exponents, non-zero coefficients.
std::vector<SparseTerm> random_terms(LONG t, LONG p, std::mt19937_64 &gen,
                                     std::vector<LONG> forced = {}) {
  std::set<LONG> exponents(forced.begin(), forced.end());
  while (static_cast<LONG>(exponents.size()) < t)
    exponents.insert(static_cast<LONG>(gen() % static_cast<UINT64>(p - 1)));
  std::vector<SparseTerm> terms;
  for (const LONG e : exponents)
    terms.push_back({e, 1 + static_cast<LONG>(gen() % static_cast<UINT64>(p - 1))});
  return terms;
}

// f(ω^j) for j < count, term by term.
std::vector<LONG> values_of(const std::vector<SparseTerm> &terms, LONG count, LONG p, LONG omega) {
  std::vector<LONG> values(static_cast<std::size_t>(count), 0);
  for (const SparseTerm &term : terms) {
    const LONG b = ref_pow(omega, term.exponent, p);
    LONG power = term.coefficient;
    for (LONG &v : values) {
      v = testing::ref_add(v, power, p);
      power = ref_mul(power, b, p);
    }
  }
  return values;
}

// The fast values against term-by-term evaluation, with repeated
// exponents, exponents at and above p − 1, zero and unreduced coefficients.
TEST(SparseValues, EqualTermByTermEvaluation) {
  std::mt19937_64 gen(5);
  for (const LONG p : {kP, LONG{65537}, kTwoBigFactorsPrime}) {
    const LONG omega = getprimelem64s(p);
    for (const LONG t : {1, 2, 3, 17, 300}) {
      std::vector<SparseTerm> terms = random_terms(t, p, gen, {0, p - 2});
      const std::vector<LONG> expected = values_of(terms, 2 * t + 5, p, omega);
      // −5·x^(p − 1) + 5·x^0 + 0·x^(p−1) adds nothing (terms[0] is x^0).
      terms.push_back({terms[0].exponent + (p - 1), -5});
      terms.push_back({terms[0].exponent, 5});
      terms.push_back({p - 1, p});
      EXPECT_EQ(sparse_values(terms, p, omega, 2 * t + 5), expected) << p << " " << t;
    }
    const std::vector<SparseTerm> cancelling = {{3, 1}, {3 + (p - 1), p - 1}};
    EXPECT_EQ(sparse_values(cancelling, p, omega, 4), std::vector<LONG>(4, 0));
    EXPECT_EQ(sparse_values({}, p, omega, 3), std::vector<LONG>(3, 0));
    EXPECT_TRUE(sparse_values(cancelling, p, omega, 0).empty());
  }
  const std::vector<SparseTerm> negative = {{-1, 1}};
  expect_invalid([&] { sparse_values(negative, kP, 3, 2); }, "negative");
  expect_invalid([&] { sparse_values({}, kP, 0, 2); }, "omega");
  expect_invalid([&] { sparse_values({}, kP, 3, -1); }, "count");
}

struct RecoveryCase {
  LONG p;
  LONG t;         // terms of f
  LONG T;         // values 2T
  LONG checks;    // further values
  bool extremes;  // exponents 0 and p − 2 among the terms
};

void expect_recovered(const RecoveryCase &c, std::uint64_t seed_value, int workers) {
  std::mt19937_64 gen(seed_value);
  const LONG omega = getprimelem64s(c.p);
  const std::vector<SparseTerm> terms =
      random_terms(c.t, c.p, gen, c.extremes ? std::vector<LONG>{0, c.p - 2} : std::vector<LONG>{});
  const std::vector<LONG> all = values_of(terms, 2 * c.T + c.checks, c.p, omega);
  SparseInterpolationOptions options;
  options.workers = workers;
  options.check_values = std::span<const LONG>(all).subspan(static_cast<std::size_t>(2 * c.T));
  const SparseInterpolationResult r = sparse_interpolate(
      std::span<const LONG>(all).first(static_cast<std::size_t>(2 * c.T)), c.p, omega, options);
  EXPECT_EQ(r.terms, terms) << "p " << c.p << " t " << c.t << " T " << c.T << " workers "
                            << workers;
  EXPECT_EQ(r.checked, c.checks > 0);
}

// One worker is the calling thread alone in both forms and in the
// logarithms: no thread is started (the test runs in a process of its own).
TEST(SparseInterpolate, OneWorkerStartsNoThread) {
  std::mt19937_64 gen(8);
  const LONG omega = getprimelem64s(kP);
  const int before = testing::thread_count();
  for (const LONG t : {3, 3000}) {
    const std::vector<SparseTerm> terms = random_terms(t, kP, gen);
    const std::vector<LONG> values = values_of(terms, 2 * t + 2, kP, omega);
    const std::span<const LONG> all(values);
    SparseInterpolationOptions options;
    options.check_values = all.subspan(static_cast<std::size_t>(2 * t));
    EXPECT_EQ(sparse_interpolate(all.first(static_cast<std::size_t>(2 * t)), kP, omega, options).terms,
              terms);
    EXPECT_EQ(testing::thread_count(), before) << t << " terms, values";
    // The black box answers from the values, by the power of ω it is given.
    std::map<LONG, LONG> value_at;
    for (std::size_t j = 0; j < values.size(); ++j) value_at[ref_pow(omega, static_cast<LONG>(j), kP)] = values[j];
    options.check_points = 2;
    const BlackBox f = [&](LONG x) { return value_at.at(x); };
    EXPECT_EQ(sparse_interpolate(f, t, kP, omega, options).terms, terms);
    EXPECT_EQ(testing::thread_count(), before) << t << " terms, black box";
  }
  std::vector<LONG> powers(5000);
  for (std::size_t e = 0; e < powers.size(); ++e) powers[e] = ref_pow(omega, static_cast<LONG>(e) + 1, kP);
  const std::vector<LONG> logs = discrete_log(powers, kP, omega);
  EXPECT_EQ(logs.back(), 5000);
  EXPECT_EQ(testing::thread_count(), before) << "discrete logarithms";
}

TEST(SparseInterpolate, RandomPolynomialsRecoveredExactly) {
  const std::vector<RecoveryCase> cases = {
      {kP, 0, 1, 0, false},
      {kP, 0, 3, 2, false},  // the zero polynomial
      {kP, 1, 1, 1, false},
      {kP, 1, 2, 0, false},
      {kP, 2, 2, 1, true},
      {kP, 2, 3, 0, true},
      {kP, 7, 20, 0, true},
      {kP, 60, 60, 3, false},
      {kP, 200, 301, 0, true},
      {kP, 700, 700, 1, true},    // the classical recurrence (1400 values)
      {kP, 1000, 1000, 1, true},  // the half-gcd recurrence (2000 values)
      {65537, 5, 9, 0, true},
      {65537, 300, 310, 2, true},
      {kOddPowersPrime, 40, 40, 1, true},
      {kTwoBigFactorsPrime, 30, 31, 0, true},
      {7, 6, 6, 1, true},                      // every exponent of Z/7Z
      {(LONG{1} << 61) - 1, 50, 60, 1, true},  // products through three transform primes
  };
  std::uint64_t seed_value = 1;
  for (const RecoveryCase &c : cases) expect_recovered(c, seed_value++, 1);
  // On 4 workers: one block, then 4 blocks (two levels of the block tree).
  expect_recovered({kP, 700, 710, 1, true}, 99, 4);
  expect_recovered({kP, 4500, 4600, 0, true}, 98, 4);
}

// ω is reduced mod p as the values are: ω + p, ω − p and ω + k·p (any
// 64-bit representative) give the terms ω gives, in both forms.
TEST(SparseInterpolate, OmegaReducedAsTheValuesAre) {
  constexpr LONG p = 65537;
  const LONG omega = getprimelem64s(p);
  std::mt19937_64 gen(5);
  const std::vector<SparseTerm> terms = random_terms(12, p, gen);
  const std::vector<LONG> values = values_of(terms, 2 * 16, p, omega);
  const BlackBox f = [&](LONG x) {
    LONG sum = 0;
    for (const SparseTerm &t : terms) sum = (sum + ref_mul(t.coefficient, ref_pow(x, t.exponent, p), p)) % p;
    return sum;
  };
  for (const LONG representative : {omega + p, omega - p, omega + (LONG{1} << 40) * p}) {
    SCOPED_TRACE(representative);
    EXPECT_EQ(sparse_interpolate(values, p, representative).terms, terms);
    SparseInterpolationOptions options;
    options.check_points = 2;
    EXPECT_EQ(sparse_interpolate(f, 16, p, representative, options).terms, terms);
  }
  expect_invalid([&] { sparse_interpolate(values, p, 1 + 7 * p); }, "not a primitive element");
}

TEST(SparseInterpolate, Large10000Terms) {
  if (testing::small_sizes()) GTEST_SKIP();
  expect_recovered({kP, 10000, 10000, 1, true}, 10000, 4);
}

// A polynomial in three variables with degree below 50 in each, through the
// black box: f is evaluated at (x, x^50, x^2500).
TEST(SparseInterpolate, MultivariateThroughTheBlackBox) {
  constexpr LONG D = 50;
  constexpr int n = 3;
  std::mt19937_64 gen(3);
  std::map<std::vector<LONG>, LONG> f;  // exponent vector → coefficient
  f[{0, 0, 0}] = 5;
  f[{D - 1, D - 1, D - 1}] = kP - 1;
  while (f.size() < 40)
    f[{static_cast<LONG>(gen() % D), static_cast<LONG>(gen() % D), static_cast<LONG>(gen() % D)}] =
        1 + static_cast<LONG>(gen() % (kP - 1));
  const BlackBox box = [&](LONG x) {
    const std::vector<LONG> point = kronecker_point(x, D, n, kP);
    LONG sum = 0;
    for (const auto &[exponents, c] : f) {
      LONG term = c;
      for (int k = 0; k < n; ++k)
        term = ref_mul(
            term,
            ref_pow(point[static_cast<std::size_t>(k)], exponents[static_cast<std::size_t>(k)], kP),
            kP);
      sum = testing::ref_add(sum, term, kP);
    }
    return sum;
  };
  for (const LONG bound : {LONG{40}, LONG{64}}) {
    SparseInterpolationOptions options;
    options.check_points = 2;
    const SparseInterpolationResult r =
        sparse_interpolate(box, bound, kP, getprimelem64s(kP), options);
    std::map<std::vector<LONG>, LONG> recovered;
    for (const SparseTerm &term : r.terms)
      recovered[kronecker_decode(term.exponent, D, n, kP)] = term.coefficient;
    EXPECT_EQ(recovered, f) << bound;
    EXPECT_TRUE(r.checked);
  }
}

// Exactly T terms from exactly 2T values: refused without a bound (a
// recurrence of degree T may hide more terms), recovered with terms = T, in
// both forms and on both sides of the fast Berlekamp–Massey; a recurrence
// above the bound is refused, as is a bound the values cannot serve.
TEST(SparseInterpolate, KnownTermBound) {
  const LONG omega = getprimelem64s(kP);
  std::mt19937_64 gen(17);
  for (const LONG T : {LONG{1}, LONG{2}, LONG{7}, LONG{1000}}) {
    SCOPED_TRACE(T);
    std::vector<SparseTerm> f = random_terms(T, kP, gen);
    const std::vector<LONG> values = values_of(f, 2 * T, kP, omega);
    expect_invalid([&] { sparse_interpolate(values, kP, omega); }, "may have more than T");
    SparseInterpolationOptions bound;
    bound.terms = T;
    const SparseInterpolationResult r = sparse_interpolate(values, kP, omega, bound);
    EXPECT_EQ(r.terms, f);
    EXPECT_FALSE(r.checked);
    const BlackBox box = [&](LONG x) {
      LONG sum = 0;
      for (const SparseTerm &term : f)
        sum = testing::ref_add(sum, ref_mul(term.coefficient, ref_pow(x, term.exponent, kP), kP), kP);
      return sum;
    };
    EXPECT_EQ(sparse_interpolate(box, T, kP, omega, bound).terms, f);
  }
  // Three terms, eight values, a bound of two: the recurrence has degree 3.
  const std::vector<LONG> three = values_of(random_terms(3, kP, gen), 8, kP, omega);
  SparseInterpolationOptions two;
  two.terms = 2;
  expect_invalid([&] { sparse_interpolate(three, kP, omega, two); }, "above the bound terms = 2");
  // A bound above half the values, or negative, is refused before any work.
  SparseInterpolationOptions five;
  five.terms = 5;
  expect_invalid([&] { sparse_interpolate(three, kP, omega, five); }, "needs 2·terms <= 8 values");
  SparseInterpolationOptions negative;
  negative.terms = -1;
  expect_invalid([&] { sparse_interpolate(three, kP, omega, negative); }, "terms >= 0");
  int calls = 0;
  const BlackBox counting = [&](LONG) {
    ++calls;
    return LONG{0};
  };
  expect_invalid([&] { sparse_interpolate(counting, 4, kP, omega, five); }, "the bound terms");
  EXPECT_EQ(calls, 0);
}

// Every refusal, each with a fixture that shows its cause.
TEST(SparseInterpolate, Refusals) {
  const LONG omega = getprimelem64s(kP);
  const auto interpolate = [omega](std::vector<LONG> values, std::vector<LONG> check = {}) {
    return [=] {
      SparseInterpolationOptions options;
      options.check_values = check;
      sparse_interpolate(values, kP, omega, options);
    };
  };
  expect_invalid(interpolate({1, 2, 3}), "2T >= 2 values f(omega^j): the count of values must be even, got 3");
  expect_invalid(interpolate({}), "2T >= 2 values f(omega^j), got 0");
  expect_invalid(
      [&] {
        sparse_interpolate(std::vector<LONG>{1, 1}, kP, ref_mul(omega, omega, kP));
      },
      "not a primitive element");
  expect_invalid([&] { sparse_interpolate(std::vector<LONG>{1, 1}, 91, 2); }, "prime");
  // 0, 0, 0, 1 needs a recurrence of degree 4 > T = 2.
  expect_invalid(interpolate({0, 0, 0, 1}), "no linear recurrence");
  // 1, 0, 0, 0: a_(i+1) = 0, the root 0.
  expect_invalid(interpolate({1, 0, 0, 0}), "root 0");
  // Three terms seen through 2·2 values: the recurrence has degree T = 2.
  std::mt19937_64 gen(7);
  const std::vector<LONG> three = values_of(random_terms(3, kP, gen), 6, kP, omega);
  expect_invalid(interpolate({three.begin(), three.begin() + 4}), "may have more than T");
  // One term among 2·2 values, a check value that is not f(ω^4).
  const std::vector<LONG> one = values_of(random_terms(1, kP, gen), 5, kP, omega);
  expect_invalid(interpolate({one.begin(), one.begin() + 4}, {one[4] + 1}), "do not reproduce");
  // Λ = x² − c with c not a square: a_j = c^(j/2) for even j, 0 for odd j.
  const LONG c = omega;  // a primitive element is not a square
  expect_invalid(interpolate({1, 0, c, 0, ref_mul(c, c, kP), 0}), "0 distinct roots");
  // Λ = (x − 2)²: a_j = j·2^j, a repeated root.
  expect_invalid(interpolate({0, 2, 8, 24, 64, 160}), "1 distinct roots");
  // The black box: its bounds, checked before it is called.
  int calls = 0;
  const BlackBox counting = [&](LONG) {
    ++calls;
    return LONG{0};
  };
  expect_invalid([&] { sparse_interpolate(counting, 0, kP, omega); }, "term bound");
  SparseInterpolationOptions negative;
  negative.check_points = -1;
  expect_invalid([&] { sparse_interpolate(counting, 3, kP, omega, negative); }, "check points");
  expect_invalid([&] { sparse_interpolate(counting, 3, kP, 1); }, "not a primitive element");
  // 2^28 terms need 256 GiB: refused before any value is asked for.
  if (static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE)) <
      static_cast<double>(kFindRootsMaxDegree) * kSparseWordsPerTerm * 8) {
    expect_invalid([&] { sparse_interpolate(counting, kFindRootsMaxDegree, kP, omega); }, "GiB");
  }
  EXPECT_EQ(calls, 0);
  SparseInterpolationOptions bad_workers;
  bad_workers.workers = 0;
  expect_invalid(
      [&] {
        sparse_interpolate(std::vector<LONG>{1, 1}, kP, omega, bad_workers);
      },
      "workers");
}

}  // namespace
}  // namespace graeffe
