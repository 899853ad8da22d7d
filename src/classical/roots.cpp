// Equal-degree splitting and the classical root finder: the roots of f are
// those of gcd(f, x^(p−1) − 1), split apart by gcds with (x + a)^((p−1)/2) + 1.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/vec.h"

namespace graeffe {

namespace {

// Processor time since t0 in whole milliseconds.
int elapsed_ms(std::clock_t t0) {
  return static_cast<int>((std::clock() - t0) / 1000);
}

}  // namespace

// For a shift a, each root r has (r + a)^((p−1)/2) in {1, −1} (0 only for
// r = −a), so gcd((x + a)^((p−1)/2) + 1, f) collects the roots with r + a a
// non-residue: a proper factor about half the time. The cofactor is split
// recursively, the gcd part in the loop.
void polsplit64s(LONG *f, int d, LONG *R, LONG *W, LONG p) {
  for (;;) {
    if (d == 1) {
      R[0] = neg64s(f[0], p);
      return;
    }
    int k;
    do {
      LONG L[2] = {rand64s(p), 1};  // x + a
      const int dw = polpowmod64s(L, static_cast<UINT64>(p - 1) / 2, f, 1, d, W, W + d, p);
      if (dw == 0) {
        k = 0;  // every root in one class
        continue;
      }
      W[0] = add64s(W[0], 1, p);
      std::copy_n(f, d + 1, W + d);
      k = polgcd64s(W, W + d, dw, d, p);
    } while (k == 0);
    // f = g·(f/g): the cofactor lands in f[k..d] over a zero remainder, which
    // g's low coefficients then replace; g's leading 1 is restored at f[k]
    // once the cofactor has been split.
    poldiv64s(f, W, d, k, p);
    std::copy_n(W, k, f);
    polsplit64s(f + k, d - k, R, W, p);
    f[k] = 1;
    R += d - k;
    d = k;
  }
}

int polroots64s(LONG *f, int d, LONG *R, LONG *W, LONG p) {
  report("roots: deg(f)=%d\n", d);
  if (d == 0) {
    return 0;  // a non-zero constant has no roots
  }
  if (d >= 1 && f[0] == 0) {
    int i = 1;
    while (i < d && f[i] == 0) {
      ++i;
    }
    R[0] = 0;
    return 1 + polroots64s(f + i, d - i, R + 1, W, p);
  }
  monic64s(f, d, p);

  const std::clock_t t0 = std::clock();
  LONG x[2] = {0, 1};
  const int b = polpowmod64s(x, static_cast<UINT64>(p - 1), f, 1, d, W, W + d, p);
  report("Roots: powmod: x^(p-1) mod f = x^%d + ... time = %10d ms\n", b, elapsed_ms(t0));

  // gcd(f, x^(p−1) − 1) is the product of x − r over the distinct non-zero
  // roots r. A constant x^(p−1) mod f = w is 1 exactly when f splits into
  // distinct linear factors; any other w leaves a constant gcd.
  int roots;
  if (b == 0 && W[0] == 1) {
    roots = d;
  } else {
    W[0] = sub64s(W[0], 1, p);
    roots = polgcd64s(f, W, d, b, p);
  }
  report("Roots: def(f)=%d  #roots=%d\n", d, roots);
  if (roots == 0) {
    return 0;
  }

  seed = kSplitSeed;
  mult = kSplitMult;
  const std::clock_t t1 = std::clock();
  polsplit64s(f, roots, R, W, p);
  report("Roots: split time=%10d ms\n", elapsed_ms(t1));
  return roots;
}

}  // namespace graeffe
