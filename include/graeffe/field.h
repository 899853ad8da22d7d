// Field arithmetic in Z/pZ for an odd prime p < 2^63, elements held in 64-bit
// words; primitive elements and roots of unity; arithmetic for 128-bit moduli.
#pragma once

#include <cstdint>

namespace graeffe {

// Word types. Field elements and counts are signed 64-bit words (`LONG`):
// sums and differences of two elements below p < 2^63 never overflow, and the
// sign of a − b tells whether p must be added back.
using UINT64 = unsigned long long;
using LONG = long long;

// A modulus prepared for reciprocal multiplication, made by recip1 and passed
// by value. For a one-word modulus m: s = number of leading zeros of m,
// d = m·2^s (bit 63 set), v = floor((2^128 − 1)/d) − 2^64, and the fourth word
// repeats d. For a two-word modulus (recip2) d0, d1 are the low and high
// words of the normalised modulus.
struct recint {
  UINT64 s;
  UINT64 v;
  UINT64 d0;
  UINT64 d1;
};

// The generator state: seed is replaced on every draw, mult is the multiplier.
// Both are zero at load; drivers set seed = 1, mult = 0x5851f42d4c957f2b.
extern UINT64 seed;
extern UINT64 mult;

// Fault globals: a zero divisor and the sink for the quotient of a division by
// it. A zero modulus is stopped with the arithmetic fault (SIGFPE).
extern int __int128zero;
extern int __int128junk;

// Stops the process with the arithmetic fault (SIGFPE), as an integer division
// by zero would, but without relying on undefined behaviour.
[[noreturn]] void arithmetic_fault();

// ---------------------------------------------------------------------------
// Reciprocal multiplication (two-by-one division by an invariant integer).

// The reciprocal record of m. m = 0 stops the process with SIGFPE.
recint recip1(UINT64 m);

// a·b mod m, fully reduced, by multiplication with the reciprocal of m.
// Needs b·2^s < 2^64 and a·b < m·2^64 (any 64-bit a with 0 <= b <= m).
// b is the operand that is shifted: pass twiddles and scalars as b.
// Both corrections are conditional moves, never branches.
inline UINT64 mulrec64(UINT64 a, UINT64 b, recint R) {
  b <<= R.s;
  const unsigned __int128 u = static_cast<unsigned __int128>(a) * b;
  const UINT64 u1 = static_cast<UINT64>(u >> 64);
  const UINT64 u0 = static_cast<UINT64>(u);
  const unsigned __int128 q =
      static_cast<unsigned __int128>(R.v) * u1 +
      ((static_cast<unsigned __int128>(u1 + 1) << 64) | u0);
  const UINT64 q1 = static_cast<UINT64>(q >> 64);
  const UINT64 q0 = static_cast<UINT64>(q);
  UINT64 r = u0 - q1 * R.d0;
  r += R.d0 & (UINT64{0} - static_cast<UINT64>(r > q0));
  r -= R.d0 & (UINT64{0} - static_cast<UINT64>(r >= R.d0));
  return r >> R.s;
}

// a·b mod m by one 128-by-64-bit division. Needs floor(a·b/2^64) < m.
inline UINT64 mulmod64(UINT64 a, UINT64 b, UINT64 m) {
  return static_cast<UINT64>(static_cast<unsigned __int128>(a) * b % m);
}
inline UINT64 mul64s(UINT64 a, UINT64 b, UINT64 m) { return mulmod64(a, b, m); }
inline UINT64 fftmul64s(UINT64 a, UINT64 b, UINT64 m) { return mulmod64(a, b, m); }

// ---------------------------------------------------------------------------
// Sign-mask addition, subtraction and negation, branch-free.
// In [0, m) / out [0, m), m < 2^63.

inline LONG add64s(LONG a, LONG b, LONG m) {
  const LONG t = a - m + b;
  return t + ((t >> 63) & m);
}
inline LONG sub64s(LONG a, LONG b, LONG m) {
  const LONG t = a - b;
  return t + ((t >> 63) & m);
}
// m − a for a > 0, 0 for a = 0 (a conditional move).
inline LONG neg64s(LONG a, LONG m) { return a == 0 ? 0 : m - a; }

inline LONG fftadd64s(LONG a, LONG b, LONG m) { return add64s(a, b, m); }
inline LONG fftsub64s(LONG a, LONG b, LONG m) { return sub64s(a, b, m); }
// (sign mask of −a) & m, minus a: m − a for a > 0, 0 for a = 0.
inline LONG fftneg64s(LONG a, LONG m) { return ((-a) >> 63 & m) - a; }
// 32-bit sign-mask addition for m < 2^31, the result widened to 64 bits.
inline LONG fftadd32s(int a, int b, int m) {
  const int t = a - m + b;
  return static_cast<LONG>(t + ((t >> 31) & m));
}
// Truncating remainder (the sign of a). b != 0.
inline LONG fftmod64s(LONG a, LONG b) { return a % b; }
inline LONG fftmin64s(LONG a, LONG b) { return a <= b ? a : b; }
inline int min32s(int a, int b) { return a <= b ? a : b; }
inline int max32s(int a, int b) { return a >= b ? a : b; }

// ---------------------------------------------------------------------------
// Inverse, powering, the generator.

// a^(−1) mod m in [0, m), or 0 when gcd(a, m) != 1. For m = 0: 1 if a = 1,
// else 0. Needs a >= 0, m >= 0. Prints nothing.
LONG modinv64s(LONG a, LONG m);

// a^n mod m by right-to-left square-and-multiply with hardware division.
// −m <= a < m; n <= 0 gives 1.
LONG powmod64s(LONG a, LONG n, UINT64 m);

// powmod64s with every product formed by mulrec64 with R = recip1(m).
LONG powmodP64s(LONG a, LONG n, UINT64 m, recint R);

// The next draw of the multiplicative congruential generator (two multiplier
// steps), reduced by the truncating remainder modulo n. n != 0; for n > 0 the
// draw lies in [0, n). Draws must come from one thread at a time.
LONG rand64s(LONG n);

// ---------------------------------------------------------------------------
// Primitive elements and roots of unity.

// The distinct prime factors of n in increasing order into F (room for 15);
// returns their count, 0 for n <= 1. Trial division.
int ifactor64s(LONG n, LONG *F);

// 1 if g^((p−1)/q) != 1 mod p for every q in F[0..k−1], else 0; 1 for k <= 0.
int isprimitive64s(LONG g, const LONG *F, int k, LONG p);

// The smallest primitive element g >= 2 modulo the prime p (four primes are
// answered from a table). p must be prime, else the search does not end.
LONG getprimelem64s(LONG p);

// A primitive n-th root of unity modulo p, or 0 when n does not divide p − 1.
LONG getomega64s(LONG p, LONG n);

}  // namespace graeffe
