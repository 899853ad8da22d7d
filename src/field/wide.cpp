// Two- and four-word integer arithmetic and modular products for moduli of up
// to 128 bits: schoolbook sums and products, long division in base 2^32, and
// division by an invariant two-word modulus with a precomputed reciprocal
// (the three-by-two division of Möller and Granlund).
#include "graeffe/classic/field.h"

namespace graeffe {
namespace {

using u128 = unsigned __int128;

inline UINT64 lo64(u128 x) { return static_cast<UINT64>(x); }
inline UINT64 hi64(u128 x) { return static_cast<UINT64>(x >> 64); }
inline u128 join(UINT64 hi, UINT64 lo) { return (static_cast<u128>(hi) << 64) | lo; }

// The high word of (hi, lo)·2^s and the low word of (hi, lo)/2^s, s in
// [0, 63]. The word crossing over is shifted in two steps so that no shift
// count reaches 64 when s = 0.
inline UINT64 shift_left_hi(UINT64 hi, UINT64 lo, UINT64 s) {
  return (hi << s) | (lo >> 1 >> (63 - s));
}
inline UINT64 shift_right_lo(UINT64 hi, UINT64 lo, UINT64 s) {
  return (lo >> s) | (hi << 1 << (63 - s));
}

// ---------------------------------------------------------------------------
// Long division on 32-bit digits, held in 64-bit words so that every digit
// product and every shift by up to 32 bits is exact.

constexpr UINT64 kDigitMask = 0xffffffffULL;
constexpr UINT64 kDigitBase = UINT64{1} << 32;

inline UINT64 low_digit(UINT64 w) { return w & kDigitMask; }
inline UINT64 high_digit(UINT64 w) { return w >> 32; }
inline UINT64 pack_digits(UINT64 lo, UINT64 hi) { return lo | (hi << 32); }

// u (8 digits) divided by v (n digits, 2 <= n <= 4, v[n−1] != 0): the
// quotient digits into q[0 .. 8−n], the remainder digits into r[0 .. n−1].
// Knuth's Algorithm D: normalise so that the divisor's top digit has its high
// bit set; then each quotient digit estimated from the two top remainder
// digits is at most two too large, the test against the second divisor digit
// removes almost every excess, and one add-back fixes the rest.
void long_division(const UINT64 *u, const UINT64 *v, int n, UINT64 *q, UINT64 *r) {
  const int s = __builtin_clzll(v[n - 1]) - 32;
  UINT64 vn[4];
  for (int i = n - 1; i > 0; i--) {
    vn[i] = low_digit((v[i] << s) | (v[i - 1] >> (32 - s)));
  }
  vn[0] = low_digit(v[0] << s);
  UINT64 un[9];
  un[8] = u[7] >> (32 - s);
  for (int i = 7; i > 0; i--) {
    un[i] = low_digit((u[i] << s) | (u[i - 1] >> (32 - s)));
  }
  un[0] = low_digit(u[0] << s);

  const UINT64 vtop = vn[n - 1], vnext = vn[n - 2];
  for (int j = 8 - n; j >= 0; j--) {
    // The running remainder's top digit never exceeds vtop, so the estimate
    // is at most 2^32 + 1 and its product with vnext fits in a word.
    const UINT64 top = (un[j + n] << 32) | un[j + n - 1];
    UINT64 qhat = top / vtop;
    UINT64 rhat = top % vtop;
    while (qhat >= kDigitBase || qhat * vnext > ((rhat << 32) | un[j + n - 2])) {
      qhat--;
      rhat += vtop;
      if (rhat >= kDigitBase) {
        break;
      }
    }
    // un[j .. j+n] −= qhat·vn.
    UINT64 carry = 0, borrow = 0;
    for (int i = 0; i < n; i++) {
      const UINT64 p = qhat * vn[i] + carry;
      carry = p >> 32;
      const UINT64 t = un[i + j] - low_digit(p) - borrow;
      un[i + j] = low_digit(t);
      borrow = t >> 63;
    }
    const UINT64 t = un[j + n] - carry - borrow;
    un[j + n] = low_digit(t);
    if (t >> 63) {
      // The estimate was one too large: add the divisor back once.
      qhat--;
      UINT64 c = 0;
      for (int i = 0; i < n; i++) {
        const UINT64 w = un[i + j] + vn[i] + c;
        un[i + j] = low_digit(w);
        c = w >> 32;
      }
      un[j + n] = low_digit(un[j + n] + c);
    }
    q[j] = qhat;
  }
  // The remainder lies in un[0 .. n−1] (un[n] is zero); undo the shift.
  for (int i = 0; i < n; i++) {
    r[i] = low_digit((un[i] >> s) | (un[i + 1] << (32 - s)));
  }
}

// ---------------------------------------------------------------------------
// Division by a normalised two-word d = (d1, d0), bit 63 of d1 set, with
// v = floor((2^192 − 1)/d) − 2^64.

// One three-by-two step: (u2, u1, u0) = quotient·d + (r1, r0), needs
// (u2, u1) < d so that the quotient fits in a word. The estimate from
// v·u2 + (u2, u1) + 1 is at most one too large (caught cheaply by comparing
// the remainder's high word with the low word of the estimate) and rarely
// one too small.
inline UINT64 div3by2(UINT64 u2, UINT64 u1, UINT64 u0, UINT64 v, UINT64 d1, UINT64 d0,
                      UINT64 &r1, UINT64 &r0) {
  const u128 d = join(d1, d0);
  const u128 e = static_cast<u128>(v) * u2 + join(u2, u1);
  UINT64 q = hi64(e);
  const UINT64 q0 = lo64(e);
  u128 r = join(u1 - q * d1, u0) - static_cast<u128>(d0) * q - d;
  q++;
  // Branch-free: the first correction is taken often.
  const UINT64 mask = UINT64{0} - static_cast<UINT64>(hi64(r) >= q0);
  q += mask;
  r += d & join(mask, mask);
  if (r >= d) {
    q++;
    r -= d;
  }
  r1 = hi64(r);
  r0 = lo64(r);
  return q;
}

// U (4 words) divided by the two-word modulus of R, U < m·2^128: the
// normalised dividend U·2^s still fits in four words, and two three-by-two
// steps give the high and the low quotient word; the remainder is shifted
// back.
void rec4by2(const UINT64 *U, recint R, UINT64 &qhi, UINT64 &qlo, UINT64 &rhi, UINT64 &rlo) {
  const UINT64 s = R.s;
  const UINT64 n3 = shift_left_hi(U[3], U[2], s);
  const UINT64 n2 = shift_left_hi(U[2], U[1], s);
  const UINT64 n1 = shift_left_hi(U[1], U[0], s);
  const UINT64 n0 = U[0] << s;
  UINT64 r1, r0;
  qhi = div3by2(n3, n2, n1, R.v, R.d1, R.d0, r1, r0);
  qlo = div3by2(r1, r0, n0, R.v, R.d1, R.d0, r1, r0);
  rlo = shift_right_lo(r1, r0, s);
  rhi = r1 >> s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sums, differences and products.

void add128(UINT64 *A, const UINT64 *B) {
  const u128 t = join(A[1], A[0]) + join(B[1], B[0]);
  A[0] = lo64(t);
  A[1] = hi64(t);
}

void sub128(UINT64 *A, const UINT64 *B) {
  const u128 t = join(A[1], A[0]) - join(B[1], B[0]);
  A[0] = lo64(t);
  A[1] = hi64(t);
}

void mul128(UINT64 *T, UINT64 a, UINT64 b) {
  const u128 t = static_cast<u128>(a) * b;
  T[0] = lo64(t);
  T[1] = hi64(t);
}

void fma128(UINT64 *T, UINT64 a, UINT64 b) {
  const u128 t = join(T[1], T[0]) + static_cast<u128>(a) * b;
  T[0] = lo64(t);
  T[1] = hi64(t);
}

void fms128(UINT64 *T, UINT64 a, UINT64 b) {
  const u128 t = join(T[1], T[0]) - static_cast<u128>(a) * b;
  T[0] = lo64(t);
  T[1] = hi64(t);
}

void add256(UINT64 *A, const UINT64 *B) {
  UINT64 carry = 0;
  for (int i = 0; i < 4; i++) {
    const u128 t = static_cast<u128>(A[i]) + B[i] + carry;
    A[i] = lo64(t);
    carry = hi64(t);
  }
}

void sub256(UINT64 *A, const UINT64 *B) {
  UINT64 borrow = 0;
  for (int i = 0; i < 4; i++) {
    const u128 t = static_cast<u128>(A[i]) - B[i] - borrow;
    A[i] = lo64(t);
    borrow = hi64(t) & 1;  // the difference wrapped below zero
  }
}

void mul256i(UINT64 *T, UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1) {
  // (a1·2^64 + a0)(b1·2^64 + b0): four word products, the two middle ones
  // summed with their carries into words 1 to 3.
  const u128 p00 = static_cast<u128>(a0) * b0;
  const u128 p01 = static_cast<u128>(a0) * b1;
  const u128 p10 = static_cast<u128>(a1) * b0;
  const u128 p11 = static_cast<u128>(a1) * b1;
  const u128 mid = static_cast<u128>(hi64(p00)) + lo64(p01) + lo64(p10);
  const u128 high = p11 + hi64(p01) + hi64(p10) + hi64(mid);
  T[0] = lo64(p00);
  T[1] = lo64(mid);
  T[2] = lo64(high);
  T[3] = hi64(high);
}

void mul256(UINT64 *T, const UINT64 *A, const UINT64 *B) { mul256i(T, A[0], A[1], B[0], B[1]); }

void fma256(UINT64 *T, const UINT64 *A, const UINT64 *B) {
  UINT64 P[4];
  mul256(P, A, B);
  add256(T, P);
}

void fms256(UINT64 *T, const UINT64 *A, const UINT64 *B) {
  UINT64 P[4];
  mul256(P, A, B);
  sub256(T, P);
}

// ---------------------------------------------------------------------------
// Divisions by a divisor given as it is.

void div128(UINT64 *A, UINT64 d) {
  const u128 a = join(A[1], A[0]);
  A[0] = lo64(a / d);
  A[1] = lo64(a % d);
}

void _div42(const UINT64 *A, const UINT64 *B, UINT64 *Q, UINT64 *R) {
  const UINT64 a0 = A[0], a1 = A[1], a2 = A[2], a3 = A[3];
  const UINT64 b0 = B[0], b1 = B[1];
  // A zero divisor, or a dividend whose quotient plainly needs more than two
  // words.
  if ((b0 | b1) == 0 || a3 > b1 || (a3 == 0 && b1 == 0 && a2 > b0)) {
    arithmetic_fault();
  }
  if ((a3 | a2) == 0 && join(a1, a0) < join(b1, b0)) {
    Q[0] = Q[1] = 0;
    R[0] = a0;
    R[1] = a1;
    return;
  }
  const UINT64 u[8] = {low_digit(a0), high_digit(a0), low_digit(a1), high_digit(a1),
                       low_digit(a2), high_digit(a2), low_digit(a3), high_digit(a3)};
  const UINT64 v[4] = {low_digit(b0), high_digit(b0), low_digit(b1), high_digit(b1)};
  int n = 4;
  while (v[n - 1] == 0) {
    n--;
  }
  UINT64 q[8] = {};
  UINT64 r[4] = {};
  if (n == 1) {
    // Short division by one digit, from the top.
    UINT64 rem = 0;
    for (int j = 7; j >= 0; j--) {
      const UINT64 t = (rem << 32) | u[j];
      q[j] = t / v[0];
      rem = t % v[0];
    }
    r[0] = rem;
  } else {
    long_division(u, v, n, q, r);
  }
  Q[0] = pack_digits(q[0], q[1]);
  Q[1] = pack_digits(q[2], q[3]);
  R[0] = pack_digits(r[0], r[1]);
  R[1] = pack_digits(r[2], r[3]);
}

void div256(UINT64 *A, const UINT64 *B) {
  UINT64 Q[2], R[2];
  _div42(A, B, Q, R);
  A[0] = Q[0];
  A[1] = Q[1];
  A[2] = R[0];
  A[3] = R[1];
}

void div256i(const UINT64 *A, UINT64 b0, UINT64 b1, UINT64 *Q, UINT64 *R) {
  const UINT64 B[2] = {b0, b1};
  _div42(A, B, Q, R);
}

void mulmod128(UINT64 *T, const UINT64 *A, const UINT64 *B, const UINT64 *M) {
  UINT64 P[4], Q[2];
  mul256(P, A, B);
  _div42(P, M, Q, T);
}

UINT128 mulmod128i(UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1, UINT64 m0, UINT64 m1) {
  const UINT64 A[2] = {a0, a1}, B[2] = {b0, b1}, M[2] = {m0, m1};
  UINT64 T[2];
  mulmod128(T, A, B, M);
  return UINT128{T[0], T[1]};
}

// ---------------------------------------------------------------------------
// Division by an invariant modulus with a precomputed reciprocal.

void recip2(UINT64 *out, const UINT64 *M) {
  if (M[1] == 0) {
    arithmetic_fault();
  }
  const UINT64 s = static_cast<UINT64>(__builtin_clzll(M[1]));
  const UINT64 d1 = shift_left_hi(M[1], M[0], s);
  const UINT64 d0 = M[0] << s;
  // Start from the reciprocal of d1 alone, floor((2^128 − 1)/d1) − 2^64. With
  // V = 2^64 + v, V·(d1, d0) = 2^192 − 2^128 + p·2^64 + V·d0 where p is first
  // the low word of d1·v, and V is the wanted value when p·2^64 + V·d0 stays
  // below 2^128. V·d0 is added into p in two parts (d0, then the high word of
  // v·d0); each carry out of p means V is too large, and each decrement of V
  // takes d = (d1, d0) off the sum.
  UINT64 v = recip1(d1).v;
  UINT64 p = d1 * v + d0;
  if (p < d0) {
    v--;
    if (p >= d1) {
      v--;
      p -= d1;
    }
    p -= d1;
  }
  const u128 t = static_cast<u128>(v) * d0;
  const UINT64 t1 = hi64(t), t0 = lo64(t);
  p += t1;
  if (p < t1) {
    v--;
    // The second decrement is due exactly when the two low words (p, t0) of
    // the product still reach d; comparing p with d1 alone would miss the
    // case p = d1, t0 < d0.
    if (join(p, t0) >= join(d1, d0)) {
      v--;
    }
  }
  out[0] = s;
  out[1] = v;
  out[2] = d0;
  out[3] = d1;
}

void rec128(UINT64 *A, recint R) {
  // Two-by-one division of (A[1], A[0])·2^s by d = m·2^s with the quotient
  // kept; the remainder is shifted back.
  const UINT64 s = R.s, d = R.d0;
  const UINT64 u1 = shift_left_hi(A[1], A[0], s);
  const UINT64 u0 = A[0] << s;
  const u128 e = static_cast<u128>(R.v) * u1 + join(u1 + 1, u0);
  UINT64 q = hi64(e);
  const UINT64 q0 = lo64(e);
  UINT64 r = u0 - q * d;
  if (r > q0) {
    q--;
    r += d;
  }
  if (r >= d) {
    q++;
    r -= d;
  }
  A[0] = q;
  A[1] = r >> s;
}

void _rec32(UINT64 u0, UINT64 u1, UINT64 u2, UINT64 s, UINT64 v, UINT64 d0, UINT64 d1,
            UINT64 *q, UINT64 *r) {
  UINT64 r1, r0;
  *q = div3by2(shift_left_hi(u2, u1, s), shift_left_hi(u1, u0, s), u0 << s, v, d1, d0, r1, r0);
  r[0] = shift_right_lo(r1, r0, s);
  r[1] = r1 >> s;
}

void rec256(UINT64 *A, recint R) {
  UINT64 qhi, qlo, rhi, rlo;
  rec4by2(A, R, qhi, qlo, rhi, rlo);
  A[0] = qlo;
  A[1] = qhi;
  A[2] = rlo;
  A[3] = rhi;
}

UINT128 mulrec128i(UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1, recint R) {
  UINT64 P[4];
  mul256i(P, a0, a1, b0, b1);
  UINT128 rem;
  UINT64 qhi, qlo;
  rec4by2(P, R, qhi, qlo, rem.hi, rem.lo);
  return rem;
}

void mulrec128(UINT64 *T, const UINT64 *A, const UINT64 *B, recint R) {
  const UINT128 t = mulrec128i(A[0], A[1], B[0], B[1], R);
  T[0] = t.lo;
  T[1] = t.hi;
}

}  // namespace graeffe
