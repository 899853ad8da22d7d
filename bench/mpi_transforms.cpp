// Timing of the distributed transforms and the routines built on them
// (src/mpi/four_step.h, src/mpi/distributed_poly.h), run under mpirun:
//   mpirun -np R build/mpi_transforms [--workers=T] [--log=LOW:HIGH] [--repeats=K]
//                                     [--what=transform,product,shift,coset]
// Every rank runs its local work on a pool of T workers (default 1). Over
// 29·2^57 + 1, for n = 2^LOW … 2^HIGH (default 22:24): the best of K runs
// (default 5) of each routine, the slowest rank's time, with its time in the
// exchanges and the bytes each rank sent. "transform" also times the
// engine's transform of the whole n points on rank 0 alone, on the same T
// workers (alternating with the distributed one): the line's "engine";
// "product" and "shift" likewise the library's own product (fast_multiply)
// and shift (taylor_shift) of the whole polynomials: "serial".
//   transform: FourStepTransform::forward of n points, then backward;
//   product:   DistributedProduct of two polynomials of n/2 coefficients;
//   shift:     DistributedShift of degree n − 1;
//   coset:     CosetValues::values of n coefficients at n points, interpolate.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "collective.h"
#include "distributed_poly.h"
#include "four_step.h"
#include "graeffe/classic/exec.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/mpi.h"
#include "internal/fast_exec.h"
#include "internal/lean.h"
#include "internal/ntt_engine.h"

namespace {

using graeffe::LONG;
namespace md = graeffe::mpi_detail;

constexpr LONG kPrime = 4179340454199820289;

struct Options {
  int workers = 1;
  int low = 22, high = 24;
  int repeats = 5;
  std::string what = "transform,product,shift,coset";
};

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (std::strncmp(a, "--workers=", 10) == 0) {
      o.workers = std::atoi(a + 10);
    } else if (std::strncmp(a, "--log=", 6) == 0) {
      o.low = std::atoi(a + 6);
      const char *colon = std::strchr(a + 6, ':');
      o.high = colon != nullptr ? std::atoi(colon + 1) : o.low;
    } else if (std::strncmp(a, "--repeats=", 10) == 0) {
      o.repeats = std::atoi(a + 10);
    } else if (std::strncmp(a, "--what=", 7) == 0) {
      o.what = a + 7;
    } else {
      std::fprintf(stderr, "unknown option %s\n", a);
      std::exit(2);
    }
  }
  if (o.workers < 1 || o.low < 1 || o.high < o.low || o.repeats < 1) {
    std::fprintf(stderr, "bad options\n");
    std::exit(2);
  }
  return o;
}

double slowest(double seconds) {
  MPI_Allreduce(MPI_IN_PLACE, &seconds, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return seconds;
}

// The best of the runs by the slowest rank's time, with that run's exchange
// time (slowest rank) and the most bytes a rank sent.
struct Best {
  double seconds = 1e30, exchange = 0;
  LONG bytes = 0;
  void add(const md::DistributedStats &s) {
    const double t = slowest(s.seconds), e = slowest(s.exchange_seconds);
    LONG b = s.bytes_sent;
    MPI_Allreduce(MPI_IN_PLACE, &b, 1, MPI_INT64_T, MPI_MAX, MPI_COMM_WORLD);
    if (t < seconds) {
      seconds = t;
      exchange = e;
    }
    bytes = b;
  }
};

void random_fill(LONG *x, LONG n, std::mt19937_64 &random) {
  for (LONG i = 0; i < n; i++) x[i] = static_cast<LONG>(random() % kPrime);
}

int rank_now() { return md::rank_of(MPI_COMM_WORLD); }
int ranks_now() { return md::size_of(MPI_COMM_WORLD); }

void print(const char *routine, int log, const Options &o, const Best &b, const char *extra = "") {
  if (rank_now() == 0) {
    std::printf("%-10s 2^%-3d %5d %7d %10.4f %10.4f %5.1f%% %14lld%s\n", routine, log, ranks_now(), o.workers,
                b.seconds, b.exchange, 100 * b.exchange / b.seconds, static_cast<long long>(b.bytes), extra);
  }
}

void time_transform(const graeffe::Exec &exec, int log, const Options &o, std::mt19937_64 &random) {
  const LONG n = LONG{1} << log;
  const md::FourStepShape shape = md::four_step_shape(n);
  md::FourStepTransform transform(MPI_COMM_WORLD, shape.fast, shape.slow, kPrime);
  md::Words local(transform.local_words());
  // The engine's transform of all n points on rank 0, by the split of the
  // lean rounds on a pool and whole on one thread.
  md::Words whole(rank_now() == 0 ? n : 0);
  std::vector<LONG> table;
  graeffe::CachedTwiddles engine;
  if (rank_now() == 0) {
    table.resize(static_cast<std::size_t>(n - 1));
    graeffe::MakeW64(n, transform.root(), table.data(), kPrime);
    engine = graeffe::cached_twiddles(n, table.data(), kPrime);
  }
  Best forward, backward;
  double serial = 1e30;
  for (int r = 0; r < o.repeats; r++) {
    if (rank_now() == 0) {
      random_fill(whole.data(), n, random);
      const double start = MPI_Wtime();
      if (exec.parallel()) {
        const LONG leaf = std::clamp(graeffe::transform_leaf(exec, n), graeffe::kLeanTransformMinLeaf,
                                     graeffe::kLeanTransformMaxLeaf);
        graeffe::split_forward(exec, n, whole.data(), engine.table, {leaf, true});
      } else {
        graeffe::lazy_forward(n, whole.data(), engine.table);
      }
      serial = std::min(serial, MPI_Wtime() - start);
    }
    random_fill(local.data(), transform.input_words(), random);
    MPI_Barrier(MPI_COMM_WORLD);
    forward.add(transform.forward(local.data(), exec));
    MPI_Barrier(MPI_COMM_WORLD);
    backward.add(transform.backward(local.data(), exec));
  }
  char extra[64];
  std::snprintf(extra, sizeof extra, "   engine %.4f (%.2f×)", serial, forward.seconds / serial);
  print("forward", log, o, forward, extra);
  print("backward", log, o, backward);
}

void time_product(const graeffe::Exec &exec, int log, const Options &o, std::mt19937_64 &random) {
  const LONG n = LONG{1} << log, half = n / 2;
  md::DistributedProduct product(MPI_COMM_WORLD, n - 1, kPrime);
  const graeffe::mpi::BlockRange ab = graeffe::mpi::block_of(half, ranks_now(), rank_now());
  const graeffe::mpi::BlockRange cb = graeffe::mpi::block_of(n - 1, ranks_now(), rank_now());
  std::vector<LONG> a(static_cast<std::size_t>(ab.size)), b(a.size()), c(static_cast<std::size_t>(cb.size));
  // The library's product of the whole polynomials on rank 0.
  const graeffe::FastExec x = exec.parallel() ? graeffe::fast_exec_on_pool() : graeffe::kSerialFastExec;
  const bool root = rank_now() == 0;
  md::Words whole_a(root ? half : 0), whole_b(root ? half : 0), whole_c(root ? n - 1 : 0);
  md::Words scratch(root ? graeffe::fast_multiply_scratch(x, n - 2) : 0);
  Best best;
  double serial = 1e30;
  for (int r = 0; r < o.repeats; r++) {
    if (root) {
      random_fill(whole_a.data(), half, random);
      random_fill(whole_b.data(), half, random);
      const double start = MPI_Wtime();
      graeffe::fast_multiply(x, whole_a.data(), whole_b.data(), whole_c.data(), static_cast<int>(half - 1),
                             static_cast<int>(half - 1), scratch.data(), kPrime);
      serial = std::min(serial, MPI_Wtime() - start);
    }
    random_fill(a.data(), ab.size, random);
    random_fill(b.data(), ab.size, random);
    MPI_Barrier(MPI_COMM_WORLD);
    best.add(product.multiply(a, half, b, half, c, exec));
  }
  char extra[64];
  std::snprintf(extra, sizeof extra, "   serial %.4f (%.2f×)", serial, best.seconds / serial);
  print("product", log, o, best, extra);
}

void time_shift(const graeffe::Exec &exec, int log, const Options &o, std::mt19937_64 &random) {
  const LONG n = LONG{1} << log, d = n - 1;
  md::DistributedShift shift(MPI_COMM_WORLD, d, kPrime);
  std::vector<LONG> f(static_cast<std::size_t>(graeffe::mpi::block_of(d + 1, ranks_now(), rank_now()).size));
  const graeffe::FastExec x = exec.parallel() ? graeffe::fast_exec_on_pool() : graeffe::kSerialFastExec;
  const bool root = rank_now() == 0;
  md::Words whole(root ? d + 1 : 0);
  Best best;
  double serial = 1e30;
  for (int r = 0; r < o.repeats; r++) {
    if (root) {
      random_fill(whole.data(), d + 1, random);
      const double start = MPI_Wtime();
      graeffe::taylor_shift(x, whole.data(), d, 123456789, kPrime);
      serial = std::min(serial, MPI_Wtime() - start);
    }
    random_fill(f.data(), static_cast<LONG>(f.size()), random);
    MPI_Barrier(MPI_COMM_WORLD);
    best.add(shift.shift(f, d, 123456789, exec));
  }
  char extra[64];
  std::snprintf(extra, sizeof extra, "   serial %.4f (%.2f×)", serial, best.seconds / serial);
  print("shift", log, o, best, extra);
}

void time_coset(const graeffe::Exec &exec, int log, const Options &o, std::mt19937_64 &random) {
  const LONG n = LONG{1} << log;
  md::CosetValues coset(MPI_COMM_WORLD, n, n, kPrime);
  std::vector<LONG> f(static_cast<std::size_t>(graeffe::mpi::block_of(n, ranks_now(), rank_now()).size));
  std::vector<LONG> values(static_cast<std::size_t>(coset.local_words()));
  Best to, back;
  for (int r = 0; r < o.repeats; r++) {
    random_fill(f.data(), static_cast<LONG>(f.size()), random);
    MPI_Barrier(MPI_COMM_WORLD);
    to.add(coset.values(f, n, 987654321, values, exec));
    MPI_Barrier(MPI_COMM_WORLD);
    back.add(coset.interpolate(values, 987654321, f, exec));
  }
  print("values", log, o, to);
  print("interpol.", log, o, back);
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const Options o = parse(argc, argv);
  if (rank_now() == 0) {
    std::printf("%-10s %-5s %5s %7s %10s %10s %6s %14s\n", "routine", "n", "ranks", "workers", "seconds", "exchange",
                "share", "bytes/rank");
  }
  std::mt19937_64 random(static_cast<unsigned>(rank_now()) + 1);
  graeffe::with_exec(o.workers, [&](const graeffe::Exec &exec) {
    for (int log = o.low; log <= o.high; log++) {
      if (o.what.find("transform") != std::string::npos) time_transform(exec, log, o, random);
      if (o.what.find("product") != std::string::npos) time_product(exec, log, o, random);
      if (o.what.find("shift") != std::string::npos) time_shift(exec, log, o, random);
      if (o.what.find("coset") != std::string::npos) time_coset(exec, log, o, random);
    }
  });
  MPI_Finalize();
  return 0;
}
