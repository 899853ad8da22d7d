// Division modulo any odd prime: the power-series inverse by Newton's
// iteration on the any-prime products, division with remainder through the
// reversed polynomials (rev(a) = rev(q)·rev(b) mod x^(deg q + 1)), and powers
// of x + c modulo a fixed polynomial by repeated squaring.
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "crt_kernels.h"
#include "detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/classic/classical.h"
#include "internal/classical_division.h"

namespace graeffe {

namespace anyprime_detail {

namespace {

// The first n coefficients of x^(len−1)·f(1/x), in pieces by m's kernels
// (every word written).
WorkWords reversed(std::span<const LONG> f, LONG n, const Modulus &m) {
  WorkWords r(static_cast<std::size_t>(std::min<LONG>(n, static_cast<LONG>(f.size()))));
  m.kernels->ranges(static_cast<LONG>(r.size()), [&](LONG offset, LONG count) {
    for (LONG i = offset; i < offset + count; i++) {
      r[static_cast<std::size_t>(i)] = f[f.size() - 1 - static_cast<std::size_t>(i)];
    }
  });
  return r;
}

// to[i] = from[n − 1 − i] for i < n = to.size() (0 past from's words), in
// pieces by m's kernels: x^(n−1)·from(1/x) for deg from < n.
void reverse_padded(const Poly &from, std::span<LONG> to, const Modulus &m) {
  const LONG n = static_cast<LONG>(to.size()), length = static_cast<LONG>(from.size());
  LONG *words = to.data();
  const LONG *source = from.data();
  m.kernels->ranges(n, [=](LONG offset, LONG count) {
    for (LONG i = offset; i < offset + count; i++) {
      words[i] = n - 1 - i < length ? source[n - 1 - i] : 0;
    }
  });
}

// Whether a division with these degrees goes to the library's classical
// poldiv64s (one 128-bit dot product per coefficient), whose degrees are
// ints: larger divisions take the Newton path whatever their shape. The
// threshold is higher when the quotient's products need the reconstruction
// from two or three transform primes.
bool classical_division(LONG divisor_degree, LONG quotient_degree, const Modulus &m) {
  const LONG threshold =
      transform_prime_count(pow2_at_least(2 * quotient_degree + 1), m.p, 1) == 1
          ? kAnyPrimeDivClassicalDegree
          : kAnyPrimeDivClassicalDegreeReconstructed;
  return (divisor_degree < threshold || quotient_degree < threshold) &&
         divisor_degree + quotient_degree <= std::numeric_limits<int>::max();
}

// Quotient and remainder of a by b (deg a >= deg b) by poldiv64s, which
// leaves the remainder in the low deg b words and the quotient above.
void classical_divide(const Poly &a, const Poly &b, Poly *quotient, Poly *remainder,
                      const Modulus &m) {
  const LONG db = degree(b);
  Poly work = a;
  poldiv64s(work.data(), b.data(), static_cast<int>(degree(a)), static_cast<int>(db), m.p);
  if (quotient != nullptr) {
    quotient->assign(work.begin() + db, work.end());
  }
  work.resize(static_cast<std::size_t>(db));
  trim(work);
  *remainder = std::move(work);
}

}  // namespace

Poly inverse_series(std::span<const LONG> f, LONG n, const Modulus &m) {
  return extend_inverse_series(f, Poly{m.inv(f[0])}, 1, n, m);
}

Poly extend_inverse_series(std::span<const LONG> f, Poly g, LONG known, LONG n, const Modulus &m) {
  for (LONG have = known; have < n;) {
    const LONG next = std::min(2 * have, n);
    // f·g = 1 + x^have·e mod x^next, so g·(2 − f·g) = g − x^have·(g·e mod
    // x^(next − have)). Both products fit a cyclic size N >= next: the terms
    // of f·g that wrap land below x^have, where f·g is known, and g·e has
    // fewer than next terms; both share the transform of g.
    const std::span<const LONG> head = f.first(std::min(f.size(), static_cast<std::size_t>(next)));
    Poly correction;
    if (have < kAnyPrimeMulClassicalDegree) {
      const Poly e = shift_down(multiply_truncated(head, g, next, m), have);
      correction = multiply_truncated(g, e, next - have, m);
    } else {
      const CyclicProducts products(pow2_at_least(next), m);
      const CyclicProducts::Spectrum G = products.transform(g);
      const Poly e = shift_down(products.product(products.transform(head), G, next), have);
      correction = products.product(products.transform(e), G, next - have);
    }
    g.resize(static_cast<std::size_t>(next), 0);
    for (std::size_t i = 0; i < correction.size(); i++) {
      g[static_cast<std::size_t>(have) + i] = m.neg(correction[i]);
    }
    have = next;
    m.checkpoint(4 * transform_work(next));
  }
  trim(g);
  return g;
}

Divisor::Divisor(Poly b, LONG max_dividend_degree, const Modulus &m, bool fast)
    : b_(std::move(b)), max_dividend_degree_(max_dividend_degree), m_(m) {
  const LONG db = degree(b_);
  const LONG dq = max_dividend_degree - db;
  if (fast ? db < 1 || dq < 0 : classical_division(db, dq, m)) {
    return;
  }
  reversed_inverse_ = inverse_series(reversed(b_, dq + 1, m), dq + 1, m);
  quotient_products_ =
      std::make_unique<CyclicProducts>(CyclicProducts::ExactLength{2 * dq + 1, dq + 1}, m);
  inverse_spectrum_ = quotient_products_->fixed_transform(reversed_inverse_);
  remainder_products_ = std::make_unique<CyclicProducts>(pow2_at_least(db), m);
  divisor_spectrum_ = remainder_products_->fixed_transform(fold(b_, remainder_products_->size(), m));
}

void Divisor::divide(const Poly &a, Poly *quotient, Poly *remainder) const {
  const LONG da = degree(a), db = degree(b_);
  if (da > max_dividend_degree_) {
    throw std::logic_error("Divisor: dividend above the degree it was made for");
  }
  if (da < db) {
    if (quotient != nullptr) {
      quotient->clear();
    }
    *remainder = a;
    return;
  }
  const LONG dq = da - db;
  if (reversed_inverse_.empty() || classical_division(db, dq, m_)) {
    classical_divide(a, b_, quotient, remainder, m_);
    return;
  }
  // rev(q) = rev(a)·rev(b)^(−1) mod x^(dq + 1); the products of the
  // largest quotient are exact up to 2dq + 1 terms. The passes over the
  // words run in pieces (on the pool, beside the products' own).
  const WorkWords top = reversed(a, dq + 1, m_);
  const Poly reversed_q = dq == max_dividend_degree_ - db
                              ? reversed_quotient(top)
                              : multiply_truncated(top, reversed_inverse_, dq + 1, m_);
  // q in the caller's quotient when asked for, else in work words: either
  // way every word written here.
  Poly asked;
  WorkWords unasked;
  if (quotient != nullptr) {
    asked.resize(static_cast<std::size_t>(dq + 1));
  } else {
    unasked.resize(static_cast<std::size_t>(dq + 1));
  }
  const std::span<LONG> q = quotient != nullptr ? std::span<LONG>(asked) : std::span<LONG>(unasked);
  reverse_padded(reversed_q, q, m_);
  // a − q·b has degree < db and N >= db: modulo x^N − 1 the remainder is the
  // folded a minus the cyclic product of the folded q and b (q, of degree
  // dq < db <= N, is its own fold).
  const LONG N = remainder_products_->size();
  const bool short_quotient = q.size() <= static_cast<std::size_t>(N);
  const Poly folded_q = short_quotient ? Poly{} : fold(q, N, m_);
  const Poly qb = remainder_products_->product(
      remainder_products_->transform(short_quotient ? std::span<const LONG>(q)
                                                    : std::span<const LONG>(folded_q)),
      divisor_spectrum_, db);
  Poly r(static_cast<std::size_t>(db));
  m_.kernels->ranges(db, [&](LONG offset, LONG count) {
    for (LONG j = offset; j < offset + count; j++) {
      LONG folded = 0;
      for (std::size_t i = static_cast<std::size_t>(j); i < a.size(); i += static_cast<std::size_t>(N)) {
        folded = m_.add(folded, a[i]);
      }
      r[static_cast<std::size_t>(j)] =
          m_.sub(folded, static_cast<std::size_t>(j) < qb.size() ? qb[static_cast<std::size_t>(j)] : 0);
    }
  });
  trim(r);
  *remainder = std::move(r);
  if (quotient != nullptr) {
    *quotient = std::move(asked);
  }
}

Poly Divisor::reversed_quotient(std::span<const LONG> reversed_top) const {
  CyclicProducts::Spectrum spectrum;
  CyclicProducts::Work work;
  Poly out;
  reversed_quotient(reversed_top, &spectrum, &work, &out);
  return out;
}

void Divisor::reversed_quotient(std::span<const LONG> reversed_top,
                                CyclicProducts::Spectrum *spectrum, CyclicProducts::Work *work,
                                Poly *out) const {
  const LONG dq = max_dividend_degree_ - degree(b_);
  const CyclicProducts::TopOperands tops{reversed_top, reversed_inverse_};
  quotient_products_->transform(reversed_top, spectrum);
  quotient_products_->product(*spectrum, inverse_spectrum_, dq + 1, &tops, work, out);
}

Poly Divisor::remainder(const Poly &a) const {
  Poly r;
  divide(a, nullptr, &r);
  return r;
}

void divide(const Poly &a, const Poly &b, Poly *quotient, Poly *remainder, const Modulus &m) {
  if (b.empty()) {
    throw std::invalid_argument("division by the zero polynomial");
  }
  Divisor(b, std::max(degree(a), degree(b)), m).divide(a, quotient, remainder);
}

namespace {

// The highest bit of e from which the powering starts (−1 for e = 0).
int top_bit(UINT64 e) { return e == 0 ? -1 : 63 - __builtin_clzll(e); }

// r·(x + c) mod F in place, for deg r < deg F = d; r holds at least d + 1
// words; returns the new degree. One step of reduction suffices, by the
// leading coefficient of F.
LONG times_linear_mod(LONG *r, LONG dr, LONG c, const Poly &F, LONG lead_inverse,
                      const Modulus &m) {
  const LONG d = degree(F), p = m.p;
  const UINT64 q = static_cast<UINT64>(p);
  const FixedFactor by_c(static_cast<UINT64>(c), q);
  r[dr + 1] = 0;
  for (LONG i = dr + 1; i > 0; i--) {
    r[i] = add64s(r[i - 1], static_cast<LONG>(by_c.reduced(static_cast<UINT64>(r[i]), q)), p);
  }
  r[0] = static_cast<LONG>(by_c.reduced(static_cast<UINT64>(r[0]), q));
  if (dr + 1 == d) {
    const FixedFactor by_t(static_cast<UINT64>(m.mul(r[d], lead_inverse)), q);
    for (LONG i = 0; i < d; i++) {
      const UINT64 f = static_cast<UINT64>(F[static_cast<std::size_t>(i)]);
      r[i] = sub64s(r[i], static_cast<LONG>(by_t.reduced(f, q)), p);
    }
  }
  LONG top = std::min(dr + 1, d - 1);
  while (top >= 0 && r[top] == 0) {
    top--;
  }
  return top;
}

// (x + c)^e mod F for a divisor small enough for the classical arithmetic:
// every square and reduction in place in one block of 2·deg F words
// (polsqr64s, then poldiv64s leaving the remainder in the low words).
Poly linear_power_mod_classical(LONG c, UINT64 e, const Poly &F, const Modulus &m) {
  const LONG d = degree(F);
  const LONG lead_inverse = m.inv(F.back());
  Poly block(static_cast<std::size_t>(2 * d), 0);
  LONG *r = block.data();
  r[0] = 1;
  LONG dr = 0;
  for (int bit = top_bit(e); bit >= 0 && dr >= 0; bit--) {
    m.checkpoint(2 * d * d);
    dr = polsqr64s(r, r, static_cast<int>(dr), m.p);
    if (dr >= d) {
      dr = poldiv64s_preinverted(r, F.data(), static_cast<int>(dr), static_cast<int>(d), lead_inverse,
                                 m.p);
    }
    if (dr >= 0 && ((e >> bit) & 1)) {
      dr = times_linear_mod(r, dr, c, F, lead_inverse, m);
    }
  }
  block.resize(static_cast<std::size_t>(dr + 1));
  return block;
}

}  // namespace

void times_linear_mod(Poly *r, LONG c, const Poly &F, const Modulus &m, Poly *spare) {
  if (r->empty()) {
    return;
  }
  // With r_d = 0 (deg r < d), the coefficient of x^d in r·(x + c) is
  // r_(d−1), so that r·(x + c) mod F has the coefficients
  // r_(i−1) + c·r_i − t·F_i, i < d, for t = r_(d−1)/lead F (r_(−1) = 0): one
  // pass, in pieces, each coefficient from two of r.
  const LONG d = degree(F);
  r->resize(static_cast<std::size_t>(d));
  spare->resize(static_cast<std::size_t>(d));
  const LONG *__restrict from = r->data();
  LONG *__restrict to = spare->data();
  const LONG t = m.mul(from[d - 1], F.back() == 1 ? 1 : m.inv(F.back()));
  const LONG *__restrict divisor = F.data();
  const LONG p = m.p;
  // c and t are fixed for the pass: products by them with Shoup's quotients.
  const FixedFactor by_c(static_cast<UINT64>(c), static_cast<UINT64>(p)),
      by_t(static_cast<UINT64>(t), static_cast<UINT64>(p));
  const auto coefficient = [=](LONG i, LONG shifted) {
    const LONG product = static_cast<LONG>(by_c.reduced(static_cast<UINT64>(from[i]), static_cast<UINT64>(p)));
    const LONG reduction = static_cast<LONG>(by_t.reduced(static_cast<UINT64>(divisor[i]), static_cast<UINT64>(p)));
    return sub64s(add64s(shifted, product, p), reduction, p);
  };
  const bool lanes = crt_eight_lanes();
  m.kernels->ranges(d, [=](LONG offset, LONG length) {
    LONG i = offset;
    if (i == 0) {
      to[0] = coefficient(0, 0);
      i = 1;
    }
    if (lanes) {
      i = eight_lane_times_linear(from, to, divisor, by_c, by_t, static_cast<UINT64>(p), i,
                                  offset + length);
    }
    for (; i < offset + length; i++) {
      to[i] = coefficient(i, from[i - 1]);
    }
  });
  trim(*spare);
  std::swap(*r, *spare);
}

Poly times_linear_mod(Poly r, LONG c, const Poly &F, const Modulus &m) {
  Poly spare;
  times_linear_mod(&r, c, F, m, &spare);
  return r;
}

SquaresModulo::SquaresModulo(const Divisor &f, const Modulus &m)
    : f_(f), m_(m), d_(degree(f.polynomial())) {
  if (f.classical() || d_ < 2) {
    return;
  }
  // The remainder's integers (square_minus_product): r^2 mod (x^N − 1)
  // below 2d·(p − 1)^2, q·F mod (x^N − 1) below N·(p − 1)^2 <= p·N·(p − 1),
  // so with p·N·(p − 1) added they lie in [0, 3N·p^2), below 8N·(p − 1)^2
  // for p >= 3: the bound of four products of 2N points, which the square's
  // shape is made with; shared where the divisor's remainders take the
  // same primes (not where the 2N points pass p's own transform sizes and
  // N does not, nor near a set's bound).
  squares_ = std::make_unique<CyclicProducts>(CyclicProducts::ExactLength{2 * d_ - 1, d_}, m, 4);
  shared_ = squares_->prime_set() == f.remainder_products().prime_set();
}

void SquaresModulo::square(Poly *r) {
  const LONG d = d_, dq = d - 2;
  squares_->transform(*r, &square_spectrum_);
  const CyclicProducts::TopOperands tops{*r, *r};
  // The top of r^2, coefficients d … 2d − 2, reversed.
  squares_->product_part(square_spectrum_, square_spectrum_, d, 2 * d - 1, &tops, &work_, &top_);
  // rev(top) and then q = rev(rev(q)), each dq + 1 words written in full.
  reversed_top_.resize(static_cast<std::size_t>(dq + 1));
  reverse_padded(top_, reversed_top_, m_);
  f_.reversed_quotient(reversed_top_, &top_spectrum_, &work_, &reversed_quotient_);
  quotient_.resize(static_cast<std::size_t>(dq + 1));
  reverse_padded(reversed_quotient_, quotient_, m_);
  const CyclicProducts &remainders = f_.remainder_products();
  remainders.transform(quotient_, &quotient_spectrum_);
  remainders.square_minus_product(*squares_, square_spectrum_, quotient_spectrum_,
                                  f_.divisor_spectrum(), d, &work_, r);
}

Poly linear_power_mod(LONG c, UINT64 e, const Divisor &f, const Modulus &m) {
  const Poly &F = f.polynomial();
  if (f.classical()) {
    if (degree(F) < kAnyPrimePowerTransformDegree) {
      return linear_power_mod_classical(c, e, F, m);
    }
    // The Newton inverse and the spectra made here cost a few squares.
    return linear_power_mod(c, e, Divisor(F, 2 * degree(F) - 2, m, true), m);
  }
  // The base is linear, so a window over the exponent's bits would save
  // nothing: a step by x + c costs one pass over r, far less than a square,
  // and a window of k bits still takes every square, trading the steps by
  // x + c for products by (x + c)^j mod F, each a full product.
  SquaresModulo squares(f, m);
  const LONG d = degree(F);
  Poly r = f.remainder(Poly{1});
  Poly spare;  // the storage of a remainder, reused by the next step by x + c
  // A square and its reduction: about eight transforms of 2·deg F points.
  const LONG step_work = 8 * transform_work(2 * d);
  for (int bit = top_bit(e); bit >= 0; bit--) {
    m.checkpoint(step_work);
    // Squares below F's degree need no reduction.
    if (squares.shared() && 2 * degree(r) >= d) {
      squares.square(&r);
    } else {
      r = f.remainder(multiply(r, r, m));
    }
    if ((e >> bit) & 1) {
      times_linear_mod(&r, c, F, m, &spare);
    }
  }
  return r;
}

PolyDivision divide(std::span<const LONG> a, std::span<const LONG> b, const Modulus &m) {
  PolyDivision out;
  divide(Poly(a.begin(), a.end()), Poly(b.begin(), b.end()), &out.quotient, &out.remainder, m);
  return out;
}

}  // namespace anyprime_detail

PolyDivision poly_divide(std::span<const LONG> a, std::span<const LONG> b, LONG p) {
  return anyprime_detail::divide(a, b, anyprime_detail::Modulus(p));
}

std::vector<LONG> poly_linear_power_mod(LONG c, UINT64 e, std::span<const LONG> f, LONG p) {
  const anyprime_detail::Modulus m(p);
  if (f.size() < 2) {
    throw std::invalid_argument("poly_linear_power_mod: the modulus must have degree >= 1");
  }
  const anyprime_detail::Divisor divisor(anyprime_detail::Poly(f.begin(), f.end()),
                                         2 * (static_cast<LONG>(f.size()) - 2), m);
  return anyprime_detail::linear_power_mod(c, e, divisor, m);
}

}  // namespace graeffe
