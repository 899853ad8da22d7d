// Parallel radix-2 transforms, butterfly passes and vector kernels.
//
// The transforms split along the seams of the serial recursion: in the
// decimation-in-frequency transform the pass over all n/2 pairs must be
// complete before either half starts, in the decimation-in-time transform
// both halves must be complete before the pass. The halves touch disjoint
// data and read the same table level, so they run at the same time; the
// steps of a pass (or of a kernel) are independent, so it runs in blocks.
#include <cstdio>

#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

namespace {

// Spawns block(offset) for the q whole blocks of kParBlock positions
// (offsets 0, kParBlock, …) into tasks.
template <class Block>
void spawn_blocks(TaskGroup &tasks, LONG q, Block block) {
  for (LONG i = 0; i < q; ++i) {
    tasks.spawn([=] { block(i << kParBlockShift); });
  }
}

// A butterfly pass (FFTwork1 or FFTwork2) cut into whole blocks. Pass counts
// above a block are half a power-of-two transform, hence multiples of it;
// any other count is reported and its tail left alone.
template <class Pass>
void pass_in_blocks(Pass pass, LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  if (m <= kParBlock) {
    pass(m, A, B, W, p, R);
    return;
  }
  if ((m & (kParBlock - 1)) != 0) {
    report("FFTSIZE bug\n");
  }
  TaskGroup tasks;
  spawn_blocks(tasks, m >> kParBlockShift,
               [=](LONG o) { pass(kParBlock, A + o, B + o, W + o, p, R); });
  tasks.sync();
}

// An element-wise kernel over n positions: whole blocks as tasks, the
// remainder on the calling worker meanwhile. kernel(offset, count).
template <class Kernel>
void kernel_in_blocks(LONG n, Kernel kernel) {
  if (n <= kParBlock) {
    kernel(0, n);
    return;
  }
  const LONG q = n >> kParBlockShift;
  TaskGroup tasks;
  spawn_blocks(tasks, q, [=](LONG o) { kernel(o, kParBlock); });
  kernel(q << kParBlockShift, n & (kParBlock - 1));
  tasks.sync();
}

}  // namespace

void FFT64s1workpar(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  pass_in_blocks(FFTwork1, m, A, B, W, p, R);
}

void FFT64s2workpar(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R) {
  pass_in_blocks(FFTwork2, m, A, B, W, p, R);
}

void FFT64s1par(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  if (n <= kFFT1ParMaxSerial) {
    FFT64s1(n, A, W, p, R);
    return;
  }
  const LONG h = n / 2;
  FFT64s1workpar(h, A, A + h, W, p, R);
  // Both halves use the next table level, W + h.
  run_both([=] { FFT64s1par(h, A, W + h, p, R); }, [=] { FFT64s1par(h, A + h, W + h, p, R); });
}

void FFT64s2par(LONG n, LONG *A, const LONG *W, LONG p, recint R) {
  if (n <= kFFT2ParMaxSerial) {
    FFT64s2(n, A, W, p, R);
    return;
  }
  const LONG h = n / 2;
  run_both([=] { FFT64s2par(h, A, W + h, p, R); }, [=] { FFT64s2par(h, A + h, W + h, p, R); });
  FFT64s2workpar(h, A, A + h, W, p, R);
}

void VECSCAMUL64spar(LONG *V, LONG n, LONG x, recint R) {
  kernel_in_blocks(n, [=](LONG o, LONG count) { VECSCAMUL64s(V + o, count, x, R); });
}

void VECZIPMUL64spar(LONG *A, const LONG *B, LONG n, recint R) {
  kernel_in_blocks(n, [=](LONG o, LONG count) { VECZIPMUL64s(A + o, B + o, count, R); });
}

}  // namespace graeffe
