// Products modulo any odd p < 2^63. When p − 1 holds the transform size, one
// transform product modulo p; otherwise the exact integer product of the
// coefficient vectors (entries in [0, p)) is found modulo two or three primes
// q1 < q2 < q3 with a large power of two in q − 1, and reduced modulo p by the
// Chinese remainder theorem (Garner's form).
//
// Exactness: a coefficient of a cyclic product of size n of vectors with
// entries below p is a sum of at most n products below (p − 1)^2, so below
// n·(p − 1)^2. Two primes (29·2^57 + 1 and 87·2^56 + 1, product above
// 2^124.3) are used only when that is below q1·q2 (checked exactly); the
// three primes 29·2^57 + 1, 471·2^53 + 1 and 501·2^53 + 1 always suffice,
// since n <= 2^53 (the power of two in the last two) and (p − 1)^2 < 2^126
// give n·(p − 1)^2 < 2^179, while their product is above 2^61.85 · 2^61.88 ·
// 2^61.96 > 2^185.6. Every transform prime lies above 2^61, so that one
// conditional subtraction of 2q brings an entry below p < 2^63 < 4q into the
// engine's [0, 2q); the three lie below 2^62, so their transforms run the
// engine's narrow butterflies (one conditional subtraction each), while the
// pair keeps the larger 87·2^56 + 1 for its wider range of p.
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "detail.h"
#include "graeffe/anyprime.h"
#include "graeffe/classical.h"
#include "graeffe/ntt.h"
#include "internal/lazy_butterfly.h"

namespace graeffe {

namespace anyprime_detail {

namespace {

// The two transform primes and the three, each set increasing.
constexpr LONG kQ1 = 29LL * (LONG{1} << 57) + 1;  // 4179340454199820289
constexpr LONG kQ2 = 87LL * (LONG{1} << 56) + 1;  // 6269010681299730433
constexpr LONG kThreePrimes[3] = {29LL * (LONG{1} << 57) + 1,    // 4179340454199820289
                                  471LL * (LONG{1} << 53) + 1,   // 4242390848983007233
                                  501LL * (LONG{1} << 53) + 1};  // 4512606826625236993
constexpr int kLogTransformLimit = 53;

// Prime index of the set of `count` (2 or 3) transform primes.
const TransformPrime &transform_prime(int count, int index) {
  static const TransformPrime two[2] = {TransformPrime(kQ1), TransformPrime(kQ2)};
  static const TransformPrime three[3] = {TransformPrime(kThreePrimes[0]),
                                          TransformPrime(kThreePrimes[1]),
                                          TransformPrime(kThreePrimes[2])};
  return count == 2 ? two[index] : three[index];
}

LONG mulq(LONG a, LONG b, recint R) {
  return static_cast<LONG>(mulrec64(static_cast<UINT64>(a), static_cast<UINT64>(b), R));
}

// Whether n·(p − 1)^2 < q1·q2, so that two primes determine a coefficient.
bool two_primes_suffice(LONG n, LONG p) {
  const unsigned __int128 q1q2 = static_cast<unsigned __int128>(kQ1) * static_cast<UINT64>(kQ2);
  const unsigned __int128 square = static_cast<unsigned __int128>(p - 1) * static_cast<UINT64>(p - 1);
  return square < q1q2 / static_cast<UINT64>(n);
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
    w = mulq(w, w, R);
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

int transform_prime_count(LONG n, LONG p, int terms) {
  if (n <= (LONG{1} << __builtin_ctzll(static_cast<UINT64>(p - 1)))) {
    return 1;
  }
  // A sum of `terms` products has coefficients below terms·n·(p − 1)^2.
  return two_primes_suffice(terms * n, p) ? 2 : 3;
}

LONG pow2_ceil(LONG n) {
  LONG size = 1;
  while (size < n) {
    size <<= 1;
  }
  return size;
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
  const LONG count = std::max<LONG>(length.count, 1), n = pow2_ceil(count);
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
  if (n > (LONG{1} << kLogTransformLimit)) {
    throw std::length_error("any-prime product: a transform size above 2^53");
  }
  // A coefficient of a product of length n sums at most n products.
  const int count = transform_prime_count(n, m.p, terms);
  if (count == 1) {
    primes_.emplace_back(m.p);
  } else {
    for (int i = 0; i < count; i++) {
      primes_.push_back(transform_prime(count, i));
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
    inverse_sizes_.push_back(modinv64s(n_, t.q));
  }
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

  PointwiseConstants(UINT64 prime, recint reciprocal, UINT64 inverse_n)
      : q(prime), R(reciprocal), inverse_size(inverse_n, prime),
        high_scale(mulrec64((~UINT64{0} % prime + 1) % prime, inverse_n, reciprocal), prime),
        narrow(prime < (UINT64{1} << 62)) {}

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

// words[i] = a[i] brought into [0, 2q) for offset <= i < end: one
// conditional subtraction of 2q brings an entry below 2^63 < 4q there.
void entries_below_2q(const LONG *__restrict a, UINT64 *__restrict words, LONG offset, LONG end,
                      UINT64 q) {
  const UINT64 two_q = 2 * q;
  for (LONG i = offset; i < end; i++) {
    const UINT64 x = static_cast<UINT64>(a[i]);
    words[i] = std::min(x, x - two_q);
  }
}

// The truncated form's input for j0 <= j < j1 (see transform), with `blocks`
// = N/L blocks of L coefficients in the N words.
template <int kBlocks>
void fold_and_twist(const LONG *__restrict a, LONG length, UINT64 *__restrict words,
                    UINT64 *__restrict twisted, LONG N, LONG L, const ZetaPowers &zeta_powers,
                    TwiddleTable T, UINT64 q, LONG j0, LONG j1) {
  FixedFactor zeta[kBlocks];
  for (int t = 0; t < kBlocks; t++) zeta[t] = zeta_powers.power[t];
  const UINT64 two_q = 2 * q;
  const auto term = [a, length, q, two_q](LONG j) -> UINT64 {
    if (j >= length) return 0;
    const UINT64 x = static_cast<UINT64>(a[j]);
    return ntt_detail::reduce_once(std::min(x, x - two_q), q);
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
  const std::size_t block = static_cast<std::size_t>(block_);
  Spectrum A(primes_.size() * block);  // every word written below, the padding too
  m_.kernels->each(static_cast<int>(primes_.size()), n_, [&](int k) {
    const UINT64 q = static_cast<UINT64>(primes_[k].q);
    UINT64 *words = reinterpret_cast<UINT64 *>(A.data()) + static_cast<std::size_t>(k) * block;
    const TwiddleTable T = tables_[k].table;
    const LONG *entries = a.data(), length = static_cast<LONG>(a.size());
    if (piece_ == 0) {
      m_.kernels->ranges(length, [=](LONG offset, LONG count) {
        entries_below_2q(entries, words, offset, offset + count, q);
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
    m_.kernels->ranges(L, [=, &zeta](LONG offset, LONG count) {
      (zeta.blocks == 2 ? fold_and_twist<2> : fold_and_twist<4>)(
          entries, length, words, twisted, N, L, zeta, T, q, offset, offset + count);
    });
    m_.kernels->forward(N, reinterpret_cast<LONG *>(words), T.tail(N), N);
    m_.kernels->forward(L, reinterpret_cast<LONG *>(twisted), T.tail(L), L);
  });
  return A;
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

Poly CyclicProducts::product(const Spectrum &A, const Spectrum &B, LONG count,
                             const TopOperands *tops) const {
  const LONG *a = A.data(), *b = B.data();
  return inverse(
      [a, b](const PointwiseConstants &c, std::size_t j) {
        return c.scaled(static_cast<unsigned __int128>(static_cast<UINT64>(a[j])) *
                        static_cast<UINT64>(b[j]));
      },
      count, tops);
}

Poly CyclicProducts::product(const Spectrum &A, const FixedSpectrum &B, LONG count,
                             const TopOperands *tops) const {
  const LONG *a = A.data(), *b = B.values.data(), *b_quotients = B.quotients.data();
  return inverse(
      [a, b, b_quotients](const PointwiseConstants &c, std::size_t j) {
        return ntt_detail::mul_lazy(static_cast<UINT64>(a[j]), static_cast<UINT64>(b[j]),
                                    static_cast<UINT64>(b_quotients[j]), c.q);
      },
      count, tops);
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
  const auto reduced = [q](LONG x) {
    const UINT64 y = static_cast<UINT64>(x);
    return ntt_detail::reduce_once(std::min(y, y - 2 * q), q);
  };
  const std::span<const LONG> a = tops.a.subspan(static_cast<std::size_t>(la - E)),
                              b = tops.b.subspan(static_cast<std::size_t>(lb - E));
  const LONG S = pow2_ceil(2 * E - 1);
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
        sum = add64s(sum, mulq(A[i], B[E - 1 + j - i], t.R), t.q);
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
  const FixedFactor inverse_size(static_cast<UINT64>(modinv64s(S, t.q)), q);
  for (LONG i = 0; i < S; i++) {
    A[i] = static_cast<LONG>(inverse_size.lazy(
        mulrec64(static_cast<UINT64>(A[i]), static_cast<UINT64>(B[i]), t.R), q));
  }
  m_.kernels->backward(S, A, T);
  for (LONG j = 0; j < E; j++) {
    top[static_cast<std::size_t>(j)] = A[(S - (E - 1 + j)) & (S - 1)];
  }
  return top;
}

Poly CyclicProducts::product_sum(const Spectrum &A, const Spectrum &B, const Spectrum &C,
                                 const Spectrum &D, LONG count) const {
  const LONG *a = A.data(), *b = B.data(), *cc = C.data(), *d = D.data();
  return inverse(
      [a, b, cc, d](const PointwiseConstants &c, std::size_t j) {
        using u128 = unsigned __int128;
        return c.scaled(static_cast<u128>(static_cast<UINT64>(a[j])) * static_cast<UINT64>(b[j]) +
                        static_cast<u128>(static_cast<UINT64>(cc[j])) * static_cast<UINT64>(d[j]));
      },
      count, nullptr);
}

namespace {

// residue[j] = words[(N − j) mod N] for j0 <= j < j1: the backward transform
// with the forward table leaves the coefficients reflected.
void unreflect(const LONG *__restrict words, LONG *__restrict residue, LONG N, LONG j0, LONG j1) {
  for (LONG j = j0; j < j1; j++) {
    residue[j] = words[(N - j) & (N - 1)];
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

// Garner's constants for x = r1 + q1·t2 mod p: 1, 1/q1 mod q2 and q1 mod p
// as fixed factors.
struct GarnerTwo {
  FixedFactor one, inverse_q1, q1;
  UINT64 p, q2;
};

// out[i] = x mod p for x ≡ out[i] (mod q1), r2[i] (mod q2), i0 <= i < i1.
void recombine_two(LONG *__restrict out, const LONG *__restrict r2, GarnerTwo g, LONG i0,
                   LONG i1) {
  const LONG p = static_cast<LONG>(g.p);
  for (LONG i = i0; i < i1; i++) {
    const UINT64 r1 = static_cast<UINT64>(out[i]);  // < q1 < q2
    const UINT64 t2 = g.inverse_q1.reduced(static_cast<UINT64>(r2[i]) - r1 + g.q2, g.q2);
    out[i] = add64s(static_cast<LONG>(g.one.reduced(r1, g.p)),
                    static_cast<LONG>(g.q1.reduced(t2, g.p)), p);
  }
}

// And for x = r1 + q1·t2 + q1·q2·t3: q1 mod q3, 1/(q1·q2) mod q3, q1·q2 mod p.
struct GarnerThree {
  GarnerTwo two;
  FixedFactor q1_mod_q3, inverse_q1q2, q1q2;
  UINT64 q3;
};

void recombine_three(LONG *__restrict out, const LONG *__restrict r2, const LONG *__restrict r3,
                     GarnerThree g, LONG i0, LONG i1) {
  const UINT64 p = g.two.p, q2 = g.two.q2, q3 = g.q3;
  for (LONG i = i0; i < i1; i++) {
    const UINT64 r1 = static_cast<UINT64>(out[i]);  // < q1 < q2 < q3
    const UINT64 t2 = g.two.inverse_q1.reduced(static_cast<UINT64>(r2[i]) - r1 + q2, q2);  // < q3
    // r1 + q1·t2 mod q3, then t3 = (r3 − that)/(q1·q2) mod q3.
    const UINT64 low = static_cast<UINT64>(add64s(static_cast<LONG>(r1),
                                                  static_cast<LONG>(g.q1_mod_q3.reduced(t2, q3)),
                                                  static_cast<LONG>(q3)));
    const UINT64 t3 = g.inverse_q1q2.reduced(static_cast<UINT64>(r3[i]) - low + q3, q3);
    out[i] = add64s(add64s(static_cast<LONG>(g.two.one.reduced(r1, p)),
                           static_cast<LONG>(g.two.q1.reduced(t2, p)), static_cast<LONG>(p)),
                    static_cast<LONG>(g.q1q2.reduced(t3, p)), static_cast<LONG>(p));
  }
}

}  // namespace

template <class Pointwise>
Poly CyclicProducts::inverse(Pointwise pointwise, LONG count, const TopOperands *tops) const {
  if (excess_ > 0 && tops == nullptr) {
    throw std::logic_error("CyclicProducts: a shape with top parts needs the operands");
  }
  const std::size_t block = static_cast<std::size_t>(block_);
  // residues[k]: the product modulo prime k, in natural order.
  std::vector<Poly> residues(primes_.size(), Poly(static_cast<std::size_t>(count)));
  WorkWords work(primes_.size() * block);
  m_.kernels->each(static_cast<int>(primes_.size()), n_, [&](int k) {
    const TransformPrime &t = primes_[k];
    const UINT64 q = static_cast<UINT64>(t.q);
    const PointwiseConstants constants(q, t.R, static_cast<UINT64>(inverse_sizes_[k]));
    LONG *words = work.data() + static_cast<std::size_t>(k) * block;
    const std::size_t first = static_cast<std::size_t>(k) * block;
    // The pointwise values scaled by 1/N (N = n_), in [0, 2q) as the engine
    // takes them.
    m_.kernels->ranges(block_, [&, constants](LONG offset, LONG length) {
      const PointwiseConstants c = constants;
      for (LONG i = offset; i < offset + length; i++) {
        words[i] = static_cast<LONG>(pointwise(c, first + static_cast<std::size_t>(i)));
      }
    });
    // The backward transform with the forward table leaves the coefficients
    // reflected: position j holds c_((n − j) mod n).
    const TwiddleTable T = tables_[k].table;
    LONG *residue = residues[k].data();
    const LONG N = n_, L = piece_;
    if (L == 0) {
      m_.kernels->backward(N, words, T);
      const LONG *reflected = words;
      m_.kernels->ranges(count, [=](LONG offset, LONG length) {
        unreflect(reflected, residue, N, offset, offset + length);
      });
      return;
    }
    // u = c mod (x^N − 1); the second block, scaled by 1/N instead of 1/L,
    // untwisted by ψ^(−j) = −ψ^(N − j), gives y = (L/N)·v for
    // v = c mod (x^L − ζ). Since x^N − 1 = −2 modulo x^L − ζ,
    // c = u + (x^N − 1)·w with w = (u mod (x^L − ζ))/2 − (N/2L)·y.
    m_.kernels->backward(N, words, T.tail(N));
    LONG *twisted = words + N;
    m_.kernels->backward(L, twisted, T.tail(L));
    const ZetaPowers zeta(T, L, t);
    const FixedFactor one_half((q + 1) / 2, q);
    const LONG *values = words, *twisted_values = twisted;
    m_.kernels->ranges(L, [=, &zeta](LONG offset, LONG length) {
      (zeta.blocks == 2 ? unfold_and_untwist<2> : unfold_and_untwist<4>)(
          values, twisted_values, residue, N, L, count, zeta, one_half, T, q, offset,
          offset + length);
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
  });
  if (primes_.size() == 1) {
    trim(residues[0]);
    return std::move(residues[0]);
  }
  // x = r1 + q1·t2 (+ q1·q2·t3) with t2 in [0, q2), t3 in [0, q3); every
  // factor is a constant, multiplied by Shoup's quotient.
  const LONG q1 = primes_[0].q, q2 = primes_[1].q;
  const UINT64 p = static_cast<UINT64>(m_.p);
  const FixedFactor one_mod_p(1, p),
      inverse_q1_mod_q2(static_cast<UINT64>(modinv64s(q1, q2)), static_cast<UINT64>(q2)),
      q1_mod_p(static_cast<UINT64>(q1) % p, p);
  Poly &c = residues[0];
  LONG *out = c.data();
  if (primes_.size() == 2) {
    const GarnerTwo garner{one_mod_p, inverse_q1_mod_q2, q1_mod_p, p, static_cast<UINT64>(q2)};
    const LONG *r2 = residues[1].data();
    m_.kernels->ranges(count, [=](LONG offset, LONG length) {
      recombine_two(out, r2, garner, offset, offset + length);
    });
  } else {
    const LONG *r2 = residues[1].data(), *r3 = residues[2].data();
    const TransformPrime &third = primes_[2];
    const LONG q3 = third.q, q1_mod_q3 = q1 % q3;
    const GarnerThree garner{
        {one_mod_p, inverse_q1_mod_q2, q1_mod_p, p, static_cast<UINT64>(q2)},
        FixedFactor(static_cast<UINT64>(q1_mod_q3), static_cast<UINT64>(q3)),
        FixedFactor(static_cast<UINT64>(modinv64s(mulq(q1_mod_q3, q2 % q3, third.R), q3)),
                    static_cast<UINT64>(q3)),
        FixedFactor(static_cast<UINT64>(m_.mul(static_cast<LONG>(q1_mod_p.w),
                                               static_cast<LONG>(static_cast<UINT64>(q2) % p))),
                    p),
        static_cast<UINT64>(q3)};
    m_.kernels->ranges(count, [=](LONG offset, LONG length) {
      recombine_three(out, r2, r3, garner, offset, offset + length);
    });
  }
  trim(c);
  return std::move(c);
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
  const int primes = transform_prime_count(pow2_ceil(length), m.p, 1);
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
