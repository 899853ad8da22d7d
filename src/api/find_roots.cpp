// find_roots: the rounds on a validated factor, the classical finish of what
// they leave, and the check by evaluation; the call's scope (the lock, the
// report sink, the cancellation) shared with find_roots_batch.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "internal/any_prime.h"
#include "detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
#include "graeffe/find_roots.h"
#include "internal/lean.h"

namespace graeffe {

namespace {

using Poly = std::vector<LONG>;

// How many of a call's progress and cancel callbacks run on this thread now
// (a callback may run on any worker of the call). A find_roots from inside
// one would wait for the call lock, which the call that runs the callback
// holds until it returns: it is refused instead.
thread_local int callbacks_running = 0;

// Marks a callback as running on this thread for its lifetime.
class RunningCallback {
 public:
  RunningCallback() { ++callbacks_running; }
  ~RunningCallback() { --callbacks_running; }
  RunningCallback(const RunningCallback &) = delete;
  RunningCallback &operator=(const RunningCallback &) = delete;
};

// The distinct roots of the monic q of degree e >= 1 with q(0) != 0, by the
// classical finder (which also takes repeated roots).
Poly classical_roots(Poly q, LONG e, LONG p) {
  Poly R(static_cast<std::size_t>(e)), W(3 * static_cast<std::size_t>(e));
  const int count = polroots64s(q.data(), static_cast<int>(e), R.data(), W.data(), p);
  R.resize(static_cast<std::size_t>(count));
  return R;
}

// The roots the rounds find in the monic g of degree e >= 2 with g(0) != 0,
// and the factor they leave, g / ∏(x − r) (the lean rounds check that the
// division is exact): the lean rounds, the same rounds as roots64s in one
// region, on the call's pool (if any), polled for cancellation once per
// round; a cancelled search drops the outcome. g's words become the rounds'
// list.
LeanRoundsOutcome graeffe_rounds(Poly &&g, LONG p, const Exec &ex, api_detail::SearchStop &stop) {
  return lean_rounds(std::move(g), p, ex.workers(), [&] { return stop.poll(); },
                     kFinishedStalledRounds);
}

// The check evaluates f of degree d at the roots in blocks of about d/4
// points (at least kCheckLeastBlockPoints): 4 pieces of f a block, and a
// work area of about kCheckWordsPerBlockPoint words a point of one block b
// and kCheckWordsPerTransformPoint a point of its largest product's
// transforms, pow2_at_least(2b − 1) (fitted above the check's peaks at degrees
// 500 to 10^6: 34.7 words a point at 10^5, 29.4 at 10^6, on P).
constexpr LONG kCheckBlocksPerDegree = 4;
constexpr LONG kCheckLeastBlockPoints = 4096;
constexpr LONG kCheckWordsPerBlockPoint = 10;
constexpr LONG kCheckWordsPerTransformPoint = 11;

LONG check_block_points(LONG d) {
  return std::max((d + kCheckBlocksPerDegree) / kCheckBlocksPerDegree, kCheckLeastBlockPoints);
}

// f(x) by Horner's rule.
LONG horner(const Poly &f, LONG x, const anyprime_detail::Modulus &m) {
  LONG value = 0;
  for (std::size_t i = f.size(); i-- > 0;) {
    value = add64s(m.mul(value, x), f[i], m.p);
  }
  return value;
}

// ∏ (x − x_i) over the points, by halves (each half's product made and
// multiplied in turn, so at most one level's words are held above a half).
Poly linear_factors_product(std::span<const LONG> points, const anyprime_detail::Modulus &m) {
  if (points.size() <= static_cast<std::size_t>(kEvaluateLeafPoints)) {
    Poly product{1};
    for (const LONG x : points) {
      product.push_back(0);
      for (std::size_t i = product.size() - 1; i > 0; i--) {
        product[i] = sub64s(product[i - 1], m.mul(product[i], x), m.p);
      }
      product[0] = neg64s(m.mul(product[0], x), m.p);
    }
    return product;
  }
  const std::size_t half = points.size() / 2;
  const Poly low = linear_factors_product(points.first(half), m);
  return anyprime_detail::multiply(low, linear_factors_product(points.subspan(half), m), m);
}

// f mod m for a monic m of degree b >= 1, by Horner's rule in x^b over the
// pieces of b coefficients of f from the top: r ← (r·x^b + piece) mod m, one
// division of 2b coefficients by m a step. Its words stay O(b) whatever the
// degree of f, where dividing f by m at once would hold O(deg f).
Poly remainder_in_pieces(const Poly &f, const Poly &divisor, const anyprime_detail::Modulus &m) {
  const std::size_t b = divisor.size() - 1;
  if (f.size() <= b) {
    return f;
  }
  Poly rest;
  Poly both(2 * b);
  for (std::size_t top = (f.size() - 1) / b + 1; top-- > 0;) {
    const std::size_t start = top * b, end = std::min(start + b, f.size());
    std::fill(both.begin(), both.end(), 0);
    std::copy(f.begin() + static_cast<std::ptrdiff_t>(start),
              f.begin() + static_cast<std::ptrdiff_t>(end), both.begin());
    std::copy(rest.begin(), rest.end(), both.begin() + static_cast<std::ptrdiff_t>(b));
    Poly quotient;
    anyprime_detail::divide(both, divisor, &quotient, &rest, m);
  }
  return rest;
}

// f at the points, in blocks (see kCheckBlocksPerDegree), by the call's
// any-prime arithmetic m (which its monitor stops).
Poly evaluate_in_blocks(const Poly &f, std::span<const LONG> points,
                        const anyprime_detail::Modulus &m) {
  Poly values(points.size());
  if (points.size() <= static_cast<std::size_t>(kEvaluateLeafPoints)) {
    for (std::size_t i = 0; i < points.size(); i++) {
      values[i] = horner(f, points[i], m);
    }
    return values;
  }
  const auto block = static_cast<std::size_t>(check_block_points(static_cast<LONG>(f.size()) - 1));
  for (std::size_t start = 0; start < points.size(); start += block) {
    const std::span<const LONG> some = points.subspan(start, std::min(block, points.size() - start));
    const Poly rest = remainder_in_pieces(f, linear_factors_product(some, m), m);
    const Poly v = anyprime_detail::multipoint_evaluate(rest, some, m);
    std::copy(v.begin(), v.end(), values.begin() + static_cast<std::ptrdiff_t>(start));
  }
  return values;
}

}  // namespace

namespace api_detail {

std::vector<LONG> evaluate_for_check(const std::vector<LONG> &f, std::span<const LONG> points,
                                     LONG p) {
  return evaluate_in_blocks(f, points, anyprime_detail::Modulus(p));
}

}  // namespace api_detail

namespace {

// The any-prime arithmetic of a call: on its pool (if any), stopped and
// reported through the call's monitor.
using anyprime_detail::SplittingMonitor;
anyprime_detail::Modulus any_prime_modulus(LONG p, const Exec &ex, const SplittingMonitor &monitor) {
  return anyprime_detail::Modulus(p,
                                  ex.parallel() ? anyprime_detail::parallel_product_kernels()
                                                : anyprime_detail::kSerialProductKernels,
                                  &monitor);
}

// body(m) on ex with the call's any-prime modulus m; a stop of the monitor
// ends it early (the call has stopped then).
template <class Body>
void any_prime_step(LONG p, const Exec &ex, const SplittingMonitor &monitor, Body body) {
  const anyprime_detail::Modulus m = any_prime_modulus(p, ex, monitor);
  try {
    body(m);
  } catch (const anyprime_detail::SplittingStopped &) {
  }
}

// f(0) and f(1) over Z/2Z (coefficients 0 or 1): the only points there.
LONG value_mod_2(const Poly &f, LONG x) {
  if (x == 0) {
    return f.empty() ? 0 : f[0];
  }
  LONG sum = 0;
  for (const LONG c : f) {
    sum ^= c;
  }
  return sum;
}

// Throws std::runtime_error unless f(r) = 0 for every root and, when complete
// is asked, the roots are as many as deg gcd(f, x^p − x), the number of
// distinct roots of f in Z/pZ. f (the reduced input) is first reduced
// modulo x^p − x when its degree is p or more, which keeps its value at
// every point of Z/pZ. Over Z/2Z both points are evaluated, which is the
// whole count. Returns false, unchecked, when the monitor stopped it.
bool check_roots(Poly &f, const Poly &roots, LONG p, bool complete,
                 const SplittingMonitor &monitor, const api_detail::SearchStop &stop) {
  api_detail::reduce_modulo_field_polynomial(f, p);
  Poly values;
  LONG expected = static_cast<LONG>(roots.size());
  if (p == 2) {
    for (const LONG r : roots) {
      values.push_back(value_mod_2(f, r));
    }
    if (complete) {
      expected = (value_mod_2(f, 0) == 0) + (value_mod_2(f, 1) == 0);
    }
  } else {
    // On this thread, as the memory estimate assumes.
    any_prime_step(p, Exec::serial(), monitor, [&](const anyprime_detail::Modulus &m) {
      values = evaluate_in_blocks(f, roots, m);
      if (complete) {
        // f reduced may be 0 (every point a root) or a constant (none).
        expected = f.empty()       ? p
                   : f.size() == 1 ? 0
                                   : anyprime_detail::count_distinct_roots(f, m);
      }
    });
    if (stop.stopped()) {
      return false;
    }
  }
  for (std::size_t i = 0; i < roots.size(); i++) {
    if (values[i] != 0) {
      char line[160];
      std::snprintf(line, sizeof line, "check failed: f(%lld) = %lld, not 0", roots[i], values[i]);
      throw std::runtime_error(line);
    }
  }
  if (expected != static_cast<LONG>(roots.size())) {
    throw std::runtime_error("check failed: f has " + std::to_string(expected) +
                             " distinct roots in Z/pZ, " + std::to_string(roots.size()) +
                             " were found");
  }
  return true;
}

// Where the multiplicities of a factor's roots are to be read: the roots
// whose multiplicity may exceed 1 and a factor of g holding each of them to
// the same power as g does and no other root. Empty when every root found
// is simple.
struct MultiplicityCandidates {
  Poly factor;
  Poly roots;
};

LONG search_words(LONG e, RootMethod method, LONG p, int workers);

// Throws std::invalid_argument, "<what> needs about … bytes …, above the
// limit of … bytes …", when need > limit.
void refuse_above(const std::string &what, LONG need, LONG limit) {
  if (need > limit) {
    char line[320];
    std::snprintf(line, sizeof line,
                  "%s needs about %lld bytes (%.2f GiB) of memory, above the limit of %lld bytes "
                  "(%.2f GiB)",
                  what.c_str(), need, static_cast<double>(need) / 1073741824.0, limit,
                  static_cast<double>(limit) / 1073741824.0);
    throw std::invalid_argument(line);
  }
}

// The distinct roots of the monic g of degree e >= 1 with g(0) != 0, by the
// method the rule gives for its degree; a factor the rounds leave with roots
// (all repeated) goes on through its square-free part. The call's estimate
// covers the rounds; the square-free search of what they leave, whose degree
// only the rounds tell, is held to the memory limit at each of its steps,
// refused before the step allocates. With candidates, says which roots may
// be repeated: the rounds find only simple roots (a root of multiplicity
// m >= 2 gives an m-fold zero of its image, never a simple one), so only the
// roots of the factor they leave may be; for the other methods every root
// may be, unless there are e of them.
Poly search_factor(Poly g, LONG e, RootMethod method, LONG p, const Exec &ex, LONG limit,
                   api_detail::SearchStop &stop, const SplittingMonitor &monitor,
                   MultiplicityCandidates *candidates = nullptr) {
  Poly roots;
  const auto whole_factor_candidates = [&](Poly roots) {
    if (candidates != nullptr && static_cast<LONG>(roots.size()) < e) {
      *candidates = {std::move(g), roots};
    }
    return roots;
  };
  switch (method) {
    case RootMethod::kDirect:
      return e == 1 ? Poly{neg64s(g[0], p)} : Poly{};
    case RootMethod::kClassical:
      return whole_factor_candidates(classical_roots(g, e, p));
    case RootMethod::kSplitting:
      any_prime_step(p, ex, monitor, [&](const anyprime_detail::Modulus &m) {
        roots = anyprime_detail::roots_by_splitting(
            g, m,
            ex.parallel() ? anyprime_detail::split_linear_factors_par
                          : anyprime_detail::split_linear_factors);
      });
      return whole_factor_candidates(std::move(roots));
    case RootMethod::kEvaluation:
      any_prime_step(p, ex, monitor, [&](const anyprime_detail::Modulus &m) {
        roots = anyprime_detail::roots_by_evaluation(g, m);
      });
      return whole_factor_candidates(std::move(roots));
    case RootMethod::kGraeffe:
      break;
  }
  LeanRoundsOutcome rounds = graeffe_rounds(std::move(g), p, ex, stop);
  if (stop.stopped()) {
    return {};
  }
  const LONG left = static_cast<LONG>(rounds.rest.size()) - 1;
  if (left >= 1 && !rounds.no_roots) {
    // The rounds stopped without progress: the roots of the rest are
    // repeated (or, with a small chance, simple roots escaped every stalled
    // round). Its square-free part (deg < p, so f / gcd(f, f′) is the
    // product of its distinct factors) has the same roots, each simple.
    Poly more;
    if (left <= kClassicalFinishDegree) {
      more = classical_roots(rounds.rest, left, p);
    } else {
      // The square-free search that follows is one more round boundary.
      if (stop.poll()) {
        return {};
      }
      // Held beside each step: the roots found (in the list of e + 1 words)
      // and the rest.
      const LONG held = e + 1 + left + 1;
      const std::string what =
          "the factor of degree " + std::to_string(left) + " left with repeated roots";
      refuse_above(what, 8 * held + count_distinct_roots_bytes(left, p), limit);
      Poly part;
      any_prime_step(p, Exec::serial(), monitor, [&](const anyprime_detail::Modulus &m) {
        part = anyprime_detail::squarefree_part(rounds.rest, m);
      });
      if (stop.stopped()) {
        return {};
      }
      const LONG d = static_cast<LONG>(part.size()) - 1;
      // A square-free rest (simple roots escaped) is split rather than rerun.
      const RootMethod next = d == left ? RootMethod::kSplitting : choose_root_method(d, p);
      refuse_above(what, 8 * (held + search_words(d, next, p, ex.workers())), limit);
      more = search_factor(std::move(part), d, next, p, ex, limit, stop, monitor);
    }
    if (candidates != nullptr && !more.empty()) {
      *candidates = {std::move(rounds.rest), more};
    }
    rounds.found.insert(rounds.found.end(), more.begin(), more.end());
  }
  return std::move(rounds.found);
}

// Whether the factor is first cut down to its roots, gcd(g, x^p − x): where
// the powering x^p mod g costs less than what it saves. A random polynomial
// has about one root, and both the rounds (a second round to see that the
// rest has none) and the classical finder (which splits by powers modulo the
// whole factor) spend most of their time on the rest.
bool reduce_to_roots_first(RootMethod method, LONG e) {
  const bool classical = method == RootMethod::kClassical;
  return ((classical || method == RootMethod::kGraeffe) && e <= kGcdFirstMaxDegree) ||
         (classical && e >= kGcdFirstMinClassicalDegree);
}

// The distinct roots of the monic g of degree e >= 2 with g(0) != 0 through
// r = gcd(g, x^p − x), the product of x − a over its distinct roots a: none
// or one answered at once, at most e/2 split (the powerings modulo r are
// cheap), more searched by the rule for deg r.
Poly roots_of_gcd(const Poly &g, LONG e, LONG p, const Exec &ex, LONG limit,
                  api_detail::SearchStop &stop, const SplittingMonitor &monitor) {
  Poly power = poly_linear_power_mod(0, static_cast<UINT64>(p), g, p);
  power.resize(std::max<std::size_t>(power.size(), 2));
  power[1] = sub64s(power[1], 1, p);
  while (!power.empty() && power.back() == 0) {
    power.pop_back();
  }
  Poly r = power.empty() ? g : poly_gcd(g, power, p);
  const LONG d = static_cast<LONG>(r.size()) - 1;
  if (d <= 1) {
    return d == 1 ? Poly{neg64s(r[0], p)} : Poly{};
  }
  if (2 * d <= e) {
    return roots_by_splitting(r, p);
  }
  return search_factor(std::move(r), d, choose_root_method(d, p), p, ex, limit, stop, monitor);
}

// roots_of_gcd, and with candidates the roots that may be repeated in g:
// every one unless there are e (r is square-free).
Poly roots_through_gcd(const Poly &g, LONG e, LONG p, const Exec &ex, LONG limit,
                       api_detail::SearchStop &stop, const SplittingMonitor &monitor,
                       MultiplicityCandidates *candidates) {
  Poly roots = roots_of_gcd(g, e, p, ex, limit, stop, monitor);
  if (candidates != nullptr && static_cast<LONG>(roots.size()) < e) {
    *candidates = {g, roots};
  }
  return roots;
}

}  // namespace

LONG api_detail::memory_limit(LONG option) {
  if (option < 0) {
    throw std::invalid_argument("memory_limit must be >= 0 bytes (0: the default), not " +
                                std::to_string(option));
  }
  if (option > 0) {
    return option;
  }
  if (const char *text = std::getenv(kMemoryLimitVariable); text != nullptr && *text != 0) {
    return parse_memory_limit(text);
  }
  // Asked once: each query is a system call, a tenth of a small search.
  static const LONG physical =
      static_cast<LONG>(sysconf(_SC_PHYS_PAGES)) * static_cast<LONG>(sysconf(_SC_PAGE_SIZE));
  return physical;
}

namespace {

// Words of a call beside its work areas: its small blocks, and the stack and
// scheduler state each worker past the first touches (measured: the rounds
// took 0.7–0.8 MiB more on 6 workers than on one at degrees 2·10^4, 10^5).
constexpr LONG kCallSlackWords = LONG{1} << 16;
constexpr LONG kWorkerSlackWords = 3 * (LONG{1} << 13);
// The check's fixed words beyond that: the products' transform tables and
// small blocks of its evaluation (0.3 MiB at 500 roots).
constexpr LONG kCheckSlackWords = 3 * (LONG{1} << 13);
// polroots64s on degree e: its copy of the factor, the roots and the 3e
// words of scratch, beside the factor.
constexpr LONG kClassicalWordsPerCoefficient = 6;

// What an input's estimate depends on: the degree d of the input, its zero
// root's multiplicity j, and a bound on the degree of the factor searched
// (d − j, or p − 1 when the factor is reduced modulo x^p − x).
struct EstimateShape {
  LONG degree = 0;
  LONG zero_multiplicity = 0;
  LONG search_degree = 0;
};

EstimateShape shape_of(LONG degree, LONG zero_multiplicity, LONG p) {
  const LONG searched = degree - zero_multiplicity;
  return {degree, zero_multiplicity, searched >= p ? p - 1 : searched};
}

// The peak words of the search of a factor of degree e by its method, the
// factor included.
LONG search_words(LONG e, RootMethod method, LONG p, int workers) {
  switch (method) {
    case RootMethod::kDirect:
      return e + 1 + kCallSlackWords;
    case RootMethod::kClassical:
      return (1 + kClassicalWordsPerCoefficient) * (e + 1) + kCallSlackWords;
    case RootMethod::kGraeffe:
      return lean_rounds_bytes(e, p) / 8;  // the list (the factor's words) and slack included
    case RootMethod::kSplitting:
      return e + 1 + roots_by_splitting_bytes(e, p, workers) / 8 + kCallSlackWords;
    case RootMethod::kEvaluation:
      return e + 1 + roots_by_evaluation_bytes(e, p, workers) / 8 + kCallSlackWords;
  }
  return 0;
}

// The peak words of the check beside the input (reduced modulo x^p − x in
// place when d >= p) and the roots (r of them): the evaluation at the roots
// in blocks (Horner's rule for a few), and the count of the complete check.
LONG check_words(LONG d, LONG r, LONG p, bool complete) {
  if (p == 2) {
    return r;  // f(0) and f(1), read off the reduced input
  }
  const LONG reduced = std::min(d, p - 1);
  LONG evaluation = r;
  if (r > kEvaluateLeafPoints) {
    const LONG block = std::min(r, check_block_points(reduced));
    LONG transform = 1;
    while (transform < 2 * block - 1) {
      transform *= 2;
    }
    evaluation += kCheckWordsPerBlockPoint * block + kCheckWordsPerTransformPoint * transform;
  }
  const LONG count = complete && reduced >= 1 ? count_distinct_roots_bytes(reduced, p) / 8 : 0;
  return std::max(evaluation, count);
}

// The peak bytes of a call: the largest of its phases' words. Validation
// holds the reduced input and the factor (one array when neither the check,
// the multiplicities of an input reduced modulo x^p − x nor a zero root
// needs both); the search holds the factor's search, and the reduced input
// for the check and those multiplicities; the check holds that input, the
// roots and its own words (the blocks the search freed handed back first).
// Modulo 2 the multiplicities also hold f(x + 1).
LONG estimate_bytes(const EstimateShape &in, LONG p, bool check, bool complete,
                    bool multiplicities, int workers) {
  const LONG d = std::max<LONG>(in.degree, 0), e = std::max<LONG>(in.search_degree, 0);
  const bool checking = check || complete;
  const bool keeps_input = checking || (multiplicities && d >= p);
  const LONG input = d + 1;
  // The factor is copied before it is reduced modulo x^p − x.
  const LONG copied = d - in.zero_multiplicity + 1;
  const LONG validation = input + (keeps_input || in.zero_multiplicity > 0 ? copied : 0) + kCallSlackWords;
  const LONG search = (keeps_input ? input : 0) + (p == 2 && multiplicities ? input : 0) +
                      search_words(e, choose_root_method(e, p), p, workers);
  LONG checked = 0;
  if (checking) {
    const LONG roots = std::min(e + (in.zero_multiplicity > 0 ? 1 : 0), p);
    checked = input + roots + check_words(d, roots, p, complete) + kCallSlackWords + kCheckSlackWords;
  }
  const LONG workers_slack = kWorkerSlackWords * (std::max(workers, 1) - 1);
  return 8 * (std::max({validation, search, checked}) + workers_slack);
}

// The estimate of a search of this input on `workers` threads (a batch runs
// its small searches on one each, whatever options.workers says).
LONG input_estimate_bytes(std::span<const LONG> coefficients, LONG p,
                          const FindRootsOptions &options, int workers) {
  validate_find_roots_prime(p);
  const LONG degree = std::max<LONG>(api_detail::input_degree(coefficients, p), 0);
  LONG j = 0;
  while (j < degree && coefficients[static_cast<std::size_t>(j)] % p == 0) {
    j++;
  }
  return estimate_bytes(shape_of(degree, j, p), p, options.check, options.check_complete,
                        options.multiplicities, workers);
}

// The search's estimate; throws std::invalid_argument when it is above the
// memory limit, before anything is allocated (0 for an input the validation
// refuses, with its own message).
LONG refuse_above_memory_limit(std::span<const LONG> coefficients, LONG p,
                               const FindRootsOptions &options, int workers, LONG limit) {
  validate_find_roots_prime(p);
  const LONG degree = api_detail::input_degree(coefficients, p);
  if (degree < 0 || degree > kFindRootsMaxDegree) {
    return 0;
  }
  const LONG estimate = input_estimate_bytes(coefficients, p, options, workers);
  refuse_above("degree " + std::to_string(degree), estimate, limit);
  return estimate;
}

// The multiplicity of each of the sorted distinct roots in the input f: x^j
// gives the root 0 its j; over Z/2Z the root 1 is read off f(x + 1); the
// other roots from f/x^j itself where it was reduced modulo x^p − x (which
// keeps the roots, not their multiplicities), else from the candidates the
// search named (every other root is simple).
std::vector<LONG> multiplicities_of(const api_detail::PreparedInput &in, const Poly &roots,
                                    const MultiplicityCandidates &candidates, LONG p,
                                    const Exec &ex) {
  std::vector<LONG> multiplicities(roots.size(), 1);
  const LONG j = in.plan.zero_multiplicity;
  const std::size_t first = j > 0 ? 1 : 0;  // roots[0] = 0 then
  if (j > 0) {
    multiplicities[0] = j;
  }
  const bool reduced = in.plan.search_degree != in.plan.degree - j;
  if (!reduced && candidates.roots.empty()) {
    return multiplicities;
  }
  const std::span<const LONG> unreduced =
      reduced ? std::span<const LONG>(in.f).subspan(static_cast<std::size_t>(j)) : candidates.factor;
  const std::span<const LONG> nonzero = std::span<const LONG>(roots).subspan(first);
  if (p == 2) {
    if (!nonzero.empty()) {
      multiplicities[first] = api_detail::multiplicity_of_one_mod_2(unreduced);
    }
    return multiplicities;
  }
  const std::span<const LONG> asked = reduced ? nonzero : std::span<const LONG>(candidates.roots);
  const std::vector<LONG> found = api_detail::root_multiplicities(unreduced, asked, p, ex);
  for (std::size_t i = 0; i < asked.size(); i++) {
    const auto at = std::lower_bound(roots.begin(), roots.end(), asked[i]);
    multiplicities[static_cast<std::size_t>(at - roots.begin())] = found[i];
  }
  return multiplicities;
}

}  // namespace

LONG parse_memory_limit(std::string_view text, std::string_view name) {
  // The units a limit may end with (the whole rest of the text).
  struct Unit {
    std::string_view suffix;
    int shift;
  };
  static constexpr Unit kUnits[] = {{"KiB", 10}, {"MiB", 20}, {"GiB", 30}, {"TiB", 40},
                                    {"K", 10},   {"M", 20},   {"G", 30},   {"T", 40}};
  const auto refuse = [&](const char *why) {
    throw std::invalid_argument(std::string(name) + " = \"" + std::string(text) + "\" " + why +
                                ": give a positive number of bytes, optionally followed by K, M, "
                                "G or T (KiB, MiB, GiB, TiB), as in 4096, 512M or 8GiB");
  };
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    digits++;
  }
  const std::string_view suffix = text.substr(digits);
  int shift = -1;
  if (suffix.empty()) {
    shift = 0;
  }
  for (const Unit &unit : kUnits) {
    if (shift < 0 && suffix == unit.suffix) {
      shift = unit.shift;
    }
  }
  if (digits == 0 || shift < 0) {
    refuse("is not a memory size");
  }
  constexpr UINT64 kMost = (UINT64{1} << 63) - 1;
  UINT64 value = 0;
  for (std::size_t i = 0; i < digits; i++) {
    const UINT64 digit = static_cast<UINT64>(text[i] - '0');
    if (value > (kMost - digit) / 10) {
      refuse("is too large");
    }
    value = 10 * value + digit;
  }
  if (value == 0) {
    refuse("is zero");
  }
  if (value > kMost >> shift) {
    refuse("is too large");
  }
  return static_cast<LONG>(value << shift);
}

LONG find_roots_memory_bytes(LONG degree, LONG p, bool check, int workers, bool multiplicities) {
  validate_find_roots_prime(p);
  return estimate_bytes(shape_of(std::max<LONG>(degree, 0), 0, p), p, check, false, multiplicities,
                        workers);
}

LONG find_roots_memory_bytes(std::span<const LONG> coefficients, LONG p,
                             const FindRootsOptions &options) {
  return input_estimate_bytes(coefficients, p, options, options.workers);
}

namespace api_detail {

namespace {

std::mutex &call_lock() {
  static std::mutex lock;
  return lock;
}

// The call lock, unless this thread runs a callback of a call: a find_roots
// from inside one would wait for the lock, which the call that runs the
// callback holds until it returns, so it is refused instead.
std::mutex &call_lock_outside_callbacks() {
  if (callbacks_running > 0) {
    throw std::logic_error(
        "find_roots was called from a progress or cancel callback of find_roots: the call that "
        "runs the callback holds the root finder until it returns");
  }
  return call_lock();
}

}  // namespace

CallScope::CallScope(const FindRootsOptions &options)
    : hold_(call_lock_outside_callbacks()),
      progress_(options.progress),
      cancel_(options.cancel),
      previous_(currentreportsink()) {
  // Without a callback the lines are discarded before they are formatted.
  setreportsink(progress_ ? &CallScope::receive : nullptr, this);
}

CallScope::~CallScope() { restorereportsink(previous_); }

// Forwards a line to the progress callback, one at a time (workers may
// report at once). An exception from the callback is kept for the caller,
// since it cannot pass through the library, and stops the call; later lines
// are dropped.
void CallScope::receive(const char *text, void *context) {
  auto *self = static_cast<CallScope *>(context);
  const std::lock_guard<std::mutex> hold(self->lock_);
  if (self->progress_error_) {
    return;
  }
  try {
    const RunningCallback running;
    self->progress_(text);
  } catch (...) {
    self->progress_error_ = std::current_exception();
    self->stopped_ = true;
  }
}

bool CallScope::poll() {
  if (stopped() || !cancel_) {
    return stopped();
  }
  const std::lock_guard<std::mutex> hold(lock_);
  if (!stopped()) {
    try {
      const RunningCallback running;
      if (cancel_()) {
        stopped_ = true;
      }
    } catch (...) {
      cancel_error_ = std::current_exception();
      stopped_ = true;
    }
  }
  return stopped();
}

void CallScope::rethrow() const {
  if (progress_error_) {
    std::rethrow_exception(progress_error_);
  }
  if (cancel_error_) {
    std::rethrow_exception(cancel_error_);
  }
  if (stopped()) {
    throw FindRootsCancelled();
  }
}

void validate_workers(int workers) {
  if (workers < 1 || workers > kFindRootsMaxWorkers) {
    throw std::invalid_argument("workers must be from 1 to " +
                                std::to_string(kFindRootsMaxWorkers) + ", not " +
                                std::to_string(workers));
  }
}

namespace {

// What search_polynomial has settled before it enters the call's pool.
struct SearchSetup {
  LONG limit = 0;
  LONG estimate = 0;
  LONG degree = -1;  // of the input reduced mod p
  bool keep_input = true;
};

// The search of search_polynomial on the call's Exec: every phase (the
// input's passes, the rounds or the any-prime search, the sort, the
// multiplicities) runs on ex, and a search small enough on this thread.
FindRootsResult search_on(std::span<const LONG> coefficients, LONG p,
                          const FindRootsOptions &options, const SearchSetup &setup,
                          const Exec &ex, SearchStop &stop) {
  const bool checking = options.check || options.check_complete;
  PreparedInput in = prepare_input(coefficients, p, ex, setup.keep_input);
  FindRootsResult result;
  result.plan = in.plan;
  // A pool costs more than it saves on a small search.
  const Exec search_ex = in.plan.search_degree <= kSerialSearchMaxDegree ? Exec::serial() : ex;
  Poly roots;
  MultiplicityCandidates candidates;
  MultiplicityCandidates *const wanted = options.multiplicities ? &candidates : nullptr;
  const api_detail::SeededGenerator generator;
  // The splitting, the evaluation, the square-free part and the check poll
  // the call inside their long loops, on this thread.
  auto poll = [&] { return stop.poll(); };
  const SplittingMonitor monitor(poll, static_cast<bool>(options.progress));
  if (in.plan.method == RootMethod::kGraeffe && options.progress) {
    report("find_roots: degree %lld, peak memory about %.1f MiB\n", in.plan.search_degree,
           static_cast<double>(setup.estimate) / 1048576.0);
  }
  const LONG e = in.plan.search_degree;
  roots = reduce_to_roots_first(in.plan.method, e)
              ? roots_through_gcd(in.factor, e, p, search_ex, setup.limit, stop, monitor, wanted)
              : search_factor(std::move(in.factor), e, in.plan.method, p, search_ex, setup.limit,
                              stop, monitor, wanted);
  if (stop.stopped()) {
    return result;
  }
  if (in.plan.zero_multiplicity > 0) {
    roots.push_back(0);
  }
  // Sorted on the pool: at degree 2^22 a serial sort took 7% of the search.
  sort_words(search_ex, roots.data(), static_cast<LONG>(roots.size()));
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  // Before the check, which reduces the input it reads modulo x^p − x.
  if (options.multiplicities) {
    result.multiplicities = multiplicities_of(in, roots, candidates, p, search_ex);
  }
  if (checking) {
#ifdef __GLIBC__
    // The search's blocks, freed, may stay in the workers' heaps; handed
    // back here, the check's own blocks do not come on top of them (not
    // worth its cost for a small search).
    if (in.plan.degree > kSerialSearchMaxDegree) {
      malloc_trim(0);
    }
#endif
    // Polled the same way, its powers and gcds not reported (they are no
    // step of the search).
    const SplittingMonitor quiet(poll, false);
    result.checked = check_roots(in.f, roots, p, options.check_complete, quiet, stop);
    result.complete = result.checked && options.check_complete;
    if (stop.stopped()) {
      return result;
    }
  }
  // The rounds' list of roots is the factor's own array (deg + 1 words): a
  // result kept with a few roots (a batch keeps thousands) gives the rest back.
  if (roots.capacity() > 2 * roots.size() + 16) {
    roots.shrink_to_fit();
  }
  result.roots = std::move(roots);
  return result;
}

}  // namespace

namespace {

// The limit, the estimate (refused above the limit, before anything is
// allocated) and what the search keeps, for a search on `workers` threads.
SearchSetup setup_search(std::span<const LONG> coefficients, LONG p,
                         const FindRootsOptions &options, int workers) {
  SearchSetup setup;
  setup.limit = memory_limit(options.memory_limit);
  setup.estimate = refuse_above_memory_limit(coefficients, p, options, workers, setup.limit);
  setup.degree = input_degree(coefficients, p);
  // Only the check, and the multiplicities of an input reduced modulo
  // x^p − x, read the reduced input: otherwise its words are the rounds'.
  setup.keep_input =
      options.check || options.check_complete || (options.multiplicities && setup.degree >= p);
  return setup;
}

}  // namespace

FindRootsResult search_polynomial(std::span<const LONG> coefficients, LONG p,
                                  const FindRootsOptions &options, int workers, SearchStop stop) {
  const SearchSetup setup = setup_search(coefficients, p, options, workers);
  // One Exec for the whole call, its pool entered once, and only where the
  // search can use it: an input of degree at most kSerialSearchMaxDegree
  // leaves a factor no larger.
  FindRootsResult result;
  with_exec(setup.degree > kSerialSearchMaxDegree ? workers : 1, [&](const Exec &ex) {
    result = search_on(coefficients, p, options, setup, ex, stop);
  });
  return result;
}

FindRootsResult search_polynomial_on(const Exec &ex, std::span<const LONG> coefficients, LONG p,
                                     const FindRootsOptions &options, int workers,
                                     SearchStop stop) {
  return search_on(coefficients, p, options, setup_search(coefficients, p, options, workers), ex,
                   stop);
}

}  // namespace api_detail

FindRootsResult find_roots(std::span<const LONG> coefficients, LONG p,
                           const FindRootsOptions &options) {
  api_detail::validate_workers(options.workers);
  api_detail::CallScope scope(options);
  FindRootsResult result = api_detail::search_polynomial(coefficients, p, options, options.workers,
                                                         {scope, true});
  scope.rethrow();
  return result;
}

}  // namespace graeffe
