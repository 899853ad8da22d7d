// Recovery of the roots from the values of the Graeffe polynomial g, its
// tangent h and its derivative g′ at the s-th roots of unity.
//
// At a simple zero z of g the root is r = a + 2^k·z·g′(z)·h(z)^(−1). The
// inverses of all h(z) are found with a single modular inversion: a forward
// pass stores, for each simple zero, the product of the h values before it;
// the product of all of them is inverted once; a backward pass then peels
// one factor off at a time, h_i^(−1) = (h_0 ⋯ h_i)^(−1)·(h_0 ⋯ h_(i−1)), and
// walks the points z = ω^j downwards with ω^(−1).
#include <cstdio>

#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"

namespace graeffe {

namespace {

// The forward step at a simple zero with tangent value t: returns the product
// of the earlier tangent values (a zero one counted as 1) and extends it.
inline LONG note_tangent(LONG t, LONG &product, recint R) {
  const LONG before = product;
  if (t == 0) {
    report("DIVIDE by 0\n");
  } else {
    product = mulrec64s(product, t, R);
  }
  return before;
}

// The backward step: with inv = (product up to this point)^(−1) and the
// product before it, h^(−1) = inv·before; inv moves one point down. A zero
// tangent value has "inverse" 0, which yields a. y = 2^k·z.
inline LONG root_at(LONG t, LONG dg, LONG y, LONG before, LONG &inv, LONG a, LONG p,
                    recint R) {
  LONG tinv = 0;
  if (t != 0) {
    tinv = mulrec64s(inv, before, R);
    inv = mulrec64s(inv, t, R);
  }
  return fftadd64s(mulrec64s(mulrec64s(y, dg, R), tinv, R), a, p);
}

// Both passes over the points 0 … count − 1, the first at x0. Packed: the
// roots go to out[0 …] in order; otherwise root or kNoRoot to out[i].
// Counts the zeros of g into *zeros; returns the number of roots.
LONG recover_roots(const LONG *E, const LONG *T, const LONG *D, LONG count, int k, LONG a,
                   LONG omega, LONG x0, LONG *out, LONG p, recint R, bool packed,
                   LONG *zeros) {
  LONG found = 0, last = -1, product = 1;
  for (LONG i = 0; i < count; i++) {
    const bool vanishes = E[i] == 0;
    *zeros += vanishes;
    if (vanishes && D[i] != 0) {
      out[packed ? found : i] = note_tangent(T[i], product, R);
      found++;
      last = i;
    } else if (!packed) {
      out[i] = kNoRoot;
    }
  }
  if (found == 0) {
    return 0;
  }

  LONG inv = modinv64s(product, p);
  const UINT64 up = static_cast<UINT64>(p);
  const LONG two_k = static_cast<LONG>((UINT64{1} << k) % up);
  LONG y = mulrec64s(mulrec64s(x0, two_k, R), powmod64s(omega, last, up), R);  // 2^k·x0·ω^last
  const LONG omega_inv = modinv64s(omega, p);
  LONG slot = found;
  for (LONG i = last; slot > 0; i--) {
    if (E[i] == 0 && D[i] != 0) {
      slot--;
      LONG &word = out[packed ? slot : i];
      word = root_at(T[i], D[i], y, word, inv, a, p, R);
    }
    y = mulrec64s(y, omega_inv, R);
  }
  return found;
}

}  // namespace

void rootsatzeros(const LONG *T, const LONG *D, const LONG *Y, LONG n, LONG a, LONG *out, LONG p,
                  recint R) {
  LONG product = 1;
  for (LONG i = 0; i < n; i++) {
    out[i] = note_tangent(T[i], product, R);
  }
  LONG inv = modinv64s(product, p);
  for (LONG i = n - 1; i >= 0; i--) {
    out[i] = root_at(T[i], D[i], Y[i], out[i], inv, a, p, R);
  }
}

LONG extractroots(const LONG *E, const LONG *T, const LONG *D, LONG s, int k, LONG a,
                  LONG omega, LONG *out, LONG p, recint R) {
  if (s <= 0) {
    return -1;
  }
  LONG zeros = 0;
  const LONG found = recover_roots(E, T, D, s, k, a, omega, 1, out, p, R, true, &zeros);
  return zeros > 0 ? found : -1;
}

LONG rootsblock(const LONG *E, const LONG *T, const LONG *D, LONG count, int k, LONG a,
                LONG omega, LONG x0, LONG *out, LONG p, recint R) {
  LONG zeros = 0;
  return recover_roots(E, T, D, count, k, a, omega, x0, out, p, R, false, &zeros);
}

}  // namespace graeffe
