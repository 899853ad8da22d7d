// The four-step transform across the ranks against transforms on one rank:
// the naive sum Σ a_j·ω^(jk) for small sizes, the serial engine's transform
// (FFT64s2T, natural order) for larger ones, over the transform primes, for
// shapes square and not, with fewer columns or rows than ranks; the
// transform back (ω^(−1), the shape swapped) gives n·a; the words sent are
// those of the other ranks' rows. The transform at a coset θ·⟨ω⟩ against
// the serial transform of a_j·θ^j, and backward undoing it exactly, on a
// pool too (with shapes whose few long columns and rows are each split over
// the pool). And the moves between contiguous blocks (balanced, uneven,
// empty) and the column layout.
#include <mpi.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "four_step.h"
#include "graeffe/classic/exec.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/mpi.h"

namespace {

using graeffe::LONG;
using graeffe::UINT64;
namespace md = graeffe::mpi_detail;

LONG mulmod(LONG a, LONG b, LONG p) {
  return static_cast<LONG>(static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b) %
                           static_cast<unsigned __int128>(p));
}

// â in natural order: naively up to 64 points, else by the serial engine.
std::vector<LONG> serial_transform(std::vector<LONG> a, LONG w, LONG p) {
  const LONG n = static_cast<LONG>(a.size());
  if (n <= 64) {
    std::vector<LONG> out(a.size(), 0);
    for (LONG k = 0; k < n; k++) {
      const LONG wk = graeffe::powmod64s(w, k, static_cast<UINT64>(p));
      for (LONG j = n; j-- > 0;) {  // Horner at ω^k, the sum in 64 unsigned bits (p < 2^63)
        out[k] = static_cast<LONG>((static_cast<UINT64>(mulmod(out[k], wk, p)) + static_cast<UINT64>(a[j])) %
                                   static_cast<UINT64>(p));
      }
    }
    return out;
  }
  std::vector<LONG> table(n - 1), scratch(n);
  graeffe::MakeW64(n, w, table.data(), p);
  graeffe::FFT64s2T(n, a.data(), table.data(), scratch.data(), p, graeffe::recip1(static_cast<UINT64>(p)));
  return a;
}

TEST(MpiFourStep, SameAsSerialTransformAndBack) {
  int rank = 0, ranks = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const LONG primes[] = {4179340454199820289, 6269010681299730433, 7 * (LONG{1} << 26) + 1};
  const std::pair<LONG, LONG> shapes[] = {{1, 1}, {2, 1}, {1, 4}, {4, 4}, {8, 2}, {2, 8}, {64, 32}, {256, 512}};
  std::mt19937_64 random(4);
  for (const LONG p : primes) {
    for (const auto &[fast, slow] : shapes) {
      SCOPED_TRACE("p = " + std::to_string(p) + ", " + std::to_string(fast) + "×" + std::to_string(slow) + " on " +
                   std::to_string(ranks) + " ranks");
      const LONG n = fast * slow;
      std::vector<LONG> a(n);
      for (LONG &x : a) x = static_cast<LONG>(random() % static_cast<UINT64>(p));
      md::FourStepTransform forward(MPI_COMM_WORLD, fast, slow, p);
      std::vector<LONG> local = md::column_part(a, fast, slow, ranks, rank);
      const md::FourStepStats stats = forward.transform(local);
      EXPECT_EQ(local, md::column_part(serial_transform(a, forward.root(), p), slow, fast, ranks, rank));
      LONG others = 0;
      for (int q = 0; q < ranks; q++) {
        if (q != rank) others += graeffe::mpi::block_of(slow, ranks, q).size;
      }
      EXPECT_EQ(stats.bytes_sent, 8 * graeffe::mpi::block_of(fast, ranks, rank).size * others);

      md::FourStepTransform back(MPI_COMM_WORLD, slow, fast, p, graeffe::modinv64s(forward.root(), p));
      back.transform(local);
      for (LONG &x : a) x = mulmod(x, n % p, p);
      EXPECT_EQ(local, md::column_part(a, fast, slow, ranks, rank));
    }
  }
}

TEST(MpiFourStep, TwistedAndBackOnAPool) {
  int rank = 0, ranks = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const LONG p = 6269010681299730433;  // above 2^62
  const std::pair<LONG, LONG> shapes[] = {{4, 2}, {64, 128}, {2, 8192}, {8192, 2}};
  std::mt19937_64 random(9);
  graeffe::with_exec(3, [&](const graeffe::Exec &exec) {
    for (const auto &[fast, slow] : shapes) {
      SCOPED_TRACE(std::to_string(fast) + "×" + std::to_string(slow) + " on " + std::to_string(ranks) + " ranks");
      const LONG n = fast * slow, theta = 987654321;
      std::vector<LONG> a(n), twisted(n);
      for (LONG j = 0; j < n; j++) {
        a[j] = static_cast<LONG>(random() % static_cast<UINT64>(p));
        twisted[j] = mulmod(a[j], graeffe::powmod64s(theta, j, static_cast<UINT64>(p)), p);
      }
      md::FourStepTransform transform(MPI_COMM_WORLD, fast, slow, p, 0, theta);
      std::vector<LONG> local = md::column_part(a, fast, slow, ranks, rank);
      local.resize(static_cast<std::size_t>(transform.local_words()));
      transform.forward(local.data(), exec);
      const std::vector<LONG> values(local.begin(), local.begin() + transform.output_words());
      EXPECT_EQ(values, md::column_part(serial_transform(twisted, transform.root(), p), slow, fast, ranks, rank));
      transform.backward(local.data(), exec);
      local.resize(static_cast<std::size_t>(transform.input_words()));
      EXPECT_EQ(local, md::column_part(a, fast, slow, ranks, rank));
    }
  });
}

// Contiguous blocks to the columns and back, for blocks balanced, all on
// the last rank, and each cut r words past the balanced one.
TEST(MpiFourStep, BlocksToColumnsAndBack) {
  int rank = 0, ranks = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const std::pair<LONG, LONG> shapes[] = {{1, 1}, {4, 1}, {1, 8}, {8, 4}, {16, 64}};
  for (const auto &[fast, slow] : shapes) {
    const LONG n = fast * slow;
    std::vector<LONG> a(n);
    for (LONG i = 0; i < n; i++) a[i] = 1000 * i + 7;
    for (int layout = 0; layout < 3; layout++) {
      SCOPED_TRACE(std::to_string(fast) + "×" + std::to_string(slow) + ", layout " + std::to_string(layout));
      const auto cut = [&](int r) -> LONG {
        if (r == 0 || r == ranks) return r == 0 ? 0 : n;
        if (layout == 1) return 0;  // everything on the last rank
        return std::min(n, graeffe::mpi::block_of(n, ranks, r).first + (layout == 2 ? r : 0));
      };
      const LONG first = cut(rank), size = cut(rank + 1) - first;
      const std::vector<LONG> block(a.begin() + first, a.begin() + first + size);
      const std::vector<LONG> columns = md::to_columns(MPI_COMM_WORLD, block, first, fast, slow);
      EXPECT_EQ(columns, md::column_part(a, fast, slow, ranks, rank));
      EXPECT_EQ(md::from_columns(MPI_COMM_WORLD, columns, fast, slow, first, size), block);
    }
  }
}

}  // namespace
