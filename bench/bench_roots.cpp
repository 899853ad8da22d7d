// The whole root finder on the test polynomial (x − 1)(x − 2)…(x − d) over
// the programs' prime: serial (roots64s' rounds) for d = 2^15 − 1 … 2^22 − 1,
// and parallel (roots64spar's rounds) for d = 2^18 − 1 … 2^22 − 1 on pools of
// 1, 2, 4, 8 workers and one per hardware thread (worker argument 0). Every
// round is timed phase by phase; the counters give each phase's share of the
// rounds' wall time (shift, Graeffe, evaluations, extraction, tree, division).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <oneapi/tbb/info.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "graeffe/classic/parallel.h"
#include "graeffe/graeffe.h"

namespace graeffe {
namespace {

constexpr LONG kPrime = 0x5700000000000001LL;

// Phase totals over every round of a run, keyed by the name of the phase.
std::map<std::string, double> phase_seconds;

void add_phase(const char *phase, double start, double end) { phase_seconds[phase] += end - start; }

const RoundTimer kProfiler = {realtime, 1.0, add_phase};

// The test polynomial of degree d and the work arrays of roots64spar (a
// superset of those of roots64s).
struct Problem {
  explicit Problem(LONG d) : d(d), f(d + 1) {
    std::vector<LONG> roots(d);
    for (LONG i = 0; i < d; i++) roots[i] = i + 1;
    fastLambda(roots.data(), d, f.data(), kPrime);
    const LONG s = getsonly(d, kPrime);
    const LONG g = std::max(transformspace(d), transformspace(s));
    for (auto *v : {&cur, &shift, &prod, &G, &T}) v->resize(d + 1);
    for (auto *v : {&W, &WE, &WT}) v->resize(g);
    for (auto *v : {&E, &TV, &DV}) v->resize(s);
    list.resize(s + d);
  }
  RoundArrays arrays() {
    return {shift.data(), prod.data(), G.data(), T.data(), E.data(),
            TV.data(),    DV.data(),   W.data(), WE.data(), WT.data()};
  }
  LONG d;
  std::vector<LONG> f, cur, shift, prod, G, T, W, WE, WT, E, TV, DV, list;
};

// Runs find() with standard output (the round lines) sent to /dev/null.
template <class Find>
LONG quietly(Find find) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  const LONG count = find();
  std::fflush(stdout);
  dup2(saved, 1);
  close(null_fd);
  close(saved);
  return count;
}

void report(benchmark::State &state, const Problem &pr, LONG count, double total) {
  if (count != pr.d) {
    state.SkipWithError("not every root was found");
  }
  const std::pair<const char *, const char *> phases[] = {
      {"shift%", "Base time"},        {"graeffe%", "Tangent Graeffe time"},
      {"eval%", "Bluestein time"},    {"extract%", "Extract roots time"},
      {"tree%", "Lambda time"},       {"divide%", "divide time"}};
  for (const auto &[counter, phase] : phases) {
    state.counters[counter] = 100.0 * phase_seconds[phase] / total;
  }
}

template <class Rounds>
void run_rounds(benchmark::State &state, Problem &pr, Rounds rounds) {
  LONG count = 0;
  double total = 0;
  phase_seconds.clear();
  for (auto _ : state) {
    std::copy(pr.f.begin(), pr.f.end(), pr.cur.begin());
    seed = 1;
    mult = 0x5851f42d4c957f2bULL;
    const double start = realtime();
    count = quietly([&] { return rounds(); });
    total += realtime() - start;
  }
  report(state, pr, count, total);
}

void BM_roots_serial(benchmark::State &state) {
  Problem pr(state.range(0));
  run_rounds(state, pr, [&] {
    return rootsloop(pr.cur.data(), pr.d, pr.list.data(), kPrime, pr.arrays(), kSerialSteps,
                     {&kProfiler, &kProfiler});
  });
}

void BM_roots_parallel(benchmark::State &state) {
  Problem pr(state.range(0));
  const int workers = state.range(1) > 0 ? static_cast<int>(state.range(1))
                                         : static_cast<int>(tbb::info::default_concurrency());
  state.counters["workers"] = workers;
  run_rounds(state, pr, [&] {
    LONG count = 0;
    run_with_workers(workers, [&] {
      count = rootslooppar(pr.cur.data(), pr.d, pr.list.data(), kPrime, pr.arrays(),
                           {&kProfiler, &kProfiler});
    });
    return count;
  });
}

BENCHMARK(BM_roots_serial)
    ->Arg((1 << 15) - 1)
    ->Arg((1 << 16) - 1)
    ->Arg((1 << 18) - 1)
    ->Arg((1 << 20) - 1)
    ->Arg((1 << 22) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_roots_parallel)
    ->ArgsProduct({{(1 << 18) - 1, (1 << 20) - 1, (1 << 22) - 1}, {1, 2, 4, 8, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace graeffe
