// find_roots_batch: the polynomials of a batch spread over one pool, each
// small one searched whole on one worker, the large ones on the whole pool,
// one entry per polynomial in input order.
#include "graeffe/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "detail.h"
#include "graeffe/classic/parallel.h"

namespace graeffe {

namespace {

// Asks the call's cancel callback between two searches at most once every
// kBatchCancelPollSeconds (the callback may cost as much as a small search:
// the Python binding's takes the interpreter lock).
class PollClock {
 public:
  explicit PollClock(api_detail::CallScope &scope) : scope_(scope), last_(now()) {}

  // Whether the call has stopped, asking the callback when it is due.
  bool stopped() {
    std::int64_t last = last_.load(std::memory_order_relaxed);
    const std::int64_t t = now();
    if (t - last >= kInterval && last_.compare_exchange_strong(last, t)) {
      return scope_.poll();
    }
    return scope_.stopped();
  }

 private:
  static std::int64_t now() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
  }
  static constexpr std::int64_t kInterval =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(kBatchCancelPollSeconds))
          .count();

  api_detail::CallScope &scope_;
  std::atomic<std::int64_t> last_;
};

// The batch over polynomial(i) and prime(i), i < count.
template <class Polynomial, class Prime>
std::vector<FindRootsBatchEntry> search_batch(std::size_t count, Polynomial polynomial, Prime prime,
                                              const FindRootsOptions &options) {
  api_detail::validate_workers(options.workers);
  const int workers = options.workers;
  const bool checking = options.check || options.check_complete;
  std::vector<FindRootsBatchEntry> entries(count);
  api_detail::CallScope scope(options);

  // The polynomial's entry from one search on ex (estimated for `pool`
  // workers).
  const auto search = [&](std::size_t i, const Exec &ex, int pool, bool ask_callback) {
    FindRootsBatchEntry &entry = entries[i];
    try {
      entry.result = api_detail::search_polynomial_on(ex, polynomial(i), prime(i), options, pool,
                                                      {scope, ask_callback});
    } catch (const std::exception &e) {
      entry.error = std::current_exception();
      entry.message = e.what();
    } catch (...) {
      entry.error = std::current_exception();
      entry.message = "unknown exception";
    }
  };

  // Searched alone on one worker while others run: small enough, and its
  // peak memory fits the limit as many times as there are workers. Its size
  // bounds its degree; a prime the estimate refuses is refused by its search.
  const LONG limit = api_detail::memory_limit(options.memory_limit);
  const auto spread = [&](std::size_t i) {
    const LONG degree = static_cast<LONG>(polynomial(i).size()) - 1;
    if (degree > kBatchSerialSearchMaxDegree) {
      return false;
    }
    try {
      return find_roots_memory_bytes(std::max<LONG>(degree, 0), prime(i), checking, 1,
                                     options.multiplicities) <=
             limit / workers;
    } catch (const std::invalid_argument &) {
      return true;
    }
  };
  std::vector<std::size_t> small, large;
  for (std::size_t i = 0; i < count; i++) {
    (spread(i) ? small : large).push_back(i);
  }

  // One pool for the whole batch: the small searches spread over it, each
  // serial on its worker, then the large ones each on the whole pool.
  PollClock clock(scope);
  with_exec(workers, [&](const Exec &ex) {
    if (!scope.poll()) {
      ex.each_isolated(static_cast<LONG>(small.size()), [&](LONG k) {
        if (!clock.stopped()) {
          search(small[static_cast<std::size_t>(k)], Exec::serial(), 1, false);
        }
      });
    }
    for (std::size_t k = 0; k < large.size() && !scope.poll(); k++) {
      search(large[k], ex, workers, true);
    }
  });
  scope.rethrow();
  return entries;
}

}  // namespace

std::vector<FindRootsBatchEntry> find_roots_batch(
    std::span<const std::span<const LONG>> polynomials, LONG p, const FindRootsOptions &options) {
  return search_batch(
      polynomials.size(), [&](std::size_t i) { return polynomials[i]; },
      [p](std::size_t) { return p; }, options);
}

std::vector<FindRootsBatchEntry> find_roots_batch(
    std::span<const std::span<const LONG>> polynomials, std::span<const LONG> primes,
    const FindRootsOptions &options) {
  if (primes.size() != polynomials.size()) {
    throw std::invalid_argument("find_roots_batch: " + std::to_string(primes.size()) +
                                " primes for " + std::to_string(polynomials.size()) +
                                " polynomials");
  }
  return search_batch(
      polynomials.size(), [&](std::size_t i) { return polynomials[i]; },
      [&](std::size_t i) { return primes[i]; }, options);
}

std::vector<FindRootsBatchEntry> find_roots_batch(std::span<const LONG> coefficients,
                                                  std::span<const LONG> offsets, LONG p,
                                                  const FindRootsOptions &options) {
  for (std::size_t i = 0; i < offsets.size(); i++) {
    const LONG lower = i == 0 ? 0 : offsets[i - 1];
    if (offsets[i] < lower || offsets[i] > static_cast<LONG>(coefficients.size())) {
      throw std::invalid_argument(
          "find_roots_batch: offsets[" + std::to_string(i) + "] = " + std::to_string(offsets[i]) +
          " is not within [" + std::to_string(lower) + ", " +
          std::to_string(coefficients.size()) + "]: the offsets must be non-decreasing positions "
          "within the coefficients");
    }
  }
  const std::size_t count = offsets.empty() ? 0 : offsets.size() - 1;
  return search_batch(
      count,
      [&](std::size_t i) {
        return coefficients.subspan(static_cast<std::size_t>(offsets[i]),
                                    static_cast<std::size_t>(offsets[i + 1] - offsets[i]));
      },
      [p](std::size_t) { return p; }, options);
}

}  // namespace graeffe
