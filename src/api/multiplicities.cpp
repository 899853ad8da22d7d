// The multiplicities of known roots: the exponent of (x − r) in f, the
// largest m with (x − r)^m | f, read by divisions and evaluations alone (so
// exact in every characteristic, m divisible by p included).
//
// With f = (x − r)^m·h, h(r) != 0: f′(r) = h(r) != 0 when m = 1 and 0 when
// m >= 2, so one evaluation of f′ at the roots separates the simple ones.
// Then for the set A of roots left, each of multiplicity above k in the
// quotient q_k = f / ∏_(j<=k) S_(A_j) (S_A = ∏_(r in A) (x − r)),
// q_(k+1) = q_k / S_A and its values at A tell which have multiplicity
// exactly k + 1; a q_k of degree |A| is S_A itself. Each level costs a
// division and an evaluation, so after kMultiplicityDivisionLevels levels the
// rest goes to the square-free decomposition of q_k, whose cost does not grow
// with the multiplicities.
#include <algorithm>
#include <stdexcept>

#include "detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/field.h"
#include "graeffe/find_roots.h"
#include "graeffe/parallel.h"

namespace graeffe::api_detail {

namespace {

using Poly = std::vector<LONG>;

// The any-prime routines, serial or on the calling pool (the same words).
struct Arithmetic {
  bool parallel;
  LONG p;

  Poly multiply(const Poly &a, const Poly &b) const {
    return parallel ? poly_multiply_par(a, b, p) : poly_multiply(a, b, p);
  }
  Poly evaluate(const Poly &f, std::span<const LONG> points) const {
    return parallel ? multipoint_evaluate_par(f, points, p) : multipoint_evaluate(f, points, p);
  }
  // a / b, b monic and dividing a.
  Poly exact_quotient(const Poly &a, const Poly &b) const {
    PolyDivision q = parallel ? poly_divide_par(a, b, p) : poly_divide(a, b, p);
    if (!q.remainder.empty()) {
      throw std::runtime_error("multiplicities: a product of roots does not divide the polynomial");
    }
    return std::move(q.quotient);
  }
};

// ∏ (x − roots[i]), monic, by a balanced product tree.
Poly linear_factors_product(std::span<const LONG> roots, const Arithmetic &arith) {
  constexpr std::size_t kLeaf = 32;  // the classical product's range (kAnyPrimeMulClassicalDegree)
  if (roots.size() <= kLeaf) {
    const recint R = recip1(static_cast<UINT64>(arith.p));
    Poly s{1};
    for (const LONG r : roots) {
      s.push_back(1);
      for (std::size_t i = s.size() - 2; i > 0; i--) {
        s[i] = sub64s(s[i - 1], static_cast<LONG>(mulrec64(static_cast<UINT64>(s[i]),
                                                            static_cast<UINT64>(r), R)),
                      arith.p);
      }
      s[0] = neg64s(static_cast<LONG>(mulrec64(static_cast<UINT64>(s[0]), static_cast<UINT64>(r), R)),
                    arith.p);
    }
    return s;
  }
  const std::size_t half = roots.size() / 2;
  return arith.multiply(linear_factors_product(roots.first(half), arith),
                        linear_factors_product(roots.subspan(half), arith));
}

Poly derivative_of(std::span<const LONG> f, LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  Poly d(f.size() > 1 ? f.size() - 1 : 0);
  for (std::size_t i = 1; i < f.size(); i++) {
    d[i - 1] = static_cast<LONG>(
        mulrec64(static_cast<UINT64>(f[i]), static_cast<UINT64>(i % static_cast<UINT64>(p)), R));
  }
  while (!d.empty() && d.back() == 0) {
    d.pop_back();
  }
  return d;
}

// The roots at `at` (indices into roots) whose value is zero, and the others
// given multiplicity `level`.
std::vector<std::size_t> zeros_among(const Poly &values, const std::vector<std::size_t> &at,
                                     LONG level, std::vector<LONG> &multiplicities) {
  std::vector<std::size_t> zeros;
  for (std::size_t i = 0; i < at.size(); i++) {
    if (values[i] == 0) {
      zeros.push_back(at[i]);
    } else {
      multiplicities[at[i]] = level;
    }
  }
  return zeros;
}

std::vector<LONG> points_at(std::span<const LONG> roots, const std::vector<std::size_t> &at) {
  std::vector<LONG> points(at.size());
  for (std::size_t i = 0; i < at.size(); i++) {
    points[i] = roots[at[i]];
  }
  return points;
}

}  // namespace

std::vector<LONG> root_multiplicities(std::span<const LONG> f, std::span<const LONG> roots, LONG p,
                                      int workers) {
  const LONG d = static_cast<LONG>(f.size()) - 1;
  std::vector<LONG> multiplicities(roots.size(), 1);
  if (roots.empty() || d == static_cast<LONG>(roots.size())) {
    return multiplicities;  // f = c·∏ (x − r): all simple
  }
  on_workers(workers, [&] {
    const Arithmetic arith{workers > 1, p};
    std::vector<std::size_t> all(roots.size());
    for (std::size_t i = 0; i < all.size(); i++) {
      all[i] = i;
    }
    std::vector<std::size_t> left =
        zeros_among(arith.evaluate(derivative_of(f, p), roots), all, 1, multiplicities);
    if (left.empty()) {
      return;
    }
    // q = f / S_roots: the roots left, each of multiplicity m − 1 >= 1, and no other.
    Poly q = arith.exact_quotient(Poly(f.begin(), f.end()),
                                  linear_factors_product(roots, arith));
    for (LONG level = 1;; level++) {
      std::vector<LONG> points = points_at(roots, left);
      if (static_cast<LONG>(q.size()) - 1 == static_cast<LONG>(left.size())) {
        for (const std::size_t i : left) {
          multiplicities[i] = level + 1;
        }
        return;
      }
      if (level >= kMultiplicityDivisionLevels) {
        // Each root's exponent in q is the sum of the multiplicities of the
        // square-free parts it is a root of.
        std::vector<LONG> extra(left.size(), 0);
        for (const SquarefreeFactor &part : poly_squarefree_decomposition(q, p)) {
          const Poly values = arith.evaluate(part.factor, points);
          for (std::size_t i = 0; i < left.size(); i++) {
            extra[i] += values[i] == 0 ? part.multiplicity : 0;
          }
        }
        for (std::size_t i = 0; i < left.size(); i++) {
          multiplicities[left[i]] = level + extra[i];
        }
        return;
      }
      q = arith.exact_quotient(q, linear_factors_product(points, arith));
      left = zeros_among(arith.evaluate(q, points), left, level + 1, multiplicities);
      if (left.empty()) {
        return;
      }
    }
  });
  return multiplicities;
}

LONG multiplicity_of_one_mod_2(std::span<const LONG> f) {
  // Over Z/2Z, (x + 1)^(2^j) = x^(2^j) + 1, so for f = f_lo + x^h·f_hi (h a
  // power of two, deg f_lo < h): f(x + 1) = f_lo(x + 1) + (x^h + 1)·f_hi(x + 1).
  // Bottom up over h that is a[i] += a[i + h] in each block of 2h; the
  // exponent of x + 1 in f is that of x in f(x + 1).
  std::size_t n = 1;
  while (n < f.size()) {
    n *= 2;
  }
  std::vector<unsigned char> a(n, 0);
  for (std::size_t i = 0; i < f.size(); i++) {
    a[i] = static_cast<unsigned char>(f[i] & 1);
  }
  for (std::size_t h = 1; h < n; h *= 2) {
    for (std::size_t block = 0; block < n; block += 2 * h) {
      for (std::size_t i = block; i < block + h; i++) {
        a[i] ^= a[i + h];
      }
    }
  }
  LONG m = 0;
  while (static_cast<std::size_t>(m) < n && a[static_cast<std::size_t>(m)] == 0) {
    m++;
  }
  return m;
}

}  // namespace graeffe::api_detail
