// The tangent Graeffe transform and the Bluestein evaluation at the sizes of
// the programs' first rounds, with the radix-2 transform they are built on.
//
// Each routine also reports its cost in NTT-equivalents: its time divided by
// the time its transforms alone would take as forward transforms FFT64s1 of
// the same sizes (tangent Graeffe: two of size 2L and 4k − 2 of size L;
// Bluestein: three of size N). A ratio near 1 means the routine adds little
// beyond its transforms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"

namespace graeffe {
namespace {

constexpr LONG kP = 0x5700000000000001LL;  // 87·2^56 + 1

std::vector<LONG> filled(LONG n, LONG seed_value) {
  std::vector<LONG> v(n);
  UINT64 x = static_cast<UINT64>(seed_value) * 0x9e3779b97f4a7c15ULL + 1;
  for (auto &e : v) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    e = static_cast<LONG>((x >> 2) % static_cast<UINT64>(kP));
  }
  return v;
}

// Everything one forward transform of size n needs.
struct ForwardTransform {
  LONG n;
  recint R = recip1(kP);
  std::vector<LONG> W, A;
  explicit ForwardTransform(LONG n_) : n(n_), W(n_), A(filled(n_, n_)) {
    MakeW64(n, getomega64s(kP, n), W.data(), kP);
  }
  void run() { FFT64s1(n, A.data(), W.data(), kP, R); }
};

// Mean seconds of one FFT64s1 of size n, measured outside the timed loop.
double forward_seconds(LONG n) {
  ForwardTransform t(n);
  t.run();
  int runs = 0;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    t.run();
    ++runs;
    elapsed = std::chrono::steady_clock::now() - start;
  } while (elapsed.count() < 0.3);
  benchmark::DoNotOptimize(t.A.data());
  return elapsed.count() / runs;
}

// Runs body in the timed loop and reports time per NTT-equivalent.
template <class Body>
void timed_against(benchmark::State &state, double equivalent_seconds, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    body();
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double per_call = elapsed.count() / static_cast<double>(state.iterations());
  state.counters["ntt_equiv_ms"] = equivalent_seconds * 1e3;
  state.counters["x_transforms"] = per_call / equivalent_seconds;
}

void BM_FFT64s1(benchmark::State &state) {
  ForwardTransform t(state.range(0));
  for (auto _ : state) {
    t.run();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FFT64s1)
    ->Arg(32768)
    ->Arg(65536)
    ->Arg(131072)
    ->Arg(262144)
    ->Arg(524288)
    ->Unit(benchmark::kMillisecond);

// The element-wise pieces of one step at size L (the pair (f, t) of 2L
// values): the products of the pairs, and one twist of L values.
void BM_TangGraeffePairs(benchmark::State &state) {
  const LONG L = state.range(0);
  const recint R = recip1(kP);
  std::vector<LONG> F = filled(2 * L, 3), T = filled(2 * L, 4);
  for (auto _ : state) {
    FFTtangGraeffePairs(0, L, F.data(), T.data(), kP, R);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TangGraeffePairs)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_TangGraeffeTwist(benchmark::State &state) {
  const LONG L = state.range(0);
  const recint R = recip1(kP);
  std::vector<LONG> X = filled(L, 5), C = filled(L, 6);
  for (auto _ : state) {
    FFTtangGraeffeTwist(X.data(), C.data(), L, 0, L / 2 + 1, R);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TangGraeffeTwist)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Args: d, k.
void BM_FFTtangGraeffe64s(benchmark::State &state) {
  const LONG d = state.range(0);
  const int k = static_cast<int>(state.range(1));
  LONG L = 1;
  while (L <= d) L *= 2;
  std::vector<LONG> f = filled(d + 1, 1), t = filled(d, 2), W(6 * L);
  const double equivalent = 2 * forward_seconds(2 * L) + (4.0 * k - 2) * forward_seconds(L);
  timed_against(state, equivalent,
                [&] { FFTtangGraeffe64s(f.data(), t.data(), d, k, W.data(), kP); });
}
BENCHMARK(BM_FFTtangGraeffe64s)
    ->Args({32767, 46})
    ->Args({65535, 45})
    ->Unit(benchmark::kMillisecond);

// Arg: s; the polynomial has degree s/2, as in the root finder.
void BM_FFTbluestein64s(benchmark::State &state) {
  const LONG s = state.range(0);
  const LONG d = s / 2;
  LONG N = 4;
  while (N < 2 * s) N *= 2;
  std::vector<LONG> f = filled(d + 1, 3), out(s), W(3 * N);
  const double equivalent = 3 * forward_seconds(N);
  timed_against(state, equivalent,
                [&] { FFTbluestein64s(f.data(), d, s, out.data(), W.data(), kP); });
}
BENCHMARK(BM_FFTbluestein64s)->Arg(89088)->Arg(178176)->Unit(benchmark::kMillisecond);

// The three evaluations of a root-finder round of degree d (g, its tangent
// and g′, degrees d, d − 1, d − 1) at its grid s = 87·2^i >= 2d: one
// FFTbluestein64s each (Arg 1 = 0) against one shared chirp and three
// FFTbluesteinEval64s (Arg 1 = 1), in the same run.
void BM_RoundEvaluations(benchmark::State &state) {
  const LONG d = state.range(0);
  const bool shared = state.range(1) != 0;
  LONG s = 87;
  while (s < 2 * d) s *= 2;
  LONG u = 2;
  while (u < s) u *= 2;
  std::vector<LONG> g = filled(d + 1, 4), t = filled(d, 5), D = filled(d, 6);
  std::vector<LONG> E(s), TV(s), DV(s), W(6 * u);
  for (auto _ : state) {
    if (shared) {
      const BluesteinChirp chirp = FFTbluesteinChirp64s(s, d, DV.data(), W.data(), kP);
      FFTbluesteinEval64s(chirp, g.data(), d, E.data(), chirp.scratch, kP);
      FFTbluesteinEval64s(chirp, t.data(), d - 1, TV.data(), chirp.scratch, kP);
      FFTbluesteinEval64s(chirp, D.data(), d - 1, DV.data(), chirp.scratch, kP);
    } else {
      FFTbluestein64s(g.data(), d, s, E.data(), W.data(), kP);
      FFTbluestein64s(t.data(), d - 1, s, TV.data(), W.data(), kP);
      FFTbluestein64s(D.data(), d - 1, s, DV.data(), W.data(), kP);
    }
    benchmark::ClobberMemory();
  }
  state.counters["s"] = static_cast<double>(s);
}
BENCHMARK(BM_RoundEvaluations)
    ->ArgsProduct({{32767, 65535, 262143, 1048575}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The forward transform of n points whose data fill the first n·Arg1/8
// words (8: FFT64s1 itself), as in the products (4/8) and the round's
// evaluations (about 3/8).
void BM_FFT64s1padded(benchmark::State &state) {
  const LONG n = state.range(0);
  const LONG data = n * state.range(1) / 8;
  ForwardTransform t(n);
  for (auto _ : state) {
    FFT64s1padded(n, t.A.data(), data, t.W.data(), kP, t.R);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FFT64s1padded)
    ->ArgsProduct({{1 << 16, 1 << 20}, {3, 4, 8}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace graeffe
