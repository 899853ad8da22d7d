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
#include <vector>

#include <oneapi/tbb/parallel_sort.h>
#include <unistd.h>

#include "detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/classical.h"
#include "graeffe/fastpoly.h"
#include "graeffe/find_roots.h"
#include "graeffe/lean.h"
#include "graeffe/parallel.h"
#include "graeffe/roots.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

using Poly = std::vector<LONG>;

// The generator of this thread as the drivers seed it, its state back
// afterwards: every search draws the same shifts, whichever thread runs it
// and whatever ran there before.
class SeededGenerator {
 public:
  SeededGenerator() : seed_(seed), mult_(mult) {
    seed = kSplitSeed;
    mult = kSplitMult;
  }
  ~SeededGenerator() {
    seed = seed_;
    mult = mult_;
  }
  SeededGenerator(const SeededGenerator &) = delete;
  SeededGenerator &operator=(const SeededGenerator &) = delete;

 private:
  UINT64 seed_, mult_;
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
// region, polled for cancellation once per round; a cancelled search drops
// the outcome. g's words become the rounds' list.
LeanRoundsOutcome graeffe_rounds(Poly &&g, LONG p, int workers, api_detail::SearchStop &stop) {
  LeanRoundsOutcome rounds;
  on_workers(workers, [&] {
    rounds = lean_rounds(std::move(g), p, workers, [&] { return stop.poll(); },
                         kFinishedStalledRounds);
  });
  return rounds;
}

// Throws std::runtime_error unless f(r) = 0 for every root (by multipoint
// evaluation) and, when complete is asked, the roots are as many as
// deg gcd(f, x^p − x), the number of distinct roots of f in Z/pZ.
void check_roots(const Poly &f, const Poly &roots, LONG p, bool complete) {
  const Poly values = multipoint_evaluate(f, roots, p);
  for (std::size_t i = 0; i < roots.size(); i++) {
    if (values[i] != 0) {
      char line[160];
      std::snprintf(line, sizeof line, "check failed: f(%lld) = %lld, not 0", roots[i], values[i]);
      throw std::runtime_error(line);
    }
  }
  if (complete && f.size() > 1) {
    const LONG expected = count_distinct_roots(f, p);
    if (expected != static_cast<LONG>(roots.size())) {
      throw std::runtime_error("check failed: f has " + std::to_string(expected) +
                               " distinct roots in Z/pZ, " + std::to_string(roots.size()) +
                               " were found");
    }
  }
}

// Sorts v (values below 2^63) on the pool: by the top bits of v_i − min
// into about n/1024 buckets (counted and scattered in pieces into a second
// array), then each bucket on its own, sorted and copied back while it is in
// cache. A list whose largest bucket holds more than an eighth of it (values
// in clusters) goes to the general parallel sort instead.
void sort_on_pool(std::vector<LONG> &v) {
  const LONG n = static_cast<LONG>(v.size());
  LONG *const V = v.data();
  const LONG length = range_length(n);
  const LONG pieces = (n + length - 1) / length;
  if (pieces < 2) {
    std::sort(v.begin(), v.end());
    return;
  }
  std::vector<LONG> low(static_cast<std::size_t>(pieces)), high(low.size());
  for_ranges(n, length, [&](LONG o, LONG count) {
    const auto [a, b] = std::minmax_element(V + o, V + o + count);
    low[static_cast<std::size_t>(o / length)] = *a;
    high[static_cast<std::size_t>(o / length)] = *b;
  });
  const LONG least = *std::min_element(low.begin(), low.end());
  const UINT64 span = static_cast<UINT64>(*std::max_element(high.begin(), high.end()) - least);
  int bucket_bits = 1;
  while (bucket_bits < 16 && (LONG{1024} << bucket_bits) < n) {
    bucket_bits++;
  }
  const int span_bits = span == 0 ? 0 : 64 - __builtin_clzll(span);
  const int shift = std::max(span_bits - bucket_bits, 0);
  const LONG buckets = static_cast<LONG>(span >> shift) + 1;
  // counts[b·buckets + k]: the values of piece b in bucket k, then where
  // they go.
  std::vector<LONG> counts(static_cast<std::size_t>(pieces * buckets));
  const auto bucket = [=](LONG x) { return static_cast<LONG>(static_cast<UINT64>(x - least) >> shift); };
  for_ranges(n, length, [&](LONG o, LONG count) {
    LONG *const c = counts.data() + o / length * buckets;
    for (LONG i = o; i < o + count; i++) {
      c[bucket(V[i])]++;
    }
  });
  std::vector<LONG> starts(static_cast<std::size_t>(buckets) + 1);
  LONG total = 0, largest = 0;
  for (LONG k = 0; k < buckets; k++) {
    starts[static_cast<std::size_t>(k)] = total;
    for (LONG b = 0; b < pieces; b++) {
      const LONG c = counts[static_cast<std::size_t>(b * buckets + k)];
      counts[static_cast<std::size_t>(b * buckets + k)] = total;
      total += c;
    }
    largest = std::max(largest, total - starts[static_cast<std::size_t>(k)]);
  }
  starts[static_cast<std::size_t>(buckets)] = total;
  if (largest > n / 8) {
    tbb::parallel_sort(v.begin(), v.end());
    return;
  }
  const AllocationFailureThrows throwing;
  const WorkArray scattered(n);
  LONG *const S = scattered;
  for_ranges(n, length, [&](LONG o, LONG count) {
    LONG *const next = counts.data() + o / length * buckets;
    for (LONG i = o; i < o + count; i++) {
      S[next[bucket(V[i])]++] = V[i];
    }
  });
  const LONG group = std::max<LONG>(buckets / (pieces * 4), 1);
  for_ranges(buckets, group, [&](LONG k0, LONG count) {
    for (LONG k = k0; k < k0 + count; k++) {
      const LONG a = starts[static_cast<std::size_t>(k)], b = starts[static_cast<std::size_t>(k + 1)];
      std::sort(S + a, S + b);
      std::copy(S + a, S + b, V + a);
    }
  });
}

// serial(g, p) on this thread for one worker, else parallel(g, p) on a pool.
using AnyPrimeRoots = std::vector<LONG> (*)(std::span<const LONG>, LONG);
Poly any_prime_roots(int workers, AnyPrimeRoots serial, AnyPrimeRoots parallel, const Poly &g,
                     LONG p) {
  Poly roots;
  on_workers(workers, [&] { roots = (workers > 1 ? parallel : serial)(g, p); });
  return roots;
}

// The distinct roots of the monic g of degree e >= 1 with g(0) != 0, by the
// method the rule gives for its degree; a factor the rounds leave with roots
// (all repeated) goes on through its square-free part.
Poly search_factor(Poly g, LONG e, RootMethod method, LONG p, int workers,
                   api_detail::SearchStop &stop) {
  switch (method) {
    case RootMethod::kDirect:
      return e == 1 ? Poly{neg64s(g[0], p)} : Poly{};
    case RootMethod::kClassical:
      return classical_roots(g, e, p);
    case RootMethod::kSplitting:
      return any_prime_roots(workers, roots_by_splitting, roots_by_splitting_par, g, p);
    case RootMethod::kEvaluation:
      return any_prime_roots(workers, roots_by_evaluation, roots_by_evaluation_par, g, p);
    case RootMethod::kGraeffe:
      break;
  }
  LeanRoundsOutcome rounds = graeffe_rounds(std::move(g), p, workers, stop);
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
      more = classical_roots(std::move(rounds.rest), left, p);
    } else {
      // The square-free search that follows is one more round boundary.
      if (stop.poll()) {
        return {};
      }
      Poly part = poly_squarefree_part(rounds.rest, p);
      const LONG d = static_cast<LONG>(part.size()) - 1;
      // A square-free rest (simple roots escaped) is split rather than rerun.
      const RootMethod next = d == left ? RootMethod::kSplitting : choose_root_method(d, p);
      more = search_factor(std::move(part), d, next, p, workers, stop);
    }
    rounds.found.insert(rounds.found.end(), more.begin(), more.end());
  }
  return std::move(rounds.found);
}

// The peak bytes of the splitting or the evaluation where the strategy takes
// one of them for the degree (which a reduction modulo x^p − x keeps below
// p), else 0.
LONG any_prime_search_bytes(LONG degree, LONG p, int workers) {
  const LONG e = std::min(degree, p - 1);
  switch (choose_root_method(e, p)) {
    case RootMethod::kSplitting:
      return roots_by_splitting_bytes(e, p, workers);
    case RootMethod::kEvaluation:
      return roots_by_evaluation_bytes(e, p, workers);
    default:
      return 0;
  }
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
Poly roots_through_gcd(const Poly &g, LONG e, LONG p, int workers, api_detail::SearchStop &stop) {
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
  return search_factor(std::move(r), d, choose_root_method(d, p), p, workers, stop);
}

// Throws std::invalid_argument when the rounds for the input's degree would
// need more memory than the limit, before anything is allocated.
void refuse_above_memory_limit(std::span<const LONG> coefficients, LONG p, bool checking,
                               int workers, LONG memory_limit_option) {
  validateprime64s(p);
  const LONG degree = api_detail::input_degree(coefficients, p);
  if (degree > kFindRootsMaxDegree) {
    return;  // refused by the validation, with its own message
  }
  const LONG need = find_roots_memory_bytes(degree, p, checking, workers);
  const LONG limit = api_detail::memory_limit(memory_limit_option);
  if (need > limit) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "degree %lld needs about %lld bytes (%.2f GiB) of memory, above the limit of "
                  "%lld bytes (%.2f GiB)",
                  degree, need, static_cast<double>(need) / 1073741824.0, limit,
                  static_cast<double>(limit) / 1073741824.0);
    throw std::invalid_argument(line);
  }
}

}  // namespace

LONG find_roots_memory_bytes(LONG degree, LONG p, bool check, int workers) {
  // The factor searched, and the reduced input when the check needs it. The
  // rounds are sized for the degree only where p supports them.
  const LONG rounds = degree <= graeffe_degree_limit(p) ? lean_rounds_bytes(degree, p) : 0;
  return std::max(rounds, any_prime_search_bytes(degree, p, workers)) +
         8 * (check ? 2 : 1) * (std::max<LONG>(degree, 0) + 1);
}

namespace api_detail {

std::mutex &call_lock() {
  static std::mutex lock;
  return lock;
}

CallScope::CallScope(const FindRootsOptions &options)
    : hold_(call_lock()),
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

// The bytes a call may use: the option, else GRAEFFE_MEMORY_LIMIT, else the
// physical memory.
LONG memory_limit(LONG option) {
  if (option > 0) {
    return option;
  }
  if (const char *text = std::getenv("GRAEFFE_MEMORY_LIMIT"); text != nullptr && *text != 0) {
    char *end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end == 0 && value > 0) {
      return value;
    }
  }
  // Asked once: each query is a system call, a tenth of a small search.
  static const LONG physical =
      static_cast<LONG>(sysconf(_SC_PHYS_PAGES)) * static_cast<LONG>(sysconf(_SC_PAGE_SIZE));
  return physical;
}

FindRootsResult search_polynomial(std::span<const LONG> coefficients, LONG p,
                                  const FindRootsOptions &options, int workers, SearchStop stop) {
  const bool checking = options.check || options.check_complete;
  refuse_above_memory_limit(coefficients, p, checking, workers, options.memory_limit);
  // Only the check reads the reduced input: without it, its words are the rounds'.
  PreparedInput in = prepare_input(coefficients, p, workers, checking);
  FindRootsResult result;
  result.plan = in.plan;
  if (in.plan.search_degree <= kSerialSearchMaxDegree) {
    workers = 1;  // a pool costs more than it saves here
  }
  Poly roots;
  {
    const SeededGenerator generator;
    if (in.plan.method == RootMethod::kGraeffe && options.progress) {
      report("find_roots: degree %lld, peak memory about %.1f MiB\n", in.plan.search_degree,
             static_cast<double>(
                 find_roots_memory_bytes(in.plan.search_degree, p, checking, workers)) /
                 1048576.0);
    }
    const LONG e = in.plan.search_degree;
    roots = reduce_to_roots_first(in.plan.method, e)
                ? roots_through_gcd(in.factor, e, p, workers, stop)
                : search_factor(std::move(in.factor), e, in.plan.method, p, workers, stop);
  }
  if (stop.stopped()) {
    return result;
  }
  if (in.plan.zero_multiplicity > 0) {
    roots.push_back(0);
  }
  // Sorted on the pool: at degree 2^22 a serial sort took 7% of the search.
  on_workers(workers, [&] { workers > 1 ? sort_on_pool(roots) : std::sort(roots.begin(), roots.end()); });
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  if (checking) {
    check_roots(in.f, roots, p, options.check_complete);
    result.checked = true;
    result.complete = options.check_complete;
  }
  // The rounds' list of roots is the factor's own array (deg + 1 words): a
  // result kept with a few roots (a batch keeps thousands) gives the rest back.
  if (roots.capacity() > 2 * roots.size() + 16) {
    roots.shrink_to_fit();
  }
  result.roots = std::move(roots);
  return result;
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
