// Sparse interpolation end to end: a random polynomial with T terms in n
// variables of degree below D in each, its values at the powers of a
// primitive element ω (through the Kronecker substitution x_k = x^(D^k)),
// the terms recovered from 2T values and checked on one more, compared with
// the original, and the time of each phase; then the same from the 2T values
// alone with the bound terms = T (the caller knows f has at most T terms).
//
// usage: sparse_interpolation [T [n [D [workers]]]]   (default 1000 3 100 1)
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "graeffe/find_roots.h"
#include "graeffe/sparse.h"

namespace {

using graeffe::LONG;

constexpr LONG kPrime = 0x5700000000000001LL;  // 87·2^56 + 1

// The whole argument as a decimal integer, or false.
bool parse(const char *text, LONG *value) {
  const char *end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, *value);
  return error == std::errc() && stop == end;
}

std::string monomial(LONG coefficient, const std::vector<LONG> &exponents) {
  std::string out = std::to_string(coefficient);
  for (std::size_t k = 0; k < exponents.size(); ++k) {
    if (exponents[k] != 0) out += "*x" + std::to_string(k) + "^" + std::to_string(exponents[k]);
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  LONG args[4] = {1000, 3, 100, 1};  // T, n, D, workers
  if (argc > 5) {
    std::fprintf(stderr, "usage: sparse_interpolation [T [n [D [workers]]]]\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    if (!parse(argv[i], &args[i - 1]) || args[i - 1] < 1) {
      std::fprintf(stderr, "argument %d (\"%s\") must be a positive integer\n", i, argv[i]);
      return 2;
    }
  }
  const LONG T = args[0], D = args[2];
  if (args[1] > 64 || args[3] > graeffe::kFindRootsMaxWorkers) {
    std::fprintf(stderr, "n must be at most 64 and workers at most %d\n",
                 graeffe::kFindRootsMaxWorkers);
    return 2;
  }
  const int n = static_cast<int>(args[1]);
  LONG monomials = 1;  // D^n, once validated
  try {
    graeffe::kronecker_validate(D, n, kPrime);
    for (int k = 0; k < n; ++k) monomials *= D;
    if (T > monomials || T > graeffe::kFindRootsMaxDegree) {
      throw std::invalid_argument("T = " + std::to_string(T) +
                                  " is above D^n = " + std::to_string(monomials) + " or " +
                                  std::to_string(graeffe::kFindRootsMaxDegree));
    }
  } catch (const std::invalid_argument &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  const LONG omega = graeffe::getprimelem64s(kPrime);
  std::printf("p = %lld, omega = %lld\n", kPrime, omega);
  std::printf("f: %lld terms in %d variables, degree below %lld in each; x_k = x^(%lld^k)\n", T, n,
              D, D);

  // T distinct monomials (their Kronecker exponents) and non-zero
  // coefficients, from a fixed seed.
  std::mt19937_64 gen(1);
  std::set<LONG> exponents;
  while (static_cast<LONG>(exponents.size()) < T) {
    exponents.insert(static_cast<LONG>(gen() % static_cast<graeffe::UINT64>(monomials)));
  }
  std::vector<graeffe::SparseTerm> f;
  for (const LONG e : exponents) {
    f.push_back({e, 1 + static_cast<LONG>(gen() % static_cast<graeffe::UINT64>(kPrime - 1))});
  }
  for (std::size_t i = 0; i < f.size() && i < 3; ++i) {
    std::printf(
        "  %s\n",
        monomial(f[i].coefficient, graeffe::kronecker_decode(f[i].exponent, D, n, kPrime)).c_str());
  }

  try {
    // f(ω^j) for j <= 2T: 2T values and one to check the result on.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<LONG> values = graeffe::sparse_values(f, kPrime, omega, 2 * T + 1);
    const double value_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    graeffe::SparseInterpolationOptions options;
    options.workers = static_cast<int>(args[3]);
    const std::span<const LONG> all(values);
    options.check_values = all.subspan(static_cast<std::size_t>(2 * T));
    const graeffe::SparseInterpolationResult r = graeffe::sparse_interpolate(
        all.first(static_cast<std::size_t>(2 * T)), kPrime, omega, options);
    std::printf("values f(omega^j), j < %lld = %.3f s\n", 2 * T + 1, value_seconds);
    std::printf("recurrence (Berlekamp-Massey) = %.3f s\n", r.seconds.recurrence);
    std::printf("roots (find_roots) = %.3f s\n", r.seconds.roots);
    std::printf("exponents (discrete logarithms) = %.3f s\n", r.seconds.logarithms);
    std::printf("coefficients (transposed Vandermonde) = %.3f s\n", r.seconds.coefficients);
    std::printf("check on f(omega^%lld) = %.3f s\n", 2 * T, r.seconds.check);
    if (r.terms != f) {
      std::printf("recovered %zu terms: NOT the terms of f\n", r.terms.size());
      return 1;
    }
    std::printf("recovered %zu terms: all equal to those of f\n", r.terms.size());

    // Without the check value a recurrence of degree T could hide more terms;
    // the caller's bound rules that out.
    graeffe::SparseInterpolationOptions bounded;
    bounded.workers = options.workers;
    bounded.terms = T;
    const graeffe::SparseInterpolationResult b = graeffe::sparse_interpolate(
        all.first(static_cast<std::size_t>(2 * T)), kPrime, omega, bounded);
    std::printf("with the bound terms = %lld, from the %lld values alone = %.3f s\n", T, 2 * T,
                b.seconds.recurrence + b.seconds.roots + b.seconds.logarithms +
                    b.seconds.coefficients);
    if (b.terms != f) {
      std::printf("recovered %zu terms with the bound: NOT the terms of f\n", b.terms.size());
      return 1;
    }
    std::printf("recovered %zu terms with the bound: all equal to those of f\n", b.terms.size());
  } catch (const std::invalid_argument &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
