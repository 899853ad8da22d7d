// Many polynomials in one call: find_roots on each, with one validation of
// the options, one pool of workers and the transform tables shared, for the
// thousands of small polynomials of modular algorithms and decoders.
//
// Each polynomial of degree at most kBatchSerialSearchMaxDegree is searched
// whole on one worker, many at the same time; a larger one, or one whose
// memory estimate times the worker count is above the limit, afterwards on
// the whole pool, one at a time. The results come back in input order, the
// same for every worker count and the same as find_roots on each.
//
// A polynomial find_roots would refuse, or whose check fails, does not stop
// the batch: its entry holds the exception find_roots would have thrown.
// Only what concerns the whole call throws: a worker count outside
// 1 … kFindRootsMaxWorkers, a malformed layout (offsets, primes), the cancel
// callback (FindRootsCancelled, or its own exception) and the progress
// callback's exception. find_roots.h's rule on threads holds: no other
// library routine may run in another thread during a call.
//
// options.progress receives every search's report lines (one at a time;
// searches running together interleave). options.cancel is asked before the
// searches, between them at most once every kBatchCancelPollSeconds, and at
// the round boundaries of the searches on the whole pool; it may be called
// from any worker thread, one at a time.
#pragma once

#include <exception>
#include <span>
#include <string>
#include <vector>

#include "graeffe/find_roots.h"

namespace graeffe {

// Polynomials up to this degree are searched on one worker each, many at the
// same time; above, one at a time on the pool, where a single search starts
// to gain on its workers (bench/RESULTS.md, "Batch: where one search takes
// the whole pool").
inline constexpr LONG kBatchSerialSearchMaxDegree = 65535;
// The cancel callback is asked between the searches at most this often.
inline constexpr double kBatchCancelPollSeconds = 0.01;

// One polynomial's outcome: its result, or what find_roots would have thrown.
struct FindRootsBatchEntry {
  FindRootsResult result;    // the roots and plan when ok(), else empty
  std::exception_ptr error;  // null when ok()
  std::string message;       // error's what(), empty when ok()
  bool ok() const { return !error; }
};

// The roots of each polynomial (a span of its coefficients, constant term
// first, as find_roots takes them) modulo p, in input order.
std::vector<FindRootsBatchEntry> find_roots_batch(
    std::span<const std::span<const LONG>> polynomials, LONG p,
    const FindRootsOptions &options = {});

// The same with a prime for each polynomial (primes.size() must equal
// polynomials.size(): std::invalid_argument otherwise).
std::vector<FindRootsBatchEntry> find_roots_batch(
    std::span<const std::span<const LONG>> polynomials, std::span<const LONG> primes,
    const FindRootsOptions &options = {});

// The same on one flat array: polynomial i is
// coefficients[offsets[i] … offsets[i + 1] − 1], so offsets holds count + 1
// non-decreasing positions within the array (std::invalid_argument
// otherwise; no offsets at all is an empty batch).
std::vector<FindRootsBatchEntry> find_roots_batch(std::span<const LONG> coefficients,
                                                  std::span<const LONG> offsets, LONG p,
                                                  const FindRootsOptions &options = {});

}  // namespace graeffe
