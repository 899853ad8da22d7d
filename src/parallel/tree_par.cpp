// The parallel product tree. The serial node builds its two children one
// after the other, both using the node's output area as their tree area and
// the same FFT scratch; here the right child gets the upper halves of the
// tree area and of the scratch, so the two children run at the same time with
// no memory in common. Tree shape, leaf size and the positions of the half
// products are those of the serial tree, so the product is the same.
#include <cstdlib>

#include "graeffe/fastpoly.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

void fastLambdarecpar(const LONG *R, LONG n, LONG *L, LONG *T, LONG ts, LONG *W, LONG ws,
                      LONG p) {
  if (n <= kLambdaParMaxSerialRoots) {
    fastLambdarec(R, n, L, T, ts, W, p);
    return;
  }
  const LONG h = n / 2;
  const LONG t = ts / 2;
  const LONG v = ws / 2;
  run_both([=] { fastLambdarecpar(R, h, T, L, t, W, v, p); },
           [=] { fastLambdarecpar(R + h, n - h, T + t, L + t, t, W + v, v, p); });
  // Every node that gets here has more than kTreeFFTRoots roots.
  FFTmul64spar(T, T + t, L, static_cast<int>(h), static_cast<int>(n - h), W, p);
}

void fastLambdapar(const LONG *R, LONG n, LONG *L, LONG p) {
  if (n <= kLambdaParMaxSerialRoots) {
    fastLambda(R, n, L, p);
    return;
  }
  const LONG ts = treemulspace(n, kTreeLeafRoots + 1);
  const WorkArray T1(ts);
  const WorkArray T2(ts);
  // 6b words hold the scratch of the root product, the largest in the tree.
  const LONG ws = 6 * pow2_at_most(n);
  const WorkArray W(ws);
  // The parallel node needs ts words for its output, so the product is built
  // in T2 and copied out.
  fastLambdarecpar(R, n, T2, T1, ts, W, ws, p);
  VECCOPY64s(T2, L, n + 1);
}

}  // namespace graeffe
