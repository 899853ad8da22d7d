// Pieces shared by the files of sparse interpolation.
#pragma once

#include <span>
#include <vector>

#include "graeffe/sparse.h"

namespace graeffe::sparse_detail {

// Drops zero leading coefficients.
inline void trim(std::vector<LONG> &f) {
  while (!f.empty() && f.back() == 0) f.pop_back();
}

// Any 64-bit x reduced into [0, p).
inline LONG reduce(LONG x, LONG p) {
  x %= p;
  return x + (x < 0 ? p : 0);
}

// Throws std::invalid_argument unless 1 <= workers <= kFindRootsMaxWorkers.
void validate_workers(int workers);

// Throws std::invalid_argument unless ω is a primitive element modulo p;
// factors: the prime factors of p − 1.
void validate_primitive(LONG omega, LONG p, const std::vector<PrimePower> &factors);

// Throws std::invalid_argument when an interpolation from 2T values needs
// more memory than the machine has (kSparseWordsPerTerm words a term).
void validate_memory(LONG T);

// berlekamp_massey and berlekamp_massey_fast, the half-gcd on `workers`
// workers (the same polynomial for every count).
LinearRecurrence berlekamp_massey(std::span<const LONG> values, LONG p, int workers);
LinearRecurrence berlekamp_massey_fast(std::span<const LONG> values, LONG p, int workers);

// discrete_log without the checks of p, of the workers and of the elements,
// into out (elements.size() words).
void discrete_log_into(std::span<const LONG> elements, LONG p, LONG omega, int workers,
                       std::span<LONG> out);

}  // namespace graeffe::sparse_detail
