// find_roots with multiplicities: each root's exponent in f against a naive
// count (repeated synthetic division by x − r) and against the exponents the
// case was built with, on a table of inputs that reach every path: simple
// roots only (rounds, splitting, the classical finder), repeated roots the
// rounds leave (classical finish and square-free part), multiplicities past
// the division levels, multiplicities p and 2p where deg f >= p, p = 2. Then
// the square-free decomposition on its own, against the product it must give.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graeffe/anyprime.h"
#include "graeffe/find_roots.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::ref_eval;
using testing::ref_mul;
using testing::ref_pow;
using testing::small_sizes;
using Poly = std::vector<LONG>;

constexpr LONG kNonFft = 1000000007;  // p − 1 = 2·500000003

// The exponent of (x − r) in f: synthetic division while it leaves no remainder.
LONG naive_multiplicity(Poly f, LONG r, LONG p) {
  LONG m = 0;
  while (f.size() > 1) {
    Poly q(f.size() - 1);
    LONG carry = 0;
    for (std::size_t i = f.size(); i-- > 1;) {
      carry = static_cast<LONG>((static_cast<unsigned __int128>(carry) * static_cast<UINT64>(r) +
                                 static_cast<UINT64>(f[i])) %
                                static_cast<UINT64>(p));
      q[i - 1] = carry;
    }
    const LONG remainder = static_cast<LONG>(
        (static_cast<unsigned __int128>(carry) * static_cast<UINT64>(r) + static_cast<UINT64>(f[0])) %
        static_cast<UINT64>(p));
    if (remainder != 0) break;
    f = std::move(q);
    m++;
  }
  return m;
}

// a·b: the library's product, naive modulo 2 (the library's arithmetic
// takes odd primes).
Poly multiply(const Poly &a, const Poly &b, LONG p) {
  if (p != 2) return poly_multiply(a, b, p);
  Poly c(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); i++)
    for (std::size_t j = 0; j < b.size(); j++) c[i + j] ^= a[i] & b[j];
  return c;
}

Poly power(const Poly &f, LONG e, LONG p) {
  Poly r{1};
  for (LONG bit = LONG{1} << 40; bit > 0; bit >>= 1) {
    r = multiply(r, r, p);
    if (e & bit) r = multiply(r, f, p);
  }
  return r;
}

// x² − n for a non-residue n (x² + x + 1 modulo 2): irreducible, no roots.
Poly irreducible_quadratic(LONG p, std::mt19937_64 &gen) {
  if (p == 2) return {1, 1, 1};
  for (;;) {
    const LONG n = static_cast<LONG>(gen() % static_cast<UINT64>(p - 1)) + 1;
    if (ref_pow(n, (p - 1) / 2, p) == p - 1) return {p - n, 0, 1};
  }
}

struct MultiplicityCase {
  std::string name;
  LONG p;
  std::vector<std::pair<LONG, LONG>> roots;  // (root, multiplicity), roots distinct and non-zero
  LONG zeros = 0;                            // the power of x
  int simple = 0;                            // further random simple roots
  std::vector<LONG> quadratics = {};         // multiplicities of factors without roots
};

void PrintTo(const MultiplicityCase &c, std::ostream *out) { *out << c.name << " mod " << c.p; }

// f = x^zeros·∏ (x − r)^m·∏ (x − s)·∏ q^k, scaled by −1 (not monic), and its
// roots with their multiplicities, sorted.
std::pair<Poly, std::vector<std::pair<LONG, LONG>>> build(const MultiplicityCase &c) {
  std::mt19937_64 gen(std::hash<std::string>{}(c.name));
  std::vector<std::pair<LONG, LONG>> expect = c.roots;
  std::set<LONG> used{0};
  for (const auto &[r, m] : c.roots) used.insert(r);
  while (static_cast<int>(expect.size()) < static_cast<int>(c.roots.size()) + c.simple) {
    const LONG s = static_cast<LONG>(gen() % static_cast<UINT64>(c.p));
    if (used.insert(s).second) expect.push_back({s, 1});
  }
  Poly f{c.p - 1};
  for (const auto &[r, m] : expect) f = multiply(f, power({(c.p - r) % c.p, 1}, m, c.p), c.p);
  for (const LONG k : c.quadratics) f = multiply(f, power(irreducible_quadratic(c.p, gen), k, c.p), c.p);
  f.insert(f.begin(), static_cast<std::size_t>(c.zeros), 0);
  if (c.zeros > 0) expect.push_back({0, c.zeros});
  std::sort(expect.begin(), expect.end());
  return {f, expect};
}

class Multiplicities : public ::testing::TestWithParam<MultiplicityCase> {};

TEST_P(Multiplicities, MatchTheNaiveCount) {
  const MultiplicityCase &c = GetParam();
  const auto [f, expect] = build(c);
  FindRootsOptions options;
  options.multiplicities = true;
  options.check = true;
  for (const int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    options.workers = workers;
    const FindRootsResult r = find_roots(f, c.p, options);
    ASSERT_EQ(r.roots.size(), expect.size());
    ASSERT_EQ(r.multiplicities.size(), r.roots.size());
    for (std::size_t i = 0; i < expect.size(); i++) {
      EXPECT_EQ(r.roots[i], expect[i].first) << i;
      EXPECT_EQ(r.multiplicities[i], expect[i].second) << "root " << r.roots[i];
      EXPECT_EQ(r.multiplicities[i], naive_multiplicity(f, r.roots[i], c.p)) << "root " << r.roots[i];
    }
    // Without the option nothing changes, and no multiplicities are given.
    FindRootsOptions plain = options;
    plain.multiplicities = false;
    const FindRootsResult without = find_roots(f, c.p, plain);
    EXPECT_EQ(without.roots, r.roots);
    EXPECT_TRUE(without.multiplicities.empty());
  }
}

std::vector<LONG> multiples(LONG count, LONG each) { return std::vector<LONG>(static_cast<std::size_t>(count), each); }

std::vector<std::pair<LONG, LONG>> run(LONG first, LONG count, LONG m) {
  std::vector<std::pair<LONG, LONG>> roots;
  for (LONG i = 0; i < count; i++) roots.push_back({first + i, m});
  return roots;
}

std::vector<std::pair<LONG, LONG>> joined(std::vector<std::pair<LONG, LONG>> a,
                                          const std::vector<std::pair<LONG, LONG>> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    FindRoots, Multiplicities,
    ::testing::Values(
        // Square-free: the rounds leave nothing, the other methods have fewer
        // roots than the degree (the derivative's values decide).
        MultiplicityCase{"squarefree_rounds", kP, {}, 0, 200, multiples(3, 1)},
        MultiplicityCase{"squarefree_splitting", kNonFft, {}, 0, 40, multiples(3, 1)},
        MultiplicityCase{"squarefree_full", kNonFft, run(1, 30, 1)},
        // Repeated roots the rounds leave: finished classically, and above
        // the classical degree through the square-free part.
        MultiplicityCase{"doubles_classical_finish", kP, run(1000, 200, 2), 0, 300, multiples(1, 1)},
        MultiplicityCase{"doubles_triples_squarefree_part", kP,
                         joined(run(5000, 600, 2), run(7000, 300, 3)), 2, 400, multiples(2, 2)},
        MultiplicityCase{"doubles_splitting", kNonFft, joined(run(10, 500, 2), run(1000, 200, 3)), 1, 200},
        // Past the division levels: the square-free decomposition finishes.
        MultiplicityCase{"high_rounds", kP, {{1, 300}, {2, 9}, {3, 2}}, 4, 20},
        MultiplicityCase{"high_splitting", kNonFft, {{5, 1000}, {6, 12}, {7, 9}}, 0, 10, {3}},
        // deg f >= p: multiplicities p and 2p, p-th powers without roots.
        MultiplicityCase{"p3", 3, {{1, 3}, {2, 6}}, 3, 0, {3}},
        MultiplicityCase{"p5", 5, {{1, 5}, {2, 10}, {3, 7}, {4, 1}}, 0, 0, {5, 2}},
        MultiplicityCase{"p7", 7, {{1, 7}, {2, 14}, {3, 49}, {4, 50}, {5, 1}}, 2, 0, {14}},
        MultiplicityCase{"p3_deep", 3, {{1, 30}, {2, 27}}, 9, 0, {9, 1}},
        MultiplicityCase{"p12289_multiple_of_p", 12289, {{5, 12289}, {7, 2}}, 0, 10},
        // Modulo 2: the roots 0 and 1, and factors without roots.
        MultiplicityCase{"p2", 2, {{1, 5}}, 3, 0, {2}},
        MultiplicityCase{"p2_high", 2, {{1, 1000}}, 0, 0, {4, 1}},
        MultiplicityCase{"p2_no_root", 2, {}, 0, 0, {3}},
        MultiplicityCase{"p2_linear", 2, {{1, 1}}}),
    [](const ::testing::TestParamInfo<MultiplicityCase> &info) { return info.param.name; });

// ∏ (x − i)² and ∏ (x − i) at a larger degree on both kinds of prime.
TEST(FindRootsMultiplicities, SquaredProductLarge) {
  const LONG n = small_sizes() ? 3000 : 20000;
  for (const LONG p : {kP, kNonFft}) {
    SCOPED_TRACE(p);
    Poly s{1};
    std::vector<Poly> level;
    for (LONG i = 1; i <= n; i++) level.push_back({p - i, 1});
    while (level.size() > 1) {
      std::vector<Poly> up;
      for (std::size_t i = 0; i < level.size(); i += 2)
        up.push_back(i + 1 < level.size() ? poly_multiply(level[i], level[i + 1], p) : level[i]);
      level = std::move(up);
    }
    s = level[0];
    FindRootsOptions options;
    options.multiplicities = true;
    for (const auto &[f, m] : {std::pair{s, LONG{1}}, std::pair{poly_multiply(s, s, p), LONG{2}}}) {
      const FindRootsResult r = find_roots(f, p, options);
      ASSERT_EQ(r.roots.size(), static_cast<std::size_t>(n));
      EXPECT_EQ(r.roots.front(), 1);
      EXPECT_EQ(r.roots.back(), n);
      EXPECT_EQ(r.multiplicities, std::vector<LONG>(static_cast<std::size_t>(n), m));
    }
  }
}

// ---------------------------------------------------------------------------
// The square-free decomposition: ∏ part^multiplicity gives f back (monic),
// every part is square-free, and the parts of one multiplicity below p are
// coprime to the other parts below p.

TEST(SquarefreeDecomposition, RebuildsRandomProductsOfPowers) {
  std::mt19937_64 gen(91);
  for (const LONG p : {LONG{3}, LONG{5}, LONG{7}, LONG{101}, kNonFft, kP}) {
    for (int trial = 0; trial < 6; trial++) {
      SCOPED_TRACE(std::to_string(p) + " trial " + std::to_string(trial));
      Poly f{1};
      const int factors = 1 + static_cast<int>(gen() % 4);
      for (int i = 0; i < factors; i++) {
        Poly u(2 + gen() % 3);
        for (LONG &c : u) c = static_cast<LONG>(gen() % static_cast<UINT64>(p));
        u.back() = 1;
        const LONG e = 1 + static_cast<LONG>(gen() % (trial < 3 ? 4 : (p < 13 ? 3 * p + 2 : 40)));
        f = poly_multiply(f, power(u, e, p), p);
      }
      Poly rebuilt{1};
      for (const SquarefreeFactor &part : poly_squarefree_decomposition(f, p)) {
        ASSERT_GE(part.factor.size(), 2u);
        EXPECT_EQ(part.factor.back(), 1);
        EXPECT_EQ(poly_squarefree_part(part.factor, p), part.factor);
        rebuilt = poly_multiply(rebuilt, power(part.factor, part.multiplicity, p), p);
      }
      EXPECT_EQ(rebuilt, f);
    }
  }
}

}  // namespace
}  // namespace graeffe
