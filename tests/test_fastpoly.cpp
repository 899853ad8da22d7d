// Fast polynomial arithmetic: FFT products, inversion and division, the
// product tree and the Taylor shifts, each against an independent reference
// (classical product, Horner evaluation, naive products, closed forms).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::on_each_kernel;
using testing::random_vector;
using testing::ref_mul;
using Poly = std::vector<LONG>;

// A random polynomial of degree d with a non-zero leading coefficient.
Poly random_poly(LONG d, std::uint64_t seed_value) {
  Poly f = random_vector(static_cast<std::size_t>(d + 1), kP, seed_value);
  if (f[d] == 0) {
    f[d] = 1;
  }
  return f;
}

LONG ref_add(LONG a, LONG b) { return static_cast<LONG>((static_cast<UINT64>(a) + b) % kP); }
LONG ref_sub(LONG a, LONG b) { return ref_add(a, kP - b); }

// f(x) by Horner's rule with 128-bit products.
LONG horner(const LONG *f, LONG d, LONG x) {
  LONG r = 0;
  for (LONG i = d; i >= 0; --i) {
    r = ref_add(ref_mul(r, x, kP), f[i]);
  }
  return r;
}
LONG horner(const Poly &f, LONG x) { return horner(f.data(), static_cast<LONG>(f.size()) - 1, x); }

LONG ref_pow(LONG a, LONG e) {
  LONG r = 1;
  for (; e > 0; e >>= 1, a = ref_mul(a, a, kP)) {
    if (e & 1) r = ref_mul(r, a, kP);
  }
  return r;
}
LONG ref_inv(LONG a) { return ref_pow(a, kP - 2); }

// The classical product, the reference for every fast product.
Poly classical(const Poly &A, const Poly &B) {
  Poly D(A.size() + B.size() - 1);
  polmul64s(A.data(), B.data(), D.data(), static_cast<int>(A.size()) - 1,
            static_cast<int>(B.size()) - 1, kP);
  return D;
}

// Everything printed on standard output while f runs.
template <class F>
std::string captured_stdout(F f) {
  ::testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

int count_lines(const std::string &out, const std::string &line) {
  int k = 0;
  for (std::size_t pos = out.find(line); pos != std::string::npos; pos = out.find(line, pos + 1)) {
    ++k;
  }
  return k;
}

// FFTmul64s with scratch of exactly 3n words, so any overrun is caught by the
// sanitizers.
int fftmul_exact(const Poly &A, const Poly &B, Poly &D, bool square = false) {
  const LONG dc = static_cast<LONG>(A.size() + B.size()) - 2;
  LONG n = 1;
  while (n < dc) n *= 2;
  std::vector<LONG> W(static_cast<std::size_t>(3 * n));
  D.assign(A.size() + B.size() - 1, -7);
  const LONG *b = square ? A.data() : B.data();
  return FFTmul64s(A.data(), b, D.data(), static_cast<int>(A.size()) - 1,
                   static_cast<int>(B.size()) - 1, W.data(), kP);
}

// ---------------------------------------------------------------------------
// FFT multiplication.

// ---------------------------------------------------------------------------
// Forward transform of a zero-padded input.

struct PaddedCase {
  LONG p;
  LONG n;
};

void PrintTo(const PaddedCase &c, std::ostream *os) { *os << "p=" << c.p << " n=" << c.n; }

class PaddedTransform : public ::testing::TestWithParam<PaddedCase> {};

// Data counts on both sides of n/4, n/2 and n, with junk above the count
// (which must not be read) and p − 1 among the data: the words of FFT64s1 on
// the zero-filled input, and for small n the values f(ω^k) (Horner) at the
// bit-reversed positions.
TEST_P(PaddedTransform, EqualsTheFullTransformAndHorner) {
  const auto [p, n] = GetParam();
  const LONG w = powmod64s(getprimelem64s(p), (p - 1) / n, static_cast<UINT64>(p));
  const recint R = recip1(static_cast<UINT64>(p));
  Poly table(std::max(n - 1, LONG{1}));
  MakeW64(n, w, table.data(), p);
  int bits = 0;
  while ((LONG{1} << bits) < n) ++bits;
  for (const LONG filled : {LONG{0}, LONG{1}, LONG{2}, LONG{3}, n / 4, n / 4 + 1, n / 2 - 1,
                            n / 2, n / 2 + 1, 3 * n / 4, n - 1, n}) {
    if (filled < 0 || filled > n) continue;
    SCOPED_TRACE("filled=" + std::to_string(filled));
    Poly data = random_vector(static_cast<std::size_t>(n), p, 40 + filled);
    for (LONG i = 0; i < filled; i += 5) data[i] = p - 1;
    Poly input = data;
    std::fill(input.begin() + filled, input.end(), 0);
    std::fill(data.begin() + filled, data.end(), p - 1);  // junk, not read
    Poly full = input;
    FFT64s1padded(n, data.data(), filled, table.data(), p, R);
    FFT64s1(n, full.data(), table.data(), p, R);
    ASSERT_EQ(data, full);
    for (LONG k = 0; k < n && n <= 128; ++k) {
      LONG reversed = 0;
      for (int b = 0; b < bits; ++b) reversed |= ((k >> b) & 1) << (bits - 1 - b);
      ASSERT_EQ(data[reversed], testing::ref_eval(input, testing::ref_pow(w, k, p), p)) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PaddedTransform,
    ::testing::Values(PaddedCase{kP, 1}, PaddedCase{kP, 2}, PaddedCase{kP, 16}, PaddedCase{kP, 32},
                      PaddedCase{kP, 64}, PaddedCase{kP, 128}, PaddedCase{kP, 16384},
                      PaddedCase{0x280000000000001LL, 128}, PaddedCase{0x280000000000001LL, 4096},
                      PaddedCase{0xc0000001LL, 64}, PaddedCase{0xc0000001LL, 2048}),
    [](const auto &info) {
      std::string name = "p";
      name += std::to_string(info.param.p % 1000);
      name += "_n";
      name += std::to_string(info.param.n);
      return name;
    });

// Product degrees around the transform sizes: dc = n − 1, n (split), n + 1,
// and the tiny ones where the split recurses (dc = 1, 2) or db = 0.
TEST(FFTmul64s, MatchesClassicalAroundPowersOfTwo) {
  const int cases[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}, {3, 1}, {0, 4},
                          {4, 0}, {31, 32}, {32, 32}, {32, 33}, {63, 1}, {1, 63}, {64, 0},
                          {0, 64}, {100, 28}, {500, 524}, {700, 300}};
  for (const auto &c : cases) {
    const Poly A = random_poly(c[0], 11 + c[0]);
    const Poly B = random_poly(c[1], 97 + c[1]);
    Poly D;
    const int r = fftmul_exact(A, B, D);
    EXPECT_EQ(D, classical(A, B)) << c[0] << " x " << c[1];
    EXPECT_EQ(r, c[0] + c[1]);
  }
}

TEST(FFTmul64s, SquareWithSameArrayMatchesProductOfCopies) {
  for (const int d : {0, 1, 20, 32, 33, 64, 300}) {
    const Poly A = random_poly(d, 5 + d);
    const Poly copy = A;
    Poly square, product;
    fftmul_exact(A, A, square, true);
    fftmul_exact(A, copy, product);
    EXPECT_EQ(square, product) << d;
    EXPECT_EQ(square, classical(A, A)) << d;
  }
}

// The pieces of the product: the reflected read-out and the split case's
// correction, against their formulas, at every level of the transform engine.
TEST(FFTmul64s, ReflectedReadOutAndCorrection) {
  on_each_kernel([] {
    const recint R = recip1(kP);
    const LONG n = 64, x = kP - 3;
    const Poly X = random_vector(n, kP, 30), A = random_vector(n, kP, 31), D0 = random_vector(n, kP, 32);
    Poly D(n, -1);
    FFTunreflect64s(X.data(), n, 3, n, x, D.data(), R);
    FFTunreflect64s(X.data(), n, 0, 3, x, D.data(), R);
    Poly E = D0;
    FFTmuladd64s(A.data(), x, E.data(), n, kP, R);
    for (LONG j = 0; j < n; ++j) {
      EXPECT_EQ(D[j], ref_mul(x, X[(n - j) % n], kP)) << j;
      EXPECT_EQ(E[j], ref_add(D0[j], ref_mul(x, A[j], kP))) << j;
    }
  });
}

TEST(FFTmul64s, ZeroFactorAndCancellingTops) {
  Poly A = random_poly(40, 1), D(100, 5);
  std::vector<LONG> W(300);
  EXPECT_EQ(FFTmul64s(A.data(), A.data(), D.data(), 40, -1, W.data(), kP), -1);
  EXPECT_EQ(FFTmul64s(A.data(), A.data(), D.data(), -1, 40, W.data(), kP), -1);
  EXPECT_EQ(D, Poly(100, 5));  // not written

  // Unnormalised inputs: the top coefficients vanish; all zero gives −1.
  Poly B = random_poly(40, 2);
  A[40] = A[39] = 0;
  Poly P;
  EXPECT_EQ(fftmul_exact(A, B, P), 78);
  EXPECT_EQ(P, classical(A, B));
  EXPECT_EQ(fftmul_exact(Poly(30, 0), B, P), -1);
  EXPECT_EQ(P, Poly(70, 0));
}

// Both sides of the classical/FFT rule; (64, 64) has a power-of-two degree.
TEST(FFTpolmul64s, BothSidesOfTheSizeRuleMatchClassical) {
  const LONG cases[][2] = {{19, 1000}, {1000, 19}, {20, 20}, {63, 63}, {64, 64},
                           {20, 204}, {20, 205}, {205, 20}, {2048, 2048}};
  for (const auto &c : cases) {
    const Poly A = random_poly(c[0], 3 + c[0]);
    const Poly B = random_poly(c[1], 7 + c[1]);
    Poly D(A.size() + B.size() - 1);
    EXPECT_EQ(FFTpolmul64s(A.data(), B.data(), D.data(), c[0], c[1], kP), c[0] + c[1]);
    EXPECT_EQ(D, classical(A, B)) << c[0] << " x " << c[1];
  }
}

TEST(FFTpolmul64s, NegativeDegreeWritesNothing) {
  const Poly A = random_poly(50, 1);
  Poly D(10, 3);
  EXPECT_EQ(FFTpolmul64s(A.data(), A.data(), D.data(), 50, -1, kP), -1);
  EXPECT_EQ(FFTpolmul64s(A.data(), A.data(), D.data(), -2, 50, kP), -1);
  EXPECT_EQ(D, Poly(10, 3));
}

// Transforms of 2^19 points (and the split at dc = 2^18), checked by
// evaluation at random points.
TEST(FFTmul64s, LargeProductsAgreeWithEvaluation) {
  const LONG cases[][2] = {{1 << 18, 1 << 18}, {1 << 17, 1 << 17}, {300000, 1000}};
  for (const auto &c : cases) {
    const Poly A = random_poly(c[0], 21), B = random_poly(c[1], 22);
    Poly D(A.size() + B.size() - 1);
    ASSERT_EQ(FFTpolmul64s(A.data(), B.data(), D.data(), c[0], c[1], kP), c[0] + c[1]);
    for (const LONG x : random_vector(3, kP, 23)) {
      EXPECT_EQ(horner(D, x), ref_mul(horner(A, x), horner(B, x), kP));
    }
  }
}

// ---------------------------------------------------------------------------
// Inversion.

// The first n coefficients of A·B, for the check A·B ≡ 1 mod x^n.
Poly low_product(const Poly &A, const Poly &B, std::size_t n) {
  Poly D(A.size() + B.size() - 1);
  FFTpolmul64s(A.data(), B.data(), D.data(), static_cast<LONG>(A.size()) - 1,
               static_cast<LONG>(B.size()) - 1, kP);
  D.resize(n);
  return D;
}
Poly unit(std::size_t n) {
  Poly e(n, 0);
  e[0] = 1;
  return e;
}

TEST(polinv64s, InverseOfOneMinusXIsAllOnes) {
  for (const int n : {1, 2, 3, 10, 64}) {
    Poly A(static_cast<std::size_t>(n), 0), B(static_cast<std::size_t>(n), 0);
    A[0] = 1;
    if (n > 1) A[1] = kP - 1;
    std::vector<LONG> S(static_cast<std::size_t>((n + 1) / 2 + n - 1));
    polinv64s(A.data(), n, B.data(), S.data(), kP);
    EXPECT_EQ(B, Poly(static_cast<std::size_t>(n), 1)) << n;
  }
}

// n = 64 is classical; 65 one FFT level over the 64-term base; 1000 levels
// 128 … 1024. Work areas of exactly 5N words.
TEST(FFTinv64s, SeriesTimesInverseIsOne) {
  for (const LONG n : {1, 2, 7, 63, 64, 65, 127, 128, 129, 256, 1000, 1024, 1025}) {
    const Poly A = random_vector(static_cast<std::size_t>(n), kP, 40 + n);
    LONG N = 1;
    while (N < n) N *= 2;
    std::vector<LONG> W(static_cast<std::size_t>(5 * N));
    Poly B(static_cast<std::size_t>(n));
    FFTinv64s(A.data(), n, B.data(), W.data(), kP);
    EXPECT_EQ(low_product(A, B, static_cast<std::size_t>(n)), unit(static_cast<std::size_t>(n))) << n;
  }
}

// With n < N the result inverts the polynomial A[0..n−1] modulo x^N.
TEST(FFTpolinvmod64s, InvertsTheTruncatedSeriesToNTerms) {
  const LONG n = 100, N = 256;
  const Poly A = random_vector(n, kP, 9);
  std::vector<LONG> w(N), winv(N), S(2 * N);
  const LONG omega = getomega64s(kP, N);
  MakeW64(N, omega, w.data(), kP);
  MakeW64(N, modinv64s(omega, kP), winv.data(), kP);
  Poly B(N);
  FFTpolinvmod64s(A.data(), n, N, B.data(), w.data(), winv.data(), S.data(), kP);
  EXPECT_EQ(low_product(A, B, N), unit(N));
}

TEST(FFTinv64s, ZeroConstantTermSaysNoInverse) {
  Poly A = random_vector(300, kP, 3);
  A[0] = 0;
  std::vector<LONG> W(5 * 512), S(2 * 512);
  Poly B(300, 9);
  EXPECT_EQ(captured_stdout([&] { FFTinv64s(A.data(), 300, B.data(), W.data(), kP); }),
            "no inverse\n");
  EXPECT_EQ(B, Poly(300, 0));
  EXPECT_EQ(captured_stdout([&] { polinv64s(A.data(), 40, B.data(), S.data(), kP); }),
            "no inverse\n");
  const LONG omega = getomega64s(kP, 512);
  MakeW64(512, omega, W.data(), kP);
  MakeW64(512, modinv64s(omega, kP), W.data() + 512, kP);
  EXPECT_EQ(captured_stdout([&] {
              FFTpolinvmod64s(A.data(), 300, 512, B.data() , W.data(), W.data() + 512, S.data(), kP);
            }),
            "no inverse\n");
}

TEST(FFTinv64s, LargeInverse) {
  const LONG n = (1 << 18) + 3;
  const Poly A = random_vector(n, kP, 77);
  std::vector<LONG> W(5 * (1 << 19));
  Poly B(n);
  FFTinv64s(A.data(), n, B.data(), W.data(), kP);
  EXPECT_EQ(low_product(A, B, n), unit(n));
}

// ---------------------------------------------------------------------------
// Division.

// Checks the division layout of A / B: A = B·Q + R with deg R < deg B, the
// remainder's words above its degree zero, and the returned degree.
void expect_division(const Poly &A, const Poly &B, const Poly &out, int r) {
  const LONG db = static_cast<LONG>(B.size()) - 1;
  const Poly Q(out.begin() + db, out.end());
  Poly R(out.begin(), out.begin() + db);
  LONG deg = db - 1;
  while (deg >= 0 && R[deg] == 0) --deg;
  EXPECT_EQ(r, deg);
  Poly BQ = low_product(B, Q, A.size());
  for (std::size_t i = 0; i < A.size(); ++i) {
    if (i < R.size()) BQ[i] = ref_add(BQ[i], R[i]);
  }
  EXPECT_EQ(BQ, A);
}

// (db, dq): classical below 16 or below db·dq = 40000, fast above; the last
// two have dq >= m and need the 12m-word area.
TEST(FFTpoldiv64s, BothSidesOfTheSizeRuleGiveTheClassicalResult) {
  const LONG cases[][2] = {{15, 500}, {500, 15}, {199, 200}, {200, 200}, {16, 2500},
                           {100, 600}, {20, 2000}, {1000, 30}};
  for (const auto &c : cases) {
    const LONG db = c[0], da = c[0] + c[1];
    const Poly A = random_poly(da, 50 + da), B = random_poly(db, 60 + db);
    Poly fast = A, slow = A;
    const int r = FFTpoldiv64s(fast.data(), B.data(), da, db, kP);
    EXPECT_EQ(r, poldiv64s(slow.data(), B.data(), static_cast<int>(da), static_cast<int>(db), kP));
    EXPECT_EQ(fast, slow) << db << " " << c[1];
    expect_division(A, B, fast, r);
  }
}

// FFTpoldivinp64s with areas of exactly the stated sizes (8m words, 12m when
// dq >= m) across the fast path's range, so the sanitizers catch overruns.
TEST(FFTpoldivinp64s, AreasOfTheStatedSizesSuffice) {
  for (const LONG da : {255, 256, 257, 511, 512, 767, 1023, 1024, 1025}) {
    for (const LONG db : {16LL, 17LL, 40LL, 160LL, da / 2, da / 2 + 1, da - 170, da - 16}) {
      const LONG dq = da - db;
      if (classical_division(db, dq)) continue;
      LONG m = 1;
      while (2 * m <= da) m *= 2;
      std::vector<LONG> Q(static_cast<std::size_t>(4 * (dq + 1)));
      std::vector<LONG> W(static_cast<std::size_t>((dq >= m ? 12 : 8) * m));
      const Poly A = random_poly(da, da * 7 + db), B = random_poly(db, db);
      Poly out = A;
      const int r = FFTpoldivinp64s(out.data(), B.data(), da, db, Q.data(), W.data(), kP);
      expect_division(A, B, out, r);
    }
  }
}

TEST(FFTpoldiv64s, ExactDivisionOfAProductOfLinearFactors) {
  const LONG n = 700, k = 300;
  Poly roots(n);
  for (LONG i = 0; i < n; ++i) roots[i] = i + 1;
  Poly f(n + 1), g(k + 1), rest(n - k + 1);
  fastLambda(roots.data(), n, f.data(), kP);
  fastLambda(roots.data() + 200, k, g.data(), kP);  // the roots 201 … 500
  Poly others(roots.begin(), roots.begin() + 200);
  others.insert(others.end(), roots.begin() + 200 + k, roots.end());
  fastLambda(others.data(), n - k, rest.data(), kP);
  EXPECT_EQ(FFTpoldiv64s(f.data(), g.data(), n, k, kP), -1);
  EXPECT_EQ(Poly(f.begin() + k, f.end()), rest);
  EXPECT_EQ(Poly(f.begin(), f.begin() + k), Poly(k, 0));
}

TEST(FFTpoldiv64s, DividendOfLowerDegreeIsUntouched) {
  const Poly B = random_poly(300, 1);
  Poly A = random_poly(200, 2);
  const Poly before = A;
  EXPECT_EQ(FFTpoldiv64s(A.data(), B.data(), 200, 300, kP), 200);
  EXPECT_EQ(A, before);
}

// 2^19 by 2^18 (dq < m) and 2^18 + 2^17 by 2^16 (dq >= m), by evaluation.
// divide_in_chunks against the classical division, serially and on a pool
// of 4: one chunk (scratch to spare), a few, and the fewest words (chunks of
// one coefficient); a divisor that is not monic, an exact division (−1), a
// classical size and a dividend below the divisor (untouched).
TEST(divide_in_chunks, MatchesClassicalDivisionForAnyScratch) {
  struct Case {
    LONG da, db;
    bool exact;
  };
  const Case cases[] = {{3000, 1000, false}, {2500, 2000, false}, {4000, 1500, true},
                        {40, 30, false},     {500, 600, false}};
  with_exec(4, [&](const Exec &) {
    for (const FastExec &x : {kSerialFastExec, fast_exec_on_pool()}) {
      for (const Case &c : cases) {
        Poly B = random_vector(static_cast<std::size_t>(c.db + 1), kP, 50);
        B.back() = B.back() == 0 ? 7 : B.back();
        Poly A = random_vector(static_cast<std::size_t>(c.da + 1), kP, 51);
        if (c.exact) {
          const Poly Q = random_vector(static_cast<std::size_t>(c.da - c.db + 1), kP, 52);
          polmul64s(B.data(), Q.data(), A.data(), static_cast<int>(c.db),
                    static_cast<int>(c.da - c.db), kP);
        }
        Poly want = A;
        const LONG degree = c.da < c.db ? c.da
                                        : poldiv64s(want.data(), B.data(), static_cast<int>(c.da),
                                                    static_cast<int>(c.db), kP);
        const LONG fewest = chunk_division_scratch(x, c.db, 1);
        for (const LONG words : {chunk_division_scratch(x, c.db, c.da + 1), fewest + c.da, fewest}) {
          SCOPED_TRACE(::testing::Message() << "da " << c.da << ", db " << c.db << ", words "
                                            << words << ", on a pool " << x.exec.parallel());
          Poly got = A, S(static_cast<std::size_t>(words));
          EXPECT_EQ(divide_in_chunks(x, got.data(), c.da, B.data(), c.db, S.data(), words, kP),
                    c.exact ? -1 : degree);
          EXPECT_EQ(got, want);
        }
      }
    }
  });
}

TEST(FFTpoldiv64s, LargeDivisionsAgreeWithEvaluation) {
  const LONG cases[][2] = {{1 << 18, 1 << 18}, {1 << 16, (1 << 18) + (1 << 17) - (1 << 16)}};
  for (const auto &c : cases) {
    const LONG db = c[0], da = c[0] + c[1];
    const Poly A = random_poly(da, 5), B = random_poly(db, 6);
    Poly out = A;
    const int r = FFTpoldiv64s(out.data(), B.data(), da, db, kP);
    EXPECT_LT(r, db);
    for (const LONG x : random_vector(3, kP, 8)) {
      const LONG q = horner(out.data() + db, da - db, x);
      const LONG rem = horner(out.data(), db - 1, x);
      EXPECT_EQ(horner(A, x), ref_add(ref_mul(horner(B, x), q, kP), rem));
    }
  }
}

// ---------------------------------------------------------------------------
// Product tree.

Poly naive_lambda(const Poly &roots) {
  Poly L{1};
  for (const LONG r : roots) {
    Poly next(L.size() + 1, 0);
    for (std::size_t i = 0; i < L.size(); ++i) {
      next[i + 1] = ref_add(next[i + 1], L[i]);
      next[i] = ref_sub(next[i], ref_mul(r, L[i], kP));
    }
    L = next;
  }
  return L;
}

Poly tree(const Poly &roots) {
  Poly L(roots.size() + 1, -1);
  fastLambda(roots.data(), static_cast<LONG>(roots.size()), L.data(), kP);
  return L;
}

// Leaves (<= 15), classical nodes (16 … 199), FFT nodes from 200, the split
// FFT at 256 and 512 roots; zero and repeated roots among random ones.
TEST(fastLambda, MatchesNaiveProductOfLinearFactors) {
  for (const LONG n : {0, 1, 2, 15, 16, 17, 199, 200, 256, 400, 512, 1000}) {
    Poly roots = random_vector(static_cast<std::size_t>(n), kP, 90 + n);
    if (n > 2) {
      roots[1] = 0;
      roots[2] = roots[0];
    }
    EXPECT_EQ(tree(roots), naive_lambda(roots)) << n;
  }
  EXPECT_EQ(tree({5, 5}), (Poly{25, kP - 10, 1}));
  EXPECT_EQ(tree({0}), (Poly{0, 1}));
}

// The tree area laid out by treemulspace, every root count over a range
// (exact-size output, checked at random points).
TEST(fastLambda, EveryNodeShapeFitsTheTreeArea) {
  const LONG top = testing::small_sizes() ? 300 : 1100;
  const Poly xs = random_vector(2, kP, 1);
  for (LONG n = 16; n <= top; ++n) {
    const Poly roots = random_vector(static_cast<std::size_t>(n), kP, n);
    const Poly L = tree(roots);
    for (const LONG x : xs) {
      LONG v = 1;
      for (const LONG r : roots) v = ref_mul(v, ref_sub(x, r), kP);
      ASSERT_EQ(horner(L, x), v) << n;
    }
  }
}

TEST(treemulspace, SpaceFormula) {
  EXPECT_EQ(treemulspace(15, 16), 16);
  EXPECT_EQ(treemulspace(16, 16), 18);
  EXPECT_EQ(treemulspace(1000, 16), 1152);
  EXPECT_EQ(treemulspace(0, 16), 1);
}

// For the roots 1 … n: L[n] = 1, L[n−1] = −n(n+1)/2, L[0] = (−1)^n·n!.
void expect_closed_forms(LONG n) {
  Poly roots(static_cast<std::size_t>(n));
  for (LONG i = 0; i < n; ++i) roots[i] = i + 1;
  const Poly L = tree(roots);
  LONG fact = 1;
  for (LONG i = 1; i <= n; ++i) fact = ref_mul(fact, i, kP);
  EXPECT_EQ(L[n], 1);
  EXPECT_EQ(L[n - 1], kP - static_cast<LONG>((static_cast<unsigned __int128>(n) * (n + 1) / 2) % kP));
  EXPECT_EQ(L[0], n % 2 == 0 ? fact : kP - fact);
}

TEST(fastLambda, ClosedFormsForTheRootsOneToN) {
  for (const LONG n : {1, 15, 16, 200, 1000, 4097}) expect_closed_forms(n);
}

TEST(fastLambda, LargeTreeClosedFormsAndEvaluation) {
  expect_closed_forms(1 << 18);
  const LONG n = (1 << 18) + 5;
  const Poly roots = random_vector(n, kP, 4);
  const Poly L = tree(roots);
  for (const LONG x : random_vector(2, kP, 5)) {
    LONG v = 1;
    for (const LONG r : roots) v = ref_mul(v, ref_sub(x, r), kP);
    EXPECT_EQ(horner(L, x), v);
  }
}

// ---------------------------------------------------------------------------
// Taylor shift.

enum class Method { kFactorial, kPowers, kRadix };
void shift(Method method, Poly &f, LONG a) {
  const LONG d = static_cast<LONG>(f.size()) - 1;
  switch (method) {
    case Method::kFactorial: changebase3(f.data(), d, a, kP); break;
    case Method::kPowers: changebase2(f.data(), d, a, kP); break;
    case Method::kRadix: changebase(f.data(), d, a, kP); break;
  }
}
constexpr Method kMethods[] = {Method::kFactorial, Method::kPowers, Method::kRadix};

// The three methods agree, f(a) is the new constant, and shifting back by
// p − a restores f; d = 2999 / 3000 are the two sides of the factorial cut.
TEST(changebase, ThreeMethodsAgreeAndShiftBackRestores) {
  const LONG a = 1234567890123456789LL % kP;
  for (const LONG d : {0, 1, 2, 3, 15, 16, 17, 63, 64, 65, 100, 129, 1000, 2999, 3000, 3001}) {
    const Poly f = random_poly(d, 300 + d);
    Poly g[3] = {f, f, f};
    for (int k = 0; k < 3; ++k) shift(kMethods[k], g[k], a);
    EXPECT_EQ(g[0], g[1]) << d;
    EXPECT_EQ(g[0], g[2]) << d;
    EXPECT_EQ(g[0][0], horner(f, a)) << d;
    for (int k = 0; k < 3; ++k) {
      shift(kMethods[k], g[k], kP - a);
      EXPECT_EQ(g[k], f) << d << " method " << k;
    }
  }
}

// x^d shifted by a: the binomial coefficients C(d, k)·a^(d−k).
TEST(changebase, PowerOfXGivesBinomialCoefficients) {
  const LONG a = 987654321;
  for (const LONG d : {1, 5, 64, 100, 3000}) {
    Poly expect(static_cast<std::size_t>(d + 1));
    LONG binom = 1;  // C(d, k)
    for (LONG k = 0; k <= d; ++k) {
      expect[k] = ref_mul(binom, ref_pow(a, d - k), kP);
      binom = ref_mul(ref_mul(binom, d - k, kP), ref_inv(k + 1), kP);
    }
    for (const Method method : kMethods) {
      Poly f(static_cast<std::size_t>(d + 1), 0);
      f[d] = 1;
      shift(method, f, a);
      EXPECT_EQ(f, expect) << d;
    }
  }
}

TEST(changebase, ZeroShiftAndLinearCase) {
  for (const Method method : kMethods) {
    for (const LONG d : {1, 40, 3000}) {
      Poly f = random_poly(d, d);
      const Poly before = f;
      shift(method, f, 0);
      EXPECT_EQ(f, before);
    }
    Poly lin{5, 7};
    shift(method, lin, 3);
    EXPECT_EQ(lin, (Poly{26, 7}));
  }
}

// The roots 1 … n of f move to 1 − a, …, n − a.
TEST(changebase3, ShiftedProductOfLinearFactorsHasShiftedRoots) {
  const LONG n = 3500, a = 42;
  Poly roots(n);
  for (LONG i = 0; i < n; ++i) roots[i] = i + 1;
  Poly f = tree(roots);
  changebase3(f.data(), n, a, kP);
  for (const LONG r : {1LL, 2LL, 41LL, 42LL, 43LL, 1000LL, n}) {
    EXPECT_EQ(horner(f, ref_sub(r, a)), 0) << r;
  }
}

// The pieces of changebase3 over cut ranges, each run from its own start
// values and the last first, against their definitions.
TEST(changebase3, PiecesFromTheirStartValues) {
  const recint R = recip1(kP);
  const LONG d = 40, a = 987654321;
  Poly fact(d + 1, 1), inv(d + 1);  // i!, 1/i!
  for (LONG i = 1; i <= d; ++i) fact[i] = ref_mul(fact[i - 1], i, kP);
  for (LONG i = 0; i <= d; ++i) inv[i] = ref_inv(fact[i]);
  const Poly f0 = random_poly(d, 7), G = random_vector(2 * d + 1, kP, 8);
  Poly f = f0, E(d + 1), u(d + 1);
  const std::vector<LONG> cuts = {0, 1, 13, 14, 40, 41};
  for (std::size_t c = cuts.size() - 1; c > 0; --c) {
    const LONG i0 = cuts[c - 1], i1 = cuts[c], from = std::max(i0, LONG{1});
    EXPECT_EQ(shiftweight64s(f.data(), from, i1, fact[from - 1], R), fact[i1 - 1]);
    shiftseries64s(E.data(), d, a, i0, i1, ref_pow(a, i0), inv[i1 - 1], R);
    shiftunweight64s(G.data(), d, i0, i1, inv[i1 - 1], u.data(), R);
  }
  for (LONG i = 0; i <= d; ++i) {
    EXPECT_EQ(f[i], ref_mul(f0[i], fact[i], kP)) << i;
    EXPECT_EQ(E[d - i], ref_mul(ref_pow(a, i), inv[i], kP)) << i;
    EXPECT_EQ(u[i], ref_mul(G[d + i], inv[i], kP)) << i;
  }
}

TEST(changebase2, ZeroTopCoefficientReportsDegreeBug) {
  Poly f = random_poly(100, 1);
  f[100] = 0;
  Poly lower(f.begin(), f.end() - 1);
  const std::string line = "recbase2 degree bug\n";
  const std::string out = captured_stdout([&] { changebase2(f.data(), 100, 77, kP); });
  const int k = count_lines(out, line);
  EXPECT_GE(k, 1);
  std::string only_that_line;
  for (int i = 0; i < k; ++i) only_that_line += line;
  EXPECT_EQ(out, only_that_line);
  changebase2(lower.data(), 99, 77, kP);
  lower.push_back(0);
  EXPECT_EQ(f, lower);
}

TEST(makepowers, TablesOfPowersAndDivisors) {
  const LONG a = 3;
  Poly T(static_cast<std::size_t>(divisorsspace(128)), -1);
  makepowers(a, 128, T.data(), kP);
  // (x + 3)^128 at the start, then (x + 3)^64, … , (x + 3): each checked at x = 2.
  LONG offset = 0;
  for (LONG e = 128; e >= 1; e /= 2) {
    EXPECT_EQ(horner(T.data() + offset, e, 2), ref_pow(5, e)) << e;
    EXPECT_EQ(T[offset + e], 1);
    offset += e + 1;
  }
  EXPECT_EQ(offset, static_cast<LONG>(T.size()));
  makedivisors(a, 128, T.data(), kP);
  EXPECT_EQ(horner(T.data(), 128, 2), 1);  // (2 − 3)^128
  Poly D(2);
  makedivisors(0, 1, D.data(), kP);
  EXPECT_EQ(D, (Poly{0, 1}));
  makedivisors(a, 1, D.data(), kP);
  EXPECT_EQ(D, (Poly{kP - 3, 1}));
  EXPECT_EQ(divisorsspace(0), 0);
  EXPECT_EQ(divisorsspace(1), 2);
  EXPECT_EQ(divisorsspace(8), 19);
  EXPECT_EQ(divisorsspace(1024), 2058);
}

TEST(polrev64s, ReversesInPlace) {
  Poly A{1, 2, 3, 4, 5};
  polrev64s(A.data(), 4);
  EXPECT_EQ(A, (Poly{5, 4, 3, 2, 1}));
  polrev64s(A.data(), 3);
  EXPECT_EQ(A, (Poly{2, 3, 4, 5, 1}));
  polrev64s(A.data(), -1);
  polrev64s(A.data(), 0);
  EXPECT_EQ(A, (Poly{2, 3, 4, 5, 1}));
}

TEST(changebase, LargeShiftsAgree) {
  const LONG d = (1 << 18) + 1, a = 31415926535LL;
  const Poly f = random_poly(d, 12);
  Poly g[3] = {f, f, f};
  for (int k = 0; k < 3; ++k) shift(kMethods[k], g[k], a);
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[0], g[2]);
  EXPECT_EQ(g[0][0], horner(f, a));
  const LONG x = 271828;
  EXPECT_EQ(horner(g[0], x), horner(f, ref_add(x, a)));
  shift(Method::kFactorial, g[0], kP - a);
  EXPECT_EQ(g[0], f);
}

// ---------------------------------------------------------------------------
// Failure lines.

// 4 does not divide 7 − 1: no root of unity of order 4 modulo 7.
TEST(FastpolyDeathTest, TransformSizeNotDividingPMinusOne) {
  const LONG p = 7;
  Poly A{1, 2}, B{3, 4, 5}, D(4);
  std::vector<LONG> W(12);
  EXPECT_FAILS_WITH_LINE(FFTmul64s(A.data(), B.data(), D.data(), 1, 2, W.data(), p),
                         "^omega does not exist: dc=3  n=4\n$");
  Poly S{1, 2, 3};
  std::vector<LONG> V(20);
  EXPECT_FAILS_WITH_LINE(FFTinv64s(S.data(), 3, D.data(), V.data(), p),
                         "^omega does not exist  n=4\n$");
}

TEST(FastpolyDeathTest, DivisorOfNegativeDegree) {
  Poly A = random_poly(10, 1), B{1};
  EXPECT_FAILS_WITH_LINE(FFTpoldiv64s(A.data(), B.data(), 10, -1, kP), "^division by zero\n$");
  EXPECT_FAILS_WITH_LINE(FFTpoldivinp64s(A.data(), B.data(), 10, -1, nullptr, nullptr, kP),
                         "^division by zero\n$");
}

// Requests of 2^48 bytes and more fail in any address space; the inputs are
// never read because the allocation comes first. The sanitizers' allocator
// stops such requests itself, so this runs only without them.
TEST(FastpolyDeathTest, AllocationFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer allocator reports oversized requests itself";
#endif
  const LONG huge = LONG{1} << 45;
  Poly A{1, 2}, D(4);
  const char *line = "^array64s: malloc failed\n$";
  EXPECT_FAILS_WITH_LINE(FFTpolmul64s(A.data(), A.data(), D.data(), huge, huge, kP), line);
  EXPECT_FAILS_WITH_LINE(fastLambda(A.data(), huge, D.data(), kP), line);
  EXPECT_FAILS_WITH_LINE(FFTpoldiv64s(A.data(), A.data(), huge, huge / 2, kP), line);
  EXPECT_FAILS_WITH_LINE(changebase2(A.data(), huge, 1, kP), line);
  EXPECT_FAILS_WITH_LINE(changebase(A.data(), huge, 1, kP), line);
  EXPECT_FAILS_WITH_LINE(makepowers(1, huge * 2, D.data(), kP), line);
}

}  // namespace
}  // namespace graeffe
