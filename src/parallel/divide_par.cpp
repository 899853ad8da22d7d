// Inversion and division for parallel callers. The serial routines keep no
// state between calls and write only their outputs and the scratch they are
// given or allocate themselves, so any number of them may run at once on
// different data: the parallel forms are the serial ones.
#include "graeffe/fastpoly.h"
#include "graeffe/parallel.h"

namespace graeffe {

void FFTpolinvmod64spar(const LONG *A, LONG n, LONG N, LONG *B, const LONG *w, const LONG *winv,
                        LONG *S, LONG p) {
  FFTpolinvmod64s(A, n, N, B, w, winv, S, p);
}

void FFTinv64spar(const LONG *A, LONG n, LONG *B, LONG *W, LONG p) { FFTinv64s(A, n, B, W, p); }

int FFTpoldivinp64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG *Q, LONG *W, LONG p) {
  return FFTpoldivinp64s(A, B, da, db, Q, W, p);
}

int FFTpoldiv64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG p) {
  return FFTpoldiv64s(A, B, da, db, p);
}

}  // namespace graeffe
