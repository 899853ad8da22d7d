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
// â[k2 + S·k1], the same rule with F and S swapped. Only the exchange
// crosses ranks: each rank sends the words of its columns that other ranks'
// rows hold, about n/R·(1 − 1/R) words.
//
// A twist θ of the input (the values at the coset θ·⟨ω⟩: â[k] = Σ_j a_j·θ^j·
// ω^(jk)) costs no pass of its own: θ^(j1) joins the twist between the steps
// and θ^(F·j2) is one product per word of each column while it is in the
// cache before its transform. The inverse runs the same steps with ω^(−1)
// from the layout (S, F) back to (F, S), with θ^(−j)·n^(−1) joined the same
// way, so backward(forward(a)) = a exactly.
//
// The Graeffe steps of the rounds take their transforms here: the values of
// a polynomial of degree < L at the 2L-th roots of unity are those of two
// objects of n = L points, one with twist 1 and one with twist ψ (ψ a
// primitive 2L-th root, ψ² = ω), on the same layout; pointwise work on
// values is local, since every set of values of one shape (F, S) and root
// lies the same way on the ranks, and x and −x = x·ω^(n/2) (k and k + n/2,
// the same k2) lie on the same rank.
#pragma once

#include <mpi.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "graeffe/classic/exec.h"
#include "graeffe/classic/field.h"
#include "graeffe/classic/ntt.h"
#include "internal/ntt_engine.h"

namespace graeffe::mpi_detail {

// A work area of n words from array64s (vec.h: from 4 MiB on, on huge
// pages, so that the strided passes of the transposes seldom miss the TLB),
// owned; not zeroed, and resident only where written. std::bad_alloc when
// the memory runs out.
class Words {
 public:
  Words() = default;
  explicit Words(LONG n);
  LONG *data() const { return block_.get(); }
  LONG size() const { return size_; }
  LONG &operator[](LONG i) const { return block_.get()[i]; }

 private:
  struct Free {
    void operator()(LONG *block) const { std::free(block); }
  };
  std::unique_ptr<LONG[], Free> block_;
  LONG size_ = 0;
};

// What a distributed call cost this rank; the calls of distributed_poly.h
// return the sum of their transforms' and exchanges' costs.
struct FourStepStats {
  LONG bytes_sent = 0;          // to other ranks
  double exchange_seconds = 0;  // in the exchanges, waiting included
  double seconds = 0;           // the whole call
  FourStepStats &operator+=(const FourStepStats &other) {
    bytes_sent += other.bytes_sent;
    exchange_seconds += other.exchange_seconds;
    seconds += other.seconds;
    return *this;
  }
};

class FourStepTransform {
 public:
  // Its messages travel on comm with the tag kBlockTag (collective.h): give
  // it a communicator of the library's own (a duplicate), on which no other
  // point-to-point traffic is pending during its calls.
  //
  // Transforms of n = fast·slow points (powers of two, n | p − 1) with the
  // primitive n-th root `root` (0: the one getomega64s gives) at the coset
  // twist·⟨root⟩ (twist nonzero, in [1, p)), in the column layout
  // (fast, slow) on the ranks of comm. p an odd prime below 2^63. Makes the
  // tables (about 2(fast + slow) words) and the work areas (below) once.
  FourStepTransform(MPI_Comm comm, LONG fast, LONG slow, LONG p, LONG root = 0, LONG twist = 1);

  // The coset of later transforms: recomputes the twist's tables (fast + slow
  // words, no allocation). Not collective, but every rank must set the same.
  void set_twist(LONG twist);

  // forward: local holds this rank's columns in the layout (fast, slow), in
  // [0, p) (input_words() words); replaced by its rows of â[k] =
  // Σ_j a_j·θ^j·ω^(jk) in the layout (slow, fast) (output_words() words).
  // backward: the exact inverse, from the layout (slow, fast) to
  // (fast, slow): a_j = θ^(−j)·n^(−1)·Σ_k â_k·ω^(−jk). local needs
  // local_words() words either way. Collective; the local work runs on exec
  // (a column or a row per piece, or each transform split over exec when
  // there are fewer than exec's workers). Allocates nothing.
  //
  // Peak words per rank beyond local (n/R): the words received (n/R) and
  // those packed for other ranks (n/R·(1 − 1/R); none resident on one
  // rank), about 2n/R; with local, 3n/R.
  // backward with `times` (values in the layout (slow, fast), as local)
  // takes the inverse of the pointwise product local·times, the product
  // taken in the pass that reads local anyway.
  // forward with length >= 0: the words a_j from j = length on are zero
  // and need not be in local (the columns' words there are not read, and
  // the butterflies that meet only zeros are skipped).
  FourStepStats forward(LONG *local, const Exec &exec = {}, LONG length = -1);
  FourStepStats backward(LONG *local, const Exec &exec = {}, const LONG *times = nullptr);
  // forward on a vector, resized to output_words(); serial.
  FourStepStats transform(std::vector<LONG> &local);

  LONG fast() const { return fast_; }
  LONG slow() const { return slow_; }
  LONG size() const { return fast_ * slow_; }
  LONG root() const { return root_; }
  LONG twist() const { return twist_; }
  LONG input_words() const { return input_words_; }    // columns: block_of(fast).size · slow
  LONG output_words() const { return output_words_; }  // rows: block_of(slow).size · fast
  LONG local_words() const { return std::max(input_words_, output_words_); }
  // The transform's two work areas (local_words() words each), free between
  // its calls: ColumnExchange's moves may run through them.
  LONG *sent_area() const { return packed_.data(); }
  LONG *received_area() const { return received_.data(); }

  // Where the exchange puts the words of a column: in the segment from
  // word `base` on, of the sender's `columns` columns, as its column `index`.
  struct ColumnArrival {
    LONG base = 0, index = 0, columns = 0;
  };
  // The steps of one direction: `across` columns of `along` words in, rows
  // of `across` words out (public for the implementation's helpers).
  struct Direction {
    LONG across = 1, along = 1;
    LONG rho = 1;                  // the root of this direction (ω or ω^(−1))
    LONG theta = 1, phi = 1;       // input twist θ^j and output twist φ^k
    LONG scale = 1;                // joined to the middle twist
    std::vector<LONG> column_table, row_table;  // MakeW64 tables (along, across points)
    CachedTwiddles column_engine, row_engine;   // the engine's, from 64 points up
    std::vector<UINT64> before;    // θ^(across·j2) and quotients (along pairs), empty for θ = 1
    std::vector<UINT64> after;     // φ^(along·k1) and quotients (across pairs), empty for φ = 1
    std::vector<LONG> reversed_along, reversed_across;  // the bit reversals of along and across points
    std::vector<ColumnArrival> arrivals;                // where each column's words arrive (across of them)
  };

 private:
  MPI_Comm comm_;
  int rank_ = 0, ranks_ = 1;
  LONG fast_, slow_, p_, root_, twist_ = 1;
  recint reciprocal_;
  LONG input_words_ = 0, output_words_ = 0;
  Direction forward_, backward_;
  Words packed_, received_;
  std::vector<MPI_Request> requests_;

  FourStepStats run(const Direction &direction, LONG *local, const Exec &exec, const LONG *times, LONG length);
};

// The words of rank `rank` of `ranks` in the column layout (fast, slow) of a.
std::vector<LONG> column_part(const std::vector<LONG> &a, LONG fast, LONG slow, int ranks, int rank);

// Moves between contiguous ranges of indices, one per rank, and the column
// layout (fast, slow) of n = fast·slow words, by one exchange each way, each
// rank sending only the words other ranks hold. Its work areas are sized once
// for ranges of up to max_range words; longer ones grow them.
class ColumnExchange {
 public:
  // The words sent and received go through out_area and in_area
  // (area_words each, not touched between calls: a transform's work areas)
  // where they are large enough, else through areas of its own.
  ColumnExchange(MPI_Comm comm, LONG fast, LONG slow, LONG p, LONG max_range, LONG *out_area = nullptr,
                 LONG *in_area = nullptr, LONG area_words = 0);

  // This rank's columns of the vector v of n words with v[j mod n] =
  // Σ a_j·λ^⌊j/n⌋ over the j < length (the fold modulo x^n − λ of a
  // polynomial of `length` coefficients), from this rank's range
  // block[0 … size − 1] = a[first … first + size − 1]. The ranks' ranges
  // tile [0, length) in any order; length, n and λ are the same on every
  // rank. Words of v from length on are zero, written unless zero_tail is
  // false (for FourStepTransform::forward with that length, which does not
  // read them; length <= n then). Collective.
  FourStepStats to_columns(const LONG *block, LONG first, LONG size, LONG length, LONG *columns, LONG lambda = 1,
                           const Exec &exec = {}, bool zero_tail = true);
  // This rank's range block[0 … size − 1] = v[first … first + size − 1]
  // (first + size <= n) of the vector v whose columns it holds. The ranges
  // may overlap or leave gaps. Collective.
  FourStepStats from_columns(const LONG *columns, LONG *block, LONG first, LONG size, const Exec &exec = {});

  LONG column_words() const;  // block_of(fast).size · slow

 private:
  MPI_Comm comm_;
  int rank_ = 0, ranks_ = 1;
  LONG fast_, slow_, p_;
  std::vector<LONG> ranges_;  // every rank's (first, size), from the last call
  LONG capacity_ = 0;         // words of each area
  LONG *out_ = nullptr, *in_ = nullptr;
  Words own_out_, own_in_;

  void share_ranges(LONG first, LONG size);
  LONG checked(LONG words) const;
};

// The same, each call on its own object, on vectors: to_columns returns this
// rank's columns of the vector of fast·slow words whose block (starting at
// `first`) it holds (the blocks tile the vector), from_columns its block
// [first, first + size).
std::vector<LONG> to_columns(MPI_Comm comm, const std::vector<LONG> &block, LONG first, LONG fast, LONG slow);
std::vector<LONG> from_columns(MPI_Comm comm, const std::vector<LONG> &columns, LONG fast, LONG slow, LONG first,
                               LONG size);

}  // namespace graeffe::mpi_detail
