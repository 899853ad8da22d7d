// roots_parallel: builds the test polynomial (x − 1)(x − 2)…(x − n) over the
// prime P = 87·2^56 + 1 and finds its roots on a pool of workers, timing both
// with the wall clock. The runtime's option --workers=N sets the pool size.
#include <cstdio>
#include <cstdlib>

#include "graeffe/classic/parallel.h"
#include "graeffe/graeffe.h"
#include "test_problem.h"

using namespace graeffe;
using apps::kPolynomialMax;
using apps::kTimedMin;
using apps::P;

namespace {

constexpr LONG kDefaultCount = 65535;

int par_main(int argc, char **argv) {
  LONG *A;
  const LONG n = apps::make_test_roots("roots_parallel", argc, argv, kDefaultCount, &A);

  LONG *f = array64s(2 * n + 2);
  double t = realtime();
  fastLambdapar(A, n, f, P);
  if (n > kTimedMin) {
    std::printf("Lambda time = %8.3f s\n", realtime() - t);
  }
  if (n <= kPolynomialMax) {
    std::printf("f := ");
    polprint64s(f, static_cast<int>(n));
  }

  LONG *R = array64s(n);
  t = realtime();
  roots64spar(f, n, R, P);
  if (n > kTimedMin) {
    std::printf("Total roots time = %10.3f s\n", realtime() - t);
  }
  std::free(A);
  std::free(f);
  std::free(R);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  Runtime *rt = runtime_initialise(&argc, argv);
  runtime_start(rt, par_main, argc, argv);
  runtime_terminate(rt);
  return 0;
}
