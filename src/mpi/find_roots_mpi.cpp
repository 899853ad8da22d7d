// find_roots over a communicator: the blocks checked together, gathered to
// kGatherRank, searched there by the shared-memory find_roots, and the sorted
// roots sent back in balanced blocks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "collective.h"
#include "distributed_search.h"
#include "graeffe/mpi.h"
#include "internal/memory_limit.h"

namespace graeffe::mpi {

namespace {

using mpi_detail::agree_on_failure;
using mpi_detail::Failure;
using mpi_detail::failure_of;
using mpi_detail::FailureKind;
using mpi_detail::throw_failure;

// The library's traffic on its own duplicate of the caller's communicator.
class OwnCommunicator {
 public:
  explicit OwnCommunicator(MPI_Comm comm) { MPI_Comm_dup(comm, &comm_); }
  ~OwnCommunicator() { MPI_Comm_free(&comm_); }
  OwnCommunicator(const OwnCommunicator &) = delete;
  OwnCommunicator &operator=(const OwnCommunicator &) = delete;
  MPI_Comm get() const { return comm_; }

 private:
  MPI_Comm comm_ = MPI_COMM_NULL;
};

// The bytes this rank may use, read as find_roots reads its own.
using api_detail::memory_limit;

double mebibytes(LONG bytes) { return static_cast<double>(bytes) / 1048576.0; }

std::string rank_prefix(int rank) { return "rank " + std::to_string(rank) + ": "; }

// What every rank tells the others about its arguments.
struct BlockClaim {
  LONG first = 0, size = 0, degree = 0, p = 0;
};

// The same fault, found the same way on every rank, from every rank's claim:
// ranks disagreeing on p or d, or blocks that do not tile 0 … d in order.
std::string layout_fault(const std::vector<BlockClaim> &claims) {
  LONG end = 0;
  for (std::size_t q = 0; q < claims.size(); q++) {
    const BlockClaim &c = claims[q];
    const std::string rank = rank_prefix(static_cast<int>(q));
    if (c.p != claims[0].p) {
      return rank + "p = " + std::to_string(c.p) + ", but rank 0 has p = " + std::to_string(claims[0].p);
    }
    if (c.degree != claims[0].degree) {
      return rank + "degree " + std::to_string(c.degree) + ", but rank 0 has degree " +
             std::to_string(claims[0].degree);
    }
    if (c.first != end) {
      return rank + "its block starts at coefficient " + std::to_string(c.first) +
             ", but the blocks of the ranks before it end at " + std::to_string(end);
    }
    end += c.size;
  }
  if (end != claims[0].degree + 1) {
    return "the blocks hold " + std::to_string(end) + " coefficients, but degree " +
           std::to_string(claims[0].degree) + " has " + std::to_string(claims[0].degree + 1);
  }
  return "";
}

// The index of the highest coefficient of the block that is not zero mod p,
// or −1.
LONG top_nonzero(std::span<const LONG> block, LONG first_index, LONG p) {
  for (std::size_t i = block.size(); i-- > 0;) {
    if (block[i] % p != 0) {
      return first_index + static_cast<LONG>(i);
    }
  }
  return -1;
}

// The least index of the block's words that are not zero mod p, or the
// largest LONG.
LONG lowest_nonzero(std::span<const LONG> block, LONG first_index, LONG p) {
  for (std::size_t i = 0; i < block.size(); i++) {
    if (block[i] % p != 0) {
      return first_index + static_cast<LONG>(i);
    }
  }
  return std::numeric_limits<LONG>::max();
}

// What rank kGatherRank tells every rank about the search.
struct SearchOutcome {
  LONG root_count, s, graeffe_size, bluestein_size, degree, zero_multiplicity, search_degree;
  LONG method, k, checked;
};

}  // namespace

BlockRange block_of(LONG n, int ranks, int rank) {
  // ⌊r·n/R⌋ in 128 bits: r·n overflows 64 bits for n near 2^63.
  const auto start = [&](int r) {
    return static_cast<LONG>(static_cast<__int128>(r) * n / ranks);
  };
  return {start(rank), start(rank + 1) - start(rank)};
}

namespace {

// The estimate, with or without the copy of the coefficients on kGatherRank.
LONG rank_estimate_bytes(LONG degree, LONG p, int ranks, int rank, const FindRootsOptions &options,
                         bool copies) {
  const LONG d = std::max<LONG>(degree, 0);
  const LONG slice = 8 * block_of(d, ranks, rank).size;
  if (rank != kGatherRank) {
    return slice;
  }
  return slice + (copies ? 8 * (d + 1) : 0) +
         graeffe::find_roots_memory_bytes(d, p, options.check, options.workers);
}

// The degree at or below which the search of a factor of degree e is
// gathered: the setting (gather_degree_setting on kGatherRank), else the largest whose gathered search fits
// kGatherRank's limit beside its share of the roots (found by binary search;
// the estimate grows with the degree).
LONG chosen_gather_degree(LONG setting, LONG e, LONG p, int ranks, const FindRootsOptions &options,
                          LONG gather_limit) {
  if (setting > 0) {
    return setting;
  }
  const LONG beside = 16 * ((std::max<LONG>(e, 0) + 1) / ranks + 1);
  const auto fits = [&](LONG D) {
    return rank_estimate_bytes(D, p, ranks, kGatherRank, options, true) + beside <= gather_limit;
  };
  LONG low = 0, high = std::max<LONG>(e, 0);
  if (fits(high)) {
    return high;
  }
  while (low + 1 < high) {
    const LONG middle = low + (high - low) / 2;
    (fits(middle) ? low : high) = middle;
  }
  return low;
}

// The search with the rounds spread over the ranks: the estimate weighed
// against every rank's limit, then the search.
FindRootsResult distributed(MPI_Comm comm, std::span<const LONG> local_coefficients, LONG first_index,
                            const mpi_detail::SearchShape &shape, LONG p, const FindRootsOptions &options, LONG limit,
                            LONG gather_limit, LONG gather_degree) {
  const int rank = mpi_detail::rank_of(comm), ranks = mpi_detail::size_of(comm);
  FindRootsResult result;
  throw_failure(agree_on_failure(comm, failure_of([&] {
    result.memory_bytes = mpi_detail::distributed_search_bytes(shape.e, p, ranks, rank, options, gather_degree);
    if (options.progress) {
      char line[260];
      std::snprintf(line, sizeof line,
                    "mpi find_roots: rank %d of %d: %zu coefficient%s, rounds over the ranks from degree %lld down to "
                    "%lld, peak memory about %.1f MiB (limit %.1f MiB)\n",
                    rank, ranks, local_coefficients.size(), local_coefficients.size() == 1 ? "" : "s", shape.e,
                    gather_degree, mebibytes(result.memory_bytes), mebibytes(limit));
      options.progress(line);
    }
    if (result.memory_bytes > limit) {
      throw std::invalid_argument(
          mpi_detail::above_limit(rank_prefix(rank) + "searching degree " + std::to_string(shape.top), result.memory_bytes, limit) +
          " (the rounds spread over " + std::to_string(ranks) + " ranks)");
    }
  })));
  mpi_detail::DistributedOutcome found = mpi_detail::distributed_find_roots(
      comm, local_coefficients, first_index, shape, p, options, limit, gather_limit, gather_degree);
  result.roots = std::move(found.roots);
  result.root_count = found.root_count;
  result.first_root = block_of(result.root_count, ranks, rank).first;
  result.plan = found.plan;
  result.checked = found.checked;
  return result;
}

}  // namespace

LONG find_roots_memory_bytes(LONG degree, LONG p, int ranks, int rank,
                             const FindRootsOptions &options) {
  validate_find_roots_prime(p);
  const LONG e = std::max<LONG>(degree, 0);
  if (e > kClassicalFinishDegree && e <= kFindRootsMaxDegree && *mpi_detail::distributed_rounds_refusal(e, p) == 0) {
    const LONG gather_degree =
        chosen_gather_degree(mpi_detail::gather_degree_setting(), e, p, ranks, options, memory_limit(options.memory_limit));
    if (e > std::max(gather_degree, kClassicalFinishDegree)) {
      return mpi_detail::distributed_search_bytes(e, p, ranks, rank, options, gather_degree);
    }
  }
  return rank_estimate_bytes(degree, p, ranks, rank, options, true);
}

FindRootsResult find_roots(MPI_Comm caller, std::span<const LONG> local_coefficients, LONG first_index,
                           LONG degree, LONG p, const FindRootsOptions &options) {
  const OwnCommunicator own(caller);
  const MPI_Comm comm = own.get();
  const int rank = mpi_detail::rank_of(comm), ranks = mpi_detail::size_of(comm);

  // This rank's own arguments.
  LONG limit = 0, gather_setting = 0;
  Failure fault = failure_of([&] {
    validate_find_roots_prime(p);
    if (degree < -1) {
      throw std::invalid_argument("degree must be >= -1 (-1: no coefficients), not " +
                                  std::to_string(degree));
    }
    if (first_index < 0) {
      throw std::invalid_argument("first_index must be >= 0, not " + std::to_string(first_index));
    }
    if (options.workers < 1 || options.workers > kFindRootsMaxWorkers) {
      throw std::invalid_argument("workers must be from 1 to " + std::to_string(kFindRootsMaxWorkers) +
                                  ", not " + std::to_string(options.workers));
    }
    limit = memory_limit(options.memory_limit);
    gather_setting = mpi_detail::gather_degree_setting();
  });
  if (fault) {
    fault.message = rank_prefix(rank) + fault.message;
  }
  throw_failure(agree_on_failure(comm, fault));

  // The layout, from every rank's claim: the same table, the same verdict.
  const BlockClaim mine{first_index, static_cast<LONG>(local_coefficients.size()), degree, p};
  std::vector<BlockClaim> claims(static_cast<std::size_t>(ranks));
  MPI_Allgather(&mine, 4, MPI_INT64_T, claims.data(), 4, MPI_INT64_T, comm);
  if (const std::string why = layout_fault(claims); !why.empty()) {
    throw std::invalid_argument(why);
  }

  // Zero leading coefficients are neither sent nor counted; of a zero
  // polynomial c_0 is sent, for find_roots' own message.
  LONG top = top_nonzero(local_coefficients, first_index, p);
  MPI_Allreduce(MPI_IN_PLACE, &top, 1, MPI_INT64_T, MPI_MAX, comm);
  top = std::max(top, std::min<LONG>(degree, 0));

  // The factor searched: f/x^j of degree e (j the least index of a word that
  // is not zero mod p). Above the gather degree the rounds that cover it run
  // over the ranks; anything else is gathered, as below.
  LONG low = lowest_nonzero(local_coefficients, first_index, p);
  MPI_Allreduce(MPI_IN_PLACE, &low, 1, MPI_INT64_T, MPI_MIN, comm);
  const mpi_detail::SearchShape shape{top, std::min(low, std::max<LONG>(top, 0)), 0};
  const LONG e = shape.top - shape.zero_multiplicity;
  // kGatherRank's limit and setting, on every rank.
  LONG gathering[2] = {limit, gather_setting};
  MPI_Bcast(gathering, 2, MPI_INT64_T, kGatherRank, comm);
  const LONG gather_limit = gathering[0];
  const LONG gather_degree = chosen_gather_degree(gathering[1], e, p, ranks, options, gather_limit);
  const std::string refusal = mpi_detail::distributed_rounds_refusal(e, p);
  if (top > kClassicalFinishDegree && top <= kFindRootsMaxDegree && e > std::max(gather_degree, kClassicalFinishDegree) &&
      refusal.empty()) {
    return distributed(comm, local_coefficients, first_index, {top, shape.zero_multiplicity, e}, p, options, limit,
                       gather_limit, gather_degree);
  }

  // Rank kGatherRank searches its own block when that holds every
  // coefficient up to the top (one rank, or standard input read by rank 0);
  // otherwise a copy gathered from every rank.
  const bool gathers = claims[kGatherRank].size < top + 1;
  FindRootsResult result;
  std::vector<LONG> gathered;
  fault = failure_of([&] {
    if (rank == kGatherRank && top > kFindRootsMaxDegree) {
      throw std::invalid_argument("degree " + std::to_string(top) + " is above the largest supported, " +
                                  std::to_string(kFindRootsMaxDegree));
    }
    result.memory_bytes = rank_estimate_bytes(top, p, ranks, rank, options, gathers);
    if (options.progress) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "mpi find_roots: rank %d of %d: %zu coefficient%s, peak memory about %.1f MiB "
                    "(limit %.1f MiB)\n",
                    rank, ranks, local_coefficients.size(), local_coefficients.size() == 1 ? "" : "s", mebibytes(result.memory_bytes),
                    mebibytes(limit));
      options.progress(line);
    }
    if (result.memory_bytes > limit) {
      const std::string what =
          rank_prefix(rank) +
          (rank == kGatherRank ? (gathers ? "gathering and searching" : "searching") : "the slice of the roots of") +
          " degree " + std::to_string(top);
      // The rounds over the ranks would have taken it but for p or the degree.
      throw std::invalid_argument(mpi_detail::above_limit(what, result.memory_bytes, limit) +
                                  (refusal.empty() || top <= kClassicalFinishDegree
                                       ? ""
                                       : " (it cannot be spread over the ranks: " + refusal + ")"));
    }
    if (rank == kGatherRank && gathers) {
      gathered.resize(static_cast<std::size_t>(top + 1));
    }
  });
  throw_failure(agree_on_failure(comm, fault));

  if (gathers) {
    const LONG sent = std::clamp<LONG>(top + 1 - first_index, 0, static_cast<LONG>(local_coefficients.size()));
    mpi_detail::gather_words(comm, kGatherRank, local_coefficients.first(static_cast<std::size_t>(sent)),
                             gathered);
  }
  const std::span<const LONG> polynomial =
      gathers ? std::span<const LONG>(gathered) : local_coefficients.first(static_cast<std::size_t>(top + 1));

  graeffe::FindRootsResult found;
  fault = failure_of([&] {
    if (rank != kGatherRank) {
      return;
    }
    graeffe::FindRootsOptions search;
    search.workers = options.workers;
    search.check = options.check;
    search.progress = options.progress;
    // The gathered words are held through the search.
    search.memory_limit = std::max<LONG>(limit - 8 * static_cast<LONG>(gathered.size()), 1);
    found = graeffe::find_roots(polynomial, p, search);
    gathered = {};
  });
  throw_failure(agree_on_failure(comm, fault));

  const FindRootsPlan &plan = found.plan;
  SearchOutcome outcome{static_cast<LONG>(found.roots.size()),
                        plan.s,
                        plan.graeffe_size,
                        plan.bluestein_size,
                        plan.degree,
                        plan.zero_multiplicity,
                        plan.search_degree,
                        static_cast<LONG>(plan.method),
                        plan.k,
                        found.checked ? 1 : 0};
  MPI_Bcast(&outcome, sizeof outcome / 8, MPI_INT64_T, kGatherRank, comm);
  result.root_count = outcome.root_count;
  result.plan = {outcome.degree, outcome.zero_multiplicity, outcome.search_degree,
                 static_cast<RootMethod>(outcome.method), outcome.s, static_cast<int>(outcome.k),
                 outcome.graeffe_size, outcome.bluestein_size};
  result.checked = outcome.checked != 0;

  std::vector<LONG> sizes(static_cast<std::size_t>(ranks));
  for (int q = 0; q < ranks; q++) {
    sizes[static_cast<std::size_t>(q)] = block_of(result.root_count, ranks, q).size;
  }
  const BlockRange slice = block_of(result.root_count, ranks, rank);
  result.first_root = slice.first;
  throw_failure(agree_on_failure(comm, failure_of([&] { result.roots.resize(static_cast<std::size_t>(slice.size)); })));
  mpi_detail::scatter_words(comm, kGatherRank, found.roots, sizes, result.roots);
  return result;
}

}  // namespace graeffe::mpi
