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
  std::printf("%s = %lld ms\n", phase, (static_cast<LONG>(end) - static_cast<LONG>(start)) / 1000);
}

const RoundTimer kProcessorTimer = {processor_now, static_cast<double>(CLOCKS_PER_SEC),
                                    millisecond_line};

}  // namespace

int rootsrec(LONG *f, LONG d, LONG *cursor, LONG p, LONG *shift, LONG *prod, LONG *G, LONG *T,
             LONG *E, LONG *TV, LONG *DV, LONG *W, int timing, int stalled) {
  LONG *storage = f;
  LONG found = 0;
  if (rootstrivial(&f, &d, &cursor, p, &found)) {
    return static_cast<int>(found);
  }
  const RoundArrays arrays = {shift, prod, G, T, E, TV, DV, W, nullptr, nullptr};
  const LONG r = rootsround(f, d, cursor, p, arrays, kSerialSteps,
                            timing ? &kProcessorTimer : nullptr);
  if (r == -1) {
    return static_cast<int>(found);
  }
  if (r >= d) {
    return static_cast<int>(found + r);
  }
  if (roundsstalled(r, d, &stalled)) {
    return static_cast<int>(found + r);
  }
  // The quotient in shift[r..d] is the next polynomial, and the storage of f
  // the next shift area.
  return static_cast<int>(found + r) +
         rootsrec(shift + r, d - r, cursor + r, p, storage, prod, G, T, E, TV, DV, W, 0, stalled);
}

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

  const int count = rootsrec(cur, d, R, p, shift, prod, G, T, E, TV, DV, W, 1, 0);
  for (LONG *block : {cur, shift, prod, G, T, W, E, TV, DV}) {
    std::free(block);
  }
  return count;
}

}  // namespace serial_finder
