#include "distributed_poly.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "collective.h"
#include "graeffe/mpi.h"
#include "graeffe/classic/ntt.h"

namespace graeffe::mpi_detail {

namespace {

// The most words any rank's balanced block of n holds.
LONG largest_block(LONG n, int ranks) { return (n + ranks - 1) / ranks; }

void require(bool condition, const char *what) {
  if (!condition) {
    throw std::invalid_argument(what);
  }
}

// This rank's block of block_of(length), checked against the words given.
mpi::BlockRange checked_block(std::size_t words, LONG length, int ranks, int rank, const char *what) {
  const mpi::BlockRange block = mpi::block_of(length, ranks, rank);
  if (static_cast<LONG>(words) != block.size) {
    throw std::invalid_argument(std::string(what) + ": this rank's block does not have the size of block_of");
  }
  return block;
}

// The transform of n points with its shape, checked against p.
FourStepTransform make_transform(MPI_Comm comm, LONG n, LONG p, LONG root = 0) {
  const FourStepShape shape = four_step_shape(n);
  return FourStepTransform(comm, shape.fast, shape.slow, p, root);
}

}  // namespace

FourStepShape four_step_shape(LONG n) {
  const int log = log2_of_pow2(n);
  const LONG fast = LONG{1} << ((log + 1) / 2);
  return {fast, n / fast};
}

// ---------------------------------------------------------------------------
// The product.

DistributedProduct::DistributedProduct(MPI_Comm comm, LONG max_length, LONG p)
    : comm_(comm),
      rank_(rank_of(comm)),
      ranks_(size_of(comm)),
      p_(p),
      transform_(make_transform(comm, pow2_at_least(std::max<LONG>(max_length, 1)), p)),
      exchange_(comm, transform_.fast(), transform_.slow(), p, largest_block(transform_.size(), size_of(comm))) {
  require(max_length >= 1, "distributed product: the length must be at least 1");
  left_.resize(static_cast<std::size_t>(transform_.local_words()));
  right_.resize(static_cast<std::size_t>(transform_.local_words()));
}

DistributedStats DistributedProduct::multiply(std::span<const LONG> a, LONG a_length, std::span<const LONG> b,
                                              LONG b_length, std::span<LONG> c, const Exec &exec) {
  require(a_length >= 1 && b_length >= 1 && a_length + b_length - 1 <= size(),
          "distributed product: lengths out of range");
  const char *what = "distributed product";
  const mpi::BlockRange ab = checked_block(a.size(), a_length, ranks_, rank_, what);
  const mpi::BlockRange bb = checked_block(b.size(), b_length, ranks_, rank_, what);
  const mpi::BlockRange cb = checked_block(c.size(), a_length + b_length - 1, ranks_, rank_, what);
  return multiply(PolyPart{a.data(), ab.first, ab.size, a_length}, PolyPart{b.data(), bb.first, bb.size, b_length},
                  ResultPart{c.data(), cb.first, cb.size}, exec);
}

DistributedStats DistributedProduct::multiply(const PolyPart &a, const PolyPart &b, const ResultPart &c,
                                              const Exec &exec) {
  require(a.length >= 1 && b.length >= 1 && a.length + b.length - 1 <= size(),
          "distributed product: lengths out of range");
  const double start = MPI_Wtime();
  DistributedStats stats;
  LONG *const left = left_.data(), *const right = right_.data();
  stats += exchange_.to_columns(a.words, a.first, a.size, a.length, left, 1, exec);
  stats += exchange_.to_columns(b.words, b.first, b.size, b.length, right, 1, exec);
  stats += transform_.forward(left, exec);
  stats += transform_.forward(right, exec);
  const recint R = recip1(static_cast<UINT64>(p_));
  exec.for_ranges(transform_.output_words(), [=](LONG o, LONG count) {
    for (LONG i = o; i < o + count; i++) {
      left[i] = mulrec64s(left[i], right[i], R);
    }
  });
  stats += transform_.backward(left, exec);
  stats += exchange_.from_columns(left, c.words, c.first, c.size, exec);
  stats.seconds = MPI_Wtime() - start;
  return stats;
}

// ---------------------------------------------------------------------------
// The Taylor shift.
//
// This rank's block [first, end) of f is cut into pieces of `length`
// indices on exec, each pass over a piece from its own running values: the
// piece's product of its integers (1 for the index 0) gives, with the
// products of the ranks before (one gather of a word per rank) and of the
// pieces before, W(i0) = (i0 − 1)! at its start i0 (W(0) = 1) and W(i1) =
// (i1 − 1)! at its end; 1/W(i1) = 1/(i1 − 1)! is one inversion per piece.
// Then, per piece, from the top index down:
//   g_i = f_i·i!              (upwards from W(i0): i! = W(i)·i),
//   E[d − i] = a^i/i!         (a^(i − 1)/(i − 1)! = a^i/i!·i·a^(−1)),
//   f(x + a)_k = G_(d + k)/k! (1/(k − 1)! = 1/k!·k).
// E's part of this rank is the mirror of its block, [d − end + 1, d − first],
// so the parts of E tile [0, d] in the reverse rank order.

DistributedShift::DistributedShift(MPI_Comm comm, LONG max_degree, LONG p)
    : comm_(comm),
      rank_(rank_of(comm)),
      ranks_(size_of(comm)),
      p_(p),
      max_degree_(max_degree),
      product_(comm, 2 * pow2_above(std::max<LONG>(max_degree, 0)), p) {
  require(max_degree >= 0 && max_degree < p, "distributed shift: the degree must lie in [0, p)");
  series_.resize(static_cast<std::size_t>(largest_block(max_degree + 1, ranks_)));
  rank_products_.resize(static_cast<std::size_t>(ranks_));
}

DistributedStats DistributedShift::shift(std::span<LONG> f, LONG d, LONG a, const Exec &exec) {
  require(d >= 0 && d <= max_degree_, "distributed shift: the degree is out of range");
  require(a >= 0 && a < p_, "distributed shift: the shift must lie in [0, p)");
  const mpi::BlockRange block = checked_block(f.size(), d + 1, ranks_, rank_, "distributed shift");
  DistributedStats stats;
  if (d == 0 || a == 0) {
    return stats;  // f(x + a) = f
  }
  const double start = MPI_Wtime();
  const UINT64 up = static_cast<UINT64>(p_);
  const recint R = recip1(up);
  const LONG first = block.first, end = block.first + block.size;
  const LONG length = exec.range_length(std::max<LONG>(block.size, 1));
  const LONG pieces = (block.size + length - 1) / length;
  piece_products_.resize(static_cast<std::size_t>(2 * pieces));
  LONG *const product = piece_products_.data();  // then W(i0) of each piece
  LONG *const inverse = product + pieces;        // 1/W(i1) of each piece
  exec.for_ranges(block.size, length, [=](LONG o, LONG count) {
    UINT64 x = 1;
    for (LONG i = std::max<LONG>(first + o, 1); i < first + o + count; i++) {
      x = mulrec64(x, static_cast<UINT64>(i), R);
    }
    if (count > 0) product[o / length] = static_cast<LONG>(x);
  });
  LONG mine = 1;
  for (LONG b = 0; b < pieces; b++) mine = mulrec64s(mine, product[b], R);
  MPI_Allgather(&mine, 1, MPI_INT64_T, rank_products_.data(), 1, MPI_INT64_T, comm_);
  LONG before = 1;
  for (int q = 0; q < rank_; q++) before = mulrec64s(before, rank_products_[static_cast<std::size_t>(q)], R);
  for (LONG b = 0; b < pieces; b++) {
    const LONG at_end = mulrec64s(before, product[b], R);
    product[b] = before;  // W(i0)
    inverse[b] = modinv64s(at_end, p_);
    before = at_end;
  }
  // The weights and the series, piece by piece.
  LONG *const g = f.data(), *const E = series_.data();
  const LONG a_inverse = modinv64s(a, p_);
  const FixedFactor by_a_inverse(static_cast<UINT64>(a_inverse), up);
  exec.for_ranges(block.size, length, [=, &by_a_inverse](LONG o, LONG count) {
    if (count == 0) return;
    const LONG b = o / length, i0 = first + o, i1 = i0 + count;
    UINT64 x = static_cast<UINT64>(product[b]);
    for (LONG i = i0; i < i1; i++) {
      if (i > 0) x = mulrec64(x, static_cast<UINT64>(i), R);
      g[i - first] = static_cast<LONG>(mulrec64(static_cast<UINT64>(g[i - first]), x, R));
    }
    UINT64 e = mulrec64(static_cast<UINT64>(powmodP64s(a, i1 - 1, up, R)), static_cast<UINT64>(inverse[b]), R);
    for (LONG i = i1 - 1; i >= i0; i--) {
      E[end - 1 - i] = static_cast<LONG>(e);
      e = by_a_inverse.reduced(mulrec64(e, static_cast<UINT64>(i), R), up);
    }
  });
  // G = g·E; its words d + first … d + end − 1 into f's block.
  stats += product_.multiply(PolyPart{g, first, block.size, d + 1}, PolyPart{E, d - end + 1, block.size, d + 1},
                             ResultPart{f.data(), d + first, block.size}, exec);
  exec.for_ranges(block.size, length, [=](LONG o, LONG count) {
    if (count == 0) return;
    const LONG b = o / length, k0 = first + o, k1 = k0 + count;
    UINT64 x = static_cast<UINT64>(inverse[b]);
    for (LONG k = k1 - 1; k >= k0; k--) {
      g[k - first] = static_cast<LONG>(mulrec64(static_cast<UINT64>(g[k - first]), x, R));
      if (k > 0) x = mulrec64(x, static_cast<UINT64>(k), R);
    }
  });
  stats.seconds = MPI_Wtime() - start;
  return stats;
}

// ---------------------------------------------------------------------------
// Values on a coset.
//
// f(c·ω^k) = Σ_l u_l·c^l·ω^(lk) with u_l = Σ_q f_(qN + l)·(c^N)^q, the fold of
// f modulo x^N − c^N: the exchange to the columns folds (each word scaled by
// (c^N)^q and added where it lands), and the transform's twist c takes c^l.
// Back, the transform's inverse with the twist gives q_j itself.

CosetValues::CosetValues(MPI_Comm comm, LONG points, LONG max_length, LONG p, LONG root)
    : comm_(comm),
      rank_(rank_of(comm)),
      ranks_(size_of(comm)),
      p_(p),
      max_length_(max_length),
      transform_(make_transform(comm, points, p, root)),
      exchange_(comm, transform_.fast(), transform_.slow(), p,
                largest_block(std::max(points, max_length), size_of(comm))) {
  require(max_length >= 1, "coset values: the length must be at least 1");
}

DistributedStats CosetValues::values(std::span<const LONG> f, LONG length, LONG c, std::span<LONG> values,
                                     const Exec &exec) {
  require(length >= 1 && length <= max_length_, "coset values: the length is out of range");
  require(c >= 1 && c < p_, "coset values: the coset must lie in [1, p)");
  const mpi::BlockRange block = checked_block(f.size(), length, ranks_, rank_, "coset values");
  require(static_cast<LONG>(values.size()) >= local_words(), "coset values: the values need local_words() words");
  const double start = MPI_Wtime();
  DistributedStats stats;
  const LONG lambda = powmod64s(c, points(), static_cast<UINT64>(p_));
  stats += exchange_.to_columns(f.data(), block.first, block.size, length, values.data(), lambda, exec);
  transform_.set_twist(c);
  stats += transform_.forward(values.data(), exec);
  stats.seconds = MPI_Wtime() - start;
  return stats;
}

DistributedStats CosetValues::interpolate(std::span<LONG> values, LONG c, std::span<LONG> q, const Exec &exec) {
  require(c >= 1 && c < p_, "coset values: the coset must lie in [1, p)");
  const mpi::BlockRange block = checked_block(q.size(), points(), ranks_, rank_, "coset values");
  require(static_cast<LONG>(values.size()) >= local_words(), "coset values: the values need local_words() words");
  const double start = MPI_Wtime();
  DistributedStats stats;
  transform_.set_twist(c);
  stats += transform_.backward(values.data(), exec);
  stats += exchange_.from_columns(values.data(), q.data(), block.first, block.size, exec);
  stats.seconds = MPI_Wtime() - start;
  return stats;
}

}  // namespace graeffe::mpi_detail
