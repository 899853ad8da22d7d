// Arrays and vectors: allocation that stops the process on failure, copying,
// filling, comparison and printing, sorting and de-duplication, and the
// element-wise modular vector kernels.
#pragma once

#include <cstdlib>

#include "graeffe/classic/exec.h"
#include "graeffe/classic/field.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// Allocation. Blocks come from malloc and are released with free; array64s
// blocks of 4 MiB and more start on a 2 MiB boundary and are marked for
// transparent huge pages (madvise MADV_HUGEPAGE), smaller ones start on a
// 64-byte cache line.

// n words (contents undefined); n = 0 is valid. n < 0 prints
// "array64s: n=%lld must be >= 0" and a failed allocation prints
// "array64s: malloc failed"; both on standard output, then exit status 1.
// While an AllocationFailureThrows lives, a failed allocation throws
// std::bad_alloc instead.
LONG *array64s(LONG n);

// For its lifetime a failed array64s throws std::bad_alloc (for entries that
// report failures as exceptions, as find_roots). Process-wide, since workers
// allocate too; scopes may nest. The library owns every block it holds at a
// throw by a WorkArray or RootsWorkScope, freed as the exception passes.
class AllocationFailureThrows {
 public:
  AllocationFailureThrows();
  ~AllocationFailureThrows();
  AllocationFailureThrows(const AllocationFailureThrows &) = delete;
  AllocationFailureThrows &operator=(const AllocationFailureThrows &) = delete;
};

// Fault injection for tests: the next n calls of array64s succeed and the one
// after fails as if malloc had returned null, once; n < 0 (the state at
// load) fails none.
void failallocationafter(LONG n);

// n words from array64s owned for a scope (freed also when an exception
// passes); converts to the block's address.
class WorkArray {
 public:
  explicit WorkArray(LONG n) : block_(array64s(n)) {}
  ~WorkArray() { std::free(block_); }
  WorkArray(const WorkArray &) = delete;
  WorkArray &operator=(const WorkArray &) = delete;
  operator LONG *() const { return block_; }

 private:
  LONG *block_;
};

// n 32-bit words / n 64-bit words, straight from malloc: null on failure.
int *array32s(int n);
LONG *array(int n);

// ---------------------------------------------------------------------------
// Copy, fill, compare, print (32-bit counts and degrees; <= 0 does nothing).

void vecfill64s(LONG x, LONG *V, int n);
// T[0..d] = S[0..d], forward: T may start at or before S, not inside it.
void polcopy64s(const LONG *S, int d, LONG *T);
int vecequal64s(const LONG *A, const LONG *B, int n);  // 1 for n <= 0
int polequal64s(const LONG *A, const LONG *B, int d);  // 1 for d < 0
// Prints [v0, v1, ...]; and a newline.
void vecprint64s(const LONG *V, int n);
// Prints c*x^i+ for every non-zero coefficient from the top down to x^1,
// then the constant and ";\n" ("0;" for d = −1).
void polprint64s(const LONG *A, int d);

// ---------------------------------------------------------------------------
// Report lines (the root finder's sizes, rounds and timings, and the
// diagnostics that do not stop the process; fatal lines go to standard output
// before the exit) go to one process-wide sink, standard output by default.
// Set it while no library routine runs; workers may report at once, so a sink
// must be thread-safe.

// Receives one formatted report text (ending in a newline).
using ReportSink = void (*)(const char *text, void *context);

// Sends the report lines to sink(text, context); a null sink discards them.
void setreportsink(ReportSink sink, void *context);
// Sends them to standard output again (the default).
void resetreportsink();

// Where the report lines go, as a value that can be put back.
struct ReportTarget {
  bool to_stdout;    // standard output, the default
  ReportSink sink;   // else this sink (null: discarded)
  void *context;
};
ReportTarget currentreportsink();
void restorereportsink(ReportTarget target);

// Formats as printf and hands the text to the sink.
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Sorting and de-duplication (signed comparison; n < 2^31).

// Quicksort with a middle pivot, insertion sort for n <= 40.
void sortvec64s(LONG *A, LONG n);
// One partition step around the middle element; returns its final position q
// with A[0..q−1] < A[q] <= A[q+1..n−1].
int vecpartition64s(LONG *A, LONG n);
// Removes adjacent duplicates from sorted A in place; returns the number of
// distinct values, now in A[0..k−1].
int compress(LONG *A, LONG n);

// Sorts V[0 … n − 1] increasingly on ex (signed comparison, any n >= 0; the
// same words for every Exec). Serially std::sort, in place; on a pool a
// bucket sort by the top bits of V[i] − min through a second array of n
// words (array64s: its failure stops the process or throws as there).
void sort_words(const Exec &ex, LONG *V, LONG n);

// ---------------------------------------------------------------------------
// Element-wise kernels (64-bit counts; n <= 0 does nothing). Products are
// mulrec64 with the scalar or B[i] as the shifted operand, so x and B[i] must
// be <= m.

void VECFILL64s(LONG *V, LONG n, LONG x);
void VECCOPY64s(const LONG *S, LONG *T, LONG n);  // forward, as polcopy64s
// T[0..d] = S[0..d], T[d+1..n−1] = 0 (only zeros for d < 0).
void polpad64s(LONG d, LONG n, LONG *T, const LONG *S);
// T[i] = S[i] rem m (truncating) for i <= d, then zeros up to n.
void polmod64s(LONG d, LONG n, LONG *T, const LONG *S, LONG m);
void VECSCAMUL64s(LONG *V, LONG n, LONG x, recint R);         // V *= x
void VECZIPMUL64s(LONG *A, const LONG *B, LONG n, recint R);  // A *= B
// D = A·B element-wise; D may be A or B.
void VECZIP2MUL64s(const LONG *A, const LONG *B, LONG n, LONG *D, recint R);
// V[i] = x^i for 0 <= i < n; n >= 1.
void VECPOWMUL64s(LONG *V, LONG n, LONG x, recint R);

// ---------------------------------------------------------------------------
// Parallel vector kernels (graeffe_parallel, on the pool the calling thread
// runs in): the serial kernels' words, whole blocks of kParBlock positions
// (exec.h) at the same time while the caller does the remainder.

// V[i] = V[i]·x for i < n (VECSCAMUL64s), x <= p.
void VECSCAMUL64spar(LONG *V, LONG n, LONG x, recint R);

// A[i] = A[i]·B[i] for i < n (VECZIPMUL64s), split as VECSCAMUL64spar.
void VECZIPMUL64spar(LONG *A, const LONG *B, LONG n, recint R);

// T[0 … d] = S[0 … d], T[d + 1 … n − 1] = 0 (polpad64s), split as
// VECSCAMUL64spar.
void polpad64spar(LONG d, LONG n, LONG *T, const LONG *S);

}  // namespace graeffe
