// The parallel forward transform against the serial one over the programs'
// prime, at 2^20 and 2^22 points, on pools of 1, 2, 4, 8 workers and of one
// worker per hardware thread (the last argument; 0 stands for all). The
// speedup is the serial time divided by the parallel time at the same size.
#include <benchmark/benchmark.h>
#include <oneapi/tbb/info.h>

#include <random>
#include <vector>

#include "graeffe/ntt.h"
#include "graeffe/parallel.h"

namespace graeffe {
namespace {

constexpr LONG kPrime = 0x5700000000000001LL;

// Random data and the forward table for n points.
struct Problem {
  explicit Problem(LONG n) : A(n), W(n - 1) {
    MakeW64(n, getomega64s(kPrime, n), W.data(), kPrime);
    std::mt19937_64 gen(1);
    std::uniform_int_distribution<LONG> dist(0, kPrime - 1);
    for (auto &x : A) x = dist(gen);
  }
  std::vector<LONG> A, W;
  recint R = recip1(kPrime);
};

// Repeated transforms of the same array: the data stays in [0, p).
void BM_FFT64s1_serial(benchmark::State &state) {
  const LONG n = state.range(0);
  Problem pr(n);
  for (auto _ : state) {
    FFT64s1(n, pr.A.data(), pr.W.data(), kPrime, pr.R);
    benchmark::ClobberMemory();
  }
}

void BM_FFT64s1par(benchmark::State &state) {
  const LONG n = state.range(0);
  const int workers =
      state.range(1) > 0 ? static_cast<int>(state.range(1)) : tbb::info::default_concurrency();
  state.counters["workers"] = workers;
  Problem pr(n);
  run_with_workers(workers, [&] {
    for (auto _ : state) {
      FFT64s1par(n, pr.A.data(), pr.W.data(), kPrime, pr.R);
      benchmark::ClobberMemory();
    }
  });
}

BENCHMARK(BM_FFT64s1_serial)->Arg(1 << 20)->Arg(1 << 22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFT64s1par)
    ->ArgsProduct({{1 << 20, 1 << 22}, {1, 2, 4, 8, 0}})
    ->ArgNames({"n", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace graeffe
