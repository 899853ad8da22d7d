// The drivers' small routines: the wall-clock timer, the classical product of
// linear factors, a recursive derivative and plain field operations.
#include <sys/time.h>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/roots.h"

namespace graeffe {

double realtime() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return (static_cast<double>(tv.tv_sec - kRealtimeEpoch) * 1000000.0 +
          static_cast<double>(tv.tv_usec + 1)) /
         1000000.0;
}

void Lambda(const LONG *A, LONG n, LONG *out, LONG p) {
  out[0] = 1;
  for (LONG i = 0; i < n; i++) {
    const LONG linear[2] = {neg64s(A[i], p), 1};  // x − A[i]
    polmul64s(linear, out, out, 1, static_cast<int>(i), p);
  }
}

// With f = low + x^b·H, low = f[0 … h] and H = f[b … n] (b = h + 1):
// f′ = low′ + b·x^(b−1)·H + x^b·H′, the three parts landing at out[0 … h−1],
// out[h … n−1] and out[b … n−1].
void translate(const LONG *f, LONG n, LONG *out, LONG p) {
  if (n <= 0) {
    return;
  }
  if (n <= 2) {
    out[0] = f[1];
    if (n == 2) {
      out[1] = add64s(f[2], f[2], p);
    }
    return;
  }
  const LONG h = n / 2;
  const LONG b = h + 1;
  translate(f, h, out, p);              // out[0 … h−1]
  out[h] = 0;                           // the only word neither half writes
  translate(f + b, n - b, out + b, p);  // out[b … n−1]
  for (LONG i = 0; i < n - h; i++) {
    out[h + i] = add64s(out[h + i], mul64smain(b, f[b + i], p), p);
  }
}

LONG min64smain(LONG a, LONG b) { return a <= b ? a : b; }
LONG max64smain(LONG a, LONG b) { return a >= b ? a : b; }
LONG neg64smain(LONG a, LONG p) { return a == 0 ? 0 : p - a; }

LONG add64smain(LONG a, LONG b, LONG p) {
  const LONG t = a - p + b;  // no overflow for p < 2^63
  return t < 0 ? t + p : t;
}

LONG sub64smain(LONG a, LONG b, LONG p) {
  const LONG t = a - b;
  return t < 0 ? t + p : t;
}

LONG mul64smain(LONG a, LONG b, LONG p) {
  return static_cast<LONG>(mulmod64(static_cast<UINT64>(a), static_cast<UINT64>(b),
                                    static_cast<UINT64>(p)));
}

}  // namespace graeffe
