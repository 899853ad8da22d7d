// NTL's FindRoots over zz_p (single-precision moduli, at most 60 bits) on
// f = (x − 1)…(x − n). With --fft the modulus is set up by
// zz_p::UserFFTInit(p) instead of zz_p::init(p): for an FFT prime (p − 1
// divisible by a large power of two) NTL then multiplies by its number-theoretic
// transform modulo p itself, its fastest configuration, instead of by several
// small transform primes and the Chinese remainder theorem.
// Usage: peer_ntl_zz_p [--fft] p n runs (see harness.h).
#include <NTL/lzz_pXFactoring.h>

#include <cstring>
#include <vector>

#include "harness.h"

int main(int argc, char **argv) {
  const bool user_fft = argc > 1 && std::strcmp(argv[1], "--fft") == 0;
  if (user_fft) {
    argv[1] = argv[0];
    argc--;
    argv++;
  }
  const char *system = user_fft ? "ntl_zz_p_fft" : "ntl_zz_p";
  const peers::Problem problem = peers::read_problem("peer_ntl_zz_p", argc, argv);
  if (user_fft) {
    NTL::zz_p::UserFFTInit(static_cast<long>(problem.p));
  } else {
    NTL::zz_p::init(static_cast<long>(problem.p));
  }

  // f from its roots by NTL's own product of linear factors.
  NTL::vec_zz_p xs;
  xs.SetLength(problem.n);
  for (long long i = 0; i < problem.n; i++) {
    xs[i] = static_cast<long>(i + 1);
  }
  NTL::zz_pX f;
  NTL::BuildFromRoots(f, xs);

  return peers::time_and_report(system, problem, [&] {
    NTL::vec_zz_p found;
    NTL::FindRoots(found, f);
    std::vector<long long> roots;
    for (long i = 0; i < found.length(); i++) {
      roots.push_back(NTL::rep(found[i]));
    }
    return roots;
  });
}
