// The lazy transform engine: the levels, the two-level sweeps, the unrolled
// leaves and the depth-first recursions of both directions (bounds in
// lazy_butterfly.h), each for the butterflies B of the modulus' width. The
// decimation-in-frequency transform reduces in its leaves, which hold the
// last levels; the decimation-in-time transform in its top level, the last
// one it runs.
// Blocks of kVectorMinPoints and more, and the pieces over whole registers,
// run on the vector kernels of the level in use (engine_choice.cpp: four
// lanes on AVX2, eight on AVX-512): the same butterflies and bounds, the
// same words out.
#include <algorithm>
#include <type_traits>

#include "engine_avx2.h"
#include "graeffe/classic/ntt.h"
#include "internal/lazy_butterfly.h"
#include "internal/ntt_engine.h"

namespace graeffe {

using ntt_detail::u64;
using ntt_detail::with_butterflies;

namespace {

// Blocks of at most this many points run as unrolled leaves; a block of
// 2·kLeaf points runs one level and two leaves, larger ones two levels per
// sweep. 32 measured 10–25% faster than 16; 64 no faster within the noise.
constexpr LONG kLeaf = 32;

u64 *words(LONG *A) { return reinterpret_cast<u64 *>(A); }

// The twiddles of a stored table from one level on: w(i) and its quotient
// wq(i), side by side; the butterflies and the product of position j of the
// level.
struct Level {
  const u64 *pairs;
  u64 w(LONG i) const { return pairs[2 * i]; }
  u64 wq(LONG i) const { return pairs[2 * i + 1]; }
  Level at(LONG offset) const { return {pairs + 2 * offset}; }
  Level at_even(LONG offset) const { return at(offset); }

  template <class B>
  void dif(u64 &a, u64 &b, LONG j, u64 p) const {
    B::dif(a, b, w(j), wq(j), p);
  }
  template <class B, bool kReduce>
  void dit(u64 &a, u64 &b, LONG j, u64 p) const {
    B::template dit<kReduce>(a, b, w(j), wq(j), p);
  }
  u64 mul(u64 x, LONG j, u64 p) const { return mul_lazy(x, w(j), wq(j), p); }
};

// Level 0 of a table of n points that is not stored (TwiddleTable with a
// root): ω^(2i) is position i of the stored level below (the table of n/2
// points for ω²), ω^(2i+1) = ω^(2i)·ω one product by ω more. In decimation
// in frequency the product by ω follows the butterfly's, in decimation in
// time it precedes it: both take any 64-bit word and give [0, 2p), so the
// bounds of lazy_butterfly.h hold. The branch is on the parity of the
// position, never on data.
struct TopLevel {
  Level half;
  u64 w, wq;  // ω and its quotient

  // The level from an even offset on (positions keep their parity).
  TopLevel at_even(LONG offset) const { return {half.at(offset / 2), w, wq}; }

  template <class B>
  void dif(u64 &a, u64 &b, LONG j, u64 p) const {
    half.dif<B>(a, b, j >> 1, p);
    if (j & 1) b = mul_lazy(b, w, wq, p);
  }
  template <class B, bool kReduce>
  void dit(u64 &a, u64 &b, LONG j, u64 p) const {
    if (j & 1) b = mul_lazy(b, w, wq, p);
    half.dit<B, kReduce>(a, b, j >> 1, p);
  }
  u64 mul(u64 x, LONG j, u64 p) const {
    const u64 y = half.mul(x, j >> 1, p);
    return (j & 1) ? mul_lazy(y, w, wq, p) : y;
  }
};

// The levels of the halves of a block of n points: for a stored table its
// tail of size n/2, at offset n/2.
Level below(Level L, LONG n) { return L.at(n / 2); }
Level below(TopLevel L, LONG) { return L.half; }

// ---------------------------------------------------------------------------
// Levels and sweeps over index ranges [j0, j1).

// Levels L0 are a Level or a TopLevel.

// f(j) for j0 <= j < j1. Over a TopLevel the positions run in pairs (2i,
// 2i + 1), so that the parity of each is known where it is compiled: no
// branch, and both read the same stored twiddle.
template <class L0, class F>
void for_positions(LONG j0, LONG j1, F f) {
  if constexpr (std::is_same_v<L0, TopLevel>) {
    if (j0 >= j1) return;
    LONG j = j0;
    if ((j & 1) != 0) f(j++);
    const LONG paired_end = j + ((j1 - j) & ~LONG{1});
    for (LONG i = j / 2; 2 * i < paired_end; ++i) {
      f(2 * i);
      f(2 * i + 1);
    }
    if (paired_end < j1) f(paired_end);
  } else {
    for (LONG j = j0; j < j1; ++j) f(j);
  }
}

template <class B, class L0>
void dif_level(u64 *X, u64 *Y, L0 L, LONG j0, LONG j1, u64 p) {
  for_positions<L0>(j0, j1, [&](LONG j) { L.template dif<B>(X[j], Y[j], j, p); });
}

template <class B, bool kReduce, class L0>
void dit_level(u64 *X, u64 *Y, L0 L, LONG j0, LONG j1, u64 p) {
  for_positions<L0>(j0, j1, [&](LONG j) { L.template dit<B, kReduce>(X[j], Y[j], j, p); });
}

// Two levels of a block of n = 4q points on the quadruples j0 <= j < j1: the
// first level (L) pairs j with 2q + j (twiddle w(j)) and q + j with 3q + j
// (w(q + j)); the second (L1, the halves' levels), on both halves, j with
// q + j (w(j)). Over a TopLevel q must be even (n >= 8).
template <class B, class L0>
void dif_two_levels(LONG q, u64 *A, L0 L, LONG j0, LONG j1, u64 p) {
  u64 *A1 = A + q, *A2 = A + 2 * q, *A3 = A + 3 * q;
  const L0 Lq = L.at_even(q);
  const Level L1 = below(L, 4 * q);
  for_positions<L0>(j0, j1, [&](LONG j) {
    u64 a0 = A[j], a1 = A1[j], a2 = A2[j], a3 = A3[j];
    L.template dif<B>(a0, a2, j, p);
    Lq.template dif<B>(a1, a3, j, p);
    B::dif(a0, a1, L1.w(j), L1.wq(j), p);
    B::dif(a2, a3, L1.w(j), L1.wq(j), p);
    A[j] = a0;
    A1[j] = a1;
    A2[j] = a2;
    A3[j] = a3;
  });
}

// The same two levels in the order of decimation in time.
template <class B, bool kReduce, class L0>
void dit_two_levels(LONG q, u64 *A, L0 L, LONG j0, LONG j1, u64 p) {
  u64 *A1 = A + q, *A2 = A + 2 * q, *A3 = A + 3 * q;
  const L0 Lq = L.at_even(q);
  const Level L1 = below(L, 4 * q);
  for_positions<L0>(j0, j1, [&](LONG j) {
    u64 a0 = A[j], a1 = A1[j], a2 = A2[j], a3 = A3[j];
    B::template dit<false>(a0, a1, L1.w(j), L1.wq(j), p);
    B::template dit<false>(a2, a3, L1.w(j), L1.wq(j), p);
    L.template dit<B, kReduce>(a0, a2, j, p);
    Lq.template dit<B, kReduce>(a1, a3, j, p);
    A[j] = a0;
    A1[j] = a1;
    A2[j] = a2;
    A3[j] = a3;
  });
}

// ---------------------------------------------------------------------------
// Leaves of N <= kLeaf points, unrolled; the first twiddle of every level is
// 1 and not multiplied by.

template <class B, LONG N>
void dif_leaf(u64 *__restrict A, Level L, u64 p) {
  if constexpr (N == 1) {
    A[0] = reduce_once(A[0], p);
  } else if constexpr (N == 2) {
    B::dif_unit(A[0], A[1], p);
    A[0] = reduce_once(A[0], p);
    A[1] = reduce_once(A[1], p);
  } else {
    constexpr LONG h = N / 2;
    B::dif_unit(A[0], A[h], p);
    for (LONG j = 1; j < h; ++j) {
      B::dif(A[j], A[h + j], L.w(j), L.wq(j), p);
    }
    dif_leaf<B, h>(A, L.at(h), p);
    dif_leaf<B, h>(A + h, L.at(h), p);
  }
}

template <class B, LONG N, bool kReduce>
void dit_leaf(u64 *__restrict A, Level L, u64 p) {
  if constexpr (N == 1) {
    if constexpr (kReduce) {
      A[0] = B::reduce_dit(A[0], p);
    }
  } else if constexpr (N == 2) {
    B::template dit_unit<kReduce>(A[0], A[1], p);
  } else {
    constexpr LONG h = N / 2;
    dit_leaf<B, h, false>(A, L.at(h), p);
    dit_leaf<B, h, false>(A + h, L.at(h), p);
    B::template dit_unit<kReduce>(A[0], A[h], p);
    for (LONG j = 1; j < h; ++j) {
      B::template dit<kReduce>(A[j], A[h + j], L.w(j), L.wq(j), p);
    }
  }
}

template <class B, bool kReduce>
void dit_leaf_of_size(LONG n, u64 *A, Level L, u64 p) {
  switch (n) {
    case 1: dit_leaf<B, 1, kReduce>(A, L, p); break;
    case 2: dit_leaf<B, 2, kReduce>(A, L, p); break;
    case 4: dit_leaf<B, 4, kReduce>(A, L, p); break;
    case 8: dit_leaf<B, 8, kReduce>(A, L, p); break;
    case 16: dit_leaf<B, 16, kReduce>(A, L, p); break;
    default: dit_leaf<B, 32, kReduce>(A, L, p); break;
  }
}
static_assert(kLeaf == 32, "the leaf dispatch lists the sizes 1 to kLeaf");

// ---------------------------------------------------------------------------
// The recursions. A block of n points reads its levels L; its halves read
// below(L, n), its quarters below(below(L, n), n/2).

// scalar(a, b) and vector(a, b) over [j0, j1): the vector kernels on the
// positions from the first multiple of 4 to the last one (where `vector`
// allows and the part is not empty), the scalar ones on the rest. Every
// position is one butterfly of its own, so the split changes no bound.
template <class Scalar, class Vector>
void split_positions(LONG j0, LONG j1, bool vector, Scalar scalar, Vector vectorized) {
  const LONG a0 = (j0 + 3) & ~LONG{3}, a1 = j1 & ~LONG{3};
  if (!vector || a0 >= a1) {
    scalar(j0, j1);
    return;
  }
  scalar(j0, a0);
  vectorized(a0, a1);
  scalar(a1, j1);
}

// Whether the pieces over the pairs or quadruples of a block of n points run
// on the vector kernels: their rows must be whole four-lane registers.
bool vector_pieces(LONG row) {
  return row % 4 == 0 && ntt_detail::vector_engine_enabled();
}

// The table of the levels L for the vector kernels: its pairs, and for a
// derived level 0 the pair of ω.
struct VectorTable {
  const u64 *pairs;
  u64 omega[2] = {0, 0};
  bool derived = false;
  explicit VectorTable(Level L) : pairs(L.pairs) {}
  explicit VectorTable(TopLevel L) : pairs(L.half.pairs), omega{L.w, L.wq}, derived(true) {}
  const u64 *root() const { return derived ? omega : nullptr; }
};

template <class B, class L0>
void forward_block(LONG n, u64 *A, L0 L, u64 p) {
  if (n >= ntt_detail::kVectorMinPoints && ntt_detail::vector_engine_enabled()) {
    const VectorTable V(L);
    ntt_detail::vector_forward(n, A, V.pairs, V.root(), p);
    return;
  }
  if constexpr (std::is_same_v<L0, Level>) {
    if (n <= kLeaf) {
      switch (n) {
        case 1: dif_leaf<B, 1>(A, L, p); break;
        case 2: dif_leaf<B, 2>(A, L, p); break;
        case 4: dif_leaf<B, 4>(A, L, p); break;
        case 8: dif_leaf<B, 8>(A, L, p); break;
        case 16: dif_leaf<B, 16>(A, L, p); break;
        default: dif_leaf<B, 32>(A, L, p); break;
      }
      return;
    }
  }
  const LONG h = n / 2;
  if (n <= 2 * kLeaf) {
    dif_level<B>(A, A + h, L, 0, h, p);
    forward_block<B>(h, A, below(L, n), p);
    forward_block<B>(h, A + h, below(L, n), p);
    return;
  }
  const LONG q = n / 4;
  dif_two_levels<B>(q, A, L, 0, q, p);
  for (LONG k = 0; k < 4; ++k) {
    forward_block<B>(q, A + k * q, below(below(L, n), h), p);
  }
}

template <class B, bool kReduce, class L0>
void backward_block(LONG n, u64 *A, L0 L, u64 p) {
  if (n >= ntt_detail::kVectorMinPoints && ntt_detail::vector_engine_enabled()) {
    const VectorTable V(L);
    ntt_detail::vector_backward(n, A, V.pairs, V.root(), p, kReduce);
    return;
  }
  if constexpr (std::is_same_v<L0, Level>) {
    if (n <= kLeaf) {
      dit_leaf_of_size<B, kReduce>(n, A, L, p);
      return;
    }
  }
  const LONG h = n / 2;
  if (n <= 2 * kLeaf) {
    backward_block<B, false>(h, A, below(L, n), p);
    backward_block<B, false>(h, A + h, below(L, n), p);
    dit_level<B, kReduce>(A, A + h, L, 0, h, p);
    return;
  }
  const LONG q = n / 4;
  for (LONG k = 0; k < 4; ++k) {
    backward_block<B, false>(q, A + k * q, below(below(L, n), h), p);
  }
  dit_two_levels<B, kReduce>(q, A, L, 0, q, p);
}

// Zero-padded input: where the second word of a pair is zero the first level
// is (x, 0) -> (x, x·w); only a block with no nonzero word is filled with
// zeros. The first level on the pairs j0 <= j < j1 of a block of n points
// whose words from nonzero on are zero (0 < nonzero < n): the pairs (j, h + j)
// with both words nonzero, then those with the second word zero; the pairs
// with both zero are left to the halves, which again hold their nonzero words
// first (and write every word of theirs).
template <class B, class L0>
void dif_padded_level(LONG n, u64 *A, L0 L, LONG nonzero, LONG j0, LONG j1, u64 p) {
  const LONG h = n / 2;
  const LONG both = std::clamp<LONG>(nonzero - h, j0, j1), first = std::clamp(nonzero, both, j1);
  const bool vector = vector_pieces(h);
  split_positions(
      j0, both, vector, [&](LONG a, LONG b) { dif_level<B>(A, A + h, L, a, b, p); },
      [&](LONG a, LONG b) {
        const VectorTable V(L);
        ntt_detail::vector_forward_levels(1, n, A, V.pairs, V.root(), p, a, b);
      });
  split_positions(
      both, first, vector,
      [&](LONG a, LONG b) {
        for (LONG j = a; j < b; ++j) A[h + j] = L.mul(A[j], j, p);
      },
      [&](LONG a, LONG b) {
        const VectorTable V(L);
        ntt_detail::vector_forward_levels(0, n, A, V.pairs, V.root(), p, a, b);
      });
}

template <class B, class L0>
void forward_padded_block(LONG n, u64 *A, L0 L, LONG nonzero, u64 p) {
  if (nonzero >= n) {
    forward_block<B>(n, A, L, p);
    return;
  }
  if (nonzero <= 0) {
    for (LONG i = 0; i < n; ++i) A[i] = 0;
    return;
  }
  const LONG h = n / 2;
  dif_padded_level<B>(n, A, L, nonzero, 0, h, p);
  const LONG first = std::min(nonzero, h);
  forward_padded_block<B>(h, A, below(L, n), first, p);
  forward_padded_block<B>(h, A + h, below(L, n), first, p);
}

// f(B{}, L) with the butterflies B for T's modulus and L the levels of T: a
// TopLevel for a table with a root, else a Level.
template <class F>
void with_table(TwiddleTable T, F f) {
  with_butterflies(static_cast<u64>(T.p), [&]<class B>(B b) {
    if (T.root != nullptr) {
      f(b, TopLevel{{T.pairs}, T.root[0], T.root[1]});
    } else {
      f(b, Level{T.pairs});
    }
  });
}

}  // namespace

void lazy_forward(LONG n, LONG *A, TwiddleTable T) {
  const u64 p = static_cast<u64>(T.p);
  with_table(T, [&]<class B>(B, auto L) { forward_block<B>(n, words(A), L, p); });
}

void lazy_backward(LONG n, LONG *A, TwiddleTable T, bool reduce) {
  const u64 p = static_cast<u64>(T.p);
  with_table(T, [&]<class B, class L0>(B, L0 L) {
    (reduce ? backward_block<B, true, L0> : backward_block<B, false, L0>)(n, words(A), L, p);
  });
}

void lazy_forward_level(LONG n, LONG *A, TwiddleTable T, LONG j0, LONG count) {
  const u64 p = static_cast<u64>(T.p);
  with_table(T, [&]<class B>(B, auto L) {
    split_positions(
        j0, j0 + count, vector_pieces(n / 2),
        [&](LONG a, LONG b) { dif_level<B>(words(A), words(A) + n / 2, L, a, b, p); },
        [&](LONG a, LONG b) {
          const VectorTable V(L);
          ntt_detail::vector_forward_levels(1, n, words(A), V.pairs, V.root(), p, a, b);
        });
  });
}

void lazy_backward_level(LONG n, LONG *A, TwiddleTable T, LONG j0, LONG count, bool reduce) {
  const u64 p = static_cast<u64>(T.p);
  with_table(T, [&]<class B, class L0>(B, L0 L) {
    split_positions(
        j0, j0 + count, vector_pieces(n / 2),
        [&](LONG a, LONG b) {
          (reduce ? dit_level<B, true, L0> : dit_level<B, false, L0>)(words(A), words(A) + n / 2, L,
                                                                       a, b, p);
        },
        [&](LONG a, LONG b) {
          const VectorTable V(L);
          ntt_detail::vector_backward_levels(1, n, words(A), V.pairs, V.root(), p, a, b, reduce);
        });
  });
}

// The two-level pieces of 4 points (one quadruple) as levels: over a derived
// first level the second quarter would start at an odd position.
void lazy_forward_two_levels(LONG n, LONG *A, TwiddleTable T, LONG j0, LONG count) {
  if (n == 4) {
    if (count > 0) {
      lazy_forward_level(4, A, T, 0, 2);
      lazy_forward_level(2, A, T.tail(2), 0, 1);
      lazy_forward_level(2, A + 2, T.tail(2), 0, 1);
    }
    return;
  }
  const u64 p = static_cast<u64>(T.p);
  with_table(T, [&]<class B>(B, auto L) {
    split_positions(
        j0, j0 + count, vector_pieces(n / 4),
        [&](LONG a, LONG b) { dif_two_levels<B>(n / 4, words(A), L, a, b, p); },
        [&](LONG a, LONG b) {
          const VectorTable V(L);
          ntt_detail::vector_forward_levels(2, n, words(A), V.pairs, V.root(), p, a, b);
        });
  });
}

void lazy_backward_two_levels(LONG n, LONG *A, TwiddleTable T, LONG j0, LONG count,
                              bool reduce) {
  if (n == 4) {
    if (count > 0) {
      lazy_backward_level(2, A, T.tail(2), 0, 1, false);
      lazy_backward_level(2, A + 2, T.tail(2), 0, 1, false);
      lazy_backward_level(4, A, T, 0, 2, reduce);
    }
    return;
  }
  const u64 p = static_cast<u64>(T.p);
  with_table(T, [&]<class B, class L0>(B, L0 L) {
    split_positions(
        j0, j0 + count, vector_pieces(n / 4),
        [&](LONG a, LONG b) {
          (reduce ? dit_two_levels<B, true, L0> : dit_two_levels<B, false, L0>)(n / 4, words(A), L,
                                                                                 a, b, p);
        },
        [&](LONG a, LONG b) {
          const VectorTable V(L);
          ntt_detail::vector_backward_levels(2, n, words(A), V.pairs, V.root(), p, a, b, reduce);
        });
  });
}

void lazy_forward_zero_padded(LONG n, LONG *A, TwiddleTable T, LONG nonzero) {
  const u64 p = static_cast<u64>(T.p);
  with_table(T, [&]<class B>(B, auto L) {
    forward_padded_block<B>(n, words(A), L, nonzero, p);
  });
}

void lazy_forward_zero_padded_level(LONG n, LONG *A, TwiddleTable T, LONG nonzero, LONG j0,
                                    LONG count) {
  const u64 p = static_cast<u64>(T.p);
  with_table(T, [&]<class B>(B, auto L) {
    dif_padded_level<B>(n, words(A), L, nonzero, j0, j0 + count, p);
  });
}

}  // namespace graeffe
