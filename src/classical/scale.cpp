// Multiplication by a scalar and making monic.
#include "graeffe/classic/classical.h"

namespace graeffe {

void polscamul64s(LONG a, LONG *A, int d, LONG p) {
  if (a == 1 || d < 0) {
    return;
  }
  if (a == -1) {
    for (int i = 0; i <= d; ++i) {
      A[i] = neg64s(A[i], p);
    }
    return;
  }
  // Any 64-bit a: the high word of a·A[i] is below A[i] < p, as the
  // division needs.
  for (int i = 0; i <= d; ++i) {
    A[i] = static_cast<LONG>(
        mulmod64(static_cast<UINT64>(a), static_cast<UINT64>(A[i]), static_cast<UINT64>(p)));
  }
}

void monic64s(LONG *A, int d, LONG p) {
  if (d < 0 || A[d] == 1) {
    return;
  }
  const UINT64 inv = static_cast<UINT64>(modinv64s(A[d], p));
  for (int i = 0; i < d; ++i) {
    A[i] = static_cast<LONG>(mulmod64(inv, static_cast<UINT64>(A[i]), static_cast<UINT64>(p)));
  }
  A[d] = 1;
}

}  // namespace graeffe
