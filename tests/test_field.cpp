// Field arithmetic: the reciprocal record and product against 128-bit
// remainders, the sign-mask operations, inverse, powering, the generator, and
// primitive elements and roots of unity.
#include <csignal>

#include "test_util.h"

using namespace graeffe;
using graeffe::testing::kP;
using graeffe::testing::ref_mul;

namespace {

constexpr LONG kPrime63 = 9223372036854775783LL;  // 2^63 − 25, the largest prime below 2^63

// recip1 shifts the modulus left by s until bit 63 is set, stores the result as d0, and takes v =
// floor((2^128 − 1)/d0) − 2^64. For modulus 1, s = 63 and d0 = 2^63, so the quotient is 2^65 − 1
// and v is 2^64 − 1, a word of all ones.
TEST(Recip, KnownRecords) {
  const recint r = recip1(kP);
  EXPECT_EQ(r.s, 1u);
  EXPECT_EQ(r.v, 0x78a4c8178a4c8174ULL);
  EXPECT_EQ(r.d0, 0xae00000000000002ULL);
  EXPECT_EQ(r.d1, 0xae00000000000002ULL);

  const recint one = recip1(1);
  EXPECT_EQ(one.s, 63u);
  EXPECT_EQ(one.d0, 1ULL << 63);
  EXPECT_EQ(one.v, ~0ULL);

  const UINT64 top = 0xfffffffffffffffbULL;  // bit 63 set: no shift
  const recint t = recip1(top);
  EXPECT_EQ(t.s, 0u);
  EXPECT_EQ(t.d0, top);
}

TEST(Recip, ZeroModulusRaisesArithmeticFault) {
  EXPECT_ARITHMETIC_FAULT(recip1(0));
}

// The operand pairs mulrec64 accepts: a·b < m·2^64 and b·2^s < 2^64.
bool in_contract(UINT64 a, UINT64 b, UINT64 m, recint R) {
  // The high word of a·b is below m exactly when a·b < m·2^64. Both factors are widened before the
  // multiplication and the shift, so bits above 64 are seen rather than lost. Any b ≤ m meets both
  // conditions, even when a is the largest word.
  return (static_cast<unsigned __int128>(a) * b >> 64) < m &&
         (static_cast<unsigned __int128>(b) << R.s) >> 64 == 0;
}

// mulrec64 must equal the exact remainder for every operand pair allowed by
// its contract, fully reduced, for small, typical and extreme moduli. The
// final correction matters only when a·b is large against m·2^s: small
// moduli with first operands over the full 64 bits (257, 65537) reach it.
TEST(Mulrec, AgreesWithExactRemainder) {
  // The list runs from a shift of 62 for 3 down to 0 for the last entry, whose top bit is already
  // set.
  const UINT64 moduli[] = {3, 5, 257, 65537, 0xc0000001ULL, 0x280000000000001ULL,
                           static_cast<UINT64>(kP), static_cast<UINT64>(kPrime63),
                           0xffffffffffffffc5ULL};
  std::mt19937_64 gen(42);
  for (const UINT64 m : moduli) {
    const recint R = recip1(m);
    // The first operand need not be reduced, hence m and the two largest words. With b = m the
    // product is a multiple of m, so the result must be 0 and not m.
    const UINT64 extremes_a[] = {0, 1, m - 1, m, ~0ULL, ~0ULL - 1};
    const UINT64 extremes_b[] = {0, 1, m - 1, m};
    for (const UINT64 a : extremes_a) {
      for (const UINT64 b : extremes_b) {
        if (!in_contract(a, b, m, R)) {
          continue;
        }
        const UINT64 want = static_cast<UINT64>(static_cast<unsigned __int128>(a) * b % m);
        EXPECT_EQ(mulrec64(a, b, R), want) << "m=" << m << " a=" << a << " b=" << b;
      }
    }
    for (int i = 0; i < 20000; i++) {
      const UINT64 a = gen();
      const UINT64 b = gen() % m;
      if (!in_contract(a, b, m, R)) {
        continue;
      }
      const UINT64 want = static_cast<UINT64>(static_cast<unsigned __int128>(a) * b % m);
      // ASSERT stops the test at the first mismatch, so a broken reduction does not print up to
      // 20000 failures for each modulus.
      ASSERT_EQ(mulrec64(a, b, R), want) << "m=" << m << " a=" << a << " b=" << b;
    }
  }
}

TEST(Mulrec, KnownValuesModP) {
  const recint R = recip1(kP);
  const UINT64 p = static_cast<UINT64>(kP);
  EXPECT_EQ(mulrec64(~0ULL, p - 1, R),
            static_cast<UINT64>(static_cast<unsigned __int128>(~0ULL) * (p - 1) % p));
  std::mt19937_64 gen(7);
  for (int i = 0; i < 1000; i++) {
    // Every product here is a multiple of p, so a result of p would betray a skipped final
    // subtraction.
    EXPECT_EQ(mulrec64(gen(), p, R), 0u);
  }
  EXPECT_EQ(mulrec64(0, 12345, R), 0u);
  // p − 1 is −1 modulo p, and its square is 1.
  EXPECT_EQ(mulmod64(p - 1, p - 1, p), 1u);
}

// The product by a fixed factor with its quotient: for any 64-bit x the lazy
// form is congruent to x·w and below 2m, the reduced one the exact remainder,
// up to the largest prime below 2^63 (where 2m is just below 2^64).
TEST(FixedFactor, LazyProductBelowTwiceTheModulusAndReducedExact) {
  std::mt19937_64 gen(11);
  for (const UINT64 m : {UINT64{3}, UINT64{65537}, static_cast<UINT64>(kP),
                         static_cast<UINT64>(kPrime63)}) {
    const UINT64 xs[] = {0, 1, m - 1, m, 2 * m - 1, ~0ULL, ~0ULL - m};
    const UINT64 ws[] = {0, 1, m - 1, m / 2};
    for (int i = 0; i < 2000; i++) {
      const UINT64 x = i < 28 ? xs[i % 7] : gen();
      const FixedFactor f(i < 28 ? ws[i / 7] : gen() % m, m);
      const UINT64 want = static_cast<UINT64>(static_cast<unsigned __int128>(x) * f.w % m);
      const UINT64 lazy = f.lazy(x, m);
      ASSERT_LT(lazy, 2 * m) << "m=" << m << " x=" << x << " w=" << f.w;
      ASSERT_EQ(lazy % m, want) << "m=" << m << " x=" << x << " w=" << f.w;
      ASSERT_EQ(f.reduced(x, m), want) << "m=" << m << " x=" << x << " w=" << f.w;
    }
  }
}

// Each operand lies below its modulus and each sum or difference must come back in the same range.
// Even for kP the plain sum (p − 1) + (p − 1) exceeds 2^63 − 1, so an addition has to bring in the
// modulus before it can overflow. A negated 0 must stay 0 and not become p.
TEST(SignMask, AddSubNeg) {
  struct Case {
    const char *what;
    LONG got, want;
  };
  // The calls run while this array is being built, so all results exist before the first
  // comparison.
  const Case cases[] = {
      {"add top", add64s(kP - 1, kP - 1, kP), kP - 2},
      {"fftadd top", fftadd64s(kP - 1, kP - 1, kP), kP - 2},
      {"add wrap to 0", add64s(kP - 1, 1, kP), 0},
      {"sub below 0", sub64s(0, 1, kP), kP - 1},
      {"fftsub below 0", fftsub64s(0, 1, kP), kP - 1},
      {"sub equal", sub64s(5, 5, kP), 0},
      {"neg 0", neg64s(0, kP), 0},
      {"fftneg 0", fftneg64s(0, kP), 0},
      {"neg 1", neg64s(1, kP), kP - 1},
      {"fftneg 1", fftneg64s(1, kP), kP - 1},
      {"add32 top", fftadd32s(0x7ffffffe, 0x7ffffffe, 0x7fffffff), 0x7ffffffd},
      {"add32 small", fftadd32s(1, 2, 5), 3},
      {"mod negative", fftmod64s(-7, 3), -1},
      {"min", fftmin64s(-3, 2), -3},
      {"min32", min32s(4, -1), -1},
      {"max32", max32s(4, -1), 4},
      // The largest prime below 2^63: a − m + b and a − b must not overflow.
      {"add 2^63-25", add64s(kPrime63 - 1, kPrime63 - 2, kPrime63), kPrime63 - 3},
      {"sub 2^63-25", sub64s(0, kPrime63 - 1, kPrime63), 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.got, c.want) << c.what;
  }
}

TEST(Inverse, TableAndRandom) {
  // A result of 0 means that no inverse exists, as for 0 modulo p or for 2 modulo 4, where the gcd
  // is 2. Modulus 0 follows the same gcd rule: gcd(1, 0) = 1 gives 1, while gcd(5, 0) = 5 gives 0.
  EXPECT_EQ(modinv64s(1, kP), 1);
  EXPECT_EQ(modinv64s(kP - 1, kP), kP - 1);
  EXPECT_EQ(modinv64s(0, kP), 0);
  EXPECT_EQ(modinv64s(2, 4), 0);
  EXPECT_EQ(modinv64s(1, 0), 1);
  EXPECT_EQ(modinv64s(5, 0), 0);
  for (const LONG m : {kP, kPrime63, LONG{0xc0000001}, LONG{7}}) {
    for (const LONG a : graeffe::testing::random_vector(200, m, 3)) {
      if (a == 0) {
        continue;
      }
      const LONG inv = modinv64s(a, m);
      // The range is checked apart from the product, because inv + m or inv − m would also
      // multiply to 1 modulo m.
      ASSERT_GE(inv, 0);
      ASSERT_LT(inv, m);
      ASSERT_EQ(ref_mul(a, inv, m), 1) << "a=" << a << " m=" << m;
    }
  }
}

TEST(Power, TableAndAgreement) {
  // An exponent of zero or below gives 1, even for base 0, and a negative base is first taken
  // modulo p.
  EXPECT_EQ(powmod64s(0, 0, kP), 1);
  EXPECT_EQ(powmod64s(12345, -3, kP), 1);
  EXPECT_EQ(powmod64s(-1, 1, kP), kP - 1);
  const LONG two64 = static_cast<LONG>((static_cast<unsigned __int128>(1) << 64) % static_cast<UINT64>(kP));
  EXPECT_EQ(powmod64s(2, 64, kP), two64);
  // Fermat: a^(p−1) = 1, and the reciprocal form agrees with the division form.
  const recint R = recip1(kP);
  for (const LONG a : graeffe::testing::random_vector(50, kP, 11)) {
    if (a != 0) {
      EXPECT_EQ(powmod64s(a, kP - 1, kP), 1);
    }
    // The shift keeps the exponent shorter than the base, below 2^43 for a value below p.
    const LONG e = a >> 20;
    EXPECT_EQ(powmodP64s(a, e, kP, R), powmod64s(a, e, kP));
    // a − p is congruent to a, so the reciprocal form must accept a negative base and return the
    // same power.
    EXPECT_EQ(powmodP64s(a - kP, e, kP, R), powmod64s(a, e, kP));
  }
}

TEST(Generator, PublishedDraws) {
  // The generator keeps its state in the globals seed and mult, so both are set before drawing.
  // The expected values depend on the order of the calls, since each draw continues from the seed
  // the previous one left.
  seed = 1;
  mult = 0x5851f42d4c957f2bULL;
  EXPECT_EQ(rand64s(kP), 3182068111399962604LL);
  EXPECT_EQ(seed, 0x0717c7eccf39b139ULL);
  EXPECT_EQ(rand64s(kP), 526679149522303153LL);
  EXPECT_EQ(rand64s(kP), 2768299290444883291LL);

  // Only the seed is reset here; the multiplier is still the one in use above.
  seed = 1;
  const LONG tens[] = {4, 6, 1, 7, 9, 8, 2, 5, 6, 5};
  for (const LONG want : tens) {
    EXPECT_EQ(rand64s(10), want);
  }

  // With both globals 0 the draws stay at 0. The test leaves the generator in this condition, so
  // code that draws afterwards must set its own values.
  seed = 0;
  mult = 0;
  EXPECT_EQ(rand64s(kP), 0);
  EXPECT_EQ(rand64s(kP), 0);
}

TEST(Primitive, FactorTable) {
  // The expected lists hold distinct primes in ascending order without multiplicity: 360 =
  // 2^3·3^2·5 gives 2, 3, 5, and 1 gives an empty list.
  struct Case {
    LONG n;
    std::vector<LONG> factors;
  };
  const Case cases[] = {
      {1, {}}, {2, {2}}, {97, {97}}, {LONG{1} << 62, {2}}, {kP - 1, {2, 3, 29}}, {360, {2, 3, 5}},
      {kPrime63 - 1, {2, 3, 17, 23, 319279, 456065899}},
  };
  for (const Case &c : cases) {
    // Thirty slots are ample, because the product of the first 16 primes already exceeds 2^63.
    // Only the first k entries are written, so the comparison stops there.
    LONG F[30];
    const int k = ifactor64s(c.n, F);
    EXPECT_EQ(std::vector<LONG>(F, F + k), c.factors) << "n=" << c.n;
  }
}

// The table answers must be what the general search finds.
TEST(Primitive, KnownPrimesMatchSearch) {
  const LONG primes[] = {0x280000000000001LL, kP, 0x1c000001LL, 0xc0000001LL};
  const LONG answers[] = {6, 5, 3, 5};
  for (int i = 0; i < 4; i++) {
    const LONG p = primes[i];
    EXPECT_EQ(getprimelem64s(p), answers[i]);
    LONG F[30];
    const int k = ifactor64s(p - 1, F);
    // Counting up from 2 makes g the smallest primitive element, which is what the expected
    // answers are. The loop ends because every prime has one.
    LONG g = 2;
    while (!isprimitive64s(g, F, k, p)) {
      g++;
    }
    EXPECT_EQ(g, answers[i]) << "p=" << p;
  }
  EXPECT_EQ(getprimelem64s(3), 2);
  EXPECT_EQ(getprimelem64s(7), 3);
  EXPECT_EQ(getprimelem64s(2), 2);
  // With an empty factor list there is nothing to test and the answer is 1, although 4 has order 3
  // modulo 7. The result is only as good as the list the caller passes.
  EXPECT_EQ(isprimitive64s(4, nullptr, 0, 7), 1);
}

TEST(Primitive, RootsOfUnity) {
  struct Case {
    LONG n, omega;
  };
  // A root of order n exists only if n divides p − 1 = 87·2^56. That holds for 87 and 2^56 but not
  // for 5 or 2^57, which therefore give 0.
  const Case cases[] = {
      {1, 1},
      {2, kP - 1},
      {4, 3535696464747417002LL},
      {8, 3508451148147453925LL},
      {LONG{1} << 56, 4467632415761384939LL},
      {3, 6019536454011682988LL},
      {87, 995220287551612866LL},
      {5, 0},
      {LONG{1} << 57, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(getomega64s(kP, c.n), c.omega) << "n=" << c.n;
  }
  // Exact order for a prime outside the table (found by search): 2^63 − 25.
  const LONG w = getomega64s(kPrime63, 6);
  // w^6 = 1 alone would also allow orders 1, 2 and 3. Each of these divides 2 or 3, so the two
  // inequalities below leave exactly 6.
  EXPECT_EQ(powmod64s(w, 6, kPrime63), 1);
  EXPECT_NE(powmod64s(w, 2, kPrime63), 1);
  EXPECT_NE(powmod64s(w, 3, kPrime63), 1);
}

}  // namespace
