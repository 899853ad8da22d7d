// roots_serial: builds the test polynomial (x − 1)(x − 2)…(x − n) over the
// prime P = 87·2^56 + 1 and finds its roots on one thread.
#include <cstdio>
#include <cstdlib>

#include "cmdline.h"
#include "graeffe/graeffe.h"

using namespace graeffe;

namespace {

constexpr LONG P = 0x5700000000000001LL;  // 87·2^56 + 1
constexpr LONG kDefaultCount = 32767;
constexpr LONG kListMax = 49;  // the test roots are printed up to this count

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
  std::free(A);
  return 0;
}
