// Evaluation at all s-th roots of unity by Bluestein's chirp transform, and
// the Horner reference.
//
// With h a primitive 2s-th root of unity and ω = h², the identity
// i·m = (i² + m² − (i − m)²)/2 gives ω^(im) = h^(i²)·h^(m²)·h^(−(i−m)²), so
//   f(ω^i) = c_i · Σ_m (f_m·c_m)·h^(−(i−m)²),   c_m = h^(m² mod 2s):
// one cyclic convolution of a_m = f_m·c_m with b_j = h^(−j²) (j ranging over
// −(s−1) … s − 1, the negative indices wrapped to N − |j|; N >= 2s keeps them
// apart from the positive ones).
//
// A polynomial of degree d reads b_j only for −d <= j < s, and its linear
// convolution with b spans −d … s − 1 + d: a cyclic length N >= s + d keeps
// the wrapped indices apart and aliases no output i < s. The chirp, its
// transform and the table depend on s alone, so several polynomials evaluated
// at the same points share them: two transforms each after the first.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/vec.h"
#include "internal/graeffe_exec.h"
#include "internal/ntt_engine.h"

namespace graeffe {

namespace {

// The convolution length: 2 for s = 1, else twice the smallest power of two
// u >= s with u >= 2; 0 when that exceeds p − 1 (it cannot divide it then).
LONG convolution_length(LONG s, LONG p) {
  if (s == 1) {
    return 2;
  }
  LONG u = 2;
  while (u < s) {
    u <<= 1;
  }
  return u > (p - 1) / 2 ? 0 : 2 * u;
}

}  // namespace

BluesteinPlan FFTbluesteinPlan(LONG s, LONG p) {
  if (s <= 0 || (p - 1) % s != 0) {
    std::puts("s must divide p-1");
    std::exit(1);
  }
  const LONG h = s > (p - 1) / 2 ? 0 : getomega64s(p, 2 * s);
  if (h == 0) {
    std::printf("omega does not exist: s=%lld\n", s);
    std::exit(1);
  }
  const LONG N = convolution_length(s, p);
  if (N == 0 || (p - 1) % N != 0) {
    std::puts("N must divide p-1");
    std::exit(1);
  }
  const LONG w = getomega64s(p, N);
  if (w == 0) {
    std::printf("omega does not exist: N=%lld\n", N);
    std::exit(1);
  }
  return {h, mulrec64s(h, h, recip1(static_cast<UINT64>(p))), N, w};
}

void FFTbluesteinPowers(LONG *W, LONG s, LONG h, LONG j0, LONG j1, LONG p, recint R) {
  // h^s = −1 gives the upper half by negation.
  LONG x = powmodP64s(h, j0, static_cast<UINT64>(p), R);
  for (LONG j = j0; j < j1; j++) {
    W[j] = x;
    W[s + j] = fftneg64s(x, p);
    x = mulrec64s(x, h, R);
  }
}

void FFTbluesteinChirpsWrapped(const LONG *H, LONG s, LONG N, LONG wrap, LONG m0, LONG m1,
                               LONG *C, LONG *B) {
  if (m0 >= m1) {
    return;
  }
  LONG m = m0;
  if (m == 0) {
    C[0] = H[0];
    B[0] = H[0];
    m = 1;
  }
  // e = (m − 1)² mod 2s, carried on incrementally: m² = (m − 1)² + 2m − 1
  // and 2m − 1 < 2s, so one subtraction reduces it. h^(−e) = h^(2s − e).
  const LONG two_s = 2 * s;
  const UINT64 before = static_cast<UINT64>(m - 1);
  LONG e = static_cast<LONG>(before * before % static_cast<UINT64>(two_s));
  const auto chirp_at = [&](LONG i) {
    e += 2 * i - 1;
    e -= two_s & -static_cast<LONG>(e >= two_s);
    C[i] = H[e];
    return H[two_s - e - (two_s & -static_cast<LONG>(e == 0))];
  };
  const LONG wrapped_end = std::min(m1, wrap + 1);
  for (; m < wrapped_end; m++) {
    const LONG b = chirp_at(m);
    B[m] = b;
    B[N - m] = b;
  }
  for (; m < m1; m++) {
    B[m] = chirp_at(m);
  }
}

void FFTbluesteinChirps(const LONG *H, LONG s, LONG N, LONG m0, LONG m1, LONG *C, LONG *B) {
  FFTbluesteinChirpsWrapped(H, s, N, s - 1, m0, m1, C, B);
}

void FFTbluesteinRead(LONG *out, const LONG *C, const LONG *X, LONG N, LONG i0, LONG i1,
                      LONG lambda, recint R) {
  for (LONG i = i0; i < i1; i++) {
    out[i] = mulrec64s(C[i], mulrec64s(X[(N - i) & (N - 1)], lambda, R), R);
  }
}

void FFTbluesteinOut(LONG *out, const LONG *X, LONG N, LONG i0, LONG i1, LONG lambda, recint R) {
  FFTbluesteinRead(out, out, X, N, i0, i1, lambda, R);
}

namespace {

// The transforms of a convolution of length N with the table of MakeW64 at
// W: on the calling thread FFT64s1padded and FFT64s2 (the engine's pairs of W
// found in the thread's slots), on a pool the split transforms with the
// pairs held for the call.
class ConvolutionTransforms {
 public:
  ConvolutionTransforms(const GraeffeExec &x, LONG N, const LONG *W, LONG p)
      : x_(x), split_(x.fast.exec.parallel()), N_(N), W_(W), p_(p),
        R_(recip1(static_cast<UINT64>(p))) {
    if (split_) {
      cached_ = cached_twiddles(N, W, p);
    }
  }
  // The transform of A whose words from `filled` on are zero (not read).
  void forward(LONG *A, LONG filled) const {
    split_ ? x_.fast.forward(N_, A, cached_.table, filled)
           : FFT64s1padded(N_, A, filled, W_, p_, R_);
  }
  // The reduced inverse with the forward table: index-reflected.
  void backward(LONG *A) const {
    split_ ? x_.fast.backward(N_, A, cached_.table, true) : FFT64s2(N_, A, W_, p_, R_);
  }

 private:
  const GraeffeExec &x_;
  bool split_;
  LONG N_;
  const LONG *W_;
  CachedTwiddles cached_;
  LONG p_;
  recint R_;
};

// x, or the calling thread's at or below the pool's cut-off.
const GraeffeExec &evaluation_exec(const GraeffeExec &x, LONG s) {
  return x.fast.exec.parallel() && s <= kBluesteinParMaxSerialPoints ? kSerialGraeffeExec : x;
}

}  // namespace

LONG bluestein_evaluate(const GraeffeExec &on, const LONG *f, LONG d, LONG s, LONG *out, LONG *W,
                        LONG p) {
  const GraeffeExec &x = evaluation_exec(on, s);
  const Exec &ex = x.fast.exec;
  const recint R = recip1(static_cast<UINT64>(p));
  const BluesteinPlan plan = FFTbluesteinPlan(s, p);
  const LONG N = plan.N;
  LONG *const a = W + N;
  LONG *const b = W + 2 * N;

  ex.for_ranges(s, [=](LONG o, LONG count) {
    FFTbluesteinPowers(W, s, plan.h, o, o + count, p, R);  // W[j] = h^j, j < 2s
  });
  // out[m] = c_m and b the inverse chirp; a[m] = f_m·c_m for m <= d (the
  // transform reads no further).
  const LONG da = std::max(d + 1, LONG{0});
  ex.for_ranges(s, [=](LONG o, LONG count) {
    FFTbluesteinChirps(W, s, N, o, o + count, out, b);
    const LONG products = std::clamp(da - o, LONG{0}, count);
    if (products > 0) {
      VECZIP2MUL64s(f + o, out + o, products, a + o, R);
    }
  });
  // Between the chirp and its wrapped part.
  ex.for_ranges(N - 2 * s + 1, [=](LONG o, LONG count) { VECFILL64s(b + s + o, count, 0); });

  x.make_table(N, plan.w, W, p);  // the powers are no longer needed
  const ConvolutionTransforms transforms(x, N, W, p);
  ex.run_both([&] { transforms.forward(a, da); }, [&] { transforms.forward(b, N); });
  ex.for_ranges(N, [=](LONG o, LONG count) { VECZIPMUL64s(a + o, b + o, count, R); });
  // Run with the forward table, the inverse leaves N times the cyclic
  // convolution index-reflected.
  transforms.backward(a);
  const LONG lambda = modinv64s(N, p);
  ex.for_ranges(s, [=](LONG o, LONG count) {
    FFTbluesteinOut(out, a, N, o, o + count, lambda, R);  // out[i] = c_i·(N^(−1)·a[i])
  });
  return plan.omega;
}

LONG FFTbluestein64s(const LONG *f, LONG d, LONG s, LONG *out, LONG *W, LONG p) {
  return bluestein_evaluate(kSerialGraeffeExec, f, d, s, out, W, p);
}

LONG FFTbluesteinSharedLength(LONG s, LONG dmax) {
  LONG N = 2;
  while (N < s + dmax) {
    N <<= 1;
  }
  return N;
}

BluesteinChirp FFTbluesteinChirpLayout(LONG s, LONG dmax, LONG *C, LONG *W, LONG p) {
  const BluesteinPlan plan = FFTbluesteinPlan(s, p);
  // A power of two no longer than the plan's, which divides p − 1.
  const LONG N = FFTbluesteinSharedLength(s, dmax);
  return {.s = s,
          .dmax = dmax,
          .N = N,
          .h = plan.h,
          .omega = plan.omega,
          .w = getomega64s(p, N),
          .lambda = modinv64s(N, p),
          .R = recip1(static_cast<UINT64>(p)),
          .table = W,
          .B = W + 2 * N,
          .C = C,
          .scratch = W + N};
}

BluesteinChirp bluestein_chirp(const GraeffeExec &on, LONG s, LONG dmax, LONG *C, LONG *W,
                               LONG p) {
  const GraeffeExec &x = evaluation_exec(on, s);
  const Exec &ex = x.fast.exec;
  const BluesteinChirp c = FFTbluesteinChirpLayout(s, dmax, C, W, p);
  ex.for_ranges(s, [=](LONG o, LONG count) {
    FFTbluesteinPowers(W, s, c.h, o, o + count, p, c.R);  // W[j] = h^j, j < 2s <= 2N
  });
  ex.for_ranges(s, [=](LONG o, LONG count) {
    FFTbluesteinChirpsWrapped(W, s, c.N, dmax, o, o + count, C, c.B);
  });
  // Between the chirp and its wrapped part.
  ex.for_ranges(c.N - s - dmax, [=](LONG o, LONG count) { VECFILL64s(c.B + s + o, count, 0); });
  x.make_table(c.N, c.w, c.table, p);  // the powers are no longer needed
  ConvolutionTransforms(x, c.N, c.table, p).forward(c.B, c.N);
  return c;
}

BluesteinChirp FFTbluesteinChirp64s(LONG s, LONG dmax, LONG *C, LONG *W, LONG p) {
  return bluestein_chirp(kSerialGraeffeExec, s, dmax, C, W, p);
}

void bluestein_evaluate_with(const GraeffeExec &on, const BluesteinChirp &c, const LONG *f, LONG d,
                             LONG *out, LONG *X, LONG p) {
  const GraeffeExec &x = evaluation_exec(on, c.s);
  const Exec &ex = x.fast.exec;
  const LONG filled = std::max(d + 1, LONG{0});
  const BluesteinChirp chirp = c;  // by value into the pieces
  ex.for_ranges(filled, [=](LONG o, LONG count) {
    VECZIP2MUL64s(f + o, chirp.C + o, count, X + o, chirp.R);  // a_m = f_m·c_m, zero above d
  });
  const ConvolutionTransforms transforms(x, c.N, c.table, p);
  transforms.forward(X, filled);
  ex.for_ranges(c.N, [=](LONG o, LONG count) { VECZIPMUL64s(X + o, chirp.B + o, count, chirp.R); });
  // Run with the forward table, the inverse leaves N times the cyclic
  // convolution index-reflected.
  transforms.backward(X);
  ex.for_ranges(c.s, [=](LONG o, LONG count) {
    FFTbluesteinRead(out, chirp.C, X, chirp.N, o, o + count, chirp.lambda, chirp.R);  // c_i·(N^(−1)·X[−i])
  });
}

void FFTbluesteinEval64s(const BluesteinChirp &c, const LONG *f, LONG d, LONG *out, LONG *X,
                         LONG p) {
  bluestein_evaluate_with(kSerialGraeffeExec, c, f, d, out, X, p);
}

LONG bluestein_evaluate_round(const GraeffeExec &x, const LONG *g, LONG *h, const LONG *dg, LONG d,
                              LONG s, LONG *E, LONG *TV, LONG *DV, LONG *W, LONG *WE, LONG *WT,
                              LONG p) {
  const bool apart = WE != nullptr;
  const LONG N = FFTbluesteinSharedLength(s, d);
  const BluesteinChirp chirp = bluestein_chirp(x, s, d, apart ? WE + N : DV, W, p);
  TaskGroup tasks(apart ? x.fast.exec : Exec::serial());
  tasks.spawn([&] { bluestein_evaluate_with(x, chirp, g, d, E, apart ? WE : chirp.scratch, p); });
  tasks.spawn(
      [&] { bluestein_evaluate_with(x, chirp, h, d - 1, TV, apart ? WT : chirp.scratch, p); });
  if (dg == nullptr) {  // in turn: h has been read
    poldiff64s(g, static_cast<int>(d), h, p);
    dg = h;
  }
  bluestein_evaluate_with(x, chirp, dg, d - 1, DV, chirp.scratch, p);  // the last use of DV's chirp
  tasks.sync();
  return chirp.omega;
}

LONG bluestein64s(const LONG *f, int d, LONG s, LONG *out, LONG p) {
  const LONG omega = s > 0 ? getomega64s(p, s) : 0;
  if (omega == 0) {
    report("p has no s'th root of unity\n");
    return 0;
  }
  LONG x = 1;
  for (LONG j = 0; j < s; j++) {
    out[j] = poleval64s(f, d, x, p);
    x = static_cast<LONG>(mulmod64(static_cast<UINT64>(omega), static_cast<UINT64>(x),
                                   static_cast<UINT64>(p)));
  }
  return omega;
}

}  // namespace graeffe
