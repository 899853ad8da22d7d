#include "distributed_round.h"

#include <algorithm>
#include <stdexcept>

#include "block_moves.h"
#include "collective.h"
#include "distributed_poly.h"
#include "four_step.h"
#include "graeffe/fastpoly.h"
#include "graeffe/lean.h"
#include "graeffe/mpi.h"
#include "graeffe/ntt.h"

namespace graeffe::mpi_detail {

namespace {

// The prime of the sum in progress: MPI's operations take no context, and a
// rank runs one collective at a time.
LONG sum_prime = 0;

void add_mod(void *in, void *inout, int *length, MPI_Datatype *) {
  const auto *a = static_cast<const UINT64 *>(in);
  auto *b = static_cast<UINT64 *>(inout);
  const UINT64 p = static_cast<UINT64>(sum_prime);
  for (int i = 0; i < *length; i++) {
    const UINT64 s = a[i] + b[i];  // both below p < 2^63
    b[i] = s >= p ? s - p : s;
  }
}

// Seconds and bytes of one exchange, into the round's traffic.
class Timed {
 public:
  explicit Timed(RoundTraffic &traffic) : traffic_(traffic), start_(MPI_Wtime()) {}
  ~Timed() { traffic_.communication_seconds += MPI_Wtime() - start_; }
  Timed(const Timed &) = delete;
  Timed &operator=(const Timed &) = delete;

 private:
  RoundTraffic &traffic_;
  double start_;
};

void add_stats(RoundTraffic &traffic, const FourStepStats &stats) {
  traffic.bytes_sent += stats.bytes_sent;
  traffic.communication_seconds += stats.exchange_seconds;
}

// The words of the block [b0, b1) of a vector whose column j1 = j mod fast
// lies in `columns`: those that stay on this rank when the block goes to
// the column layout or comes back from it.
LONG column_share(LONG b0, LONG b1, mpi::BlockRange columns, LONG fast) {
  const auto below = [&](LONG x) {
    return (x / fast) * columns.size + std::clamp<LONG>(x % fast - columns.first, 0, columns.size);
  };
  return b0 >= b1 ? 0 : below(b1) - below(b0);
}

// Each column of B words (cols of them) padded with B zeros, in place.
void pad_columns(std::vector<LONG> &columns, LONG cols, LONG B) {
  columns.resize(static_cast<std::size_t>(2 * cols * B));
  for (LONG c = cols; c-- > 0;) {
    LONG *const to = columns.data() + 2 * c * B;
    std::copy_backward(columns.data() + c * B, columns.data() + (c + 1) * B, to + B);
    std::fill(to + B, to + 2 * B, 0);
  }
}

}  // namespace

ModularSum::ModularSum(MPI_Comm comm, LONG p) : comm_(comm), p_(p) {
  MPI_Op_create(add_mod, 1, &op_);
}

ModularSum::~ModularSum() { MPI_Op_free(&op_); }

void ModularSum::reduce(const LONG *in, LONG *into, LONG n, int root, RoundTraffic &traffic) const {
  const Timed timed(traffic);
  sum_prime = p_;
  for (LONG at = 0; at < n; at += kMessageItems) {
    const int count = static_cast<int>(std::min(kMessageItems, n - at));
    MPI_Reduce(in + at, into == nullptr ? nullptr : into + at, count, MPI_INT64_T, op_, root, comm_);
  }
  // A reduction tree sends each rank's words once (the root's none).
  if (rank_of(comm_) != root) {
    traffic.bytes_sent += 8 * n;
  }
}

LONG distributed_grid_block(LONG s, LONG d, int ranks) {
  LONG C = grid_largest_block(s);
  const LONG share = (d + 1) / ranks + 1;
  while (C > 1 && 6 * C > 4 * share + (LONG{1} << 18)) {
    C /= 2;
  }
  return C;
}

LONG distributed_round_words(LONG d, LONG p, int ranks) {
  const LONG L = pow2_above(d);
  const LONG share = (d + 1) / ranks + 1;
  // The Graeffe steps: g and h of 2L values, the transform's two work areas
  // of as many; g, h and g′ in blocks beside them at the end.
  const LONG graeffe = 4 * (2 * L / ranks + 1) + 2 * (2 * L / ranks + 1) + 3 * share;
  int k = 0;
  const LONG s = round_grid(d, p, &k);
  const LONG grid = 3 * share + 6 * distributed_grid_block(s, d, ranks);
  return std::max(graeffe, grid);
}

DistributedRound::DistributedRound(MPI_Comm comm, const ModularSum &sum, std::vector<LONG> &f, LONG d,
                                   std::vector<LONG> &found, const Exec &ex, LONG p, RoundTraffic &traffic)
    : comm_(comm), sum_(sum), rank_(rank_of(comm)), ranks_(size_of(comm)), f_(f), d_(d), found_(found),
      found_before_(found.size()), ex_(ex), p_(p), R_(recip1(static_cast<UINT64>(p))), traffic_(traffic),
      L_(pow2_above(d)), mark_(MPI_Wtime()) {}

void DistributedRound::phase_done(const char *) {
  const double now = MPI_Wtime();
  traffic_.phase_seconds[std::min(phase_, 3)] += now - mark_;
  mark_ = now;
  phase_++;
}

namespace {

// D = the derivative of P in the same balanced blocks of d + 1 words (its
// top word 0): D_i = (i + 1)·P_(i + 1), the last word of a block from the
// first word of the next rank's that holds one.
std::vector<LONG> derivative_blocks(MPI_Comm comm, const std::vector<LONG> &P, LONG d, LONG p, recint R,
                                    RoundTraffic &traffic) {
  const int rank = rank_of(comm), ranks = size_of(comm);
  const mpi::BlockRange b = mpi::block_of(d + 1, ranks, rank);
  std::vector<LONG> heads(static_cast<std::size_t>(ranks));
  {
    const Timed timed(traffic);
    const LONG head = P.empty() ? -1 : P[0];
    MPI_Allgather(&head, 1, MPI_INT64_T, heads.data(), 1, MPI_INT64_T, comm);
    traffic.bytes_sent += 8 * (ranks - 1);
  }
  LONG next = 0;  // P_(b.first + b.size), 0 past the top
  for (int q = rank + 1; q < ranks; q++) {
    if (heads[static_cast<std::size_t>(q)] >= 0) {
      next = heads[static_cast<std::size_t>(q)];
      break;
    }
  }
  std::vector<LONG> D(P.size());
  for (LONG i = 0; i < b.size; i++) {
    const LONG above = i + 1 < b.size ? P[static_cast<std::size_t>(i + 1)] : next;
    D[static_cast<std::size_t>(i)] = mulrec64s(above, (b.first + i + 1) % p, R);
  }
  return D;
}

// The n words at rank `root` to every rank, into `into`.
void broadcast_words(MPI_Comm comm, int root, LONG *into, LONG n, RoundTraffic &traffic) {
  const Timed timed(traffic);
  for (LONG at = 0; at < n; at += kMessageItems) {
    MPI_Bcast(into + at, static_cast<int>(std::min(kMessageItems, n - at)), MPI_INT64_T, root, comm);
  }
  if (rank_of(comm) == root) {
    traffic.bytes_sent += 8 * n * (size_of(comm) - 1);
  }
}

// This rank's part of the fold of P modulo x^C − λ: with this rank's
// coefficients P_i, i in [first, first + n), out[l] = Σ P_i·λ^⌊i/C⌋ over the
// i ≡ l mod C. Writing i = q0·C + u (q0 = ⌊first/C⌋, u from o = first mod
// C): the words with u < C (at most C − o of them) form the first layer, the
// rest is folded by grid_fold from their own start, one layer higher.
void local_fold(const LONG *block, LONG n, LONG first, LONG C, LONG lambda, LONG *out, const Exec &ex, LONG p,
                recint R) {
  const LONG q0 = first / C, o = first % C;
  const LONG head = std::min(n, C - o);
  const LONG *const rest = block + head;
  const LONG rest_degree = n - head - 1;
  const LONG scale = powmodP64s(lambda, q0, static_cast<UINT64>(p), R);
  const LONG scale_above = mulrec64s(scale, lambda, R);
  ex.for_ranges(C, [=](LONG l0, LONG count) {
    LONG *const outs[1] = {out};
    grid_fold(rest, rest_degree, C, &lambda, outs, 1, l0, l0 + count, p);
    for (LONG l = l0; l < l0 + count; l++) {
      LONG v = mulrec64s(out[l], scale_above, R);
      if (l >= o && l < o + head) {
        v = add64s(v, mulrec64s(block[l - o], scale, R), p);
      }
      out[l] = v;
    }
  });
}

}  // namespace

bool DistributedRound::shift(LONG a) {
  g_ = f_;
  DistributedShift taylor(comm_, d_, p_);
  add_stats(traffic_, taylor.shift(g_, d_, a, ex_));
  const mpi::BlockRange b = mpi::block_of(d_ + 1, ranks_, rank_);
  LONG constant = b.first == 0 && b.size > 0 ? g_[0] : 0;
  broadcast_words(comm_, owner_of(0, d_ + 1, ranks_), &constant, 1, traffic_);
  return constant != 0;
}

void DistributedRound::graeffe(int k) {
  const mpi::BlockRange b = mpi::block_of(d_ + 1, ranks_, rank_);
  h_ = derivative_blocks(comm_, g_, d_, p_, R_, traffic_);
  if (k > 0) {
    const LONG L = L_;
    // The starting layout (A0, B0): about 8·√L columns, at least two, and at
    // least R/2 words a column (so that the 2B rows of the first transform
    // reach every rank); the layout goes back to it once A has fallen 64
    // times or below 2R columns. Between the two the transforms stay near
    // the square shape their per-column and per-row work suits.
    const LONG rows_least = std::max<LONG>(1, pow2_at_least(ranks_) / 2);
    const LONG A0 = std::max<LONG>(2, std::min(LONG{1} << ((log2_of_pow2(L) + 1) / 2 + 3), L / rows_least));
    const LONG B0 = L / A0;
    const auto moved = [&](LONG fast) {
      return 8 * (b.size - column_share(b.first, b.first + b.size, mpi::block_of(fast, ranks_, rank_), fast));
    };
    const auto to_start = [&] {
      const Timed timed(traffic_);
      traffic_.bytes_sent += 2 * moved(A0);
      return std::pair{to_columns(comm_, g_, b.first, A0, B0), to_columns(comm_, h_, b.first, A0, B0)};
    };
    auto [cg, ch] = to_start();
    const auto to_blocks = [&](LONG A, LONG B) {
      const Timed timed(traffic_);
      traffic_.bytes_sent += 2 * moved(A);
      g_ = from_columns(comm_, cg, A, B, b.first, b.size);
      h_ = from_columns(comm_, ch, A, B, b.first, b.size);
    };
    // The forward transform of a vector's columns on the rank's pool, the
    // vector then holding its rows.
    const auto transform = [&](FourStepTransform &t, std::vector<LONG> &words) {
      words.resize(static_cast<std::size_t>(t.local_words()));
      add_stats(traffic_, t.forward(words.data(), ex_));
      words.resize(static_cast<std::size_t>(t.output_words()));
    };
    const LONG omega = getomega64s(p_, 2 * L);
    const LONG inverse_square = modinv64s(mulrec64s(omega, omega, R_), p_);
    LONG A = A0, B = B0;
    for (int step = 0; step < k; step++) {
      if (A < 2 || (A < A0 && (A < 2 * ranks_ || 64 * A < A0))) {
        to_blocks(A, B);
        std::tie(cg, ch) = to_start();
        A = A0;
        B = B0;
      }
      const LONG columns = mpi::block_of(A, ranks_, rank_).size;
      pad_columns(cg, columns, B);
      pad_columns(ch, columns, B);
      {
        FourStepTransform forward(comm_, A, 2 * B, p_, omega);
        transform(forward, cg);
        transform(forward, ch);
      }
      // Row k2 holds the values at ω^(k2 + 2B·k1), k1 < A: g(−x) of k1 at
      // k1 + A/2. Each row's products into its first half, then the halves
      // packed.
      const LONG rows = mpi::block_of(2 * B, ranks_, rank_).size, half = A / 2;
      LONG *const G = cg.data(), *const H = ch.data();
      const recint R = R_;
      const LONG p = p_;
      ex_.for_ranges(rows, [=](LONG r0, LONG count) {
        for (LONG row = r0; row < r0 + count; row++) {
          LONG *const g = G + row * A, *const h = H + row * A;
          for (LONG j = 0; j < half; j++) {
            const LONG gx = g[j], gy = g[j + half], hx = h[j], hy = h[j + half];
            g[j] = mulrec64s(gx, gy, R);
            h[j] = add64s(mulrec64s(gx, hy, R), mulrec64s(hx, gy, R), p);
          }
        }
      });
      for (LONG row = 1; row < rows; row++) {
        std::copy_n(G + row * A, half, G + row * half);
        std::copy_n(H + row * A, half, H + row * half);
      }
      cg.resize(static_cast<std::size_t>(rows * half));
      ch.resize(static_cast<std::size_t>(rows * half));
      FourStepTransform inverse(comm_, 2 * B, half, p_, inverse_square);
      transform(inverse, cg);
      transform(inverse, ch);
      A = half;
      B *= 2;
    }
    to_blocks(A, B);
  }
  dg_ = derivative_blocks(comm_, g_, d_, p_, R_, traffic_);
}

LONG DistributedRound::roots(LONG s, int k, LONG a) {
  const mpi::BlockRange b = mpi::block_of(d_ + 1, ranks_, rank_);
  const GridPlan plan = grid_plan(s, distributed_grid_block(s, d_, ranks_), p_);
  const LONG C = plan.block;
  std::vector<LONG> table(static_cast<std::size_t>(std::max<LONG>(C - 1, 1)));
  grid_table(plan, table.data(), p_);
  // This rank's folds, and on a block's owner its values of g, h, g′ and
  // its roots.
  std::vector<LONG> fold(static_cast<std::size_t>(C)), V(static_cast<std::size_t>(C)),
      TV(static_cast<std::size_t>(C)), DV(static_cast<std::size_t>(C)), out(static_cast<std::size_t>(C));
  std::vector<LONG> zeros(static_cast<std::size_t>(ranks_));
  LONG total_zeros = 0, found = 0;
  const auto folded = [&](const std::vector<LONG> &P, LONG c, LONG *into) {
    const LONG xc = powmodP64s(plan.omega, c, static_cast<UINT64>(p_), R_);
    const LONG lambda = powmodP64s(xc, C, static_cast<UINT64>(p_), R_);
    local_fold(P.data(), b.size, b.first, C, lambda, fold.data(), ex_, p_, R_);
    const int owner = static_cast<int>(c % ranks_);
    sum_.reduce(fold.data(), rank_ == owner ? into : nullptr, C, owner, traffic_);
  };
  // Waves of R blocks, block c0 + w on rank w.
  for (LONG c0 = 0; c0 < plan.blocks; c0 += ranks_) {
    const int wave = static_cast<int>(std::min<LONG>(ranks_, plan.blocks - c0));
    const LONG mine = c0 + rank_;
    for (int w = 0; w < wave; w++) {
      folded(g_, c0 + w, V.data());
    }
    std::fill(zeros.begin(), zeros.end(), 0);
    if (rank_ < wave) {
      grid_values_of_fold(V.data(), plan, mine, table.data(), p_, R_);
      zeros[static_cast<std::size_t>(rank_)] = std::count(V.begin(), V.end(), LONG{0});
    }
    {
      const Timed timed(traffic_);
      MPI_Allreduce(MPI_IN_PLACE, zeros.data(), ranks_, MPI_INT64_T, MPI_SUM, comm_);
    }
    for (int w = 0; w < wave; w++) {
      total_zeros += zeros[static_cast<std::size_t>(w)];
      if (zeros[static_cast<std::size_t>(w)] > 0) {
        folded(h_, c0 + w, TV.data());
        folded(dg_, c0 + w, DV.data());
      }
    }
    if (rank_ < wave && zeros[static_cast<std::size_t>(rank_)] > 0) {
      grid_values_of_fold(TV.data(), plan, mine, table.data(), p_, R_);
      grid_values_of_fold(DV.data(), plan, mine, table.data(), p_, R_);
      const LONG n = grid_block_roots(k, a, plan, mine, table.data(), V.data(), TV.data(), DV.data(),
                                      out.data(), p_, R_);
      found_.insert(found_.end(), out.begin(), out.begin() + n);
      found += n;
    }
  }
  if (total_zeros == 0) {
    return -1;
  }
  return ranks_sum(comm_, found);
}

void DistributedRound::divide(LONG r) {
  g_ = {};
  h_ = {};
  dg_ = {};
  if (r == 0) {
    return;
  }
  if (!quotient_by_values(r)) {
    quotient_gathered(r);
  }
  phase_done("Quotient time");
}

bool DistributedRound::quotient_by_values(LONG r) {
  const LONG e = d_ - r, N = pow2_at_least(e + 1);
  const UINT64 up = static_cast<UINT64>(p_);
  CosetValues coset(comm_, N, d_ + 1, p_);
  const std::size_t words = static_cast<std::size_t>(coset.local_words());
  const LONG values = coset.value_words();
  std::vector<LONG> F(words), D(words), V(words);
  // The roots each rank found this round, and their products Λ_q.
  const LONG mine = static_cast<LONG>(found_.size() - found_before_);
  std::vector<LONG> counts(static_cast<std::size_t>(ranks_));
  {
    const Timed timed(traffic_);
    MPI_Allgather(&mine, 1, MPI_INT64_T, counts.data(), 1, MPI_INT64_T, comm_);
    traffic_.bytes_sent += 8 * (ranks_ - 1);
  }
  std::vector<LONG> lambda(static_cast<std::size_t>(mine + 1));
  fastLambda(found_.data() + found_before_, mine, lambda.data(), p_);
  // c·ω^0 = c is on the coset: start far from the small integers and their
  // negatives that polynomials tend to have as roots (as the lean rounds).
  const LONG g0 = getprimelem64s(p_);
  LONG c = static_cast<LONG>(kQuotientCosetStart % up);
  if (c == 0) {
    c = g0;
  }
  for (int attempt = 0; attempt < kQuotientCosets; attempt++, c = mulrec64s(c, g0, R_)) {
    // D = ∏_q Λ_q on the coset, each Λ_q spread from its rank into balanced
    // blocks first.
    std::fill(D.begin(), D.begin() + values, 1);
    for (int q = 0; q < ranks_; q++) {
      const LONG m = counts[static_cast<std::size_t>(q)];
      if (m == 0) {
        continue;
      }
      std::vector<LONG> spread;
      {
        const Timed timed(traffic_);
        spread = to_balanced(comm_, rank_ == q ? std::span<const LONG>(lambda) : std::span<const LONG>(), 0, 0, m + 1,
                             &traffic_.bytes_sent);
      }
      add_stats(traffic_, coset.values(spread, m + 1, c, V, ex_));
      multiply_values(D.data(), V.data(), values);
    }
    LONG zero = std::find(D.begin(), D.begin() + values, 0) != D.begin() + values ? 1 : 0;
    {
      const Timed timed(traffic_);
      MPI_Allreduce(MPI_IN_PLACE, &zero, 1, MPI_INT64_T, MPI_MAX, comm_);
    }
    if (zero != 0) {
      continue;  // a root on this coset
    }
    add_stats(traffic_, coset.values(f_, d_ + 1, c, F, ex_));
    divide_values(ex_, F.data(), D.data(), V.data(), values, p_);
    const mpi::BlockRange qb = mpi::block_of(N, ranks_, rank_);
    std::vector<LONG> q(static_cast<std::size_t>(qb.size));
    add_stats(traffic_, coset.interpolate(F, c, q, ex_));
    // A monic quotient of degree e: its words above e zero, word e one.
    Failure fault;
    for (LONG i = std::max(qb.first, e); i < qb.first + qb.size && !fault; i++) {
      if (q[static_cast<std::size_t>(i - qb.first)] != (i == e ? 1 : 0)) {
        fault = {FailureKind::kRuntimeError,
                 "internal error: the product of the roots found does not divide the polynomial"};
      }
    }
    throw_failure(agree_on_failure(comm_, fault));
    const Timed timed(traffic_);
    f_ = to_balanced(comm_, q, qb.first, 0, e + 1, &traffic_.bytes_sent);
    return true;
  }
  return false;
}

void DistributedRound::multiply_values(LONG *D, const LONG *V, LONG n) const {
  const recint R = R_;
  ex_.for_ranges(n, [=](LONG o, LONG count) {
    for (LONG i = o; i < o + count; i++) {
      D[i] = mulrec64s(D[i], V[i], R);
    }
  });
}

// Every coset tried held a root (p small beside the degree): f and the
// roots gathered on one rank, divided there, the quotient spread back.
void DistributedRound::quotient_gathered(LONG r) {
  const LONG e = d_ - r;
  const std::span<const LONG> mine(found_.data() + found_before_, found_.size() - found_before_);
  std::vector<LONG> whole(rank_ == 0 ? static_cast<std::size_t>(d_ + 1) : 0),
      roots(rank_ == 0 ? static_cast<std::size_t>(r) : 0);
  {
    const Timed timed(traffic_);
    gather_words(comm_, 0, f_, whole);
    gather_words(comm_, 0, mine, roots);
  }
  Failure fault;
  if (rank_ == 0) {
    fault = failure_of([&] {
      std::vector<LONG> lambda(static_cast<std::size_t>(r + 1));
      fastLambda(roots.data(), r, lambda.data(), p_);
      if (FFTpoldiv64s(whole.data(), lambda.data(), d_, r, p_) != -1) {
        throw std::runtime_error("internal error: the product of the roots found does not divide the polynomial");
      }
    });
  }
  throw_failure(agree_on_failure(comm_, fault));
  std::vector<LONG> sizes(static_cast<std::size_t>(ranks_));
  for (int q = 0; q < ranks_; q++) {
    sizes[static_cast<std::size_t>(q)] = mpi::block_of(e + 1, ranks_, q).size;
  }
  f_.assign(static_cast<std::size_t>(mpi::block_of(e + 1, ranks_, rank_).size), 0);
  const Timed timed(traffic_);
  scatter_words(comm_, 0, std::span<const LONG>(whole).subspan(rank_ == 0 ? static_cast<std::size_t>(r) : 0), sizes,
                f_);
}

void DistributedRound::no_shift(bool, LONG) {
  throw std::runtime_error("every shift drawn was a root: the generator does not move");
}

}  // namespace graeffe::mpi_detail
