// Derivative and Horner evaluation.
#include "graeffe/classic/classical.h"

namespace graeffe {

// D[i] = (i + 1)·A[i+1]. The factor i + 1 is carried as a residue mod p, so
// that it stays a valid shifted operand of mulrec64 even when d >= p; then
// the top can vanish (p | d) and the result is scanned.
int poldiff64s(const LONG *A, int d, LONG *D, LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  LONG c = 0;  // (i + 1) mod p
  for (int i = 0; i < d; ++i) {
    c = add64s(c, 1, p);
    D[i] = static_cast<LONG>(mulrec64(static_cast<UINT64>(A[i + 1]), static_cast<UINT64>(c), R));
  }
  return poldegree64s(D, d - 1);
}

LONG poleval64s(const LONG *A, int d, LONG x, LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  if (d == -1) {
    return 0;
  }
  LONG r = A[d];
  for (int i = d - 1; i >= 0; --i) {
    r = add64s(static_cast<LONG>(mulrec64(static_cast<UINT64>(x), static_cast<UINT64>(r), R)), A[i],
               p);
  }
  return r;
}

void polmultieval64s(const LONG *A, int d, const LONG *X, LONG *Y, int n, LONG p) {
  for (int i = 0; i < n; ++i) {
    Y[i] = poleval64s(A, d, X[i], p);
  }
}

}  // namespace graeffe
