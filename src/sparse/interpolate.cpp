// sparse_interpolate: recurrence, roots, logarithms, coefficients, check.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "graeffe/anyprime.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/find_roots.h"
#include "graeffe/sparse.h"
#include "sparse_detail.h"

namespace graeffe {

namespace sparse_detail {

void validate_workers(int workers) {
  if (workers < 1 || workers > kFindRootsMaxWorkers) {
    throw std::invalid_argument("workers must be from 1 to " +
                                std::to_string(kFindRootsMaxWorkers) + ", got " +
                                std::to_string(workers));
  }
}

void validate_memory(LONG T) {
  const double bytes = static_cast<double>(T) * kSparseWordsPerTerm * sizeof(LONG);
  const double machine =
      static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
  if (bytes > machine) {
    char message[200];
    std::snprintf(message, sizeof message,
                  "sparse_interpolate: T = %lld terms need about %.1f GiB (%lld words a term), "
                  "more than the %.1f GiB of this machine",
                  T, bytes / (1 << 30), static_cast<LONG>(kSparseWordsPerTerm),
                  machine / (1 << 30));
    throw std::invalid_argument(message);
  }
}

}  // namespace sparse_detail

namespace {

using Poly = std::vector<LONG>;
using sparse_detail::reduce;
using sparse_detail::trim;

// The fewest points a block of a parallel evaluation gets.
constexpr std::size_t kMinPointsPerBlock = 1024;

// Wall seconds since construction.
class Stopwatch {
 public:
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// x_i^(−1) for non-zero x_i by one inversion: prefix products forward, the
// inverse of the whole product carried back.
void invert_all(std::vector<LONG> &x, LONG p, recint R) {
  if (x.empty()) return;
  std::vector<LONG> prefix(x.size());
  LONG product = 1;
  for (std::size_t i = 0; i < x.size(); ++i) {
    prefix[i] = product;
    product = mulrec64s(product, x[i], R);
  }
  LONG inverse = modinv64s(product, p);
  for (std::size_t i = x.size(); i-- > 0;) {
    const LONG xi = x[i];
    x[i] = mulrec64s(inverse, prefix[i], R);
    inverse = mulrec64s(inverse, xi, R);
  }
}

// Runs task(i) for i < count at the same time on the pool.
template <class Task>
void for_each_task(std::size_t count, const Task &task) {
  TaskGroup tasks;
  for (std::size_t i = 0; i < count; ++i) tasks.spawn([&task, i] { task(i); });
  tasks.sync();
}

// ∏ (x − x_i) over the points by a product tree, on the pool.
Poly linear_product(std::span<const LONG> points, LONG p) {
  if (points.size() == 1) return {neg64s(points[0], p), 1};
  const std::size_t half = points.size() / 2;
  return poly_multiply_par(linear_product(points.first(half), p),
                           linear_product(points.subspan(half), p), p);
}

// A multipoint evaluation: serial, or its parallel form inside a pool (the
// same values).
using Evaluation = std::vector<LONG> (*)(std::span<const LONG>, std::span<const LONG>, LONG);

// values[k][i] = polynomials[k](points[i]) for polynomials of degree below
// the number of points. On several workers the points are cut into 2^L
// blocks, about one per worker: the top L levels of the remainder tree
// (block products multiplied up, then each polynomial reduced modulo the
// products on the way down) run node by node at the same time, and each
// (polynomial, block) pair finishes as a multipoint evaluation of its own.
// A full-size evaluation would walk the whole tree on one worker.
void evaluate_at_roots(const std::vector<const Poly *> &polynomials, std::span<const LONG> points,
                       const std::vector<LONG *> &values, LONG p, int workers) {
  const std::size_t n = points.size();
  std::size_t blocks = 1;
  int levels = 0;
  while (blocks < static_cast<std::size_t>(workers) && n / (2 * blocks) >= kMinPointsPerBlock) {
    blocks *= 2;
    ++levels;
  }
  const auto block_points = [&](std::size_t j) {
    return points.subspan(n * j / blocks, n * (j + 1) / blocks - n * j / blocks);
  };
  const std::size_t count = polynomials.size();
  // remainders[k·blocks_at_level + j]: polynomial k modulo node j of the level.
  std::vector<Poly> remainders(count);
  for (std::size_t k = 0; k < count; ++k) remainders[k] = *polynomials[k];
  // Pair i = k·blocks + j: polynomial k on block j.
  const auto finish_pair = [&](Evaluation evaluate, std::size_t i) {
    const std::size_t k = i / blocks, j = i % blocks;
    if (remainders[i].empty()) return;  // the values stay 0
    const std::vector<LONG> v = evaluate(remainders[i], block_points(j), p);
    std::copy(v.begin(), v.end(), values[k] + n * j / blocks);
  };
  if (levels == 0) {
    // One block: on this thread alone, no task spawned (a task outside a
    // pool would start the scheduler's default one).
    for (std::size_t i = 0; i < count; ++i) finish_pair(multipoint_evaluate, i);
    return;
  }
  run_with_workers(workers, [&] {
    // products[l][j]: the product over blocks j·2^l … (j + 1)·2^l − 1; the
    // root (all the points) is not needed: every degree is below n already.
    std::vector<std::vector<Poly>> products(static_cast<std::size_t>(levels));
    products[0].resize(blocks);
    for_each_task(blocks, [&](std::size_t j) {
      products[0][j] = linear_product(block_points(j), p);
    });
    for (std::size_t l = 1; l < products.size(); ++l) {
      products[l].resize(blocks >> l);
      for_each_task(products[l].size(), [&](std::size_t j) {
        products[l][j] = poly_multiply_par(products[l - 1][2 * j], products[l - 1][2 * j + 1], p);
      });
    }
    for (std::size_t l = products.size(); l-- > 0;) {
      const std::size_t nodes = products[l].size();
      std::vector<Poly> below(count * nodes);
      for_each_task(count * nodes, [&](std::size_t i) {
        const std::size_t k = i / nodes, j = i % nodes;
        const Poly &above = remainders[k * (nodes / 2) + j / 2];
        if (!above.empty()) below[i] = poly_divide_par(above, products[l][j], p).remainder;
      });
      remainders = std::move(below);
      products[l].clear();
      products[l].shrink_to_fit();
    }
    for_each_task(count * blocks, [&](std::size_t i) { finish_pair(multipoint_evaluate_par, i); });
  });
}

// c_i = Ñ(b_i)/Λ′(b_i) (see sparse.h) for the roots b_i of Λ (degree t,
// Λ(0) != 0) and the values a_0 … a_(t−1).
std::vector<LONG> transposed_vandermonde(const Poly &lambda, std::span<const LONG> a,
                                         const std::vector<LONG> &roots, LONG p, int workers,
                                         recint R) {
  const std::size_t t = lambda.size() - 1;
  Poly head(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(t));
  trim(head);
  const Poly reversed_lambda(lambda.rbegin(), lambda.rend());  // Λ̃, Λ̃(0) = 1
  Poly numerator;
  on_workers(workers, [&] {
    numerator = (workers > 1 ? poly_multiply_par : poly_multiply)(head, reversed_lambda, p);
  });
  numerator.resize(t, 0);  // N = (Σ a_j z^j)·Λ̃ mod z^t, as t coefficients
  std::reverse(numerator.begin(), numerator.end());  // Ñ = z^(t−1)·N(1/z)
  trim(numerator);
  Poly derivative(t);
  for (std::size_t i = 1; i <= t; ++i) {
    derivative[i - 1] = mulrec64s(lambda[i], static_cast<LONG>(i % static_cast<std::size_t>(p)), R);
  }
  trim(derivative);
  std::vector<LONG> at_roots(t), slopes(t);
  evaluate_at_roots({&numerator, &derivative}, roots, {at_roots.data(), slopes.data()}, p, workers);
  invert_all(slopes, p, R);  // Λ′(b_i) != 0: the roots are distinct
  for (std::size_t i = 0; i < t; ++i) at_roots[i] = mulrec64s(at_roots[i], slopes[i], R);
  return at_roots;
}

// Whether Σ_i c_i·b_i^(2T+j) = check[j] for every j.
bool reproduces(const std::vector<LONG> &roots, const std::vector<LONG> &coefficients, LONG first,
                std::span<const LONG> check, LONG p, recint R) {
  std::vector<LONG> sums(check.size(), 0);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    LONG term = mulrec64s(coefficients[i], powmodP64s(roots[i], first, p, R), R);
    for (LONG &sum : sums) {
      sum = add64s(sum, term, p);
      term = mulrec64s(term, roots[i], R);
    }
  }
  for (std::size_t j = 0; j < check.size(); ++j) {
    if (sums[j] != reduce(check[j], p)) return false;
  }
  return true;
}

std::string more_terms(LONG T) {
  return ", so f has more than T = " + std::to_string(T) + " terms";
}

}  // namespace

SparseInterpolationResult sparse_interpolate(std::span<const LONG> values, LONG p, LONG omega,
                                             const SparseInterpolationOptions &options) {
  validateprime64s(p);
  sparse_detail::validate_workers(options.workers);
  if (values.empty() || values.size() % 2 != 0) {
    throw std::invalid_argument(
        "sparse_interpolate needs 2T >= 2 values f(omega^j)" +
        std::string(values.empty() ? "" : ": the count of values must be even") + ", got " +
        std::to_string(values.size()));
  }
  omega = reduce(omega, p);  // as the values are
  const LONG T = static_cast<LONG>(values.size() / 2);
  if (options.terms < 0 || options.terms > T) {
    throw std::invalid_argument("sparse_interpolate: a bound of terms = " +
                                std::to_string(options.terms) + " needs 2·terms <= " +
                                std::to_string(values.size()) + " values, and terms >= 0");
  }
  sparse_detail::validate_primitive(omega, p, prime_factors(p - 1));
  sparse_detail::validate_memory(T);
  const recint R = recip1(static_cast<UINT64>(p));
  std::vector<LONG> a(values.size());
  std::transform(values.begin(), values.end(), a.begin(), [p](LONG x) { return reduce(x, p); });

  SparseInterpolationResult result;
  Stopwatch phase;
  LinearRecurrence recurrence = sparse_detail::berlekamp_massey(a, p, options.workers);
  result.seconds.recurrence = phase.seconds();
  const Poly &lambda = recurrence.polynomial;
  const LONG t = static_cast<LONG>(lambda.size()) - 1;
  if (!recurrence.generates) {
    throw std::invalid_argument("sparse_interpolate: no linear recurrence of degree <= T = " +
                                std::to_string(T) + " generates the values" + more_terms(T));
  }
  if (lambda[0] == 0) {
    throw std::invalid_argument(
        "sparse_interpolate: the recurrence of the values has the root 0, which no power of "
        "omega is" +
        more_terms(T));
  }
  if (options.terms > 0 && t > options.terms) {
    throw std::invalid_argument("sparse_interpolate: the recurrence of the values has degree " +
                                std::to_string(t) + ", above the bound terms = " +
                                std::to_string(options.terms) + more_terms(options.terms));
  }
  // A recurrence of degree T is what 2T values of more than T terms give
  // too: accepted on the caller's bound or on further values only.
  if (t == T && options.terms == 0 && options.check_values.empty()) {
    throw std::invalid_argument(
        "sparse_interpolate: the recurrence reaches degree T = " + std::to_string(T) +
        ", the most 2T values can show: a polynomial with more than T terms gives one of this "
        "degree too, so f may have more than T terms (give more values, check values, or the "
        "bound terms = T if f is known to have at most T terms)");
  }

  phase = Stopwatch();
  FindRootsOptions root_options;
  root_options.workers = options.workers;
  std::vector<LONG> roots =
      t == 0 ? std::vector<LONG>{} : find_roots(lambda, p, root_options).roots;
  result.seconds.roots = phase.seconds();
  if (static_cast<LONG>(roots.size()) != t) {
    throw std::invalid_argument("sparse_interpolate: the recurrence of degree " +
                                std::to_string(t) + " has " + std::to_string(roots.size()) +
                                " distinct roots in Z/pZ, not " + std::to_string(t) +
                                more_terms(T));
  }

  phase = Stopwatch();
  std::vector<LONG> exponents(roots.size());
  sparse_detail::discrete_log_into(roots, p, omega, options.workers, exponents);
  result.seconds.logarithms = phase.seconds();

  phase = Stopwatch();
  const std::vector<LONG> coefficients =
      t == 0 ? std::vector<LONG>{}
             : transposed_vandermonde(lambda, a, roots, p, options.workers, R);
  result.seconds.coefficients = phase.seconds();

  if (!options.check_values.empty()) {
    phase = Stopwatch();
    if (!reproduces(roots, coefficients, 2 * T, options.check_values, p, R)) {
      throw std::invalid_argument(
          "sparse_interpolate: the terms found from the first 2T values do not reproduce the "
          "check values" +
          more_terms(T));
    }
    result.checked = true;
    result.seconds.check = phase.seconds();
  }

  result.terms.resize(roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) result.terms[i] = {exponents[i], coefficients[i]};
  std::sort(result.terms.begin(), result.terms.end(),
            [](const SparseTerm &x, const SparseTerm &y) { return x.exponent < y.exponent; });
  return result;
}

SparseInterpolationResult sparse_interpolate(const BlackBox &f, LONG term_bound, LONG p, LONG omega,
                                             const SparseInterpolationOptions &options) {
  validateprime64s(p);
  if (term_bound < 1 || term_bound > kFindRootsMaxDegree || options.check_points < 0 ||
      options.check_points > kFindRootsMaxDegree || options.terms < 0 ||
      options.terms > term_bound) {
    throw std::invalid_argument("sparse_interpolate: the term bound must be from 1 to " +
                                std::to_string(kFindRootsMaxDegree) + " (got " +
                                std::to_string(term_bound) + ") and the check points from 0 to " +
                                std::to_string(kFindRootsMaxDegree) + " (got " +
                                std::to_string(options.check_points) + "), the bound terms from 0 "
                                "to the term bound (got " + std::to_string(options.terms) + ")");
  }
  omega = reduce(omega, p);
  sparse_detail::validate_primitive(omega, p, prime_factors(p - 1));
  sparse_detail::validate_memory(term_bound);
  const recint R = recip1(static_cast<UINT64>(p));
  Stopwatch phase;
  std::vector<LONG> values(static_cast<std::size_t>(2 * term_bound + options.check_points));
  LONG x = 1;
  for (LONG &value : values) {
    value = reduce(f(x), p);
    x = mulrec64s(x, omega, R);
  }
  const double evaluation_seconds = phase.seconds();
  SparseInterpolationOptions values_options = options;
  const std::span<const LONG> all(values);
  values_options.check_values = all.subspan(static_cast<std::size_t>(2 * term_bound));
  SparseInterpolationResult result = sparse_interpolate(
      all.first(static_cast<std::size_t>(2 * term_bound)), p, omega, values_options);
  result.seconds.values = evaluation_seconds;
  return result;
}

}  // namespace graeffe
