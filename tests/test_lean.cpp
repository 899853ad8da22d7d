// The lean engine: the evaluation on the grid in cosets against the
// convolution (Bluestein) path, and the roots it recovers against
// extractroots on the same round.
#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
#include "internal/graeffe_exec.h"
#include "internal/lean.h"
#include "internal/ntt_engine.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::random_vector;
using testing::on_each_kernel;
using testing::ref_add;
using testing::ref_mul;
using Poly = std::vector<LONG>;

// 3·2^30 + 1 (odd part 3), 2^16 + 1 (odd part 1) and 1048639·2^22 + 1 (odd
// part above 2^20, so blocks of one point).
constexpr LONG kP3 = 3 * (LONG{1} << 30) + 1;
constexpr LONG kFermat = 65537;
constexpr LONG kBigOdd = 4398310752257;
// 5035·2^30 + 1: grids of one-point blocks for degrees up to 2517, where the
// rounds evaluate by convolution.
constexpr LONG kOdd5035 = 5406290083841;

struct GridCase {
  const char *name;
  LONG p, s, block, d;
};

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  return info.param.name;
}

void PrintTo(const GridCase &c, std::ostream *os) { *os << c.name; }

class GridValues : public ::testing::TestWithParam<GridCase> {};

// Every value of every block equals the convolution's value at the same
// point, on either kernel.
TEST_P(GridValues, EqualTheConvolutionValues) {
  const GridCase c = GetParam();
  const Poly f = random_vector(static_cast<std::size_t>(c.d + 1), c.p, 7);
  const BluesteinPlan bp = FFTbluesteinPlan(c.s, c.p);
  Poly expected(static_cast<std::size_t>(c.s)), W(3 * static_cast<std::size_t>(bp.N));
  const LONG omega = FFTbluestein64s(f.data(), c.d, c.s, expected.data(), W.data(), c.p);

  const GridPlan plan = grid_plan(c.s, c.block, c.p);
  ASSERT_EQ(plan.omega, omega);
  Poly table(static_cast<std::size_t>(std::max<LONG>(c.block - 1, 1))), values(c.block);
  grid_table(plan, table.data(), c.p);
  const recint R = recip1(static_cast<UINT64>(c.p));
  const int bits = __builtin_ctzll(static_cast<UINT64>(c.block));
  on_each_kernel([&] {
    for (LONG b = 0; b < plan.blocks; b++) {
      grid_block_values(f.data(), c.d, plan, b, table.data(), values.data(), c.p, R);
      for (LONG i = 0; i < c.block; i++) {
        LONG t = 0;
        for (int j = 0; j < bits; j++) t |= ((i >> j) & 1) << (bits - 1 - j);
        const LONG point = b + plan.blocks * t;
        ASSERT_EQ(values[i], expected[point]) << "block " << b << " position " << i;
        if (i < 3) {
          ASSERT_EQ(grid_point(plan, b, i, table.data(), c.p), powmod64s(omega, point, c.p));
        }
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridValues,
    ::testing::Values(GridCase{"P_s87_onePointBlocks", kP, 87, 1, 43},
                      GridCase{"P_s87x32_wholeBlocks", kP, 87 * 32, 32, 1391},
                      GridCase{"P_s87x32_quarterBlocks", kP, 87 * 32, 8, 1000},
                      GridCase{"P_s87x4096_large", kP, 87 * 4096, 4096, 178175},
                      GridCase{"P_constant", kP, 87 * 4, 4, 0},
                      GridCase{"Fermat_oddPart1", kFermat, 1024, 1024, 511},
                      GridCase{"Fermat_oddPart1_subBlocks", kFermat, 1024, 64, 300},
                      GridCase{"P3_oddPart3", kP3, 3 * 1024, 1024, 1535},
                      GridCase{"P3_oddPart3_blocksOfTwo", kP3, 3 * 1024, 2, 900},
                      GridCase{"BigOddPart", kBigOdd, 1048639, 1, 40}),
    case_name<GridCase>);

// The folds against Horner in each λ by 128-bit steps, over moduli above 2^62
// and below (one of each 1 mod 2^32, one not), and below 2^50 (the 52-bit
// products of the eight lanes with IFMA): entries p − 1 or random,
// λ among p − 1, 0 and 1, a partial top layer, one layer, none, and slices
// with words off the four lanes (those outside a slice untouched).
TEST(GridFold, EqualsHornerInEachLambda) {
  // 2^63 − 25, 2^62 − 57 (primes) and 5·2^55 + 1; near 2^62 the lazy
  // products reach [p, 2p) often enough to show a missing reduction.
  constexpr LONG kWide = 9223372036854775783, kNarrow = 4611686018427387847;
  constexpr LONG kNarrowOneMod = 180143985094819841;
  constexpr LONG kBelow50 = 975 * (LONG{1} << 40) + 1, kSmall = 7 * (LONG{1} << 26) + 1;
  constexpr LONG C = 64, kUntouched = 7;
  for (const LONG p : {kP, kWide, kNarrow, kNarrowOneMod, kBelow50, kSmall}) {
    const Poly lambda = {p - 1, 0, 1, random_vector(1, p, 5)[0], random_vector(1, p, 6)[0]};
    const int count = static_cast<int>(lambda.size());
    for (const LONG e : {LONG{-1}, LONG{0}, LONG{37}, C - 1, 5 * C + 17, 9 * C - 1}) {
      for (const bool largest : {true, false}) {
        const auto size = static_cast<std::size_t>(e + 1);
        const Poly f = largest ? Poly(size, p - 1) : random_vector(size, p, 11);
        on_each_kernel([&] {
          for (const auto &[l0, l1] : {std::pair{LONG{0}, C}, {3, 58}, {40, 41}, {8, 8}}) {
            SCOPED_TRACE(::testing::Message() << "p " << p << " e " << e << " largest "
                                              << largest << " slice " << l0 << ".." << l1);
            std::vector<Poly> out(lambda.size(), Poly(C, kUntouched));
            std::vector<LONG *> to;
            for (Poly &o : out) to.push_back(o.data());
            grid_fold(f.data(), e, C, lambda.data(), to.data(), count, l0, l1, p);
            for (int w = 0; w < count; w++) {
              for (LONG l = 0; l < C; l++) {
                LONG v = 0;
                for (LONG n = e - (e - l + C) % C; n >= 0; n -= C) {
                  v = ref_add(ref_mul(v, lambda[w], p), f[n], p);
                }
                ASSERT_EQ(out[w][l], l0 <= l && l < l1 ? v : kUntouched) << "w " << w << " l " << l;
              }
            }
          }
        });
      }
    }
  }
}

// One round's g, h and g′ for f = ∏(x − r) shifted by a.
struct Round {
  Poly g, h, dg;
  LONG s;
  int k;
};

Round make_round(const Poly &roots, LONG a, LONG p) {
  const LONG d = static_cast<LONG>(roots.size());
  Round r;
  r.g.resize(static_cast<std::size_t>(d + 1));
  fastLambda(roots.data(), d, r.g.data(), p);
  changebase3(r.g.data(), d, a, p);
  r.h.resize(static_cast<std::size_t>(d));
  poldiff64s(r.g.data(), static_cast<int>(d), r.h.data(), p);
  r.s = getsonly(d, p);
  r.k = 0;
  for (LONG q = (p - 1) / r.s; q > 1; q /= 2) r.k++;
  Poly W(static_cast<std::size_t>(transformspace(d)));
  FFTtangGraeffe64s(r.g.data(), r.h.data(), d, r.k, W.data(), p);
  r.dg.resize(static_cast<std::size_t>(d));
  poldiff64s(r.g.data(), static_cast<int>(d), r.dg.data(), p);
  return r;
}

// extractroots on the convolution's values of the same round.
LONG reference_roots(const Round &r, LONG d, LONG a, LONG p, Poly *out) {
  const BluesteinPlan bp = FFTbluesteinPlan(r.s, p);
  Poly E(r.s), T(r.s), D(r.s), W(3 * static_cast<std::size_t>(bp.N));
  const LONG omega = FFTbluestein64s(r.g.data(), d, r.s, E.data(), W.data(), p);
  FFTbluestein64s(r.h.data(), d - 1, r.s, T.data(), W.data(), p);
  FFTbluestein64s(r.dg.data(), d - 1, r.s, D.data(), W.data(), p);
  out->resize(static_cast<std::size_t>(r.s));
  const LONG n = extractroots(E.data(), T.data(), D.data(), r.s, r.k, a, omega, out->data(), p,
                              recip1(static_cast<UINT64>(p)));
  out->resize(static_cast<std::size_t>(std::max<LONG>(n, 0)));
  std::sort(out->begin(), out->end());
  return n;
}

// The three evaluations of a round with one chirp, in turn (the chirp in
// DV, g′ given or written over h) and at the same time in three workspaces,
// on one thread and on a pool, give the values of three separate
// FFTbluestein64s; below and above the pool's cut-off.
TEST(RoundEvaluation, SharedChirpInTurnOrAtOnceIsThreeEvaluations) {
  for (const LONG d : {LONG{100}, LONG{6000}}) {
    Poly roots(static_cast<std::size_t>(d));
    for (LONG i = 0; i < d; i++) roots[i] = 3 * i + 2;
    const Round r = make_round(roots, 987654321, kP);
    const BluesteinPlan bp = FFTbluesteinPlan(r.s, kP);
    Poly E(r.s), T(r.s), D(r.s), W(3 * static_cast<std::size_t>(bp.N));
    const LONG omega = FFTbluestein64s(r.g.data(), d, r.s, E.data(), W.data(), kP);
    FFTbluestein64s(r.h.data(), d - 1, r.s, T.data(), W.data(), kP);
    FFTbluestein64s(r.dg.data(), d - 1, r.s, D.data(), W.data(), kP);
    // 0: in turn, g′ given; 1: in turn, g′ over h; 2: at the same time.
    for (const int layout : {0, 1, 2}) {
      for (const int workers : {1, 4}) {
        Poly h = r.h, e(r.s), t(r.s), v(r.s), w(W.size()), we(W.size()), wt(W.size());
        const bool apart = layout == 2;
        LONG got = 0;
        on_workers(workers, [&] {
          const GraeffeExec x = workers > 1 ? graeffe_exec_on_pool() : kSerialGraeffeExec;
          got = bluestein_evaluate_round(x, r.g.data(), h.data(), layout == 1 ? nullptr : r.dg.data(),
                                         d, r.s, e.data(), t.data(), v.data(), w.data(),
                                         apart ? we.data() : nullptr, apart ? wt.data() : nullptr,
                                         kP);
        });
        const std::string where = "d=" + std::to_string(d) + " layout=" + std::to_string(layout) +
                                  " workers=" + std::to_string(workers);
        EXPECT_EQ(got, omega) << where;
        EXPECT_EQ(e, E) << where;
        EXPECT_EQ(t, T) << where;
        EXPECT_EQ(v, D) << where;
      }
    }
  }
}

struct RootsCase {
  const char *name;
  LONG p, d, roots_from;  // roots roots_from, roots_from + 1, …
};

void PrintTo(const RootsCase &c, std::ostream *os) { *os << c.name; }

class GridRoots : public ::testing::TestWithParam<RootsCase> {};

// The same roots as extractroots, for any block size and any number of
// blocks at a time (1, 2 and 15 workers), on either kernel.
TEST_P(GridRoots, SameRootsAsExtractRoots) {
  const RootsCase c = GetParam();
  Poly roots(static_cast<std::size_t>(c.d));
  for (LONG i = 0; i < c.d; i++) roots[i] = c.roots_from + i;
  const LONG a = 123456789 % c.p;
  const Round r = make_round(roots, a, c.p);
  Poly expected;
  const LONG n = reference_roots(r, c.d, a, c.p, &expected);
  ASSERT_GT(n, 0);

  const GridPolys in{r.g.data(), r.h.data(), r.dg.data(), c.d, r.k, a};
  Poly first;
  // Blocks of one point cost a Horner evaluation per point: small degrees only.
  const LONG smallest = c.d <= 1000 ? 1 : grid_largest_block(r.s) / 64;
  on_each_kernel([&] {
    for (LONG block = grid_largest_block(r.s); block >= smallest; block /= 8) {
      const GridPlan plan = grid_plan(r.s, block, c.p);
      for (int workers : {1, 2, 15}) {
        Poly scratch(static_cast<std::size_t>(grid_roots_scratch(plan, workers)));
        Poly got(static_cast<std::size_t>(c.d));
        LONG count = 0;
        run_with_workers(workers, [&] {
          count = grid_roots(in, plan, scratch.data(), workers, got.data(), c.p);
        });
        ASSERT_EQ(count, n) << "block " << block << " workers " << workers;
        got.resize(static_cast<std::size_t>(count));
        if (first.empty()) first = got;
        EXPECT_EQ(got, first) << "the list depends on the slots";  // same block size
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << "block " << block << " workers " << workers;
      }
      first.clear();
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, GridRoots,
                         ::testing::Values(RootsCase{"P_degree2", kP, 2, 1},
                                           RootsCase{"P_degree1000", kP, 1000, 5},
                                           RootsCase{"P_degree20000", kP, 20000, 1},
                                           // the largest blocks folded in two slices
                                           RootsCase{"P3_degree40000", kP3, 40000, 7},
                                           RootsCase{"P3_degree3000", kP3, 3000, 2},
                                           RootsCase{"Fermat_degree200", kFermat, 200, 3}),
                         case_name<RootsCase>);

// The Graeffe steps' transforms on the pool give the words of FFT64s1 and
// FFT64s2, and the twisted half-step those of the three passes in turn
// (reflection and twist by the naive powers), for every serial block size
// (one point up to the whole transform: each arrangement of the sweeps) and
// 1, 2 and 15 workers, over a prime above 2^62, one below and one below 2^50
// (the 52-bit products), at every level of the engine.
TEST(LeanTransforms, SameWordsAsTheSerialTransformsForEveryLeaf) {
  for (const LONG p : {kP, kP3, 975 * (LONG{1} << 40) + 1}) {
    const recint R = recip1(static_cast<UINT64>(p));
    for (const LONG n : {LONG{64}, LONG{1} << 10, LONG{1} << 13}) {
      const LONG omega = getomega64s(p, 2 * n), root = mulmod64(omega, omega, p);
      Poly W(static_cast<std::size_t>(n - 1));
      MakeW64(n, root, W.data(), p);
      const CachedTwiddles table = cached_twiddles_of_root(n, root, p);
      const Poly S = random_vector(static_cast<std::size_t>(n), p, static_cast<std::uint64_t>(n));
      const LONG start = 1234567 % p;
      Poly forward = S, backward = S, step = S;
      FFT64s1(n, forward.data(), W.data(), p, R);
      FFT64s2(n, backward.data(), W.data(), p, R);
      for (LONG l = 0; l < n; l++) {
        const LONG c = mulmod64(start, powmod64s(omega, l, static_cast<UINT64>(p)), p);
        step[l] = mulmod64(backward[(n - l) & (n - 1)], c, p);
      }
      FFT64s1(n, step.data(), W.data(), p, R);
      const LeanTwist twist(start, omega, p);
      on_each_kernel([&] {
        for (const LONG leaf : {LONG{1}, LONG{4}, LONG{64}, n / 8, n}) {
          for (const int workers : {1, 2, 15}) {
            SCOPED_TRACE(::testing::Message() << "p " << p << " n " << n << " leaf " << leaf
                                              << " workers " << workers);
            Poly A = S, B(static_cast<std::size_t>(n)), X(static_cast<std::size_t>(n));
            run_with_workers(workers, [&] {
              lean_forward(n, A.data(), table.table, leaf);
              lean_backward(n, S.data(), B.data(), table.table, leaf);
              lean_twisted_step(n, S.data(), X.data(), table.table, twist, leaf, p);
            });
            EXPECT_EQ(A, forward);
            EXPECT_EQ(B, backward);
            EXPECT_EQ(X, step);
          }
        }
      });
    }
  }
}

// The quotient by values against a known quotient: f = Λ·q for random
// distinct roots and a random monic q, for 1, 2 and 15 workers; with roots on
// the first two cosets the third serves, with roots on every coset tried it
// declines and leaves f as it was, and a root that is not one throws.
TEST(LeanQuotientByValues, KnownQuotientCosetsWithRootsAndAFalseRoot) {
  const LONG p = kP, d = 3000, m = 2000, e = d - m;
  const LONG g0 = getprimelem64s(p);
  Poly cosets(kQuotientCosets);
  cosets[0] = static_cast<LONG>(kQuotientCosetStart % static_cast<UINT64>(p));
  for (int t = 1; t < kQuotientCosets; t++) cosets[t] = mulmod64(cosets[t - 1], g0, p);
  Poly q = random_vector(static_cast<std::size_t>(e + 1), p, 21);
  q[e] = 1;
  struct Case {
    int on_cosets;  // roots placed on the first cosets
    bool declines;
  };
  for (const Case c : {Case{0, false}, Case{2, false}, Case{kQuotientCosets, true}}) {
    Poly roots = random_vector(static_cast<std::size_t>(m), p, 22);
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    ASSERT_EQ(static_cast<LONG>(roots.size()), m);
    std::copy(cosets.begin(), cosets.begin() + c.on_cosets, roots.begin());
    Poly lambda(static_cast<std::size_t>(m + 1)), f(static_cast<std::size_t>(d + 1));
    fastLambda(roots.data(), m, lambda.data(), p);
    polmul64s(lambda.data(), q.data(), f.data(), static_cast<int>(m), static_cast<int>(e), p);
    for (const int workers : {1, 2, 15}) {
      SCOPED_TRACE(::testing::Message() << "on cosets " << c.on_cosets << " workers " << workers);
      Poly g = f, scratch(static_cast<std::size_t>(lean_quotient_by_values_words(d, m)));
      bool done = false;
      run_with_workers(workers, [&] {
        done = lean_quotient_by_values(g.data(), d, roots.data(), m, scratch.data(), workers > 1,
                                       p);
      });
      EXPECT_EQ(done, !c.declines);
      if (c.declines) {
        EXPECT_EQ(g, f);
      } else {
        EXPECT_TRUE(std::equal(q.begin(), q.end(), g.begin() + m));
      }
    }
  }
  Poly roots = random_vector(static_cast<std::size_t>(m), p, 23);
  Poly lambda(static_cast<std::size_t>(m + 1)), f(static_cast<std::size_t>(d + 1));
  fastLambda(roots.data(), m, lambda.data(), p);
  polmul64s(lambda.data(), q.data(), f.data(), static_cast<int>(m), static_cast<int>(e), p);
  roots[m / 2] = add64s(roots[m / 2], 1, p);  // no root of f now
  Poly scratch(static_cast<std::size_t>(lean_quotient_by_values_words(d, m)));
  EXPECT_THROW(lean_quotient_by_values(f.data(), d, roots.data(), m, scratch.data(), false, p),
               std::runtime_error);
}

// No zero of g anywhere: −1, as extractroots.
TEST(GridRootsNone, NoZeroOfTheImageGivesMinusOne) {
  // x² − c has no root mod P for c a primitive element (not a square).
  const LONG c = getprimelem64s(kP);
  ASSERT_NE(powmod64s(c, (kP - 1) / 2, kP), 1);
  Poly g = {kP - c, 0, 1}, h(2), dg(2);
  const LONG d = 2, a = 5;
  changebase3(g.data(), d, a, kP);
  poldiff64s(g.data(), 2, h.data(), kP);
  const LONG s = getsonly(d, kP);
  const int k = 56;
  Poly W(static_cast<std::size_t>(transformspace(d)));
  FFTtangGraeffe64s(g.data(), h.data(), d, k, W.data(), kP);
  poldiff64s(g.data(), 2, dg.data(), kP);
  const GridPlan plan = grid_plan(s, 1, kP);
  Poly scratch(static_cast<std::size_t>(grid_roots_scratch(plan, 1))), out(2);
  EXPECT_EQ(grid_roots({g.data(), h.data(), dg.data(), d, k, a}, plan, scratch.data(), 1,
                       out.data(), kP),
            -1);
}

// ---------------------------------------------------------------------------
// The rounds against those of roots64s from the same generator
// state: the same sizes and roots lines round by round, the same roots.

// The "ROOTS :: " lines a call reports, with the generator seeded as the
// programs seed it.
template <class Call>
std::vector<std::string> round_lines(Call call) {
  std::vector<std::string> lines;
  setreportsink(
      [](const char *text, void *to) {
        if (std::string(text).rfind("ROOTS :: ", 0) == 0) {
          static_cast<std::vector<std::string> *>(to)->emplace_back(text);
        }
      },
      &lines);
  seed = kSplitSeed;
  mult = kSplitMult;
  call();
  resetreportsink();
  return lines;
}

struct RoundsCase {
  const char *name;
  LONG p;
  Poly roots;       // distinct roots of f
  Poly cofactor;    // a rootless factor (or {1})
  LONG repeated;    // a root taken twice more (0: none)
};

Poly product_of(const RoundsCase &c) {
  Poly f(c.roots.size() + 1);
  fastLambda(c.roots.data(), static_cast<LONG>(c.roots.size()), f.data(), c.p);
  Poly g(f.size() + c.cofactor.size() - 1);
  polmul64s(f.data(), c.cofactor.data(), g.data(), static_cast<int>(f.size() - 1),
            static_cast<int>(c.cofactor.size() - 1), c.p);
  for (int twice = 0; twice < 2 && c.repeated != 0; twice++) {
    const Poly linear = {neg64s(c.repeated, c.p), 1};
    Poly h(g.size() + 1);
    polmul64s(g.data(), linear.data(), h.data(), static_cast<int>(g.size() - 1), 1, c.p);
    g = h;
  }
  return g;
}

Poly range_roots(LONG from, LONG n) {
  Poly r(static_cast<std::size_t>(n));
  for (LONG i = 0; i < n; i++) r[i] = from + i;
  return r;
}

void PrintTo(const RoundsCase &c, std::ostream *os) { *os << c.name; }

class LeanRounds : public ::testing::TestWithParam<RoundsCase> {};

TEST_P(LeanRounds, SameRoundsAsRoots64s) {
  const RoundsCase c = GetParam();
  const Poly f = product_of(c);
  const LONG d = static_cast<LONG>(f.size()) - 1;
  Poly serial_roots(static_cast<std::size_t>(d));
  LONG count = 0;
  const auto expected = round_lines([&] { count = roots64s(f.data(), d, serial_roots.data(), c.p); });
  serial_roots.resize(static_cast<std::size_t>(count));
  std::sort(serial_roots.begin(), serial_roots.end());
  for (int workers : {1, 2, 15}) {
    LeanRoundsOutcome out;
    const auto lines = round_lines([&] {
      if (workers == 1) {
        out = lean_rounds(f, c.p, 1);
      } else {
        run_with_workers(workers, [&] { out = lean_rounds(f, c.p, workers); });
      }
    });
    EXPECT_EQ(lines, expected) << workers << " workers";
    std::sort(out.found.begin(), out.found.end());
    EXPECT_EQ(out.found, serial_roots) << workers << " workers";
    // f = rest·∏(x − r), the rest monic of the degree left.
    ASSERT_EQ(out.rest.size(), f.size() - out.found.size());
    Poly lambda(out.found.size() + 1), back(f.size());
    fastLambda(out.found.data(), static_cast<LONG>(out.found.size()), lambda.data(), c.p);
    FFTpolmul64s(lambda.data(), out.rest.data(), back.data(),
                 static_cast<LONG>(out.found.size()), static_cast<LONG>(out.rest.size()) - 1, c.p);
    EXPECT_EQ(back, f) << workers << " workers";
    EXPECT_EQ(out.no_roots, c.cofactor.size() > 1) << workers << " workers";
    EXPECT_EQ(out.repeated_roots, c.repeated != 0) << workers << " workers";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeanRounds,
    ::testing::Values(RoundsCase{"P_two", kP, {1, 2}, {1}, 0},
                      RoundsCase{"P_hundred", kP, range_roots(1, 100), {1}, 0},
                      RoundsCase{"P_shiftByTransforms", kP, range_roots(1, 5000), {1}, 0},
                      RoundsCase{"P_random", kP, random_vector(20000, kP, 11), {1}, 0},
                      RoundsCase{"P3", kP3, range_roots(7, 4000), {1}, 0},
                      RoundsCase{"Fermat", kFermat, range_roots(2, 1000), {1}, 0},
                      RoundsCase{"OddPart5035_convolutionThenCosets", kOdd5035,
                                 random_vector(1500, kOdd5035, 12), {1}, 0},
                      RoundsCase{"P_rootlessCofactor", kP, {1, 2}, {5, 0, 1}, 0},
                      RoundsCase{"P_repeatedRoot", kP, {1, 2, 3}, {1}, 1}),
    case_name<RoundsCase>);

// The hook is polled at each boundary between two rounds; true stops the
// rounds there, with the roots of the rounds before it and the factor left.
TEST(LeanRoundsCancel, PolledBetweenRoundsAndStopsTheRounds) {
  const RoundsCase c{"", kP, range_roots(1, 1000), {1}, 0};
  const Poly f = product_of(c);
  int polls = 0;
  const auto lines = round_lines([&] { lean_rounds(f, kP, 1, [&] { return ++polls < 0; }); });
  const auto rounds = std::count_if(lines.begin(), lines.end(), [](const std::string &l) {
    return l.rfind("ROOTS :: n=", 0) == 0;
  });
  EXPECT_GT(rounds, 2);
  EXPECT_EQ(polls, rounds - 1);
  polls = 0;
  LeanRoundsOutcome out;
  const auto stopped = round_lines([&] { out = lean_rounds(f, kP, 1, [&] { return ++polls == 2; }); });
  EXPECT_EQ(polls, 2);
  EXPECT_TRUE(out.cancelled);
  EXPECT_EQ(std::count_if(stopped.begin(), stopped.end(), [](const std::string &l) {
              return l.rfind("ROOTS :: n=", 0) == 0;
            }), 2);
  EXPECT_EQ(out.found.size() + out.rest.size(), f.size());
}

// A stall limit of its own, and a generator that does not move.
TEST(LeanRoundsStops, StallLimitAndStuckGenerator) {
  const RoundsCase c{"", kP, {1, 2, 3}, {1}, 1};  // (x − 1)³(x − 2)(x − 3)
  const Poly f = product_of(c);
  LeanRoundsOutcome out;
  const auto lines = round_lines([&] { out = lean_rounds(f, kP, 1, {}, 4); });
  EXPECT_TRUE(out.repeated_roots);
  EXPECT_EQ(out.found.size(), 2u);
  EXPECT_EQ(lines.back(), "ROOTS :: no root found in 4 rounds: the remaining factor of degree 3 "
                          "has repeated roots\n");
  // mult = 1 keeps the seed, so every draw gives the same a = rand64s(P):
  // with a a root of f, every shift hits a root and the rounds give up.
  const UINT64 saved_seed = seed, saved_mult = mult;
  seed = UINT64{5} << 32;
  mult = 1;
  const LONG a = rand64s(kP);
  ASSERT_EQ(rand64s(kP), a);
  const Poly g = product_of({"", kP, {a, a + 1}, {1}, 0});
  EXPECT_THROW(lean_rounds(g, kP, 1), std::runtime_error);
  seed = saved_seed;
  mult = saved_mult;
}

// Above the parallel cut-offs (the parallel twins of every step run).
TEST(LeanRoundsLarge, SameRoundsAsRoots64sAboveTheCutOffs) {
  if (testing::small_sizes()) GTEST_SKIP();
  // 1 … 300000 over P (the quotients by values), and 200000 random roots
  // over 7·2^26 + 1, where a coset of the quotient's points holds roots and
  // every large round divides (the series inverse and the products at
  // parallel sizes).
  constexpr LONG kSmallPrime = 7 * (LONG{1} << 26) + 1;
  Poly spread = random_vector(200000, kSmallPrime, 31);
  std::sort(spread.begin(), spread.end());
  spread.erase(std::unique(spread.begin(), spread.end()), spread.end());
  spread.erase(std::remove(spread.begin(), spread.end(), LONG{0}), spread.end());
  const struct {
    LONG p;
    Poly roots;
  } cases[] = {{kP, range_roots(1, 300000)}, {kSmallPrime, spread}};
  for (const auto &c : cases) {
    const LONG d = static_cast<LONG>(c.roots.size());
    Poly f(c.roots.size() + 1), serial_roots(c.roots.size());
    fastLambda(c.roots.data(), d, f.data(), c.p);
    const auto expected = round_lines([&] { roots64s(f.data(), d, serial_roots.data(), c.p); });
    for (int workers : {2, 15}) {
      SCOPED_TRACE(::testing::Message() << "p " << c.p << " workers " << workers);
      LeanRoundsOutcome out;
      const auto lines = round_lines(
          [&] { run_with_workers(workers, [&] { out = lean_rounds(f, c.p, workers); }); });
      EXPECT_EQ(lines, expected);
      std::sort(out.found.begin(), out.found.end());
      EXPECT_EQ(out.found, c.roots);
    }
  }
}

}  // namespace
}  // namespace graeffe
