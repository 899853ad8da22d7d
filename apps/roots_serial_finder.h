// roots_serial's form of the root finder: the library's rounds (rootsloop)
// with its own arrays, the timings in processor time in milliseconds, and the
// roots straight into the caller's array.
#pragma once

#include "graeffe/classic/roots.h"

namespace serial_finder {

using graeffe::LONG;

// All roots of the monic f of degree d with distinct roots into R (d words);
// returns their number. f is not changed.
int roots64s(const LONG *f, LONG d, LONG *R, LONG p);

}  // namespace serial_finder
