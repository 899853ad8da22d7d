// The half-gcd. A step of Euclid's algorithm maps the pair (c, d) to
// (d, c − q·d), q = c div d; a run of steps is the 2×2 polynomial matrix
// M = (s_c t_c; s_d t_d) with M·(a, b) = (c, d), so its rows are the
// cofactors of the two current remainders.
//
// The quotients of a pair depend only on its leading coefficients: for
// a = a1·x^k + a0, b = b1·x^k + b0 (deg a0, b0 < k) and h = deg a1, the
// steps that take (a1, b1) to remainders of degrees >= ceil(h/2) > the next
// are also steps of (a, b), taking it to consecutive remainders with degrees
// >= k + ceil(h/2) > the next. half_gcd applies this twice on halves of the
// degree (Knuth, Schönhage; von zur Gathen–Gerhard §11.1), so the matrix of
// a pair of degree n costs O(M(n) log n).
#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "detail.h"
#include "graeffe/anyprime.h"
#include "internal/classical_division.h"

namespace graeffe {

namespace anyprime_detail {

namespace {

// The 2×2 matrix (x y; z w) = entries times the columns (u_k, v_k) =
// (columns[2k], columns[2k + 1]): out[2k] = x·u_k + y·v_k, out[2k + 1] =
// z·u_k + w·v_k. With transforms every entry and column is transformed once,
// all at the same time, and each result is one inverse transform of a sum of
// products, all at the same time too.
void matrix_times_columns(std::span<const Poly *const, 4> entries,
                          std::span<const Poly *const> columns, std::span<Poly> out,
                          const Modulus &m) {
  LONG smallest = degree(*columns[0]), length = 0;
  for (const Poly *f : entries) smallest = std::min(smallest, degree(*f));
  for (const Poly *f : columns) smallest = std::min(smallest, degree(*f));
  for (std::size_t j = 0; j < out.size(); j++) {
    const std::size_t row = j % 2, k = j / 2;
    for (std::size_t i = 0; i < 2; i++) {
      length = std::max<LONG>(
          length, static_cast<LONG>(entries[2 * row + i]->size() + columns[2 * k + i]->size()) - 1);
    }
  }
  const LONG classical_below =
      m.p < (LONG{1} << 32) ? kHalfGcdMatrixClassicalDegreeNarrow : kAnyPrimeMulClassicalDegree;
  if (smallest < classical_below) {
    // Each product classical or by transforms on its own sizes.
    m.kernels->each(static_cast<int>(out.size()), pow2_at_least(length), [&](int i) {
      const std::size_t j = static_cast<std::size_t>(i), row = j % 2, k = j / 2;
      out[j] = add(multiply(*entries[2 * row], *columns[2 * k], m),
                   multiply(*entries[2 * row + 1], *columns[2 * k + 1], m), m);
    });
    return;
  }
  const CyclicProducts products(CyclicProducts::ExactLength{length}, m, 2);
  std::vector<const Poly *> operands(entries.begin(), entries.end());
  operands.insert(operands.end(), columns.begin(), columns.end());
  std::vector<CyclicProducts::Spectrum> spectra(operands.size());
  m.kernels->each(static_cast<int>(operands.size()), products.size(), [&](int i) {
    const std::size_t j = static_cast<std::size_t>(i);
    spectra[j] = products.transform(*operands[j]);
  });
  const CyclicProducts::Spectrum *column_spectra = spectra.data() + 4;
  m.kernels->each(static_cast<int>(out.size()), products.size(), [&](int j) {
    const std::size_t row = static_cast<std::size_t>(j) % 2, k = static_cast<std::size_t>(j) / 2;
    out[static_cast<std::size_t>(j)] =
        products.product_sum(spectra[2 * row], column_spectra[2 * k], spectra[2 * row + 1],
                             column_spectra[2 * k + 1], length);
  });
}

struct StepMatrix {
  Poly m00{1}, m01, m10, m11{1};  // the identity

  // (c, d) = M·(a, b).
  void apply(Poly *a, Poly *b, const Modulus &m) const {
    const Poly *columns[2] = {a, b};
    Poly out[2];
    matrix_times_columns(entries(), columns, out, m);
    *a = std::move(out[0]);
    *b = std::move(out[1]);
  }
  // M = N·M, both columns at once.
  void precede_by(const StepMatrix &n, const Modulus &m) {
    const Poly *columns[4] = {&m00, &m10, &m01, &m11};
    Poly out[4];
    matrix_times_columns(n.entries(), columns, out, m);
    m00 = std::move(out[0]);
    m10 = std::move(out[1]);
    m01 = std::move(out[2]);
    m11 = std::move(out[3]);
  }
  std::array<const Poly *, 4> entries() const { return {&m00, &m01, &m10, &m11}; }
  // One Euclid step with quotient q: M = (0 1; 1 −q)·M, in place: the new
  // second row m_0j − q·m_1j is formed in the first row's words, then the
  // rows change places.
  void step(const Poly &q, const Modulus &m) {
    subtract_in_place(&m00, multiply(q, m10, m), m);
    subtract_in_place(&m01, multiply(q, m11, m), m);
    std::swap(m00, m10);
    std::swap(m01, m11);
  }

 private:
  // *c = *c − f, normalised.
  static void subtract_in_place(Poly *c, const Poly &f, const Modulus &m) {
    if (c->size() < f.size()) c->resize(f.size(), 0);
    for (std::size_t i = 0; i < f.size(); i++) (*c)[i] = m.sub((*c)[i], f[i]);
    trim(*c);
  }
};

// One Euclid step on (a, b), b non-zero, recorded in M when given.
void euclid_step(Poly *a, Poly *b, StepMatrix *M, const Modulus &m) {
  Poly q, r;
  divide(*a, *b, &q, &r, m);
  *a = std::move(*b);
  *b = std::move(r);
  if (M != nullptr) {
    M->step(q, m);
  }
}

// Euclid's steps on (a, b) while deg b >= target, for the base case's
// degrees (ints): each division in a's own words by the classical
// poldiv64s (quotient above, remainder below), which then become b.
void classical_reduce(Poly *a, Poly *b, LONG target, StepMatrix *M, const Modulus &m) {
  Poly q;
  while (degree(*b) >= target) {
    m.checkpoint(4 * degree(*a));
    const LONG da = degree(*a), db = degree(*b);
    if (da >= db) {
      poldiv64s_preinverted(a->data(), b->data(), static_cast<int>(da), static_cast<int>(db),
                            m.inv(b->back()), m.p);
      q.assign(a->begin() + db, a->end());
      a->resize(static_cast<std::size_t>(db));
      trim(*a);
    } else {
      q.clear();
    }
    std::swap(*a, *b);
    if (M != nullptr) M->step(q, m);
  }
}

StepMatrix half_gcd(Poly *a, Poly *b, const Modulus &m);

// The first k coefficients of f, normalised.
Poly low_part(const Poly &f, LONG k) {
  Poly low(f.begin(), f.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(f.size()), k));
  trim(low);
  return low;
}

// low + x^k·top, normalised, in low's words.
Poly add_shifted(Poly low, const Poly &top, LONG k, const Modulus &m) {
  low.resize(std::max(low.size(), static_cast<std::size_t>(k) + top.size()), 0);
  for (std::size_t i = 0; i < top.size(); i++) {
    LONG &c = low[static_cast<std::size_t>(k) + i];
    c = m.add(c, top[i]);
  }
  trim(low);
  return low;
}

// The matrix N of half_gcd on (a div x^k, b div x^k), applied to (a, b):
// N·(a, b) = x^k·N·(a div x^k, b div x^k) + N·(a mod x^k, b mod x^k), where
// the first term is the pair half_gcd leaves and the second has the degree
// of N plus k only. With M given, M = N·M at the same time as the
// application (both need N only: on the pool they run side by side).
StepMatrix reduce_top(Poly *a, Poly *b, LONG k, const Modulus &m, StepMatrix *M = nullptr) {
  Poly a_top = shift_down(*a, k), b_top = shift_down(*b, k);
  const StepMatrix N = half_gcd(&a_top, &b_top, m);
  Poly a_low = low_part(*a, k), b_low = low_part(*b, k);
  if (M == nullptr) {
    N.apply(&a_low, &b_low, m);
  } else {
    m.kernels->both(pow2_at_least(static_cast<LONG>(a->size())), [&] { N.apply(&a_low, &b_low, m); },
                    [&] { M->precede_by(N, m); });
  }
  *a = add_shifted(std::move(a_low), a_top, k, m);
  *b = add_shifted(std::move(b_low), b_top, k, m);
  return N;
}

// The matrix taking (a, b), deg a > deg b, to the consecutive remainders
// (c, d) with deg c >= ceil(deg a / 2) > deg d; (a, b) become (c, d).
StepMatrix half_gcd(Poly *a, Poly *b, const Modulus &m) {
  const LONG n = degree(*a);
  const LONG half = (n + 1) / 2;
  StepMatrix M;
  if (degree(*b) < half) {
    return M;
  }
  // This level's own products (its recursion checks in on its own).
  m.checkpoint(16 * transform_work(n));
  if (n <= kHalfGcdClassicalDegree) {
    classical_reduce(a, b, half, &M, m);
    return M;
  }
  // The top halves reduce (a, b) to degrees straddling half + ceil(⌊n/2⌋/2).
  M = reduce_top(a, b, half, m);
  if (degree(*b) < half) {
    return M;
  }
  euclid_step(a, b, &M, m);
  if (degree(*b) < half) {
    return M;
  }
  // deg a = l < half + ceil(n/4), so k = 2·half − l > 0, and the top parts of
  // degree 2(l − half) straddle k + (l − half) = half.
  const LONG k = 2 * half - degree(*a);
  reduce_top(a, b, k, m, &M);
  return M;
}

// Reduces (a, b), deg a >= deg b, to the consecutive remainders (c, d) of its
// sequence with deg c >= bound > deg d (c = a when deg b < bound already);
// the matrix of the steps goes to M when given.
void reduce_below(Poly *a, Poly *b, LONG bound, StepMatrix *M, const Modulus &m) {
  if (!b->empty() && degree(*b) >= bound && degree(*a) == degree(*b)) {
    euclid_step(a, b, M, m);
  }
  while (degree(*b) >= bound) {
    const LONG n = degree(*a);
    if (n <= kHalfGcdClassicalDegree) {
      classical_reduce(a, b, bound, M, m);
      return;
    }
    // From bound >= n/2 on, the top parts of degree 2(n − bound) straddle
    // exactly bound; below, a half-gcd of the whole halves the degree.
    reduce_top(a, b, std::max<LONG>(0, 2 * bound - n), m, M);
    if (degree(*b) >= bound) {
      euclid_step(a, b, M, m);
    }
  }
}

}  // namespace

Poly gcd(const Poly &a, const Poly &b, const Modulus &m) {
  Poly c = a, d = b;
  if (degree(c) < degree(d)) {
    std::swap(c, d);
  }
  if (c.empty()) {
    return {};
  }
  // Down to a constant remainder: a non-zero one means the gcd is 1.
  reduce_below(&c, &d, 1, nullptr, m);
  return d.empty() ? make_monic(std::move(c), m) : Poly{1};
}

PartialGcd partial_gcd(std::span<const LONG> a, std::span<const LONG> b, LONG degree_bound,
                       const Modulus &m) {
  const LONG da = static_cast<LONG>(a.size()) - 1, db = static_cast<LONG>(b.size()) - 1;
  if (da < db || degree_bound > da || degree_bound < 0) {
    throw std::invalid_argument(
        "partial_extended_gcd needs deg a >= deg b and 0 <= degree_bound <= deg a");
  }
  Poly c(a.begin(), a.end()), d(b.begin(), b.end());
  StepMatrix M;
  reduce_below(&c, &d, degree_bound, &M, m);
  return {std::move(d), std::move(M.m10), std::move(M.m11)};
}

}  // namespace anyprime_detail

PartialGcd partial_extended_gcd(std::span<const LONG> a, std::span<const LONG> b, LONG degree_bound,
                                LONG p) {
  return anyprime_detail::partial_gcd(a, b, degree_bound, anyprime_detail::Modulus(p));
}

std::vector<LONG> poly_gcd(std::span<const LONG> a, std::span<const LONG> b, LONG p) {
  return anyprime_detail::gcd(anyprime_detail::Poly(a.begin(), a.end()),
                              anyprime_detail::Poly(b.begin(), b.end()), anyprime_detail::Modulus(p));
}

}  // namespace graeffe
