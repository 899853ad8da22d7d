// Schoolbook product, square and division with remainder, and the Euclid
// update A − (a·x + b)·B. Every output coefficient of a product, square or
// division is one exact sum of products, accumulated without reduction and
// reduced once: above 2^32 a dot product x[t]·y[−t] (one operand read
// forward, the other backward); below, the column sums of leaves.h, blocks of
// consecutive coefficients formed at once in vector lanes (the quotient of a
// division, whose coefficients wait on each other, keeps the dot product).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/vec.h"
#include "internal/classical_division.h"
#include "leaves.h"

namespace graeffe {

namespace {

using Acc = unsigned __int128;

// (x1·2^64 + x0) mod p for x1 < p: one 128-by-64-bit division. With x1 < p
// the quotient fits a word, which is what the hardware division needs (the
// compiler's generic 128-bit remainder is a library call that does not know
// this); measured faster here than the reciprocal form's dependent products.
inline UINT64 residue_of_two_words(UINT64 x1, UINT64 x0, UINT64 p) {
#if defined(__x86_64__)
  UINT64 q, r;
  asm("divq %4" : "=a"(q), "=d"(r) : "a"(x0), "d"(x1), "rm"(p) : "cc");
  return r;
#else
  return static_cast<UINT64>(((static_cast<Acc>(x1) << 64) | x0) % p);
#endif
}

// An exact sum of products of field elements, T·2^128 + HL.
struct ExactSum {
  UINT64 T = 0;
  Acc HL = 0;

  void add_product(LONG x, LONG y) {
    const Acc product = static_cast<Acc>(static_cast<UINT64>(x)) * static_cast<UINT64>(y);
    T += __builtin_add_overflow(HL, product, &HL);
  }
  void double_it() {
    T = (T << 1) | static_cast<UINT64>(HL >> 127);
    HL <<= 1;
  }
};

// The exact sums Σ x[i]·y[−i], i < n < 2^31, of products of field elements
// (x read forward, y backward from y[0]), and their residues mod p.
//
// Any p < 2^63: a product is below 2^126, and the sum of n of them below
// 2^157, held in three words (the third takes the carries out of the 128-bit
// sum, one addition with carry per product): no reduction in the loop. The
// sum T·2^128 + H·2^64 + L, T < 2^30 (doubled for a square), is congruent to
// S = L + H·c1 + T·c2 for c1 = 2^64 mod p, c2 = 2^128 mod p, and
// S < 2^64 + (2^64 − 1)(p − 1) + 2^30·p < 2^128 has a high word below
// p + 2^29 + 1 < 2p (p > 2^32 in this form): one conditional subtraction,
// then one division.
//
// p < 2^32: a product fits one word (one 64-bit multiplication, low half),
// and the 128-bit sum, below n·p², has a high word below n·p²/2^64 < p (as
// n·p < 2^64): one division. On the vector levels the products run eight or
// four at a time (vpmuludq multiplies the low halves of 64-bit lanes, which
// hold the elements whole), each lane summing the low and the high halves of
// its products apart, 32-bit values in 64-bit sums (exact for fewer than 2^32
// terms); see leaves.h.
struct DotProducts {
  UINT64 p;
  bool narrow;  // p < 2^32
  UINT64 c1 = 0, c2 = 0;  // 2^64 and 2^128 mod p (p > 2^32)
  const classical_detail::NarrowModulus &narrow_modulus;  // p < 2^32

  explicit DotProducts(LONG prime)
      : p(static_cast<UINT64>(prime)), narrow(p < (UINT64{1} << 32)),
        narrow_modulus(narrow_modulus_of(p)) {
    if (!narrow) {
      c1 = residue_of_two_words(1 % p, 0, p);
      c2 = residue_of_two_words(c1, 0, p);
    }
  }

  // The narrow modulus record of p, made once per thread for the last p
  // seen (a short product costs less than the record's divisions); a dummy
  // for p > 2^32.
  static const classical_detail::NarrowModulus &narrow_modulus_of(UINT64 prime) {
    static const classical_detail::NarrowModulus unused(3);
    if (prime >> 32 != 0) return unused;
    thread_local classical_detail::NarrowModulus last(3);
    if (last.p != prime) last = classical_detail::NarrowModulus(prime);
    return last;
  }

  ExactSum sum(const LONG *x, const LONG *y, int n) const {
    ExactSum s;
    if (narrow) {
      s.HL = classical_detail::narrow_reversed_dot(x, y, n);
    } else {
      // Two sums on alternate terms: two independent chains of carries.
      ExactSum odd;
      int i = 0;
      for (; i + 1 < n; i += 2) {
        s.add_product(x[i], y[-i]);
        odd.add_product(x[i + 1], y[-i - 1]);
      }
      if (i < n) s.add_product(x[i], y[-i]);
      s.T += odd.T + __builtin_add_overflow(s.HL, odd.HL, &s.HL);
    }
    return s;
  }
  LONG operator()(const LONG *x, const LONG *y, int n) const {
    if (!narrow && n <= kShortDot) {
      return residue(short_sum(x, y, n));
    }
    return reduce(sum(x, y, n));
  }

  // 2·Σ x[i]·y[−i] (+ z² when square), reduced: the off-diagonal part of a
  // square's coefficient and its middle term.
  LONG doubled(const LONG *x, const LONG *y, int n, bool square, LONG z) const {
    if (!narrow && n <= kShortDot) {
      // H < p, doubled exactly (H < 2^63), brought below p again; z² adds
      // below p/2 + 1 to H.
      TwoWords s = short_sum(x, y, n);
      s.H = (s.H << 1) | (s.L >> 63);
      s.L <<= 1;
      reduce_high(s);
      if (square) {
        s.add_product(z, z);
        reduce_high(s);
      }
      return residue(s);
    }
    ExactSum s = sum(x, y, n);
    s.double_it();
    if (square) s.add_product(z, z);
    return reduce(s);
  }

  // Wide sums of at most this many products reduce as they go, which saves
  // the final fold's products (measured: polmul64s at degree 19 and 64).
  static constexpr int kShortDot = 24;
  // A two-word sum H·2^64 + L.
  struct TwoWords {
    UINT64 H = 0, L = 0;
    void add_product(LONG x, LONG y) {
      const Acc s = ((static_cast<Acc>(H) << 64) | L) +
                    static_cast<Acc>(static_cast<UINT64>(x)) * static_cast<UINT64>(y);
      H = static_cast<UINT64>(s >> 64);
      L = static_cast<UINT64>(s);
    }
  };
  // H < 2p brought below p: a subtraction and a conditional move.
  void reduce_high(TwoWords &s) const {
    const UINT64 t = s.H - p;
    s.H = s.H >= p ? t : s.H;
  }
  // The residue of a two-word sum with H below p.
  LONG residue(TwoWords s) const { return static_cast<LONG>(residue_of_two_words(s.H, s.L, p)); }
  // Σ x[i]·y[−i] in two words for p > 2^32: a product adds at most
  // ⌊(p − 1)²/2^64⌋ + 1 <= (p − 1)/2 to the high word H, so with H brought
  // below p after the first product of every pair H stays below 2p, and it is
  // brought below p at the end.
  TwoWords short_sum(const LONG *x, const LONG *y, int n) const {
    TwoWords s;
    int i = 0;
    for (; i + 1 < n; i += 2) {
      s.add_product(x[i], y[-i]);
      reduce_high(s);
      s.add_product(x[i + 1], y[-i - 1]);
    }
    if (i < n) s.add_product(x[i], y[-i]);
    reduce_high(s);
    return s;
  }

  // The residue of an exact sum: below 2^32 its high word is below p (and
  // T = 0), above it the fold S of the comment above.
  LONG reduce(const ExactSum &s) const {
    if (narrow) return narrow_modulus.residue(s.HL);
    const Acc S = static_cast<Acc>(static_cast<UINT64>(s.HL)) +
                  static_cast<Acc>(static_cast<UINT64>(s.HL >> 64)) * c1 +
                  static_cast<Acc>(s.T) * c2;
    const UINT64 high = static_cast<UINT64>(S >> 64);
    return static_cast<LONG>(
        residue_of_two_words(std::min(high, high - p), static_cast<UINT64>(S), p));
  }
};

// x·y mod p for field elements x, y (x·y < p², its high word below p).
inline LONG mul_residue(LONG x, LONG y, UINT64 p) {
  const Acc product = static_cast<Acc>(static_cast<UINT64>(x)) * static_cast<UINT64>(y);
  return static_cast<LONG>(
      residue_of_two_words(static_cast<UINT64>(product >> 64), static_cast<UINT64>(product), p));
}

// For p < 2^32: finish(k, r) for k from k_hi down to k_lo, r the residue of
// Σ X[i]·Y[k − i] (of a square's coefficient, with half) by the column
// kernel, a block of coefficients at a time. Every residue of a block is
// formed before finish sees the block, and the blocks run from the top
// down: a block reads entries of index below its own top only, so finish
// may overwrite X or Y at k.
template <class Finish>
void narrow_column_products(const LONG *X, int dx, const LONG *Y, int dy, int k_lo, int k_hi,
                            bool half, const classical_detail::NarrowModulus &m, Finish finish) {
  const classical_detail::ColumnKernel &kernel = classical_detail::column_kernel();
  LONG out[classical_detail::kMostColumnLanes];
  for (int top = k_hi; top >= k_lo; top -= kernel.width) {
    const int k0 = top - kernel.width + 1;
    kernel.block(X, dx, Y, dy, k0, half, m, out);
    for (int j = kernel.width - 1; j >= 0 && k0 + j >= k_lo; j--) finish(k0 + j, out[j]);
  }
}

}  // namespace

// Coefficient k is Σ A[i]·B[k − i] over lo <= i <= hi. Coefficients are
// produced from the top down and coefficient k reads only entries of index
// <= k, which is what lets D be A or B.
int polmul64s(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG p) {
  if (da < 0 || db < 0) {
    return -1;
  }
  const DotProducts dot(p);
  if (dot.narrow) {
    // The rows run over the shorter operand.
    const bool a_shorter = da <= db;
    narrow_column_products(a_shorter ? A : B, a_shorter ? da : db, a_shorter ? B : A,
                           a_shorter ? db : da, 0, da + db, false, dot.narrow_modulus,
                           [D](int k, LONG r) { D[k] = r; });
    return poldegree64s(D, da + db);
  }
  for (int k = da + db; k >= 0; --k) {
    const int lo = std::max(0, k - db);
    const int hi = std::min(k, da);
    D[k] = dot(A + lo, B + (k - lo), hi - lo + 1);
  }
  return poldegree64s(D, da + db);
}

// D[k] = 2·Σ_{i<j, i+j=k} A[i]A[j] + A[k/2]² (the last for even k): the
// off-diagonal sum pairs A[lo + t] with A[hi − t] for t < (hi − lo + 1)/2; it
// is doubled and the square added exactly, then reduced once. D may be A:
// coefficient k reads A[<= k] only.
int polsqr64s(const LONG *A, LONG *D, int d, LONG p) {
  if (d < 0) {
    return d;
  }
  const DotProducts dot(p);
  if (dot.narrow) {
    narrow_column_products(A, d, A, d, 0, 2 * d, true, dot.narrow_modulus,
                           [D](int k, LONG r) { D[k] = r; });
    return poldegree64s(D, 2 * d);
  }
  for (int k = 2 * d; k >= 0; --k) {
    const int lo = std::max(0, k - d);
    const int hi = std::min(k, d);
    const int off = (hi - lo + 1) / 2;  // number of pairs i < j
    const bool even = (k & 1) == 0;
    D[k] = dot.doubled(A + lo, A + hi, off, even, even ? A[lo + off] : 0);
  }
  return poldegree64s(D, 2 * d);
}

// With q = da − db and Q[j] stored at A[db + j], coefficient k of A equals
// B[db]·Q[k − db] (for k >= db) plus S = Σ B[i]·Q[k − i] over
// max(0, k − q) <= i <= min(k, db − 1). Those Q entries lie above index k and
// are final when read, so the top-down sweep solves for Q, then for R. Once
// Q is known the remainder's coefficients depend on Q only: below 2^32 they
// are the column sums of the low db coefficients of B[0..db−1]·Q.
int poldiv64s_preinverted(LONG *A, const LONG *B, int da, int db, LONG inv, LONG p) {
  if (db < 0) {
    std::puts("division by zero");
    std::exit(1);
  }
  if (da < db) {
    return da;
  }
  const DotProducts dot(p);
  const int q = da - db;
  const int quotient_end = dot.narrow ? db : 0;
  for (int k = da; k >= quotient_end; --k) {
    const int lo = std::max(0, k - q);
    const int hi = std::min(k, db - 1);
    LONG s = 0;
    if (hi >= lo) {
      s = dot(B + lo, A + (db + k - lo), hi - lo + 1);
    }
    LONG t = sub64s(A[k], s, p);
    if (k >= db && inv != 1) {
      t = mul_residue(t, inv, dot.p);
    }
    A[k] = t;
  }
  if (dot.narrow && db >= 1) {
    // The rows run over the shorter of B[0..db−1] and Q.
    const bool b_shorter = db - 1 <= q;
    narrow_column_products(b_shorter ? B : A + db, b_shorter ? db - 1 : q, b_shorter ? A + db : B,
                           b_shorter ? q : db - 1, 0, db - 1, false, dot.narrow_modulus,
                           [A, p](int k, LONG r) { A[k] = sub64s(A[k], r, p); });
  }
  return poldegree64s(A, db - 1);
}

int poldiv64s(LONG *A, const LONG *B, int da, int db, LONG p) {
  if (db < 0 || da < db) {
    return poldiv64s_preinverted(A, B, da, db, 1, p);
  }
  return poldiv64s_preinverted(A, B, da, db, B[db] == 1 ? 1 : modinv64s(B[db], p), p);
}

// Both forms share the bookkeeping: clear the words A is extended by, then
// A[i] −= a·B[i−1] + b·B[i] for 0 <= i <= dB + 1 (B[−1] = B[dB+1] = 0), with
// the combination of the two products supplied by the caller.
namespace {

template <class Combine>
int submul_sweep(LONG *A, const LONG *B, LONG a, LONG b, int dA, int dB, LONG p,
                 Combine combine) {
  if (dB >= dA) {
    std::fill(A + dA + 1, A + dB + 2, LONG{0});
    dA = dB + 1;
  }
  A[0] = sub64s(A[0], combine(0, 0, b, B[0]), p);
  for (int i = 1; i <= dB; ++i) {
    A[i] = sub64s(A[i], combine(a, B[i - 1], b, B[i]), p);
  }
  A[dB + 1] = sub64s(A[dB + 1], combine(a, B[dB], 0, 0), p);
  return poldegree64s(A, dA);
}

}  // namespace

int polsubmul(LONG *A, const LONG *B, LONG a, LONG b, int dA, int dB, LONG p) {
  if (dB == -1) {
    return dA;
  }
  const UINT64 m = static_cast<UINT64>(p);
  // u·v + w·z formed exactly (below 2p², within 128 bits, its high word below
  // p), reduced by one division.
  const auto combine = [m](LONG u, LONG v, LONG w, LONG z) {
    const Acc sum = static_cast<Acc>(static_cast<UINT64>(u)) * static_cast<UINT64>(v) +
                    static_cast<Acc>(static_cast<UINT64>(w)) * static_cast<UINT64>(z);
    return static_cast<LONG>(
        residue_of_two_words(static_cast<UINT64>(sum >> 64), static_cast<UINT64>(sum), m));
  };
  return submul_sweep(A, B, a, b, dA, dB, p, combine);
}

int polsubmulP(LONG *A, const LONG *B, LONG a, LONG b, int dA, int dB, LONG p, recint rec) {
  if (dB == -1) {
    return dA;
  }
  const auto combine = [p, rec](LONG u, LONG v, LONG w, LONG z) {
    return add64s(static_cast<LONG>(mulrec64(u, v, rec)), static_cast<LONG>(mulrec64(w, z, rec)),
                  p);
  };
  const int d = submul_sweep(A, B, a, b, dA, dB, p, combine);
  if (d == dA) {
    report("polsubmul failure: dAin=%d dAout=%d\n", d, d);
  }
  return d;
}

}  // namespace graeffe
