// Number-theoretic transforms: twiddle tables, the two transforms against a
// naive DFT, the round trip, the variants and the butterfly passes.
#include "graeffe/ntt.h"

#include <algorithm>
#include <csignal>
#include <numeric>
#include <random>
#include <vector>

#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::random_vector;
using testing::ref_mul;
using testing::ref_add;
using testing::ref_sub;
using testing::ref_pow;
using Vec = std::vector<LONG>;

// A prime with p − 1 divisible by 2^30 and a word width well below kP's.
constexpr LONG kSmallPrime = 0xc0000001LL;

// The bit reversal of k on log2(n) bits.
LONG bitrev(LONG k, LONG n) {
  LONG r = 0;
  for (LONG m = n; m > 1; m /= 2) {
    r = 2 * r + (k & 1);
    k /= 2;
  }
  return r;
}


// out[k] = sum over j of a[perm(j)]·ω^(j·k), by 128-bit arithmetic.
template <class Perm>
Vec naive_dft(const Vec &a, LONG w, LONG p, Perm perm) {
  const LONG n = static_cast<LONG>(a.size());
  Vec out(n);
  for (LONG k = 0; k < n; ++k) {
    const LONG wk = ref_pow(w, k, p);
    unsigned __int128 acc = 0;
    LONG x = 1;  // ω^(j·k)
    for (LONG j = 0; j < n; ++j) {
      acc += static_cast<unsigned __int128>(ref_mul(a[perm(j)], x, p));
      x = ref_mul(x, wk, p);
    }
    out[k] = static_cast<LONG>(acc % static_cast<UINT64>(p));
  }
  return out;
}

// The prime under test with its reciprocal and the tables of one size.
struct Transform {
  LONG p;
  recint R;
  LONG n;
  LONG w;
  Vec W, Winv;

  Transform(LONG p_, LONG n_)
      : p(p_), R(recip1(static_cast<UINT64>(p_))), n(n_), w(getomega64s(p_, n_)),
        W(std::max<LONG>(n_ - 1, 1)), Winv(W.size()) {
    MakeW64(n, w, W.data(), p);
    Winv = W;
    MakeWinv64(n, Winv.data(), p);
  }
};

class NttPrime : public ::testing::TestWithParam<LONG> {};

std::vector<LONG> powers_of_two(LONG lo, LONG hi) {
  std::vector<LONG> v;
  for (LONG n = lo; n <= hi; n *= 2) v.push_back(n);
  return v;
}

// ---------------------------------------------------------------------------
// Tables.

TEST(NttTables, SmallTablesAndTheSizeFourExample) {
  const recint R = recip1(kP);
  const LONG w4 = 3535696464747417002LL;
  Vec W(3);
  MakeW64(4, w4, W.data(), kP);
  EXPECT_EQ(W, (Vec{1, w4, 1}));
  MakeWinv64(4, W.data(), kP);
  EXPECT_EQ(W, (Vec{1, 2733314216552313431LL, 1}));

  Vec W8(7);
  MakeW64(8, 3508451148147453925LL, W8.data(), kP);
  EXPECT_EQ(W8, (Vec{1, 3508451148147453925LL, 3535696464747417002LL, 618302258582387359LL, 1,
                     3535696464747417002LL, 1}));

  // One table for the whole n = 4 example: forward, back with the inverse
  // table (n times the input), and natural order from FFT64s2T.
  Vec Wf(3), Wi(3);
  MakeW64(4, w4, Wf.data(), kP);
  Wi = Wf;
  MakeWinv64(4, Wi.data(), kP);
  Vec a{1, 2, 3, 4};
  FFT64s1(4, a.data(), Wf.data(), kP, R);
  EXPECT_EQ(a, (Vec{10, 6269010681299730431LL, 5466628433104626860LL, 802382248195103569LL}));
  FFT64s2(4, a.data(), Wi.data(), kP, R);
  EXPECT_EQ(a, (Vec{4, 8, 12, 16}));
  Vec b{1, 2, 3, 4}, T(4);
  FFT64s2T(4, b.data(), Wf.data(), T.data(), kP, R);
  EXPECT_EQ(b, (Vec{10, 5466628433104626860LL, 6269010681299730431LL, 802382248195103569LL}));
}

TEST(NttTables, SizesBelowFourWriteOnlyTheFirstWord) {
  const LONG sentinel = 77;
  for (LONG n : {1, 2}) {
    Vec W{sentinel, sentinel};
    MakeW64(n, n == 1 ? 1 : kP - 1, W.data(), kP);
    EXPECT_EQ(W, (Vec{1, sentinel})) << "n=" << n;
    MakeWinv64(n, W.data(), kP);
    EXPECT_EQ(W, (Vec{1, sentinel})) << "n=" << n;
  }
}

TEST(NttTables, ZeroModulusRaisesTheArithmeticFault) {
  Vec W(3);
  EXPECT_ARITHMETIC_FAULT(MakeW64(4, 1, W.data(), 0));
}

TEST_P(NttPrime, TableLevelsHoldThePowersAndInverseTableIsTheTableOfTheInverseRoot) {
  const LONG p = GetParam();
  for (LONG n : powers_of_two(4, 1 << 12)) {
    const Transform t(p, n);
    // Level ℓ at offset n − n/2^ℓ holds ω^(2^ℓ·i), 0 <= i < n/2^(ℓ+1).
    LONG offset = 0, step = 1;
    for (LONG len = n / 2; len >= 1; len /= 2) {
      for (LONG i = 0; i < len; ++i) {
        ASSERT_EQ(t.W[offset + i], ref_pow(t.w, step * i, p)) << "n=" << n << " i=" << i;
      }
      offset += len;
      step *= 2;
    }
    Vec direct(n - 1);
    MakeW64(n, ref_pow(t.w, n - 1, p), direct.data(), p);
    ASSERT_EQ(t.Winv, direct) << "n=" << n;
  }
}

// ---------------------------------------------------------------------------
// The transforms against their contracts.

TEST_P(NttPrime, TransformsMatchNaiveDft) {
  const LONG p = GetParam();
  for (LONG n : powers_of_two(1, 256)) {
    const Transform t(p, n);
    // Random data, and all words p − 1 for the largest operands.
    for (const Vec &a : {random_vector(n, p, 1000 + n), Vec(n, p - 1)}) {
      // FFT64s1: position rev(k) holds the value at ω^k.
      Vec f = a;
      FFT64s1(n, f.data(), t.W.data(), p, t.R);
      const Vec values = naive_dft(a, t.w, p, [](LONG j) { return j; });
      for (LONG k = 0; k < n; ++k) {
        ASSERT_EQ(f[bitrev(k, n)], values[k]) << "FFT64s1 n=" << n << " k=" << k;
      }
      // FFT64s2: coefficients in bit-reversed order in, values in natural order out.
      Vec g = a;
      FFT64s2(n, g.data(), t.W.data(), p, t.R);
      ASSERT_EQ(g, naive_dft(a, t.w, p, [n](LONG j) { return bitrev(j, n); })) << "FFT64s2 n=" << n;
    }
  }
}

// FFT64s2 with the inverse table undoes FFT64s1 up to the factor n.
void check_round_trips(LONG p, LONG lo, LONG hi) {
  for (LONG n : powers_of_two(lo, hi)) {
    const Transform t(p, n);
    const Vec a = random_vector(n, p, 2000 + n);
    Vec b = a;
    FFT64s1(n, b.data(), t.W.data(), p, t.R);
    FFT64s2(n, b.data(), t.Winv.data(), p, t.R);
    const LONG nmod = n % p;
    for (LONG i = 0; i < n; ++i) {
      ASSERT_EQ(b[i], ref_mul(a[i], nmod, p)) << "n=" << n << " i=" << i;
    }
  }
}

TEST_P(NttPrime, InverseTableUndoesForwardTransform) {
  check_round_trips(GetParam(), 1, 1 << 14);
}

TEST_P(NttPrime, LargeInverseTableUndoesForwardTransform) {
  check_round_trips(GetParam(), 1 << 15, 1 << 20);
}

// ---------------------------------------------------------------------------
// Variants.

TEST(NttVariants, PermuteIsTheBitReversal) {
  Vec a{10, 11, 12, 13, 14, 15, 16, 17}, T(8);
  FFTPermute64s(8, a.data(), T.data());
  EXPECT_EQ(a, (Vec{10, 14, 12, 16, 11, 15, 13, 17}));
  for (LONG n : {1, 2}) {
    Vec b{5, 6}, U(2);
    FFTPermute64s(n, b.data(), U.data());
    EXPECT_EQ(b, (Vec{5, 6}));
  }
  for (LONG n : powers_of_two(4, 1 << 10)) {
    Vec c(n), U(n);
    std::iota(c.begin(), c.end(), 0);
    FFTPermute64s(n, c.data(), U.data());
    for (LONG i = 0; i < n; ++i) ASSERT_EQ(c[i], bitrev(i, n)) << "n=" << n;
  }
}

TEST_P(NttPrime, VariantsAgreeWithTheDecimationInTimeTransform) {
  const LONG p = GetParam();
  for (LONG n : powers_of_two(1, 1 << 12)) {
    const Transform t(p, n);
    const Vec a = random_vector(n, p, 3000 + n);
    Vec ref = a;
    FFT64s2(n, ref.data(), t.W.data(), p, t.R);

    Vec permuted = a, T(n);
    FFTPermute64s(n, permuted.data(), T.data());
    FFT64s2(n, permuted.data(), t.W.data(), p, t.R);
    Vec natural = a;
    FFT64s2T(n, natural.data(), t.W.data(), T.data(), p, t.R);
    ASSERT_EQ(natural, permuted) << "FFT64s2T n=" << n;

    Vec even = a;
    FFT64s2even(n, even.data(), t.W.data(), p, t.R);
    for (LONG i = 0; i < n; i += 2) ASSERT_EQ(even[i], ref[i]) << "FFT64s2even n=" << n;
    if (n == 2) {
      ASSERT_EQ(even, ref);
    }

    Vec even2 = a;
    FFT64s2even2(n, even2.data(), t.W.data(), p, t.R);
    ASSERT_EQ(even2, ref) << "FFT64s2even2 n=" << n;
  }
}

// ---------------------------------------------------------------------------
// Butterfly passes.

TEST_P(NttPrime, ButterflyPassesMatchReferenceAndSliceInAnyOrder) {
  const LONG p = GetParam();
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG m = 1000;
  // Extreme words first, then random ones; twiddles likewise.
  Vec A = random_vector(m, p, 41), B = random_vector(m, p, 42), W = random_vector(m, p, 43);
  const LONG extremes[] = {0, 1, p - 1};
  for (int i = 0; i < 27; ++i) {
    A[i] = extremes[i % 3];
    B[i] = extremes[i / 3 % 3];
    W[i] = extremes[i / 9];
  }
  Vec A1 = A, B1 = B, A2 = A, B2 = B;
  FFTwork1(m, A1.data(), B1.data(), W.data(), p, R);
  FFTwork2(m, A2.data(), B2.data(), W.data(), p, R);
  for (LONG i = 0; i < m; ++i) {
    const LONG t = ref_mul(B[i], W[i], p);
    ASSERT_EQ(A1[i], ref_add(A[i], B[i], p)) << i;
    ASSERT_EQ(B1[i], ref_mul(ref_sub(A[i], B[i], p), W[i], p)) << i;
    ASSERT_EQ(A2[i], ref_add(A[i], t, p)) << i;
    ASSERT_EQ(B2[i], ref_sub(A[i], t, p)) << i;
  }

  // Uneven slices, processed in shuffled order, give the whole pass.
  std::vector<LONG> cuts{0, 1, 7, 64, 65, 300, 999, m};
  std::vector<std::size_t> order(cuts.size() - 1);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
  Vec S1 = A, T1 = B, S2 = A, T2 = B;
  for (std::size_t s : order) {
    const LONG o = cuts[s], len = cuts[s + 1] - cuts[s];
    FFTwork1(len, S1.data() + o, T1.data() + o, W.data() + o, p, R);
    FFTwork2(len, S2.data() + o, T2.data() + o, W.data() + o, p, R);
  }
  EXPECT_EQ(S1, A1);
  EXPECT_EQ(T1, B1);
  EXPECT_EQ(S2, A2);
  EXPECT_EQ(T2, B2);

  // m <= 0 touches nothing.
  Vec C = A, D = B;
  FFTwork1(0, C.data(), D.data(), W.data(), p, R);
  FFTwork2(-5, C.data(), D.data(), W.data(), p, R);
  EXPECT_EQ(C, A);
  EXPECT_EQ(D, B);
}

INSTANTIATE_TEST_SUITE_P(Primes, NttPrime, ::testing::Values(kP, kSmallPrime),
                         [](const ::testing::TestParamInfo<LONG> &info) {
                           return info.param == kP ? std::string("P") : std::string("C0000001");
                         });

}  // namespace
}  // namespace graeffe
