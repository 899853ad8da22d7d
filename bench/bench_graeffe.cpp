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

#include "graeffe/graeffe_transform.h"
#include "graeffe/ntt.h"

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

}  // namespace
}  // namespace graeffe
