// Polynomials spread over the ranks, and what the distributed rounds do with
// them: the product, the Taylor shift and the values on a coset (and back),
// each by four-step transforms (four_step.h) with their exchanges.
//
// Layout. A polynomial of `length` coefficients c_0 … c_(length − 1) is held
// in balanced blocks: rank r holds c_i for i in mpi::block_of(length, R, r),
// in order (a block may be empty). The general forms take any contiguous
// part per rank (PolyPart) as long as the parts tile [0, length).
//
// Every call is collective over the object's communicator (every rank calls
// it with the same global arguments: lengths, degree, shift, coset), returns
// what it cost this rank (bytes sent, seconds in the exchanges, seconds in
// all), and runs its local work on the Exec it is given (the rank's pool, or
// serial). Each object sizes its work areas once; calls allocate nothing.
// Arguments that differ between ranks are not detected; global arguments
// out of range throw std::invalid_argument on every rank alike, a block of
// the wrong size on its own rank. The messages travel on the object's
// communicator with the tag kBlockTag (collective.h): give it one of the
// library's own, as four_step.h asks.
//
// Which transforms the Graeffe steps use: FourStepTransform (four_step.h)
// directly, forward from the column layout (F, S) to values in the layout
// (S, F) and backward, with set_twist for the values at ψ·⟨ω⟩; the value
// layout is the one CosetValues::values documents.
#pragma once

#include <mpi.h>

#include <span>
#include <vector>

#include "four_step.h"
#include "graeffe/classic/exec.h"
#include "graeffe/classic/field.h"

namespace graeffe::mpi_detail {

using DistributedStats = FourStepStats;

// A rank's contiguous part of a polynomial of `length` coefficients:
// words[i] is coefficient first + i for i < size.
struct PolyPart {
  const LONG *words;
  LONG first, size, length;
};
// A rank's part of a result: words[i] receives coefficient first + i.
struct ResultPart {
  LONG *words;
  LONG first, size;
};

// The shape of a four-step transform of n points (a power of two): fast =
// 2^⌈log2(n)/2⌉ columns of slow = n/fast words.
struct FourStepShape {
  LONG fast, slow;
};
FourStepShape four_step_shape(LONG n);

// Products c = a·b by transforms of n = pow2_at_least(max_length) points:
// a and b to the column layout (one exchange each), their forward
// transforms (one each), the backward transform of the pointwise product
// (one; the product taken in its first pass) and c to its blocks (one): six
// exchanges of at most n/R words per rank.
//
// Peak words per rank beyond the operands and the result: the two operands'
// columns (2n/R) and the transform's work areas (2n/R, through which the
// moves to and from the columns go too; on one rank only n/R of them become
// resident), about 4n/R (n < 2·max_length).
class DistributedProduct {
 public:
  // max_length >= 1; n must divide p − 1.
  DistributedProduct(MPI_Comm comm, LONG max_length, LONG p);

  // c = a·b for a of a_length and b of b_length coefficients (>= 1,
  // a_length + b_length − 1 <= max_length), each in balanced blocks; c's
  // block of block_of(a_length + b_length − 1) into c (its size).
  DistributedStats multiply(std::span<const LONG> a, LONG a_length, std::span<const LONG> b, LONG b_length,
                            std::span<LONG> c, const Exec &exec = {});

  // The general form: the parts of a and b tile [0, a.length) and
  // [0, b.length) in any order; c receives the words [c.first, c.first +
  // c.size) (within [0, size())) of the product modulo x^n − θ^n (θ =
  // twist in [1, p)), which is a·b itself when a.length + b.length − 1 <= n.
  // An operand longer than n enters folded modulo x^n − θ^n; its words that
  // no rank's part covers are then zero. c may hold the words of a or b
  // (they are read first).
  DistributedStats multiply(const PolyPart &a, const PolyPart &b, const ResultPart &c, const Exec &exec = {},
                            LONG twist = 1);

  LONG size() const { return transform_.size(); }

 private:
  MPI_Comm comm_;
  int rank_ = 0, ranks_ = 1;
  LONG p_;
  FourStepTransform transform_;
  ColumnExchange exchange_;
  Words left_, right_;  // the operands' columns, then their values
};

// Taylor shifts f(x) -> f(x + a) of degree d <= max_degree over p by the
// exponential series, as the library's shift: with g_j = f_j·j! and the
// reversed series E[d − i] = a^i/i!, f(x + a)_k = (g·E)_(d + k)/k!. Only
// the top d + 1 words of g·E are needed, which two products of L =
// pow2_above(max_degree) points hold (modulo x^L − 1 and x^L + 1, see
// shift()), not one of 2L. Requires max_degree < p (the factorials
// invertible) and 2·pow2_above(max_degree) | p − 1.
//
// Peak words per rank beyond f's block: the series' block and the first
// product's ((d + 1)/R each) and the product's 4L/R: 6(d + 1)/R words at
// d = 2^k − 1, up to 10(d + 1)/R just above a power of two.
class DistributedShift {
 public:
  DistributedShift(MPI_Comm comm, LONG max_degree, LONG p);

  // f: this rank's block of block_of(d + 1) of f (degree d, 0 <= d <=
  // max_degree), in [0, p); replaced by its block of f(x + a), a in [0, p).
  DistributedStats shift(std::span<LONG> f, LONG d, LONG a, const Exec &exec = {});

 private:
  MPI_Comm comm_;
  int rank_ = 0, ranks_ = 1;
  LONG p_, max_degree_;
  DistributedProduct product_;
  LONG psi_;                        // of order 2L: the product modulo x^L + 1
  Words series_;                    // this rank's part of E
  Words cyclic_;                    // its words of the product modulo x^L − 1
  std::vector<LONG> piece_products_, rank_products_;
};

// Values on the coset c·⟨ω⟩ of N points (ω of order N, a power of two
// dividing p − 1) of polynomials of up to max_length coefficients, and the
// polynomial of degree < N back from its values there: one fold and
// exchange (f modulo x^N − c^N, each rank's words to the columns of the
// rank that holds them) and one four-step transform of N points each way.
//
// The value layout: with the shape (F, S) = four_step_shape(N) and the
// rows block_of(S, R, r) = [k0, k0 + rows) of rank r, position
// (k2 − k0)·F + k1 of its values holds f(c·ω^k) for k = k2 + S·k1 (k2 in the
// rows, k1 < F): value_words() = rows·F words. Every object with the same
// N, ω and number of ranks lays values out alike, whatever c, so two sets of
// values multiply pointwise, position by position.
//
// Peak words per rank beyond the caller's values (N/R) and f's block: the
// transform's work areas (2N/R), through which the fold's exchange goes;
// for max_length > N the exchange's own 2·max_length/R instead of its use
// of those.
class CosetValues {
 public:
  CosetValues(MPI_Comm comm, LONG points, LONG max_length, LONG p, LONG root = 0);

  // values (local_words() words) = this rank's values of f at c·⟨ω⟩, f of
  // `length` coefficients (1 <= length <= max_length) in balanced blocks,
  // c in [1, p); its first value_words() words are the values.
  DistributedStats values(std::span<const LONG> f, LONG length, LONG c, std::span<LONG> values,
                          const Exec &exec = {});

  // q's block of block_of(N) coefficients into q, q (degree < N) the
  // polynomial whose values at c·⟨ω⟩ values holds in the layout above
  // (local_words() words, destroyed).
  DistributedStats interpolate(std::span<LONG> values, LONG c, std::span<LONG> q, const Exec &exec = {});

  LONG points() const { return transform_.size(); }
  LONG root() const { return transform_.root(); }
  LONG fast() const { return transform_.fast(); }
  LONG slow() const { return transform_.slow(); }
  LONG value_words() const { return transform_.output_words(); }
  LONG local_words() const { return transform_.local_words(); }

 private:
  MPI_Comm comm_;
  int rank_ = 0, ranks_ = 1;
  LONG p_, max_length_;
  FourStepTransform transform_;
  ColumnExchange exchange_;
};

}  // namespace graeffe::mpi_detail
