// find_roots_batch: every entry against find_roots on its polynomial alone
// (the same roots, plan and error message) on random lists with empty,
// constant, zero and refused polynomials in the middle, on one worker and on
// several; the roots of the small factors cut down to gcd(f, x^p − x)
// against known root sets; the layouts and the call-wide errors; the
// callbacks.
#include "graeffe/batch.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/field.h"
#include "graeffe/find_roots.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::ref_eval;
using testing::ref_add;
using testing::ref_mul;
using testing::ref_sub;
using testing::small_sizes;
using Poly = std::vector<LONG>;

constexpr LONG kFermatLike = 7 * (LONG{1} << 26) + 1;  // 469762049
constexpr LONG kBillion = 1000000007;                 // p − 1 = 2·500000003

std::vector<std::span<const LONG>> views(const std::vector<Poly> &polys) {
  return {polys.begin(), polys.end()};
}

// find_roots on each polynomial alone, as an entry.
FindRootsBatchEntry single(const Poly &f, LONG p, const FindRootsOptions &options = {}) {
  FindRootsBatchEntry entry;
  try {
    entry.result = find_roots(f, p, options);
  } catch (const std::exception &e) {
    entry.error = std::current_exception();
    entry.message = e.what();
  }
  return entry;
}

void expect_same(const FindRootsBatchEntry &a, const FindRootsBatchEntry &b, std::size_t i) {
  SCOPED_TRACE("polynomial " + std::to_string(i));
  EXPECT_EQ(a.ok(), b.ok());
  EXPECT_EQ(a.message, b.message);
  EXPECT_EQ(a.result.roots, b.result.roots);
  EXPECT_EQ(a.result.plan.degree, b.result.plan.degree);
  EXPECT_EQ(a.result.plan.zero_multiplicity, b.result.plan.zero_multiplicity);
  EXPECT_EQ(a.result.plan.method, b.result.plan.method);
  EXPECT_EQ(a.result.checked, b.result.checked);
}

// A random list for p: random coefficients of degree 0 … 60 (some with
// negative or unreduced words, some with x^j factors), and at fixed places
// the empty polynomial, a constant, the zero polynomial (every word a
// multiple of p) and a product of distinct linear factors.
std::vector<Poly> random_list(LONG p, std::size_t count, std::uint64_t seed_value) {
  std::mt19937_64 gen(seed_value);
  std::vector<Poly> polys;
  for (std::size_t i = 0; i < count; i++) {
    Poly f;
    switch (i % 11) {
      case 3:
        break;  // empty: the zero polynomial, refused
      case 5:
        f = {static_cast<LONG>(gen() % 1000) + 1};  // a constant: no roots
        break;
      case 7:
        f = {p, -p, 0, p};  // zero mod p, refused
        break;
      case 9:
        f = {1};
        for (int j = 0; j < 12; j++) {
          const LONG r = static_cast<LONG>(gen() % static_cast<std::uint64_t>(p));
          Poly g(f.size() + 1, 0);  // f·(x − r)
          for (std::size_t k = 0; k < f.size(); k++) {
            g[k + 1] = ref_add(g[k + 1], f[k], p);
            g[k] = ref_sub(g[k], ref_mul(f[k], r, p), p);
          }
          f = g;
        }
        break;
      default: {
        f.resize(gen() % 61 + 1);
        for (LONG &c : f) {
          c = static_cast<LONG>(gen() >> 1) - (LONG{1} << 62);  // any sign, unreduced
        }
        if (i % 4 == 0) {
          f.insert(f.begin(), 2, 0);  // x² divides f: 0 is a root
        }
      }
    }
    polys.push_back(std::move(f));
  }
  return polys;
}

// Batches on one and on several workers give find_roots' entries, whatever
// the prime's method: the rounds, the classical finder, a small field.
TEST(FindRootsBatch, EntriesAreTheSingleCallsOnAnyWorkerCount) {
  for (const LONG p : {kP, kFermatLike, kBillion, LONG{13}}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const std::vector<Poly> polys = random_list(p, small_sizes() ? 60 : 250, static_cast<std::uint64_t>(p));
    std::vector<FindRootsBatchEntry> expected;
    for (const Poly &f : polys) {
      expected.push_back(single(f, p));
    }
    for (const int workers : {1, 4}) {
      SCOPED_TRACE("workers = " + std::to_string(workers));
      FindRootsOptions options;
      options.workers = workers;
      const std::vector<FindRootsBatchEntry> got = find_roots_batch(views(polys), p, options);
      ASSERT_EQ(got.size(), polys.size());
      for (std::size_t i = 0; i < polys.size(); i++) {
        expect_same(got[i], expected[i], i);
      }
    }
  }
}

// Over 13 every root is checked against a search of the whole field, and the
// refused entries hold std::invalid_argument.
TEST(FindRootsBatch, RootsAreTheFieldSearchOnASmallPrime) {
  constexpr LONG p = 13;
  const std::vector<Poly> polys = random_list(p, 110, 7);
  FindRootsOptions options;
  options.workers = 3;
  const std::vector<FindRootsBatchEntry> got = find_roots_batch(views(polys), p, options);
  for (std::size_t i = 0; i < polys.size(); i++) {
    SCOPED_TRACE("polynomial " + std::to_string(i));
    const Poly &f = polys[i];
    const bool zero = std::all_of(f.begin(), f.end(), [](LONG c) { return c % p == 0; });
    ASSERT_EQ(got[i].ok(), !zero);
    if (zero) {
      EXPECT_THROW(std::rethrow_exception(got[i].error), std::invalid_argument);
      EXPECT_NE(got[i].message.find("zero mod p"), std::string::npos);
      continue;
    }
    Poly field;
    for (LONG x = 0; x < p; x++) {
      if (ref_eval(f, x, p) == 0) field.push_back(x);
    }
    EXPECT_EQ(got[i].result.roots, field);
  }
}

// The factors cut down to gcd(f, x^p − x) before the search (the small ones
// for the rounds or the classical finder, the large classical ones) and those
// searched without the cut between: f = ∏(x − r)^(m_r)·q with q rootless
// (irreducible quadratic factors x² − n, n a non-residue), so the roots are
// known; distinct, repeated and no roots, up to the degrees where the cut
// hands a larger part to the rounds or to the classical finder.
TEST(FindRootsBatch, FactorsCutToTheirRootsGiveKnownRoots) {
  std::mt19937_64 gen(2027);
  for (const LONG p : {kP, kFermatLike, kBillion}) {
    LONG n = 2;  // the least non-residue: n^((p−1)/2) = −1
    while (testing::ref_pow(n, (p - 1) / 2, p) != p - 1) n++;
    for (const int roots : {0, 1, 3, 12, 30, 150}) {
      for (const int quadratics : {0, 1, 5}) {
        Poly f = {1};
        std::set<LONG> known;
        const auto times = [&](const Poly &g) {
          Poly h(f.size() + g.size() - 1, 0);
          for (std::size_t a = 0; a < f.size(); a++)
            for (std::size_t b = 0; b < g.size(); b++)
              h[a + b] = ref_add(h[a + b], ref_mul(f[a], g[b], p), p);
          f = h;
        };
        for (int k = 0; k < roots; k++) {
          const LONG r = static_cast<LONG>(gen() % static_cast<std::uint64_t>(p - 1)) + 1;
          known.insert(r);
          for (int m = 0; m <= k % 3; m++) times({p - r, 1});  // multiplicity 1 … 3
        }
        for (int k = 0; k < quadratics; k++) {
          const LONG c = static_cast<LONG>(gen() % static_cast<std::uint64_t>(p));
          // (x + c)² − n: shifted, still rootless.
          times({ref_sub(ref_mul(c, c, p), n, p), ref_add(c, c, p), 1});
        }
        if (f.size() < 2) continue;
        SCOPED_TRACE("p = " + std::to_string(p) + ", roots " + std::to_string(roots) +
                     ", quadratics " + std::to_string(quadratics));
        const std::vector<Poly> polys = {f};
        const std::vector<FindRootsBatchEntry> got = find_roots_batch(views(polys), p);
        ASSERT_TRUE(got[0].ok()) << got[0].message;
        EXPECT_EQ(got[0].result.roots, Poly(known.begin(), known.end()));
      }
    }
  }
}

// A prime for each polynomial: a bad one in the middle is that entry's error
// (find_roots' message), the others are answered.
TEST(FindRootsBatch, BadPrimeInTheMiddleIsItsEntryAlone) {
  const std::vector<Poly> polys = {{6, 1, 1}, {6, 1, 1}, {6, 1, 1}, {6, 1, 1}, {6, 1, 1}, {6, 1, 1}};
  const std::vector<LONG> primes = {kP, 15, 2, 0, -7, kBillion};
  for (const int workers : {1, 3}) {
    FindRootsOptions options;
    options.workers = workers;
    const std::vector<FindRootsBatchEntry> got = find_roots_batch(views(polys), primes, options);
    ASSERT_EQ(got.size(), polys.size());
    for (std::size_t i = 0; i < polys.size(); i++) {
      expect_same(got[i], single(polys[i], primes[i]), i);
    }
    EXPECT_TRUE(got[0].ok());
    EXPECT_TRUE(got[5].ok());
    // x^2 + x + 6 = x(x + 1) mod 2.
    ASSERT_TRUE(got[2].ok());
    EXPECT_EQ(got[2].result.roots, (Poly{0, 1}));
    for (const std::size_t i : {1, 3, 4}) {
      EXPECT_THROW(std::rethrow_exception(got[i].error), std::invalid_argument);
    }
    EXPECT_NE(got[1].message.find("p = 15 is not prime"), std::string::npos);
  }
}

// The flat layout gives the entries of the spans; a malformed layout, a
// primes list of the wrong length and a bad worker count throw for the
// whole call; an empty batch is empty.
TEST(FindRootsBatch, FlatLayoutAndCallWideErrors) {
  const std::vector<Poly> polys = random_list(kFermatLike, 40, 11);
  Poly flat, offsets = {0};
  for (const Poly &f : polys) {
    flat.insert(flat.end(), f.begin(), f.end());
    offsets.push_back(static_cast<LONG>(flat.size()));
  }
  const auto by_spans = find_roots_batch(views(polys), kFermatLike);
  const auto by_offsets = find_roots_batch(flat, offsets, kFermatLike);
  ASSERT_EQ(by_offsets.size(), by_spans.size());
  for (std::size_t i = 0; i < polys.size(); i++) {
    expect_same(by_offsets[i], by_spans[i], i);
  }
  EXPECT_TRUE(find_roots_batch(flat, Poly{}, kP).empty());
  EXPECT_TRUE(find_roots_batch(flat, Poly{0}, kP).empty());
  EXPECT_TRUE(find_roots_batch(std::span<const std::span<const LONG>>{}, kP).empty());
  const LONG size = static_cast<LONG>(flat.size());
  for (const Poly &bad : {Poly{-1, 2}, Poly{0, 3, 2}, Poly{0, size + 1}}) {
    EXPECT_THROW(find_roots_batch(flat, bad, kP), std::invalid_argument);
  }
  EXPECT_THROW(find_roots_batch(views(polys), Poly{kP, kP}), std::invalid_argument);
  for (const int workers : {0, kFindRootsMaxWorkers + 1}) {
    FindRootsOptions options;
    options.workers = workers;
    EXPECT_THROW(find_roots_batch(views(polys), kP, options), std::invalid_argument);
  }
}

// The check runs on every entry; progress receives the searches' lines and
// its exception ends the call; cancel ends it (FindRootsCancelled, or its
// own exception); the caller's generator is left as it was.
TEST(FindRootsBatch, ChecksAndCallbacks) {
  const std::vector<Poly> polys = random_list(kP, 30, 5);
  for (const int workers : {1, 4}) {
    SCOPED_TRACE("workers = " + std::to_string(workers));
    FindRootsOptions options;
    options.workers = workers;
    options.check_complete = true;
    std::atomic<int> lines{0};
    options.progress = [&](const char *) { lines++; };
    seed = 99;
    mult = 5;
    const auto got = find_roots_batch(views(polys), kP, options);
    EXPECT_EQ(seed, 99u);
    EXPECT_EQ(mult, 5u);
    seed = kSplitSeed;
    mult = kSplitMult;
    EXPECT_GT(lines.load(), 0);
    for (std::size_t i = 0; i < polys.size(); i++) {
      expect_same(got[i], single(polys[i], kP, options), i);
      EXPECT_EQ(got[i].result.complete, got[i].ok());
    }

    FindRootsOptions throwing = options;
    throwing.progress = [](const char *) { throw std::domain_error("progress"); };
    EXPECT_THROW(find_roots_batch(views(polys), kP, throwing), std::domain_error);

    FindRootsOptions cancelled;
    cancelled.workers = workers;
    cancelled.cancel = [] { return true; };
    EXPECT_THROW(find_roots_batch(views(polys), kP, cancelled), FindRootsCancelled);
    cancelled.cancel = []() -> bool { throw std::length_error("cancel"); };
    EXPECT_THROW(find_roots_batch(views(polys), kP, cancelled), std::length_error);
  }
}

// A polynomial above the spread's degree is searched on the whole pool
// between small ones; the entries are still the single calls'.
TEST(FindRootsBatch, LargePolynomialOnThePoolAmongSmallOnesLarge) {
  const LONG d = kBatchSerialSearchMaxDegree + 1000;
  std::vector<LONG> xs(static_cast<std::size_t>(d));
  for (LONG i = 0; i < d; i++) xs[static_cast<std::size_t>(i)] = 3 * i + 1;
  Poly big(static_cast<std::size_t>(d) + 1);
  fastLambda(xs.data(), d, big.data(), kP);
  std::vector<Poly> polys = random_list(kP, 20, 3);
  polys.insert(polys.begin() + 10, big);
  FindRootsOptions options;
  options.workers = 4;
  const auto got = find_roots_batch(views(polys), kP, options);
  for (std::size_t i = 0; i < polys.size(); i++) {
    expect_same(got[i], single(polys[i], kP), i);
  }
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(got[10].result.roots, xs);
}

}  // namespace
}  // namespace graeffe
