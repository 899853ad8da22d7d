// Sorting of signed 64-bit words and removal of adjacent duplicates.
#include "graeffe/vec.h"

namespace graeffe {

namespace {

// Ranges at or below this length are sorted by insertion.
constexpr LONG kInsertionSortMax = 40;

}  // namespace

int vecpartition64s(LONG *A, LONG n) {
  // The pivot leaves a hole at position 0; elements below it fill the hole,
  // which moves right, and the others are swapped to the top.
  const LONG v = A[n / 2];
  A[n / 2] = A[0];
  LONG i = 1, hi = n - 1;
  while (i <= hi) {
    if (A[i] < v) {
      A[i - 1] = A[i];
      i++;
    } else {
      const LONG t = A[i];
      A[i] = A[hi];
      A[hi] = t;
      hi--;
    }
  }
  A[i - 1] = v;
  return static_cast<int>(i - 1);
}

void sortvec64s(LONG *A, LONG n) {
  while (n > 1) {
    if (n <= kInsertionSortMax) {
      sortvec64s(A, n - 1);
      const LONG x = A[n - 1];
      LONG j = n - 1;
      for (; j > 0 && A[j - 1] > x; j--) {
        A[j] = A[j - 1];
      }
      A[j] = x;
      return;
    }
    const int q = vecpartition64s(A, n);
    // Recurse on the left part, loop on the right: the depth grows only with
    // the left parts.
    sortvec64s(A, q);
    A += q + 1;
    n -= q + 1;
  }
}

int compress(LONG *A, LONG n) {
  if (n <= 0) {
    return 0;
  }
  LONG u = A[0], w = 0;
  for (LONG i = 1; i < n; i++) {
    if (A[i] != u) {
      A[w++] = u;
      u = A[i];
    }
  }
  A[w] = u;
  return static_cast<int>(w + 1);
}

}  // namespace graeffe
