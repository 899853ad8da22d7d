// Out-of-line field routines: the reciprocal record, inverse, powering and the
// pseudo-random generator.
#include "graeffe/classic/field.h"

#include <csignal>
#include <cstdlib>

namespace graeffe {

constinit thread_local UINT64 seed = kSplitSeed;
constinit thread_local UINT64 mult = kSplitMult;

int __int128zero = 0;
int __int128junk = 0;

void arithmetic_fault() {
  // The effect of 128 / __int128zero on this platform, raised explicitly.
  std::raise(SIGFPE);
  std::abort();  // only reached if a handler returned
}

recint recip1(UINT64 m) {
  if (m == 0) {
    arithmetic_fault();
  }
  const UINT64 s = static_cast<UINT64>(__builtin_clzll(m));
  const UINT64 d = m << s;
  // (~d, 2^64 − 1) / d = floor((2^128 − 1)/d) − 2^64, which fits in a word
  // because d >= 2^63.
  const unsigned __int128 num = (static_cast<unsigned __int128>(~d) << 64) | ~UINT64{0};
  const UINT64 v = static_cast<UINT64>(num / d);
  return recint{s, v, d, d};
}

LONG modinv64s(LONG a, LONG m) {
  if (m == 0) {
    return a == 1 ? 1 : 0;
  }
  // Extended Euclid on (a, m), keeping only the cofactors of a.
  LONG r0 = a, r1 = m, c0 = 1, c1 = 0;
  for (;;) {
    const LONG q = r0 / r1;
    const LONG g = r0 % r1;
    if (g == 0) {
      break;
    }
    r0 = r1;
    r1 = g;
    const LONG c = c0 - q * c1;
    c0 = c1;
    c1 = c;
  }
  if (r1 != 1) {
    return 0;
  }
  return c1 < 0 ? c1 + m : c1;
}

namespace {

// Right-to-left square-and-multiply with the product mul(x, y) = x·y mod m,
// the result as first operand and the base as second.
template <class Mul>
LONG power(LONG a, LONG n, UINT64 m, Mul mul) {
  if (n == 0) {
    return 1;
  }
  if (a < 0) {
    a += static_cast<LONG>(m);
  }
  if (n == 1) {
    return a;
  }
  if (n < 0) {
    return 1;
  }
  UINT64 base = static_cast<UINT64>(a), result = 1;
  for (UINT64 e = static_cast<UINT64>(n); e != 0; e >>= 1) {
    if (e & 1) {
      result = mul(result, base);
    }
    base = mul(base, base);
  }
  return static_cast<LONG>(result);
}

}  // namespace

LONG powmod64s(LONG a, LONG n, UINT64 m) {
  return power(a, n, m, [m](UINT64 x, UINT64 y) { return mulmod64(x, y, m); });
}

LONG powmodP64s(LONG a, LONG n, UINT64 m, recint R) {
  return power(a, n, m, [R](UINT64 x, UINT64 y) { return mulrec64(x, y, R); });
}

LONG rand64s(LONG n) {
  if (n == 0) {
    arithmetic_fault();
  }
  const UINT64 s1 = seed * mult;
  const UINT64 s2 = s1 * mult;
  seed = s2;
  // The halves overlap in bit 31, which is the OR of both; x < 2^63.
  const LONG x = static_cast<LONG>(((s1 >> 32) << 31) | (s2 >> 32));
  return x % n;
}

}  // namespace graeffe
