/*
 * Runs the root search on one thread: it allocates the working arrays, lends them to the library's
 * rootsloop with the serial steps and a processor-time timer, then frees them. Array sizes come
 * from the degree d and from s, so getsonly must run before E, TV and DV exist.
 */
#include "roots_serial_finder.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "graeffe/graeffe.h"

namespace serial_finder {

using namespace graeffe;

namespace {

double processor_now() { return static_cast<double>(std::clock()); }

void millisecond_line(const char *phase, double start, double end) {
  // Dividing by 1000 gives milliseconds where CLOCKS_PER_SEC is 1000000: 2500999 ticks print as
  // 2500.
  std::printf("%s = %lld ms\n", phase, (static_cast<LONG>(end) - static_cast<LONG>(start)) / 1000);
}

const RoundTimer kProcessorTimer = {processor_now, static_cast<double>(CLOCKS_PER_SEC),
                                    millisecond_line};

}  // namespace

int roots64s(const LONG *f, LONG d, LONG *R, LONG p) {
  LONG *cur = array64s(d + 1);
  VECCOPY64s(f, cur, d + 1);
  LONG *shift = array64s(d + 1);
  LONG *prod = array64s(d + 1);
  LONG *G = array64s(d + 1);
  LONG *T = array64s(d + 1);

  const LONG s = getsonly(d, p);
  std::printf("roots: s = %lld\n", s);
  const LONG N = transformspace(d), M = transformspace(s);
  std::printf(" N=%lld  M=%lld\n", N, M);

  LONG *W = array64s(N > M ? N : M);
  LONG *E = array64s(s);
  LONG *TV = array64s(s);
  LONG *DV = array64s(s);

  const RoundArrays arrays = {shift, prod, G, T, E, TV, DV, W, nullptr, nullptr};
  const int count = static_cast<int>(
      rootsloop(cur, d, R, p, arrays, kSerialSteps, {&kProcessorTimer, nullptr}));
  // R is left out because it belongs to the caller.
  for (LONG *block : {cur, shift, prod, G, T, W, E, TV, DV}) {
    std::free(block);
  }
  return count;
}

}  // namespace serial_finder
