// The classical division with the divisor's leading coefficient inverted
// by the caller: for a divisor used in many divisions (the any-prime
// remainders and gcd leaves), which inverts it once.
#pragma once

#include "graeffe/classic/field.h"

namespace graeffe {

// poldiv64s with lead_inverse = 1/B[db] mod p supplied by the caller.
int poldiv64s_preinverted(LONG *A, const LONG *B, int da, int db, LONG lead_inverse, LONG p);

}  // namespace graeffe
