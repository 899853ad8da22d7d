#include "distributed_poly.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "collective.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/mpi.h"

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
      exchange_(comm, transform_.fast(), transform_.slow(), p, largest_block(transform_.size(), size_of(comm)),
                transform_.sent_area(), transform_.received_area(), transform_.local_words()) {
  require(max_length >= 1, "distributed product: the length must be at least 1");
  left_ = Words(transform_.local_words());
  right_ = Words(transform_.local_words());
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
                                              const Exec &exec, LONG twist) {
  require(a.length >= 1 && b.length >= 1, "distributed product: lengths out of range");
  require(twist >= 1 && twist < p_, "distributed product: the twist must lie in [1, p)");
  const double start = MPI_Wtime();
  DistributedStats stats;
  LONG *const left = left_.data(), *const right = right_.data();
  // The transforms at θ·⟨ω⟩ give the product modulo x^n − θ^n, and an
  // operand longer than n enters folded modulo that (λ = θ^n).
  const LONG n = size();
  const LONG lambda = twist == 1 ? 1 : powmod64s(twist, n, static_cast<UINT64>(p_));
  if (transform_.twist() != twist) {
    transform_.set_twist(twist);
  }
  stats += exchange_.to_columns(a.words, a.first, a.size, a.length, left, lambda, exec, false);
  stats += exchange_.to_columns(b.words, b.first, b.size, b.length, right, lambda, exec, false);
  stats += transform_.forward(left, exec, a.length > n ? -1 : a.length);
  stats += transform_.forward(right, exec, b.length > n ? -1 : b.length);
  stats += transform_.backward(left, exec, right);
  stats += exchange_.from_columns(left, c.words, c.first, c.size, exec);
  stats.seconds = MPI_Wtime() - start;
  return stats;
}

// ---------------------------------------------------------------------------
// The Taylor shift.
//
// This rank's block [first, end) of f is cut into pieces of `length`
// indices on exec, and each piece into kShiftChains runs, which every pass
// takes in lockstep: the running factorials and powers are chains of
// products, each waiting for the one before, and eight of them at once keep
// the multiplier busy. A run [i0, i1) starts from its own values: the
// products of the runs' integers (1 for the index 0) give, with the products
// of the ranks before (one gather of a word per rank) and of the runs
// before, W(i0) = (i0 − 1)! (W(0) = 1) and W(i1) = (i1 − 1)!, and 1/W(i1)
// is one inversion per run. Then
//   g_i = f_i·i!              (upwards from W(i0): i! = W(i)·i),
//   E[d − i] = a^i/i!         (downwards: a^(i − 1)/(i − 1)! = a^i/i!·i·a^(−1)),
//   f(x + a)_k = G_(d + k)/k! (downwards: 1/(k − 1)! = 1/k!·k).
// E's part of this rank is the mirror of its block, [d − end + 1, d − first],
// so the parts of E tile [0, d] in the reverse rank order.

namespace {

constexpr int kShiftChains = 8;

// The runs of a piece [i0, i0 + count): run s is [i0 + ⌊s·count/8⌋,
// i0 + ⌊(s + 1)·count/8⌋), of m = ⌊count/8⌋ or m + 1 words.
struct ShiftRuns {
  LONG low[kShiftChains], high[kShiftChains];
  LONG common;  // m: the steps every run takes
  ShiftRuns(LONG i0, LONG count) : common(count / kShiftChains) {
    for (int s = 0; s < kShiftChains; s++) {
      low[s] = i0 + s * count / kShiftChains;
      high[s] = i0 + (s + 1) * count / kShiftChains;
    }
  }
  // step(s, t) for t < its run's length, the runs in lockstep.
  template <class Step>
  void each(Step &&step) const {
    for (LONG t = 0; t < common; t++) {
      for (int s = 0; s < kShiftChains; s++) step(s, t);
    }
    for (int s = 0; s < kShiftChains; s++) {
      if (high[s] - low[s] > common) step(s, common);
    }
  }
};

// i as a factor of the factorials: 1 for the index 0.
inline UINT64 factor_of(LONG i) { return static_cast<UINT64>(i + (i == 0 ? 1 : 0)); }

}  // namespace

DistributedShift::DistributedShift(MPI_Comm comm, LONG max_degree, LONG p)
    : comm_(comm),
      rank_(rank_of(comm)),
      ranks_(size_of(comm)),
      p_(p),
      max_degree_(max_degree),
      product_(comm, pow2_above(std::max<LONG>(max_degree, 0)), p) {
  require(max_degree >= 0 && max_degree < p, "distributed shift: the degree must lie in [0, p)");
  // The second product's twist ψ, of order 2L.
  require((p - 1) % (2 * product_.size()) == 0, "distributed shift: 2·pow2_above(max_degree) must divide p − 1");
  psi_ = getomega64s(p, 2 * product_.size());
  series_ = Words(largest_block(max_degree + 1, ranks_));
  cyclic_ = Words(largest_block(max_degree + 1, ranks_));
  rank_products_.resize(static_cast<std::size_t>(ranks_));
  // The pieces of a call are at least kParMinRange indices (exec.h), so
  // this many runs' values never grow the area.
  const LONG most_pieces = largest_block(max_degree + 1, ranks_) / kParMinRange + 1;
  piece_products_.reserve(static_cast<std::size_t>(2 * kShiftChains * most_pieces));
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
  // Per run (kShiftChains per piece): the product of its integers, then
  // W(i0); and 1/W(i1).
  piece_products_.resize(static_cast<std::size_t>(2 * kShiftChains * pieces));
  LONG *const product = piece_products_.data();
  LONG *const inverse = product + kShiftChains * pieces;
  exec.for_ranges(block.size, length, [=](LONG o, LONG count) {
    if (count == 0) return;
    const ShiftRuns runs(first + o, count);
    UINT64 x[kShiftChains];
    for (UINT64 &v : x) v = 1;
    runs.each([&](int s, LONG t) { x[s] = mulrec64(x[s], factor_of(runs.low[s] + t), R); });
    for (int s = 0; s < kShiftChains; s++) product[kShiftChains * (o / length) + s] = static_cast<LONG>(x[s]);
  });
  LONG mine = 1;
  for (LONG r = 0; r < kShiftChains * pieces; r++) mine = mulrec64s(mine, product[r], R);
  MPI_Allgather(&mine, 1, MPI_INT64_T, rank_products_.data(), 1, MPI_INT64_T, comm_);
  LONG before = 1;
  for (int q = 0; q < rank_; q++) before = mulrec64s(before, rank_products_[static_cast<std::size_t>(q)], R);
  for (LONG r = 0; r < kShiftChains * pieces; r++) {
    const LONG at_end = mulrec64s(before, product[r], R);
    product[r] = before;  // W(i0)
    inverse[r] = modinv64s(at_end, p_);
    before = at_end;
  }
  // The weights and the series.
  LONG *const g = f.data(), *const E = series_.data();
  const FixedFactor by_a_inverse(static_cast<UINT64>(modinv64s(a, p_)), up);
  exec.for_ranges(block.size, length, [=, &by_a_inverse](LONG o, LONG count) {
    if (count == 0) return;
    const ShiftRuns runs(first + o, count);
    const LONG *const w = product + kShiftChains * (o / length), *const v = inverse + kShiftChains * (o / length);
    UINT64 x[kShiftChains], e[kShiftChains];
    for (int s = 0; s < kShiftChains; s++) {
      x[s] = static_cast<UINT64>(w[s]);
      const LONG top = std::max(runs.high[s] - 1, LONG{0});
      e[s] = mulrec64(static_cast<UINT64>(powmodP64s(a, top, up, R)), static_cast<UINT64>(v[s]), R);
    }
    runs.each([&](int s, LONG t) {
      const LONG i = runs.low[s] + t, k = runs.high[s] - 1 - t;
      x[s] = mulrec64(x[s], factor_of(i), R);
      g[i - first] = static_cast<LONG>(mulrec64(static_cast<UINT64>(g[i - first]), x[s], R));
      E[end - 1 - k] = static_cast<LONG>(e[s]);
      e[s] = by_a_inverse.reduced(mulrec64(e[s], factor_of(k), R), up);
    });
  });
  // G = g·E is needed at d … 2d only: with L = pow2_above(d) points and
  // G′ = g·x^(L − d)·E (of degree < 2L), G_(d + k) = G′_(L + k), and the
  // products modulo x^L − 1 and x^L + 1 (twist ψ, ψ^L = −1) are
  // A_k = G′_k + G′_(L + k) and B_k = G′_k − G′_(L + k): G_(d + k) =
  // (A_k − B_k)/2, each product's words k in [first, end) landing on f's
  // block. x^(L − d)·E has L + 1 coefficients (E's last, a^0/0! = 1, at x^L)
  // and enters folded; its words below L − d are zero.
  const LONG L = product_.size();
  const PolyPart g_part{g, first, block.size, d + 1}, e_part{E, L - end + 1, block.size, L + 1};
  LONG *const A = cyclic_.data();
  stats += product_.multiply(g_part, e_part, ResultPart{A, first, block.size}, exec, 1);
  stats += product_.multiply(g_part, e_part, ResultPart{g, first, block.size}, exec, psi_);
  const LONG half = static_cast<LONG>((up + 1) / 2), p = p_;  // 1/2
  exec.for_ranges(block.size, length, [=](LONG o, LONG count) {
    if (count == 0) return;
    const ShiftRuns runs(first + o, count);
    const LONG *const v = inverse + kShiftChains * (o / length);
    UINT64 x[kShiftChains];
    for (int s = 0; s < kShiftChains; s++) x[s] = mulrec64(static_cast<UINT64>(v[s]), static_cast<UINT64>(half), R);
    runs.each([&](int s, LONG t) {
      const LONG k = runs.high[s] - 1 - t;
      const UINT64 twice = static_cast<UINT64>(sub64s(A[k - first], g[k - first], p));
      g[k - first] = static_cast<LONG>(mulrec64(twice, x[s], R));
      x[s] = mulrec64(x[s], factor_of(k), R);
    });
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
                largest_block(std::max(points, max_length), size_of(comm)), transform_.sent_area(),
                transform_.received_area(), transform_.local_words()) {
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
  // Without a fold the words from length on are zero: the transform skips
  // them, so they are not written.
  const bool fold = length > points();
  stats += exchange_.to_columns(f.data(), block.first, block.size, length, values.data(), lambda, exec, fold);
  transform_.set_twist(c);
  stats += transform_.forward(values.data(), exec, fold ? -1 : length);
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
