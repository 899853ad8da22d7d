// Sorting of signed 64-bit words and removal of adjacent duplicates.
#include <algorithm>
#include <utility>
#include <vector>

#include "graeffe/classic/exec.h"
#include "graeffe/classic/vec.h"

namespace graeffe {

namespace {

// Ranges at or below this length are sorted by insertion.
constexpr LONG kInsertionSortMax = 40;

// The bucket sort's target: about this many values per bucket, in at most
// 2^kMostBucketBits buckets.
constexpr LONG kValuesPerBucket = 1024;
constexpr int kMostBucketBits = 16;

// V sorted through S (n words) on ex: the pieces of `length` sorted at once,
// then runs of length, 2·length, … merged in pairs, the pairs of one level at
// once, between V and S; the result back in V.
void sort_by_merging(const Exec &ex, LONG *V, LONG *S, LONG n, LONG length) {
  ex.for_ranges(n, length, [=](LONG o, LONG count) { std::sort(V + o, V + o + count); });
  LONG *from = V, *to = S;
  for (LONG run = length; run < n; run *= 2) {
    ex.each_part((n + 2 * run - 1) / (2 * run), [=](LONG i) {
      const LONG a = 2 * run * i, m = std::min(a + run, n), b = std::min(a + 2 * run, n);
      std::merge(from + a, from + m, from + m, from + b, to + a);
    });
    std::swap(from, to);
  }
  if (from != V) {
    ex.for_ranges(n, [=](LONG o, LONG count) { std::copy(S + o, S + o + count, V + o); });
  }
}

}  // namespace

void sort_words(const Exec &ex, LONG *V, LONG n) {
  const LONG length = ex.range_length(n);
  const LONG pieces = (n + length - 1) / length;
  if (pieces < 2) {
    std::sort(V, V + n);
    return;
  }
  std::vector<LONG> low(static_cast<std::size_t>(pieces)), high(low.size());
  ex.for_ranges(n, length, [&](LONG o, LONG count) {
    const auto [a, b] = std::minmax_element(V + o, V + o + count);
    low[static_cast<std::size_t>(o / length)] = *a;
    high[static_cast<std::size_t>(o / length)] = *b;
  });
  const UINT64 least = static_cast<UINT64>(*std::min_element(low.begin(), low.end()));
  const UINT64 span = static_cast<UINT64>(*std::max_element(high.begin(), high.end())) - least;
  int bucket_bits = 1;
  while (bucket_bits < kMostBucketBits && (kValuesPerBucket << bucket_bits) < n) {
    bucket_bits++;
  }
  const int span_bits = span == 0 ? 0 : 64 - __builtin_clzll(span);
  const int shift = std::max(span_bits - bucket_bits, 0);
  const LONG buckets = static_cast<LONG>(span >> shift) + 1;
  const auto bucket = [=](LONG x) { return static_cast<LONG>((static_cast<UINT64>(x) - least) >> shift); };
  // counts[b·buckets + k]: the values of piece b in bucket k, then where
  // they go.
  std::vector<LONG> counts(static_cast<std::size_t>(pieces * buckets));
  ex.for_ranges(n, length, [&](LONG o, LONG count) {
    LONG *const c = counts.data() + o / length * buckets;
    for (LONG i = o; i < o + count; i++) {
      c[bucket(V[i])]++;
    }
  });
  std::vector<LONG> starts(static_cast<std::size_t>(buckets) + 1);
  LONG total = 0, largest = 0;
  for (LONG k = 0; k < buckets; k++) {
    starts[static_cast<std::size_t>(k)] = total;
    for (LONG b = 0; b < pieces; b++) {
      const LONG c = counts[static_cast<std::size_t>(b * buckets + k)];
      counts[static_cast<std::size_t>(b * buckets + k)] = total;
      total += c;
    }
    largest = std::max(largest, total - starts[static_cast<std::size_t>(k)]);
  }
  starts[static_cast<std::size_t>(buckets)] = total;
  const WorkArray scattered(n);
  LONG *const S = scattered;
  if (largest > n / 8) {
    sort_by_merging(ex, V, S, n, length);
    return;
  }
  ex.for_ranges(n, length, [&](LONG o, LONG count) {
    LONG *const next = counts.data() + o / length * buckets;
    for (LONG i = o; i < o + count; i++) {
      S[next[bucket(V[i])]++] = V[i];
    }
  });
  const LONG group = std::max<LONG>(buckets / (pieces * 4), 1);
  ex.for_ranges(buckets, group, [&](LONG k0, LONG count) {
    for (LONG k = k0; k < k0 + count; k++) {
      const LONG a = starts[static_cast<std::size_t>(k)], b = starts[static_cast<std::size_t>(k + 1)];
      std::sort(S + a, S + b);
      std::copy(S + a, S + b, V + a);
    }
  });
}

int vecpartition64s(LONG *A, LONG n) {
  // The pivot leaves a hole at position 0; elements below it fill the hole,
  // which moves right, and the others are swapped to the top.
  const LONG v = A[n / 2];
  A[n / 2] = A[0];
  LONG i = 1, hi = n - 1;
  while (i <= hi) {
    if (A[i] < v) {
      A[i - 1] = A[i];
      i++;
    } else {
      const LONG t = A[i];
      A[i] = A[hi];
      A[hi] = t;
      hi--;
    }
  }
  A[i - 1] = v;
  return static_cast<int>(i - 1);
}

void sortvec64s(LONG *A, LONG n) {
  while (n > 1) {
    if (n <= kInsertionSortMax) {
      sortvec64s(A, n - 1);
      const LONG x = A[n - 1];
      LONG j = n - 1;
      for (; j > 0 && A[j - 1] > x; j--) {
        A[j] = A[j - 1];
      }
      A[j] = x;
      return;
    }
    const int q = vecpartition64s(A, n);
    // Recurse on the left part, loop on the right: the depth grows only with
    // the left parts.
    sortvec64s(A, q);
    A += q + 1;
    n -= q + 1;
  }
}

int compress(LONG *A, LONG n) {
  if (n <= 0) {
    return 0;
  }
  LONG u = A[0], w = 0;
  for (LONG i = 1; i < n; i++) {
    if (A[i] != u) {
      A[w++] = u;
      u = A[i];
    }
  }
  A[w] = u;
  return static_cast<int>(w + 1);
}

}  // namespace graeffe
