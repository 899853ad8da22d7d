// Radix-2 number-theoretic transforms over Z/pZ: twiddle tables for a
// primitive n-th root of unity ω, the decimation-in-frequency transform
// (natural order in, bit-reversed out), the decimation-in-time transform
// (bit-reversed in, natural out), their butterfly passes, and four variants.
//
// Twiddle table W for size n (a power of two) and root ω: n − 1 words in
// levels of n/2, n/4, …, 1 words; level ℓ holds ω^(2^ℓ·i) for
// 0 <= i < n/2^(ℓ+1). Without its first level the table is the table of size
// n/2 for ω², so a half-size sub-transform is handed W + n/2.
//
// Common preconditions: n a power of two, n >= 1 (not checked); data in
// [0, p), p an odd prime < 2^63, R = recip1(p); data, table and scratch do not
// overlap. No transform scales and none allocates. Outputs are in [0, p).
#pragma once

#include "graeffe/field.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// Twiddle tables.

// Fills W (n − 1 words, at least 1) with the table for size n and the
// primitive n-th root w; for n < 4 only W[0] = 1 is written. p = 0 stops the
// process with SIGFPE.
void MakeW64(LONG n, LONG w, LONG *W, LONG p);

// Turns the table W made by MakeW64(n, ω) in place into the table of ω^(−1),
// word for word what MakeW64(n, ω^(−1)) writes. Tables of n <= 2 are left as
// they are ([1] serves both directions).
void MakeWinv64(LONG n, LONG *W, LONG p);

// ---------------------------------------------------------------------------
// The transforms, in place on A[0..n−1] with the table W of size n.

// Forward transform by decimation in frequency: position rev_n(k) of A
// receives the sum of a_j·ω^(j·k). Natural order in, bit-reversed order out.
void FFT64s1(LONG n, LONG *A, const LONG *W, LONG p, recint R);

// Transform by decimation in time: position k of A receives the sum of
// b_i·ω^(rev_n(i)·k). Bit-reversed order in, natural order out; with the
// table of ω^(−1) it undoes FFT64s1 up to the factor n.
void FFT64s2(LONG n, LONG *A, const LONG *W, LONG p, recint R);

// The decimation-in-frequency butterfly pass over m pairs (nothing for
// m <= 0): (A[i], B[i]) = (A[i] + B[i], (A[i] − B[i])·W[i]). A, B (m words
// each) and W (m words) must not overlap; slices may be processed in any order.
void FFTwork1(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R);

// The decimation-in-time butterfly pass over m pairs (nothing for m <= 0):
// with t = B[i]·W[i], (A[i], B[i]) = (A[i] + t, A[i] − t). Same layout and
// rules as FFTwork1.
void FFTwork2(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R);

// ---------------------------------------------------------------------------
// Variants.

// Natural order in and out: A[k] becomes the sum of a_j·ω^(j·k). T is n words
// of scratch, overwritten; A and T alternate as data and scratch.
void FFT64s2T(LONG n, LONG *A, const LONG *W, LONG *T, LONG p, recint R);

// The bit-reversal permutation in place: A[i] becomes a_(rev_n(i)). T is n
// words of scratch, overwritten.
void FFTPermute64s(LONG n, LONG *A, LONG *T);

// The decimation-in-time transform computed only where it is needed for the
// even positions: A[0], A[2], A[4], … become what FFT64s2 puts there; the odd
// positions hold intermediate values (for n = 2 both positions are final).
void FFT64s2even(LONG n, LONG *A, const LONG *W, LONG p, recint R);

// FFT64s2 without the unrolled size-4 step (two size-2 steps and a full pass
// instead); the same result on every position.
void FFT64s2even2(LONG n, LONG *A, const LONG *W, LONG p, recint R);

}  // namespace graeffe
