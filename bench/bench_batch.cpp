// find_roots_batch's throughput: `count` random polynomials of one degree
// modulo the programs' prime, on `workers` workers (0: the machine's), in
// polynomials per second.
#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <vector>

#include "graeffe/batch.h"
#include "graeffe/classic/exec.h"
#include "graeffe/classic/field.h"

namespace graeffe {
namespace {

constexpr LONG kPrime = 0x5700000000000001LL;

void BM_find_roots_batch(benchmark::State &state) {
  const LONG degree = state.range(0), count = state.range(1);
  // The seed ignores the worker count, so runs with 1 and 15 workers solve identical polynomials;
  // degree 30 with count 20000 seeds 20210.
  std::mt19937_64 gen(static_cast<std::uint64_t>(degree * 7 + count));
  // Starting at 1 keeps the leading coefficient nonzero, so each polynomial has exactly the
  // requested degree.
  std::uniform_int_distribution<LONG> dist(1, kPrime - 1);
  std::vector<std::vector<LONG>> polynomials(static_cast<std::size_t>(count));
  for (auto &f : polynomials) {
    f.resize(static_cast<std::size_t>(degree + 1));
    for (auto &c : f) c = dist(gen);
  }
  // The spans only view the vectors' storage, so polynomials must stay alive and unresized while
  // the loop runs.
  const std::vector<std::span<const LONG>> spans(polynomials.begin(), polynomials.end());
  FindRootsOptions options;
  options.workers = static_cast<int>(state.range(2));
  if (options.workers == 0) options.workers = default_worker_count();
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_roots_batch(spans, kPrime, options));
  }
  // kIsRate divides this total by elapsed time: 3 iterations of 20000 in 2 s report 30000 per
  // second.
  state.counters["polynomials"] = benchmark::Counter(
      static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is needed because the main thread's processor time would miss work done on other
// threads.
BENCHMARK(BM_find_roots_batch)
    ->ArgsProduct({{30}, {20000}, {1, 15}})
    ->ArgsProduct({{300}, {3000}, {1, 15}})
    ->ArgsProduct({{3000}, {300}, {1, 15}})
    ->ArgNames({"degree", "count", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace graeffe
