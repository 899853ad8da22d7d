// Sparse interpolation over the programs' prime: the classical and the
// half-gcd Berlekamp–Massey side by side (random values, so the recurrence
// has full degree T), and the whole interpolation of a random polynomial with
// T − 1 terms from 2T values for T = 10^4, 10^5, 10^6 on 1 worker and on 15,
// with the seconds of each phase as counters.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "graeffe/classic/classical.h"
#include "graeffe/sparse.h"

namespace graeffe {
namespace {

constexpr LONG kPrime = 0x5700000000000001LL;

std::vector<LONG> random_values(LONG n, std::uint64_t seed_value) {
  std::mt19937_64 gen(seed_value);
  std::vector<LONG> v(static_cast<std::size_t>(n));
  for (LONG &x : v) x = 1 + static_cast<LONG>(gen() % (kPrime - 1));
  return v;
}

void BM_BerlekampMasseyClassical(benchmark::State &state) {
  const std::vector<LONG> a = random_values(2 * state.range(0), 1);
  std::vector<LONG> lambda(static_cast<std::size_t>(state.range(0)) + 1), work(6 * lambda.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(BerlekampMassey64s(a.data(), static_cast<int>(a.size()), lambda.data(),
                                                work.data(), kPrime));
  }
}

void BM_BerlekampMasseyFast(benchmark::State &state) {
  const std::vector<LONG> a = random_values(2 * state.range(0), 1);
  for (auto _ : state) benchmark::DoNotOptimize(berlekamp_massey_fast(a, kPrime));
}

void bm_sizes(benchmark::internal::Benchmark *b) {
  for (const LONG T : {64, 256, 512, 768, 1024, 1536, 2048, 10000}) b->Arg(T);
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_BerlekampMasseyClassical)->Apply(bm_sizes);
BENCHMARK(BM_BerlekampMasseyFast)->Apply(bm_sizes);

// 2T values of a random polynomial with T − 1 terms (made once per T).
const std::vector<LONG> &interpolation_values(LONG T) {
  static std::map<LONG, std::vector<LONG>> made;
  auto it = made.find(T);
  if (it == made.end()) {
    std::mt19937_64 gen(static_cast<std::uint64_t>(T));
    std::set<LONG> exponents;
    while (static_cast<LONG>(exponents.size()) < T - 1)
      exponents.insert(static_cast<LONG>(gen() % (kPrime - 1)));
    std::vector<SparseTerm> terms;
    for (const LONG e : exponents)
      terms.push_back({e, 1 + static_cast<LONG>(gen() % (kPrime - 1))});
    it = made.emplace(T, sparse_values(terms, kPrime, getprimelem64s(kPrime), 2 * T)).first;
  }
  return it->second;
}

// Arguments: T, workers.
void BM_SparseInterpolate(benchmark::State &state) {
  const LONG T = state.range(0);
  const std::vector<LONG> &values = interpolation_values(T);
  SparseInterpolationOptions options;
  options.workers = static_cast<int>(state.range(1));
  SparsePhaseSeconds total;
  for (auto _ : state) {
    const SparseInterpolationResult r =
        sparse_interpolate(values, kPrime, getprimelem64s(kPrime), options);
    if (static_cast<LONG>(r.terms.size()) != T - 1) throw std::logic_error("terms lost");
    total.recurrence += r.seconds.recurrence;
    total.roots += r.seconds.roots;
    total.logarithms += r.seconds.logarithms;
    total.coefficients += r.seconds.coefficients;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bm_s"] = total.recurrence / n;
  state.counters["roots_s"] = total.roots / n;
  state.counters["logs_s"] = total.logarithms / n;
  state.counters["coeffs_s"] = total.coefficients / n;
}
BENCHMARK(BM_SparseInterpolate)
    ->ArgsProduct({{10000, 100000, 1000000}, {1, 15}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace graeffe
