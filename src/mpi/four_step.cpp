#include "four_step.h"

#include <algorithm>
#include <stdexcept>

#include "collective.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/mpi.h"

namespace graeffe::mpi_detail {

namespace {

// Independent chains of the twist's powers.
constexpr int kTwistChains = 8;
// Rows taken out of the exchange's layout at a time: kRowBlock words of a
// column are one cache line.
constexpr LONG kRowBlock = 8;

bool is_power_of_two(LONG n) { return n > 0 && (n & (n - 1)) == 0; }

// rev_n(i) for i < n: i's log2(n) bits in the reverse order.
std::vector<LONG> bit_reversal(LONG n) {
  int bits = 0;
  while ((LONG{1} << bits) < n) {
    bits++;
  }
  std::vector<LONG> reversed(static_cast<std::size_t>(n));
  for (LONG i = 0; i < n; i++) {
    LONG r = 0;
    for (int b = 0; b < bits; b++) {
      r |= ((i >> b) & 1) << (bits - 1 - b);
    }
    reversed[static_cast<std::size_t>(i)] = r;
  }
  return reversed;
}

std::vector<LONG> twiddle_table(LONG n, LONG w, LONG p) {
  std::vector<LONG> table(static_cast<std::size_t>(std::max<LONG>(n - 1, 1)));
  MakeW64(n, w, table.data(), p);
  return table;
}

}  // namespace

FourStepTransform::FourStepTransform(MPI_Comm comm, LONG fast, LONG slow, LONG p, LONG root)
    : comm_(comm), fast_(fast), slow_(slow), p_(p), root_(root), reciprocal_(recip1(static_cast<UINT64>(p))) {
  MPI_Comm_rank(comm, &rank_);
  MPI_Comm_size(comm, &ranks_);
  const LONG n = fast * slow;
  if (!is_power_of_two(fast) || !is_power_of_two(slow) || (p - 1) % n != 0) {
    throw std::invalid_argument("four-step transform: fast and slow must be powers of two whose product divides p − 1");
  }
  if (root_ == 0) {
    root_ = getomega64s(p, n);
  }
  slow_table_ = twiddle_table(slow, powmod64s(root_, fast, static_cast<UINT64>(p)), p);
  fast_table_ = twiddle_table(fast, powmod64s(root_, slow, static_cast<UINT64>(p)), p);
  // FFT64s1 leaves point k of a column at position rev_slow(k); FFT64s2
  // takes point j1 of a row at position rev_fast(j1).
  reversed_slow_ = bit_reversal(slow);
  reversed_fast_ = bit_reversal(fast);
  // The work areas of a transform, sized once.
  packed_.resize(static_cast<std::size_t>(mpi::block_of(fast, ranks_, rank_).size * slow));
  received_.resize(static_cast<std::size_t>(mpi::block_of(slow, ranks_, rank_).size * fast));
  twisted_.resize(static_cast<std::size_t>(slow));
}

void FourStepTransform::twist_column(const LONG *column, LONG j1, LONG *out) const {
  // kTwistChains running powers ω^(j1·k2), k2 ≡ i mod kTwistChains, each
  // multiplied by ω^(j1·kTwistChains) per step: independent products, so the
  // multiplier's latency is hidden.
  UINT64 power[kTwistChains];
  const UINT64 step = static_cast<UINT64>(powmod64s(root_, j1, static_cast<UINT64>(p_)));
  power[0] = 1;
  for (int i = 1; i < kTwistChains; i++) {
    power[i] = mulrec64(power[i - 1], step, reciprocal_);
  }
  const UINT64 stride = mulrec64(power[kTwistChains - 1], step, reciprocal_);
  const LONG *reversed = reversed_slow_.data();
  LONG k2 = 0;
  for (; k2 + kTwistChains <= slow_; k2 += kTwistChains) {
    for (int i = 0; i < kTwistChains; i++) {
      out[k2 + i] = static_cast<LONG>(
          mulrec64(static_cast<UINT64>(column[reversed[k2 + i]]), power[i], reciprocal_));
      power[i] = mulrec64(power[i], stride, reciprocal_);
    }
  }
  for (int i = 0; k2 < slow_; k2++, i++) {
    out[k2] = static_cast<LONG>(mulrec64(static_cast<UINT64>(column[reversed[k2]]), power[i], reciprocal_));
  }
}

FourStepStats FourStepTransform::transform(std::vector<LONG> &local) {
  FourStepStats stats;
  const double start = MPI_Wtime();
  const mpi::BlockRange columns = mpi::block_of(fast_, ranks_, rank_);
  const mpi::BlockRange rows = mpi::block_of(slow_, ranks_, rank_);

  // The transforms of this rank's columns, then the twist by ω^(j1·k2) into
  // natural order, packed by destination: the words for rank q (its rows k2)
  // as [column][k2 − q's first row], at columns.size · q's first row.
  LONG *twisted = twisted_.data();
  for (LONG c = 0; c < columns.size; c++) {
    LONG *column = local.data() + c * slow_;
    FFT64s1(slow_, column, slow_table_.data(), p_, reciprocal_);
    twist_column(column, columns.first + c, twisted);
    for (int q = 0; q < ranks_; q++) {
      // This rank's own rows go straight where the exchange puts the others'.
      const mpi::BlockRange to = mpi::block_of(slow_, ranks_, q);
      LONG *out = q == rank_ ? received_.data() + (columns.first + c) * rows.size
                             : packed_.data() + columns.size * to.first + c * to.size;
      std::copy_n(twisted + to.first, to.size, out);
    }
  }

  // The exchange, by shifts: at step s this rank sends to r + s and receives
  // from r − s, so that every rank's rows arrive as [j1][k2 − first]
  // (received_ holds fast × rows.size words).
  const double exchange_start = MPI_Wtime();
  for (int s = 1; s < ranks_; s++) {
    const int to = (rank_ + s) % ranks_, from = (rank_ - s + ranks_) % ranks_;
    const mpi::BlockRange their_rows = mpi::block_of(slow_, ranks_, to);
    const mpi::BlockRange their_columns = mpi::block_of(fast_, ranks_, from);
    const LONG *send = packed_.data() + columns.size * their_rows.first;
    LONG *into = received_.data() + their_columns.first * rows.size;
    const LONG send_count = columns.size * their_rows.size, receive_count = their_columns.size * rows.size;
    exchange_words(comm_, to, send, send_count, from, into, receive_count);
    stats.bytes_sent += 8 * send_count;
  }
  stats.exchange_seconds = MPI_Wtime() - exchange_start;

  // This rank's rows, kRowBlock at a time: taken out of the exchange's
  // layout (kRowBlock consecutive words, a cache line, per j1) into
  // bit-reversed order, and each transformed by decimation in time into
  // natural order while it is in the cache.
  local.resize(static_cast<std::size_t>(rows.size * fast_));
  const LONG *in = received_.data();
  const LONG *reversed = reversed_fast_.data();
  for (LONG k0 = 0; k0 < rows.size; k0 += kRowBlock) {
    const LONG k1 = std::min(rows.size, k0 + kRowBlock);
    for (LONG j1 = 0; j1 < fast_; j1++) {
      for (LONG k = k0; k < k1; k++) {
        local[static_cast<std::size_t>(k * fast_ + reversed[j1])] = in[j1 * rows.size + k];
      }
    }
    for (LONG k = k0; k < k1; k++) {
      FFT64s2(fast_, local.data() + k * fast_, fast_table_.data(), p_, reciprocal_);
    }
  }
  stats.seconds = MPI_Wtime() - start;
  return stats;
}

std::vector<LONG> column_part(const std::vector<LONG> &a, LONG fast, LONG slow, int ranks, int rank) {
  const mpi::BlockRange columns = mpi::block_of(fast, ranks, rank);
  std::vector<LONG> local(static_cast<std::size_t>(columns.size * slow));
  for (LONG c = 0; c < columns.size; c++) {
    for (LONG j2 = 0; j2 < slow; j2++) {
      local[static_cast<std::size_t>(c * slow + j2)] = a[static_cast<std::size_t>(columns.first + c + fast * j2)];
    }
  }
  return local;
}

namespace {

// The words a block [b0, b1) of the vector and the columns [c0, c1) share:
// the j in the block with j mod fast in the columns. Each row j2 holds one
// run of them, consecutive in the block and `slow` apart in the columns.
// visit(block_index, column_index, run) for each run, in increasing j.
template <class Visit>
void for_each_shared_run(LONG b0, LONG b1, mpi::BlockRange columns, LONG fast, LONG slow, Visit &&visit) {
  if (b0 >= b1 || columns.size == 0) {
    return;
  }
  for (LONG j2 = b0 / fast; j2 <= (b1 - 1) / fast; j2++) {
    const LONG from = std::max(b0, j2 * fast + columns.first);
    const LONG to = std::min(b1, j2 * fast + columns.first + columns.size);
    if (from < to) {
      visit(from - b0, (from - j2 * fast - columns.first) * slow + j2, to - from);
    }
  }
}

// The number of those words, without visiting them: the j < x with j mod
// fast in the columns, counted up to b1 and less those up to b0.
LONG shared_count(LONG b0, LONG b1, mpi::BlockRange columns, LONG fast) {
  const auto below = [&](LONG x) {
    return (x / fast) * columns.size + std::clamp<LONG>(x % fast - columns.first, 0, columns.size);
  };
  return b0 >= b1 ? 0 : below(b1) - below(b0);
}

// Every rank's block [first, first + size), on every rank.
std::vector<mpi::BlockRange> all_blocks(MPI_Comm comm, LONG first, LONG size) {
  int ranks = 0;
  MPI_Comm_size(comm, &ranks);
  std::vector<mpi::BlockRange> blocks(static_cast<std::size_t>(ranks));
  const mpi::BlockRange mine{first, size};
  MPI_Allgather(&mine, 2, MPI_INT64_T, blocks.data(), 2, MPI_INT64_T, comm);
  return blocks;
}

// The exchange between the blocks and the columns, either way: the words a
// rank's block shares with another rank's columns go out packed in
// increasing j and come in unpacked in the same order, by shifts.
void move_between(MPI_Comm comm, const std::vector<mpi::BlockRange> &blocks, LONG fast, LONG slow, bool to_columns,
                  const LONG *from, LONG *into) {
  int rank = 0, ranks = 0;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &ranks);
  // visit(block_index, column_index, run) over what the block of rank
  // block_rank shares with the columns of rank column_rank.
  const auto runs = [&](int block_rank, int column_rank, auto &&visit) {
    const mpi::BlockRange b = blocks[static_cast<std::size_t>(block_rank)];
    for_each_shared_run(b.first, b.first + b.size, mpi::block_of(fast, ranks, column_rank), fast, slow, visit);
  };
  std::vector<LONG> out, in;
  for (int s = 0; s < ranks; s++) {
    const int to = (rank + s) % ranks, source = (rank - s + ranks) % ranks;
    const int out_block = to_columns ? rank : to, out_columns = to_columns ? to : rank;
    const int in_block = to_columns ? source : rank, in_columns = to_columns ? rank : source;
    out.clear();
    runs(out_block, out_columns, [&](LONG bi, LONG ci, LONG run) {
      for (LONG t = 0; t < run; t++) {
        out.push_back(to_columns ? from[bi + t] : from[ci + t * slow]);
      }
    });
    const mpi::BlockRange b = blocks[static_cast<std::size_t>(in_block)];
    in.resize(static_cast<std::size_t>(
        shared_count(b.first, b.first + b.size, mpi::block_of(fast, ranks, in_columns), fast)));
    if (s == 0) {
      in = out;
    } else {
      exchange_words(comm, to, out.data(), static_cast<LONG>(out.size()), source, in.data(),
                     static_cast<LONG>(in.size()));
    }
    LONG at = 0;
    runs(in_block, in_columns, [&](LONG bi, LONG ci, LONG run) {
      for (LONG t = 0; t < run; t++, at++) {
        (to_columns ? into[ci + t * slow] : into[bi + t]) = in[static_cast<std::size_t>(at)];
      }
    });
  }
}

}  // namespace

std::vector<LONG> to_columns(MPI_Comm comm, const std::vector<LONG> &block, LONG first, LONG fast, LONG slow) {
  int rank = 0, ranks = 0;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &ranks);
  std::vector<LONG> columns(static_cast<std::size_t>(mpi::block_of(fast, ranks, rank).size * slow));
  move_between(comm, all_blocks(comm, first, static_cast<LONG>(block.size())), fast, slow, true, block.data(),
               columns.data());
  return columns;
}

std::vector<LONG> from_columns(MPI_Comm comm, const std::vector<LONG> &columns, LONG fast, LONG slow, LONG first,
                               LONG size) {
  std::vector<LONG> block(static_cast<std::size_t>(size));
  move_between(comm, all_blocks(comm, first, size), fast, slow, false, columns.data(), block.data());
  return block;
}

}  // namespace graeffe::mpi_detail
