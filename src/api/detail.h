// What validation hands to the root search: the plan and the polynomials.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <span>
#include <vector>

#include "graeffe/find_roots.h"
#include "graeffe/vec.h"

namespace graeffe::api_detail {

struct PreparedInput {
  FindRootsPlan plan;
  std::vector<LONG> f;       // the input reduced mod p, degree plan.degree
  std::vector<LONG> factor;  // monic, factor[0] != 0, degree plan.search_degree
};

// The degree of the input reduced mod p (−1 for the zero polynomial).
LONG input_degree(std::span<const LONG> coefficients, LONG p);

// Validates the input (the rules of plan_find_roots) and prepares the factor
// to search, its passes over the coefficients on a pool of `workers` (the
// same words for any count). Without keep_input, f is left empty (its words
// become the factor's when there is no zero root). Throws
// std::invalid_argument.
PreparedInput prepare_input(std::span<const LONG> coefficients, LONG p, int workers = 1,
                            bool keep_input = true);

// What a call holds for its duration, for one polynomial (find_roots) or many
// (find_roots_batch): the process-wide call lock, failed allocations as
// std::bad_alloc, the report lines forwarded to the progress callback (or
// discarded unformatted when there is none) and the cancellation state. The
// searches of a batch share one scope from several threads: the forwarding
// and the cancel callback are serialised, the stop flag is atomic.
class CallScope {
 public:
  explicit CallScope(const FindRootsOptions &options);
  ~CallScope();
  CallScope(const CallScope &) = delete;
  CallScope &operator=(const CallScope &) = delete;

  // Asks the cancel callback (one thread at a time) unless the call has
  // stopped already; whether the call stops here and from now on.
  bool poll();
  // Whether the call has stopped: the cancel callback said so or threw, or
  // the progress callback threw. Only reads the flag.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // The progress callback's exception, else the cancel callback's, else
  // FindRootsCancelled when the call stopped; nothing otherwise.
  void rethrow() const;

 private:
  static void receive(const char *text, void *context);

  const std::lock_guard<std::mutex> hold_;
  const AllocationFailureThrows throwing_;
  const ProgressCallback &progress_;
  const CancelCallback &cancel_;
  const ReportTarget previous_;  // the sink in force before the call
  std::mutex lock_;              // held while a callback runs
  std::atomic<bool> stopped_{false};
  std::exception_ptr progress_error_, cancel_error_;
};

// How one search polls its call: the rounds' boundaries ask the cancel
// callback (a single call), or only read the stop flag (a search among many,
// whose batch asks the callback between searches).
struct SearchStop {
  CallScope &scope;
  bool ask_callback;
  bool poll() { return ask_callback ? scope.poll() : scope.stopped(); }
  bool stopped() const { return scope.stopped(); }
};

// find_roots on one polynomial inside a call's scope, on `workers` threads
// (options.workers is not read: a batch runs its small searches on one each),
// the generator seeded for the search on this thread. Throws as find_roots;
// after a stop returns what it has (the caller rethrows through the scope).
FindRootsResult search_polynomial(std::span<const LONG> coefficients, LONG p,
                                  const FindRootsOptions &options, int workers, SearchStop stop);

// Throws std::invalid_argument unless 1 <= workers <= kFindRootsMaxWorkers.
void validate_workers(int workers);

// The bytes a call may use: the option, else GRAEFFE_MEMORY_LIMIT, else the
// physical memory.
LONG memory_limit(LONG option);

}  // namespace graeffe::api_detail
