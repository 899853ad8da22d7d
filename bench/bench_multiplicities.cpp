// The cost of the multiplicities: find_roots with FindRootsOptions::
// multiplicities against the distinct-root search alone, side by side, on
// ∏(x − i)² (every root double), ∏(x − i) (square-free, every root found)
// and ∏(x − i)·∏(x² − c_j) (square-free, half the degree without roots),
// i <= n, over P = 87·2^56 + 1 and 10^9 + 7. Run with
// --benchmark_filter=BM_multiplicities --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=N to alternate them.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "any_prime_products.h"
#include "graeffe/anyprime.h"
#include "graeffe/find_roots.h"

namespace graeffe {
namespace {

constexpr LONG kMultiplicityPrimes[] = {0x5700000000000001LL, 1000000007};

// Euler's criterion: c^((p−1)/2) = −1.
bool is_non_square(LONG c, LONG p) {
  unsigned __int128 r = 1, a = static_cast<UINT64>(c);
  for (UINT64 e = static_cast<UINT64>(p - 1) / 2; e > 0; e >>= 1) {
    if (e & 1) r = r * a % static_cast<UINT64>(p);
    a = a * a % static_cast<UINT64>(p);
  }
  return r == static_cast<unsigned __int128>(p - 1);
}

// Input 0: ∏(x − i)²; 1: ∏(x − i); 2: ∏(x − i)·∏(x² − c_j), j < n/2, c_j
// non-squares. Made once per (prime, input, n).
const std::vector<LONG> &input(int prime, int kind, LONG n) {
  static std::map<std::tuple<int, int, LONG>, std::vector<LONG>> made;
  auto [at, fresh] = made.try_emplace({prime, kind, n});
  if (!fresh) return at->second;
  const LONG p = kMultiplicityPrimes[prime];
  std::vector<std::vector<LONG>> linear;
  for (LONG i = 1; i <= n; i++) linear.push_back({p - i, 1});
  std::vector<LONG> f = bench::tree_product(std::move(linear), p);
  if (kind == 0) {
    f = poly_multiply(f, f, p);
  } else if (kind == 2) {
    std::mt19937_64 gen(3);
    std::vector<std::vector<LONG>> quadratics;
    while (static_cast<LONG>(quadratics.size()) < n / 2) {
      const LONG c = static_cast<LONG>(gen() % static_cast<UINT64>(p - 1)) + 1;
      if (is_non_square(c, p)) {
        quadratics.push_back({p - c, 0, 1});
      }
    }
    f = poly_multiply(f, bench::tree_product(std::move(quadratics), p), p);
  }
  at->second = std::move(f);
  return at->second;
}

// Arguments: prime index, input kind, n, multiplicities (0 or 1).
void BM_multiplicities(benchmark::State &state) {
  const int prime = static_cast<int>(state.range(0)), kind = static_cast<int>(state.range(1));
  const std::vector<LONG> &f = input(prime, kind, state.range(2));
  FindRootsOptions options;
  options.multiplicities = state.range(3) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(find_roots(f, kMultiplicityPrimes[prime], options));
}
BENCHMARK(BM_multiplicities)
    ->ArgNames({"prime", "input", "n", "multiplicities"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace graeffe
