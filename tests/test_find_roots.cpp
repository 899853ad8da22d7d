// find_roots, the checked entry: primality and validation with their
// messages, the size limits the rounds need from p − 1 (against the library's
// own root-of-unity lookup), the roots against a search of the whole field
// on small primes and against known root sets on the FFT primes, the factor
// the rounds leave, and the call's effect on the report sink and generator.
// Then the input parser of graeffe-roots: good inputs and every fault.
#include "graeffe/find_roots.h"
#include "internal/lean.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../apps/graeffe_roots_input.h"
#include "../src/api/detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/batch.h"
#include "graeffe/classic/classical.h"
#include "graeffe/classic/exec.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"
#include "internal/runtime.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::ref_mul;
using testing::ref_pow;
using testing::ref_eval;
using testing::small_sizes;
using Poly = std::vector<LONG>;

constexpr LONG kQ = 0x280000000000001LL;  // 5·2^55 + 1

// The roots in Z/pZ by evaluation at every point.
Poly field_search(const Poly &f, LONG p) {
  Poly roots;
  for (LONG x = 0; x < p; ++x) {
    if (ref_eval(f, x, p) == 0) roots.push_back(x);
  }
  return roots;
}

// The naive product of two polynomials.
Poly ref_product(const Poly &a, const Poly &b, LONG p) {
  Poly c(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      c[i + j] = (c[i + j] + ref_mul(a[i], b[j], p)) % p;
    }
  }
  return c;
}

// ∏(x − r) by the product tree.
Poly from_roots(const Poly &roots, LONG p) {
  Poly f(roots.size() + 1);
  fastLambda(roots.data(), static_cast<LONG>(roots.size()), f.data(), p);
  return f;
}

// A·B by the fast product, for the large cases.
Poly fast_product(const Poly &a, const Poly &b, LONG p) {
  Poly c(a.size() + b.size() - 1);
  FFTpolmul64s(a.data(), b.data(), c.data(), static_cast<LONG>(a.size()) - 1,
               static_cast<LONG>(b.size()) - 1, p);
  return c;
}

// n distinct elements of [1, p) (or [0, p) with zero allowed), from a seed.
Poly distinct_elements(std::size_t n, LONG p, std::uint64_t seed_value, bool zero = false) {
  std::mt19937_64 gen(seed_value);
  std::uniform_int_distribution<LONG> dist(zero ? 0 : 1, p - 1);
  std::set<LONG> chosen;
  while (chosen.size() < n) chosen.insert(dist(gen));
  return Poly(chosen.begin(), chosen.end());
}

// x² − n for a non-residue n: irreducible over Z/pZ.
Poly irreducible_quadratic(LONG p, std::mt19937_64 &gen) {
  std::uniform_int_distribution<LONG> dist(1, p - 1);
  for (;;) {
    const LONG n = dist(gen);
    if (ref_pow(n, (p - 1) / 2, p) == p - 1) return {p - n, 0, 1};
  }
}

Poly sorted_union(Poly a, const Poly &b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

FindRootsResult solve(const Poly &f, LONG p, int workers = 1, bool check = true) {
  FindRootsOptions options;
  options.workers = workers;
  options.check = check;
  return find_roots(f, p, options);
}

// ---------------------------------------------------------------------------
// Primality.

TEST(FindRootsPrime, MillerRabinAgreesWithTrialDivision) {
  for (UINT64 n = 0; n < 20000; ++n) {
    bool prime = n >= 2;
    for (UINT64 q = 2; q * q <= n && prime; ++q) prime = n % q != 0;
    ASSERT_EQ(isprime64s(n), prime) << n;
  }
}

TEST(FindRootsPrime, BigPrimesAndStrongPseudoprimes) {
  struct Case {
    UINT64 n;
    bool prime;
  };
  const Case cases[] = {
      {static_cast<UINT64>(kP), true},
      {static_cast<UINT64>(kQ), true},
      {(UINT64{1} << 61) - 1, true},
      {(UINT64{1} << 63) - 25, true},  // the largest prime below 2^63
      {~UINT64{0} - 58, true},         // the largest 64-bit prime
      {~UINT64{0}, false},
      {(UINT64{1} << 63) + 1, false},
      {4294967291ULL * 4294967291ULL, false},  // the square of a prime
      {561, false},                            // Carmichael numbers
      {41041, false},
      {2047, false},  // strong pseudoprimes to the first 1, 2, 3, 4, 5, 6, 7, 9 prime bases
      {1373653, false},
      {25326001, false},
      {3215031751ULL, false},
      {2152302898747ULL, false},
      {3474749660383ULL, false},
      {341550071728321ULL, false},
      {3825123056546413051ULL, false},
  };
  for (const Case &c : cases) EXPECT_EQ(isprime64s(c.n), c.prime) << c.n;
}

// ---------------------------------------------------------------------------
// Validation: every refusal, with the message naming the problem.

struct BadInput {
  const char *name;
  Poly f;
  LONG p;
  const char *message;  // what()
};

TEST(FindRootsValidation, RefusesBadInputWithAMessage) {
  const std::vector<BadInput> cases = {
      {"p one", {1, 1}, 1, "p = 1 is not prime: p must be a prime below 2^63"},
      {"p zero", {1, 1}, 0, "p = 0 is not prime: p must be a prime below 2^63"},
      {"p negative", {1, 1}, -7, "p = -7 is not prime: p must be a prime below 2^63"},
      {"p composite", {1, 1}, 15, "p = 15 is not prime: p must be a prime below 2^63"},
      {"p Carmichael", {1, 1}, 561, "p = 561 is not prime: p must be a prime below 2^63"},
      {"no coefficients", {}, 7,
       "the polynomial is zero mod p = 7 (no coefficients): every element of Z/pZ is a root"},
      {"zero coefficients", {0, 0, 0}, 7,
       "the polynomial is zero mod p = 7 (every coefficient is divisible by p): every element of "
       "Z/pZ is a root"},
      {"multiples of p", {7, -14, 21}, 7,
       "the polynomial is zero mod p = 7 (every coefficient is divisible by p): every element of "
       "Z/pZ is a root"},
  };
  for (const BadInput &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      plan_find_roots(c.f, c.p);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_THROW(find_roots(c.f, c.p), std::invalid_argument);
  }
}

// p = 2 at the user-facing entries, its roots read off f(0) and f(1) (against
// a search of the field, with the complete check); the routines that need an
// odd prime still refuse it.
TEST(FindRootsValidation, PrimeTwoAtTheEntriesOnly) {
  const Poly f = {0, 0, 0, 1, 0, 1};  // x^3·(x^2 + 1) = x^3·(x + 1)^2
  const FindRootsPlan plan = plan_find_roots(f, 2);
  EXPECT_EQ(plan.degree, 5);
  EXPECT_EQ(plan.zero_multiplicity, 3);
  EXPECT_EQ(plan.search_degree, 1);
  EXPECT_EQ(plan.method, RootMethod::kDirect);
  EXPECT_EQ(choose_root_method(1, 2), RootMethod::kDirect);
  EXPECT_EQ(choose_root_method(5, 2), RootMethod::kEvaluation);
  EXPECT_GT(find_roots_memory_bytes(5, 2, true), 0);
  std::mt19937_64 gen(2);
  for (int trial = 0; trial < 40; ++trial) {
    Poly g(1 + gen() % 40);
    for (LONG &c : g) c = static_cast<LONG>(gen() % 5) - 2;  // any values, reduced mod 2
    if (std::all_of(g.begin(), g.end(), [](LONG c) { return c % 2 == 0; })) g[0] = 1;
    FindRootsOptions options;
    options.check_complete = true;
    EXPECT_EQ(find_roots(g, 2, options).roots, field_search(g, 2)) << trial;
  }
  EXPECT_THROW(validateprime64s(2), std::invalid_argument);
  EXPECT_THROW(graeffe_degree_limit(2), std::invalid_argument);
  try {
    validate_find_roots_prime(4);
    ADD_FAILURE() << "accepted 4";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "p = 4 is not prime: p must be a prime below 2^63");
  }
}

TEST(FindRootsValidation, RefusesWorkerCountsOutOfRange) {
  for (const int workers : {0, -1, kFindRootsMaxWorkers + 1}) {
    FindRootsOptions options;
    options.workers = workers;
    try {
      find_roots(Poly{1, 1}, 7, options);
      ADD_FAILURE() << workers;
    } catch (const std::invalid_argument &e) {
      EXPECT_NE(std::string(e.what()).find("workers must be from 1 to 1024"), std::string::npos);
    }
  }
}

// find_roots on f of the given degree with a memory limit of need − 1 bytes
// refuses it, with the degree and both sizes in its message.
void expect_refused_below(const Poly &f, LONG p, LONG degree, LONG need) {
  FindRootsOptions options;
  options.memory_limit = need - 1;
  try {
    find_roots(f, p, options);
    ADD_FAILURE() << "not refused";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "degree " + std::to_string(degree) + " needs about " + std::to_string(need) + " bytes", 0),
              0u)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("above the limit of " + std::to_string(need - 1)),
              std::string::npos);
  }
}

// A limit below the estimate refuses the call (degree and both sizes in the
// message), before the input is copied; at the estimate the call runs. The
// estimate covers the region of at least 4L words and the cached transform
// tables, so it grows with L.
TEST(FindRootsValidation, RefusesWhatDoesNotFitTheMemoryLimit) {
  struct Case {
    LONG degree;
    LONG at_least;  // a lower bound of the estimate: 5L + 2(d + 1) words
  };
  for (const Case c : {Case{2, 8 * (5 * 4 + 6)}, Case{5000, 8 * (5 * 8192 + 10002)},
                       Case{100000, 8 * (5 * 131072 + 200002)}}) {
    SCOPED_TRACE(c.degree);
    const LONG need = find_roots_memory_bytes(c.degree, kP);
    EXPECT_GE(need, c.at_least);
    EXPECT_LE(need, 2 * c.at_least + 8 * kLeanRoundsSlackWords);
    Poly f(static_cast<std::size_t>(c.degree) + 1, 0);
    f[0] = kP - 1;
    f.back() = 1;  // x^d − 1
    expect_refused_below(f, kP, c.degree, need);
    if (c.degree <= 5000) {
      FindRootsOptions options;
      options.memory_limit = need;
      EXPECT_FALSE(find_roots(f, kP, options).roots.empty());
    }
  }
}

// The splitting and the evaluation are refused the same way, on their own
// estimate, which grows with the workers; at the estimate they run.
TEST(FindRootsValidation, RefusesSplittingAndEvaluationAboveTheMemoryLimit) {
  struct Case {
    LONG degree, p, roots;  // x^degree − 1: gcd(degree, p − 1) roots
    RootMethod method;
  };
  for (const Case c : {Case{2000, 1000000007, 2, RootMethod::kSplitting},
                       Case{16400, 65537, 16, RootMethod::kEvaluation}}) {
    SCOPED_TRACE(c.degree);
    Poly f(static_cast<std::size_t>(c.degree) + 1, 0);
    f[0] = c.p - 1;
    f.back() = 1;
    ASSERT_EQ(plan_find_roots(f, c.p).method, c.method);
    const LONG need = find_roots_memory_bytes(c.degree, c.p);
    EXPECT_GE(need, 8 * 16 * c.degree);  // the products' transforms, beyond the copies
    EXPECT_GT(find_roots_memory_bytes(c.degree, c.p, false, 4), need);
    expect_refused_below(f, c.p, c.degree, need);
    FindRootsOptions options;
    options.memory_limit = need;
    EXPECT_EQ(static_cast<LONG>(find_roots(f, c.p, options).roots.size()), c.roots);
  }
}

// The limit's text: bytes, or K/M/G/T (KiB/MiB/GiB/TiB) powers of 1024;
// everything else named in the message with the variable, before any work.
TEST(FindRootsValidation, MemoryLimitTextAcceptedAndRefused) {
  struct Accepted {
    const char *text;
    LONG bytes;
  };
  for (const Accepted c : {Accepted{"1", 1}, Accepted{"4096", 4096}, Accepted{"007", 7},
                           Accepted{"1K", 1024}, Accepted{"3KiB", 3072}, Accepted{"5M", 5 << 20},
                           Accepted{"5MiB", 5 << 20}, Accepted{"8G", LONG{8} << 30},
                           Accepted{"8GiB", LONG{8} << 30}, Accepted{"2T", LONG{2} << 40},
                           Accepted{"2TiB", LONG{2} << 40},
                           Accepted{"9223372036854775807", std::numeric_limits<LONG>::max()},
                           Accepted{"8388607T", LONG{8388607} << 40}}) {
    EXPECT_EQ(parse_memory_limit(c.text), c.bytes) << c.text;
  }
  for (const char *text : {"", "1G ", " 1G", "1e2", "0x10", "-100", "+100", " 100", "100 ", "abc",
                           "0", "0K", "1.5G", "1KB", "1k", "1g", "G", "1GG", "1 G",
                           "9223372036854775808", "99999999999999999999999", "8388608T",
                           "9007199254740992K"}) {
    SCOPED_TRACE(text);
    try {
      parse_memory_limit(text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()).rfind("GRAEFFE_MEMORY_LIMIT = \"" + std::string(text) + "\" is ", 0),
                0u)
          << e.what();
    }
  }
  // From the environment: a refused text stops the call with that message; an
  // accepted one is the limit (its bytes in the refusal), unless the option
  // is set; an empty variable is no limit.
  const Poly f = {2, kP - 3, 1};
  const auto refusal = [&](const FindRootsOptions &options) -> std::string {
    try {
      find_roots(f, kP, options);
      return "";
    } catch (const std::invalid_argument &e) {
      return e.what();
    }
  };
  FindRootsOptions defaults;
  ASSERT_EQ(setenv("GRAEFFE_MEMORY_LIMIT", "1e2", 1), 0);
  EXPECT_EQ(refusal(defaults).rfind("GRAEFFE_MEMORY_LIMIT = \"1e2\" is not a memory size", 0), 0u);
  ASSERT_EQ(setenv("GRAEFFE_MEMORY_LIMIT", "4K", 1), 0);
  EXPECT_NE(refusal(defaults).find("above the limit of 4096 bytes"), std::string::npos);
  FindRootsOptions option = defaults;
  option.memory_limit = LONG{1} << 30;
  EXPECT_EQ(refusal(option), "");
  ASSERT_EQ(setenv("GRAEFFE_MEMORY_LIMIT", "1G", 1), 0);
  EXPECT_EQ(refusal(defaults), "");
  ASSERT_EQ(setenv("GRAEFFE_MEMORY_LIMIT", "", 1), 0);
  EXPECT_EQ(refusal(defaults), "");
  ASSERT_EQ(unsetenv("GRAEFFE_MEMORY_LIMIT"), 0);
  option.memory_limit = -1;
  EXPECT_NE(refusal(option).find("memory_limit must be >= 0"), std::string::npos);
}

// The peak resident KiB of call() above the resident set before it (the
// kernel's high-water mark, reset first).
template <class Call>
LONG peak_kib_of(Call call) {
  const auto status_kib = [](const std::string &field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + field.size());
    }
    return -1LL;
  };
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const LONG before = status_kib("VmRSS:");
  call();
  return status_kib("VmHWM:") - before;
}

// x^d + 1 over kP at degree 2^28 in an address range that is reserved, not
// resident (two pages touched): a call whose estimate is above its limit is
// refused before the input is copied, whatever is asked; a copy would make
// 2 GiB resident. The check, and more so the complete check, raise the
// estimate, so a limit at the unchecked estimate refuses them.
TEST(FindRootsValidation, RefusedAboveTheLimitBeforeAnyAllocation) {
  constexpr LONG kDegree = LONG{1} << 28;
  const std::size_t bytes = 8 * static_cast<std::size_t>(kDegree + 1);
  void *area = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                    -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  const std::span<LONG> f(static_cast<LONG *>(area), static_cast<std::size_t>(kDegree) + 1);
  f[0] = 1;
  f.back() = 1;
  FindRootsOptions none, check, complete;
  check.check = true;
  complete.check_complete = true;
  const LONG unchecked = find_roots_memory_bytes(f, kP, none);
  EXPECT_EQ(unchecked, find_roots_memory_bytes(kDegree, kP));
  EXPECT_GT(find_roots_memory_bytes(f, kP, check), unchecked);
  EXPECT_GT(find_roots_memory_bytes(f, kP, complete), find_roots_memory_bytes(f, kP, check));
  for (const int workers : {1, 4}) {
    for (FindRootsOptions options : {none, check, complete}) {
      SCOPED_TRACE(::testing::Message() << workers << " workers, check " << options.check
                                      << ", complete " << options.check_complete);
      options.workers = workers;
      options.memory_limit = options.check || options.check_complete ? unchecked : unchecked / 2;
      const LONG kib = peak_kib_of([&] {
        try {
          find_roots(f, kP, options);
          ADD_FAILURE() << "not refused";
        } catch (const std::invalid_argument &e) {
          EXPECT_NE(std::string(e.what()).find("above the limit of " +
                                               std::to_string(options.memory_limit) + " bytes"),
                    std::string::npos)
              << e.what();
        }
      });
      EXPECT_LT(kib, 16 * 1024);
    }
  }
  munmap(area, bytes);
}

// The check's evaluation against Horner's rule at every point: Horner's rule
// itself up to 32 points, one block below its least size, several blocks
// with a short last one, more points than the degree, f shorter than a
// block, and the zero polynomial (every point of Z/41Z a root).
TEST(FindRootsCheck, EvaluationInBlocksAgreesWithHorner) {
  struct Case {
    LONG p, degree, points;
  };
  std::mt19937_64 gen(17);
  for (const Case c : {Case{kP, 5000, 32}, Case{kP, 5000, 33}, Case{kP, 5000, 4096},
                       Case{kP, 5000, 9000}, Case{65537, 12000, 7000}, Case{65537, 100, 5000},
                       Case{41, -1, 41}}) {
    SCOPED_TRACE(::testing::Message() << "p " << c.p << ", degree " << c.degree << ", points " << c.points);
    Poly f(static_cast<std::size_t>(c.degree + 1));
    for (LONG &x : f) x = static_cast<LONG>(gen() % static_cast<std::uint64_t>(c.p));
    Poly points(static_cast<std::size_t>(c.points));
    for (LONG &x : points) x = static_cast<LONG>(gen() % static_cast<std::uint64_t>(c.p));
    const Poly values = api_detail::evaluate_for_check(f, points, c.p);
    ASSERT_EQ(values.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      ASSERT_EQ(values[i], ref_eval(f, points[i], c.p)) << i;
    }
  }
}

// The estimate bounds the peak where the check dominates it: every point of
// a degree above p (the input kept for the check, reduced modulo x^p − x
// there, as the factor is), and x^d − 1 with its d roots, where the check
// evaluates at as many points as the degree.
TEST(FindRootsValidation, PeakWithinTheEstimateWhereTheCheckDominatesLarge) {
  if (small_sizes()) GTEST_SKIP();
  struct Case {
    LONG p, degree;
  };
  for (const Case c : {Case{3, 2000000}, Case{65537, 1000000}, Case{kP, LONG{1} << 17}}) {
    Poly f(static_cast<std::size_t>(c.degree) + 1);
    std::mt19937_64 gen(static_cast<std::uint64_t>(c.degree));
    if (c.p == kP) {
      f[0] = kP - 1;  // x^d − 1: d roots
    } else {
      for (LONG &x : f) x = static_cast<LONG>(gen() % static_cast<std::uint64_t>(c.p));
    }
    f.back() = 1;
    for (const bool complete : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "p " << c.p << ", complete " << complete);
      FindRootsOptions options;
      options.check = true;
      options.check_complete = complete;
      const LONG estimate = find_roots_memory_bytes(f, c.p, options);
      options.memory_limit = estimate;
      FindRootsResult r;
      const LONG kib = peak_kib_of([&] { r = find_roots(f, c.p, options); });
      EXPECT_TRUE(r.checked);
      EXPECT_EQ(r.complete, complete);
      if (c.p == kP) {
        EXPECT_EQ(static_cast<LONG>(r.roots.size()), c.degree);
      }
      EXPECT_LE(1024 * kib, estimate);
    }
  }
}

// ---------------------------------------------------------------------------
// The sizes the rounds need from p − 1.

// Whether the rounds on degree d find every size they need in p, by the
// library's own lookup of roots of unity: the grid s (the smallest m·2^i >=
// 2d), 2s (k >= 1 Graeffe steps), the Graeffe transform 2L (L the smallest
// power of two > d) and the Bluestein convolution N (twice the smallest power
// of two >= s).
bool rounds_fit(LONG d, LONG p) {
  LONG m = p - 1;
  while (m % 2 == 0) m /= 2;
  LONG s = m;
  while (s < 2 * d) s *= 2;
  if (s > (p - 1) / 2) return false;
  LONG L = 1;
  while (L <= d) L *= 2;
  LONG u = 2;
  while (u < s) u *= 2;
  if (2 * L > p - 1 || 2 * u > p - 1) return false;
  for (const LONG n : {s, 2 * s, 2 * L, 2 * u}) {
    if (getomega64s(p, n) == 0) return false;
  }
  return true;
}

TEST(FindRootsSizes, DegreeLimitIsTheLastDegreeTheRoundsFit) {
  struct Case {
    LONG p;
    LONG limit;
  };
  const Case cases[] = {
      {3, 1},          {5, 1},        {7, 1},           {13, 1},
      {17, 4},         {97, 6},       {193, 12},        {257, 64},
      {7681, 120},     {12289, 768},  {40961, 1280},    {65537, 16384},
      {786433, 49152}, {469762049, 7 << 21}, {(LONG{1} << 61) - 1, 1},
      {kP, kFindRootsMaxDegree},      {kQ, kFindRootsMaxDegree},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.p);
    const LONG limit = graeffe_degree_limit(c.p);
    EXPECT_EQ(limit, c.limit);
    for (LONG d = 2; d <= std::min<LONG>(limit, 2000); ++d) ASSERT_TRUE(rounds_fit(d, c.p)) << d;
    if (limit >= 2) {
      EXPECT_TRUE(rounds_fit(limit, c.p));
    }
    if (limit < kFindRootsMaxDegree) {
      EXPECT_FALSE(rounds_fit(limit + 1, c.p));
    }
  }
}

TEST(FindRootsSizes, PlanGivesTheFirstRoundSizes) {
  Poly f(32768, 0);
  f[32767] = 1;
  f[1] = 1;  // x·(x^32766 + 1): one zero root, degree 32766 searched
  const FindRootsPlan plan = plan_find_roots(f, kP);
  EXPECT_EQ(plan.degree, 32767);
  EXPECT_EQ(plan.zero_multiplicity, 1);
  EXPECT_EQ(plan.search_degree, 32766);
  EXPECT_EQ(plan.method, RootMethod::kGraeffe);
  EXPECT_EQ(plan.s, 89088);  // 87·2^10 >= 2·32766
  EXPECT_EQ(plan.k, 46);
  EXPECT_EQ(plan.graeffe_size, 65536);
  EXPECT_EQ(plan.bluestein_size, 262144);

  EXPECT_EQ(plan_find_roots(Poly{5, 0, 0}, 7).method, RootMethod::kDirect);     // 5: no roots
  EXPECT_EQ(plan_find_roots(Poly{0, 0, 3, 1}, 7).method, RootMethod::kDirect);  // x²(x + 3)
  EXPECT_EQ(plan_find_roots(Poly{1, 0, 1}, 7).method, RootMethod::kClassical);
  EXPECT_EQ(plan_find_roots(Poly{1, 0, 1}, 17).method, RootMethod::kGraeffe);
}

// At the degree limit of each small FFT prime the rounds run (no stop) and
// find every root; one degree above, another method takes over.
TEST(FindRootsSizes, RootsAtTheLimitAndOneAbove) {
  std::mt19937_64 gen(11);
  for (const LONG p : {17LL, 97LL, 193LL, 257LL, 7681LL, 12289LL, 40961LL, 65537LL}) {
    SCOPED_TRACE(p);
    const LONG limit = graeffe_degree_limit(p);
    // Simple roots, double roots and an irreducible quadratic: degree = limit.
    const LONG doubles = std::min<LONG>(limit / 8, 1000), simple = limit - 2 * doubles - 2;
    const Poly roots = distinct_elements(static_cast<std::size_t>(simple + doubles), p, gen());
    const Poly a(roots.begin(), roots.begin() + simple), b(roots.begin() + simple, roots.end());
    Poly f = fast_product(from_roots(a, p), irreducible_quadratic(p, gen), p);
    f = fast_product(f, fast_product(from_roots(b, p), from_roots(b, p), p), p);
    ASSERT_EQ(static_cast<LONG>(f.size()) - 1, limit);
    EXPECT_EQ(plan_find_roots(f, p).method, RootMethod::kGraeffe);
    EXPECT_EQ(solve(f, p, 1, limit < 1000).roots, roots);

    Poly g = fast_product(f, Poly{p - 1, 1}, p);  // times x − 1: one degree above
    EXPECT_EQ(plan_find_roots(g, p).method, limit + 1 <= kClassicalFinishDegree
                                                ? RootMethod::kClassical
                                                : choose_root_method(limit + 1, p));
    EXPECT_NE(plan_find_roots(g, p).method, RootMethod::kGraeffe);
    EXPECT_EQ(solve(g, p).roots, sorted_union(roots, {1}));
  }
}

// ---------------------------------------------------------------------------
// Roots against a search of the whole field.

// A random polynomial over a small field: linear factors with multiplicities
// 1 to 3, a power of x, irreducible quadratics, a random factor, a random
// scalar; coefficients moved by multiples of p (negative ones too).
Poly random_mixed_polynomial(LONG p, std::mt19937_64 &gen) {
  std::uniform_int_distribution<LONG> element(0, p - 1), roots(0, 6), mult(1, 3), small(0, 2);
  Poly f = {1 + element(gen) % (p - 1)};
  const LONG n = roots(gen);
  for (LONG i = 0; i < n; ++i) {
    const LONG r = element(gen);
    for (LONG m = mult(gen); m > 0; --m) f = ref_product(f, {(p - r) % p, 1}, p);
  }
  for (LONG j = small(gen); j > 0; --j) f = ref_product(f, {0, 1}, p);
  for (LONG q = small(gen); q > 0; --q) f = ref_product(f, irreducible_quadratic(p, gen), p);
  Poly noise(static_cast<std::size_t>(small(gen)) + 2);
  for (LONG &c : noise) c = element(gen);
  if (noise.back() != 0) f = ref_product(f, noise, p);
  std::uniform_int_distribution<LONG> shift(-3, 3);
  for (LONG &c : f) c += shift(gen) * p;
  return f;
}

TEST(FindRootsField, MixedPolynomialsOnSmallPrimes) {
  std::mt19937_64 gen(5);
  for (const LONG p : {3LL, 5LL, 7LL, 13LL, 17LL, 97LL, 193LL, 257LL, 7681LL}) {
    for (int trial = 0; trial < 40; ++trial) {
      const Poly f = random_mixed_polynomial(p, gen);
      SCOPED_TRACE(::testing::Message() << "p=" << p << " trial " << trial);
      const FindRootsResult r = solve(f, p);
      EXPECT_EQ(r.roots, field_search(f, p));
      EXPECT_TRUE(r.checked);
      if (trial % 8 == 0) {
        EXPECT_EQ(solve(f, p, 3).roots, r.roots);
      }
    }
  }
}

TEST(FindRootsField, DegreesAtAndAboveTheFieldSize) {
  std::mt19937_64 gen(7);
  for (const LONG p : {3LL, 5LL, 7LL, 13LL, 17LL, 97LL}) {
    SCOPED_TRACE(p);
    // x^p − x vanishes everywhere; so does its product with anything.
    Poly xp(static_cast<std::size_t>(p) + 1, 0);
    xp[1] = p - 1;
    xp[static_cast<std::size_t>(p)] = 1;
    Poly all(static_cast<std::size_t>(p));
    for (LONG x = 0; x < p; ++x) all[static_cast<std::size_t>(x)] = x;
    EXPECT_EQ(solve(xp, p).roots, all);
    EXPECT_EQ(solve(ref_product(xp, {3, 1, 4}, p), p).roots, all);
    // x^(p−1) − 1 vanishes everywhere but at 0.
    Poly units(static_cast<std::size_t>(p), 0);
    units[0] = p - 1;
    units.back() = 1;
    EXPECT_EQ(solve(units, p).roots, Poly(all.begin() + 1, all.end()));
    for (int trial = 0; trial < 20; ++trial) {
      Poly f(static_cast<std::size_t>(p + 1 + trial * 3));
      std::uniform_int_distribution<LONG> element(0, p - 1);
      for (LONG &c : f) c = element(gen);
      if (f.back() == 0) f.back() = 1;
      EXPECT_EQ(solve(f, p).roots, field_search(f, p)) << trial;
    }
  }
}

TEST(FindRootsField, ZeroRootsConstantsAndLinear) {
  EXPECT_EQ(solve({0, 0, 0, 0, 0, 2, -3, 1}, kP).roots, (Poly{0, 1, 2}));  // x^5(x − 1)(x − 2)
  EXPECT_EQ(solve({0, 0, 0, 3}, kP).roots, Poly{0});
  EXPECT_EQ(solve({-4}, kP).roots, Poly{});
  EXPECT_EQ(solve({3, 2}, kP).roots, Poly{(kP - 3) / 2});  // 2x + 3, root −3/2
  const Poly i = solve({1, 0, 1}, kP).roots;  // x² + 1: kP = 1 mod 4, so two roots
  ASSERT_EQ(i.size(), 2u);
  EXPECT_EQ(i[0] + i[1], kP);
  EXPECT_EQ(ref_mul(i[0], i[0], kP), kP - 1);
  const LONG lowest = std::numeric_limits<LONG>::min();  // −2^63, reduced on entry
  EXPECT_EQ(solve({lowest, 1}, 7).roots, Poly{-(lowest % 7)});
}

// ---------------------------------------------------------------------------
// Known root sets on the FFT primes.

struct KnownSet {
  Poly f;
  Poly roots;
};

// Λ(A)·Λ(B)²·x^zeros·(quadratics without roots): the roots A ∪ B ∪ {0}.
KnownSet known_set(LONG p, std::size_t simple, std::size_t doubles, int quadratics, int zeros,
                   std::uint64_t seed_value) {
  std::mt19937_64 gen(seed_value);
  const Poly roots = distinct_elements(simple + doubles, p, gen());
  const Poly a(roots.begin(), roots.begin() + static_cast<std::ptrdiff_t>(simple));
  const Poly b(roots.begin() + static_cast<std::ptrdiff_t>(simple), roots.end());
  Poly f = from_roots(a, p);
  if (!b.empty()) {
    const Poly lb = from_roots(b, p);
    f = fast_product(f, fast_product(lb, lb, p), p);
  }
  for (int q = 0; q < quadratics; ++q) f = fast_product(f, irreducible_quadratic(p, gen), p);
  f.insert(f.begin(), static_cast<std::size_t>(zeros), 0);
  return {f, zeros > 0 ? sorted_union(roots, {0}) : roots};
}

TEST(FindRootsKnown, DistinctRepeatedAndZeroRootsOnBothPrimes) {
  for (const LONG p : {kP, kQ}) {
    SCOPED_TRACE(p);
    const KnownSet k = known_set(p, 1000, 30, 3, 2, 21);
    const FindRootsResult one = solve(k.f, p);
    EXPECT_EQ(one.roots, k.roots);
    EXPECT_EQ(solve(k.f, p, 4).roots, k.roots);
  }
}

TEST(FindRootsKnown, DegreeHundredThousandLarge) {
  if (small_sizes()) GTEST_SKIP();
  const KnownSet distinct = known_set(kP, 100000, 0, 0, 0, 31);
  EXPECT_EQ(solve(distinct.f, kP, 1, false).roots, distinct.roots);
  const KnownSet mixed = known_set(kQ, 99199, 200, 200, 1, 32);  // degree 100000
  ASSERT_EQ(mixed.f.size(), 100001u);
  EXPECT_EQ(solve(mixed.f, kQ, 4, false).roots, mixed.roots);
}

// The sorted list on a pool, whatever the roots' spread: random over the
// field, consecutive integers (a narrow range in many small buckets), and a
// cluster of consecutive integers beside a few spread values (one bucket
// holds most of them).
TEST(FindRootsKnown, RootsSortedOnThePoolForAnySpread) {
  Poly consecutive(20000), clustered(20000);
  for (LONG i = 0; i < 20000; i++) consecutive[i] = i + 1;
  const Poly spread = distinct_elements(20000, kP, 35);
  for (LONG i = 0; i < 20000; i++) clustered[i] = i < 18000 ? i + 1 : spread[i];
  for (Poly roots : {spread, consecutive, clustered}) {
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(solve(from_roots(roots, kP), kP, 4, false).roots, roots);
  }
}

// The rounds leave the doubled factor; above the classical degree its
// square-free part is searched again, and nothing is missing.
TEST(FindRootsKnown, RepeatedFactorAboveTheClassicalDegreeIsCompleted) {
  const LONG doubles = kClassicalFinishDegree / 2 + 1;
  const KnownSet repeated = known_set(kP, 300, static_cast<std::size_t>(doubles), 0, 0, 41);
  const FindRootsResult r = solve(repeated.f, kP);
  EXPECT_EQ(r.roots, repeated.roots);
}

// The call's estimate covers the rounds; the square-free search of the
// repeated roots they leave is held to the limit when its degree is known,
// refused before it allocates when it does not fit (here the limit is the
// call's estimate, which the rounds keep to), answered when it does.
TEST(FindRootsKnown, RepeatedRootsSearchHeldToTheMemoryLimit) {
  const KnownSet repeated = known_set(kP, 0, 6000, 0, 0, 43);
  FindRootsOptions options;
  options.memory_limit = find_roots_memory_bytes(repeated.f, kP, options);
  try {
    find_roots(repeated.f, kP, options);
    ADD_FAILURE() << "not refused";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()).rfind("the factor of degree 12000 left with repeated roots needs about ", 0), 0u)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("above the limit of " + std::to_string(options.memory_limit)),
              std::string::npos);
  }
  options.memory_limit = 0;
  EXPECT_EQ(find_roots(repeated.f, kP, options).roots, repeated.roots);
}

// A doubled factor of exactly the classical degree is still finished by the
// classical method: every root, nothing missing.
TEST(FindRootsKnown, LeftoverOfTheClassicalDegreeIsFinishedLarge) {
  const LONG doubles = kClassicalFinishDegree / 2;
  const KnownSet repeated = known_set(kP, 300, static_cast<std::size_t>(doubles), 0, 0, 43);
  const FindRootsResult r = solve(repeated.f, kP, 1, false);
  EXPECT_EQ(r.roots, repeated.roots);
}

// A factor without roots above the classical degree ends the rounds with
// nothing missing.
TEST(FindRootsKnown, RootlessFactorLeavesNothingMissing) {
  const KnownSet rootless =
      known_set(kP, 300, 0, static_cast<int>(kClassicalFinishDegree / 2 + 1), 0, 42);
  const FindRootsResult n = solve(rootless.f, kP);
  EXPECT_EQ(n.roots, rootless.roots);
}

// ---------------------------------------------------------------------------
// Every prime: primes without the power of two the degree needs, primes with
// a large odd part in p − 1, and repeated roots at any degree.

// The product of the factors by a tree of any-prime products (any p).
Poly product_tree(std::vector<Poly> level, LONG p) {
  if (level.empty()) return {1};
  while (level.size() > 1) {
    std::vector<Poly> up;
    for (std::size_t i = 0; i < level.size(); i += 2)
      up.push_back(i + 1 < level.size() ? poly_multiply(level[i], level[i + 1], p) : level[i]);
    level = std::move(up);
  }
  return level[0];
}

Poly from_roots_any(const Poly &roots, LONG p) {
  std::vector<Poly> factors;
  for (const LONG r : roots) factors.push_back({(p - r) % p, 1});
  return product_tree(std::move(factors), p);
}

// known_set on any prime: Λ(A)·Λ(B)²·x^zeros·(quadratics without roots).
KnownSet known_set_any(LONG p, std::size_t simple, std::size_t doubles, int quadratics, int zeros,
                       std::uint64_t seed_value) {
  std::mt19937_64 gen(seed_value);
  const Poly roots = distinct_elements(simple + doubles, p, gen());
  const Poly a(roots.begin(), roots.begin() + static_cast<std::ptrdiff_t>(simple));
  const Poly b(roots.begin() + static_cast<std::ptrdiff_t>(simple), roots.end());
  const Poly lb = from_roots_any(b, p);
  Poly f = poly_multiply(from_roots_any(a, p), poly_multiply(lb, lb, p), p);
  std::vector<Poly> quads;
  for (int q = 0; q < quadratics; ++q) quads.push_back(irreducible_quadratic(p, gen));
  f = poly_multiply(f, product_tree(std::move(quads), p), p);
  f.insert(f.begin(), static_cast<std::size_t>(zeros), 0);
  return {f, zeros > 0 ? sorted_union(roots, {0}) : roots};
}

Poly power_of_linear(LONG r, LONG e, LONG p) {
  Poly f{1};
  for (LONG bit = LONG{1} << 40; bit > 0; bit >>= 1) {
    f = poly_multiply(f, f, p);
    if (e & bit) f = poly_multiply(f, Poly{(p - r) % p, 1}, p);
  }
  return f;
}

// The cases the rounds could not serve, scaled down where they are slow:
// degrees above an FFT prime's limit, primes without the power of two, a
// large odd part in p − 1. Each against its known roots or a search of the
// field.
TEST(FindRootsEveryPrime, FormerlyRefusedOrIncompleteCases) {
  std::mt19937_64 gen(71);
  // Random of degree 2000 mod 7681 (its limit is 120): evaluation everywhere.
  Poly random2000(2001);
  for (LONG &c : random2000) c = static_cast<LONG>(gen() % 7681);
  random2000.back() = 1;
  // x^p − x mod 12289: every element is a root.
  Poly xp(12290, 0);
  xp[1] = 12288;
  xp[12289] = 1;
  Poly every(12289);
  for (LONG x = 0; x < 12289; ++x) every[static_cast<std::size_t>(x)] = x;
  EXPECT_EQ(solve(random2000, 7681).roots, field_search(random2000, 7681));
  EXPECT_EQ(solve(xp, 12289).roots, every);
  // Above the limit 1280 of 40961, and the formerly refused 1 + x + … + x^4001:
  // its roots are the 4002-th roots of unity but 1, as many as gcd(4002, p − 1).
  const KnownSet above = known_set_any(40961, 1400, 150, 50, 1, 72);
  EXPECT_EQ(solve(above.f, 40961).roots, above.roots);
  const Poly geometric(4002, 1);
  for (const LONG p : {40961LL, 10007LL, 1000000007LL}) {
    Poly unity;  // x^4002 = 1, x != 1: the powers of a root of order gcd(4002, p − 1)
    const LONG order = std::gcd(LONG{4002}, p - 1);
    for (LONG g = 2;; ++g) {
      const LONG w = ref_pow(g, (p - 1) / order, p);
      bool primitive = true;
      for (LONG d = 1; d < order && primitive; ++d) primitive = order % d != 0 || ref_pow(w, d, p) != 1;
      if (!primitive) continue;
      for (LONG i = 1, x = w; i < order; ++i, x = ref_mul(x, w, p)) unity.push_back(x);
      break;
    }
    std::sort(unity.begin(), unity.end());
    EXPECT_EQ(solve(geometric, p).roots, unity) << p;
  }

  // The cubic (x − 1)(x − 2)(x − 3) modulo primes with a huge odd part in p − 1.
  for (const LONG p : {4611685125074190337LL, 9223370353227595777LL,
                       4194303LL * (LONG{1} << 41) + 1}) {
    SCOPED_TRACE(p);
    ASSERT_TRUE(isprime64s(static_cast<UINT64>(p)));
    const FindRootsResult r = solve({p - 6, 11, p - 6, 1}, p);
    EXPECT_EQ(r.roots, (Poly{1, 2, 3}));
    EXPECT_NE(r.plan.method, RootMethod::kGraeffe);
  }

}

// Repeated roots above the classical degree: (x − 1)^5000, ∏(x − i)² for
// i <= 3000, (x − 7)²·(2000 quadratics without roots).
TEST(FindRootsEveryPrime, RepeatedRootsAtAnyDegreeLarge) {
  EXPECT_EQ(solve(power_of_linear(1, 5000, kP), kP).roots, Poly{1});
  Poly one_to_3000(3000);
  for (LONG i = 0; i < 3000; ++i) one_to_3000[static_cast<std::size_t>(i)] = i + 1;
  const Poly simple = from_roots(one_to_3000, kP);
  EXPECT_EQ(solve(fast_product(simple, simple, kP), kP).roots, one_to_3000);
  const KnownSet seven = known_set(kP, 0, 0, 2000, 0, 73);
  EXPECT_EQ(solve(fast_product(seven.f, {49, kP - 14, 1}, kP), kP).roots, Poly{7});
}

// Random polynomials mixing simple and double roots, x^j and factors without
// roots, on primes with p − 1 = 2·odd, with a large odd part, and with odd
// part 1, at degrees on both sides of the cut-overs: find_roots, the
// splitting and (for a small p) the evaluation give the same known roots.
struct StrategyCase {
  const char *name;
  LONG p;
  std::size_t simple, doubles;
  int quadratics;
  RootMethod method;  // what find_roots picks for the degree
};

void expect_strategies_agree(const StrategyCase &c) {
  SCOPED_TRACE(c.name);
  const KnownSet k = known_set_any(c.p, c.simple, c.doubles, c.quadratics, 2, 81);
  const FindRootsResult r = solve(k.f, c.p);
  EXPECT_EQ(r.plan.method, c.method);
  EXPECT_EQ(r.roots, k.roots);
  if (c.method == RootMethod::kSplitting) {
    EXPECT_EQ(solve(k.f, c.p, 3).roots, k.roots);  // the factors split at the same time
  }
  const Poly g(k.f.begin() + 2, k.f.end());  // without x²
  EXPECT_EQ(sorted_union(roots_by_splitting(g, c.p), {0}), k.roots);
  if (c.p < 100000) {
    EXPECT_EQ(sorted_union(roots_by_evaluation(g, c.p), {0}), k.roots);
  }
}

// 10053·2^36 + 1 and 100005·2^36 + 1: grids of at least 10053 and 100005
// points, so the rounds take degrees from 10053/kGraeffeMaxGridRatio and
// 100005/kGraeffeMaxGridRatio on.
constexpr LONG kNarrowGrid = 690836899627009LL, kWideGrid = 6872291270983681LL;

TEST(FindRootsEveryPrime, StrategiesAgreeOnBothSidesOfTheirCutOvers) {
  // Degrees simple + 2·doubles + 2·quadratics: 50 and 90 about the classical
  // finish at 64; 54, 124 and 184 about it and the narrow grid's rounds at 158.
  static_assert(kClassicalFinishDegree >= 54 && kClassicalFinishDegree < 90);
  const StrategyCase cases[] = {
      {"2*odd, classical", 1000000007, 20, 10, 5, RootMethod::kClassical},
      {"2*odd, splitting", 1000000007, 60, 10, 5, RootMethod::kSplitting},
      {"narrow grid, classical", kNarrowGrid, 40, 5, 2, RootMethod::kClassical},
      {"narrow grid, splitting", kNarrowGrid, 110, 5, 2, RootMethod::kSplitting},
      {"narrow grid, rounds", kNarrowGrid, 170, 5, 2, RootMethod::kGraeffe},
      {"odd part 1 beyond the limit, evaluation", 12289, 1540, 20, 10, RootMethod::kEvaluation},
  };
  for (const StrategyCase &c : cases) expect_strategies_agree(c);
  EXPECT_EQ(choose_root_method(156, kNarrowGrid), RootMethod::kSplitting);
  EXPECT_EQ(choose_root_method(158, kNarrowGrid), RootMethod::kGraeffe);
  EXPECT_EQ(choose_root_method(kClassicalFinishDegree, 1000000007), RootMethod::kClassical);
  EXPECT_EQ(choose_root_method(kClassicalFinishDegree + 1, 1000000007), RootMethod::kSplitting);
  EXPECT_EQ(choose_root_method(1562, kWideGrid), RootMethod::kSplitting);
  EXPECT_EQ(choose_root_method(1563, kWideGrid), RootMethod::kGraeffe);
  EXPECT_EQ(choose_root_method(16385, 65537), RootMethod::kEvaluation);
}

TEST(FindRootsEveryPrime, StrategiesAgreeOnBothSidesOfTheirCutOversLarge) {
  const std::size_t above = static_cast<std::size_t>(kClassicalFinishDegree) + 100;
  const StrategyCase cases[] = {
      {"mersenne61, splitting", (LONG{1} << 61) - 1, above - 60, 20, 10, RootMethod::kSplitting},
      {"large odd part, splitting", 4611685125074190337LL, above, 30, 5, RootMethod::kSplitting},
      {"wide grid, splitting", kWideGrid, 1500, 20, 10, RootMethod::kSplitting},
      {"wide grid, rounds", kWideGrid, 2500, 20, 10, RootMethod::kGraeffe},
      {"odd part 1, rounds", 65537, 3000, 100, 30, RootMethod::kGraeffe},
      {"odd part 1, evaluation", 65537, 16000, 500, 100, RootMethod::kEvaluation},
  };
  for (const StrategyCase &c : cases) expect_strategies_agree(c);
}

// The check by multipoint evaluation and the proof that no root is missing.
TEST(FindRootsEveryPrime, CompleteCheckCountsTheRoots) {
  const KnownSet k = known_set_any(1000000007, 300, 20, 10, 1, 91);
  FindRootsOptions options;
  options.check_complete = true;
  const FindRootsResult r = find_roots(k.f, 1000000007, options);
  EXPECT_EQ(r.roots, k.roots);
  EXPECT_TRUE(r.checked);
  EXPECT_TRUE(r.complete);
  EXPECT_FALSE(solve(k.f, 1000000007).complete);
  EXPECT_EQ(count_distinct_roots(k.f, 1000000007), static_cast<LONG>(k.roots.size()));
}

// ---------------------------------------------------------------------------
// The call's effect on the process: nothing on standard output, the sink
// reset afterwards, the generator restored, calls serialised.

TEST(FindRootsProcess, PrintsNothingAndForwardsProgress) {
  const KnownSet k = known_set(kP, 200, 2, 1, 1, 51);
  for (const int workers : {1, 3}) {
    std::vector<std::string> lines;
    FindRootsOptions options;
    options.workers = workers;
    options.progress = [&](const char *line) { lines.emplace_back(line); };
    ::testing::internal::CaptureStdout();
    const FindRootsResult r = find_roots(k.f, kP, options);
    find_roots(k.f, kP);  // no callback: discarded
    report("after\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "after\n");
    EXPECT_EQ(r.roots, k.roots);
    ASSERT_FALSE(lines.empty());
    // The estimate the limit is compared with: the rounds' 0.5 MiB, and the
    // slack of each worker past the first.
    char estimate[80];
    std::snprintf(estimate, sizeof estimate, "find_roots: degree 206, peak memory about %.1f MiB\n",
                  static_cast<double>(find_roots_memory_bytes(k.f, kP, options)) / 1048576.0);
    EXPECT_EQ(lines.front(), estimate);
    EXPECT_EQ(lines.front(), workers == 1 ? "find_roots: degree 206, peak memory about 0.5 MiB\n"
                                          : "find_roots: degree 206, peak memory about 0.9 MiB\n");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("ROOTS :: ", 0) == 0; }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),  // the classical finish of the doubles
                            [](const std::string &l) { return l.rfind("roots: deg(f)=", 0) == 0; }));
  }
}

TEST(FindRootsProcess, CallbackExceptionReachesTheCallerAndTheSinkIsRestored) {
  FindRootsOptions options;
  int calls = 0;
  options.progress = [&](const char *) {
    ++calls;
    throw std::logic_error("stop");
  };
  const KnownSet k = known_set(kP, 50, 0, 0, 0, 52);
  EXPECT_THROW(find_roots(k.f, kP, options), std::logic_error);
  EXPECT_EQ(calls, 1);
  ::testing::internal::CaptureStdout();
  report("after\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "after\n");

  // A sink of the caller's own is put back as it was.
  std::string mine;
  setreportsink([](const char *text, void *to) { *static_cast<std::string *>(to) += text; }, &mine);
  EXPECT_THROW(find_roots(k.f, kP, options), std::logic_error);
  report("mine\n");
  resetreportsink();
  EXPECT_EQ(mine, "mine\n");
}

TEST(FindRootsProcess, GeneratorRestoredAndResultsRepeat) {
  seed = 12345;
  mult = 678;
  const KnownSet k = known_set(kP, 500, 5, 1, 0, 53);
  std::vector<std::string> first, second;
  FindRootsOptions options;
  options.progress = [&](const char *line) { first.emplace_back(line); };
  const Poly a = find_roots(k.f, kP, options).roots;
  EXPECT_EQ(seed, 12345u);
  EXPECT_EQ(mult, 678u);
  options.progress = [&](const char *line) { second.emplace_back(line); };
  const Poly b = find_roots(k.f, kP, options).roots;
  EXPECT_EQ(a, b);
  // The same rounds: the same lines but for the timings.
  auto untimed = [](std::vector<std::string> v) {
    v.erase(std::remove_if(v.begin(), v.end(),
                           [](const std::string &l) { return l.find(" time") != std::string::npos; }),
            v.end());
    return v;
  };
  EXPECT_EQ(untimed(first), untimed(second));
}

// A failed allocation at any point of a call reaches the caller as
// std::bad_alloc (instead of a line and an exit), with the report sink and
// the generator as they were and every block freed (the sanitizer run checks
// for leaks); the calls after it succeed. Every allocation of the call is
// made to fail in turn, with one worker and on a pool.
TEST(FindRootsProcess, AllocationFailureAnywhereThrowsBadAlloc) {
  const KnownSet k = known_set(kP, 1000, 0, 0, 0, 71);
  for (const int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    LONG failures = 0;
    for (LONG n = 0;; n++) {
      seed = 99;
      mult = 101;
      failallocationafter(n);
      ::testing::internal::CaptureStdout();
      try {
        const FindRootsResult r = solve(k.f, kP, workers, false);
        failallocationafter(-1);  // n is past the call's last allocation
        EXPECT_EQ(r.roots, k.roots);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        break;
      } catch (const std::bad_alloc &) {
        failures++;
      }
      report("after\n");
      ASSERT_EQ(::testing::internal::GetCapturedStdout(), "after\n") << n;
      ASSERT_EQ(seed, 99u);
      ASSERT_EQ(mult, 101u);
    }
    EXPECT_GT(failures, 10) << "the call allocates at many points";
  }
}

TEST(FindRootsProcess, ConcurrentCallsAreSerialised) {
  std::vector<KnownSet> sets;
  for (int i = 0; i < 4; ++i) sets.push_back(known_set(i % 2 ? kP : kQ, 300, 3, 1, i % 2, 60 + i));
  std::vector<Poly> found(sets.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    threads.emplace_back([&, i] {
      found[i] = find_roots(sets[i].f, i % 2 ? kP : kQ, {static_cast<int>(1 + i % 2), false, {}, {}}).roots;
    });
  }
  for (std::thread &t : threads) t.join();
  for (std::size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(found[i], sets[i].roots) << i;
}

// One worker is the calling thread alone in every method and in the check:
// no thread is started (the test runs in a process of its own).
TEST(FindRootsProcess, OneWorkerStartsNoThread) {
  constexpr LONG kSafePrime33 = 8589935363;  // 2q + 1: no rounds at any degree
  constexpr LONG kSmallOddPrime = 100003;    // p − 1 = 2·3·7·2381
  Poly integers(13000);
  std::iota(integers.begin(), integers.end(), 1);
  const auto first = [&](std::size_t d) { return Poly(integers.begin(), integers.begin() + d); };
  const struct {
    RootMethod method;
    Poly roots;
    LONG p;
  } cases[] = {
      {RootMethod::kGraeffe, distinct_elements(3000, kP, 31), kP},
      {RootMethod::kClassical, first(50), kSafePrime33},
      {RootMethod::kSplitting, first(1600), kSafePrime33},
      {RootMethod::kEvaluation, first(13000), kSmallOddPrime},
  };
  const int before = testing::thread_count();
  for (const auto &c : cases) {
    Poly f(c.roots.size() + 1);  // by the classical product: not every p has the transforms
    Lambda(c.roots.data(), static_cast<LONG>(c.roots.size()), f.data(), c.p);
    ASSERT_EQ(plan_find_roots(f, c.p).method, c.method);
    FindRootsOptions options;
    options.check_complete = true;
    EXPECT_EQ(find_roots(f, c.p, options).roots, c.roots);
    EXPECT_EQ(testing::thread_count(), before) << "method " << static_cast<int>(c.method);
  }
}

// A call enters one pool for all its phases (the input's passes, the search,
// the sort, the multiplicities and the check), a batch one for all its
// polynomials, and none at all on one worker or for an input too small to
// use it.
TEST(FindRootsProcess, OneCallEntersOnePool) {
  constexpr LONG kSafePrime33 = 8589935363;  // 2q + 1: no rounds at any degree
  Poly integers(3000);
  std::iota(integers.begin(), integers.end(), 1);
  const auto product = [&](const Poly &roots, LONG p) {
    Poly f(roots.size() + 1);
    Lambda(roots.data(), static_cast<LONG>(roots.size()), f.data(), p);
    return f;
  };
  const Poly graeffe = product(distinct_elements(3000, kP, 32), kP);
  const Poly splitting = product(Poly(integers.begin(), integers.begin() + 1600), kSafePrime33);
  const Poly small = product(Poly(integers.begin(), integers.begin() + 200), kP);
  const struct {
    const Poly &f;
    LONG p;
    int workers;
    long long pools;
  } cases[] = {{graeffe, kP, 4, 1},   {splitting, kSafePrime33, 4, 1}, {small, kP, 4, 0},
               {graeffe, kP, 1, 0}};
  for (const auto &c : cases) {
    FindRootsOptions options;
    options.workers = c.workers;
    options.check_complete = true;
    options.multiplicities = true;
    const long long before = runtime_detail::RunningPool::started();
    EXPECT_EQ(find_roots(c.f, c.p, options).roots.size(), c.f.size() - 1);
    EXPECT_EQ(runtime_detail::RunningPool::started() - before, c.pools)
        << "degree " << c.f.size() - 1 << " on " << c.workers;
  }
  FindRootsOptions options;
  options.workers = 4;
  const std::vector<std::span<const LONG>> batch = {graeffe, small, small};
  const long long before = runtime_detail::RunningPool::started();
  for (const FindRootsBatchEntry &entry : find_roots_batch(batch, kP, options)) {
    EXPECT_FALSE(entry.error);
  }
  EXPECT_EQ(runtime_detail::RunningPool::started() - before, 1);
}

// ---------------------------------------------------------------------------
// The input parser of graeffe-roots.

using apps::InputForm;
using apps::InputParser;
using apps::ParsedInput;
using apps::parse_input;
using apps::parse_prime_argument;

TEST(GraeffeRootsInput, NmodPolyForm) {
  const ParsedInput in = parse_input("3 7  1 2 1\n", InputForm::kNmodPoly, 0, false);
  EXPECT_EQ(in.error, "");
  EXPECT_EQ(in.p, 7);
  EXPECT_EQ(in.coefficients, (Poly{1, 2, 1}));

  const ParsedInput zero = parse_input("0 7", InputForm::kNmodPoly, 0, false);
  EXPECT_EQ(zero.error, "");
  EXPECT_TRUE(zero.coefficients.empty());

  // Any blanks, and 64-bit values of either sign, reduced mod p.
  const ParsedInput wide = parse_input(
      "\t5\r\n6269010681299730433\n-1 18446744073709551615 -9223372036854775808 +4 0006269010681299730434\r\n",
      InputForm::kNmodPoly, 0, false);
  EXPECT_EQ(wide.error, "");
  EXPECT_EQ(wide.p, kP);
  const UINT64 p = static_cast<UINT64>(kP);
  EXPECT_EQ(wide.coefficients,
            (Poly{kP - 1, static_cast<LONG>(~UINT64{0} % p),
                  static_cast<LONG>(p - (UINT64{1} << 63) % p), 4, 1}));
}

TEST(GraeffeRootsInput, PlainFormBothOrders) {
  const ParsedInput first = parse_input("2 -3\n1", InputForm::kPlain, 13, false);
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.p, 13);
  EXPECT_EQ(first.coefficients, (Poly{2, 10, 1}));
  const ParsedInput leading = parse_input("1 -3 2\n", InputForm::kPlain, 13, true);
  EXPECT_EQ(leading.coefficients, (Poly{2, 10, 1}));
  EXPECT_TRUE(parse_input("  \n", InputForm::kPlain, 13, false).coefficients.empty());
}

TEST(GraeffeRootsInput, ChunksMakeNoDifference) {
  const std::string text = "7 6269010681299730433\n 12 -345\t6789 0 \r\n1 22 333\n";
  const ParsedInput whole = parse_input(text, InputForm::kNmodPoly, 0, false);
  ASSERT_EQ(whole.error, "");
  for (std::size_t chunk = 1; chunk <= 7; ++chunk) {
    InputParser parser(InputForm::kNmodPoly, 0, false, "<input>");
    for (std::size_t at = 0; at < text.size(); at += chunk) {
      parser.feed(text.data() + at, std::min(chunk, text.size() - at));
    }
    EXPECT_EQ(parser.finish().coefficients, whole.coefficients) << chunk;
  }
}

struct InputFault {
  const char *text;
  InputForm form;
  const char *error;  // exact
};

TEST(GraeffeRootsInput, EveryFaultNamesItsLineAndField) {
  const std::string long_token(100, 'a');
  const std::string long_case = "2 7 1 " + long_token;
  const InputFault cases[] = {
      {"", InputForm::kNmodPoly, "<input>: the input is empty: expected the length, the prime and the coefficients"},
      {"\n \n", InputForm::kNmodPoly, "<input>: the input is empty: expected the length, the prime and the coefficients"},
      {"abc 7 1", InputForm::kNmodPoly, "<input>:1: the length: \"abc\" is not a decimal integer"},
      {"-1 7", InputForm::kNmodPoly, "<input>:1: the length: \"-1\" is out of range (0 to 2147483648)"},
      {"2147483649 7", InputForm::kNmodPoly, "<input>:1: the length: \"2147483649\" is out of range (0 to 2147483648)"},
      {"99999999999999999999999 7", InputForm::kNmodPoly, "<input>:1: the length: \"99999999999999999999999\" is out of range (0 to 2147483648)"},
      {"3", InputForm::kNmodPoly, "<input>:1: the input ends before the prime"},
      {"3\n\nx", InputForm::kNmodPoly, "<input>:3: the prime: \"x\" is not a decimal integer"},
      {"3 15 1 2 3", InputForm::kNmodPoly, "<input>:1: the prime: p = 15 is not prime: p must be a prime below 2^63"},
      {"3 9223372036854775837 1", InputForm::kNmodPoly, "<input>:1: the prime: \"9223372036854775837\" is out of range: p must be a prime below 2^63"},
      {"3 -7 1", InputForm::kNmodPoly, "<input>:1: the prime: \"-7\" is out of range: p must be a prime below 2^63"},
      {"3 7 1 2", InputForm::kNmodPoly, "<input>:1: the input ends after 2 of the 3 coefficients its length declares"},
      {"3 7\n1\n2\n\n", InputForm::kNmodPoly, "<input>:3: the input ends after 2 of the 3 coefficients its length declares"},
      {"2147483648 7 1", InputForm::kNmodPoly, "<input>:1: the input ends after 1 of the 2147483648 coefficients its length declares"},
      {"2 7 1 2 3", InputForm::kNmodPoly, "<input>:1: trailing text \"3\" after the 2 coefficients"},
      {"1 7 1\n\n  junk", InputForm::kNmodPoly, "<input>:3: trailing text \"junk\" after the 1 coefficient"},
      {"0 7 0", InputForm::kNmodPoly, "<input>:1: trailing text \"0\" after the 0 coefficients"},
      {"2 7 1 1e5", InputForm::kNmodPoly, "<input>:1: coefficient number 2: \"1e5\" is not a decimal integer"},
      {"2 7 1 --5", InputForm::kNmodPoly, "<input>:1: coefficient number 2: \"--5\" is not a decimal integer"},
      {"2 7 1 +", InputForm::kNmodPoly, "<input>:1: coefficient number 2: \"+\" is not a decimal integer"},
      {"2 7 1 5-", InputForm::kNmodPoly, "<input>:1: coefficient number 2: \"5-\" is not a decimal integer"},
      {"2 7 1 \x01\xff", InputForm::kNmodPoly, "<input>:1: coefficient number 2: \"\\x01\\xff\" is not a decimal integer"},
      {long_case.c_str(), InputForm::kNmodPoly, "<input>:1: coefficient number 2: \"aaaaaaaaaaaaaaaaaaaaaaaa...\" is not a decimal integer"},
      {"2 7 1 18446744073709551616", InputForm::kNmodPoly, "<input>:1: coefficient number 2: \"18446744073709551616\" is out of range: a coefficient is a 64-bit integer, from -9223372036854775808 to 18446744073709551615"},
      {"2 7 1 -9223372036854775809", InputForm::kNmodPoly, "<input>:1: coefficient number 2: \"-9223372036854775809\" is out of range: a coefficient is a 64-bit integer, from -9223372036854775808 to 18446744073709551615"},
      {"1 2\n3 x", InputForm::kPlain, "<input>:2: coefficient number 4: \"x\" is not a decimal integer"},
  };
  for (const InputFault &c : cases) {
    const ParsedInput in = parse_input(c.text, c.form, 7, false);
    EXPECT_EQ(in.error, c.error) << c.text;
    EXPECT_TRUE(in.coefficients.empty());
  }
}

TEST(GraeffeRootsInput, PlainFormCountIsCapped) {
  InputParser parser(InputForm::kPlain, 7, false, "f.txt", 3);
  const std::string text = "1 2 3\n4";
  parser.feed(text.data(), text.size());
  EXPECT_EQ(parser.finish().error, "f.txt:2: more than 3 coefficients");
}

TEST(GraeffeRootsInput, PrimeArgument) {
  EXPECT_EQ(parse_prime_argument("6269010681299730433").p, kP);
  EXPECT_EQ(parse_prime_argument("+7").p, 7);
  const std::pair<const char *, const char *> bad[] = {
      {"", "--prime: \"\" is not a decimal integer"},
      {"7 ", "--prime: \"7\\x20\" is not a decimal integer"},
      {"abc", "--prime: \"abc\" is not a decimal integer"},
      {"15", "--prime: p = 15 is not prime: p must be a prime below 2^63"},
      {"-7", "--prime: \"-7\" is out of range: p must be a prime below 2^63"},
      {"18446744073709551557", "--prime: \"18446744073709551557\" is out of range: p must be a prime below 2^63"},
  };
  for (const auto &[text, error] : bad) {
    const apps::PrimeValue v = parse_prime_argument(text);
    EXPECT_EQ(v.error, error) << text;
    EXPECT_EQ(v.p, 0);
  }
}

}  // namespace
}  // namespace graeffe
