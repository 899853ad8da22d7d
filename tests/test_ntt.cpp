// Number-theoretic transforms: twiddle tables, the two transforms against a
// naive DFT and the fully reduced reference kernel, the round trip, the lazy
// engine's pieces and twiddle cache, the variants and the butterfly
// passes.
#include "graeffe/classic/ntt.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <numeric>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../src/ntt/engine_avx2.h"
#include "graeffe/classic/parallel.h"
#include "internal/ntt_engine.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::random_vector;
using testing::ref_mul;
using testing::ref_add;
using testing::ref_sub;
using testing::ref_inv;
using testing::ref_pow;
using testing::on_each_kernel;
using Vec = std::vector<LONG>;

// A prime with p − 1 divisible by 2^30 and a word width well below kP's.
constexpr LONG kSmallPrime = 0xc0000001LL;
// 5·2^55 + 1, below 2^62.
constexpr LONG kPrime55 = 0x0280000000000001LL;
// 2^63 − 2^45 + 1: the widest lazy values, 2p just below 2^64.
constexpr LONG kWidePrime = 0x7fffe00000000001LL;
// 2^62 − 2^46 + 1: the widest values of the form for p < 2^62, 4p just below
// 2^64.
constexpr LONG kBelow62Prime = 0x3fffc00000000001LL;
// 7·2^26 + 1 and 975·2^40 + 1, primes of sparse interpolation below 2^50,
// where the eight lanes with IFMA take their products on 52 bits (the
// second with 4p just below 2^52, the widest values of those products).
constexpr LONG kPrime26 = 7 * (LONG{1} << 26) + 1;
constexpr LONG kPrime40 = 975 * (LONG{1} << 40) + 1;

// Random words with every seventh one p − 1, the largest operand.
Vec random_with_top_words(LONG n, LONG p, std::uint64_t seed_value) {
  Vec a = random_vector(n, p, seed_value);
  for (LONG i = 0; i < n; i += 7) a[i] = p - 1;
  return a;
}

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

  // The root getomega64s(p, n)^power (a primitive n-th root for odd powers).
  Transform(LONG p_, LONG n_, LONG power = 1)
      : p(p_), R(recip1(static_cast<UINT64>(p_))), n(n_), w(ref_pow(getomega64s(p_, n_), power, p_)),
        W(std::max<LONG>(n_ - 1, 1)), Winv(W.size()) {
    MakeW64(n, w, W.data(), p);
    Winv = W;
    MakeWinv64(n, Winv.data(), p);
  }
};

// The engine's tables of a Transform in both directions (ω and ω^(−1)),
// owned. tables(m) for m < n are tails of the whole stored table; the table
// of n points itself has its first level derived from the root.
struct EngineTables {
  LONG p, n;
  std::vector<UINT64> pairs, inverse_pairs;
  explicit EngineTables(const Transform &t)
      : p(t.p), n(t.n), pairs(twiddle_table_words(t.n)), inverse_pairs(pairs.size()) {
    make_twiddle_pairs(n, t.W.data(), pairs.data(), p);
    make_twiddle_pairs(n, t.Winv.data(), inverse_pairs.data(), p);
  }
  TwiddleTable forward(LONG m) const { return twiddle_table_of(n, pairs.data(), p).tail(m); }
  TwiddleTable inverse(LONG m) const {
    return twiddle_table_of(n, inverse_pairs.data(), p).tail(m);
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

// FFT64s1 and FFT64s2 (the reference kernel below 2^kEngineMinLog points,
// the engine above, at each of its levels), and the engine on the tails of a
// table of 256 points (whole stored tables) and on the table of each size
// (whose first level is derived from the second).
TEST_P(NttPrime, TransformsMatchNaiveDft) {
  const LONG p = GetParam();
  on_each_kernel([p] {
    const LONG nmax = 256;
    const EngineTables plan(Transform(p, nmax));
    for (LONG n : powers_of_two(1, nmax)) {
      const Transform t(p, n);
      const EngineTables own(t);
      const auto engine_forward = [n](const EngineTables &e, Vec &a) {
        lazy_forward(n, a.data(), e.forward(n));
      };
      const auto engine_backward = [n](const EngineTables &e, Vec &a) {
        lazy_backward(n, a.data(), e.forward(n), true);
      };
      const auto engine_inverse = [n](const EngineTables &e, Vec &a) {
        lazy_backward(n, a.data(), e.inverse(n), true);
      };
      // Random data, and all words p − 1 for the largest operands.
      for (const Vec &a : {random_vector(n, p, 1000 + n), Vec(n, p - 1)}) {
        // Forward: position rev(k) holds the value at ω^k.
        const Vec values = naive_dft(a, t.w, p, [](LONG j) { return j; });
        Vec f = a, pf = a, of = a;
        FFT64s1(n, f.data(), t.W.data(), p, t.R);
        engine_forward(plan, pf);
        engine_forward(own, of);
        for (LONG k = 0; k < n; ++k) {
          ASSERT_EQ(f[bitrev(k, n)], values[k]) << "FFT64s1 n=" << n << " k=" << k;
        }
        ASSERT_EQ(pf, f) << "tail forward n=" << n;
        ASSERT_EQ(of, f) << "own table forward n=" << n;
        // Backward: coefficients in bit-reversed order in, values in natural order out.
        const Vec reversed = naive_dft(a, t.w, p, [n](LONG j) { return bitrev(j, n); });
        Vec g = a, pg = a, og = a;
        FFT64s2(n, g.data(), t.W.data(), p, t.R);
        engine_backward(plan, pg);
        engine_backward(own, og);
        ASSERT_EQ(g, reversed) << "FFT64s2 n=" << n;
        ASSERT_EQ(pg, reversed) << "tail backward n=" << n;
        ASSERT_EQ(og, reversed) << "own table backward n=" << n;
        // Inverse: the values at ω^(−k).
        const Vec inverse = naive_dft(a, ref_inv(t.w, p), p, [n](LONG j) { return bitrev(j, n); });
        Vec pi = a, oi = a;
        engine_inverse(plan, pi);
        engine_inverse(own, oi);
        ASSERT_EQ(pi, inverse) << "tail inverse n=" << n;
        ASSERT_EQ(oi, inverse) << "own table inverse n=" << n;
      }
    }
  });
}

// The engine against the fully reduced kernel, both directions and both
// tables, up to 2^14 points (and the parallel twins through the two-level
// sweeps of 2^19 points on four workers).
void check_engine_against_reference(LONG p) {
  for (LONG n : powers_of_two(1 << kEngineMinLog, 1 << 14)) {
    const Transform t(p, n);
    const Vec a = random_with_top_words(n, p, 4000 + n);
    for (const Vec *table : {&t.W, &t.Winv}) {
      Vec f = a, fr = a, g = a, gr = a;
      FFT64s1(n, f.data(), table->data(), p, t.R);
      FFT64s1reference(n, fr.data(), table->data(), p, t.R);
      ASSERT_EQ(f, fr) << "FFT64s1 n=" << n;
      FFT64s2(n, g.data(), table->data(), p, t.R);
      FFT64s2reference(n, gr.data(), table->data(), p, t.R);
      ASSERT_EQ(g, gr) << "FFT64s2 n=" << n;
    }
  }
  const LONG n = 1 << 19;
  const Transform t(p, n);
  const Vec a = random_with_top_words(n, p, 5);
  Vec fr = a, gr = a;
  FFT64s1reference(n, fr.data(), t.W.data(), p, t.R);
  FFT64s2reference(n, gr.data(), t.Winv.data(), p, t.R);
  run_with_workers(4, [&] {
    Vec f = a, g = a;
    FFT64s1par(n, f.data(), t.W.data(), p, t.R);
    FFT64s2par(n, g.data(), t.Winv.data(), p, t.R);
    EXPECT_TRUE(f == fr);
    EXPECT_TRUE(g == gr);
  });
}

TEST_P(NttPrime, EngineMatchesTheReferenceKernel) {
  const LONG p = GetParam();
  on_each_kernel([p] { check_engine_against_reference(p); });
}

// The split transforms on the serial Exec and on pools of 2 and 7 workers,
// with and without the four-level sweeps, for serial blocks from 1 point to
// the whole transform: the words of the engine's transforms, the backward
// one also from a separate source (left as it was) and unreduced within its
// bound.
TEST_P(NttPrime, SplitTransformsGiveTheEngineWordsForEveryCut) {
  const LONG p = GetParam();
  const LONG n = 1 << 12;
  const Transform t(p, n);
  const EngineTables tables(t);
  const TwiddleTable T = tables.forward(n);
  const Vec a = random_with_top_words(n, p, 12);
  Vec forward = a, backward = a;
  FFT64s1reference(n, forward.data(), t.W.data(), p, t.R);
  FFT64s2reference(n, backward.data(), t.W.data(), p, t.R);
  for (const int workers : {1, 2, 7}) {
    with_exec(workers, [&](const Exec &exec) {
      for (const LONG leaf : {LONG{1}, LONG{8}, LONG{64}, n / 4, n}) {
        for (const bool sweeps : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "workers " << workers << " leaf " << leaf
                                            << " sweeps " << sweeps);
          const TransformSplit split{leaf, sweeps};
          Vec f = a, b = a, from(n, 0), lazy(n, 0);
          split_forward(exec, n, f.data(), T, split);
          EXPECT_EQ(f, forward);
          split_backward(exec, n, b.data(), b.data(), T, split, true);
          EXPECT_EQ(b, backward);
          split_backward(exec, n, a.data(), from.data(), T, split, true);
          EXPECT_EQ(from, backward);
          split_backward(exec, n, a.data(), lazy.data(), T, split, false);
          const UINT64 up = static_cast<UINT64>(p), bound = up * (up < (UINT64{1} << 62) ? 4 : 2);
          for (LONG i = 0; i < n; ++i) {
            const auto x = static_cast<UINT64>(lazy[i]);
            ASSERT_TRUE(x < bound && x % up == static_cast<UINT64>(backward[i])) << i;
          }
        }
      }
    });
  }
}

// The level and two-level pieces over ranges in shuffled order, with the
// block transforms on the parts, compose to the whole transform; the parts of
// the backward transform stay within their bound unreduced.
TEST_P(NttPrime, EnginePiecesComposeInAnyOrder) {
  const LONG p = GetParam();
  on_each_kernel([p] {
    for (const LONG n : {LONG{4}, LONG{1024}}) {
      SCOPED_TRACE("n=" + std::to_string(n));
      const LONG h = n / 2, q = n / 4;
      const Transform t(p, n);
      const EngineTables tables(t);
      const TwiddleTable T = tables.forward(n);
      const Vec a = random_with_top_words(n, p, 6);
      Vec forward = a, backward = a;
      FFT64s1reference(n, forward.data(), t.W.data(), p, t.R);
      FFT64s2reference(n, backward.data(), t.W.data(), p, t.R);
      // Ranges of 1 to 37 pairs, and empty ones (at odd and even starts).
      const auto shuffled_ranges = [](LONG count, std::uint64_t seed_value) {
        std::vector<std::pair<LONG, LONG>> ranges;
        for (LONG j0 = 0; j0 < count;) {
          const LONG c = std::min<LONG>(count - j0, 1 + j0 % 37);
          ranges.emplace_back(j0, c);
          ranges.emplace_back(j0 + c / 2, 0);
          j0 += c;
        }
        std::shuffle(ranges.begin(), ranges.end(), std::mt19937_64(seed_value));
        return ranges;
      };
      // Unreduced backward values: below 2p, or below 4p for p < 2^62.
      const UINT64 bound = static_cast<UINT64>(p) * (p < (LONG{1} << 62) ? 4 : 2);
      const auto below_bound = [bound](const Vec &v) {
        return std::all_of(v.begin(), v.end(),
                           [bound](LONG x) { return static_cast<UINT64>(x) < bound; });
      };

      Vec f1 = a, f2 = a;
      for (auto [j0, c] : shuffled_ranges(h, 1)) lazy_forward_level(n, f1.data(), T, j0, c);
      for (LONG k = 0; k < 2; ++k) lazy_forward(h, f1.data() + k * h, T.tail(h));
      EXPECT_EQ(f1, forward);
      for (auto [j0, c] : shuffled_ranges(q, 2)) lazy_forward_two_levels(n, f2.data(), T, j0, c);
      for (LONG k = 0; k < 4; ++k) lazy_forward(q, f2.data() + k * q, T.tail(q));
      EXPECT_EQ(f2, forward);

      Vec b1 = a, b2 = a;
      for (LONG k = 0; k < 2; ++k) lazy_backward(h, b1.data() + k * h, T.tail(h), false);
      EXPECT_TRUE(below_bound(b1));
      for (auto [j0, c] : shuffled_ranges(h, 3)) lazy_backward_level(n, b1.data(), T, j0, c, true);
      EXPECT_EQ(b1, backward);
      for (LONG k = 0; k < 4; ++k) lazy_backward(q, b2.data() + k * q, T.tail(q), false);
      EXPECT_TRUE(below_bound(b2));
      for (auto [j0, c] : shuffled_ranges(q, 4)) {
        lazy_backward_two_levels(n, b2.data(), T, j0, c, true);
      }
      EXPECT_EQ(b2, backward);
      // The pieces on the quarters' values of the scalar kernels (below 4p
      // for p < 2^62).
      Vec b4 = a;
      const VectorEngine level = set_vector_engine(VectorEngine::scalar);
      for (LONG k = 0; k < 4; ++k) lazy_backward(q, b4.data() + k * q, T.tail(q), false);
      set_vector_engine(level);
      for (auto [j0, c] : shuffled_ranges(q, 5)) {
        lazy_backward_two_levels(n, b4.data(), T, j0, c, true);
      }
      EXPECT_EQ(b4, backward);
      // Unreduced, the whole backward transform is congruent and within the bound.
      Vec b3 = a;
      lazy_backward(n, b3.data(), T, false);
      EXPECT_TRUE(below_bound(b3));
      for (LONG &x : b3) x = static_cast<LONG>(static_cast<UINT64>(x) % static_cast<UINT64>(p));
      EXPECT_EQ(b3, backward);
    }
  });
}

// Inputs at the top of the ranges the engine takes: the transforms and the
// pieces on words raised by multiples of p, into [p, 2p), or into [3p, 4p)
// where the backward pieces take values below 4p (p < 2^62), give the words
// of the reduced inputs; with stored tables (tails of a larger table) and a
// derived first level (the table of the size itself).
TEST_P(NttPrime, EngineTakesInputsAtTheTopOfTheirRanges) {
  const LONG p = GetParam();
  const UINT64 up = static_cast<UINT64>(p);
  const UINT64 backward_lift = (up < (UINT64{1} << 62) ? 3 : 1) * up;
  const auto lifted = [](Vec v, UINT64 by) {
    for (LONG &x : v) x = static_cast<LONG>(static_cast<UINT64>(x) + by);
    return v;
  };
  const auto reduced = [up](Vec v) {
    for (LONG &x : v) x = static_cast<LONG>(static_cast<UINT64>(x) % up);
    return v;
  };
  const LONG nmax = 4096;
  const EngineTables plan(Transform(p, nmax));
  on_each_kernel([&] {
    for (LONG n : {64, 128, 256, 2048}) {
      const Transform t(p, n);
      const EngineTables own(t);
      const Vec a = random_with_top_words(n, p, 9000 + n);
      Vec forward = a, backward = a;
      FFT64s1reference(n, forward.data(), t.W.data(), p, t.R);
      FFT64s2reference(n, backward.data(), t.W.data(), p, t.R);
      const LONG h = n / 2, q = n / 4;
      for (const TwiddleTable &T : {plan.forward(n), own.forward(n)}) {
        SCOPED_TRACE(::testing::Message() << "n " << n << (T.root ? " derived" : " stored"));
        Vec f = lifted(a, up), b = lifted(a, up);
        lazy_forward(n, f.data(), T);
        EXPECT_EQ(f, forward);
        lazy_backward(n, b.data(), T, true);
        EXPECT_EQ(b, backward);
        // The forward pieces, then the quarters on their values lifted.
        Vec f2 = lifted(a, up);
        lazy_forward_two_levels(n, f2.data(), T, 0, q);
        f2 = lifted(reduced(f2), up);
        for (LONG k = 0; k < 4; ++k) lazy_forward(q, f2.data() + k * q, T.tail(q));
        EXPECT_EQ(f2, forward);
        // The backward quarters and halves, then the pieces on their values
        // lifted to the top of the pieces' range.
        Vec b2 = a, b1 = a;
        for (LONG k = 0; k < 4; ++k) lazy_backward(q, b2.data() + k * q, T.tail(q), true);
        b2 = lifted(b2, backward_lift);
        lazy_backward_two_levels(n, b2.data(), T, 0, q, true);
        EXPECT_EQ(b2, backward);
        for (LONG k = 0; k < 2; ++k) lazy_backward(h, b1.data() + k * h, T.tail(h), true);
        b1 = lifted(b1, backward_lift);
        lazy_backward_level(n, b1.data(), T, 0, h, true);
        EXPECT_EQ(b1, backward);
      }
    }
  });
}

// The words from `nonzero` on are garbage: the zero-padded transform must not
// read them and must equal the transform of the zero-filled input.
TEST_P(NttPrime, ZeroPaddedForwardSkipsTheZeros) {
  const LONG p = GetParam();
  on_each_kernel([p] {
    const EngineTables plan(Transform(p, 512));
    for (LONG n : {1, 2, 64, 512}) {
      for (LONG nonzero : {LONG{0}, LONG{1}, LONG{2}, LONG{3}, n / 4 - 1, n / 4, n / 4 + 1, n / 2,
                           n / 2 + 1, n - 1, n, n + 5}) {
        if (nonzero < 0) continue;
        Vec a = random_with_top_words(n, p, 7000 + n + nonzero), zero_filled = a;
        for (LONG i = nonzero; i < n; ++i) {
          a[i] = -1;
          zero_filled[i] = 0;
        }
        lazy_forward(n, zero_filled.data(), plan.forward(n));
        lazy_forward_zero_padded(n, a.data(), plan.forward(n), nonzero);
        ASSERT_EQ(a, zero_filled) << "n=" << n << " nonzero=" << nonzero;
      }
    }
  });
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

// ---------------------------------------------------------------------------
// The twiddle cache.

// More tables than the cache and the threads' slots hold (24 roots of
// unity, so entries are dropped while other threads still transform with
// them), tails of larger tables, forward and inverse roots and several primes,
// from many threads at once: every transform equals the reference kernel.
TEST(TwiddleCache, ConcurrentTransformsOverManyTablesMatchTheReference) {
  struct Case {
    LONG p, n, offset;  // the table of size n at W + offset
    const Vec *table;
    Vec input, forward, backward;
  };
  std::vector<Transform> tables;
  for (LONG p : {kP, kPrime55, kWidePrime, kBelow62Prime}) {
    for (LONG power : {1, 3, 5}) {
      for (LONG n : {LONG{256}, LONG{4096}}) tables.emplace_back(p, n, power);
    }
  }
  std::vector<Case> cases;
  for (const Transform &t : tables) {
    for (const Vec *table : {&t.W, &t.Winv}) {
      for (LONG m : {t.n, t.n / 2, t.n / 4}) {
        Case c{t.p, m, t.n - m, table, random_vector(m, t.p, cases.size()), {}, {}};
        c.forward = c.backward = c.input;
        FFT64s1reference(m, c.forward.data(), table->data() + c.offset, t.p, t.R);
        FFT64s2reference(m, c.backward.data(), table->data() + c.offset, t.p, t.R);
        cases.push_back(std::move(c));
      }
    }
  }
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t id = 0; id < failures.size(); ++id) {
    threads.emplace_back([&, id] {
      std::mt19937_64 gen(id);
      for (int round = 0; round < 200; ++round) {
        const Case &c = cases[gen() % cases.size()];
        const recint R = recip1(static_cast<UINT64>(c.p));
        Vec f = c.input, b = c.input;
        FFT64s1(c.n, f.data(), c.table->data() + c.offset, c.p, R);
        FFT64s2(c.n, b.data(), c.table->data() + c.offset, c.p, R);
        failures[id] += (f != c.forward) + (b != c.backward);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
}

// A table of n points made from MakeW64's table takes twiddle_table_words(n)
// = n words; its powers, and those of every tail, are level 0 of MakeW64's
// tables. The cache's table asked for by its root (a whole entry, or the tail
// of a larger one that earlier tests left behind) has the same powers, and
// the same table asked for by W afterwards is the cached one.
TEST(TwiddleCache, TablesInNWordsHoldMakeW64sPowers) {
  for (LONG p : {kP, kBelow62Prime, kWidePrime}) {
    for (LONG power : {1, 3}) {
      const Transform t(p, 1024, power);
      ASSERT_EQ(twiddle_table_words(t.n), t.n);
      std::vector<UINT64> pairs(static_cast<std::size_t>(twiddle_table_words(t.n)));
      make_twiddle_pairs(t.n, t.W.data(), pairs.data(), p);
      const CachedTwiddles held = cached_twiddles_of_root(t.n, t.w, p);
      for (const TwiddleTable &T : {twiddle_table_of(t.n, pairs.data(), p), held.table}) {
        ASSERT_EQ(T.size, t.n);
        for (LONG m : {t.n, t.n / 2, t.n / 8, LONG{4}}) {
          const TwiddleTable tail = T.tail(m);
          ASSERT_EQ(tail.size, m);
          for (LONG i = 0; i < m / 2; ++i) {
            ASSERT_EQ(tail.power(i), ref_pow(t.w, (t.n / m) * i, p))
                << p << " m=" << m << " i=" << i;
          }
        }
      }
      const LONG w4 = ref_pow(t.w, t.n / 4, p);
      const CachedTwiddles quarter = cached_twiddles_of_root(4, w4, p);
      EXPECT_EQ(quarter.table.pairs, held.table.tail(4).pairs) << p;
      EXPECT_EQ(cached_twiddles(t.n, t.W.data(), p).table.pairs, held.table.pairs) << p;
    }
  }
}

// The levels: the scalar one is always there, a wider one only with the
// narrower ones; the default is GRAEFFE_ENGINE's level where that is set;
// the setters return the previous level, the boolean one switching between
// the scalar kernels and the default.
TEST(EngineLevels, ChoiceAndSetters) {
  const VectorEngine levels[] = {VectorEngine::scalar, VectorEngine::avx2, VectorEngine::avx512,
                                 VectorEngine::avx512ifma};
  EXPECT_TRUE(vector_engine_available(VectorEngine::scalar));
  for (int i = 1; i < 4; ++i) {
    if (vector_engine_available(levels[i])) {
      EXPECT_TRUE(vector_engine_available(levels[i - 1]));
    }
  }
  const VectorEngine chosen = default_vector_engine();
  EXPECT_TRUE(vector_engine_available(chosen));
  EXPECT_EQ(vector_engine(), chosen);
  const char *forced = std::getenv("GRAEFFE_ENGINE");
  if (forced != nullptr && forced[0] != '\0') {
    EXPECT_STREQ(vector_engine_name(chosen), forced);
  }
  for (const VectorEngine level : levels) {
    EXPECT_NE(vector_engine_description(level).find(vector_engine_name(level)), std::string::npos);
    if (!vector_engine_available(level)) {
      EXPECT_THROW(set_vector_engine(level), std::invalid_argument);
      EXPECT_EQ(vector_engine(), chosen);
      continue;
    }
    EXPECT_EQ(set_vector_engine(level), chosen);
    EXPECT_EQ(vector_engine(), level);
    EXPECT_EQ(set_vector_engine(false), level != VectorEngine::scalar);
    EXPECT_EQ(vector_engine(), VectorEngine::scalar);
    EXPECT_FALSE(set_vector_engine(true));
    EXPECT_EQ(vector_engine(), chosen);
  }
  // The measurement that decides on cores whose family does not settle it
  // runs both kernels directly and leaves the level as it was.
  if (vector_engine_available(VectorEngine::avx512)) {
    ntt_detail::eight_lanes_measure_faster();
    EXPECT_EQ(vector_engine(), chosen);
  }
}

INSTANTIATE_TEST_SUITE_P(Primes, NttPrime,
                         ::testing::Values(kP, kPrime55, kSmallPrime, kWidePrime, kBelow62Prime,
                                           kPrime26, kPrime40),
                         [](const ::testing::TestParamInfo<LONG> &info) {
                           switch (info.param) {
                             case kP: return std::string("P");
                             case kPrime55: return std::string("5x2pow55plus1");
                             case kSmallPrime: return std::string("C0000001");
                             case kBelow62Prime: return std::string("3FFFC00000000001");
                             case kPrime26: return std::string("7x2pow26plus1");
                             case kPrime40: return std::string("975x2pow40plus1");
                             default: return std::string("7FFFE00000000001");
                           }
                         });

}  // namespace
}  // namespace graeffe
