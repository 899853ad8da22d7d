// The benchmarks' inputs over any prime: a product of factors by a balanced
// tree of any-prime products.
#pragma once

#include <vector>

#include "graeffe/anyprime.h"

namespace graeffe::bench {

inline std::vector<LONG> tree_product(std::vector<std::vector<LONG>> level, LONG p) {
  while (level.size() > 1) {
    std::vector<std::vector<LONG>> up;
    for (std::size_t i = 0; i < level.size(); i += 2) {
      up.push_back(i + 1 < level.size() ? poly_multiply(level[i], level[i + 1], p) : level[i]);
    }
    level = std::move(up);
  }
  return level[0];
}

}  // namespace graeffe::bench
