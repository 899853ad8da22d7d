// Reciprocal multiplication: latency along a dependent chain and throughput
// over an independent stream, in time per product.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "graeffe/classic/field.h"

namespace graeffe {
namespace {

constexpr LONG kPrime = 0x5700000000000001LL;

// Time per product from the total count of products.
benchmark::Counter per_product(double products) {
  return benchmark::Counter(products, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<UINT64> random_words(std::size_t n, std::uint64_t seed_value) {
  std::mt19937_64 gen(seed_value);
  std::uniform_int_distribution<UINT64> dist(0, kPrime - 1);
  std::vector<UINT64> v(n);
  for (auto &x : v) x = dist(gen);
  return v;
}

// x ← x·b: each product waits for the previous one.
void BM_mulrec64_chain(benchmark::State &state) {
  const recint R = recip1(kPrime);
  const UINT64 b = 3508451148147453925ULL;
  constexpr int kSteps = 1024;
  UINT64 x = 12345;
  for (auto _ : state) {
    for (int i = 0; i < kSteps; ++i) {
      x = mulrec64(x, b, R);
    }
    benchmark::DoNotOptimize(x);
  }
  state.counters["per_product"] = per_product(static_cast<double>(state.iterations()) * kSteps);
}
BENCHMARK(BM_mulrec64_chain);

// C[i] = A[i]·B[i] over 4096 independent pairs (all in L1).
void BM_mulrec64_stream(benchmark::State &state) {
  const recint R = recip1(kPrime);
  constexpr std::size_t kN = 4096;
  const std::vector<UINT64> A = random_words(kN, 1), B = random_words(kN, 2);
  std::vector<UINT64> C(kN);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kN; ++i) {
      C[i] = mulrec64(A[i], B[i], R);
    }
    benchmark::DoNotOptimize(C.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_product"] = per_product(static_cast<double>(state.iterations()) * kN);
}
BENCHMARK(BM_mulrec64_stream);

}  // namespace
}  // namespace graeffe
