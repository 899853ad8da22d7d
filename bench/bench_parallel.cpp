// The parallel routines against their serial twins over the programs' prime,
// on pools of 1, 4, 8 workers and of one worker per hardware thread (the last
// argument; 0 stands for all): the forward transform at 2^13 … 2^16 (around
// its cut-off), 2^20 and 2^22 points, and the steps of a round of degree
// d = 2^12 − 1 … 2^22 − 1: the tangent Graeffe transform (four steps), the
// Bluestein evaluation on the grid s of d,
// the FFT product of degree 2d, the Taylor shift, the product tree of d roots
// and the division of a degree-d polynomial by one of degree d/2. The speedup
// is the serial time divided by the parallel time at the same size; the
// smaller degrees show where each parallel routine starts to gain (its
// cut-off).
#include <benchmark/benchmark.h>
#include <oneapi/tbb/info.h>

#include <random>
#include <vector>

#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/roots.h"

namespace graeffe {
namespace {

constexpr LONG kPrime = 0x5700000000000001LL;

std::vector<LONG> random_words(LONG n, unsigned seed_value) {
  std::vector<LONG> v(n);
  std::mt19937_64 gen(seed_value);
  std::uniform_int_distribution<LONG> dist(0, kPrime - 1);
  for (auto &x : v) x = dist(gen);
  return v;
}

// The pool size of a benchmark: its last argument, 0 for all hardware threads.
int pool_size(const benchmark::State &state, int arg) {
  const int workers = state.range(arg) > 0 ? static_cast<int>(state.range(arg))
                                           : tbb::info::default_concurrency();
  return workers;
}

// Runs body in the timed loop on a pool of the benchmark's worker count.
template <class Body>
void on_pool(benchmark::State &state, int arg, Body body) {
  const int workers = pool_size(state, arg);
  state.counters["workers"] = workers;
  run_with_workers(workers, [&] {
    for (auto _ : state) {
      body();
      benchmark::ClobberMemory();
    }
  });
}

// Random data and the forward table for n points.
struct Problem {
  explicit Problem(LONG n) : A(random_words(n, 1)), W(n - 1) {
    MakeW64(n, getomega64s(kPrime, n), W.data(), kPrime);
  }
  std::vector<LONG> A, W;
  recint R = recip1(kPrime);
};

// Repeated transforms of the same array: the data stays in [0, p).
void BM_FFT64s1_serial(benchmark::State &state) {
  const LONG n = state.range(0);
  Problem pr(n);
  for (auto _ : state) {
    FFT64s1(n, pr.A.data(), pr.W.data(), kPrime, pr.R);
    benchmark::ClobberMemory();
  }
}

void BM_FFT64s1par(benchmark::State &state) {
  const LONG n = state.range(0);
  Problem pr(n);
  on_pool(state, 1, [&] { FFT64s1par(n, pr.A.data(), pr.W.data(), kPrime, pr.R); });
}

// 2^13 … 2^16 points: around the parallel transforms' cut-off.
BENCHMARK(BM_FFT64s1_serial)
    ->Arg(1 << 13)->Arg(1 << 14)->Arg(1 << 15)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 22)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFT64s1par)
    ->ArgsProduct({{1 << 13, 1 << 14, 1 << 15, 1 << 16, 1 << 20, 1 << 22}, {1, 2, 4, 8, 0}})
    ->ArgNames({"n", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------
// The steps of a round of degree d. Each timed call starts from the same
// inputs (copied in the loop: a few per cent of the time).

constexpr int kGraeffeSteps = 4;

// The inputs of a round of degree d: a random monic f, its derivative, the
// grid of d and a workspace for the larger of the two transforms.
struct Round {
  explicit Round(LONG d)
      : d(d), s(getsonly(d, kPrime)), f(random_words(d + 1, 2)), t(random_words(d, 3)),
        g(d + 1), h(d), out(s), W(std::max(transformspace(d), transformspace(s))) {
    f[d] = 1;
  }
  LONG d, s;
  std::vector<LONG> f, t, g, h, out, W;
};

template <class Graeffe>
void graeffe_steps(Round &r, Graeffe graeffe) {
  std::copy(r.f.begin(), r.f.end(), r.g.begin());
  std::copy(r.t.begin(), r.t.end(), r.h.begin());
  graeffe(r.g.data(), r.h.data(), r.d, kGraeffeSteps, r.W.data(), kPrime);
}

void BM_FFTtangGraeffe64s(benchmark::State &state) {
  Round r(state.range(0));
  for (auto _ : state) graeffe_steps(r, FFTtangGraeffe64s);
}

void BM_FFTtangGraeffe64spar(benchmark::State &state) {
  Round r(state.range(0));
  on_pool(state, 1, [&] { graeffe_steps(r, FFTtangGraeffe64spar); });
}

void BM_FFTbluestein64s(benchmark::State &state) {
  Round r(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        FFTbluestein64s(r.f.data(), r.d, r.s, r.out.data(), r.W.data(), kPrime));
  }
}

void BM_FFTbluestein64spar(benchmark::State &state) {
  Round r(state.range(0));
  on_pool(state, 1, [&] {
    benchmark::DoNotOptimize(
        FFTbluestein64spar(r.f.data(), r.d, r.s, r.out.data(), r.W.data(), kPrime));
  });
}

// The product of f and t (degree 2d − 1, as in the shift's product).
void BM_FFTpolmul64s(benchmark::State &state) {
  Round r(state.range(0));
  std::vector<LONG> D(2 * r.d);
  for (auto _ : state) FFTpolmul64s(r.f.data(), r.t.data(), D.data(), r.d, r.d - 1, kPrime);
}

void BM_FFTpolmul64spar(benchmark::State &state) {
  Round r(state.range(0));
  std::vector<LONG> D(2 * r.d);
  on_pool(state, 1,
          [&] { FFTpolmul64spar(r.f.data(), r.t.data(), D.data(), r.d, r.d - 1, kPrime); });
}

void BM_changebase3(benchmark::State &state) {
  Round r(state.range(0));
  for (auto _ : state) {
    std::copy(r.f.begin(), r.f.end(), r.g.begin());
    changebase3(r.g.data(), r.d, 123456789, kPrime);
  }
}

void BM_changebase3par(benchmark::State &state) {
  Round r(state.range(0));
  on_pool(state, 1, [&] {
    std::copy(r.f.begin(), r.f.end(), r.g.begin());
    changebase3par(r.g.data(), r.d, 123456789, kPrime);
  });
}

// The product tree of d random roots.
void BM_fastLambda(benchmark::State &state) {
  Round r(state.range(0));
  std::vector<LONG> L(r.d + 1);
  for (auto _ : state) fastLambda(r.f.data(), r.d, L.data(), kPrime);
}

void BM_fastLambdapar(benchmark::State &state) {
  Round r(state.range(0));
  std::vector<LONG> L(r.d + 1);
  on_pool(state, 1, [&] { fastLambdapar(r.f.data(), r.d, L.data(), kPrime); });
}

// f divided by the monic t[0 … d/2] (quotient and remainder in place).
template <class Divide>
void divide(Round &r, Divide divide) {
  const LONG db = r.d / 2;
  std::copy(r.f.begin(), r.f.end(), r.g.begin());
  r.h[db] = 1;
  divide(r.g.data(), r.h.data(), r.d, db, kPrime);
}

void BM_FFTpoldiv64s(benchmark::State &state) {
  Round r(state.range(0));
  for (auto _ : state) divide(r, FFTpoldiv64s);
}

void BM_FFTpoldiv64spar(benchmark::State &state) {
  Round r(state.range(0));
  on_pool(state, 1, [&] { divide(r, FFTpoldiv64spar); });
}

// The series inverse of f to d + 1 terms.
void BM_FFTinv64spar(benchmark::State &state) {
  Round r(state.range(0));
  std::vector<LONG> B(r.d + 1), W(5 * pow2_at_least(r.d + 1));
  on_pool(state, 1, [&] { FFTinv64spar(r.f.data(), r.d + 1, B.data(), W.data(), kPrime); });
}

constexpr LONG kRoundDegrees[] = {(1 << 10) - 1, (1 << 12) - 1, (1 << 14) - 1, (1 << 16) - 1,
                                  (1 << 18) - 1, (1 << 20) - 1, (1 << 22) - 1};

void serial_round(benchmark::internal::Benchmark *b) {
  for (const LONG d : kRoundDegrees) b->Arg(d);
  b->ArgName("d")->Unit(benchmark::kMillisecond);
}

void parallel_round(benchmark::internal::Benchmark *b) {
  for (const LONG d : kRoundDegrees) {
    for (const LONG workers : {1, 4, 8, 0}) b->Args({d, workers});
  }
  b->ArgNames({"d", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FFTtangGraeffe64s)->Apply(serial_round);
BENCHMARK(BM_FFTtangGraeffe64spar)->Apply(parallel_round);
BENCHMARK(BM_FFTbluestein64s)->Apply(serial_round);
BENCHMARK(BM_FFTbluestein64spar)->Apply(parallel_round);
BENCHMARK(BM_FFTpolmul64s)->Apply(serial_round);
BENCHMARK(BM_FFTpolmul64spar)->Apply(parallel_round);
BENCHMARK(BM_changebase3)->Apply(serial_round);
BENCHMARK(BM_changebase3par)->Apply(parallel_round);
BENCHMARK(BM_fastLambda)->Apply(serial_round);
BENCHMARK(BM_fastLambdapar)->Apply(parallel_round);
BENCHMARK(BM_FFTpoldiv64s)->Apply(serial_round);
BENCHMARK(BM_FFTpoldiv64spar)->Apply(parallel_round);
BENCHMARK(BM_FFTinv64spar)->Apply(parallel_round);

}  // namespace
}  // namespace graeffe
