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
// overlap. No transform scales. Outputs are in [0, p).
//
// FFT64s1, FFT64s2 and their parallel twins run on the lazy engine from
// 2^kEngineMinLog points up, with the table's quotients from a process-wide
// cache keyed by (p, n, W[1]), built on a miss (the only allocation of a
// transform): so W must be made by MakeW64/MakeWinv64 (or be a tail of such a
// table).
#pragma once

#include <bit>
#include <string>

#include "graeffe/classic/field.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// Transform sizes (n <= 2^62).

// The smallest power of two >= n (1 for n <= 1).
constexpr LONG pow2_at_least(LONG n) {
  return n <= 1 ? 1 : static_cast<LONG>(std::bit_ceil(static_cast<UINT64>(n)));
}
// The smallest power of two > d (1 for d < 1): the transform size L that
// holds a polynomial of degree d.
constexpr LONG pow2_above(LONG d) { return pow2_at_least(d + 1); }
// The largest power of two <= n (1 for n <= 1).
constexpr LONG pow2_at_most(LONG n) {
  return n <= 1 ? 1 : static_cast<LONG>(std::bit_floor(static_cast<UINT64>(n)));
}
// log2 n for n a power of two.
constexpr int log2_of_pow2(LONG n) { return std::countr_zero(static_cast<UINT64>(n)); }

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

// ---------------------------------------------------------------------------
// The fully reduced radix-2 kernel: every product a mulrec64 and every sum
// reduced into [0, p). FFT64s1 and FFT64s2 use it below 2^kEngineMinLog
// points; it stays callable as an independent reference for the engine.
// Contracts as FFT64s1 and FFT64s2.
void FFT64s1reference(LONG n, LONG *A, const LONG *W, LONG p, recint R);
void FFT64s2reference(LONG n, LONG *A, const LONG *W, LONG p, recint R);

// ---------------------------------------------------------------------------
// The lazy transform engine: twiddle products by the lazy product of field.h,
// values in [0, 2p) between levels ([0, 4p) in the backward transform for
// p < 2^62), reduced into [0, p) once, in the last level; two levels per sweep
// (radix 4), unrolled leaves. The words out are those of FFT64s1 and FFT64s2.
// Its tables, block pieces and split are the library's own
// (internal/ntt_engine.h).

// The engine serves FFT64s1 and FFT64s2 from 2^kEngineMinLog points up.
constexpr int kEngineMinLog = 6;

// Blocks of 64 points and more run on vector kernels where the processor has
// them, with the same words out at every level: four butterflies at a time on
// AVX2, eight on AVX-512 (F, DQ, VL, BW), with IFMA's 52-bit products below
// 2^50.
enum class VectorEngine { scalar, avx2, avx512, avx512ifma };

// The level's name ("scalar", "avx2", "avx512", "avx512ifma"), and a line
// that says what it runs.
const char *vector_engine_name(VectorEngine level);
std::string vector_engine_description(VectorEngine level);

// Whether this processor can run the level.
bool vector_engine_available(VectorEngine level);

// The level chosen for the process, once: the one GRAEFFE_ENGINE names
// (scalar, avx2, avx512 or avx512ifma) when set; else the widest the
// processor has (eight lanes only on cores known to run them at full width or
// found faster than four by a short measurement at first use). An unknown
// GRAEFFE_ENGINE, or a level the processor lacks, stops the process when the
// library is loaded (a message on standard error, exit status 2).
VectorEngine default_vector_engine();

// The level the transforms run at now (default_vector_engine() unless set).
VectorEngine vector_engine();

// Sets the level and returns the previous one; std::invalid_argument for a
// level the processor lacks. set_vector_engine(false) selects the scalar
// kernels, true default_vector_engine(), returning whether the previous level
// was a vector one. Not while transforms run.
VectorEngine set_vector_engine(VectorEngine level);
bool set_vector_engine(bool enabled);

// ---------------------------------------------------------------------------
// Parallel transforms (graeffe_parallel, on the pool the calling thread runs
// in): the serial twins' arguments and words. The tables are built
// beforehand; arrays and table are not to be touched until the return.

// FFT64s1par runs FFT64s1 whole up to this many points (the split gains from
// twice this size on; bench/RESULTS.md). Above, serial blocks of one piece of
// for_ranges rounded down to a power of two: about kRangesPerWorker per
// worker.
constexpr LONG kFFT1ParMaxSerial = 8192;
// FFT64s2par runs FFT64s2 whole up to this many points.
constexpr LONG kFFT2ParMaxSerial = 8192;

// MakeW64's table, word for word; above kFFT1ParMaxSerial points the powers
// and then each level in pieces.
void MakeW64par(LONG n, LONG w, LONG *W, LONG p);

// FFT64s1 on A[0 … n − 1]: above the cut-off the pass in pieces, then the
// two halves at once (two levels per sweep and four quarters where the halves
// are above it too).
void FFT64s1par(LONG n, LONG *A, const LONG *W, LONG p, recint R);

// FFT64s1padded (fastpoly.h; A[filled … n − 1] zero and not read): above
// FFT64s1par's cut-off the first level in pieces, then the halves at once.
void FFT64s1paddedpar(LONG n, LONG *A, LONG filled, const LONG *W, LONG p, recint R);

// FFT64s2 on A[0 … n − 1]: above the cut-off the two halves at once, then
// the pass in pieces (four quarters and two levels per sweep where the halves
// are above it too).
void FFT64s2par(LONG n, LONG *A, const LONG *W, LONG p, recint R);

// FFTwork1 on m pairs: up to kParBlock pairs in one serial call, above that
// m / kParBlock blocks at the same time. A count above kParBlock that is not a
// multiple of it prints "FFTSIZE bug" and leaves the last m mod kParBlock
// pairs untouched.
void FFT64s1workpar(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R);

// FFTwork2 on m pairs, split as FFT64s1workpar.
void FFT64s2workpar(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R);

}  // namespace graeffe
