// NTL's FindRoots over zz_p (single-precision moduli, at most 60 bits) on
// f = (x − 1)…(x − n). Usage: peer_ntl_zz_p p n runs (see harness.h).
#include <NTL/lzz_pXFactoring.h>

#include <vector>

#include "harness.h"

int main(int argc, char **argv) {
  const peers::Problem problem = peers::read_problem("peer_ntl_zz_p", argc, argv);
  NTL::zz_p::init(static_cast<long>(problem.p));

  // f from its roots by NTL's own product of linear factors.
  NTL::vec_zz_p xs;
  xs.SetLength(problem.n);
  for (long long i = 0; i < problem.n; i++) {
    xs[i] = static_cast<long>(i + 1);
  }
  NTL::zz_pX f;
  NTL::BuildFromRoots(f, xs);

  return peers::time_and_report("ntl_zz_p", problem, [&] {
    NTL::vec_zz_p found;
    NTL::FindRoots(found, f);
    std::vector<long long> roots;
    for (long i = 0; i < found.length(); i++) {
      roots.push_back(NTL::rep(found[i]));
    }
    return roots;
  });
}
