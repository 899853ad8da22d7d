// The plain one-step Graeffe transform by natural-order transforms, and the
// halving compression of a coefficient array.
#include <cstdio>
#include <cstdlib>

#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/vec.h"

namespace graeffe {

void FFTgraeffe64s(const LONG *f, LONG *g, LONG d, LONG *W, LONG p) {
  report("Graeffe: d=%lld\n", d);
  LONG n = 1;
  if (d > 0) {
    LONG L = 1;
    while (L <= d) {
      L <<= 1;
    }
    n = 2 * L;
  }
  const LONG omega = getomega64s(p, n);
  if (omega == 0) {
    std::printf("omega does not exist: d=%lld  n=%lld\n", d, n);
    std::exit(1);
  }
  const recint R = recip1(static_cast<UINT64>(p));
  LONG *V = W;
  LONG *scratch = W + n;
  LONG *table = W + 2 * n;
  MakeW64(n, omega, table, p);
  polpad64s(d, n, V, f);
  FFT64s2T(n, V, table, scratch, p, R);  // V[i] = f(ω^i)

  // f(x)·f(−x) at x = ω^i and at −x = ω^(i+n/2) is the same product.
  const LONG half = n / 2;
  for (LONG i = 0; i < n - half; i++) {
    const LONG q = static_cast<LONG>(
        mulrec64(static_cast<UINT64>(V[i]), static_cast<UINT64>(V[i + half]), R));
    V[i] = q;
    V[i + half] = q;
  }

  MakeWinv64(n, table, p);
  FFT64s2T(n, V, table, scratch, p, R);  // n times the coefficients of f(x)·f(−x)

  // g[i] = (−1)^d·n^(−1)·V[2i]: the even part, scaled, read in x².
  LONG lambda = modinv64s(n, p);
  if (d & 1) {
    lambda = p - lambda;
  }
  for (LONG i = 0; i <= d; i++) {
    g[i] = static_cast<LONG>(
        mulrec64(static_cast<UINT64>(V[2 * i]), static_cast<UINT64>(lambda), R));
  }
  report("EXIT Graeffe\n");
}

void compress64s(LONG *A, LONG m, LONG p) {
  for (LONG i = 0; i < m / 2; i++) {
    A[i] = fftadd64s(A[2 * i], A[2 * i], p);
  }
}

}  // namespace graeffe
