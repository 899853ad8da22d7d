// What a call pays to start its pool: run_with_workers and on_workers on an
// empty body, pools of 1, 2, 4 workers and one per processor (0), and
// find_roots on a cubic over 998244353 (the smallest rounds search, where
// the pool's start is a large part of the call) on as many workers.
#include <benchmark/benchmark.h>

#include <vector>

#include "graeffe/classic/parallel.h"
#include "graeffe/find_roots.h"

namespace graeffe {
namespace {

int workers_of(const benchmark::State &state) {
  return state.range(0) > 0 ? static_cast<int>(state.range(0)) : default_worker_count();
}

void BM_RunWithWorkersEmpty(benchmark::State &state) {
  const int workers = workers_of(state);
  int runs = 0;
  for (auto _ : state) {
    run_with_workers(workers, [&] { benchmark::DoNotOptimize(++runs); });
  }
}
BENCHMARK(BM_RunWithWorkersEmpty)->Arg(1)->Arg(2)->Arg(4)->Arg(0);

void BM_OnWorkersEmpty(benchmark::State &state) {
  const int workers = workers_of(state);
  int runs = 0;
  for (auto _ : state) {
    on_workers(workers, [&] { benchmark::DoNotOptimize(++runs); });
  }
}
BENCHMARK(BM_OnWorkersEmpty)->Arg(1)->Arg(2)->Arg(0);

void BM_FindRootsCubic(benchmark::State &state) {
  const std::vector<LONG> f = {-6, 11, -6, 1};
  FindRootsOptions options;
  options.workers = workers_of(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_roots(f, 998244353, options).roots.data());
  }
}
BENCHMARK(BM_FindRootsCubic)->Arg(1)->Arg(2)->Arg(0);

}  // namespace
}  // namespace graeffe
