// The k-fold tangent Graeffe transform in the FFT domain.
//
// The pair (f, t) is held by its values at the n-th roots of unity (n = 2L)
// in bit-reversed order, so positions 2i and 2i + 1 hold the values at x and
// −x. One step multiplies the members of each pair (FFTtangGraeffeWork): the
// L products are the values of σ·g and σ·h (σ = (−1)^d) at the L-th roots of
// unity x², again in bit-reversed order. Those are the even-point values of
// the next step and are kept; only the odd points ω·x² are recomputed, by one
// inverse and one twisted forward transform of size L per polynomial.
#include <cstdio>
#include <cstdlib>

#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"
#include "internal/graeffe_exec.h"
#include "internal/ntt_engine.h"
#include "internal/vector_kernels.h"

namespace graeffe {

namespace {

using u128 = unsigned __int128;

}  // namespace

void FFTtangGraeffePairs(LONG i0, LONG i1, LONG *F, LONG *T, LONG p, recint R) {
  (void)p;  // R = recip1(p) carries the modulus
  // Position i <= 2i, so in increasing order each result lands on a word
  // already read. With f0, f1 shifted by s, t0·f1 + t1·f0 < 2p·d < 2^64·d
  // (d = p·2^s), so the 128-bit sum is reduced once: two reductions a pair,
  // not three, and no modular sum.
  const UINT64 s = R.s;
  // Eight positions at a time on the vector engine, in the same order; the
  // rest here.
  const LONG vectorized_end = ntt_detail::vector_tangent_pairs(
      i0, i1, reinterpret_cast<UINT64 *>(F), reinterpret_cast<UINT64 *>(T), R);
  for (LONG i = vectorized_end; i < i1; i++) {
    const auto f0 = static_cast<UINT64>(F[2 * i]);
    const UINT64 f0s = f0 << s;
    const UINT64 f1s = static_cast<UINT64>(F[2 * i + 1]) << s;
    const auto t0 = static_cast<UINT64>(T[2 * i]);
    const auto t1 = static_cast<UINT64>(T[2 * i + 1]);
    const u128 tangent = static_cast<u128>(t0) * f1s + static_cast<u128>(t1) * f0s;
    const u128 product = static_cast<u128>(f0) * f1s;
    T[i] = static_cast<LONG>(reducerec64(tangent, R) >> s);
    F[i] = static_cast<LONG>(reducerec64(product, R) >> s);
  }
}

void FFTtangGraeffeWork(LONG L, LONG *F, LONG *T, LONG p, recint R) {
  FFTtangGraeffePairs(0, L, F, T, p, R);
}

// Run with the forward table of ω_L, the decimation-in-time transform of the
// bit-reversed values of a polynomial c of degree < L leaves L·c_((L−m) mod L)
// at position m, since Σ_k c_j·ω_L^((j+m)k) vanishes unless j ≡ −m. So one
// table serves both directions; the twist undoes the index reflection and
// multiplies coefficient l by C[l] (C[l] = λ·ω^l: the scaling by
// λ = σ·L^(−1) and the twist that moves the next transform to the odd points
// ω·ω_L^i, in one product).
void FFTtangGraeffeTwist(LONG *X, const LONG *C, LONG L, LONG l0, LONG l1, recint R) {
  if (l0 >= l1) {
    return;
  }
  const LONG half = L / 2;
  if (l0 == 0) {
    X[0] = mulrec64s(X[0], C[0], R);
    l0 = 1;
  }
  const bool middle = l1 > half;
  const LONG end = middle ? half : l1;
  // Eight pairs at a time on the vector engine, the rest here.
  l0 = ntt_detail::vector_reflect_twist(reinterpret_cast<UINT64 *>(X),
                                        reinterpret_cast<const UINT64 *>(C), L, l0, end, R);
  for (LONG l = l0; l < end; l++) {
    const LONG low = X[l];
    const LONG high = X[L - l];
    X[l] = mulrec64s(high, C[l], R);
    X[L - l] = mulrec64s(low, C[L - l], R);
  }
  if (middle) {
    X[half] = mulrec64s(X[half], C[half], R);
  }
}

TangGraeffePlan FFTtangGraeffePlan(LONG d, int k, LONG p, const char *entry) {
  if (d < 1) {
    std::puts("degree d must be at least 1");
    std::exit(1);
  }
  if (k < 0) {
    std::printf("%s: k=%d must be >= 0\n", entry, k);
    std::exit(1);
  }
  LONG L = 1;
  while (L <= d) {
    L <<= 1;
  }
  const LONG omega = getomega64s(p, 2 * L);
  if (omega == 0) {
    std::printf("omega does not exist: d=%lld  n=%lld\n", d, 2 * L);
    std::exit(1);
  }
  LONG lambda = modinv64s(L, p);
  if (d & 1) {
    lambda = p - lambda;
  }
  return {L, omega, lambda};
}

void lean_reflect_and_scale(LONG *X, LONG L, const LeanTwist &twist, LONG l0, LONG l1, LONG p,
                            recint R) {
  if (l0 >= l1) {
    return;
  }
  const UINT64 up = static_cast<UINT64>(p);
  UINT64 rising = static_cast<UINT64>(mulrec64s(twist.start, powmodP64s(twist.ratio, l0, up, R), R));
  UINT64 falling =
      static_cast<UINT64>(mulrec64s(twist.start, powmodP64s(twist.ratio, L - l0, up, R), R));
  // Eight pairs at a time on the vector engine, the rest here.
  const LONG vectorized_end =
      ntt_detail::vector_geometric_reflect(reinterpret_cast<UINT64 *>(X), L, l0, l1, rising,
                                           falling, twist.by_ratio, twist.by_inverse, R);
  for (LONG l = vectorized_end; l < l1; l++) {
    const LONG low = X[l], high = X[L - l];
    X[l] = mulrec64s(high, static_cast<LONG>(rising), R);
    X[L - l] = mulrec64s(low, static_cast<LONG>(falling), R);
    rising = twist.by_ratio.reduced(rising, up);
    falling = twist.by_inverse.reduced(falling, up);
  }
}

void lean_reflect_and_scale_ends(LONG *X, LONG L, const LeanTwist &twist, LONG p, recint R) {
  X[0] = mulrec64s(X[0], twist.start, R);
  X[L / 2] = mulrec64s(X[L / 2],
                  mulrec64s(twist.start, powmodP64s(twist.ratio, L / 2, static_cast<UINT64>(p), R), R),
                  R);
}

void geometric_scale(const LONG *source, LONG *X, LONG o, LONG count, LONG ratio,
                     const FixedFactor &by_ratio, LONG p, recint R) {
  const UINT64 up = static_cast<UINT64>(p);
  UINT64 power = static_cast<UINT64>(powmodP64s(ratio, o, up, R));
  for (LONG j = o; j < o + count; j++) {
    X[j] = mulrec64s(source[j], static_cast<LONG>(power), R);
    power = by_ratio.reduced(power, up);
  }
}

namespace {

// The half step on the calling thread: the products copied to the odd half,
// its backward transform, then the twist and the forward transform.
void half_step_serial(LONG L, LONG *X, TwiddleTable T, const GraeffeTwist *twist, LONG p) {
  LONG *const odd = X + L;
  VECCOPY64s(X, odd, L);
  lazy_backward(L, odd, T, true);
  if (twist != nullptr) {
    const recint R = recip1(static_cast<UINT64>(p));
    if (twist->table != nullptr) {
      FFTtangGraeffeTwist(odd, twist->table, L, 0, L / 2 + 1, R);
    } else {
      lean_reflect_and_scale_ends(odd, L, twist->powers, p, R);
      lean_reflect_and_scale(odd, L, twist->powers, 1, L / 2, p, R);
    }
    lazy_forward(L, odd, T);
  }
}

}  // namespace

// kSerialFastExec's initialiser is a constant expression, so it is set
// before any dynamic initialisation (this one included) runs.
const GraeffeExec kSerialGraeffeExec = {kSerialFastExec, FFTtangGraeffeWork, half_step_serial,
                                        MakeW64};

CachedTwiddles tangent_graeffe_table(const TangGraeffePlan &plan, LONG p) {
  const UINT64 up = static_cast<UINT64>(p);
  return cached_twiddles_of_root(
      plan.L, static_cast<LONG>(mulmod64(static_cast<UINT64>(plan.omega),
                                         static_cast<UINT64>(plan.omega), up)),
      p);
}

void tangent_graeffe_steps(const GraeffeExec &x, const TangGraeffePlan &plan, LONG d, int k,
                           LONG *Z, TwiddleTable table, LONG *g, LONG *h, LONG *twist_table,
                           LONG p) {
  const Exec &ex = x.fast.exec;
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG L = plan.L;
  LONG *const F = Z, *const T = Z + 2 * L;
  // The values at the 2L-th roots of unity in bit-reversed order: the first
  // level of the transform of size 2L leaves f and f·ω^l (f has degree
  // < L), so two transforms of size L follow, each skipping the zeros above
  // the `filled` coefficients.
  const FixedFactor by_omega(plan.omega, p);
  const LONG omega = plan.omega;
  const auto first_values = [&](LONG *X, LONG filled) {
    ex.for_ranges(filled, [=, &by_omega](LONG o, LONG count) {
      geometric_scale(X, X + L, o, count, omega, by_omega, p, R);
    });
    x.fast.forward(L, X, table, filled);
    x.fast.forward(L, X + L, table, filled);
  };
  const LONG lambda = plan.lambda;
  ex.run_both(
      [&] {
        first_values(F, d + 1);
        first_values(T, d);
      },
      [&] {
        if (twist_table != nullptr) {  // C[l] = λ·ω^l
          ex.for_ranges(L, [=, &by_omega](LONG o, LONG count) {
            VECFILL64s(twist_table + o, count, lambda);
            geometric_scale(twist_table, twist_table, o, count, omega, by_omega, p, R);
          });
        }
      });

  const GraeffeTwist twist = {LeanTwist(lambda, omega, p), twist_table};
  for (int step = 1;; step++) {
    x.pairs(L, F, T, p, R);
    const GraeffeTwist *const next = step == k ? nullptr : &twist;
    ex.run_both([&] { x.half_step(L, F, table, next, p); },
                [&] { x.half_step(L, T, table, next, p); });
    if (next == nullptr) {
      break;
    }
  }
  // g and h out of the odd halves, each in pieces.
  const auto unreflect = [&](const LONG *X, LONG count, LONG *out) {
    ex.for_ranges(count, [=](LONG o, LONG c) {
      FFTunreflect64s(X + L, L, o, o + c, lambda, out, R);
    });
  };
  ex.run_both([&] { unreflect(F, d + 1, g); }, [&] { unreflect(T, d, h); });
}

void tangent_graeffe(const GraeffeExec &x, LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p,
                     const char *entry) {
  const TangGraeffePlan plan = FFTtangGraeffePlan(d, k, p, entry);
  if (k == 0) {
    return;  // zero steps: the identity
  }
  const CachedTwiddles table = tangent_graeffe_table(plan, p);
  const Exec &ex = x.fast.exec;
  const auto copy = [&](const LONG *S, LONG *X, LONG count) {
    ex.for_ranges(count, [=](LONG o, LONG c) { VECCOPY64s(S + o, X + o, c); });
  };
  ex.run_both([&] { copy(f, W, d + 1); }, [&] { copy(t, W + 2 * plan.L, d); });
  tangent_graeffe_steps(x, plan, d, k, W, table.table, f, t,
                        ex.parallel() ? nullptr : W + 4 * plan.L, p);
}

void FFTtangGraeffe64s(LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p) {
  tangent_graeffe(kSerialGraeffeExec, f, t, d, k, W, p, "FFTtangGraeffe64s");
}

}  // namespace graeffe
