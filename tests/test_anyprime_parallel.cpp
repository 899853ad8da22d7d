// The any-prime arithmetic on the pool against the serial routines: the same
// words for every worker count, at sizes where the primes' transforms, the
// split transforms, the element-wise pieces and the sibling products all run
// at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "graeffe/anyprime.h"
#include "graeffe/classic/parallel.h"

namespace graeffe {
namespace {

using Poly = std::vector<LONG>;

Poly random_poly(LONG degree, LONG p, std::mt19937_64 &gen) {
  std::uniform_int_distribution<LONG> dist(0, p - 1);
  Poly f(static_cast<std::size_t>(degree + 1));
  for (auto &c : f) c = dist(gen);
  f.back() = std::max<LONG>(f.back(), 1);
  return f;
}

bool same_gcd(const PartialGcd &x, const PartialGcd &y) {
  return x.remainder == y.remainder && x.cofactor_a == y.cofactor_a && x.cofactor_b == y.cofactor_b;
}

// Two transform primes (10^9 + 7), three (2^61 − 1), and one transform
// modulo p itself (the main prime).
const LONG kPrimes[] = {1000000007, (LONG{1} << 61) - 1, 87 * (LONG{1} << 56) + 1};
const int kWorkers[] = {1, 2, 4, 15};

TEST(AnyPrimeParallel, SameWordsAsSerialForEveryWorkerCount) {
  std::mt19937_64 gen(7);
  for (const LONG p : kPrimes) {
    // The product's transforms hold 2^18 points, above the split cut-off.
    const Poly a = random_poly(140000, p, gen), b = random_poly(120000, p, gen);
    const Poly product = poly_multiply(a, b, p), square = poly_multiply(a, a, p);
    const Poly c = random_poly(6000, p, gen), d = random_poly(5999, p, gen);
    const PartialGcd partial = partial_extended_gcd(c, d, 3000, p);
    const Poly points = random_poly(9000, p, gen);
    const Poly values = multipoint_evaluate(c, points, p);
    const PolyDivision division = poly_divide(a, b, p);
    for (const int workers : kWorkers) {
      run_with_workers(workers, [&] {
        EXPECT_EQ(poly_multiply_par(a, b, p), product) << p << " on " << workers;
        EXPECT_EQ(poly_multiply_par(a, a, p), square) << p << " on " << workers;
        EXPECT_TRUE(same_gcd(partial_extended_gcd_par(c, d, 3000, p), partial)) << p << " on " << workers;
        EXPECT_EQ(multipoint_evaluate_par(c, points, p), values) << p << " on " << workers;
        const MultipointValues with = multipoint_evaluate_with_product_par(c, points, p);
        EXPECT_EQ(with.values, values) << p << " on " << workers;
        EXPECT_EQ(with.product, multipoint_evaluate_with_product(c, points, p).product) << p << " on " << workers;
        const PolyDivision parallel = poly_divide_par(a, b, p);
        EXPECT_EQ(parallel.quotient, division.quotient) << p << " on " << workers;
        EXPECT_EQ(parallel.remainder, division.remainder) << p << " on " << workers;
      });
    }
  }
}

// Every element of Z/65537Z tried in blocks of 20001 points: the roots of a
// product of distinct linear factors and an irreducible-free random part.
TEST(AnyPrimeParallel, RootsByEvaluationAsSerial) {
  constexpr LONG p = 65537;
  std::mt19937_64 gen(11);
  Poly f{1};
  for (LONG r = 3; r < 60000; r += 7) f = poly_multiply(f, Poly{p - r, 1}, p);
  f = poly_multiply(f, random_poly(12000, p, gen), p);
  const Poly roots = roots_by_evaluation(f, p);
  EXPECT_GE(roots.size(), 8571u);
  for (const int workers : {2, 15}) {
    run_with_workers(workers, [&] { EXPECT_EQ(roots_by_evaluation_par(f, p), roots) << workers; });
  }
}

// The splitting on the pool against the serial splitting, modulo primes
// whose splits sort the roots into 2 (10^9 + 7), 3 (10^9 + 9), 5 (2^61 − 1)
// and 7 (10^12 + 1939) classes at a time: a product of 1500 distinct linear
// factors and a random part, so the factors above the serial cut-off split
// side by side. Modulo 1009 (3 classes) 5000 draws cover almost all of
// Z/pZ: the root where a power vanishes is often a root of the factor split.
TEST(AnyPrimeParallel, RootsBySplittingAsSerial) {
  std::mt19937_64 gen(13);
  for (const LONG p : {1000000007LL, 1000000009LL, (LONG{1} << 61) - 1, 1000000001939LL, 1009LL}) {
    std::uniform_int_distribution<LONG> dist(0, p - 1);
    Poly f = random_poly(40, p, gen), chosen;
    for (int i = 0; i < (p < 10000 ? 5000 : 1500); i++) {
      chosen.push_back(dist(gen));
      f = poly_multiply(f, Poly{p - chosen.back(), 1}, p);
    }
    const Poly roots = roots_by_splitting(f, p);
    // Every chosen root found, and every root found a zero of f (Horner).
    for (const LONG r : chosen) EXPECT_TRUE(std::binary_search(roots.begin(), roots.end(), r)) << p;
    for (const LONG r : roots) {
      unsigned __int128 value = 0;
      for (std::size_t i = f.size(); i-- > 0;) value = (value * static_cast<unsigned __int128>(r) + f[i]) % p;
      EXPECT_EQ(static_cast<LONG>(value), 0) << p << " at " << r;
    }
    for (const int workers : {1, 2, 3, 15}) {
      run_with_workers(workers, [&] { EXPECT_EQ(roots_by_splitting_par(f, p), roots) << p << " on " << workers; });
    }
  }
}

TEST(AnyPrimeParallel, RefusesWhatTheSerialFormRefuses) {
  const Poly a{1, 2, 3}, b{1, 2, 3, 4};
  run_with_workers(2, [&] { EXPECT_THROW(partial_extended_gcd_par(a, b, 1, 101), std::invalid_argument); });
}

}  // namespace
}  // namespace graeffe
