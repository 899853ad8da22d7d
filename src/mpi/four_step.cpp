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
// Transforms from this size on are split over the pool when there are fewer
// of them than workers (below, one worker's cache holds one whole).
constexpr LONG kSplitTransformPoints = LONG{1} << 13;

bool is_power_of_two(LONG n) { return n > 0 && (n & (n - 1)) == 0; }

// rev_n(i) for i < n: i's log2(n) bits in the reverse order.
std::vector<LONG> bit_reversal(LONG n) {
  const int bits = log2_of_pow2(n);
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

// The table of size n for the root w, in MakeW64's layout, and the engine's
// form of it from 2^kEngineMinLog points up.
void make_tables(LONG n, LONG w, LONG p, std::vector<LONG> &table, CachedTwiddles &engine) {
  table.assign(static_cast<std::size_t>(std::max<LONG>(n - 1, 1)), 0);
  MakeW64(n, w, table.data(), p);
  if (n >= (LONG{1} << kEngineMinLog)) {
    engine = cached_twiddles(n, table.data(), p);
  }
}

// (x^(step·i), quotient) for i < count.
void power_pairs(LONG x, LONG step, LONG count, LONG p, std::vector<UINT64> &pairs) {
  const UINT64 up = static_cast<UINT64>(p);
  const FixedFactor by(static_cast<UINT64>(powmod64s(x, step, up)), up);
  UINT64 power = 1;
  for (LONG i = 0; i < count; i++) {
    const FixedFactor at(power, up);
    pairs[static_cast<std::size_t>(2 * i)] = at.w;
    pairs[static_cast<std::size_t>(2 * i + 1)] = at.quotient;
    power = by.reduced(power, up);
  }
}

// out[i] = x[i]·(w, quotient pair i) for i < count, reduced: x any 64 bits.
void times_pairs(const LONG *x, const UINT64 *pairs, LONG count, LONG *out, UINT64 p) {
  for (LONG i = 0; i < count; i++) {
    out[i] = static_cast<LONG>(mul_reduced(static_cast<UINT64>(x[i]), pairs[2 * i], pairs[2 * i + 1], p));
  }
}

// out[t] = column[reversed[k0 + t]]·start·ratio^t for t < count, by
// kTwistChains running powers (independent products hide the multiplier's
// latency), each stepped by ratio^kTwistChains.
void twist_run(const LONG *column, const LONG *reversed, LONG k0, LONG count, UINT64 start, UINT64 ratio,
               LONG *out, LONG p, recint R) {
  const UINT64 up = static_cast<UINT64>(p);
  UINT64 power[kTwistChains];
  power[0] = start;
  for (int i = 1; i < kTwistChains; i++) {
    power[i] = mulrec64(power[i - 1], ratio, R);
  }
  UINT64 ratio_power = ratio;  // ratio^kTwistChains
  for (int i = 1; i < kTwistChains; i++) {
    ratio_power = mulrec64(ratio_power, ratio, R);
  }
  const FixedFactor stride(ratio_power, up);
  const LONG *at = reversed + k0;
  LONG t = 0;
  for (; t + kTwistChains <= count; t += kTwistChains) {
    for (int i = 0; i < kTwistChains; i++) {
      out[t + i] = static_cast<LONG>(mulrec64(static_cast<UINT64>(column[at[t + i]]), power[i], R));
      power[i] = stride.reduced(power[i], up);
    }
  }
  for (int i = 0; t < count; t++, i++) {
    out[t] = static_cast<LONG>(mulrec64(static_cast<UINT64>(column[at[t]]), power[i], R));
  }
}

// The pieces of [0, count) on exec, or one piece per item when each item's
// work is split over exec instead (split: call item_split(i) in order).
template <class Piece, class Split>
void over_items(const Exec &exec, LONG count, LONG points, Piece &&piece, Split &&item_split) {
  if (exec.parallel() && count < exec.workers() && points >= kSplitTransformPoints) {
    for (LONG i = 0; i < count; i++) {
      item_split(i);
    }
    return;
  }
  exec.for_ranges(count, exec.range_length(count, 1), piece);
}

}  // namespace

FourStepTransform::FourStepTransform(MPI_Comm comm, LONG fast, LONG slow, LONG p, LONG root, LONG twist)
    : comm_(comm), fast_(fast), slow_(slow), p_(p), root_(root), reciprocal_(recip1(static_cast<UINT64>(p))) {
  MPI_Comm_rank(comm, &rank_);
  MPI_Comm_size(comm, &ranks_);
  const LONG n = fast * slow;
  if (!is_power_of_two(fast) || !is_power_of_two(slow) || (p - 1) % n != 0) {
    throw std::invalid_argument("four-step transform: fast and slow must be powers of two whose product divides p − 1");
  }
  if (twist <= 0 || twist >= p) {
    throw std::invalid_argument("four-step transform: the twist must lie in [1, p)");
  }
  if (root_ == 0) {
    root_ = getomega64s(p, n);
  }
  const UINT64 up = static_cast<UINT64>(p);
  const LONG inverse_root = modinv64s(root_, p);
  forward_.across = fast;
  forward_.along = slow;
  forward_.rho = root_;
  backward_.across = slow;
  backward_.along = fast;
  backward_.rho = inverse_root;
  backward_.scale = modinv64s(n % p, p);
  for (Direction *d : {&forward_, &backward_}) {
    make_tables(d->along, powmod64s(d->rho, d->across, up), p, d->column_table, d->column_engine);
    make_tables(d->across, powmod64s(d->rho, d->along, up), p, d->row_table, d->row_engine);
    // The columns' transforms leave point k at rev_along(k); the rows' take
    // point a1 at rev_across(a1).
    d->reversed_along = bit_reversal(d->along);
    d->reversed_across = bit_reversal(d->across);
  }
  // θ^(F·j2) before the forward's columns (S of them), φ^(F·k1) = θ^(−F·k1)
  // after the backward's rows (S words each).
  forward_.before.resize(static_cast<std::size_t>(2 * slow));
  backward_.after.resize(static_cast<std::size_t>(2 * slow));
  set_twist(twist);
  const mpi::BlockRange columns = mpi::block_of(fast, ranks_, rank_), rows = mpi::block_of(slow, ranks_, rank_);
  input_words_ = columns.size * slow;
  output_words_ = rows.size * fast;
  // The work areas of either direction, sized once: the words packed for
  // the others and those received.
  packed_.resize(static_cast<std::size_t>(std::max(input_words_, output_words_)));
  received_.resize(static_cast<std::size_t>(std::max(input_words_, output_words_)));
}

void FourStepTransform::set_twist(LONG twist) {
  if (twist <= 0 || twist >= p_) {
    throw std::invalid_argument("four-step transform: the twist must lie in [1, p)");
  }
  twist_ = twist;
  forward_.theta = twist;
  backward_.phi = modinv64s(twist, p_);
  if (twist != 1) {
    power_pairs(forward_.theta, fast_, slow_, p_, forward_.before);
    power_pairs(backward_.phi, fast_, slow_, p_, backward_.after);
  }
}

FourStepStats FourStepTransform::forward(LONG *local, const Exec &exec) { return run(forward_, local, exec); }

FourStepStats FourStepTransform::backward(LONG *local, const Exec &exec) { return run(backward_, local, exec); }

FourStepStats FourStepTransform::transform(std::vector<LONG> &local) {
  local.resize(static_cast<std::size_t>(local_words()));
  const FourStepStats stats = forward(local.data());
  local.resize(static_cast<std::size_t>(output_words_));
  return stats;
}

FourStepStats FourStepTransform::run(const Direction &d, LONG *local, const Exec &exec) {
  FourStepStats stats;
  const double start = MPI_Wtime();
  const LONG A = d.across, B = d.along;
  const UINT64 up = static_cast<UINT64>(p_);
  const recint R = reciprocal_;
  const mpi::BlockRange columns = mpi::block_of(A, ranks_, rank_);
  const mpi::BlockRange rows = mpi::block_of(B, ranks_, rank_);
  const bool before = d.theta != 1 && !d.before.empty();
  const bool after = d.phi != 1 && !d.after.empty();
  const std::vector<LONG> &reversed_along = d.reversed_along, &reversed_across = d.reversed_across;

  // Column c (global a1): θ^(A·j2) on its words, its transform of B points
  // (bit-reversed out), then the twist scale·θ^(a1)·(ρ^(a1)·φ)^(k2) into
  // natural order, packed by destination: the words for rank q (its rows k2)
  // as [column][k2 − q's first row] at columns.size · q's first row; this
  // rank's own rows straight where the exchange puts the others'.
  const auto column_twist = [&](LONG c) {
    const LONG a1 = columns.first + c;
    LONG *column = local + c * B;
    const UINT64 base = mulrec64(static_cast<UINT64>(d.scale), static_cast<UINT64>(powmod64s(d.theta, a1, up)), R);
    const UINT64 ratio = mulrec64(static_cast<UINT64>(powmod64s(d.rho, a1, up)), static_cast<UINT64>(d.phi), R);
    for (int q = 0; q < ranks_; q++) {
      const mpi::BlockRange to = mpi::block_of(B, ranks_, q);
      LONG *out = q == rank_ ? received_.data() + a1 * rows.size
                             : packed_.data() + columns.size * to.first + c * to.size;
      const UINT64 first_power = mulrec64(base, static_cast<UINT64>(powmod64s(static_cast<LONG>(ratio), to.first, up)), R);
      twist_run(column, reversed_along.data(), to.first, to.size, first_power, ratio, out, p_, R);
    }
  };
  const auto column_before = [&](LONG *column) {
    if (before) {
      for (LONG j = 0; j < B; j++) {
        column[j] = static_cast<LONG>(mul_lazy(static_cast<UINT64>(column[j]), d.before[2 * j], d.before[2 * j + 1], up));
      }
    }
  };
  over_items(
      exec, columns.size, B,
      [&](LONG o, LONG count) {
        for (LONG c = o; c < o + count; c++) {
          LONG *column = local + c * B;
          column_before(column);
          if (B < (LONG{1} << kEngineMinLog)) {
            if (before) {
              for (LONG j = 0; j < B; j++) column[j] = static_cast<LONG>(reduce_once(static_cast<UINT64>(column[j]), up));
            }
            FFT64s1reference(B, column, d.column_table.data(), p_, R);
          } else {
            lazy_forward(B, column, d.column_engine.table);
          }
          column_twist(c);
        }
      },
      [&](LONG c) {
        LONG *column = local + c * B;
        column_before(column);
        split_forward(exec, B, column, d.column_engine.table, {transform_leaf(exec, B), true});
        column_twist(c);
      });

  // The exchange, by shifts: at step s this rank sends to r + s and receives
  // from r − s, so that every rank's rows arrive as [a1][k2 − first]
  // (received_ holds A × rows.size words).
  const double exchange_start = MPI_Wtime();
  for (int s = 1; s < ranks_; s++) {
    const int to = (rank_ + s) % ranks_, from = (rank_ - s + ranks_) % ranks_;
    const mpi::BlockRange their_rows = mpi::block_of(B, ranks_, to);
    const mpi::BlockRange their_columns = mpi::block_of(A, ranks_, from);
    const LONG *send = packed_.data() + columns.size * their_rows.first;
    LONG *into = received_.data() + their_columns.first * rows.size;
    const LONG send_count = columns.size * their_rows.size, receive_count = their_columns.size * rows.size;
    exchange_words(comm_, to, send, send_count, from, into, receive_count);
    stats.bytes_sent += 8 * send_count;
  }
  stats.exchange_seconds = MPI_Wtime() - exchange_start;

  // This rank's rows, kRowBlock at a time: taken out of the exchange's
  // layout (kRowBlock consecutive words, a cache line, per a1) into
  // bit-reversed order, each transformed by decimation in time into natural
  // order while it is in the cache, then φ^(B·k1).
  const LONG *in = received_.data();
  const auto gather_rows = [&](LONG k0, LONG k1) {
    for (LONG a1 = 0; a1 < A; a1++) {
      const LONG r = reversed_across[a1];
      for (LONG k = k0; k < k1; k++) {
        local[k * A + r] = in[a1 * rows.size + k];
      }
    }
  };
  const auto row_transform = [&](LONG *row, bool split) {
    if (A < (LONG{1} << kEngineMinLog)) {
      FFT64s2reference(A, row, d.row_table.data(), p_, R);
      if (after) times_pairs(row, d.after.data(), A, row, up);
    } else if (split) {
      split_backward(exec, A, row, row, d.row_engine.table, {transform_leaf(exec, A), true}, !after);
      if (after) times_pairs(row, d.after.data(), A, row, up);
    } else {
      lazy_backward(A, row, d.row_engine.table, !after);
      if (after) times_pairs(row, d.after.data(), A, row, up);
    }
  };
  const LONG groups = (rows.size + kRowBlock - 1) / kRowBlock;
  over_items(
      exec, groups, A,
      [&](LONG o, LONG count) {
        for (LONG g = o; g < o + count; g++) {
          const LONG k0 = g * kRowBlock, k1 = std::min(rows.size, k0 + kRowBlock);
          gather_rows(k0, k1);
          for (LONG k = k0; k < k1; k++) row_transform(local + k * A, false);
        }
      },
      [&](LONG g) {
        const LONG k0 = g * kRowBlock, k1 = std::min(rows.size, k0 + kRowBlock);
        gather_rows(k0, k1);
        for (LONG k = k0; k < k1; k++) row_transform(local + k * A, true);
      });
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

// ---------------------------------------------------------------------------
// Between ranges and columns.

namespace {

// The words a range [b0, b1) of indices and the columns [c0, c1) share: the
// j in the range with j mod fast in the columns. Each row j2 (j = j1 +
// fast·j2, any j2 >= 0) holds one run of them, consecutive in the range and
// `slow` apart in the columns, at row j2 mod slow. visit(range_index,
// column_index, run, j2) for each run, in increasing j, for the rows
// [row0, row1) of the range.
template <class Visit>
void for_each_shared_run(LONG b0, LONG b1, mpi::BlockRange columns, LONG fast, LONG slow, Visit &&visit) {
  if (b0 >= b1 || columns.size == 0) {
    return;
  }
  for (LONG j2 = b0 / fast; j2 <= (b1 - 1) / fast; j2++) {
    const LONG from = std::max(b0, j2 * fast + columns.first);
    const LONG to = std::min(b1, j2 * fast + columns.first + columns.size);
    if (from < to) {
      visit(from - b0, (from - j2 * fast - columns.first) * slow + j2 % slow, to - from, j2);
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

}  // namespace

ColumnExchange::ColumnExchange(MPI_Comm comm, LONG fast, LONG slow, LONG p, LONG max_range)
    : comm_(comm), fast_(fast), slow_(slow), p_(p) {
  MPI_Comm_rank(comm, &rank_);
  MPI_Comm_size(comm, &ranks_);
  ranges_.resize(2 * static_cast<std::size_t>(ranks_));
  out_.reserve(static_cast<std::size_t>(max_range));
  in_.reserve(static_cast<std::size_t>(std::max(max_range, column_words())));
}

LONG ColumnExchange::column_words() const { return mpi::block_of(fast_, ranks_, rank_).size * slow_; }

void ColumnExchange::share_ranges(LONG first, LONG size) {
  const LONG mine[2] = {first, size};
  MPI_Allgather(mine, 2, MPI_INT64_T, ranges_.data(), 2, MPI_INT64_T, comm_);
}

FourStepStats ColumnExchange::to_columns(const LONG *block, LONG first, LONG size, LONG length, LONG *columns,
                                         LONG lambda, const Exec &exec) {
  (void)exec;
  FourStepStats stats;
  const double start = MPI_Wtime();
  share_ranges(first, size);
  const LONG n = fast_ * slow_;
  const UINT64 up = static_cast<UINT64>(p_);
  const mpi::BlockRange mine = mpi::block_of(fast_, ranks_, rank_);
  // Words of v at or above `length` are zero; with a fold (length > n) the
  // ranges' words are added, so all start at zero.
  const bool fold = length > n;
  for (LONG c = 0; c < mine.size; c++) {
    const LONG j1 = mine.first + c;
    const LONG filled = fold ? 0 : std::clamp<LONG>((length - j1 + fast_ - 1) / fast_, 0, slow_);
    std::fill(columns + c * slow_ + filled, columns + (c + 1) * slow_, 0);
  }
  // λ^⌊j/n⌋ = λ^⌊j2/slow⌋ for the runs of row j2.
  LONG power_row = -1;
  UINT64 power = 1;
  const auto factor_of_row = [&](LONG j2) {
    const LONG layer = j2 / slow_;
    if (layer != power_row) {
      power_row = layer;
      power = lambda == 1 ? 1 : static_cast<UINT64>(powmod64s(lambda, layer, up));
    }
    return power;
  };
  const recint R = p_ > 0 ? recip1(up) : recint{};
  const auto put = [&](LONG *into, UINT64 x) {
    *into = fold ? add64s(*into, static_cast<LONG>(x), p_) : static_cast<LONG>(x);
  };
  for (int s = 0; s < ranks_; s++) {
    const int to = (rank_ + s) % ranks_, source = (rank_ - s + ranks_) % ranks_;
    const LONG *in = nullptr;
    if (s == 0) {
      // This rank's own words go straight into its columns, scaled.
      for_each_shared_run(first, first + size, mine, fast_, slow_, [&](LONG bi, LONG ci, LONG run, LONG j2) {
        const UINT64 f = factor_of_row(j2);
        for (LONG t = 0; t < run; t++) {
          put(columns + ci + t * slow_,
              f == 1 ? static_cast<UINT64>(block[bi + t]) : mulrec64(static_cast<UINT64>(block[bi + t]), f, R));
        }
      });
      continue;
    }
    const mpi::BlockRange their = mpi::block_of(fast_, ranks_, to);
    out_.resize(static_cast<std::size_t>(shared_count(first, first + size, their, fast_)));
    LONG at = 0;
    for_each_shared_run(first, first + size, their, fast_, slow_, [&](LONG bi, LONG, LONG run, LONG j2) {
      const UINT64 f = factor_of_row(j2);
      if (f == 1) {
        std::copy_n(block + bi, run, out_.data() + at);
      } else {
        for (LONG t = 0; t < run; t++) {
          out_[static_cast<std::size_t>(at + t)] = static_cast<LONG>(mulrec64(static_cast<UINT64>(block[bi + t]), f, R));
        }
      }
      at += run;
    });
    const LONG b0 = ranges_[2 * static_cast<std::size_t>(source)];
    const LONG b1 = b0 + ranges_[2 * static_cast<std::size_t>(source) + 1];
    in_.resize(static_cast<std::size_t>(shared_count(b0, b1, mine, fast_)));
    const double exchange_start = MPI_Wtime();
    exchange_words(comm_, to, out_.data(), static_cast<LONG>(out_.size()), source, in_.data(),
                   static_cast<LONG>(in_.size()));
    stats.exchange_seconds += MPI_Wtime() - exchange_start;
    stats.bytes_sent += 8 * static_cast<LONG>(out_.size());
    in = in_.data();
    for_each_shared_run(b0, b1, mine, fast_, slow_, [&](LONG, LONG ci, LONG run, LONG) {
      for (LONG t = 0; t < run; t++) {
        put(columns + ci + t * slow_, static_cast<UINT64>(in[t]));
      }
      in += run;
    });
  }
  stats.seconds = MPI_Wtime() - start;
  return stats;
}

FourStepStats ColumnExchange::from_columns(const LONG *columns, LONG *block, LONG first, LONG size,
                                           const Exec &exec) {
  (void)exec;
  FourStepStats stats;
  const double start = MPI_Wtime();
  share_ranges(first, size);
  const mpi::BlockRange mine = mpi::block_of(fast_, ranks_, rank_);
  for (int s = 0; s < ranks_; s++) {
    const int to = (rank_ + s) % ranks_, source = (rank_ - s + ranks_) % ranks_;
    if (s == 0) {
      for_each_shared_run(first, first + size, mine, fast_, slow_, [&](LONG bi, LONG ci, LONG run, LONG) {
        for (LONG t = 0; t < run; t++) block[bi + t] = columns[ci + t * slow_];
      });
      continue;
    }
    const LONG b0 = ranges_[2 * static_cast<std::size_t>(to)];
    const LONG b1 = b0 + ranges_[2 * static_cast<std::size_t>(to) + 1];
    out_.resize(static_cast<std::size_t>(shared_count(b0, b1, mine, fast_)));
    LONG *out = out_.data();
    for_each_shared_run(b0, b1, mine, fast_, slow_, [&](LONG, LONG ci, LONG run, LONG) {
      for (LONG t = 0; t < run; t++) out[t] = columns[ci + t * slow_];
      out += run;
    });
    const mpi::BlockRange theirs = mpi::block_of(fast_, ranks_, source);
    in_.resize(static_cast<std::size_t>(shared_count(first, first + size, theirs, fast_)));
    const double exchange_start = MPI_Wtime();
    exchange_words(comm_, to, out_.data(), static_cast<LONG>(out_.size()), source, in_.data(),
                   static_cast<LONG>(in_.size()));
    stats.exchange_seconds += MPI_Wtime() - exchange_start;
    stats.bytes_sent += 8 * static_cast<LONG>(out_.size());
    const LONG *in = in_.data();
    for_each_shared_run(first, first + size, theirs, fast_, slow_, [&](LONG bi, LONG, LONG run, LONG) {
      std::copy_n(in, run, block + bi);
      in += run;
    });
  }
  stats.seconds = MPI_Wtime() - start;
  return stats;
}

std::vector<LONG> to_columns(MPI_Comm comm, const std::vector<LONG> &block, LONG first, LONG fast, LONG slow) {
  ColumnExchange exchange(comm, fast, slow, 0, static_cast<LONG>(block.size()));
  std::vector<LONG> columns(static_cast<std::size_t>(exchange.column_words()));
  exchange.to_columns(block.data(), first, static_cast<LONG>(block.size()), fast * slow, columns.data());
  return columns;
}

std::vector<LONG> from_columns(MPI_Comm comm, const std::vector<LONG> &columns, LONG fast, LONG slow, LONG first,
                               LONG size) {
  ColumnExchange exchange(comm, fast, slow, 0, size);
  std::vector<LONG> block(static_cast<std::size_t>(size));
  exchange.from_columns(columns.data(), block.data(), first, size);
  return block;
}

}  // namespace graeffe::mpi_detail
