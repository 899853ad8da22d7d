// Division with remainder by reversal: with rev_k(F) = x^k·F(1/x), the
// quotient Q of A by B satisfies rev(Q) = rev(A)·rev(B)^(−1) mod x^(dq+1), and
// the remainder is A − B·Q.
#include <cstdio>
#include <cstdlib>

#include "detail.h"
#include "graeffe/classical.h"
#include "graeffe/fastpoly.h"
#include "graeffe/vec.h"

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
  invert_series(k, work, u, inv, W, p);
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

}  // namespace graeffe
