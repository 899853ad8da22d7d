// The memory a root-finding call may use, read one way for every caller:
// find_roots and its batch, and the ranks of the MPI search (which weigh
// their gather against it before find_roots runs).
#pragma once

#include "graeffe/classic/field.h"

namespace graeffe::api_detail {

// The bytes a call may use: the option when it is > 0, else
// GRAEFFE_MEMORY_LIMIT when it is set and not empty (parse_memory_limit),
// else the physical memory. std::invalid_argument for a negative option or
// a bad variable.
LONG memory_limit(LONG option);

}  // namespace graeffe::api_detail
