// Square-free parts and the square-free decomposition modulo p.
//
// Write f = ∏_m g_m^m, the g_m square-free and pairwise coprime. Over Z/pZ
// the derivative kills the exponents divisible by p: gcd(f, f′) =
// ∏_(p∤m) g_m^(m−1) · ∏_(p|m) g_m^m. Yun's sequence b_1 = f / gcd(f, f′),
// d_1 = f′/gcd(f, f′) − b_1′, a_i = gcd(b_i, d_i), b_(i+1) = b_i / a_i,
// d_(i+1) = d_i / a_i − b_(i+1)′ then gives a_i = ∏ g_m over the m with
// p ∤ m and m ≡ i (mod p) (d_i = b_i·Σ (m − i)·g_m′/g_m, and a square-free
// g_m has g_m′ coprime to it), so it ends by i = p − 1. What it leaves,
// f / ∏_i a_i^i = ∏ g_m^(p·⌊m/p⌋), is a p-th power h^p; since c^p = c in
// Z/pZ, h(x^p) = h^p, so h is read off the coefficients of x^(pk), and its
// decomposition, its multiplicities times p, completes that of f. The sum of
// the degrees of the b_i is deg f, so a stage costs O(M(d) log d) however
// large the multiplicities.
#include <stdexcept>

#include "detail.h"
#include "graeffe/anyprime.h"

namespace graeffe {

namespace anyprime_detail {

namespace {

// a / b for b dividing a (b monic: the remainder must vanish).
Poly exact_quotient(const Poly &a, const Poly &b, const Modulus &m) {
  if (degree(b) == 0 || a.empty()) {
    return a;
  }
  Poly quotient, rest;
  divide(a, b, &quotient, &rest, m);
  if (!rest.empty()) {
    throw std::logic_error("square-free decomposition: a division that must be exact is not");
  }
  return quotient;
}

// f^e, e >= 1, by repeated squaring.
Poly power(const Poly &f, LONG e, const Modulus &m) {
  Poly result{1};
  for (int bit = 63 - __builtin_clzll(static_cast<UINT64>(e)); bit >= 0; bit--) {
    result = multiply(result, result, m);
    if ((e >> bit) & 1) {
      result = multiply(result, f, m);
    }
  }
  return result;
}

// h with h(x^p) = w, w a polynomial in x^p (coefficients fixed by Frobenius).
Poly pth_root(const Poly &w, LONG p) {
  Poly h(static_cast<std::size_t>(degree(w) / p) + 1);
  for (std::size_t i = 0; i < w.size(); i++) {
    if (i % static_cast<std::size_t>(p) == 0) {
      h[i / static_cast<std::size_t>(p)] = w[i];
    } else if (w[i] != 0) {
      throw std::logic_error("square-free decomposition: the remaining factor is not a p-th power");
    }
  }
  return h;
}

}  // namespace

}  // namespace anyprime_detail

std::vector<LONG> poly_squarefree_part(std::span<const LONG> f, LONG p) {
  return anyprime_detail::squarefree_part(f, anyprime_detail::Modulus(p));
}

std::vector<SquarefreeFactor> poly_squarefree_decomposition(std::span<const LONG> f, LONG p) {
  using namespace anyprime_detail;
  const Modulus m(p);
  std::vector<SquarefreeFactor> parts;
  Poly q = monic_copy(f, m);
  // Each stage decomposes q = the p^stage-th root of what the earlier ones left.
  for (LONG scale = 1; degree(q) >= 1; scale *= p) {
    const Poly dq = derivative(q, m);
    if (dq.empty()) {  // q = h(x^p): nothing but p-th powers
      q = pth_root(q, p);
      continue;
    }
    const Poly common = gcd(q, dq, m);
    Poly b = exact_quotient(q, common, m);
    Poly d = subtract(exact_quotient(dq, common, m), derivative(b, m), m);
    const std::size_t first_part = parts.size();
    for (LONG i = 1; degree(b) >= 1; i++) {
      const Poly a = d.empty() ? b : gcd(b, d, m);
      if (degree(a) >= 1) {
        parts.push_back({a, i * scale});
        b = exact_quotient(b, a, m);
        d = exact_quotient(d, a, m);
      }
      d = subtract(d, derivative(b, m), m);
    }
    // A p-th power is left only where some exponent reaches p: then it is
    // q / ∏ a_i^i over this stage's parts.
    if (degree(q) < p) {
      break;
    }
    Poly found{1};
    for (std::size_t k = first_part; k < parts.size(); k++) {
      found = multiply(found, power(parts[k].factor, parts[k].multiplicity / scale, m), m);
    }
    q = pth_root(exact_quotient(q, found, m), p);
  }
  return parts;
}

}  // namespace graeffe
