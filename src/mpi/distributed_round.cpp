#include "distributed_round.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "block_moves.h"
#include "collective.h"
#include "distributed_poly.h"
#include "four_step.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/mpi.h"
#include "internal/fast_exec.h"
#include "internal/lean.h"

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

// The seconds of a scope spent in messages, into the round's traffic.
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

// Hands the pages of freed blocks back to the system. The Graeffe steps
// make a transform object a step, its work areas of a size the steps before
// did not have; past glibc's first large frees its threshold for mapping
// blocks of their own rises, and the heap kept the freed areas resident
// beside the new ones (2.9 times the peak at 2^22 − 1 on 4 ranks).
void release_freed_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// body(lo, hi) over [0, n) in the levels [0, 1), [1, 2), [2, 4), [4, 8), …
// (the last one cut at n), in that order when `ascending`, else from the
// last down.
template <class Body>
void in_levels(LONG n, bool ascending, Body &&body) {
  std::vector<std::pair<LONG, LONG>> levels;
  for (LONG lo = 0, hi = 1; lo < n; lo = hi, hi *= 2) {
    levels.emplace_back(lo, std::min(hi, n));
  }
  if (!ascending) {
    std::reverse(levels.begin(), levels.end());
  }
  for (const auto &[lo, hi] : levels) {
    body(lo, hi);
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
  const LONG share = (d + 1) / ranks + 1, part = L / ranks + 1;
  // The shift: g's block, the series' and the distributed product's four
  // vectors of 2L/R words (distributed_poly.h).
  const LONG shift = 8 * part + 2 * share;
  // The Graeffe steps: g and h at two sets of L points, a transform's work
  // areas of 2L/R words.
  const LONG graeffe = 6 * part;
  // The grid: g, h and g′ in blocks, six blocks' words.
  int k = 0;
  const LONG s = round_grid(d, p, &k);
  const LONG grid = 3 * share + 6 * distributed_grid_block(s, d, ranks);
  // The quotient: three sets of N <= L values, the coset transform's work
  // areas and exchange (2N/R and d/R), q's block, a group's product and its
  // trees (about 10 words a root on a pool, groups of share/4 roots), the new
  // block.
  const LONG quotient = 6 * part + 6 * share;
  return std::max({shift, graeffe, grid, quotient});
}

DistributedRound::DistributedRound(MPI_Comm comm, const ModularSum &sum, std::vector<LONG> &f, LONG d,
                                   std::vector<LONG> &found, const Exec &ex, LONG p, RoundTraffic &traffic)
    : comm_(comm), sum_(sum), rank_(rank_of(comm)), ranks_(size_of(comm)), f_(f), d_(d), found_(found),
      found_before_(found.size()), ex_(ex), p_(p), R_(recip1(static_cast<UINT64>(p))), traffic_(traffic),
      L_(pow2_above(d)), mark_(MPI_Wtime()) {}

void DistributedRound::phase_done(const char *) {
  release_freed_memory();
  const double now = MPI_Wtime();
  traffic_.phase_seconds[std::min(phase_, 3)] += now - mark_;
  mark_ = now;
  phase_++;
}

namespace {

// D = the derivative of P in the same balanced blocks of d + 1 words (its
// top word 0): D_i = (i + 1)·P_(i + 1), the last word of a block from the
// first word of the next rank's that holds one.
std::vector<LONG> derivative_blocks(MPI_Comm comm, const std::vector<LONG> &P, LONG d, const Exec &ex, recint R,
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
  // Indices up to d < p: the multipliers are field elements as they are.
  std::vector<LONG> D(P.size());
  const LONG *const from = P.data();
  LONG *const to = D.data();
  const LONG last = b.size - 1, first = b.first;
  ex.for_ranges(b.size, [=](LONG o, LONG count) {
    for (LONG i = o; i < o + count; i++) {
      to[i] = mulrec64s(i < last ? from[i + 1] : next, first + i + 1, R);
    }
  });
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
  h_ = derivative_blocks(comm_, g_, d_, ex_, R_, traffic_);
  if (k > 0) {
    const LONG L = L_;
    // The starting layout (A0, B0) of L words: about 8·√L columns, at least
    // two, and at least R words a column (so that the B rows of the first
    // transform reach every rank, and R divides B when R is a power of two:
    // the next layout's rows then fall on the same ranks); the layout goes
    // back to it once A has fallen 64 times or below 2R columns. Between the
    // two the transforms stay near the square shape their per-column and
    // per-row work suits.
    const LONG rows_least = pow2_at_least(ranks_);
    const LONG A0 = std::max<LONG>(2, std::min(LONG{1} << ((log2_of_pow2(L) + 1) / 2 + 3), L / rows_least));
    const LONG B0 = L / A0;
    // The work vectors only grow (each to its largest layout, zeroed once).
    const auto grow = [](std::vector<LONG> &words, LONG n) {
      if (static_cast<LONG>(words.size()) < n) {
        words.resize(static_cast<std::size_t>(n));
      }
    };
    std::vector<LONG> cg, ch;
    const auto to_start = [&] {
      ColumnExchange exchange(comm_, A0, B0, p_, b.size);
      grow(cg, exchange.column_words());
      grow(ch, exchange.column_words());
      add_stats(traffic_, exchange.to_columns(g_.data(), b.first, b.size, d_ + 1, cg.data(), 1, ex_));
      add_stats(traffic_, exchange.to_columns(h_.data(), b.first, b.size, d_ + 1, ch.data(), 1, ex_));
      g_ = {};
      h_ = {};
    };
    const auto to_blocks = [&](LONG A, LONG B) {
      ColumnExchange exchange(comm_, A, B, p_, b.size);
      g_.resize(static_cast<std::size_t>(b.size));
      h_.resize(static_cast<std::size_t>(b.size));
      add_stats(traffic_, exchange.from_columns(cg.data(), g_.data(), b.first, b.size, ex_));
      add_stats(traffic_, exchange.from_columns(ch.data(), h_.data(), b.first, b.size, ex_));
    };
    to_start();
    // One direction of a transform of a vector on the rank's pool.
    const auto run = [&](FourStepTransform &t, std::vector<LONG> &words, bool forward) {
      grow(words, t.local_words());
      add_stats(traffic_, forward ? t.forward(words.data(), ex_) : t.backward(words.data(), ex_));
    };
    // to[0 … n − 1] = from[0 … n − 1], in pieces on the pool.
    const auto copy_words = [&](const std::vector<LONG> &from, std::vector<LONG> &to, LONG n) {
      grow(to, n);
      const LONG *const a = from.data();
      LONG *const c = to.data();
      ex_.for_ranges(n, [=](LONG o, LONG count) { std::copy_n(a + o, count, c + o); });
    };
    const LONG psi = getomega64s(p_, 2 * L), omega = mulrec64s(psi, psi, R_);
    std::vector<LONG> g_odd, h_odd;  // the values at ψ·⟨ω⟩ (then v, when not aligned)
    // Where the next layout's rows fall on other ranks (R does not divide
    // B): each row's products at its front are packed, and u = G mod
    // (y^(L/2) − 1) and v = G mod (y^(L/2) + 1) come back by inverse
    // transforms of L/2 points (the second at the coset ω·⟨ζ⟩) in the
    // layout (A/2, B); G's words i and i + L/2 are u_i ± v_i (twice G's: a
    // factor g and h share), the layout (A/2, 2B) of L words.
    const auto inverse_in_halves = [&](LONG A, LONG B, LONG rows) {
      const LONG half = A / 2;
      for (std::vector<LONG> *set : {&cg, &ch, &g_odd, &h_odd}) {
        LONG *const X = set->data();
        // Row i's half goes over row i/2's first words: in levels of rows
        // [2^t, 2^(t+1)), each after the rows it overwrites have moved.
        in_levels(rows, true, [&](LONG r0, LONG r1) {
          ex_.for_ranges(r1 - r0, [=](LONG o, LONG count) {
            for (LONG row = std::max<LONG>(r0 + o, 1); row < r0 + o + count; row++) {
              std::copy_n(X + row * A, half, X + row * half);
            }
          });
        });
      }
      FourStepTransform coefficients(comm_, half, B, p_, mulrec64s(omega, omega, R_));
      run(coefficients, cg, false);
      run(coefficients, ch, false);
      coefficients.set_twist(omega);
      run(coefficients, g_odd, false);
      run(coefficients, h_odd, false);
      const LONG columns = mpi::block_of(half, ranks_, rank_).size;
      for (std::vector<LONG> *set : {&cg, &ch}) {
        grow(*set, 2 * columns * B);
        LONG *const u = set->data();
        const LONG *const v = (set == &cg ? g_odd : h_odd).data();
        const LONG p = p_;
        // Column c's words land at 2cB, over columns 2c and 2c + 1: in
        // levels of columns from the last down, each after those it
        // overwrites.
        in_levels(columns, false, [&](LONG c0, LONG c1) {
          ex_.for_ranges(c1 - c0, [=](LONG o, LONG count) {
            for (LONG c = c0 + o; c < c0 + o + count; c++) {
              for (LONG i = B; i-- > 0;) {
                const LONG x = u[c * B + i], y = v[c * B + i];
                u[2 * c * B + B + i] = sub64s(x, y, p);
                u[2 * c * B + i] = add64s(x, y, p);
              }
            }
          });
        });
      }
    };
    LONG A = A0, B = B0;
    // The transform of L points in the layout (A, B), made once a step: the
    // values of a step and, when the next layout's rows fall on the same
    // ranks (R divides B), the inverse that ends it.
    std::optional<FourStepTransform> values;
    for (int step = 0; step < k; step++) {
      if (A < 2 || (A < A0 && (A < 2 * ranks_ || 64 * A < A0))) {
        to_blocks(A, B);
        to_start();
        A = A0;
        B = B0;
        values.reset();
        release_freed_memory();
      }
      const LONG half = A / 2, rows = mpi::block_of(B, ranks_, rank_).size;
      if (!values) {
        values.emplace(comm_, A, B, p_, omega);
      }
      // g and h at ω^k and at ψ·ω^k (k < L), in the layout (B, A).
      values->set_twist(1);
      copy_words(cg, g_odd, values->input_words());
      copy_words(ch, h_odd, values->input_words());
      run(*values, cg, true);
      run(*values, ch, true);
      values->set_twist(psi);
      run(*values, g_odd, true);
      run(*values, h_odd, true);
      values.reset();
      release_freed_memory();
      // −x beside x: position k1 + A/2 of a row. G = g(x)·g(−x) and
      // H = g(x)·h(−x) + h(x)·g(−x) at x² = ζ^k (ζ = ω²) from the first set
      // and at ω·ζ^k from the second: the values of G at ω^j, even j from
      // the first set and odd j from the second.
      const bool aligned = B % ranks_ == 0;
      {
        const recint R = R_;
        const LONG p = p_;
        LONG *const G = cg.data(), *const H = ch.data(), *const GO = g_odd.data(), *const HO = h_odd.data();
        // into[j] for j < half: the products of one row of a set.
        const auto products = [=](const LONG *g, const LONG *h, LONG *into_g, LONG *into_h) {
          for (LONG j = 0; j < half; j++) {
            const LONG gx = g[j], gy = g[j + half], hx = h[j], hy = h[j + half];
            into_g[j] = mulrec64s(gx, gy, R);
            into_h[j] = add64s(mulrec64s(gx, hy, R), mulrec64s(hx, gy, R), p);
          }
        };
        ex_.for_ranges(rows, [=](LONG r0, LONG count) {
          for (LONG row = r0; row < r0 + count; row++) {
            LONG *const g = G + row * A, *const h = H + row * A;
            products(g, h, g, h);
            // Aligned: the row's second half takes the odd j, so that the
            // rows are the columns 2·k2 and 2·k2 + 1 of the layout (2B, A/2)
            // of the values at ω^j.
            LONG *const go = GO + row * A, *const ho = HO + row * A;
            products(go, ho, aligned ? g + half : go, aligned ? h + half : ho);
          }
        });
      }
      if (aligned) {
        // One inverse transform of L points gives L·G and L·H in the
        // layout (A/2, 2B), the next step's.
        values.emplace(comm_, half, 2 * B, p_, omega);
        run(*values, cg, false);
        run(*values, ch, false);
      } else {
        inverse_in_halves(A, B, rows);
      }
      A = half;
      B *= 2;
    }
    to_blocks(A, B);
  }
  dg_ = derivative_blocks(comm_, g_, d_, ex_, R_, traffic_);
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
  // The products of groups of at most a quarter of a rank's share of roots,
  // so that a group's product trees (about 10 words a root on a pool) stay
  // within 2.5 shares of memory.
  const LONG group = std::max<LONG>(1, ((d_ + 1) / ranks_ + 1) / 4);
  std::vector<LONG> lambda;
  // c·ω^0 = c is on the coset: start far from the small integers and their
  // negatives that polynomials tend to have as roots (as the lean rounds).
  const LONG g0 = getprimelem64s(p_);
  LONG c = static_cast<LONG>(kQuotientCosetStart % up);
  if (c == 0) {
    c = g0;
  }
  for (int attempt = 0; attempt < kQuotientCosets; attempt++, c = mulrec64s(c, g0, R_)) {
    // D = the product over the ranks q and their groups of roots of the
    // group's product on the coset, each product spread from its rank into
    // balanced blocks first.
    std::fill(D.begin(), D.begin() + values, 1);
    for (int q = 0; q < ranks_; q++) {
      const LONG m = counts[static_cast<std::size_t>(q)];
      for (LONG first = 0; first < m; first += group) {
        const LONG n = std::min(group, m - first);
        if (rank_ == q) {
          lambda.resize(static_cast<std::size_t>(n + 1));
          product_tree(ex_.parallel() ? fast_exec_on_pool() : kSerialFastExec, found_.data() + found_before_ + first,
                       n, lambda.data(), p_);
        }
        std::vector<LONG> spread;
        {
          const Timed timed(traffic_);
          spread = to_balanced(comm_, rank_ == q ? std::span<const LONG>(lambda) : std::span<const LONG>(), 0, 0,
                               n + 1, &traffic_.bytes_sent);
        }
        add_stats(traffic_, coset.values(spread, n + 1, c, V, ex_));
        multiply_values(D.data(), V.data(), values);
      }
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
