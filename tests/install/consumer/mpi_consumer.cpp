// The MPI library: graeffe::mpi::find_roots over every rank of the job, each
// holding its balanced block of (x − 1)(x − 2)…(x − 1000); rank 0 prints.
#include <mpi.h>

#include <cstdio>
#include <vector>

#include <graeffe/graeffe.h>
#include <graeffe/mpi.h>

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  using graeffe::LONG;
  int rank = 0, ranks = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const LONG p = 87 * (LONG{1} << 56) + 1, d = 1000;
  std::vector<LONG> roots(d), f(d + 1);
  for (LONG i = 0; i < d; i++) roots[i] = i + 1;
  // Every rank builds the whole polynomial, then passes on only its own block of the d + 1 = 1001
  // coefficients.
  graeffe::fastLambda(roots.data(), d, f.data(), p);
  const graeffe::mpi::BlockRange block = graeffe::mpi::block_of(d + 1, ranks, rank);
  const graeffe::mpi::FindRootsResult r = graeffe::mpi::find_roots(
      MPI_COMM_WORLD, std::span<const LONG>(f).subspan(block.first, block.size), block.first, d, p);
  int right = r.root_count == d;
  // The roots must ascend across the ranks: with first_root = 500, local root 0 has global index
  // 500 and must be 501.
  for (std::size_t i = 0; i < r.roots.size(); i++) right = right && r.roots[i] == r.first_root + LONG(i) + 1;
  // The minimum of the 0/1 flags is 1 only if every rank is right, so all ranks return the same
  // status.
  MPI_Allreduce(MPI_IN_PLACE, &right, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (rank == 0) std::printf("mpi %s: %lld roots%s\n", GRAEFFE_VERSION, r.root_count, right ? "" : " (wrong)");
  MPI_Finalize();
  return right ? 0 : 1;
}
