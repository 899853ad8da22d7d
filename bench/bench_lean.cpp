// find_roots (the lean rounds) against roots64s on the test polynomial
// (x − 1)(x − 2)…(x − d) over the programs' prime, in the same run: roots64s
// on one worker, find_roots on one worker and on one per hardware thread
// (worker argument 0). One iteration each; the report lines are discarded.
// And one evaluation on the grid, in cosets against the convolution.
#include <benchmark/benchmark.h>
#include <oneapi/tbb/info.h>

#include <algorithm>
#include <vector>

#include "graeffe/classic/parallel.h"
#include "graeffe/graeffe.h"
#include "internal/graeffe_exec.h"
#include "internal/lean.h"
#include "internal/ntt_engine.h"

namespace graeffe {
namespace {

constexpr LONG kPrime = 0x5700000000000001LL;

std::vector<LONG> test_polynomial(LONG d) {
  std::vector<LONG> roots(static_cast<std::size_t>(d)), f(static_cast<std::size_t>(d) + 1);
  for (LONG i = 0; i < d; i++) roots[i] = i + 1;
  fastLambda(roots.data(), d, f.data(), kPrime);
  return f;
}

void BM_Roots64sOneWorker(benchmark::State &state) {
  const LONG d = state.range(0);
  const std::vector<LONG> f = test_polynomial(d);
  std::vector<LONG> R(static_cast<std::size_t>(d));
  setreportsink([](const char *, void *) {}, nullptr);
  for (auto _ : state) {
    seed = kSplitSeed;
    mult = kSplitMult;
    benchmark::DoNotOptimize(roots64s(f.data(), d, R.data(), kPrime));
  }
  resetreportsink();
}

void BM_FindRoots(benchmark::State &state) {
  const LONG d = state.range(0);
  const int workers = state.range(1) > 0 ? static_cast<int>(state.range(1))
                                         : tbb::info::default_concurrency();
  const std::vector<LONG> f = test_polynomial(d);
  FindRootsOptions options;
  options.workers = workers;
  for (auto _ : state) {
    const FindRootsResult r = find_roots(f, kPrime, options);
    if (static_cast<LONG>(r.roots.size()) != d) state.SkipWithError("roots missing");
  }
  state.counters["workers"] = workers;
}

// One polynomial of degree d at the s = 87·2^i points of the grid, one worker:
// by the coset folds and block transforms (every block of 2^i points), and
// by the Bluestein convolution.
void BM_GridValuesInCosets(benchmark::State &state) {
  const LONG s = state.range(0), d = state.range(1);
  std::vector<LONG> f(static_cast<std::size_t>(d) + 1, 1234567);
  const GridPlan plan = grid_plan(s, grid_largest_block(s), kPrime);
  std::vector<LONG> table(static_cast<std::size_t>(std::max<LONG>(plan.block - 1, 1)));
  std::vector<LONG> values(static_cast<std::size_t>(plan.block));
  grid_table(plan, table.data(), kPrime);
  const recint R = recip1(static_cast<UINT64>(kPrime));
  for (auto _ : state) {
    for (LONG c = 0; c < plan.blocks; c++) {
      grid_block_values(f.data(), d, plan, c, table.data(), values.data(), kPrime, R);
    }
    benchmark::DoNotOptimize(values.data());
  }
}

// grid_roots on one worker with range(1) blocks at a time (their folds in
// one sweep over the polynomial), for g of degree d at s = 87·2^range(2)
// points in blocks of 2^range(2): g's folds and transforms (a g with random coefficients
// has no zero on the grid, so h and g′ are not evaluated).
void BM_GridRootsOneWorker(benchmark::State &state) {
  const LONG d = state.range(0);
  const int slots = static_cast<int>(state.range(1));
  std::vector<LONG> g(static_cast<std::size_t>(d) + 1);
  for (LONG i = 0; i <= d; i++) g[i] = (i * 2654435761 + 97) % kPrime;
  const LONG block = LONG{1} << state.range(2);
  const GridPlan plan = grid_plan(87 * block, block, kPrime);
  std::vector<LONG> scratch(static_cast<std::size_t>(grid_roots_scratch(plan, slots)));
  std::vector<LONG> out(static_cast<std::size_t>(d));
  run_with_workers(1, [&] {
    for (auto _ : state) {
      benchmark::DoNotOptimize(grid_roots({g.data(), g.data(), g.data(), d, 0, 0}, plan,
                                          scratch.data(), slots, out.data(), kPrime));
    }
  });
}

void BM_GridValuesByConvolution(benchmark::State &state) {
  const LONG s = state.range(0), d = state.range(1);
  std::vector<LONG> f(static_cast<std::size_t>(d) + 1, 1234567), out(static_cast<std::size_t>(s));
  std::vector<LONG> W(3 * static_cast<std::size_t>(FFTbluesteinPlan(s, kPrime).N));
  for (auto _ : state) {
    benchmark::DoNotOptimize(FFTbluestein64s(f.data(), d, s, out.data(), W.data(), kPrime));
  }
}

// The half of a tangent Graeffe step after its products, on L points and
// range(2) workers: the copy, the backward transform, the twist and the
// forward transform as separate parallel passes (range(1) = 0), or by
// lean_twisted_step (range(1) = 1).
void BM_GraeffeHalfStep(benchmark::State &state) {
  const LONG L = state.range(0);
  const bool shared_sweep = state.range(1) != 0;
  const LONG omega = getomega64s(kPrime, 2 * L);
  const CachedTwiddles table =
      cached_twiddles_of_root(L, powmod64s(omega, 2, static_cast<UINT64>(kPrime)), kPrime);
  const LeanTwist twist(1234567, omega, kPrime);
  const recint R = recip1(static_cast<UINT64>(kPrime));
  std::vector<LONG> S(static_cast<std::size_t>(L)), X(static_cast<std::size_t>(L));
  for (LONG i = 0; i < L; i++) S[i] = (i * 2654435761) % kPrime;
  run_with_workers(static_cast<int>(state.range(2)), [&] {
    const LONG leaf = lean_transform_leaf(L);
    for (auto _ : state) {
      if (shared_sweep) {
        lean_twisted_step(L, S.data(), X.data(), table.table, twist, leaf, kPrime);
      } else {
        for_ranges(L, [&](LONG o, LONG c) { VECCOPY64s(S.data() + o, X.data() + o, c); });
        lazy_backward_par(L, X.data(), table.table, true);
        lean_reflect_and_scale_ends(X.data(), L, twist, kPrime, R);
        for_ranges(L / 2 - 1, [&](LONG o, LONG c) {
          lean_reflect_and_scale(X.data(), L, twist, o + 1, o + 1 + c, kPrime, R);
        });
        lazy_forward_par(L, X.data(), table.table);
      }
      benchmark::DoNotOptimize(X.data());
    }
  });
}
// The product step of a tangent Graeffe step on L pairs (in place, on the
// values the previous call left: the cost does not depend on them), on a pool
// of the given size (0: one worker per hardware thread), 1 for the serial step.
void BM_GraeffeProductStep(benchmark::State &state) {
  const LONG L = state.range(0);
  const int workers = state.range(1) > 0 ? static_cast<int>(state.range(1))
                                         : tbb::info::default_concurrency();
  std::vector<LONG> F(static_cast<std::size_t>(2 * L)), T(F.size());
  for (LONG i = 0; i < 2 * L; i++) {
    F[i] = (i * 2654435761) % kPrime;
    T[i] = (i * 40503) % kPrime;
  }
  const recint R = recip1(static_cast<UINT64>(kPrime));
  run_with_workers(workers, [&] {
    for (auto _ : state) {
      workers > 1 ? FFTtangGraeffeWorkpar(L, F.data(), T.data(), kPrime, R)
                  : FFTtangGraeffeWork(L, F.data(), T.data(), kPrime, R);
      benchmark::DoNotOptimize(F.data());
    }
  });
  state.counters["workers"] = workers;
}
BENCHMARK(BM_GraeffeProductStep)
    ->ArgsProduct({{1 << 16, 1 << 18, 1 << 20, 1 << 22}, {1, 0}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_GraeffeHalfStep)
    ->ArgsProduct({{1 << 18, 1 << 20, 1 << 22}, {0, 1}, {1, 4, 8, 15}})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_GridValuesInCosets)
    ->Args({87 << 12, (87 << 11) - 1})->Args({87 << 12, 87 << 10})
    ->Args({87 << 15, (87 << 14) - 1})->Unit(benchmark::kMillisecond);
// The grid of the first round at degree 2^22 − 1: 87 blocks of 2^17 points.
BENCHMARK(BM_GridValuesInCosets)
    ->Args({87 << 17, (1 << 22) - 1})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRootsOneWorker)
    ->Args({(1 << 22) - 1, 1, 17})->Args({(1 << 22) - 1, 15, 17})->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridValuesByConvolution)
    ->Args({87 << 12, (87 << 11) - 1})->Args({87 << 12, 87 << 10})
    ->Args({87 << 15, (87 << 14) - 1})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Roots64sOneWorker)
    ->Arg((1 << 20) - 1)->Arg((1 << 22) - 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FindRoots)
    ->Args({(1 << 20) - 1, 1})->Args({(1 << 20) - 1, 0})->Args({(1 << 22) - 1, 1})
    ->Args({(1 << 22) - 1, 0})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace graeffe
