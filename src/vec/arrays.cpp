// Allocation, copying, filling, comparison and printing of vectors and dense
// polynomials.
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "graeffe/classic/vec.h"

namespace graeffe {

namespace {

std::atomic<int> throwing_scopes{0};            // live AllocationFailureThrows
std::atomic<LONG> allocations_before_failure{-1};  // failallocationafter's count

// Whether this allocation is the one failallocationafter asked to fail.
bool injected_failure() {
  LONG left = allocations_before_failure.load(std::memory_order_relaxed);
  while (left >= 0 && !allocations_before_failure.compare_exchange_weak(left, left - 1)) {
  }
  return left == 0;
}

// Blocks of at least kHugePageMinBytes start on a huge-page boundary, are
// rounded up to whole huge pages and are marked for transparent huge pages:
// a transform's strided passes over such an array then miss the TLB far
// less. Smaller blocks start on a cache line and are rounded up to whole
// lines. The block is freed with std::free like any other.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kHugePageMinBytes = std::size_t{4} << 20;
constexpr std::size_t kCacheLineBytes = 64;

// A block of n >= 0 words, or null (n = 0 still gets a block: malloc(0) may
// answer null).
void *allocate_words(LONG n) {
  if (static_cast<std::size_t>(n) > SIZE_MAX / sizeof(LONG)) {
    return nullptr;  // the byte count would wrap round to a small block
  }
  const std::size_t bytes = n > 0 ? sizeof(LONG) * static_cast<std::size_t>(n) : 1;
  if (bytes < kHugePageMinBytes) {
    // The eight-lane kernels' loads of a 64-byte register then never
    // straddle two lines.
    return std::aligned_alloc(kCacheLineBytes,
                              (bytes + kCacheLineBytes - 1) & ~(kCacheLineBytes - 1));
  }
  if (bytes > SIZE_MAX - kHugePageBytes) {
    return nullptr;  // no block of that size exists
  }
  const std::size_t rounded = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  void *block = std::aligned_alloc(kHugePageBytes, rounded);
  if (block != nullptr) {
    madvise(block, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
  }
  return block;
}

}  // namespace

AllocationFailureThrows::AllocationFailureThrows() { ++throwing_scopes; }
AllocationFailureThrows::~AllocationFailureThrows() { --throwing_scopes; }

void failallocationafter(LONG n) { allocations_before_failure = n < 0 ? -1 : n; }

LONG *array64s(LONG n) {
  if (n < 0) {
    std::printf("array64s: n=%lld must be >= 0\n", n);
    std::exit(1);
  }
  auto *block = injected_failure() ? nullptr : static_cast<LONG *>(allocate_words(n));
  if (block == nullptr) {
    if (throwing_scopes > 0) {
      throw std::bad_alloc();
    }
    std::puts("array64s: malloc failed");
    std::exit(1);
  }
  return block;
}

int *array32s(int n) { return static_cast<int *>(std::malloc(sizeof(int) * static_cast<std::size_t>(n))); }

LONG *array(int n) { return static_cast<LONG *>(std::malloc(sizeof(LONG) * static_cast<std::size_t>(n))); }

void vecfill64s(LONG x, LONG *V, int n) {
  for (int i = 0; i < n; i++) {
    V[i] = x;
  }
}

void polcopy64s(const LONG *S, int d, LONG *T) {
  for (int i = 0; i <= d; i++) {
    T[i] = S[i];
  }
}

int vecequal64s(const LONG *A, const LONG *B, int n) {
  for (int i = 0; i < n; i++) {
    if (A[i] != B[i]) {
      return 0;
    }
  }
  return 1;
}

int polequal64s(const LONG *A, const LONG *B, int d) { return vecequal64s(A, B, d + 1); }

void vecprint64s(const LONG *V, int n) {
  std::putchar('[');
  for (int i = 0; i < n; i++) {
    std::printf(i + 1 < n ? "%lld, " : "%lld", V[i]);
  }
  std::puts("];");
}

void polprint64s(const LONG *A, int d) {
  if (d < 0) {
    std::puts("0;");
    return;
  }
  for (int i = d; i >= 1; i--) {
    if (A[i] != 0) {
      std::printf("%lld*x^%d+", A[i], i);
    }
  }
  std::printf("%lld;\n", A[0]);
}

}  // namespace graeffe
