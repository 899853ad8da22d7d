// The multiplicities of known roots: the exponent of (x − r) in f, the
// largest m with (x − r)^m | f, read by divisions and evaluations alone (so
// exact in every characteristic, m divisible by p included).
//
// With q = (x − r)^m·h, h(r) != 0: q′(r) = h(r) != 0 when m = 1 and 0 when
// m >= 2 (in every characteristic), so one evaluation of q′ at the roots of
// q separates the simple ones, and the others are the roots of
// q / ∏ (x − r), each once less; the evaluation's product tree gives that
// product. From q_0 = f, level k holds the roots of multiplicity above k and
// q_k; a q_k of degree equal to their count is their product (each simple).
// Each level costs an evaluation and a division, so after
// kMultiplicityDivisionLevels levels the rest goes to the square-free
// decomposition of q_k, whose cost does not grow with the multiplicities.
#include <algorithm>
#include <stdexcept>

#include "detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/classic/field.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/find_roots.h"

namespace graeffe::api_detail {

namespace {

using Poly = std::vector<LONG>;

// The any-prime routines, serial or on the calling pool (the same words).
struct Arithmetic {
  bool parallel;
  LONG p;

  Poly evaluate(const Poly &f, std::span<const LONG> points) const {
    return parallel ? multipoint_evaluate_par(f, points, p) : multipoint_evaluate(f, points, p);
  }
  MultipointValues evaluate_with_product(const Poly &f, std::span<const LONG> points) const {
    return parallel ? multipoint_evaluate_with_product_par(f, points, p)
                    : multipoint_evaluate_with_product(f, points, p);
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

// The multiplicities of the roots (all of f's) into multiplicities, each
// preset to 1, level by level.
void fill_multiplicities(std::span<const LONG> f, std::span<const LONG> roots,
                         const Arithmetic &arith, std::vector<LONG> &multiplicities) {
  const LONG p = arith.p;
  // left: the roots (indices) of q, each of multiplicity m − level >= 1 in q.
  std::vector<std::size_t> left(roots.size());
  for (std::size_t i = 0; i < left.size(); i++) {
    left[i] = i;
  }
  Poly q(f.begin(), f.end());
  for (LONG level = 0; !left.empty(); level++) {
    std::vector<LONG> points(left.size());
    for (std::size_t i = 0; i < left.size(); i++) {
      points[i] = roots[left[i]];
    }
    if (static_cast<LONG>(q.size()) - 1 == static_cast<LONG>(left.size())) {
      // q = c·∏ (x − r): every root left is simple in q.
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
    // A root of q is simple in q exactly where q′ does not vanish; the
    // others are the roots of q / ∏ (x − r).
    const MultipointValues slopes = arith.evaluate_with_product(derivative_of(q, p), points);
    std::vector<std::size_t> repeated;
    for (std::size_t i = 0; i < left.size(); i++) {
      if (slopes.values[i] == 0) {
        repeated.push_back(left[i]);
      } else {
        multiplicities[left[i]] = level + 1;
      }
    }
    if (!repeated.empty()) {
      q = arith.exact_quotient(q, slopes.product);
    }
    left = std::move(repeated);
  }
}

}  // namespace

std::vector<LONG> root_multiplicities(std::span<const LONG> f, std::span<const LONG> roots, LONG p,
                                      const Exec &ex) {
  std::vector<LONG> multiplicities(roots.size(), 1);
  fill_multiplicities(f, roots, Arithmetic{ex.parallel(), p}, multiplicities);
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
