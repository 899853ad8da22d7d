// NTL's FindRoots over ZZ_p (multi-precision moduli, here a 63-bit prime) on
// f = (x − 1)…(x − n). Usage: peer_ntl_ZZ_p p n runs (see harness.h).
#include <NTL/ZZ_pXFactoring.h>

#include <vector>

#include "harness.h"

int main(int argc, char **argv) {
  const peers::Problem problem = peers::read_problem("peer_ntl_ZZ_p", argc, argv);
  NTL::ZZ_p::init(NTL::conv<NTL::ZZ>(static_cast<long>(problem.p)));

  // f from its roots by NTL's own product of linear factors.
  NTL::vec_ZZ_p xs;
  xs.SetLength(problem.n);
  for (long long i = 0; i < problem.n; i++) {
    xs[i] = static_cast<long>(i + 1);
  }
  NTL::ZZ_pX f;
  NTL::BuildFromRoots(f, xs);

  return peers::time_and_report("ntl_ZZ_p", problem, [&] {
    NTL::vec_ZZ_p found;
    NTL::FindRoots(found, f);
    std::vector<long long> roots;
    for (long i = 0; i < found.length(); i++) {
      roots.push_back(NTL::conv<long>(NTL::rep(found[i])));
    }
    return roots;
  });
}
