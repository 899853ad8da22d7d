// The quotient tables of the lazy engine and their process-wide cache.
//
// A table's words are fixed by (p, n, ω) and ω = W[1] for n >= 4, so
// (p, n, W[1]) identifies the quotients of any table made by MakeW64 or
// MakeWinv64. The tail of size m of a table of size N is the table of size m
// for ω^(N/m): one entry of size N serves every such m, recognised by the
// root of each tail size kept beside it.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "graeffe/ntt.h"
#include "graeffe/vec.h"
#include "table_levels.h"

namespace graeffe {

namespace {

int log2_of(LONG n) { return __builtin_ctzll(static_cast<UINT64>(n)); }

struct Entry {
  LONG p;
  LONG n;
  // roots[k] = W[1] of the tail of size 2^k (2 <= k <= log2 n; 0 below).
  std::vector<LONG> roots;
  std::shared_ptr<const UINT64[]> quotients;
  UINT64 last_use;

  // The tail of size m <= n is the table of size m whose W[1] is root.
  bool serves(LONG prime, LONG m, LONG root) const {
    return p == prime && m <= n && roots[log2_of(m)] == root;
  }
};

class QuotientCache {
 public:
  bool find(LONG p, LONG n, LONG root, CachedQuotients &out) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Entry &e : entries_) {
      if (e.serves(p, n, root)) {
        e.last_use = ++clock_;
        out = {e.quotients, e.quotients.get() + (e.n - n)};
        return true;
      }
    }
    return false;
  }

  // Adds the entry, drops those it serves, then the least recently used ones
  // beyond the bounds (the two most recent always stay).
  void insert(Entry added) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry &e) {
      return added.serves(e.p, e.n, e.roots[log2_of(e.n)]);
    });
    added.last_use = ++clock_;
    entries_.push_back(std::move(added));
    const auto words = [&] {
      LONG total = 0;
      for (const Entry &e : entries_) total += e.n - 1;
      return total;
    };
    while (entries_.size() > kTwiddleCacheEntries ||
           (entries_.size() > 2 && words() > kTwiddleCacheWords)) {
      entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                      [](const Entry &a, const Entry &b) {
                                        return a.last_use < b.last_use;
                                      }));
    }
  }

  // Held while a missing table is built, so that threads missing together
  // build it once.
  std::mutex building;

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
  UINT64 clock_ = 0;
};

QuotientCache &quotient_cache() {
  static QuotientCache cache;
  return cache;
}

}  // namespace

void make_twiddle_quotients(LONG n, const LONG *W, UINT64 *Q, LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG level0 = std::max<LONG>(n / 2, 1);
  for (LONG i = 0; i < level0; ++i) {
    UINT64 A[2] = {0, static_cast<UINT64>(W[i])};  // W[i]·2^64
    rec128(A, R);
    Q[i] = A[0];
  }
  ntt_detail::copy_levels(n, Q);
}

CachedQuotients cached_twiddle_quotients(LONG n, const LONG *W, LONG p) {
  QuotientCache &cache = quotient_cache();
  CachedQuotients found;
  if (cache.find(p, n, W[1], found)) {
    return found;
  }
  const std::lock_guard<std::mutex> lock(cache.building);
  if (cache.find(p, n, W[1], found)) {
    return found;
  }
  // From array64s: large tables get huge pages too.
  std::shared_ptr<UINT64[]> quotients(reinterpret_cast<UINT64 *>(array64s(n - 1)), std::free);
  make_twiddle_quotients(n, W, quotients.get(), p);
  Entry e{p, n, std::vector<LONG>(log2_of(n) + 1, 0), quotients, 0};
  for (LONG m = 4; m <= n; m *= 2) {
    e.roots[log2_of(m)] = W[n - m + 1];
  }
  cache.insert(std::move(e));
  return {quotients, quotients.get()};
}

}  // namespace graeffe
