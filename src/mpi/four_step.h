// The number-theoretic transform of a vector spread over the ranks, by the
// four-step method with one all-to-all exchange: the building block of
// rounds spread over the ranks.
//
// For n = F·S (powers of two) and ω a primitive n-th root of unity, write
// j = j1 + F·j2 and k = k2 + S·k1 (j1, k1 < F; j2, k2 < S). Since
// ω^(F·S·j2·k1) = 1,
//   â[k2 + S·k1] = Σ_j1 ω_F^(j1·k1) · ω^(j1·k2) · Σ_j2 ω_S^(j2·k2) · a[j1 + F·j2]
// with ω_F = ω^S and ω_S = ω^F: transforms of length S over j2 (one per j1),
// the twist by ω^(j1·k2), transforms of length F over j1 (one per k2).
//
// The column layout (F, S) of a vector of n words over R ranks: rank r holds
// the columns j1 in block_of(F, R, r), each as S consecutive words,
//   local[(j1 − first)·S + j2] = a[j1 + F·j2].
// A rank that holds columns transforms them and twists them alone; one
// exchange hands every rank the rows k2 of its block_of(S, R, r) from every
// column; it transforms them alone. The transform thus takes the layout
// (F, S) of a to the layout (S, F) of â: local[(k2 − first)·F + k1] =
// â[k2 + S·k1], the same rule with F and S swapped, and the same routine with
// ω^(−1) and F, S swapped takes it back (giving n·a). Only the exchange
// crosses ranks: each rank sends the words of its columns that other ranks'
// rows hold, about n/R·(1 − 1/R) words.
#pragma once

#include <mpi.h>

#include <vector>

#include "graeffe/classic/field.h"

namespace graeffe::mpi_detail {

// What one transform cost this rank.
struct FourStepStats {
  LONG bytes_sent = 0;          // to other ranks
  double exchange_seconds = 0;  // the all-to-all, waiting included
  double seconds = 0;           // the whole transform
};

class FourStepTransform {
 public:
  // Transforms of n = fast·slow points (powers of two, n | p − 1) with the
  // primitive n-th root `root` (0: the one getomega64s gives), in the column
  // layout (fast, slow) on the ranks of comm. p an odd prime below 2^63.
  FourStepTransform(MPI_Comm comm, LONG fast, LONG slow, LONG p, LONG root = 0);

  // local: this rank's columns in the layout (fast, slow), in [0, p);
  // replaced by its rows of the transform in the layout (slow, fast) (resized
  // where the two differ). Collective. Allocates nothing: the work areas (the
  // words sent and received, about 2n/R) are the object's.
  FourStepStats transform(std::vector<LONG> &local);

  LONG fast() const { return fast_; }
  LONG slow() const { return slow_; }
  LONG root() const { return root_; }

 private:
  MPI_Comm comm_;
  int rank_ = 0, ranks_ = 1;
  LONG fast_, slow_, p_, root_;
  recint reciprocal_;
  std::vector<LONG> slow_table_, fast_table_;  // MakeW64 tables of ω^fast (slow points) and ω^slow (fast points)
  std::vector<LONG> reversed_slow_, reversed_fast_;  // rev_slow, rev_fast
  std::vector<LONG> packed_, received_, twisted_;

  // out[k2] = column[rev(k2)]·ω^(j1·k2) for k2 < slow.
  void twist_column(const LONG *column, LONG j1, LONG *out) const;
};

// The words of rank `rank` of `ranks` in the column layout (fast, slow) of a.
std::vector<LONG> column_part(const std::vector<LONG> &a, LONG fast, LONG slow, int ranks, int rank);

// A vector of fast·slow words moved between contiguous blocks (this rank's
// block holds a[first … first + block.size() − 1]; the blocks tile the vector
// in rank order, as graeffe::mpi::find_roots takes them) and the column
// layout (fast, slow), by one exchange: to_columns returns this rank's
// columns, from_columns its block [first, first + size) of the vector whose
// columns it holds. Collective; each rank sends only the words other ranks
// hold.
std::vector<LONG> to_columns(MPI_Comm comm, const std::vector<LONG> &block, LONG first, LONG fast, LONG slow);
std::vector<LONG> from_columns(MPI_Comm comm, const std::vector<LONG> &columns, LONG fast, LONG slow, LONG first,
                               LONG size);

}  // namespace graeffe::mpi_detail
