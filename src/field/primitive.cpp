// Primitive elements modulo a prime and roots of unity of any order dividing
// p − 1.
#include "graeffe/classic/field.h"

namespace graeffe {

int ifactor64s(LONG n, LONG *F) {
  if (n <= 1) {
    return 0;
  }
  int k = 0;
  // Trial divisors 2, 3, 5, 7, 9, ...: a composite divisor never divides,
  // its prime factors having been removed before it is reached.
  for (LONG i = 2; i * i <= n; i += (i == 2 ? 1 : 2)) {
    if (n % i == 0) {
      F[k++] = i;
      do {
        n /= i;
      } while (n % i == 0);
      if (n == 1) {
        return k;
      }
    }
  }
  F[k++] = n;  // the remaining cofactor is a prime > 1
  return k;
}

int isprimitive64s(LONG g, const LONG *F, int k, LONG p) {
  for (int i = 0; i < k; i++) {
    if (powmod64s(g, (p - 1) / F[i], static_cast<UINT64>(p)) == 1) {
      return 0;
    }
  }
  return 1;
}

namespace {

// Primes whose smallest primitive element is known, so that transform set-ups
// on them need no factoring.
struct KnownPrime {
  LONG p;
  LONG g;
};
constexpr KnownPrime kKnownPrimes[] = {
    {0x280000000000001LL, 6},   // 5·2^55 + 1
    {0x5700000000000001LL, 5},  // 87·2^56 + 1
    {0x1c000001LL, 3},          // 7·2^26 + 1
    {0xc0000001LL, 5},          // 3·2^30 + 1
};

}  // namespace

LONG getprimelem64s(LONG p) {
  for (const KnownPrime &known : kKnownPrimes) {
    if (known.p == p) {
      return known.g;
    }
  }
  const LONG b = p - 1;
  if (b <= 1) {
    return 2;
  }
  LONG F[30];
  const int k = ifactor64s(b, F);
  for (LONG g = 2;; g++) {
    if (isprimitive64s(g, F, k, p)) {
      return g;
    }
  }
}

LONG getomega64s(LONG p, LONG n) {
  const LONG q = (p - 1) / n;
  if ((p - 1) - n * q != 0) {
    return 0;
  }
  return powmod64s(getprimelem64s(p), q, static_cast<UINT64>(p));
}

}  // namespace graeffe
