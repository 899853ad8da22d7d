// Fast polynomial arithmetic over the programs' prime: the balanced FFT
// product of two degree-d polynomials (d = 2^12 … 2^22), the product tree of
// n roots (n = 2^12 … 2^22), the division of a degree-2d polynomial by a
// degree-d one (d = 2^12 … 2^21), the series inverse to n terms (n = 2^12 …
// 2^22) and the Taylor shift of degree d
// (d = 2^12 … 2^22). Each reports its time per output coefficient; compare
// the absolute times with FFTpolmul64s at the same size and with FFT64s1.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "graeffe/classic/fastpoly.h"

namespace graeffe {
namespace {

constexpr LONG kPrime = 0x5700000000000001LL;

std::vector<LONG> random_poly(LONG d, std::uint64_t seed_value) {
  std::mt19937_64 gen(seed_value);
  std::uniform_int_distribution<LONG> dist(1, kPrime - 1);
  std::vector<LONG> f(static_cast<std::size_t>(d + 1));
  for (auto &x : f) x = dist(gen);
  return f;
}

void per_coefficient(benchmark::State &state, LONG coefficients) {
  state.counters["per_coeff"] =
      benchmark::Counter(static_cast<double>(coefficients) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FFTpolmul64s(benchmark::State &state) {
  const LONG d = state.range(0);
  const auto A = random_poly(d, 1), B = random_poly(d, 2);
  std::vector<LONG> D(static_cast<std::size_t>(2 * d + 1));
  for (auto _ : state) {
    benchmark::DoNotOptimize(FFTpolmul64s(A.data(), B.data(), D.data(), d, d, kPrime));
    benchmark::ClobberMemory();
  }
  per_coefficient(state, 2 * d + 1);
}

void BM_fastLambda(benchmark::State &state) {
  const LONG n = state.range(0);
  const auto R = random_poly(n - 1, 3);
  std::vector<LONG> L(static_cast<std::size_t>(n + 1));
  for (auto _ : state) {
    fastLambda(R.data(), n, L.data(), kPrime);
    benchmark::ClobberMemory();
  }
  per_coefficient(state, n + 1);
}

void BM_FFTpoldiv64s(benchmark::State &state) {
  const LONG d = state.range(0);
  const auto A = random_poly(2 * d, 4), B = random_poly(d, 5);
  std::vector<LONG> work(A.size());
  for (auto _ : state) {
    state.PauseTiming();
    work = A;  // the division is in place
    state.ResumeTiming();
    benchmark::DoNotOptimize(FFTpoldiv64s(work.data(), B.data(), 2 * d, d, kPrime));
    benchmark::ClobberMemory();
  }
  per_coefficient(state, 2 * d + 1);
}

void BM_FFTinv64s(benchmark::State &state) {
  const LONG n = state.range(0);
  const auto A = random_poly(n - 1, 7);
  std::vector<LONG> B(static_cast<std::size_t>(n)), W(static_cast<std::size_t>(5 * n));
  for (auto _ : state) {
    FFTinv64s(A.data(), n, B.data(), W.data(), kPrime);
    benchmark::ClobberMemory();
  }
  per_coefficient(state, n);
}

void BM_changebase3(benchmark::State &state) {
  const LONG d = state.range(0);
  auto f = random_poly(d, 6);
  // Shifting the same array again and again keeps it a valid polynomial.
  for (auto _ : state) {
    changebase3(f.data(), d, 123456789, kPrime);
    benchmark::ClobberMemory();
  }
  per_coefficient(state, d + 1);
}

// Short runs: a few iterations suffice at these sizes.
void sizes(benchmark::internal::Benchmark *b, int top_log) {
  b->Unit(benchmark::kMillisecond)->MinTime(0.2);
  for (int k = 12; k <= top_log; ++k) b->Arg(LONG{1} << k);
}

BENCHMARK(BM_FFTpolmul64s)->Name("FFTpolmul64s")->Apply([](auto *b) { sizes(b, 22); });
BENCHMARK(BM_fastLambda)->Name("fastLambda")->Apply([](auto *b) { sizes(b, 22); });
BENCHMARK(BM_FFTpoldiv64s)->Name("FFTpoldiv64s")->Apply([](auto *b) { sizes(b, 21); });
BENCHMARK(BM_FFTinv64s)->Name("FFTinv64s")->Apply([](auto *b) { sizes(b, 22); });
BENCHMARK(BM_changebase3)->Name("changebase3")->Apply([](auto *b) { sizes(b, 22); });

}  // namespace
}  // namespace graeffe
