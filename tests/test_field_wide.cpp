// Two- and four-word arithmetic against independent references: 128-bit
// compiler arithmetic, a schoolbook product on 32-bit digits and a bit-by-bit
// restoring division.
#include <array>
#include <csignal>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "test_util.h"

namespace graeffe {
namespace {

using u128 = unsigned __int128;
using W2 = std::array<UINT64, 2>;
using W4 = std::array<UINT64, 4>;

constexpr UINT64 kOnes = ~UINT64{0};
// A high word with this bit set needs no normalisation shift.
constexpr UINT64 kTop = UINT64{1} << 63;

// Words are stored least significant first, so {0, 1} stands for 2^64.
u128 join(const W2 &a) { return (static_cast<u128>(a[1]) << 64) | a[0]; }
W2 split(u128 x) { return {static_cast<UINT64>(x), static_cast<UINT64>(x >> 64)}; }

// ---------------------------------------------------------------------------
// References.

using Digits = std::array<UINT64, 8>;  // 32-bit digits, least significant first

// Each 32-bit digit sits in a 64-bit word, which leaves the upper half free for carries in the
// reference loops.
Digits to_digits(const W4 &a) {
  Digits d{};
  for (int i = 0; i < 4; i++) {
    d[2 * i] = a[i] & 0xffffffff;
    d[2 * i + 1] = a[i] >> 32;
  }
  return d;
}

// The digits must already be below 2^32, since a larger low digit would run into its neighbour
// under the OR.
W4 from_digits(const Digits &d) {
  W4 a{};
  for (int i = 0; i < 4; i++) {
    a[i] = d[2 * i] | (d[2 * i + 1] << 32);
  }
  return a;
}

W4 widen(const W2 &a) { return {a[0], a[1], 0, 0}; }

// a + sign·b mod 2^256, digit by digit.
W4 ref_addsub(const W4 &a, const W4 &b, int sign) {
  const Digits x = to_digits(a), y = to_digits(b);
  Digits z{};
  UINT64 c = 0;  // carry, or borrow
  for (int i = 0; i < 8; i++) {
    // For a subtraction the difference wraps when it is negative. It is never below −2^32, so bit
    // 63 is then set and serves as the borrow: 0 − 1 gives digit 0xffffffff and borrow 1.
    const UINT64 t = sign > 0 ? x[i] + y[i] + c : x[i] - y[i] - c;
    z[i] = t & 0xffffffff;
    c = sign > 0 ? t >> 32 : t >> 63;
  }
  return from_digits(z);
}

// The full product of two two-word numbers, schoolbook on 32-bit digits.
W4 ref_mul(const W2 &a, const W2 &b) {
  const Digits x = to_digits(widen(a)), y = to_digits(widen(b));
  Digits z{};
  // Four digits of each factor are enough, because widen leaves the upper four zero.
  for (int i = 0; i < 4; i++) {
    UINT64 carry = 0;
    for (int j = 0; j < 4; j++) {
      // This cannot overflow: with every term at its largest, (2^32 − 1)^2 + 2·(2^32 − 1) is
      // exactly 2^64 − 1.
      const UINT64 t = x[i] * y[j] + z[i + j] + carry;
      z[i + j] = t & 0xffffffff;
      carry = t >> 32;
    }
    // Earlier rows reach only up to z[i + 3], so this digit is still zero and can be assigned
    // instead of added to.
    z[i + 4] = carry;
  }
  return from_digits(z);
}

// Quotient (4 words) and remainder of a by b != 0, one bit at a time.
std::pair<W4, W2> ref_divmod(const W4 &a, const W2 &b) {
  const u128 d = join(b);
  u128 rem = 0;
  W4 q{};
  for (int i = 255; i >= 0; i--) {
    // rem < d holds before each step, so the doubled remainder is below 2d and one subtraction is
    // enough. If the bit shifted out was 1, the true value exceeds any 128-bit d, and the
    // subtraction modulo 2^128 still gives the right remainder.
    const bool overflow = (rem >> 127) != 0;  // the shifted remainder has 129 bits
    rem = (rem << 1) | ((a[i / 64] >> (i % 64)) & 1);
    if (overflow || rem >= d) {
      rem -= d;
      q[i / 64] |= UINT64{1} << (i % 64);
    }
  }
  return {q, split(rem)};
}

// ---------------------------------------------------------------------------
// Operands biased towards the words and digits where carries, borrows and
// quotient corrections happen.

class Operands {
 public:
  explicit Operands(std::uint64_t seed_value) : gen_(seed_value) {}

  // The two halves are drawn separately, so a special digit can meet any other digit within a
  // word.
  UINT64 word() { return digit() | (digit() << 32); }
  W2 two() { return {word(), word()}; }
  W4 four() { return {word(), word(), word(), word()}; }
  // A non-zero two-word number of random length.
  W2 nonzero_two() {
    for (;;) {
      // Shifting by 0 to 127 bits varies the length of the number. A shift that leaves zero is
      // thrown away and drawn again.
      const u128 x = join(two()) >> (gen_() % 128);
      if (x != 0) {
        return split(x);
      }
    }
  }
  // Uniform below m, or one of the extremes 0, 1, m − 1.
  u128 below(u128 m) {
    // m must not be zero. For m = 1 each branch gives 0, which is why the second one returns 1 % m
    // and not plain 1.
    switch (gen_() % 8) {
      case 0:
        return 0;
      case 1:
        return 1 % m;
      case 2:
        return m - 1;
      default:
        return join(two()) % m;
    }
  }

 private:
  UINT64 digit() {
    // Five draws in eight return a fixed digit at the edge of a carry, a borrow or the sign bit;
    // the other three are random.
    switch (gen_() % 8) {
      case 0:
        return 0;
      case 1:
        return 0xffffffff;
      case 2:
        return 0x80000000;
      case 3:
        return 0x7fffffff;
      case 4:
        return 1;
      default:
        return gen_() & 0xffffffff;
    }
  }
  std::mt19937_64 gen_;
};

// recip2 writes the shift, v and the two words of the shifted modulus, low word first, and the
// record takes them in that order. The high word of m must not be zero.
recint record_of(const W2 &m) {
  UINT64 out[4];
  recip2(out, m.data());
  return recint{out[0], out[1], out[2], out[3]};
}

// ---------------------------------------------------------------------------

TEST(Wide, EdgeCases) {
  // Each case holds a function, so its arithmetic runs only when the loop below reaches it.
  // Shorter results are widened or packed into four words to share one comparison.
  struct Case {
    const char *what;
    std::function<W4()> run;
    W4 want;
  };
  const Case cases[] = {
      {"add128 carries into the high word",
       [] {
         W2 a{kOnes, 0};
         const W2 b{1, 0};
         add128(a.data(), b.data());
         return widen(a);
       },
       {0, 1, 0, 0}},
      {"sub128 borrows through both words",
       [] {
         W2 a{0, 0};
         const W2 b{1, 0};
         sub128(a.data(), b.data());
         return widen(a);
       },
       {kOnes, kOnes, 0, 0}},
      {"add256 carries through all words and drops the top carry",
       [] {
         W4 a{kOnes, kOnes, kOnes, kOnes};
         const W4 b{1, 0, 0, 0};
         add256(a.data(), b.data());
         return a;
       },
       {0, 0, 0, 0}},
      {"sub256 borrows through all words",
       [] {
         W4 a{0, 0, 0, 0};
         const W4 b{1, 0, 0, 0};
         sub256(a.data(), b.data());
         return a;
       },
       {kOnes, kOnes, kOnes, kOnes}},
      {"mul256 (2^128 - 1)^2",
       [] {
         // The square is 2^256 − 2^129 + 1, whose words from the lowest are 1, 0, 2^64 − 2 and
         // 2^64 − 1. Both factors are read through the same pointer.
         const W2 a{kOnes, kOnes};
         W4 t;
         mul256(t.data(), a.data(), a.data());
         return t;
       },
       {1, 0, kOnes - 1, kOnes}},
      {"_div42 dividend below divisor",
       [] {
         // The high words are equal, so the low words decide: 5 < 6 gives quotient 0 and leaves
         // the dividend as the remainder.
         const W4 a{5, 7, 0, 0};
         const W2 b{6, 7};
         W2 q, r;
         _div42(a.data(), b.data(), q.data(), r.data());
         return W4{q[0], q[1], r[0], r[1]};
       },
       {0, 0, 5, 7}},
      {"div256 2^128 by 2^64",
       [] {
         // div256 works in place, leaving the quotient in the lower two words and the remainder in
         // the upper two.
         W4 a{0, 0, 1, 0};
         const W2 b{0, 1};
         div256(a.data(), b.data());
         return a;
       },
       {0, 1, 0, 0}},
      {"div256 2^128 by the one-digit 3",
       [] {
         W4 a{0, 0, 1, 0};
         const W2 b{3, 0};
         div256(a.data(), b.data());
         return a;
       },
       {0x5555555555555555, 0x5555555555555555, 1, 0}},
      {"div256 the largest dividend, B·2^128 − 1",
       [] {
         // The divisor is B = 5·2^64 + 3 and the upper half of the dividend is B − 1. The quotient
         // is therefore 2^128 − 1, the largest that fits two words, with remainder B − 1.
         W4 a{kOnes, kOnes, 2, 5};
         const W2 b{3, 5};
         div256(a.data(), b.data());
         return a;
       },
       {kOnes, kOnes, 2, 5}},
      {"rec128 (5, 0) by 3",
       [] {
         // The quotient replaces the low word and the remainder the high one: 5 = 1·3 + 2.
         W2 a{5, 0};
         rec128(a.data(), recip1(3));
         return widen(a);
       },
       {1, 2, 0, 0}},
      {"recip2 of 2^64: shift 63, d = 2^127, v = 2^64 − 1",
       [] {
         const W2 m{0, 1};
         W4 out;
         recip2(out.data(), m.data());
         return out;
       },
       {63, kOnes, 0, kTop}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.run(), c.want) << c.what;
  }
}

TEST(Wide, SumsDifferencesAndProductsMatchReference) {
  Operands gen(11);
  for (int it = 0; it < 4000; it++) {
    const W2 a = gen.two(), b = gen.two();
    const UINT64 x = gen.word(), y = gen.word();
    const u128 xy = static_cast<u128>(x) * y;

    // These operations overwrite or accumulate into their first argument, so t is set back to a
    // before each one that reads it. The expected values wrap modulo 2^128, as unsigned arithmetic
    // does.
    W2 t = a;
    add128(t.data(), b.data());
    EXPECT_EQ(t, split(join(a) + join(b)));
    t = a;
    sub128(t.data(), b.data());
    EXPECT_EQ(t, split(join(a) - join(b)));
    mul128(t.data(), x, y);
    EXPECT_EQ(t, split(xy));
    t = a;
    fma128(t.data(), x, y);
    EXPECT_EQ(t, split(join(a) + xy));
    t = a;
    fms128(t.data(), x, y);
    EXPECT_EQ(t, split(join(a) - xy));

    const W4 A = gen.four(), B = gen.four();
    W4 T = A;
    add256(T.data(), B.data());
    EXPECT_EQ(T, ref_addsub(A, B, +1));
    T = A;
    sub256(T.data(), B.data());
    EXPECT_EQ(T, ref_addsub(A, B, -1));

    const W4 ab = ref_mul(a, b);
    mul256(T.data(), a.data(), b.data());
    EXPECT_EQ(T, ab);
    // This form takes the same factors as single words, low word first, and must give the same
    // product.
    mul256i(T.data(), a[0], a[1], b[0], b[1]);
    EXPECT_EQ(T, ab);
    T = A;
    fma256(T.data(), a.data(), b.data());
    EXPECT_EQ(T, ref_addsub(A, ab, +1));
    T = A;
    fms256(T.data(), a.data(), b.data());
    EXPECT_EQ(T, ref_addsub(A, ab, -1));
  }
  // The sums read both operands before writing: A + A and A − A.
  W2 a{kOnes, 1};
  // Here a = 2^65 − 1, and doubling gives 2^66 − 2, which is {2^64 − 2, 3}. Reading the low word
  // again after writing it would spoil the carry.
  add128(a.data(), a.data());
  EXPECT_EQ(a, (W2{kOnes - 1, 3}));
  W4 A{kOnes, kOnes, 0, 7};
  add256(A.data(), A.data());
  EXPECT_EQ(A, (W4{kOnes - 1, kOnes, 1, 14}));
  sub256(A.data(), A.data());
  EXPECT_EQ(A, (W4{0, 0, 0, 0}));
}

TEST(Wide, DivisionsMatchReference) {
  Operands gen(12);
  for (int it = 0; it < 4000; it++) {
    // Divisors of every length from one digit to four, dividends below
    // B·2^128 (top half reduced modulo B) and, now and then, below B.
    const W2 b = gen.nonzero_two();
    // A top half below B keeps the quotient under 2^128, so it fits the two words the divisions
    // return.
    const W2 top = split(join(gen.two()) % join(b));
    const W4 a = it % 8 == 0 ? widen(split(gen.below(join(b))))
                             : W4{gen.word(), gen.word(), top[0], top[1]};
    const auto [q, r] = ref_divmod(a, b);
    // This checks the operands rather than the code under test: if it fails, the dividend was too
    // large for a two-word quotient.
    ASSERT_EQ(q[2] | q[3], 0u);
    const W4 want{q[0], q[1], r[0], r[1]};

    W2 Q, R;
    _div42(a.data(), b.data(), Q.data(), R.data());
    EXPECT_EQ((W4{Q[0], Q[1], R[0], R[1]}), want) << "divisor " << b[1] << ":" << b[0];
    div256i(a.data(), b[0], b[1], Q.data(), R.data());
    EXPECT_EQ((W4{Q[0], Q[1], R[0], R[1]}), want);
    W4 A = a;
    div256(A.data(), b.data());
    EXPECT_EQ(A, want);

    // Two-by-one divisions by a one-word divisor, by hardware and by
    // reciprocal.
    const UINT64 d = b[0] == 0 ? b[1] : b[0];
    // The high word is below d, so the quotient fits one word; a larger one would not.
    const W2 n{gen.word(), static_cast<UINT64>(gen.below(d))};
    const W2 qr{static_cast<UINT64>(join(n) / d), static_cast<UINT64>(join(n) % d)};
    W2 N = n;
    div128(N.data(), d);
    EXPECT_EQ(N, qr);
    N = n;
    rec128(N.data(), recip1(d));
    EXPECT_EQ(N, qr) << "d = " << d;
  }
}

// Moduli m >= 2^64 of every normalisation shift, including the extremes.
std::vector<W2> test_moduli(Operands &gen) {
  std::vector<W2> m = {{0, 1}, {1, 1}, {kOnes, 1}, {0, kTop}, {kOnes, kOnes}, {1, kTop},
                       // The last correction of recip2 must compare (p, t0) with
                       // (d1, d0): here p = d1 and t0 < d0 after one and after
                       // two earlier decrements, and p >= d1 alone would give v
                       // one too small.
                       {0xbeecfe78d414d35a, 0x80e705a3cef5cc8b},
                       {0xc2e2fe6758ad0023, 0x80448b7abf76d0de}};
  for (int i = 0; i < 200; i++) {
    W2 x = gen.two();
    // recip2 needs a modulus of at least 2^64, so a zero high word is replaced by 1.
    x[1] = x[1] == 0 ? 1 : x[1];
    m.push_back(x);                                  // random
    m.push_back({x[0], x[1] | kTop});                // top bit set
    m.push_back({x[0] >> (i % 64), 1});              // just above 2^64
    // The shift leaves between 1 and 64 bits of the high word as i advances, and the OR keeps it
    // from becoming zero.
    m.push_back({x[0], (x[1] >> (63 - i % 64)) | 1});  // every high-word length
  }
  return m;
}

TEST(Wide, Recip2IsTheExactReciprocal) {
  Operands gen(13);
  for (const W2 &m : test_moduli(gen)) {
    W4 out;
    recip2(out.data(), m.data());
    // The shift depends on the high word alone, which test_moduli keeps non-zero; the builtin is
    // undefined for 0.
    const UINT64 s = static_cast<UINT64>(__builtin_clzll(m[1]));
    const W2 d = split(join(m) << s);
    // floor((2^192 − 1)/d) lies in [2^64, 2^65).
    const auto [q, r] = ref_divmod(W4{kOnes, kOnes, kOnes, 0}, d);
    // The quotient is 2^64 + v, so its second word is always 1 and only the low word q[0] is
    // stored in the record.
    ASSERT_EQ(q[1], 1u);
    EXPECT_EQ(out, (W4{s, q[0], d[0], d[1]})) << "m = " << m[1] << ":" << m[0];
  }
}

TEST(Wide, ReciprocalDivisionsMatchReference) {
  Operands gen(14);
  for (const W2 &m : test_moduli(gen)) {
    const recint R = record_of(m);
    for (int it = 0; it < 10; it++) {
      // _rec32: a three-word U < m·2^64.
      const W2 uh = split(gen.below(join(m)));
      const UINT64 u0 = gen.word();
      const auto [q3, r3] = ref_divmod(W4{u0, uh[0], uh[1], 0}, m);
      UINT64 q;
      W2 r;
      _rec32(u0, uh[0], uh[1], R.s, R.v, R.d0, R.d1, &q, r.data());
      EXPECT_EQ(q, q3[0]);
      EXPECT_EQ(r, r3);

      // rec256 and div256 on a four-word A < m·2^128.
      const W2 ah = split(gen.below(join(m)));
      const W4 a{gen.word(), gen.word(), ah[0], ah[1]};
      const auto [q4, r4] = ref_divmod(a, m);
      const W4 want{q4[0], q4[1], r4[0], r4[1]};
      W4 A = a;
      rec256(A.data(), R);
      EXPECT_EQ(A, want) << "m = " << m[1] << ":" << m[0];
      // The same dividend goes through both routines, which must agree on the quotient, the
      // remainder and their places in the array.
      A = a;
      div256(A.data(), m.data());
      EXPECT_EQ(A, want);
    }
  }
}

TEST(Wide, ModularProductsAgreeWithReference) {
  Operands gen(15);
  for (const W2 &m : test_moduli(gen)) {
    const recint R = record_of(m);
    for (int it = 0; it < 10; it++) {
      // Both factors are below m, so the product is below m·2^128 and its quotient by m fits two
      // words. Each of the four routines must then return the same fully reduced remainder.
      const W2 a = split(gen.below(join(m))), b = split(gen.below(join(m)));
      const W2 want = ref_divmod(ref_mul(a, b), m).second;
      W2 t;
      mulrec128(t.data(), a.data(), b.data(), R);
      EXPECT_EQ(t, want) << "m = " << m[1] << ":" << m[0];
      const UINT128 ti = mulrec128i(a[0], a[1], b[0], b[1], R);
      EXPECT_EQ((W2{ti.lo, ti.hi}), want);
      mulmod128(t.data(), a.data(), b.data(), m.data());
      EXPECT_EQ(t, want);
      const UINT128 tm = mulmod128i(a[0], a[1], b[0], b[1], m[0], m[1]);
      EXPECT_EQ((W2{tm.lo, tm.hi}), want);
    }
  }
}

TEST(WideDeathTest, UnusableDivisorsStop) {
  struct Case {
    const char *what;
    W4 a;
    W2 b;
  };
  // In the last two cases the quotient would need more than 128 bits: 8·2^128 divided by 7, for
  // example, already exceeds 2^128. The division must stop with a fault instead of returning a
  // truncated result.
  const Case cases[] = {
      {"zero divisor", {1, 0, 0, 0}, {0, 0}},
      {"top word above the divisor's high word", {0, 0, 0, 3}, {kOnes, 2}},
      {"one-word divisor below the third word", {0, 0, 8, 0}, {7, 0}},
  };
  for (const Case &c : cases) {
    UINT64 q[2], r[2];
    EXPECT_ARITHMETIC_FAULT(_div42(c.a.data(), c.b.data(), q, r)) << c.what;
  }
  // The high word is zero, so this modulus lies below 2^64 and outside the range recip2 accepts.
  const UINT64 m[2] = {kOnes, 0};
  UINT64 out[4];
  EXPECT_ARITHMETIC_FAULT(recip2(out, m)) << "one-word modulus";
}

}  // namespace
}  // namespace graeffe
