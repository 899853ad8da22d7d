// The any-prime arithmetic as the other folders of the library call it: the
// modulus record that carries p, the execution of the products and the
// monitor of a call, and the routines of anyprime.h over it. The rest of the
// arithmetic is private to src/anyprime (detail.h).
#pragma once

#include <atomic>
#include <limits>
#include <span>
#include <thread>
#include <vector>

#include "graeffe/anyprime.h"
#include "graeffe/classic/exec.h"
#include "graeffe/classic/field.h"
#include "graeffe/classic/ntt.h"
#include "internal/ntt_engine.h"

namespace graeffe::anyprime_detail {

using Poly = std::vector<LONG>;

// The steps of the products that the parallel layer runs on its pool: the
// arithmetic below runs them through the Modulus' kernels, serial by
// default, so that one algorithm serves both forms and both leave the same
// words.
struct ProductKernels {
  // task(i) for 0 <= i < count (the transform primes, the nodes of a tree
  // level), in turn or at once; size: the transform size of one task.
  void (*each)(int count, LONG size, FunctionRef<void(int)> task);
  // first() and second(), independent, in turn or at once; size as above.
  void (*both)(LONG size, FunctionRef<void()> first, FunctionRef<void()> second);
  // The engine's forward transform of a block whose words from nonzero on
  // are zero (lazy_forward_zero_padded), and its reduced backward transform.
  void (*forward)(LONG n, LONG *A, TwiddleTable T, LONG nonzero);
  void (*backward)(LONG n, LONG *A, TwiddleTable T);
  // body(offset, count) over consecutive pieces of [0, n), in turn or at once.
  void (*ranges)(LONG n, FunctionRef<void(LONG, LONG)> body);
};
extern const ProductKernels kSerialProductKernels;

// What a caller of a long computation (the splitting, the gcds, the
// evaluation) asks of it while it runs: to stop when asked, and to hear its
// steps. The arithmetic calls checkpoint(work) between its steps, with the
// work (about the words it went through) done since the last one; after
// about kPollWork of it, the thread that made the monitor asks its poll
// (the caller's cancel callback may need that thread: Python runs its signal
// handlers on its main thread only), and every other thread reads the stop
// that thread set. A stop throws SplittingStopped out of the arithmetic, on
// every thread that reaches a checkpoint.
struct SplittingStopped {};

class SplittingMonitor {
 public:
  // Work between two polls: about 10 ms of transforms or classical steps.
  static constexpr LONG kPollWork = LONG{1} << 23;

  // poll: true stops (it must not throw: a caller's exception is the
  // caller's to keep, with a true answer); report: whether the steps are
  // reported.
  SplittingMonitor(const FunctionRef<bool()> &poll, bool report)
      : poll_(poll), owner_(std::this_thread::get_id()), report_(report) {}
  SplittingMonitor(const SplittingMonitor &) = delete;
  SplittingMonitor &operator=(const SplittingMonitor &) = delete;

  void checkpoint(LONG work) const {
    if (std::this_thread::get_id() == owner_) {
      work_since_poll_ += work;
      if (work_since_poll_ >= kPollWork) {
        work_since_poll_ = 0;
        if (poll_()) stopped_.store(true, std::memory_order_relaxed);
      }
    }
    if (stopped_.load(std::memory_order_relaxed)) throw SplittingStopped{};
  }
  bool reporting() const { return report_; }

 private:
  FunctionRef<bool()> poll_;
  std::thread::id owner_;
  bool report_;
  mutable LONG work_since_poll_ = 0;  // the owner's only
  mutable std::atomic<bool> stopped_{false};
};

// The transform primes of a product whose size p − 1 does not hold
// (multiply.cpp states each set's primes and bounds): p itself; two primes
// above 2^61 or three between 2^61 and 2^62, for the 63-bit products of
// every engine level; two, three or four below 2^50, for the 52-bit
// products of the eight-lane engine with IFMA. kAutomatic: the fastest set that holds
// the product exactly at the engine level in use.
enum class TransformPrimeSet { kAutomatic, kModulus, kTwo63, kThree62, kTwo50, kThree50, kFour50 };

// The modulus, made once per call: p, its reciprocal record, and the power
// of two in p − 1 (the largest transform size modulo p itself); the kernels
// the products run on, and the monitor of the call (none: never stopped,
// nothing reported). prime_set: the transform primes asked for (a set that
// cannot hold a product exactly is passed over for the automatic choice);
// every set gives the same products.
struct Modulus {
  LONG p;
  recint R;
  int two_adicity;
  const ProductKernels *kernels;
  const SplittingMonitor *monitor;
  TransformPrimeSet prime_set = TransformPrimeSet::kAutomatic;
  // The least degree the equal-degree splitting splits by power sums, not by
  // gcds (kAnyPrimePowerSumSplitDegree and its narrow form; the tests and
  // benchmarks move it).
  LONG power_sum_split_degree;

  explicit Modulus(LONG prime, const ProductKernels &k = kSerialProductKernels,
                   const SplittingMonitor *watch = nullptr)
      : p(prime), R(recip1(static_cast<UINT64>(prime))),
        two_adicity(__builtin_ctzll(static_cast<UINT64>(prime - 1))), kernels(&k), monitor(watch),
        power_sum_split_degree(prime < (LONG{1} << 32) ? kAnyPrimePowerSumSplitDegreeNarrow
                                                       : kAnyPrimePowerSumSplitDegree) {}

  // The monitor's checkpoint, after about `work` words of work.
  void checkpoint(LONG work) const {
    if (monitor != nullptr) monitor->checkpoint(work);
  }
  // Whether the steps are reported (report lines through vec.h's sink).
  bool reporting() const { return monitor != nullptr && monitor->reporting(); }

  LONG mul(LONG a, LONG b) const {
    return static_cast<LONG>(mulrec64(static_cast<UINT64>(a), static_cast<UINT64>(b), R));
  }
  LONG add(LONG a, LONG b) const { return add64s(a, b, p); }
  LONG sub(LONG a, LONG b) const { return sub64s(a, b, p); }
  LONG neg(LONG a) const { return neg64s(a, p); }
  LONG inv(LONG a) const { return modinv64s(a, p); }
};

// a·b, by the fastest method for the lengths (detail.h's product_method).
Poly multiply(std::span<const LONG> a, std::span<const LONG> b, const Modulus &m);

// a div b and a mod b (b non-zero).
void divide(const Poly &a, const Poly &b, Poly *quotient, Poly *remainder, const Modulus &m);

// Splits of factors of at least this degree are reported (by a Modulus that
// reports); the default: none.
inline constexpr LONG kNoSplitReported = std::numeric_limits<LONG>::max();

// The roots of g, monic, a product of distinct linear factors, appended to
// roots (in no particular order); degree 2 by the quadratic formula; the
// first split may use the half power x^((p−1)/2) mod g (detail.h's split_once).
void split_linear_factors(const Poly &g, const Modulus &m, Poly *roots,
                          const Poly *half_power = nullptr,
                          LONG reported_degree = kNoSplitReported);
// The same with the two factors of each split above kSplitParMaxSerialDegree
// split at the same time on the pool (anyprime_par.cpp).
void split_linear_factors_par(const Poly &g, const Modulus &m, Poly *roots,
                              const Poly *half_power = nullptr,
                              LONG reported_degree = kNoSplitReported);
using SplitLinearFactors = void (*)(const Poly &, const Modulus &, Poly *, const Poly *, LONG);

// roots_by_splitting (anyprime.h) with the Modulus' kernels and monitor, its
// linear factors split by `split`; the steps reported when m reports.
Poly roots_by_splitting(std::span<const LONG> f, const Modulus &m,
                        SplitLinearFactors split = split_linear_factors);
// The product kernels on the pool (anyprime_par.cpp).
const ProductKernels &parallel_product_kernels();

// poly_squarefree_part, multipoint_evaluate and count_distinct_roots
// (anyprime.h) with the Modulus' kernels and monitor.
Poly squarefree_part(std::span<const LONG> f, const Modulus &m);
Poly multipoint_evaluate(std::span<const LONG> f, std::span<const LONG> points, const Modulus &m);
LONG count_distinct_roots(std::span<const LONG> f, const Modulus &m);

// roots_by_evaluation (anyprime.h) with the Modulus' kernels.
Poly roots_by_evaluation(std::span<const LONG> f, const Modulus &m);

}  // namespace graeffe::anyprime_detail
