// roots_serial: builds the test polynomial (x − 1)(x − 2)…(x − n) over the
// prime P = 87·2^56 + 1 and finds its roots on one thread.
#include <cstdio>
#include <cstdlib>

#include <ctime>

#include "cmdline.h"
#include "roots_serial_finder.h"
#include "graeffe/graeffe.h"

using namespace graeffe;

namespace {

constexpr LONG P = 0x5700000000000001LL;  // 87·2^56 + 1
constexpr LONG kDefaultCount = 32767;
constexpr LONG kListMax = 49;        // the test roots are printed up to this count
constexpr LONG kPolynomialMax = 19;  // the test polynomial is printed up to this degree
constexpr LONG kTimedMin = 1000;     // the timing lines are printed above this count

}  // namespace

int main(int argc, char **argv) {
  mult = 0x5851f42d4c957f2bULL;
  seed = 1;

  LONG n = apps::count_from_arguments("roots_serial", argc, argv, kDefaultCount);
  std::printf("n=%d\n", static_cast<int>(n));
  std::printf("p := %lld;\n", P);

  LONG *A = array64s(n);
  // These draws are not used: they advance the generator so that the random
  // shifts of the root finder depend on n.
  for (LONG i = 0; i < n; i++) {
    A[i] = rand64s(P);
  }
  for (LONG i = 0; i < n; i++) {
    A[i] = i + 1;
  }
  sortvec64s(A, n);
  const LONG k = compress(A, n);
  std::printf("n-k = %d duplicates\n", static_cast<int>(n - k));
  n = k;
  if (n <= kListMax) {
    std::printf("A := ");
    vecprint64s(A, static_cast<int>(n));
    std::puts(";");
  }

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
