// Berlekamp–Massey as a partial Euclid: with S(x) = Σ_{i<2T} a_(2T−1−i)·x^i,
// the remainder sequence of (x^(2T), S) stopped at the first remainder r of
// degree below T gives a cofactor t with t·S ≡ r (mod x^(2T)) and
// deg t <= T. The coefficient of x^(2T−1−i) in t·S is Σ_j t_j·a_(i+j), so t
// generates the sequence exactly when those vanish for deg t <= 2T−1−i, that
// is when deg r < deg t.
#include <stdexcept>
#include <string>
#include <vector>

#include "graeffe/anyprime.h"
#include "graeffe/classic/classical.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/sparse.h"
#include "sparse_detail.h"

namespace graeffe {

namespace {

void validate_even(std::span<const LONG> values) {
  if (values.size() % 2 != 0) {
    throw std::invalid_argument("Berlekamp–Massey needs an even number of values, got " +
                                std::to_string(values.size()));
  }
}

LONG degree(const std::vector<LONG> &f) { return static_cast<LONG>(f.size()) - 1; }

// Whether Σ_j Λ_j·a_(i+j) = 0 for every window of the values.
bool generates(std::span<const LONG> a, const std::vector<LONG> &lambda, LONG p) {
  const std::size_t L = lambda.size() - 1;
  for (std::size_t i = 0; i + L < a.size(); ++i) {
    LONG sum = 0;
    for (std::size_t j = 0; j <= L; ++j) {
      sum =
          add64s(sum,
                 static_cast<LONG>(mulmod64(static_cast<UINT64>(lambda[j]),
                                            static_cast<UINT64>(a[i + j]), static_cast<UINT64>(p))),
                 p);
    }
    if (sum != 0) return false;
  }
  return true;
}

LinearRecurrence classical(std::span<const LONG> values, LONG p) {
  const int m = static_cast<int>(values.size() / 2);
  std::vector<LONG> lambda(static_cast<std::size_t>(m) + 1),
      work(6 * static_cast<std::size_t>(m) + 3);
  const int L = BerlekampMassey64s(values.data(), static_cast<int>(values.size()), lambda.data(),
                                   work.data(), p);
  lambda.resize(static_cast<std::size_t>(L) + 1);
  LinearRecurrence out;
  out.generates = generates(values, lambda, p);
  out.polynomial = std::move(lambda);
  return out;
}

}  // namespace

namespace sparse_detail {

LinearRecurrence berlekamp_massey_fast(std::span<const LONG> values, LONG p, int workers) {
  validate_even(values);
  const LONG T = static_cast<LONG>(values.size() / 2);
  std::vector<LONG> reversed(values.rbegin(), values.rend());
  sparse_detail::trim(reversed);
  if (reversed.empty()) return {{1}, true};       // the zero sequence
  if (degree(reversed) < T) return {{1}, false};  // a_0 … a_(T−1) = 0, not all zero
  std::vector<LONG> power(static_cast<std::size_t>(2 * T) + 1, 0);
  power.back() = 1;
  PartialGcd euclid;
  on_workers(workers, [&] {
    euclid = (workers > 1 ? partial_extended_gcd_par : partial_extended_gcd)(power, reversed, T, p);
  });
  std::vector<LONG> &t = euclid.cofactor_b;
  const LONG inverse = modinv64s(t.back(), p);
  for (LONG &c : t)
    c = mulmod64(static_cast<UINT64>(c), static_cast<UINT64>(inverse), static_cast<UINT64>(p));
  LinearRecurrence out;
  out.generates = degree(euclid.remainder) < degree(t);
  out.polynomial = std::move(t);
  return out;
}

LinearRecurrence berlekamp_massey(std::span<const LONG> values, LONG p, int workers) {
  validate_even(values);
  if (values.empty()) return {{1}, true};
  if (static_cast<LONG>(values.size()) <= kFastBerlekampMasseyThreshold && values.back() != 0) {
    return classical(values, p);
  }
  return berlekamp_massey_fast(values, p, workers);
}

}  // namespace sparse_detail

LinearRecurrence berlekamp_massey_fast(std::span<const LONG> values, LONG p) {
  return sparse_detail::berlekamp_massey_fast(values, p, 1);
}

LinearRecurrence berlekamp_massey(std::span<const LONG> values, LONG p) {
  return sparse_detail::berlekamp_massey(values, p, 1);
}

}  // namespace graeffe
