// The parallel library: find_roots on two workers, and the task runtime's
// own run_with_workers around roots64spar, on (x − 1)(x − 2)…(x − 1000).
#include <cstdio>
#include <vector>

#include <graeffe/graeffe.h>
#include <graeffe/classic/parallel.h>

int main() {
  using graeffe::LONG;
  const LONG p = 87 * (LONG{1} << 56) + 1, d = 1000;
  std::vector<LONG> roots(d), f(d + 1), found(d);
  for (LONG i = 0; i < d; i++) roots[i] = i + 1;
  graeffe::fastLambda(roots.data(), d, f.data(), p);
  graeffe::FindRootsOptions options;
  options.workers = 2;
  const bool checked = graeffe::find_roots(f, p, options).roots == roots;

  graeffe::setreportsink(nullptr, nullptr);
  graeffe::seed = graeffe::kSplitSeed;  // the rounds draw their shifts from it
  graeffe::mult = graeffe::kSplitMult;
  LONG count = 0;
  graeffe::run_with_workers(2, [&] { count = graeffe::roots64spar(f.data(), d, found.data(), p); });
  graeffe::sortvec64s(found.data(), count);
  const bool right = checked && found == roots;
  std::printf("parallel %s: %lld roots%s\n", GRAEFFE_VERSION, count, right ? "" : " (wrong)");
  return right ? 0 : 1;
}
