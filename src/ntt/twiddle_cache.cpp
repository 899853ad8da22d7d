// The twiddle pairs (power, quotient) of the lazy engine and their
// process-wide cache.
//
// A table's words are fixed by (p, n, ω) and ω = W[1] for n >= 4, so
// (p, n, W[1]) identifies the pairs of any table made by MakeW64 or
// MakeWinv64. The tail of size m of a table of size N is the table of size m
// for ω^(N/m): one entry of size N serves every such m, recognised by the
// tail's own W[1].
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "graeffe/classic/ntt.h"
#include "graeffe/classic/vec.h"
#include "internal/ntt_engine.h"

namespace graeffe {

namespace {

// W[1] of the tail of size m of T, 4 <= m <= T.size: its root.
LONG tail_root(const TwiddleTable &T, LONG m) { return T.tail(m).power(1); }

// Whether T has a tail of size m >= 4 that is the table of size m modulo
// prime whose W[1] is w1.
bool serves(const TwiddleTable &T, LONG prime, LONG m, LONG w1) {
  return T.p == prime && m <= T.size && tail_root(T, m) == w1;
}

struct Entry {
  LONG p;
  LONG n;
  std::shared_ptr<const UINT64[]> pairs;
  UINT64 last_use;

  TwiddleTable table() const { return twiddle_table_of(n, pairs.get(), p); }
  bool serves(LONG prime, LONG m, LONG w1) const { return graeffe::serves(table(), prime, m, w1); }
};

class TwiddleCache {
 public:
  bool find(LONG p, LONG n, LONG w1, CachedTwiddles &out) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Entry &e : entries_) {
      if (e.serves(p, n, w1)) {
        e.last_use = ++clock_;
        out = {e.pairs, e.table()};
        return true;
      }
    }
    return false;
  }

  // Adds the entry, drops those it serves, then the least recently used ones
  // beyond the bounds (the two most recent always stay).
  void insert(Entry added) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry &e) { return added.serves(e.p, e.n, tail_root(e.table(), e.n)); });
    added.last_use = ++clock_;
    entries_.push_back(std::move(added));
    const auto words = [&] {
      LONG total = 0;
      for (const Entry &e : entries_) total += twiddle_table_words(e.n);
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

// Never destroyed: a worker may still transform while another thread runs the
// exit handlers (the runtime ends the process from one of them).
TwiddleCache &twiddle_cache() {
  static TwiddleCache *cache = new TwiddleCache;
  return *cache;
}

}  // namespace

namespace {

// The pairs of a table of size n from its upper half H = W[n/2 … n − 2] (the
// table of size n/2 for ω², MakeW64's layout) and ω = W[1]; for n < 4 the
// pair of H[0] = W[0] = 1.
void make_pairs_from_half(LONG n, const LONG *H, LONG omega, UINT64 *pairs, LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  const auto pair = [&](LONG w, UINT64 *to) {
    UINT64 A[2] = {0, static_cast<UINT64>(w)};  // w·2^64
    rec128(A, R);
    to[0] = static_cast<UINT64>(w);
    to[1] = A[0];
  };
  if (n < 4) {
    pair(H[0], pairs);
    return;
  }
  const LONG half = n / 2;
  for (LONG i = 0; i < half - 1; ++i) {
    pair(H[i], pairs + 2 * i);
  }
  pair(omega, pairs + 2 * (half - 1));
}

}  // namespace

void make_twiddle_pairs(LONG n, const LONG *W, UINT64 *pairs, LONG p) {
  make_pairs_from_half(n, n < 4 ? W : W + n / 2, n < 4 ? 1 : W[1], pairs, p);
}

TwiddleTable twiddle_table_of(LONG n, const UINT64 *pairs, LONG p) {
  return {pairs, n, p, n < 4 ? nullptr : pairs + (n - 2)};
}

namespace {

// The entry serving (p, n, w1) with its whole table, built on a miss by
// build(pairs), which writes the twiddle_table_words(n) words.
template <class Build>
CachedTwiddles whole_entry(LONG n, LONG w1, LONG p, Build build) {
  TwiddleCache &cache = twiddle_cache();
  CachedTwiddles found;
  if (cache.find(p, n, w1, found)) {
    return found;
  }
  const std::lock_guard<std::mutex> lock(cache.building);
  if (cache.find(p, n, w1, found)) {
    return found;
  }
  // From array64s: large tables get huge pages too.
  std::shared_ptr<UINT64[]> pairs(reinterpret_cast<UINT64 *>(array64s(twiddle_table_words(n))),
                                  std::free);
  build(pairs.get());
  cache.insert(Entry{p, n, pairs, 0});
  return {pairs, twiddle_table_of(n, pairs.get(), p)};
}

CachedTwiddles whole_entry(LONG n, const LONG *W, LONG p) {
  return whole_entry(n, W[1], p, [&](UINT64 *pairs) { make_twiddle_pairs(n, W, pairs, p); });
}

// Each thread remembers the last few entries it used (kept alive by these
// slots until replaced), so that transforms on many workers at once find
// their table without taking the cache's lock: a 64-point transform takes
// a few hundred nanoseconds, a contended lock several microseconds.
constexpr int kThreadSlots = 4;

struct ThreadSlots {
  CachedTwiddles slot[kThreadSlots];  // whole entries, serving their tails
  int next = 0;
};

thread_local ThreadSlots thread_slots;

}  // namespace

CachedTwiddles cached_twiddles(LONG n, const LONG *W, LONG p) {
  CachedTwiddles found = whole_entry(n, W, p);
  found.table = found.table.tail(n);
  return found;
}

namespace {

// The thread's slot holding the entry that serves (p, n, w1), filled from
// whole_entry(n, w1, p, build) on a miss.
template <class Build>
const CachedTwiddles &thread_slot(LONG n, LONG w1, LONG p, Build build) {
  ThreadSlots &t = thread_slots;
  for (const CachedTwiddles &slot : t.slot) {
    if (serves(slot.table, p, n, w1)) {
      return slot;
    }
  }
  CachedTwiddles found = whole_entry(n, w1, p, build);
  // A slot the new entry serves (a tail of it, so an entry the cache has
  // dropped) is released rather than kept alive beside it.
  const TwiddleTable &F = found.table;
  for (CachedTwiddles &slot : t.slot) {
    const TwiddleTable &T = slot.table;
    if (T.size >= 4 && serves(F, T.p, T.size, tail_root(T, T.size))) {
      slot = CachedTwiddles{};
    }
  }
  const int i = t.next;
  t.next = (i + 1) % kThreadSlots;
  t.slot[i] = std::move(found);
  return t.slot[i];
}

}  // namespace

TwiddleTable thread_cached_twiddles(LONG n, const LONG *W, LONG p) {
  return thread_slot(n, W[1], p, [&](UINT64 *pairs) { make_twiddle_pairs(n, W, pairs, p); })
      .table.tail(n);
}

CachedTwiddles cached_twiddles_of_root(LONG n, LONG omega, LONG p) {
  const CachedTwiddles &slot = thread_slot(n, omega, p, [&](UINT64 *pairs) {
    // Only the upper half of MakeW64's table is stored: it is the table of
    // size n/2 for ω², made directly (n/4 products, n/2 words).
    std::vector<LONG> H(static_cast<std::size_t>(std::max<LONG>(n / 2 - 1, 1)));
    MakeW64(n / 2, mulmod64(static_cast<UINT64>(omega), static_cast<UINT64>(omega),
                            static_cast<UINT64>(p)), H.data(), p);
    make_pairs_from_half(n, H.data(), omega, pairs, p);
  });
  return {slot.owner, slot.table.tail(n)};
}

}  // namespace graeffe
