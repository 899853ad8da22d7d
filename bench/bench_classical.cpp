// The schoolbook product, square and division at balanced degrees 19, 64 and
// 200 (a division of degree 2d by d), modulo the programs' prime (above
// 2^62) and 10^9 + 7 (below 2^32, the lazy sums' narrow form), with the time
// per coefficient term ((d + 1)² products of two coefficients, (d + 1)²/2
// for the square).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "graeffe/classic/classical.h"

namespace graeffe {
namespace {

constexpr LONG kPrimes[] = {0x5700000000000001LL, 1000000007};

std::vector<LONG> random_words(int d, LONG p, unsigned seed_value) {
  std::vector<LONG> A(static_cast<std::size_t>(d) + 1);
  std::mt19937_64 gen(seed_value);
  std::uniform_int_distribution<LONG> dist(0, p - 1);
  for (auto &x : A) x = dist(gen);
  return A;
}

void per_term(benchmark::State &state, double terms) {
  state.counters["per_term"] =
      benchmark::Counter(terms * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: degree, prime index.
void BM_polmul64s(benchmark::State &state) {
  const int d = static_cast<int>(state.range(0));
  const LONG p = kPrimes[state.range(1)];
  const std::vector<LONG> A = random_words(d, p, 1), B = random_words(d, p, 2);
  std::vector<LONG> D(2 * static_cast<std::size_t>(d) + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(polmul64s(A.data(), B.data(), D.data(), d, d, p));
    benchmark::ClobberMemory();
  }
  per_term(state, static_cast<double>(d + 1) * static_cast<double>(d + 1));
}
BENCHMARK(BM_polmul64s)->Name("polmul64s")->ArgsProduct({{19, 64, 200}, {0, 1}});

void BM_polsqr64s(benchmark::State &state) {
  const int d = static_cast<int>(state.range(0));
  const LONG p = kPrimes[state.range(1)];
  const std::vector<LONG> A = random_words(d, p, 1);
  std::vector<LONG> D(2 * static_cast<std::size_t>(d) + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(polsqr64s(A.data(), D.data(), d, p));
    benchmark::ClobberMemory();
  }
  per_term(state, static_cast<double>(d + 1) * static_cast<double>(d + 1) / 2);
}
BENCHMARK(BM_polsqr64s)->Name("polsqr64s")->ArgsProduct({{19, 64, 200}, {0, 1}});

void BM_poldiv64s(benchmark::State &state) {
  const int d = static_cast<int>(state.range(0));
  const LONG p = kPrimes[state.range(1)];
  const std::vector<LONG> A0 = random_words(2 * d, p, 1), B = random_words(d, p, 2);
  std::vector<LONG> A = A0;
  for (auto _ : state) {
    std::copy(A0.begin(), A0.end(), A.begin());
    benchmark::DoNotOptimize(poldiv64s(A.data(), B.data(), 2 * d, d, p));
    benchmark::ClobberMemory();
  }
  per_term(state, static_cast<double>(d + 1) * static_cast<double>(d + 1));
}
BENCHMARK(BM_poldiv64s)->Name("poldiv64s")->ArgsProduct({{19, 64, 200}, {0, 1}});

}  // namespace
}  // namespace graeffe
