// Taylor shifts f(x) -> f(x + a): by the exponential series (one product of
// degree d), by divide and conquer over the powers (x + a)^(2^j), and by radix
// conversion to the basis (x − a)^k.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "detail.h"
#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/vec.h"
#include "internal/fast_exec.h"

namespace graeffe {

using fastpoly_detail::shift_linear;

namespace {

// T = (x + c)^m, (x + c)^(m/2), …, (x + c) for a power of two m >= 1, each
// entry the square of the next; W: 3m words of FFT scratch when the top
// square goes by transforms (its degree m is a power of two, so n = m).
void power_table(LONG c, LONG m, LONG *T, LONG *W, LONG p) {
  if (m == 1) {
    T[0] = c;
    T[1] = 1;
    return;
  }
  const LONG e = m / 2;
  LONG *const half = T + m + 1;
  power_table(c, e, half, W, p);
  if (classical_product(e, e)) {
    polmul64s(half, half, T, static_cast<int>(e), static_cast<int>(e), p);
  } else {
    FFTmul64s(half, half, T, static_cast<int>(e), static_cast<int>(e), W, p);
  }
}

// power_table with its FFT scratch allocated here; nothing for m <= 0.
void make_power_table(LONG c, LONG m, LONG *T, LONG p) {
  if (m <= 0) {
    return;
  }
  if (classical_product(m / 2, m / 2)) {
    power_table(c, m, T, nullptr, p);
    return;
  }
  const WorkArray W(3 * m);
  power_table(c, m, T, W, p);
}

// recbase2 with the reciprocal of p prepared once for the whole recursion.
void shift_rec(LONG *f, LONG d, LONG a, const LONG *T, LONG m, LONG *Q, LONG *W, LONG p,
               recint R) {
  if (d <= 0) {
    return;
  }
  if (d == 1) {
    shift_linear(f, a, p, R);
    return;
  }
  // The split point e: the largest entry (x + a)^e of the table with e <= d,
  // so that d < 2e.
  LONG e = m;
  if (d < m) {
    T += m + 1;
    e = m / 2;
    while (e > d) {
      T += e + 1;
      e /= 2;
    }
  }
  // f = low + x^e·high, so f(x + a) = low(x + a) + (x + a)^e·high(x + a).
  const LONG n = fastpoly_detail::normalised_degree(f, e - 1);
  shift_rec(f, n, a, T + e + 1, e / 2, Q, W, p, R);
  shift_rec(f + e, d - e, a, T + e + 1, e / 2, Q, W, p, R);
  const int dq = classical_product(d, e)
                     ? polmul64s(f + e, T, Q, static_cast<int>(d - e), static_cast<int>(e), p)
                     : FFTmul64s(f + e, T, Q, static_cast<int>(d - e), static_cast<int>(e), W, p);
  if (dq != d) {
    report("recbase2 degree bug\n");
  }
  poladd64s(Q, f, f, static_cast<int>(d), static_cast<int>(n), p);
}

}  // namespace

void polrev64s(LONG *A, LONG d) {
  if (d >= 0) {
    std::reverse(A, A + d + 1);
  }
}

LONG divisorsspace(LONG m) {
  if (m <= 0) {
    return 0;
  }
  LONG log2m = 0;
  for (LONG k = m; k > 1; k /= 2) {
    ++log2m;
  }
  return 2 * m + log2m;
}

void makepowers(LONG a, LONG m, LONG *T, LONG p) { make_power_table(a, m, T, p); }

void makedivisors(LONG a, LONG m, LONG *T, LONG p) { make_power_table(neg64s(a, p), m, T, p); }

void recbase2(LONG *f, LONG d, LONG a, const LONG *T, LONG m, LONG *Q, LONG *W, LONG p) {
  shift_rec(f, d, a, T, m, Q, W, p, recip1(static_cast<UINT64>(p)));
}

void changebase2(LONG *f, LONG d, LONG a, LONG p) {
  if (d <= 0) {
    return;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  if (d == 1) {
    shift_linear(f, a, p, R);
    return;
  }
  // One table of powers, and one FFT scratch of 6m words (the top product has
  // degree d < 2m) that also serves the squarings of the table.
  const LONG m = pow2_at_most(d);
  const WorkArray T(divisorsspace(m));
  const WorkArray W(6 * m);
  power_table(a, m, T, W, p);
  const WorkArray Q(d + 1);
  shift_rec(f, d, a, T, m, Q, W, p, R);
}

LONG shiftweight64s(LONG *f, LONG i0, LONG i1, LONG fact, recint R) {
  for (LONG i = i0; i < i1; ++i) {
    fact = mulrec64s(fact, i, R);
    f[i] = mulrec64s(f[i], fact, R);
  }
  return fact;
}

void shiftseries64s(LONG *E, LONG d, LONG a, LONG i0, LONG i1, LONG power, LONG inv, recint R) {
  for (LONG i = i0; i < i1; ++i) {
    E[d - i] = power;
    power = mulrec64s(power, a, R);
  }
  // 1/(i − 1)! = i·(1/i!), downwards from i1 − 1.
  for (LONG i = i1 - 1; i >= i0; --i) {
    E[d - i] = mulrec64s(E[d - i], inv, R);
    inv = mulrec64s(inv, i, R);
  }
}

void shiftunweight64s(const LONG *G, LONG d, LONG k0, LONG k1, LONG inv, LONG *f, recint R) {
  for (LONG k = k1 - 1; k >= k0; --k) {
    f[k] = mulrec64s(G[d + k], inv, R);
    inv = mulrec64s(inv, k, R);
  }
}

namespace {

// i0·(i0 + 1)·…·(i1 − 1) mod p, 1 for i0 >= i1; 0 < i0, i1 <= p. Four
// running products over the residues of i mod 4, so that four independent
// chains of products overlap (one chain waits for each product in turn).
LONG integers_product(LONG i0, LONG i1, recint R) {
  LONG q[4] = {1, 1, 1, 1};
  LONG i = i0;
  for (; i + 4 <= i1; i += 4) {
    for (int l = 0; l < 4; ++l) {
      q[l] = mulrec64s(q[l], i + l, R);
    }
  }
  for (; i < i1; ++i) {
    q[0] = mulrec64s(q[0], i, R);
  }
  return mulrec64s(mulrec64s(q[0], q[1], R), mulrec64s(q[2], q[3], R), R);
}

}  // namespace

LONG taylor_shift_starts(const Exec &ex, LONG d, LONG length, LONG *fact, LONG *inv, LONG p,
                         recint R) {
  const LONG pieces = (d + length) / length;
  ex.for_ranges(d + 1, length, [=](LONG o, LONG count) {
    inv[o / length] = integers_product(std::max(o, LONG{1}), o + count, R);
  });
  LONG running = 1;
  for (LONG b = 0; b < pieces; ++b) {
    fact[b] = running;
    running = mulrec64s(running, inv[b], R);
  }
  const LONG factorial = running;
  LONG t = modinv64s(running, p);  // 1/d!, as d < p
  for (LONG b = pieces - 1; b >= 0; --b) {
    const LONG integers = inv[b];
    inv[b] = t;
    t = mulrec64s(t, integers, R);
  }
  return factorial;
}

TaylorShiftPieces::TaylorShiftPieces(const Exec &ex, LONG d, LONG p, recint R)
    : ex_(ex), d_(d), p_(p), length_(ex.range_length(d + 1)), R_(R) {
  const LONG pieces = (d + length_) / length_;
  starts_.resize(2 * static_cast<std::size_t>(pieces));
  if (pieces > 1) {
    taylor_shift_starts(ex, d, length_, starts_.data(), starts_.data() + pieces, p, R);
  }
}

void TaylorShiftPieces::weight(const LONG *f, LONG *F, LONG *E, LONG a, LONG o, LONG count) const {
  const std::size_t b = static_cast<std::size_t>(o / length_), pieces = starts_.size() / 2;
  LONG *const inv = starts_.data() + pieces;
  if (F != f) {
    VECCOPY64s(f + o, F + o, count);
  }
  if (pieces == 1) {
    // d! from the weighting's own running product (d < p: d! != 0).
    inv[0] = modinv64s(shiftweight64s(F, 1, d_ + 1, 1, R_), p_);
    shiftseries64s(E, d_, a, 0, d_ + 1, 1, inv[0], R_);
    return;
  }
  shiftweight64s(F, std::max(o, LONG{1}), o + count, starts_[b], R_);
  const LONG power = powmodP64s(a, o, static_cast<UINT64>(p_), R_);
  shiftseries64s(E, d_, a, o, o + count, power, inv[b], R_);
}

void TaylorShiftPieces::unweight(const LONG *G, LONG *f, LONG o, LONG count) const {
  const std::size_t pieces = starts_.size() / 2;
  shiftunweight64s(G, d_, o, o + count, starts_[pieces + static_cast<std::size_t>(o / length_)], f, R_);
}

void taylor_shift(const FastExec &x, LONG *f, LONG d, LONG a, LONG p) {
  if (d >= p || d < kShiftFactorialDegree) {
    changebase2(f, d, a, p);
    return;
  }
  const TaylorShiftPieces shift(x.exec, d, p, recip1(static_cast<UINT64>(p)));
  const WorkArray series(d + 1);
  LONG *const E = series;
  const WorkArray product(2 * d + 1);
  LONG *const G = product;
  shift.each([&](LONG o, LONG count) { shift.weight(f, f, E, a, o, count); });
  fast_multiply_allocating(x, f, E, G, d, d, p);
  shift.each([&](LONG o, LONG count) { shift.unweight(G, f, o, count); });
}

void changebase3(LONG *f, LONG d, LONG a, LONG p) { taylor_shift(kSerialFastExec, f, d, a, p); }

void recbase(LONG *f, LONG d, LONG a, const LONG *T, LONG m, LONG p) {
  if (d <= 0) {
    return;
  }
  // f = q·(x − a)^m + r: the digits of r (degree < m) are the low m digits of
  // f, those of q the digits from m on; each digit run is as long as the
  // divisor, so the array keeps its layout.
  while (d != 1) {
    if (d >= m) {
      const LONG g = FFTpoldiv64s(f, T, d, m, p);
      recbase(f, g, a, T + m + 1, m / 2, p);
      d -= m;
      if (d <= 0) {
        return;
      }
      f += m;
    }
    T += m + 1;
    m /= 2;
  }
  shift_linear(f, a, p, recip1(static_cast<UINT64>(p)));
}

void changebase(LONG *f, LONG d, LONG a, LONG p) {
  if (d <= 0) {
    return;
  }
  if (d == 1) {
    shift_linear(f, a, p, recip1(static_cast<UINT64>(p)));
    return;
  }
  const LONG m = pow2_at_most(d - 1);  // the largest power of two below d
  const WorkArray T(divisorsspace(m));
  makedivisors(a, m, T, p);
  recbase(f, d, a, T, m, p);
}

}  // namespace graeffe
