// Shared helpers for the unit tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <vector>

#include "graeffe/classic/field.h"
#include "graeffe/classic/ntt.h"

namespace graeffe::testing {

// The prime the programs use: 87·2^56 + 1.
inline constexpr LONG kP = 0x5700000000000001LL;

// True when the suite runs under the sanitizers at small sizes
// (GRAEFFE_SMALL=1 in the environment); large cases shrink or skip then.
inline bool small_sizes() {
  const char *v = std::getenv("GRAEFFE_SMALL");
  return v != nullptr && v[0] == '1';
}

// n uniform field elements in [0, p), from a fixed seed.
inline std::vector<LONG> random_vector(std::size_t n, LONG p, std::uint64_t seed_value) {
  std::mt19937_64 gen(seed_value);
  std::uniform_int_distribution<LONG> dist(0, p - 1);
  std::vector<LONG> v(n);
  for (auto &x : v) {
    x = dist(gen);
  }
  return v;
}

// Reference product a·b mod p through 128-bit arithmetic.
inline LONG ref_mul(LONG a, LONG b, LONG p) {
  return static_cast<LONG>(static_cast<unsigned __int128>(a) * static_cast<UINT64>(b) %
                           static_cast<UINT64>(p));
}

// Independent references by plain 128-bit arithmetic (operands in [0, p)).
inline LONG ref_add(LONG a, LONG b, LONG p) {
  return static_cast<LONG>((static_cast<UINT64>(a) + static_cast<UINT64>(b)) % static_cast<UINT64>(p));
}
inline LONG ref_sub(LONG a, LONG b, LONG p) { return a >= b ? a - b : a - b + p; }

// a^e mod p by square-and-multiply, e >= 0.
inline LONG ref_pow(LONG a, LONG e, LONG p) {
  LONG r = 1;
  for (; e > 0; e /= 2) {
    if (e & 1) r = ref_mul(r, a, p);
    a = ref_mul(a, a, p);
  }
  return r;
}

// a^(−1) mod the prime p (0 for a = 0), by Fermat.
inline LONG ref_inv(LONG a, LONG p) { return a == 0 ? 0 : ref_pow(a, p - 2, p); }

// f(x) by Horner's rule with exact 128-bit steps; coefficients may be any
// 64-bit values (reduced into [0, p) first).
inline LONG ref_eval(const std::vector<LONG> &f, LONG x, LONG p) {
  LONG v = 0;
  for (std::size_t i = f.size(); i-- > 0;) {
    LONG c = f[i] % p;
    c += c < 0 ? p : 0;
    v = static_cast<LONG>((static_cast<unsigned __int128>(v) * static_cast<UINT64>(x) +
                           static_cast<UINT64>(c)) %
                          static_cast<UINT64>(p));
  }
  return v;
}

// f() at every level of the transform engine the processor has (the eight
// lanes with and without IFMA, the four lanes, the scalar kernels); the level
// restored afterwards.
template <class F>
void on_each_kernel(F f) {
  for (const VectorEngine level : {VectorEngine::avx512ifma, VectorEngine::avx512,
                                   VectorEngine::avx2, VectorEngine::scalar}) {
    if (!vector_engine_available(level)) continue;
    SCOPED_TRACE(vector_engine_name(level));
    const VectorEngine previous = set_vector_engine(level);
    f();
    set_vector_engine(previous);
  }
}

// The threads of this process now.
inline int thread_count() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<int>(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

}  // namespace graeffe::testing

// Failure lines go to standard output; a death test matches standard error,
// so the statement runs with standard output redirected there.
#define EXPECT_FAILS_WITH_LINE(statement, regex)                                  \
  EXPECT_EXIT(                                                                    \
      {                                                                           \
        std::fflush(stdout);                                                      \
        ::dup2(2, 1);                                                             \
        statement;                                                                \
      },                                                                          \
      ::testing::ExitedWithCode(1), regex)

// A stop by the arithmetic fault (SIGFPE). The sanitizers catch SIGFPE and turn
// it into an exit status, so the child restores the default action first.
#define EXPECT_ARITHMETIC_FAULT(statement)    \
  EXPECT_EXIT(                                \
      {                                       \
        std::signal(SIGFPE, SIG_DFL);         \
        statement;                            \
      },                                      \
      ::testing::KilledBySignal(SIGFPE), "")
