// Validation of a user's polynomial and prime: the primality test, the sizes
// the rounds need from p − 1, and the preparation of the factor to search.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "detail.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
#include "graeffe/find_roots.h"

namespace graeffe {

namespace {

// a^e mod n for any 64-bit n >= 2, through 128-bit products.
UINT64 powmod_u64(UINT64 a, UINT64 e, UINT64 n) {
  UINT64 r = 1;
  a %= n;
  for (; e > 0; e >>= 1) {
    if (e & 1) {
      r = static_cast<UINT64>(static_cast<unsigned __int128>(r) * a % n);
    }
    a = static_cast<UINT64>(static_cast<unsigned __int128>(a) * a % n);
  }
  return r;
}

constexpr UINT64 kWitnesses[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

// p − 1 = m·2^v with m odd (p odd, so v >= 1).
struct TwoAdic {
  LONG m;
  int v;
};

TwoAdic twoadic(LONG p) {
  const LONG q = p - 1;
  const int v = __builtin_ctzll(static_cast<UINT64>(q));
  return {q >> v, v};
}

// The Bluestein convolution size of a grid of s points: 2 for s = 1, else
// twice the smallest power of two >= max(s, 2).
UINT64 convolution_size(LONG s) {
  if (s == 1) {
    return 2;
  }
  UINT64 u = 2;
  while (u < static_cast<UINT64>(s)) {
    u <<= 1;
  }
  return 2 * u;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

[[noreturn]] void refuse(const std::string &message) { throw std::invalid_argument(message); }

// The sizes of the first round of degree e (2 <= e <= graeffe_degree_limit),
// by the rounds' own grid rule.
void graeffe_sizes(LONG e, LONG p, FindRootsPlan *plan) {
  const TwoAdic t = twoadic(p);
  plan->s = getsonly(e, p);
  int i = 0;
  for (LONG g = t.m; g < plan->s; g <<= 1) {
    i++;
  }
  plan->k = t.v - i;
  plan->graeffe_size = 2 * pow2_above(e);
  plan->bluestein_size = static_cast<LONG>(convolution_size(plan->s));
}

}  // namespace

bool isprime64s(UINT64 n) {
  if (n < 2) {
    return false;
  }
  for (UINT64 q : kWitnesses) {
    if (n % q == 0) {
      return n == q;
    }
  }
  UINT64 d = n - 1;
  int r = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    r++;
  }
  for (UINT64 a : kWitnesses) {
    UINT64 x = powmod_u64(a, d, n);
    if (x == 1 || x == n - 1) {
      continue;
    }
    bool composite = true;
    for (int i = 1; i < r && composite; i++) {
      x = static_cast<UINT64>(static_cast<unsigned __int128>(x) * x % n);
      composite = x != n - 1;
    }
    if (composite) {
      return false;
    }
  }
  return true;
}

void validateprime64s(LONG p) {
  // The last prime this thread accepted: one call asks about its p several
  // times (the memory estimate, the method, the plan) and a batch about the
  // same p for every polynomial, while the twelve exponentiations of the
  // primality test cost more than a whole search of degree 10.
  thread_local LONG accepted = 3;  // a prime from the start: 0 would pass for one
  if (p == accepted) {
    return;
  }
  if (p == 2) {
    refuse("p = 2 is even: p must be an odd prime below 2^63");
  }
  if (p < 2 || !isprime64s(static_cast<UINT64>(p))) {
    refuse(format("p = %lld is not prime: p must be an odd prime below 2^63", p));
  }
  accepted = p;
}

void validate_find_roots_prime(LONG p) {
  if (p != 2 && (p < 2 || !isprime64s(static_cast<UINT64>(p)))) {
    refuse(format("p = %lld is not prime: p must be a prime below 2^63", p));
  }
}

LONG graeffe_degree_limit(LONG p) {
  validateprime64s(p);
  // The last prime's limit: every call asks for it several times.
  thread_local LONG last_prime = 0, last_limit = 0;
  if (p == last_prime) {
    return last_limit;
  }
  const TwoAdic t = twoadic(p);
  const UINT64 two_v = UINT64{1} << t.v;
  LONG best = 1;
  // Grids m·2^i with k = v − i >= 1; N grows with i, so the first miss ends it.
  for (int i = 0; i < t.v && convolution_size(t.m << i) <= two_v; i++) {
    best = std::max(best, (t.m << i) / 2);
  }
  last_prime = p;
  last_limit = std::min(best, kFindRootsMaxDegree);
  return last_limit;
}

RootMethod choose_root_method(LONG e, LONG p) {
  validate_find_roots_prime(p);
  if (e <= 1) {
    return RootMethod::kDirect;
  }
  if (p == 2) {
    return RootMethod::kEvaluation;  // both points; no rounds modulo 2
  }
  if (e <= graeffe_degree_limit(p) && getsonly(e, p) <= kGraeffeMaxGridRatio * e) {
    return RootMethod::kGraeffe;
  }
  if (e <= kClassicalFinishDegree) {
    return RootMethod::kClassical;
  }
  // p <= ratio·e, without overflow (e <= kFindRootsMaxDegree).
  if (p / kEvaluationPointsPerDegree <= e) {
    return RootMethod::kEvaluation;
  }
  return RootMethod::kSplitting;
}

namespace api_detail {

LONG input_degree(std::span<const LONG> coefficients, LONG p) {
  for (std::size_t i = coefficients.size(); i-- > 0;) {
    if (coefficients[i] % p != 0) {
      return static_cast<LONG>(i);
    }
  }
  return -1;
}

void reduce_modulo_field_polynomial(std::vector<LONG> &f, LONG p) {
  const LONG d = static_cast<LONG>(f.size()) - 1;
  if (d < p) {
    return;
  }
  // x^p = x at every point; a folded term that lands at p or above is folded
  // again on the way down. Targets are >= 1, so f(0) is kept.
  for (LONG i = d; i >= p; i--) {
    LONG &target = f[static_cast<std::size_t>(i - (p - 1))];
    target = add64s(target, f[static_cast<std::size_t>(i)], p);
  }
  f.resize(static_cast<std::size_t>(p));
  while (!f.empty() && f.back() == 0) {
    f.pop_back();
  }
  f.shrink_to_fit();
}

PreparedInput prepare_input(std::span<const LONG> coefficients, LONG p, const Exec &ex,
                            bool keep_input) {
  validate_find_roots_prime(p);
  PreparedInput in;
  FindRootsPlan &plan = in.plan;

  const LONG degree = input_degree(coefficients, p);
  if (degree < 0) {
    refuse(format("the polynomial is zero mod p = %lld (%s): every element of Z/pZ is a root",
                  p, coefficients.empty() ? "no coefficients" : "every coefficient is divisible by p"));
  }
  if (degree > kFindRootsMaxDegree) {
    refuse(format("degree %lld is above the largest supported, %lld", degree, kFindRootsMaxDegree));
  }
  plan.degree = degree;
  // The passes over the coefficients in pieces on the call's Exec (the words
  // do not depend on the pieces).
  const auto passes = [&ex](LONG n, auto piece) { ex.for_ranges(n, piece); };
  in.f.resize(static_cast<std::size_t>(degree) + 1);
  LONG *const f = in.f.data();
  passes(degree + 1, [=](LONG o, LONG count) {
    for (LONG i = o; i < o + count; i++) {
      const LONG r = coefficients[static_cast<std::size_t>(i)] % p;  // the sign of the coefficient
      f[i] = r < 0 ? r + p : r;
    }
  });

  LONG j = 0;
  while (in.f[static_cast<std::size_t>(j)] == 0) {
    j++;
  }
  plan.zero_multiplicity = j;
  std::vector<LONG> &g = in.factor;
  if (!keep_input && j == 0) {
    g = std::move(in.f);  // the factor takes the reduced input's words: no copy, no second array
  } else {
    g.resize(in.f.size() - static_cast<std::size_t>(j));
    passes(degree + 1 - j, [=, &g](LONG o, LONG count) { VECCOPY64s(f + j + o, g.data() + o, count); });
    if (!keep_input) {
      std::vector<LONG>().swap(in.f);
    }
  }
  LONG e = degree - j;

  // g(0) != 0 is kept by the reduction, so g stays non-zero.
  if (e >= p) {
    reduce_modulo_field_polynomial(g, p);
    e = static_cast<LONG>(g.size()) - 1;
  }
  plan.search_degree = e;

  const LONG lead = g[static_cast<std::size_t>(e)];
  if (lead != 1) {
    // By the reciprocal of p: no division per coefficient.
    const auto inv = static_cast<UINT64>(modinv64s(lead, p));
    const recint R = recip1(static_cast<UINT64>(p));
    passes(e + 1, [=, &g](LONG o, LONG count) {
      for (LONG i = o; i < o + count; i++) {
        LONG &c = g[static_cast<std::size_t>(i)];
        c = static_cast<LONG>(mulrec64(static_cast<UINT64>(c), inv, R));
      }
    });
  }

  plan.method = choose_root_method(e, p);
  if (plan.method == RootMethod::kGraeffe) {
    graeffe_sizes(e, p, &plan);
  }
  return in;
}

}  // namespace api_detail

FindRootsPlan plan_find_roots(std::span<const LONG> coefficients, LONG p) {
  return api_detail::prepare_input(coefficients, p, Exec::serial()).plan;
}

}  // namespace graeffe
