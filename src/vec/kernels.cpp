// Element-wise kernels on 64-bit words: fill, copy, zero-extension and the
// division-free modular products.
#include "graeffe/classic/vec.h"

#include "internal/vector_kernels.h"

namespace graeffe {

namespace {

UINT64 *words(LONG *a) { return reinterpret_cast<UINT64 *>(a); }
const UINT64 *words(const LONG *a) { return reinterpret_cast<const UINT64 *>(a); }

}  // namespace

void VECFILL64s(LONG *V, LONG n, LONG x) {
  for (LONG i = 0; i < n; i++) {
    V[i] = x;
  }
}

void VECCOPY64s(const LONG *S, LONG *T, LONG n) {
  for (LONG i = 0; i < n; i++) {
    T[i] = S[i];
  }
}

// Writes d + 1 coefficients and then zeros up to n words, so d = 2, n = 5 copies three and clears
// two. T must hold max(n, d + 1) words, since a small n does not shorten the copy.
void polpad64s(LONG d, LONG n, LONG *T, const LONG *S) {
  // For d < −1 the clamp keeps the zero fill from starting before T.
  const LONG copied = d + 1 > 0 ? d + 1 : 0;
  VECCOPY64s(S, T, copied);
  VECFILL64s(T + copied, n - copied, 0);
}

void polmod64s(LONG d, LONG n, LONG *T, const LONG *S, LONG m) {
  for (LONG i = 0; i <= d; i++) {
    // The remainder takes the sign of S[i], so only non-negative input lands in [0, m).
    T[i] = S[i] % m;
  }
  const LONG copied = d + 1 > 0 ? d + 1 : 0;
  VECFILL64s(T + copied, n - copied, 0);
}

// The shift of the scalar inside mulrec64 is loop-invariant and hoisted.
// The products run eight lanes at a time on the vector engine where the
// level in use has them (the same words), the rest here.
void VECSCAMUL64s(LONG *V, LONG n, LONG x, recint R) {
  const UINT64 p = R.d0 >> R.s;
  const auto w = static_cast<UINT64>(x);
  const LONG done = w < p ? ntt_detail::vector_scale(words(V), n, w, words(V), p, false) : 0;
  for (LONG i = done; i < n; i++) {
    V[i] = static_cast<LONG>(mulrec64(static_cast<UINT64>(V[i]), static_cast<UINT64>(x), R));
  }
}

// A may be both input and output because step i reads and writes index i alone.
void VECZIPMUL64s(LONG *A, const LONG *B, LONG n, recint R) { VECZIP2MUL64s(A, B, n, A, R); }

void VECZIP2MUL64s(const LONG *A, const LONG *B, LONG n, LONG *D, recint R) {
  const LONG done = ntt_detail::vector_products(words(A), words(B), n, words(D), R);
  for (LONG i = done; i < n; i++) {
    D[i] = static_cast<LONG>(mulrec64(static_cast<UINT64>(A[i]), static_cast<UINT64>(B[i]), R));
  }
}

void VECPOWMUL64s(LONG *V, LONG n, LONG x, recint R) {
  // Written without a test of n, so V needs at least one word.
  V[0] = 1;
  for (LONG i = 1; i < n; i++) {
    V[i] = static_cast<LONG>(mulrec64(static_cast<UINT64>(V[i - 1]), static_cast<UINT64>(x), R));
  }
}

}  // namespace graeffe
