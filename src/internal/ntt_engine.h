// The lazy transform engine's internals: twiddle tables with their quotients
// (and their process-wide cache), the block pieces of the transforms, and
// the one split of a transform over an Exec. Ranges as in ntt.h.
#pragma once

#include <memory>

#include "graeffe/classic/exec.h"
#include "graeffe/classic/field.h"
#include "graeffe/classic/ntt.h"

namespace graeffe {

// A twiddle table of size n with its quotients, the powers and their
// quotients interleaved (one stream for the engine to read): a table of
// words W[i] of MakeW64's layout as pairs (W[i], floor(W[i]·2^64/p)). Level 0
// of a table of n points (ω^j, j < n/2) is not stored: ω^(2i) is level 0 of
// the table of n/2 points for ω², which follows, and ω^(2i+1) = ω·ω^(2i),
// one product more, with the pair of ω kept at `root`. So n points cost
// twiddle_table_words(n) = n words, not 2(n − 1). Not owned here.
//   root != nullptr: pairs = the pairs of MakeW64's table of size n/2 for ω²
//     (n − 2 words; levels 1, 2, … of the table of size n) and root = the
//     pair of ω.
//   root == nullptr: pairs = the pairs of MakeW64's whole table of size n
//     (2(n − 1) words, 2 for n < 4): the tails of a table.
struct TwiddleTable {
  const UINT64 *pairs;
  LONG size;
  LONG p;
  const UINT64 *root = nullptr;
  // The table of size m <= size for the root ω^(size/m); for m < size, the
  // last m − 1 pairs of the whole table of size `size`, all stored.
  TwiddleTable tail(LONG m) const {
    if (m == size) return *this;
    return {pairs + 2 * ((root != nullptr ? size / 2 : size) - m), m, p};
  }
  // ω^t for 0 <= t < size/2 (level 0 of the table).
  LONG power(LONG t) const {
    if (root == nullptr) return static_cast<LONG>(pairs[2 * t]);
    const UINT64 even = pairs[t & ~LONG{1}];  // ω^(t − t mod 2)
    if ((t & 1) == 0) return static_cast<LONG>(even);
    return static_cast<LONG>(mul_reduced(even, root[0], root[1], static_cast<UINT64>(p)));
  }
  // A value in [0, 2p) congruent to x·ω^t, for any 64-bit x and
  // 0 <= t < size/2: one product by a stored (power, quotient) pair, and in
  // the compact layout one more by ω for odd t.
  UINT64 times_power(UINT64 x, LONG t) const {
    const auto m = static_cast<UINT64>(p);
    if (root == nullptr) return mul_lazy(x, pairs[2 * t], pairs[2 * t + 1], m);
    const LONG even = t & ~LONG{1};
    const UINT64 y = mul_lazy(x, pairs[even], pairs[even + 1], m);
    return (t & 1) == 0 ? y : mul_lazy(y, root[0], root[1], m);
  }
};

// The words one table of n points costs: n, at least 2.
constexpr LONG twiddle_table_words(LONG n) { return n > 2 ? n : 2; }

// The twiddle_table_words(n) words of the table W of size n (MakeW64's
// layout, W in [0, p)) in the engine's form: for n >= 4 the pairs of
// W[n/2 … n − 2] (the table of size n/2 for ω²), then the pair of W[1] = ω;
// for n < 4 the pair of W[0] = 1. twiddle_table_of reads it back.
void make_twiddle_pairs(LONG n, const LONG *W, UINT64 *pairs, LONG p);
TwiddleTable twiddle_table_of(LONG n, const UINT64 *pairs, LONG p);

// The pairs of the table W of size n >= 4 from the process-wide cache, built
// from W on a miss; safe from many threads at once. The holder keeps them
// alive. The cache keeps the two most recently used tables of any size and,
// within kTwiddleCacheWords words, up to kTwiddleCacheEntries in all; a table
// of size N also serves every tail of it (size n, root ω^(N/n)). A table of
// size n costs twiddle_table_words(n) = n words.
struct CachedTwiddles {
  std::shared_ptr<const UINT64[]> owner;
  TwiddleTable table;
};
CachedTwiddles cached_twiddles(LONG n, const LONG *W, LONG p);

// The same table for a transform that runs on the calling thread alone: the
// thread's own last few tables are searched first, without a lock, and keep
// the table alive until four other tables have been asked for on this thread.
// Valid until then; a transform spread over workers holds a CachedTwiddles.
TwiddleTable thread_cached_twiddles(LONG n, const LONG *W, LONG p);
// The pairs of the table of size n >= 4 for the primitive n-th root of unity
// omega modulo p (the table MakeW64(n, omega) fills), held: for transforms
// that know their root but keep no table W. The same cache and thread slots
// as above; on a miss the table is made here.
CachedTwiddles cached_twiddles_of_root(LONG n, LONG omega, LONG p);
constexpr int kTwiddleCacheEntries = 8;
constexpr LONG kTwiddleCacheWords = LONG{1} << 24;  // 128 MiB: a table of 2^24 points

// The pieces of the transforms, on the data A of one block of size n with the
// table T of size n (T.tail(n) of a larger one), n a power of two. Inputs may
// be anywhere in [0, 2p).
//
// lazy_forward: FFT64s1 of the block, out in [0, p).
// lazy_backward: FFT64s2 of the block, out in [0, p) with reduce, else in
// [0, 2p) for p > 2^62 and [0, 4p) below (for a block whose result feeds
// further levels of the backward transform).
void lazy_forward(LONG n, LONG *A, TwiddleTable T);
void lazy_backward(LONG n, LONG *A, TwiddleTable T, bool reduce);

// The first level of FFT64s1 on the block (n >= 2) over the pairs
// (A[j], A[n/2 + j]), j0 <= j < j0 + count; out in [0, 2p). The last level of
// FFT64s2 likewise, out in [0, p) with reduce. Ranges may run in any order
// and at the same time.
void lazy_forward_level(LONG n, LONG *A, TwiddleTable T, LONG j0, LONG count);
void lazy_backward_level(LONG n, LONG *A, TwiddleTable T, LONG j0, LONG count, bool reduce);

// The first two levels of FFT64s1 on the block (n >= 4) in one sweep over the
// quadruples (A[j], A[q + j], A[2q + j], A[3q + j]), q = n/4, j0 <= j <
// j0 + count; out in [0, 2p). The last two levels of FFT64s2 likewise, out in
// [0, p) with reduce. Ranges as for the levels.
void lazy_forward_two_levels(LONG n, LONG *A, TwiddleTable T, LONG j0, LONG count);
void lazy_backward_two_levels(LONG n, LONG *A, TwiddleTable T, LONG j0, LONG count,
                              bool reduce);

// FFT64s1 of the block whose words from nonzero on are zero: those words are
// not read, and the levels skip the butterflies that only meet zeros. All n
// words are written, in [0, p). nonzero >= n is the plain transform.
void lazy_forward_zero_padded(LONG n, LONG *A, TwiddleTable T, LONG nonzero);

// Its first level on the pairs (A[j], A[n/2 + j]), j0 <= j < j0 + count, for
// 0 < nonzero < n: out in [0, 2p), the pairs with both words zero left
// unwritten; afterwards both halves are blocks of n/2 points whose words from
// min(nonzero, n/2) on are zero. Ranges as for the levels.
void lazy_forward_zero_padded_level(LONG n, LONG *A, TwiddleTable T, LONG nonzero, LONG j0,
                                    LONG count);

// The one split of the engine's transforms over an Exec, behind the parallel
// transforms below and the lean rounds' (lean.h): blocks of up to `leaf`
// points (a power of two, at least 1) run serially on the engine; above,
// one level per sweep over the block in pieces (exec.for_ranges) and the two
// halves at the same time, or from four leaves on two levels per sweep and
// the four quarters; with four_level_sweeps, from 16 leaves on, four levels
// per sweep over chunks of kTransformChunk quadruples and the 16 parts. The
// words out are those of lazy_forward and lazy_backward for every leaf, Exec
// and worker count. Inputs in [0, 2p).
struct TransformSplit {
  LONG leaf;
  bool four_level_sweeps = false;
};

// The serial blocks for a transform of n points on exec: the power of two
// nearest below one piece of exec.for_ranges (range_length).
LONG transform_leaf(const Exec &exec, LONG n);

// lazy_forward of A in place, split.
void split_forward(const Exec &exec, LONG n, LONG *A, TwiddleTable T, TransformSplit split);
// lazy_forward_zero_padded of A in place on exec (the words from nonzero on
// are not read): whole up to max_serial points; above, a block whose data
// end before its end takes its first level in pieces and its two halves at
// the same time, a block full of data split_forward with transform_leaf(n).
void split_forward_zero_padded(const Exec &exec, LONG n, LONG *A, TwiddleTable T, LONG nonzero,
                               LONG max_serial);

// A = lazy_backward of S with reduce (S may be A; otherwise the n words of S
// are copied in by the serial blocks and left as they are), split.
void split_backward(const Exec &exec, LONG n, const LONG *S, LONG *A, TwiddleTable T,
                    TransformSplit split, bool reduce);

// chunk(j0, count) over [0, n) in chunks of at most kTransformChunk positions,
// the chunks in pieces on exec: the sweeps of the four-level split and the
// lean rounds' middle sweep. 16 rows (or two quadruples of four) of 1024
// words are 128 KiB, well inside a core's 512 KiB L2.
constexpr LONG kTransformChunk = 1024;
void for_transform_chunks(const Exec &exec, LONG n, FunctionRef<void(LONG, LONG)> chunk);

// The engine's lazy_forward and lazy_backward on a block of n points with its
// table on the pool the calling thread runs in: whole up to max_serial points
// (by default the cut-offs above), else split with transform_leaf(n). The
// same words out.
void lazy_forward_par(LONG n, LONG *A, TwiddleTable T, LONG max_serial = kFFT1ParMaxSerial);
// lazy_forward_zero_padded (above) split the same way: the words from
// nonzero on are not read.
void lazy_forward_zero_padded_par(LONG n, LONG *A, TwiddleTable T, LONG nonzero,
                                  LONG max_serial = kFFT1ParMaxSerial);
void lazy_backward_par(LONG n, LONG *A, TwiddleTable T, bool reduce,
                       LONG max_serial = kFFT2ParMaxSerial);

}  // namespace graeffe
