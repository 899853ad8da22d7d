// The binding routines of the module's subsystems (module.cpp calls each).
#pragma once

#include <pybind11/pybind11.h>

namespace graeffe::python {

// find_roots, find_roots_result, roots, RootsResult, is_prime,
// degree_limit.
void bind_find_roots(pybind11::module_ &m);

// find_roots_batch, BatchError.
void bind_batch(pybind11::module_ &m);

// sparse_interpolate, SparseTerms.
void bind_sparse(pybind11::module_ &m);

}  // namespace graeffe::python
