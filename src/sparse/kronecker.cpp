// The Kronecker substitution x_k = x^(D^k): exponent vectors with components
// below D as the digits of one exponent in base D.
#include <stdexcept>
#include <string>
#include <vector>

#include "graeffe/find_roots.h"
#include "graeffe/sparse.h"
#include "sparse_detail.h"

namespace graeffe {

// Packs a vector of exponents into one integer, with component 0 as the lowest digit, and unpacks
// it again. The point function supplies matching powers of x, so a monomial evaluated there equals
// x raised to the packed exponent modulo p. Encoding, decoding and point building all run this
// bound check first.
void kronecker_validate(LONG degree_bound, int variables, LONG p) {
  validateprime64s(p);
  if (degree_bound < 1 || variables < 1) {
    throw std::invalid_argument(
        "Kronecker substitution: the degree bound D = " + std::to_string(degree_bound) +
        " and the variable count n = " + std::to_string(variables) + " must be at least 1");
  }
  // D^n <= p − 1, without overflow: multiply while the product stays below.
  LONG power = 1;
  for (int k = 0; k < variables; ++k) {
    // With p = 101 and D = 10, two variables pass (power reaches 100 = p − 1), while a third
    // throws because 100 > 100 / 10.
    if (power > (p - 1) / degree_bound) {
      throw std::invalid_argument("Kronecker substitution: D^n = " + std::to_string(degree_bound) +
                                  "^" + std::to_string(variables) +
                                  " is above p − 1, so the exponents would not stay distinct");
    }
    power *= degree_bound;
  }
}

LONG kronecker_encode(std::span<const LONG> exponents, LONG degree_bound, LONG p) {
  kronecker_validate(degree_bound, static_cast<int>(exponents.size()), p);
  LONG e = 0;
  // Horner's rule from the last component down: D = 10 and {3, 4} give 4, then 43. The bound check
  // keeps e below D^n, so it cannot overflow.
  for (std::size_t k = exponents.size(); k-- > 0;) {
    if (exponents[k] < 0 || exponents[k] >= degree_bound) {
      throw std::invalid_argument(
          "Kronecker substitution: exponent " + std::to_string(exponents[k]) + " of variable " +
          std::to_string(k) + " is outside [0, D = " + std::to_string(degree_bound) + ")");
    }
    e = e * degree_bound + exponents[k];
  }
  return e;
}

std::vector<LONG> kronecker_decode(LONG exponent, LONG degree_bound, int variables, LONG p) {
  kronecker_validate(degree_bound, variables, p);
  std::vector<LONG> out(static_cast<std::size_t>(variables));
  LONG rest = exponent;
  for (LONG &e : out) {
    e = rest % degree_bound;
    rest /= degree_bound;
  }
  // A non-zero rest means more than n digits: 143 with D = 10, n = 2 leaves 1. The sign needs its
  // own test, since −5 leaves rest 0 and digit −5.
  if (exponent < 0 || rest != 0) {
    throw std::invalid_argument("Kronecker substitution: exponent " + std::to_string(exponent) +
                                " is outside [0, D^n)");
  }
  return out;
}

std::vector<LONG> kronecker_point(LONG x, LONG degree_bound, int variables, LONG p) {
  kronecker_validate(degree_bound, variables, p);
  std::vector<LONG> point(static_cast<std::size_t>(variables));
  x = sparse_detail::reduce(x, p);
  for (LONG &coordinate : point) {
    coordinate = x;
    // Raising the previous coordinate to D turns x^(D^k) into x^(D^(k+1)): x = 2, D = 10, p = 101
    // gives 2, then 14.
    x = powmod64s(x, degree_bound, static_cast<UINT64>(p));
  }
  return point;
}

}  // namespace graeffe
