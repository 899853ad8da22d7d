// Classical (quadratic-time) dense polynomial algebra over Z/pZ: products,
// squares and division with remainder by exact accumulation, sums,
// the linear Euclid update, derivative, evaluation, scaling, products of
// linear factors; gcd and extended gcd, powering modulo a polynomial,
// equal-degree splitting and the classical root finder; Berlekamp–Massey.
//
// Conventions: coefficient of x^i at index i, degrees 32-bit ints, −1 for
// the zero polynomial; p an odd prime < 2^63, passed last; inputs and
// outputs in [0, p). A returned degree is normalised (the highest non-zero
// index written, −1 if none) unless said otherwise. Dividing A (degree da) by
// B (degree db) in place leaves the quotient in A[db..da] and the remainder in
// A[0..db−1]. Nothing here allocates.
#pragma once

#include "graeffe/classic/field.h"

namespace graeffe {

// The normalised degree of A[0..d]: the highest index <= d holding a non-zero
// coefficient, −1 if there is none (also for d < 0).
inline int poldegree64s(const LONG *A, int d) {
  while (d >= 0 && A[d] == 0) {
    --d;
  }
  return d < 0 ? -1 : d;
}

// ---------------------------------------------------------------------------
// Arithmetic. Every coefficient of a product, square or division is an exact
// sum of products, reduced once.

// D = A·B; returns deg D, or −1 without writing D when da < 0 or db < 0.
// D has da + db + 1 words and may be A, B or both (in-place product or
// square; that array then needs da + db + 1 words); no partial overlap.
int polmul64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG p);

// D = A² by symmetry (about half the products of polmul64s); returns deg D,
// or d without writing D when d < 0. D has 2d + 1 words and may be A.
int polsqr64s(const LONG *A, LONG *D, int d, LONG p);

// Divides A (da + 1 words) by B in place: quotient in A[db..da], remainder in
// A[0..db−1]; returns the remainder's degree (−1 for db = 0). For da < db A
// is untouched and da is returned. db < 0 prints "division by zero", exits 1.
int poldiv64s(LONG *A, const LONG *B, int da, int db, LONG p);

// D = A + B, D = A − B; D has max(da, db) + 1 words and may be A or B. When
// da != db the larger degree is returned without a scan (normalised inputs).
int poladd64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG p);
int polsub64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG p);

// A = A − (a·x + b)·B in place, the Euclid step for a linear quotient; a, b
// in [0, p). A has max(dA, dB + 1) + 1 words; the words it is extended by
// are cleared. Returns the new normalised degree (dA itself for dB = −1).
int polsubmul(LONG *A, const LONG *B, LONG a, LONG b, int dA, int dB, LONG p);

// polsubmul with products by mulrec64 with rec = recip1(p). When the degree
// did not fall below the dA passed in it prints
// "polsubmul failure: dAin=%d dAout=%d\n" (the new degree twice) and goes on.
int polsubmulP(LONG *A, const LONG *B, LONG a, LONG b, int dA, int dB, LONG p, recint rec);

// D = A′ for d >= 0; D has d words and may be A. Returns deg D (−1 for a
// constant, which writes nothing).
int poldiff64s(const LONG *A, int d, LONG *D, LONG p);

// A(x) by Horner's rule; x in [0, p), d >= −1 (0 for the zero polynomial).
LONG poleval64s(const LONG *A, int d, LONG x, LONG p);

// Y[i] = A(X[i]) for 0 <= i < n, point by point as poleval64s; nothing for
// n <= 0. X, Y have n words.
void polmultieval64s(const LONG *A, int d, const LONG *X, LONG *Y, int n, LONG p);

// A = a·A in place for any 64-bit a (a = −1, the all-ones word, negates);
// the degree is not changed, even by a = 0. Nothing for a = 1 or d < 0.
void polscamul64s(LONG a, LONG *A, int d, LONG p);

// A = A / A[d] in place (A[d] becomes 1); nothing for d < 0 or A[d] = 1.
void monic64s(LONG *A, int d, LONG p);

// L = (x − R[0])(x − R[1])…(x − R[n−1]) by halving and classical products,
// n >= 1 (not checked). L has n + 1 words, W is n + 2 words of scratch.
void polLambda64s(const LONG *R, int n, LONG *L, LONG *W, LONG p);

// ---------------------------------------------------------------------------
// GCD, powering and splitting. These work in place and destroy their inputs.

// The monic gcd of A and B into A[0..g]; returns g. Both inputs hold the
// remainder sequence afterwards. Either input of negative degree prints
// "division by zero" and exits 1; a linear step that does not cancel (a
// non-normalised input) prints "failure".
int polgcd64s(LONG *A, LONG *B, int da, int db, LONG p);

// Extended Euclid: G = monic gcd(A, B) with S·A + T·B = G for A, B as passed.
// G has max(da, db) + 1 words, S db + 1, T da + 1, W 2·(max(da, db) + 1); S, T
// may be null (that cofactor and its degree are then not produced). A and B
// are destroyed; either of negative degree prints "inputs must be non-zero"
// and exits 1.
void polgcdext64s(LONG *A, LONG *B, int da, int db, LONG *G, LONG *S, LONG *T, int *dG,
                  int *dS, int *dT, LONG *W, LONG p);

// R = F^n mod M by left-to-right squaring; returns deg R. F is first reduced
// modulo M in place. R has dM words (at least 1), W is the product area of
// 2·dM − 1 words; M normalised. dM < 0 prints "division by zero", exits 1.
int polpowmod64s(LONG *F, UINT64 n, const LONG *M, int dF, int dM, LONG *R, LONG *W, LONG p);

// The d roots of f into R[0..d−1] by random equal-degree splitting; f monic,
// squarefree, a product of d linear factors with f(0) != 0 (not checked; the
// draws repeat until a proper factor appears). f is overwritten; W has 3d words.
void polsplit64s(LONG *f, int d, LONG *R, LONG *W, LONG p);

// The distinct roots of f (degree d, normalised) in Z/pZ into R (d words);
// returns their number and prints its report lines. f is overwritten, W has
// 3d words. The zero polynomial prints "division by zero" and exits 1.
int polroots64s(LONG *f, int d, LONG *R, LONG *W, LONG p);

// ---------------------------------------------------------------------------
// Berlekamp–Massey.

// The minimal polynomial Lambda (monic, degree L <= m) of the sequence
// a[0..n−1] with trailing zeros dropped (n′ terms, m = ⌊n′/2⌋), by Euclid on
// x^(2m) and the reversed sequence; returns L, or −1 (Lambda unwritten) when
// there is nothing to work on. Lambda has m + 1 words, W 6m + 3 words.
int BerlekampMassey64s(const LONG *a, int n, LONG *Lambda, LONG *W, LONG p);

}  // namespace graeffe
