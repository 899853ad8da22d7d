// The any-prime arithmetic on the pool: the serial algorithms run with
// kernels that put their independent steps on the workers (the primes'
// transforms, the halves of large transforms, element-wise pieces, sibling
// products), so the words are those of the serial routines. The parallel
// equal-degree splitting: the factors of a split are split at the same
// time; below kSplitParMaxSerialDegree the serial recursion finishes a
// factor. Each split draws its shifts from its own factor, so the factors,
// and the roots, are those of the serial splitting.
#include <algorithm>

#include <oneapi/tbb/task_arena.h>

#include "detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/classic/parallel.h"
#include "internal/ntt_engine.h"

namespace graeffe {

namespace {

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

// A transform above kAnyPrimeSplitTransformSize points full of data splits
// with four levels per sweep over memory: at 2^20 points and more a block
// outgrows the shared cache, and each sweep costs about as much as two
// levels' arithmetic. The words are those of the serial transform.
void forward_split(LONG n, LONG *A, TwiddleTable T, LONG nonzero) {
  if (n > kAnyPrimeSplitTransformSize && nonzero >= n) {
    const Exec exec = Exec::current();
    split_forward(exec, n, A, T, {transform_leaf(exec, n), true});
    return;
  }
  lazy_forward_zero_padded_par(n, A, T, nonzero, kAnyPrimeSplitTransformSize);
}

void backward_split(LONG n, LONG *A, TwiddleTable T) {
  if (n > kAnyPrimeSplitTransformSize) {
    const Exec exec = Exec::current();
    split_backward(exec, n, A, A, T, {transform_leaf(exec, n), true}, true);
    return;
  }
  lazy_backward_par(n, A, T, true, kAnyPrimeSplitTransformSize);
}

void ranges_split(LONG n, FunctionRef<void(LONG, LONG)> body) { for_ranges(n, body); }

const anyprime_detail::ProductKernels kParallelProductKernels = {
    each_at_once, both_at_once, forward_split, backward_split, ranges_split};

}  // namespace

namespace anyprime_detail {

const ProductKernels &parallel_product_kernels() { return kParallelProductKernels; }

void split_linear_factors_par(const Poly &g, const Modulus &m, Poly *roots,
                              const Poly *half_power, LONG reported_degree) {
  if (degree(g) <= kSplitParMaxSerialDegree) {
    split_linear_factors(g, m, roots, half_power, reported_degree);
    return;
  }
  // Isolated: while this split waits for its own pieces (the powers' and
  // gcds' transforms) its thread takes no other factor's split, which would
  // hold this one, on the critical path, until that whole subtree is done.
  std::vector<Poly> factors;
  tbb::this_task_arena::isolate([&] { factors = split_once(g, m, half_power, reported_degree); });
  std::vector<Poly> found(factors.size());
  TaskGroup tasks;
  for (std::size_t i = 1; i < factors.size(); i++) {
    tasks.spawn([&, i] { split_linear_factors_par(factors[i], m, &found[i], nullptr, reported_degree); });
  }
  split_linear_factors_par(factors[0], m, &found[0], nullptr, reported_degree);
  tasks.sync();
  for (const Poly &more : found) roots->insert(roots->end(), more.begin(), more.end());
}

}  // namespace anyprime_detail

std::vector<LONG> roots_by_splitting_par(std::span<const LONG> f, LONG p) {
  return anyprime_detail::roots_by_splitting(f, Modulus(p, kParallelProductKernels),
                                             anyprime_detail::split_linear_factors_par);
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
  return anyprime_detail::multipoint_evaluate(f, points, Modulus(p, kParallelProductKernels));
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
