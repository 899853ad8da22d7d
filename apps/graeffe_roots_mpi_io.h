// The input and output of graeffe-roots-mpi, read and written by every rank
// in parallel.
//
// Input. A FILE in either text form of graeffe-roots (graeffe_roots_input.h)
// is cut into one byte range per rank (block_of over its bytes); each rank
// parses the tokens that start in its range, with the same parser, so the
// coefficients and the first fault, with its line and field, are those of
// the serial reader. Rank 0 first reads the nmod_poly form's length and
// prime from the top. A FILE in the binary form (graeffe_roots_binary.h) is
// read by word ranges (block_of over its coefficients). Standard input is
// read by rank 0 alone (mpirun hands it only to rank 0), in the text forms.
// Every rank ends with its block of the coefficients in the layout of
// graeffe::mpi::find_roots, or with the same fault as every other rank.
//
// Output. Each rank's part (its roots, one per line) is written at its
// offset, the parts in rank order: to a FILE through MPI-IO, every rank
// writing its own bytes, or to standard output through rank 0.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graeffe/classic/field.h"
#include "graeffe_roots_input.h"

namespace graeffe::apps {

// This rank's part of the polynomial, or the fault every rank agrees on.
struct DistributedInput {
  std::vector<LONG> coefficients;  // this rank's block, in [0, p)
  LONG first_index = 0;            // the index of coefficients[0]
  LONG degree = -1;                // the number of coefficients minus one
  LONG p = 0;
  std::string error;         // empty when the input is good; the same on every rank
  bool read_failed = false;  // the fault is a failed read (not the input's)
};

// Reads up to n bytes at offset into out; the bytes read (fewer only at the
// end), or −1 when the read failed.
using ReadAt = std::function<LONG(LONG offset, char *out, std::size_t n)>;

// The text forms, each rank parsing the tokens that start in its byte range
// of the input's `size` bytes. Collective.
DistributedInput read_text_parallel(MPI_Comm comm, const ReadAt &read_at, LONG size, InputForm form,
                                    LONG p, bool leading_first, const std::string &source);

// The binary form: each rank reads and checks its word range. Collective.
DistributedInput read_binary_parallel(MPI_Comm comm, const ReadAt &read_at, LONG size,
                                      const std::string &source);

// The input of the program: FILE (null: standard input, read by rank 0) in
// any form, the text forms as form, p and leading_first say (a binary FILE
// carries its own prime). Collective.
DistributedInput read_input_parallel(MPI_Comm comm, const char *file, const std::string &source,
                                     InputForm form, LONG p, bool leading_first);

// One rank's part of an output: its length in bytes, and the producer that
// hands the bytes to a sink in pieces, in order.
struct OutputPart {
  using Sink = std::function<void(std::string_view piece)>;
  LONG bytes = 0;
  std::function<void(const Sink &)> produce;
};

// The roots as text, one decimal number and a newline each.
OutputPart roots_text(std::span<const LONG> roots);
// Fixed text (the count line).
OutputPart fixed_text(std::string text);
// The binary form of this rank's block: the header first on rank 0.
OutputPart binary_block(std::span<const LONG> coefficients, bool header, LONG p, LONG degree);

// Writes every rank's part, in rank order, to the file at path (made, or cut
// to the parts' length) through MPI-IO, or with path null to standard output
// through rank 0. The error, the same on every rank ("cannot write …"), or
// empty. Collective.
std::string write_parts(MPI_Comm comm, const char *path, const OutputPart &part);

}  // namespace graeffe::apps
