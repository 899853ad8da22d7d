// The parallel equal-degree splitting: the two factors of a split are split
// at the same time; below kSplitParMaxSerialDegree the serial recursion
// finishes a factor. Each split draws its shifts from its own factor, so the
// factors, and the roots, are those of the serial splitting.
#include <algorithm>

#include "../anyprime/detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/parallel.h"

namespace graeffe {

namespace {

using anyprime_detail::Modulus;
using anyprime_detail::Poly;

void split_linear_factors_par(const Poly &g, const Modulus &m, Poly *roots) {
  if (anyprime_detail::degree(g) <= kSplitParMaxSerialDegree) {
    anyprime_detail::split_linear_factors(g, m, roots);
    return;
  }
  Poly factor, cofactor, more;
  anyprime_detail::split_once(g, m, &factor, &cofactor);
  run_both([&] { split_linear_factors_par(factor, m, roots); },
           [&] { split_linear_factors_par(cofactor, m, &more); });
  roots->insert(roots->end(), more.begin(), more.end());
}

}  // namespace

std::vector<LONG> roots_by_splitting_par(std::span<const LONG> f, LONG p) {
  const Modulus m(p);
  if (f.size() < 2 || f.back() == 0) {
    return roots_by_splitting(f, p);  // its message for a constant or unnormalised f
  }
  const Poly g = anyprime_detail::split_part(anyprime_detail::make_monic(Poly(f.begin(), f.end()), m), m);
  Poly roots;
  split_linear_factors_par(g, m, &roots);
  std::sort(roots.begin(), roots.end());
  return roots;
}

}  // namespace graeffe
