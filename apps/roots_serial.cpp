// roots_serial: builds the test polynomial (x − 1)(x − 2)…(x − n) over the
// prime P = 87·2^56 + 1 and finds its roots on one thread, timing both with
// processor time.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "graeffe/graeffe.h"
#include "roots_serial_finder.h"
#include "test_problem.h"

using namespace graeffe;
using apps::kPolynomialMax;
using apps::kTimedMin;
using apps::P;

namespace {

constexpr LONG kDefaultCount = 32767;

}  // namespace

int main(int argc, char **argv) {
  LONG *A;
  const LONG n = apps::make_test_roots("roots_serial", argc, argv, kDefaultCount, &A);

  LONG *f = array64s(n + 1);
  const std::clock_t t0 = std::clock();
  fastLambda(A, n, f, P);
  const std::clock_t t1 = std::clock();
  if (n > kTimedMin) {
    std::printf("Lambda time = %lld ms\n", static_cast<LONG>(t1 - t0) / 1000);
  }
  if (n <= kPolynomialMax) {
    std::printf("f := ");
    polprint64s(f, static_cast<int>(n));
  }

  LONG *R = array64s(n);
  const std::clock_t t2 = std::clock();
  serial_finder::roots64s(f, n, R, P);
  const std::clock_t t3 = std::clock();
  if (n > kTimedMin) {
    std::printf("Total roots time = %10.3f s\n", static_cast<double>(t3 - t2) / 1000000.0);
  }
  std::free(A);
  std::free(f);
  std::free(R);
  return 0;
}
