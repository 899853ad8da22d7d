// The any-prime arithmetic against naive references: products against the
// schoolbook product (classical and transform sizes, one-prime and
// three-prime paths, all-(p − 1) operands for the reconstruction bound),
// division against long division, the partial gcd against the classical
// remainder sequence, powers modulo f against repeated multiplication,
// multipoint evaluation against Horner, and the roots against a search of
// the whole field.
#include "graeffe/anyprime.h"
#include "graeffe/classic/classical.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "../src/anyprime/detail.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::ref_eval;
using testing::ref_inv;
using testing::ref_mul;
using Poly = std::vector<LONG>;

void trim(Poly &f) {
  while (!f.empty() && f.back() == 0) f.pop_back();
}

Poly random_poly(LONG degree, LONG p, std::mt19937_64 &gen) {
  std::uniform_int_distribution<LONG> dist(0, p - 1);
  Poly f(static_cast<std::size_t>(degree + 1));
  for (auto &c : f) c = dist(gen);
  if (!f.empty()) f.back() = std::max<LONG>(f.back(), 1);
  return f;
}

// x + y mod p for x, y in [0, p), p < 2^63 (the sum may pass 2^63).
LONG sum_mod(LONG x, LONG y, LONG p) {
  const UINT64 s = static_cast<UINT64>(x) + static_cast<UINT64>(y);
  return static_cast<LONG>(s >= static_cast<UINT64>(p) ? s - static_cast<UINT64>(p) : s);
}

Poly naive_product(const Poly &a, const Poly &b, LONG p) {
  if (a.empty() || b.empty()) return {};
  Poly c(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) c[i + j] = sum_mod(c[i + j], ref_mul(a[i], b[j], p), p);
  trim(c);
  return c;
}

Poly add_polys(const Poly &a, const Poly &b, LONG p) {
  Poly c(std::max(a.size(), b.size()), 0);
  for (std::size_t i = 0; i < c.size(); ++i) {
    c[i] = sum_mod(i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0, p);
  }
  trim(c);
  return c;
}

Poly naive_sub(const Poly &a, const Poly &b, LONG p) {
  Poly c(std::max(a.size(), b.size()), 0);
  for (std::size_t i = 0; i < c.size(); ++i) {
    const LONG x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    c[i] = x >= y ? x - y : x - y + p;
  }
  trim(c);
  return c;
}

// Long division, one coefficient at a time.
void naive_divide(Poly a, const Poly &b, LONG p, Poly *q, Poly *r) {
  const std::size_t db = b.size() - 1;
  q->assign(a.size() >= b.size() ? a.size() - db : 0, 0);
  const LONG li = ref_inv(b.back(), p);
  for (std::size_t i = a.size(); i-- > db;) {
    const LONG c = ref_mul(a[i], li, p);
    (*q)[i - db] = c;
    for (std::size_t j = 0; j <= db; ++j) a[i - db + j] = (a[i - db + j] + p - ref_mul(c, b[j], p)) % p;
  }
  a.resize(std::min(a.size(), db));
  trim(a);
  *r = a;
}

struct PrimeCase {
  const char *name;
  LONG p;
};

// Without the power of two (10^9 + 7, 2^61 − 1, a large odd part), with it
// (998244353 = 119·2^23 + 1 at the smaller sizes), and a small prime.
const PrimeCase kPrimes[] = {
    {"billion_7", 1000000007},
    {"mersenne61", (LONG{1} << 61) - 1},
    {"large_odd_part", 4611685125074190337LL},
    {"fft998244353", 998244353},
    {"small101", 101},
};

class AnyPrime : public ::testing::TestWithParam<PrimeCase> {};

TEST_P(AnyPrime, ProductsMatchTheSchoolbookProduct) {
  const LONG p = GetParam().p;
  std::mt19937_64 gen(1);
  // Both sides of the classical threshold, lengths at and just past powers of
  // two, unbalanced operands, and products of 384 and 385 terms: 3/4 of 512
  // points, the most the truncated transforms (256 + 128 points) hold. Past
  // 768 = 3/4 of 1024 terms, the truncated transforms of 512 + 256 points
  // with the top terms from the operands' tops, up to 832 (a top of 13 terms
  // summed directly, of 33 and 64 by transforms, unbalanced), and 833 cyclic.
  const LONG t = kAnyPrimeMulClassicalDegree, leaf = anyprime_detail::karatsuba_leaf_length(p);
  const std::pair<LONG, LONG> sizes[] = {
      {0, 0},      {0, 5},     {t - 1, t - 1}, {t, t},     {t + 1, 300}, {63, 64},
      {200, t},    {511, 513}, {700, 1000},    {t, 2000},  {191, 192},   {192, 192},
      {390, 390},  {400, 400}, {600, 200},     {415, 416}, {416, 416},
      // Karatsuba's leaves: operands on both sides of its leaf length, odd
      // halves, a longer operand cut into pieces with a short last one.
      {leaf - 2, leaf - 2}, {leaf - 1, leaf - 1}, {leaf - 1, 301}, {2 * leaf, 999}};
  using anyprime_detail::ProductMethod;
  const anyprime_detail::Modulus m(p);
  for (const auto &[da, db] : sizes) {
    const Poly a = random_poly(da, p, gen), b = random_poly(db, p, gen);
    const Poly ab = naive_product(a, b, p), aa = naive_product(a, a, p);
    EXPECT_EQ(poly_multiply(a, b, p), ab) << da << " x " << db;
    EXPECT_EQ(poly_multiply(a, a, p), aa) << da << " squared";
    // Every method at every size, whichever the cut-overs pick.
    for (const ProductMethod method :
         {ProductMethod::kClassical, ProductMethod::kKaratsuba, ProductMethod::kTransforms}) {
      const int which = static_cast<int>(method);
      EXPECT_EQ(anyprime_detail::multiply(a, b, m, method), ab) << da << " x " << db << " by " << which;
      EXPECT_EQ(anyprime_detail::multiply(a, a, m, method), aa) << da << " squared by " << which;
    }
  }
  // Every entry p − 1: the largest integer coefficients the reconstruction sees.
  for (const std::size_t length : {600, 700, 900, 401}) {  // N + N/4, N + N/2, cyclic, a top
    const Poly top(length, p - 1);
    EXPECT_EQ(poly_multiply(top, top, p), naive_product(top, top, p)) << length;
    EXPECT_EQ(anyprime_detail::multiply(top, top, m, ProductMethod::kTransforms),
              naive_product(top, top, p)) << length;
    const Poly shorter(length / 3, p - 1);
    EXPECT_EQ(anyprime_detail::multiply(top, shorter, m, ProductMethod::kKaratsuba),
              naive_product(top, shorter, p)) << length << " x " << length / 3;
  }
  const Poly top(900, p - 1);
  EXPECT_TRUE(poly_multiply(Poly{}, top, p).empty());
}

// One shape for several products, as the gcd's matrix products and the
// divisions share one: a product with fewer terms than the count asked for
// has zeros past its terms, on the truncated shape with top parts (832
// terms: 512 + 256 points and up to 64 top terms), the truncated shape
// without them (700 terms) and the cyclic one (900 terms).
TEST_P(AnyPrime, SharedShapesGiveZerosPastAProductsTerms) {
  const LONG p = GetParam().p;
  std::mt19937_64 gen(7);
  const anyprime_detail::Modulus m(p);
  struct Case {
    LONG count, shortest, la, lb;
  };
  const Case cases[] = {
      {832, 200, 600, 232},  // 831 terms: a top of 63
      {832, 200, 500, 300},  // 799 terms: a top of 31
      {832, 200, 400, 300},  // 699 terms: no top
      {832, 200, 10, 5},     // 14 terms
      {700, 0, 400, 250},    // 649 terms
      {900, 0, 300, 301},    // 600 terms
  };
  for (const Case &c : cases) {
    const anyprime_detail::CyclicProducts products(
        anyprime_detail::CyclicProducts::ExactLength{c.count, c.shortest}, m);
    const Poly a = random_poly(c.la - 1, p, gen), b = random_poly(c.lb - 1, p, gen);
    const anyprime_detail::CyclicProducts::TopOperands tops{a, b};
    EXPECT_EQ(products.product(products.transform(a), products.transform(b), c.count, &tops),
              naive_product(a, b, p))
        << c.la << " x " << c.lb << " in a shape of " << c.count;
  }
}

// Modulo 2^63 − 25, above every transform prime (the recombination's
// residues all below p): the three-prime products against the classical
// product (itself checked against the schoolbook product at this prime in
// test_classical), random entries and entries p − 1, cyclic and truncated
// shapes.
TEST(AnyPrimeProducts, ThreePrimesBelow2pow63MatchTheClassicalProduct) {
  using anyprime_detail::ProductMethod;
  const LONG p = 0x7fffffffffffffe7LL;
  const anyprime_detail::Modulus m(p);
  std::mt19937_64 gen(9);
  for (const auto &[da, db] : {std::pair<LONG, LONG>{300, 300}, {599, 600}, {700, 200}, {1000, 1000}}) {
    const Poly a = random_poly(da, p, gen), b = random_poly(db, p, gen);
    EXPECT_EQ(anyprime_detail::multiply(a, b, m, ProductMethod::kTransforms),
              anyprime_detail::multiply(a, b, m, ProductMethod::kClassical))
        << da << " x " << db;
  }
  const Poly top(900, p - 1);
  EXPECT_EQ(anyprime_detail::multiply(top, top, m, ProductMethod::kTransforms),
            anyprime_detail::multiply(top, top, m, ProductMethod::kClassical));
}

// Every set of transform primes, forced, on every prime (the FFT prime's
// own transforms passed over too), against the schoolbook product: products
// of each shape (a short cyclic one, N + N/4 and N + N/2 points, top parts,
// cyclic of 1024 and 4096 points), squares of entries p − 1 (the largest
// integer coefficients the recombination sees), and the gcd's sums of two
// products. Under each engine level, so the eight-lane passes and the scalar
// ones both run.
TEST(AnyPrimeProducts, EveryTransformPrimeSetMatchesTheSchoolbookProduct) {
  using anyprime_detail::CyclicProducts;
  using anyprime_detail::ProductMethod;
  using anyprime_detail::TransformPrimeSet;
  const std::pair<LONG, LONG> lengths[] = {{30, 21},   {300, 301}, {500, 201},
                                           {450, 351}, {450, 451}, {1300, 1301}};
  for (const LONG p : {LONG{101}, LONG{1000000007}, (LONG{1} << 61) - 1, LONG{4611685125074190337},
                       LONG{0x7fffffffffffffe7}}) {
    std::mt19937_64 gen(static_cast<std::uint64_t>(p));
    std::vector<std::pair<Poly, Poly>> operands;
    for (const auto &[la, lb] : lengths) {
      operands.emplace_back(random_poly(la - 1, p, gen), random_poly(lb - 1, p, gen));
    }
    for (const std::size_t length : {300, 350, 401, 450}) {
      operands.emplace_back(Poly(length, p - 1), Poly(length, p - 1));
    }
    std::vector<Poly> expected;
    for (const auto &[a, b] : operands) expected.push_back(naive_product(a, b, p));
    const Poly sum_a = random_poly(299, p, gen), sum_c = random_poly(199, p, gen);
    const Poly all(300, p - 1);
    const Poly sums[] = {add_polys(naive_product(sum_a, all, p), naive_product(sum_c, all, p), p),
                         add_polys(naive_product(all, all, p), naive_product(all, all, p), p)};
    for (const TransformPrimeSet set :
         {TransformPrimeSet::kTwo63, TransformPrimeSet::kThree62, TransformPrimeSet::kTwo50,
          TransformPrimeSet::kThree50, TransformPrimeSet::kFour50}) {
      anyprime_detail::Modulus m(p);
      m.prime_set = set;
      const int which = static_cast<int>(set);
      for (std::size_t i = 0; i < operands.size(); i++) {
        const auto &[a, b] = operands[i];
        EXPECT_EQ(anyprime_detail::multiply(a, b, m, ProductMethod::kTransforms), expected[i])
            << "p " << p << ", set " << which << ": " << a.size() << " x " << b.size();
      }
      const CyclicProducts products(1024, m, 2);
      const auto A = products.transform(sum_a), C = products.transform(sum_c),
                 B = products.transform(all);
      EXPECT_EQ(products.product_sum(A, B, C, B, 1024), sums[0]) << "p " << p << ", set " << which;
      EXPECT_EQ(products.product_sum(B, B, B, B, 1024), sums[1]) << "p " << p << ", set " << which;
    }
  }
}

// A set is taken exactly when n·(p − 1)^2 is below the product of its primes:
// at the largest p − 1 that two primes below 2^50 hold for n = 1024 points,
// and one above it.
TEST(AnyPrimeProducts, ASetHoldsAProductExactlyWhenItsBoundSaysSo) {
  using anyprime_detail::TransformPrimeSet;
  const unsigned __int128 q1q2 =
      static_cast<unsigned __int128>(247LL * (LONG{1} << 42) + 1) * (63LL * (LONG{1} << 44) + 1);
  const LONG n = 1024;
  const unsigned __int128 most = q1q2 / n;  // (p − 1)^2 must be below q1·q2/n
  LONG root = static_cast<LONG>(std::sqrt(static_cast<double>(most)));
  while (static_cast<unsigned __int128>(root) * root * n >= q1q2) root--;
  while (static_cast<unsigned __int128>(root + 1) * (root + 1) * n < q1q2) root++;
  for (const auto &[p, holds] : {std::pair<LONG, bool>{root + 1, true}, {root + 2, false}}) {
    anyprime_detail::Modulus m(p | 1);
    m.p = p;  // the bound alone matters here, not the primality of p
    m.prime_set = TransformPrimeSet::kTwo50;
    EXPECT_EQ(anyprime_detail::transform_prime_set(n, m, 1) == TransformPrimeSet::kTwo50, holds)
        << "p − 1 = " << p - 1;
  }
}

// (x + c)^e mod F on the divisions' fast path, whose squares share their
// transforms with the reduction, at every transform-prime set and shape of
// the square (N + N/4, N + N/2 points, top parts, cyclic), and on both sides
// of the powering's own cut-over, against
// repeated squaring by the classical square and long division (polsqr64s,
// poldiv64s) and steps by x + c, for non-monic F and full-size exponents.
TEST(AnyPrimeProducts, PowersModuloAPolynomialMatchRepeatedClassicalSquaring) {
  using anyprime_detail::TransformPrimeSet;
  const auto classical_power = [](LONG c, UINT64 e, const Poly &F, LONG p) {
    const int d = static_cast<int>(F.size()) - 1;
    Poly r{1}, work;
    for (int bit = 63; bit >= 0; --bit) {
      if (r.empty()) break;
      work.assign(2 * r.size() - 1, 0);
      const int ds = polsqr64s(r.data(), work.data(), static_cast<int>(r.size()) - 1, p);
      work.resize(static_cast<std::size_t>(ds + 1));
      if (ds >= d) work.resize(static_cast<std::size_t>(poldiv64s(work.data(), F.data(), ds, d, p) + 1));
      r = work;
      trim(r);
      if ((e >> bit) & 1) {
        Poly q;
        naive_divide(naive_product(r, Poly{c, 1}, p), F, p, &q, &r);
      }
    }
    return r;
  };
  const bool small = testing::small_sizes();
  for (const LONG p : {LONG{1000000007}, (LONG{1} << 61) - 1, LONG{4611685125074190337}}) {
    std::mt19937_64 gen(static_cast<std::uint64_t>(p) + 3);
    for (const LONG d : {63, 64, 100, 200, 513, 700, 800, 1000}) {
      if (small && d > 513) continue;
      const Poly F = random_poly(d, p, gen);
      const LONG c = 12345;
      const UINT64 e = static_cast<UINT64>(p - 1) / 2;
      const Poly expected = classical_power(c, e, F, p);
      // Below the divisions' own cut-over the powering makes its divisor.
      EXPECT_EQ(poly_linear_power_mod(c, e, F, p), expected) << "p " << p << ", degree " << d;
      if (d < 200) continue;
      for (const TransformPrimeSet set :
           {TransformPrimeSet::kAutomatic, TransformPrimeSet::kTwo63, TransformPrimeSet::kThree62,
            TransformPrimeSet::kTwo50, TransformPrimeSet::kThree50, TransformPrimeSet::kFour50}) {
        anyprime_detail::Modulus m(p);
        m.prime_set = set;
        const anyprime_detail::Divisor divisor(F, 2 * d - 2, m);
        ASSERT_FALSE(divisor.classical());
        EXPECT_EQ(anyprime_detail::linear_power_mod(c, e, divisor, m), expected)
            << "p " << p << ", degree " << d << ", set " << static_cast<int>(set);
      }
    }
  }
}

TEST_P(AnyPrime, DivisionMatchesLongDivision) {
  const LONG p = GetParam().p;
  std::mt19937_64 gen(2);
  const std::pair<LONG, LONG> sizes[] = {{5, 9}, {10, 3}, {100, 1}, {300, 70}, {700, 200}, {1000, 999}, {1500, 400},
                                         {1000, 600}};  // a quotient product with a top
  for (const auto &[da, db] : sizes) {
    const Poly a = random_poly(da, p, gen), b = random_poly(db, p, gen);
    Poly q, r;
    naive_divide(a, b, p, &q, &r);
    trim(q);
    const PolyDivision d = poly_divide(a, b, p);
    EXPECT_EQ(d.quotient, q) << da << " / " << db;
    EXPECT_EQ(d.remainder, r) << da << " / " << db;
  }
}

// f / gcd(f, f′) for f = s²·t of degree 800: the quotient by the reversed
// series (quotient of degree 550) against the quotient of the division.
TEST_P(AnyPrime, SquarefreePartIsTheQuotientByTheGcdWithTheDerivative) {
  const LONG p = GetParam().p;
  std::mt19937_64 gen(6);
  const Poly s = random_poly(250, p, gen), t = random_poly(300, p, gen);
  const Poly f = naive_product(naive_product(s, s, p), t, p);
  Poly df(f.size() - 1);
  for (std::size_t i = 1; i < f.size(); ++i) df[i - 1] = ref_mul(f[i], static_cast<LONG>(i % p), p);
  trim(df);
  Poly expect = poly_divide(f, poly_gcd(f, df, p), p).quotient;
  const LONG lead = ref_inv(expect.back(), p);
  for (auto &c : expect) c = ref_mul(c, lead, p);
  EXPECT_EQ(poly_squarefree_part(f, p), expect);
}

// The remainder sequence of (a, b) with its cofactors, step by step.
struct SequenceTerm {
  Poly r, s, t;
};
std::vector<SequenceTerm> naive_sequence(const Poly &a, const Poly &b, LONG p) {
  std::vector<SequenceTerm> seq = {{a, {1}, {}}, {b, {}, {1}}};
  while (!seq.back().r.empty()) {
    const SequenceTerm &x = seq[seq.size() - 2], &y = seq.back();
    Poly q, r;
    naive_divide(x.r, y.r, p, &q, &r);
    seq.push_back({r, naive_sub(x.s, naive_product(q, y.s, p), p), naive_sub(x.t, naive_product(q, y.t, p), p)});
  }
  return seq;
}

TEST_P(AnyPrime, PartialGcdIsTheFirstRemainderBelowTheBound) {
  const LONG p = GetParam().p;
  std::mt19937_64 gen(3);
  // Random pairs (degrees drop by one per step), a common factor (the
  // sequence ends early), equal degrees, and a = x^(2T) as in Berlekamp–Massey.
  const Poly common = random_poly(120, p, gen);
  Poly power(601, 0);
  power.back() = 1;
  const std::vector<std::pair<Poly, Poly>> pairs = {
      {random_poly(400, p, gen), random_poly(399, p, gen)},
      {random_poly(300, p, gen), random_poly(300, p, gen)},
      {naive_product(common, random_poly(280, p, gen), p), naive_product(common, random_poly(200, p, gen), p)},
      {power, random_poly(599, p, gen)},
      {random_poly(50, p, gen), random_poly(10, p, gen)},
      {random_poly(20, p, gen), {}},
  };
  for (std::size_t c = 0; c < pairs.size(); ++c) {
    const auto &[a, b] = pairs[c];
    const auto seq = naive_sequence(a, b, p);
    const LONG da = static_cast<LONG>(a.size()) - 1;
    for (LONG bound : {LONG{0}, LONG{1}, da / 4, da / 2, da / 2 + 1, (3 * da) / 4, da - 1, da}) {
      if (bound < 0) continue;
      auto it = std::find_if(seq.begin(), seq.end(),
                             [&](const SequenceTerm &x) { return static_cast<LONG>(x.r.size()) - 1 < bound; });
      ASSERT_NE(it, seq.end());
      const PartialGcd g = partial_extended_gcd(a, b, bound, p);
      EXPECT_EQ(g.remainder, it->r) << "pair " << c << " bound " << bound;
      EXPECT_EQ(g.cofactor_a, it->s) << "pair " << c << " bound " << bound;
      EXPECT_EQ(g.cofactor_b, it->t) << "pair " << c << " bound " << bound;
    }
  }
  EXPECT_THROW(partial_extended_gcd(Poly{1, 1}, Poly{1, 2, 3}, 0, p), std::invalid_argument);
  EXPECT_THROW(partial_extended_gcd(Poly{1, 1}, Poly{1}, 2, p), std::invalid_argument);
  EXPECT_THROW(partial_extended_gcd(Poly{1, 1}, Poly{1}, -1, p), std::invalid_argument);
}

TEST_P(AnyPrime, GcdPowerModAndEvaluationMatchReferences) {
  const LONG p = GetParam().p;
  std::mt19937_64 gen(4);
  const Poly common = random_poly(90, p, gen);
  const Poly a = naive_product(common, random_poly(310, p, gen), p);
  const Poly b = naive_product(common, random_poly(250, p, gen), p);
  Poly monic_common = common;
  for (auto &c : monic_common) c = ref_mul(c, ref_inv(common.back(), p), p);
  // The random cofactors are coprime with overwhelming probability.
  EXPECT_EQ(poly_gcd(a, b, p), p > 1000 ? monic_common : poly_gcd(a, b, p));
  EXPECT_EQ(poly_gcd(a, Poly{}, p), poly_gcd(a, a, p));

  // (x + c)^e mod f against e multiplications and reductions.
  for (LONG df : {1, 5, 150, 410}) {  // 410: squares and quotients with tops
    const Poly f = random_poly(df, p, gen);
    const LONG c = 12345 % p;
    Poly expect{1}, q;
    for (int i = 0; i < 37; ++i) naive_divide(naive_product(expect, Poly{c, 1}, p), f, p, &q, &expect);
    EXPECT_EQ(poly_linear_power_mod(c, 37, f, p), expect) << "degree " << df;
  }

  // Multipoint evaluation: fewer points than the degree, more, with repeats.
  for (const auto &[df, n] : {std::pair<LONG, LONG>{0, 5}, {300, 40}, {200, 1000}, {1000, 1000}}) {
    const Poly f = random_poly(df, p, gen);
    Poly points(static_cast<std::size_t>(n));
    std::uniform_int_distribution<LONG> dist(0, p - 1);
    for (auto &x : points) x = dist(gen);
    points[0] = 0;
    points[n - 1] = points[1];
    const Poly values = multipoint_evaluate(f, points, p);
    for (LONG i = 0; i < n; ++i) ASSERT_EQ(values[i], ref_eval(f, points[i], p)) << df << " at " << i;
    // The same values, and the tree's root: ∏(x − x_i) multiplied out naively.
    const MultipointValues with = multipoint_evaluate_with_product(f, points, p);
    EXPECT_EQ(with.values, values);
    Poly product{1};
    for (const LONG x : points) product = naive_product(product, Poly{(p - x) % p, 1}, p);
    EXPECT_EQ(with.product, product) << df << " with " << n << " points";
  }
  EXPECT_EQ(multipoint_evaluate_with_product(Poly{1, 2}, Poly{}, p).product, Poly{1});
}

INSTANTIATE_TEST_SUITE_P(Primes, AnyPrime, ::testing::ValuesIn(kPrimes),
                         [](const auto &info) { return std::string(info.param.name); });

// Roots on small primes against the whole field: random polynomials with
// repeated roots, x^j and irreducible parts, by splitting and by evaluation,
// and the square-free part against its definition. The splitting sorts the
// roots into 2, 3, 7, 5, 5 and 2 classes at a time over these primes.
TEST(AnyPrimeRoots, SplittingAndEvaluationFindEveryRoot) {
  std::mt19937_64 gen(5);
  for (LONG p : {3LL, 7LL, 29LL, 101LL, 1031LL, 65537LL}) {
    for (int trial = 0; trial < 6; ++trial) {
      std::uniform_int_distribution<LONG> dist(0, p - 1);
      Poly f{1};
      std::set<LONG> roots;
      for (int i = 0; i < 1 + trial * 3; ++i) {
        const LONG r = dist(gen);
        roots.insert(r);
        for (int k = 0; k <= i % 3; ++k) f = naive_product(f, Poly{(p - r) % p, 1}, p);
      }
      f = naive_product(f, random_poly(trial * 7, p, gen), p);  // may add roots
      Poly expect;
      for (LONG x = 0; x < p; ++x)
        if (ref_eval(f, x, p) == 0) expect.push_back(x);
      EXPECT_EQ(roots_by_splitting(f, p), expect) << "p " << p << " trial " << trial;
      EXPECT_EQ(roots_by_evaluation(f, p), expect) << "p " << p << " trial " << trial;
      EXPECT_EQ(count_distinct_roots(f, p), static_cast<LONG>(expect.size()));
      // The square-free part of (x − r)^k·g (deg < p): no repeated factor,
      // the same roots.
      if (static_cast<LONG>(f.size()) <= p) {
        const Poly s = poly_squarefree_part(f, p);
        EXPECT_EQ(roots_by_splitting(s, p), expect);
        Poly ds(s.size() - 1);
        for (std::size_t i = 1; i < s.size(); ++i) ds[i - 1] = ref_mul(s[i], static_cast<LONG>(i), p);
        trim(ds);
        EXPECT_EQ(poly_gcd(s, ds, p), Poly{1}) << "p " << p << " trial " << trial;
      }
    }
  }
}

// exp(f) mod x^n against the recurrence of g′ = f′·g: k·g_k = Σ_(i=1..k) i·f_i·g_(k−i).
TEST(AnyPrimePowerSums, SeriesExponentialMatchesTheRecurrence) {
  std::mt19937_64 gen(11);
  for (const LONG p : {101LL, 1000000007LL, (LONG{1} << 61) - 1}) {
    const anyprime_detail::Modulus m(p);
    for (const LONG n : {1LL, 2LL, 7LL, 100LL, 2500LL}) {
      if (n > p) continue;
      Poly f = random_poly(n - 1, p, gen);
      f[0] = 0;
      Poly expect(static_cast<std::size_t>(n), 0);
      expect[0] = 1;
      for (LONG k = 1; k < n; ++k) {
        LONG sum = 0;
        for (LONG i = 1; i <= k; ++i) {
          const LONG term = ref_mul(ref_mul(i % p, f[static_cast<std::size_t>(i)], p),
                                    expect[static_cast<std::size_t>(k - i)], p);
          sum = sum_mod(sum, term, p);
        }
        expect[static_cast<std::size_t>(k)] = ref_mul(sum, ref_inv(k % p, p), p);
      }
      trim(expect);
      trim(f);
      EXPECT_EQ(anyprime_detail::exp_series(f, n, m), expect) << "p " << p << " n " << n;
    }
  }
}

// The split by power sums against the classes found root by root, over a
// small prime; where −a is a root; and where g is not a product of linear
// factors over F_p (an irreducible quadratic in it), which must fall back.
TEST(AnyPrimePowerSums, SplitGivesTheClassesOfTheQuadraticCharacter) {
  const LONG p = 1031, half = (p - 1) / 2;
  const anyprime_detail::Modulus m(p);
  const auto power = [&](LONG x, LONG e) {
    LONG r = 1;
    for (; e > 0; e >>= 1, x = ref_mul(x, x, p))
      if (e & 1) r = ref_mul(r, x, p);
    return r;
  };
  std::mt19937_64 gen(3);
  struct Case {
    LONG degree, shift;
    bool root_at_shift, quadratic;
  };
  for (const Case c : {Case{2, 5, false, false}, Case{40, 0, false, false}, Case{300, 17, false, false},
                       Case{513, 1, false, false}, Case{60, 9, true, false}, Case{80, 4, false, true}}) {
    std::vector<LONG> all(static_cast<std::size_t>(p));
    for (LONG x = 0; x < p; ++x) all[static_cast<std::size_t>(x)] = x;
    std::shuffle(all.begin(), all.end(), gen);
    Poly g{1}, plus{1}, minus{1};
    for (LONG i = 0; i < c.degree; ++i) {
      LONG r = all[static_cast<std::size_t>(i)];
      if (r == (p - c.shift) % p) r = all[static_cast<std::size_t>(p - 1)];
      if (c.root_at_shift && i == 0) r = (p - c.shift) % p;
      g = naive_product(g, Poly{(p - r) % p, 1}, p);
      Poly &side = power((r + c.shift) % p, half) == 1 ? plus : minus;
      side = naive_product(side, Poly{(p - r) % p, 1}, p);
    }
    if (c.quadratic) {  // x^2 − z for z not a square: irreducible
      LONG z = 2;
      while (power(z, half) == 1) ++z;
      g = naive_product(g, Poly{p - z, 0, 1}, p);
    }
    const Poly h = poly_linear_power_mod(c.shift, static_cast<UINT64>(half), g, p);
    std::vector<Poly> factors;
    const LONG fallbacks = anyprime_detail::power_sum_fallbacks();
    const LONG units[2] = {1, p - 1};
    const auto split = anyprime_detail::split_by_power_sums(g, h, units, nullptr, m, &factors);
    using anyprime_detail::PowerSumSplit;
    if (c.root_at_shift) {
      EXPECT_EQ(split, PowerSumSplit::kRootAtShift);
    } else if (c.quadratic) {
      EXPECT_EQ(split, PowerSumSplit::kFallback);
      EXPECT_EQ(anyprime_detail::power_sum_fallbacks(), fallbacks + 1);
    } else {
      ASSERT_EQ(split, PowerSumSplit::kSplit) << "degree " << c.degree;
      std::sort(factors.begin(), factors.end());
      std::vector<Poly> expect{plus, minus};
      std::sort(expect.begin(), expect.end());
      EXPECT_EQ(factors, expect) << "degree " << c.degree;
    }
  }
}

// The roots by power-sum splits against those by the half-gcd, and against
// brute force over a small prime; the splits into ℓ = 2 classes
// (4611686018427387587 − 1 is twice an odd number with no factor 3, 5 or 7),
// 3 (4611685125074190337), 5 (1031, 2^61 − 1) and 7 (1000000001939); 0 a
// root, so that the first split (by the half power, shift 0) goes by gcds.
TEST(AnyPrimePowerSums, SplittingByPowerSumsFindsTheRootsOfTheGcdPath) {
  std::mt19937_64 gen(8);
  struct Case {
    LONG p, degree;
  };
  for (const Case c : {Case{1031, 400}, Case{1000000007, 3000}, Case{4611686018427387587LL, 2000},
                       Case{(LONG{1} << 61) - 1, 1000}, Case{4611685125074190337LL, 1000},
                       Case{1000000001939LL, 1000}}) {
    std::uniform_int_distribution<LONG> dist(0, c.p - 1);
    std::set<LONG> roots{0};
    while (static_cast<LONG>(roots.size()) < c.degree) roots.insert(dist(gen));
    std::vector<Poly> level;
    for (const LONG r : roots) level.push_back(Poly{(c.p - r) % c.p, 1});
    while (level.size() > 1) {  // a product tree, so that f is made quickly
      std::vector<Poly> next;
      for (std::size_t i = 0; i + 1 < level.size(); i += 2) next.push_back(poly_multiply(level[i], level[i + 1], c.p));
      if (level.size() % 2 == 1) next.push_back(level.back());
      level = std::move(next);
    }
    anyprime_detail::Modulus by_sums(c.p), by_gcds(c.p);
    by_sums.power_sum_split_degree = 3;
    by_gcds.power_sum_split_degree = std::numeric_limits<LONG>::max();
    const LONG fallbacks = anyprime_detail::power_sum_fallbacks();
    const Poly found = anyprime_detail::roots_by_splitting(level[0], by_sums);
    EXPECT_EQ(found, Poly(roots.begin(), roots.end())) << "p " << c.p;
    EXPECT_EQ(found, anyprime_detail::roots_by_splitting(level[0], by_gcds)) << "p " << c.p;
    EXPECT_EQ(anyprime_detail::power_sum_fallbacks(), fallbacks) << "p " << c.p;
  }
}

}  // namespace
}  // namespace graeffe
