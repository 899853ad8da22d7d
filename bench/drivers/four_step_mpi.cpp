// Timing of the four-step transform across the ranks (src/mpi/four_step.h):
// run under mpirun, for n = 2^22, 2^23, 2^24 over 29·2^57 + 1 it prints the
// best of five transforms (the slowest rank's time), the time in the
// exchange, the bytes each rank sent, and the serial transform of n points
// (FFT64s1) on rank 0 alone for comparison.
//   mpirun -np R build/four_step_mpi [LOG2_MIN LOG2_MAX]
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "four_step.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/mpi.h"

namespace {

using graeffe::LONG;
namespace md = graeffe::mpi_detail;

constexpr LONG kPrime = 4179340454199820289;
constexpr int kRepeats = 5;

double slowest(MPI_Comm comm, double seconds) {
  MPI_Allreduce(MPI_IN_PLACE, &seconds, 1, MPI_DOUBLE, MPI_MAX, comm);
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, ranks = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const int low = argc > 1 ? std::atoi(argv[1]) : 22, high = argc > 2 ? std::atoi(argv[2]) : 24;
  if (rank == 0) {
    std::printf("%-6s %5s %11s %10s %10s %14s %10s\n", "log2 n", "ranks", "fast×slow", "seconds", "exchange",
                "bytes/rank", "serial");
  }
  std::mt19937_64 random(static_cast<unsigned>(rank) + 1);
  for (int log = low; log <= high; log++) {
    const LONG n = LONG{1} << log, fast = LONG{1} << ((log + 1) / 2), slow = n / fast;
    double serial = 0;
    if (rank == 0) {
      std::vector<LONG> a(n), table(n - 1);
      for (LONG &x : a) x = static_cast<LONG>(random() % kPrime);
      graeffe::MakeW64(n, graeffe::getomega64s(kPrime, n), table.data(), kPrime);
      const graeffe::recint R = graeffe::recip1(kPrime);
      serial = 1e30;
      for (int i = 0; i < kRepeats; i++) {
        const double start = MPI_Wtime();
        graeffe::FFT64s1(n, a.data(), table.data(), kPrime, R);
        serial = std::min(serial, MPI_Wtime() - start);
      }
    }
    MPI_Barrier(MPI_COMM_WORLD);
    md::FourStepTransform transform(MPI_COMM_WORLD, fast, slow, kPrime);
    std::vector<LONG> part(static_cast<std::size_t>(graeffe::mpi::block_of(fast, ranks, rank).size * slow));
    double best = 1e30, exchange = 0;
    LONG bytes = 0;
    for (int i = 0; i < kRepeats; i++) {
      std::vector<LONG> local = part;
      for (LONG &x : local) x = static_cast<LONG>(random() % kPrime);
      MPI_Barrier(MPI_COMM_WORLD);
      const md::FourStepStats stats = transform.transform(local);
      const double seconds = slowest(MPI_COMM_WORLD, stats.seconds);
      const double in_exchange = slowest(MPI_COMM_WORLD, stats.exchange_seconds);
      if (seconds < best) {
        best = seconds;
        exchange = in_exchange;
      }
      bytes = stats.bytes_sent;  // the same every time
    }
    MPI_Allreduce(MPI_IN_PLACE, &bytes, 1, MPI_INT64_T, MPI_MAX, MPI_COMM_WORLD);
    if (rank == 0) {
      std::printf("%-6d %5d %5lld×%-5lld %10.4f %10.4f %14lld %10.4f\n", log, ranks, fast, slow, best, exchange, bytes,
                  serial);
    }
  }
  MPI_Finalize();
  return 0;
}
