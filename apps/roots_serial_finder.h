// roots_serial's own form of the root finder: the rounds nest as calls, the
// timings are processor time in milliseconds, and the roots go straight into
// the caller's array.
#pragma once

#include "graeffe/field.h"

namespace serial_finder {

using graeffe::LONG;

// All roots of the monic f of degree d with distinct roots into R (d words);
// returns their number. f is not changed.
int roots64s(const LONG *f, LONG d, LONG *R, LONG p);

// One round and, nested, the rounds after it; stalled counts the rounds just
// before it that found no root although g had zeros.
int rootsrec(LONG *f, LONG d, LONG *cursor, LONG p, LONG *shift, LONG *prod, LONG *G, LONG *T,
             LONG *E, LONG *TV, LONG *DV, LONG *W, int timing, int stalled);

}  // namespace serial_finder
