// The schoolbook product over the programs' prime at balanced degrees
// 19, 64 and 200, with the time per coefficient term ((d + 1)² products of
// two coefficients per polynomial product).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "graeffe/classical.h"

namespace graeffe {
namespace {

constexpr LONG kPrime = 0x5700000000000001LL;

void BM_polmul64s(benchmark::State &state) {
  const int d = static_cast<int>(state.range(0));
  std::vector<LONG> A(d + 1), B(d + 1), D(2 * d + 1);
  std::mt19937_64 gen(1);
  std::uniform_int_distribution<LONG> dist(0, kPrime - 1);
  for (auto &x : A) x = dist(gen);
  for (auto &x : B) x = dist(gen);
  for (auto _ : state) {
    benchmark::DoNotOptimize(polmul64s(A.data(), B.data(), D.data(), d, d, kPrime));
    benchmark::ClobberMemory();
  }
  const double terms = static_cast<double>(d + 1) * static_cast<double>(d + 1);
  state.counters["per_term"] =
      benchmark::Counter(terms * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_polmul64s)->Name("polmul64s")->Arg(19)->Arg(64)->Arg(200);

}  // namespace
}  // namespace graeffe
