#include "distributed_search.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "../api/detail.h"
#include "block_moves.h"
#include "collective.h"
#include "distributed_round.h"
#include "graeffe/classic/exec.h"
#include "graeffe/find_roots.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/roots.h"
#include "internal/round_engine.h"
#include "graeffe/classic/vec.h"

namespace graeffe::mpi_detail {

namespace {

LONG gather_degree_value = 0;

// Words a rank holds beside a round or the finish: what the message layer
// and the small vectors take.
constexpr LONG kSlackWords = LONG{1} << 16;

double mebibytes(LONG bytes) { return static_cast<double>(bytes) / 1048576.0; }

// This rank's lines to the progress callback: its own (line()) and, on
// kGatherRank only, the rounds' report lines (the sink before put back
// afterwards). An exception of the callback is kept for the end of the call:
// it cannot pass through the library, and every rank has to throw it.
class ForwardedLines {
 public:
  ForwardedLines(const ProgressCallback &progress, bool forward) : progress_(progress), previous_(currentreportsink()) {
    setreportsink(forward && progress ? &ForwardedLines::receive : nullptr, this);
  }
  ~ForwardedLines() { restorereportsink(previous_); }
  ForwardedLines(const ForwardedLines &) = delete;
  ForwardedLines &operator=(const ForwardedLines &) = delete;

  void line(const char *text) {
    if (error_ || !progress_) {
      return;
    }
    try {
      progress_(text);
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  void rethrow() const {
    if (error_) {
      std::rethrow_exception(error_);
    }
  }

 private:
  static void receive(const char *text, void *context) { static_cast<ForwardedLines *>(context)->line(text); }

  const ProgressCallback &progress_;
  const ReportTarget previous_;
  std::exception_ptr error_;
};

// x reduced to [0, p).
LONG reduced(LONG x, LONG p) {
  const LONG r = x % p;
  return r < 0 ? r + p : r;
}

// The plan find_roots gives for this input on the rounds (find_roots.h).
FindRootsPlan rounds_plan(const SearchShape &shape, LONG p) {
  FindRootsPlan plan;
  plan.degree = shape.top;
  plan.zero_multiplicity = shape.zero_multiplicity;
  plan.search_degree = shape.e;
  plan.method = RootMethod::kGraeffe;
  plan.s = round_grid(shape.e, p, &plan.k);
  plan.graeffe_size = 2 * pow2_above(shape.e);
  plan.bluestein_size = plan.s == 1 ? 2 : 2 * pow2_at_least(std::max<LONG>(plan.s, 2));
  return plan;
}

// Every root of this rank's slice checked: f(r) = Σ over the ranks of each
// rank's block of the input at r (times r^first), summed on the slice's
// rank, one slice at a time. Throws std::runtime_error on every rank when a
// value is not 0.
void check_slices(MPI_Comm comm, const ModularSum &sum, std::span<const LONG> local, LONG first_index,
                  const std::vector<LONG> &slice, LONG p, RoundTraffic &traffic) {
  const int rank = rank_of(comm), ranks = size_of(comm);
  const recint R = recip1(static_cast<UINT64>(p));
  std::vector<LONG> block(local.size());
  std::transform(local.begin(), local.end(), block.begin(), [p](LONG c) { return reduced(c, p); });
  Failure fault;
  for (int q = 0; q < ranks; q++) {
    LONG n = static_cast<LONG>(slice.size());
    MPI_Bcast(&n, 1, MPI_INT64_T, q, comm);
    std::vector<LONG> points = q == rank ? slice : std::vector<LONG>(static_cast<std::size_t>(n));
    for (LONG at = 0; at < n; at += kMessageItems) {
      MPI_Bcast(points.data() + at, static_cast<int>(std::min(kMessageItems, n - at)), MPI_INT64_T, q, comm);
    }
    std::vector<LONG> values(static_cast<std::size_t>(n), 0);
    if (!block.empty() && n > 0) {
      values = api_detail::evaluate_for_check(block, points, p);
      for (LONG i = 0; i < n; i++) {
        const LONG power = powmodP64s(points[static_cast<std::size_t>(i)], first_index, static_cast<UINT64>(p), R);
        values[static_cast<std::size_t>(i)] = mulrec64s(values[static_cast<std::size_t>(i)], power, R);
      }
    }
    std::vector<LONG> total(q == rank ? static_cast<std::size_t>(n) : 0);
    sum.reduce(values.data(), q == rank ? total.data() : nullptr, n, q, traffic);
    for (std::size_t i = 0; q == rank && !fault && i < total.size(); i++) {
      if (total[i] != 0) {
        char line[160];
        std::snprintf(line, sizeof line, "check failed: f(%lld) = %lld, not 0", points[i], total[i]);
        fault = {FailureKind::kRuntimeError, line};
      }
    }
  }
  throw_failure(agree_on_failure(comm, fault));
}

}  // namespace

std::string above_limit(const std::string &what, LONG need, LONG limit) {
  char line[200];
  std::snprintf(line, sizeof line, " needs about %lld bytes (%.2f GiB) of memory, above the limit of %lld bytes (%.2f GiB)",
                need, static_cast<double>(need) / 1073741824.0, limit, static_cast<double>(limit) / 1073741824.0);
  return what + line;
}

GatherDegreeScope::GatherDegreeScope(LONG degree) : previous_(gather_degree_value) { gather_degree_value = degree; }
GatherDegreeScope::~GatherDegreeScope() { gather_degree_value = previous_; }
LONG gather_degree_setting() {
  if (gather_degree_value > 0) {
    return gather_degree_value;
  }
  const char *text = std::getenv(kGatherDegreeVariable);
  if (text == nullptr || *text == 0) {
    return 0;
  }
  char *end = nullptr;
  const long long degree = std::strtoll(text, &end, 10);
  if (*end != 0 || degree < 0) {
    throw std::invalid_argument(std::string(kGatherDegreeVariable) + " must be a degree >= 0, not \"" + text + "\"");
  }
  return degree;
}

const char *distributed_rounds_refusal(LONG e, LONG p) {
  if (p == 2 || e >= p) {
    return "the factor's degree is not below p";
  }
  if (choose_root_method(e, p) != RootMethod::kGraeffe) {
    return "p - 1 has too small a power of two for the rounds at this degree";
  }
  return "";
}

LONG distributed_search_bytes(LONG e, LONG p, int ranks, int rank, const mpi::FindRootsOptions &options,
                              LONG gather_degree) {
  const LONG share = (e + 1) / ranks + 1;
  // f's block, the roots this rank found (its grid blocks' share) and a
  // round.
  const LONG rounds = 2 * share + distributed_round_words(e, p, ranks);
  LONG words = rounds;
  if (rank == mpi::kGatherRank) {
    const LONG rest = std::min(gather_degree, e);
    const LONG finish = 2 * share + (rest + 1) + graeffe::find_roots_memory_bytes(rest, p, false, options.workers) / 8;
    words = std::max(words, finish);
  }
  // The sort holds the roots twice; the check, the block and a slice.
  words = std::max(words, 4 * share + (options.check ? 6 * share : 0));
  return 8 * (words + kSlackWords);
}

DistributedOutcome distributed_find_roots(MPI_Comm comm, std::span<const LONG> local, LONG first_index,
                                          const SearchShape &shape, LONG p, const mpi::FindRootsOptions &options,
                                          LONG limit, LONG gather_limit, LONG gather_degree) {
  const int rank = rank_of(comm), ranks = size_of(comm);
  DistributedOutcome outcome;
  outcome.plan = rounds_plan(shape, p);
  RoundTraffic traffic;
  ForwardedLines lines(options.progress, rank == mpi::kGatherRank);
  const ModularSum sum(comm, p);

  // The factor g = f/x^j in balanced blocks, reduced, made monic by the
  // inverse of its top word (on the last rank, which holds it).
  std::vector<LONG> f = to_balanced(comm, local, first_index, shape.zero_multiplicity, shape.e + 1, &traffic.bytes_sent);
  for (LONG &c : f) {
    c = reduced(c, p);
  }
  LONG lead = rank == ranks - 1 ? f.back() : 0;
  MPI_Bcast(&lead, 1, MPI_INT64_T, ranks - 1, comm);
  if (lead != 1) {
    const recint R = recip1(static_cast<UINT64>(p));
    const LONG inverse = modinv64s(lead, p);
    for (LONG &c : f) {
      c = mulrec64s(c, inverse, R);
    }
  }

  std::vector<LONG> found;
  LONG d = shape.e;
  bool no_roots = false;
  {
    // Seeded as find_roots seeds it, on every rank: every rank draws the same shifts.
    const api_detail::SeededGenerator generator;
    with_exec(options.workers, [&](const Exec &ex) {
      for (int round = 1; d > gather_degree; round++) {
        const double start = MPI_Wtime();
        const RoundTraffic before = traffic;
        DistributedRound phases(comm, sum, f, d, found, ex, p, traffic);
        const LONG r = run_round(phases, d, p);
        if (options.progress) {
          const auto phase = [&](int i) { return traffic.phase_seconds[i] - before.phase_seconds[i]; };
          char line[320];
          std::snprintf(line, sizeof line,
                        "mpi round %d: rank %d of %d: degree %lld, %lld roots found, time %.3f s, sent %.1f MiB, "
                        "communication %.3f s (shift %.3f s, graeffe %.3f s, grid %.3f s, quotient %.3f s)\n",
                        round, rank, ranks, d, std::max<LONG>(r, 0), MPI_Wtime() - start,
                        mebibytes(traffic.bytes_sent - before.bytes_sent),
                        traffic.communication_seconds - before.communication_seconds, phase(0), phase(1), phase(2),
                        phase(3));
          lines.line(line);
        }
        if (r == kRoundNoRoots) {
          no_roots = true;
          break;
        }
        d -= r;
        if (r == 0) {
          break;  // no progress: repeated roots, left to the square-free search of find_roots
        }
      }
    });
  }

  // What is left, gathered and finished on one rank, when it fits there.
  std::vector<LONG> rest_roots;
  if (!no_roots && d >= 1) {
    const LONG need = 8 * (d + 1 + static_cast<LONG>(found.size())) +
                      graeffe::find_roots_memory_bytes(d, p, false, options.workers);
    Failure fault;
    if (need > gather_limit) {
      fault = {FailureKind::kRuntimeError,
               above_limit("rank " + std::to_string(mpi::kGatherRank) + ": the factor of degree " + std::to_string(d) +
                   " left by the distributed rounds (repeated roots) is searched on one rank",
                           need, gather_limit)};
    }
    throw_failure(agree_on_failure(comm, fault));
    std::vector<LONG> rest(rank == mpi::kGatherRank ? static_cast<std::size_t>(d + 1) : 0);
    gather_words(comm, mpi::kGatherRank, f, rest);
    f = {};
    fault = failure_of([&] {
      if (rank != mpi::kGatherRank) {
        return;
      }
      graeffe::FindRootsOptions search;
      search.workers = options.workers;
      search.progress = options.progress;
      search.memory_limit = std::max<LONG>(limit - 8 * static_cast<LONG>(rest.size() + found.size()), 1);
      rest_roots = graeffe::find_roots(rest, p, search).roots;
    });
    throw_failure(agree_on_failure(comm, fault));
  }
  f = {};
  found.insert(found.end(), rest_roots.begin(), rest_roots.end());
  if (rank == mpi::kGatherRank && shape.zero_multiplicity > 0) {
    found.push_back(0);
  }
  outcome.roots = sort_balanced(comm, std::move(found), &traffic.bytes_sent);
  outcome.root_count = ranks_sum(comm, static_cast<LONG>(outcome.roots.size()));
  if (options.check) {
    check_slices(comm, sum, local, first_index, outcome.roots, p, traffic);
    outcome.checked = true;
  }
  throw_failure(agree_on_failure(comm, failure_of([&] { lines.rethrow(); })));
  return outcome;
}

}  // namespace graeffe::mpi_detail
