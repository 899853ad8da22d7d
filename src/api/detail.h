// What validation hands to the root search: the plan and the polynomials.
#pragma once

#include <span>
#include <vector>

#include "graeffe/find_roots.h"

namespace graeffe::api_detail {

struct PreparedInput {
  FindRootsPlan plan;
  std::vector<LONG> f;       // the input reduced mod p, degree plan.degree
  std::vector<LONG> factor;  // monic, factor[0] != 0, degree plan.search_degree
};

// The degree of the input reduced mod p (−1 for the zero polynomial).
LONG input_degree(std::span<const LONG> coefficients, LONG p);

// Validates the input (the rules of plan_find_roots) and prepares the factor
// to search. Throws std::invalid_argument.
PreparedInput prepare_input(std::span<const LONG> coefficients, LONG p);

}  // namespace graeffe::api_detail
