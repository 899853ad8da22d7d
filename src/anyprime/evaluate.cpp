// Multipoint evaluation: the product tree of the linear factors x − x_i over
// blocks of points, then the tree of remainders, f mod (product of a node)
// from the root down, so that each leaf block is left with a polynomial of
// degree below its size to evaluate by Horner's rule. f(x_i) = (f mod
// (x − x_i))(x_i) at every level, since each node divides its parent.
#include <algorithm>

#include "detail.h"
#include "graeffe/anyprime.h"

namespace graeffe {

namespace anyprime_detail {

namespace {

LONG horner(const Poly &f, LONG x, const Modulus &m) {
  LONG value = 0;
  for (std::size_t i = f.size(); i-- > 0;) {
    value = m.add(m.mul(value, x), f[i]);
  }
  return value;
}

// ∏(x − x_i) over the points, multiplied out one factor at a time.
Poly linear_product(std::span<const LONG> points, const Modulus &m) {
  Poly L{1};
  for (const LONG x : points) {
    L.push_back(0);
    for (std::size_t i = L.size() - 1; i > 0; i--) {
      L[i] = m.sub(L[i - 1], m.mul(L[i], x));
    }
    L[0] = m.neg(m.mul(L[0], x));
  }
  return L;
}

class RemainderTree {
 public:
  RemainderTree(std::span<const LONG> points, const Modulus &m) : points_(points), m_(m) {
    const std::size_t leaves = (points.size() + kEvaluateLeafPoints - 1) / kEvaluateLeafPoints;
    levels_.emplace_back(leaves);
    m.kernels->each(static_cast<int>(leaves), kEvaluateLeafPoints, [&](int i) {
      const std::size_t j = static_cast<std::size_t>(i);
      levels_[0][j] = linear_product(leaf_points(j), m);
    });
    // The nodes of a level are independent products.
    for (LONG size = 2 * kEvaluateLeafPoints; levels_.back().size() > 1; size *= 2) {
      const std::vector<Poly> &below = levels_.back();
      std::vector<Poly> above((below.size() + 1) / 2);
      m.kernels->each(static_cast<int>(above.size()), size, [&](int i) {
        m.checkpoint(4 * transform_work(size));
        const std::size_t j = 2 * static_cast<std::size_t>(i);
        above[j / 2] = j + 1 < below.size() ? multiply(below[j], below[j + 1], m) : below[j];
      });
      levels_.push_back(std::move(above));
    }
  }

  void evaluate(const Poly &f, LONG *values) const {
    descend(levels_.size() - 1, 0, reduce(f, levels_.back()[0]), values);
  }
  // ∏(x − x_i) over every point: the root of the tree.
  const Poly &product() const { return levels_.back()[0]; }

 private:
  std::span<const LONG> leaf_points(std::size_t j) const {
    const std::size_t start = j * kEvaluateLeafPoints;
    return points_.subspan(start, std::min<std::size_t>(kEvaluateLeafPoints, points_.size() - start));
  }

  Poly reduce(const Poly &r, const Poly &node) const {
    if (degree(r) < degree(node)) {
      return r;
    }
    Poly rest;
    divide(r, node, nullptr, &rest, m_);
    return rest;
  }

  // r = f mod the product of node j at this level.
  void descend(std::size_t level, std::size_t j, const Poly &r, LONG *values) const {
    m_.checkpoint(level == 0 ? kEvaluateLeafPoints * static_cast<LONG>(r.size())
                             : 8 * transform_work(static_cast<LONG>(r.size())));
    if (level == 0) {
      const std::span<const LONG> points = leaf_points(j);
      LONG *out = values + j * kEvaluateLeafPoints;
      for (std::size_t i = 0; i < points.size(); i++) {
        out[i] = horner(r, points[i], m_);
      }
      return;
    }
    const std::vector<Poly> &below = levels_[level - 1];
    const auto child = [&](std::size_t i) { descend(level - 1, i, reduce(r, below[i]), values); };
    // A node without a sibling is its own parent one level up.
    if (2 * j + 1 < below.size()) {
      m_.kernels->both(pow2_at_least(static_cast<LONG>(r.size())), [&] { child(2 * j); },
                       [&] { child(2 * j + 1); });
    } else {
      child(2 * j);
    }
  }

  std::span<const LONG> points_;
  const Modulus &m_;
  std::vector<std::vector<Poly>> levels_;  // levels_[0]: the leaf blocks
};

}  // namespace

void evaluate(const Poly &f, std::span<const LONG> points, LONG *values, const Modulus &m,
              Poly *product) {
  if (static_cast<LONG>(points.size()) <= kEvaluateLeafPoints) {
    for (std::size_t i = 0; i < points.size(); i++) {
      values[i] = horner(f, points[i], m);
    }
    if (product != nullptr) {
      *product = linear_product(points, m);
    }
    return;
  }
  const RemainderTree tree(points, m);
  tree.evaluate(f, values);
  if (product != nullptr) {
    *product = tree.product();
  }
}

Poly multipoint_evaluate(std::span<const LONG> f, std::span<const LONG> points, const Modulus &m) {
  Poly values(points.size());
  evaluate(Poly(f.begin(), f.end()), points, values.data(), m);
  return values;
}

}  // namespace anyprime_detail

std::vector<LONG> multipoint_evaluate(std::span<const LONG> f, std::span<const LONG> points, LONG p) {
  return anyprime_detail::multipoint_evaluate(f, points, anyprime_detail::Modulus(p));
}

MultipointValues multipoint_evaluate_with_product(std::span<const LONG> f,
                                                  std::span<const LONG> points, LONG p) {
  MultipointValues out;
  out.values.resize(points.size());
  anyprime_detail::evaluate(anyprime_detail::Poly(f.begin(), f.end()), points, out.values.data(),
                            anyprime_detail::Modulus(p), &out.product);
  return out;
}

}  // namespace graeffe
