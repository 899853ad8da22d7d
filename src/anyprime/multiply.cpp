// Products modulo any odd p < 2^63. When p − 1 holds the transform size, one
// transform product modulo p; otherwise the exact integer product of the
// coefficient vectors (entries in [0, p)) is found modulo two, three or four
// primes q1 < q2 < … with a large power of two in q − 1, and reduced modulo p
// by the Chinese remainder theorem (Garner's form).
//
// Exactness: a coefficient of a cyclic product of size n of vectors with
// entries below p is a sum of at most n products below (p − 1)^2, so below
// n·(p − 1)^2 (terms·n·(p − 1)^2 for a sum of `terms` products). A set is
// used only when that is below its product Q = q1·q2·…, checked exactly.
// The sets:
//   63-bit, for every engine level: the pair 29·2^57 + 1, 87·2^56 + 1 (Q
//   above 2^124.3), and the three 29·2^57 + 1, 471·2^53 + 1, 501·2^53 + 1,
//   which always suffice: n <= 2^53 (the power of two in the last two) and
//   (p − 1)^2 < 2^126 give n·(p − 1)^2 < 2^179, while Q > 2^185.6. Every one
//   lies above 2^61, so that one conditional subtraction of 2q brings an
//   entry below p < 2^63 < 4q into the engine's [0, 2q); the three lie below
//   2^62, so their transforms run the engine's narrow butterflies, while the
//   pair keeps the larger 87·2^56 + 1 for its wider range of p.
//   Below 2^50, for the eight-lane engine with IFMA, whose butterflies and
//   pointwise products take 52-bit products there: 933·2^40 + 1,
//   975·2^40 + 1, 247·2^42 + 1, 63·2^44 + 1 (2^49.87 … 2^49.98), the pair the
//   last two (Q > 2^99.9: p up to about 2^31 at the degrees in use, n·2^62
//   below it up to n = 2^37), the three the last three (Q > 2^149.8: p up to
//   2^61 for n <= 2^27), the four all of them (Q > 2^199.7: every p < 2^63 up
//   to the transform size limit 2^40 of the set). The automatic choice takes
//   the pair or the three below 2^50 where they hold, else the 63-bit sets:
//   a product of degree 10^5 modulo 2^63 − 25 took 11.0 ms on the three below
//   2^50, 15.1 ms on the three 62-bit primes and 17.0 ms on the four below
//   2^50 (their four blocks of transforms outweigh the faster products).
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "crt_kernels.h"
#include "detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/classic/classical.h"
#include "graeffe/classic/ntt.h"
#include "internal/lazy_butterfly.h"
#include "internal/ntt_engine.h"

namespace graeffe {

namespace anyprime_detail {

namespace {

// Each set's primes, increasing, and the log of its largest transform size
// (the least power of two in q − 1 over the set).
struct PrimeSetTable {
  int count;
  LONG q[kMostTransformPrimes];
  int log_size_limit;
};

constexpr PrimeSetTable kTwo63 = {2,
                                  {29LL * (LONG{1} << 57) + 1,   // 4179340454199820289
                                   87LL * (LONG{1} << 56) + 1},  // 6269010681299730433
                                  56};
constexpr PrimeSetTable kThree62 = {3,
                                    {29LL * (LONG{1} << 57) + 1,    // 4179340454199820289
                                     471LL * (LONG{1} << 53) + 1,   // 4242390848983007233
                                     501LL * (LONG{1} << 53) + 1},  // 4512606826625236993
                                    53};
constexpr LONG kQ50a = 933LL * (LONG{1} << 40) + 1;  // 1025844348715009
constexpr LONG kQ50b = 975LL * (LONG{1} << 40) + 1;  // 1072023837081601
constexpr LONG kQ50c = 247LL * (LONG{1} << 42) + 1;  // 1086317488242689
constexpr LONG kQ50d = 63LL * (LONG{1} << 44) + 1;   // 1108307720798209
constexpr PrimeSetTable kTwo50 = {2, {kQ50c, kQ50d}, 42};
constexpr PrimeSetTable kThree50 = {3, {kQ50b, kQ50c, kQ50d}, 40};
constexpr PrimeSetTable kFour50 = {4, {kQ50a, kQ50b, kQ50c, kQ50d}, 40};

// The largest transform size of any set: 2^53 (the 63-bit three).
constexpr int kLogTransformLimit = 53;

const PrimeSetTable &table_of(TransformPrimeSet set) {
  switch (set) {
    case TransformPrimeSet::kTwo63:
      return kTwo63;
    case TransformPrimeSet::kThree62:
      return kThree62;
    case TransformPrimeSet::kTwo50:
      return kTwo50;
    case TransformPrimeSet::kThree50:
      return kThree50;
    default:
      return kFour50;
  }
}

// The set's primes with their reciprocals and roots, made once.
const TransformPrime &transform_prime(TransformPrimeSet set, int index) {
  static const auto made = [](const PrimeSetTable &t) {
    std::vector<TransformPrime> primes;
    for (int i = 0; i < t.count; i++) primes.emplace_back(t.q[i]);
    return primes;
  };
  static const std::vector<TransformPrime> two63 = made(kTwo63), three62 = made(kThree62),
                                           two50 = made(kTwo50), three50 = made(kThree50),
                                           four50 = made(kFour50);
  switch (set) {
    case TransformPrimeSet::kTwo63:
      return two63[static_cast<std::size_t>(index)];
    case TransformPrimeSet::kThree62:
      return three62[static_cast<std::size_t>(index)];
    case TransformPrimeSet::kTwo50:
      return two50[static_cast<std::size_t>(index)];
    case TransformPrimeSet::kThree50:
      return three50[static_cast<std::size_t>(index)];
    default:
      return four50[static_cast<std::size_t>(index)];
  }
}

// 1/n mod q for n a power of two dividing q − 1: n·((q − 1)/n) = q − 1 = −1.
UINT64 inverse_of_size(LONG n, UINT64 q) { return q - (q - 1) / static_cast<UINT64>(n); }

// Unsigned integers of 256 bits, four words from the lowest: enough for
// terms·n·(p − 1)^2 < 2^2·2^53·2^126 and for a product of four primes.
struct Wide256 {
  UINT64 word[4] = {0, 0, 0, 0};
  explicit Wide256(UINT64 x) { word[0] = x; }
  Wide256 times(UINT64 x) const {
    Wide256 r(0);
    unsigned __int128 carry = 0;
    for (int i = 0; i < 4; i++) {
      carry += static_cast<unsigned __int128>(word[i]) * x;
      r.word[i] = static_cast<UINT64>(carry);
      carry >>= 64;
    }
    return r;
  }
  bool operator<(const Wide256 &other) const {
    for (int i = 3; i >= 0; i--) {
      if (word[i] != other.word[i]) return word[i] < other.word[i];
    }
    return false;
  }
};

// Whether the set holds a sum of `terms` cyclic products of size n modulo p
// exactly: n within its transform sizes and terms·n·(p − 1)^2 < Q.
bool holds(TransformPrimeSet set, LONG n, LONG p, int terms) {
  const PrimeSetTable &t = table_of(set);
  if (n > (LONG{1} << t.log_size_limit)) return false;
  const Wide256 bound = Wide256(static_cast<UINT64>(p - 1))
                            .times(static_cast<UINT64>(p - 1))
                            .times(static_cast<UINT64>(n))
                            .times(static_cast<UINT64>(terms));
  Wide256 product(1);
  for (int i = 0; i < t.count; i++) product = product.times(static_cast<UINT64>(t.q[i]));
  return bound < product;
}

// The fastest set that holds the product on the engine level in use.
TransformPrimeSet automatic_set(LONG n, LONG p, int terms) {
  if (vector_engine() == VectorEngine::avx512ifma) {
    for (const TransformPrimeSet set : {TransformPrimeSet::kTwo50, TransformPrimeSet::kThree50}) {
      if (holds(set, n, p, terms)) return set;
    }
  }
  return holds(TransformPrimeSet::kTwo63, n, p, terms) ? TransformPrimeSet::kTwo63
                                                         : TransformPrimeSet::kThree62;
}

}  // namespace

TransformPrime::TransformPrime(LONG prime)
    : q(prime), R(recip1(static_cast<UINT64>(prime))),
      v(__builtin_ctzll(static_cast<UINT64>(prime - 1))), root(0) {
  // c^((q−1)/2^v) has order 2^v exactly when c is a quadratic non-residue,
  // since then its 2^(v−1)-th power is c^((q−1)/2) = −1.
  for (LONG c = 2;; c++) {
    if (powmodP64s(c, (prime - 1) / 2, static_cast<UINT64>(prime), R) == prime - 1) {
      root = powmodP64s(c, (prime - 1) >> v, static_cast<UINT64>(prime), R);
      return;
    }
  }
}

LONG TransformPrime::root_of_order(LONG n) const {
  LONG w = root;
  for (LONG order = LONG{1} << v; order > n; order >>= 1) {
    w = mulrec64s(w, w, R);
  }
  return w;
}

namespace {

void each_in_turn(int count, LONG, FunctionRef<void(int)> task) {
  for (int i = 0; i < count; i++) {
    task(i);
  }
}

void both_in_turn(LONG, FunctionRef<void()> first, FunctionRef<void()> second) {
  first();
  second();
}

void backward_reduced(LONG n, LONG *A, TwiddleTable T) { lazy_backward(n, A, T, true); }

void whole_range(LONG n, FunctionRef<void(LONG, LONG)> body) { body(0, n); }

}  // namespace

const ProductKernels kSerialProductKernels = {each_in_turn, both_in_turn, lazy_forward_zero_padded,
                                              backward_reduced, whole_range};

TransformPrimeSet transform_prime_set(LONG n, const Modulus &m, int terms) {
  if (n > (LONG{1} << kLogTransformLimit)) {
    throw std::length_error("any-prime product: a transform size above 2^53");
  }
  const bool modulus_holds = n <= (LONG{1} << m.two_adicity);
  switch (m.prime_set) {
    case TransformPrimeSet::kAutomatic:
      break;
    case TransformPrimeSet::kModulus:
      if (modulus_holds) return TransformPrimeSet::kModulus;
      break;
    default:
      if (holds(m.prime_set, n, m.p, terms)) return m.prime_set;
      break;
  }
  return modulus_holds ? TransformPrimeSet::kModulus : automatic_set(n, m.p, terms);
}

int transform_prime_count(TransformPrimeSet set) {
  return set == TransformPrimeSet::kModulus ? 1 : table_of(set).count;
}

int transform_prime_count(LONG n, LONG p, int terms) {
  if (n > (LONG{1} << kLogTransformLimit)) return 3;
  return std::min(transform_prime_count(transform_prime_set(n, Modulus(p), terms)), 3);
}

CyclicProducts::CyclicProducts(LONG n, const Modulus &m, int terms)
    : CyclicProducts(n, 0, 0, m, terms) {}

namespace {

// The sizes of the exact products of `length`: the cyclic size n, the size
// L of the second factor x^L − ζ of the truncated form (0: not truncated)
// and the excess over N + L the top parts make up.
struct ExactShape {
  LONG n, piece, excess;
};

ExactShape exact_shape(CyclicProducts::ExactLength length) {
  const LONG count = std::max<LONG>(length.count, 1), n = pow2_at_least(count);
  if (n >= kLeastTruncatedSize && 8 * count <= 5 * n) {
    return {n, n / 8, 0};  // N + N/4 points
  }
  if (n >= kLeastTruncatedSize && 4 * count <= 3 * n) {
    return {n, n / 4, 0};  // N + N/2 points
  }
  // N + N/2 points, and the top E <= N/8 terms by a product of the top E
  // coefficients of the operands (at most N/4 points, against the N/2 more
  // of the cyclic product of n points).
  const LONG excess = count - 3 * (n / 4);
  if (length.shortest > excess && n / 2 >= kLeastCorrectedSize && 16 * excess <= n) {
    return {n, n / 4, excess};
  }
  return {n, 0, 0};
}

}  // namespace

CyclicProducts::CyclicProducts(ExactLength length, const Modulus &m, int terms)
    : CyclicProducts(exact_shape(length).n, exact_shape(length).piece,
                     exact_shape(length).excess, m, terms) {}

CyclicProducts::CyclicProducts(LONG n, LONG piece, LONG excess, const Modulus &m, int terms)
    : n_(piece > 0 ? n / 2 : n), piece_(piece), excess_(excess),
      block_(piece > 0 ? n / 2 + piece : n), m_(m) {
  // A coefficient of a product of length n sums at most n products.
  set_ = transform_prime_set(n, m, terms);
  if (set_ == TransformPrimeSet::kModulus) {
    primes_.emplace_back(m.p);
  } else {
    for (int i = 0; i < transform_prime_count(set_); i++) {
      primes_.push_back(transform_prime(set_, i));
    }
  }
  // The engine's tables start at 4 points; the tail of size n < 4 is never
  // read (those transforms multiply by 1 only). The truncated form keeps the
  // table of 2N points: its level 0 holds the twist ψ^j, ψ of order 2N.
  const LONG table_size = std::max<LONG>(piece_ > 0 ? 2 * n_ : n_, 4);
  for (const TransformPrime &t : primes_) {
    CachedTwiddles held = cached_twiddles_of_root(table_size, t.root_of_order(table_size), t.q);
    if (piece_ == 0) {
      held.table = held.table.tail(n_);
    }
    tables_.push_back(std::move(held));
    inverse_sizes_.push_back(static_cast<LONG>(inverse_of_size(n_, static_cast<UINT64>(t.q))));
  }
  lanes_ = crt_eight_lanes();
}

void make_product_tables(LONG length, const Modulus &m) {
  const LONG n = pow2_at_least(std::max<LONG>(length, 4));
  std::vector<TransformPrime> primes;
  const auto take = [&primes](const TransformPrime &t) {
    for (const TransformPrime &u : primes) {
      if (u.q == t.q) return;
    }
    primes.push_back(t);
  };
  for (const int terms : {1, 2}) {
    const TransformPrimeSet set = transform_prime_set(n, m, terms);
    if (set == TransformPrimeSet::kModulus) {
      take(TransformPrime(m.p));
    } else {
      for (int i = 0; i < transform_prime_count(set); i++) take(transform_prime(set, i));
    }
  }
  // Tables the cache could not keep together would only displace each other.
  if (static_cast<LONG>(primes.size()) * twiddle_table_words(n) > kTwiddleCacheWords) return;
  for (const TransformPrime &t : primes) cached_twiddles_of_root(n, t.root_of_order(n), t.q);
}

namespace {

// What the pointwise step of prime k needs, copied into locals of each
// range so that the stores into the blocks (words of the same type) do not
// make the compiler reload them.
struct PointwiseConstants {
  UINT64 q;
  recint R;
  FixedFactor inverse_size;  // 1/n mod q
  FixedFactor high_scale;    // 2^64/n mod q
  bool narrow;               // q < 2^62
  bool lanes;                // the eight-lane kernels

  PointwiseConstants(UINT64 prime, recint reciprocal, UINT64 inverse_n, bool eight_lanes)
      : q(prime), R(reciprocal), inverse_size(inverse_n, prime),
        high_scale(mulrec64((~UINT64{0} % prime + 1) % prime, inverse_n, reciprocal), prime),
        narrow(prime < (UINT64{1} << 62)), lanes(eight_lanes) {}

  // A value congruent to s/n, in [0, 2q) as the engine takes it, for s a
  // product of two values below q or a sum of two such (s < 2q², its high
  // word below q). Below 2^62, s = H·2^64 + L gives H·(2^64/n) + L·(1/n) by
  // two products by fixed factors, each in [0, 2q), their sum below 4q <
  // 2^64 brought below 2q; above, s mod q by the reciprocal division (of
  // s·2^s by the normalised q·2^s), then the product by 1/n.
  UINT64 scaled(unsigned __int128 s) const {
    if (narrow) {
      const UINT64 x = inverse_size.lazy(static_cast<UINT64>(s), q) +
                       high_scale.lazy(static_cast<UINT64>(s >> 64), q);
      return std::min(x, x - 2 * q);
    }
    return inverse_size.lazy(reducerec64(s << R.s, R) >> R.s, q);
  }
};

// ζ^t for ζ = ψ^L (the second factor x^L − ζ of the truncated form) and
// t < N/L = blocks (2 or 4), with Shoup's quotients.
struct ZetaPowers {
  LONG blocks;
  FixedFactor power[4];

  ZetaPowers(const TwiddleTable &T, LONG L, const TransformPrime &prime) : blocks(T.size / 2 / L) {
    const UINT64 q = static_cast<UINT64>(prime.q);
    const LONG zeta = T.power(L);
    LONG z = 1;
    for (LONG t = 0; t < blocks; t++) {
      power[t] = FixedFactor(static_cast<UINT64>(z), q);
      z = static_cast<LONG>(mulrec64(static_cast<UINT64>(z), static_cast<UINT64>(zeta), prime.R));
    }
  }
};

}  // namespace

namespace {

// The passes over the words of one prime take every constant by value and
// their arrays as restricted pointers: captured by reference, the constants
// would be reloaded after every store into the arrays (words of the same
// type may alias them).

// Entries below p < 2^63 modulo a transform prime q: for p <= 2q the entry
// itself; for p <= 4q (every q above 2^61) one conditional subtraction of
// 2q; else the product by 1 with its quotient floor(2^64/q), in [0, 2q) for
// every 64-bit word.
struct EntryReduction {
  UINT64 q, p;
  FixedFactor one;

  EntryReduction(UINT64 prime, UINT64 modulus) : q(prime), p(modulus), one(1, prime) {}
  UINT64 below_2q(UINT64 x) const {
    if (p <= 2 * q) return x;
    return p / 4 < q ? std::min(x, x - 2 * q) : one.lazy(x, q);  // p < 4q
  }
  UINT64 reduced(UINT64 x) const { return ntt_detail::reduce_once(below_2q(x), q); }
};

// words[i] = a[i] brought into [0, 2q) for offset <= i < end.
void entries_below_2q(const LONG *__restrict a, UINT64 *__restrict words, LONG offset, LONG end,
                      EntryReduction reduction, bool lanes) {
  LONG i = lanes ? eight_lane_entries(a, words, offset, end, reduction.q, reduction.p) : offset;
  for (; i < end; i++) {
    words[i] = reduction.below_2q(static_cast<UINT64>(a[i]));
  }
}

// scalar(j0, j1) over [begin, end), or, with lanes, the eight-lane kernel
// eight(from, end) (returning where it stops) from the first position of
// the given parity on, scalar around it.
template <class Scalar, class Eight>
void in_lanes_where_on(bool lanes, int parity, LONG begin, LONG end, Scalar scalar, Eight eight) {
  LONG j = begin;
  if (lanes) {
    const LONG first = std::min(end, begin + ((begin & 1) != parity ? 1 : 0));
    scalar(begin, first);
    j = eight(first, end);
  }
  scalar(j, end);
}

// The truncated form's input for j0 <= j < j1 (see transform), with `blocks`
// = N/L blocks of L coefficients in the N words.
template <int kBlocks>
void fold_and_twist(const LONG *__restrict a, LONG length, UINT64 *__restrict words,
                    UINT64 *__restrict twisted, LONG N, LONG L, const ZetaPowers &zeta_powers,
                    TwiddleTable T, UINT64 q, UINT64 p, LONG j0, LONG j1) {
  FixedFactor zeta[kBlocks];
  for (int t = 0; t < kBlocks; t++) zeta[t] = zeta_powers.power[t];
  const EntryReduction reduction(q, p);
  const auto term = [a, length, reduction](LONG j) -> UINT64 {
    return j < length ? reduction.reduced(static_cast<UINT64>(a[j])) : 0;
  };
  for (LONG j = j0; j < j1; j++) {
    const UINT64 low = term(j), high = term(j + N);
    words[j] = ntt_detail::reduce_once(low + high, q);
    UINT64 folded = ntt_detail::reduce_once(low + q - high, q);
    for (LONG t = 1; t < kBlocks; t++) {
      const UINT64 x = term(j + t * L);
      words[j + t * L] = x;
      folded = ntt_detail::reduce_once(folded + zeta[t].reduced(x, q), q);
    }
    twisted[j] = T.times_power(folded, j);
  }
}

}  // namespace

CyclicProducts::Spectrum CyclicProducts::transform(std::span<const LONG> a) const {
  Spectrum A;
  transform(a, &A);
  return A;
}

void CyclicProducts::transform(std::span<const LONG> a, Spectrum *into) const {
  const std::size_t block = static_cast<std::size_t>(block_);
  Spectrum &A = *into;
  A.resize(primes_.size() * block);  // every word written below, the padding too
  m_.kernels->each(static_cast<int>(primes_.size()), n_, [&](int k) {
    const UINT64 q = static_cast<UINT64>(primes_[k].q);
    UINT64 *words = reinterpret_cast<UINT64 *>(A.data()) + static_cast<std::size_t>(k) * block;
    const TwiddleTable T = tables_[k].table;
    const LONG *entries = a.data(), length = static_cast<LONG>(a.size());
    if (piece_ == 0) {
      const EntryReduction reduction(q, static_cast<UINT64>(m_.p));
      const bool lanes = lanes_;
      m_.kernels->ranges(length, [=](LONG offset, LONG count) {
        entries_below_2q(entries, words, offset, offset + count, reduction, lanes);
      });
      m_.kernels->forward(n_, reinterpret_cast<LONG *>(words), T, length);
      return;
    }
    // a (at most N + L terms) modulo x^N − 1 and modulo x^L − ζ, ζ = ψ^L
    // (x^N = ζ^(N/L) = −1 there); the second, Σ_t ζ^t·a_t over the blocks
    // a_t of L coefficients, twisted by ψ^j, so that its cyclic transform of
    // L points gives the values at the roots of x^L − ζ.
    const LONG N = n_, L = piece_;
    const ZetaPowers zeta(T, L, primes_[k]);
    UINT64 *twisted = words + N;
    const bool lanes = lanes_;
    const UINT64 p = static_cast<UINT64>(m_.p);
    m_.kernels->ranges(L, [=, &zeta](LONG offset, LONG count) {
      in_lanes_where_on(
          lanes, 0, offset, offset + count,
          [&](LONG j0, LONG j1) {
            (zeta.blocks == 2 ? fold_and_twist<2> : fold_and_twist<4>)(
                entries, length, words, twisted, N, L, zeta, T, q, p, j0, j1);
          },
          [&](LONG from, LONG to) {
            return eight_lane_fold_and_twist(entries, length, words, twisted, N, L,
                                             static_cast<int>(zeta.blocks), zeta.power, T, q, p,
                                             from, to);
          });
    });
    // The two blocks' transforms at once (each also split on a pool).
    m_.kernels->both(
        N, [&] { m_.kernels->forward(N, reinterpret_cast<LONG *>(words), T.tail(N), N); },
        [&] { m_.kernels->forward(L, reinterpret_cast<LONG *>(twisted), T.tail(L), L); });
  });
}

CyclicProducts::FixedSpectrum CyclicProducts::fixed_transform(std::span<const LONG> a) const {
  FixedSpectrum B{transform(a), {}};
  B.quotients.resize(B.values.size());
  const std::size_t block = static_cast<std::size_t>(block_);
  m_.kernels->each(static_cast<int>(primes_.size()), n_, [&](int k) {
    const UINT64 q = static_cast<UINT64>(primes_[k].q);
    const FixedFactor inverse_size(static_cast<UINT64>(inverse_sizes_[k]), q);
    LONG *values = B.values.data() + static_cast<std::size_t>(k) * block;
    LONG *quotients = B.quotients.data() + static_cast<std::size_t>(k) * block;
    m_.kernels->ranges(block_, [&](LONG offset, LONG length) {
      for (LONG i = offset; i < offset + length; i++) {
        const FixedFactor w(inverse_size.reduced(static_cast<UINT64>(values[i]), q), q);
        values[i] = static_cast<LONG>(w.w);
        quotients[i] = static_cast<LONG>(w.quotient);
      }
    });
  });
  return B;
}

namespace {

// The pointwise steps: values(c, words, first, begin, end) writes
// words[i] for begin <= i < end from the spectra's words first + i of the
// prime of c, each value in [0, 2q) as the engine takes it, on the
// eight-lane kernels where c says so.

// A·B/n.
struct SpectrumProducts {
  const UINT64 *a, *b;
  void values(const PointwiseConstants &c, UINT64 *__restrict words, std::size_t first, LONG begin,
              LONG end) const {
    const UINT64 *__restrict x = a + first, *__restrict y = b + first;
    LONG i = c.lanes ? eight_lane_products(x, y, words, begin, end, c.q, c.inverse_size, c.high_scale) : begin;
    for (; i < end; i++) {
      words[i] = c.scaled(static_cast<unsigned __int128>(x[i]) * y[i]);
    }
  }
};

// A·B for B a fixed spectrum (scaled by 1/n) with its quotients.
struct FixedSpectrumProducts {
  const UINT64 *a, *b, *b_quotients;
  void values(const PointwiseConstants &c, UINT64 *__restrict words, std::size_t first, LONG begin,
              LONG end) const {
    const UINT64 *__restrict x = a + first, *__restrict y = b + first,
                             *__restrict y_quotients = b_quotients + first;
    LONG i = c.lanes ? eight_lane_fixed_products(x, y, y_quotients, words, begin, end, c.q) : begin;
    for (; i < end; i++) {
      words[i] = ntt_detail::mul_lazy(x[i], y[i], y_quotients[i], c.q);
    }
  }
};

// (A·B + C·D)/n.
struct SpectrumProductSums {
  const UINT64 *a, *b, *c, *d;
  void values(const PointwiseConstants &k, UINT64 *__restrict words, std::size_t first, LONG begin,
              LONG end) const {
    const UINT64 *__restrict w = a + first, *__restrict x = b + first, *__restrict y = c + first,
                             *__restrict z = d + first;
    LONG i = k.lanes ? eight_lane_product_sums(w, x, y, z, words, begin, end, k.q, k.inverse_size,
                                             k.high_scale)
                     : begin;
    using u128 = unsigned __int128;
    for (; i < end; i++) {
      words[i] = k.scaled(static_cast<u128>(w[i]) * x[i] + static_cast<u128>(y[i]) * z[i]);
    }
  }
};

// S·S/n − B·C, S from a spectrum of another shape (its blocks of
// square_block words), B and C of this one (C fixed, scaled by 1/n); and
// the constant p·n·(p − 1) in every coefficient, whose transform is
// n·p·n·(p − 1) at the first point and zero at the others.
struct SquareMinusProducts {
  const UINT64 *s, *b, *c, *c_quotients;
  LONG square_block, block;
  UINT64 p, n;
  void values(const PointwiseConstants &k, UINT64 *__restrict words, std::size_t first, LONG begin,
              LONG end) const {
    const std::size_t prime = first / static_cast<std::size_t>(block);
    const UINT64 *__restrict x = s + prime * static_cast<std::size_t>(square_block),
                             *__restrict y = b + first, *__restrict z = c + first,
                             *__restrict z_quotients = c_quotients + first;
    LONG i = k.lanes ? eight_lane_square_minus_products(x, y, z, z_quotients, words, begin, end,
                                                        k.q, k.inverse_size, k.high_scale)
                     : begin;
    for (; i < end; i++) {
      const UINT64 square = ntt_detail::reduce_once(
          k.scaled(static_cast<unsigned __int128>(x[i]) * x[i]), k.q);
      const UINT64 product =
          ntt_detail::reduce_once(ntt_detail::mul_lazy(y[i], z[i], z_quotients[i], k.q), k.q);
      words[i] = square + k.q - product;  // in [1, 2q)
    }
    if (begin == 0 && end > 0) {
      // The constant p·n·(p − 1) in every coefficient: n·p·n·(p − 1) at the
      // first point, scaled by 1/n.
      const UINT64 constant =
          mulrec64(mulrec64(p % k.q, n % k.q, k.R), (p - 1) % k.q, k.R);
      words[0] = ntt_detail::reduce_once(words[0], k.q) + constant;
    }
  }
};

const UINT64 *words_of(const WorkWords &spectrum) {
  return reinterpret_cast<const UINT64 *>(spectrum.data());
}

}  // namespace

Poly CyclicProducts::product(const Spectrum &A, const Spectrum &B, LONG count,
                             const TopOperands *tops) const {
  return inverse(SpectrumProducts{words_of(A), words_of(B)}, 0, count, tops);
}

Poly CyclicProducts::product_part(const Spectrum &A, const Spectrum &B, LONG from, LONG count,
                                  const TopOperands *tops) const {
  return inverse(SpectrumProducts{words_of(A), words_of(B)}, from, count, tops);
}

void CyclicProducts::product_part(const Spectrum &A, const Spectrum &B, LONG from, LONG count,
                                  const TopOperands *tops, Work *work, Poly *out) const {
  inverse(SpectrumProducts{words_of(A), words_of(B)}, from, count, tops, work, out);
}

void CyclicProducts::product(const Spectrum &A, const FixedSpectrum &B, LONG count,
                             const TopOperands *tops, Work *work, Poly *out) const {
  inverse(FixedSpectrumProducts{words_of(A), words_of(B.values), words_of(B.quotients)}, 0, count,
          tops, work, out);
}

void CyclicProducts::square_minus_product(const CyclicProducts &source, const Spectrum &S,
                                          const Spectrum &B, const FixedSpectrum &C, LONG count,
                                          Work *work, Poly *out) const {
  if (source.set_ != set_ || source.n_ < n_ || piece_ != 0 ||
      (source.piece_ > 0 && source.n_ != n_)) {
    throw std::logic_error("CyclicProducts: a square from another shape or other primes");
  }
  inverse(SquareMinusProducts{words_of(S), words_of(B), words_of(C.values), words_of(C.quotients),
                              source.block_, block_, static_cast<UINT64>(m_.p),
                              static_cast<UINT64>(n_)},
          0, count, nullptr, work, out);
}

Poly CyclicProducts::product(const Spectrum &A, const FixedSpectrum &B, LONG count,
                             const TopOperands *tops) const {
  return inverse(FixedSpectrumProducts{words_of(A), words_of(B.values), words_of(B.quotients)},
                 0, count, tops);
}

Poly CyclicProducts::top_coefficients(int k, const TopOperands &tops) const {
  const LONG la = static_cast<LONG>(tops.a.size()), lb = static_cast<LONG>(tops.b.size());
  const LONG E = la + lb - 1 - (n_ + piece_);
  if (E <= 0) {
    return {};
  }
  if (E > excess_ || std::min(la, lb) < E) {
    throw std::logic_error("CyclicProducts: a product longer than its shape holds");
  }
  // c_(3N/2 + j) sums a_i·b_(3N/2 + j − i) over the last E coefficients of
  // each: it is coefficient E − 1 + j of the product of those tops.
  const TransformPrime &t = primes_[static_cast<std::size_t>(k)];
  const UINT64 q = static_cast<UINT64>(t.q);
  const EntryReduction reduction(q, static_cast<UINT64>(m_.p));
  const auto reduced = [reduction](LONG x) { return reduction.reduced(static_cast<UINT64>(x)); };
  const std::span<const LONG> a = tops.a.subspan(static_cast<std::size_t>(la - E)),
                              b = tops.b.subspan(static_cast<std::size_t>(lb - E));
  const LONG S = pow2_at_least(2 * E - 1);
  const bool square = a.data() == b.data();
  Poly words(static_cast<std::size_t>(square ? S : 2 * S), 0);
  LONG *A = words.data(), *B = square ? A : A + S;
  for (LONG i = 0; i < E; i++) {
    A[i] = static_cast<LONG>(reduced(a[static_cast<std::size_t>(i)]));
    B[i] = static_cast<LONG>(reduced(b[static_cast<std::size_t>(i)]));
  }
  Poly top(static_cast<std::size_t>(E));
  if (S < 64) {
    // Below the engine's sizes: the sums of products directly.
    for (LONG j = 0; j < E; j++) {
      LONG sum = 0;
      for (LONG i = j; i < E; i++) {
        sum = add64s(sum, mulrec64s(A[i], B[E - 1 + j - i], t.R), t.q);
      }
      top[static_cast<std::size_t>(j)] = sum;
    }
    return top;
  }
  // A cyclic product of S >= 2E − 1 points modulo q, on the tail of the
  // table of 2N points (the root of order S).
  const TwiddleTable T = tables_[static_cast<std::size_t>(k)].table.tail(S);
  m_.kernels->forward(S, A, T, E);
  if (!square) {
    m_.kernels->forward(S, B, T, E);
  }
  const PointwiseConstants constants(q, t.R, inverse_of_size(S, q), lanes_);
  UINT64 *a_words = reinterpret_cast<UINT64 *>(A);
  const UINT64 *b_words = reinterpret_cast<const UINT64 *>(B);
  // In place: each group of lanes is loaded before it is stored.
  LONG i = constants.lanes ? eight_lane_products(a_words, b_words, a_words, 0, S, q,
                                                 constants.inverse_size, constants.high_scale)
                           : 0;
  for (; i < S; i++) {
    a_words[i] = constants.scaled(static_cast<unsigned __int128>(a_words[i]) * b_words[i]);
  }
  m_.kernels->backward(S, A, T);
  for (LONG j = 0; j < E; j++) {
    top[static_cast<std::size_t>(j)] = A[(S - (E - 1 + j)) & (S - 1)];
  }
  return top;
}

Poly CyclicProducts::product_sum(const Spectrum &A, const Spectrum &B, const Spectrum &C,
                                 const Spectrum &D, LONG count) const {
  return inverse(SpectrumProductSums{words_of(A), words_of(B), words_of(C), words_of(D)}, 0, count,
                 nullptr);
}

namespace {

// residue[j − start] = words[(N − j) mod N] for j0 <= j < j1: the backward
// transform with the forward table leaves the coefficients reflected.
void unreflect(const LONG *__restrict words, LONG *__restrict residue, LONG N, LONG start, LONG j0,
               LONG j1) {
  for (LONG j = j0; j < j1; j++) {
    residue[j - start] = words[(N - j) & (N - 1)];
  }
}

// The truncated form's residues for j0 <= j < j1 from the backward
// transforms of N points (words) and L points (twisted), kBlocks = N/L (see
// inverse).
template <int kBlocks>
void unfold_and_untwist(const LONG *__restrict words, const LONG *__restrict twisted,
                        LONG *__restrict residue, LONG N, LONG L, LONG count,
                        const ZetaPowers &zeta_powers, FixedFactor one_half, TwiddleTable T,
                        UINT64 q, LONG j0, LONG j1) {
  FixedFactor zeta[kBlocks];
  for (int s = 0; s < kBlocks; s++) zeta[s] = zeta_powers.power[s];
  for (LONG j = j0; j < j1; j++) {
    const UINT64 u = static_cast<UINT64>(words[(N - j) & (N - 1)]);
    UINT64 folded = u;
    for (LONG s = 1; s < kBlocks; s++) {
      const UINT64 x = static_cast<UINT64>(words[N - j - s * L]);
      folded = ntt_detail::reduce_once(folded + zeta[s].reduced(x, q), q);
      if (j + s * L < count) {
        residue[j + s * L] = static_cast<LONG>(x);
      }
    }
    const UINT64 tj = static_cast<UINT64>(twisted[(L - j) & (L - 1)]);
    // y = t·ψ^(−j): t itself at j = 0, else q − t·ψ^(N − j); then
    // (N/2L)·y, N/2L = 1 or 2.
    UINT64 y = j == 0 ? tj : q - ntt_detail::reduce_once(T.times_power(tj, N - j), q);
    if constexpr (kBlocks == 4) {
      y = ntt_detail::reduce_once(y + y, q);
    }
    const UINT64 w = ntt_detail::reduce_once(one_half.reduced(folded, q) + q - y, q);
    if (j < count) {
      residue[j] = static_cast<LONG>(ntt_detail::reduce_once(u + q - w, q));
    }
    if (N + j < count) {
      residue[N + j] = static_cast<LONG>(w);
    }
  }
}

// Garner's constants of the primes modulo p (crt_kernels.h).
GarnerConstants garner_constants(const std::vector<TransformPrime> &primes, UINT64 p) {
  GarnerConstants g;
  g.count = static_cast<int>(primes.size());
  g.p = p;
  const recint Rp = recip1(p);
  for (int i = 0; i < g.count; i++) {
    const TransformPrime &t = primes[static_cast<std::size_t>(i)];
    g.q[i] = static_cast<UINT64>(t.q);
    // Q_j mod q_i for j <= i, from Q_0 = 1 up.
    UINT64 prefix = 1;
    for (int j = 1; j <= i; j++) {
      prefix = mulrec64(prefix, g.q[j - 1] % g.q[i], t.R);
      if (j < i) g.prefix_mod_q[i][j] = FixedFactor(prefix, g.q[i]);
    }
    if (i > 0) g.inverse_prefix[i] = FixedFactor(static_cast<UINT64>(modinv64s(static_cast<LONG>(prefix), t.q)), g.q[i]);
  }
  UINT64 prefix = 1 % p;
  for (int j = 0; j < g.count; j++) {
    g.prefix_mod_p[j] = FixedFactor(prefix, p);
    prefix = mulrec64(prefix, g.q[j] % p, Rp);
  }
  return g;
}

// The constants of the set modulo p, made once per thread and set.
const GarnerConstants &cached_garner_constants(TransformPrimeSet set,
                                               const std::vector<TransformPrime> &primes, LONG p) {
  thread_local GarnerConstants made[8];
  GarnerConstants &g = made[static_cast<int>(set)];
  if (g.count != static_cast<int>(primes.size()) || g.p != static_cast<UINT64>(p)) {
    g = garner_constants(primes, static_cast<UINT64>(p));
  }
  return g;
}

// The residues of the product modulo one prime: position j at words[j], or,
// reflected (the backward transform's order), at words[(N − j) mod N].
struct ResidueWords {
  const UINT64 *words;
  bool reflected;
  UINT64 at(LONG j, LONG N) const { return reflected ? words[(N - j) & (N - 1)] : words[j]; }
};

// out[j − start] = x mod p for begin <= j < end, x the number of Garner's
// constants with the residues r_i at position j (kPrimes of them; t_i as
// there).
template <int kPrimes>
void recombine(const GarnerConstants &g, const ResidueWords *residues, LONG N, LONG *out,
               LONG start, LONG begin, LONG end) {
  const UINT64 p = g.p;
  for (LONG j = begin; j < end; j++) {
    UINT64 t[kPrimes];
    t[0] = residues[0].at(j, N);
    UINT64 x = g.prefix_mod_p[0].reduced(t[0], p);
    for (int i = 1; i < kPrimes; i++) {
      const UINT64 q = g.q[i];
      UINT64 sum = t[0];  // t_0 < q_0 < q_i
      for (int k = 1; k < i; k++) {
        sum = ntt_detail::reduce_once(sum + g.prefix_mod_q[i][k].reduced(t[k], q), q);
      }
      t[i] = g.inverse_prefix[i].reduced(residues[i].at(j, N) + q - sum, q);
      x = ntt_detail::reduce_once(x + g.prefix_mod_p[i].reduced(t[i], p), p);
    }
    out[j - start] = static_cast<LONG>(x);
  }
}

// recombine over [begin, end) into out[j − start], on the eight-lane
// kernels where lanes says so (every position but a reflected position 0).
void recombine_range(const GarnerConstants &g, const ResidueWords *residues, LONG N, bool lanes,
                     LONG *out, LONG start, LONG begin, LONG end) {
  const auto scalar = [&](LONG from, LONG to) {
    switch (g.count) {
      case 2:
        return recombine<2>(g, residues, N, out, start, from, to);
      case 3:
        return recombine<3>(g, residues, N, out, start, from, to);
      default:
        return recombine<4>(g, residues, N, out, start, from, to);
    }
  };
  LONG j = begin;
  if (lanes) {
    const bool reflected = residues[0].reflected;
    if (reflected && j == 0 && end > 0) {
      scalar(0, 1);
      j = 1;
    }
    const UINT64 *bases[kMostTransformPrimes];
    for (int i = 0; i < g.count; i++) bases[i] = residues[i].words;
    j = eight_lane_recombine(g, bases, N, reflected, out, start, j, end);
  }
  scalar(j, end);
}

}  // namespace

template <class Pointwise>
Poly CyclicProducts::inverse(Pointwise pointwise, LONG from, LONG count,
                             const TopOperands *tops) const {
  Work work;
  Poly out;
  inverse(pointwise, from, count, tops, &work, &out);
  return out;
}

template <class Pointwise>
void CyclicProducts::inverse(Pointwise pointwise, LONG from, LONG count, const TopOperands *tops,
                             Work *held, Poly *result) const {
  if (excess_ > 0 && tops == nullptr) {
    throw std::logic_error("CyclicProducts: a shape with top parts needs the operands");
  }
  const std::size_t block = static_cast<std::size_t>(block_);
  const int primes = static_cast<int>(primes_.size());
  Poly &out = *result;
  out.resize(static_cast<std::size_t>(count - from));  // every word written below
  // The backward transforms, one block per prime; the truncated form's
  // residues, in natural order, in their own words (the one prime's in out).
  WorkWords &work = held->backward, &unfolded = held->unfolded;
  work.resize(static_cast<std::size_t>(primes) * block);
  unfolded.resize(piece_ > 0 && (primes > 1 || from > 0) ? static_cast<std::size_t>(primes * count)
                                                         : 0);
  m_.kernels->each(primes, n_, [&](int k) {
    const TransformPrime &t = primes_[k];
    const UINT64 q = static_cast<UINT64>(t.q);
    const PointwiseConstants constants(q, t.R, static_cast<UINT64>(inverse_sizes_[k]), lanes_);
    LONG *words = work.data() + static_cast<std::size_t>(k) * block;
    const std::size_t first = static_cast<std::size_t>(k) * block;
    // The pointwise values scaled by 1/N (N = n_), in [0, 2q) as the engine
    // takes them.
    m_.kernels->ranges(block_, [&, constants](LONG offset, LONG length) {
      pointwise.values(constants, reinterpret_cast<UINT64 *>(words), first, offset, offset + length);
    });
    // The backward transform with the forward table leaves the coefficients
    // reflected: position j holds c_((n − j) mod n); with several primes
    // the recombination reads them there.
    const TwiddleTable T = tables_[k].table;
    const LONG N = n_, L = piece_;
    if (L == 0) {
      m_.kernels->backward(N, words, T);
      if (primes == 1) {
        const LONG *reflected = words;
        LONG *residue = out.data();
        m_.kernels->ranges(count - from, [=](LONG offset, LONG length) {
          unreflect(reflected, residue, N, from, from + offset, from + offset + length);
        });
      }
      return;
    }
    // (With one prime and from > 0, the residues below `from` land in
    // `unfolded` too.)
    LONG *residue = primes == 1 && from == 0 ? out.data()
                                             : unfolded.data() + static_cast<std::size_t>(k * count);
    // u = c mod (x^N − 1); the second block, scaled by 1/N instead of 1/L,
    // untwisted by ψ^(−j) = −ψ^(N − j), gives y = (L/N)·v for
    // v = c mod (x^L − ζ). Since x^N − 1 = −2 modulo x^L − ζ,
    // c = u + (x^N − 1)·w with w = (u mod (x^L − ζ))/2 − (N/2L)·y.
    LONG *twisted = words + N;
    m_.kernels->both(N, [&] { m_.kernels->backward(N, words, T.tail(N)); },
                     [&] { m_.kernels->backward(L, twisted, T.tail(L)); });
    const ZetaPowers zeta(T, L, t);
    const FixedFactor one_half((q + 1) / 2, q);
    const LONG *values = words, *twisted_values = twisted;
    const bool lanes = lanes_;
    m_.kernels->ranges(L, [=, &zeta](LONG offset, LONG length) {
      in_lanes_where_on(
          lanes, 1, offset, offset + length,
          [&](LONG j0, LONG j1) {
            (zeta.blocks == 2 ? unfold_and_untwist<2> : unfold_and_untwist<4>)(
                values, twisted_values, residue, N, L, count, zeta, one_half, T, q, j0, j1);
          },
          [&](LONG from, LONG to) {
            return eight_lane_unfold_and_untwist(
                reinterpret_cast<const UINT64 *>(values),
                reinterpret_cast<const UINT64 *>(twisted_values), residue, N, L, count,
                static_cast<int>(zeta.blocks), zeta.power, one_half, T, q, from, to);
          });
    });
    if (excess_ == 0) {
      return;
    }
    // With H the top E coefficients (c = (c mod M) + M·H for M = (x^N − 1)·
    // (x^L − ζ) of degree N + L, since E <= L): c mod M plus
    // ζ·H − x^L·H − ζ·x^N·H + x^(N + L)·H.
    const Poly top = top_coefficients(k, *tops);
    const LONG E = static_cast<LONG>(top.size());
    const LONG qq = t.q;
    for (LONG j = 0; j < E; j++) {
      const LONG h = top[static_cast<std::size_t>(j)];
      const LONG zh = static_cast<LONG>(zeta.power[1].reduced(static_cast<UINT64>(h), q));
      if (j < count) residue[j] = add64s(residue[j], zh, qq);
      if (L + j < count) residue[L + j] = sub64s(residue[L + j], h, qq);
      if (N + j < count) residue[N + j] = sub64s(residue[N + j], zh, qq);
      if (N + L + j < count) residue[N + L + j] = h;
    }
    // A product of fewer terms than the shape holds: zeros above its own.
    for (LONG j = N + L + E; j < count; j++) residue[j] = 0;
  });
  if (primes == 1 && piece_ > 0 && from > 0) {
    std::copy(unfolded.begin() + from, unfolded.begin() + count, out.begin());
  }
  if (primes > 1) {
    // x = Σ t_i·Q_i, each t_i from a product by a constant with Shoup's
    // quotient; the residues where the backward transforms left them.
    const GarnerConstants &garner = cached_garner_constants(set_, primes_, m_.p);
    ResidueWords residues[kMostTransformPrimes];
    for (int k = 0; k < primes; k++) {
      residues[k] = piece_ == 0
                        ? ResidueWords{reinterpret_cast<const UINT64 *>(work.data()) +
                                           static_cast<std::size_t>(k) * block,
                                       true}
                        : ResidueWords{reinterpret_cast<const UINT64 *>(unfolded.data()) +
                                           static_cast<std::size_t>(k * count),
                                       false};
    }
    LONG *c = out.data();  // position j at c[j − from]
    const LONG N = n_;
    const bool lanes = lanes_;
    m_.kernels->ranges(count - from, [&garner, &residues, N, lanes, c, from](LONG offset, LONG length) {
      recombine_range(garner, residues, N, lanes, c, from, from + offset, from + offset + length);
    });
  }
  trim(out);
}

Poly fold(std::span<const LONG> f, LONG n, const Modulus &m) {
  Poly g(std::min(f.size(), static_cast<std::size_t>(n)), 0);
  for (std::size_t i = 0; i < f.size(); i++) {
    LONG &slot = g[i & static_cast<std::size_t>(n - 1)];
    slot = m.add(slot, f[i]);
  }
  return g;
}

namespace {

// Karatsuba's products over classical leaves. c (na + nb − 1 words) = a·b
// for na >= nb >= 1; a and b may be the same array (a square, na = nb), c
// overlaps neither. work: karatsuba_work(na, nb) words.
//
// Balanced (nb > h = ceil(na/2)): with a = a0 + x^h·a1, b = b0 + x^h·b1,
// a·b = z0 + x^h·(z1 − z0 − z2) + x^(2h)·z2 for z0 = a0·b0, z2 = a1·b1 and
// z1 = (a0 + a1)(b0 + b1): three half-size products in place of four.
// Otherwise a is cut into pieces of nb coefficients, each a balanced product.
LONG karatsuba_work(LONG na, LONG nb, LONG leaf) {
  if (nb < leaf) {
    return 0;
  }
  const LONG h = (na + 1) / 2;
  if (nb <= h) {
    const LONG last = na % nb;
    return 2 * nb - 1 +
           std::max(karatsuba_work(nb, nb, leaf), last > 0 ? karatsuba_work(nb, last, leaf) : 0);
  }
  return std::max(karatsuba_work(na - h, nb - h, leaf),
                  2 * h + (2 * h - 1) + karatsuba_work(h, h, leaf));
}

void add_into(LONG *c, const LONG *x, LONG n, LONG p) {
  for (LONG i = 0; i < n; i++) c[i] = add64s(c[i], x[i], p);
}

void subtract_from(LONG *c, const LONG *x, LONG n, LONG p) {
  for (LONG i = 0; i < n; i++) c[i] = sub64s(c[i], x[i], p);
}

void karatsuba(const LONG *a, LONG na, const LONG *b, LONG nb, LONG *c, LONG *work, LONG p,
               LONG leaf) {
  const bool square = a == b && na == nb;
  if (nb < leaf) {
    if (square) {
      polsqr64s(a, c, static_cast<int>(na - 1), p);
    } else {
      polmul64s(a, b, c, static_cast<int>(na - 1), static_cast<int>(nb - 1), p);
    }
    return;
  }
  const LONG h = (na + 1) / 2;
  if (nb <= h) {
    // Pieces of a of nb coefficients (the last may be shorter), each product
    // added in at its offset.
    std::fill(c, c + na + nb - 1, LONG{0});
    LONG *piece = work;
    for (LONG start = 0; start < na; start += nb) {
      const LONG length = std::min(nb, na - start);
      if (length >= nb) {
        karatsuba(a + start, length, b, nb, piece, work + 2 * nb - 1, p, leaf);
      } else {
        karatsuba(b, nb, a + start, length, piece, work + 2 * nb - 1, p, leaf);
      }
      add_into(c + start, piece, length + nb - 1, p);
    }
    return;
  }
  const LONG la = na - h, lb = nb - h;  // the high halves' lengths, 1 <= lb <= la <= h
  // z0 in c[0, 2h − 1), z2 in c[2h, na + nb − 1), c[2h − 1] = 0.
  karatsuba(a, h, b, h, c, work, p, leaf);
  c[2 * h - 1] = 0;
  karatsuba(a + h, la, b + h, lb, c + 2 * h, work, p, leaf);
  LONG *sum_a = work, *sum_b = work + h, *z1 = work + 2 * h, *rest = z1 + 2 * h - 1;
  for (LONG i = 0; i < h; i++) {
    sum_a[i] = i < la ? add64s(a[i], a[h + i], p) : a[i];
  }
  if (square) {
    karatsuba(sum_a, h, sum_a, h, z1, rest, p, leaf);
  } else {
    for (LONG i = 0; i < h; i++) {
      sum_b[i] = i < lb ? add64s(b[i], b[h + i], p) : b[i];
    }
    karatsuba(sum_a, h, sum_b, h, z1, rest, p, leaf);
  }
  subtract_from(z1, c, 2 * h - 1, p);
  subtract_from(z1, c + 2 * h, la + lb - 1, p);
  add_into(c + h, z1, std::min(2 * h - 1, na + nb - 1 - h), p);
}

// The product by the transform primes (CyclicProducts' exact shapes).
Poly multiply_by_transforms(std::span<const LONG> a, std::span<const LONG> b, const Modulus &m) {
  const LONG lc = static_cast<LONG>(a.size() + b.size()) - 1;
  const LONG shortest = static_cast<LONG>(std::min(a.size(), b.size()));
  const CyclicProducts products(CyclicProducts::ExactLength{lc, shortest}, m);
  const CyclicProducts::Spectrum A = products.transform(a);
  const CyclicProducts::TopOperands tops{a, b};
  if (a.data() == b.data() && a.size() == b.size()) {
    return products.product(A, A, lc, &tops);
  }
  return products.product(A, products.transform(b), lc, &tops);
}

}  // namespace

LONG karatsuba_leaf_length(LONG p) {
  return p < (LONG{1} << 32) ? kAnyPrimeKaratsubaLeafLengthNarrow : kAnyPrimeKaratsubaLeafLength;
}

ProductMethod product_method(LONG shorter, LONG length, const Modulus &m) {
  if (length > std::numeric_limits<int>::max()) {
    return ProductMethod::kTransforms;  // the classical leaves' degrees are ints
  }
  if (shorter < karatsuba_leaf_length(m.p)) {
    return ProductMethod::kClassical;
  }
  static constexpr LONG kLeast[3] = {kAnyPrimeMulTransformLength1, kAnyPrimeMulTransformLength2,
                                     kAnyPrimeMulTransformLength3};
  const int primes = transform_prime_count(pow2_at_least(length), m.p, 1);
  return shorter < kLeast[primes - 1] ? ProductMethod::kKaratsuba : ProductMethod::kTransforms;
}

Poly multiply(std::span<const LONG> a, std::span<const LONG> b, const Modulus &m,
              ProductMethod method) {
  if (a.empty() || b.empty()) {
    return {};
  }
  if (method == ProductMethod::kTransforms) {
    return multiply_by_transforms(a, b, m);
  }
  if (a.size() < b.size()) {
    std::swap(a, b);
  }
  const LONG na = static_cast<LONG>(a.size()), nb = static_cast<LONG>(b.size());
  Poly c(static_cast<std::size_t>(na + nb - 1));
  if (method == ProductMethod::kClassical) {
    if (a.data() == b.data() && na == nb) {
      polsqr64s(a.data(), c.data(), static_cast<int>(na - 1), m.p);
    } else {
      polmul64s(a.data(), b.data(), c.data(), static_cast<int>(na - 1), static_cast<int>(nb - 1),
                m.p);
    }
  } else {
    const LONG leaf = karatsuba_leaf_length(m.p);
    WorkWords work(static_cast<std::size_t>(karatsuba_work(na, nb, leaf)));
    karatsuba(a.data(), na, b.data(), nb, c.data(), work.data(), m.p, leaf);
  }
  trim(c);
  return c;
}

Poly multiply(std::span<const LONG> a, std::span<const LONG> b, const Modulus &m) {
  if (a.empty() || b.empty()) {
    return {};
  }
  const LONG shorter = static_cast<LONG>(std::min(a.size(), b.size()));
  return multiply(a, b, m, product_method(shorter, static_cast<LONG>(a.size() + b.size()) - 1, m));
}

Poly multiply_truncated(std::span<const LONG> a, std::span<const LONG> b, LONG n,
                        const Modulus &m) {
  const auto head = [n](std::span<const LONG> f) {
    return f.first(std::min(f.size(), static_cast<std::size_t>(n)));
  };
  Poly c = multiply(head(a), head(b), m);
  if (static_cast<LONG>(c.size()) > n) {
    c.resize(static_cast<std::size_t>(n));
    trim(c);
  }
  return c;
}

namespace {

// The coefficient-wise sum or difference, normalised.
template <class Operation>
Poly combine(const Poly &a, const Poly &b, Operation operation) {
  Poly c(std::max(a.size(), b.size()), 0);
  for (std::size_t i = 0; i < c.size(); i++) {
    c[i] = operation(i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0);
  }
  trim(c);
  return c;
}

}  // namespace

Poly add(const Poly &a, const Poly &b, const Modulus &m) {
  return combine(a, b, [&m](LONG x, LONG y) { return m.add(x, y); });
}

Poly subtract(const Poly &a, const Poly &b, const Modulus &m) {
  return combine(a, b, [&m](LONG x, LONG y) { return m.sub(x, y); });
}

Poly scale(const Poly &f, LONG c, const Modulus &m) {
  Poly g(f.size());
  for (std::size_t i = 0; i < f.size(); i++) {
    g[i] = m.mul(f[i], c);
  }
  trim(g);
  return g;
}

Poly make_monic(Poly f, const Modulus &m) {
  const LONG lead = f.back();
  return lead == 1 ? f : scale(f, m.inv(lead), m);
}

Poly shift_down(const Poly &f, LONG k) {
  if (static_cast<LONG>(f.size()) <= k) {
    return {};
  }
  return Poly(f.begin() + static_cast<std::ptrdiff_t>(k), f.end());
}

}  // namespace anyprime_detail

std::vector<LONG> poly_multiply(std::span<const LONG> a, std::span<const LONG> b, LONG p) {
  return anyprime_detail::multiply(a, b, anyprime_detail::Modulus(p));
}

}  // namespace graeffe
