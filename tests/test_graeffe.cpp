// Graeffe transforms and Bluestein evaluation: the FFT-domain tangent
// transform against repeated classical steps, the root-image and recovery
// identities, the plain transform, and the chirp evaluation against Horner at
// the roots of unity, with every failure line.
#include "graeffe/classic/graeffe_transform.h"

#include <algorithm>
#include <string>
#include <vector>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/roots.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::on_each_kernel;
using testing::random_vector;
using testing::ref_mul;
using testing::ref_pow;
using testing::ref_inv;
using testing::ref_eval;
using Vec = std::vector<LONG>;

constexpr LONG kP30 = 0xc0000001LL;           // 3·2^30 + 1
constexpr LONG kP55 = 0x280000000000001LL;    // 5·2^55 + 1
constexpr LONG kP26 = 0x1c000001LL;           // 7·2^26 + 1


// The smallest power of two > d.
LONG above(LONG d) {
  LONG L = 1;
  while (L <= d) L *= 2;
  return L;
}

Vec derivative(const Vec &f, LONG p) {
  Vec D(f.size() - 1);
  for (std::size_t i = 1; i < f.size(); ++i) D[i - 1] = ref_mul(static_cast<LONG>(i), f[i], p);
  return D;
}

// ∏(x − r) over the given roots.
Vec product_of_roots(const Vec &roots, LONG p) {
  Vec f(roots.size() + 1);
  Lambda(roots.data(), static_cast<LONG>(roots.size()), f.data(), p);
  return f;
}

// A parameter name such as d63_k40.
std::string case_name(char a, LONG x, char b, LONG y) {
  std::string name(1, a);
  name += std::to_string(x);
  name += '_';
  name += b;
  name += std::to_string(y);
  return name;
}

// ---------------------------------------------------------------------------
// Tangent Graeffe transform.

struct GraeffeCase {
  LONG d;
  int k;
};

void PrintTo(const GraeffeCase &c, std::ostream *os) { *os << "d=" << c.d << " k=" << c.k; }

class TangentGraeffe : public ::testing::TestWithParam<GraeffeCase> {};

// k steps in the FFT domain equal k classical steps, inside a workspace of
// exactly 6L words.
TEST_P(TangentGraeffe, EqualsRepeatedClassicalSteps) {
  const auto [d, k] = GetParam();
  Vec f = random_vector(d + 1, kP, 100 + d);
  Vec t = random_vector(d, kP, 200 + d);
  Vec g = f, h = t;
  for (int j = 0; j < k; ++j) tangGraeffe64s(g.data(), h.data(), d, kP);
  Vec W(6 * above(d));
  FFTtangGraeffe64s(f.data(), t.data(), d, k, W.data(), kP);
  EXPECT_EQ(f, g);
  EXPECT_EQ(t, h);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TangentGraeffe,
    ::testing::Values(GraeffeCase{1, 1}, GraeffeCase{1, 40}, GraeffeCase{2, 1}, GraeffeCase{3, 1},
                      GraeffeCase{3, 40}, GraeffeCase{4, 1}, GraeffeCase{4, 3},
                      GraeffeCase{7, 1}, GraeffeCase{7, 40}, GraeffeCase{8, 2},
                      GraeffeCase{63, 1}, GraeffeCase{63, 40}, GraeffeCase{64, 1},
                      GraeffeCase{64, 40}, GraeffeCase{255, 5}, GraeffeCase{256, 40}),
    [](const auto &info) {
      return case_name('d', info.param.d, 'k', info.param.k);
    });

TEST(TangentGraeffe, LinearCase) {
  // f = x − b, t = 1: g = x − b², h = 2b.
  const LONG b = 123456789;
  Vec f = {kP - b, 1}, t = {1};
  Vec W(6 * 2);
  FFTtangGraeffe64s(f.data(), t.data(), 1, 1, W.data(), kP);
  EXPECT_EQ(f, (Vec{kP - ref_mul(b, b, kP), 1}));
  EXPECT_EQ(t, (Vec{2 * b}));
}

TEST(TangentGraeffe, ZeroStepsAreTheIdentity) {
  Vec f = random_vector(6, kP, 1), t = random_vector(5, kP, 2);
  const Vec f0 = f, t0 = t;
  Vec W(6 * 8);
  FFTtangGraeffe64s(f.data(), t.data(), 5, 0, W.data(), kP);
  EXPECT_EQ(f, f0);
  EXPECT_EQ(t, t0);
}

// The roots move to r^(2^k), and at every simple image z the tangent gives
// the root back: 2^k·z·g′(z)/h(z) = r.
TEST(TangentGraeffe, RecoversRootsFromTheirImages) {
  for (const LONG d : {LONG{40}, LONG{41}}) {
    const int k = 50;  // images in the group of 87·2^6 roots of unity
    Vec roots = random_vector(d, kP, 300 + d);
    Vec f = product_of_roots(roots, kP);
    Vec t = derivative(f, kP);
    Vec W(6 * above(d));
    FFTtangGraeffe64s(f.data(), t.data(), d, k, W.data(), kP);

    Vec images(d);
    for (LONG i = 0; i < d; ++i) images[i] = ref_pow(roots[i], LONG{1} << k, kP);
    EXPECT_EQ(f, product_of_roots(images, kP));

    const Vec dg = derivative(f, kP);
    const LONG two_k = (LONG{1} << k) % kP;
    int simple = 0;
    for (LONG i = 0; i < d; ++i) {
      const LONG z = images[i];
      const LONG slope = ref_eval(dg, z, kP);
      if (slope == 0) continue;  // a collision
      ++simple;
      const LONG r = ref_mul(ref_mul(ref_mul(two_k, z, kP), slope, kP),
                             ref_inv(ref_eval(t, z, kP), kP), kP);
      EXPECT_EQ(r, roots[i]) << "root " << i;
    }
    EXPECT_GT(simple, d / 2);
  }
}

TEST(TangentGraeffe, FailureLines) {
  Vec f(3), t(2), W(64);
  EXPECT_FAILS_WITH_LINE(FFTtangGraeffe64s(f.data(), t.data(), 0, 1, W.data(), kP),
                         "^degree d must be at least 1\n$");
  EXPECT_FAILS_WITH_LINE(FFTtangGraeffe64s(f.data(), t.data(), 2, -1, W.data(), kP),
                         "^FFTtangGraeffe64s: k=-1 must be >= 0\n$");
  // 97 − 1 = 3·2^5: no root of unity of order n = 64.
  EXPECT_FAILS_WITH_LINE(FFTtangGraeffe64s(f.data(), t.data(), 16, 1, W.data(), 97),
                         "^omega does not exist: d=16  n=64\n$");
  EXPECT_FAILS_WITH_LINE(tangGraeffe64s(f.data(), t.data(), -1, kP),
                         "array64s: n=-1 must be >= 0");
}

// ---------------------------------------------------------------------------
// Plain Graeffe step and compression.

TEST(PlainGraeffe, EqualsTheClassicalStep) {
  for (const LONG d : {LONG{0}, LONG{1}, LONG{4}, LONG{7}, LONG{30}}) {
    Vec f = random_vector(d + 1, kP, 400 + d);
    Vec g(d + 1), t(d > 0 ? d : 1), ref = f;
    tangGraeffe64s(ref.data(), t.data(), d, kP);
    const LONG n = d > 0 ? 2 * above(d) : 1;
    Vec W(3 * n);
    ::testing::internal::CaptureStdout();
    FFTgraeffe64s(f.data(), g.data(), d, W.data(), kP);
    std::string lines = "Graeffe: d=";
    lines += std::to_string(d);
    lines += "\nEXIT Graeffe\n";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), lines);
    EXPECT_EQ(g, ref) << "d=" << d;
  }
  Vec f(17), W(3 * 64);
  EXPECT_FAILS_WITH_LINE(FFTgraeffe64s(f.data(), f.data(), 16, W.data(), 97),
                         "^Graeffe: d=16\nomega does not exist: d=16  n=64\n$");
}

TEST(PlainGraeffe, CompressHalvesAndDoubles) {
  Vec A = {1, 2, kP - 1, 4, 5, 6, 7};
  compress64s(A.data(), 7, kP);
  EXPECT_EQ(A, (Vec{2, kP - 2, 10, 4, 5, 6, 7}));
  Vec B = {3};
  compress64s(B.data(), 1, kP);
  EXPECT_EQ(B, (Vec{3}));
}

// ---------------------------------------------------------------------------
// Bluestein evaluation.

struct BluesteinCase {
  LONG p;
  LONG s;
};

// The convolution length the evaluation uses (the workspace is 3N words).
LONG convolution_length(LONG s) {
  if (s == 1) return 2;
  LONG u = 2;
  while (u < s) u *= 2;
  return 2 * u;
}

void PrintTo(const BluesteinCase &c, std::ostream *os) { *os << "p=" << c.p << " s=" << c.s; }

class Bluestein : public ::testing::TestWithParam<BluesteinCase> {};

// out[j] = f(ω^j) for degrees 0, s/2 and s − 1, equal to the Horner reference
// (whose ω is the same root), inside a workspace of exactly 3N words.
TEST_P(Bluestein, EqualsHornerAtEveryRootOfUnity) {
  const auto [p, s] = GetParam();
  const LONG omega = ref_pow(getprimelem64s(p), (p - 1) / s, p);
  for (const LONG d : {LONG{0}, s / 2, s - 1}) {
    const Vec f = random_vector(d + 1, p, 500 + s + d);
    Vec out(s), ref(s), W(3 * convolution_length(s));
    EXPECT_EQ(FFTbluestein64s(f.data(), d, s, out.data(), W.data(), p), omega);
    EXPECT_EQ(bluestein64s(f.data(), static_cast<int>(d), s, ref.data(), p), omega);
    EXPECT_EQ(out, ref) << "d=" << d;
    if (d == 0) {
      EXPECT_EQ(out, Vec(s, f[0]));
    }
  }
  // The Horner reference against an independent evaluation.
  const Vec f = random_vector(s / 2 + 1, p, 600 + s);
  Vec ref(s);
  bluestein64s(f.data(), static_cast<int>(s / 2), s, ref.data(), p);
  for (LONG j = 0; j < s; j += 1 + s / 16) EXPECT_EQ(ref[j], ref_eval(f, ref_pow(omega, j, p), p));
}

// One chirp for degrees up to dmax (0, s/2, s − 1), inside exactly s and 3N
// words: every degree up to dmax (−1 included) gives the words of
// FFTbluestein64s and of Horner, the last evaluation overwriting the chirp.
TEST_P(Bluestein, SharedChirpGivesTheWordsOfTheSingleEvaluation) {
  const auto [p, s] = GetParam();
  for (const LONG dmax : {LONG{0}, s / 2, s - 1}) {
    SCOPED_TRACE("dmax=" + std::to_string(dmax));
    const LONG N = FFTbluesteinSharedLength(s, dmax);
    EXPECT_GE(N, s + dmax);
    EXPECT_LT(N / 2, std::max(s + dmax, LONG{2}));
    EXPECT_LE(N, convolution_length(s));
    Vec C(s), W(3 * N);
    const BluesteinChirp chirp = FFTbluesteinChirp64s(s, dmax, C.data(), W.data(), p);
    EXPECT_EQ(chirp.N, N);
    const Vec degrees = {-1, 0, dmax / 2, dmax};
    for (std::size_t i = 0; i < degrees.size(); ++i) {
      const LONG d = degrees[i];
      const Vec f = random_vector(d + 2, p, 800 + s + d);  // one word beyond d: not read
      const bool last = i + 1 == degrees.size();
      Vec out(s), single(s), ref(s), Wsingle(3 * convolution_length(s));
      FFTbluesteinEval64s(chirp, f.data(), d, last ? C.data() : out.data(), chirp.scratch, p);
      if (last) out = C;
      EXPECT_EQ(FFTbluestein64s(f.data(), d, s, single.data(), Wsingle.data(), p), chirp.omega);
      bluestein64s(f.data(), static_cast<int>(d), s, ref.data(), p);
      EXPECT_EQ(out, single) << "d=" << d;
      EXPECT_EQ(out, ref) << "d=" << d;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, Bluestein,
    ::testing::Values(BluesteinCase{kP, 1}, BluesteinCase{kP, 87}, BluesteinCase{kP, 174},
                      BluesteinCase{kP, 2784}, BluesteinCase{kP30, 1024},
                      BluesteinCase{kP30, 96}, BluesteinCase{kP55, 64},
                      BluesteinCase{kP55, 40}),
    [](const auto &info) {
      return case_name('p', info.param.p % 1000, 's', info.param.s);
    });

// A polynomial vanishing at chosen powers ω^j evaluates to exactly 0 there and
// to non-zero values elsewhere.
TEST(BluesteinZeros, ExactZerosWhereThePolynomialVanishes) {
  const LONG s = 174;
  const LONG omega = ref_pow(getprimelem64s(kP), (kP - 1) / s, kP);
  std::vector<bool> chosen(s);
  Vec roots;
  for (LONG j = 3; j < s; j += 7) {
    chosen[j] = true;
    roots.push_back(ref_pow(omega, j, kP));
  }
  const Vec f = product_of_roots(roots, kP);
  const LONG d = static_cast<LONG>(roots.size());
  Vec out(s), W(3 * convolution_length(s));
  FFTbluestein64s(f.data(), d, s, out.data(), W.data(), kP);
  for (LONG j = 0; j < s; ++j) EXPECT_EQ(out[j] == 0, chosen[j]) << "j=" << j;
}

// The root finder's grid for degree 32767: spot checks against Horner.
TEST(BluesteinZeros, LargeGridSpotChecks) {
  const LONG s = testing::small_sizes() ? 2784 : 89088;
  const LONG d = s / 2;
  const Vec f = random_vector(d + 1, kP, 700);
  Vec out(s), W(3 * convolution_length(s));
  const LONG omega = FFTbluestein64s(f.data(), d, s, out.data(), W.data(), kP);
  for (LONG j = 0; j < s; j += s / 37) EXPECT_EQ(out[j], ref_eval(f, ref_pow(omega, j, kP), kP));
}

TEST(BluesteinFailures, FailureLines) {
  Vec f(1), out(1), W(8);
  EXPECT_FAILS_WITH_LINE(FFTbluestein64s(f.data(), 0, 5, out.data(), W.data(), kP),
                         "^s must divide p-1\n$");
  EXPECT_FAILS_WITH_LINE(FFTbluestein64s(f.data(), 0, 0, out.data(), W.data(), kP),
                         "^s must divide p-1\n$");
  EXPECT_FAILS_WITH_LINE(FFTbluestein64s(f.data(), 0, kP - 1, out.data(), W.data(), kP),
                         "^omega does not exist: s=6269010681299730432\n$");
  // 7·2^25 and 7·2^26 divide p − 1 = 7·2^26, but N = 2^29 does not.
  EXPECT_FAILS_WITH_LINE(FFTbluestein64s(f.data(), 0, 7LL << 25, out.data(), W.data(), kP26),
                         "^N must divide p-1\n$");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(bluestein64s(f.data(), 0, 5, out.data(), kP), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "p has no s'th root of unity\n");
}

// ---------------------------------------------------------------------------
// The pieces shared with the parallel forms: a range cut into pieces, the
// pieces run in any order, leaves what the whole range leaves.

// Runs piece(c[i], c[i + 1]) for the cuts c, the last piece first.
template <class Piece>
void in_pieces_backwards(const std::vector<LONG> &cuts, Piece piece) {
  for (std::size_t i = cuts.size() - 1; i > 0; --i) piece(cuts[i - 1], cuts[i]);
}

// At every level of the engine (the products run eight lanes at a time on
// AVX-512, so cuts off the groups of 8 meet the scalar tail).
TEST(GraeffePieces, CutRangesGiveTheWholeStep) {
  on_each_kernel([] {
    const recint R = recip1(kP);
    const LONG L = 64;
    const Vec F0 = random_vector(2 * L, kP, 800), T0 = random_vector(2 * L, kP, 801);
    Vec Fw = F0, Tw = T0;
    FFTtangGraeffeWork(L, Fw.data(), Tw.data(), kP, R);
    // The products: everything below an octave first, inside it any order.
    Vec F = F0, T = T0;
    FFTtangGraeffePairs(0, 4, F.data(), T.data(), kP, R);
    for (const auto &octave : std::vector<std::vector<LONG>>{
             {4, 6, 8}, {8, 13, 16}, {16, 17, 31, 32}, {32, 40, 63, 64}}) {
      in_pieces_backwards(octave, [&](LONG i0, LONG i1) {
        FFTtangGraeffePairs(i0, i1, F.data(), T.data(), kP, R);
      });
    }
    EXPECT_EQ(F, Fw);
    EXPECT_EQ(T, Tw);

    // The twist over the pairs (l, L − l), 0 <= l <= L/2, against its formula.
    const Vec C = random_vector(L, kP, 802);
    Vec X = random_vector(L, kP, 803), Y = X;
    FFTtangGraeffeTwist(Y.data(), C.data(), L, 0, L / 2 + 1, R);
    for (LONG l = 0; l < L; ++l) EXPECT_EQ(Y[l], ref_mul(C[l], X[(L - l) % L], kP)) << "l=" << l;
    in_pieces_backwards({0, 1, 2, 19, 32, 33}, [&](LONG l0, LONG l1) {
      FFTtangGraeffeTwist(X.data(), C.data(), L, l0, l1, R);
    });
    EXPECT_EQ(X, Y);
  });
}

// The element-wise steps against their formulas by 128-bit remainders, on
// random words with 0, 1, p − 2 and p − 1 in the first pairs, for the
// reciprocal shifts s = 1 and 6, the largest prime below 2^63, and the
// shifts 14 and 35 of 975·2^40 + 1 and 7·2^26 + 1; at every level of the
// engine.
TEST(GraeffePieces, StepsMatchTheirFormulasAtEveryWidth) {
  const LONG L = 256;
  on_each_kernel([] {
    for (const LONG p : {kP, kP55, LONG{0x7fffffffffffffe7},  // 2^63 − 25
                         975 * (LONG{1} << 40) + 1, 7 * (LONG{1} << 26) + 1}) {
      SCOPED_TRACE(p);
      const recint R = recip1(static_cast<UINT64>(p));
      Vec F = random_vector(2 * L, p, 810), T = random_vector(2 * L, p, 811);
      const LONG ends[] = {0, 1, p - 1, p - 2};
      for (LONG i = 0; i < 16; ++i) {
        F[2 * i] = ends[i % 4];
        F[2 * i + 1] = ends[(i / 4) % 4];
        T[2 * i] = ends[(i + 2) % 4];
        T[2 * i + 1] = p - 1;
      }
      const Vec F0 = F, T0 = T;
      FFTtangGraeffePairs(0, L, F.data(), T.data(), p, R);
      for (LONG i = 0; i < L; ++i) {
        const LONG f0 = F0[2 * i], f1 = F0[2 * i + 1], t0 = T0[2 * i], t1 = T0[2 * i + 1];
        EXPECT_EQ(F[i], ref_mul(f0, f1, p)) << "i=" << i;
        const UINT64 sum = static_cast<UINT64>(ref_mul(t0, f1, p)) + static_cast<UINT64>(ref_mul(t1, f0, p));
        EXPECT_EQ(T[i], static_cast<LONG>(sum % static_cast<UINT64>(p))) << "i=" << i;
      }
      Vec C = random_vector(L, p, 812), X = random_vector(L, p, 813);
      C[1] = X[L - 1] = p - 1;
      C[L - 1] = X[1] = p - 1;
      const Vec X0 = X;
      FFTtangGraeffeTwist(X.data(), C.data(), L, 0, L / 2 + 1, R);
      for (LONG l = 0; l < L; ++l) EXPECT_EQ(X[l], ref_mul(C[l], X0[(L - l) % L], p)) << "l=" << l;
    }
  });
}

TEST(BluesteinPieces, CutRangesGiveTheWholeEvaluation) {
  const recint R = recip1(kP);
  const LONG s = 174;
  const BluesteinPlan plan = FFTbluesteinPlan(s, kP);
  ASSERT_EQ(plan.N, convolution_length(s));
  EXPECT_EQ(ref_pow(plan.h, 2 * s, kP), 1);
  EXPECT_EQ(ref_pow(plan.h, s, kP), kP - 1);
  EXPECT_EQ(plan.omega, ref_mul(plan.h, plan.h, kP));
  EXPECT_EQ(ref_pow(plan.w, plan.N / 2, kP), kP - 1);
  const std::vector<LONG> cuts = {0, 1, 2, 77, 173, 174};

  Vec H(2 * s), Hw(2 * s);
  FFTbluesteinPowers(Hw.data(), s, plan.h, 0, s, kP, R);
  for (LONG j = 0; j < 2 * s; ++j) EXPECT_EQ(Hw[j], ref_pow(plan.h, j, kP)) << "j=" << j;
  in_pieces_backwards(cuts, [&](LONG j0, LONG j1) {
    FFTbluesteinPowers(H.data(), s, plan.h, j0, j1, kP, R);
  });
  EXPECT_EQ(H, Hw);

  // The chirps h^(±m² mod 2s); B also at N − m.
  Vec C(s), B(plan.N, -1), Cw(s), Bw(plan.N, -1);
  FFTbluesteinChirps(H.data(), s, plan.N, 0, s, Cw.data(), Bw.data());
  for (LONG m = 0; m < s; ++m) {
    const LONG e = m * m % (2 * s);
    EXPECT_EQ(Cw[m], H[e]) << "m=" << m;
    EXPECT_EQ(ref_mul(Bw[m], H[e], kP), 1) << "m=" << m;
    if (m > 0) {
      EXPECT_EQ(Bw[plan.N - m], Bw[m]) << "m=" << m;
    }
  }
  EXPECT_EQ(std::count(Bw.begin(), Bw.end(), -1), plan.N - 2 * s + 1);  // the middle untouched
  in_pieces_backwards(cuts, [&](LONG m0, LONG m1) {
    FFTbluesteinChirps(H.data(), s, plan.N, m0, m1, C.data(), B.data());
  });
  EXPECT_EQ(C, Cw);
  EXPECT_EQ(B, Bw);

  // out[i]·λ·X[(N − i) mod N].
  const Vec X = random_vector(plan.N, kP, 804), out0 = random_vector(s, kP, 805);
  const LONG lambda = 12345;
  Vec out = out0, outw = out0;
  FFTbluesteinOut(outw.data(), X.data(), plan.N, 0, s, lambda, R);
  for (LONG i = 0; i < s; ++i) {
    EXPECT_EQ(outw[i], ref_mul(out0[i], ref_mul(lambda, X[(plan.N - i) % plan.N], kP), kP));
  }
  in_pieces_backwards(cuts, [&](LONG i0, LONG i1) {
    FFTbluesteinOut(out.data(), X.data(), plan.N, i0, i1, lambda, R);
  });
  EXPECT_EQ(out, outw);
}

TEST(GraeffePieces, PlansCheckAsTheRoutines) {
  const TangGraeffePlan plan = FFTtangGraeffePlan(5, 3, kP, "entry");
  EXPECT_EQ(plan.L, 8);
  EXPECT_EQ(ref_pow(plan.omega, 8, kP), kP - 1);  // a primitive 16th root
  EXPECT_EQ(ref_mul(plan.lambda, 8, kP), kP - 1);  // σ/L with σ = −1 for odd d
  EXPECT_EQ(ref_mul(FFTtangGraeffePlan(4, 3, kP, "entry").lambda, 8, kP), 1);
  EXPECT_FAILS_WITH_LINE(FFTtangGraeffePlan(2, -1, kP, "entry"), "^entry: k=-1 must be >= 0\n$");
  EXPECT_FAILS_WITH_LINE(FFTbluesteinPlan(5, kP), "^s must divide p-1\n$");
  // The shared chirp checks as the single evaluation, even where its own
  // shorter length would divide p − 1.
  EXPECT_FAILS_WITH_LINE(FFTbluesteinChirpLayout(7LL << 25, 0, nullptr, nullptr, kP26),
                         "^N must divide p-1\n$");
}

}  // namespace
}  // namespace graeffe
