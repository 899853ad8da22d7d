// Classical polynomial algebra against independent references: naive O(n²)
// products with a reduction per term, B·Q + R for divisions, Horner
// evaluation, brute-force root searches over small primes, and the defining
// identities of the gcd, the cofactors and a linear recurrence.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "graeffe/classic/classical.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::on_each_kernel;
using testing::random_vector;
using testing::ref_mul;
using Poly = std::vector<LONG>;

// 2^63 − 25, prime: beyond the range where doubling an unreduced square
// accumulator fits in 128 bits, and with the largest high words.
constexpr LONG kBigP = 0x7fffffffffffffe7LL;
constexpr LONG kSmallP = 10007;
// The primes on either side of 2^32, where the products' sums change form
// (one word per product below, three-word sums above).
constexpr LONG kBelow2pow32 = 4294967291LL, kAbove2pow32 = 4294967311LL;

// ---------------------------------------------------------------------------
// References.

int naive_degree(const Poly &A) {
  int d = static_cast<int>(A.size()) - 1;
  while (d >= 0 && A[d] == 0) --d;
  return d;
}

// A with trailing zero coefficients removed (the zero polynomial is empty).
Poly trimmed(Poly A) {
  A.resize(naive_degree(A) + 1);
  return A;
}

LONG naive_add(LONG a, LONG b, LONG p) {
  return static_cast<LONG>((static_cast<unsigned __int128>(a) + b) % static_cast<UINT64>(p));
}
LONG naive_neg(LONG a, LONG p) { return a == 0 ? 0 : p - a; }

// The full product, every term reduced on its own: (size A + size B − 1) words.
Poly naive_mul(const Poly &A, const Poly &B, LONG p) {
  if (A.empty() || B.empty()) return {};
  Poly D(A.size() + B.size() - 1, 0);
  for (std::size_t i = 0; i < A.size(); ++i)
    for (std::size_t j = 0; j < B.size(); ++j) D[i + j] = naive_add(D[i + j], ref_mul(A[i], B[j], p), p);
  return D;
}

Poly naive_sum(const Poly &A, const Poly &B, LONG p, bool subtract) {
  Poly D(std::max(A.size(), B.size()), 0);
  for (std::size_t i = 0; i < D.size(); ++i) {
    const LONG a = i < A.size() ? A[i] : 0, b = i < B.size() ? B[i] : 0;
    D[i] = naive_add(a, subtract ? naive_neg(b, p) : b, p);
  }
  return D;
}

// A mod B by long division (B normalised).
Poly naive_rem(Poly A, const Poly &B, LONG p) {
  const int db = naive_degree(B);
  const LONG inv = modinv64s(B[db], p);
  for (int i = naive_degree(A); i >= db; i = std::min(i - 1, naive_degree(A))) {
    const LONG c = ref_mul(A[i], inv, p);
    for (int j = 0; j <= db; ++j) A[i - db + j] = naive_add(A[i - db + j], naive_neg(ref_mul(c, B[j], p), p), p);
  }
  return trimmed(A);
}

LONG horner(const Poly &A, LONG x, LONG p) {
  LONG r = 0;
  for (auto it = A.rbegin(); it != A.rend(); ++it) r = naive_add(ref_mul(r, x, p), *it, p);
  return r;
}

Poly monic_ref(Poly A, LONG p) {
  A = trimmed(A);
  const LONG inv = modinv64s(A.back(), p);
  for (auto &c : A) c = ref_mul(c, inv, p);
  return A;
}

// d + 1 random coefficients with a non-zero top (the zero polynomial for d < 0).
Poly random_poly(int d, LONG p, std::uint64_t seed_value) {
  if (d < 0) return {};
  Poly A = random_vector(static_cast<std::size_t>(d) + 1, p, seed_value);
  if (A[d] == 0) A[d] = 1;
  return A;
}

Poly from_roots(const std::vector<LONG> &roots, LONG p) {
  Poly f{1};
  for (LONG r : roots) f = naive_mul(f, Poly{naive_neg(r % p, p), 1}, p);
  return f;
}

const std::vector<LONG> kPrimes = {kP, kBigP, kSmallP, kBelow2pow32, kAbove2pow32};

// ---------------------------------------------------------------------------
// Products and squares.

const std::vector<std::pair<int, int>> kProductDegrees = {
    {0, 0}, {0, 5}, {5, 0}, {1, 1}, {1, 2}, {2, 1}, {3, 3}, {4, 7}, {7, 4}, {8, 8},
    {15, 16}, {16, 15}, {31, 31}, {33, 2}, {2, 33}, {64, 64}, {100, 37}, {200, 200},
    {600, 530}};  // the last: sums of hundreds of products (many four-lane steps)

TEST(ClassicalProduct, MatchesNaiveProductAndSquare) {
  on_each_kernel([&] {
    std::uint64_t s = 1;
    for (LONG p : kPrimes) {
      for (auto [da, db] : kProductDegrees) {
        SCOPED_TRACE(::testing::Message() << "p=" << p << " da=" << da << " db=" << db);
        const Poly A = random_poly(da, p, s++), B = random_poly(db, p, s++);
        const Poly ref = naive_mul(A, B, p);
        Poly D(ref.size(), -7);
        EXPECT_EQ(polmul64s(A.data(), B.data(), D.data(), da, db, p), naive_degree(ref));
        EXPECT_EQ(D, ref);
        Poly S(2 * da + 1, -7);
        EXPECT_EQ(polsqr64s(A.data(), S.data(), da, p), 2 * da);
        EXPECT_EQ(S, naive_mul(A, A, p));
      }
    }
  });
}

// In-place forms: D = A, D = B, and the square D = A = B, each in one array of
// da + db + 1 words whose low part holds the input.
TEST(ClassicalProduct, InPlaceProducts) {
  for (LONG p : {kP, kBigP}) {
    for (auto [da, db] : {std::pair{0, 0}, {3, 9}, {9, 3}, {20, 20}}) {
      SCOPED_TRACE(::testing::Message() << "p=" << p << " da=" << da << " db=" << db);
      const Poly A = random_poly(da, p, 7 + da), B = random_poly(db, p, 8 + db);
      const Poly ref = naive_mul(A, B, p);
      Poly DA = A;
      DA.resize(ref.size());
      EXPECT_EQ(polmul64s(DA.data(), B.data(), DA.data(), da, db, p), da + db);
      EXPECT_EQ(DA, ref);
      Poly DB = B;
      DB.resize(ref.size());
      EXPECT_EQ(polmul64s(A.data(), DB.data(), DB.data(), da, db, p), da + db);
      EXPECT_EQ(DB, ref);
      Poly AA = A;
      AA.resize(2 * da + 1);
      EXPECT_EQ(polmul64s(AA.data(), AA.data(), AA.data(), da, da, p), 2 * da);
      EXPECT_EQ(AA, naive_mul(A, A, p));
      Poly SA = A;
      SA.resize(2 * da + 1);
      EXPECT_EQ(polsqr64s(SA.data(), SA.data(), da, p), 2 * da);
      EXPECT_EQ(SA, AA);
    }
  }
}

// All coefficients p − 1 give every product its largest high word; since
// (p − 1)² ≡ 1, coefficient k is the number of its terms mod p. For 2^63 − 25
// the square's accumulator overflows 128 bits unless H is reduced before the
// doubling.
TEST(ClassicalProduct, MaximalCoefficientsAreExact) {
  on_each_kernel([&] {
    for (LONG p : kPrimes) {
      SCOPED_TRACE(::testing::Message() << "p=" << p);
      const int d = 300;
      const Poly A(d + 1, p - 1);
      Poly D(2 * d + 1), S(2 * d + 1);
      polmul64s(A.data(), A.data(), D.data(), d, d, p);
      polsqr64s(A.data(), S.data(), d, p);
      for (int k = 0; k <= 2 * d; ++k) {
        const LONG terms = std::min(k, d) - std::max(0, k - d) + 1;
        ASSERT_EQ(D[k], terms % p) << "k=" << k;
        ASSERT_EQ(S[k], terms % p) << "k=" << k;
      }
    }
  });
}

// The lane kernels below 2^32 at the shapes where their code paths change:
// lengths around the lane widths (4, 8), the chunk of products a lane sums
// before splitting (18 for 10^9 + 7, 4 for 2^31 − 1, 1 just below 2^32,
// unbounded for 10007: passes of 2·chunk rows), blocks that are all edge
// rows (a short operand) and unbalanced operands either way (the rows run
// over the shorter); in place as well, and every entry p − 1 beside random
// ones. Divisions with quotients shorter and longer than the divisor (the
// remainder's rows run over the shorter of the two).
TEST(ClassicalProduct, NarrowLaneKernelsAtTheirBoundaries) {
  const std::pair<int, int> shapes[] = {{1, 1},   {3, 4},   {7, 7},   {8, 8},   {9, 1},  {1, 9},
                                        {15, 17}, {35, 36}, {37, 3},  {3, 37},  {70, 9}, {9, 70},
                                        {64, 65}, {129, 1}, {200, 130}};
  on_each_kernel([&] {
    std::uint64_t s = 500;
    for (LONG p : {1000000007LL, 2147483647LL, kBelow2pow32, kSmallP}) {
      for (const bool maximal : {false, true}) {
        for (auto [da, db] : shapes) {
          SCOPED_TRACE(::testing::Message() << "p=" << p << " da=" << da << " db=" << db
                                            << (maximal ? " all p - 1" : ""));
          const Poly A = maximal ? Poly(da + 1, p - 1) : random_poly(da, p, s++);
          const Poly B = maximal ? Poly(db + 1, p - 1) : random_poly(db, p, s++);
          const Poly ref = naive_mul(A, B, p), square = naive_mul(A, A, p);
          Poly D(ref.size());
          polmul64s(A.data(), B.data(), D.data(), da, db, p);
          EXPECT_EQ(D, ref);
          Poly DB = B;
          DB.resize(ref.size());
          polmul64s(A.data(), DB.data(), DB.data(), da, db, p);
          EXPECT_EQ(DB, ref);
          Poly S = A;
          S.resize(square.size());
          polsqr64s(S.data(), S.data(), da, p);
          EXPECT_EQ(S, square);
          if (da >= db) {
            Poly Q = A;
            poldiv64s(Q.data(), B.data(), da, db, p);
            const Poly R(Q.begin(), Q.begin() + db), quotient(Q.begin() + db, Q.end());
            EXPECT_EQ(trimmed(naive_sum(naive_mul(B, quotient, p), R, p, false)), trimmed(A));
          }
        }
      }
    }
  });
}

TEST(ClassicalProduct, DegenerateFactors) {
  const Poly A{3, 4};
  Poly D{11, 12, 13};
  EXPECT_EQ(polmul64s(A.data(), A.data(), D.data(), 1, -1, kP), -1);
  EXPECT_EQ(polmul64s(A.data(), A.data(), D.data(), -1, 1, kP), -1);
  EXPECT_EQ(polsqr64s(A.data(), D.data(), -1, kP), -1);
  EXPECT_EQ(D, (Poly{11, 12, 13}));
  EXPECT_EQ(polmul64s(A.data() + 1, A.data(), D.data(), 0, 0, kP), 0);
  EXPECT_EQ(D[0], 12);
  // A non-normalised factor: the degree is scanned, the top word holds 0.
  const Poly Z{5, 0};
  EXPECT_EQ(polmul64s(Z.data(), A.data(), D.data(), 1, 1, kP), 1);
  EXPECT_EQ(D, (Poly{15, 20, 0}));
}

// ---------------------------------------------------------------------------
// Division.

TEST(ClassicalDivision, QuotientTimesDivisorPlusRemainder) {
  on_each_kernel([&] {
    std::uint64_t s = 100;
    for (LONG p : kPrimes) {
      for (auto [da, db] : std::vector<std::pair<int, int>>{
               {0, 0}, {5, 0}, {1, 1}, {4, 4}, {5, 1}, {5, 4}, {9, 3}, {16, 15}, {40, 7}, {63, 31}, {150, 75}, {1100, 560}}) {
        SCOPED_TRACE(::testing::Message() << "p=" << p << " da=" << da << " db=" << db);
        const Poly A0 = random_poly(da, p, s++), B = random_poly(db, p, s++);
        Poly A = A0;
        const int dr = poldiv64s(A.data(), B.data(), da, db, p);
        const Poly R(A.begin(), A.begin() + db), Q(A.begin() + db, A.end());
        EXPECT_EQ(dr, naive_degree(R));
        EXPECT_EQ(trimmed(naive_sum(naive_mul(B, Q, p), R, p, false)), A0);
      }
    }
  });
}

TEST(ClassicalDivision, MaximalCoefficients) {
  on_each_kernel([&] {
    for (LONG p : kPrimes) {
      SCOPED_TRACE(::testing::Message() << "p=" << p);
      const Poly A0(201, p - 1), B(80, p - 1);
      Poly A = A0;
      poldiv64s(A.data(), B.data(), 200, 79, p);
      const Poly R(A.begin(), A.begin() + 79), Q(A.begin() + 79, A.end());
      EXPECT_EQ(trimmed(naive_sum(naive_mul(B, Q, p), R, p, false)), A0);
    }
  });
}

TEST(ClassicalDivision, SmallCases) {
  const LONG p = kP;
  // (x² − 1) / (x − 1): remainder 0 at index 0, quotient x + 1 above.
  Poly A{p - 1, 0, 1};
  const Poly B{p - 1, 1};
  EXPECT_EQ(poldiv64s(A.data(), B.data(), 2, 1, p), -1);
  EXPECT_EQ(A, (Poly{0, 1, 1}));
  // da < db: A is its own remainder.
  Poly C{1, 2};
  EXPECT_EQ(poldiv64s(C.data(), A.data(), 1, 2, p), 1);
  EXPECT_EQ(C, (Poly{1, 2}));
  // Division by a constant leaves only a quotient.
  Poly E{6, 8, 10};
  const Poly two{2};
  EXPECT_EQ(poldiv64s(E.data(), two.data(), 2, 0, p), -1);
  EXPECT_EQ(E, (Poly{3, 4, 5}));
  // da = db: a single quotient coefficient at A[db].
  Poly F{1, 6};
  const Poly G{5, 3};
  EXPECT_EQ(poldiv64s(F.data(), G.data(), 1, 1, p), 0);
  EXPECT_EQ(F, (Poly{p - 9, 2}));
}

TEST(ClassicalDivisionDeathTest, DivisorOfNegativeDegree) {
  Poly A{1, 2};
  const Poly B{0};
  EXPECT_FAILS_WITH_LINE(poldiv64s(A.data(), B.data(), 1, -1, kP), "^division by zero\n$");
}

// ---------------------------------------------------------------------------
// Sums, the linear Euclid update, derivative, evaluation, scaling.

TEST(ClassicalSums, MatchNaiveWithAliasing) {
  std::uint64_t s = 200;
  for (auto [da, db] : std::vector<std::pair<int, int>>{{-1, -1}, {-1, 3}, {3, -1}, {0, 0}, {2, 5}, {5, 2}, {6, 6}}) {
    SCOPED_TRACE(::testing::Message() << "da=" << da << " db=" << db);
    const Poly A = random_poly(da, kP, s++), B = random_poly(db, kP, s++);
    const std::size_t n = std::max<std::size_t>({A.size(), B.size(), 1});
    for (bool subtract : {false, true}) {
      const auto op = subtract ? polsub64s : poladd64s;
      const Poly ref = naive_sum(A, B, kP, subtract);
      Poly D(n, -7), DA = A, DB = B;
      DA.resize(n);
      DB.resize(n);
      EXPECT_EQ(op(A.data(), B.data(), D.data(), da, db, kP), naive_degree(ref));
      EXPECT_EQ(op(DA.data(), B.data(), DA.data(), da, db, kP), naive_degree(ref));
      EXPECT_EQ(op(A.data(), DB.data(), DB.data(), da, db, kP), naive_degree(ref));
      for (std::size_t i = 0; i < ref.size(); ++i) {
        EXPECT_EQ(D[i], ref[i]);
        EXPECT_EQ(DA[i], ref[i]);
        EXPECT_EQ(DB[i], ref[i]);
      }
    }
  }
  // f + (−f) cancels completely.
  const Poly f = random_poly(5, kP, 9);
  Poly g(6), D(6);
  for (int i = 0; i <= 5; ++i) g[i] = naive_neg(f[i], kP);
  EXPECT_EQ(poladd64s(f.data(), g.data(), D.data(), 5, 5, kP), -1);
  EXPECT_EQ(polsub64s(f.data(), f.data(), D.data(), 5, 5, kP), -1);
}

// A − (a·x + b)·B against the naive product, both forms, for degree relations
// that shrink, keep and extend A.
TEST(ClassicalSubmul, MatchesNaiveUpdate) {
  const recint rec = recip1(kP);
  std::uint64_t s = 300;
  for (auto [dA, dB] : std::vector<std::pair<int, int>>{{5, 4}, {5, 2}, {5, 0}, {3, 3}, {2, 6}, {-1, 2}, {4, -1}}) {
    SCOPED_TRACE(::testing::Message() << "dA=" << dA << " dB=" << dB);
    const Poly A0 = random_poly(dA, kP, s++), B = random_poly(dB, kP, s++);
    const LONG a = random_vector(1, kP, s++)[0], b = random_vector(1, kP, s++)[0];
    const Poly ref = trimmed(naive_sum(A0, naive_mul(B, Poly{b, a}, kP), kP, true));
    const std::size_t n = std::max(A0.size(), B.size() + 1);
    for (bool reciprocal : {false, true}) {
      Poly A = A0;
      A.resize(n, -7);
      ::testing::internal::CaptureStdout();
      const int d = reciprocal ? polsubmulP(A.data(), B.data(), a, b, dA, dB, kP, rec)
                               : polsubmul(A.data(), B.data(), a, b, dA, dB, kP);
      ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(d, dB < 0 ? dA : naive_degree(ref));
      A.resize(std::max(d + 1, 0));
      EXPECT_EQ(A, dB < 0 ? A0 : ref);
    }
  }
}

TEST(ClassicalSubmul, FailureLineOnlyWhenTheTopDoesNotCancel) {
  const recint rec = recip1(kP);
  const Poly A0 = random_poly(5, kP, 1), B = random_poly(4, kP, 2);
  const LONG a = ref_mul(A0[5], modinv64s(B[4], kP), kP);
  Poly A = A0;
  ::testing::internal::CaptureStdout();
  EXPECT_LT(polsubmulP(A.data(), B.data(), a, 3, 5, 4, kP, rec), 5);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  A = A0;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(polsubmulP(A.data(), B.data(), a == 1 ? 2 : 1, 3, 5, 4, kP, rec), 5);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "polsubmul failure: dAin=5 dAout=5\n");
  // Extending A (dB >= dA) raises the degree: no failure either.
  Poly C = {1, 2, 3, 0, 0, 0};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(polsubmulP(C.data(), B.data(), 1, 3, 2, 4, kP, rec), 5);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(ClassicalDerivative, MatchesNaive) {
  // p = 5 with d = 5 makes the top vanish (5·A[5] ≡ 0) and lets i + 1 pass p.
  for (auto [p, d] : std::vector<std::pair<LONG, int>>{{kP, 1}, {kP, 30}, {kBigP, 12}, {5, 5}, {5, 13}}) {
    SCOPED_TRACE(::testing::Message() << "p=" << p << " d=" << d);
    const Poly A = random_poly(d, p, 40 + d);
    Poly ref(d);
    for (int i = 0; i < d; ++i) ref[i] = ref_mul((i + 1) % p, A[i + 1], p);
    Poly D(d, -7);
    EXPECT_EQ(poldiff64s(A.data(), d, D.data(), p), naive_degree(ref));
    EXPECT_EQ(D, ref);
    Poly B = A;
    poldiff64s(B.data(), d, B.data(), p);
    EXPECT_EQ(Poly(B.begin(), B.begin() + d), ref);
  }
  LONG c[1] = {9}, D[1] = {-7};
  EXPECT_EQ(poldiff64s(c, 0, D, kP), -1);
  EXPECT_EQ(D[0], -7);
}

TEST(ClassicalEvaluation, MatchesHorner) {
  for (LONG p : kPrimes) {
    const Poly A = random_poly(25, p, 50);
    Poly X = random_vector(9, p, 51);
    X[0] = 0;
    X[1] = p - 1;
    Poly Y(X.size(), -7);
    polmultieval64s(A.data(), 25, X.data(), Y.data(), static_cast<int>(X.size()), p);
    for (std::size_t i = 0; i < X.size(); ++i) {
      EXPECT_EQ(poleval64s(A.data(), 25, X[i], p), horner(A, X[i], p));
      EXPECT_EQ(Y[i], horner(A, X[i], p));
    }
    EXPECT_EQ(poleval64s(A.data(), -1, X[2], p), 0);
  }
  const LONG x = 5;
  LONG y = -7;
  polmultieval64s(nullptr, 3, &x, &y, 0, kP);
  EXPECT_EQ(y, -7);
}

TEST(ClassicalScaling, ScalarsAndMonic) {
  const Poly A0 = random_poly(6, kP, 60);
  const UINT64 wide = 0xfffffffffffffff0ULL;  // a 64-bit scalar above p
  for (LONG a : {LONG{-1}, LONG{1}, LONG{0}, LONG{12345}, static_cast<LONG>(wide)}) {
    SCOPED_TRACE(::testing::Message() << "a=" << a);
    // The all-ones word means −1; any other word is taken as an unsigned value.
    const LONG a_mod = a == -1 ? kP - 1 : static_cast<LONG>(static_cast<UINT64>(a) % static_cast<UINT64>(kP));
    Poly A = A0;
    polscamul64s(a, A.data(), 6, kP);
    for (int i = 0; i <= 6; ++i) EXPECT_EQ(A[i], ref_mul(a_mod, A0[i], kP));
  }
  Poly A = A0;
  monic64s(A.data(), 6, kP);
  EXPECT_EQ(A, monic_ref(A0, kP));
  monic64s(A.data(), -1, kP);  // nothing
  EXPECT_EQ(A, monic_ref(A0, kP));
}

TEST(ClassicalLambda, ProductOfLinearFactors) {
  LONG R1[1] = {0}, L1[2], W1[3];
  polLambda64s(R1, 1, L1, W1, kP);
  EXPECT_EQ(Poly(L1, L1 + 2), (Poly{0, 1}));
  const LONG R3[3] = {1, 2, 3};
  LONG L3[4], W3[5];
  polLambda64s(R3, 3, L3, W3, kP);
  EXPECT_EQ(Poly(L3, L3 + 4), (Poly{kP - 6, 11, kP - 6, 1}));
  for (int n : {2, 5, 8, 17, 64, 100}) {
    const Poly R = random_vector(n, kP, 70 + n);
    Poly L(n + 1), W(n + 2);
    polLambda64s(R.data(), n, L.data(), W.data(), kP);
    EXPECT_EQ(L, from_roots(R, kP)) << "n=" << n;
  }
}

// ---------------------------------------------------------------------------
// GCD and extended GCD.

// gcd(h·u, h·v) = monic h for random u, v (coprime with overwhelming
// probability over a 63-bit prime), in both argument orders.
TEST(ClassicalGcd, CommonFactorIsFound) {
  std::uint64_t s = 400;
  for (auto [dh, du, dv] : std::vector<std::tuple<int, int, int>>{
           {0, 3, 2}, {1, 1, 1}, {3, 5, 1}, {4, 0, 6}, {6, 10, 9}, {10, 2, 20}}) {
    SCOPED_TRACE(::testing::Message() << "dh=" << dh << " du=" << du << " dv=" << dv);
    const Poly h = random_poly(dh, kP, s++);
    const Poly f = naive_mul(h, random_poly(du, kP, s++), kP);
    const Poly g = naive_mul(h, random_poly(dv, kP, s++), kP);
    const int df = naive_degree(f), dg = naive_degree(g);
    for (bool swap : {false, true}) {
      Poly A = swap ? g : f, B = swap ? f : g;
      const int k = polgcd64s(A.data(), B.data(), swap ? dg : df, swap ? df : dg, kP);
      EXPECT_EQ(k, dh);
      EXPECT_EQ(Poly(A.begin(), A.begin() + k + 1), monic_ref(h, kP));
    }
  }
  // f and f·g: gcd is f made monic.
  const Poly f = random_poly(7, kP, 1), fg = naive_mul(f, random_poly(4, kP, 2), kP);
  Poly A = fg, B = f;
  EXPECT_EQ(polgcd64s(A.data(), B.data(), 11, 7, kP), 7);
  EXPECT_EQ(Poly(A.begin(), A.begin() + 8), monic_ref(f, kP));
}

TEST(ClassicalGcdDeathTest, ZeroInput) {
  Poly A{1, 2}, B{0};
  EXPECT_FAILS_WITH_LINE(polgcd64s(A.data(), B.data(), 1, -1, kP), "^division by zero\n$");
  EXPECT_FAILS_WITH_LINE(polgcd64s(B.data(), A.data(), -1, 1, kP), "^division by zero\n$");
}

// S·A + T·B = G with G monic, for A, B as passed; arrays of exactly the sizes
// the interface promises, so a stray write shows under the sanitizers.
void check_gcdext(const Poly &A0, const Poly &B0, const Poly &expected_gcd, LONG p) {
  const int da = naive_degree(A0), db = naive_degree(B0);
  const int big = std::max(da, db) + 1;
  Poly A = A0, B = B0, G(big), S(db + 1), T(da + 1), W(2 * big);
  int dG = -2, dS = -2, dT = -2;
  polgcdext64s(A.data(), B.data(), da, db, G.data(), S.data(), T.data(), &dG, &dS, &dT, W.data(), p);
  const Poly g(G.begin(), G.begin() + dG + 1);
  EXPECT_EQ(g, expected_gcd);
  const Poly s(S.begin(), S.begin() + dS + 1), t(T.begin(), T.begin() + dT + 1);
  EXPECT_EQ(naive_degree(s), dS);
  EXPECT_EQ(naive_degree(t), dT);
  EXPECT_EQ(trimmed(naive_sum(naive_mul(s, A0, p), naive_mul(t, B0, p), p, false)), g);
  // Without cofactors only G is produced.
  A = A0;
  B = B0;
  Poly G2(big);
  polgcdext64s(A.data(), B.data(), da, db, G2.data(), nullptr, nullptr, &dG, nullptr, nullptr, W.data(), p);
  EXPECT_EQ(Poly(G2.begin(), G2.begin() + dG + 1), expected_gcd);
}

TEST(ClassicalGcdext, BezoutIdentity) {
  std::uint64_t s = 500;
  for (auto [dh, du, dv] : std::vector<std::tuple<int, int, int>>{
           {0, 0, 0}, {0, 0, 4}, {0, 4, 0}, {0, 5, 3}, {0, 3, 5}, {2, 6, 6}, {3, 1, 8}, {5, 12, 4}, {1, 20, 19}}) {
    SCOPED_TRACE(::testing::Message() << "dh=" << dh << " du=" << du << " dv=" << dv);
    const Poly h = random_poly(dh, kP, s++);
    const Poly u = random_poly(du, kP, s++), v = random_poly(dv, kP, s++);
    check_gcdext(naive_mul(h, u, kP), naive_mul(h, v, kP), monic_ref(h, kP), kP);
  }
  const Poly f = random_poly(6, kP, 1), g = random_poly(3, kP, 2);
  check_gcdext(f, naive_mul(f, g, kP), monic_ref(f, kP), kP);
  check_gcdext(naive_mul(f, g, kP), f, monic_ref(f, kP), kP);
}

TEST(ClassicalGcdextDeathTest, ZeroInput) {
  Poly A{1, 2}, B{0}, G(2), W(4);
  int dG, dS, dT;
  EXPECT_FAILS_WITH_LINE(
      polgcdext64s(A.data(), B.data(), 1, -1, G.data(), nullptr, nullptr, &dG, &dS, &dT, W.data(), kP),
      "^inputs must be non-zero\n$");
}

// ---------------------------------------------------------------------------
// Powering modulo a polynomial.

// F^n mod M by n naive multiplications with naive remainders.
Poly naive_powmod(const Poly &F, UINT64 n, const Poly &M, LONG p) {
  Poly R = naive_rem(Poly{1}, M, p);
  for (UINT64 i = 0; i < n; ++i) R = naive_rem(naive_mul(R, F, p), M, p);
  return R;
}

TEST(ClassicalPowmod, MatchesRepeatedMultiplication) {
  std::uint64_t s = 600;
  for (auto [dF, dM] : std::vector<std::pair<int, int>>{{1, 1}, {1, 4}, {3, 3}, {7, 3}, {2, 9}}) {
    const Poly M = random_poly(dM, kP, s++);
    for (UINT64 n : {0, 1, 2, 3, 6, 13, 40}) {
      SCOPED_TRACE(::testing::Message() << "dF=" << dF << " dM=" << dM << " n=" << n);
      Poly F = random_poly(dF, kP, s++);
      const Poly ref = n == 0 ? Poly{1} : naive_powmod(F, n, M, kP);
      Poly R(dM), W(2 * dM - 1);
      const int d = polpowmod64s(F.data(), n, M.data(), dF, dM, R.data(), W.data(), kP);
      EXPECT_EQ(d, naive_degree(ref));
      EXPECT_EQ(Poly(R.begin(), R.begin() + d + 1), ref);
    }
  }
}

// x^p mod (x² − c) = c^((p−1)/2)·x: the Frobenius image, for residues and
// non-residues c.
TEST(ClassicalPowmod, Frobenius) {
  for (LONG p : {kP, kBigP}) {
    for (LONG c : {2, 3, 5, 7}) {
      LONG x[2] = {0, 1}, R[2], W[3];
      const LONG M[3] = {p - c, 0, 1};
      EXPECT_EQ(polpowmod64s(x, static_cast<UINT64>(p), M, 1, 2, R, W, p), 1);
      EXPECT_EQ(R[0], 0);
      EXPECT_EQ(R[1], powmod64s(c, (p - 1) / 2, static_cast<UINT64>(p)));
    }
  }
}

TEST(ClassicalPowmodDeathTest, ModulusOfNegativeDegree) {
  LONG F[2] = {1, 1}, R[1], W[1];
  const LONG M[1] = {0};
  EXPECT_FAILS_WITH_LINE(polpowmod64s(F, 5, M, 1, -1, R, W, kP), "^division by zero\n$");
}

// ---------------------------------------------------------------------------
// Roots.

struct RootsRun {
  int count;
  std::vector<LONG> roots;  // in the order found
  std::string output;
};

RootsRun run_polroots(Poly f, LONG p) {
  const int d = naive_degree(f);
  Poly R(std::max(d, 1)), W(std::max(3 * d, 1));
  ::testing::internal::CaptureStdout();
  const int k = polroots64s(f.data(), d, R.data(), W.data(), p);
  RootsRun run{k, Poly(R.begin(), R.begin() + std::max(k, 0)), ::testing::internal::GetCapturedStdout()};
  return run;
}

std::vector<LONG> sorted(std::vector<LONG> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Random polynomials over small primes: products of random linear factors
// (repeats and zero allowed) times a random cofactor that may have roots or
// not, scaled to be non-monic; the reference tries every x in Z/pZ.
TEST(ClassicalRoots, MatchBruteForceSearch) {
  std::mt19937_64 gen(800);
  for (LONG p : {LONG{3}, LONG{5}, LONG{101}, LONG{10007}, LONG{65537}}) {
    const int cases = p > 20000 ? 8 : 25;
    for (int c = 0; c < cases; ++c) {
      // Every fourth case has no linear factor, so often no root at all;
      // every third draws its roots from {0, 1, 2, 3}, so repeats and zeros.
      const bool cofactor_only = c % 4 == 1;
      std::vector<LONG> linear(cofactor_only ? 0 : gen() % 7);
      for (auto &r : linear) r = static_cast<LONG>(gen() % (c % 3 == 0 ? 4 : static_cast<UINT64>(p)));
      const int dco = static_cast<int>(cofactor_only ? 2 + gen() % 3 : gen() % 5);
      Poly f = naive_mul(from_roots(linear, p), random_poly(dco, p, gen()), p);
      f = naive_mul(f, Poly{static_cast<LONG>(1 + gen() % (p - 1))}, p);
      std::vector<LONG> expected;
      for (LONG x = 0; x < p; ++x)
        if (horner(f, x, p) == 0) expected.push_back(x);
      if (naive_degree(f) < 1) continue;
      SCOPED_TRACE(::testing::Message() << "p=" << p << " case " << c);
      const RootsRun run = run_polroots(f, p);
      EXPECT_EQ(run.count, static_cast<int>(expected.size()));
      EXPECT_EQ(sorted(run.roots), expected);
    }
  }
}

TEST(ClassicalRoots, DistinctKnownRootsOverTheProgramsPrime) {
  std::vector<LONG> roots = random_vector(40, kP, 900);
  roots[3] = 0;
  const RootsRun run = run_polroots(from_roots(roots, kP), kP);
  EXPECT_EQ(run.count, 40);
  EXPECT_EQ(sorted(run.roots), sorted(roots));
}

// The splitting draws from a generator reset on every call: the order of the
// roots does not depend on the state left before.
TEST(ClassicalRoots, GeneratorIsReseeded) {
  const Poly f = from_roots(random_vector(12, kP, 901), kP);
  seed = 12345;
  mult = 678;
  const RootsRun first = run_polroots(f, kP);
  seed = kSplitSeed;
  mult = kSplitMult;
  (void)rand64s(kP);
  const RootsRun second = run_polroots(f, kP);
  EXPECT_EQ(first.roots, second.roots);
}

// The timing figures ("time = %10d ms", "time=%10d ms") written as T.
std::string mask_times(const std::string &s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = s.find("time", i);
    if (at == std::string::npos) {
      break;
    }
    std::size_t figure = at + 4;
    figure += s.compare(figure, 3, " = ") == 0 ? 3 : s.compare(figure, 1, "=") == 0 ? 1 : 0;
    const bool timed = figure > at + 4 && s.compare(figure + 10, 3, " ms") == 0 &&
                       s.find_first_not_of(" 0123456789", figure) >= figure + 10;
    out.append(s, i, figure - i);
    i = figure;
    if (timed) {
      out += 'T';
      i += 10;
    }
  }
  out.append(s, i, std::string::npos);
  return out;
}

LONG smallest_non_residue(LONG p) {
  LONG n = 2;
  while (powmod64s(n, (p - 1) / 2, static_cast<UINT64>(p)) == 1) ++n;
  return n;
}

struct ReportCase {
  const char *name;
  Poly f;
  int count;
  std::vector<LONG> roots;  // in the order found; sorted when unordered
  bool ordered;
  std::string lines;
};

TEST(ClassicalRoots, ReportLines) {
  const LONG n = smallest_non_residue(kP);
  const std::string powmod0 = "Roots: powmod: x^(p-1) mod f = x^0 + ... time = T ms\n";
  const std::string split = "Roots: split time=T ms\n";
  const std::vector<ReportCase> cases = {
      {"(x-1)(x-2)(x-3)", from_roots({1, 2, 3}, kP), 3, {1, 2, 3}, false,
       "roots: deg(f)=3\n" + powmod0 + "Roots: def(f)=3  #roots=3\n" + split},
      {"x(x-5)", from_roots({0, 5}, kP), 2, {0, 5}, true,
       "roots: deg(f)=2\nroots: deg(f)=1\n" + powmod0 + "Roots: def(f)=1  #roots=1\n" + split},
      {"x", Poly{0, 1}, 1, {0}, true, "roots: deg(f)=1\nroots: deg(f)=0\n"},
      {"x^3", Poly{0, 0, 0, 4}, 1, {0}, true, "roots: deg(f)=3\nroots: deg(f)=0\n"},
      {"constant", Poly{7}, 0, {}, true, "roots: deg(f)=0\n"},
      {"x^2-n, n a non-residue", Poly{kP - n, 0, 1}, 0, {}, true,
       "roots: deg(f)=2\n" + powmod0 + "Roots: def(f)=2  #roots=0\n"},
      {"(x-1)^2(x-2)", from_roots({1, 1, 2}, kP), 2, {1, 2}, false,
       "roots: deg(f)=3\nRoots: powmod: x^(p-1) mod f = x^2 + ... time = T ms\n"
       "Roots: def(f)=3  #roots=2\n" +
           split},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const RootsRun run = run_polroots(c.f, kP);
    EXPECT_EQ(run.count, c.count);
    EXPECT_EQ(c.ordered ? run.roots : sorted(run.roots), c.roots);
    EXPECT_EQ(mask_times(run.output), c.lines);
  }
}

TEST(ClassicalRootsDeathTest, ZeroPolynomial) {
  LONG f[1] = {0}, R[1], W[1];
  EXPECT_FAILS_WITH_LINE(polroots64s(f, -1, R, W, kP), "roots: deg\\(f\\)=-1\ndivision by zero\n$");
}

// ---------------------------------------------------------------------------
// Berlekamp–Massey.

struct BmCase {
  const char *name;
  Poly a;
  int degree;
  Poly lambda;
};

TEST(ClassicalBerlekampMassey, SmallCases) {
  const LONG r = 987654321;
  const LONG r2 = ref_mul(r, r, kP);
  const std::vector<BmCase> cases = {
      {"geometric", {1, r, r2, ref_mul(r2, r, kP)}, 1, {kP - r, 1}},
      {"Fibonacci", {0, 1, 1, 2, 3, 5}, 2, {kP - 1, kP - 1, 1}},
      {"all zero", {0, 0, 0, 0}, -1, {}},
      {"one term then zeros", {7, 0, 0}, -1, {}},
      {"zeros then one term", {0, 0, 5}, -1, {}},
      {"first half zero", {0, 0, 0, 5}, 0, {1}},
      {"trailing zeros ignored", {1, 2, 4, 8, 0, 0}, 1, {kP - 2, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int m = static_cast<int>(c.a.size()) / 2;
    Poly Lambda(m + 1, -7), W(6 * m + 3);
    const int L = BerlekampMassey64s(c.a.data(), static_cast<int>(c.a.size()), Lambda.data(), W.data(), kP);
    EXPECT_EQ(L, c.degree);
    if (L >= 0) {
      EXPECT_EQ(Poly(Lambda.begin(), Lambda.begin() + L + 1), c.lambda);
    }
  }
}

// A random recurrence Λ of order L, seeded with random terms, is recovered
// from its first 2m terms for every m >= L.
TEST(ClassicalBerlekampMassey, RecoversRandomRecurrences) {
  std::uint64_t s = 1000;
  for (int L : {1, 2, 3, 5, 8, 13, 20}) {
    for (int extra : {0, 1, 4}) {
      const int m = L + extra;
      SCOPED_TRACE(::testing::Message() << "L=" << L << " m=" << m);
      Poly c = random_vector(L + 1, kP, s++);
      c[L] = 1;
      if (c[0] == 0) c[0] = 1;
      Poly a = random_vector(2 * m, kP, s++);
      for (int i = 0; i + L < 2 * m; ++i) {
        LONG t = 0;  // a[i+L] = −Σ_{j<L} c[j]·a[i+j]
        for (int j = 0; j < L; ++j) t = naive_add(t, ref_mul(c[j], a[i + j], kP), kP);
        a[i + L] = naive_neg(t, kP);
      }
      Poly Lambda(m + 1), W(6 * m + 3);
      ASSERT_EQ(BerlekampMassey64s(a.data(), 2 * m, Lambda.data(), W.data(), kP), L);
      EXPECT_EQ(Poly(Lambda.begin(), Lambda.begin() + L + 1), c);
    }
  }
}

}  // namespace
}  // namespace graeffe
