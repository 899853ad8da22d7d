// The level layout shared by twiddle tables and their quotient tables.
#pragma once

#include "graeffe/field.h"

namespace graeffe::ntt_detail {

// Levels 1, 2, … of a table of size n from its level 0: level ℓ + 1 holds
// every second word of level ℓ (the powers of ω^(2^(ℓ+1)), or their
// quotients) and follows it directly.
template <class Word>
void copy_levels(LONG n, Word *W) {
  const Word *src = W;
  Word *dst = W + n / 2;
  for (LONG k = n / 4; k > 0; k /= 2) {
    for (LONG j = 0; j < k; ++j) {
      dst[j] = src[2 * j];
    }
    src = dst;
    dst += k;
  }
}

}  // namespace graeffe::ntt_detail
