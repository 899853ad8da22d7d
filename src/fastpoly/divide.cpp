// Division with remainder by reversal: with rev_k(F) = x^k·F(1/x), the
// quotient Q of A by B satisfies rev(Q) = rev(A)·rev(B)^(−1) mod x^(dq+1), and
// the remainder is A − B·Q.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "detail.h"
#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"

namespace graeffe {

int divide_in_place(const SeriesKernels &k, LONG *A, const LONG *B, LONG da, LONG db, LONG *Q,
                    LONG *W, LONG p) {
  if (db < 0) {
    std::puts("division by zero");
    std::exit(1);
  }
  if (da < db) {
    return static_cast<int>(da);
  }
  const LONG dq = da - db;
  if (classical_division(db, dq)) {
    return poldiv64s(A, B, static_cast<int>(da), static_cast<int>(db), p);
  }
  const LONG u = dq + 1;
  LONG *const top = Q;          // rev(A) mod x^u
  LONG *const inv = Q + u;      // rev(B)^(−1) mod x^u
  LONG *const work = Q + 2 * u;  // rev(B) mod x^u, then rev(A)·inv
  k.reverse(A + db, u, top);
  const LONG nb = db < dq ? db : dq;
  k.reverse(B + db - nb, nb + 1, work);
  k.fill(work + nb + 1, dq - nb, 0);
  k.invert(work, u, inv, W, p);
  k.multiply(top, inv, work, static_cast<int>(dq), static_cast<int>(dq), W, p);
  k.reverse(work, u, A + db);

  // B·Q into W[0..da]; its scratch starts at 2m, the smallest power of two
  // above da.
  const LONG m = pow2_at_most(da);
  k.multiply(B, A + db, W, static_cast<int>(db), static_cast<int>(dq), W + 2 * m, p);
  k.subtract(A, W, db, p);
  return static_cast<int>(fastpoly_detail::normalised_degree(A, db - 1));
}

int FFTpoldivinp64s(LONG *A, const LONG *B, LONG da, LONG db, LONG *Q, LONG *W, LONG p) {
  return divide_in_place(kSerialSeriesKernels, A, B, da, db, Q, W, p);
}

int divide_allocating(const SeriesKernels &k, LONG *A, const LONG *B, LONG da, LONG db, LONG p) {
  if (db < 0 || da < db || classical_division(db, da - db)) {
    return divide_in_place(k, A, B, da, db, nullptr, nullptr, p);  // needs no areas
  }
  // The inversion takes 5N words (N <= 2m when dq >= m) and the quotient
  // product 3N1 (N1 <= 4m when dq >= m): 8m words suffice only for dq < m.
  const LONG dq = da - db;
  const LONG m = pow2_at_most(da);
  const WorkArray Q(4 * (dq + 1));
  const WorkArray W((dq >= m ? 12 : 8) * m);
  return divide_in_place(k, A, B, da, db, Q, W, p);
}

int FFTpoldiv64s(LONG *A, const LONG *B, LONG da, LONG db, LONG p) {
  return divide_allocating(kSerialSeriesKernels, A, B, da, db, p);
}

LONG chunk_division_scratch(const FastExec &x, LONG db, LONG c) {
  const LONG inverse = 2 * c + 5 * pow2_at_least(c);
  const LONG chunk = c + std::max(3 * c + fast_multiply_scratch(x, 2 * c - 2),
                                  2 * c + db + fast_multiply_scratch(x, db + c - 1));
  return std::max(inverse, chunk);
}

namespace {

// The highest i < n with A[i] != 0, −1 if none: on a pool, each of at most
// kMaxPieces pieces into its own slot.
LONG highest_nonzero(const Exec &ex, const LONG *A, LONG n) {
  constexpr LONG kMaxPieces = 64;
  const auto top_of = [=](LONG o, LONG count) {
    const LONG i = fastpoly_detail::normalised_degree(A + o, count - 1);
    return i >= 0 ? o + i : LONG{-1};
  };
  if (!ex.parallel()) {
    return top_of(0, n);
  }
  std::array<LONG, kMaxPieces> tops;
  const LONG length = std::max(ex.range_length(n), (n + kMaxPieces - 1) / kMaxPieces);
  ex.for_ranges(n, length, [&](LONG o, LONG count) { tops[static_cast<std::size_t>(o / length)] = top_of(o, count); });
  LONG top = -1;
  for (LONG b = 0; b * length < n; b++) {
    top = std::max(top, tops[static_cast<std::size_t>(b)]);
  }
  return top;
}

}  // namespace

LONG divide_in_chunks(const FastExec &x, LONG *A, LONG da, const LONG *B, LONG db, LONG *S,
                      LONG words, LONG p) {
  const LONG dq = da - db;
  if (dq < 0) {
    return da;
  }
  if (classical_division(db, dq)) {
    return poldiv64s(A, B, static_cast<int>(da), static_cast<int>(db), p);
  }
  const Exec &ex = x.exec;
  const auto each = [&ex](LONG n, auto body) {
    ex.for_ranges(n, [=](LONG o, LONG count) {
      for (LONG i = o; i < o + count; i++) {
        body(i);
      }
    });
  };
  LONG c = dq + 1;
  while (c > 1 && chunk_division_scratch(x, db, c) > words) {
    c = (c + 1) / 2;
  }
  LONG *const inv = S;
  LONG *const work = S + c;
  // rev(B) mod x^c, then its inverse.
  each(c, [=](LONG i) { work[i] = i <= db ? B[db - i] : 0; });
  x.invert(work, c, inv, work + c, p);
  LONG *const top = work, *const product = work + c, *const scratch = work + 3 * c;
  for (LONG hi = dq; hi >= 0;) {
    const LONG count = std::min(c, hi + 1), lo = hi - count + 1;
    each(count, [=](LONG i) { top[i] = A[db + hi - i]; });
    fast_product(x, top, inv, product, count - 1, count - 1, scratch, p);
    // The chunk q_lo … q_hi in increasing order.
    LONG *const chunk = work;
    each(count, [=](LONG i) { chunk[i] = product[count - 1 - i]; });
    LONG *const taken = work + c;
    fast_product(x, B, chunk, taken, db, count - 1, taken + db + count, p);
    each(db, [=](LONG i) { A[lo + i] = sub64s(A[lo + i], taken[i], p); });
    ex.for_ranges(count, [=](LONG o, LONG n) { VECCOPY64s(chunk + o, A + db + lo + o, n); });
    hi = lo - 1;
  }
  return highest_nonzero(ex, A, db);
}

}  // namespace graeffe
