// Words moved between layouts of contiguous blocks, and the sort of words
// spread over the ranks: the distributed rounds' redistributions (the input's
// blocks to balanced ones, the roots sorted and handed back in balanced
// blocks).
#pragma once

#include <mpi.h>

#include <span>
#include <vector>

#include "graeffe/classic/field.h"

namespace graeffe::mpi_detail {

// The rank whose balanced block (graeffe::mpi::block_of(n, ranks, ·)) holds
// index i (0 <= i < n).
int owner_of(LONG i, LONG n, int ranks);

// This rank's balanced block of the n words v[offset … offset + n − 1] of a
// vector v spread in contiguous blocks (this rank holds v[first … first +
// block.size() − 1]; the blocks may be of any sizes, empty ones included, and
// need not cover words outside the range). Words of the range no rank holds
// come out 0. Collective; each rank sends only what other ranks' blocks take
// (adds the bytes to *bytes_sent when it is not null).
std::vector<LONG> to_balanced(MPI_Comm comm, std::span<const LONG> block, LONG first, LONG offset, LONG n,
                              LONG *bytes_sent = nullptr);

// The words of every rank's `local` (distinct or not), sorted increasing
// and handed back in balanced blocks of their total n: this rank's block
// block_of(n, R, rank). Collective (a sample sort: the ranks' splitters from
// a regular sample, one exchange, then the balanced blocks).
std::vector<LONG> sort_balanced(MPI_Comm comm, std::vector<LONG> local, LONG *bytes_sent = nullptr);

}  // namespace graeffe::mpi_detail
