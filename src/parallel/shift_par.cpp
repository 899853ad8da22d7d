// The parallel Taylor shift by the exponential series: the steps of
// changebase3, from its own pieces,
//   f(x + a) = Σ_k x^k/k! · Σ_{j ≥ k} (f_j·j!)·a^(j−k)/(j−k)!:
// the inner sum for k is coefficient d + k of the product of the weighted f
// with the reversed series E[d − i] = a^i/i!. The product is split over the
// workers by FFTpolmul64spar; the weighting, the series and the division by
// k! run in pieces of indices (for_ranges). Their running values (i!, 1/i!,
// a^i) are carried in each piece from its own start: the products of the
// integers of the pieces give (i0 − 1)! and 1/(i1 − 1)! for every piece.
#include <algorithm>
#include <cstdlib>

#include "graeffe/fastpoly.h"
#include "graeffe/parallel.h"
#include "graeffe/vec.h"

namespace graeffe {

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

LONG shiftstarts64spar(LONG d, LONG length, LONG *fact, LONG *inv, LONG p, recint R) {
  const LONG pieces = (d + length) / length;
  for_ranges(d + 1, length, [=](LONG o, LONG count) {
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

void changebase3par(LONG *f, LONG d, LONG a, LONG p) {
  // changebase3 itself hands d >= p (no factorials) and small d to changebase2.
  if (d >= p || d <= kShiftParMaxSerialDegree) {
    changebase3(f, d, a, p);
    return;
  }
  const recint R = recip1(static_cast<UINT64>(p));
  // The pieces of the indices 0 … d; the piece from i0 holds the integers
  // from max(i0, 1).
  const LONG length = range_length(d + 1);
  const LONG pieces = (d + length) / length;
  const WorkArray series(d + 1);
  LONG *const E = series;
  // The product area, and beyond its 2d + 1 words the start values of the
  // pieces: fact[b] = (i0 − 1)!, inv[b] = 1/(i1 − 1)!.
  const WorkArray product(2 * d + 1 + 2 * pieces);
  LONG *const G = product;
  LONG *const fact = G + 2 * d + 1;
  LONG *const inv = fact + pieces;

  shiftstarts64spar(d, length, fact, inv, p, R);

  for_ranges(d + 1, length, [=](LONG o, LONG count) {
    const LONG b = o / length;
    shiftweight64s(f, std::max(o, LONG{1}), o + count, fact[b], R);
    const LONG power = powmodP64s(a, o, static_cast<UINT64>(p), R);
    shiftseries64s(E, d, a, o, o + count, power, inv[b], R);
  });
  FFTpolmul64spar(f, E, G, d, d, p);
  for_ranges(d + 1, length, [=](LONG o, LONG count) {
    shiftunweight64s(G, d, o, o + count, inv[o / length], f, R);
  });
}

}  // namespace graeffe
