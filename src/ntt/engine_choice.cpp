// The choice of the vector level, once per process, and the dispatcher that
// runs the kernels of the level in use.
//
// The features tell which levels a core can run; whether its eight lanes
// beat its four they do not always tell: some cores split 512-bit operations
// in two, or run vpmullq as several operations, or lower the clock under
// 512-bit load. Cores of AMD's family 26 and later run AVX-512 at full width
// and keep their clock; on any other core with AVX-512 both forward kernels
// are timed on a small transform at first use, and the eight lanes are taken
// only where they are clearly faster.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_avx2.h"
#include "graeffe/classic/ntt.h"
#include "internal/ntt_engine.h"

#if GRAEFFE_VECTOR_ENGINES
#include <cpuid.h>
#endif

namespace graeffe {

namespace {

constexpr VectorEngine kLevels[] = {VectorEngine::scalar, VectorEngine::avx2, VectorEngine::avx512,
                                    VectorEngine::avx512ifma};

bool core_has(VectorEngine level) {
#if GRAEFFE_VECTOR_ENGINES
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
  switch (level) {
    case VectorEngine::scalar:
      return true;
    case VectorEngine::avx2:
      return __builtin_cpu_supports("avx2");
    case VectorEngine::avx512:
      return avx512;
    case VectorEngine::avx512ifma:
      return avx512 && __builtin_cpu_supports("avx512ifma");
  }
  return false;
#else
  return level == VectorEngine::scalar;
#endif
}

// The level GRAEFFE_ENGINE names, if it is set: an unknown value or a level
// this core lacks stops the process with a message, at start-up (below).
struct ForcedLevel {
  bool forced = false;
  VectorEngine level = VectorEngine::scalar;
};

ForcedLevel forced_level() {
  const char *value = std::getenv("GRAEFFE_ENGINE");
  if (value == nullptr || value[0] == '\0') return {};
  std::string available;
  for (const VectorEngine level : kLevels) {
    if (!core_has(level)) continue;
    if (std::strcmp(value, vector_engine_name(level)) == 0) return {true, level};
    available += std::string(available.empty() ? "" : ", ") + vector_engine_name(level);
  }
  for (const VectorEngine level : kLevels) {
    if (std::strcmp(value, vector_engine_name(level)) == 0) {
      std::fprintf(stderr, "graeffe: GRAEFFE_ENGINE=%s: this processor lacks that level (it has %s)\n",
                   value, available.c_str());
      std::exit(2);
    }
  }
  std::fprintf(stderr,
               "graeffe: GRAEFFE_ENGINE=%s is not a level (scalar, avx2, avx512, avx512ifma; "
               "this processor has %s)\n",
               value, available.c_str());
  std::exit(2);
}

// Read once, on first use; and checked when the library is loaded, so that
// a bad value stops the process before it starts work (a transform in
// another file's static initialiser, earlier, still reads it here).
const ForcedLevel &forced() {
  static const ForcedLevel level = forced_level();
  return level;
}
[[maybe_unused]] const bool kEnvironmentChecked = (forced(), true);

#if GRAEFFE_VECTOR_ENGINES
// AMD's family 26 and later: AVX-512 at full width, no clock drop.
bool full_width_core() {
  if (!__builtin_cpu_is("amd")) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned base = (eax >> 8) & 0xf;
  const unsigned family = base == 0xf ? base + ((eax >> 20) & 0xff) : base;
  return family >= 26;
}

#endif

VectorEngine chosen_level() {
  if (forced().forced) return forced().level;
#if GRAEFFE_VECTOR_ENGINES
  if (core_has(VectorEngine::avx512) &&
      (full_width_core() || ntt_detail::eight_lanes_measure_faster())) {
    return core_has(VectorEngine::avx512ifma) ? VectorEngine::avx512ifma : VectorEngine::avx512;
  }
#endif
  return core_has(VectorEngine::avx2) ? VectorEngine::avx2 : VectorEngine::scalar;
}

constexpr int kUnresolved = -1;
std::atomic<int> level_in_use{kUnresolved};

VectorEngine process_level() {
  static const VectorEngine level = chosen_level();
  return level;
}

VectorEngine active_level() {
  const int level = level_in_use.load(std::memory_order_relaxed);
  if (level != kUnresolved) return static_cast<VectorEngine>(level);
  int expected = kUnresolved;
  level_in_use.compare_exchange_strong(expected, static_cast<int>(process_level()));
  return static_cast<VectorEngine>(level_in_use.load());
}

bool eight_lanes(VectorEngine level) {
  return level == VectorEngine::avx512 || level == VectorEngine::avx512ifma;
}

// The positions [j0, j1) (multiples of 4) split for the eight-lane kernels:
// eight(a, b) on the multiples of 8 inside, four(a, b) on the rest.
template <class Eight, class Four>
void split_eight(LONG j0, LONG j1, Eight eight, Four four) {
  const LONG a = (j0 + 7) & ~LONG{7}, b = j1 & ~LONG{7};
  if (a >= b) {
    four(j0, j1);
    return;
  }
  if (j0 < a) four(j0, a);
  eight(a, b);
  if (b < j1) four(b, j1);
}

}  // namespace

const char *vector_engine_name(VectorEngine level) {
  switch (level) {
    case VectorEngine::scalar:
      return "scalar";
    case VectorEngine::avx2:
      return "avx2";
    case VectorEngine::avx512:
      return "avx512";
    case VectorEngine::avx512ifma:
      return "avx512ifma";
  }
  return "unknown";
}

std::string vector_engine_description(VectorEngine level) {
  switch (level) {
    case VectorEngine::scalar:
      return "scalar (one butterfly at a time)";
    case VectorEngine::avx2:
      return "avx2 (four lanes)";
    case VectorEngine::avx512:
      return "avx512 (eight lanes)";
    case VectorEngine::avx512ifma:
      return "avx512ifma (eight lanes, 52-bit products below 2^50)";
  }
  return "unknown";
}

bool vector_engine_available(VectorEngine level) { return core_has(level); }

VectorEngine default_vector_engine() { return process_level(); }

VectorEngine vector_engine() { return active_level(); }

VectorEngine set_vector_engine(VectorEngine level) {
  if (!core_has(level)) {
    throw std::invalid_argument(std::string("set_vector_engine: this processor lacks the level ") +
                                vector_engine_name(level));
  }
  const VectorEngine previous = active_level();
  level_in_use.store(static_cast<int>(level));
  return previous;
}

bool set_vector_engine(bool enabled) {
  const VectorEngine previous = active_level();
  level_in_use.store(static_cast<int>(enabled ? process_level() : VectorEngine::scalar));
  return previous != VectorEngine::scalar;
}

namespace ntt_detail {

// Whether the eight-lane forward transform of 2^12 points over the
// programs' prime runs in at most 0.85 of the four-lane one's time (the
// best of a few alternating runs each): a few milliseconds at most.
bool eight_lanes_measure_faster() {
#if GRAEFFE_VECTOR_ENGINES
  constexpr LONG kPrime = 0x5700000000000001LL, kPoints = LONG{1} << 12;
  std::vector<LONG> W(kPoints - 1), data(kPoints);
  MakeW64(kPoints, getomega64s(kPrime, kPoints), W.data(), kPrime);
  std::vector<UINT64> pairs(static_cast<std::size_t>(twiddle_table_words(kPoints)));
  make_twiddle_pairs(kPoints, W.data(), pairs.data(), kPrime);
  const TwiddleTable T = twiddle_table_of(kPoints, pairs.data(), kPrime);
  for (LONG i = 0; i < kPoints; ++i) {
    data[i] = static_cast<LONG>((static_cast<UINT64>(i) * 0x9E3779B97F4A7C15ULL) >> 4);  // < 2^60 < p
  }
  auto *A = reinterpret_cast<UINT64 *>(data.data());
  const auto best_time = [&](auto transform) {
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
      const auto start = std::chrono::steady_clock::now();
      for (int k = 0; k < 4; ++k) transform();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  double four = 1e30, eight = 1e30;
  for (int round = 0; round < 3; ++round) {
    four = std::min(four, best_time([&] { ntt_detail::avx2_forward(kPoints, A, T.pairs, T.root, kPrime); }));
    eight = std::min(eight, best_time([&] {
      ntt_detail::avx512_forward(kPoints, A, T.pairs, T.root, kPrime, false);
    }));
  }
  return eight <= 0.85 * four;
#else
  return false;
#endif
}

bool vector_engine_enabled() { return active_level() != VectorEngine::scalar; }

void vector_forward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p) {
  const VectorEngine level = active_level();
  if (eight_lanes(level)) {
    avx512_forward(n, A, pairs, root, p, level == VectorEngine::avx512ifma);
  } else {
    avx2_forward(n, A, pairs, root, p);
  }
}

void vector_backward(LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p, bool reduce) {
  const VectorEngine level = active_level();
  if (eight_lanes(level)) {
    avx512_backward(n, A, pairs, root, p, reduce, level == VectorEngine::avx512ifma);
  } else {
    avx2_backward(n, A, pairs, root, p, reduce);
  }
}

void vector_forward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                           LONG j0, LONG j1) {
  const auto four = [&](LONG a, LONG b) { avx2_forward_levels(levels, n, A, pairs, root, p, a, b); };
  const VectorEngine level = active_level();
  if (!eight_lanes(level)) {
    four(j0, j1);
    return;
  }
  split_eight(
      j0, j1,
      [&](LONG a, LONG b) {
        avx512_forward_levels(levels, n, A, pairs, root, p, a, b, level == VectorEngine::avx512ifma);
      },
      four);
}

void vector_backward_levels(int levels, LONG n, u64 *A, const u64 *pairs, const u64 *root, u64 p,
                            LONG j0, LONG j1, bool reduce) {
  const auto four = [&](LONG a, LONG b) {
    avx2_backward_levels(levels, n, A, pairs, root, p, a, b, reduce);
  };
  const VectorEngine level = active_level();
  if (!eight_lanes(level)) {
    four(j0, j1);
    return;
  }
  split_eight(
      j0, j1,
      [&](LONG a, LONG b) {
        avx512_backward_levels(levels, n, A, pairs, root, p, a, b, reduce,
                               level == VectorEngine::avx512ifma);
      },
      four);
}

LONG vector_tangent_pairs(LONG i0, LONG i1, u64 *F, u64 *T, const recint &R) {
  const VectorEngine level = active_level();
  return eight_lanes(level)
             ? avx512_tangent_pairs(i0, i1, F, T, R, level == VectorEngine::avx512ifma)
             : i0;
}

LONG vector_reflect_twist(u64 *X, const u64 *C, LONG L, LONG l0, LONG l1, const recint &R) {
  const VectorEngine level = active_level();
  return eight_lanes(level)
             ? avx512_reflect_twist(X, C, L, l0, l1, R, level == VectorEngine::avx512ifma)
             : l0;
}

LONG vector_geometric_reflect(u64 *X, LONG L, LONG l0, LONG l1, u64 &rising, u64 &falling,
                              const FixedFactor &by_ratio, const FixedFactor &by_inverse,
                              const recint &R) {
  const VectorEngine level = active_level();
  return eight_lanes(level) ? avx512_geometric_reflect(X, L, l0, l1, rising, falling, by_ratio,
                                                       by_inverse, R,
                                                       level == VectorEngine::avx512ifma)
                            : l0;
}

LONG vector_products(const u64 *A, const u64 *B, LONG n, u64 *D, const recint &R) {
  return eight_lanes(active_level()) ? avx512_products(A, B, n, D, R) : 0;
}

LONG vector_scale(const u64 *X, LONG count, u64 w, u64 *D, u64 p, bool reversed) {
  return eight_lanes(active_level()) ? avx512_scale(X, count, w, D, p, reversed) : 0;
}

}  // namespace ntt_detail
}  // namespace graeffe
