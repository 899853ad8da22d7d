// Evaluation at all s-th roots of unity on the pool: the routines of
// src/graeffe/bluestein.cpp on the pool's execution above the cut-off.
#include "graeffe/graeffe_transform.h"

namespace graeffe {

namespace {

// The pool's execution above the cut-off, the calling thread's at or below.
GraeffeExec evaluation_exec(LONG s) {
  return s <= kBluesteinParMaxSerialPoints ? kSerialGraeffeExec : graeffe_exec_on_pool();
}

}  // namespace

LONG FFTbluestein64spar(const LONG *f, LONG d, LONG s, LONG *out, LONG *W, LONG p) {
  return bluestein_evaluate(evaluation_exec(s), f, d, s, out, W, p);
}

BluesteinChirp FFTbluesteinChirp64spar(LONG s, LONG dmax, LONG *C, LONG *W, LONG p) {
  return bluestein_chirp(evaluation_exec(s), s, dmax, C, W, p);
}

void FFTbluesteinEval64spar(const BluesteinChirp &c, const LONG *f, LONG d, LONG *out, LONG *X,
                            LONG p) {
  bluestein_evaluate_with(evaluation_exec(c.s), c, f, d, out, X, p);
}

}  // namespace graeffe
