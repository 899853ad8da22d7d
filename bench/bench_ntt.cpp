// The two transforms over the programs' prime for n = 2^6 … 2^22, with the
// time per butterfly ((n/2)·log2 n butterflies per transform): FFT64s1 and
// FFT64s2 (the lazy engine with cached quotients) beside the fully reduced
// reference kernel in the same run. Data and table come from array64s, as in
// the library (huge pages from 4 MiB); the SmallPages rows take them from
// plain malloc to show what the huge pages save; the 5x2pow55plus1 rows run
// over a prime below 2^62, the 3x2pow30plus1 rows over a small one (not 1
// modulo 2^32); the Scalar rows keep the engine off its vector kernels. The
// rows named by a level (_avx2, _avx512, _avx512ifma) run FFT64s1 and FFT64s2
// at that level, side by side in one process (skipped where the processor
// lacks it); the _975x2pow40plus1 rows over a prime below 2^50, where the
// avx512ifma level takes its products on 52 bits.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "graeffe/classic/ntt.h"
#include "graeffe/classic/vec.h"

namespace graeffe {
namespace {

constexpr LONG kPrime = 0x5700000000000001LL;
// 5·2^55 + 1: below 2^62, where the engine's narrower butterflies apply.
constexpr LONG kPrime55 = 0x0280000000000001LL;
// 3·2^30 + 1: p − 1 divisible by 2^30 only, not 1 modulo 2^32.
constexpr LONG kPrime30 = 0xc0000001LL;
// 975·2^40 + 1: below 2^50.
constexpr LONG kPrime50 = 975 * (LONG{1} << 40) + 1;

// The rows that run at the default level of the process.
constexpr int kDefaultLevel = -1;

using Words = std::unique_ptr<LONG[], decltype(&std::free)>;

Words allocate(LONG n, bool huge_pages) {
  void *block = huge_pages ? array64s(n) : std::malloc(sizeof(LONG) * static_cast<std::size_t>(n));
  return Words(static_cast<LONG *>(block), &std::free);
}

template <void (*Transform)(LONG, LONG *, const LONG *, LONG, recint), bool kHugePages = true,
          LONG kPrime = kPrime, bool kVector = true, int kLevel = kDefaultLevel>
void BM_transform(benchmark::State &state) {
  if (kLevel != kDefaultLevel && !vector_engine_available(static_cast<VectorEngine>(kLevel))) {
    state.SkipWithError("the processor lacks this level");
    return;
  }
  const VectorEngine previous = vector_engine();
  set_vector_engine(kVector);
  if (kLevel != kDefaultLevel) set_vector_engine(static_cast<VectorEngine>(kLevel));
  const LONG n = state.range(0);
  const LONG logn = __builtin_ctzll(static_cast<UINT64>(n));
  const recint R = recip1(kPrime);
  Words W = allocate(n - 1, kHugePages), A = allocate(n, kHugePages);
  MakeW64(n, getomega64s(kPrime, n), W.get(), kPrime);
  std::mt19937_64 gen(1);
  std::uniform_int_distribution<LONG> dist(0, kPrime - 1);
  for (LONG i = 0; i < n; ++i) A[i] = dist(gen);
  // Repeated transforms of the same array: the data stays in [0, p).
  for (auto _ : state) {
    Transform(n, A.get(), W.get(), kPrime, R);
    benchmark::ClobberMemory();
  }
  const double butterflies = static_cast<double>(n / 2) * static_cast<double>(logn);
  state.counters["per_butterfly"] =
      benchmark::Counter(butterflies * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  set_vector_engine(previous);
}

constexpr int kAvx2 = static_cast<int>(VectorEngine::avx2);
constexpr int kAvx512 = static_cast<int>(VectorEngine::avx512);
constexpr int kAvx512ifma = static_cast<int>(VectorEngine::avx512ifma);

BENCHMARK(BM_transform<FFT64s1>)->Name("FFT64s1")->RangeMultiplier(2)->Range(1 << 6, 1 << 22);
BENCHMARK(BM_transform<FFT64s1reference>)
    ->Name("FFT64s1reference")
    ->RangeMultiplier(2)
    ->Range(1 << 6, 1 << 22);
BENCHMARK(BM_transform<FFT64s2>)->Name("FFT64s2")->RangeMultiplier(2)->Range(1 << 6, 1 << 22);
BENCHMARK(BM_transform<FFT64s2reference>)
    ->Name("FFT64s2reference")
    ->RangeMultiplier(2)
    ->Range(1 << 6, 1 << 22);
BENCHMARK(BM_transform<FFT64s1, true, kPrime55>)->Name("FFT64s1_5x2pow55plus1")->Arg(1 << 20);
BENCHMARK(BM_transform<FFT64s1reference, true, kPrime55>)
    ->Name("FFT64s1reference_5x2pow55plus1")
    ->Arg(1 << 20);
BENCHMARK(BM_transform<FFT64s2, true, kPrime55>)->Name("FFT64s2_5x2pow55plus1")->Arg(1 << 20);
BENCHMARK(BM_transform<FFT64s2reference, true, kPrime55>)
    ->Name("FFT64s2reference_5x2pow55plus1")
    ->Arg(1 << 20);
BENCHMARK(BM_transform<FFT64s1, true, kPrime30>)->Name("FFT64s1_3x2pow30plus1")->Arg(1 << 20);
BENCHMARK(BM_transform<FFT64s2, true, kPrime30>)->Name("FFT64s2_3x2pow30plus1")->Arg(1 << 20);
BENCHMARK(BM_transform<FFT64s1, true, kPrime, false>)
    ->Name("FFT64s1Scalar")
    ->RangeMultiplier(4)
    ->Range(1 << 6, 1 << 22);
BENCHMARK(BM_transform<FFT64s2, true, kPrime, false>)
    ->Name("FFT64s2Scalar")
    ->RangeMultiplier(4)
    ->Range(1 << 6, 1 << 22);
BENCHMARK(BM_transform<FFT64s1, true, kPrime55, false>)
    ->Name("FFT64s1Scalar_5x2pow55plus1")
    ->Arg(1 << 20);
BENCHMARK(BM_transform<FFT64s2, true, kPrime55, false>)
    ->Name("FFT64s2Scalar_5x2pow55plus1")
    ->Arg(1 << 20);
BENCHMARK(BM_transform<FFT64s1, true, kPrime30, false>)
    ->Name("FFT64s1Scalar_3x2pow30plus1")
    ->Arg(1 << 20);
BENCHMARK(BM_transform<FFT64s2, true, kPrime30, false>)
    ->Name("FFT64s2Scalar_3x2pow30plus1")
    ->Arg(1 << 20);
BENCHMARK(BM_transform<FFT64s1, false>)->Name("FFT64s1SmallPages")->Arg(1 << 20)->Arg(1 << 22);
BENCHMARK(BM_transform<FFT64s1reference, false>)
    ->Name("FFT64s1referenceSmallPages")
    ->Arg(1 << 20)
    ->Arg(1 << 22);

// Each level over P at the sizes of the per-butterfly comparison, and over
// 975·2^40 + 1 at 2^20.
#define GRAEFFE_LEVEL_ROWS(transform, level, name)                                        \
  BENCHMARK(BM_transform<transform, true, kPrime, true, level>)                           \
      ->Name(#transform "_" name)                                                         \
      ->Arg(1 << 12)                                                                      \
      ->Arg(1 << 16)                                                                      \
      ->Arg(1 << 20)                                                                      \
      ->Arg(1 << 22);                                                                     \
  BENCHMARK(BM_transform<transform, true, kPrime50, true, level>)                         \
      ->Name(#transform "_" name "_975x2pow40plus1")                                      \
      ->Arg(1 << 20)
GRAEFFE_LEVEL_ROWS(FFT64s1, kAvx2, "avx2");
GRAEFFE_LEVEL_ROWS(FFT64s1, kAvx512, "avx512");
GRAEFFE_LEVEL_ROWS(FFT64s1, kAvx512ifma, "avx512ifma");
GRAEFFE_LEVEL_ROWS(FFT64s2, kAvx2, "avx2");
GRAEFFE_LEVEL_ROWS(FFT64s2, kAvx512, "avx512");
GRAEFFE_LEVEL_ROWS(FFT64s2, kAvx512ifma, "avx512ifma");
#undef GRAEFFE_LEVEL_ROWS

}  // namespace
}  // namespace graeffe
