// Schoolbook product, square and division with remainder, and the Euclid
// update A − (a·x + b)·B: every output coefficient is an exact sum of
// products held in a two-word accumulator and reduced by one division.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "graeffe/classical.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

// The two-word accumulator H·2^64 + L.
//
// A product of two field elements is below p² < p·2^63, so one product adds
// at most δ = ⌊(p − 1)²/2^64⌋ + 1 <= (p − 1)/2 to H (its high word plus the
// carry out of L). Reducing H (H ← H − p when H >= p) removes p·2^64 ≡ 0, so
// the sum stays congruent. With a reduction after the first product of every
// pair, H <= p − 1 after it and H <= p − 1 + δ < 2p after the second product:
// H never overflows for any p < 2^63, and one subtraction brings it below p.
using Acc = unsigned __int128;

struct TwoWord {
  UINT64 H = 0, L = 0;
};

// acc += x·y exactly (a carry from L into H).
inline void acc_add(TwoWord &acc, LONG x, LONG y) {
  const Acc s = ((static_cast<Acc>(acc.H) << 64) | acc.L) +
                static_cast<Acc>(static_cast<UINT64>(x)) * static_cast<UINT64>(y);
  acc.H = static_cast<UINT64>(s >> 64);
  acc.L = static_cast<UINT64>(s);
}

// H ← H − p when H >= p: a subtraction and a conditional move.
inline void acc_reduce(TwoWord &acc, UINT64 p) {
  const UINT64 t = acc.H - p;
  acc.H = acc.H >= p ? t : acc.H;
}

// (H·2^64 + L) mod p for H < 2p: H is brought below p, then one
// 128-by-64-bit division. With H < p the quotient fits a word, which is what
// the hardware division needs; the compiler's generic 128-bit remainder is a
// library call that does not know this.
inline LONG acc_residue(TwoWord acc, UINT64 p) {
  acc_reduce(acc, p);
#if defined(__x86_64__)
  UINT64 q, r;
  asm("divq %4" : "=a"(q), "=d"(r) : "a"(acc.L), "d"(acc.H), "rm"(p) : "cc");
  return static_cast<LONG>(r);
#else
  return static_cast<LONG>(((static_cast<Acc>(acc.H) << 64) | acc.L) % p);
#endif
}

// x·y mod p for field elements x, y, by the same single division.
inline LONG mul_residue(LONG x, LONG y, UINT64 p) {
  TwoWord acc;
  acc_add(acc, x, y);
  return acc_residue(acc, p);
}

// x[0]·y[0] + x[1]·y[−1] + … + x[n−1]·y[−(n−1)], summed in pairs with a
// reduction of H after the first product of each pair and after a last
// unpaired product. Coefficient k of a product is this sum with x = A + lo and
// y = B + (k − lo); the square and the division walk their terms the same way.
inline TwoWord acc_dot(const LONG *x, const LONG *y, int n, UINT64 p) {
  TwoWord acc;
  int t = 0;
  for (; t + 1 < n; t += 2) {
    acc_add(acc, x[t], y[-t]);
    acc_reduce(acc, p);
    acc_add(acc, x[t + 1], y[-t - 1]);
  }
  if (t < n) {
    acc_add(acc, x[t], y[-t]);
    acc_reduce(acc, p);
  }
  return acc;
}

}  // namespace

// Coefficients are produced from the top down and coefficient k reads only
// entries of index <= k, which is what lets D be A or B.
int polmul64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG p) {
  if (da < 0 || db < 0) {
    return -1;
  }
  const UINT64 m = static_cast<UINT64>(p);
  for (int k = da + db; k >= 0; --k) {
    const int lo = std::max(0, k - db);
    const int hi = std::min(k, da);
    D[k] = acc_residue(acc_dot(A + lo, B + (k - lo), hi - lo + 1, m), m);
  }
  return poldegree64s(D, da + db);
}

// D[k] = 2·Σ_{i<j, i+j=k} A[i]A[j] + A[k/2]² (the last for even k). The
// off-diagonal terms pair the outermost indices first: A[lo]A[hi],
// A[lo+1]A[hi−1], … Bringing H below p before the doubling keeps 2·(H, L)
// within 128 bits for every p < 2^63.
int polsqr64s(const LONG *A, LONG *D, int d, LONG p) {
  if (d < 0) {
    return d;
  }
  const UINT64 m = static_cast<UINT64>(p);
  for (int k = 2 * d; k >= 0; --k) {
    const int lo = std::max(0, k - d);
    const int hi = std::min(k, d);
    const int off = (hi - lo + 1) / 2;  // number of pairs i < j
    TwoWord acc = acc_dot(A + lo, A + hi, off, m);
    acc_reduce(acc, m);
    acc.H = (acc.H << 1) | (acc.L >> 63);  // H < p < 2^63: exact
    acc.L <<= 1;
    acc_reduce(acc, m);
    if ((k & 1) == 0) {
      const LONG mid = A[lo + off];
      acc_add(acc, mid, mid);
    }
    D[k] = acc_residue(acc, m);
  }
  return poldegree64s(D, 2 * d);
}

// With q = da − db and Q[j] stored at A[db + j], coefficient k of A equals
// B[db]·Q[k − db] (for k >= db) plus S = Σ B[i]·Q[k − i] over
// max(0, k − q) <= i <= min(k, db − 1). Those Q entries lie above index k and
// are final when read, so the top-down sweep solves for Q, then for R.
int poldiv64s(LONG *A, const LONG *B, int da, int db, LONG p) {
  if (db < 0) {
    std::puts("division by zero");
    std::exit(1);
  }
  if (da < db) {
    return da;
  }
  const UINT64 m = static_cast<UINT64>(p);
  const LONG inv = modinv64s(B[db], p);
  const int q = da - db;
  for (int k = da; k >= 0; --k) {
    const int lo = std::max(0, k - q);
    const int hi = std::min(k, db - 1);
    LONG s = 0;
    if (hi >= lo) {
      s = acc_residue(acc_dot(B + lo, A + (db + k - lo), hi - lo + 1, m), m);
    }
    LONG t = sub64s(A[k], s, p);
    if (k >= db && inv != 1) {
      t = mul_residue(t, inv, m);
    }
    A[k] = t;
  }
  return poldegree64s(A, db - 1);
}

// Both forms share the bookkeeping: clear the words A is extended by, then
// A[i] −= a·B[i−1] + b·B[i] for 0 <= i <= dB + 1 (B[−1] = B[dB+1] = 0), with
// the combination of the two products supplied by the caller.
namespace {

template <class Combine>
int submul_sweep(LONG *A, const LONG *B, LONG a, LONG b, int dA, int dB, LONG p,
                 Combine combine) {
  if (dB >= dA) {
    std::fill(A + dA + 1, A + dB + 2, LONG{0});
    dA = dB + 1;
  }
  A[0] = sub64s(A[0], combine(0, 0, b, B[0]), p);
  for (int i = 1; i <= dB; ++i) {
    A[i] = sub64s(A[i], combine(a, B[i - 1], b, B[i]), p);
  }
  A[dB + 1] = sub64s(A[dB + 1], combine(a, B[dB], 0, 0), p);
  return poldegree64s(A, dA);
}

}  // namespace

int polsubmul(LONG *A, const LONG *B, LONG a, LONG b, int dA, int dB, LONG p) {
  if (dB == -1) {
    return dA;
  }
  const UINT64 m = static_cast<UINT64>(p);
  // u·v + w·z formed exactly (below 2p², within 128 bits), reduced once.
  const auto combine = [m](LONG u, LONG v, LONG w, LONG z) {
    TwoWord acc;
    acc_add(acc, u, v);
    acc_add(acc, w, z);
    return acc_residue(acc, m);
  };
  return submul_sweep(A, B, a, b, dA, dB, p, combine);
}

int polsubmulP(LONG *A, const LONG *B, LONG a, LONG b, int dA, int dB, LONG p, recint rec) {
  if (dB == -1) {
    return dA;
  }
  const auto combine = [p, rec](LONG u, LONG v, LONG w, LONG z) {
    return add64s(static_cast<LONG>(mulrec64(u, v, rec)), static_cast<LONG>(mulrec64(w, z, rec)),
                  p);
  };
  const int d = submul_sweep(A, B, a, b, dA, dB, p, combine);
  if (d == dA) {
    report("polsubmul failure: dAin=%d dAout=%d\n", d, d);
  }
  return d;
}

}  // namespace graeffe
