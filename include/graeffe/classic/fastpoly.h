// Fast polynomial arithmetic over Z/pZ: FFT products and the rule choosing
// them over the classical product, power-series inversion by Newton iteration
// and division with remainder by reversal, the product tree of linear factors,
// and the Taylor shift f(x) -> f(x + a).
//
// Conventions: dense polynomials (coefficient of x^i at index i, degree −1 for
// zero), coefficients in [0, p) in and out, p an odd prime < 2^63 for which
// the transform sizes used divide p − 1. The entry points allocate their own
// scratch (through array64s, so a failed allocation prints
// "array64s: malloc failed" and exits with status 1) and free it on return; the
// routines that take scratch from the caller allocate nothing, so they can be
// the leaves of parallel forms that split or duplicate that scratch.
#pragma once

#include "graeffe/classic/exec.h"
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

// D[0..da+db] = A·B by three transforms of size n (two when B is the array A
// itself with db = da, a square), n the smallest power of two >= da + db;
// when da + db is itself a power of two the product is split as
// B[0]·A + x·(A·(B/x)) so n is not doubled. W: 3n words of scratch. D must not
// overlap A or B. Returns the normalised degree of D; −1 (D unwritten) when da
// or db is −1. Needs da, db >= −1. A size n not dividing p − 1 prints
// "omega does not exist: dc=%d  n=%d" and exits with status 1.
int FFTmul64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W, LONG p);

// The pieces of FFTmul64s, shared with its parallel form. Both work on a
// range, so disjoint ranges may run at the same time.

// A primitive n-th root of unity for the transforms of a product of degree
// dc; n not dividing p − 1 prints "omega does not exist: dc=%d  n=%d" and
// exits with status 1.
LONG FFTmulomega64s(LONG dc, LONG n, LONG p);

// D[j] = x·X[(n − j) mod n] for j0 <= j < j1 (n a power of two): undoes the
// index reflection an inverse transform leaves when it runs with the forward
// table (n·c_((n−j) mod n) at position j), scaling by x (n^(−1), or σ/n).
void FFTunreflect64s(const LONG *X, LONG n, LONG j0, LONG j1, LONG x, LONG *D, recint R);

// D[i] = D[i] + b·A[i] for i < n, b in [0, p): the split case of FFTmul64s,
// A·B = B[0]·A + x·A·B′ with B′ = (B − B[0])/x, adds B[0]·A to D once D[1 …]
// holds A·B′ and D[0] = 0.
void FFTmuladd64s(const LONG *A, LONG b, LONG *D, LONG n, LONG p, recint R);

// D = A·B: classical (polmul64s, D may then be A or B) when either degree is
// at most 19 or da·db <= 4095, otherwise FFTmul64s with 6m words of scratch
// of its own (m the largest power of two <= da + db), so D must not overlap
// A or B there. Returns the normalised degree, or −1 (D unwritten) when a
// degree is negative.
int FFTpolmul64s(const LONG *A, const LONG *B, LONG *D, LONG da, LONG db, LONG p);

// ---------------------------------------------------------------------------
// Power-series inversion and division with remainder.

// B[0..n−1] = A^(−1) mod x^n by classical Newton iteration (A read on n
// terms). S: ceil(n/2) + n − 1 words of scratch. A[0] = 0 prints "no inverse"
// and leaves B unwritten.
void polinv64s(const LONG *A, int n, LONG *B, LONG *S, LONG p);

// B[0..N−1] = (A[0] + … + A[n−1]·x^(n−1))^(−1) mod x^N by FFT Newton steps of
// sizes 128 … N over a 64-term classical base (so n >= 64 when N >= 128); for
// N < 128 it is the classical inverse of min(n, N) terms. N a power of two;
// w, winv the tables of MakeW64 for size N and a primitive N-th root and its
// inverse; S: 2N words of scratch. A[0] = 0 prints "no inverse", B meaningless.
void FFTpolinvmod64s(const LONG *A, LONG n, LONG N, LONG *B, const LONG *w, const LONG *winv,
                     LONG *S, LONG p);

// B[0..n−1] = A^(−1) mod x^n, n >= 1. W: 5N words (N the smallest power of
// two >= n): both twiddle tables, the N-term inverse and the Newton scratch.
// A[0] = 0 (n >= 2) prints "no inverse" and gives B = 0; for n = 1 B[0] = 0
// silently. N not dividing p − 1 prints "omega does not exist  n=%d" and
// exits with status 1.
void FFTinv64s(const LONG *A, LONG n, LONG *B, LONG *W, LONG p);

// Divides A (degree da, da + 1 words) by B (degree db, B[db] != 0) in place:
// the quotient to A[db..da], the remainder to A[0..db−1] (zeros above its
// degree); returns the remainder's normalised degree (−1 when exact), or da
// with A untouched when da < db. Classical (poldiv64s) when db < 16,
// dq = da − db < 16 or db·dq < 40000. Q: 4(dq + 1) words; W: 8m words, 12m
// when dq >= m (m the largest power of two <= da). db < 0 prints "division by
// zero" and exits with status 1.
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

// L[0..n] = (x − R[0])·…·(x − R[n−1]), monic; L[0] = 1 for n <= 0. Up to 15
// roots are multiplied out directly; beyond, one tree area and one FFT scratch
// are allocated for the whole tree. R is read only and must not overlap L.
void fastLambda(const LONG *R, LONG n, LONG *L, LONG p);

// One node of the tree: L[0..n] = the product for R[0..n−1]. T: ts words of
// tree area (ts = treemulspace(n, 16) at the root, halved per level); the
// children's products are built in T, each child using L as its tree area.
// W: FFT scratch of 6m words, m the largest power of two <= n at the root.
void fastLambdarec(const LONG *R, LONG n, LONG *L, LONG *T, LONG ts, LONG *W, LONG p);

// Tree area for n roots with leaves below s >= 2 roots: 2^k·(b + 1), k the
// number of halvings n -> ceil(n/2) that bring n below s, b the final count.
LONG treemulspace(LONG n, LONG s);

// ---------------------------------------------------------------------------
// Taylor shift: f[0..d] replaced in place by the coefficients of f(x + a),
// a in [0, p). All three methods give the same result.

// By the exponential series: f(x + a) = sum_k x^k/k! · sum_j f_j·j!·a^(j−k)/(j−k)!,
// one FFT product of degree d; used for 3000 <= d < p, changebase2 otherwise.
void changebase3(LONG *f, LONG d, LONG a, LONG p);

// The pieces of changebase3, shared with its parallel form: each covers an
// index range and takes the running values at its start, so disjoint ranges
// may run at the same time. With the weighted f_j·j! and the reversed series
// E[d − i] = a^i/i!, coefficient k of f(x + a) is coefficient d + k of their
// product G, divided by k!. All need d < p.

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

// Shifts f (degree d < 2m) in place with the table of powers starting at
// (x + a)^m, m a power of two. Q: d + 1 words, W: 6 times the top-level m
// words, both scratch shared by every level. Prints "recbase2 degree bug" at
// each level whose product has not degree d (the top coefficient is zero).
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
// Parallel fast arithmetic (in the parallel layer, graeffe_parallel, on the
// pool the calling thread runs in; see parallel.h). Same arguments, aliasing
// rules and results as the serial twins above.

// The cut-offs below are where the parallel form starts to gain on this
// machine (bench/bench_parallel.cpp, 4 to 15 workers): 10–25% at the first
// parallel size, where the two transforms of a product or of a Graeffe step
// overlap, growing with the size.
//
// A product on a pool runs whole on the calling thread when its transform
// size is at most this (so FFTpolmul64spar does when 2m is, and whenever the
// product is classical; changebase3par below degree 3000, changebase2's).
constexpr LONG kMulParMaxSerialSize = 1024;
// The product tree runs serially for at most this many roots.
constexpr LONG kLambdaParMaxSerialRoots = 511;

// D[0 … da + db] = A·B as FFTmul64s, with W of 3n words (the serial twin's);
// above the cut-off 2n words suffice (mul64spar_scratch), the transform table
// coming from the engine's cache. There the two forward transforms run at the
// same time, each split further; the padding, the pointwise product and the
// scaling (or the split case's correction) run in pieces (for_ranges). D must
// not overlap A or B; B may be A itself with db = da (a square, one forward
// transform). Returns the normalised degree, −1 (D unwritten) for a degree −1.
int FFTmul64spar(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W, LONG p);
// The words of W that FFTmul64spar needs for degrees da + db = dc >= 0: 2n
// above the cut-off, 3n at or below it (n the smallest power of two >= dc).
LONG mul64spar_scratch(LONG dc);

// D = A·B as FFTpolmul64s: classical or serial below the cut-off, else
// FFTmul64spar with 6m words of scratch allocated here. −1 for a negative
// degree (D unwritten).
int FFTpolmul64spar(const LONG *A, const LONG *B, LONG *D, LONG da, LONG db, LONG p);

// One node of the parallel product tree: L[0 … n] = (x − R[0])…(x − R[n−1]).
// Above the cut-off the two halves run at the same time, the left one with
// the lower halves of L (its tree area) and of W, the right one with the
// upper halves; so L and T must both hold ts words (ts = treemulspace(n, 16)
// at the root) and W holds ws words (6b at the root, b the largest power of
// two <= n). Below the cut-off it is fastLambdarec. R must not overlap L, T, W.
void fastLambdarecpar(const LONG *R, LONG n, LONG *L, LONG *T, LONG ts, LONG *W, LONG ws,
                      LONG p);

// L[0 … n] (n + 1 words) = (x − R[0])…(x − R[n−1]) as fastLambda. Above the
// cut-off it allocates two tree areas of treemulspace(n, 16) words and 6b
// words of FFT scratch, builds the product in the second tree area and copies
// it to L.
void fastLambdapar(const LONG *R, LONG n, LONG *L, LONG p);

// f[0 … d] replaced by the coefficients of f(x + a) as changebase3 (a in
// [0, p)). Above the cut-off the product with the exponential series is
// FFTpolmul64spar, and the weighting by factorials, the series and the
// division by factorials run in pieces (for_ranges).
void changebase3par(LONG *f, LONG d, LONG a, LONG p);

// taylor_shift_starts on the pool the calling thread runs in.
LONG shiftstarts64spar(LONG d, LONG length, LONG *fact, LONG *inv, LONG p, recint R);

// Inversion and division: the steps of the serial twins with the parallel
// kernels (kParallelSeriesKernels): the transforms by FFT64s1par/FFT64s2par
// (the two forward transforms of a Newton step at the same time), the
// products by FFTmul64spar, the tables by MakeW64par and every element-wise
// pass by for_ranges. Same arguments, scratch, results and lines as the twins.
// FFTinv64spar runs FFTinv64s whole up to kFFT1ParMaxSerial terms; above, its
// Newton steps read the engine's cached table of the forward root in both
// directions (no tables made), pad, reverse and scale in single passes, and
// write the new terms straight into B.
void FFTpolinvmod64spar(const LONG *A, LONG n, LONG N, LONG *B, const LONG *w, const LONG *winv,
                        LONG *S, LONG p);
void FFTinv64spar(const LONG *A, LONG n, LONG *B, LONG *W, LONG p);
int FFTpoldivinp64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG *Q, LONG *W, LONG p);
int FFTpoldiv64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG p);

}  // namespace graeffe
