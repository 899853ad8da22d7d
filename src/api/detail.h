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

// f reduced modulo x^p − x when deg f >= p (x^i → x^(i − (p − 1)) for i >= p,
// from the top down), which keeps its value at every point of Z/pZ; zero
// leading coefficients dropped (f empty when it was a multiple of x^p − x).
// Keeps f(0), and the words above p are freed.
void reduce_modulo_field_polynomial(std::vector<LONG> &f, LONG p);

// Validates the input (the rules of plan_find_roots) and prepares the factor
// to search, its passes over the coefficients on a pool of `workers` (the
// same words for any count). Without keep_input, f is left empty (its words
// become the factor's when there is no zero root). Throws
// std::invalid_argument.
PreparedInput prepare_input(std::span<const LONG> coefficients, LONG p, int workers = 1,
                            bool keep_input = true);

}  // namespace graeffe::api_detail
