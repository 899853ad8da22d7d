// Coefficient-wise sum and difference of dense polynomials.
#include "graeffe/classic/classical.h"

namespace graeffe {

namespace {

// D[i] = op(A[i], B[i]) on the common part, then the longer input's top
// (A's copied, B's through tail). Each index is read before it is written,
// so D may be A or B. Only equal degrees can cancel the top, so only then is
// the result scanned.
template <class Op, class Tail>
int combine_sweep(const LONG *A, const LONG *B, LONG *D, int da, int db, Op op, Tail tail) {
  const int common = da < db ? da : db;
  for (int i = 0; i <= common; ++i) {
    D[i] = op(A[i], B[i]);
  }
  if (da > db) {
    for (int i = db + 1; i <= da; ++i) {
      D[i] = A[i];
    }
    return da;
  }
  if (db > da) {
    for (int i = da + 1; i <= db; ++i) {
      D[i] = tail(B[i]);
    }
    return db;
  }
  return poldegree64s(D, da);
}

}  // namespace

int poladd64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG p) {
  return combine_sweep(
      A, B, D, da, db, [p](LONG x, LONG y) { return add64s(x, y, p); }, [](LONG y) { return y; });
}

int polsub64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG p) {
  return combine_sweep(
      A, B, D, da, db, [p](LONG x, LONG y) { return sub64s(x, y, p); },
      [p](LONG y) { return neg64s(y, p); });
}

}  // namespace graeffe
