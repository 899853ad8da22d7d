// The lean rounds: the rounds of the tangent Graeffe root finder (the same
// shifts, grids and roots per round as rootsrec on the same generator state)
// inside one work region sized once for the first round.
//
// Storage: the list array holds D + 1 words, the roots found so far at its
// front and the current polynomial f (degree d = D − total) behind them; a
// round divides f in place, so the quotient stays where f was and the round's
// roots take the words of the (zero) remainder. The region serves every phase
// of a round in turn, L the smallest power of two > d:
//   shift     [0, 2L) f·i!, [2L, 4L) the series, [4L, 6L) the table of size 2L
//   Graeffe   [0, 2L) g, [2L, 4L) h (FFTtangGraeffe64s with W = the region)
//   grid      g at 0, the round's roots from d + 1, h and g′ at 2L, 2L + d,
//             the blocks' scratch from 4L
//   tree      Λ, its tree area and scratch from 0, the roots at the top
//   division  Λ at 0, the scratch after it, the roots at the top.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "graeffe/classical.h"
#include "graeffe/fastpoly.h"
#include "graeffe/graeffe_transform.h"
#include "graeffe/lean.h"
#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/roots.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

inline LONG mulr(LONG a, LONG b, recint R) {
  return static_cast<LONG>(mulrec64(static_cast<UINT64>(a), static_cast<UINT64>(b), R));
}

LONG pow2_above(LONG d) {
  LONG L = 1;
  while (L <= d) {
    L <<= 1;
  }
  return L;
}

LONG pow2_at_least(LONG n) {
  LONG m = 1;
  while (m < n) {
    m <<= 1;
  }
  return m;
}

LONG pow2_at_most(LONG n) {
  LONG m = 1;
  while (m <= n / 2) {
    m <<= 1;
  }
  return m;
}

// The serial routines or their parallel twins (the same words).
struct Steps {
  bool parallel;
  void fft1(LONG n, LONG *A, const LONG *W, LONG p, recint R) const {
    parallel ? FFT64s1par(n, A, W, p, R) : FFT64s1(n, A, W, p, R);
  }
  void fft2(LONG n, LONG *A, const LONG *W, LONG p, recint R) const {
    parallel ? FFT64s2par(n, A, W, p, R) : FFT64s2(n, A, W, p, R);
  }
  void table(LONG n, LONG w, LONG *W, LONG p) const {
    parallel ? MakeW64par(n, w, W, p) : MakeW64(n, w, W, p);
  }
  void pointwise(LONG *A, const LONG *B, LONG n, recint R) const {
    parallel ? VECZIPMUL64spar(A, B, n, R) : VECZIPMUL64s(A, B, n, R);
  }
  void graeffe(LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p) const {
    parallel ? FFTtangGraeffe64spar(f, t, d, k, W, p) : FFTtangGraeffe64s(f, t, d, k, W, p);
  }
  // D = A·B (degrees da, db >= 0), W: mul_scratch(da, db) words.
  void multiply(const LONG *A, const LONG *B, LONG *D, LONG da, LONG db, LONG *W, LONG p) const {
    if (classical_product(da, db)) {
      polmul64s(A, B, D, static_cast<int>(da), static_cast<int>(db), p);
    } else if (parallel) {
      FFTmul64spar(A, B, D, static_cast<int>(da), static_cast<int>(db), W, p);
    } else {
      FFTmul64s(A, B, D, static_cast<int>(da), static_cast<int>(db), W, p);
    }
  }
  void inverse(const LONG *A, LONG n, LONG *B, LONG *W, LONG p) const {
    parallel ? FFTinv64spar(A, n, B, W, p) : FFTinv64s(A, n, B, W, p);
  }
  // out[i] = body(i) for i < n, independent positions.
  template <class Body>
  void each(LONG n, Body body) const {
    auto range = [&](LONG o, LONG count) {
      for (LONG i = o; i < o + count; i++) {
        body(i);
      }
    };
    if (parallel) {
      for_blocks(n, range);
    } else {
      range(0, n);
    }
  }
};

LONG mul_scratch(LONG da, LONG db) { return 3 * pow2_at_least(std::max<LONG>(da + db, 1)); }

// D[i] = (i + 1)·A[i + 1] for i < d (degrees below p).
void derivative(const LONG *A, LONG d, LONG *D, const Steps &steps, recint R) {
  steps.each(d, [=](LONG i) { D[i] = mulr(A[i + 1], i + 1, R); });
}

// ---------------------------------------------------------------------------
// Taylor shift inside the region: with the weighted F_j = f_j·j! and the
// reversed series E[d − i] = a^i/i!, coefficient k of f(x + a) is coefficient
// d + k of F·E, divided by k!. The product is one cyclic convolution of size
// 2L > 2d (exact), whose inverse runs with the forward table and so comes out
// index-reflected: n·c_((n − j) mod n) at j.
void shift_in_region(const LONG *f, LONG d, LONG a, LONG L, LONG *Z, const Steps &steps, LONG p) {
  VECCOPY64s(f, Z, d + 1);
  if (d < kShiftFactorialDegree) {
    changebase3(Z, d, a, p);  // small: the classical methods, their own scratch
    return;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG n = 2 * L;
  LONG *const F = Z, *const E = Z + n, *const table = Z + 2 * n;
  const LONG factorial = shiftweight64s(F, 1, d + 1, 1, R);  // d!
  const LONG inverse = modinv64s(factorial, p);
  shiftseries64s(E, d, a, 0, d + 1, 1, inverse, R);
  VECFILL64s(F + d + 1, n - d - 1, 0);
  VECFILL64s(E + d + 1, n - d - 1, 0);
  steps.table(n, getomega64s(p, n), table, p);
  steps.fft1(n, F, table, p, R);
  steps.fft1(n, E, table, p, R);
  steps.pointwise(F, E, n, R);
  steps.fft2(n, F, table, p, R);
  // The coefficients d … 2d of the product, scaled by 1/n, into E.
  const LONG scale = modinv64s(n, p);
  steps.each(d + 1, [=](LONG k) { E[k] = mulr(F[n - d - k], scale, R); });
  shiftunweight64s(E - d, d, 0, d + 1, inverse, F, R);
}

// ---------------------------------------------------------------------------
// Division by the monic B (degree db) in place, in chunks of the quotient:
// with I = rev(B)^(−1) mod x^c, each chunk of c quotient coefficients (from
// the top) is rev(top c coefficients)·I mod x^c; B times the chunk is then
// taken off the dividend, whose top c words become the chunk. The words of
// scratch one chunk size needs:
//   the inverse: I (c), rev(B) (c), FFTinv64s (5N, N >= c);
//   a chunk: I, then the top (c), its product with I (2c) and the product's
//   scratch, or the chunk (c), B times it (db + c) and that product's scratch.
LONG division_scratch(LONG db, LONG c) {
  const LONG inverse = 2 * c + 5 * pow2_at_least(c);
  const LONG chunk = c + std::max(3 * c + mul_scratch(c - 1, c - 1),
                                  2 * c + db + mul_scratch(db, c - 1));
  return std::max(inverse, chunk);
}

// Returns the remainder's degree (−1 when exact); the quotient is at
// A[db … da]. S: `words` words of scratch, at least division_scratch(db, 1).
LONG divide_in_chunks(LONG *A, LONG da, const LONG *B, LONG db, LONG *S, LONG words,
                      const Steps &steps, LONG p) {
  const LONG dq = da - db;
  if (dq < 0) {
    return da;
  }
  if (classical_division(db, dq)) {
    return poldiv64s(A, B, static_cast<int>(da), static_cast<int>(db), p);
  }
  LONG c = dq + 1;
  while (c > 1 && division_scratch(db, c) > words) {
    c = (c + 1) / 2;
  }
  LONG *const inv = S;
  LONG *const work = S + c;
  // rev(B) mod x^c, then its inverse.
  for (LONG i = 0; i < c; i++) {
    work[i] = i <= db ? B[db - i] : 0;
  }
  steps.inverse(work, c, inv, work + c, p);
  LONG *const top = work, *const product = work + c, *const scratch = work + 3 * c;
  for (LONG hi = dq; hi >= 0;) {
    const LONG count = std::min(c, hi + 1), lo = hi - count + 1;
    for (LONG i = 0; i < count; i++) {
      top[i] = A[db + hi - i];
    }
    steps.multiply(top, inv, product, count - 1, count - 1, scratch, p);
    // The chunk q_lo … q_hi in increasing order.
    LONG *const chunk = work;
    for (LONG i = 0; i < count; i++) {
      chunk[i] = product[count - 1 - i];
    }
    LONG *const taken = work + c;
    steps.multiply(B, chunk, taken, db, count - 1, taken + db + count, p);
    for (LONG i = 0; i < db; i++) {
      A[lo + i] = sub64s(A[lo + i], taken[i], p);
    }
    std::copy(chunk, chunk + count, A + db + lo);
    hi = lo - 1;
  }
  LONG r = db - 1;
  while (r >= 0 && A[r] == 0) {
    r--;
  }
  return r;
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

LONG region_words(LONG d) {
  const LONG L = pow2_above(d);
  // The grid needs at least one block of one point beyond g, the roots, h, g′.
  return std::max({6 * L, tree_scratch(d) + d, 4 * L + 5});
}

// The grid for degree d: s = m·2^i >= 2d and k = v − i (s·2^k = p − 1).
LONG round_grid(LONG d, LONG p, int *k) {
  const LONG s = getsonly(d, p);
  *k = __builtin_ctzll(static_cast<UINT64>((p - 1) / s));
  return s;
}

// The blocks of the grid: the largest C (a power of two dividing s) with at
// least one slot in the scratch, and as many slots (at most `workers`) as fit.
GridPlan fit_grid(LONG s, LONG scratch, int workers, int *slots, LONG p) {
  LONG C = grid_largest_block(s);
  while (C > 1 && grid_roots_scratch(grid_plan(s, C, p), 1) > scratch) {
    C /= 2;
  }
  const GridPlan plan = grid_plan(s, C, p);
  int n = 1;
  while (n < workers && grid_roots_scratch(plan, n + 1) <= scratch) {
    n++;
  }
  *slots = n;
  return plan;
}

LONG round_in_region(LONG *f, LONG d, LONG *Z, LONG words, int workers, const Steps &steps,
                     LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG L = pow2_above(d);
  LONG a;
  do {
    a = rand64s(p);
    shift_in_region(f, d, a, L, Z, steps, p);
  } while (Z[0] == 0);
  int k;
  const LONG s = round_grid(d, p, &k);
  report("ROOTS :: n=%lld  k=%d  s=%lld\n", d, k, s);

  LONG *const G = Z, *const T = Z + 2 * L;
  derivative(G, d, T, steps, R);
  steps.graeffe(G, T, d, k, Z, p);
  LONG *const DG = T + d;
  derivative(G, d, DG, steps, R);

  int slots;
  LONG *const blocks = Z + 4 * L;
  const GridPlan plan = fit_grid(s, words - 4 * L, workers, &slots, p);
  LONG *const found = G + d + 1;
  const LONG r = grid_roots({G, T, DG, d, k, a}, plan, blocks, slots, found, p);
  if (r == -1) {
    report("No roots\n");
    return -1;
  }
  if (r > 0) {
    LONG *const roots = Z + words - r;
    std::copy_backward(found, found + r, roots + r);
    LONG *const lambda = Z;
    if (steps.parallel && r > kTreeLeafRoots) {
      const LONG ts = treemulspace(r, kTreeLeafRoots + 1);
      fastLambdarecpar(roots, r, lambda, Z + ts, ts, Z + 2 * ts, 6 * pow2_at_most(r), p);
    } else if (r > kTreeLeafRoots) {
      const LONG ts = treemulspace(r, kTreeLeafRoots + 1);
      fastLambdarec(roots, r, lambda, Z + ts, ts, Z + 2 * ts, p);
    } else {
      fastLambdarec(roots, r, lambda, Z + r + 1, 2, nullptr, p);
    }
    const LONG rest = divide_in_chunks(f, d, lambda, r, Z + r + 1, words - 2 * r - 1, steps, p);
    if (rest != -1) {
      throw std::runtime_error("internal error: the product of the roots found does not divide "
                               "the polynomial");
    }
    std::copy(roots, roots + r, f);
  }
  if (d > 99) {
    report("ROOTS :: %lld (%4.1f%%)roots found\n", r,
           100.0 * static_cast<double>(r) / static_cast<double>(d));
  } else {
    report("ROOTS :: %lld of %lld roots found\n", r, d);
  }
  return r;
}

}  // namespace

LONG lean_region_words(LONG d) { return d < 2 ? 0 : region_words(d); }

LONG lean_rounds_bytes(LONG d) {
  return 8 * (lean_region_words(d) + (d + 1) + kLeanRoundsSlackWords);
}

LeanRoundsOutcome lean_rounds(std::span<const LONG> g, LONG p, int workers,
                              const std::function<bool()> &cancel) {
  const LONG D = static_cast<LONG>(g.size()) - 1;
  const Steps steps{workers > 1};
  std::vector<LONG> list(g.begin(), g.end());
  LeanRoundsOutcome out;
  LONG total = 0;
  {
    const LONG words = lean_region_words(D);
    std::vector<LONG> region(static_cast<std::size_t>(words));
    int stalled = 0;
    for (int round = 1;; round++) {
      LONG *f = list.data() + total;
      LONG d = D - total;
      LONG *cursor = f;
      if (rootstrivial(&f, &d, &cursor, p, &total)) {
        break;
      }
      if (cancel && cancel()) {
        throw std::runtime_error("cancelled");
      }
      const double start = realtime();
      const LONG r = round_in_region(f, d, region.data(), words, workers, steps, p);
      report("round %d: degree %lld, %lld roots found, time %.3f s\n", round, d, std::max<LONG>(r, 0),
             realtime() - start);
      if (r == -1) {
        out.no_roots = true;
        break;
      }
      total += r;
      if (r == d) {
        break;
      }
      stalled = r == 0 ? stalled + 1 : 0;
      if (stalled == kMaxStalledRounds) {
        report("ROOTS :: no root found in %d rounds: the remaining factor of degree %lld "
               "has repeated roots\n", kMaxStalledRounds, d);
        break;
      }
    }
  }
  out.rest.assign(list.begin() + total, list.end());
  list.resize(static_cast<std::size_t>(total));
  out.found = std::move(list);
  return out;
}

}  // namespace graeffe
