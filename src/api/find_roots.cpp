// find_roots: the rounds on a validated factor, the classical finish of what
// they leave, and the check by evaluation; the generator, the report sink and
// the call lock held for the duration of a call.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "detail.h"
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

// The rounds end with this line when the factor left has no zero of its
// Graeffe transform on the grid, that is no root in Z/pZ at all.
constexpr char kNoRootsLine[] = "No roots\n";

// Roots per block of the check.
constexpr std::size_t kCheckBlock = 256;

std::mutex &call_lock() {
  static std::mutex lock;
  return lock;
}

// The generator as the drivers seed it, the caller's state back afterwards.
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

// The report sink for one call: forwards each line to the progress callback
// (one at a time: workers may report at once) and notes the rounds' "No
// roots" end. An exception from the callback is kept for the caller, since
// it cannot pass through the library; later lines are dropped.
class ReportForwarder {
 public:
  explicit ReportForwarder(const ProgressCallback &progress)
      : progress_(progress), previous_(currentreportsink()) {
    setreportsink(&ReportForwarder::receive, this);
  }
  ~ReportForwarder() { restorereportsink(previous_); }
  ReportForwarder(const ReportForwarder &) = delete;
  ReportForwarder &operator=(const ReportForwarder &) = delete;

  bool saw_no_roots() const { return no_roots_; }
  void rethrow() const {
    if (error_) {
      std::rethrow_exception(error_);
    }
  }

 private:
  static void receive(const char *text, void *context) {
    auto *self = static_cast<ReportForwarder *>(context);
    const std::lock_guard<std::mutex> hold(self->lock_);
    if (std::strcmp(text, kNoRootsLine) == 0) {
      self->no_roots_ = true;
    }
    if (!self->progress_ || self->error_) {
      return;
    }
    try {
      self->progress_(text);
    } catch (...) {
      self->error_ = std::current_exception();
    }
  }

  const ProgressCallback &progress_;
  const ReportTarget previous_;  // the sink in force before the call
  std::mutex lock_;
  bool no_roots_ = false;
  std::exception_ptr error_;
};

// Runs body on a pool of `workers` threads, or on this thread for one.
template <class Body>
void on_workers(int workers, Body &&body) {
  if (workers > 1) {
    run_with_workers(workers, body);
  } else {
    body();
  }
}

// The distinct roots of the monic q of degree e >= 1 with q(0) != 0, by the
// classical finder (which also takes repeated roots).
Poly classical_roots(Poly q, LONG e, LONG p) {
  Poly R(static_cast<std::size_t>(e)), W(3 * static_cast<std::size_t>(e));
  const int count = polroots64s(q.data(), static_cast<int>(e), R.data(), W.data(), p);
  R.resize(static_cast<std::size_t>(count));
  return R;
}

// The roots the rounds find in the monic g of degree e >= 2 with g(0) != 0,
// and the factor they leave, q = g / ∏(x − r) (the lean rounds check that the
// division is exact).
struct RoundsOutcome {
  Poly found;
  Poly rest;  // monic, degree e − found.size()
};

RoundsOutcome graeffe_rounds(const Poly &g, LONG e, LONG p, int workers) {
  LeanRoundsOutcome lean;
  on_workers(workers, [&] {
    lean = lean_rounds(std::span<const LONG>(g.data(), static_cast<std::size_t>(e) + 1), p, workers);
  });
  return {std::move(lean.found), std::move(lean.rest)};
}

// f(x) for the points X[0 … n − 1], by Horner's rule with four points per
// pass over f (four independent product chains); into Y.
void horner_block(const Poly &f, const LONG *X, LONG *Y, std::size_t n, LONG p, recint R) {
  constexpr std::size_t kLanes = 4;
  for (std::size_t i = 0; i < n; i += kLanes) {
    const std::size_t lanes = std::min(kLanes, n - i);
    LONG acc[kLanes] = {0, 0, 0, 0};
    UINT64 x[kLanes] = {0, 0, 0, 0};
    for (std::size_t l = 0; l < lanes; l++) {
      x[l] = static_cast<UINT64>(X[i + l]);
    }
    for (std::size_t c = f.size(); c-- > 0;) {
      for (std::size_t l = 0; l < kLanes; l++) {
        acc[l] = add64s(static_cast<LONG>(mulrec64(static_cast<UINT64>(acc[l]), x[l], R)), f[c], p);
      }
    }
    std::copy_n(acc, lanes, Y + i);
  }
}

// Throws std::runtime_error unless f(r) = 0 for every root; the blocks of
// roots run on the workers.
void check_roots(const Poly &f, const Poly &roots, LONG p, int workers) {
  const recint R = recip1(static_cast<UINT64>(p));
  Poly values(roots.size());
  if (workers == 1) {
    horner_block(f, roots.data(), values.data(), roots.size(), p, R);
  } else {
    run_with_workers(workers, [&] {
      TaskGroup tasks;
      for (std::size_t start = 0; start < roots.size(); start += kCheckBlock) {
        const std::size_t n = std::min(kCheckBlock, roots.size() - start);
        tasks.spawn([&, start, n] {
          horner_block(f, roots.data() + start, values.data() + start, n, p, R);
        });
      }
      tasks.sync();
    });
  }
  for (std::size_t i = 0; i < roots.size(); i++) {
    if (values[i] != 0) {
      char line[160];
      std::snprintf(line, sizeof line, "check failed: f(%lld) = %lld, not 0", roots[i], values[i]);
      throw std::runtime_error(line);
    }
  }
}

// The roots of the prepared factor by the planned method; fills the
// unresolved part of the result.
Poly search(const api_detail::PreparedInput &in, LONG p, int workers,
            const ReportForwarder &forwarder, FindRootsResult *result) {
  const Poly &g = in.factor;
  const LONG e = in.plan.search_degree;
  switch (in.plan.method) {
    case RootMethod::kDirect:
      return e == 1 ? Poly{neg64s(g[0], p)} : Poly{};
    case RootMethod::kClassical:
      return classical_roots(g, e, p);
    case RootMethod::kGraeffe:
      break;
  }
  RoundsOutcome rounds = graeffe_rounds(g, e, p, workers);
  const LONG left = static_cast<LONG>(rounds.rest.size()) - 1;
  if (left >= 1) {
    if (left <= kClassicalFinishDegree) {
      const Poly more = classical_roots(std::move(rounds.rest), left, p);
      rounds.found.insert(rounds.found.end(), more.begin(), more.end());
    } else if (!forwarder.saw_no_roots()) {
      // The rounds stopped without progress: the roots of the rest are all
      // repeated (a simple root escapes that many rounds with a chance below
      // 2^-32), so it holds at most half its degree of them.
      result->unresolved_degree = left;
      result->missing = left / 2;
    }
  }
  return std::move(rounds.found);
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
  return static_cast<LONG>(sysconf(_SC_PHYS_PAGES)) * static_cast<LONG>(sysconf(_SC_PAGE_SIZE));
}

// Throws std::invalid_argument when the rounds for the input's degree would
// need more memory than the limit, before anything is allocated.
void refuse_above_memory_limit(std::span<const LONG> coefficients, LONG p,
                               const FindRootsOptions &options) {
  validateprime64s(p);
  const LONG degree = api_detail::input_degree(coefficients, p);
  if (degree > kFindRootsMaxDegree) {
    return;  // refused by the validation, with its own message
  }
  const LONG need = find_roots_memory_bytes(degree, p, options.check);
  const LONG limit = memory_limit(options.memory_limit);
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

LONG find_roots_memory_bytes(LONG degree, LONG p, bool check) {
  // The factor searched, and the reduced input when the check needs it. The
  // rounds are sized for the degree only where p supports them.
  const LONG rounds = degree <= graeffe_degree_limit(p) ? lean_rounds_bytes(degree, p) : 0;
  return rounds + 8 * (check ? 2 : 1) * (std::max<LONG>(degree, 0) + 1);
}

FindRootsResult find_roots(std::span<const LONG> coefficients, LONG p,
                           const FindRootsOptions &options) {
  if (options.workers < 1 || options.workers > kFindRootsMaxWorkers) {
    throw std::invalid_argument("workers must be from 1 to " +
                                std::to_string(kFindRootsMaxWorkers) + ", not " +
                                std::to_string(options.workers));
  }
  refuse_above_memory_limit(coefficients, p, options);
  api_detail::PreparedInput in = api_detail::prepare_input(coefficients, p);
  if (!options.check) {
    std::vector<LONG>().swap(in.f);  // only the check reads it: its words are free for the rounds
  }
  FindRootsResult result;
  result.plan = in.plan;

  const std::lock_guard<std::mutex> hold(call_lock());
  Poly roots;
  {
    const SeededGenerator generator;
    ReportForwarder forwarder(options.progress);
    if (in.plan.method == RootMethod::kGraeffe) {
      report("find_roots: degree %lld, peak memory about %.1f MiB\n", in.plan.search_degree,
             static_cast<double>(
                 find_roots_memory_bytes(in.plan.search_degree, p, options.check)) /
                 1048576.0);
    }
    roots = search(in, p, options.workers, forwarder, &result);
    forwarder.rethrow();
  }
  if (in.plan.zero_multiplicity > 0) {
    roots.push_back(0);
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  if (options.check) {
    check_roots(in.f, roots, p, options.workers);
    result.checked = true;
  }
  result.roots = std::move(roots);
  return result;
}

}  // namespace graeffe
