// Field arithmetic in Z/pZ for an odd prime p < 2^63, elements held in 64-bit
// words; primitive elements and roots of unity; arithmetic for 128-bit moduli.
#pragma once

#include <algorithm>
#include <cstdint>

namespace graeffe {

// Field elements and counts are signed 64-bit words: sums and differences of
// two elements below p < 2^63 never overflow, and the sign of a − b tells
// whether p must be added back.
using UINT64 = unsigned long long;
using LONG = long long;

// A modulus prepared for reciprocal multiplication, made once (recip1) and
// passed by value. One-word m: s = leading zeros of m, d0 = d1 = m·2^s (bit
// 63 set), v = floor((2^128 − 1)/d0) − 2^64. Two-word m (recip2): d0, d1 the
// low and high words of the normalised modulus.
struct recint {
  UINT64 s;
  UINT64 v;
  UINT64 d0;
  UINT64 d1;
};

// The generator state, one per thread (starting at kSplitSeed, kSplitMult):
// seed is replaced on every draw, mult is the multiplier. The rounds draw
// their shifts on the thread that runs them, so searches on different threads
// neither race nor change each other's shifts.
extern constinit thread_local UINT64 seed;
extern constinit thread_local UINT64 mult;

// The generator state at load, which the classical root finder and
// find_roots restore so that each call draws the same shifts.
inline constexpr UINT64 kSplitSeed = 1;
inline constexpr UINT64 kSplitMult = 0x5851f42d4c957f2bULL;

// Fault globals: a zero divisor and the sink for a quotient by it.
extern int __int128zero;
extern int __int128junk;

// Stops the process with SIGFPE, as an integer division by zero would,
// without undefined behaviour. A zero modulus stops this way.
[[noreturn]] void arithmetic_fault();

// ---------------------------------------------------------------------------
// Reciprocal multiplication (two-by-one division by an invariant integer).

// The reciprocal record of m. m = 0 stops the process with SIGFPE.
recint recip1(UINT64 m);

// u mod d for the normalised modulus d = m·2^s and any 128-bit u = (u1, u0)
// with u1 < d, by the two-by-one division with the reciprocal v (both
// corrections conditional moves). In [0, d).
inline UINT64 reducerec64(unsigned __int128 u, recint R) {
  const UINT64 u1 = static_cast<UINT64>(u >> 64);
  const UINT64 u0 = static_cast<UINT64>(u);
  const unsigned __int128 q =
      static_cast<unsigned __int128>(R.v) * u1 +
      ((static_cast<unsigned __int128>(u1 + 1) << 64) | u0);
  const UINT64 q1 = static_cast<UINT64>(q >> 64);
  const UINT64 q0 = static_cast<UINT64>(q);
  UINT64 r = u0 - q1 * R.d0;
  r += R.d0 & (UINT64{0} - static_cast<UINT64>(r > q0));
  // r − d wraps above r exactly when r < d: the smaller is the reduced value.
  return std::min(r, r - R.d0);
}

// a·b mod m in [0, m), by the reciprocal of m. Needs b·2^s < 2^64 and
// a·b < m·2^64 (any 64-bit a with 0 <= b <= m): b is the shifted operand,
// so pass twiddles and scalars as b. No branch.
inline UINT64 mulrec64(UINT64 a, UINT64 b, recint R) {
  b <<= R.s;
  return reducerec64(static_cast<unsigned __int128>(a) * b, R) >> R.s;
}

// a·b mod m on the signed words of field elements: mulrec64 with b as the
// shifted operand (0 <= a, b < m, R = recip1(m)), in [0, m).
inline LONG mulrec64s(LONG a, LONG b, recint R) {
  return static_cast<LONG>(mulrec64(static_cast<UINT64>(a), static_cast<UINT64>(b), R));
}

// ---------------------------------------------------------------------------
// Products by a fixed factor, lazy and reduced: the one form every product by
// a twiddle or a fixed scalar takes, scalar and lane by lane.
//
// For a fixed w < m (m < 2^63) and its quotient w' = ⌊w·2^64/m⌋ (made once),
// let q = ⌊x·w'/2^64⌋ for any 64-bit x. From w·2^64/m − 1 < w' <= w·2^64/m,
//   x·w/m − 2 < x·w/m − x/2^64 − 1 < q <= x·w/m,
// so r = x·w − q·m lies in [0, 2m), below 2^64, and the low words of x·w and
// q·m give it exactly: one high and two low products, no division.

// x in [0, 2m) -> x mod m, m < 2^63. On x86-64 the subtraction and the
// conditional move are written out: the compiler would turn some of these
// selections into branches the data mispredicts.
inline UINT64 reduce_once(UINT64 x, UINT64 m) {
#if defined(__x86_64__)
  UINT64 t = x;
  __asm__("sub %[m], %[t]\n\tcmovb %[x], %[t]" : [t] "+&r"(t) : [x] "r"(x), [m] "r"(m) : "cc");
  return t;
#else
  UINT64 t;
  return __builtin_sub_overflow(x, m, &t) ? x : t;
#endif
}

// A value in [0, 2m) congruent to x·w, for any 64-bit x; wq = ⌊w·2^64/m⌋.
inline UINT64 mul_lazy(UINT64 x, UINT64 w, UINT64 wq, UINT64 m) {
  const auto q = static_cast<UINT64>((static_cast<unsigned __int128>(x) * wq) >> 64);
  return x * w - q * m;
}

// x·w mod m, in [0, m).
inline UINT64 mul_reduced(UINT64 x, UINT64 w, UINT64 wq, UINT64 m) {
  return reduce_once(mul_lazy(x, w, wq, m), m);
}

// A fixed factor w < m with its quotient, for the products above.
struct FixedFactor {
  UINT64 w = 0, quotient = 0;

  FixedFactor() = default;
  FixedFactor(UINT64 factor, UINT64 m)
      : w(factor), quotient(static_cast<UINT64>((static_cast<unsigned __int128>(factor) << 64) / m)) {}
  // Congruent to x·w, in [0, 2m).
  UINT64 lazy(UINT64 x, UINT64 m) const { return mul_lazy(x, w, quotient, m); }
  // x·w mod m, in [0, m).
  UINT64 reduced(UINT64 x, UINT64 m) const { return mul_reduced(x, w, quotient, m); }
};

// a·b mod m by one 128-by-64-bit division. Needs floor(a·b/2^64) < m.
inline UINT64 mulmod64(UINT64 a, UINT64 b, UINT64 m) {
  return static_cast<UINT64>(static_cast<unsigned __int128>(a) * b % m);
}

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
// steps), truncating remainder modulo n: in [0, n) for n > 0; n != 0. Draws
// come from the calling thread's own state.
LONG rand64s(LONG n);

// Whether the generator cannot move: seed·mult² = seed mod 2^64 (seed 0,
// mult = ±1, or mult 0 after one draw), so every later draw repeats. An even
// multiplier reaches seed 0 within 32 draws.
inline bool generatorstuck() { return seed * mult * mult == seed; }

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

// ---------------------------------------------------------------------------
// Arithmetic for two-word (128-bit) moduli.
//
// Two- and four-word integers are arrays of 2 or 4 UINT64, least significant
// word first; sums, differences and multiply-accumulates wrap modulo 2^128 or
// 2^256. Register forms (suffix i) take a two-word operand's words
// separately, low first. The record of a two-word modulus m >= 2^64 is a
// recint: (d1, d0) = m·2^s with bit 63 of d1 set, v = floor((2^192 − 1)/
// (d1, d0)) − 2^64.

// A two-word integer returned by value by the register forms.
struct UINT128 {
  UINT64 lo;  // bits 0..63
  UINT64 hi;  // bits 64..127
};

// A = A + B mod 2^128, resp. A = A − B mod 2^128. A, B: 2 words; they may be
// the same array.
void add128(UINT64 *A, const UINT64 *B);
void sub128(UINT64 *A, const UINT64 *B);

// T = a·b, the full two-word product; T = T + a·b mod 2^128; T = T − a·b mod
// 2^128. T: 2 words.
void mul128(UINT64 *T, UINT64 a, UINT64 b);
void fma128(UINT64 *T, UINT64 a, UINT64 b);
void fms128(UINT64 *T, UINT64 a, UINT64 b);

// A = A + B mod 2^256, resp. A = A − B mod 2^256. A, B: 4 words; they may be
// the same array.
void add256(UINT64 *A, const UINT64 *B);
void sub256(UINT64 *A, const UINT64 *B);

// T = A·B, the full four-word product of two two-word numbers; the register
// form multiplies (a1, a0) by (b1, b0). T: 4 words, not overlapping A or B.
void mul256(UINT64 *T, const UINT64 *A, const UINT64 *B);
void mul256i(UINT64 *T, UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1);

// T = T + A·B mod 2^256, resp. T = T − A·B mod 2^256. T: 4 words, not
// overlapping the two-word A or B.
void fma256(UINT64 *T, const UINT64 *A, const UINT64 *B);
void fms256(UINT64 *T, const UINT64 *A, const UINT64 *B);

// A (2 words) divided by d by one hardware division: A[0] = quotient,
// A[1] = remainder. Needs A[1] < d (so d != 0); not checked.
void div128(UINT64 *A, UINT64 d);

// Long division in base 2^32 of the four-word A by the two-word B: Q = A div B,
// R = A mod B (2 words each, Q and R distinct; they may overlap A or B).
// Needs B != 0 and A < B·2^128. Stops with SIGFPE when B = 0, A[3] > B[1], or
// A[3] = B[1] = 0 and A[2] > B[0]; other dividends at or above B·2^128 are not
// detected (Q is then the quotient modulo 2^128).
void _div42(const UINT64 *A, const UINT64 *B, UINT64 *Q, UINT64 *R);

// The four-word A divided by the two-word B by _div42 (same preconditions and
// stops); A becomes (quotient low, quotient high, remainder low, remainder
// high).
void div256(UINT64 *A, const UINT64 *B);

// Q, R (2 words each) = quotient and remainder of the four-word A divided by
// (b1, b0), by _div42 (same preconditions and stops).
void div256i(const UINT64 *A, UINT64 b0, UINT64 b1, UINT64 *Q, UINT64 *R);

// T = A·B mod M (2 words each, T may overlap the inputs), the product by
// mul256 and the reduction by _div42. Needs A·B < M·2^128, e.g. A, B < M;
// M = 0 stops with SIGFPE.
void mulmod128(UINT64 *T, const UINT64 *A, const UINT64 *B, const UINT64 *M);
UINT128 mulmod128i(UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1, UINT64 m0, UINT64 m1);

// The record (s, v, d0, d1) of the two-word modulus M into out (4 words, the
// order of the recint fields). M[1] = 0 stops with SIGFPE.
void recip2(UINT64 *out, const UINT64 *M);

// A (2 words) divided by the one-word modulus m of R = recip1(m): A[0] =
// quotient, A[1] = remainder. Needs A[1] < m; not checked.
void rec128(UINT64 *A, recint R);

// One three-by-two division step: *q = floor(U/m) and r (2 words) = U mod m
// for U = (u2, u1, u0) and the two-word modulus m of the record (s, v, d0,
// d1). Needs U < m·2^64; not checked.
void _rec32(UINT64 u0, UINT64 u1, UINT64 u2, UINT64 s, UINT64 v, UINT64 d0, UINT64 d1,
            UINT64 *q, UINT64 *r);

// The four-word A divided by the two-word modulus m of R (from recip2); A
// becomes (quotient low, quotient high, remainder low, remainder high). Needs
// A < m·2^128; not checked.
void rec256(UINT64 *A, recint R);

// A·B mod m by two three-by-two steps with the record R of m (from recip2);
// T: 2 words (may overlap A or B). In A, B < m / out [0, m); not checked.
void mulrec128(UINT64 *T, const UINT64 *A, const UINT64 *B, recint R);
UINT128 mulrec128i(UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1, recint R);

}  // namespace graeffe
