// The any-prime arithmetic on the pool: the serial algorithms run with
// kernels that put their independent steps on the workers (the primes'
// transforms, the halves of large transforms, element-wise pieces, sibling
// products), so the words are those of the serial routines. The parallel
// equal-degree splitting: the two factors of a split are split at the same
// time; below kSplitParMaxSerialDegree the serial recursion finishes a
// factor. Each split draws its shifts from its own factor, so the factors,
// and the roots, are those of the serial splitting.
#include <algorithm>

#include "../anyprime/detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/parallel.h"

namespace graeffe {

namespace {

using anyprime_detail::FunctionRef;
using anyprime_detail::Modulus;
using anyprime_detail::Poly;

// Tasks of at least kAnyPrimeParMaxSerialSize transform points each, so
// that a task is worth its spawn.
void each_at_once(int count, LONG size, FunctionRef<void(int)> task) {
  if (static_cast<LONG>(count) * size <= kAnyPrimeParMaxSerialSize) {
    for (int i = 0; i < count; i++) task(i);
    return;
  }
  const LONG length = std::max<LONG>(1, kAnyPrimeParMaxSerialSize / size);
  for_ranges(count, length, [&](LONG first, LONG n) {
    for (LONG i = first; i < first + n; i++) task(static_cast<int>(i));
  });
}

void both_at_once(LONG size, FunctionRef<void()> first, FunctionRef<void()> second) {
  if (size <= kAnyPrimeParMaxSerialSize) {
    first();
    second();
    return;
  }
  run_both(first, second);
}

void forward_split(LONG n, LONG *A, TwiddleTable T, LONG nonzero) {
  lazy_forward_zero_padded_par(n, A, T, nonzero, kAnyPrimeSplitTransformSize);
}

void backward_split(LONG n, LONG *A, TwiddleTable T) {
  lazy_backward_par(n, A, T, true, kAnyPrimeSplitTransformSize);
}

void ranges_split(LONG n, FunctionRef<void(LONG, LONG)> body) { for_ranges(n, body); }

const anyprime_detail::ProductKernels kParallelProductKernels = {
    each_at_once, both_at_once, forward_split, backward_split, ranges_split};

void split_linear_factors_par(const Poly &g, const Modulus &m, Poly *roots,
                              const Poly *half_power = nullptr) {
  if (anyprime_detail::degree(g) <= kSplitParMaxSerialDegree) {
    anyprime_detail::split_linear_factors(g, m, roots, half_power);
    return;
  }
  Poly factor, cofactor, more;
  anyprime_detail::split_once(g, m, &factor, &cofactor, half_power);
  run_both([&] { split_linear_factors_par(factor, m, roots); },
           [&] { split_linear_factors_par(cofactor, m, &more); });
  roots->insert(roots->end(), more.begin(), more.end());
}

}  // namespace

std::vector<LONG> roots_by_splitting_par(std::span<const LONG> f, LONG p) {
  const Modulus m(p, kParallelProductKernels);
  if (f.size() < 2 || f.back() == 0) {
    return roots_by_splitting(f, p);  // its message for a constant or unnormalised f
  }
  Poly half_power;
  const Poly g = anyprime_detail::split_part(
      anyprime_detail::make_monic(Poly(f.begin(), f.end()), m), m, &half_power);
  Poly roots;
  split_linear_factors_par(g, m, &roots, &half_power);
  std::sort(roots.begin(), roots.end());
  return roots;
}

std::vector<LONG> poly_multiply_par(std::span<const LONG> a, std::span<const LONG> b, LONG p) {
  return anyprime_detail::multiply(a, b, Modulus(p, kParallelProductKernels));
}

PartialGcd partial_extended_gcd_par(std::span<const LONG> a, std::span<const LONG> b,
                                    LONG degree_bound, LONG p) {
  return anyprime_detail::partial_gcd(a, b, degree_bound, Modulus(p, kParallelProductKernels));
}

PolyDivision poly_divide_par(std::span<const LONG> a, std::span<const LONG> b, LONG p) {
  return anyprime_detail::divide(a, b, Modulus(p, kParallelProductKernels));
}

std::vector<LONG> roots_by_evaluation_par(std::span<const LONG> f, LONG p) {
  return anyprime_detail::roots_by_evaluation(f, Modulus(p, kParallelProductKernels));
}

std::vector<LONG> multipoint_evaluate_par(std::span<const LONG> f, std::span<const LONG> points,
                                          LONG p) {
  std::vector<LONG> values(points.size());
  anyprime_detail::evaluate(Poly(f.begin(), f.end()), points, values.data(),
                            Modulus(p, kParallelProductKernels));
  return values;
}

MultipointValues multipoint_evaluate_with_product_par(std::span<const LONG> f,
                                                      std::span<const LONG> points, LONG p) {
  MultipointValues out;
  out.values.resize(points.size());
  anyprime_detail::evaluate(Poly(f.begin(), f.end()), points, out.values.data(),
                            Modulus(p, kParallelProductKernels), &out.product);
  return out;
}

}  // namespace graeffe
