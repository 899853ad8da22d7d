// The timing of graeffe::mpi::find_roots with the rounds spread over the
// ranks, against the search gathered to one rank, under mpirun:
//   rounds_mpi FILE P [--workers=T] [--gather] [--gather-degree=G] [--progress]
// FILE holds the coefficients as binary words, constant term first (as
// find_roots_memory build writes them); every rank reads its balanced block
// of them. The rounds run down to degree G (default 2^16) and the rest is
// gathered; --gather gathers the whole search to one rank (the path before
// the distributed rounds). Rank 0 prints one line: ranks, workers, path,
// degree, roots, seconds, and per rank its peak resident set (the maximum
// over the ranks, and the smallest), the bytes it sent and its seconds in
// messages (summed from the rounds' progress lines; the gathered path
// reports its gather and hand-back only).
#include <mpi.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "distributed_search.h"
#include "graeffe/mpi.h"

namespace {

using graeffe::LONG;

// This process's peak resident set in bytes.
LONG peak_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<LONG>(usage.ru_maxrss) * 1024;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  if (argc < 3) {
    if (rank == 0) std::fprintf(stderr, "usage: rounds_mpi FILE P [--workers=T] [--gather] [--gather-degree=G]\n");
    MPI_Finalize();
    return 2;
  }
  const char *path = argv[1];
  const LONG p = std::atoll(argv[2]);
  int workers = 1;
  bool gather = false, progress = false;  // --progress: rank 0's lines on standard error
  LONG gather_degree = LONG{1} << 16;
  for (int i = 3; i < argc; i++) {
    if (std::strncmp(argv[i], "--workers=", 10) == 0) workers = std::atoi(argv[i] + 10);
    if (std::strcmp(argv[i], "--gather") == 0) gather = true;
    if (std::strcmp(argv[i], "--progress") == 0) progress = true;
    if (std::strncmp(argv[i], "--gather-degree=", 16) == 0) gather_degree = std::atoll(argv[i] + 16);
  }

  std::FILE *in = std::fopen(path, "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "rounds_mpi: cannot open %s\n", path);
    MPI_Abort(MPI_COMM_WORLD, 2);
  }
  std::fseek(in, 0, SEEK_END);
  const LONG n = std::ftell(in) / 8;
  const graeffe::mpi::BlockRange block = graeffe::mpi::block_of(n, ranks, rank);
  std::vector<LONG> mine(static_cast<std::size_t>(block.size));
  std::fseek(in, block.first * 8, SEEK_SET);
  if (std::fread(mine.data(), 8, mine.size(), in) != mine.size()) {
    std::fprintf(stderr, "rounds_mpi: short read of %s\n", path);
    MPI_Abort(MPI_COMM_WORLD, 2);
  }
  std::fclose(in);

  graeffe::mpi::FindRootsOptions options;
  options.workers = workers;
  double sent_mib = 0, communication = 0;
  options.progress = [&](const char *line) {
    const char *at = std::strstr(line, ", sent ");
    if (progress && rank == 0) std::fputs(line, stderr);
    double mib = 0, seconds = 0;
    if (std::strncmp(line, "mpi round", 9) == 0 && at != nullptr &&
        std::sscanf(at, ", sent %lf MiB, communication %lf s", &mib, &seconds) == 2) {
      sent_mib += mib;
      communication += seconds;
    }
  };
  // The gathered path: a gather degree above the degree.
  const graeffe::mpi_detail::GatherDegreeScope scope(gather ? n : gather_degree);
  MPI_Barrier(MPI_COMM_WORLD);
  const double start = MPI_Wtime();
  const graeffe::mpi::FindRootsResult result =
      graeffe::mpi::find_roots(MPI_COMM_WORLD, mine, block.first, n - 1, p, options);
  const double seconds = MPI_Wtime() - start;

  const double peak = static_cast<double>(peak_resident_bytes()) / 1048576.0;
  double most[3] = {peak, sent_mib, communication}, least = peak;
  MPI_Allreduce(MPI_IN_PLACE, most, 3, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &least, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  if (rank == 0) {
    std::printf(
        "ranks %d workers %d %s degree %lld roots %lld time %.3f s | per rank: peak %.1f MiB (least %.1f), "
        "estimate %.1f MiB, sent %.1f MiB, communication %.3f s (%.0f%%)\n",
        ranks, workers, gather ? "gathered" : "distributed", n - 1, result.root_count, seconds, most[0], least,
        static_cast<double>(result.memory_bytes) / 1048576.0, most[1], most[2], 100.0 * most[2] / seconds);
  }
  MPI_Finalize();
  return 0;
}
