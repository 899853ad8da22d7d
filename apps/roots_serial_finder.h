// roots_serial's own form of the root finder: the rounds nest as calls, the
// timings are processor time in milliseconds, and the roots go straight into
// the caller's array.
#pragma once

#include "graeffe/roots.h"

namespace serial_finder {

using graeffe::LONG;

// All roots of the monic f of degree d with distinct roots into R (d words);
// returns their number. f is not changed.
int roots64s(const LONG *f, LONG d, LONG *R, LONG p);

// One round on st.f and, nested, the rounds after it; returns the number of
// roots found by all of them together with those counted in st.total.
int rootsrec(graeffe::RoundsState st, LONG p);

}  // namespace serial_finder
