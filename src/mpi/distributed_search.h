// find_roots with the rounds spread over the ranks: the factor searched in
// balanced blocks, the distributed rounds (distributed_round.h) down to the
// gather degree, the rest gathered to kGatherRank and finished by the
// shared-memory find_roots, the roots sorted across the ranks.
#pragma once

#include <mpi.h>

#include <span>
#include <string>
#include <vector>

#include "graeffe/classic/field.h"
#include "graeffe/mpi.h"

namespace graeffe::mpi_detail {

// The degree at or below which a search is gathered to one rank and finished
// by the shared-memory find_roots (the whole search when it starts there).
// 0, the default: the largest degree whose gathered search fits the memory
// limit of kGatherRank. A process-wide setting, the same on every rank, for
// tests and measurements that make small polynomials take the distributed
// rounds; the previous value comes back when the scope ends. Without a scope,
// the environment variable GRAEFFE_MPI_GATHER_DEGREE (a decimal degree; 0 or
// unset: the default) sets it for the process, for the programs' timings.
inline constexpr char kGatherDegreeVariable[] = "GRAEFFE_MPI_GATHER_DEGREE";
class GatherDegreeScope {
 public:
  explicit GatherDegreeScope(LONG degree);
  ~GatherDegreeScope();
  GatherDegreeScope(const GatherDegreeScope &) = delete;
  GatherDegreeScope &operator=(const GatherDegreeScope &) = delete;

 private:
  LONG previous_;
};
LONG gather_degree_setting();

// "<what> needs about … bytes (… GiB) of memory, above the limit of … bytes
// (… GiB)": the refusals of a search that would not fit.
std::string above_limit(const std::string &what, LONG need, LONG limit);

// The input as the search sees it: the top degree, the multiplicity of the
// root 0, the factor's degree e = top − zero_multiplicity.
struct SearchShape {
  LONG top = 0;
  LONG zero_multiplicity = 0;
  LONG e = 0;
};

// Why the distributed rounds do not take a factor of degree e over p (an
// empty text when they do).
const char *distributed_rounds_refusal(LONG e, LONG p);

// This rank's peak bytes for the distributed search of a factor of degree e
// (the caller's block not counted): its blocks of the factor, a round's
// words, the roots it holds and, on kGatherRank, the gathered finish of at
// most `gather_degree`.
LONG distributed_search_bytes(LONG e, LONG p, int ranks, int rank, const mpi::FindRootsOptions &options,
                              LONG gather_degree);

struct DistributedOutcome {
  std::vector<LONG> roots;  // this rank's slice of the sorted distinct roots
  LONG root_count = 0;
  FindRootsPlan plan;
  bool checked = false;
};

// The search of the input spread as mpi::find_roots takes it, validated and
// refused by then (p, the layout, the memory). limit: this rank's memory
// limit; gather_limit: kGatherRank's. Collective; throws the same exception
// on every rank.
DistributedOutcome distributed_find_roots(MPI_Comm comm, std::span<const LONG> local, LONG first_index,
                                          const SearchShape &shape, LONG p, const mpi::FindRootsOptions &options,
                                          LONG limit, LONG gather_limit, LONG gather_degree);

}  // namespace graeffe::mpi_detail
