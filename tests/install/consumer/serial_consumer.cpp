// The serial library alone (no task runtime): the roots of
// (x − 1)(x − 2)…(x − 1000) over 87·2^56 + 1 by roots64s.
#include <cstdio>
#include <vector>

#include <graeffe/graeffe.h>

int main() {
  using graeffe::LONG;
  const LONG p = 87 * (LONG{1} << 56) + 1, d = 1000;
  std::vector<LONG> roots(d), f(d + 1), found(d);
  for (LONG i = 0; i < d; i++) roots[i] = i + 1;
  graeffe::setreportsink(nullptr, nullptr);
  graeffe::seed = graeffe::kSplitSeed;  // the rounds draw their shifts from it
  graeffe::mult = graeffe::kSplitMult;
  graeffe::fastLambda(roots.data(), d, f.data(), p);
  const LONG count = graeffe::roots64s(f.data(), d, found.data(), p);
  graeffe::sortvec64s(found.data(), count);
  const bool right = count == d && found == roots;
  std::printf("serial %s: %lld roots%s\n", GRAEFFE_VERSION, count, right ? "" : " (wrong)");
  return right ? 0 : 1;
}
