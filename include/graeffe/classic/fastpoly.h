// Fast polynomial arithmetic over Z/pZ: FFT products and the rule choosing
// them over the classical product, power-series inversion by Newton iteration
// and division with remainder by reversal, the product tree of linear factors,
// and the Taylor shift f(x) -> f(x + a).
//
// Conventions: coefficient of x^i at index i, degree −1 for zero,
// coefficients in [0, p) in and out, p an odd prime < 2^63 for which the
// transform sizes used divide p − 1. Routines given scratch allocate nothing;
// the others allocate theirs through array64s (a failure stops the process,
// vec.h) and free it on return.
#pragma once

#include "graeffe/classic/field.h"
#include "graeffe/classic/ntt.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// Size thresholds.

// A product goes classical when either degree is at most this ...
inline constexpr LONG kMulClassicalDegree = 19;
// ... or the product of the two degrees is at most this.
inline constexpr LONG kMulClassicalWork = 4095;
// Product-tree nodes of at most this many roots multiply out linearly.
inline constexpr LONG kTreeLeafRoots = 15;
// Tree nodes with at least this many roots combine their halves by FFT.
inline constexpr LONG kTreeFFTRoots = 200;
// Division goes classical when divisor or quotient degree is below this ...
inline constexpr LONG kDivClassicalDegree = 16;
// ... or the product of the two degrees is below this.
inline constexpr LONG kDivClassicalWork = 40000;
// Newton inversion uses transforms from this size on; below, the classical one.
inline constexpr LONG kInvFFTSize = 128;
// The Taylor shift by the exponential series is used from this degree on.
inline constexpr LONG kShiftFactorialDegree = 3000;

// The size rule of the products: true when A·B (degrees da, db >= 0) is
// formed classically rather than by transforms.
inline bool classical_product(LONG da, LONG db) {
  return da <= kMulClassicalDegree || db <= kMulClassicalDegree ||
         static_cast<__int128>(da) * db <= kMulClassicalWork;
}

// The size rule of the division: true when dividing by a divisor of degree db
// with a quotient of degree dq goes classical.
inline bool classical_division(LONG db, LONG dq) {
  return db < kDivClassicalDegree || dq < kDivClassicalDegree ||
         static_cast<__int128>(db) * dq < kDivClassicalWork;
}

// ---------------------------------------------------------------------------
// Forward transform of a zero-padded input.

// FFT64s1 (table W of size n) of A[0 … n − 1] whose words from `filled` on
// are zero, word for word, with the butterflies on the known zeros skipped:
// A[filled … n − 1] are not read (they need not be written). filled <= 0 gives
// zeros, filled >= n is FFT64s1 itself.
void FFT64s1padded(LONG n, LONG *A, LONG filled, const LONG *W, LONG p, recint R);

// ---------------------------------------------------------------------------
// FFT multiplication.

// D[0..da+db] = A·B by three transforms of size n (two for a square: B the
// array A, db = da), n the smallest power of two >= da + db (when da + db is
// one, the product is split as B[0]·A + x·(A·(B/x)) so n is not doubled).
// W: 3n words. D must not overlap A or B. Returns deg D; −1 (D unwritten) when
// da or db is −1. Needs da, db >= −1. n not dividing p − 1 prints "omega does
// not exist: dc=%d  n=%d" and exits with status 1.
int FFTmul64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W, LONG p);

// The pieces of FFTmul64s, shared with its parallel form; disjoint ranges may
// run at the same time.

// A primitive n-th root of unity for the transforms of a product of degree
// dc; n not dividing p − 1 prints "omega does not exist: dc=%d  n=%d" and
// exits with status 1.
LONG FFTmulomega64s(LONG dc, LONG n, LONG p);

// D[j] = x·X[(n − j) mod n] for j0 <= j < j1 (n a power of two): undoes the
// reflection an inverse transform run with the forward table leaves, scaling
// by x (n^(−1), or σ/n).
void FFTunreflect64s(const LONG *X, LONG n, LONG j0, LONG j1, LONG x, LONG *D, recint R);

// D[i] = D[i] + b·A[i] for i < n, b in [0, p): the split case of FFTmul64s
// (A·B = B[0]·A + x·A·B′) adds B[0]·A once D[1 …] holds A·B′ and D[0] = 0.
void FFTmuladd64s(const LONG *A, LONG b, LONG *D, LONG n, LONG p, recint R);

// D = A·B: classical by classical_product (polmul64s; D may then be A or B),
// else FFTmul64s with 6m words of its own (m the largest power of two <=
// da + db; D must not overlap A or B). Returns deg D, or −1 (D unwritten)
// when a degree is negative.
int FFTpolmul64s(const LONG *A, const LONG *B, LONG *D, LONG da, LONG db, LONG p);

// ---------------------------------------------------------------------------
// Power-series inversion and division with remainder.

// B[0..n−1] = A^(−1) mod x^n by classical Newton iteration (A read on n
// terms). S: ceil(n/2) + n − 1 words of scratch. A[0] = 0 prints "no inverse"
// and leaves B unwritten.
void polinv64s(const LONG *A, int n, LONG *B, LONG *S, LONG p);

// B[0..N−1] = (A[0] + … + A[n−1]·x^(n−1))^(−1) mod x^N, N a power of two, by
// FFT Newton steps of sizes 128 … N over a 64-term classical base (so n >= 64
// when N >= 128; below, the classical inverse of min(n, N) terms). w, winv:
// MakeW64's tables of size N for a primitive N-th root and its inverse. S: 2N
// words. A[0] = 0 prints "no inverse", B meaningless.
void FFTpolinvmod64s(const LONG *A, LONG n, LONG N, LONG *B, const LONG *w, const LONG *winv,
                     LONG *S, LONG p);

// B[0..n−1] = A^(−1) mod x^n, n >= 1. W: 5N words (N the smallest power of
// two >= n; the Newton steps on the engine's cached table use 3N of them).
// A[0] = 0 (n >= 2) prints "no inverse" and gives B = 0; for n = 1 B[0] = 0
// silently. N not dividing p − 1 prints "omega does not exist  n=%d" and
// exits with status 1.
void FFTinv64s(const LONG *A, LONG n, LONG *B, LONG *W, LONG p);

// Divides A (degree da) by B (degree db, B[db] != 0) in place: quotient to
// A[db..da], remainder to A[0..db−1] (zeros above its degree); returns the
// remainder's degree (−1 when exact), or da with A untouched when da < db.
// Classical (poldiv64s) by classical_division(db, dq = da − db). Q: 4(dq + 1)
// words; W: 8m words, 12m when dq >= m (m the largest power of two <= da).
// db < 0 prints "division by zero" and exits with status 1.
int FFTpoldivinp64s(LONG *A, const LONG *B, LONG da, LONG db, LONG *Q, LONG *W, LONG p);

// FFTpoldivinp64s with Q and W allocated here and freed before return.
int FFTpoldiv64s(LONG *A, const LONG *B, LONG da, LONG db, LONG p);

// The element-wise pieces: T[i] = S[n − 1 − i] (no overlap); T[i] = −x·S[i]
// (x <= p; T may be S); A[i] = A[i] − B[i] mod p; all for i < n.
void polrevcopy64s(const LONG *S, LONG n, LONG *T);
void VECNEGSCAMUL64s(const LONG *S, LONG n, LONG x, LONG *T, LONG p, recint R);
void VECSUB64s(LONG *A, const LONG *B, LONG n, LONG p);

// ---------------------------------------------------------------------------
// Product tree.

// L[0..n] = (x − R[0])·…·(x − R[n−1]), monic; L[0] = 1 for n <= 0. Above
// kTreeLeafRoots roots it allocates one tree area and one FFT scratch for the
// whole tree. R must not overlap L.
void fastLambda(const LONG *R, LONG n, LONG *L, LONG p);

// One node of the tree: L[0..n] = the product for R[0..n−1]. T: ts words of
// tree area (treemulspace(n, 16) at the root), where the children's products
// are built, each child using L as its own; W: 6m words, m the largest power
// of two <= n at the root.
void fastLambdarec(const LONG *R, LONG n, LONG *L, LONG *T, LONG ts, LONG *W, LONG p);

// Tree area for n roots with leaves below s >= 2 roots: 2^k·(b + 1), k the
// number of halvings n -> ceil(n/2) that bring n below s, b the final count.
LONG treemulspace(LONG n, LONG s);

// ---------------------------------------------------------------------------
// Taylor shift: f[0..d] replaced in place by the coefficients of f(x + a),
// a in [0, p). All three methods give the same result.

// By the exponential series, f(x + a) = Σ_k x^k/k! · Σ_j f_j·j!·a^(j−k)/(j−k)!:
// one FFT product of degree d, for kShiftFactorialDegree <= d < p;
// changebase2 otherwise.
void changebase3(LONG *f, LONG d, LONG a, LONG p);

// The pieces of changebase3, shared with its parallel form; each takes the
// running values at the start of its range, so disjoint ranges may run at the
// same time. Coefficient k of f(x + a) is coefficient d + k of the product G
// of the weighted f_j·j! and the reversed series E[d − i] = a^i/i!, over k!.
// All need d < p.

// f[i] = f[i]·i! for 1 <= i0 <= i < i1 from fact = (i0 − 1)!; returns (i1 − 1)!.
LONG shiftweight64s(LONG *f, LONG i0, LONG i1, LONG fact, recint R);

// E[d − i] = a^i/i! for i0 <= i < i1 <= d + 1 (E: d + 1 words) from power =
// a^i0 and inv = 1/(i1 − 1)!.
void shiftseries64s(LONG *E, LONG d, LONG a, LONG i0, LONG i1, LONG power, LONG inv, recint R);

// f[k] = G[d + k]/k! for k0 <= k < k1 <= d + 1 from inv = 1/(k1 − 1)!; G: the
// 2d + 1 words of the product, f: d + 1 words, not overlapping G.
void shiftunweight64s(const LONG *G, LONG d, LONG k0, LONG k1, LONG inv, LONG *f, recint R);

// By divide and conquer over the table of powers (x + a)^(2^j): the halves are
// shifted recursively and the high one is multiplied by (x + a)^e.
void changebase2(LONG *f, LONG d, LONG a, LONG p);

// T (2m + log2(m) words) = (x + a)^m, (x + a)^(m/2), …, (x + a) stored one
// after the other, for a power of two m; each entry the square of the next.
// Nothing for m <= 0.
void makepowers(LONG a, LONG m, LONG *T, LONG p);

// Shifts f (degree d < 2m) in place with the table of powers from (x + a)^m,
// m a power of two. Q: d + 1 words, W: 6m words (the top level's), shared by
// every level. Prints "recbase2 degree bug" at each level whose product has
// not degree d (the top coefficient is zero).
void recbase2(LONG *f, LONG d, LONG a, const LONG *T, LONG m, LONG *Q, LONG *W, LONG p);

// Reverses A[0..d] in place; nothing for d < 0.
void polrev64s(LONG *A, LONG d);

// By radix conversion: the digits of f in the basis (x − a)^k, found by
// repeated division by (x − a)^(2^j), are the coefficients of f(x + a).
void changebase(LONG *f, LONG d, LONG a, LONG p);

// makepowers for the factor x − a: T = (x − a)^m, …, (x − a) = [p − a, 1].
void makedivisors(LONG a, LONG m, LONG *T, LONG p);

// Converts f (degree d <= 2m) in place to its digits in the basis (x − a)^k
// with the table of divisors starting at (x − a)^m.
void recbase(LONG *f, LONG d, LONG a, const LONG *T, LONG m, LONG p);

// Size of the table of divisors (or powers) for m: 2m + log2(m); 0 for m <= 0.
LONG divisorsspace(LONG m);

// ---------------------------------------------------------------------------
// Parallel fast arithmetic (graeffe_parallel, on the pool the calling thread
// runs in): the serial twins' arguments, aliasing rules and results. The
// cut-offs are where the parallel forms start to gain (bench/RESULTS.md).

// A product runs whole on the calling thread when its transform size is at
// most this (so FFTpolmul64spar when 2m is, or the product is classical, and
// changebase3par below kShiftFactorialDegree, which takes changebase2's).
constexpr LONG kMulParMaxSerialSize = 1024;
// The product tree runs serially for at most this many roots.
constexpr LONG kLambdaParMaxSerialRoots = 511;

// D[0 … da + db] = A·B as FFTmul64s: W of mul64spar_scratch(da + db) words
// (above the cut-off the table comes from the engine's cache); the two
// forward transforms at once, each split, the passes in pieces. D must not
// overlap A or B; B may be A with db = da (a square). Returns deg D, −1
// (D unwritten) for a degree −1.
int FFTmul64spar(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W, LONG p);
// The words of W that FFTmul64spar needs for degrees da + db = dc >= 0: 2n
// above the cut-off, 3n at or below it (n the smallest power of two >= dc).
LONG mul64spar_scratch(LONG dc);

// D = A·B as FFTpolmul64s: classical or serial below the cut-off, else
// FFTmul64spar with 6m words allocated here. −1 (D unwritten) for a negative
// degree.
int FFTpolmul64spar(const LONG *A, const LONG *B, LONG *D, LONG da, LONG db, LONG p);

// One node of the parallel product tree: L[0 … n] = (x − R[0])…(x − R[n−1]).
// Above the cut-off the halves run at once, the left on the lower halves of
// L (its tree area) and W, the right on the upper ones: so L and T both hold
// ts words (treemulspace(n, 16) at the root) and W holds ws (6b at the root,
// b the largest power of two <= n). Below, fastLambdarec. R must not overlap
// L, T or W.
void fastLambdarecpar(const LONG *R, LONG n, LONG *L, LONG *T, LONG ts, LONG *W, LONG ws,
                      LONG p);

// L[0 … n] = (x − R[0])…(x − R[n−1]) as fastLambda; above the cut-off it
// allocates two tree areas of treemulspace(n, 16) words and 6b words of FFT
// scratch.
void fastLambdapar(const LONG *R, LONG n, LONG *L, LONG p);

// changebase3 (f(x + a) in place, a in [0, p)): above the cut-off the
// product by FFTpolmul64spar and the passes by factorials in pieces.
void changebase3par(LONG *f, LONG d, LONG a, LONG p);

// The start values of changebase3par's pieces over the indices 0 … d < p,
// piece b = [b·length, min((b + 1)·length, d + 1)): fact[b] = (i0 − 1)! with
// i0 = max(b·length, 1) and inv[b] = 1/(i1 − 1)! with i1 the piece's end
// (ceil((d + 1)/length) words each). Returns d!.
LONG shiftstarts64spar(LONG d, LONG length, LONG *fact, LONG *inv, LONG p, recint R);

// Inversion and division: the serial twins' steps with the parallel
// transforms, products, tables and passes; the same arguments, scratch,
// results and lines. FFTinv64spar runs FFTinv64s whole up to
// kFFT1ParMaxSerial terms.
void FFTpolinvmod64spar(const LONG *A, LONG n, LONG N, LONG *B, const LONG *w, const LONG *winv,
                        LONG *S, LONG p);
void FFTinv64spar(const LONG *A, LONG n, LONG *B, LONG *W, LONG p);
int FFTpoldivinp64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG *Q, LONG *W, LONG p);
int FFTpoldiv64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG p);

}  // namespace graeffe
