// What validation hands to the root search: the plan and the polynomials.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <span>
#include <vector>

#include "graeffe/classic/exec.h"
#include "graeffe/classic/vec.h"
#include "graeffe/find_roots.h"
#include "internal/memory_limit.h"

namespace graeffe::api_detail {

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

struct PreparedInput {
  FindRootsPlan plan;
  std::vector<LONG> f;       // the input reduced mod p, degree plan.degree
  std::vector<LONG> factor;  // monic, factor[0] != 0, degree plan.search_degree
};

// The degree of the input reduced mod p (−1 for the zero polynomial).
LONG input_degree(std::span<const LONG> coefficients, LONG p);

// f reduced modulo x^p − x when deg f >= p (x^i → x^(i − (p − 1)) for i >= p,
// from the top down), which keeps its value at every point of Z/pZ; zero
// leading coefficients dropped (f empty when it was a multiple of x^p − x).
// Keeps f(0), and the words above p are freed.
void reduce_modulo_field_polynomial(std::vector<LONG> &f, LONG p);

// f(x_i) for every point (in [0, p), any order), as the check takes them: up
// to kEvaluateLeafPoints points by Horner's rule on f; more in blocks of
// about deg f / 4 points (at least 4096), each by f modulo the block's
// product of linear factors (Horner's rule in x^b over pieces of b
// coefficients, b the block's size, one division of 2b coefficients by the
// product a step) and a multipoint evaluation of that remainder of degree
// below b. So it holds O(b) words, where one product tree over all the
// points would hold about 30 words a coefficient.
std::vector<LONG> evaluate_for_check(const std::vector<LONG> &f, std::span<const LONG> points, LONG p);

// Validates the input (the rules of plan_find_roots) and prepares the factor
// to search, its passes over the coefficients on ex (the same words for any
// Exec). Without keep_input, f is left empty (its words become the factor's
// when there is no zero root). Throws std::invalid_argument.
PreparedInput prepare_input(std::span<const LONG> coefficients, LONG p, const Exec &ex,
                            bool keep_input = true);

// The exponent of (x − roots[i]) in f for each i: f of degree >= 1 over the
// odd prime p with f(0) != 0, roots its distinct roots in Z/pZ, all of them
// (any order). Evaluations and exact divisions (on ex's pool, if any, with
// the same result), then the square-free decomposition for what
// is left after kMultiplicityDivisionLevels levels. Throws
// std::runtime_error when a product of the roots does not divide f.
std::vector<LONG> root_multiplicities(std::span<const LONG> f, std::span<const LONG> roots, LONG p,
                                      const Exec &ex);

// The exponent of x + 1 in f over Z/2Z (f non-zero, coefficients 0 or 1).
LONG multiplicity_of_one_mod_2(std::span<const LONG> f);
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
// the generator seeded for the search on this thread: one pool of `workers`
// entered for the whole search (none when the input is too small to use it).
// Throws as find_roots; after a stop returns what it has (the caller
// rethrows through the scope).
FindRootsResult search_polynomial(std::span<const LONG> coefficients, LONG p,
                                  const FindRootsOptions &options, int workers, SearchStop stop);
// The same on ex, which the caller has entered (the batch's one pool);
// `workers` sizes the memory estimate.
FindRootsResult search_polynomial_on(const Exec &ex, std::span<const LONG> coefficients, LONG p,
                                     const FindRootsOptions &options, int workers,
                                     SearchStop stop);

// Throws std::invalid_argument unless 1 <= workers <= kFindRootsMaxWorkers.
void validate_workers(int workers);

}  // namespace graeffe::api_detail
