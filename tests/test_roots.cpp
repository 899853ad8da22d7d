// Root extraction on values produced by the real pipeline (tangent Graeffe
// transform and Bluestein evaluation), against an independent prediction of
// which roots survive and in which order; the block form against the whole
// range; the edge results; and the drivers' reference routines.
#include "graeffe/classic/roots.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/vec.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::random_vector;
using testing::ref_mul;
using testing::ref_pow;
using testing::ref_inv;
using testing::ref_sub;
using Vec = std::vector<LONG>;


// One round of the method up to the extraction, for the roots of f and the
// shift a over kP: the grid, the values of g, h and g′ on it, and ω.
struct Round {
  LONG s = 87;
  int k = 56;
  LONG a;
  LONG omega = 0;
  Vec E, T, D;

  Round(const Vec &roots, LONG shift) : a(shift) {
    const LONG d = static_cast<LONG>(roots.size());
    while (s < 2 * d) {  // s = 87·2^i >= 2d, s·2^k = p − 1
      s *= 2;
      --k;
    }
    // f(x + a) = ∏(x − (r − a)), and its derivative as the tangent.
    Vec shifted(d);
    for (LONG i = 0; i < d; ++i) shifted[i] = ref_sub(roots[i], a, kP);
    Vec g(d + 1), t(d + 1);
    Lambda(shifted.data(), d, g.data(), kP);
    poldiff64s(g.data(), static_cast<int>(d), t.data(), kP);
    LONG L = 1;
    while (L <= d) L *= 2;
    LONG N = 4;
    while (N < 2 * s) N *= 2;
    Vec W(std::max(6 * L, 3 * N));
    FFTtangGraeffe64s(g.data(), t.data(), d, k, W.data(), kP);
    E.resize(s);
    T.resize(s);
    D.resize(s);
    omega = FFTbluestein64s(g.data(), d, s, E.data(), W.data(), kP);
    FFTbluestein64s(t.data(), d - 1, s, T.data(), W.data(), kP);
    poldiff64s(g.data(), static_cast<int>(d), t.data(), kP);
    FFTbluestein64s(t.data(), d - 1, s, D.data(), W.data(), kP);
  }

  // Independently: the roots whose image (r − a)^(2^k) = ω^j is shared by no
  // other root, ordered by j; and for each point the root there or kNoRoot.
  Vec predicted(const Vec &roots, Vec *per_point) const {
    std::map<LONG, LONG> index;  // ω^j -> j
    for (LONG j = 0, x = 1; j < s; ++j, x = ref_mul(x, omega, kP)) index[x] = j;
    std::map<LONG, std::vector<LONG>> at;  // j -> roots imaged there
    for (const LONG r : roots) {
      const LONG z = ref_pow(ref_sub(r, a, kP), LONG{1} << k, kP);
      at[index.at(z)].push_back(r);
    }
    per_point->assign(s, kNoRoot);
    Vec order;
    for (const auto &[j, rs] : at) {
      if (rs.size() == 1) {
        order.push_back(rs[0]);
        (*per_point)[j] = rs[0];
      }
    }
    return order;
  }
};

// f = (x − 1)(x − 2), and a random product of degree 1000 (many collisions).
struct PipelineCase {
  std::string name;
  Vec roots;
  LONG shift;
};

void PrintTo(const PipelineCase &c, std::ostream *os) { *os << c.name; }

std::vector<PipelineCase> pipeline_cases() {
  Vec random_roots = random_vector(1000, kP, 42);
  std::sort(random_roots.begin(), random_roots.end());
  random_roots.erase(std::unique(random_roots.begin(), random_roots.end()), random_roots.end());
  return {{"OneTwo", {1, 2}, 987654321987654321LL},
          {"Random1000", random_roots, 1234567890123LL}};
}

class Extraction : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(Extraction, RecoversTheRootsThatDidNotCollide) {
  const auto &c = GetParam();
  const Round round(c.roots, c.shift);
  Vec per_point;
  const Vec expected = round.predicted(c.roots, &per_point);
  ASSERT_FALSE(expected.empty());

  const recint R = recip1(kP);
  Vec out(round.s);
  const LONG r = extractroots(round.E.data(), round.T.data(), round.D.data(), round.s, round.k,
                              round.a, round.omega, out.data(), kP, R);
  ASSERT_EQ(r, static_cast<LONG>(expected.size()));
  out.resize(r);
  EXPECT_EQ(out, expected);
  if (c.roots.size() == 2) {
    EXPECT_EQ(std::set<LONG>(out.begin(), out.end()), (std::set<LONG>{1, 2}));
  }

  // Blocks of uneven sizes, each started at x0 = ω^j0, give the same roots at
  // the same points.
  for (const LONG block : {LONG{1}, LONG{13}, round.s / 3 + 1}) {
    Vec blocks(round.s, 0);
    LONG total = 0;
    for (LONG j0 = 0; j0 < round.s; j0 += block) {
      const LONG count = std::min(block, round.s - j0);
      total += rootsblock(round.E.data() + j0, round.T.data() + j0, round.D.data() + j0, count,
                          round.k, round.a, round.omega, ref_pow(round.omega, j0, kP),
                          blocks.data() + j0, kP, R);
    }
    EXPECT_EQ(total, r) << "block " << block;
    EXPECT_EQ(blocks, per_point) << "block " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(Pipeline, Extraction, ::testing::ValuesIn(pipeline_cases()),
                         [](const auto &info) { return info.param.name; });

// The recovery formula as stated, with two inversions per root: q = h/g′,
// root = 2^k·z·q^(−1) + a (a zero q has "inverse" 0).
LONG naive_root(LONG t, LONG dg, LONG z, int k, LONG a, LONG p) {
  const LONG q = ref_mul(t, ref_inv(dg, p), p);
  const LONG r = ref_mul(ref_mul((LONG{1} << k) % p, z, p), ref_inv(q, p), p);
  return (r + a) % p;
}

// Arbitrary values with many zeros in E and some in D: the single batched
// inversion gives what the formula gives point by point, for an ω of any order.
TEST(ExtractionFormula, AgreesWithTwoInversionsPerRoot) {
  const LONG s = 500, a = 777, omega = 31337;
  const int k = 9;
  Vec E = random_vector(s, 3, 1), T = random_vector(s, kP, 2), D = random_vector(s, 5, 3);
  for (LONG &t : T) t = t % 4 == 0 ? 0 : t;  // about a quarter of h vanishes
  Vec expected;
  for (LONG j = 0, z = 1; j < s; ++j, z = ref_mul(z, omega, kP)) {
    if (E[j] == 0 && D[j] != 0) expected.push_back(naive_root(T[j], D[j], z, k, a, kP));
  }
  Vec out(s);
  ::testing::internal::CaptureStdout();
  const LONG r = extractroots(E.data(), T.data(), D.data(), s, k, a, omega, out.data(), kP,
                             recip1(kP));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(r, static_cast<LONG>(expected.size()));
  out.resize(r);
  EXPECT_EQ(out, expected);
  LONG vanishing = 0;
  for (LONG j = 0; j < s; ++j) vanishing += E[j] == 0 && D[j] != 0 && T[j] == 0;
  ASSERT_GT(vanishing, 0);
  std::string lines;
  for (LONG i = 0; i < vanishing; ++i) lines += "DIVIDE by 0\n";
  EXPECT_EQ(printed, lines);
}

TEST(ExtractionEdges, MinusOneAndZeroResults) {
  const recint R = recip1(kP);
  const Vec ones(8, 1), zeros(8, 0);
  Vec out(8, 5);
  // No grid, and no zero of g at all: −1.
  EXPECT_EQ(extractroots(zeros.data(), ones.data(), ones.data(), 0, 3, 0, 1, out.data(), kP, R), -1);
  EXPECT_EQ(extractroots(ones.data(), ones.data(), ones.data(), 8, 3, 0, 1, out.data(), kP, R), -1);
  // Zeros only where g′ vanishes too (every image a collision): 0.
  EXPECT_EQ(extractroots(zeros.data(), ones.data(), zeros.data(), 8, 3, 0, 1, out.data(), kP, R), 0);
  EXPECT_EQ(out, Vec(8, 5));

  EXPECT_EQ(rootsblock(zeros.data(), ones.data(), ones.data(), 0, 3, 0, 1, 1, out.data(), kP, R), 0);
  EXPECT_EQ(out, Vec(8, 5));
  EXPECT_EQ(rootsblock(ones.data(), ones.data(), ones.data(), 8, 3, 0, 1, 1, out.data(), kP, R), 0);
  EXPECT_EQ(out, Vec(8, kNoRoot));
  EXPECT_EQ(static_cast<UINT64>(kNoRoot), ~UINT64{0});
}

// ---------------------------------------------------------------------------
// Reference routines.

TEST(Reference, LambdaExpandsTheProduct) {
  Vec L(4);
  const Vec roots = {1, 2, 3};
  Lambda(roots.data(), 3, L.data(), kP);
  EXPECT_EQ(L, (Vec{kP - 6, 11, kP - 6, 1}));
  const Vec with_zero = {0, 5};
  Vec M(3);
  Lambda(with_zero.data(), 2, M.data(), kP);
  EXPECT_EQ(M, (Vec{0, kP - 5, 1}));
  Vec one(1);
  Lambda(nullptr, 0, one.data(), kP);
  EXPECT_EQ(one, Vec{1});
}

TEST(Reference, TranslateIsTheTermwiseDerivative) {
  for (LONG n = 1; n <= 40; ++n) {
    const Vec f = random_vector(n + 1, kP, 900 + n);
    Vec out(n, -7), expected(n);
    for (LONG i = 1; i <= n; ++i) expected[i - 1] = ref_mul(i, f[i], kP);
    translate(f.data(), n, out.data(), kP);
    EXPECT_EQ(out, expected) << "n=" << n;
  }
}

TEST(Reference, PlainFieldOperations) {
  EXPECT_EQ(min64smain(-3, 2), -3);
  EXPECT_EQ(max64smain(-3, 2), 2);
  EXPECT_EQ(neg64smain(0, kP), 0);
  EXPECT_EQ(neg64smain(1, kP), kP - 1);
  EXPECT_EQ(add64smain(kP - 1, kP - 1, kP), kP - 2);
  EXPECT_EQ(add64smain(1, 2, kP), 3);
  EXPECT_EQ(sub64smain(0, 1, kP), kP - 1);
  EXPECT_EQ(sub64smain(5, 3, kP), 2);
  EXPECT_EQ(mul64smain(kP - 1, kP - 1, kP), 1);
  const double t0 = realtime(), t1 = realtime();
  EXPECT_GT(t0, 0.0);
  EXPECT_GE(t1, t0);
}

// ---------------------------------------------------------------------------
// The root finder, end to end.

// The monic product of (x − r) over the given roots, times an optional
// cofactor (constant term first).
Vec poly_from_roots(const Vec &roots, LONG p, const Vec &cofactor = {1}) {
  Vec f(roots.size() + 1);
  fastLambda(roots.data(), static_cast<LONG>(roots.size()), f.data(), p);
  Vec out(f.size() + cofactor.size() - 1);
  polmul64s(f.data(), cofactor.data(), out.data(), static_cast<int>(f.size() - 1),
            static_cast<int>(cofactor.size() - 1), p);
  return out;
}

// Runs roots64s on f with the programs' generator state; returns the sorted
// roots and, through lines, what it printed.
Vec run_roots64s(const Vec &f, LONG p, std::string *lines = nullptr) {
  seed = 1;
  mult = 0x5851f42d4c957f2bULL;
  const LONG d = static_cast<LONG>(f.size()) - 1;
  Vec R(static_cast<std::size_t>(d) + 1, -7);
  ::testing::internal::CaptureStdout();
  const LONG count = roots64s(f.data(), d, R.data(), p);
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (lines != nullptr) {
    *lines = out;
  }
  EXPECT_GE(count, 0);
  EXPECT_LE(count, d);
  EXPECT_EQ(R[static_cast<std::size_t>(count)], -7) << "wrote past the roots it reported";
  Vec found(R.begin(), R.begin() + count);
  std::sort(found.begin(), found.end());
  return found;
}

Vec range_roots(LONG from, LONG n) {
  Vec r(static_cast<std::size_t>(n));
  for (LONG i = 0; i < n; i++) {
    r[static_cast<std::size_t>(i)] = from + i;
  }
  return r;
}

struct FinderCase {
  const char *name;
  LONG p;
  Vec roots;          // the roots in the field
  Vec cofactor;       // a factor without roots in the field
};

class RootFinder : public ::testing::TestWithParam<FinderCase> {};

TEST_P(RootFinder, ReturnsExactlyTheRootsAndLeavesFUnchanged) {
  const FinderCase &c = GetParam();
  const Vec f = poly_from_roots(c.roots, c.p, c.cofactor);
  const Vec before = f;
  std::string lines;
  Vec want = c.roots;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(run_roots64s(f, c.p, &lines), want);
  EXPECT_EQ(f, before);
  if (c.cofactor.size() > 1) {
    EXPECT_NE(lines.find("No roots\n"), std::string::npos) << lines;
  }
}

std::vector<FinderCase> finder_cases() {
  std::vector<FinderCase> cases;
  for (const LONG n : {0, 1, 2, 43, 44, 99, 100, 1000}) {
    cases.push_back({"", kP, range_roots(1, n), {1}});
  }
  // Distinct random roots over P, none of them 0.
  Vec random_roots = random_vector(5000, kP, 77);
  std::sort(random_roots.begin(), random_roots.end());
  random_roots.erase(std::unique(random_roots.begin(), random_roots.end()), random_roots.end());
  random_roots.erase(std::remove(random_roots.begin(), random_roots.end(), 0), random_roots.end());
  cases.push_back({"random5000", kP, random_roots, {1}});
  cases.push_back({"zero_root", kP, {0, 1, 2, 3}, {1}});
  cases.push_back({"zero_only", kP, {0}, {1}});
  // x^2 − 5 has no root: 5 generates the multiplicative group mod P.
  cases.push_back({"irreducible_cofactor", kP, {1, 2}, {kP - 5, 0, 1}});
  cases.push_back({"prime_5_2_55", 0x280000000000001LL, range_roots(1, 3000), {1}});
  cases.push_back({"prime_3_2_30", 0xc0000001LL, range_roots(100, 3000), {1}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(KnownRoots, RootFinder, ::testing::ValuesIn(finder_cases()),
                         [](const ::testing::TestParamInfo<FinderCase> &info) {
                           const FinderCase &c = info.param;
                           return c.name[0] != '\0' ? std::string(c.name)
                                                     : "one_to_" + std::to_string(c.roots.size());
                         });

TEST(RootFinderLarge, OneToAbove2To15) {
  const Vec roots = range_roots(1, 40000);
  EXPECT_EQ(run_roots64s(poly_from_roots(roots, kP), kP), roots);
}

// A repeated root is never extracted (its image is a multiple zero of g):
// the rounds find the simple roots, then stop with a diagnostic instead of
// repeating for ever.
TEST(RootFinder, RepeatedRootStopsTheRounds) {
  std::string lines;
  EXPECT_EQ(run_roots64s(poly_from_roots({1, 1, 2, 3}, kP), kP, &lines), (Vec{2, 3}));
  EXPECT_NE(lines.find("ROOTS :: no root found in " + std::to_string(kMaxStalledRounds) +
                       " rounds: the remaining factor of degree 2 has repeated roots\n"),
            std::string::npos)
      << lines;
}

// The shifts come from the generator alone: the same state gives the same
// rounds, line for line once the timing figures are masked.
TEST(RootFinder, SameGeneratorStateSameRounds) {
  const Vec f = poly_from_roots(range_roots(1, 3000), kP);
  const auto masked = [](std::string s) {
    std::string out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 2 && line.compare(line.size() - 2, 2, " s") == 0) {
        line = line.substr(0, line.find('='));
      }
      out += line + "\n";
    }
    return out;
  };
  std::string first, second;
  run_roots64s(f, kP, &first);
  run_roots64s(f, kP, &second);
  EXPECT_EQ(masked(first), masked(second));
  EXPECT_NE(first.find("ROOTS :: n=3000  k=49  s=11136\n"), std::string::npos) << first;
  EXPECT_EQ(getsonly(43, kP), 87);
  EXPECT_EQ(getsonly(44, kP), 174);
  EXPECT_EQ(getsonly(1000, kP), 2784);
  EXPECT_EQ(getsonly(32767, kP), 89088);
}

// The generator as the library loads it: a caller that never sets it gets
// working rounds. Run in a fresh process, where nothing has drawn yet.
TEST(RootFinderDeathTest, GeneratorAtLoadFindsEveryRoot) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Vec f = poly_from_roots(range_roots(1, 2000), kP);
  EXPECT_EXIT(
      {
        Vec R(2000);
        setreportsink(nullptr, nullptr);
        const bool at_load = seed == kSplitSeed && mult == kSplitMult;
        std::exit(at_load && roots64s(f.data(), 2000, R.data(), kP) == 2000 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// How the rounds end, as roots64s tells it: every root, no root in the
// field, repeated roots, and a generator that cannot move (each draw the same
// shift), whose stall is named as such, not as repeated roots. The roots
// returned are always true roots.
TEST(RootFinder, TellsHowTheRoundsEnded) {
  struct Case {
    const char *name;
    UINT64 seed_value, mult_value;
    Vec roots, cofactor;
    RoundsEnd end;
    const char *line;  // a line, or the start of one, of the report
  };
  // The draw of a generator stuck at seed 7 with mult = −1, made a root.
  seed = 7;
  mult = ~0ULL;
  const LONG stuck_draw = rand64s(kP);
  Vec with_stuck_draw = range_roots(1, 300);
  with_stuck_draw.push_back(stuck_draw);
  const char *stuck = "ROOTS :: the random generator cannot move";
  const Case cases[] = {
      {"complete", kSplitSeed, kSplitMult, range_roots(1, 2000), {1}, RoundsEnd::kComplete,
       "ROOTS :: n=2000  k=50  s=5568\n"},
      {"no roots", kSplitSeed, kSplitMult, {1, 2}, {kP - 5, 0, 1}, RoundsEnd::kNoRoots,
       "No roots\n"},
      {"repeated", kSplitSeed, kSplitMult, {1, 1, 2, 3}, {1}, RoundsEnd::kRepeatedRoots,
       "ROOTS :: no root found in 32 rounds: the remaining factor of degree 2 has repeated "
       "roots\n"},
      {"seed 0", 0, kSplitMult, range_roots(1, 2000), {1}, RoundsEnd::kGeneratorStuck, stuck},
      {"mult 0", kSplitSeed, 0, range_roots(1, 2000), {1}, RoundsEnd::kGeneratorStuck, stuck},
      {"mult 1", 7, 1, range_roots(1, 2000), {1}, RoundsEnd::kGeneratorStuck, stuck},
      {"stuck on a root", 7, ~0ULL, with_stuck_draw, {1}, RoundsEnd::kGeneratorStuck,
       "ROOTS :: the random generator cannot move (seed = 7, mult = 18446744073709551615): every "
       "draw gives the same shift; the rounds stop with the factor of degree 301\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Vec f = poly_from_roots(c.roots, kP, c.cofactor);
    const LONG d = static_cast<LONG>(f.size()) - 1;
    seed = c.seed_value;
    mult = c.mult_value;
    Vec R(static_cast<std::size_t>(d));
    RoundsEnd end = RoundsEnd::kNoShift;
    ::testing::internal::CaptureStdout();
    const LONG count = roots64s(f.data(), d, R.data(), kP, &end);
    const std::string lines = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(end, c.end);
    EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
    if (c.end == RoundsEnd::kGeneratorStuck) {
      EXPECT_EQ(lines.find("repeated roots"), std::string::npos) << lines;
    }
    const std::set<LONG> true_roots(c.roots.begin(), c.roots.end());
    ASSERT_GE(count, 0);
    for (const LONG root : Vec(R.begin(), R.begin() + count)) {
      EXPECT_EQ(true_roots.count(root), 1u) << root;
    }
  }
}

// A shift step that always leaves f(a) = 0 ends the round after
// kMaxShiftDraws draws with a line, instead of drawing for ever.
TEST(RootFinder, FaultyShiftStopsTheRound) {
  const Vec f = poly_from_roots(range_roots(1, 100), kP);
  RoundSteps faulty = kSerialSteps;
  faulty.shift = [](LONG *g, LONG, LONG, LONG) { g[0] = 0; };
  seed = kSplitSeed;
  mult = kSplitMult;
  ::testing::internal::CaptureStdout();
  const RootsWorkScope work("test", f.data(), 100, kP, 1, 0);
  const LONG r = rootsround(work.work.cur, 100, work.work.roots, kP, work.work.A, faulty, nullptr);
  const std::string lines = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, kRoundNoShift);
  EXPECT_NE(lines.find("ROOTS :: each of 40 shifts drawn gave f(a) = 0: the shift step is faulty; "
                       "the rounds stop with the factor of degree 100\n"),
            std::string::npos) << lines;
  const UINT64 after_round = seed;
  seed = kSplitSeed;
  for (int i = 0; i < kMaxShiftDraws; i++) rand64s(kP);
  EXPECT_EQ(after_round, seed) << "the round drew another number of shifts";
}

TEST(RootFinder, SizeLines) {
  std::string lines;
  run_roots64s(poly_from_roots(range_roots(1, 0), kP), kP, &lines);
  EXPECT_EQ(lines, "roots64s: s = 87\n N=3  M=768\n Space =     0.00 megs\n");
  run_roots64s(poly_from_roots({5}, kP), kP, &lines);
  EXPECT_EQ(lines, "roots64s: s = 87\n N=12  M=768\n Space =     0.00 megs\n");
}

}  // namespace
}  // namespace graeffe
