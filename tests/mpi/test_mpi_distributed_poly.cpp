// The distributed product, Taylor shift and coset values against serial
// references: naive products and shifts (Horner's Taylor expansion) at small
// sizes, FFTmul64s and changebase3 at larger ones, Horner at every point of
// the coset; lengths not divisible by the ranks and blocks that are empty
// (length 3 on 4 ranks, length 1 on 2), serially and on a pool of 3.
#include <mpi.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collective.h"
#include "distributed_poly.h"
#include "graeffe/classic/exec.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/mpi.h"

namespace {

using graeffe::LONG;
using graeffe::UINT64;
namespace md = graeffe::mpi_detail;

constexpr LONG kP = 4179340454199820289;             // 29·2^57 + 1
constexpr LONG kSmallOdd = 7 * (LONG{1} << 26) + 1;  // odd part 7

int rank_now() { return md::rank_of(MPI_COMM_WORLD); }
int ranks_now() { return md::size_of(MPI_COMM_WORLD); }

LONG mulmod(LONG a, LONG b, LONG p) {
  return static_cast<LONG>(static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b) %
                           static_cast<unsigned __int128>(p));
}
LONG addmod(LONG a, LONG b, LONG p) { return static_cast<LONG>((static_cast<UINT64>(a) + static_cast<UINT64>(b)) % static_cast<UINT64>(p)); }

// The same random polynomial on every rank (the seed fixed by the case).
std::vector<LONG> random_poly(LONG length, LONG p, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<LONG> f(static_cast<std::size_t>(length));
  for (LONG &x : f) x = static_cast<LONG>(random() % static_cast<UINT64>(p));
  return f;
}

std::vector<LONG> block_part(const std::vector<LONG> &f) {
  const graeffe::mpi::BlockRange b = graeffe::mpi::block_of(static_cast<LONG>(f.size()), ranks_now(), rank_now());
  return {f.begin() + b.first, f.begin() + b.first + b.size};
}

std::vector<LONG> serial_product(const std::vector<LONG> &a, const std::vector<LONG> &b, LONG p) {
  const LONG da = static_cast<LONG>(a.size()) - 1, db = static_cast<LONG>(b.size()) - 1;
  std::vector<LONG> c(static_cast<std::size_t>(da + db + 1), 0);
  if (da * db <= 1 << 20) {
    for (LONG i = 0; i <= da; i++)
      for (LONG j = 0; j <= db; j++) c[i + j] = addmod(c[i + j], mulmod(a[i], b[j], p), p);
    return c;
  }
  std::vector<LONG> work(3 * static_cast<std::size_t>(graeffe::pow2_at_least(da + db + 1)));
  graeffe::FFTmul64s(a.data(), b.data(), c.data(), static_cast<int>(da), static_cast<int>(db), work.data(), p);
  return c;
}

// f(x + a) by Horner's scheme on the Taylor expansion (d² operations), or
// changebase3 above degree 1500.
std::vector<LONG> serial_shift(std::vector<LONG> f, LONG a, LONG p) {
  const LONG d = static_cast<LONG>(f.size()) - 1;
  if (d > 1500) {
    graeffe::changebase3(f.data(), d, a, p);
    return f;
  }
  for (LONG i = 0; i < d; i++)
    for (LONG j = d - 1; j >= i; j--) f[j] = addmod(f[j], mulmod(a, f[j + 1], p), p);
  return f;
}

LONG horner(const std::vector<LONG> &f, LONG x, LONG p) {
  LONG y = 0;
  for (auto it = f.rbegin(); it != f.rend(); ++it) y = addmod(mulmod(y, x, p), *it, p);
  return y;
}

// Runs body(exec) serially and on a pool of 3 workers.
template <class Body>
void on_each_exec(Body &&body) {
  body(graeffe::Exec::serial(), "serial");
  graeffe::with_exec(3, [&](const graeffe::Exec &exec) { body(exec, "3 workers"); });
}

TEST(MpiDistributedPoly, ProductAsSerial) {
  const std::pair<LONG, LONG> lengths[] = {{1, 1}, {3, 1}, {2, 5}, {33, 20}, {1000, 777}, {3001, 4097}};
  on_each_exec([&](const graeffe::Exec &exec, const char *where) {
    for (const LONG p : {kP, kSmallOdd}) {
      for (const auto &[la, lb] : lengths) {
        SCOPED_TRACE(std::string(where) + ", p = " + std::to_string(p) + ", lengths " + std::to_string(la) + " and " +
                     std::to_string(lb) + " on " + std::to_string(ranks_now()) + " ranks");
        const std::vector<LONG> a = random_poly(la, p, 1), b = random_poly(lb, p, 2);
        const std::vector<LONG> expected = block_part(serial_product(a, b, p));
        md::DistributedProduct product(MPI_COMM_WORLD, la + lb - 1, p);
        std::vector<LONG> c(expected.size(), -1);
        product.multiply(block_part(a), la, block_part(b), lb, c, exec);
        EXPECT_EQ(c, expected);
      }
    }
  });
}

TEST(MpiDistributedPoly, ShiftAsSerial) {
  // Around powers of two: the products modulo x^L ∓ 1 meet every wrap.
  const LONG degrees[] = {0, 1, 2, 3, 4, 5, 64, 1000, 1023, 1024, 1025, 4000};
  on_each_exec([&](const graeffe::Exec &exec, const char *where) {
    for (const LONG p : {kP, kSmallOdd}) {
      for (const LONG d : degrees) {
        for (const LONG a : {LONG{0}, LONG{1}, p - 3, LONG{123456789}}) {
          SCOPED_TRACE(std::string(where) + ", p = " + std::to_string(p) + ", degree " + std::to_string(d) +
                       ", shift " + std::to_string(a) + " on " + std::to_string(ranks_now()) + " ranks");
          const std::vector<LONG> f = random_poly(d + 1, p, static_cast<unsigned>(d) + 3);
          md::DistributedShift shift(MPI_COMM_WORLD, d, p);
          std::vector<LONG> local = block_part(f);
          shift.shift(local, d, a, exec);
          EXPECT_EQ(local, block_part(serial_shift(f, a, p)));
        }
      }
    }
  });
  // 97 − 1 = 3·2^5: the products of 32 points fit, their twist of order 64
  // does not.
  EXPECT_THROW(md::DistributedShift(MPI_COMM_WORLD, 31, 97), std::invalid_argument);
}

// The values against Horner at c·ω^k for the k of each position; back, the
// polynomial of degree < N from its values.
TEST(MpiDistributedPoly, CosetValuesAndBack) {
  const LONG points[] = {1, 2, 8, 64, 1024};
  on_each_exec([&](const graeffe::Exec &exec, const char *where) {
    for (const LONG p : {kP, kSmallOdd}) {
      for (const LONG N : points) {
        for (const LONG length : {LONG{1}, LONG{3}, N - 1, N, N + 3, 3 * N + 1}) {
          if (length < 1) continue;
          SCOPED_TRACE(std::string(where) + ", p = " + std::to_string(p) + ", N = " + std::to_string(N) +
                       ", length " + std::to_string(length) + " on " + std::to_string(ranks_now()) + " ranks");
          const LONG c = 5 + N;
          md::CosetValues coset(MPI_COMM_WORLD, N, length, p);
          const std::vector<LONG> f = random_poly(length, p, static_cast<unsigned>(length + N));
          std::vector<LONG> values(static_cast<std::size_t>(coset.local_words()));
          coset.values(block_part(f), length, c, values, exec);
          const LONG fast = coset.fast(), slow = coset.slow();
          const graeffe::mpi::BlockRange rows = graeffe::mpi::block_of(slow, ranks_now(), rank_now());
          ASSERT_EQ(coset.value_words(), rows.size * fast);
          for (LONG i = 0; i < coset.value_words(); i++) {
            const LONG k = rows.first + i / fast + slow * (i % fast);
            const LONG x = mulmod(c, graeffe::powmod64s(coset.root(), k, static_cast<UINT64>(p)), p);
            ASSERT_EQ(values[i], horner(f, x, p)) << "at k = " << k;
          }
          if (length <= N) {
            std::vector<LONG> padded = f;
            padded.resize(static_cast<std::size_t>(N), 0);
            std::vector<LONG> q(block_part(padded).size());
            coset.interpolate(values, c, q, exec);
            EXPECT_EQ(q, block_part(padded));
          }
        }
      }
    }
  });
}

}  // namespace
