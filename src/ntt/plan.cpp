// TransformPlan: owned tables of ω and ω^(−1) with their quotients (pairs),
// and the engine's transforms on them.
#include <stdexcept>
#include <string>

#include "graeffe/ntt.h"

namespace graeffe {

namespace {

// n & (n − 1) clears the lowest set bit, so it is 0 for 8 (8 & 7) but 8 for 12 (12 & 11). Zero
// would pass that mask too, hence the n >= 1 test.
bool power_of_two(LONG n) { return n >= 1 && (n & (n - 1)) == 0; }

}  // namespace

TransformPlan::TransformPlan(LONG p, LONG n, LONG omega) : p_(p), n_(n), omega_(omega) {
  if (p < 3 || p % 2 == 0) {
    throw std::invalid_argument("TransformPlan: p = " + std::to_string(p) +
                                " is not an odd prime below 2^63");
  }
  if (!power_of_two(n) || (p - 1) % n != 0) {
    throw std::invalid_argument("TransformPlan: n = " + std::to_string(n) +
                                " is not a power of two dividing p - 1");
  }
  // For n a power of two, ω has order exactly n when ω^(n/2) = −1 mod p. With p = 17, n = 4: 4² =
  // 16 = p − 1 passes, while 16² = 1 mod 17 is refused. For n = 1 there is no half power, and ω
  // must be 1 itself.
  const LONG half = n / 2;
  const LONG order_check = half == 0 ? omega : powmod64s(omega, half, static_cast<UINT64>(p));
  if (omega < 0 || omega >= p || order_check != (half == 0 ? 1 : p - 1)) {
    throw std::invalid_argument("TransformPlan: omega = " + std::to_string(omega) +
                                " is not a primitive n-th root of unity modulo p");
  }
  // The levels hold n/2 + n/4 + … + 1 = n − 1 words (7 for n = 8); n = 1 still gets one.
  const LONG words = std::max<LONG>(n - 1, 1);
  std::vector<LONG> W(words);
  MakeW64(n, omega, W.data(), p);
  pairs_.resize(twiddle_table_words(n));
  make_twiddle_pairs(n, W.data(), pairs_.data(), p);
  // Overwrites W, so the forward pairs must already have been made from it.
  MakeWinv64(n, W.data(), p);
  inverse_pairs_.resize(twiddle_table_words(n));
  make_twiddle_pairs(n, W.data(), inverse_pairs_.data(), p);
}

// The tail of size m is the table for ω^(n/m), so one plan serves every smaller power of two.
TwiddleTable TransformPlan::forward_table(LONG m) const {
  return twiddle_table_of(n_, pairs_.data(), p_).tail(m);
}

TwiddleTable TransformPlan::inverse_table(LONG m) const {
  return twiddle_table_of(n_, inverse_pairs_.data(), p_).tail(m);
}

// An empty span is refused as well, since 0 is not a power of two.
LONG TransformPlan::checked_size(std::span<LONG> A) const {
  const LONG m = static_cast<LONG>(A.size());
  if (!power_of_two(m) || m > n_) {
    throw std::invalid_argument("TransformPlan: " + std::to_string(m) +
                                " points is not a power of two up to the plan's size " +
                                std::to_string(n_));
  }
  return m;
}

void TransformPlan::forward(std::span<LONG> A) const {
  const LONG m = checked_size(A);
  lazy_forward(m, A.data(), forward_table(m));
}

void TransformPlan::forward_zero_padded(std::span<LONG> A, LONG nonzero) const {
  const LONG m = checked_size(A);
  lazy_forward_zero_padded(m, A.data(), forward_table(m), nonzero);
}

void TransformPlan::inverse(std::span<LONG> A) const {
  const LONG m = checked_size(A);
  lazy_backward(m, A.data(), inverse_table(m), true);
}

// Differs from inverse only in its table, which holds the powers of ω instead of ω^(−1).
void TransformPlan::backward(std::span<LONG> A) const {
  const LONG m = checked_size(A);
  lazy_backward(m, A.data(), forward_table(m), true);
}

}  // namespace graeffe
