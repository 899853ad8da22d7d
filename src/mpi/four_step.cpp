#include "four_step.h"

#include <algorithm>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "collective.h"
#include "four_step_lanes.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/vec.h"
#include "graeffe/mpi.h"
#include "internal/vector_kernels.h"

namespace graeffe::mpi_detail {

Words::Words(LONG n) : size_(n) {
  const AllocationFailureThrows throwing;
  block_.reset(array64s(n));
}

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

// A word stored past the caches: the exchange's layout is written once and
// read later from memory, so its lines need not be fetched first (eight
// such stores fill a line in the write-combining buffer).
inline void store_streaming(LONG *at, LONG x) {
#if defined(__x86_64__)
  _mm_stream_si64(reinterpret_cast<long long *>(at), x);
#else
  *at = x;
#endif
}

// Montgomery's product for the twist, whose factors change word by word
// (a product by a fixed factor with its quotient needs that quotient, one
// division, per factor): with m = lo(a·b)·(−p^(−1)) mod 2^64, a·b + m·p is
// a multiple of 2^64 and (a·b + m·p)/2^64 ≡ a·b·2^(−64), below 2p for
// a·b < p·2^64. The factors are kept times 2^64 (a product by a fixed
// factor keeps that form), so the product gives the twisted word itself:
// two full products and one low one, against the reciprocal's three and its
// corrections.
struct Montgomery {
  UINT64 p, minus_inverse, two128;  // p, −p^(−1) mod 2^64, 2^128 mod p
  explicit Montgomery(UINT64 m) : p(m) {
    UINT64 inverse = m;  // m·m ≡ 1 mod 8; each step doubles the bits
    for (int i = 0; i < 5; i++) inverse *= 2 - m * inverse;
    minus_inverse = 0 - inverse;
    const UINT64 two64 = static_cast<UINT64>((static_cast<unsigned __int128>(1) << 64) % m);
    two128 = mulmod64(two64, two64, m);
  }
  // x·2^64 mod p for x < 2p: the product by 2^128 mod p.
  UINT64 to_form(UINT64 x) const { return product(x, two128); }
  // a·b·2^(−64) mod p for a < 2p, b < 2p (a·b < p·2^64 for p < 2^63 …
  // 2p·2p < p·2^64 needs p < 2^62; for larger p, a < p), in [0, p).
  UINT64 product(UINT64 a, UINT64 b) const {
    const unsigned __int128 t = static_cast<unsigned __int128>(a) * b;
    const UINT64 lo = static_cast<UINT64>(t), hi = static_cast<UINT64>(t >> 64);
    const UINT64 m = lo * minus_inverse;
    const UINT64 mp = static_cast<UINT64>((static_cast<unsigned __int128>(m) * p) >> 64);
    return reduce_once(hi + mp + (lo != 0 ? 1 : 0), p);
  }
};

// The twisted words of one column for one destination, in groups of
// kRowBlock rows: word t (for the row k0 + t) is column[reversed[k0 + t]]·
// start·ratio^t; the full groups' words go to out + g·group_stride (eight
// consecutive words each), the last group's count mod 8 to tail. start comes
// in Montgomery's form (times 2^64); returns start·ratio^count in that form,
// the next destination's start. kTwistChains = kRowBlock running powers, one
// per position in the group (independent products hide the multiplier's
// latency), each stepped by ratio^kTwistChains.
UINT64 twist_groups(const LONG *column, const LONG *reversed, LONG k0, LONG count, UINT64 start,
                    const FixedFactor &by_ratio, const FixedFactor &by_ratio_power, LONG *out, LONG group_stride,
                    LONG *tail, const Montgomery &form, bool lanes) {
  static_assert(kTwistChains == kRowBlock);
  const UINT64 up = form.p;
  alignas(64) UINT64 power[kTwistChains];
  power[0] = start;
  for (int i = 1; i < kTwistChains; i++) {
    power[i] = by_ratio.lazy(power[i - 1], up);
  }
  const LONG *at = reversed + k0;
  LONG t = 0;
  if (lanes) {
    const LONG groups = count / kTwistChains;
    twist_lanes(column, at, groups, power, by_ratio_power.w, by_ratio_power.quotient, out, group_stride, up,
                form.minus_inverse);
    t = groups * kTwistChains;
  }
  for (; t + kTwistChains <= count; t += kTwistChains, out += group_stride) {
    for (int i = 0; i < kTwistChains; i++) {
      store_streaming(out + i, static_cast<LONG>(form.product(static_cast<UINT64>(column[at[t + i]]), power[i])));
      power[i] = by_ratio_power.lazy(power[i], up);
    }
  }
  const LONG last = count - t;
  for (LONG i = 0; i < last; i++) {
    tail[i] = static_cast<LONG>(form.product(static_cast<UINT64>(column[at[t + i]]), power[i]));
  }
  return power[last];
}

// out[k·row + rev_8(t)] = lines[t][k] for t, k < 8: eight lines of eight
// words, one per t, into one line of each of eight rows `row` words apart.
void transpose_lines(const LONG *const lines[8], LONG *__restrict out, LONG row) {
  constexpr int kReversed8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  LONG words[8][8];
  for (int t = 0; t < 8; t++) {
    const LONG *__restrict line = lines[t];
    for (int k = 0; k < 8; k++) {
      words[k][kReversed8[t]] = line[k];
    }
  }
  for (int k = 0; k < 8; k++) {
    for (int i = 0; i < 8; i++) {
      out[k * row + i] = words[k][i];
    }
  }
}

// Orders the streaming stores of this thread before what follows.
inline void store_fence() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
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
    // Where column a1's words arrive: the segment of the rank q that holds
    // it starts at q's first column · rows words; a1 is column a1 − first
    // there, of the q's columns.
    const LONG rows = mpi::block_of(d->along, ranks_, rank_).size;
    d->arrivals.resize(static_cast<std::size_t>(d->across));
    for (int q = 0; q < ranks_; q++) {
      const mpi::BlockRange theirs = mpi::block_of(d->across, ranks_, q);
      for (LONG c = 0; c < theirs.size; c++) {
        d->arrivals[static_cast<std::size_t>(theirs.first + c)] = {theirs.first * rows, c, theirs.size};
      }
    }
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
  packed_ = Words(std::max(input_words_, output_words_));
  received_ = Words(std::max(input_words_, output_words_));
  // A request per piece: each segment to or from one rank is at most
  // local_words() words.
  const LONG pieces = (local_words() + kMessageItems - 1) / kMessageItems + 1;
  requests_.resize(static_cast<std::size_t>(2 * (ranks_ - 1) * pieces));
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

FourStepStats FourStepTransform::forward(LONG *local, const Exec &exec, LONG length) {
  return run(forward_, local, exec, nullptr, length);
}

FourStepStats FourStepTransform::backward(LONG *local, const Exec &exec, const LONG *times) {
  return run(backward_, local, exec, times, -1);
}

FourStepStats FourStepTransform::transform(std::vector<LONG> &local) {
  local.resize(static_cast<std::size_t>(local_words()));
  const FourStepStats stats = forward(local.data());
  local.resize(static_cast<std::size_t>(output_words_));
  return stats;
}

FourStepStats FourStepTransform::run(const Direction &d, LONG *local, const Exec &exec, const LONG *times,
                                     LONG length) {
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

  // The exchange's layout, a segment per pair of ranks: the words that rank
  // s's columns send to rank q's rows as groups of kRowBlock rows, group g
  // holding for each of s's columns c (in order) the words of its rows
  // 8g … 8g + 7 of q's (fewer in q's last group): word (c, k) at
  // 8g·(s's columns) + c·(the group's rows) + k − 8g. Each column writes
  // whole lines, and rank q reads, for a group of its rows, one run of
  // consecutive lines from each segment.
  //
  // Column c (global a1): θ^(A·j2) on its words, its transform of B points
  // (bit-reversed out), then the twist scale·θ^(a1)·(ρ^(a1)·φ)^(k2) into
  // natural order, into the segment for each rank q at columns.size · q's
  // first row of the words packed for the others, or for this rank straight
  // where the exchange puts the others' segments.
  LONG *const packed = packed_.data(), *const received = received_.data();
  const Montgomery form(up);
  const bool lanes = twist_lanes_available();
  // Column a1's twist from θ^(a1) and ρ^(a1), which the pieces run from
  // column to column; the destinations' rows follow each other, so one
  // running power goes through them all.
  const auto column_twist = [&, A, B, columns](LONG c, UINT64 theta_power, UINT64 rho_power) {
    const LONG *column = local + c * B;
    const UINT64 ratio = mulrec64(rho_power, static_cast<UINT64>(d.phi), R);
    UINT64 ratio_power = ratio;  // ratio^kTwistChains
    for (int i = 1; i < kTwistChains; i *= 2) {
      ratio_power = mulrec64(ratio_power, ratio_power, R);
    }
    const FixedFactor by_ratio(ratio, up), by_ratio_power(ratio_power, up);
    UINT64 power = form.to_form(mulrec64(static_cast<UINT64>(d.scale), theta_power, R));
    for (int q = 0; q < ranks_; q++) {
      const mpi::BlockRange to = mpi::block_of(B, ranks_, q);
      LONG *segment = q == rank_ ? received + columns.first * rows.size : packed + columns.size * to.first;
      // Full groups put c's words at 8c; the last one at c·(its rows).
      const LONG last_group = to.size & (kRowBlock - 1), full = to.size - last_group;
      power = twist_groups(column, reversed_along.data(), to.first, to.size, power, by_ratio, by_ratio_power,
                           segment + kRowBlock * c, kRowBlock * columns.size,
                           segment + full * columns.size + c * last_group, form, lanes);
    }
  };
  // Before a column's transform: the product by `times` (in [0, p)) and
  // θ^(A·j2) (in [0, 2p), which the engine takes).
  // The words of column c (global a1) below the length: a1 + A·j2 < length.
  const auto filled = [&, A, B, columns](LONG c) {
    return length < 0 ? B : std::clamp<LONG>((length - columns.first - c + A - 1) / A, 0, B);
  };
  const auto column_before = [&](LONG *column, LONG words) {
    if (times != nullptr) {
      const LONG *by = times + (column - local);
      const auto as_words = [](const LONG *x) { return reinterpret_cast<const UINT64 *>(x); };
      const LONG done = ntt_detail::vector_products(as_words(column), as_words(by), B,
                                                    reinterpret_cast<UINT64 *>(column), R);
      for (LONG j = done; j < B; j++) {
        column[j] = static_cast<LONG>(mulrec64(static_cast<UINT64>(column[j]), static_cast<UINT64>(by[j]), R));
      }
    }
    if (before) {
      for (LONG j = 0; j < words; j++) {
        column[j] = static_cast<LONG>(mul_lazy(static_cast<UINT64>(column[j]), d.before[2 * j], d.before[2 * j + 1], up));
      }
    }
  };
  over_items(
      exec, columns.size, B,
      [&](LONG o, LONG count) {
        UINT64 theta_power = static_cast<UINT64>(powmodP64s(d.theta, columns.first + o, up, R));
        UINT64 rho_power = static_cast<UINT64>(powmodP64s(d.rho, columns.first + o, up, R));
        for (LONG c = o; c < o + count; c++) {
          LONG *column = local + c * B;
          const LONG words = filled(c);
          column_before(column, words);
          if (B < (LONG{1} << kEngineMinLog) || words == 0) {
            if (before) {
              for (LONG j = 0; j < words; j++) column[j] = static_cast<LONG>(reduce_once(static_cast<UINT64>(column[j]), up));
            }
            std::fill(column + words, column + B, 0);
            FFT64s1reference(B, column, d.column_table.data(), p_, R);
          } else {
            lazy_forward_zero_padded(B, column, d.column_engine.table, words);
          }
          column_twist(c, theta_power, rho_power);
          theta_power = mulrec64(theta_power, static_cast<UINT64>(d.theta), R);
          rho_power = mulrec64(rho_power, static_cast<UINT64>(d.rho), R);
        }
        store_fence();
      },
      [&](LONG c) {
        LONG *column = local + c * B;
        const LONG words = filled(c);
        column_before(column, words);
        std::fill(column + words, column + B, 0);
        split_forward(exec, B, column, d.column_engine.table, {transform_leaf(exec, B), true});
        const LONG a1 = columns.first + c;
        column_twist(c, static_cast<UINT64>(powmodP64s(d.theta, a1, up, R)),
                     static_cast<UINT64>(powmodP64s(d.rho, a1, up, R)));
        store_fence();
      });

  // The exchange: every segment at once (received from r − s, sent to
  // r + s for each s, in pieces of at most kMessageItems words, which MPI
  // keeps in order between two ranks), so that the copies between different
  // pairs of ranks overlap.
  const double exchange_start = MPI_Wtime();
  std::size_t posted = 0;
  const auto post = [&](bool send, int peer, LONG *words, LONG count) {
    for (LONG at = 0; at < count; at += kMessageItems) {
      const int piece = static_cast<int>(std::min(kMessageItems, count - at));
      MPI_Request *request = &requests_[posted++];
      if (send) {
        MPI_Isend(words + at, piece, MPI_INT64_T, peer, kBlockTag, comm_, request);
      } else {
        MPI_Irecv(words + at, piece, MPI_INT64_T, peer, kBlockTag, comm_, request);
      }
    }
  };
  for (int s = 1; s < ranks_; s++) {
    const int from = (rank_ - s + ranks_) % ranks_;
    const mpi::BlockRange their_columns = mpi::block_of(A, ranks_, from);
    post(false, from, received + their_columns.first * rows.size, their_columns.size * rows.size);
  }
  for (int s = 1; s < ranks_; s++) {
    const int to = (rank_ + s) % ranks_;
    const mpi::BlockRange their_rows = mpi::block_of(B, ranks_, to);
    const LONG send_count = columns.size * their_rows.size;
    post(true, to, packed + columns.size * their_rows.first, send_count);
    stats.bytes_sent += 8 * send_count;
  }
  MPI_Waitall(static_cast<int>(posted), requests_.data(), MPI_STATUSES_IGNORE);
  stats.exchange_seconds = MPI_Wtime() - exchange_start;

  // This rank's rows, kRowBlock at a time: taken out of the exchange's
  // layout into bit-reversed order, each transformed by decimation in time
  // into natural order while it is in the cache, then φ^(B·k1).
  //
  // Row k gets the word of a1 at rev_A(a1). The a1 = u + (A/8)·t (t < 8)
  // land in one cache line of each row, at 8·rev_(A/8)(u) + rev_8(t): taken
  // together (an 8 × 8 transpose of words), each store fills a line while it
  // is in the cache; the reads are eight runs of consecutive lines.
  const ColumnArrival *const arrivals = d.arrivals.data();
  const auto gather_rows = [=, &reversed_across](LONG k0, LONG k1) {
    const LONG width = k1 - k0;
    const auto line_of = [=](LONG a1) {
      const ColumnArrival &at = arrivals[a1];
      return received + at.base + k0 * at.columns + at.index * width;
    };
    if (A < 64 || width != kRowBlock) {
      for (LONG a1 = 0; a1 < A; a1++) {
        const LONG r = reversed_across[static_cast<std::size_t>(a1)];
        const LONG *line = line_of(a1);
        for (LONG k = 0; k < width; k++) {
          local[(k0 + k) * A + r] = line[k];
        }
      }
      return;
    }
    const LONG eighth = A / 8;
    const LONG *const reversed = reversed_across.data();
    for (LONG u = 0; u < eighth; u++) {
      const LONG *lines[8];
      for (LONG t = 0; t < 8; t++) {
        lines[t] = line_of(u + eighth * t);
      }
      LONG *out = local + k0 * A + 8 * reversed[8 * u];  // rev_A(8u) = rev_(A/8)(u)
      if (lanes) {
        transpose_lanes(lines, out, A);
      } else {
        transpose_lines(lines, out, A);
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

// dst[c·dst_stride + r] = src[r·src_stride + c] for r < rows, c < cols:
// tiles of 8 × 8 words through registers (or eight words at a time on one
// thread without lanes), the tiles' rows in pieces on exec; the edges word
// by word.
void transpose(const LONG *src, LONG src_stride, LONG *dst, LONG dst_stride, LONG rows, LONG cols, bool lanes,
               const Exec &exec) {
  constexpr LONG kTile = 8;
  constexpr int kReversed8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const LONG tile_rows = rows / kTile, full_cols = cols - cols % kTile;
  exec.for_ranges(tile_rows, exec.range_length(tile_rows, 64), [=](LONG o, LONG count) {
    for (LONG tr = o; tr < o + count; tr++) {
      const LONG r = tr * kTile;
      for (LONG c = 0; c < full_cols; c += kTile) {
        // transpose_lanes(lines, out, row): out[k·row + rev_8(t)] = lines[t][k],
        // so lines[t] = row rev_8(t) of the tile gives out[k·row + i] = src row i, word k.
        const LONG *lines[8];
        for (int t = 0; t < 8; t++) lines[t] = src + (r + kReversed8[t]) * src_stride + c;
        LONG *out = dst + c * dst_stride + r;
        if (lanes) {
          transpose_lanes(lines, out, dst_stride);
        } else {
          transpose_lines(lines, out, dst_stride);
        }
      }
      for (LONG c = full_cols; c < cols; c++) {
        for (LONG i = 0; i < kTile; i++) dst[c * dst_stride + r + i] = src[(r + i) * src_stride + c];
      }
    }
  });
  for (LONG r = tile_rows * kTile; r < rows; r++) {
    for (LONG c = 0; c < cols; c++) dst[c * dst_stride + r] = src[r * src_stride + c];
  }
}

// The words a range [b0, b1) (b1 <= fast·slow) shares with `columns`,
// moved between `line` (in increasing j: run after run with packed, else
// word j at j − b0) and the columns array (word j1 + fast·j2 at (j1 −
// columns.first)·slow + j2), either way. Rows whose run is all of the
// columns' (all but the first and the last) go as one transpose; the others
// word by word.
void move_shared(LONG b0, LONG b1, mpi::BlockRange columns, LONG fast, LONG slow, bool packed, bool into_columns,
                 LONG *line, LONG *array, bool lanes, const Exec &exec) {
  if (b0 >= b1 || columns.size == 0) {
    return;
  }
  const LONG cf = columns.first, cs = columns.size;
  const LONG r0 = b0 / fast, r1 = (b1 - 1) / fast;
  // Full rows r: r·fast + cf >= b0 and r·fast + cf + cs <= b1.
  const LONG full0 = std::max(r0, (b0 - cf + fast - 1) / fast);
  const LONG full1 = std::min(r1, (b1 - cf - cs) >= 0 ? (b1 - cf - cs) / fast : LONG{-1});
  const auto offset_of = [&](LONG j) { return packed ? shared_count(b0, j, columns, fast) : j - b0; };
  const auto word_by_word = [&](LONG r) {
    const LONG from = std::max(b0, r * fast + cf), to = std::min(b1, r * fast + cf + cs);
    if (from >= to) return;
    LONG *run = line + offset_of(from);
    LONG *col = array + (from - r * fast - cf) * slow + r;
    for (LONG t = 0; t < to - from; t++) {
      if (into_columns) {
        col[t * slow] = run[t];
      } else {
        run[t] = col[t * slow];
      }
    }
  };
  if (full0 > full1) {
    for (LONG r = r0; r <= r1; r++) word_by_word(r);
    return;
  }
  for (LONG r = r0; r < full0; r++) word_by_word(r);
  const LONG rows = full1 - full0 + 1, stride = packed ? cs : fast;
  LONG *first_run = line + offset_of(full0 * fast + cf);
  if (into_columns) {
    transpose(first_run, stride, array + full0, slow, rows, cs, lanes, exec);
  } else {
    transpose(array + full0, slow, first_run, stride, cs, rows, lanes, exec);
  }
  for (LONG r = full1 + 1; r <= r1; r++) word_by_word(r);
}

}  // namespace

ColumnExchange::ColumnExchange(MPI_Comm comm, LONG fast, LONG slow, LONG p, LONG max_range, LONG *out_area,
                               LONG *in_area, LONG area_words)
    : comm_(comm), fast_(fast), slow_(slow), p_(p) {
  MPI_Comm_rank(comm, &rank_);
  MPI_Comm_size(comm, &ranks_);
  ranges_.resize(2 * static_cast<std::size_t>(ranks_));
  // A rank sends one other rank at most its range, and receives from one at
  // most the other's range or (without a fold) its own columns.
  capacity_ = std::max(max_range, column_words());
  if (out_area != nullptr && in_area != nullptr && area_words >= capacity_) {
    out_ = out_area;
    in_ = in_area;
  } else {
    own_out_ = Words(capacity_);
    own_in_ = Words(capacity_);
    out_ = own_out_.data();
    in_ = own_in_.data();
  }
}

LONG ColumnExchange::checked(LONG words) const {
  if (words > capacity_) {
    throw std::logic_error("column exchange: a range longer than the object was made for");
  }
  return words;
}

LONG ColumnExchange::column_words() const { return mpi::block_of(fast_, ranks_, rank_).size * slow_; }

void ColumnExchange::share_ranges(LONG first, LONG size) {
  const LONG mine[2] = {first, size};
  MPI_Allgather(mine, 2, MPI_INT64_T, ranges_.data(), 2, MPI_INT64_T, comm_);
}

FourStepStats ColumnExchange::to_columns(const LONG *block, LONG first, LONG size, LONG length, LONG *columns,
                                         LONG lambda, const Exec &exec, bool zero_tail) {
  FourStepStats stats;
  const bool lanes = twist_lanes_available();
  const double start = MPI_Wtime();
  share_ranges(first, size);
  const LONG n = fast_ * slow_;
  const UINT64 up = static_cast<UINT64>(p_);
  const mpi::BlockRange mine = mpi::block_of(fast_, ranks_, rank_);
  // Words of v at or above `length` are zero; with a fold (length > n) the
  // ranges' words are added, so all start at zero.
  const bool fold = length > n;
  for (LONG c = 0; c < (fold || zero_tail ? mine.size : 0); c++) {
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
    if (s == 0 && !fold) {
      move_shared(first, first + size, mine, fast_, slow_, false, true, const_cast<LONG *>(block), columns, lanes, exec);
      continue;
    }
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
    const LONG out_count = checked(shared_count(first, first + size, their, fast_));
    LONG at = 0;
    for_each_shared_run(first, first + size, their, fast_, slow_, [&](LONG bi, LONG, LONG run, LONG j2) {
      const UINT64 f = factor_of_row(j2);
      if (f == 1) {
        std::copy_n(block + bi, run, out_ + at);
      } else {
        for (LONG t = 0; t < run; t++) {
          out_[at + t] = static_cast<LONG>(mulrec64(static_cast<UINT64>(block[bi + t]), f, R));
        }
      }
      at += run;
    });
    const LONG b0 = ranges_[2 * static_cast<std::size_t>(source)];
    const LONG b1 = b0 + ranges_[2 * static_cast<std::size_t>(source) + 1];
    const LONG in_count = checked(shared_count(b0, b1, mine, fast_));
    const double exchange_start = MPI_Wtime();
    exchange_words(comm_, to, out_, out_count, source, in_, in_count);
    stats.exchange_seconds += MPI_Wtime() - exchange_start;
    stats.bytes_sent += 8 * out_count;
    if (!fold) {
      move_shared(b0, b1, mine, fast_, slow_, true, true, in_, columns, lanes, exec);
      continue;
    }
    in = in_;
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
  FourStepStats stats;
  const bool lanes = twist_lanes_available();
  const double start = MPI_Wtime();
  share_ranges(first, size);
  const mpi::BlockRange mine = mpi::block_of(fast_, ranks_, rank_);
  for (int s = 0; s < ranks_; s++) {
    const int to = (rank_ + s) % ranks_, source = (rank_ - s + ranks_) % ranks_;
    if (s == 0) {
      move_shared(first, first + size, mine, fast_, slow_, false, false, block, const_cast<LONG *>(columns), lanes,
                  exec);
      continue;
    }
    const LONG b0 = ranges_[2 * static_cast<std::size_t>(to)];
    const LONG b1 = b0 + ranges_[2 * static_cast<std::size_t>(to) + 1];
    const LONG out_count = checked(shared_count(b0, b1, mine, fast_));
    move_shared(b0, b1, mine, fast_, slow_, true, false, out_, const_cast<LONG *>(columns), lanes, exec);
    const mpi::BlockRange theirs = mpi::block_of(fast_, ranks_, source);
    const LONG in_count = checked(shared_count(first, first + size, theirs, fast_));
    const double exchange_start = MPI_Wtime();
    exchange_words(comm_, to, out_, out_count, source, in_, in_count);
    stats.exchange_seconds += MPI_Wtime() - exchange_start;
    stats.bytes_sent += 8 * out_count;
    const LONG *in = in_;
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
