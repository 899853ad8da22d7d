// The lean rounds: the rounds of the tangent Graeffe root finder (the same
// shifts, grids and roots per round as rootsrec on the same generator state)
// inside one work region sized once for the first round. A round is
// run_round (internal/round_engine.h) over the region's phases (RegionRound below), the
// Graeffe steps and the convolutions those of graeffe_transform.h.
//
// Storage: the list array holds D + 1 words, the roots found so far at its
// front and the current polynomial f (degree d = D − total) behind them; a
// round replaces f by its quotient in place (from its values, or by
// division), so the quotient stays where f was and the round's roots take the
// words before it. The region serves every phase
// of a round in turn, L the smallest power of two > d:
//   shift     the four products of size L at 0, L, 2L, 3L
//   Graeffe   [0, 2L) g, [2L, 4L) h
//   grid      g at 0, the round's roots from d + 1, h and g′ at 2L, 2L + d,
//             the blocks' scratch from 2L + 2d (or the values and the
//             workspace of three convolutions from 4L, for a large odd part
//             of p − 1)
//   quotient  by its values (N > d − r points): the values of f, of Λ and of
//             one group of roots at 0, N, 2N, that group's tree from 3N, the
//             roots at the top; or
//   tree      Λ, its tree area and scratch from 0, the roots at the top
//   division  Λ at 0, the scratch after it, the roots at the top.
// The transforms of the shift and the Graeffe steps read the engine's cached
// table of size L (one per round, a tail of the first round's), so the region
// holds none. The region is allocated untouched and every phase stays inside
// the words the earlier phases have touched where it can (the top of the
// tree and the division is that mark, not the region's end), so the resident
// words are those of the largest phase actually run.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"
#include "internal/graeffe_exec.h"
#include "internal/lean.h"
#include "internal/ntt_engine.h"
#include "internal/round_engine.h"

namespace graeffe {

namespace {

// The rounds run on one GraeffeExec (internal/graeffe_exec.h): its Exec for
// the element-wise passes and the independent halves, its transforms, and
// the products, inversions and trees on its FastExec. The words are the same
// on one thread and on any pool.

// body(i) for i < n, independent positions, in pieces on x.
template <class Body>
void each(const GraeffeExec &x, LONG n, Body body) {
  x.fast.exec.for_ranges(n, [&](LONG o, LONG count) {
    for (LONG i = o; i < o + count; i++) {
      body(i);
    }
  });
}

// T[i] = S[i] for i < n, in pieces on x.
void copy(const GraeffeExec &x, const LONG *S, LONG *T, LONG n) {
  x.fast.exec.for_ranges(n, [=](LONG o, LONG count) { VECCOPY64s(S + o, T + o, count); });
}

// A[i] = A[i]·B[i] for i < n, in pieces on x.
void pointwise(const GraeffeExec &x, LONG *A, const LONG *B, LONG n, recint R) {
  x.fast.exec.for_ranges(n, [=](LONG o, LONG count) { VECZIPMUL64s(A + o, B + o, count, R); });
}

// FFT64s1 and FFT64s2 of n points on the engine's table T (of size n).
void forward(const GraeffeExec &x, LONG n, LONG *A, TwiddleTable T) { x.fast.forward(n, A, T, n); }
void backward(const GraeffeExec &x, LONG n, LONG *A, TwiddleTable T) {
  x.fast.backward(n, A, T, true);
}

// D[i] = (i + 1)·A[i + 1] for i < d (degrees below p).
void derivative(const LONG *A, LONG d, LONG *D, const GraeffeExec &x, recint R) {
  each(x, d, [=](LONG i) { D[i] = mulrec64s(A[i + 1], i + 1, R); });
}

// ---------------------------------------------------------------------------
// Taylor shift inside the region (4L words): with the weighted F_j = f_j·j!
// and the reversed series E[d − i] = a^i/i!, coefficient k of f(x + a) is
// coefficient d + k of c = F·E, divided by k!. c (degree 2d < 2L) follows
// from u = c mod (x^L − 1) and v = c mod (x^L + 1): c_j = (u_j + v_j)/2 and
// c_(L+j) = (u_j − v_j)/2; u is a cyclic product of size L, v one of the
// operands twisted by ψ^j (ψ a primitive 2L-th root, ψ^L = −1), untwisted by
// ψ^(−j). The transforms read `table` (size L, root ψ²), and the inverses
// run with it and come out
// index-reflected (L·c_((L − j) mod L) at j). Both cases of c_(d+k) read
//   (A[i] + ψ^(−(d+k))·V[i])/(2L),  i = −(d + k) mod L,
// with A the cyclic and V the twisted product as they come out.
void shift_in_region(const LONG *f, LONG d, LONG a, LONG L, LONG *Z, TwiddleTable table,
                     const GraeffeExec &x, LONG p) {
  if (d < kShiftFactorialDegree) {
    VECCOPY64s(f, Z, d + 1);
    changebase3(Z, d, a, p);  // small: the classical methods, their own scratch
    return;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  LONG *const A = Z, *const V = Z + L, *const B = Z + 2 * L, *const W = Z + 3 * L;
  const LONG psi = getomega64s(p, 2 * L);
  const Exec &ex = x.fast.exec;
  const TaylorShiftPieces shift(ex, d, p, R);
  // Each piece of the weighted f and of the series is twisted while it is
  // in cache; the four transforms skip the zeros above d (never written).
  const FixedFactor by_psi(psi, p);
  shift.each([&](LONG o, LONG count) {
    shift.weight(f, A, B, a, o, count);
    geometric_scale(A, V, o, count, psi, by_psi, p, R);
    // The series' piece is the mirror one, E[d − i] for i in the piece.
    geometric_scale(B, W, d + 1 - o - count, count, psi, by_psi, p, R);
  });
  const auto padded = [&](LONG *X) { x.fast.forward(L, X, table, d + 1); };
  ex.run_both([&] { padded(A); padded(B); }, [&] { padded(V); padded(W); });
  ex.run_both([&] { pointwise(x, A, B, L, R); backward(x, L, A, table); },
              [&] { pointwise(x, V, W, L, R); backward(x, L, V, table); });
  const LONG half_scale = modinv64s(2 * L, p), psi_inv = modinv64s(psi, p);
  const FixedFactor by_psi_inv(psi_inv, p);
  ex.for_ranges(d + 1, [=, &by_psi_inv](LONG o, LONG count) {
    const UINT64 up = static_cast<UINT64>(p);
    UINT64 power = static_cast<UINT64>(powmodP64s(psi_inv, d + o, up, R));
    for (LONG k = o; k < o + count; k++) {
      const LONG i = (-(d + k)) & (L - 1);
      B[k] = mulrec64s(add64s(A[i], mulrec64s(V[i], static_cast<LONG>(power), R), p), half_scale, R);
      power = by_psi_inv.reduced(power, up);
    }
  });
  shift.each([&](LONG o, LONG count) { shift.unweight(B - d, Z, o, count); });
}

// ---------------------------------------------------------------------------
// The region's size and the round.

// Product tree of n roots with the parallel layout: Λ and the tree area of
// ts words each, then 6b words of scratch.
LONG tree_scratch(LONG n) {
  if (n <= kTreeLeafRoots) {
    return n + 3;
  }
  return 2 * treemulspace(n, kTreeLeafRoots + 1) + 6 * pow2_at_most(n);
}

// The Bluestein convolution size for s points (as FFTbluestein64s).
LONG convolution_size(LONG s) { return s == 1 ? 2 : 2 * pow2_at_least(std::max<LONG>(s, 2)); }

// Words of the evaluation by convolution: g, h, g′ and the roots below 4L,
// then three value arrays of s words and one convolution workspace.
LONG convolution_words(LONG L, LONG s) { return 4 * L + 3 * s + 3 * convolution_size(s); }

// Whether the three evaluations go by convolution: the folds cost about one
// product per coefficient and block, s/C blocks for the largest C, so when
// the odd part m of p − 1 is large (s = m·2^i with few powers of two) three
// convolutions of size N are far cheaper.
bool grid_by_convolution(LONG d, LONG s) {
  const double blocks = static_cast<double>(s / grid_largest_block(s));
  const double N = static_cast<double>(convolution_size(s));
  const double folds = 3.0 * blocks * static_cast<double>(d + 1);
  const double convolutions = 3.0 * (1.5 * N * std::log2(N) + 4.0 * N);
  return folds > 2.0 * convolutions;
}

// The words of scratch for the blocks of the grid, after g′ at 2L + 2d: what
// is left below 4L (the Graeffe steps have touched it), at least 3L/4 (more
// blocks at a time, or larger ones, on a polynomial that fills its L), and
// at least two slots of one-point blocks.
LONG grid_blocks_words(LONG d, LONG L) {
  return std::max<LONG>({2 * L - 2 * d, 3 * L / 4, 1 + 4 * 2});
}

// The division's need with the roots at the top: Λ (r + 1), the scratch of
// one-coefficient chunks (serial products, the larger need), the r roots.
LONG division_words(LONG r) { return 2 * r + 1 + chunk_division_scratch(kSerialFastExec, r, 1); }

// P[0 … n] = ∏(x − roots[i]) for i < n, with the tree area and the scratch
// after it: tree_scratch(n) words from P in all. roots must lie apart.
void roots_product(const LONG *roots, LONG n, LONG *P, const GraeffeExec &x, LONG p) {
  const LONG ts = treemulspace(n, kTreeLeafRoots + 1);
  if (n <= kTreeLeafRoots) {
    fastLambdarec(roots, n, P, P + n + 1, 2, nullptr, p);  // multiplied out in place
  } else {
    product_tree_node(x.fast, roots, n, P, P + ts, ts, P + 2 * ts, 6 * pow2_at_most(n), p);
  }
}

// ---------------------------------------------------------------------------
// The quotient by its values. With Λ = ∏(x − r) over the m roots found, the
// quotient q = f/Λ (degree e = d − m) is fixed by its values at N > e points.
// On a coset c·⟨ω⟩ (ω of order N) they are q(c·ω^i) = f(c·ω^i)/Λ(c·ω^i), and
// one inverse transform of them gives the coefficients of q(c·y). The values
// of a polynomial P on the coset are those of its fold modulo y^N − c^N,
// twisted by c^l (as the grid's blocks); Λ's are the products of those of
// groups of fewer than N roots, so neither the top levels of the product tree
// nor the division are computed. c runs through c0, c0·g0, c0·g0², … (g0 a
// primitive element) until no root lies on the coset (Λ nonzero there). A
// root that is not one would leave a rational function whose interpolant is
// not a monic polynomial of degree e: the coefficients above e and the
// leading one are checked.

constexpr const char *kNotDividing =
    "internal error: the product of the roots found does not divide the polynomial";

// The shortest quotient that goes by its values (smaller ones divide).
constexpr LONG kValuesQuotientMinPoints = LONG{1} << 12;

LONG values_points(LONG d, LONG m) { return pow2_at_least(d - m + 1); }

// Whether the quotient by values is worth trying: a coset of N points holds
// one of the m roots with chance about 1 − exp(−x), x = m·N/(p − 1), and each
// coset that does costs the groups' products for nothing. Up to x = 1/8 all
// kQuotientCosets cosets hold a root with chance below 2·10^−4; beyond (small
// primes at large degrees) the division goes at once.
bool values_quotient_pays(LONG d, LONG m, LONG p) {
  const LONG N = values_points(d, m);
  return N >= kValuesQuotientMinPoints &&
         8 * static_cast<unsigned __int128>(m) * static_cast<unsigned __int128>(N) <=
             static_cast<unsigned __int128>(p - 1);
}

// The groups of roots, each of fewer than N.
LONG values_group(LONG m, LONG N) { return std::min(m, N - 1); }

// Words of the quotient by values: the values of f, of Λ and of one group
// (3N), then the product tree of one group.
LONG values_quotient_words(LONG d, LONG m) {
  const LONG N = values_points(d, m);
  return 3 * N + tree_scratch(values_group(m, N));
}

// V = the values of P (degree e) on the coset c·⟨ω⟩ in the transform's order;
// cN = c^N. Each piece of the fold is twisted while it is in cache.
void coset_values(const LONG *P, LONG e, LONG N, LONG c, LONG cN, LONG *V, TwiddleTable table,
                  const GraeffeExec &x, LONG p, recint R) {
  const FixedFactor by_c(c, p);
  x.fast.exec.for_ranges(N, [=, &by_c](LONG o, LONG n) {
    LONG *const out[1] = {V};
    grid_fold(P, e, N, &cN, out, 1, o, o + n, p);
    geometric_scale(V, V, o, n, c, by_c, p, R);
  });
  forward(x, N, V, table);
}

// Whether some X[i], i < n, is zero (zero true) or nonzero (zero false).
bool any_word(const LONG *X, LONG n, bool zero, const GraeffeExec &x) {
  std::atomic<bool> found{false};
  x.fast.exec.for_ranges(n, [&](LONG o, LONG c) {
    const auto hit = [zero](LONG x) { return (x == 0) == zero; };
    if (std::any_of(X + o, X + o + c, hit)) {
      found.store(true, std::memory_order_relaxed);
    }
  });
  return found.load();
}

// The quotient of f (degree d) by the product of its m roots (at `roots`,
// apart from f and from the scratch Z of values_quotient_words(d, m) words)
// into f[m … d], by its values; false (f untouched) when every coset tried
// holds a root. Throws when the result is not a monic polynomial of degree
// d − m.
bool quotient_by_values(LONG *f, LONG d, const LONG *roots, LONG m, LONG *Z, const GraeffeExec &x,
                        LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  const UINT64 up = static_cast<UINT64>(p);
  const LONG e = d - m, N = values_points(d, m), group = values_group(m, N);
  const CachedTwiddles table = cached_twiddles_of_root(N, getomega64s(p, N), p);
  LONG *const F = Z, *const D = Z + N, *const V = Z + 2 * N, *const P = Z + 3 * N;
  // c·ω^0 = c is on the coset: start far from the small integers and their
  // negatives that polynomials tend to have as roots.
  const LONG g0 = getprimelem64s(p);
  LONG c = static_cast<LONG>(kQuotientCosetStart % up);
  if (c == 0) {
    c = g0;  // p divides the constant: 0 is no coset
  }
  for (int coset = 0; coset < kQuotientCosets; coset++, c = mulrec64s(c, g0, R)) {
    const LONG cN = powmodP64s(c, N, up, R);
    for (LONG first = 0; first < m; first += group) {
      const LONG n = std::min(group, m - first);
      roots_product(roots + first, n, P, x, p);
      coset_values(P, n, N, c, cN, first == 0 ? D : V, table.table, x, p, R);
      if (first > 0) {
        pointwise(x, D, V, N, R);
      }
    }
    if (any_word(D, N, true, x)) {
      continue;  // a root on this coset
    }
    coset_values(f, d, N, c, cN, F, table.table, x, p, R);
    divide_values(x.fast.exec, F, D, V, N, p);
    backward(x, N, F, table.table);
    // F[j] = N·q_c[(N − j) mod N] for q_c(y) = q(c·y), so q_j =
    // F[(N − j) mod N]·N^(−1)·c^(−j); those for j in (e, N), at 1 … N − e − 1,
    // must be zero.
    if (any_word(F + 1, N - e - 1, false, x)) {
      throw std::runtime_error(kNotDividing);
    }
    const LONG c_inverse = modinv64s(c, p), scale = modinv64s(N, p);
    const FixedFactor by_c_inverse(c_inverse, p);
    x.fast.exec.for_ranges(e + 1, [=, &by_c_inverse](LONG o, LONG count) {
      UINT64 power = static_cast<UINT64>(mulrec64s(scale, powmodP64s(c_inverse, o, up, R), R));
      for (LONG j = o; j < o + count; j++) {
        f[m + j] = mulrec64s(F[(N - j) & (N - 1)], static_cast<LONG>(power), R);
        power = by_c_inverse.reduced(power, up);
      }
    });
    if (f[d] != 1) {
      throw std::runtime_error(kNotDividing);
    }
    return true;
  }
  return false;
}

LONG region_words(LONG d, LONG p) {
  const LONG L = pow2_above(d);
  const LONG s = getsonly(d, p);
  const LONG grid =
      grid_by_convolution(d, s) ? convolution_words(L, s) : 2 * L + 2 * d + grid_blocks_words(d, L);
  return std::max({4 * L, tree_scratch(d) + d, division_words(d), grid});
}

// The blocks of the grid: the largest C (a power of two dividing s) with
// min(2, workers) slots in the scratch (two, so that a wave's folds run on
// the pool), and as many slots (at most `workers`) as fit.
GridPlan fit_grid(LONG s, LONG scratch, int workers, int *slots, LONG p) {
  const int least = std::min(2, workers);
  LONG C = grid_largest_block(s);
  while (C > 1 && grid_roots_scratch(grid_plan(s, C, p), least) > scratch) {
    C /= 2;
  }
  const GridPlan plan = grid_plan(s, C, p);
  int n = least;
  while (n < workers && grid_roots_scratch(plan, n + 1) <= scratch) {
    n++;
  }
  *slots = n;
  return plan;
}

// The phases of one round on f (degree d) in the region Z of `words` words;
// `touched` is the region's prefix the rounds have written so far, which
// every phase reuses before it reaches further (and raises as it does).
class RegionRound final : public RoundPhases {
 public:
  RegionRound(LONG *f, LONG d, LONG *Z, LONG words, LONG &touched, int workers,
              const GraeffeExec &x, LONG p)
      : f_(f), d_(d), Z_(Z), words_(words), touched_(touched), workers_(workers), x_(x),
        p_(p), R_(recip1(static_cast<UINT64>(p))), L_(pow2_above(d)),
        // The transform table of the shift and the Graeffe steps (the ω² of
        // FFTtangGraeffePlan, ω of order 2L), held for the round.
        table_(cached_twiddles_of_root(
            L_, powmod64s(getomega64s(p, 2 * L_), 2, static_cast<UINT64>(p)), p)) {}

  bool shift(LONG a) override {
    shift_in_region(f_, d_, a, L_, Z_, table_.table, x_, p_);
    return Z_[0] != 0;
  }

  // g and h at G and T, then g′ after h.
  void graeffe(int k) override {
    derivative(G(), d_, T(), x_, R_);
    const TangGraeffePlan plan = FFTtangGraeffePlan(d_, k, p_, "graeffe_in_region");
    if (k > 0) {
      tangent_graeffe_steps(x_, plan, d_, k, Z_, table_.table, G(), T(), nullptr,
                            p_);
    }
    touched_ = std::max(touched_, 4 * L_);
    derivative(G(), d_, DG(), x_, R_);
  }

  // By three convolutions when the odd part of p − 1 makes the grid's blocks
  // too many and the region holds them, else on the grid in blocks.
  LONG roots(LONG s, int k, LONG a) override {
    const LONG L = L_, d = d_;
    if (grid_by_convolution(d, s) && convolution_words(L, s) <= words_) {
      LONG *const E = Z_ + 4 * L, *const TV = E + s, *const DV = TV + s, *const W = DV + s;
      const LONG omega = bluestein_evaluate_round(x_, G(), T(), DG(), d, s, E, TV,
                                                  DV, W, nullptr, nullptr, p_);
      touched_ = std::max(touched_, convolution_words(L, s));
      return extractroots(E, TV, DV, s, k, a, omega, found(), p_, R_);
    }
    LONG *const blocks = DG() + d;
    const LONG after_derivative = 2 * L + 2 * d;
    // A slot per worker for the largest blocks where the region holds them
    // (the first round has touched only 4L words by now: fewer slots there
    // took 1.3× as long for the grid of degree 2^22 − 1 on 15 workers).
    const GridPlan largest = grid_plan(s, grid_largest_block(s), p_);
    const LONG per_worker =
        grid_roots_scratch(largest, static_cast<int>(std::min<LONG>(workers_, largest.blocks)));
    const LONG budget =
        std::min(std::max({touched_ - after_derivative, grid_blocks_words(d, L), per_worker}),
                 words_ - after_derivative);
    int slots;
    const GridPlan plan = fit_grid(s, budget, workers_, &slots, p_);
    const LONG r = grid_roots({G(), T(), DG(), d, k, a}, plan, blocks, slots, found(), p_);
    touched_ = std::max(touched_, 2 * L + 2 * d + grid_roots_scratch(plan, slots));
    return r;
  }

  // The quotient in place of f: by its values where that pays and fits,
  // else by the product tree and the division.
  void divide(LONG r) override {
    if (r == 0) {
      return;
    }
    const LONG d = d_;
    LONG *const Z = Z_;
    // The tree and the division below one top, the roots just under it.
    const LONG top = std::min(words_, std::max({touched_, tree_scratch(r) + r, division_words(r)}));
    touched_ = std::max(touched_, top);
    LONG *const roots = Z + top - r;
    copy(x_, found(), roots, r);  // apart: found ends by 2d + 1 <= 2L, roots start above 4L − d
    // The quotient by its values where it pays and fits below the roots; else
    // Λ = ∏(x − r) at 0 with its tree after it, and the division.
    const bool by_values = values_quotient_pays(d, r, p_) && values_quotient_words(d, r) <= top - r;
    if (!by_values || !quotient_by_values(f_, d, roots, r, Z, x_, p_)) {
      LONG *const lambda = Z;
      roots_product(roots, r, lambda, x_, p_);
      if (divide_in_chunks(x_.fast, f_, d, lambda, r, Z + r + 1, top - 2 * r - 1, p_) != -1) {
        throw std::runtime_error(kNotDividing);
      }
    }
    copy(x_, roots, f_, r);
  }

  // A draw hits one of the d roots with chance d/p < 1/4 (4d <= p − 1), so
  // kMaxShiftDraws misses in a row mean a generator that does not move.
  void no_shift(bool, LONG) override {
    throw std::runtime_error("every shift drawn was a root: the generator does not move");
  }

 private:
  LONG *G() const { return Z_; }
  LONG *T() const { return Z_ + 2 * L_; }
  LONG *DG() const { return T() + d_; }
  LONG *found() const { return G() + d_ + 1; }

  LONG *f_;
  LONG d_;
  LONG *Z_;
  LONG words_;
  LONG &touched_;
  int workers_;
  const GraeffeExec &x_;
  LONG p_;
  recint R_;
  LONG L_;
  CachedTwiddles table_;
};

// One round on f (degree d) in the region Z: its roots at f[0 … r − 1] and
// the quotient after them; returns r, or −1 when g has no zero on the grid.
LONG round_in_region(LONG *f, LONG d, LONG *Z, LONG words, LONG &touched, int workers,
                     const GraeffeExec &x, LONG p) {
  RegionRound phases(f, d, Z, words, touched, workers, x, p);
  return run_round(phases, d, p);
}

}  // namespace

LONG lean_region_words(LONG d, LONG p) { return d < 2 ? 0 : region_words(d, p); }

void divide_values(const Exec &ex, LONG *F, const LONG *D, LONG *Q, LONG n, LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  ex.for_ranges(n, [=](LONG o, LONG count) {
    LONG running = 1;
    for (LONG i = o; i < o + count; i++) {
      Q[i] = running;
      running = mulrec64s(running, D[i], R);
    }
    LONG inverse = modinv64s(running, p);  // of D[o]·…·D[i] as i falls
    for (LONG i = o + count - 1; i >= o; i--) {
      F[i] = mulrec64s(F[i], mulrec64s(inverse, Q[i], R), R);
      inverse = mulrec64s(inverse, D[i], R);
    }
  });
}

LONG lean_quotient_by_values_words(LONG d, LONG m) { return values_quotient_words(d, m); }

bool lean_quotient_by_values(LONG *f, LONG d, const LONG *roots, LONG m, LONG *scratch,
                             bool parallel, LONG p) {
  return quotient_by_values(f, d, roots, m, scratch, parallel ? graeffe_exec_on_pool() : kSerialGraeffeExec, p);
}

// The transform engine keeps the tables in use in its process-wide cache
// (internal/ntt_engine.h) beside the region: the table of size L of the shift and the Graeffe
// steps (whose tails serve the grid's blocks and the products of the tree
// and the division), and the table of the inverse root for the division's
// series inversion, of at most L points.
namespace {
LONG cached_table_words(LONG d) { return d < 2 ? 0 : 2 * twiddle_table_words(pow2_above(d)); }
}  // namespace

LONG lean_rounds_bytes(LONG d, LONG p) {
  return 8 * (lean_region_words(d, p) + cached_table_words(d) + (d + 1) + kLeanRoundsSlackWords);
}

LeanRoundsOutcome lean_rounds(std::vector<LONG> &&g, LONG p, int workers,
                              const std::function<bool()> &cancel, int stall_limit) {
  const LONG D = static_cast<LONG>(g.size()) - 1;
  const GraeffeExec x = workers > 1 ? graeffe_exec_on_pool() : kSerialGraeffeExec;
  std::vector<LONG> list = std::move(g);
  LeanRoundsOutcome out;
  LONG total = 0;
  {
    const LONG words = lean_region_words(D, p);
    const WorkArray region(words);
    LONG touched = 0;
    int stalled = 0;
    for (int round = 1;; round++) {
      LONG *f = list.data() + total;
      LONG d = D - total;
      LONG *cursor = f;
      if (rootstrivial(&f, &d, &cursor, p, &total)) {
        break;
      }
      const double start = realtime();
      const LONG r = round_in_region(f, d, region, words, touched, workers, x, p);
      report("round %d: degree %lld, %lld roots found, time %.3f s\n", round, d, std::max<LONG>(r, 0),
             realtime() - start);
      if (r >= 0) {
        total += r;
      }
      // A boundary between two rounds: the caller may stop the search here.
      // (A shift that cannot be drawn has thrown in the round.)
      const std::optional<RoundsEnd> end =
          rounds_end(r, d, &stalled, {stall_limit, false, [&] { return cancel && cancel(); }});
      if (end) {
        out.no_roots = *end == RoundsEnd::kNoRoots;
        out.repeated_roots = *end == RoundsEnd::kRepeatedRoots;
        out.cancelled = *end == RoundsEnd::kCancelled;
        break;
      }
    }
  }
  out.rest.assign(list.begin() + total, list.end());
  list.resize(static_cast<std::size_t>(total));
  out.found = std::move(list);
  return out;
}

LeanRoundsOutcome lean_rounds(std::span<const LONG> g, LONG p, int workers,
                              const std::function<bool()> &cancel, int stall_limit) {
  return lean_rounds(std::vector<LONG>(g.begin(), g.end()), p, workers, cancel, stall_limit);
}

}  // namespace graeffe
