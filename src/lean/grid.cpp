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

#include "graeffe/lean.h"
#include "graeffe/ntt.h"
#include "graeffe/parallel.h"
#include "graeffe/roots.h"

namespace graeffe {

namespace {

inline LONG mulr(LONG a, LONG b, recint R) {
  return static_cast<LONG>(mulrec64(static_cast<UINT64>(a), static_cast<UINT64>(b), R));
}

// out[l] = Σ_q f_(qC+l)·λ^q for l < C: f of degree e, Horner over the layers
// from the top one (which may be partial).
void fold(const LONG *f, LONG e, LONG C, LONG lambda, LONG *out, LONG p) {
  const LONG layers = e < 0 ? 0 : e / C + 1;
  std::fill(out, out + C, 0);
  if (layers == 0) {
    return;
  }
  const LONG top = (layers - 1) * C;
  std::copy(f + top, f + e + 1, out);
  const FixedFactor by(lambda, p);
  const UINT64 up = static_cast<UINT64>(p);
  for (LONG q = layers - 2; q >= 0; q--) {
    const LONG *layer = f + q * C;
    for (LONG l = 0; l < C; l++) {
      out[l] = add64s(static_cast<LONG>(by.times(static_cast<UINT64>(out[l]), up)), layer[l], p);
    }
  }
}

// out[l] = out[l]·x^l for l < C, in four independent chains of powers.
void twist(LONG *out, LONG C, LONG x, recint R) {
  constexpr LONG kLanes = 4;
  LONG power[kLanes] = {1, 0, 0, 0};
  for (LONG i = 1; i < kLanes; i++) {
    power[i] = mulr(power[i - 1], x, R);
  }
  const LONG step = mulr(power[kLanes - 1], x, R);
  LONG l = 0;
  for (; l + kLanes <= C; l += kLanes) {
    for (LONG i = 0; i < kLanes; i++) {
      out[l + i] = mulr(out[l + i], power[i], R);
      power[i] = mulr(power[i], step, R);
    }
  }
  for (LONG i = 0; l < C; l++, i++) {
    out[l] = mulr(out[l], power[i], R);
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

int log2_exact(LONG C) {
  int b = 0;
  while ((LONG{1} << b) < C) {
    b++;
  }
  return b;
}

// The roots of one block c into out (at most C words); returns their number
// and adds the zeros of g to *zeros. V, TV, DV: C words each.
LONG block_roots(const GridPolys &in, const GridPlan &plan, LONG c, const LONG *table, LONG *V,
                 LONG *TV, LONG *DV, LONG *out, LONG *zeros, LONG p, recint R) {
  const LONG C = plan.block;
  grid_block_values(in.g, in.d, plan, c, table, V, p, R);
  LONG block_zeros = 0;
  for (LONG i = 0; i < C; i++) {
    block_zeros += V[i] == 0;
  }
  *zeros += block_zeros;
  if (block_zeros == 0) {
    return 0;  // no root here: the tangent and the derivative are not needed
  }
  grid_block_values(in.h, in.d - 1, plan, c, table, TV, p, R);
  grid_block_values(in.dg, in.d - 1, plan, c, table, DV, p, R);
  // Pack the simple zeros (g = 0, g′ != 0) to the front, with y = 2^k·z in
  // place of the values of g (each read before it is overwritten).
  const LONG xc = powmodP64s(plan.omega, c, static_cast<UINT64>(p), R);
  const LONG yc = mulr(xc, static_cast<LONG>((UINT64{1} << in.k) % static_cast<UINT64>(p)), R);
  const int bits = log2_exact(C);
  LONG n = 0;
  for (LONG i = 0; i < C; i++) {
    if (V[i] == 0 && DV[i] != 0) {
      TV[n] = TV[i];
      DV[n] = DV[i];
      V[n] = mulr(yc, zeta_power(table, C, bit_reverse(i, bits), p), R);
      n++;
    }
  }
  rootsatzeros(TV, DV, V, n, in.a, out, p, R);
  return n;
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
  fold(f, e, C, powmodP64s(xc, C, static_cast<UINT64>(p), R), out, p);
  twist(out, C, xc, R);
  FFT64s1(C, out, table, p, R);
}

LONG grid_point(const GridPlan &plan, LONG c, LONG i, const LONG *table, LONG p) {
  const recint R = recip1(static_cast<UINT64>(p));
  const LONG xc = powmodP64s(plan.omega, c, static_cast<UINT64>(p), R);
  return mulr(xc, zeta_power(table, plan.block, bit_reverse(i, log2_exact(plan.block)), p), R);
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
  // Blocks run in waves of `slots`, each in its own area; their roots are
  // appended in block order, so the list is the same for any slot count.
  std::vector<LONG> found(static_cast<std::size_t>(slots)), zeros(static_cast<std::size_t>(slots));
  LONG written = 0, total_zeros = 0;
  for (LONG first = 0; first < plan.blocks; first += slots) {
    const int wave = static_cast<int>(std::min<LONG>(slots, plan.blocks - first));
    auto run = [&](int w) {
      LONG *V = areas + 4 * C * w;
      zeros[w] = 0;
      found[w] = block_roots(in, plan, first + w, table, V, V + C, V + 2 * C, V + 3 * C,
                             &zeros[w], p, R);
    };
    if (wave == 1) {
      run(0);
    } else {
      TaskGroup tasks;
      for (int w = 1; w < wave; w++) {
        tasks.spawn([&, w] { run(w); });
      }
      run(0);
      tasks.sync();
    }
    for (int w = 0; w < wave; w++) {
      const LONG *roots = areas + 4 * C * w + 3 * C;
      std::copy(roots, roots + found[w], out + written);
      written += found[w];
      total_zeros += zeros[w];
    }
  }
  return total_zeros > 0 ? written : -1;
}

}  // namespace graeffe
