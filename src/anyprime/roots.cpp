// Roots modulo any odd prime. x^p − x is the product of x − c over every c in
// Z/pZ, so g = gcd(f, x^p − x) is the product of the distinct linear factors
// of f. For a in Z/pZ, each root r of g makes (r + a)^((p−1)/2) one of 0, 1,
// −1, and 1 for about half of them, independently enough over random a:
// gcd(g, (x + a)^((p−1)/2) − 1) splits g into two proper factors with
// probability about 1/2, and the splitting recurses on both (equal-degree
// splitting for degree one). Likewise, for ℓ dividing p − 1,
// (r + a)^((p−1)/ℓ) is 0 or one of the ℓ-th roots of unity, about evenly, so
// one power sorts the roots into ℓ classes (split_order chooses ℓ): by
// gcds, or, for the larger factors, from the classes' power sums
// (power_sums.cpp).
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"

namespace graeffe {

namespace anyprime_detail {

namespace {

// The splitting's shifts: a splitmix64 sequence seeded by the polynomial.
class ShiftGenerator {
 public:
  explicit ShiftGenerator(const Poly &g) : state_(0x243f6a8885a308d3ULL ^ g.size()) {
    for (std::size_t i = 0; i < std::min<std::size_t>(g.size(), 4); i++) {
      state_ = state_ * 0x9e3779b97f4a7c15ULL + static_cast<UINT64>(g[i]);
    }
  }
  LONG draw(LONG p) {
    state_ += 0x9e3779b97f4a7c15ULL;
    UINT64 z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<LONG>((z ^ (z >> 31)) % static_cast<UINT64>(p));
  }

 private:
  UINT64 state_;
};

// The divisor for reductions of products of two remainders modulo g.
Divisor square_divisor(const Poly &g, const Modulus &m) { return Divisor(g, 2 * degree(g) - 2, m); }

// Wall seconds since it was made (realtime), for the report lines.
class Stopwatch {
 public:
  double seconds() const { return realtime() - start_; }

 private:
  double start_ = realtime();
};

}  // namespace

Poly split_part(const Poly &f, const Modulus &m, Poly *half_power) {
  // x^p = x·(x^((p−1)/2))^2: the half power is on the way to x^p.
  const Stopwatch power_time;
  // The largest products of the splitting are those of remainders mod f.
  if (degree(f) >= kAnyPrimePowerTransformDegree) make_product_tables(2 * degree(f) - 1, m);
  const Divisor divisor = square_divisor(f, m);
  Poly h = linear_power_mod(0, static_cast<UINT64>(m.p - 1) / 2, divisor, m);
  const Poly xp = times_linear_mod(divisor.remainder(multiply(h, h, m)), 0, f, m);
  if (m.reporting()) {
    report("splitting: x^p mod f, degree %lld, time %.3f s\n", degree(f), power_time.seconds());
  }
  const Stopwatch gcd_time;
  Poly g = gcd(f, subtract(xp, Poly{0, 1}, m), m);
  if (m.reporting()) {
    report("splitting: gcd(f, x^p - x), degree %lld: %lld distinct roots, time %.3f s\n",
           degree(f), degree(g), gcd_time.seconds());
  }
  if (half_power != nullptr) {
    if (degree(g) == degree(f)) {
      *half_power = std::move(h);
    } else {
      divide(h, g, nullptr, half_power, m);
    }
  }
  return g;
}

namespace {

// The order of the splitting's powers: a prime divisor ℓ of p − 1, so that
// the ℓ-th roots of unity sort the roots r of g by (r + a)^((p−1)/ℓ) into ℓ
// classes at once. A power costs about 2.8 gcds of its degree (p near 2^61)
// and the classes after the first are found by gcds of the shrinking rest
// (degrees d, (1 − 1/ℓ)d, …): per level of the recursion P + G·(ℓ + 1)/2,
// over log2 ℓ halvings, least for ℓ = 5 (2.4 against 3.8 for ℓ = 2), then
// ℓ = 3 or 7 (2.8), 2 where p − 1 has no other small factor. Measured on
// (x − 1)…(x − 10^5) modulo 2^61 − 1, one core: 14.7 s with ℓ = 2, 11.6 s
// with 3, 9.6 s with 5, 9.6–10.1 s with 7.
int split_order(LONG p) {
  for (const int ell : {5, 3, 7}) {
    if ((p - 1) % ell == 0) return ell;
  }
  return 2;
}

// The ℓ-th roots of unity 1, ω, …, ω^(ℓ−1), ℓ a prime dividing p − 1:
// ω = z^((p−1)/ℓ) for the least z that is not an ℓ-th power.
Poly roots_of_unity(int ell, const Modulus &m) {
  const auto power = [&m](LONG x, LONG e) { return powmodP64s(x, e, static_cast<UINT64>(m.p), m.R); };
  LONG omega = 1;
  for (LONG z = 2; omega == 1; z++) {
    omega = power(z, (m.p - 1) / ell);
  }
  Poly units{1};
  for (int i = 1; i < ell; i++) {
    units.push_back(m.mul(units.back(), omega));
  }
  return units;
}

// The classes of the roots of g by the value of h (= (x + a)^((p−1)/ℓ) mod
// g) at them, ℓ-th roots of unity: gcd(rest, h − ζ) for each unit ζ but the
// last, rest = g without the classes found, and the last class (with the root
// −a, where h vanishes) the rest itself. Appends the proper factors of g
// among them to factors; true when there are two or more.
bool split_by_power(const Poly &g, Poly h, std::span<const LONG> units, const Modulus &m,
                    std::vector<Poly> *factors) {
  Poly rest = g;
  std::vector<Poly> found;
  for (std::size_t i = 0; i + 1 < units.size() && degree(rest) >= 1; i++) {
    if (degree(h) >= degree(rest)) {
      Poly reduced;
      divide(h, rest, nullptr, &reduced, m);
      h = std::move(reduced);
    }
    Poly factor = gcd(rest, subtract(h, Poly{units[i]}, m), m);
    if (degree(factor) < 1) continue;
    if (degree(factor) == degree(rest)) {
      rest = Poly{1};  // every root left is in this class
      found.push_back(std::move(factor));
      break;
    }
    Poly quotient, remainder;
    divide(rest, factor, &quotient, &remainder, m);
    rest = std::move(quotient);
    found.push_back(std::move(factor));
  }
  if (degree(rest) >= 1) found.push_back(std::move(rest));
  if (found.size() < 2) return false;
  for (Poly &f : found) factors->push_back(std::move(f));
  return true;
}

// A square root of the quadratic residue a (Tonelli–Shanks): with
// p − 1 = 2^v·q, q odd, and z a non-residue, x = a^((q+1)/2) has
// x^2 = a·t for t = a^q in the subgroup of order 2^v, and powers of
// z^q correct t to 1 one bit of its order at a time.
LONG square_root(LONG a, const Modulus &m) {
  if (a == 0) {
    return 0;
  }
  const LONG p = m.p;
  const int v = m.two_adicity;
  const LONG q = (p - 1) >> v;
  const auto power = [&m](LONG x, LONG e) { return powmodP64s(x, e, static_cast<UINT64>(m.p), m.R); };
  LONG x = power(a, (q + 1) / 2), t = power(a, q);
  if (t == 1) {
    return x;
  }
  LONG z = 2;
  while (power(z, (p - 1) / 2) != p - 1) {
    z++;
  }
  LONG c = power(z, q);
  for (int order = v; t != 1;) {
    // The least i with t^(2^i) = 1; then b = c^(2^(order − i − 1)).
    int i = 0;
    for (LONG s = t; s != 1; s = m.mul(s, s)) {
      i++;
    }
    LONG b = c;
    for (int j = 0; j < order - i - 1; j++) {
      b = m.mul(b, b);
    }
    x = m.mul(x, b);
    c = m.mul(b, b);
    t = m.mul(t, c);
    order = i;
  }
  return x;
}

}  // namespace

std::vector<Poly> split_once(const Poly &g, const Modulus &m, const Poly *half_power,
                             LONG reported_degree) {
  const Stopwatch time;
  int powers = 0;
  double power_seconds = 0;
  std::vector<Poly> factors;
  const auto reported = [&] {
    if (m.reporting() && degree(g) >= reported_degree) {
      std::string parts;
      for (const Poly &f : factors) parts += (parts.empty() ? "" : " + ") + std::to_string(degree(f));
      report("splitting: degree %lld into %s, %d power%s, time %.3f s (powers %.3f s)\n", degree(g),
             parts.c_str(), powers, powers == 1 ? "" : "s", time.seconds(), power_seconds);
    }
  };
  // From the cut-over on the splits go by power sums (while ℓ·deg g < p, so
  // that the classes' sizes can be read off their traces); where g(−a) = 0
  // or the power sums fail, by gcds.
  const Divisor *divisor_of_g = nullptr;
  const auto split_by = [&](const Poly &h, std::span<const LONG> units) {
    if (degree(g) >= m.power_sum_split_degree &&
        static_cast<LONG>(units.size()) * degree(g) < m.p) {
      const PowerSumSplit split = split_by_power_sums(g, h, units, divisor_of_g, m, &factors);
      if (split == PowerSumSplit::kSplit) return true;
      if (split == PowerSumSplit::kNone) return false;
    }
    return split_by_power(g, h, units, m, &factors);
  };
  if (half_power != nullptr) {
    powers++;
    const LONG units[2] = {1, m.p - 1};
    if (split_by(*half_power, units)) {
      reported();
      return factors;
    }
  }
  const int ell = split_order(m.p);
  const Poly units = roots_of_unity(ell, m);
  const Divisor divisor = square_divisor(g, m);
  divisor_of_g = &divisor;
  ShiftGenerator shifts(g);
  for (;;) {
    powers++;
    const Stopwatch power_time;
    Poly h = linear_power_mod(shifts.draw(m.p), static_cast<UINT64>(m.p - 1) / ell, divisor, m);
    power_seconds += power_time.seconds();
    if (split_by(h, units)) {
      reported();
      return factors;
    }
  }
}

void split_linear_factors(const Poly &g, const Modulus &m, Poly *roots, const Poly *half_power,
                          LONG reported_degree) {
  const LONG d = degree(g);
  if (d <= 0) {
    return;
  }
  if (d == 1) {
    roots->push_back(m.neg(g[0]));
    return;
  }
  if (d == 2) {
    // x^2 + b·x + c with two distinct roots (−b ± √(b^2 − 4c))/2.
    const LONG b = g[1], root = square_root(m.sub(m.mul(b, b), m.mul(4 % m.p, g[0])), m);
    const LONG half = (m.p + 1) / 2;
    roots->push_back(m.mul(m.sub(root, b), half));
    roots->push_back(m.mul(m.sub(m.neg(root), b), half));
    return;
  }
  for (const Poly &factor : split_once(g, m, half_power, reported_degree)) {
    split_linear_factors(factor, m, roots, nullptr, reported_degree);
  }
}

Poly derivative(const Poly &f, const Modulus &m) {
  Poly d(f.size() > 1 ? f.size() - 1 : 0);
  for (std::size_t i = 1; i < f.size(); i++) {
    d[i - 1] = m.mul(f[i], static_cast<LONG>(i % static_cast<UINT64>(m.p)));
  }
  trim(d);
  return d;
}

Poly monic_copy(std::span<const LONG> f, const Modulus &m) {
  if (f.size() < 2 || f.back() == 0) {
    throw std::invalid_argument("the polynomial must have degree >= 1 and no zero leading coefficient");
  }
  return make_monic(Poly(f.begin(), f.end()), m);
}

Poly roots_by_evaluation(std::span<const LONG> f, const Modulus &m) {
  const LONG p = m.p;
  const Stopwatch time;
  const Poly g = monic_copy(f, m);
  const LONG block = std::max<LONG>(degree(g) + 1, 64);
  Poly points, values, roots;
  for (LONG start = 0; start < p; start += block) {
    const LONG count = std::min(block, p - start);
    points.resize(static_cast<std::size_t>(count));
    values.resize(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; i++) {
      points[static_cast<std::size_t>(i)] = start + i;
    }
    evaluate(g, points, values.data(), m);
    for (LONG i = 0; i < count; i++) {
      if (values[static_cast<std::size_t>(i)] == 0) {
        roots.push_back(start + i);
      }
    }
    if (m.reporting()) {
      report("evaluation: degree %lld at %lld of %lld points, %lld roots, time %.3f s\n", degree(g),
             start + count, p, static_cast<LONG>(roots.size()), time.seconds());
    }
  }
  return roots;
}

// The splits reported: those of factors of at least 1/kReportedSplitShare of
// the degree split (about twice that many lines), and at least this degree.
constexpr LONG kReportedSplitShare = 16;
constexpr LONG kLeastReportedSplitDegree = 256;

Poly roots_by_splitting(std::span<const LONG> f, const Modulus &m, SplitLinearFactors split) {
  const Stopwatch time;
  Poly half_power;
  const Poly g = split_part(monic_copy(f, m), m, &half_power);
  Poly roots;
  split(g, m, &roots, &half_power,
        std::max(degree(g) / kReportedSplitShare, kLeastReportedSplitDegree));
  std::sort(roots.begin(), roots.end());
  if (m.reporting()) {
    report("splitting: %lld roots, time %.3f s\n", static_cast<LONG>(roots.size()), time.seconds());
  }
  return roots;
}

Poly squarefree_part(std::span<const LONG> f, const Modulus &m) {
  const Poly g = monic_copy(f, m);
  const Poly common = gcd(g, derivative(g, m), m);
  Poly quotient, rest;
  divide(g, common, &quotient, &rest, m);
  return quotient;
}

LONG count_distinct_roots(std::span<const LONG> f, const Modulus &m) {
  return degree(split_part(monic_copy(f, m), m));
}

}  // namespace anyprime_detail

std::vector<LONG> roots_by_splitting(std::span<const LONG> f, LONG p) {
  return anyprime_detail::roots_by_splitting(f, anyprime_detail::Modulus(p));
}

std::vector<LONG> roots_by_evaluation(std::span<const LONG> f, LONG p) {
  return anyprime_detail::roots_by_evaluation(f, anyprime_detail::Modulus(p));
}

namespace {

// The fit's serial peak times the growth, in bytes (see kSplittingPeakFit).
LONG peak_bytes(LONG d, LONG p, const AnyPrimePeakFit &fit, double growth) {
  const LONG n = pow2_at_least(std::max<LONG>(2 * d - 1, 1));
  const double primes = anyprime_detail::transform_prime_count(n, p, 2);
  const double words =
      (fit.per_coefficient + fit.per_coefficient_per_prime * primes) *
          static_cast<double>(std::max<LONG>(d, 0) + 1) +
      fit.per_point_per_prime * primes * static_cast<double>(n);
  return 8 * static_cast<LONG>(std::min(growth, kMostParallelPeakRatio) * words);
}

}  // namespace

LONG roots_by_splitting_bytes(LONG d, LONG p, int workers) {
  return peak_bytes(d, p, kSplittingPeakFit,
                    1.0 + kSplittingGrowth * std::sqrt(static_cast<double>(std::max(workers, 1) - 1)));
}

LONG roots_by_evaluation_bytes(LONG d, LONG p, int workers) {
  return peak_bytes(d, p, kEvaluationPeakFit,
                    1.0 + kEvaluationGrowth * std::sqrt(static_cast<double>(std::max(workers, 1) - 1)));
}

LONG count_distinct_roots_bytes(LONG d, LONG p) { return peak_bytes(d, p, kSplittingPeakFit, 1.0); }

LONG count_distinct_roots(std::span<const LONG> f, LONG p) {
  return anyprime_detail::count_distinct_roots(f, anyprime_detail::Modulus(p));
}

}  // namespace graeffe
