// Evaluation on the grid of the s-th roots of unity in cosets, and the roots
// recovered block by block.
//
// With s = B·C (C a power of two) the points ω^j fall into the B cosets
// c·⟨ζ⟩, ζ = ω^B of order C: block c holds x = ω^c·ζ^t, t < C. Writing
// n = qC + l,
//   f(ω^c·ζ^t) = Σ_l ζ^(tl)·ω^(cl)·Σ_q f_(qC+l)·λ^q,  λ = ω^(cC),
// so the values of block c are one C-point transform of the fold of f modulo
// x^C − λ (Horner in λ over the layers q), twisted by ω^(cl). The fold costs
// one product per coefficient and block, the transform C·log2(C)/2; nothing
// of size s is ever stored.
#include <algorithm>
#include <vector>

#include "graeffe/classic/ntt.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/classic/roots.h"
#include "grid_fold.h"
#include "internal/lean.h"

namespace graeffe {

namespace {

// grid_fold's Horner steps on the vector kernels of the level in use over
// the first whole registers of [l0, l1) (the eight lanes on groups of 8, the
// four on a last 4 words where they remain); returns where the scalar steps
// go on (l0 on the scalar level).
LONG vector_fold(const UINT64 *f, LONG C, LONG layers, const FixedFactor &by, UINT64 *o, LONG l0,
                 LONG l1, UINT64 p) {
  const VectorEngine level = vector_engine();
  if (level == VectorEngine::scalar) {
    return l0;
  }
  LONG four_from = l0;
  if (level == VectorEngine::avx512 || level == VectorEngine::avx512ifma) {
    four_from = l0 + (l1 - l0) / 8 * 8;
    if (l0 < four_from) {
      grid_detail::fold_avx512(f, C, layers, by.w, by.quotient, o, l0, four_from, p,
                               level == VectorEngine::avx512ifma);
    }
  }
  const LONG end = four_from + (l1 - four_from) / 4 * 4;
  if (four_from < end) {
    grid_detail::fold_avx2(f, C, layers, by.w, by.quotient, o, four_from, end, p);
  }
  return end;
}

}  // namespace

// The slice of f is read from memory once for all the folds when its layers
// fit in cache.
void grid_fold(const LONG *f, LONG e, LONG C, const LONG *lambda, LONG *const *out, int count,
               LONG l0, LONG l1, LONG p) {
  const LONG layers = e < 0 ? 0 : e / C + 1;
  const UINT64 up = static_cast<UINT64>(p);
  for (int w = 0; w < count; w++) {
    LONG *const o = out[w];
    if (layers == 0) {
      std::fill(o + l0, o + l1, 0);
      continue;
    }
    const LONG top = (layers - 1) * C;
    const LONG filled = std::clamp(e - top + 1, l0, l1);  // the top layer's words end here
    std::copy(f + top + l0, f + top + filled, o + l0);
    std::fill(o + filled, o + l1, 0);
    const FixedFactor by(lambda[w], p);
    // Whole registers on the vector kernels, the tail (or all) here.
    const LONG tail = vector_fold(reinterpret_cast<const UINT64 *>(f), C, layers - 1, by,
                                  reinterpret_cast<UINT64 *>(o), l0, l1, up);
    for (LONG q = layers - 2; q >= 0; q--) {
      const LONG *layer = f + q * C;
      for (LONG l = tail; l < l1; l++) {
        o[l] = add64s(static_cast<LONG>(by.reduced(static_cast<UINT64>(o[l]), up)), layer[l], p);
      }
    }
  }
}

namespace {

// The folds of grid_fold over all of [0, C): in slices whose layers fill
// about kFoldSliceWords words, on the pool when `parallel`.
constexpr LONG kFoldSliceWords = LONG{1} << 15;
void fold_all(const LONG *f, LONG e, LONG C, const LONG *lambda, LONG *const *out, int count,
              bool parallel, LONG p) {
  const LONG layers = e < 0 ? 1 : e / C + 1;
  // At least 256 positions a slice, and never more than the block (smaller
  // than 256 for small blocks).
  const LONG slice = std::min(std::max(kFoldSliceWords / layers, LONG{256}), C);
  const auto piece = [=](LONG o, LONG n) {
    for (LONG l = o; l < o + n; l += slice) {
      grid_fold(f, e, C, lambda, out, count, l, std::min(l + slice, o + n), p);
    }
  };
  if (parallel) {
    for_ranges(C, slice, piece);
  } else {
    piece(0, C);
  }
}

// out[l] = out[l]·x^l for l < C, in four independent chains of powers (each
// step by the fixed x^4 a product with its quotient).
void twist(LONG *out, LONG C, LONG x, LONG p, recint R) {
  constexpr LONG kLanes = 4;
  LONG power[kLanes] = {1, 0, 0, 0};
  for (LONG i = 1; i < kLanes; i++) {
    power[i] = mulrec64s(power[i - 1], x, R);
  }
  const UINT64 up = static_cast<UINT64>(p);
  const FixedFactor step(static_cast<UINT64>(mulrec64s(power[kLanes - 1], x, R)), up);
  LONG l = 0;
  for (; l + kLanes <= C; l += kLanes) {
    for (LONG i = 0; i < kLanes; i++) {
      out[l + i] = mulrec64s(out[l + i], power[i], R);
      power[i] = static_cast<LONG>(step.reduced(static_cast<UINT64>(power[i]), up));
    }
  }
  for (LONG i = 0; l < C; l++, i++) {
    out[l] = mulrec64s(out[l], power[i], R);
  }
}

// rev_b(i): the b low bits of i reversed.
LONG bit_reverse(LONG i, int bits) {
  LONG r = 0;
  for (int b = 0; b < bits; b++) {
    r = (r << 1) | ((i >> b) & 1);
  }
  return r;
}

// ζ^t for t < C from the table of size C: level 0 holds ζ^t for t < C/2 and
// ζ^(C/2) = −1.
LONG zeta_power(const LONG *table, LONG C, LONG t, LONG p) {
  if (C == 1) {
    return 1;
  }
  const LONG half = C / 2;
  return t < half ? table[t] : neg64s(table[t - half], p);
}

// The values of a block from its fold (C words, in place): the twist by
// x_c^l and the C-point transform (split on the pool when `parallel`, for
// waves of fewer blocks than workers).
void values_from_fold(LONG *V, LONG C, LONG xc, const LONG *table, bool parallel, LONG p,
                      recint R) {
  twist(V, C, xc, p, R);
  parallel ? FFT64s1par(C, V, table, p, R) : FFT64s1(C, V, table, p, R);
}

// The roots at the simple zeros of block c (values V, TV, DV of g, h, g′ at
// its points, C words each; x_c = ω^c) into out (at most C words); returns
// their number.
LONG roots_of_block(const GridPolys &in, const GridPlan &plan, LONG xc, const LONG *table, LONG *V,
                    LONG *TV, LONG *DV, LONG *out, LONG p, recint R) {
  const LONG C = plan.block;
  // Pack the simple zeros (g = 0, g′ != 0) to the front, with y = 2^k·z in
  // place of the values of g (each read before it is overwritten).
  const LONG yc = mulrec64s(xc, static_cast<LONG>((UINT64{1} << in.k) % static_cast<UINT64>(p)), R);
  const int bits = log2_of_pow2(C);
  LONG n = 0;
  for (LONG i = 0; i < C; i++) {
    if (V[i] == 0 && DV[i] != 0) {
      TV[n] = TV[i];
      DV[n] = DV[i];
      V[n] = mulrec64s(yc, zeta_power(table, C, bit_reverse(i, bits), p), R);
      n++;
    }
  }
  rootsatzeros(TV, DV, V, n, in.a, out, p, R);
  return n;
}

// body(j) for j < count, at the same time on the pool.
template <class Body>
void each_block(int count, Body body) {
  if (count == 1) {
    body(0);
    return;
  }
  TaskGroup tasks;
  for (int j = 1; j < count; j++) {
    tasks.spawn([&, j] { body(j); });
  }
  body(0);
  tasks.sync();
}

}  // namespace

LONG grid_largest_block(LONG s) { return s & -s; }

GridPlan grid_plan(LONG s, LONG block, LONG p) {
  GridPlan plan;
  plan.s = s;
  plan.block = block;
  plan.blocks = s / block;
  plan.omega = getomega64s(p, s);
  plan.zeta = powmod64s(plan.omega, plan.blocks, static_cast<UINT64>(p));
  return plan;
}

void grid_table(const GridPlan &plan, LONG *table, LONG p) {
  MakeW64(plan.block, plan.zeta, table, p);
}

void grid_block_values(const LONG *f, LONG e, const GridPlan &plan, LONG c, const LONG *table,
                       LONG *out, LONG p, recint R) {
  const LONG C = plan.block;
  const LONG xc = powmodP64s(plan.omega, c, static_cast<UINT64>(p), R);
  const LONG lambda = powmodP64s(xc, C, static_cast<UINT64>(p), R);
  grid_fold(f, e, C, &lambda, &out, 1, 0, C, p);
  values_from_fold(out, C, xc, table, false, p, R);
}

void grid_values_of_fold(LONG *V, const GridPlan &plan, LONG c, const LONG *table, LONG p,
                         recint R) {
  values_from_fold(V, plan.block, powmodP64s(plan.omega, c, static_cast<UINT64>(p), R), table, false,
                   p, R);
}

LONG grid_block_roots(int k, LONG a, const GridPlan &plan, LONG c, const LONG *table, LONG *V,
                      LONG *TV, LONG *DV, LONG *out, LONG p, recint R) {
  const LONG xc = powmodP64s(plan.omega, c, static_cast<UINT64>(p), R);
  return roots_of_block({nullptr, nullptr, nullptr, 0, k, a}, plan, xc, table, V, TV, DV, out, p, R);
}

LONG grid_point(const GridPlan &plan, LONG c, LONG i, const LONG *table, LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG xc = powmodP64s(plan.omega, c, static_cast<UINT64>(p), R);
  return mulrec64s(xc, zeta_power(table, plan.block, bit_reverse(i, log2_of_pow2(plan.block)), p), R);
}

LONG grid_roots_scratch(const GridPlan &plan, int slots) {
  return std::max<LONG>(plan.block - 1, 1) + 4 * plan.block * slots;
}

LONG grid_roots(const GridPolys &in, const GridPlan &plan, LONG *scratch, int slots, LONG *out,
                LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG C = plan.block;
  LONG *const table = scratch;
  grid_table(plan, table, p);
  LONG *const areas = scratch + std::max<LONG>(C - 1, 1);
  slots = static_cast<int>(std::min<LONG>(slots, plan.blocks));
  const bool parallel = slots > 1;
  // Blocks run in waves of `slots`, each in its own area (V, TV, DV and its
  // roots); the folds of a wave share one sweep over the polynomial. The
  // roots are appended in block order, so the list is the same for any slot
  // count. Blocks where g has no zero skip h and g′.
  const auto slot = [=](int w, int part) { return areas + 4 * C * w + part * C; };
  const auto count_slots = static_cast<std::size_t>(slots);
  std::vector<LONG> found(count_slots), zeros(count_slots), xc(count_slots), lambda(count_slots),
      chosen_lambda(count_slots);
  std::vector<int> chosen(count_slots);
  std::vector<LONG *> values(count_slots), tangent(count_slots), derivative(count_slots);
  LONG written = 0, total_zeros = 0;
  for (LONG first = 0; first < plan.blocks; first += slots) {
    const int wave = static_cast<int>(std::min<LONG>(slots, plan.blocks - first));
    for (int w = 0; w < wave; w++) {
      xc[w] = powmodP64s(plan.omega, first + w, static_cast<UINT64>(p), R);
      lambda[w] = powmodP64s(xc[w], C, static_cast<UINT64>(p), R);
      values[w] = slot(w, 0);
      found[w] = 0;
    }
    fold_all(in.g, in.d, C, lambda.data(), values.data(), wave, parallel, p);
    each_block(wave, [&](int w) {
      values_from_fold(values[w], C, xc[w], table, parallel, p, R);
      zeros[w] = std::count(values[w], values[w] + C, LONG{0});  // while the values are in cache
    });
    int n = 0;
    for (int w = 0; w < wave; w++) {
      total_zeros += zeros[w];
      if (zeros[w] > 0) {
        chosen[n] = w;
        chosen_lambda[n] = lambda[w];
        tangent[n] = slot(w, 1);
        derivative[n] = slot(w, 2);
        n++;
      }
    }
    if (n > 0) {
      fold_all(in.h, in.d - 1, C, chosen_lambda.data(), tangent.data(), n, parallel, p);
      fold_all(in.dg, in.d - 1, C, chosen_lambda.data(), derivative.data(), n, parallel, p);
      each_block(n, [&](int j) {
        const int w = chosen[j];
        values_from_fold(tangent[j], C, xc[w], table, parallel, p, R);
        values_from_fold(derivative[j], C, xc[w], table, parallel, p, R);
        found[w] = roots_of_block(in, plan, xc[w], table, values[w], tangent[j], derivative[j],
                                  slot(w, 3), p, R);
      });
    }
    for (int w = 0; w < wave; w++) {
      std::copy(slot(w, 3), slot(w, 3) + found[w], out + written);
      written += found[w];
    }
  }
  return total_zeros > 0 ? written : -1;
}

}  // namespace graeffe
