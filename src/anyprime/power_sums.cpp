// The split of a fully split squarefree g by power sums, with no gcd. For
// h = (x + a)^((p−1)/ℓ) mod g, h(r) is an ℓ-th root of unity at every root r
// of g (when g(−a) is not 0), and the trace Tr(b) = Σ_r b(r) of b in
// F_p[x]/(g) is Σ_j b_j t_j for g's power sums t_j = Σ_r r^j. The class of
// the roots where h = ζ has the idempotent e = (1/ℓ)·Σ_j ζ^(−j)·h^j, so its
// size is Tr(e) and its power sums are Tr(e·x^k), from u_(j,k) = Tr(h^j·x^k)
// = Σ_i (h^j)_i t_(i+k), one middle product per power (for ℓ = 2, s_k =
// (t_k ± u_k)/2). Newton's identities give a factor from its power sums,
// rev(factor) = exp(−Σ_k s_k x^k / k) (the degree below p, so that every 1/k
// exists). Everything is a handful of products of size about deg g, so on
// the pool the critical path of a split is O(log deg g) products where the
// half-gcd's is a chain of small steps.
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "detail.h"
#include "graeffe/anyprime.h"

namespace graeffe::anyprime_detail {

namespace {

std::atomic<LONG> power_sum_fallback_count{0};

// The most classes a split sorts the roots into (ℓ <= 7, split_order).
constexpr LONG kMostSplitClasses = 7;

// The cyclic forms of the middle and truncated products from this size on;
// below, the whole product.
constexpr LONG kLeastCyclicMiddleSize = 1024;

// The coefficients n − 1 … n − 1 + count − 1 of rev_a·b for rev_a of n
// coefficients: Σ_j a_j b_(j+k), k < count, for a = rev(rev_a) (b of at
// most n − 1 + count coefficients). Cyclic of size N >= n − 1 + count: the
// product's terms that wrap land below n − 1.
Poly middle_product(const WorkWords &rev_a, std::span<const LONG> b, LONG count, const Modulus &m) {
  const LONG n = static_cast<LONG>(rev_a.size());
  const LONG size = pow2_at_least(n - 1 + count);
  Poly c;
  if (size < kLeastCyclicMiddleSize) {
    c = multiply(rev_a, b, m);
  } else {
    const CyclicProducts products(size, m);
    c = products.product_part(products.transform(rev_a), products.transform(b), n - 1, n - 1 + count);
    c.insert(c.begin(), static_cast<std::size_t>(n - 1), 0);
  }
  c.resize(static_cast<std::size_t>(n - 1 + count), 0);
  return Poly(c.begin() + (n - 1), c.end());
}

// a·b mod x^count, for a and b of at most count coefficients, by one cyclic
// product of N = pow2_at_least(count) points where a·b is longer: its E =
// deg(a·b) + 1 − N terms from x^N on wrap onto x^0 … x^(E − 1), and they are
// the top E coefficients of a′·b′ for a′, b′ the top E coefficients of a and
// b (E < count), so the wrapped sums lose them by one smaller product.
Poly multiply_low(std::span<const LONG> a, std::span<const LONG> b, LONG count, const Modulus &m) {
  const LONG size = pow2_at_least(count);
  const LONG length = static_cast<LONG>(a.size() + b.size()) - 1;
  if (length <= size || size < kLeastCyclicMiddleSize) return multiply_truncated(a, b, count, m);
  const LONG excess = length - size;
  const CyclicProducts products(size, m);
  Poly low = products.product(products.transform(a), products.transform(b), count);
  const Poly top = multiply(a.last(static_cast<std::size_t>(excess)),
                            b.last(static_cast<std::size_t>(excess)), m);
  low.resize(static_cast<std::size_t>(count), 0);
  for (LONG i = 0; i < excess; i++) {
    const auto k = static_cast<std::size_t>(excess - 1 + i);
    low[static_cast<std::size_t>(i)] = m.sub(low[static_cast<std::size_t>(i)], k < top.size() ? top[k] : 0);
  }
  trim(low);
  return low;
}

}  // namespace

LONG power_sum_fallbacks() { return power_sum_fallback_count.load(std::memory_order_relaxed); }

Poly inverses_up_to(LONG n, const Modulus &m) {
  Poly inverse(static_cast<std::size_t>(std::max<LONG>(n, 0) + 1), 0);
  // Each piece by one inversion: the running products k·(k+1)·… forward,
  // then one inverse of the last carried back.
  m.kernels->ranges(n, [&](LONG offset, LONG count) {
    LONG *out = inverse.data() + offset + 1;
    LONG product = 1;
    for (LONG i = 0; i < count; i++) {
      out[i] = product;  // the product of the values before i
      product = m.mul(product, offset + 1 + i);
    }
    LONG rest = m.inv(product);
    for (LONG i = count - 1; i >= 0; i--) {
      out[i] = m.mul(out[i], rest);
      rest = m.mul(rest, offset + 1 + i);
    }
  });
  return inverse;
}

Poly power_sums(const Poly &g, LONG count, const Modulus &m) {
  const LONG n = degree(g);
  // rev(g) = ∏(1 − r·x), so −x·rev(g)′/rev(g) = Σ_(j>=1) t_j x^j.
  Poly rev(static_cast<std::size_t>(n + 1));
  for (LONG i = 0; i <= n; i++) rev[static_cast<std::size_t>(i)] = g[static_cast<std::size_t>(n - i)];
  Poly sums(static_cast<std::size_t>(count), 0);
  if (count == 0) return sums;
  sums[0] = n % m.p;
  if (count == 1) return sums;
  const Poly quotient = multiply_low(derivative(rev, m), inverse_series(rev, count - 1, m), count - 1, m);
  for (std::size_t j = 0; j < quotient.size(); j++) sums[j + 1] = m.neg(quotient[j]);
  return sums;
}

Poly exp_series(std::span<const LONG> f, LONG n, const Modulus &m) {
  const Poly inverse = inverses_up_to(n - 1, m);
  const auto coefficient = [](std::span<const LONG> a, LONG i) {
    return i < static_cast<LONG>(a.size()) ? a[static_cast<std::size_t>(i)] : 0;
  };
  // g = exp f mod x^have, and h = 1/g mod x^have, carried from step to step.
  Poly g{1}, h{1};
  for (LONG have = 1; have < n;) {
    const LONG next = std::min(2 * have, n);
    // g′/g = q + (g′ − g·q)/g for q = f′ mod x^(have − 1), which it equals to
    // that order: so g′ − g·q = O(x^(have − 1)), and h to x^(next − have)
    // gives g′/g, and log g, to x^(next − 1).
    Poly q(static_cast<std::size_t>(std::max<LONG>(have - 1, 0)));
    for (LONG i = 0; i + 1 < have; i++) q[static_cast<std::size_t>(i)] = m.mul(coefficient(f, i + 1), i + 1);
    trim(q);
    const Poly gq = multiply_truncated(g, q, next - 1, m);
    Poly error(static_cast<std::size_t>(next - have));
    for (LONG i = have - 1; i < next - 1; i++) {
      error[static_cast<std::size_t>(i - have + 1)] =
          m.sub(m.mul(coefficient(g, i + 1), i + 1), coefficient(gq, i));
    }
    trim(error);
    const Poly log_top = multiply_truncated(error, h, next - have, m);
    // exp f = g·exp(f − log g), and f − log g = O(x^have): the next terms
    // are those of g·(f − log g) from have on.
    Poly rest(static_cast<std::size_t>(next - have));
    for (LONG i = have; i < next; i++) {
      rest[static_cast<std::size_t>(i - have)] =
          m.sub(coefficient(f, i), m.mul(coefficient(log_top, i - have), inverse[static_cast<std::size_t>(i)]));
    }
    trim(rest);
    const Poly correction = multiply_truncated(g, rest, next - have, m);
    g.resize(static_cast<std::size_t>(next), 0);
    for (std::size_t i = 0; i < correction.size(); i++) g[static_cast<std::size_t>(have) + i] = correction[i];
    if (next < n) h = extend_inverse_series(g, std::move(h), have, next, m);
    have = next;
  }
  trim(g);
  return g;
}

PowerSumSplit split_by_power_sums(const Poly &g, const Poly &h, std::span<const LONG> units,
                                  const Divisor *divisor, const Modulus &m,
                                  std::vector<Poly> *factors) {
  const LONG n = degree(g);
  const auto ell = static_cast<LONG>(units.size());
  if (ell > kMostSplitClasses) throw std::logic_error("split_by_power_sums: more classes than it holds");
  // The class of ζ_i = units[i] has the idempotent e_i = (1/ℓ)·Σ_j
  // ζ_i^(−j)·h^j, and ζ_i^(−j) = units[−i·j mod ℓ].
  const auto conjugate = [&](LONG i, LONG j) { return units[static_cast<std::size_t>((ell - i * j % ell) % ell)]; };
  // h^j mod g for j < ℓ, h^0 = 1.
  std::vector<Poly> powers{Poly{1}, h};
  for (LONG j = 2; j < ell; j++) powers.push_back(divisor->remainder(multiply(powers.back(), h, m)));
  // t_0 … t_(n − 1 + n/2): the traces, and the middle products for every
  // class but the largest (so of at most n/2 roots each).
  const Poly t = power_sums(g, n + n / 2, m);
  std::vector<LONG> traces(static_cast<std::size_t>(ell), 0);
  for (LONG j = 0; j < ell; j++) {
    const Poly &power = powers[static_cast<std::size_t>(j)];
    for (std::size_t i = 0; i < power.size(); i++) {
      traces[static_cast<std::size_t>(j)] =
          m.add(traces[static_cast<std::size_t>(j)], m.mul(power[i], t[i]));
    }
  }
  // ℓ·Tr(e_i) = Σ_j ζ_i^(−j)·Tr(h^j): ℓ times the size of class i, an
  // integer in [0, ℓn]; where g(−a) = 0 (h vanishes there, e_i(−a) = 1/ℓ)
  // one more; anything else: g is not a product of distinct linear factors.
  std::vector<LONG> sizes(static_cast<std::size_t>(ell));
  bool at_shift = true, consistent = true;
  for (LONG i = 0; i < ell; i++) {
    LONG sum = 0;
    for (LONG j = 0; j < ell; j++) sum = m.add(sum, m.mul(conjugate(i, j), traces[static_cast<std::size_t>(j)]));
    if (sum > ell * n) {
      consistent = at_shift = false;
    } else {
      consistent = consistent && sum % ell == 0;
      at_shift = at_shift && sum % ell == 1;
    }
    sizes[static_cast<std::size_t>(i)] = sum / ell;
  }
  if (at_shift) return PowerSumSplit::kRootAtShift;
  if (!consistent) {
    power_sum_fallback_count.fetch_add(1, std::memory_order_relaxed);
    return PowerSumSplit::kFallback;
  }
  const auto largest = static_cast<LONG>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
  if (sizes[static_cast<std::size_t>(largest)] == n) return PowerSumSplit::kNone;
  LONG most = 0;  // the largest class built from its power sums
  for (LONG i = 0; i < ell; i++) {
    if (i != largest) most = std::max(most, sizes[static_cast<std::size_t>(i)]);
  }
  // u_(j,k) = Tr(h^j·x^k) for k <= most, the powers side by side.
  std::vector<Poly> sums(static_cast<std::size_t>(ell));
  sums[0].assign(t.begin(), t.begin() + most + 1);
  const std::span<const LONG> needed = std::span<const LONG>(t).first(static_cast<std::size_t>(n + most));
  m.kernels->each(static_cast<int>(ell - 1), pow2_at_least(n + most), [&](int i) {
    const Poly &power = powers[static_cast<std::size_t>(i) + 1];
    WorkWords reversed(static_cast<std::size_t>(n), 0);
    for (std::size_t k = 0; k < power.size(); k++) reversed[static_cast<std::size_t>(n - 1) - k] = power[k];
    sums[static_cast<std::size_t>(i) + 1] = middle_product(reversed, needed, most + 1, m);
  });
  // Each class from −Σ_k s_k x^k / k, s_k = (1/ℓ)·Σ_j ζ_i^(−j)·u_(j,k), the
  // classes side by side.
  const Poly inverse = inverses_up_to(std::max(most, ell), m);
  const LONG minus_inverse_ell = m.neg(inverse[static_cast<std::size_t>(ell)]);
  std::vector<LONG> built_classes;
  for (LONG i = 0; i < ell; i++) {
    if (i != largest && sizes[static_cast<std::size_t>(i)] > 0) built_classes.push_back(i);
  }
  std::vector<Poly> found(built_classes.size());
  m.kernels->each(static_cast<int>(found.size()), pow2_at_least(2 * most), [&](int c) {
    const LONG i = built_classes[static_cast<std::size_t>(c)], size = sizes[static_cast<std::size_t>(i)];
    LONG weights[kMostSplitClasses];  // −ζ_i^(−j)/ℓ
    for (LONG j = 0; j < ell; j++) weights[j] = m.mul(conjugate(i, j), minus_inverse_ell);
    Poly log_rev(static_cast<std::size_t>(size + 1), 0);
    for (LONG k = 1; k <= size; k++) {
      LONG s = 0;
      for (LONG j = 0; j < ell; j++) s = m.add(s, m.mul(weights[j], sums[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]));
      log_rev[static_cast<std::size_t>(k)] = m.mul(s, inverse[static_cast<std::size_t>(k)]);
    }
    trim(log_rev);
    Poly rev_factor = exp_series(log_rev, size + 1, m);
    rev_factor.resize(static_cast<std::size_t>(size + 1), 0);
    found[static_cast<std::size_t>(c)].assign(rev_factor.rbegin(), rev_factor.rend());
  });
  Poly built{1};
  for (const Poly &factor : found) built = multiply(built, factor, m);
  Poly rest, remainder;
  divide(g, built, &rest, &remainder, m);
  if (!remainder.empty()) {
    power_sum_fallback_count.fetch_add(1, std::memory_order_relaxed);
    return PowerSumSplit::kFallback;
  }
  for (Poly &factor : found) factors->push_back(std::move(factor));
  factors->push_back(std::move(rest));
  return PowerSumSplit::kSplit;
}

}  // namespace graeffe::anyprime_detail
