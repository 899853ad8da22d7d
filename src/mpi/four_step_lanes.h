// The four-step transform's twist on eight AVX-512 lanes (four_step_lanes.cpp,
// compiled for that instruction set alone; called where the transform
// engine runs eight lanes, graeffe/ntt.h's vector_engine()).
#pragma once

#include "graeffe/classic/field.h"

namespace graeffe::mpi_detail {

// Whether the kernels here may run: the engine's level in use is an eight-lane one.
bool twist_lanes_available();

// The full groups of the twist (four_step.cpp's twist_groups): for g <
// groups, out[g·group_stride + i] = column[at[8g + i]]·power_i·2^(−64) mod p
// (Montgomery's product: power_i in that form, below 2p), then power_i
// times step = ratio^8 (step_quotient its quotient, lazily, below 2p).
// power holds the eight chains, updated. p odd below 2^63; minus_inverse =
// −p^(−1) mod 2^64. Whole lines go past the caches where out and the
// stride keep them aligned.
void twist_lanes(const LONG *column, const LONG *at, LONG groups, UINT64 power[8], UINT64 step,
                 UINT64 step_quotient, LONG *out, LONG group_stride, UINT64 p, UINT64 minus_inverse);

// out[k·row + rev_8(t)] = lines[t][k] for t, k < 8 (four_step.cpp's
// transpose_lines) in eight registers.
void transpose_lanes(const LONG *const lines[8], LONG *out, LONG row);

}  // namespace graeffe::mpi_detail
