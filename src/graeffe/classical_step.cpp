// One tangent Graeffe step by classical products: the reference against which
// the FFT-domain transform is checked.
#include <cstdlib>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/vec.h"

namespace graeffe {

namespace {

// M[i] = (−1)^i·A[i] for i < count: the coefficients of A(−x).
void reflect(const LONG *A, LONG count, LONG *M, LONG p) {
  for (LONG i = 0; i < count; i++) {
    M[i] = (i & 1) ? neg64s(A[i], p) : A[i];
  }
}

// A[i] = ±U[2i] for i < count: the even part of U read as a polynomial in x²,
// negated when the sign is odd.
void take_even(const LONG *U, LONG count, bool negate, LONG *A, LONG p) {
  for (LONG i = 0; i < count; i++) {
    A[i] = negate ? neg64s(U[2 * i], p) : U[2 * i];
  }
}

}  // namespace

void tangGraeffe64s(LONG *f, LONG *t, LONG d, LONG p) {
  const WorkArray fm(d + 1);  // f(−x)
  const WorkArray tm(d);      // t(−x)
  const WorkArray U(2 * d + 1);
  const WorkArray V(2 * d);
  reflect(f, d + 1, fm, p);
  reflect(t, d, tm, p);
  const int df = static_cast<int>(d);
  const int dt = static_cast<int>(d - 1);

  // h(x²) = σ·(f(x)·t(−x) + f(−x)·t(x)), an even polynomial of degree 2d − 2.
  const int du = polmul64s(f, tm, U, df, dt, p);
  const int dv = polmul64s(fm, t, V, df, dt, p);
  poladd64s(U, V, U, du, dv, p);
  const bool odd = (d & 1) != 0;
  take_even(U, d, odd, t, p);

  // g(x²) = σ·f(x)·f(−x), degree 2d.
  polmul64s(f, fm, U, df, df, p);
  take_even(U, d + 1, odd, f, p);
}

}  // namespace graeffe
