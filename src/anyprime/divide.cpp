// Division modulo any odd prime: the power-series inverse by Newton's
// iteration on the any-prime products, division with remainder through the
// reversed polynomials (rev(a) = rev(q)·rev(b) mod x^(deg q + 1)), and powers
// of x + c modulo a fixed polynomial by repeated squaring.
#include <algorithm>
#include <stdexcept>

#include "detail.h"
#include "graeffe/anyprime.h"

namespace graeffe {

namespace anyprime_detail {

namespace {

Poly reversed(std::span<const LONG> f, LONG n) {
  // The first n coefficients of x^(len−1)·f(1/x).
  Poly r(static_cast<std::size_t>(std::min<LONG>(n, static_cast<LONG>(f.size()))));
  for (std::size_t i = 0; i < r.size(); i++) {
    r[i] = f[f.size() - 1 - i];
  }
  return r;
}

// Long division: quotient and remainder of a by b, O(deg b · deg q).
void long_division(const Poly &a, const Poly &b, Poly *quotient, Poly *remainder,
                   const Modulus &m) {
  const LONG da = degree(a), db = degree(b);
  Poly r = a;
  Poly q(static_cast<std::size_t>(da - db + 1));
  const LONG lead_inverse = m.inv(b.back());
  for (LONG i = da; i >= db; i--) {
    const LONG c = m.mul(r[static_cast<std::size_t>(i)], lead_inverse);
    q[static_cast<std::size_t>(i - db)] = c;
    if (c == 0) {
      continue;
    }
    LONG *row = r.data() + (i - db);
    for (LONG j = 0; j <= db; j++) {
      row[j] = m.sub(row[j], m.mul(b[static_cast<std::size_t>(j)], c));
    }
  }
  r.resize(static_cast<std::size_t>(db));
  trim(r);
  if (quotient != nullptr) {
    *quotient = std::move(q);
  }
  *remainder = std::move(r);
}

bool classical_division(LONG divisor_degree, LONG quotient_degree) {
  return divisor_degree < kAnyPrimeDivClassicalDegree || quotient_degree < kAnyPrimeDivClassicalDegree;
}

}  // namespace

Poly inverse_series(std::span<const LONG> f, LONG n, const Modulus &m) {
  Poly g{m.inv(f[0])};
  for (LONG have = 1; have < n;) {
    const LONG next = std::min(2 * have, n);
    // f·g = 1 + x^have·e mod x^next, so g·(2 − f·g) = g − x^have·g·e.
    Poly correction = multiply_truncated(f, g, next, m);
    for (LONG &c : correction) {
      c = m.neg(c);
    }
    correction.resize(std::max<std::size_t>(correction.size(), 1), 0);
    correction[0] = m.add(correction[0], 2);
    g = multiply_truncated(g, correction, next, m);
    have = next;
  }
  return g;
}

Divisor::Divisor(Poly b, LONG max_dividend_degree, const Modulus &m)
    : b_(std::move(b)), max_dividend_degree_(max_dividend_degree), m_(m) {
  const LONG db = degree(b_);
  const LONG dq = max_dividend_degree - db;
  if (classical_division(db, dq)) {
    return;
  }
  reversed_inverse_ = inverse_series(reversed(b_, dq + 1), dq + 1, m);
  quotient_products_ = std::make_unique<CyclicProducts>(pow2_ceil(2 * dq + 1), m);
  inverse_spectrum_ = quotient_products_->transform(reversed_inverse_);
  remainder_products_ = std::make_unique<CyclicProducts>(pow2_ceil(db), m);
  divisor_spectrum_ = remainder_products_->transform(fold(b_, remainder_products_->size(), m));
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
  if (reversed_inverse_.empty() || classical_division(db, dq)) {
    long_division(a, b_, quotient, remainder, m_);
    return;
  }
  // rev(q) = rev(a)·rev(b)^(−1) mod x^(dq + 1); the cyclic size of the
  // largest quotient is >= 2dq + 1, so nothing wraps onto those terms.
  const Poly top = reversed(a, dq + 1);
  Poly q = dq == max_dividend_degree_ - db
               ? quotient_products_->product(quotient_products_->transform(top), inverse_spectrum_, dq + 1)
               : multiply_truncated(top, reversed_inverse_, dq + 1, m_);
  q.resize(static_cast<std::size_t>(dq + 1), 0);
  std::reverse(q.begin(), q.end());
  // a − q·b has degree < db and N >= db: modulo x^N − 1 the remainder is the
  // folded a minus the cyclic product of the folded q and b.
  const LONG N = remainder_products_->size();
  const Poly qb = remainder_products_->product(remainder_products_->transform(fold(q, N, m_)),
                                               divisor_spectrum_, db);
  const Poly folded = fold(a, N, m_);
  Poly r(static_cast<std::size_t>(db));
  for (std::size_t j = 0; j < r.size(); j++) {
    r[j] = m_.sub(j < folded.size() ? folded[j] : 0, j < qb.size() ? qb[j] : 0);
  }
  trim(r);
  *remainder = std::move(r);
  if (quotient != nullptr) {
    *quotient = std::move(q);
  }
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

Poly linear_power_mod(LONG c, UINT64 e, const Divisor &f, const Modulus &m) {
  const Poly &F = f.polynomial();
  const LONG d = degree(F);
  const LONG lead_inverse = m.inv(F.back());
  Poly r = f.remainder(Poly{1});
  for (int bit = e == 0 ? -1 : 63 - __builtin_clzll(e); bit >= 0; bit--) {
    r = f.remainder(multiply(r, r, m));
    if ((e >> bit) & 1) {
      // r·(x + c), then one step of reduction by F.
      Poly s(r.size() + 1, 0);
      for (std::size_t i = 0; i < r.size(); i++) {
        s[i + 1] = r[i];
        s[i] = m.add(s[i], m.mul(r[i], c));
      }
      trim(s);
      if (degree(s) == d) {
        const LONG t = m.mul(s.back(), lead_inverse);
        for (LONG i = 0; i <= d; i++) {
          s[static_cast<std::size_t>(i)] = m.sub(s[static_cast<std::size_t>(i)], m.mul(F[static_cast<std::size_t>(i)], t));
        }
        trim(s);
      }
      r = std::move(s);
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
