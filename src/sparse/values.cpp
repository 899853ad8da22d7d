// The values f(ω^j), j < n, of a sparse f in O(M(n) log n): they are the
// coefficients of the power series Σ_i c_i/(1 − b_i z) = N(z)/Λ̃(z),
// b_i = ω^(e_i), Λ̃ = ∏(1 − b_i z), deg N < t. Both come from one product
// tree of the pairs (c_i, 1 − b_i z), combined as fractions; the series
// quotient comes from one polynomial division by the reversal
// z^t·Λ̃(1/z) = Λ: for u = q·Λ with deg u = m = n + t − 1 and
// z^m·u(1/z) = N, z^(n−1)·q(1/z) = N/Λ̃ mod z^n.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "graeffe/anyprime.h"
#include "graeffe/find_roots.h"
#include "graeffe/sparse.h"
#include "sparse_detail.h"

namespace graeffe {

namespace {

using Poly = std::vector<LONG>;
using sparse_detail::trim;

struct Fraction {
  Poly numerator, denominator;
};

Poly add(Poly a, const Poly &b, LONG p) {
  if (a.size() < b.size()) a.resize(b.size(), 0);
  for (std::size_t i = 0; i < b.size(); ++i) a[i] = add64s(a[i], b[i], p);
  trim(a);
  return a;
}

// Σ_{i in [begin, end)} c_i/(1 − b_i z) as one fraction.
Fraction sum_of_fractions(const std::vector<LONG> &b, const std::vector<LONG> &c, std::size_t begin,
                          std::size_t end, LONG p) {
  if (end - begin == 1) {
    return {{c[begin]}, {1, neg64s(b[begin], p)}};
  }
  const std::size_t middle = begin + (end - begin) / 2;
  const Fraction left = sum_of_fractions(b, c, begin, middle, p);
  const Fraction right = sum_of_fractions(b, c, middle, end, p);
  return {add(poly_multiply(left.numerator, right.denominator, p),
              poly_multiply(right.numerator, left.denominator, p), p),
          poly_multiply(left.denominator, right.denominator, p)};
}

}  // namespace

std::vector<LONG> sparse_values(std::span<const SparseTerm> terms, LONG p, LONG omega, LONG count) {
  validateprime64s(p);
  if (omega < 1 || omega >= p || count < 0) {
    throw std::invalid_argument("sparse_values: omega = " + std::to_string(omega) +
                                " must be in [1, p) and the count " + std::to_string(count) +
                                " at least 0");
  }
  std::vector<LONG> b, c;
  for (const SparseTerm &term : terms) {
    const LONG coefficient = sparse_detail::reduce(term.coefficient, p);
    if (term.exponent < 0) {
      throw std::invalid_argument("sparse_values: exponent " + std::to_string(term.exponent) +
                                  " is negative");
    }
    if (coefficient == 0) continue;
    b.push_back(powmod64s(omega, term.exponent, static_cast<UINT64>(p)));
    c.push_back(coefficient);
  }
  std::vector<LONG> values(static_cast<std::size_t>(count), 0);
  if (b.empty() || count == 0) return values;
  const Fraction sum = sum_of_fractions(b, c, 0, b.size(), p);
  const std::size_t t = sum.denominator.size() - 1;  // Λ̃(0) = 1, deg Λ̃ = t
  Poly u(static_cast<std::size_t>(count) + t, 0);    // deg u = count + t − 1
  std::copy(sum.numerator.begin(), sum.numerator.end(),
            u.end() - static_cast<std::ptrdiff_t>(sum.numerator.size()));
  std::reverse(u.begin() + static_cast<std::ptrdiff_t>(u.size() - sum.numerator.size()), u.end());
  trim(u);
  const Poly lambda(sum.denominator.rbegin(), sum.denominator.rend());
  const Poly quotient = poly_divide(u, lambda, p).quotient;
  // values[j] = coefficient count − 1 − j of the quotient.
  for (std::size_t k = 0; k < quotient.size(); ++k)
    values[static_cast<std::size_t>(count) - 1 - k] = quotient[k];
  return values;
}

}  // namespace graeffe
