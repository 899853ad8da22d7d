// Euclidean remainder sequences: the monic gcd, the extended gcd with its
// cofactors, and Berlekamp–Massey as the extended sequence of x^(2m) and the
// reversed terms stopped half-way.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/vec.h"

namespace graeffe {

namespace {

[[noreturn]] void division_by_zero() {
  std::puts("division by zero");
  std::exit(1);
}

// The quotient q1·x + q0 of r (degree a) by r′ (degree a − 1 >= 1): the
// two top coefficients of r − (q1·x + q0)·r′ vanish. mul is the product mod p.
template <class Mul>
void linear_quotient(const LONG *r, int a, const LONG *rp, LONG p, Mul mul, LONG &q1, LONG &q0) {
  const LONG v = modinv64s(rp[a - 1], p);
  q1 = mul(r[a], v);
  q0 = mul(sub64s(r[a - 1], mul(q1, rp[a - 2]), p), v);
}

LONG mul_by_division(LONG x, LONG y, LONG p) {
  return static_cast<LONG>(
      mulmod64(static_cast<UINT64>(x), static_cast<UINT64>(y), static_cast<UINT64>(p)));
}

// The quotient of one step of an extended remainder sequence: q1·x + q0 when
// linear, else the dq + 1 words at Q (dq = −1: no quotient).
struct Quotient {
  bool linear;
  LONG q1, q0;
  const LONG *Q;
  int dq;
};

// r ← r rem r′ for r of degree a and r′ of degree b >= 0; a becomes the
// remainder's degree. A linear quotient (b >= 1, a = b + 1) costs one
// polsubmul pass; otherwise poldiv64s leaves Q in r[b..a], valid until r is
// next written. For a < b nothing changes and there is no quotient.
Quotient remainder_step(LONG *r, int &a, const LONG *rp, int b, LONG p) {
  if (b != 0 && a == b + 1) {
    Quotient q{true, 0, 0, nullptr, 1};
    linear_quotient(r, a, rp, p, [p](LONG x, LONG y) { return mul_by_division(x, y, p); }, q.q1,
                    q.q0);
    a = polsubmul(r, rp, q.q1, q.q0, a, b, p);
    return q;
  }
  if (a < b) {
    return Quotient{false, 0, 0, nullptr, -1};
  }
  const int dq = a - b;
  a = poldiv64s(r, rp, a, b, p);
  return Quotient{false, 0, 0, r + b, dq};
}

// The matching cofactor update c ← c − Q·c′ (degrees dc, dcp); a general
// product Q·c′ is formed in scratch. Returns the new degree of c; c is left
// alone while c′ is zero.
int cofactor_step(LONG *c, int dc, const LONG *cp, int dcp, const Quotient &q, LONG *scratch,
                  LONG p) {
  if (q.linear) {
    return polsubmul(c, cp, q.q1, q.q0, dc, dcp, p);
  }
  const int dprod = polmul64s(q.Q, cp, scratch, q.dq, dcp, p);
  return polsub64s(c, scratch, c, dc, dprod, p);
}

}  // namespace

int polgcd64s(LONG *A, LONG *B, int da, int db, LONG p) {
  if (db < 0) {
    division_by_zero();
  }
  const recint rec = recip1(static_cast<UINT64>(p));
  // P is the dividend (degree a), E the divisor (degree b <= a).
  LONG *P = A, *E = B;
  int a = da, b = db;
  if (da < db) {
    std::swap(P, E);
    std::swap(a, b);
  }
  if (b < 0) {
    division_by_zero();
  }
  for (;;) {
    if (b == 0) {
      a = poldiv64s(P, E, a, 0, p);
    } else if (a - b == 1) {
      LONG q1, q0;
      linear_quotient(
          P, a, E, p,
          [rec](LONG x, LONG y) {
            return static_cast<LONG>(mulrec64(static_cast<UINT64>(x), static_cast<UINT64>(y), rec));
          },
          q1, q0);
      a = polsubmulP(P, E, q1, q0, a, b, p, rec);
      if (a >= b) {
        // Only a divisor with a zero leading coefficient gets here.
        report("failure\n");
        std::swap(P, E);
        std::swap(a, b);
      }
    } else {
      a = poldiv64s(P, E, a, b, p);
    }
    if (a < 0) {
      if (E != A) {
        std::copy_n(E, b + 1, A);
      }
      monic64s(A, b, p);
      return b;
    }
    std::swap(P, E);
    std::swap(a, b);
  }
}

// Invariants: s·A + t·B = r and s′·A + t′·B = r′ for A, B as passed. The
// cofactor degrees stay within db (s) and da (t), so each pair fits its
// array of the caller and its half of W.
void polgcdext64s(LONG *A, LONG *B, int da, int db, LONG *G, LONG *S, LONG *T, int *dG,
                  int *dS, int *dT, LONG *W, LONG p) {
  if (da < 0 || db < 0) {
    std::puts("inputs must be non-zero");
    std::exit(1);
  }
  const int half = std::max(da, db) + 1;
  LONG *r = A, *rp = B;
  int a = da, b = db;
  LONG *s = S, *sp = W;
  int ds = 0, dsp = -1;
  LONG *t = T, *tp = W + half;
  int dt = -1, dtp = 0;
  if (S != nullptr) {
    S[0] = 1;
  }
  if (T != nullptr) {
    tp[0] = 1;
  }
  for (;;) {
    const Quotient q = remainder_step(r, a, rp, b, p);
    if (S != nullptr) {
      ds = cofactor_step(s, ds, sp, dsp, q, G, p);
    }
    if (T != nullptr) {
      dt = cofactor_step(t, dt, tp, dtp, q, G, p);
    }
    if (a < 0) {
      break;  // r′ is the gcd, with cofactors s′ and t′
    }
    std::swap(r, rp);
    std::swap(a, b);
    std::swap(s, sp);
    std::swap(ds, dsp);
    std::swap(t, tp);
    std::swap(dt, dtp);
  }
  std::copy_n(rp, b + 1, G);
  if (S != nullptr && sp != S) {
    std::copy_n(sp, dsp + 1, S);
  }
  if (T != nullptr && tp != T) {
    std::copy_n(tp, dtp + 1, T);
  }
  if (G[b] != 1) {
    const LONG inv = modinv64s(G[b], p);
    polscamul64s(inv, G, b, p);
    if (S != nullptr) {
      polscamul64s(inv, S, dsp, p);
    }
    if (T != nullptr) {
      polscamul64s(inv, T, dtp, p);
    }
  }
  *dG = b;
  if (S != nullptr) {
    *dS = dsp;
  }
  if (T != nullptr) {
    *dT = dtp;
  }
}

// With S(x) = Σ a[2m−1−i]·x^i, the cofactor t of x^(2m) and S satisfies
// t·S ≡ r (mod x^(2m)). At the first remainder of degree below m, t is (up to
// a scalar) the minimal polynomial of a recurrence of order at most m, with
// t[j] multiplying a[i+j].
int BerlekampMassey64s(const LONG *a, int n, LONG *Lambda, LONG *W, LONG p) {
  while (n > 0 && a[n - 1] == 0) {
    --n;
  }
  const int m = n / 2;
  if (m == 0) {
    return -1;
  }
  LONG *R = W;  // x^(2m)
  int j = 2 * m;
  std::fill(R, R + j, LONG{0});
  R[j] = 1;
  LONG *Rp = W + 2 * m + 1;  // the reversed sequence S
  for (int i = 0; i < 2 * m; ++i) {
    Rp[i] = a[2 * m - 1 - i];
  }
  int k = poldegree64s(Rp, 2 * m - 1);
  if (k < 0) {
    return -1;
  }
  if (k < m) {
    Lambda[0] = 1;
    return 0;
  }
  LONG *T = W + 4 * m + 1, *Tp = W + 5 * m + 2;
  int dT = -1, dTp = 0;
  Tp[0] = 1;
  for (;;) {
    if (k < 0) {
      division_by_zero();
    }
    const Quotient q = remainder_step(R, j, Rp, k, p);
    dT = cofactor_step(T, dT, Tp, dTp, q, Lambda, p);
    if (j < m) {
      break;
    }
    std::swap(R, Rp);
    std::swap(j, k);
    std::swap(T, Tp);
    std::swap(dT, dTp);
  }
  std::copy_n(T, dT + 1, Lambda);
  monic64s(Lambda, dT, p);
  return dT;
}

}  // namespace graeffe
