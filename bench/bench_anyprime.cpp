// The any-prime arithmetic: products (three-prime and one-prime paths against
// the classical product around the threshold), the partial gcd, multipoint
// evaluation, and the roots of (x − 1)…(x − d) by splitting, modulo primes
// without the power of two (10^9 + 7, 2^61 − 1, 67108851·2^36 + 1).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "../src/anyprime/detail.h"
#include "any_prime_products.h"
#include "graeffe/anyprime.h"
#include "graeffe/classic/classical.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
#include "graeffe/find_roots.h"

namespace graeffe {
namespace {

// 10^9 + 7, 2^61 − 1, 67108851·2^36 + 1, and 100005·2^36 + 1 (a grid of at
// least 100005 points for the rounds, for the cut-over on s/d).
constexpr LONG kPrimes[] = {1000000007, (LONG{1} << 61) - 1, 4611685125074190337LL,
                            6872291270983681LL};

std::vector<LONG> random_poly(LONG degree, LONG p, std::uint64_t seed_value) {
  std::mt19937_64 gen(seed_value);
  std::uniform_int_distribution<LONG> dist(1, p - 1);
  std::vector<LONG> f(static_cast<std::size_t>(degree + 1));
  for (auto &c : f) c = dist(gen);
  return f;
}

std::vector<LONG> one_to_d(LONG d, LONG p) {
  std::vector<LONG> roots(static_cast<std::size_t>(d));
  for (LONG i = 0; i < d; i++) roots[static_cast<std::size_t>(i)] = i + 1;
  // ∏(x − i) by a product tree of any-prime products.
  std::vector<std::vector<LONG>> level;
  for (LONG r : roots) level.push_back({p - r, 1});
  return bench::tree_product(std::move(level), p);
}

// Arguments: prime index, degree.
void BM_anyprime_multiply(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], d = state.range(1);
  const auto a = random_poly(d, p, 1), b = random_poly(d, p, 2);
  for (auto _ : state) benchmark::DoNotOptimize(poly_multiply(a, b, p));
}
BENCHMARK(BM_anyprime_multiply)
    ->ArgsProduct({{0, 1}, {16, 32, 48, 64, 128, 1024, 10000, 1 << 16, 100000, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);

// The transform-prime sets side by side, each forced: a product of two
// random operands of `degree` by the transforms (the set's time per bit of
// its primes is the choice's measure). Arguments: prime (0: 10^9 + 7,
// 1: 2^61 − 1, 2: 2^63 − 25), set (anyprime_detail::TransformPrimeSet),
// degree.
void BM_anyprime_prime_set(benchmark::State &state) {
  constexpr LONG kSetPrimes[] = {1000000007, (LONG{1} << 61) - 1, 0x7fffffffffffffe7LL};
  const LONG p = kSetPrimes[state.range(0)], d = state.range(2);
  const auto a = random_poly(d, p, 1), b = random_poly(d, p, 2);
  anyprime_detail::Modulus m(p);
  m.prime_set = static_cast<anyprime_detail::TransformPrimeSet>(state.range(1));
  const LONG n = pow2_at_least(2 * d + 1);
  if (anyprime_detail::transform_prime_set(n, m, 1) != m.prime_set) {
    state.SkipWithError("the set does not hold this product");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        anyprime_detail::multiply(a, b, m, anyprime_detail::ProductMethod::kTransforms));
  }
}
BENCHMARK(BM_anyprime_prime_set)
    ->ArgsProduct({{0}, {2, 4}, {1000, 100000}})
    ->ArgsProduct({{1}, {3, 5}, {1000, 100000}})
    ->ArgsProduct({{2}, {3, 5, 6}, {1000, 100000}})
    ->Unit(benchmark::kMicrosecond);

// (x + 12345)^((p−1)/2) mod a random F of the given degree by the classical
// squares and divisions (path 0) or by the squares on the transforms
// (path 1), for the powering's cut-over. Arguments: prime index, degree, path.
void BM_anyprime_power_path(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], d = state.range(1);
  const anyprime_detail::Modulus m(p);
  auto F = random_poly(d, p, 3);
  F.back() = 1;
  const anyprime_detail::Divisor divisor(F, 2 * d - 2, m, state.range(2) == 1);
  if (divisor.classical() != (state.range(2) == 0)) {
    state.SkipWithError("the divisor does not take that path at this degree");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        anyprime_detail::linear_power_mod(12345, static_cast<UINT64>(p - 1) / 2, divisor, m));
  }
}
BENCHMARK(BM_anyprime_power_path)
    ->ArgsProduct({{0, 1}, {32, 48, 64, 96, 128, 160}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Arguments: prime index, degree, method (0 classical, 1 Karatsuba, 2
// transforms): the cut-overs of anyprime.h.
void BM_anyprime_product_method(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], d = state.range(1);
  const auto a = random_poly(d, p, 1), b = random_poly(d, p, 2);
  const anyprime_detail::Modulus m(p);
  const auto method = static_cast<anyprime_detail::ProductMethod>(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(anyprime_detail::multiply(a, b, m, method));
}
BENCHMARK(BM_anyprime_product_method)
    ->ArgsProduct({{0, 1, 2}, {32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 8192}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

// The three steps of one split of g = ∏(x − i), i <= d, modulo 10^9 + 7:
// h = x^((p−1)/2) mod g (argument 0), gcd(g, h − 1) (1), g divided by that
// gcd (2). Arguments: step, degree.
void BM_anyprime_split_step(benchmark::State &state) {
  const LONG p = kPrimes[0], d = state.range(1);
  const std::vector<LONG> g = one_to_d(d, p);
  std::vector<LONG> h = poly_linear_power_mod(0, static_cast<UINT64>(p - 1) / 2, g, p);
  h[0] = (h[0] + p - 1) % p;
  const std::vector<LONG> factor = poly_gcd(g, h, p);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        benchmark::DoNotOptimize(poly_linear_power_mod(0, static_cast<UINT64>(p - 1) / 2, g, p));
        break;
      case 1:
        benchmark::DoNotOptimize(poly_gcd(g, h, p));
        break;
      default:
        benchmark::DoNotOptimize(poly_divide(g, factor, p));
    }
  }
}
BENCHMARK(BM_anyprime_split_step)
    ->ArgsProduct({{0, 1, 2}, {5000, 50000}})
    ->Unit(benchmark::kMillisecond);

void BM_anyprime_partial_gcd(benchmark::State &state) {
  const LONG p = kPrimes[0], d = state.range(0);
  const auto a = random_poly(d, p, 1), b = random_poly(d - 1, p, 2);
  for (auto _ : state) benchmark::DoNotOptimize(partial_extended_gcd(a, b, d / 2, p));
}
BENCHMARK(BM_anyprime_partial_gcd)
    ->RangeMultiplier(4)
    ->Range(64, 1 << 16)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void BM_anyprime_multipoint(benchmark::State &state) {
  const LONG p = kPrimes[0], d = state.range(0);
  const auto f = random_poly(d, p, 1), x = random_poly(d, p, 2);
  for (auto _ : state) benchmark::DoNotOptimize(multipoint_evaluate(f, x, p));
}
BENCHMARK(BM_anyprime_multipoint)->RangeMultiplier(8)->Range(1 << 10, 1 << 19)->Unit(benchmark::kMillisecond);

// Arguments: prime index, degree.
void BM_anyprime_roots_by_splitting(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], d = state.range(1);
  const auto f = one_to_d(d, p);
  for (auto _ : state) benchmark::DoNotOptimize(roots_by_splitting(f, p));
}
BENCHMARK(BM_anyprime_roots_by_splitting)
    ->ArgsProduct({{0, 1, 2}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_anyprime_roots_by_splitting)
    ->ArgsProduct({{0}, {100, 300, 2000}})
    ->ArgsProduct({{3}, {100, 1000, 10000, 50000}})
    ->Unit(benchmark::kMillisecond);

// The classical finder on the same problem, for the cut-over of
// kClassicalFinishDegree. Arguments: prime index, degree.
void BM_anyprime_classical_roots(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], d = state.range(1);
  const auto f = one_to_d(d, p);
  std::vector<LONG> g(f.size()), roots(f.size()), work(3 * f.size());
  setreportsink([](const char *, void *) {}, nullptr);
  for (auto _ : state) {
    g = f;
    benchmark::DoNotOptimize(polroots64s(g.data(), static_cast<int>(d), roots.data(), work.data(), p));
  }
  resetreportsink();
}
BENCHMARK(BM_anyprime_classical_roots)->ArgsProduct({{0}, {100, 300, 1000, 2000}})->Unit(benchmark::kMillisecond);

// The rounds on 100005·2^36 + 1, whose grid has at least 100005 points at
// every degree, for the cut-over kGraeffeMaxGridRatio. Argument: degree.
void BM_anyprime_rounds_on_a_wide_grid(benchmark::State &state) {
  const LONG p = kPrimes[3], d = state.range(0);
  const auto f = one_to_d(d, p);
  std::vector<LONG> roots(f.size());
  setreportsink([](const char *, void *) {}, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(roots64s(f.data(), d, roots.data(), p));
  resetreportsink();
  state.counters["grid_per_degree"] = static_cast<double>(getsonly(d, p)) / static_cast<double>(d);
}
BENCHMARK(BM_anyprime_rounds_on_a_wide_grid)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// find_roots on the cubic (x − 1)(x − 2)(x − 3) modulo 67108851·2^36 + 1,
// whose grid for the rounds would have 67108851 points at any degree.
void BM_find_roots_cubic_large_odd_part(benchmark::State &state) {
  const LONG p = kPrimes[2];
  const std::vector<LONG> f = {p - 6, 11, p - 6, 1};
  for (auto _ : state) benchmark::DoNotOptimize(find_roots(f, p));
}
BENCHMARK(BM_find_roots_cubic_large_odd_part)->Unit(benchmark::kMillisecond);

// find_roots modulo 87·2^56 + 1 on repeated roots against distinct roots of
// the same degree: (x − 1)^d against ∏(x − i) for i <= d (argument 0), and
// ∏(x − i)² for i <= d/2 against the same distinct product (argument 1).
void BM_find_roots_repeated(benchmark::State &state) {
  constexpr LONG p = 0x5700000000000001LL;
  const LONG kind = state.range(0), d = state.range(1);
  std::vector<LONG> f;
  if (kind == 0) {
    f = {1};
    for (LONG bit = LONG{1} << 40; bit > 0; bit >>= 1) {
      f = poly_multiply(f, f, p);
      if (d & bit) f = poly_multiply(f, std::vector<LONG>{p - 1, 1}, p);
    }
  } else {
    const std::vector<LONG> g = one_to_d(d / 2, p);
    f = poly_multiply(g, g, p);
  }
  for (auto _ : state) benchmark::DoNotOptimize(find_roots(f, p));
}
BENCHMARK(BM_find_roots_repeated)
    ->ArgsProduct({{0}, {5000}})
    ->ArgsProduct({{1}, {10000, 200000}})
    ->Unit(benchmark::kMillisecond);

void BM_find_roots_distinct(benchmark::State &state) {
  constexpr LONG p = 0x5700000000000001LL;
  const std::vector<LONG> f = one_to_d(state.range(0), p);
  for (auto _ : state) benchmark::DoNotOptimize(find_roots(f, p));
}
BENCHMARK(BM_find_roots_distinct)->Arg(5000)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The parallel forms on a pool of the given size (the pool made once per
// benchmark, outside the timing). Arguments: prime index, degree, workers.
template <class Routine>
void on_pool(benchmark::State &state, Routine routine) {
  run_with_workers(static_cast<int>(state.range(2)), [&] {
    for (auto _ : state) routine();
  });
}

void BM_anyprime_multiply_par(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], d = state.range(1);
  const auto a = random_poly(d, p, 1), b = random_poly(d, p, 2);
  on_pool(state, [&] { benchmark::DoNotOptimize(poly_multiply_par(a, b, p)); });
}
BENCHMARK(BM_anyprime_multiply_par)
    ->ArgsProduct({{0, 1}, {1000, 2000, 4000, 10000, 100000, 1000000}, {1, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_anyprime_partial_gcd_par(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], d = state.range(1);
  const auto a = random_poly(d, p, 1), b = random_poly(d - 1, p, 2);
  on_pool(state, [&] { benchmark::DoNotOptimize(partial_extended_gcd_par(a, b, d / 2, p)); });
}
BENCHMARK(BM_anyprime_partial_gcd_par)
    ->ArgsProduct({{0}, {10000, 100000, 1000000}, {1, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_anyprime_multipoint_par(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], d = state.range(1);
  const auto f = random_poly(d, p, 1), x = random_poly(d, p, 2);
  on_pool(state, [&] { benchmark::DoNotOptimize(multipoint_evaluate_par(f, x, p)); });
}
BENCHMARK(BM_anyprime_multipoint_par)
    ->ArgsProduct({{0}, {10000, 100000, 1000000}, {1, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One split of g = ∏(x − i), i <= d, by the half power x^((p−1)/2) mod g
// (made outside the timing), by gcds (method 0) or by power sums (1): the
// cut-over kAnyPrimePowerSumSplitDegree. Arguments: prime index, degree,
// method, workers (1: the serial kernels).
void BM_anyprime_split_method(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], d = state.range(1);
  const std::vector<LONG> g = one_to_d(d, p);
  const std::vector<LONG> h = poly_linear_power_mod(0, static_cast<UINT64>(p - 1) / 2, g, p);
  const int workers = static_cast<int>(state.range(3));
  anyprime_detail::Modulus m(p, workers == 1 ? anyprime_detail::kSerialProductKernels
                                             : anyprime_detail::parallel_product_kernels());
  m.power_sum_split_degree = state.range(2) == 1 ? 0 : std::numeric_limits<LONG>::max();
  run_with_workers(workers, [&] {
    for (auto _ : state) benchmark::DoNotOptimize(anyprime_detail::split_once(g, m, &h));
  });
}
BENCHMARK(BM_anyprime_split_method)
    ->ArgsProduct({{0, 1}, {64, 96, 128, 192, 256, 384, 512, 1024, 4096}, {0, 1}, {1}})
    ->ArgsProduct({{0}, {1024, 4096, 16384, 65536, 262144}, {0, 1}, {15}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// One step of the powering modulo f = ∏(x − i), i <= d: r^2 mod f for a
// random r of degree d − 1 by the shared spectra (SquaresModulo), in place,
// on the serial kernels (1 worker) or on the pool. Arguments: prime index,
// degree, workers.
void BM_anyprime_square_modulo(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], d = state.range(1);
  const int workers = static_cast<int>(state.range(2));
  const anyprime_detail::Modulus m(p, workers == 1 ? anyprime_detail::kSerialProductKernels
                                                   : anyprime_detail::parallel_product_kernels());
  const anyprime_detail::Divisor f(one_to_d(d, p), 2 * d - 2, m);
  anyprime_detail::SquaresModulo squares(f, m);
  if (!squares.shared()) {
    state.SkipWithError("the square and the remainder take different primes");
    return;
  }
  auto r = random_poly(d - 1, p, 5);
  run_with_workers(workers, [&] {
    for (auto _ : state) {
      squares.square(&r);
      benchmark::DoNotOptimize(r.data());
    }
  });
}
BENCHMARK(BM_anyprime_square_modulo)
    ->ArgsProduct({{0, 1}, {1000000}, {1, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// How long find_roots takes to give up once its cancel callback says stop,
// on the splitting path: x^n − 1 with every root in Z/pZ (n | p − 1), the
// search cancelled `delay` ms after it started, on `workers` workers; the
// time reported is from the stop being asked to FindRootsCancelled reaching
// the caller (manual time). Arguments: prime index, n, delay (ms), workers.
void BM_find_roots_cancel_latency(benchmark::State &state) {
  const LONG p = kPrimes[state.range(0)], n = state.range(1);
  std::vector<LONG> f(static_cast<std::size_t>(n) + 1, 0);
  f[0] = p - 1;
  f.back() = 1;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<bool> cancelled{false};
    std::chrono::steady_clock::time_point done;
    FindRootsOptions options;
    options.workers = static_cast<int>(state.range(3));
    options.cancel = [&] { return stop.load(); };
    std::thread search([&] {
      try {
        find_roots(f, p, options);
      } catch (const FindRootsCancelled &) {
        cancelled = true;
      }
      done = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(2)));
    const auto asked = std::chrono::steady_clock::now();
    stop = true;
    search.join();
    if (!cancelled) {
      state.SkipWithError("the search ended before the stop was asked");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(done - asked).count());
  }
}
// 2^61 − 1, n = 775775 = 5^2·7·11·13·31 (a divisor of p − 1): stopped in the
// first power or in the splits. 10^9 + 7, n = 10^6: gcd(n, p − 1) = 2 roots,
// stopped in the power x^p mod f of degree 10^6.
BENCHMARK(BM_find_roots_cancel_latency)
    ->ArgsProduct({{1}, {775775}, {500, 3000}, {1, 15}})
    ->Args({0, 1000000, 1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
}  // namespace graeffe
