// Evaluation at all s-th roots of unity on the pool: the routines of
// src/graeffe/bluestein.cpp on the pool's execution (whole on the calling
// thread up to kBluesteinParMaxSerialPoints points).
#include "graeffe/classic/graeffe_transform.h"
#include "internal/graeffe_exec.h"

namespace graeffe {

LONG FFTbluestein64spar(const LONG *f, LONG d, LONG s, LONG *out, LONG *W, LONG p) {
  return bluestein_evaluate(graeffe_exec_on_pool(), f, d, s, out, W, p);
}

BluesteinChirp FFTbluesteinChirp64spar(LONG s, LONG dmax, LONG *C, LONG *W, LONG p) {
  return bluestein_chirp(graeffe_exec_on_pool(), s, dmax, C, W, p);
}

void FFTbluesteinEval64spar(const BluesteinChirp &c, const LONG *f, LONG d, LONG *out, LONG *X,
                            LONG p) {
  bluestein_evaluate_with(graeffe_exec_on_pool(), c, f, d, out, X, p);
}

}  // namespace graeffe
