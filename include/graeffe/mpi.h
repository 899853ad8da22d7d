// find_roots over MPI: one polynomial whose coefficients are spread over the
// ranks of a communicator, its sorted distinct roots handed back spread the
// same way (library graeffe_mpi, CMake target graeffe::mpi, pkg-config
// graeffe-mpi; not included by graeffe/graeffe.h, since it needs <mpi.h>).
//
// Layout. The coefficients c_0 … c_d (constant term first) are cut into
// contiguous blocks, one per rank, in rank order: rank r passes
// c_(f_r) … c_(f_r + n_r − 1) with f_0 = 0, f_(r+1) = f_r + n_r and
// f_(R−1) + n_(R−1) = d + 1. Any block may be empty (an empty span, f_r the
// end of the block before). The n distinct roots z_0 < … < z_(n−1) come back
// in the balanced blocks of block_of: rank r holds z_i for i in
// block_of(n, R, r), so every rank learns n and where its slice starts.
//
// How it runs. Above the gather degree (the largest whose search fits the
// memory of rank kGatherRank) the tangent Graeffe rounds run over the ranks
// on the balanced blocks, no rank holding more than its share (about
// max(8L, 6L + 6d)/R + 2d/R words at its peak, L the power of two above d),
// each rank's local work on options.workers threads; a factor of at most
// that degree is gathered to kGatherRank and finished by find_roots.h's
// find_roots. Searches the distributed rounds do not take (a factor of degree
// >= p, or a p − 1 with too small a power of two for them) and every search
// up to the gather degree are gathered whole, the other ranks waiting
// without spinning; one that does not fit is refused, saying why it could
// not be spread. The result is the same either way.
//
// Errors are collective. Every rank checks what it was given; the ranks agree
// on the first fault (lowest rank first) and every rank throws the same
// exception with the same message, so no rank is left waiting in a
// collective while another refuses its input. Messages about one rank's
// arguments begin "rank r: ".
//
// The call is collective over comm (every rank calls it, with the same p and
// d); its own messages travel on a duplicate of comm, so a caller's pending
// messages are never matched. Counts above 2^31 words travel in pieces.
#pragma once

#include <mpi.h>

#include <span>
#include <vector>

#include "graeffe/classic/field.h"
#include "graeffe/find_roots.h"

namespace graeffe::mpi {

// The rank that gathers the polynomial and runs the search.
inline constexpr int kGatherRank = 0;

// A contiguous range of indices [first, first + size).
struct BlockRange {
  LONG first = 0;
  LONG size = 0;
};

// The balanced block of rank `rank` of `ranks` over n items: [⌊rank·n/R⌋,
// ⌊(rank + 1)·n/R⌋). Blocks differ in size by at most one and follow each
// other in rank order. Needs n >= 0 and 0 <= rank < ranks.
BlockRange block_of(LONG n, int ranks, int rank);

struct FindRootsOptions {
  // Threads of each rank's local work (of the gathered search on rank 0),
  // from 1 to kFindRootsMaxWorkers.
  int workers = 1;
  bool check = false;  // verify every root by evaluation of the input (graeffe::FindRootsOptions::check)
  // Bytes this rank may use (>= 0); 0: GRAEFFE_MEMORY_LIMIT from this rank's
  // environment when set and not empty, else this machine's physical memory.
  LONG memory_limit = 0;
  // This rank's report lines: its memory estimate ("mpi find_roots: rank r of
  // R: …"), each distributed round's time, phases, bytes this rank sent and
  // seconds in messages ("mpi round n: rank r of R: …"), and on rank 0 the
  // rounds' and the gathered search's own lines (find_roots.h).
  ProgressCallback progress;
};

struct FindRootsResult {
  std::vector<LONG> roots;  // this rank's slice of the sorted distinct roots, in [0, p)
  LONG first_root = 0;      // the index of roots[0] among all of them: block_of(root_count, R, rank).first
  LONG root_count = 0;      // the number of distinct roots, on every rank
  FindRootsPlan plan;       // how the search went (find_roots.h), on every rank
  bool checked = false;     // every root was verified by evaluation (options.check)
  LONG memory_bytes = 0;    // this rank's estimated peak, compared with its limit
};

// This rank's estimated peak bytes for degree d over p on `ranks` ranks (no
// zero root; the caller's block not counted), this process's memory limit
// taken as kGatherRank's: for distributed rounds its share and, on
// kGatherRank, the gathered finish; for a gathered search, on kGatherRank the
// gathered coefficients and find_roots_memory_bytes, elsewhere its slice of
// at most d roots (8·(d + 1) bytes less on rank 0 when its own block holds
// every coefficient). Throws as validate_find_roots_prime.
LONG find_roots_memory_bytes(LONG degree, LONG p, int ranks, int rank,
                             const FindRootsOptions &options = {});

// The distinct roots in Z/pZ of c_0 + c_1·x + … + c_d·x^d (any 64-bit values,
// reduced mod p; zero leading coefficients dropped), this rank's
// local_coefficients being c_(first_index) … in the layout above: d = degree
// and p the same on every rank (d = −1: no coefficients, the zero
// polynomial). Collective; the roots, the count and the plan are those of
// graeffe::find_roots on the whole polynomial, for every number of ranks.
// Prints nothing. Throws std::invalid_argument on every rank for a bad
// argument on any rank (p not a prime below 2^63, ranks disagreeing on p or
// d, blocks that do not tile 0 … d in rank order, a worker count out of
// range, a bad memory limit), for what find_roots refuses (the zero
// polynomial, a degree above kFindRootsMaxDegree), and when some rank's
// estimate is above its limit (before anything is allocated; the message
// gives the rank, the estimate and the limit); std::runtime_error on every
// rank when the check fails, when a factor with repeated roots the
// distributed rounds leave above the gather degree does not fit
// kGatherRank's limit, or when a round's roots do not divide the polynomial
// (an internal error); std::bad_alloc when memory runs out on rank 0 in a
// gathered search.
FindRootsResult find_roots(MPI_Comm comm, std::span<const LONG> local_coefficients, LONG first_index,
                           LONG degree, LONG p, const FindRootsOptions &options = {});

}  // namespace graeffe::mpi
